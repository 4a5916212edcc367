#!/usr/bin/env python3
"""Writes the DOCX sources of the formatted .doc suite into a folder (python3-docx, raw XML where
it has no call); LibreOffice then saves them as .doc. Each document is named for what it holds:

muc       two sections (A4 portrait, A4 landscape), headings, two footnotes and an endnote
dau-trang a first-page header, a default header and a footer with a PAGE field
chan-le   odd and even page headers
muc-luc   a table of contents field over three paragraphs (hyperlinks and page references nested
          in it), its headings, and a bookmark nested in another
danh-sach a numbered list "Khoản %1." and a bulleted list
bang      a table with a cell merged across, one merged down, rows of their own widths, borders
hinh      a PNG and a JPEG picture
sua       a tracked deletion and a tracked insertion
hop-chu   a text box
mau       what a page shows of its formatting: a lead-in run in the Strong style, right tab stops
          with dot leaders and centred signature columns, a table whose header row is shaded
          (clear pattern) with a table nested in a cell, and a heading whose number is typed"""
import io
import re
import sys
import zipfile

import docx
from docx.enum.section import WD_ORIENT
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls, qn
from docx.shared import Cm, Mm, Pt
from PIL import Image

out = sys.argv[1]
W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'


def run_xml(text):
    return f'<w:r {nsdecls("w")}><w:t xml:space="preserve">{text}</w:t></w:r>'


def fld(p, kind):
    p._p.append(parse_xml(f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="{kind}"/></w:r>'))


def instr(p, text):
    p._p.append(parse_xml(f'<w:r {nsdecls("w")}><w:instrText xml:space="preserve">{text}</w:instrText></w:r>'))


def bookmark(p, ident, name, start):
    tag = "bookmarkStart" if start else "bookmarkEnd"
    extra = f' w:name="{name}"' if start else ""
    p._p.append(parse_xml(f'<w:{tag} {nsdecls("w")} w:id="{ident}"{extra}/>'))


def add_notes(path, footnotes, endnotes):
    """Adds footnote and endnote parts to a saved package; the body holds the references."""
    def part(kind, notes):
        body = "".join(
            f'<w:{kind} w:id="{i + 1}"><w:p><w:pPr><w:pStyle w:val="{kind.capitalize()}Text"/></w:pPr>'
            f'<w:r><w:rPr><w:vertAlign w:val="superscript"/></w:rPr><w:{kind}Ref/></w:r>'
            f'<w:r><w:t xml:space="preserve"> {t}</w:t></w:r></w:p></w:{kind}>'
            for i, t in enumerate(notes))
        sep = (f'<w:{kind} w:type="separator" w:id="-1"><w:p><w:r><w:separator/></w:r></w:p></w:{kind}>'
               f'<w:{kind} w:type="continuationSeparator" w:id="0"><w:p><w:r><w:continuationSeparator/></w:r></w:p></w:{kind}>')
        return f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:{kind}s {W}>{sep}{body}</w:{kind}s>'
    with zipfile.ZipFile(path) as z:
        items = {n: z.read(n) for n in z.namelist()}
    items["word/footnotes.xml"] = part("footnote", footnotes).encode()
    items["word/endnotes.xml"] = part("endnote", endnotes).encode()
    ct = items["[Content_Types].xml"].decode()
    ct = ct.replace("</Types>",
                    '<Override PartName="/word/footnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.footnotes+xml"/>'
                    '<Override PartName="/word/endnotes.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.endnotes+xml"/></Types>')
    items["[Content_Types].xml"] = ct.encode()
    rels = items["word/_rels/document.xml.rels"].decode()
    rels = rels.replace("</Relationships>",
                        '<Relationship Id="rIdFn" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/footnotes" Target="footnotes.xml"/>'
                        '<Relationship Id="rIdEn" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/endnotes" Target="endnotes.xml"/></Relationships>')
    items["word/_rels/document.xml.rels"] = rels.encode()
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for n, b in items.items():
            z.writestr(n, b)


def note_ref(p, kind, ident):
    p._p.append(parse_xml(f'<w:r {nsdecls("w")}><w:rPr><w:vertAlign w:val="superscript"/></w:rPr>'
                          f'<w:{kind}Reference w:id="{ident}"/></w:r>'))


# Sections, headers, notes.
d = docx.Document()
s = d.sections[0]
s.page_width, s.page_height = Mm(210), Mm(297)
d.add_heading("Chương một: Quy định chung", level=1)
p = d.add_paragraph("Điều khoản thứ nhất có chú thích")
note_ref(p, "footnote", 1)
p.add_run(" và tiếp tục văn bản.")
d.add_heading("Mục nhỏ của chương", level=2)
p = d.add_paragraph("Một đoạn có chú thích thứ hai")
note_ref(p, "footnote", 2)
p.add_run(" và chú thích cuối")
note_ref(p, "endnote", 1)
p.add_run(".")
s2 = d.add_section()
s2.orientation = WD_ORIENT.LANDSCAPE
s2.page_width, s2.page_height = Mm(297), Mm(210)
d.add_heading("Chương hai: Bảng ngang", level=1)
d.add_paragraph("Phần này nằm trên trang khổ ngang.")
d.save(f"{out}/muc.docx")
add_notes(f"{out}/muc.docx", ["Chú thích một về điều khoản.", "Chú thích hai về mục nhỏ."], ["Chú thích cuối văn bản."])

# A first-page header, a default header and a footer with the page number.
d = docx.Document()
s = d.sections[0]
s.different_first_page_header_footer = True
s.header.is_linked_to_previous = False
s.header.paragraphs[0].text = "Đầu trang thường"
s.first_page_header.paragraphs[0].text = "Đầu trang đầu tiên"
f = s.footer.paragraphs[0]
f.add_run("Trang ")
fld(f, "begin"); instr(f, " PAGE "); fld(f, "separate"); f._p.append(parse_xml(run_xml("1"))); fld(f, "end")
d.add_paragraph("Nội dung trang đầu tiên")
d.add_page_break()
d.add_paragraph("Nội dung trang thứ hai")
d.save(f"{out}/dau-trang.docx")

# Odd and even page headers.
d = docx.Document()
d.settings.odd_and_even_pages_header_footer = True
s = d.sections[0]
s.header.paragraphs[0].text = "Đầu trang lẻ"
s.even_page_header.paragraphs[0].text = "Đầu trang chẵn"
d.add_paragraph("Trang thứ nhất của văn bản")
d.add_page_break()
d.add_paragraph("Trang thứ hai của văn bản")
d.save(f"{out}/chan-le.docx")

# Table of contents and nested bookmarks.
d = docx.Document()
heads = ["Giới thiệu chung", "Phạm vi áp dụng", "Điều khoản thi hành"]
p = d.add_paragraph("Mục lục")
first = True
for i, h in enumerate(heads):
    p = d.add_paragraph(style="TOC 1" if "TOC 1" in [st.name for st in d.styles] else None)
    if first:
        fld(p, "begin"); instr(p, ' TOC \\o "1-3" \\h \\z \\u '); fld(p, "separate")
        first = False
    fld(p, "begin"); instr(p, f' HYPERLINK \\l "_Toc{i + 1}" '); fld(p, "separate")
    p._p.append(parse_xml(run_xml(h)))
    p._p.append(parse_xml(f'<w:r {nsdecls("w")}><w:tab/></w:r>'))
    fld(p, "begin"); instr(p, f' PAGEREF _Toc{i + 1} \\h '); fld(p, "separate")
    p._p.append(parse_xml(run_xml(str(i + 1))))
    fld(p, "end")
    fld(p, "end")
    if i == len(heads) - 1:
        fld(p, "end")
for i, h in enumerate(heads):
    p = d.add_heading(level=1)
    bookmark(p, 10 + i, f"_Toc{i + 1}", True)
    p.add_run(h)
    bookmark(p, 10 + i, None, False)
    d.add_paragraph(f"Nội dung của phần {h.lower()}.")
p = d.add_paragraph()
bookmark(p, 1, "Ngoai", True)
p.add_run("Ngoài ")
bookmark(p, 2, "trong", True)
p.add_run("trong")
bookmark(p, 2, None, False)
p.add_run(" tiếp")
bookmark(p, 1, None, False)
d.save(f"{out}/muc-luc.docx")

# Lists.
d = docx.Document()
numbering = d.part.numbering_part.element
numbering.insert(0, parse_xml(
    f'<w:abstractNum {nsdecls("w")} w:abstractNumId="90"><w:multiLevelType w:val="singleLevel"/>'
    '<w:lvl w:ilvl="0"><w:start w:val="1"/><w:numFmt w:val="decimal"/><w:lvlText w:val="Khoản %1."/>'
    '<w:lvlJc w:val="left"/><w:pPr><w:ind w:left="720" w:hanging="720"/></w:pPr></w:lvl></w:abstractNum>'))
numbering.append(parse_xml(f'<w:num {nsdecls("w")} w:numId="90"><w:abstractNumId w:val="90"/></w:num>'))
for t in ["Người lao động được nghỉ phép năm", "Người sử dụng lao động trả lương đúng hạn",
          "Hai bên cùng thực hiện hợp đồng"]:
    p = d.add_paragraph(t)
    p._p.get_or_add_pPr().append(parse_xml(f'<w:numPr {nsdecls("w")}><w:ilvl w:val="0"/><w:numId w:val="90"/></w:numPr>'))
for t in ["Mục gạch đầu dòng thứ nhất", "Mục gạch đầu dòng thứ hai"]:
    d.add_paragraph(t, style="List Bullet")
d.save(f"{out}/danh-sach.docx")

# Tables.
d = docx.Document()
d.add_paragraph("Bảng tổng hợp:")
t = d.add_table(rows=3, cols=3)
t.style = "Table Grid"
for r in range(3):
    for c in range(3):
        t.cell(r, c).text = f"Ô {r + 1}.{c + 1}"
a = t.cell(0, 0).merge(t.cell(0, 1))
a.text = "Ô gộp ngang"
b = t.cell(1, 2).merge(t.cell(2, 2))
b.text = "Ô gộp dọc"
d.add_paragraph("Sau bảng.")
d.save(f"{out}/bang.docx")

# Pictures.
d = docx.Document()
for fmt, colour in (("PNG", (200, 30, 30)), ("JPEG", (30, 30, 200))):
    buf = io.BytesIO()
    Image.new("RGB", (40, 20), colour).save(buf, fmt)
    buf.seek(0)
    d.add_paragraph(f"Hình {fmt}:")
    d.add_picture(buf, width=Cm(4))
d.add_paragraph("Hết hình.")
d.save(f"{out}/hinh.docx")

# Tracked changes.
d = docx.Document()
p = d.add_paragraph("Câu giữ lại. ")
p._p.append(parse_xml(f'<w:del {nsdecls("w")} w:id="1" w:author="Nguyễn Văn An" w:date="2024-03-01T10:00:00Z">'
                      '<w:r><w:delText xml:space="preserve">Câu đã xoá bỏ. </w:delText></w:r></w:del>'))
p._p.append(parse_xml(f'<w:ins {nsdecls("w")} w:id="2" w:author="Trần Thị Bình" w:date="2024-03-02T11:00:00Z">'
                      '<w:r><w:t xml:space="preserve">Câu được thêm vào.</w:t></w:r></w:ins>'))
d.save(f"{out}/sua.docx")

# A text box.
d = docx.Document()
p = d.add_paragraph("Trước khung. ")
p._p.append(parse_xml(
    f'<w:r {nsdecls("w")} xmlns:v="urn:schemas-microsoft-com:vml"><w:pict>'
    '<v:shape id="tb1" style="width:150pt;height:40pt" type="#_x0000_t202">'
    '<v:textbox><w:txbxContent><w:p><w:r><w:t>Chữ trong khung văn bản</w:t></w:r></w:p></w:txbxContent>'
    '</v:textbox></v:shape></w:pict></w:r>'))
d.add_paragraph("Sau khung.")
d.save(f"{out}/hop-chu.docx")

# What a page shows of its formatting.
d = docx.Document()
p = d.add_heading("1. Bảng có ô gộp", level=2)
p._p.get_or_add_pPr().append(parse_xml(f'<w:numPr {nsdecls("w")}><w:ilvl w:val="0"/><w:numId w:val="0"/></w:numPr>'))
p = d.add_paragraph()
p.add_run("Người soạn:", style="Strong")
p.add_run(" Nguyễn Văn An")
for label, value in (("Ký hiệu:", "1C24TBT"), ("Số:", "0000123")):
    p = d.add_paragraph(f"{label}\t{value}")
    p._p.get_or_add_pPr().append(parse_xml(
        f'<w:tabs {nsdecls("w")}><w:tab w:val="right" w:leader="dot" w:pos="9638"/></w:tabs>'))
p = d.add_paragraph("\tNGƯỜI MUA HÀNG\tNGƯỜI BÁN HÀNG")
p._p.get_or_add_pPr().append(parse_xml(
    f'<w:tabs {nsdecls("w")}><w:tab w:val="center" w:pos="2400"/><w:tab w:val="center" w:pos="7200"/></w:tabs>'))
t = d.add_table(rows=2, cols=2)
t.style = "Table Grid"
for c, h in enumerate(["Mục", "Nội dung"]):
    t.cell(0, c).text = h
    t.cell(0, c)._tc.get_or_add_tcPr().append(parse_xml(f'<w:shd {nsdecls("w")} w:val="clear" w:color="auto" w:fill="4472C4"/>'))
t.cell(1, 0).text = "Hàng một"
t.cell(1, 1).text = "Trước bảng trong."
inner = t.cell(1, 1).add_table(rows=1, cols=2)
inner.style = "Table Grid"
inner.cell(0, 0).text = "Trong một"
inner.cell(0, 1).text = "Trong hai"
t.cell(1, 1).add_paragraph("Sau bảng trong.")
d.save(f"{out}/mau.docx")
