#!/usr/bin/env bash
# Display texts beside LibreOffice: every sheet of the given workbooks (default: the workbook
# fixtures) exported as CSV "as shown" by soffice in one call, and by bench/sheet_dump; prints
# the share of agreeing cells per file and up to DIFFS differing cells of each. With BIG=1 also
# times a 100,000 × 20 workbook's open and first tile against soffice loading it (to CSV); with
# FORMULAS=1 a 50,000-cell workbook of 10,000 formulas that must be recalculated on opening, its
# first tile against soffice converting it to PDF.
# Not a test: a report. ZAZA_BUILD_DIR picks the build (default <repo>/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
dump=$build/bench/sheet_dump
[ -x "$dump" ] || { echo "peer: $dump is not built"; exit 1; }
work=$(mktemp -d /tmp/zaza-sheet-peer.XXXXXX)
trap 'rm -rf "$work"' EXIT
profile="file://$work/lo-profile"
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$root"/tests/fixtures/workbook/*.xlsx)
mkdir -p "$work/in" "$work/lo" "$work/ours"
cp "${files[@]}" "$work/in/"
# Field separator 44, quote 34, UTF-8 (76), from line 1, "as shown" on, every sheet (-1).
soffice -env:UserInstallation="$profile" --headless \
  --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' \
  --outdir "$work/lo" "$work"/in/*.xlsx >/dev/null 2>&1
"$dump" "$work/ours" "$work"/in/*.xlsx
/usr/bin/python3 - "$work" "${DIFFS:-12}" <<'PY'
import csv, glob, os, sys
work, show = sys.argv[1], int(sys.argv[2])
def grid(path):
    with open(path, newline='', encoding='utf-8') as f:
        return {(r, c): v for r, row in enumerate(csv.reader(f)) for c, v in enumerate(row) if v != ''}
for f in sorted(glob.glob(f'{work}/in/*.xlsx')):
    base = os.path.basename(f)[:-5]
    same = total = 0
    diffs = []
    for lo_path in sorted(glob.glob(f'{work}/lo/{base}-*.csv')):
        sheet = os.path.basename(lo_path)[len(base) + 1:-4]
        ours_path = f'{work}/ours/{base}-{sheet}.csv'
        lo = grid(lo_path)
        ours = grid(ours_path) if os.path.exists(ours_path) else {}
        for k in sorted(set(lo) | set(ours)):
            total += 1
            a, b = ours.get(k, ''), lo.get(k, '')
            if a == b:
                same += 1
            else:
                col = ''
                n = k[1] + 1
                while n:
                    n, rem = divmod(n - 1, 26)
                    col = chr(65 + rem) + col
                diffs.append(f'  {sheet}!{col}{k[0] + 1}: ours {a!r} LibreOffice {b!r}')
    share = 100.0 * same / total if total else 100.0
    print(f'{base}.xlsx: {same}/{total} cells agree ({share:.1f}%)')
    for d in diffs[:show]:
        print(d)
PY
# Our cold first tile of a workbook (one process) against soffice converting it to PDF.
first_tile_vs_pdf() {
  local label=$1 file=$2 lo_profile=$3 t0 t1 t2
  t0=$(date +%s%N)
  "$dump" --tile "$file"
  t1=$(date +%s%N)
  soffice -env:UserInstallation="$lo_profile" --headless --convert-to pdf --outdir "$work/lo" "$file" >/dev/null 2>&1
  t2=$(date +%s%N)
  local ours=$(( (t1 - t0) / 1000000 )) lo=$(( (t2 - t1) / 1000000 ))
  echo "$label: first tile (process) ${ours} ms, soffice --convert-to pdf ${lo} ms, ratio $(awk "BEGIN{printf \"%.3f\", $ours/$lo}")"
}
# Open + first tile of a workbook (one process) beside LibreOffice loading the same file: converted
# to CSV, which reads the whole workbook and writes its cells without laying out or drawing
# anything, so it is the nearest measure of its load time from the command line. Both sides are
# also timed on a one-cell workbook, and the difference (the work the big file costs, process
# start apart) is compared too. Runs alternate, RUNS pairs, medians reported.
first_tile_vs_csv() {
  local label=$1 file=$2 tiny=$3 runs=${RUNS:-3} i ours=() lo=() ours0=() lo0=()
  local csv='csv:Text - txt - csv (StarCalc):44,34,76,1'
  time_ms() { local t0; t0=$(date +%s%N); "$@" >/dev/null 2>&1; echo $(( ($(date +%s%N) - t0) / 1000000 )); }
  for ((i = 0; i < runs; i++)); do
    ours+=("$(time_ms "$dump" --tile "$file")")
    lo+=("$(time_ms soffice -env:UserInstallation="$profile" --headless --convert-to "$csv" --outdir "$work/lo" "$file")")
    ours0+=("$(time_ms "$dump" --tile "$tiny")")
    lo0+=("$(time_ms soffice -env:UserInstallation="$profile" --headless --convert-to "$csv" --outdir "$work/lo" "$tiny")")
  done
  "$dump" --tile "$file"
  median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  local o l o0 l0
  o=$(median "${ours[@]}"); l=$(median "${lo[@]}"); o0=$(median "${ours0[@]}"); l0=$(median "${lo0[@]}")
  echo "$label: open + first tile ${o} ms (runs: ${ours[*]}), soffice --convert-to csv ${l} ms (runs: ${lo[*]}), ratio $(awk "BEGIN{printf \"%.3f\", $o/$l}")"
  echo "  one-cell workbook: ours ${o0} ms, soffice ${l0} ms; the big file's own work: ours $((o - o0)) ms, soffice $((l - l0)) ms, ratio $(awk "BEGIN{printf \"%.3f\", ($o-$o0)/($l-$l0)}")"
  echo "  load average: $(cut -d' ' -f1-3 /proc/loadavg)"
}
if [ "${BIG:-0}" = 1 ]; then
  /usr/bin/python3 - "$work/big.xlsx" <<'PY'
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1], {'constant_memory': True})
ws = wb.add_worksheet()
money = wb.add_format({'num_format': '#,##0.00'})
for r in range(100000):
    for c in range(20):
        if c % 4 == 0:
            ws.write_string(r, c, f'row {r} col {c}')
        else:
            ws.write_number(r, c, r * 20 + c + 0.25, money)
wb.close()
PY
  /usr/bin/python3 -c "import sys, xlsxwriter; wb = xlsxwriter.Workbook(sys.argv[1]); wb.add_worksheet().write_number(0, 0, 1); wb.close()" "$work/tiny.xlsx"
  first_tile_vs_csv "100000 x 20" "$work/big.xlsx" "$work/tiny.xlsx"
fi
if [ "${FORMULAS:-0}" = 1 ]; then
  # 50,000 cells of which 10,000 formulas, as xlsxwriter writes them: results stored as 0 and the
  # package asking for recalculation on load. Our cold first tile (the recalculation is one of its
  # phases) against soffice converting the same file to PDF, recalculating as it loads.
  /usr/bin/python3 - "$work/formulas.xlsx" <<'PY'
import sys, xlsxwriter
wb = xlsxwriter.Workbook(sys.argv[1])
ws = wb.add_worksheet('Sổ')
money = wb.add_format({'num_format': '#,##0 "₫"'})
for r in range(5000):
    for c in range(8):
        ws.write_number(r, c, (r * 37 + c * 11) % 1000 + 0.5, money)
    row = r + 1
    ws.write_formula(r, 8, f'=SUM(A{row}:H{row})*IF(A{row}>500,1.1,0.9)', money)
    ws.write_formula(r, 9, f'=I{row}+J{row - 1}' if r else f'=I{row}', money)
wb.close()
PY
  mkdir -p "$work/lo-profile-recalc/user"
  printf '%s' '<?xml version="1.0" encoding="UTF-8"?><oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"><item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>0</value></prop></item></oor:items>' \
    > "$work/lo-profile-recalc/user/registrymodifications.xcu"
  first_tile_vs_pdf "5000 x 10 with 10000 formulas" "$work/formulas.xlsx" "file://$work/lo-profile-recalc"
fi
