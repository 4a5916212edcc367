#!/usr/bin/env python3
"""Writes two flat ODP decks (16:9 and 4:3: shapes, a gradient, rotation, a table with merged
cells, a picture, notes and slide numbers) and has LibreOffice save both as PPTX in one call.
The PPTX files are the committed peer-made fixtures under tests/fixtures/pptx/."""
import base64, os, shutil, struct, subprocess, sys, tempfile, zlib

def png(w, h):
    rows = b''
    for y in range(h):
        rows += b'\0' + b''.join(bytes((x * 255 // w, y * 255 // h, 128)) for x in range(w))
    def chunk(t, d):
        return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))

NS = ('xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
      'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
      'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
      'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
      'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
      'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
      'xmlns:xlink="http://www.w3.org/1999/xlink" '
      'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
      'xmlns:presentation="urn:oasis:names:tc:opendocument:xmlns:presentation:1.0"')

def notes(text):
    return ('<presentation:notes><draw:frame presentation:class="notes" svg:x="2cm" svg:y="14cm" '
            'svg:width="17cm" svg:height="8cm"><draw:text-box><text:p>%s</text:p></draw:text-box>'
            '</draw:frame></presentation:notes>' % text)

def deck(width_cm, height_cm):
    pic = base64.b64encode(png(48, 32)).decode()
    w, h = width_cm, height_cm
    cell = lambda t, extra='': '<table:table-cell%s><text:p>%s</text:p></table:table-cell>' % (extra, t)
    slides = [
        # 1: shapes with solid fills, an outline, an ellipse, a rotated rectangle
        ('<draw:page draw:name="s1" draw:master-page-name="Default">'
        '<draw:frame draw:style-name="title" svg:x="1cm" svg:y="0.5cm" svg:width="%gcm" svg:height="2cm">'
        '<draw:text-box><text:p>Shapes and colours</text:p></draw:text-box></draw:frame>'
        '<draw:custom-shape draw:style-name="blue" svg:x="1cm" svg:y="3.5cm" svg:width="6cm" svg:height="3cm">'
        '<text:p>Blue box</text:p><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="rectangle"/></draw:custom-shape>'
        '<draw:custom-shape draw:style-name="orange" svg:x="9cm" svg:y="3.5cm" svg:width="5cm" svg:height="4cm">'
        '<text:p>Round</text:p><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="ellipse"/></draw:custom-shape>'
        '<draw:custom-shape draw:style-name="green" svg:width="5cm" svg:height="2cm" '
        'draw:transform="rotate(0.5235987756) translate(3cm, 11cm)">'
        '<text:p>Tilted</text:p><draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="rectangle"/></draw:custom-shape>'
        '<draw:frame svg:x="%gcm" svg:y="%gcm" svg:width="3cm" svg:height="1cm"><draw:text-box>'
        '<text:p>Slide <text:page-number>1</text:page-number></text:p></draw:text-box></draw:frame>'
        + notes('First notes') + '</draw:page>') % (w - 2, w - 4, h - 1.5),
        # 2: a gradient and a picture
        ('<draw:page draw:name="s2" draw:master-page-name="Default">'
        '<draw:frame draw:style-name="title" svg:x="1cm" svg:y="0.5cm" svg:width="%gcm" svg:height="2cm">'
        '<draw:text-box><text:p>Gradient and picture</text:p></draw:text-box></draw:frame>'
        '<draw:custom-shape draw:style-name="grad" svg:x="1cm" svg:y="3.5cm" svg:width="8cm" svg:height="5cm">'
        '<draw:enhanced-geometry svg:viewBox="0 0 21600 21600" draw:type="rectangle"/></draw:custom-shape>'
        '<draw:frame svg:x="11cm" svg:y="3.5cm" svg:width="6cm" svg:height="4cm"><draw:image>'
        '<office:binary-data>%s</office:binary-data></draw:image></draw:frame>'
        '<draw:frame svg:x="%gcm" svg:y="%gcm" svg:width="3cm" svg:height="1cm"><draw:text-box>'
        '<text:p>Slide <text:page-number>2</text:page-number></text:p></draw:text-box></draw:frame>'
        + notes('Second notes') + '</draw:page>') % (w - 2, pic, w - 4, h - 1.5),
        # 3: a table with merged cells, bullets
        ('<draw:page draw:name="s3" draw:master-page-name="Default">'
        '<draw:frame draw:style-name="title" svg:x="1cm" svg:y="0.5cm" svg:width="%gcm" svg:height="2cm">'
        '<draw:text-box><text:p>Table and list</text:p></draw:text-box></draw:frame>'
        '<draw:frame svg:x="1cm" svg:y="3.5cm" svg:width="12cm" svg:height="4.5cm"><table:table>'
        '<table:table-column/><table:table-column/><table:table-column/>'
        '<table:table-row>' + cell('Merged head', ' table:number-columns-spanned="2"') +
        '<table:covered-table-cell/>' + cell('Third') + '</table:table-row>'
        '<table:table-row>' + cell('Alpha') + cell('Beta') + cell('Gamma') + '</table:table-row>'
        '<table:table-row>' + cell('One') + cell('Two') + cell('Three') + '</table:table-row>'
        '</table:table></draw:frame>'
        '<draw:frame svg:x="14cm" svg:y="3.5cm" svg:width="%gcm" svg:height="6cm"><draw:text-box>'
        '<text:list><text:list-item><text:p>First point</text:p></text:list-item>'
        '<text:list-item><text:p>Second point</text:p></text:list-item></text:list>'
        '</draw:text-box></draw:frame>'
        + notes('Third notes') + '</draw:page>') % (w - 2, w - 15),
    ]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<office:document %s office:version="1.2" '
            'office:mimetype="application/vnd.oasis.opendocument.presentation">'
            '<office:styles>'
            '<draw:gradient draw:name="g1" draw:style="linear" draw:start-color="#c9211e" '
            'draw:end-color="#2a6099" draw:angle="900" draw:border="0%%"/>'
            '<style:style style:name="blue" style:family="graphic"><style:graphic-properties draw:fill="solid" '
            'draw:fill-color="#2a6099" draw:stroke="solid" svg:stroke-color="#000000" svg:stroke-width="0.1cm"/>'
            '<style:text-properties fo:color="#ffffff" fo:font-size="20pt"/></style:style>'
            '<style:style style:name="orange" style:family="graphic"><style:graphic-properties draw:fill="solid" '
            'draw:fill-color="#ff8000" draw:stroke="none"/><style:text-properties fo:font-size="20pt"/></style:style>'
            '<style:style style:name="green" style:family="graphic"><style:graphic-properties draw:fill="solid" '
            'draw:fill-color="#3faf46" draw:stroke="none"/><style:text-properties fo:font-size="18pt"/></style:style>'
            '<style:style style:name="grad" style:family="graphic"><style:graphic-properties draw:fill="gradient" '
            'draw:fill-gradient-name="g1" draw:stroke="none"/></style:style>'
            '<style:style style:name="title" style:family="graphic"><style:graphic-properties draw:fill="none" '
            'draw:stroke="none"/><style:text-properties fo:font-size="32pt" fo:font-weight="bold"/></style:style>'
            '</office:styles>'
            '<office:automatic-styles><style:page-layout style:name="pl"><style:page-layout-properties '
            'fo:margin-top="0cm" fo:margin-bottom="0cm" fo:margin-left="0cm" fo:margin-right="0cm" '
            'fo:page-width="%gcm" fo:page-height="%gcm" style:print-orientation="landscape"/></style:page-layout>'
            '</office:automatic-styles>'
            '<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pl"/>'
            '</office:master-styles><office:body><office:presentation>%s</office:presentation></office:body>'
            '</office:document>' % (NS, w, h, ''.join(slides)))

def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '../../tests/fixtures/pptx')
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        names = []
        for name, w, h in (('lo-wide', 28, 15.75), ('lo-four-three', 25.4, 19.05)):
            path = os.path.join(tmp, name + '.fodp')
            with open(path, 'w', encoding='utf-8') as f:
                f.write(deck(w, h))
            names.append(path)
        subprocess.run(['soffice', '-env:UserInstallation=file://' + tmp + '/profile', '--headless',
                        '--convert-to', 'pptx:Impress MS PowerPoint 2007 XML', '--outdir', tmp] + names,
                       check=True, capture_output=True)
        for p in names:
            shutil.copy(p[:-5] + '.pptx', out)

if __name__ == '__main__':
    main()
