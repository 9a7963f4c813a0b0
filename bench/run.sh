#!/usr/bin/env bash
# Conversion benchmark, run by hand from a fresh clone:
#
#   bench/run.sh [notes ...]        (default: 62500 250000 1000000)
#
# Builds kvar in Release (in build-bench/), generates a four-voice chorale of
# each size with bench/make_score.cpp and converts it twice: with the
# adaptive tuning bench/adaptive.klg (harmony forms re-anchor a just scale on
# nearly every chord, held notes are re-pitched and tied) and with an empty
# tuning file as the neutral baseline. Each conversion runs five times, one
# after the other; the table shows the best wall time, the processor time
# (user and system) of that run and the largest peak resident memory, as
# /usr/bin/time measures them, and the ratios that the targets are stated
# in. On a shared machine the best of several runs is the figure that
# other work disturbs least. KVAR_BENCH_RUNS=n changes the number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
kvar_need_packages time
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(62500 250000 1000000)
. bench/common.sh
kvar_bench_setup make_score.cpp adaptive.klg

# measure <tuning> <score>: best wall seconds, the processor seconds of that
# run and the largest peak KB of $runs runs.
measure() {
  local best="" cpu="" peak=0 i t u s m
  for ((i = 0; i < runs; i++)); do
    # kvar reads options from arguments that begin with "/", so the files
    # are named relative to the work folder.
    (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$kvar" "$1" "$2" >/dev/null) || {
      echo "kvar failed on $1 $2" >&2
      exit 1
    }
    read -r t u s m < "$work/time.txt"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
    fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best $cpu $peak"
}

printf '\n%10s  %10s %7s %8s  %10s %7s %8s  %6s\n' notes adaptive_s cpu_s peak_MB neutral_s cpu_s peak_MB ratio
declare -A adaptive_time
for n in "${sizes[@]}"; do
  "$work/make_score" "$n" "$work/score.gmn"
  read -r at ac am < <(measure adaptive.klg score.gmn)
  cp "$work/score.gmm" "$work/adaptive.gmm"
  read -r nt nc nm < <(measure neutral.klg score.gmn)
  adaptive_time[$n]=$at
  awk -v n="$n" -v at="$at" -v ac="$ac" -v am="$am" -v nt="$nt" -v nc="$nc" -v nm="$nm" 'BEGIN {
    ratio = nt > 0 ? at / nt : 0
    printf "%10d  %10.2f %7.2f %8.1f  %10.2f %7.2f %8.1f  %6.2f\n", n, at, ac, am / 1024, nt, nc, nm / 1024, ratio }'
  ties=$(grep -o '\\tie(' "$work/adaptive.gmm" | wc -l)
  alters=$(grep -o '\\alter<' "$work/adaptive.gmm" | wc -l)
  echo "            adaptive output: $alters alteration ranges, $ties tie ranges"
done

# Growth of the adaptive time between successive sizes.
prev=""
for n in "${sizes[@]}"; do
  if [ -n "$prev" ]; then
    awk -v a="$prev" -v b="$n" -v ta="${adaptive_time[$prev]}" -v tb="${adaptive_time[$n]}" 'BEGIN {
      if (ta > 0) printf "%d -> %d notes (x%.1f): time x%.2f\n", a, b, b / a, tb / ta }'
  fi
  prev=$n
done
