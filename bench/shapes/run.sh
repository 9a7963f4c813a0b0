#!/usr/bin/env bash
# Walk-cost benchmark, run by hand: converts scores whose shape makes the
# cost of the score walk grow with the number of voices or the nesting
# depth (bench/shapes/make_shape.cpp) and shows, for each pair of shapes,
# the best wall time and the largest peak memory of three runs and the ratio
# between the two. Linear costs keep the ratios near the ratio of the notes.
#
#   bench/shapes/run.sh [KVAR]      (default: build/src/driver/kvar; build it
#                                    first in Release)
#   KVAR_BENCH_RUNS=n               runs per score (default 3)
#   KVAR_BENCH_TUNING=adaptive      bench/adaptive.klg with the key a
#                                   instead of the empty tuning
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
kvar=$(realpath "${1:-build/src/driver/kvar}")
if [ ! -x "$kvar" ]; then
  echo "no $kvar: build kvar in Release first" >&2
  exit 2
fi
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
runs=${KVAR_BENCH_RUNS:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/shapes/make_shape.cpp" -o "$work/make_shape"
if [ "${KVAR_BENCH_TUNING:-}" = adaptive ]; then
  cp "$root/bench/adaptive.klg" "$work/t.klg"
  keys=(a)
else
  : > "$work/t.klg"
  keys=()
fi

# measure NAME SHAPE ARGS...: prints "seconds peak_MB" of the best run.
measure() {
  local name=$1
  shift
  "$work/make_shape" "$@" "$work/$name.gmn"
  local best="" peak=0 i t m
  for ((i = 0; i < runs; i++)); do
    # Wall time from the shell's clock (milliseconds; /usr/bin/time shows
    # hundredths), peak memory from /usr/bin/time.
    local t0=$EPOCHREALTIME
    (cd "$work" && /usr/bin/time -f '%M' -o time.txt "$kvar" t "$name" "${keys[@]}" /silent) || {
      echo "kvar failed on $name" >&2
      exit 1
    }
    local t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    read -r m < "$work/time.txt"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best $((peak / 1024))"
}

# pair LABEL_A LABEL_B "ARGS_A" "ARGS_B"
pair() {
  # shellcheck disable=SC2086
  read -r at am < <(measure a $3)
  # shellcheck disable=SC2086
  read -r bt bm < <(measure b $4)
  awk -v la="$1" -v lb="$2" -v at="$at" -v am="$am" -v bt="$bt" -v bm="$bm" 'BEGIN {
    ratio = at > 0 ? bt / at : 0
    printf "%-40s %7.3f s %5d MB\n%-40s %7.3f s %5d MB   time x%.1f\n", la, at, am, lb, bt, bm, ratio }'
}

pair "20,000 voices of four notes" "80,000 voices of four notes" "voices 20000" "voices 80000"
pair "a 100k-note voice alone" "the same beside 5,000 one-note voices" "long 100000 0" "long 100000 5000"
pair "100k notes unnested" "100k notes in 9,999 nested sequences" "nested 100000 1" "nested 100000 9999"
pair "one note a level, 2,500 levels" "one note a level, 9,999 levels" "levels 2500" "levels 9999"

# Output costs: shapes that made an output cost the sounding notes (or the
# parts) once a note (or part): a MIDI file of notes all struck at once with
# /bend, one MusicXML chord and a GUIDO segment of voices with /midi, a
# MusicXML score of many parts with /svg (bench/shapes/make_output_shape.cpp
# and make_shape's voices). Each pair quadruples the notes or parts, so a
# linear cost keeps the time ratio near 4.
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/shapes/make_output_shape.cpp" \
  -o "$work/make_output_shape"

# measure_output FILE [OPTION]: "seconds peak_MB" of the best run on FILE.
measure_output() {
  local file=$1 best="" peak=0 i t m
  local options=("${@:2}")
  for ((i = 0; i < runs; i++)); do
    local t0=$EPOCHREALTIME
    (cd "$work" && /usr/bin/time -f '%M' -o time.txt "$kvar" t "$file" "${keys[@]}" \
      "${options[@]}" /silent) || {
      echo "kvar failed on $file ${options[*]}" >&2
      exit 1
    }
    local t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    read -r m < "$work/time.txt"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best $((peak / 1024))"
}

# output_pair WHAT SHAPE N_A N_B EXTENSION OPTION
output_pair() {
  local what=$1 shape=$2 a=$3 b=$4 extension=$5 option=$6 n
  for n in "$a" "$b"; do
    if [ "$shape" = voices ]; then
      "$work/make_shape" voices "$n" "$work/out_$n.$extension"
    else
      "$work/make_output_shape" "$shape" "$n" "$work/out_$n.$extension"
    fi
  done
  read -r at am < <(measure_output "out_$a.$extension" "$option")
  read -r bt bm < <(measure_output "out_$b.$extension" "$option")
  awk -v w="$what" -v a="$a" -v b="$b" -v o="$option" -v at="$at" -v am="$am" -v bt="$bt" \
    -v bm="$bm" 'BEGIN {
    ratio = at > 0 ? bt / at : 0
    printf "%-40s %7.3f s %5d MB\n%-40s %7.3f s %5d MB   time x%.1f\n",
      sprintf("%s, %d, %s", w, a, o), at, am, sprintf("%s, %d, %s", w, b, o), bt, bm, ratio }'
}

output_pair "MIDI notes at once" midi-at-once 100000 400000 mid /bend
output_pair "a MusicXML chord" chord 25000 100000 musicxml /midi
output_pair "GUIDO voices of four notes" voices 25000 100000 gmn /midi
output_pair "MusicXML parts" parts 25000 100000 musicxml /svg
output_pair "MIDI notes held under bends" held-bends 25000 100000 mid /bend
output_pair "GUIDO voices with \\instr" instr-voices 25000 100000 gmn /midi

# MusicXML tie chains (bench/shapes/make_tie_chains.cpp): notes that each
# end a tie and begin one, a rest after each, so that every note opens a
# chain that stays open. The times of 25,000 and 100,000 such notes, best
# of the runs, and their ratio (linear: near 4).
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/shapes/make_tie_chains.cpp" -o "$work/make_tie_chains"
"$work/make_tie_chains" 25000 "$work/ties25000.musicxml"
"$work/make_tie_chains" 100000 "$work/ties100000.musicxml"
read -r at am < <(measure_output ties25000.musicxml)
read -r bt bm < <(measure_output ties100000.musicxml)
awk -v at="$at" -v am="$am" -v bt="$bt" -v bm="$bm" 'BEGIN {
  ratio = at > 0 ? bt / at : 0
  printf "%-40s %7.3f s %5d MB\n%-40s %7.3f s %5d MB   time x%.1f\n",
    "25,000 open MusicXML tie chains", at, am, "100,000 open MusicXML tie chains", bt, bm, ratio }'
