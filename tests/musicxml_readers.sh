#!/usr/bin/env bash
# Checks with other programs' MusicXML readers that every note of what Kvar
# writes lands on its semitone, over the repository's MusicXML corpus
# converted with the just tuning of examples/just.klg (key j):
#
#   verovio    the MIDI keys that verovio's MIDI export plays for the
#              default output equal those it plays for the input; and
#              every output renders (as SVG), also with /cents, with a
#              tuning that leaves keys without tone and with one whose
#              pitches leave MusicXML's octaves (tests/tunings)
#   musescore  the MIDI keys that MuseScore 3 (mscore3 -o out.mid) plays
#              for the /semitones output equal those it plays for the
#              input
#
#   musicxml_readers.sh verovio|musescore <kvar binary> <source folder>
#
# The keys of a MIDI file are its note-ons (time and key), decoded with
# midicsv. Skipped (exit 77) where node and tests/readers' verovio,
# mscore3 (Debian's musescore3) or midicsv are missing; .ci/run installs
# them.
set -uo pipefail
reader=$1
kvar=$(realpath "$2")
src=$(realpath "$3")
corpus="$src/tests/corpus/musicxml"

# Inputs that the reader itself reads otherwise than MusicXML says, so that
# no output can sound as it plays them; each must still differ, or it is to
# be taken off its list.
case $reader in
  verovio)
    # quarter tones (Kvar plays them at the nearest key, half way the one
    # above; verovio at the written step), a "double-flat", which verovio
    # does not know, and an <accidental>sharp</accidental> beside a pitch
    # without <alter>, which verovio plays sharp
    reads_otherwise="UnofficialTestSuite_01d-Pitches-Microtones UnofficialTestSuite_01e-Pitches-ParenthesizedAccidentals
      UnofficialTestSuite_01f-Pitches-ParenthesizedMicrotoneAccidentals notes_QuaterTones
      UnofficialTestSuite_02c-MultipleNotationChildren-RFK UnofficialTestSuite_32c-MultipleNotationChildren" ;;
  musescore)
    # quarter tones, which MuseScore 3 reads as their step
    reads_otherwise="UnofficialTestSuite_01d-Pitches-Microtones
      UnofficialTestSuite_01f-Pitches-ParenthesizedMicrotoneAccidentals notes_QuaterTones" ;;
  *) echo "usage: musicxml_readers.sh verovio|musescore <kvar binary> <source folder>" >&2; exit 2 ;;
esac

if ! command -v midicsv >/dev/null 2>&1; then
  echo "skipped: midicsv is not installed (apt-get install midicsv)"
  exit 77
fi
if [ "$reader" = verovio ]; then
  if ! command -v node >/dev/null 2>&1 ||
    ! (cd "$src/tests/readers" && node -e 'require.resolve("verovio")') 2>/dev/null; then
    echo "skipped: node or verovio is not installed (apt-get install nodejs npm; npm ci in tests/readers)"
    exit 77
  fi
elif ! command -v mscore3 >/dev/null 2>&1; then
  echo "skipped: mscore3 is not installed (apt-get install musescore3)"
  exit 77
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_readers_XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

# Converts every corpus score with a tuning and its key into folder $1.
convert() {
  local folder=$1 tuning=$2 key=$3
  shift 3
  mkdir -p "$work/$folder"
  for score in "$corpus"/*.xml; do
    name=$(basename "$score")
    LC_ALL=C "$kvar" "$src/$tuning" "$score" "$key" /silent "/out=$work/$folder/$name" "$@" \
      >/dev/null 2>&1
  done
}

# The note-ons of a MIDI file: "time key", in order.
keys() {
  midicsv "$1" 2>/dev/null | awk -F', *' '$3 == "Note_on_c" && $6 > 0 { print $2, $5 }' |
    sort -n -k1,1 -k2,2
}

# Compares the keys of the MIDI files in folders $1 (the inputs') and $2.
compare() {
  local compared=0 notes=0 skipped=0
  for midi in "$work/$1"/*.mid; do
    name=$(basename "$midi" .mid)
    if [ ! -f "$work/$2/$name.mid" ]; then
      skipped=$((skipped + 1))  # refused by Kvar (shouldfail_Error) or the reader
      continue
    fi
    keys "$midi" > "$work/in.keys"
    keys "$work/$2/$name.mid" > "$work/out.keys"
    if [ ! -s "$work/in.keys" ] && [ -s "$work/out.keys" ]; then
      skipped=$((skipped + 1))  # the reader read nothing of the input (clefs_Clefs)
      continue
    fi
    case " $(echo $reads_otherwise) " in
      *" $name "*)
        if cmp -s "$work/in.keys" "$work/out.keys"; then
          echo "$name: $reader now plays the output as the input; take it off the list"
          failed=1
        fi
        continue ;;
    esac
    compared=$((compared + 1))
    notes=$((notes + $(wc -l < "$work/in.keys")))
    if ! cmp -s "$work/in.keys" "$work/out.keys"; then
      echo "$name: $reader plays $(diff "$work/in.keys" "$work/out.keys" | grep -c '^<') of" \
        "$(wc -l < "$work/in.keys") notes of the output on other keys than the input's:"
      diff "$work/in.keys" "$work/out.keys" | head -6
      failed=1
    fi
  done
  echo "$reader: $compared scores, $notes notes compared; $skipped not read by Kvar or by $reader"
}

verovio() {
  node "$src/tests/readers/verovio_read.js" "$@" 2>/dev/null
}

if [ "$reader" = verovio ]; then
  mkdir -p "$work/in.mid" "$work/out.mid"
  convert out examples/just.klg j
  verovio midi "$work/in.mid" "$corpus"/*.xml >/dev/null
  verovio midi "$work/out.mid" "$work"/out/*.xml >/dev/null
  compare in.mid out.mid
  # Every output renders where the input does (and Kvar wrote one).
  convert cents examples/just.klg j /cents
  convert silent tests/tunings/white_keys.klg j /cents
  convert beyond tests/tunings/bohlen_pierce.klg b
  mkdir -p "$work/svg"
  verovio svg "$work/svg" "$corpus"/*.xml | sed -n 's|^ok .*/||p' | sort > "$work/renders"
  for folder in out cents silent beyond; do
    rendered=$(verovio svg "$work/svg" "$work/$folder"/*.xml | sed -n 's|^ok .*/||p' | sort)
    missing=$(comm -12 "$work/renders" <(ls "$work/$folder") | comm -23 - <(echo "$rendered"))
    if [ -n "$missing" ]; then
      echo "verovio does not render the $folder outputs of: $missing"
      failed=1
    fi
    echo "verovio renders $(echo "$rendered" | grep -c .) $folder outputs"
  done
else
  mkdir -p "$work/in.mid" "$work/out.mid"
  convert out examples/just.klg j /semitones
  # One mscore3 a file, three at a time: a score it cannot read ends it.
  for score in "$corpus"/*.xml; do
    echo "$score $work/in.mid/$(basename "$score" .xml).mid"
  done > "$work/jobs"
  for score in "$work"/out/*.xml; do
    echo "$score $work/out.mid/$(basename "$score" .xml).mid"
  done >> "$work/jobs"
  xargs -P 3 -L 1 sh -c 'QT_QPA_PLATFORM=offscreen timeout 120 mscore3 -o "$1" "$0" >/dev/null 2>&1' \
    < "$work/jobs"
  compare in.mid out.mid
fi
[ $failed -eq 0 ] && echo "every note is on its semitone"
exit $failed
