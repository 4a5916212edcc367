#!/usr/bin/env bash
# Our pages beside LibreOffice's over the project's own documents: the look fixtures
# (tests/engine/looks/make_look_fixtures.py), the session documents (bench/session/make_docs.sh)
# and the reports of bench/pages_peer/make_docs.py. Ours are the page images the application
# serves (bench/page_walk, through the router), LibreOffice's its PDF (one soffice call) drawn by
# pdftoppm; visual_f1.py compares them page by page. Prints a row per document (pages of both,
# mean ink F1 of its pages) and the totals. Not a test: a report. ZAZA_BUILD_DIR picks the build.
# Usage: visual.sh [OUT_DIR]   (keeps the images there for a look; a temporary folder otherwise)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
walk=$build/bench/page_walk
[ -x "$walk" ] || { echo "visual: $walk is not built"; exit 1; }
if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/zaza-looks-visual.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
docs=$work/docs
mkdir -p "$docs" "$work/lo" "$work/ours"
/usr/bin/python3 "$root/tests/engine/looks/make_look_fixtures.py" "$docs"
"$root/bench/session/make_docs.sh" "$work"
/usr/bin/python3 "$root/bench/pages_peer/make_docs.py" "$docs"
soffice -env:UserInstallation="file://$work/lo-profile" --headless --convert-to pdf --outdir "$work/lo" \
  "$docs"/*.docx >/dev/null 2>&1 || true
for f in "$docs"/*.docx; do
  name=$(basename "$f" .docx)
  mkdir -p "$work/ours/$name"
  "$walk" "$f" "$work/ours/$name" >/dev/null || true
  if [ -f "$work/lo/$name.pdf" ]; then
    mkdir -p "$work/lo/$name"
    pdftoppm -r 50 -gray "$work/lo/$name.pdf" "$work/lo/$name/page"
  fi
done
/usr/bin/python3 "$root/bench/looks/visual_f1.py" "$work"
