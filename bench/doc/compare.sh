#!/usr/bin/env bash
# Legacy .doc files of about 300 pages beside catdoc and LibreOffice, as medians of RUNS fresh
# processes each, interleaved: our conversion to the DOCX the window opens (doc_convert), catdoc's
# plain text, and soffice --convert-to txt: wall and processor seconds (user + system), and the
# peak resident memory of each (GNU time). On a loaded machine the processor seconds say more.
# Documents: one made by tools/doc_files (one 8-bit TCVN3 piece) and one written by LibreOffice
# from python3-docx (make_long.py), as LibreOffice writes it (16-bit) and rewritten 8-bit
# (tests/engine/doc/to8bit.py). Not a test: a report.
#   ZAZA_BUILD_DIR=build bench/doc/compare.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
runs=${1:-5}
ours=$build/bench/doc_convert
[ -x "$ours" ] || { echo "compare: $ours is not built"; exit 1; }
work=$(mktemp -d /tmp/zaza-doc-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
profile="file://$work/lo-profile"
lo=(soffice -env:UserInstallation="$profile" --headless)

"$build/bin/make-doc-files" "$work" long-tcvn3 >/dev/null
/usr/bin/python3 "$root/bench/doc/make_long.py" "$work/report.docx"
"${lo[@]}" --convert-to doc --outdir "$work" "$work/report.docx" >/dev/null 2>&1
cp "$work/report.doc" "$work/report8.doc"
/usr/bin/python3 "$root/tests/engine/doc/to8bit.py" "$work/report8.doc"
"${lo[@]}" --convert-to pdf --outdir "$work/pdf" "$work/report.doc" >/dev/null 2>&1
pages=$(pdfinfo "$work/pdf/report.pdf" | awk '/^Pages:/ {print $2}')

measure() {  # series, command...: appends "wall_s peak_KiB cpu_s"
  local series=$1
  shift
  /usr/bin/time -f '%e %M %U %S' -o "$work/t" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/t" | awk '{printf "%s %s %.2f\n", $1, $2, $3 + $4}' >>"$work/$series"
}
median() {
  sort -g -k"$2,$2" "$work/$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'
}
docs=(long-tcvn3 report report8)
for i in $(seq "$runs"); do
  for d in "${docs[@]}"; do
    f=$work/$d.doc
    measure "z_$d" "$ours" "$f" "$work/out.docx"
    measure "c_$d" catdoc -w -d utf-8 "$f"
    measure "lo_$d" "${lo[@]}" --convert-to 'txt:Text (encoded):UTF8' --outdir "$work/txt" "$f"
  done
done

printf 'medians of %s runs, %s processors, load average %s; report.doc has %s pages\n' \
  "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)" "$pages"
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'; }
printf '%-11s %6s | %-5s %8s %8s %8s | %8s %8s\n' doc KiB what zaza catdoc lo z/catdoc z/lo
for d in "${docs[@]}"; do
  kib=$(( $(stat -c %s "$work/$d.doc") / 1024 ))
  for m in "wall_s 1" "cpu_s 3"; do
    set -- $m
    z=$(median "z_$d" "$2"); c=$(median "c_$d" "$2"); l=$(median "lo_$d" "$2")
    printf '%-11s %6s | %-5s %8s %8s %8s | %8s %8s\n' "$d" "$kib" "${1%_s}" "$z" "$c" "$l" "$(ratio "$z" "$c")" "$(ratio "$z" "$l")"
  done
  printf '%-11s %6s | %-5s %8s %8s %8s |\n' "$d" "$kib" MiB "$(( $(median "z_$d" 2) / 1024 ))" \
    "$(( $(median "c_$d" 2) / 1024 ))" "$(( $(median "lo_$d" 2) / 1024 ))"
done
