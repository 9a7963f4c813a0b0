#!/usr/bin/env bash
# Fails when a C++ source of the repository is not formatted as
# .clang-format says; prints the files that are not. Fix them with
#   git ls-files '*.cpp' '*.h' | xargs clang-format -i
set -uo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check_format.sh: clang-format is missing (Debian package clang-format)" >&2
  exit 1
fi
bad=$(git ls-files '*.cpp' '*.h' | while read -r f; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || echo "$f"
done)
if [ -n "$bad" ]; then
  echo "Not formatted as .clang-format says:"
  echo "$bad" | sed 's/^/  /'
  exit 1
fi
echo "check_format.sh: every C++ source is formatted"
