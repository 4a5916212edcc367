#!/usr/bin/env bash
# The DOCX writer beside pandoc: docx_write's in-process median for a 100-page document built in
# memory, then wall and processor seconds of RUNS fresh processes each, interleaved, of docx_write
# (one write per process) and of pandoc converting the same text (Markdown) to DOCX; the same for
# docx_pictures (500 pictures, read from the same PNG files as pandoc reads); then the equation reader on its
# hardest inputs. Not a test: a report.
#   ZAZA_BUILD_DIR=build bench/docx_writer/compare.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
runs=${1:-5}
ours=$build/bench/docx_write
[ -x "$ours" ] || { echo "compare: $ours is not built"; exit 1; }
work=$(mktemp -d /tmp/zaza-docx-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$ours" 9 "$work"
measure() {  # series, command...: appends "wall_s cpu_s"
  local series=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/t" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/t" | awk '{printf "%s %.2f\n", $1, $2 + $3}' >>"$work/$series"
}
median() { sort -g -k"$2,$2" "$work/$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'; }
"$build/bench/docx_pictures" 9 "$work/pictures"
for i in $(seq "$runs"); do
  measure z "$ours" 1
  measure p pandoc -f markdown -o "$work/pandoc.docx" "$work/same.md"
  measure zp "$build/bench/docx_pictures" 1 - "$work/pictures"
  (cd "$work/pictures" && measure pp pandoc -f markdown -o "$work/pictures/pandoc.docx" same.md)
done
printf 'medians of %s runs, %s processors, load average %s\n' "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'zaza   wall %s s, cpu %s s (%s bytes)\n' "$(median z 1)" "$(median z 2)" "$(stat -c %s "$work/written.docx")"
printf 'pandoc wall %s s, cpu %s s (%s bytes)\n' "$(median p 1)" "$(median p 2)" "$(stat -c %s "$work/pandoc.docx")"
printf 'zaza, 500 pictures   wall %s s, cpu %s s (%s bytes)\n' "$(median zp 1)" "$(median zp 2)" "$(stat -c %s "$work/pictures/pictures.docx")"
printf 'pandoc, 500 pictures wall %s s, cpu %s s (%s bytes)\n' "$(median pp 1)" "$(median pp 2)" "$(stat -c %s "$work/pictures/pandoc.docx")"
"$build/bench/linear_parse" 9
