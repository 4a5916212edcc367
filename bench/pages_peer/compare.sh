#!/usr/bin/env bash
# Whole documents beside LibreOffice, in one run: builds a 1-, a 45- and a 79-page report
# (make_docs.py) and times, interleaved and as medians of RUNS fresh processes each:
#   1. page 1: "/render" and "/page/1" (page_walk --first) against soffice --convert-to png;
#   2. every page: "/render" and "/page/1" … "/page/N" (page_walk) against soffice --convert-to
#      pdf, on every processor and on one (taskset -c 0);
#   3. peak resident memory of both (GNU time).
# The paint time of one page against its floor (clear, fills, encode) is bench/output's
# page_bench. Not a test: a report, about 10 minutes on 8 processors.
#   ZAZA_BUILD_DIR=build bench/pages_peer/compare.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
runs=${1:-5}
walk=$build/bench/page_walk
[ -x "$walk" ] || { echo "compare: $walk is not built"; exit 1; }
command -v soffice >/dev/null || { echo "compare: soffice is missing (scripts/setup installs it)"; exit 1; }
work=$(mktemp -d /tmp/zaza-pages-peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
# Both programs see the system's fonts, as a user's would.
/usr/bin/python3 "$root/bench/pages_peer/make_docs.py" "$work/docs"
profile="file://$work/lo-profile"
lo=(soffice -env:UserInstallation="$profile" --headless)
# The first start writes LibreOffice's profile: not measured.
"${lo[@]}" --convert-to pdf --outdir "$work/warm" "$work/docs/report_1p.docx" >/dev/null 2>&1

# One fresh process: appends "seconds peak_KiB" to the series file $1.
measure() {
  local series=$1
  shift
  /usr/bin/time -f '%e %M' -o "$work/t" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/t" >>"$work/$series"
}
median() {  # median of column $2 of series $1
  sort -g -k"$2,$2" "$work/$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'
}

for i in $(seq "$runs"); do
  for d in 1p 45p 79p; do
    f=$work/docs/report_$d.docx
    measure "z_first_$d" "$walk" "$f" --first
    measure "lo_png_$d" "${lo[@]}" --convert-to png --outdir "$work/out" "$f"
    if [ "$d" != 1p ]; then
      measure "z_all_$d" "$walk" "$f"
      measure "lo_pdf_$d" "${lo[@]}" --convert-to pdf --outdir "$work/out" "$f"
      measure "z_all1_$d" taskset -c 0 "$walk" "$f"
      measure "lo_pdf1_$d" taskset -c 0 "${lo[@]}" --convert-to pdf --outdir "$work/out" "$f"
    fi
  done
done

printf 'medians of %s runs, %s processors, load average %s\n' "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %5s | %-28s %8s %8s %7s | %9s %9s\n' doc pages measure zaza_s lo_s ratio zaza_MiB lo_MiB
row() {  # doc pages label zaza_series lo_series
  local z l zm lm
  z=$(median "$4" 1); l=$(median "$5" 1); zm=$(median "$4" 2); lm=$(median "$5" 2)
  printf '%-10s %5s | %-28s %8s %8s %7s | %9s %9s\n' "$1" "$2" "$3" "$z" "$l" \
    "$(awk -v a="$z" -v b="$l" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}')" "$((zm / 1024))" "$((lm / 1024))"
}
for d in 1p 45p 79p; do
  pages=$("$walk" "$work/docs/report_$d.docx" --first | sed -n 's/.*"pageCount":\([0-9]*\).*/\1/p')
  row "$d" "$pages" "page 1 (png)" "z_first_$d" "lo_png_$d"
  if [ "$d" != 1p ]; then
    row "$d" "$pages" "every page (png vs pdf)" "z_all_$d" "lo_pdf_$d"
    row "$d" "$pages" "every page, one processor" "z_all1_$d" "lo_pdf1_$d"
  fi
done
