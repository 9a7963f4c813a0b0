#!/usr/bin/env bash
# Builds kvar and converts the bundled examples; the results land in
# build/demo/ beside copies of their inputs.
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
kvar_need_packages libpugixml-dev libzip-dev "${kvar_audio_packages[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DKVAR_TESTS=OFF >/dev/null
cmake --build build -j "$(kvar_jobs)" --target kvar

out=build/demo
mkdir -p "$out"
cp examples/*.klg examples/*.gmn "$out"/
cd "$out"
status=0
for score in *.gmn; do
  name=${score%.gmn}
  echo "== kvar $name.klg $score"
  ../src/driver/kvar "$name.klg" "$score" || status=$?
done
echo
echo "Results are in $out/"
ls -1 ./*.gmm 2>/dev/null || true
# How to run it by name, as the guide does, without root.
echo
echo "To run kvar by name from any folder, install it into your home:"
echo "  cmake --install build --prefix ~/.local"
case ":$PATH:" in
  *":$HOME/.local/bin:"*) ;;
  *) echo "and put ~/.local/bin on your PATH:  export PATH=\"\$HOME/.local/bin:\$PATH\"" ;;
esac
exit $status
