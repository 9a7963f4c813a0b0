#!/usr/bin/env bash
# Scala reader benchmark, run by hand: a scale after N comment lines
# (default ten million, 20 MB; 100000000 makes the 200 MB file), read as the
# tuning of a three-note score and as a tone system of a tuning program,
# each with its time and peak memory (GNU time, package "time").
#   bench/scala/run.sh [comment lines]    (KVAR_BUILD=dir for another build tree)
set -euo pipefail
cd "$(dirname "$0")/../.."
lines=${1:-10000000}
kvar=${KVAR_BUILD:-build}/src/driver/kvar
if [ ! -x "$kvar" ]; then
  echo "no $kvar: build first (cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j6)" >&2
  exit 2
fi
if [ ! -x /usr/bin/time ]; then
  echo "needs GNU time: apt-get install time" >&2
  exit 2
fi
kvar=$(realpath "$kvar")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
awk -v lines="$lines" 'BEGIN { for (i = 0; i < lines; i++) print "!"; print "desc\n2\n100.0\n2/1" }' \
  > "$tmp/big.scl"
printf 'TONSYSTEM big = SCALA <big.scl>\nLOGIK l TASTE a = big [ ]\n' > "$tmp/t.klg"
echo "[c d e]" > "$tmp/s.gmn"
echo "scale: $lines comment lines, $(wc -c < "$tmp/big.scl") bytes"
for args in "big.scl s" "t s a"; do
  (cd "$tmp" && /usr/bin/time -f "kvar $args: %e s, peak %M KB, exit %x" \
    "$kvar" $args /silent) 2>&1 | tail -1
done
