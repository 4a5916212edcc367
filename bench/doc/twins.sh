#!/usr/bin/env bash
# Legacy .doc files beside their DOCX twins: the project's DOCX samples (make_twins.py, the
# formatted .doc suite's sources of tests/engine/doc/make_formatted.py and a report of about 45
# pages from bench/pages_peer/make_docs.py) saved as .doc by LibreOffice (one soffice call), then
# LibreOffice's PDF of every .doc (one more call) as the reference. Our page images of the .doc
# and of its DOCX twin come from the router as the window asks for them (bench/page_walk);
# twins.py compares both with the reference, ink F1 at 50 dpi as bench/looks/visual.sh does.
# Prints a row per twin and the means. Not a test: a report. ZAZA_BUILD_DIR picks the build.
# Usage: twins.sh [OUT_DIR]   (keeps the files there for a look; a temporary folder otherwise)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
walk=$build/bench/page_walk
[ -x "$walk" ] || { echo "twins: $walk is not built"; exit 1; }
if [ $# -ge 1 ]; then
  work=$1
  mkdir -p "$work"
else
  work=$(mktemp -d /tmp/zaza-doc-twins.XXXXXX)
  trap 'rm -rf "$work"' EXIT
fi
docs=$work/docs
mkdir -p "$docs" "$work/src" "$work/doc" "$work/lo" "$work/ours-doc" "$work/ours-docx"
/usr/bin/python3 "$root/bench/doc/make_twins.py" "$docs"
/usr/bin/python3 "$root/tests/engine/doc/make_formatted.py" "$work/src"
for name in muc dau-trang danh-sach bang hinh; do cp "$work/src/$name.docx" "$docs/fmt-$name.docx"; done
/usr/bin/python3 "$root/bench/pages_peer/make_docs.py" "$docs" 45
lo=(soffice -env:UserInstallation="file://$work/lo-profile" --headless)
"${lo[@]}" --convert-to doc --outdir "$work/doc" "$docs"/*.docx >/dev/null 2>&1 || true
"${lo[@]}" --convert-to pdf --outdir "$work/lo" "$work/doc"/*.doc >/dev/null 2>&1 || true
for f in "$docs"/*.docx; do
  name=$(basename "$f" .docx)
  [ -f "$work/doc/$name.doc" ] || continue
  mkdir -p "$work/ours-docx/$name" "$work/ours-doc/$name"
  "$walk" "$f" "$work/ours-docx/$name" >/dev/null || true
  "$walk" "$work/doc/$name.doc" "$work/ours-doc/$name" >/dev/null || true
  if [ -f "$work/lo/$name.pdf" ]; then
    mkdir -p "$work/lo/$name"
    pdftoppm -r 50 -gray "$work/lo/$name.pdf" "$work/lo/$name/page"
  fi
done
/usr/bin/python3 "$root/bench/doc/twins.py" "$work"
