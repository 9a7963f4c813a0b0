# The set-up every conversion benchmark shares; sourced by the scripts in
# bench/ after they have changed to the repository's root.
#
#   kvar_bench_setup GENERATOR TUNING
#
# Builds kvar in Release in build-bench/ and sets $kvar to it; makes a work
# folder $work (removed when the script ends) with the score generator
# GENERATOR (a .cpp in bench/) compiled as $work/make_score, TUNING copied as
# $work/adaptive.klg and an empty $work/neutral.klg; $runs is
# KVAR_BENCH_RUNS or 5.

kvar_bench_setup() {
  local generator=$1 tuning=$2
  root=$(pwd)
  runs=${KVAR_BENCH_RUNS:-5}
  build="$root/build-bench"
  echo "Building kvar (Release) in build-bench/ ..."
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DKVAR_TESTS=OFF >/dev/null
  cmake --build "$build" -j6 --target kvar >/dev/null
  kvar="$build/src/driver/kvar"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  g++ -O2 -std=c++17 -Wall -Wextra "$root/bench/$generator" -o "$work/make_score"
  cp "$root/bench/$tuning" "$work/adaptive.klg"
  : > "$work/neutral.klg"
}
