#!/usr/bin/env python3
"""Writes the DOCX sources of the .doc twin comparison (bench/doc/twins.sh) into a folder, each
named for what it holds; LibreOffice then saves every one of them as .doc as well.

    make_twins.py OUT_DIR

bang-to-mau     tables with shaded header rows (clear pattern), banded rows, cells merged across
                and down, a long table that runs over several pages with its header repeated
de-muc-so       a title, headings numbered by a multi-level list tied to the heading styles, and
                headings whose number is typed
danh-sach       a multi-level list (1. / a) / bullet) and the bullet and number list styles
tab-dan         right tab stops with dot leaders (a form and a contents page), signature columns
                set by centred tab stops, bold lead-in runs
hop-dong        a contract of about 45 pages: articles with bold lead-ins, numbered clauses,
                justified text, a header and a footer with the page number, signature columns
chu-thich       footnotes on several pages
hinh-anh        a picture with a caption and text around it
bang-long-nhau  a bordered table that holds another table in one of its cells
"""
import io
import os
import random
import sys

import docx
from docx.enum.text import WD_ALIGN_PARAGRAPH
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls
from docx.shared import Cm, Pt, RGBColor
from PIL import Image

W = nsdecls('w')

VI = ('Các bên cam kết thực hiện đúng và đầy đủ các điều khoản đã thoả thuận trong hợp đồng này, '
      'mọi thay đổi phải được lập thành văn bản và có chữ ký của đại diện hợp pháp của hai bên. ')
VI2 = ('Trong thời gian thực hiện, nếu phát sinh vướng mắc thì hai bên cùng bàn bạc giải quyết '
       'trên tinh thần hợp tác, bình đẳng và cùng có lợi. ')


def shade(cell, fill):
    cell._tc.get_or_add_tcPr().append(parse_xml(f'<w:shd {W} w:val="clear" w:color="auto" w:fill="{fill}"/>'))


def tab_stops(p, *stops):
    xml = '<w:tabs ' + W + '>' + ''.join(
        f'<w:tab w:val="{v}" w:leader="{l}" w:pos="{pos}"/>' for v, l, pos in stops) + '</w:tabs>'
    p._p.get_or_add_pPr().append(parse_xml(xml))


def bold_lead(d, lead, rest, style=None):
    p = d.add_paragraph(style=style)
    p.add_run(lead).bold = True
    p.add_run(rest)
    return p


def numbering_part(d):
    return d.part.numbering_part.element


def add_abstract(d, nid, levels):
    """levels: (format, text, left twips, hanging twips, style or None)."""
    xml = f'<w:abstractNum {W} w:abstractNumId="{nid}"><w:multiLevelType w:val="multilevel"/>'
    for i, (fmt, text, left, hanging, style) in enumerate(levels):
        xml += (f'<w:lvl w:ilvl="{i}"><w:start w:val="1"/><w:numFmt w:val="{fmt}"/>'
                + (f'<w:pStyle w:val="{style}"/>' if style else '') +
                f'<w:lvlText w:val="{text}"/><w:lvlJc w:val="left"/>'
                f'<w:pPr><w:ind w:left="{left}" w:hanging="{hanging}"/></w:pPr>'
                + ('<w:rPr><w:rFonts w:ascii="Symbol" w:hAnsi="Symbol" w:hint="default"/></w:rPr>' if fmt == 'bullet' else '') +
                '</w:lvl>')
    xml += '</w:abstractNum>'
    part = numbering_part(d)
    first_num = part.find('{http://schemas.openxmlformats.org/wordprocessingml/2006/main}num')
    if first_num is not None:
        first_num.addprevious(parse_xml(xml))
    else:
        part.append(parse_xml(xml))
    part.append(parse_xml(f'<w:num {W} w:numId="{nid}"><w:abstractNumId w:val="{nid}"/></w:num>'))


def num_pr(p, nid, lvl):
    p._p.get_or_add_pPr().append(parse_xml(f'<w:numPr {W}><w:ilvl w:val="{lvl}"/><w:numId w:val="{nid}"/></w:numPr>'))


def tables(path):
    rng = random.Random(7)
    d = docx.Document()
    d.add_heading('1. Bảng có ô gộp và tô nền', level=1)
    d.add_paragraph('Bảng dưới đây có hàng tiêu đề tô nền, ô gộp ngang và ô gộp dọc.')
    t = d.add_table(rows=6, cols=4)
    t.style = 'Table Grid'
    heads = ['STT', 'Nội dung', 'Đơn vị', 'Ghi chú']
    for c, h in enumerate(heads):
        cell = t.cell(0, c)
        cell.text = h
        cell.paragraphs[0].runs[0].bold = True
        shade(cell, '4472C4')
        cell.paragraphs[0].runs[0].font.color.rgb = RGBColor(0xFF, 0xFF, 0xFF)
    for r in range(1, 6):
        for c in range(4):
            t.cell(r, c).text = f'Ô {r}.{c + 1}'
        if r % 2 == 0:
            for c in range(4):
                shade(t.cell(r, c), 'D9E2F3')
    a = t.cell(1, 1).merge(t.cell(1, 2))
    a.text = 'Ô gộp ngang qua hai cột'
    b = t.cell(2, 3).merge(t.cell(4, 3))
    b.text = 'Ô gộp dọc qua ba hàng'
    d.add_heading('2. Bảng dài nhiều trang', level=1)
    d.add_paragraph('Bảng số liệu theo đơn vị, hàng tiêu đề lặp lại ở đầu mỗi trang.')
    for n in range(3):
        t = d.add_table(rows=1, cols=5)
        t.style = 'Table Grid'
        for c, h in enumerate(['Mã', 'Đơn vị', 'Số lượng', 'Tỉ lệ', 'Nhận xét']):
            cell = t.rows[0].cells[c]
            cell.text = h
            cell.paragraphs[0].runs[0].bold = True
            shade(cell, 'FFC000')
        t.rows[0]._tr.get_or_add_trPr().append(parse_xml(f'<w:tblHeader {W}/>'))
        for r in range(45):
            cells = t.add_row().cells
            cells[0].text = f'{n + 1}.{r + 1:02d}'
            cells[1].text = rng.choice(['Sở Tài chính', 'Phòng Hành chính', 'Văn phòng UBND', 'Trung tâm Dữ liệu'])
            cells[2].text = str(rng.randint(1, 5000))
            cells[3].text = f'{rng.randint(1, 99)} %'
            cells[4].text = rng.choice(['đạt', 'chưa đạt', 'đang triển khai', 'hoàn thành trước hạn'])
        d.add_paragraph(f'Ghi chú bảng {n + 1}: số liệu tổng hợp đến hết quý.')
    d.save(path)


def headings(path):
    d = docx.Document()
    add_abstract(d, 80, [('decimal', '%1.', 432, 432, 'Heading1'), ('decimal', '%1.%2.', 576, 576, 'Heading2'),
                         ('decimal', '%1.%2.%3.', 720, 720, 'Heading3')])
    for lvl, name in enumerate(['Heading 1', 'Heading 2', 'Heading 3']):
        st = d.styles[name]
        st.element.get_or_add_pPr().append(parse_xml(
            f'<w:numPr {W}><w:ilvl w:val="{lvl}"/><w:numId w:val="80"/></w:numPr>'))
    d.add_heading('Báo cáo kết quả thực hiện nhiệm vụ', level=0)
    for ch in range(1, 5):
        d.add_heading(f'Kết quả chương {ch}', level=1)
        d.add_paragraph(VI + VI2)
        for s in range(1, 3):
            d.add_heading(f'Nội dung mục {ch}.{s}', level=2)
            d.add_paragraph(VI2 + VI)
            d.add_heading('Chi tiết thực hiện', level=3)
            d.add_paragraph(VI)
    d.add_page_break()
    d.add_heading('Phụ lục có số gõ tay', level=1)
    for k, t in enumerate(['Danh sách gạch đầu dòng', 'Bảng có ô gộp', 'Điều khoản thi hành'], 1):
        p = d.add_heading(f'{k}. {t}', level=2)
        p._p.get_or_add_pPr().append(parse_xml(f'<w:numPr {W}><w:ilvl w:val="0"/><w:numId w:val="0"/></w:numPr>'))
        d.add_paragraph(VI2)
    d.save(path)


def lists(path):
    d = docx.Document()
    add_abstract(d, 81, [('decimal', '%1.', 720, 360, None), ('lowerLetter', '%2)', 1440, 360, None),
                         ('bullet', '\uf0b7', 2160, 360, None)])
    d.add_heading('Danh sách nhiều cấp', level=1)
    for i in range(1, 5):
        p = d.add_paragraph(f'Mục cấp một số {i}: ' + VI2)
        num_pr(p, 81, 0)
        for j in range(1, 3):
            p = d.add_paragraph(f'Mục cấp hai {j} của mục {i}: các bên thống nhất nội dung.')
            num_pr(p, 81, 1)
            for k in range(2):
                p = d.add_paragraph(f'Ý gạch đầu dòng {k + 1}: chi tiết của ý trên.')
                num_pr(p, 81, 2)
    d.add_heading('Danh sách gạch đầu dòng', level=1)
    for i in range(6):
        d.add_paragraph(f'Mục gạch đầu dòng thứ {i + 1}: ' + VI2[:70], style='List Bullet')
    d.add_heading('Danh sách đánh số', level=1)
    for i in range(6):
        d.add_paragraph(f'Bước thứ {i + 1}: ' + VI[:80], style='List Number')
    d.save(path)


def tabs(path):
    d = docx.Document()
    sec = d.sections[0]
    sec.left_margin = sec.right_margin = Cm(2)
    p = d.add_paragraph()
    p.alignment = WD_ALIGN_PARAGRAPH.CENTER
    p.add_run('HOÁ ĐƠN GIÁ TRỊ GIA TĂNG').bold = True
    right = 9638  # twips: the right margin of A4 with 2 cm margins... close to it on Letter
    for label, value in [('Ký hiệu:', '1C24TBT'), ('Số:', '0000123'), ('Ngày lập:', '15/12/2026'),
                         ('Mã số thuế:', '0101234567'), ('Đơn vị bán hàng:', 'Công ty TNHH Một Thành Viên')]:
        p = d.add_paragraph()
        tab_stops(p, ('right', 'dot', right))
        p.add_run(label + '\t').bold = False
        p.add_run(value)
    bold_lead(d, 'Người soạn: ', 'Nguyễn Văn An, chuyên viên phòng Kế hoạch.')
    bold_lead(d, 'Người kiểm tra: ', 'Trần Thị Bình, trưởng phòng.')
    d.add_paragraph()
    d.add_paragraph('MỤC LỤC').alignment = WD_ALIGN_PARAGRAPH.CENTER
    for k in range(1, 16):
        p = d.add_paragraph()
        tab_stops(p, ('right', 'dot', right))
        p.add_run(f'Chương {k}. Nội dung chương số {k}\t{3 * k + 1}')
    d.add_paragraph()
    p = d.add_paragraph()
    tab_stops(p, ('center', 'none', 2400), ('center', 'none', 7200))
    r = p.add_run('\tNGƯỜI MUA HÀNG\tNGƯỜI BÁN HÀNG')
    r.bold = True
    p = d.add_paragraph()
    tab_stops(p, ('center', 'none', 2400), ('center', 'none', 7200))
    r = p.add_run('\t(Ký, ghi rõ họ tên)\t(Ký, đóng dấu, ghi rõ họ tên)')
    r.italic = True
    for _ in range(3):
        d.add_paragraph()
    p = d.add_paragraph()
    tab_stops(p, ('center', 'none', 2400), ('center', 'none', 7200))
    p.add_run('\tLê Văn Cường\tPhạm Thị Dung')
    d.save(path)


def contract(path):
    rng = random.Random(45)
    d = docx.Document()
    d.styles['Normal'].font.size = Pt(12)
    d.styles['Normal'].font.name = 'Times New Roman'
    sec = d.sections[0]
    sec.header.paragraphs[0].text = 'Hợp đồng cung cấp dịch vụ số 12/2026/HĐDV'
    f = sec.footer.paragraphs[0]
    f.alignment = WD_ALIGN_PARAGRAPH.CENTER
    f.add_run('Trang ')
    for kind, text in (('begin', None), (None, ' PAGE '), ('separate', None), (None, None), ('end', None)):
        if kind:
            f._p.append(parse_xml(f'<w:r {W}><w:fldChar w:fldCharType="{kind}"/></w:r>'))
        elif text:
            f._p.append(parse_xml(f'<w:r {W}><w:instrText xml:space="preserve">{text}</w:instrText></w:r>'))
        else:
            f._p.append(parse_xml(f'<w:r {W}><w:t>1</w:t></w:r>'))
    add_abstract(d, 82, [('decimal', '%1.', 720, 360, None), ('lowerLetter', '%2)', 1080, 360, None),
                         ('bullet', '\uf0b7', 1440, 360, None)])
    p = d.add_paragraph()
    p.alignment = WD_ALIGN_PARAGRAPH.CENTER
    p.add_run('CỘNG HOÀ XÃ HỘI CHỦ NGHĨA VIỆT NAM').bold = True
    p = d.add_paragraph('Độc lập - Tự do - Hạnh phúc')
    p.alignment = WD_ALIGN_PARAGRAPH.CENTER
    p = d.add_paragraph()
    p.alignment = WD_ALIGN_PARAGRAPH.CENTER
    r = p.add_run('HỢP ĐỒNG CUNG CẤP DỊCH VỤ')
    r.bold = True
    r.font.size = Pt(16)
    bold_lead(d, 'Bên A: ', 'Công ty Cổ phần Phần mềm Hà Nội, địa chỉ số 1 phố Tràng Tiền, quận Hoàn Kiếm.')
    bold_lead(d, 'Bên B: ', 'Công ty TNHH Dịch vụ Số Sài Gòn, địa chỉ số 2 đường Lê Lợi, quận 1.')
    for art in range(1, 96):
        p = d.add_paragraph()
        p.paragraph_format.space_before = Pt(6)
        p.add_run(f'Điều {art}. ').bold = True
        p.add_run(rng.choice(['Phạm vi công việc', 'Giá trị hợp đồng', 'Thanh toán', 'Bảo mật thông tin',
                              'Quyền và nghĩa vụ', 'Bất khả kháng', 'Giải quyết tranh chấp'])).bold = True
        for _ in range(rng.randint(1, 3)):
            p = d.add_paragraph(VI + (VI2 if rng.random() < 0.5 else ''))
            p.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
        for k in range(rng.randint(1, 3)):
            p = d.add_paragraph('Khoản thực hiện: ' + VI2)
            p.alignment = WD_ALIGN_PARAGRAPH.JUSTIFY
            num_pr(p, 82, 0)
            if rng.random() < 0.4:
                p = d.add_paragraph('Chi tiết của khoản: ' + VI2[:90])
                num_pr(p, 82, 1)
    d.add_paragraph()
    p = d.add_paragraph()
    tab_stops(p, ('center', 'none', 2200), ('center', 'none', 6800))
    p.add_run('\tĐẠI DIỆN BÊN A\tĐẠI DIỆN BÊN B').bold = True
    d.save(path)


def footnotes(path):
    d = docx.Document()
    d.add_heading('Văn bản có chú thích', level=1)
    notes = []
    body = d.element.body
    for k in range(1, 9):
        p = d.add_paragraph('Điều khoản có chú thích số ' + str(k))
        p._p.append(parse_xml(f'<w:r {W}><w:rPr><w:rStyle w:val="FootnoteReference"/><w:vertAlign w:val="superscript"/></w:rPr>'
                              f'<w:footnoteReference w:id="{k}"/></w:r>'))
        p.add_run(' ' + VI + VI2)
        for _ in range(2):
            d.add_paragraph(VI2 + VI)
        notes.append(f'Chú thích {k}: căn cứ văn bản số {k}/2026 của cơ quan có thẩm quyền.')
    del body
    buf = io.BytesIO()
    d.save(buf)
    import zipfile
    src = zipfile.ZipFile(io.BytesIO(buf.getvalue()))
    items = {n: src.read(n) for n in src.namelist()}
    xml = (f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:footnotes {W}>'
           '<w:footnote w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>'
           '<w:footnote w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:footnote>')
    for k, t in enumerate(notes, 1):
        xml += (f'<w:footnote w:id="{k}"><w:p><w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:footnoteRef/></w:r>'
                f'<w:r><w:rPr><w:sz w:val="18"/></w:rPr><w:t xml:space="preserve"> {t}</w:t></w:r></w:p></w:footnote>')
    xml += '</w:footnotes>'
    items['word/footnotes.xml'] = xml.encode()
    ct = items['[Content_Types].xml'].decode().replace(
        '</Types>', '<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-'
        'officedocument.wordprocessingml.footnotes+xml"/></Types>')
    items['[Content_Types].xml'] = ct.encode()
    rels = items['word/_rels/document.xml.rels'].decode().replace(
        '</Relationships>', '<Relationship Id="rIdFn" Type="http://schemas.openxmlformats.org/officeDocument/'
        '2006/relationships/footnotes" Target="footnotes.xml"/></Relationships>')
    items['word/_rels/document.xml.rels'] = rels.encode()
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, b in items.items():
            z.writestr(n, b)


def picture(path):
    d = docx.Document()
    d.add_heading('Hình ảnh minh hoạ', level=1)
    d.add_paragraph(VI + VI2)
    img = Image.new('RGB', (320, 200), (240, 240, 240))
    px = img.load()
    for x in range(320):
        for y in range(200):
            if (x // 40 + y // 40) % 2 == 0:
                px[x, y] = (40, 90, 160)
    buf = io.BytesIO()
    img.save(buf, 'PNG')
    buf.seek(0)
    d.add_picture(buf, width=Cm(12))
    d.paragraphs[-1].alignment = WD_ALIGN_PARAGRAPH.CENTER
    p = d.add_paragraph('Hình 1. Sơ đồ ô bàn cờ')
    p.alignment = WD_ALIGN_PARAGRAPH.CENTER
    p.runs[0].italic = True
    for _ in range(4):
        d.add_paragraph(VI2 + VI)
    d.save(path)


def nested(path):
    d = docx.Document()
    d.add_heading('Bảng lồng nhau', level=1)
    d.add_paragraph('Bảng ngoài có một bảng nhỏ trong ô thứ hai.')
    t = d.add_table(rows=3, cols=2)
    t.style = 'Table Grid'
    for r in range(3):
        t.cell(r, 0).text = f'Hàng {r + 1}'
        t.cell(r, 1).text = f'Nội dung hàng {r + 1}'
    inner = t.cell(1, 1).add_table(rows=2, cols=2)
    inner.style = 'Table Grid'
    for r in range(2):
        for c in range(2):
            inner.cell(r, c).text = f'Trong {r + 1}.{c + 1}'
    t.cell(1, 1).add_paragraph('Sau bảng trong.')
    d.add_paragraph('Sau bảng ngoài.')
    d.save(path)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, make in [('bang-to-mau', tables), ('de-muc-so', headings), ('danh-sach-nhieu-cap', lists),
                       ('tab-dan', tabs), ('hop-dong', contract), ('chu-thich', footnotes),
                       ('hinh-anh', picture), ('bang-long-nhau', nested)]:
        make(os.path.join(out, name + '.docx'))


if __name__ == '__main__':
    main()
