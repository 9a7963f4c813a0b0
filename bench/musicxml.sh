#!/usr/bin/env bash
# MusicXML benchmark, run by hand from a fresh clone:
#
#   bench/musicxml.sh [notes ...]        (default: 25000 100000 400000)
#
# Builds kvar in Release (in build-bench/), generates a four-part MusicXML
# chorale of each size with bench/make_musicxml_score.cpp and measures, side
# by side on the same file, three commands: kvar with the adaptive tuning
# bench/adaptive.klg (the score's direction "klangor key a" starts it; held
# bass notes are re-pitched and tied), kvar with an empty tuning file, and
# `xmllint --noout`, which only parses the file. Each runs
# KVAR_BENCH_RUNS times (default 5), interleaved; the table shows the best
# wall time, the processor time of that run and the largest peak resident
# memory, as /usr/bin/time measures them.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
kvar_need_packages time libxml2-utils libpugixml-dev libzip-dev pkg-config
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(25000 100000 400000)
. bench/common.sh
kvar_bench_setup make_musicxml_score.cpp adaptive.klg

# one <label> <command...>: one run; appends "label wall cpu peakKB".
one() {
  local label=$1
  shift
  (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >/dev/null) || {
    echo "failed: $*" >&2
    exit 1
  }
  read -r t u s m < "$work/time.txt"
  echo "$label $t $(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }') $m" >> "$work/runs"
}

printf '\n%8s %6s  %10s %6s %7s  %10s %6s %7s  %10s %6s %7s\n' notes MB \
  adaptive_s cpu_s peak_MB neutral_s cpu_s peak_MB xmllint_s cpu_s peak_MB
for n in "${sizes[@]}"; do
  "$work/make_score" "$n" "$work/score.musicxml"
  mb=$(awk -v b="$(stat -c %s "$work/score.musicxml")" 'BEGIN { printf "%.1f", b / 1e6 }')
  : > "$work/runs"
  for ((i = 0; i < runs; i++)); do
    one adaptive "$kvar" adaptive.klg score.musicxml /silent
    one neutral "$kvar" neutral.klg score.musicxml /silent
    one xmllint xmllint --noout score.musicxml
  done
  row=""
  for label in adaptive neutral xmllint; do
    row+=$(awk -v l="$label" '$1 == l {
        if (best == "" || $2 < best) { best = $2; cpu = $3 }
        if ($4 > peak) peak = $4 }
      END { printf "  %10.2f %6.2f %7.1f", best, cpu, peak / 1024 }' "$work/runs")
  done
  printf '%8d %6s%s\n' "$n" "$mb" "$row"
done
