#!/usr/bin/env bash
# A corpus at once, run by hand from a fresh clone:
#
#   bench/folder/run.sh [jobs ...]      (default: 1 2 4 6 8)
#
# Builds kvar in Release (in build-bench/) and makes a folder of 1,000
# corpus-sized scores: every score of tests/corpus/ (GUIDO, MusicXML, MIDI
# files) that converts alone, copied round into subfolders of 100 until
# there are 1,000, and as many four-voice chorales of 2,000 notes (about a
# Bach chorale's length, bench/make_score.cpp) as the real ones that
# convert fewer than half of them. Each score alone is converted once to
# find the largest peak memory of one conversion. Then the folder is
# converted with bench/adaptive.klg and /stats for every number of jobs
# given (/jobs=1 converts the scores one after the other in one process);
# each run $runs times (KVAR_BENCH_RUNS, default 3), the best wall time
# and the peak resident memory of that run shown, with the speed-up over
# /jobs=1, the target 0.8 x jobs, and the peak against jobs x the largest
# conversion. The outputs go to a folder of their own (/out=) that is
# emptied before each run.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/deps.sh
kvar_need_packages time
jobs=("$@")
[ ${#jobs[@]} -gt 0 ] || jobs=(1 2 4 6 8)
. bench/common.sh
KVAR_BENCH_RUNS=${KVAR_BENCH_RUNS:-3}
kvar_bench_setup make_score.cpp adaptive.klg
runs=$KVAR_BENCH_RUNS

one="$work/one"
mkdir -p "$one" "$work/corpus" "$work/out"
# The real scores that convert alone, and the largest peak of one of them.
largest=0
largest_name=""
real=()
for f in tests/corpus/gmn/*.gmn tests/corpus/musicxml/*.xml tests/corpus/musicxml/*.musicxml \
  tests/corpus/musicxml/*.mxl tests/corpus/midi/*.mid; do
  [ -f "$f" ] || continue
  rm -rf "$one"/*
  cp "$f" "$one/"
  name=$(basename "$f")
  if (cd "$work" && /usr/bin/time -f '%M' -o peak.txt "$kvar" adaptive.klg "one/$name" /stats \
    /silent) 2>/dev/null; then
    real+=("$f")
    m=$(cat "$work/peak.txt")
    if [ "$m" -gt "$largest" ]; then largest=$m; largest_name=$name; fi
  fi
done
# A chorale of 2,000 notes.
rm -rf "$one"/*
"$work/make_score" 2000 "$one/chorale.gmn"
(cd "$work" && /usr/bin/time -f '%M' -o peak.txt "$kvar" adaptive.klg one/chorale.gmn /stats /silent)
m=$(cat "$work/peak.txt")
if [ "$m" -gt "$largest" ]; then largest=$m; largest_name=chorale.gmn; fi

count=0
chorales=0
place() {  # place <file> <name>: into the next subfolder of 100
  local dir
  dir=$(printf '%s/corpus/part%02d' "$work" $((count / 100)))
  mkdir -p "$dir"
  cp "$1" "$dir/$2"
  count=$((count + 1))
}
while [ $count -lt 1000 ]; do
  for f in "${real[@]}"; do
    [ $count -lt 1000 ] || break
    place "$f" "$count-$(basename "$f")"
    # One chorale after each real score while the real ones are few.
    if [ ${#real[@]} -lt 500 ] && [ $count -lt 1000 ] && [ $((count % 2)) -eq 1 ]; then
      "$work/make_score" $((1800 + count % 400)) "$work/c.gmn"
      place "$work/c.gmn" "$count-chorale.gmn"
      chorales=$((chorales + 1))
    fi
  done
done
bytes=$(du -sb "$work/corpus" | cut -f1)
echo "corpus: $count scores ($((count - chorales)) copies of ${#real[@]} real ones, $chorales chorales), $((bytes / 1024)) KB"
echo "largest conversion alone: $((largest / 1024)) MB peak ($largest_name)"
echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

printf '\n%6s %9s %9s %8s %8s %9s %11s\n' jobs wall_s cpu_s speedup target peak_MB jobs_x_max
base=""
for j in "${jobs[@]}"; do
  best=""
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out" && mkdir "$work/out"
    (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$kvar" adaptive.klg corpus \
      /out=out/ /stats=out/corpus.csv /jobs="$j" /silent) || true
    read -r t u s m < "$work/time.txt"
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then
      best=$t
      cpu=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.2f", u + s }')
      peak=$m
    fi
  done
  [ -n "$base" ] || base=$best
  awk -v j="$j" -v t="$best" -v c="$cpu" -v b="$base" -v p="$peak" -v l="$largest" 'BEGIN {
    printf "%6d %9.2f %9.2f %8.2f %8.2f %9.1f %11.1f\n", j, t, c, b / t, 0.8 * j, p / 1024, j * l / 1024 }'
done
rows=$(($(wc -l < "$work/out/corpus.csv") - 1))
echo "rows in the last table: $rows"
