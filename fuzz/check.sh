#!/usr/bin/env bash
# Builds the fuzzing harnesses with clang and runs each once over the inputs
# kept in the repository: the findings in fuzz/findings/, the bundled
# examples and the end-to-end fixtures. No fuzzing: it shows that the
# harnesses still build and that no kept input makes one stop. CI runs it.
#
#   fuzz/check.sh
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
kvar_need_packages clang libclang-rt-dev

build=build-fuzz-check
CC=clang CXX=clang++ cmake -S . -B "$build" -DKVAR_FUZZ=ON -DKVAR_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(kvar_jobs)" --target compile_fuzzer score_fuzzer convert_fuzzer \
  musicxml_fuzzer midi_fuzzer tun_fuzzer

scores=(fuzz/findings/*.gmn examples/*.gmn tests/e2e/*/*.gmn)
programs=(fuzz/findings/*.klg examples/*.klg tests/e2e/*/*.klg)
# With files as arguments, a harness runs each once and stops at the first
# that fails, with a non-zero status.
"$build/fuzz/compile_fuzzer" "${programs[@]}" 2>"$build/compile_fuzzer.log" ||
  { tail -40 "$build/compile_fuzzer.log"; exit 1; }
for h in score_fuzzer convert_fuzzer; do
  "$build/fuzz/$h" "${scores[@]}" 2>"$build/$h.log" || { tail -40 "$build/$h.log"; exit 1; }
done
shopt -s nullglob
musicxml=(fuzz/findings/musicxml-* tests/corpus/musicxml/*.xml tests/corpus/musicxml/*.mxl
  tests/e2e/*/*.musicxml tests/e2e/*/*.mxl)
midis=(tests/corpus/midi/*.mid tests/e2e/*/*.mid fuzz/findings/*.mid)
tunings=(tests/e2e/*/*.tun fuzz/findings/*.tun)
shopt -u nullglob
"$build/fuzz/musicxml_fuzzer" "${musicxml[@]}" 2>"$build/musicxml_fuzzer.log" ||
  { tail -40 "$build/musicxml_fuzzer.log"; exit 1; }
"$build/fuzz/midi_fuzzer" "${midis[@]}" 2>"$build/midi_fuzzer.log" ||
  { tail -40 "$build/midi_fuzzer.log"; exit 1; }
"$build/fuzz/tun_fuzzer" "${tunings[@]}" 2>"$build/tun_fuzzer.log" ||
  { tail -40 "$build/tun_fuzzer.log"; exit 1; }
echo "fuzz/check.sh: ${#programs[@]} tuning programs, ${#scores[@]} scores," \
  "${#musicxml[@]} MusicXML scores, ${#midis[@]} MIDI files and ${#tunings[@]} AnaMark" \
  "tunings pass the harnesses"
