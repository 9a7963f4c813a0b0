#!/usr/bin/env bash
# Runs two kvar binaries over the same inputs and reports every run whose
# messages, exit code or written files differ. Used when the inside changes
# and the behaviour must not: a restructuring is done when this prints no
# difference.
#
#   tools/compare_binaries.sh OLD_KVAR NEW_KVAR [SCORE_DIR ...]
#
# The inputs: every .gmn of the score folders given (default: the GUIDO
# corpus of the tests, the examples and the fuzzing findings), each with
# five tuning programs (the three examples, the benchmark's adaptive one and
# an empty one), with and without /guido and /midi; and every end-to-end case
# of tests/e2e with its own arguments. Prints one line per difference and a
# closing count; exits 1 when anything differs.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ $# -lt 2 ]; then
  echo "usage: tools/compare_binaries.sh OLD_KVAR NEW_KVAR [SCORE_DIR ...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
dirs=("$@")
if [ ${#dirs[@]} -eq 0 ]; then
  dirs=(tests/corpus/gmn examples fuzz/findings)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_compare_XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tunings"
cp examples/just.klg examples/meantone.klg examples/adaptive.klg "$work/tunings/"
cp bench/adaptive.klg "$work/tunings/bench.klg"
: > "$work/tunings/empty.klg"
# The keys that start each tuning's logic.
declare -A keys=([just]=j [meantone]=m [adaptive]=a [bench]=a [empty]=)

runs=0
diffs=0

# run_one LABEL DIR ARGS...: runs both binaries in copies of DIR and compares.
run_one() {
  local label=$1 dir=$2
  shift 2
  local b
  for b in old new; do
    rm -rf "$work/$b"
    cp -R "$dir" "$work/$b"
    local bin=$old
    [ $b = new ] && bin=$new
    (cd "$work/$b" && LC_ALL=C timeout 60 "$bin" "$@" > ../$b.stdout 2> ../$b.stderr; echo $? > ../$b.status)
  done
  runs=$((runs + 1))
  if ! cmp -s "$work/old.stdout" "$work/new.stdout" || ! cmp -s "$work/old.stderr" "$work/new.stderr" ||
     ! cmp -s "$work/old.status" "$work/new.status" || ! diff -rq "$work/old" "$work/new" > /dev/null; then
    diffs=$((diffs + 1))
    echo "differs: $label"
  fi
}

for d in "${dirs[@]}"; do
  for score in "$d"/*.gmn; do
    [ -e "$score" ] || continue
    name=$(basename "$score" .gmn)
    case_dir="$work/case"
    rm -rf "$case_dir"
    mkdir -p "$case_dir"
    cp "$score" "$case_dir/s.gmn"
    cp "$work"/tunings/*.klg "$case_dir/"
    for t in just meantone adaptive bench empty; do
      for opts in "" "/guido" "/midi"; do
        # shellcheck disable=SC2086
        run_one "$d/$name.gmn with $t.klg ${opts:-(plain)}" "$case_dir" "$t" s ${keys[$t]} $opts
      done
    done
  done
done

for c in tests/e2e/*/; do
  c=${c%/}
  args=()
  [ -f "$c/args" ] && mapfile -t args < "$c/args"
  rm -rf "$work/case"
  mkdir -p "$work/case"
  for f in "$c"/*; do
    n=$(basename "$f")
    [ "$n" = expect ] || [ "$n" = args ] && continue
    # As the end-to-end runner does: a relative link (to an example) is
    # copied as its file, an absolute one (to a device) stays a link.
    link=$(readlink "$f" || true)
    if [ -n "$link" ] && [ "${link#/}" = "$link" ]; then
      cp -L "$f" "$work/case/$n"
    else
      cp -R "$f" "$work/case/"
    fi
  done
  run_one "$c" "$work/case" "${args[@]}"
done

echo "$runs runs compared, $diffs differ"
[ $diffs -eq 0 ]
