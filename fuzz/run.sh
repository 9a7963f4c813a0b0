#!/usr/bin/env bash
# Builds the fuzzing harnesses with clang and runs them side by side.
#
#   fuzz/run.sh SECONDS [HARNESS...]
#
# HARNESS is compile_fuzzer, score_fuzzer, convert_fuzzer, musicxml_fuzzer,
# midi_fuzzer or tun_fuzzer (default: all that are built). Each harness keeps its growing corpus in
# fuzz/out/<harness>/corpus, is seeded afresh from the repository's tests,
# examples and the score corpus, writes what it finds (crash-*,
# leak-*, timeout-*, oom-*) to fuzz/out/<harness>/artifacts/ and its log to
# fuzz/out/<harness>/log. At most KVAR_FUZZ_PROCS fuzzing processes run in
# all (default 6), shared out among the harnesses; a finding does not stop a
# run. Reproduce one with: build-fuzz/fuzz/<harness> <artifact>.
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [compile_fuzzer|score_fuzzer|convert_fuzzer|musicxml_fuzzer|midi_fuzzer|tun_fuzzer ...]" >&2
  exit 2
fi
seconds=$1
shift
harnesses=("$@")
[[ ${#harnesses[@]} -gt 0 ]] || harnesses=(compile_fuzzer score_fuzzer convert_fuzzer musicxml_fuzzer midi_fuzzer tun_fuzzer)

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DKVAR_FUZZ=ON -DKVAR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 6 --target "${harnesses[@]}"

procs=${KVAR_FUZZ_PROCS:-6}
per=$(( procs / ${#harnesses[@]} ))
(( per >= 1 )) || per=1

run_one() {
  local h=$1 out=fuzz/out/$1 kind dict max_len=65536
  case $h in
    compile_fuzzer)  kind=klg; dict=fuzz/klangor.dict ;;
    musicxml_fuzzer) kind=musicxml; dict=fuzz/musicxml.dict ;;
    midi_fuzzer)     kind=mid; dict=fuzz/midi.dict; max_len=262144 ;;
    tun_fuzzer)      kind=tun; dict=fuzz/tun.dict ;;
    *)               kind=gmn; dict=fuzz/guido.dict ;;
  esac
  mkdir -p "$out/corpus" "$out/artifacts"
  rm -rf "$out/seeds"
  if [[ $kind == musicxml ]]; then
    # The MusicXML corpus, the .mxl files made from it, the end-to-end
    # scores and the findings.
    mkdir -p "$out/seeds"
    cp tests/corpus/musicxml/*.xml tests/corpus/musicxml/*.mxl "$out/seeds/"
    for f in tests/e2e/*/*.musicxml tests/e2e/*/*.mxl fuzz/findings/musicxml-*; do
      [[ -f $f ]] && cp "$f" "$out/seeds/$(basename "$(dirname "$f")")-$(basename "$f")"
    done
    cp tests/corpus/musicxml/SOURCES.md "$out/corpus/"
  elif [[ $kind == tun ]]; then
    # The AnaMark tunings of the end-to-end cases and the findings.
    mkdir -p "$out/seeds"
    for f in tests/e2e/*/*.tun fuzz/findings/*.tun; do
      [[ -f $f ]] && cp "$f" "$out/seeds/$(basename "$(dirname "$f")")-$(basename "$f")"
    done
  elif [[ $kind == mid ]]; then
    # The MIDI files of the repository: the corpus, the end-to-end cases
    # and earlier findings.
    mkdir -p "$out/seeds"
    cp tests/corpus/midi/*.mid "$out/seeds/"
    for f in tests/e2e/*/*.mid fuzz/findings/*.mid; do
      [[ -f $f ]] && cp "$f" "$out/seeds/$(basename "$(dirname "$f")")-$(basename "$f")"
    done
    cp tests/corpus/midi/SOURCES.md "$out/corpus/"
  else
    python3 fuzz/extract_seeds.py . "$kind" "$out/seeds" >/dev/null
  fi
  # The corpus grows from the corpus scores too; their sources go with it.
  [[ -f "$out/seeds/SOURCES.md" ]] && cp "$out/seeds/SOURCES.md" "$out/corpus/"
  # -fork runs the inputs in child processes and keeps going after a finding;
  # a single input may take at most 10 s (a hang) and 2 GB.
  "$build/fuzz/$h" -fork="$per" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len="$max_len" \
    -dict="$dict" -artifact_prefix="$out/artifacts/" \
    "$out/corpus" "$out/seeds" >"$out/log" 2>&1 || true
  # The last status line: executions, coverage, corpus, oom/timeout/crash.
  echo "$h: $(grep -E '^#[0-9]+' "$out/log" | tail -1)"
  echo "$h: $(ls "$out/artifacts" | wc -l) artifacts in $out/artifacts"
}

for h in "${harnesses[@]}"; do
  run_one "$h" &
done
wait
