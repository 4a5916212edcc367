# The small documents of the look tests, each showing one place where our pages differed from
# LibreOffice's rendering of the same file. Usage: make_look_fixtures.py OUTDIR [NAME...]
# (all of them when no name is given). The expected positions in looks_test.cpp are LibreOffice's
# word boxes of these files (bench/looks/peer.sh prints them).
import io
import struct
import sys
import zipfile
import zlib

import docx
from docx.oxml import parse_xml
from docx.oxml.ns import nsdecls
from docx.shared import Inches

W = nsdecls('w')
# Drawings as Word writes them: DrawingML shapes in alternate content with a VML copy.
DRAW = nsdecls('w', 'wp', 'a', 'pic', 'r') + (
    ' xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"'
    ' xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006"'
    ' xmlns:v="urn:schemas-microsoft-com:vml" xmlns:o="urn:schemas-microsoft-com:office:office"')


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



WORDS = ('Bản tin của trường có nhiều cột chữ để thử việc dàn trang theo cột và khoảng cách giữa '
         'các đoạn văn. ')


def sect(cols='', kind='continuous'):
    return (f'<w:sectPr><w:type w:val="{kind}"/><w:pgSz w:w="12240" w:h="15840"/>'
            f'<w:pgMar w:top="1440" w:right="1440" w:bottom="1440" w:left="1440" w:header="720" '
            f'w:footer="720" w:gutter="0"/>{cols}</w:sectPr>')


def columns(path):
    # A title, a continuous section in three columns with a separator line, and text after it in
    # one column again: the columns are balanced at the section's end, the separators drawn, the
    # space after each paragraph kept inside the columns, and the last text follows on the page.
    d = base()
    para(d, run('Tiêu đề bản tin', '<w:b/><w:sz w:val="32"/>'), sect('<w:cols w:space="720"/>'))
    for k in range(9):
        para(d, run(f'{k + 1}. ' + WORDS * 2))
    para(d, run('Cuối phần ba cột. ' + WORDS),
         sect('<w:cols w:num="3" w:space="360" w:sep="1"/>'))
    para(d, run('Phần sau các cột, một cột như trước. ' + WORDS * 2))
    body_sect = d.element.body.sectPr
    body_sect.insert(0, parse_xml(f'<w:type {W} w:val="continuous"/>'))
    d.save(path)


def png_bytes(w, h, rgb):
    raw = b''.join(b'\x00' + bytes(rgb) * w for _ in range(h))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def anchor(inner, pos_h, pos_v, cx, cy, wrap, pid, z=251659264):
    return (f'<wp:anchor distT="0" distB="0" distL="114300" distR="114300" simplePos="0" '
            f'relativeHeight="{z}" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">'
            f'<wp:simplePos x="0" y="0"/>{pos_h}{pos_v}<wp:extent cx="{cx}" cy="{cy}"/>'
            f'<wp:effectExtent l="0" t="0" r="0" b="0"/>{wrap}<wp:docPr id="{pid}" name="Hình {pid}"/>'
            f'<wp:cNvGraphicFramePr/>{inner}</wp:anchor>')


def pos(axis, rel, offset=None, align=None):
    inner = f'<wp:align>{align}</wp:align>' if align else f'<wp:posOffset>{offset}</wp:posOffset>'
    return f'<wp:position{axis} relativeFrom="{rel}">{inner}</wp:position{axis}>'


def text_box(text, cx, cy):
    return ('<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
            '<wps:wsp><wps:cNvSpPr txBox="1"/><wps:spPr><a:xfrm><a:off x="0" y="0"/>'
            f'<a:ext cx="{cx}" cy="{cy}"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
            '<a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill><a:ln w="12700"><a:solidFill>'
            '<a:srgbClr val="000000"/></a:solidFill></a:ln></wps:spPr><wps:txbx><w:txbxContent>'
            f'<w:p><w:r><w:t xml:space="preserve">{text}</w:t></w:r></w:p></w:txbxContent></wps:txbx>'
            '<wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" tIns="45720" rIns="91440" '
            'bIns="45720" anchor="t" anchorCtr="0"><a:noAutofit/></wps:bodyPr></wps:wsp>'
            '</a:graphicData></a:graphic>')


def picture(rid, cx, cy, pid):
    return ('<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture">'
            f'<pic:pic><pic:nvPicPr><pic:cNvPr id="{pid}" name="anh.png"/><pic:cNvPicPr/></pic:nvPicPr>'
            f'<pic:blipFill><a:blip r:embed="{rid}"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>'
            f'<pic:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="{cx}" cy="{cy}"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></pic:spPr></pic:pic></a:graphicData></a:graphic>')


def drawing_run(anchor_xml):
    return f'<w:r><w:drawing>{anchor_xml}</w:drawing></w:r>'


def floating(path):
    # A text box placed from the page at the right with square wrap, one placed from its
    # paragraph with top-and-bottom wrap, and a photo aligned to the right margin with square
    # wrap: the boxes stand where the file puts them and the text goes around them.
    d = base()
    rid, _ = d.part.get_or_add_image(io.BytesIO(png_bytes(40, 30, (70, 110, 170))))
    square = '<wp:wrapSquare wrapText="bothSides"/>'
    para(d, run('Đoạn mở đầu trước các hộp chữ. ' + WORDS * 2))
    page_box = anchor(text_box('Hộp chữ theo trang, chữ bao quanh.', 2286000, 1371600),
                      pos('H', 'page', 4800600), pos('V', 'page', 2286000), 2286000, 1371600, square, 1)
    para(d, f'<w:r><mc:AlternateContent {DRAW}><mc:Choice Requires="wps"><w:drawing>{page_box}'
            '</w:drawing></mc:Choice></mc:AlternateContent></w:r>' + run(WORDS * 6))
    para_box = anchor(text_box('Hộp chữ theo đoạn, chữ ở trên và dưới.', 3657600, 640080),
                      pos('H', 'column', 914400), pos('V', 'paragraph', 182880), 3657600, 640080,
                      '<wp:wrapTopAndBottom/>', 2)
    para(d, f'<w:r><mc:AlternateContent {DRAW}><mc:Choice Requires="wps"><w:drawing>{para_box}'
            '</w:drawing></mc:Choice></mc:AlternateContent></w:r>' + run(WORDS * 3))
    photo = anchor(picture(rid, 1828800, 1371600, 3), pos('H', 'margin', align='right'),
                   pos('V', 'paragraph', 0), 1828800, 1371600, square, 3)
    para(d, f'<w:r {DRAW}><w:drawing>{photo}</w:drawing></w:r>' + run(WORDS * 5))
    para(d, run('Đoạn cuối cùng. ' + WORDS * 2))
    d.save(path)


def keepnext(path):
    # A heading (keep with next, 24 pt before) that no longer fits at the foot of a page starts
    # the next page at its top, without its space before; three chapters of the same.
    d = docx.Document()
    for chapter in range(1, 4):
        d.add_heading(f'Chương {chapter}', level=1)
        for k in range(13 if chapter == 1 else 12):
            d.add_paragraph(f'{chapter}.{k + 1}. ' + WORDS * 2)
    d.save(path)


def pagebreakstyle(path):
    # Styles that start a new page: one on an empty paragraph, one on a heading.
    d = base()
    styles = d.styles.element
    styles.append(parse_xml(f'<w:style {W} w:type="paragraph" w:styleId="Ngatrang"><w:name w:val="Ngắt trang"/>'
                            '<w:basedOn w:val="Normal"/><w:pPr><w:pageBreakBefore/></w:pPr></w:style>'))
    styles.append(parse_xml(f'<w:style {W} w:type="paragraph" w:styleId="Chuong"><w:name w:val="Chương"/>'
                            '<w:basedOn w:val="Normal"/><w:pPr><w:pageBreakBefore/><w:spacing w:after="240"/></w:pPr>'
                            '<w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>'))
    para(d, run('Trang một. ' + WORDS))
    para(d, '', '<w:pStyle w:val="Ngatrang"/>')
    para(d, run('Trang hai, sau đoạn trống mang kiểu ngắt trang. ' + WORDS))
    para(d, run('Chương ba'), '<w:pStyle w:val="Chuong"/>')
    para(d, run('Trang ba. ' + WORDS))
    d.save(path)


def tableheader(path):
    # A table style whose header row has a thick rule under it and whose table has none.
    d = base()
    d.styles.element.append(parse_xml(
        f'<w:style {W} w:type="table" w:styleId="Bangke"><w:name w:val="Bảng kẻ"/><w:tblPr>'
        '<w:tblCellMar><w:left w:w="108" w:type="dxa"/><w:right w:w="108" w:type="dxa"/></w:tblCellMar>'
        '</w:tblPr><w:tblStylePr w:type="firstRow"><w:rPr><w:b/></w:rPr><w:tcPr><w:tcBorders>'
        '<w:bottom w:val="single" w:sz="12" w:space="0" w:color="000000"/></w:tcBorders></w:tcPr>'
        '</w:tblStylePr></w:style>'))
    para(d, run('Bảng có kẻ dưới hàng tiêu đề:'))
    rows = [['Tên', 'Số lượng', 'Ghi chú']] + [[f'Hàng {r}', str(r * 7), 'văn bản'] for r in range(1, 6)]
    tbl = (f'<w:tbl {W}><w:tblPr><w:tblStyle w:val="Bangke"/><w:tblW w:w="0" w:type="auto"/>'
           '<w:tblLook w:val="04A0" w:firstRow="1" w:lastRow="0" w:firstColumn="1" w:lastColumn="0" '
           'w:noHBand="0" w:noVBand="1"/></w:tblPr><w:tblGrid>'
           + '<w:gridCol w:w="3120"/>' * 3 + '</w:tblGrid>')
    for row in rows:
        tbl += '<w:tr>' + ''.join(f'<w:tc><w:tcPr><w:tcW w:w="3120" w:type="dxa"/></w:tcPr><w:p>{run(c)}</w:p></w:tc>'
                                  for c in row) + '</w:tr>'
    tbl += '</w:tbl>'
    d.element.body.sectPr.addprevious(parse_xml(tbl))
    para(d, run('Dòng sau bảng.'))
    d.save(path)


def vmltextbox(path):
    # What the reader leaves out: a VML text box, a drawing shape without text and a text box in
    # the header; the document says so when it opens.
    d = base()
    para(d, run('Đoạn trước các hình.'))
    vml = (f'<w:r {DRAW}><w:pict><v:shape id="hop1" type="#_x0000_t202" style="position:absolute;'
           'margin-left:72pt;margin-top:10pt;width:200pt;height:60pt;z-index:1" strokecolor="black">'
           '<v:textbox><w:txbxContent><w:p><w:r><w:t>Hộp chữ VML</w:t></w:r></w:p></w:txbxContent>'
           '</v:textbox></v:shape></w:pict></w:r>')
    para(d, vml + run('Đoạn có hộp chữ VML.'))
    shape = anchor('<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
                   '<wps:wsp><wps:cNvSpPr/><wps:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="914400" cy="457200"/>'
                   '</a:xfrm><a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="C0504D"/>'
                   '</a:solidFill></wps:spPr><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic>',
                   pos('H', 'column', 3657600), pos('V', 'paragraph', 0), 914400, 457200, '<wp:wrapNone/>', 4)
    para(d, f'<w:r><mc:AlternateContent {DRAW}><mc:Choice Requires="wps"><w:drawing>{shape}'
            '</w:drawing></mc:Choice></mc:AlternateContent></w:r>' + run('Đoạn có hình elip không chữ.'))
    header = d.sections[0].header
    hbox = anchor(text_box('Hộp chữ ở đầu trang', 1828800, 365760), pos('H', 'page', 4572000),
                  pos('V', 'page', 228600), 1828800, 365760, '<wp:wrapNone/>', 5)
    header.paragraphs[0]._p.append(parse_xml(
        f'<w:r {DRAW}><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>{hbox}</w:drawing>'
        '</mc:Choice></mc:AlternateContent></w:r>'))
    header.paragraphs[0].add_run('Đầu trang')
    d.save(path)


def damaged(path):
    # A main document part that breaks off after its title and a paragraph: not well formed.
    d = base()
    para(d, run('Tiêu đề còn đọc được', '<w:b/><w:sz w:val="32"/>'))
    para(d, run('Đoạn thứ hai cũng đọc được.'))
    para(d, run('Đoạn bị hỏng'))
    buf = io.BytesIO()
    d.save(buf)
    src = zipfile.ZipFile(io.BytesIO(buf.getvalue()))
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for item in src.infolist():
            data = src.read(item.filename)
            if item.filename == 'word/document.xml':
                text = data.decode()
                cut = text.index('Đoạn bị hỏng')
                data = (text[:cut] + 'Đoạn bị <hỏng</w:t></w:r></w:p></w:body></w:document>').encode()
            z.writestr(item, data)


MAKERS = {'numbering': numbering, 'tabs': tabs, 'bullets': bullets, 'linefeed': linefeed,
          'titlepg': titlepg, 'mono': mono, 'columns': columns, 'floating': floating, 'keepnext': keepnext,
          'pagebreakstyle': pagebreakstyle, 'tableheader': tableheader, 'vmltextbox': vmltextbox,
          'damaged': damaged}

if __name__ == '__main__':
    out = sys.argv[1]
    for name in sys.argv[2:] or MAKERS:
        MAKERS[name](f'{out}/{name}.docx')
