#!/usr/bin/env bash
# Runs two kvar binaries over the same MusicXML scores and reports every
# run whose messages, exit code or written files differ, as
# tools/compare_binaries.sh does for GUIDO scores: a change inside the
# MusicXML reader, player or writer is done when this prints no difference.
#
#   tools/compare_musicxml.sh OLD_KVAR NEW_KVAR [SCORE ...]
#
# The inputs: the scores given (default: the MusicXML corpus of the tests,
# the MusicXML findings and the end-to-end cases' scores), each with five
# tuning programs (the three examples, the benchmark's adaptive one and an
# empty one; COMPARE_TUNINGS="just bench" picks some) and the options
# none, /cents, /semitones, /midi and /svg (COMPARE_OPTIONS="/cents /svg"
# picks some; "-" stands for none). Prints one line per difference and a
# closing count; exits 1 when anything differs.
set -uo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 2 ]; then
  echo "usage: tools/compare_musicxml.sh OLD_KVAR NEW_KVAR [SCORE ...]" >&2
  exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
shift 2
scores=("$@")
if [ ${#scores[@]} -eq 0 ]; then
  shopt -s nullglob
  scores=(tests/corpus/musicxml/*.xml tests/corpus/musicxml/*.mxl fuzz/findings/musicxml-*
    tests/e2e/*/*.musicxml tests/e2e/*/*.xml tests/e2e/*/*.mxl)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_compare_XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tunings"
cp examples/just.klg examples/meantone.klg examples/adaptive.klg "$work/tunings/"
cp bench/adaptive.klg "$work/tunings/bench.klg"
: > "$work/tunings/empty.klg"
# The keys that start each tuning's logic.
declare -A keys=([just]=j [meantone]=m [adaptive]=a [bench]=a [empty]=)
read -r -a tunings <<< "${COMPARE_TUNINGS:-just meantone adaptive bench empty}"
read -r -a options <<< "${COMPARE_OPTIONS:-- /cents /semitones /midi /svg}"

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
    (cd "$work/$b" && LC_ALL=C timeout 120 "$bin" "$@" > ../$b.stdout 2> ../$b.stderr; echo $? > ../$b.status)
  done
  runs=$((runs + 1))
  if ! cmp -s "$work/old.stdout" "$work/new.stdout" || ! cmp -s "$work/old.stderr" "$work/new.stderr" ||
     ! cmp -s "$work/old.status" "$work/new.status" || ! diff -rq "$work/old" "$work/new" > /dev/null; then
    diffs=$((diffs + 1))
    echo "differs: $label"
  fi
}

for score in "${scores[@]}"; do
  [ -f "$score" ] || continue
  name=$(basename "$score")
  ext=${name##*.}
  case_dir="$work/case"
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  cp "$score" "$case_dir/s.$ext"
  cp "$work"/tunings/*.klg "$case_dir/"
  for t in "${tunings[@]}"; do
    for opts in "${options[@]}"; do
      [ "$opts" = - ] && opts=
      # shellcheck disable=SC2086
      run_one "$score with $t.klg ${opts:-(plain)}" "$case_dir" "$t" "s.$ext" ${keys[$t]} $opts
    done
  done
done

echo "$runs runs compared, $diffs differ"
[ $diffs -eq 0 ]
