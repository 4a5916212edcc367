#!/usr/bin/env python3
"""Writes the documents of the page benchmark: a report of about the given page counts with
headings, justified paragraphs in Vietnamese and English with bold and italic runs, bullet and
numbered lists, a table every few pages, and a header and footer.

    make_docs.py OUT_DIR            -> OUT_DIR/report_1p.docx, report_45p.docx, report_79p.docx
    make_docs.py OUT_DIR N...       -> OUT_DIR/report_Np.docx of about N pages each
"""
import os
import random
import sys

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.shared import Pt

VI = ('Báo cáo này trình bày kết quả khảo sát về việc sử dụng phần mềm văn phòng tại các cơ quan '
      'hành chính, trong đó nêu rõ những khó khăn khi chuyển đổi định dạng tài liệu, việc bảo đảm '
      'phông chữ tiếng Việt hiển thị đúng và thời gian xử lý các văn bản dài. ')
EN = ('The survey covered offices of every size; most of them exchange documents daily, and long '
      'reports with tables and numbered headings are common. Layout fidelity matters as much as speed. ')


def paragraph(doc, rng):
    p = doc.add_paragraph()
    p.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
    for k in range(rng.randint(3, 6)):
        run = p.add_run((VI if rng.random() < 0.6 else EN))
        run.bold = k == 1 and rng.random() < 0.3
        run.italic = k == 2 and rng.random() < 0.3


def table(doc, rng, n):
    t = doc.add_table(rows=1, cols=4)
    t.style = 'Table Grid'
    for c, h in enumerate(['Mục', 'Đơn vị', 'Số lượng', 'Ghi chú']):
        t.rows[0].cells[c].text = h
    for r in range(rng.randint(6, 12)):
        cells = t.add_row().cells
        cells[0].text = f'{n}.{r + 1}'
        cells[1].text = rng.choice(['Sở Tài chính', 'Phòng Hành chính', 'Văn phòng UBND', 'Trung tâm Dữ liệu'])
        cells[2].text = str(rng.randint(1, 5000))
        cells[3].text = rng.choice(['đạt', 'chưa đạt', 'đang triển khai', 'hoàn thành trước hạn'])


def report(path, sections, seed):
    rng = random.Random(seed)
    doc = docx.Document()
    style = doc.styles['Normal']
    style.font.size = Pt(11)
    sec = doc.sections[0]
    sec.header.paragraphs[0].text = 'Báo cáo khảo sát phần mềm văn phòng — bản nháp'
    sec.footer.paragraphs[0].text = 'Tài liệu nội bộ'
    doc.add_heading('Báo cáo khảo sát', level=0)
    if sections == 0:
        for _ in range(2):
            paragraph(doc, rng)
        doc.add_paragraph('Kết luận ngắn gọn.', style='List Bullet')
        doc.save(path)
        return
    for s in range(1, sections + 1):
        doc.add_heading(f'Chương {s}. Kết quả khảo sát nhóm {s}', level=1)
        for _ in range(3):
            paragraph(doc, rng)
        doc.add_heading(f'{s}.1 Chi tiết', level=2)
        for _ in range(2):
            paragraph(doc, rng)
        for k in range(4):
            doc.add_paragraph(f'Nội dung kiến nghị số {k + 1}: ' + VI[:90], style='List Bullet')
        for k in range(3):
            doc.add_paragraph('Bước thực hiện: ' + EN[:80], style='List Number')
        if s % 2 == 0:
            table(doc, rng, s)
        paragraph(doc, rng)
    doc.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    if len(sys.argv) > 2:
        # About 2.4 pages a chapter.
        for n in sys.argv[2:]:
            report(os.path.join(out, f'report_{int(n)}p.docx'), max(1, round(int(n) / 2.4)), int(n))
        return
    report(os.path.join(out, 'report_1p.docx'), 0, 1)
    report(os.path.join(out, 'report_45p.docx'), 19, 45)
    report(os.path.join(out, 'report_79p.docx'), 33, 79)


if __name__ == '__main__':
    main()
