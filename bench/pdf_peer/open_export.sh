#!/usr/bin/env bash
# Opening a long document and exporting it, beside LibreOffice: generated reports of 10, 100 and
# 1000 pages (bench/pages_peer/make_docs.py), our "/render" then "/pdf" of the open document
# (pdf_export --open, one fresh process) against soffice --convert-to pdf (one warm profile),
# interleaved, RUNS of each; prints the seconds and peak resident memory of every run with the
# load average. Not a test: a report, several minutes.
#   ZAZA_BUILD_DIR=build bench/pdf_peer/open_export.sh [RUNS] [SIZES...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
runs=${1:-2}
shift || true
sizes=("${@:-10 100 1000}")
read -r -a sizes <<<"${sizes[*]}"
export_pdf=$build/bench/pdf_export
[ -x "$export_pdf" ] || { echo "open_export: $export_pdf is not built"; exit 1; }
command -v soffice >/dev/null || { echo "open_export: soffice is missing (scripts/setup installs it)"; exit 1; }
work=$(mktemp -d /tmp/zaza-open-export.XXXXXX)
trap 'rm -rf "$work"' EXIT
/usr/bin/python3 "$root/bench/pages_peer/make_docs.py" "$work/docs" "${sizes[@]}" >/dev/null
profile="file://$work/lo-profile"
lo=(soffice -env:UserInstallation="$profile" --headless)
"${lo[@]}" --convert-to pdf --outdir "$work/warm" "$work/docs/report_${sizes[0]}p.docx" >/dev/null 2>&1
mkdir -p "$work/ours" "$work/lo"
pages() { pdfinfo "$1" | awk '/^Pages:/ {print $2}'; }
printf '%s processors, load average at the start %s\n' "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-18s | %5s %5s | %8s %8s %6s | %8s %8s | %s\n' file pages lo_pg zaza_s lo_s ratio zaza_MiB lo_MiB load
for i in $(seq "$runs"); do
  for n in "${sizes[@]}"; do
    f=report_${n}p.docx
    /usr/bin/time -f '%e %M' -o "$work/z" "$export_pdf" --open "$work/docs/$f" "$work/ours/${f%.*}.pdf" >/dev/null 2>&1 || true
    /usr/bin/time -f '%e %M' -o "$work/l" "${lo[@]}" --convert-to pdf --outdir "$work/lo" "$work/docs/$f" >/dev/null 2>&1 || true
    read -r zs zm < <(tail -n 1 "$work/z")
    read -r ls lm < <(tail -n 1 "$work/l")
    printf '%-18s | %5s %5s | %8s %8s %6s | %8s %8s | %s\n' "$f" "$(pages "$work/ours/${f%.*}.pdf")" \
      "$(pages "$work/lo/${f%.*}.pdf")" "$zs" "$ls" "$(awk -v a="$zs" -v b="$ls" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" \
      "$((zm / 1024))" "$((lm / 1024))" "$(cut -d' ' -f1 /proc/loadavg)"
  done
done
