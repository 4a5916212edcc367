# Writes a Vietnamese DOCX for the PDF text-layer tests: a header, a footer with PAGE and
# NUMPAGES fields, a heading, paragraphs with bold and italic runs and decomposed marks, and a
# bordered table. Usage: viet_docx.py OUT.docx TEXTS.txt (the expected texts, one a line, in
# reading order).
import sys

import docx
from docx.oxml import OxmlElement
from docx.oxml.ns import qn


def fld_char(p, kind):
    el = OxmlElement("w:fldChar")
    el.set(qn("w:fldCharType"), kind)
    p.add_run()._r.append(el)


def field(p, instr):
    fld_char(p, "begin")
    t = OxmlElement("w:instrText")
    t.set(qn("xml:space"), "preserve")
    t.text = instr
    p.add_run()._r.append(t)
    fld_char(p, "separate")
    p.add_run("1")
    fld_char(p, "end")


d = docx.Document()
sec = d.sections[0]
sec.header.paragraphs[0].text = "ỦY BAN NHÂN DÂN TỈNH QUẢNG NAM"
fp = sec.footer.paragraphs[0]
fp.add_run("Trang ")
field(fp, " PAGE ")
fp.add_run(" / ")
field(fp, " NUMPAGES ")

texts = ["Quyết định về việc ban hành quy chế"]
d.add_heading(texts[0], level=1)
for i in range(30):
    p = d.add_paragraph()
    p.add_run("Điều %d. " % (i + 1)).bold = True
    p.add_run("Người Việt Nam có truyền thống hiếu học; ")
    p.add_run("những bài học đầu tiên").italic = True
    p.add_run(" được viết bằng chữ quốc ngữ (Tie\u0302\u0301ng Vie\u0323\u0302t) trong các trường làng.")
    texts.append(p.text)
    if i == 10:
        t = d.add_table(rows=2, cols=3)
        t.style = "Table Grid"
        for r in range(2):
            for c in range(3):
                t.cell(r, c).text = "Ô %d-%d: số liệu" % (r + 1, c + 1)
                texts.append(t.cell(r, c).text)
d.save(sys.argv[1])
with open(sys.argv[2], "w", encoding="utf-8") as f:
    f.write("\n".join(texts))
