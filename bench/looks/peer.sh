#!/bin/sh
# LibreOffice's word boxes of the look fixtures (tests/engine/looks/make_look_fixtures.py), in
# 300-dpi page pixels, one word a line: "name page x_min y_min x_max word". The expected positions
# of tests/engine/looks/looks_test.cpp were read from this output. Not a test: one soffice call.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d /tmp/zaza-looks-peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/tests/engine/looks/make_look_fixtures.py" "$work" "$@"
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf --outdir "$work" \
  "$work"/*.docx >/dev/null 2>&1
for pdf in "$work"/*.pdf; do
  name=$(basename "$pdf" .pdf)
  printf '%s pages=%s\n' "$name" "$(pdfinfo "$pdf" | sed -n 's/^Pages: *//p')"
  pdftotext -bbox "$pdf" - | awk -v name="$name" '
    /<page / { page++ }
    /<word / {
      match($0, /xMin="[0-9.]+"/); x = substr($0, RSTART + 6, RLENGTH - 7)
      match($0, /yMin="[0-9.]+"/); y = substr($0, RSTART + 6, RLENGTH - 7)
      match($0, /xMax="[0-9.]+"/); X = substr($0, RSTART + 6, RLENGTH - 7)
      w = $0; sub(/.*">/, "", w); sub(/<\/word>.*/, "", w)
      printf "%s %d %.1f %.1f %.1f %s\n", name, page, x * 300 / 72, y * 300 / 72, X * 300 / 72, w
    }'
done
