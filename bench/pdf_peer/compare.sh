#!/usr/bin/env bash
# PDF export beside LibreOffice, in one run: builds the 77-page report of bench/pages_peer
# (make_docs.py) and an 85-slide deck (make_deck.py), then times, interleaved and as medians of
# RUNS fresh processes each, our "/pdf" (pdf_export) against soffice --convert-to pdf, and
# reports the bytes of both files and the share of LibreOffice's words (pdftotext) found in ours.
# Not a test: a report, a few minutes on 8 processors.
#   ZAZA_BUILD_DIR=build bench/pdf_peer/compare.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
runs=${1:-5}
export_pdf=$build/bench/pdf_export
[ -x "$export_pdf" ] || { echo "compare: $export_pdf is not built"; exit 1; }
command -v soffice >/dev/null || { echo "compare: soffice is missing (scripts/setup installs it)"; exit 1; }
work=$(mktemp -d /tmp/zaza-pdf-peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/pages_peer/make_docs.py" "$work/docs"
/usr/bin/python3 "$root/bench/pdf_peer/make_deck.py" "$work/docs"
profile="file://$work/lo-profile"
lo=(soffice -env:UserInstallation="$profile" --headless)
"${lo[@]}" --convert-to pdf --outdir "$work/warm" "$work/docs/report_1p.docx" >/dev/null 2>&1
mkdir -p "$work/ours" "$work/lo"

measure() {  # series command...: appends "seconds peak_KiB"
  local series=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/t" >>"$work/$series"
}
median() {
  sort -g -k"$2,$2" "$work/$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'
}
files=(report_79p.docx deck_85.pptx)
for i in $(seq "$runs"); do
  for f in "${files[@]}"; do
    measure "z_$f" "$export_pdf" "$work/docs/$f" "$work/ours/${f%.*}.pdf"
    measure "lo_$f" "${lo[@]}" --convert-to pdf --outdir "$work/lo" "$work/docs/$f"
  done
done

share() {  # LibreOffice's words found in our text (its blanks taken out), as a share
  /usr/bin/python3 - "$1" "$2" <<'PY'
import collections, subprocess, sys
def text(p):
    return subprocess.run(['pdftotext', '-enc', 'UTF-8', p, '-'], capture_output=True, text=True).stdout
lo = collections.Counter(text(sys.argv[1]).split())
letters = ''.join(text(sys.argv[2]).split())
total = sum(lo.values())
print('%.3f' % (sum(min(n, letters.count(w)) for w, n in lo.items()) / total if total else 0))
PY
}
pages() { pdfinfo "$1" | awk '/^Pages:/ {print $2}'; }
printf 'medians of %s runs, %s processors, load average %s\n' "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s | %5s %5s | %8s %8s %6s | %10s %10s | %9s %9s | %5s\n' file pages lo_pg zaza_s lo_s ratio zaza_B lo_B zaza_MiB lo_MiB words
for f in "${files[@]}"; do
  o=$work/ours/${f%.*}.pdf; l=$work/lo/${f%.*}.pdf
  z=$(median "z_$f" 1); s=$(median "lo_$f" 1); zm=$(median "z_$f" 2); lm=$(median "lo_$f" 2)
  printf '%-16s | %5s %5s | %8s %8s %6s | %10s %10s | %9s %9s | %5s\n' "$f" "$(pages "$o")" "$(pages "$l")" "$z" "$s" \
    "$(awk -v a="$z" -v b="$s" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" "$(stat -c %s "$o")" "$(stat -c %s "$l")" \
    "$((zm / 1024))" "$((lm / 1024))" "$(share "$l" "$o")"
done
