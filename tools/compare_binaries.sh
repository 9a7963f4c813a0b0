#!/usr/bin/env bash
# Runs two kvar binaries over the same inputs and reports every run whose
# messages, exit code or written files differ. Used when the inside changes
# and the behaviour must not: a restructuring is done when this prints no
# difference.
#
#   tools/compare_binaries.sh OLD_KVAR NEW_KVAR [SCORE_DIR ...]
#
# The inputs: every score of the score folders given (default: the GUIDO,
# MusicXML and MIDI corpora of the tests, the examples and the fuzzing
# findings), each with five tuning programs (the three examples, the
# benchmark's adaptive one and an empty one) and with the options that apply
# to its kind:
#   GUIDO (.gmn)                    none, /guido, /midi, /midi /mts, /svg, /table
#   MusicXML (.xml .musicxml .mxl)  none, /midi, /midi /mts, /svg, /table, /cents
#   MIDI files (.mid)               none, /bend, /svg, /table
# and, with the just tuning alone (rendering takes its time), /wav, and for
# GUIDO and MusicXML scores /midi /wav. Then every end-to-end case of
# tests/e2e and tests/midi with its own arguments (and its locale). Prints
# one line per difference and a closing count; exits 1 when anything
# differs. KVAR_COMPARE_NO_WAV=1 leaves the renders out.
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
  dirs=(tests/corpus/gmn tests/corpus/musicxml tests/corpus/midi examples fuzz/findings)
fi
wav=1
[ "${KVAR_COMPARE_NO_WAV:-0}" = 1 ] && wav=0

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

# run_one LABEL DIR ENV ARGS...: runs both binaries in copies of DIR, with
# the locale ENV (lines NAME=value; empty: LC_ALL=C), and compares.
run_one() {
  local label=$1 dir=$2 envfile=$3
  shift 3
  local b locale=(LC_ALL=C)
  if [ -n "$envfile" ]; then
    mapfile -t locale < <(grep -v '^$' "$envfile")
  fi
  for b in old new; do
    rm -rf "$work/$b"
    cp -R "$dir" "$work/$b"
    local bin=$old
    [ $b = new ] && bin=$new
    (cd "$work/$b" && env -u LC_ALL -u LC_MESSAGES -u LANG "${locale[@]}" timeout 120 "$bin" "$@" \
      > ../$b.stdout 2> ../$b.stderr < /dev/null; echo $? > ../$b.status)
  done
  runs=$((runs + 1))
  if ! cmp -s "$work/old.stdout" "$work/new.stdout" || ! cmp -s "$work/old.stderr" "$work/new.stderr" ||
     ! cmp -s "$work/old.status" "$work/new.status" || ! diff -rq "$work/old" "$work/new" > /dev/null; then
    diffs=$((diffs + 1))
    echo "differs: $label"
  fi
}

# score_runs FILE: every tuning and option of FILE's kind.
score_runs() {
  local score=$1 ext=${1##*.} opts_list=() t opts
  case "$ext" in
    gmn) opts_list=("" "/guido" "/midi" "/midi /mts" "/svg" "/table") ;;
    xml | musicxml | mxl) opts_list=("" "/midi" "/midi /mts" "/svg" "/table" "/cents") ;;
    mid) opts_list=("" "/bend" "/svg" "/table") ;;
    *) return ;;
  esac
  local case_dir="$work/case"
  rm -rf "$case_dir"
  mkdir -p "$case_dir"
  cp "$score" "$case_dir/s.$ext"
  cp "$work"/tunings/*.klg "$case_dir/"
  for t in just meantone adaptive bench empty; do
    for opts in "${opts_list[@]}"; do
      # shellcheck disable=SC2086
      run_one "$score with $t.klg ${opts:-(plain)}" "$case_dir" "" "$t" "s.$ext" ${keys[$t]} $opts
    done
  done
  [ $wav = 1 ] || return
  run_one "$score with just.klg /wav" "$case_dir" "" just "s.$ext" j /wav
  case "$ext" in
    mid) run_one "$score with just.klg /bend /wav" "$case_dir" "" just "s.$ext" j /bend /wav ;;
    *) run_one "$score with just.klg /midi /wav" "$case_dir" "" just "s.$ext" j /midi /wav ;;
  esac
}

for d in "${dirs[@]}"; do
  for score in "$d"/*; do
    [ -f "$score" ] && score_runs "$score"
  done
done

# case_runs DIR: an end-to-end case with its own arguments and locale.
case_runs() {
  local c=${1%/} args=() n f link
  [ -f "$c/args" ] && mapfile -t args < "$c/args"
  rm -rf "$work/case"
  mkdir -p "$work/case"
  for f in "$c"/*; do
    n=$(basename "$f")
    [ "$n" = expect ] || [ "$n" = args ] || [ "$n" = env ] && continue
    # As the end-to-end runner does: a relative link (to an example) is
    # copied as its file, an absolute one (to a device) stays a link.
    link=$(readlink "$f" || true)
    if [ -n "$link" ] && [ "${link#/}" = "$link" ]; then
      cp -L "$f" "$work/case/$n"
    else
      cp -R "$f" "$work/case/"
    fi
  done
  local envfile=""
  [ -f "$c/env" ] && envfile="$c/env"
  run_one "$c" "$work/case" "$envfile" "${args[@]}"
}

for c in tests/e2e/*/ tests/midi/*/; do
  case_runs "$c"
done

echo "$runs runs compared, $diffs differ"
[ $diffs -eq 0 ]
