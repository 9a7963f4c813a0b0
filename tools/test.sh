#!/usr/bin/env bash
# Builds Kvar with its tests and runs the whole suite.
#   tools/test.sh            Release build in build/
#   tools/test.sh sanitize   AddressSanitizer + UBSan build in build-sanitize/
set -euo pipefail
cd "$(dirname "$0")/.."
. tools/deps.sh
kvar_need_packages libgtest-dev midicsv libpugixml-dev libzip-dev libxml2-utils man-db groff-base \
  "${kvar_audio_packages[@]}" "${kvar_live_packages[@]}"

# The readers of other programs that some tests check the outputs with
# (tests/readers: GUIDO's parser, verovio) come from the npm registry; the
# tests that need them are skipped where they cannot be installed.
if [ ! -d tests/readers/node_modules ] && command -v npm >/dev/null 2>&1; then
  (cd tests/readers && npm ci --no-audit --no-fund >/dev/null 2>&1) ||
    echo "tests/readers: npm ci failed; the tests with other programs' readers are skipped" >&2
fi

mode=${1:-release}
case "$mode" in
  release)  dir=build;          flags=(-DCMAKE_BUILD_TYPE=Release -DKVAR_TESTS=ON) ;;
  sanitize) dir=build-sanitize; flags=(-DCMAKE_BUILD_TYPE=Debug -DKVAR_SANITIZE=ON -DKVAR_TESTS=ON) ;;
  *) echo "usage: tools/test.sh [release|sanitize]" >&2; exit 2 ;;
esac

cmake -S . -B "$dir" "${flags[@]}" >/dev/null
cmake --build "$dir" -j "$(kvar_jobs)"
ctest --test-dir "$dir" --output-on-failure -j "$(kvar_jobs)"
