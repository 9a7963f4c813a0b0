#!/usr/bin/env bash
# Checks that check_guide.pl notices what it must notice: a shown result
# that differs, a wrong exit code, a file the run did not write, a document
# without commands, an excerpt that is not one of its file; that a
# command's locale decides the language and the encoding of its messages;
# and that --update repairs a differing result and nothing else.
#
#   check_guide_test.sh <kvar binary>
set -uo pipefail
kvar=$1
checker="$(dirname "$0")/check_guide.pl"
work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_guide_test_XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# expect <name> <wanted exit code> <text the messages must hold> <command...>
expect() {
  local name=$1 want=$2 text=$3; shift 3
  "$@" > "$work/out" 2>&1
  local got=$?
  if [ "$got" != "$want" ] || ! grep -qF -- "$text" "$work/out"; then
    echo "FAIL $name: exit code $got (wanted $want), messages:"; cat "$work/out"
    failed=1
  fi
}

fence='```'
cat > "$work/doc.md" <<DOC
A tuning and a score:

${fence}klangor file=t.klg
INTERVAL semitone = 12 ROOT 2
TONE c = 261.6255653
TONESYSTEM equal = 60 [ c, ] 2 semitone
LOGIC l KEY x = equal [ ]
${fence}

${fence}gmn file=s.gmn
[ c0 c# ]
${fence}

${fence}sh run
kvar t s x
${fence}

${fence}gmm file=s.gmm
[ c0 c# ]
${fence}

${fence}text stdout lines=Action
  Action: #1 : L
  Action: #1 : EQUAL OK
${fence}
DOC

# The tone system has an empty place: the c# is a rest, not "c#".
expect differs 1 "doc.md:18: s.gmm differs from the run" perl "$checker" "$kvar" "$work/doc.md"
cp "$work/doc.md" "$work/before.md"
expect update 0 "1 result(s) of" perl "$checker" --update "$kvar" "$work/doc.md"
diff "$work/before.md" "$work/doc.md" > "$work/diff"
if [ "$(grep -c '^[0-9]' "$work/diff")" != 1 ] || ! grep -qx '< \[ c0 c# \]' "$work/diff" ||
   ! grep -qx '> \[ c0 _ \]' "$work/diff"; then
  echo "FAIL update: the rewrite changed more or less than the one result:"; cat "$work/diff"
  failed=1
fi
expect updated 0 "1 run(s), 2 result(s) checked, 0 failure(s)" perl "$checker" "$kvar" "$work/doc.md"

cat >> "$work/doc.md" <<DOC
${fence}sh run
kvar t missing
${fence}

${fence}gmm file=missing.gmm
${fence}
DOC
expect status 1 "kvar ended with exit code 2, not 0" perl "$checker" "$kvar" "$work/doc.md"
expect missing 1 "the run wrote no missing.gmm" perl "$checker" "$kvar" "$work/doc.md"

# A command may set the locale: it alone decides (the caller's LC_ALL=C
# must not leak into the run), and the messages are converted from Latin-1
# only when its charset is not UTF-8. The syntax error's "nicht näher"
# tells a missing or a double conversion apart.
cat > "$work/locale.md" <<DOC
${fence}klangor file=t.klg
INTERVAL
  octave = 2 : 1 ;
${fence}

${fence}gmn file=s.gmn
[ c ]
${fence}

${fence}sh run status=3
LANG=en_US.UTF-8 kvar t s
${fence}

${fence}text stdout lines=Error:
Error: Syntax error: the text does not fit the language here (line 2)
${fence}

${fence}sh run status=3
LANG=de_DE.UTF-8 kvar t s
${fence}

${fence}text stdout lines=Error:
Error: Syntaktischer Fehler, nicht näher spezifiziert. (Zeile 2)
${fence}

${fence}sh run status=3
LANG=en_US LC_ALL=de_DE kvar t s
${fence}

${fence}text stdout lines=Error:
Error: Syntaktischer Fehler, nicht näher spezifiziert. (Zeile 2)
${fence}
DOC
expect locale 0 "3 run(s), 3 result(s) checked, 0 failure(s)" env LC_ALL=C perl "$checker" "$kvar" "$work/locale.md"
printf '%ssh run\nHOME=/ kvar t s\n%s\n' "$fence" "$fence" >> "$work/locale.md"
expect other_variable 1 "the command must start with kvar" perl "$checker" "$kvar" "$work/locale.md"

# An input taken from the repository: the run gets the whole file, and the
# block must show an excerpt of it (runs of lines, in order, split at
# "..."); one that is not, or a file that is not there, is reported.
mkdir "$work/excerpt" "$work/excerpt/lib"
cat > "$work/excerpt/lib/t.klg" <<'KLG'
INTERVAL semitone = 12 ROOT 2
TONE c = 261.6255653
TONESYSTEM equal = 60 [ c, ] 2 semitone
LOGIC l KEY x = equal [ ]
KLG
cat > "$work/excerpt/doc.md" <<DOC
${fence}klangor file=t.klg source=lib/t.klg
INTERVAL semitone = 12 ROOT 2
...
LOGIC l KEY x = equal [ ]
${fence}

${fence}gmn file=s.gmn
[ c0 c# ]
${fence}

${fence}sh run
kvar t s x
${fence}

${fence}gmm file=s.gmm

(* mutated by KVAR Version 0.5 via t Keys: "x" *)
[ c0 _ ]

${fence}
DOC
expect excerpt 0 "1 run(s), 1 result(s) checked, 0 failure(s)" perl "$checker" "$kvar" "$work/excerpt/doc.md"
# The last line of the file first: the run after it is not there after it.
sed -i '2s/.*/LOGIC l KEY x = equal [ ]/' "$work/excerpt/doc.md"
expect excerpt_order 1 "doc.md:1: the block is not an excerpt of lib/t.klg" perl "$checker" "$kvar" "$work/excerpt/doc.md"
sed -i 's/source=lib\/t.klg/source=lib\/u.klg/' "$work/excerpt/doc.md"
expect excerpt_missing 1 "doc.md:1: source=lib/u.klg: no file" perl "$checker" "$kvar" "$work/excerpt/doc.md"

printf 'Prose only.\n\n    kvar t s x\n' > "$work/prose.md"
expect prose 1 "no kvar command found" perl "$checker" "$kvar" "$work/prose.md"

exit $failed
