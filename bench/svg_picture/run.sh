#!/usr/bin/env bash
# Score picture benchmark, run by hand: draws synthetic performances of the
# sizes given (default 2,000, 20,000 and 200,000 notes) and, when chromium
# is installed, times a headless screenshot of each picture as the measure
# of how fast it opens in a browser. Needs a build of the svg library in
# build/ (tools/test.sh makes one; KVAR_BUILD=dir for another build tree).
#   bench/svg_picture/run.sh [notes ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
lib=${KVAR_BUILD:-build}/src/svg/libkvar_svg.a
if [ ! -f "$lib" ]; then
  echo "no $lib: build first (see the head of this script)" >&2
  exit 2
fi
out=${KVAR_BENCH_OUT:-$(mktemp -d)}
g++ -O2 -std=c++17 -Isrc bench/svg_picture/draw_picture.cpp \
  -Wl,--start-group "${KVAR_BUILD:-build}"/src/*/libkvar_*.a -Wl,--end-group -o "$out/draw_picture"
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(2000 20000 200000)
for n in "${sizes[@]}"; do
  "$out/draw_picture" "$n" "$out/picture-$n.svg"
  if command -v chromium >/dev/null 2>&1; then
    start=$(date +%s.%N)
    chromium --headless --no-sandbox --disable-gpu --window-size=1600,900 \
      --screenshot="$out/picture-$n.png" "file://$out/picture-$n.svg" >/dev/null 2>&1
    end=$(date +%s.%N)
    echo "  chromium screenshot: $(echo "$end - $start" | bc) s"
  fi
done
echo "pictures in $out"
