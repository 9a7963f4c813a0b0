#!/usr/bin/env bash
# Builds Kvar with its tests and runs the whole suite.
#   tools/test.sh            Release build in build/
#   tools/test.sh sanitize   AddressSanitizer + UBSan build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
kvar_need_packages libgtest-dev midicsv libpugixml-dev libzip-dev libxml2-utils "${kvar_audio_packages[@]}"

mode=${1:-release}
case "$mode" in
  release)  dir=build;          flags=(-DCMAKE_BUILD_TYPE=Release -DKVAR_TESTS=ON) ;;
  sanitize) dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=Debug -DKVAR_SANITIZE=ON -DKVAR_TESTS=ON) ;;
  *) echo "usage: tools/test.sh [release|sanitize]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(kvar_jobs)"
ctest --test-dir "$dir" --output-on-failure -j "$(kvar_jobs)"
