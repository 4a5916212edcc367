#!/usr/bin/env bash
# Pictures in the written DOCX beside pandoc: docx_pictures' in-process median for a document of
# 500 pictures, then wall and processor seconds of RUNS fresh processes each, interleaved, of
# docx_pictures (one write per process) and of pandoc writing the same document (Markdown with the
# same PNG files) as DOCX; then the equation reader on its hardest inputs. Not a test: a report.
#   ZAZA_BUILD_DIR=build bench/docx_objects/compare.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
runs=${1:-5}
ours=$build/bench/docx_pictures
[ -x "$ours" ] || { echo "compare: $ours is not built"; exit 1; }
work=$(mktemp -d /tmp/zaza-docx-objects.XXXXXX)
trap 'rm -rf "$work"' EXIT

"$ours" 9 "$work"
measure() {  # series, command...: appends "wall_s cpu_s"
  local series=$1
  shift
  /usr/bin/time -f '%e %U %S' -o "$work/t" "$@" >/dev/null 2>&1 || true
  tail -n 1 "$work/t" | awk '{printf "%s %.2f\n", $1, $2 + $3}' >>"$work/$series"
}
median() { sort -g -k"$2,$2" "$work/$1" | awk -v c="$2" '{v[NR]=$c} END {print v[int((NR+1)/2)]}'; }
for i in $(seq "$runs"); do
  measure z "$ours" 1
  (cd "$work" && measure p pandoc -f markdown -o "$work/pandoc.docx" same.md)
done
printf 'medians of %s runs, %s processors, load average %s\n' "$runs" "$(nproc)" "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'zaza   wall %s s, cpu %s s (%s bytes)\n' "$(median z 1)" "$(median z 2)" "$(stat -c %s "$work/pictures.docx")"
printf 'pandoc wall %s s, cpu %s s (%s bytes)\n' "$(median p 1)" "$(median p 2)" "$(stat -c %s "$work/pandoc.docx")"
"$build/bench/linear_parse" 9
