# The small documents of the look tests, each showing one place where our pages differed from
# LibreOffice's rendering of the same file. Usage: make_look_fixtures.py OUTDIR [NAME...]
# (all of them when no name is given). The expected positions in looks_test.cpp are LibreOffice's
# word boxes of these files (bench/looks/peer.sh prints them).
import io
import sys
import zipfile

import docx
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls
from docx.shared import Inches

W = nsdecls('w')


def base():
    d = docx.Document()
    s = d.sections[0]
    s.left_margin = s.right_margin = s.top_margin = s.bottom_margin = Inches(1)
    body = d.element.body
    for el in list(body):
        if el is not body.sectPr:
            body.remove(el)
    return d


def para(d, inner, ppr=''):
    d.element.body.sectPr.addprevious(parse_xml(f'<w:p {W}><w:pPr>{ppr}</w:pPr>{inner}</w:p>'))


def run(text, rpr=''):
    return f'<w:r><w:rPr>{rpr}</w:rPr><w:t xml:space="preserve">{text}</w:t></w:r>'


def numpr(num, lvl=0):
    return f'<w:numPr><w:ilvl w:val="{lvl}"/><w:numId w:val="{num}"/></w:numPr>'


def save_with_numbering(d, path, lists):
    """Saves the document with word/numbering.xml replaced: lists maps a numId (also its abstract
    id) to its levels (format, text, left twips, hanging twips, font or None[, suffix])."""
    xml = f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:numbering {W}>'
    for nid, levels in lists.items():
        xml += f'<w:abstractNum w:abstractNumId="{nid}">'
        for i, (fmt, text, left, hanging, font, *suff) in enumerate(levels):
            rpr = f'<w:rPr><w:rFonts w:ascii="{font}" w:hAnsi="{font}" w:hint="default"/></w:rPr>' if font else ''
            xml += (f'<w:lvl w:ilvl="{i}"><w:start w:val="1"/><w:numFmt w:val="{fmt}"/>'
                    + (f'<w:suff w:val="{suff[0]}"/>' if suff else '') +
                    f'<w:lvlText w:val="{text}"/><w:lvlJc w:val="left"/>'
                    f'<w:pPr><w:ind w:left="{left}" w:hanging="{hanging}"/></w:pPr>{rpr}</w:lvl>')
        xml += '</w:abstractNum>'
    xml += ''.join(f'<w:num w:numId="{nid}"><w:abstractNumId w:val="{nid}"/></w:num>' for nid in lists)
    xml += '</w:numbering>'
    buf = io.BytesIO()
    d.save(buf)
    src = zipfile.ZipFile(io.BytesIO(buf.getvalue()))
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for item in src.infolist():
            z.writestr(item, xml.encode() if item.filename == 'word/numbering.xml' else src.read(item.filename))


LONG = ('Mục danh sách này đủ dài để xuống dòng, và dòng thứ hai phải bắt đầu ở lề treo '
        'của mục chứ không quay về lề trái của trang như một đoạn văn thường.')


def numbering(path):
    # A left 720 / hanging 360 list, a list whose left equals its hanging (pandoc writes 480/480),
    # numbered headings (432/432 and 576/576, as Word's heading lists have them), and a heading
    # whose label is followed by a space instead of a tab.
    d = base()
    for _ in range(2):
        para(d, run(LONG), numpr(10))
    for _ in range(2):
        para(d, run(LONG), numpr(11))
    para(d, run('Tiêu đề một'), '<w:pStyle w:val="Heading1"/>' + numpr(12, 0))
    para(d, run('Tiêu đề hai'), '<w:pStyle w:val="Heading2"/>' + numpr(12, 1))
    para(d, run('Tiêu đề ba'), '<w:pStyle w:val="Heading1"/>' + numpr(13, 0))
    para(d, run(LONG))
    save_with_numbering(d, path, {
        10: [('decimal', '%1.', 720, 360, None)],
        11: [('decimal', '%1.', 480, 480, None)],
        12: [('decimal', '%1', 432, 432, None), ('decimal', '%1.%2', 576, 576, None)],
        13: [('upperRoman', 'Phần %1.', 432, 432, None, 'space')],
    })


def tabs(path):
    # Form fields whose leader runs to a right stop at the right margin: past it (dot leader), in
    # a justified paragraph (underscore), past a right indent (hyphen); a contents line; and a
    # last line that must stay right under them.
    d = base()

    def stops(*s):
        return '<w:tabs>' + ''.join(f'<w:tab w:val="{v}" w:leader="{l}" w:pos="{p}"/>' for v, l, p in s) + '</w:tabs>'
    tab = '<w:r><w:tab/></w:r>'
    para(d, run('Kính gửi:') + tab, stops(('right', 'dot', 9400)))
    para(d, run('Họ và tên:') + tab, stops(('right', 'underscore', 9360)) + '<w:jc w:val="both"/>')
    para(d, run('Địa chỉ:') + tab, stops(('right', 'hyphen', 9360)) + '<w:ind w:right="100"/>')
    para(d, run('Chương 1. Mở đầu') + tab + run('5'), stops(('right', 'dot', 9350)))
    para(d, run('Dòng sau cùng'))
    d.save(path)


def bullets(path):
    # Bullets written as Wingdings and Symbol private-use code points, and as dingbats.
    d = base()
    for k in range(6):
        para(d, run(f'Mục {k + 1}'), numpr(20 + k))
    save_with_numbering(d, path, {
        20: [('bullet', '\uf0d8', 720, 360, 'Wingdings')],
        21: [('bullet', '\uf0fc', 720, 360, 'Wingdings')],
        22: [('bullet', '\uf0a7', 720, 360, 'Wingdings')],
        23: [('bullet', '\uf0b7', 720, 360, 'Symbol')],
        24: [('bullet', '\u2714', 720, 360, 'Segoe UI Symbol')],
        25: [('bullet', '\u27a2', 720, 360, None)],
    })


def linefeed(path):
    # Line feeds inside text elements, as pandoc's reference document writes them.
    d = base()
    para(d, '<w:r><w:t xml:space="preserve">\nTiêu đề\n</w:t></w:r>')
    para(d, '<w:r><w:t xml:space="preserve">\nĐoạn thân.\n</w:t></w:r>'
            '<w:r><w:t xml:space="preserve">\n \n</w:t></w:r>'
            '<w:r><w:t xml:space="preserve">\nTiếp.\n</w:t></w:r>')
    para(d, run('Dòng sau cùng'))
    d.save(path)


def titlepg(path):
    # A different first page without a first-page header: the first page has no header.
    d = base()
    s = d.sections[0]
    s.header.paragraphs[0].text = 'Đầu trang mặc định'
    s.different_first_page_header_footer = True
    d.add_paragraph('Trang một')
    d.add_page_break()
    d.add_paragraph('Trang hai')
    d.save(path)


def mono(path):
    # The same text in code fonts and in a serif font.
    d = base()
    for font in ('Courier New', 'Liberation Mono', 'Consolas', 'Source Code Pro', 'Times New Roman'):
        para(d, run('iiiiiiiiii|MMMMMMMMMM|', f'<w:rFonts w:ascii="{font}" w:hAnsi="{font}"/><w:sz w:val="24"/>'))
    d.save(path)


MAKERS = {'numbering': numbering, 'tabs': tabs, 'bullets': bullets, 'linefeed': linefeed,
          'titlepg': titlepg, 'mono': mono}

if __name__ == '__main__':
    out = sys.argv[1]
    for name in sys.argv[2:] or MAKERS:
        MAKERS[name](f'{out}/{name}.docx')
