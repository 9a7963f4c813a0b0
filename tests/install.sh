#!/usr/bin/env bash
# cmake --install into a fresh prefix, without root: the program, its
# manual page, the guide, the README and the examples land there, the
# installed kvar converts an installed example, and its usage text names
# the installed guide.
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
         share/doc/kvar/docs/images/adaptive-score.png; do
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
if ! LC_ALL=C "$prefix/bin/kvar" --help | grep -qF "$prefix/share/doc/kvar/klangor.md"; then
  echo "the installed kvar's usage text does not name the installed guide:"
  LC_ALL=C "$prefix/bin/kvar" --help | head -4
  failed=1
fi
[ $failed -eq 0 ] && echo "installed into a fresh prefix"
exit $failed
