#!/usr/bin/env bash
# cmake --install into a fresh prefix, without root: the program, its
# manual page, the guide, the README and the examples with the tuning
# library land there, the installed kvar converts an installed example,
# plays the library's score through one library program and compiles every
# other, and its usage text names the installed guide.
#
#   install.sh <build folder>
set -uo pipefail
build=$(realpath "$1")
prefix=$(mktemp -d "${TMPDIR:-/tmp}/kvar_prefix_XXXXXX")
trap 'rm -rf "$prefix"' EXIT
failed=0
if ! cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1; then
  echo "cmake --install failed:"
  cat "$prefix.log"
  rm -f "$prefix.log"
  exit 1
fi
rm -f "$prefix.log"
for f in bin/kvar share/man/man1/kvar.1 share/doc/kvar/klangor.md share/doc/kvar/README.md \
         share/doc/kvar/examples/just.klg share/doc/kvar/examples/just.gmn \
         share/doc/kvar/docs/images/adaptive-score.png share/doc/kvar/examples/library/five_limit.klg \
         share/doc/kvar/examples/library/progression.gmn; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f"; failed=1; }
done
work="$prefix/work"
mkdir "$work"
cp "$prefix/share/doc/kvar/examples/adaptive.klg" "$prefix/share/doc/kvar/examples/adaptive.gmn" "$work/"
if ! (cd "$work" && PATH="$prefix/bin:$PATH" LC_ALL=C kvar adaptive adaptive /silent) ||
   ! grep -q 'tie' "$work/adaptive.gmm"; then
  echo "the installed kvar did not convert the installed adaptive example"
  failed=1
fi
# Every program of the library compiles where it is installed, and one
# plays the library's score, named with its folder.
cp "$prefix/share/doc/kvar/examples/library/progression.gmn" "$work/"
if ! (cd "$work" && LC_ALL=C "$prefix/bin/kvar" "$prefix/share/doc/kvar/examples/library/five_limit" progression t /silent) ||
   ! grep -q 'tie' "$work/progression.gmm"; then
  echo "the installed kvar did not play the library's progression with the installed five_limit"
  failed=1
fi
for program in "$prefix"/share/doc/kvar/examples/library/*.klg; do
  if ! (cd "$work" && LC_ALL=C "$prefix/bin/kvar" "$program" /table > /dev/null); then
    echo "the installed library program $program does not compile"
    failed=1
  fi
done
if ! LC_ALL=C "$prefix/bin/kvar" --help | grep -qF "$prefix/share/doc/kvar/klangor.md"; then
  echo "the installed kvar's usage text does not name the installed guide:"
  LC_ALL=C "$prefix/bin/kvar" --help | head -4
  failed=1
fi
[ $failed -eq 0 ] && echo "installed into a fresh prefix"
exit $failed
