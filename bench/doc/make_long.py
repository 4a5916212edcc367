#!/usr/bin/env python3
"""make_long.py OUT.docx [PARAGRAPHS]: a report of about 300 pages typed in a TCVN3 font (the text
as Windows-1252 shows the bytes, in .VnTime), with a heading every 40 paragraphs (python3-docx)."""
import sys

import docx

LINES = [
    "Céng hoµ x· héi chñ nghÜa ViÖt Nam - §éc lËp - Tù do - H¹nh phóc",
    "B¸o c¸o tæng kÕt n¨m häc cña tr­êng trung häc c¬ së, c¸c ho¹t ®éng gi¸o dôc vµ ®µo t¹o.",
    "Thùc hiÖn chØ thÞ cña Bé Gi¸o dôc vµ §µo t¹o vÒ nhiÖm vô n¨m häc, nhµ tr­êng ®· tæ chøc "
    "c¸c ho¹t ®éng d¹y vµ häc theo kÕ ho¹ch, b¶o ®¶m chÊt l­îng vµ hiÖu qu¶.",
]

out = sys.argv[1]
paragraphs = int(sys.argv[2]) if len(sys.argv) > 2 else 6000
d = docx.Document()
for i in range(paragraphs):
    if i % 40 == 0:
        d.add_heading(f"PhÇn {i // 40 + 1}", level=1).runs[0].font.name = ".VnTimeH"
    r = d.add_paragraph().add_run(LINES[i % len(LINES)])
    r.font.name = ".VnTime"
d.save(out)
