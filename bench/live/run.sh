#!/usr/bin/env bash
# The live run's latency, run by hand:
#
#   bench/live/run.sh
#
# Builds the benchmark (bench/live/live_latency.cpp) in Release in
# build-bench/ and runs it at 64, 256 and 1024 frames a cycle (48 kHz):
# each run starts its own jackd with the dummy backend and plays 100,000
# events (note-ons and note-offs in turn, evenly spaced, 8,000 a second)
# from a sender client through the live client's pass-through handler to a
# receiver client. Then, for the xruns, 64 frames at 1,000 notes a second
# (2,000 events a second) for KVAR_BENCH_SECONDS (default 60) seconds.
# Then the same latency runs through the live retuning of kvar /live, for
# the adaptive example (bench/adaptive.klg, the key a typed) and for 1,024
# logics whose harmony triggers never fire (bench/logics/make_logics.cpp),
# the same events played through the retuning without a server, with the
# caches warm and cold (64 MB written between two cycles), and the xruns
# at 64 frames through the adaptive retuning.
# KVAR_BENCH_EVENTS sets another number of events for the latency runs.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/deps.sh
kvar_need_packages "${kvar_live_packages[@]}"
root=$(pwd)
build="$root/build-bench"
echo "Building live_latency (Release) in build-bench/ ..."
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKVAR_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target live_latency >/dev/null
bench="$build/src/live/live_latency"
events=${KVAR_BENCH_EVENTS:-100000}
seconds=${KVAR_BENCH_SECONDS:-60}
# A run that lost events (in xruns) says so in its line and goes on.
for frames in 64 256 1024; do
  "$bench" "$frames" "$events" 8000 || true
done
echo "xruns at 64 frames, 1,000 notes a second for $seconds s:"
"$bench" 64 $((seconds * 2000)) 2000 || true

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/logics/make_logics.cpp" -o "$work/make_logics"
"$work/make_logics" 1024 logics "$work/logics.klg"
for tuning in "$root/bench/adaptive.klg" "$work/logics.klg"; do
  echo "the live retuning of $(basename "$tuning"):"
  for frames in 64 256 1024; do
    "$bench" "$frames" "$events" 8000 "$tuning" a || true
  done
done
echo "the same events through the retuning without JACK, caches warm and cold:"
for tuning in "$root/bench/adaptive.klg" "$work/logics.klg"; do
  for caches in warm cold; do
    "$bench" offline "$events" "$tuning" a "$caches"
  done
done
echo "xruns at 64 frames through the adaptive retuning, 1,000 notes a second for $seconds s:"
"$bench" 64 $((seconds * 2000)) 2000 "$root/bench/adaptive.klg" a || true
