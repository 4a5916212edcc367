#!/usr/bin/env bash
# The simple documents of the session comparisons, into WORK/docs: pandoc's (a short note, a
# long report with headings and lists, a 40-row table), LibreOffice's (HTML letters saved as
# DOCX), python3-docx's (page breaks, flowing text, long tables with a repeated header row, a
# 60-line paragraph, two- and three-column newsletters) and the committed LibreOffice files.
# Usage: make_docs.sh WORK
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
docs=$work/docs
mkdir -p "$docs"
profile="file://$work/lo-profile"
soffice_run() { soffice -env:UserInstallation="$profile" --headless "$@" >/dev/null 2>&1; }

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
