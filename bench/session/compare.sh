#!/usr/bin/env bash
# Page counts and cold "/render" times beside LibreOffice: builds a few simple documents with
# pandoc, LibreOffice and python3-docx, opens each through the application's router in a fresh
# process (bench/session_open) and converts it with soffice (PDF for the page count through
# pdfinfo, PNG of page 1 for the time). Prints one row per document and the time ratio of the
# twenty-page document. Not a test: a report. ZAZA_BUILD_DIR picks the build (default <repo>/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
open_tool=$build/bench/session_open
[ -x "$open_tool" ] || { echo "compare: $open_tool is not built"; exit 1; }
work=$(mktemp -d /tmp/zaza-session-compare.XXXXXX)
trap 'rm -rf "$work"' EXIT
profile="file://$work/lo-profile"
soffice_run() { soffice -env:UserInstallation="$profile" --headless "$@" >/dev/null 2>&1; }
export ZAZA_NO_SYSTEM_FONTS=1 ZAZA_FONTS_DIR=/nonexistent-zaza-fonts
docs=$work/docs

"$root/bench/session/make_docs.sh" "$work"

printf '%-36s %6s %6s %10s\n' document zaza lo note
for f in "$docs"/*.docx; do
  name=$(basename "$f")
  ours=$("$open_tool" "$f" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline()).get("pageCount","err"))')
  soffice_run --convert-to pdf --outdir "$work/pdf" "$f"
  lo=$(pdfinfo "$work/pdf/${name%.docx}.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  note=""; [ "$ours" = "$lo" ] || note=differs
  printf '%-36s %6s %6s %10s\n' "$name" "$ours" "${lo:-?}" "$note"
done

# Cold time to page 1 of the twenty-page document: a fresh process each run, best of three.
big=$docs/pydocx_20pages.docx
best() { python3 -c 'import sys; print(f"{min(float(x) for x in sys.argv[1:]):.0f}")' "$@"; }
ours=() lo=()
for i in 1 2 3; do
  t0=$(date +%s.%N); "$open_tool" "$big" >/dev/null; t1=$(date +%s.%N)
  ours+=("$(python3 -c "print(($t1 - $t0) * 1000)")")
  t0=$(date +%s.%N); soffice_run --convert-to png --outdir "$work/png" "$big"; t1=$(date +%s.%N)
  lo+=("$(python3 -c "print(($t1 - $t0) * 1000)")")
done
o=$(best "${ours[@]}"); l=$(best "${lo[@]}")
echo "cold page 1 of $(basename "$big"): zaza ${o} ms (process, /render with page 1 PNG), soffice --convert-to png ${l} ms"
python3 -c "print(f'ratio soffice / zaza: {$l / $o:.1f}')"
