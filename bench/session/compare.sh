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
mkdir -p "$docs"

# pandoc: a short note, a long report with headings and lists, and a table.
printf '# Ghi chú\n\nMột đoạn ngắn.\n\nĐoạn thứ hai.\n' >"$work/short.md"
/usr/bin/python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
words = ('Tài liệu này kiểm tra việc dàn trang của văn bản dài với nhiều đoạn, đề mục và danh sách '
         'để so sánh số trang giữa hai chương trình. ')
with open(f'{work}/long.md', 'w') as f:
    for chapter in range(1, 9):
        f.write(f'# Chương {chapter}\n\n')
        for p in range(8):
            f.write(words * 5 + '\n\n')
        f.write('- mục một\n- mục hai\n- mục ba\n\n')
with open(f'{work}/table.md', 'w') as f:
    f.write('# Bảng\n\n| Tên | Số lượng | Ghi chú |\n|---|---|---|\n')
    for r in range(40):
        f.write(f'| Hàng {r} | {r * 7} | văn bản |\n')
# LibreOffice's input: plain HTML paragraphs.
with open(f'{work}/lo_letter.html', 'w') as f:
    f.write('<html><body><h1>Thư</h1>' + ''.join(f'<p>{words * 3}</p>' for _ in range(30)) + '</body></html>')
with open(f'{work}/lo_short.html', 'w') as f:
    f.write('<html><body><p>Xin chào.</p><p>Một dòng nữa.</p></body></html>')
import docx
from docx.shared import Pt
d = docx.Document()
for page in range(1, 21):
    d.add_heading(f'Trang {page}', level=1)
    for p in range(10):
        d.add_paragraph(f'Trang {page}, đoạn {p + 1}: ' + words)
    if page < 20:
        d.add_page_break()
d.save(f'{work}/docs/pydocx_20pages.docx')
d = docx.Document()
for p in range(60):
    d.add_paragraph(words * 2)
d.save(f'{work}/docs/pydocx_flow.docx')
# Pages that break blocks: long tables with a repeated header row, a 60-line paragraph, and
# newsletters in two and three columns.
from docx.oxml.ns import qn
from docx.oxml import OxmlElement
for rows in (150, 2000):
    d = docx.Document()
    t = d.add_table(rows=rows + 1, cols=3)
    t.style = 'Table Grid'
    t.rows[0]._tr.get_or_add_trPr().append(OxmlElement('w:tblHeader'))
    # Cells straight from the row XML: python-docx's own cell access walks the whole table.
    from docx.table import _Cell
    for r, tr in enumerate(t._tbl.tr_lst):
        cells = [_Cell(tc, t) for tc in tr.tc_lst]
        texts = ['Tên', 'Số', 'Ghi chú'] if r == 0 else [f'Hàng {r}', str(r * 7), 'văn bản']
        for c, text in enumerate(texts):
            cells[c].text = text
    d.save(f'{work}/docs/pydocx_table{rows}_header.docx')
d = docx.Document()
for k in range(30):
    d.add_paragraph(f'Đoạn mở đầu {k}')
run = d.add_paragraph().add_run('Dòng 1')
for k in range(2, 61):
    run.add_break()
    run.add_text(f'Dòng {k}')
d.save(f'{work}/docs/pydocx_para60.docx')
for n in (2, 3):
    d = docx.Document()
    d.add_paragraph('Tiêu đề bản tin')
    for k in range(40):
        d.add_paragraph(f'{k}: ' + words * 2)
    sect = d.sections[0]._sectPr
    cols = sect.find(qn('w:cols'))
    if cols is None:
        cols = OxmlElement('w:cols')
        sect.append(cols)
    cols.set(qn('w:num'), str(n))
    cols.set(qn('w:space'), '720')
    d.save(f'{work}/docs/pydocx_cols{n}.docx')
PY
for m in short long table; do pandoc -f markdown -t docx -o "$docs/pandoc_$m.docx" "$work/$m.md"; done
for h in lo_letter lo_short; do
  soffice_run --convert-to 'docx:MS Word 2007 XML' --outdir "$docs" "$work/$h.html"
done
cp "$root"/tests/fixtures/docx/lo_*.docx "$docs/"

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
