#!/usr/bin/env bash
# The manual page: man -l shows it without a warning from groff, and every
# option the usage text names (kvar --help, in both languages) has its
# place in it.
#
#   man_page.sh <kvar binary> <source folder>
#
# Skipped (exit 77) where man is not installed (man-db and groff-base; the
# README's test command installs them).
set -uo pipefail
kvar=$(realpath "$1")
page="$2/docs/kvar.1"
if ! command -v man >/dev/null 2>&1 || ! command -v groff >/dev/null 2>&1; then
  echo "skipped: man and groff are not installed (apt-get install man-db groff-base)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/kvar_man_XXXXXX")
trap 'rm -rf "$work"' EXIT
failed=0

MANWIDTH=80 man --warnings -l "$page" > "$work/page.txt" 2> "$work/warnings"
status=$?
if [ $status -ne 0 ] || [ -s "$work/warnings" ] || [ ! -s "$work/page.txt" ]; then
  echo "man -l $page failed ($status):"
  cat "$work/warnings"
  failed=1
fi
# The rendered text without overstrikes and hyphenation at line ends.
col -b < "$work/page.txt" | tr -d '\302\255' > "$work/text"

# The options of the usage text: the words in front of the descriptions.
for locale in LC_ALL=C LANG=en_US.UTF-8; do
  env -u LC_ALL -u LANG -u LC_MESSAGES "$locale" "$kvar" --help > "$work/usage" 2>&1
  grep -oE '^ +(/|--)[a-z?]+(=[A-Z]+)?' "$work/usage" | tr -d ' ' | sort -u > "$work/options"
  if [ ! -s "$work/options" ]; then
    echo "$locale kvar --help shows no options"
    failed=1
  fi
  while read -r option; do
    name=${option%%=*}
    if ! grep -qF -- "$name" "$work/text"; then
      echo "$locale: the usage text names $option, the manual page does not"
      failed=1
    fi
  done < "$work/options"
done
[ $failed -eq 0 ] && echo "the manual page shows every option of the usage text"
exit $failed
