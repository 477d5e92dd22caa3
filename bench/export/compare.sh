#!/usr/bin/env bash
# Compares the page images two PDF files give a reader, pixel for pixel (pdfimages writes each
# page picture as PPM: the palette of an indexed picture applied, RGB pixels as they are).
#   bench/export/compare.sh BEFORE.pdf AFTER.pdf
# Prints each page that differs and a summary; exits 1 when any page differs.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
pages=$(pdfinfo "$1" | awk '/^Pages:/ {print $2}')
[ "$pages" = "$(pdfinfo "$2" | awk '/^Pages:/ {print $2}')" ] || { echo "page counts differ"; exit 1; }
bad=0
for ((p = 1; p <= pages; p++)); do
  pdfimages -f "$p" -l "$p" "$1" "$tmp/a"
  pdfimages -f "$p" -l "$p" "$2" "$tmp/b"
  if ! cmp -s <(cat "$tmp"/a-*) <(cat "$tmp"/b-*); then
    echo "page $p differs"
    bad=$((bad + 1))
  fi
  rm -f "$tmp"/a-* "$tmp"/b-*
done
echo "$pages pages compared, $bad differ"
[ "$bad" -eq 0 ]
