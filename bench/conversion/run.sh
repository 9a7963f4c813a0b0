#!/usr/bin/env bash
# Whole-conversion benchmark, run by hand: generates a four-voice chorale
# texture of N notes (default 200000) that moves through major and minor
# triads, converts it with the adaptive example (harmony-form triggers that
# re-pitch held notes on every chord) and shows the time and peak memory of
# the kvar run. Needs a Release build of kvar:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j6
#   bench/conversion/run.sh [notes]     (KVAR_BUILD=dir for another build tree)
set -euo pipefail
cd "$(dirname "$0")/../.."
notes=${1:-200000}
kvar=$(realpath "${KVAR_BUILD:-build}/src/driver/kvar")
if [ ! -x "$kvar" ]; then
  echo "no $kvar: build first (see the head of this script)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp examples/adaptive.klg "$tmp/t.klg"
# Chords as soprano, alto, tenor, bass; the soprano of every second chord is
# held into the next one.
awk -v notes="$notes" 'BEGIN {
  split("e1 c1 g0 c0|a1 c1 e0 a-1|a1 d1 f#0 d0|g1 d1 b0 g-1|g1 e1 c1 c0|f1 c1 a0 f-1", chords, "|");
  n = 6; per = int(notes / 4);
  printf "{ ";
  for (v = 1; v <= 4; v++) {
    printf "[ %s", v == 1 ? "\\klangor<\"key\", \"a\"> " : "";
    for (k = 1; k <= per; k++) {
      split(chords[(k - 1) % n + 1], p, " ");
      printf "%s/4 ", p[v];
      if (k % 16 == 0) printf "|\n";
    }
    printf "]%s\n", v < 4 ? "," : "";
  }
  printf "}\n";
}' > "$tmp/s.gmn"
echo "score: $(wc -c < "$tmp/s.gmn") bytes, $notes notes"
cd "$tmp"
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "kvar: %e s, peak memory %M KiB" "$kvar" t s /silent
else
  time "$kvar" t s /silent
fi
echo "output: $(wc -c < s.gmm) bytes"
