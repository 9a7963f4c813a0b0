#!/bin/sh
# Builds the compile-chain benchmark against a Release build of the compiler
# library and prints the compile time for each program size given (default
# 200 2000 20000). Run by hand from the repository root:
#   bench/compile_chain/run.sh [N ...]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build-bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKVAR_TESTS=OFF >/dev/null
cmake --build "$build" -j6 --target kvar_compiler >/dev/null
g++ -std=c++17 -O2 -Wall -Wextra -I"$root/src" -I"$build/src/compiler" \
  "$root/bench/compile_chain/compile_chain.cpp" "$build/src/compiler/libkvar_compiler.a" \
  -o "$build/compile_chain"
cd "$build" && ./compile_chain "$@"
