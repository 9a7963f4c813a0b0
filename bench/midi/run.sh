#!/usr/bin/env bash
# MIDI file benchmark, run by hand:
#
#   bench/midi/run.sh [notes ...]        (default: 62500 125000 250000)
#
# Builds kvar in Release (in build-bench/) and, for each size, makes a MIDI
# file from the benchmark score (bench/make_score.cpp): the score is played
# with an empty tuning into the /midi output, and midicsv and csvmidi turn
# that into a plain file of one channel (the bends and their RPNs left out,
# every note on channel 1, so that all of them play on instrument 0).
# kvar then retunes it with bench/midi/adaptive.klg (keys "a": the bundled
# adaptive example, which re-anchors a just scale on every major and minor
# triad and re-pitches the held notes, but going back to the scale on C
# before each move: the example itself, like bench/adaptive.klg, drifts by
# a comma now and then and leaves the MIDI keys after about 145,000 notes
# of this file), once with tuning messages and once with /bend, and with
# an empty tuning as the neutral baseline. midicsv
# decoding the same file to text is the yardstick; python3-mido reading it
# is timed too when python3 can import mido. Every run is done five times
# (KVAR_BENCH_RUNS=n for another number); the table shows the best wall
# time, the processor time (user and system) of kvar's adaptive run and
# the largest peak memory of kvar.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/deps.sh
kvar_need_packages time midicsv
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(62500 125000 250000)
. bench/common.sh
kvar_bench_setup make_score.cpp midi/adaptive.klg
mido=0
python3 -c "import mido" 2>/dev/null && mido=1

# best <command...>: the best wall seconds, the processor seconds of that
# run and the largest peak KB of $runs runs.
best() {
  local t="" cpu="" peak=0 i s u y m
  for ((i = 0; i < runs; i++)); do
    (cd "$work" && /usr/bin/time -f '%e %U %S %M' -o time.txt "$@" >/dev/null) || {
      echo "failed: $*" >&2
      exit 1
    }
    read -r s u y m < "$work/time.txt"
    if [ -z "$t" ] || awk -v a="$s" -v b="$t" 'BEGIN { exit !(a < b) }'; then
      t=$s
      cpu=$(awk -v u="$u" -v y="$y" 'BEGIN { printf "%.2f", u + y }')
    fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$t $peak $cpu"
}

printf '\n%8s %8s %9s %6s %8s %9s %6s %8s %9s %7s %7s %7s\n' \
  notes file_MB midicsv_s cpu_s mido_s adaptive cpu_s peak_MB bend_s neutral ratio cpu_ratio
for n in "${sizes[@]}"; do
  "$work/make_score" "$n" "$work/score.gmn" >/dev/null
  (cd "$work" && "$kvar" neutral.klg score.gmn /midi /silent)
  midicsv "$work/score.mid" |
    awk -F', ' 'BEGIN { OFS = ", " }
      $3 == "Pitch_bend_c" { next }
      $3 == "Control_c" && ($5 == 101 || $5 == 100 || $5 == 6 || $5 == 38) { next }
      $3 ~ /^(Note_on_c|Note_off_c|Control_c|Program_c)$/ { $4 = 0 }
      { print }' | csvmidi > "$work/bench.mid"
  notes=$(midicsv "$work/bench.mid" | grep -c Note_on_c)
  [ "$notes" -eq "$n" ] || { echo "bench.mid has $notes notes, not $n" >&2; exit 1; }
  size=$(stat -c %s "$work/bench.mid")
  read -r csv _ csvcpu < <(best midicsv bench.mid)
  md="-"
  if [ "$mido" -eq 1 ]; then
    read -r md _ < <(best python3 -c "import mido; mido.MidiFile('bench.mid')")
  fi
  read -r adaptive peak cpu < <(best "$kvar" adaptive.klg bench.mid a /silent)
  read -r bend _ < <(best "$kvar" adaptive.klg bench.mid a /bend /silent)
  read -r neutral _ < <(best "$kvar" neutral.klg bench.mid /silent)
  printf '%8d %8.2f %9.3f %6s %8s %9.3f %6s %8.0f %9.3f %7.3f %7.1f %7.1f\n' "$n" \
    "$(awk -v s="$size" 'BEGIN { print s / 1e6 }')" "$csv" "$csvcpu" "$md" "$adaptive" "$cpu" \
    "$(awk -v k="$peak" 'BEGIN { print k / 1024 }')" "$bend" "$neutral" \
    "$(awk -v a="$adaptive" -v c="$csv" 'BEGIN { print (c > 0 ? a / c : 0) }')" \
    "$(awk -v a="$cpu" -v c="$csvcpu" 'BEGIN { print (c > 0 ? a / c : 0) }')"
done
echo
echo "ratio, cpu_ratio: the adaptive retuning (tuning messages) over midicsv's decoding,"
echo "in wall time and in processor time (the steadier on a busy machine)."
[ "$mido" -eq 1 ] || echo "mido_s: python3-mido is not installed (apt-get install python3-mido)."
