#!/usr/bin/env bash
# Checks with GUIDO's own parser (tests/readers/guido_parse.js) that the
# bundled examples, the guide's and the README's scores, a generated
# benchmark score, and what Kvar writes for each of them are standard
# GUIDO, which GUIDO's tools read. Two scores of the guide show Kvar's own
# note names (German flats, upper-case names), which GUIDO does not have:
# they must be refused, so that the list below stays true.
#
#   guido_standard.sh <kvar binary> <source folder>
#
# Skipped (exit 77) where Node.js or the package is missing; .ci/run
# installs both.
set -uo pipefail
kvar=$(realpath "$1")
src=$(realpath "$2")
checker="$src/tests/readers/guido_parse.js"
kvar_own_names="names.gmn flats.gmn"

if ! command -v node >/dev/null 2>&1; then
  echo "skipped: node is not installed (apt-get install nodejs npm; npm ci in tests/readers)"
  exit 77
fi
if ! (cd "$src/tests/readers" && node -e 'require.resolve("@grame/guidolib/package.json")') 2>/dev/null; then
  echo "skipped: @grame/guidolib is not installed (npm ci in tests/readers)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_guido_XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# The examples and their results.
mkdir "$work/examples"
for score in "$src"/examples/*.gmn; do
  name=$(basename "$score" .gmn)
  cp "$score" "$src/examples/$name.klg" "$work/examples/"
  if ! (cd "$work/examples" && LC_ALL=C "$kvar" "$name" "$name" /silent); then
    echo "kvar could not convert examples/$name.gmn"
    failed=1
  fi
done

# The scores and results the guide and the README show.
mkdir "$work/guide"
# (Only files named .gmn or .gmm: a result block may show another file.)
perl -ne 'if (/^```(gmn|gmm) file=(\S+\.gm[nm])\s*$/) { open(O, ">", "'"$work/guide"'/$2") or die; $in = 1; next }
          if (/^```/ && $in) { close O; $in = 0; next }
          print O $_ if $in;' "$src/docs/klangor.md" "$src/README.md"

# A benchmark score and its adaptive conversion.
mkdir "$work/bench"
${CXX:-g++} -O1 -std=c++17 "$src/bench/make_score.cpp" -o "$work/make_score" &&
  "$work/make_score" 400 "$work/bench/chorale.gmn" &&
  cp "$src/bench/adaptive.klg" "$work/bench/t.klg" &&
  (cd "$work/bench" && LC_ALL=C "$kvar" t chorale /silent) || {
  echo "the benchmark score could not be made and converted"
  failed=1
}

standard=()
own=()
for f in "$work"/examples/*.gm[nm] "$work"/guide/* "$work"/bench/*.gm[nm]; do
  case " $kvar_own_names " in
    *" $(basename "$f") "*) [ "$(dirname "$f")" = "$work/guide" ] && { own+=("$f"); continue; } ;;
  esac
  standard+=("$f")
done
echo "standard GUIDO: ${#standard[@]} files"
refusals=$(node "$checker" "${standard[@]}" | sed "s|$work/||" | grep -v '^ok ')
if [ -n "$refusals" ]; then
  echo "$refusals"
  failed=1
fi
for f in "${own[@]}"; do
  if node "$checker" "$f" >/dev/null; then
    echo "GUIDO now reads ${f#"$work/"}, which shows Kvar's own note names: take it off the list"
    failed=1
  fi
done
[ $failed -eq 0 ] && echo "all parse"
exit $failed
