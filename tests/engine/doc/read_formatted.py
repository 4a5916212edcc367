#!/usr/bin/env python3
"""Prints what python3-docx (and the parts' XML) show of converted .doc packages, one fact a line,
each line starting with the package's name: sections, headings and their outline levels, list
number texts, table cells with their spans and borders, notes, bookmark ranges, tracked changes,
fields and fonts. The formatted .doc suite compares these lines with what each source holds."""
import re
import sys
import zipfile

import docx
from docx.oxml.ns import qn


def text_of(el):
    return "".join(t.text or "" for t in el.iter() if t.tag in (qn("w:t"), qn("w:delText"), qn("w:tab")) and (t.text or t.tag == qn("w:tab"))).replace("", "")


def run_text(el):
    out = []
    for t in el.iter():
        if t.tag in (qn("w:t"), qn("w:delText")):
            out.append(t.text or "")
        elif t.tag == qn("w:tab"):
            out.append("\t")
    return "".join(out)


for path in sys.argv[1:]:
    name = re.sub(r"^ours-|\.docx$", "", path.split("/")[-1])
    d = docx.Document(path)
    z = zipfile.ZipFile(path)
    say = lambda *a: print(name, *a)
    for s in d.sections:
        say("section", f"{round(s.page_width.pt)}x{round(s.page_height.pt)}",
            "landscape" if s.orientation == 1 else "portrait")
        if not s.header.is_linked_to_previous:
            say("header", repr("".join(p.text for p in s.header.paragraphs)))
            say("header paragraphs", len(s.header.paragraphs))
    outline = {}
    for st in d.styles.element.findall(qn("w:style")):
        lvl = st.find(f"{qn('w:pPr')}/{qn('w:outlineLvl')}")
        if lvl is not None:
            outline[st.get(qn("w:styleId"))] = lvl.get(qn("w:val"))
    body = d.element.body
    for p in body.iter(qn("w:p")):
        ppr = p.find(qn("w:pPr"))
        style = ppr.find(qn("w:pStyle")).get(qn("w:val")) if ppr is not None and ppr.find(qn("w:pStyle")) is not None else None
        if style in outline:
            say("heading", repr(run_text(p)), "outline", outline[style])
        num = ppr.find(qn("w:numPr")) if ppr is not None else None
        if num is not None:
            nid = num.find(qn("w:numId")).get(qn("w:val"))
            say("numbered", repr(run_text(p)), "num", nid)
        begins = len([f for f in p.iter(qn("w:fldChar")) if f.get(qn("w:fldCharType")) == "begin"])
        ends = len([f for f in p.iter(qn("w:fldChar")) if f.get(qn("w:fldCharType")) == "end"])
        if begins or ends:
            instr = "".join(i.text or "" for i in p.iter(qn("w:instrText"))).strip()
            say("field", repr(run_text(p)), f"begin {begins} end {ends}", repr(instr))
        for h in p.iter(qn("w:hyperlink")):
            say("hyperlink", repr(run_text(h)))
        for tag, kind in ((qn("w:del"), "deleted"), (qn("w:ins"), "inserted")):
            for c in p.iter(tag):
                say(kind, repr(run_text(c)), "by", c.get(qn("w:author")))
        for r in p.iter(qn("w:r")):
            f = r.find(f"{qn('w:rPr')}/{qn('w:rFonts')}")
            if f is not None and run_text(r).strip():
                say("font", f.get(qn("w:ascii")), repr(run_text(r)[:12]))
            rs = r.find(f"{qn('w:rPr')}/{qn('w:rStyle')}")
            if rs is not None and run_text(r).strip():
                say("run style", rs.get(qn("w:val")), repr(run_text(r)))
        tabs = ppr.find(f"{qn('w:tabs')}") if ppr is not None else None
        if tabs is not None:
            say("tabs", repr("".join(run_text(r) for r in p.findall(qn("w:r")))), [f"{t.get(qn('w:val'))} {t.get(qn('w:leader')) or 'none'} {t.get(qn('w:pos'))}"
                                            for t in tabs.findall(qn("w:tab"))])
    # Bookmarks: the text between each start and its end, in document order.
    marks, text, opened = {}, [], {}
    for el in body.iter():
        if el.tag == qn("w:bookmarkStart"):
            opened[el.get(qn("w:id"))] = (el.get(qn("w:name")), len("".join(text)))
        elif el.tag == qn("w:bookmarkEnd") and el.get(qn("w:id")) in opened:
            n, at = opened.pop(el.get(qn("w:id")))
            say("bookmark", n, repr("".join(text)[at:]))
        elif el.tag == qn("w:t"):
            text.append(el.text or "")
    numbering = z.read("word/numbering.xml").decode() if "word/numbering.xml" in z.namelist() else ""
    for m in re.finditer(r'<w:num w:numId="(\d+)"><w:abstractNumId w:val="(\d+)"/>', numbering):
        a = re.search(r'<w:abstractNum w:abstractNumId="%s".*?<w:lvlText w:val="([^"]*)"' % m.group(2), numbering)
        if a:
            say("level", "num", m.group(1), "text", repr(a.group(1)))
    for t in d.tables:
        say("table", f"{len(t.rows)} rows", f"grid {len(t._tbl.tblGrid.findall(qn('w:gridCol')))}")
        for i, tr in enumerate(t._tbl.findall(qn("w:tr"))):
            cells = []
            for tc in tr.findall(qn("w:tc")):
                pr = tc.find(qn("w:tcPr"))
                span = pr.find(qn("w:gridSpan")) if pr is not None else None
                vm = pr.find(qn("w:vMerge")) if pr is not None else None
                borders = pr.find(qn("w:tcBorders")) if pr is not None else None
                shd = pr.find(qn("w:shd")) if pr is not None else None
                # The cell's own paragraphs (a nested table's are among them once converted).
                cells.append("|".join(filter(None, (run_text(q) for q in tc.findall(qn("w:p")))))
                             + (f"/fill {shd.get(qn('w:fill'))}" if shd is not None else "")
                             + (f"/span{span.get(qn('w:val'))}" if span is not None else "")
                             + (f"/v{vm.get(qn('w:val')) or 'continue'}" if vm is not None else "")
                             + ("/lines" if borders is not None and len(borders) >= 4 else ""))
            say("row", i, cells)
    for part, tag in (("word/footnotes.xml", "w:footnote"), ("word/endnotes.xml", "w:endnote")):
        if part in z.namelist():
            xml = z.read(part).decode()
            notes = [m for m in re.findall(r'<%s w:id="(\d+)"' % tag, xml) if int(m) > 0]
            say(tag[2:] + "s", len(notes))
    say("media", len([n for n in z.namelist() if n.startswith("word/media/")]))
