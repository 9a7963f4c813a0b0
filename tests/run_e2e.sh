#!/usr/bin/env bash
# Runs one end-to-end case: kvar in a temporary copy of the case folder,
# compared byte for byte with the expectations kept beside the inputs.
#
#   run_e2e.sh [--update] <kvar binary> <case folder>
#
# A case folder holds
#   args            the arguments, one per line
#   env             optional: the locale of the run, lines NAME=value (such
#                   as LANG=en_US.UTF-8); without it the run has LC_ALL=C,
#                   so that the messages are the same bytes everywhere
#   any inputs      tuning files, scores, ... (copied into the run folder; a
#                   relative link, such as one to an example, is copied as
#                   the file it points to)
#   expect/status   the expected exit code
#   expect/stdout   the expected standard output (the messages)
#   expect/stderr   the expected standard error; when absent it must be empty
#   expect/<file>   every other file (a path below expect/ for one in a
#                   subfolder): it must exist after the run with exactly
#                   this content (the written score, kvar.rep)
# Any other file the run leaves behind is a failure too.
#
# --update writes what the run produced into expect/ instead of comparing;
# read every changed expectation before committing it.
set -uo pipefail

update=0
if [ "${1:-}" = "--update" ]; then update=1; shift; fi
if [ $# -ne 2 ]; then
  echo "usage: run_e2e.sh [--update] <kvar binary> <case folder>" >&2
  exit 2
fi
kvar=$(realpath "$1")
case_dir=$(realpath "$2")
expect="$case_dir/expect"

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_e2e_XXXXXX")
trap 'rm -rf "$work"' EXIT
run="$work/run"
mkdir "$run"
for f in "$case_dir"/*; do
  name=$(basename "$f")
  [ "$name" = expect ] || [ "$name" = args ] || [ "$name" = env ] && continue
  link=$(readlink "$f" || true)
  if [ -n "$link" ] && [ "${link#/}" = "$link" ]; then
    # A relative link names a file of the repository (an example): copy
    # what it points to. Absolute links (a device) stay links.
    cp -L "$f" "$run/$name"
  else
    cp -R "$f" "$run/"
  fi
done
(cd "$run" && find . -type f | sort) > "$work/inputs"

args=()
if [ -f "$case_dir/args" ]; then
  mapfile -t args < "$case_dir/args"
fi

# The locale comes from the case alone, never from the caller's environment.
# The settings are given to kvar only, not to this shell, which would try to
# switch to a locale that need not be installed.
locale=(LC_ALL=C)
if [ -f "$case_dir/env" ]; then
  mapfile -t locale < <(grep -v '^$' "$case_dir/env")
fi

(cd "$run" && env -u LC_ALL -u LC_MESSAGES -u LANG "${locale[@]}" "$kvar" "${args[@]}" \
  > "$work/stdout" 2> "$work/stderr")
echo $? > "$work/status"

# Files the run created or changed, beside the inputs.
(cd "$run" && find . -type f | sort) > "$work/after"
produced=$(comm -13 "$work/inputs" "$work/after" | sed 's|^\./||')

if [ $update -eq 1 ]; then
  rm -rf "$expect"
  mkdir -p "$expect"
  cp "$work/status" "$work/stdout" "$expect/"
  [ -s "$work/stderr" ] && cp "$work/stderr" "$expect/"
  for f in $produced; do mkdir -p "$(dirname "$expect/$f")"; cp "$run/$f" "$expect/$f"; done
  # An input the run rewrote is an expectation too.
  while read -r f; do
    f=${f#./}
    if ! cmp -s "$case_dir/$f" "$run/$f"; then cp "$run/$f" "$expect/$f"; fi
  done < "$work/inputs"
  echo "updated $expect"
  exit 0
fi

failed=0
compare() {  # compare <expected file> <actual file> <label>
  if ! cmp -s "$1" "$2"; then
    echo "--- $3 differs (expected, actual):"
    diff -a "$1" "$2" | head -40
    failed=1
  fi
}

compare "$expect/status" "$work/status" "exit code"
compare "$expect/stdout" "$work/stdout" "standard output"
if [ -f "$expect/stderr" ]; then
  compare "$expect/stderr" "$work/stderr" "standard error"
else
  compare /dev/null "$work/stderr" "standard error"
fi
# Expected files in subfolders (the outputs of a folder as the score) are
# named by their path below expect/.
while read -r name; do
  e="$expect/$name"
  case "$name" in status|stdout|stderr) continue ;; esac
  if [ -f "$run/$name" ]; then
    compare "$e" "$run/$name" "$name"
  else
    echo "--- $name was not written"
    failed=1
  fi
done < <(cd "$expect" && find . -type f | sed 's|^\./||' | sort)
for f in $produced; do
  if [ ! -f "$expect/$f" ]; then
    echo "--- unexpected file $f was written"
    failed=1
  fi
done
# An input the run must not touch is as it was.
while read -r f; do
  f=${f#./}
  if [ ! -e "$expect/$f" ] && ! cmp -s "$case_dir/$f" "$run/$f"; then
    echo "--- input $f was changed"
    failed=1
  fi
done < "$work/inputs"
exit $failed
