#!/usr/bin/env python3
"""Writes the DOCX sources of the .doc peer suite into a folder (python3-docx); LibreOffice then
saves them as .doc. Each document is named for what it holds:

western   French, Spanish, German and Portuguese paragraphs, one run bold, one Heading 1
tcvn3     Vietnamese typed in TCVN3 (the text as Windows-1252 shows those bytes) in .VnTime and
          .VnTimeH
vni       the same in VNI, in VNI-Times
(No ư in TCVN3: LibreOffice writes U+00AD, where TCVN3 keeps ư, as Word's optional hyphen.)
unicode   Vietnamese in Unicode, in Times New Roman
fields    a page-number field and a table of contents entry with its hyperlink and page reference
table     a table of two rows"""
import sys

import docx
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls

out = sys.argv[1]

WESTERN = [
    "Le président a ouvert la séance « très tôt » à Paris, où l'été commence.",
    "El niño comió piñas y jamón en la montaña; ¿quién pagó la cuenta?",
    "Der Bäcker öffnet um sieben Uhr, sagt Müller grüßend zur Straße.",
    "A ação do coração não é fácil: avó, avô e irmã estão à espera.",
]
# Vietnamese, and the same text typed in TCVN3 and in VNI fonts as Windows-1252 shows the bytes.
VIET = [
    "Cộng hoà xã hội chủ nghĩa Việt Nam",
    "Độc lập - Tự do - Hạnh phúc",
    "Báo cáo tổng kết năm học của các lớp trung học cơ sở",
]
TCVN3 = [
    "Céng hoµ x· héi chñ nghÜa ViÖt Nam",
    "§éc lËp - Tù do - H¹nh phóc",
    "B¸o c¸o tæng kÕt n¨m häc cña c¸c líp trung häc c¬ së",
]
VNI = [
    "Coäng hoaø xaõ hoäi chuû nghóa Vieät Nam",
    "Ñoäc laäp - Töï do - Haïnh phuùc",
    "Baùo caùo toång keát naêm hoïc cuûa caùc lôùp trung hoïc cô sôû",
]


def document(lines, font=None, repeat=8):
    d = docx.Document()
    for _ in range(repeat):
        for line in lines:
            r = d.add_paragraph().add_run(line)
            if font:
                r.font.name = font
    return d


d = document(WESTERN, repeat=6)
d.add_heading("Résumé général", level=1)
p = d.add_paragraph("Texte normal, puis ")
p.add_run("très gras").bold = True
p.add_run(" et la fin.")
d.save(f"{out}/western.docx")

d = document(TCVN3, ".VnTime")
d.paragraphs[0].runs[0].font.name = ".VnTimeH"
d.save(f"{out}/tcvn3.docx")
document(VNI, "VNI-Times").save(f"{out}/vni.docx")
document(VIET).save(f"{out}/unicode.docx")


def field(paragraph, instruction, result):
    """A complex field: begin, instruction, separator, result, end."""
    p = paragraph._p
    p.append(parse_xml(f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="begin"/></w:r>'))
    p.append(parse_xml(f'<w:r {nsdecls("w")}><w:instrText xml:space="preserve">{instruction}</w:instrText></w:r>'))
    p.append(parse_xml(f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="separate"/></w:r>'))
    p.append(parse_xml(f'<w:r {nsdecls("w")}><w:t xml:space="preserve">{result}</w:t></w:r>'))
    p.append(parse_xml(f'<w:r {nsdecls("w")}><w:fldChar w:fldCharType="end"/></w:r>'))


d = document(WESTERN, repeat=4)
p = d.add_paragraph("Page ")
field(p, " PAGE ", "1")
p = d.add_paragraph("Voir ")
field(p, ' HYPERLINK "https://example.org/" ', "le site")
p.add_run(" pour la suite.")
d.save(f"{out}/fields.docx")

d = document(WESTERN, repeat=4)
t = d.add_table(rows=2, cols=2)
for r, row in enumerate([["Nom", "Âge"], ["Zoé", "12"]]):
    for c, text in enumerate(row):
        t.cell(r, c).text = text
d.add_paragraph("Après le tableau.")
d.save(f"{out}/table.docx")
