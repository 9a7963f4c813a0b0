#!/usr/bin/env bash
# Checks that library_drift.pl notices what it must notice, each on a copy
# of the files it reads with one fault put in: a library tuning that
# drifts, a temperament whose pitches are off its cent table, a program
# whose comment shows another table, and a guide block that differs from
# the figures (which --update repairs).
#
#   library_drift_test.sh <kvar binary> <source folder>
set -uo pipefail
kvar=$1
source=$2
checker="$(dirname "$0")/library_drift.pl"
work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_library_test_XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# A fresh copy of what the checker reads.
copy() {
  rm -rf "$work/src"
  mkdir -p "$work/src/examples" "$work/src/docs" "$work/src/tests/corpus/gmn"
  cp -R "$source/examples/library" "$work/src/examples/"
  cp "$source/examples/adaptive.klg" "$work/src/examples/"
  cp "$source/docs/klangor.md" "$work/src/docs/"
  cp "$source/tests/corpus/gmn/guidolib_gmn-examples_complex_files_846_2f.gmn" "$work/src/tests/corpus/gmn/"
}

# expect <name> <wanted exit code> <text the messages must hold> [--update]
expect() {
  local name=$1 want=$2 text=$3; shift 3
  perl "$checker" "$@" "$kvar" "$work/src" > "$work/out" 2>&1
  local got=$?
  if [ "$got" != "$want" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL $name: exit code $got (wanted $want), messages:"; cat "$work/out"
    failed=1
  fi
}

copy
expect intact 0 "35 run(s), 0 failure(s)"

# five_limit with the logic of the adaptive example: its anchor follows
# the roots, and c is three commas low after the cycle.
copy
sed -i 's/^  five_limit KEY t = just \[/  five_limit KEY t = just [ SHIFTED major -> drift(DISTANCE) SHIFTED minor -> drift(DISTANCE) ]\n  unused KEY u = just [/' \
  "$work/src/examples/library/five_limit.klg"
sed -i 's/^RETUNING$/RETUNING\n  drift(x) = @ + x [ ]/' "$work/src/examples/library/five_limit.klg"
expect drifting 1 "FAIL five_limit over progression: c major drifts by -64.5188 cents"

# Werckmeister's four fifths tempered by a fifth of the comma, not a quarter.
copy
sed -i 's/fifth - 0.25 pythagorean_comma/fifth - 0.2 pythagorean_comma/' "$work/src/examples/library/werckmeister3.klg"
expect off_table 1 "FAIL werckmeister3: a note lies"

# The comment shows a table that is not the one checked.
copy
sed -i 's/ 390\.225 / 390.226 /' "$work/src/examples/library/werckmeister3.klg"
expect comment 1 "FAIL werckmeister3.klg does not show its cent table"

# A figure of the guide's block changed: reported, then rewritten.
copy
sed -i 's/^\(five_limit (t) .*\)0\.0000$/\10.0001/' "$work/src/docs/klangor.md"
expect guide 1 "the block library-drift differs from the figures measured"
expect update 0 "1 block(s) of" --update
if ! cmp -s "$source/docs/klangor.md" "$work/src/docs/klangor.md"; then
  echo "FAIL update: the rewritten guide is not the guide"; failed=1
fi

exit $failed
