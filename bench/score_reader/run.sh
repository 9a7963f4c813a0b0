#!/usr/bin/env bash
# Score reader benchmark, run by hand: generates a score of N notes (default
# one million) in four voices with tags, comments, octaves, durations and
# dots, reads it, writes it back and releases it, and shows the time of each
# step and the peak memory. Needs a build of the guido library in build/:
#   cmake -S . -B build -DCMAKE_BUILD_TYPE=Release && cmake --build build -j6
#   bench/score_reader/run.sh [notes]     (KVAR_BUILD=dir for another build tree)
set -euo pipefail
cd "$(dirname "$0")/../.."
notes=${1:-1000000}
lib=${KVAR_BUILD:-build}/src/guido/libkvar_guido.a
if [ ! -f "$lib" ]; then
  echo "no $lib: build first (see the head of this script)" >&2
  exit 2
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
g++ -O2 -std=c++17 -Isrc bench/score_reader/read_score.cpp "$lib" -o "$tmp/read_score"
awk -v notes="$notes" 'BEGIN {
  split("c d e f g a h cis e& g#", names, " ");
  split(" 1 2 /8 *3/16 /4. -1", suffix, " ");
  srand(1);
  printf "%% generated score\n{";
  for (v = 0; v < 4; v++) {
    printf "[ \\clef<\"g\"> \\oct<1> ";
    for (k = 0; k < notes / 4; k++) {
      printf "%s%s ", names[int(rand() * 10) + 1], suffix[int(rand() * 7) + 1];
      if (k % 16 == 15) printf "| (* bar *)\n";
    }
    printf "]%s\n", v < 3 ? "," : "";
  }
  printf "}\n";
}' > "$tmp/score.gmn"
echo "score: $notes notes, $(wc -c < "$tmp/score.gmn") bytes"
"$tmp/read_score" "$tmp/score.gmn" "$tmp/score.gmm"
