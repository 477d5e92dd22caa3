#!/usr/bin/env bash
# Renders the program's logos (PostScript sources here) into data/INFILES as JPEG files.
set -euo pipefail
cd "$(dirname "$0")"
for n in logot00 logot01; do
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=jpeg -dJPEGQ=92 -r150 -sOutputFile="../../data/INFILES/$n.jpg" "$n.ps"
done
