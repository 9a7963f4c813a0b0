#!/usr/bin/env bash
# MusicXML benchmark, run by hand from a fresh clone:
#
#   bench/musicxml.sh [notes ...]            (default: 25000 100000 400000)
#   KVAR_BENCH_PAUSE=3 bench/musicxml.sh     (each run after a pause of 3 s)
#
# Builds kvar in Release (in build-bench/), generates a four-part MusicXML
# chorale of each size with bench/make_musicxml_score.cpp and measures, side
# by side on the same file, three commands: kvar with the adaptive tuning
# bench/adaptive.klg (the score's direction "klangor key a" starts it; held
# bass notes are re-pitched and tied), kvar with an empty tuning file, and
# `xmllint --noout`, which only parses the file. They run in
# KVAR_BENCH_RUNS rounds (default 9), the three one after the other in each
# round; with KVAR_BENCH_PAUSE=s every run waits s seconds first, which is
# the usual case of a single conversion: on a virtual machine the memory the
# run before freed goes back to the host within seconds and costs more when
# it is taken again. The table shows, for each command, the median wall
# time (the shell's clock), the median processor time (user + system) and
# the largest peak resident memory (both as /usr/bin/time measures them);
# the last column is the median over the rounds of adaptive / xmllint.
# On a shared machine the medians of many rounds are the figures that other
# work disturbs least. KVAR_BENCH_OLD=path adds a kvar binary of another
# build (adaptive tuning) to every round, to compare builds side by side.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
kvar_need_packages time libxml2-utils libpugixml-dev libzip-dev pkg-config
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(25000 100000 400000)
. bench/common.sh
runs=${KVAR_BENCH_RUNS:-9}
pause=${KVAR_BENCH_PAUSE:-0}
kvar_bench_setup make_musicxml_score.cpp adaptive.klg

# one <label> <command...>: one run; appends "label wall cpu peakKB".
one() {
  local label=$1 start end
  shift
  sleep "$pause"
  start=$EPOCHREALTIME
  (cd "$work" && /usr/bin/time -f '%U %S %M' -o time.txt "$@" >/dev/null) || {
    echo "failed: $*" >&2
    exit 1
  }
  end=$EPOCHREALTIME
  read -r u s m < "$work/time.txt"
  echo "$label $(awk -v a="$start" -v b="$end" -v u="$u" -v s="$s" \
    'BEGIN { printf "%.4f %.2f", b - a, u + s }') $m" >> "$work/runs"
}

# median <label> <field>: the median of a field of the label's runs.
median() {
  awk -v l="$1" -v f="$2" '$1 == l { print $f }' "$work/runs" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.3f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

labels=(adaptive neutral xmllint)
[ -z "${KVAR_BENCH_OLD:-}" ] || { labels+=(old); KVAR_BENCH_OLD=$(realpath "$KVAR_BENCH_OLD"); }
# ratio <label>: the median over the rounds of the label's wall time over
# xmllint's in the same round.
ratio() {
  awk -v l="$1" '$1 == l { a[++na] = $2 } $1 == "xmllint" { x[++nx] = $2 }
    END { for (i = 1; i <= na; ++i) print a[i] / x[i] }' "$work/runs" | sort -g |
    awk '{ v[NR] = $1 } END { printf "%.2f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "$runs rounds, a pause of $pause s before each run"
header=$(printf '%8s %6s' notes MB)
for label in "${labels[@]}"; do header+=$(printf '  %10s %6s %7s' "${label}_s" cpu_s peak_MB); done
header+=$(printf '  %6s' ratio)
[ -z "${KVAR_BENCH_OLD:-}" ] || header+=$(printf ' %6s' old)
printf '\n%s\n' "$header"
for n in "${sizes[@]}"; do
  "$work/make_score" "$n" "$work/score.musicxml"
  mb=$(awk -v b="$(stat -c %s "$work/score.musicxml")" 'BEGIN { printf "%.1f", b / 1e6 }')
  : > "$work/runs"
  for ((i = 0; i < runs; i++)); do
    one adaptive "$kvar" adaptive.klg score.musicxml /silent
    one neutral "$kvar" neutral.klg score.musicxml /silent
    one xmllint xmllint --noout score.musicxml
    [ -z "${KVAR_BENCH_OLD:-}" ] || one old "$KVAR_BENCH_OLD" adaptive.klg score.musicxml /silent
  done
  row=""
  for label in "${labels[@]}"; do
    peak=$(awk -v l="$label" '$1 == l && $4 > p { p = $4 } END { printf "%.1f", p / 1024 }' "$work/runs")
    row+=$(printf '  %10s %6s %7s' "$(median "$label" 2)" "$(median "$label" 3)" "$peak")
  done
  row+=$(printf '  %6s' "$(ratio adaptive)")
  [ -z "${KVAR_BENCH_OLD:-}" ] || row+=$(printf ' %6s' "$(ratio old)")
  printf '%8d %6s%s\n' "$n" "$mb" "$row"
done
