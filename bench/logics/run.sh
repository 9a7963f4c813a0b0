#!/usr/bin/env bash
# Logics benchmark, run by hand: converts the benchmark chorale
# (bench/make_score.cpp) through programs of 0 to 1,024 harmony triggers
# that never fire (bench/logics/make_logics.cpp), once as the triggers of
# as many logics (the global list, walked at every key event) and once as
# the rules of one active logic (its local list), and shows the best wall
# time of the runs, the ratio to the program without triggers, and whether
# the written score and the messages are those of that program.
#
#   bench/logics/run.sh [KVAR [NOTES]]   (default: build/src/driver/kvar, 100000;
#                                         build kvar in Release first)
#   KVAR_BENCH_RUNS=n                    runs per program (default 5)
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
kvar=$(realpath "${1:-build/src/driver/kvar}")
notes=${2:-100000}
if [ ! -x "$kvar" ]; then
  echo "no $kvar: build kvar in Release first" >&2
  exit 2
fi
runs=${KVAR_BENCH_RUNS:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/make_score.cpp" -o "$work/make_score"
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/logics/make_logics.cpp" -o "$work/make_logics"
"$work/make_score" "$notes" "$work/score.gmn"

# measure: best wall seconds of $runs conversions of score.gmn through
# logics.klg, timed by the shell's clock.
measure() {
  local best="" i t t0 t1
  for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME
    (cd "$work" && "$kvar" logics.klg score.gmn /silent) || {
      echo "kvar failed" >&2
      exit 1
    }
    t1=$EPOCHREALTIME
    t=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
  done
  echo "$best"
}

printf '%7s %9s %9s %7s  %s\n' mode triggers seconds ratio output
for mode in logics rules; do
  base=""
  for n in 0 64 256 1024; do
    "$work/make_logics" "$n" "$mode" "$work/logics.klg"
    # The messages without the compile's counts (they count the program).
    (cd "$work" && LC_ALL=C "$kvar" logics.klg score.gmn | sed -n '/^GSP parsing/,$p') > "$work/messages.$n"
    t=$(measure)
    same=same
    if [ "$n" -eq 0 ]; then
      base=$t
      cp "$work/score.gmm" "$work/score.0.gmm"
    elif ! cmp -s "$work/score.gmm" "$work/score.0.gmm" ||
      ! cmp -s "$work/messages.$n" "$work/messages.0"; then
      same=DIFFERENT
    fi
    ratio=$(awk -v a="$t" -v b="$base" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    printf '%7s %9d %9s %7s  %s\n' "$mode" "$n" "$t" "$ratio" "$same"
  done
done
