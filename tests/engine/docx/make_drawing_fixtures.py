"""Writes the drawing test fixtures into the directory given: pictures in the five raster
formats (PIL), a DOCX with inline pictures in body and header (python-docx), chart parts written
by xlsxwriter and openpyxl, and a DOCX that carries those charts, an anchored picture and an
anchored text box in its body (the chart parts put into the package with zipfile)."""
import io
import os
import sys
import zipfile

from PIL import Image
import docx
from docx.shared import Inches
import openpyxl
from openpyxl.chart import BarChart, LineChart, Reference
from openpyxl.chart.trendline import Trendline
import xlsxwriter

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# 40 x 30: left half red, right half blue, so orientation and size are both checked.
img = Image.new("RGB", (40, 30), (0, 0, 255))
for x in range(20):
    for y in range(30):
        img.putpixel((x, y), (255, 0, 0))
files = {
    "pic.png": dict(format="PNG"),
    "pic.jpg": dict(format="JPEG", quality=95),
    "pic-progressive.jpg": dict(format="JPEG", quality=95, progressive=True),
    "pic.gif": dict(format="GIF"),
    "pic.bmp": dict(format="BMP"),
    "pic.tif": dict(format="TIFF"),
}
for name, kw in files.items():
    img.save(os.path.join(out, name), **kw)

d = docx.Document()
d.add_paragraph("pictures")
for name in files:
    d.add_picture(os.path.join(out, name), width=Inches(1.0))
d.sections[0].header.paragraphs[0].add_run().add_picture(os.path.join(out, "pic.png"), width=Inches(0.5))
d.save(os.path.join(out, "inline.docx"))

# Charts from xlsxwriter.
wb = xlsxwriter.Workbook(os.path.join(out, "xw.xlsx"))
ws = wb.add_worksheet()
ws.write_column("A1", ["North", "South", "East", "West"])
ws.write_column("B1", [10, 40, 25, 5])
ws.write_column("C1", [20, 30, 15, 35])
for kind in ("column", "line", "pie"):
    ch = wb.add_chart({"type": kind})
    ch.add_series({"name": "Sales", "categories": "=Sheet1!$A$1:$A$4", "values": "=Sheet1!$B$1:$B$4"})
    if kind != "pie":
        ch.add_series({"name": "Costs", "categories": "=Sheet1!$A$1:$A$4", "values": "=Sheet1!$C$1:$C$4"})
    ch.set_title({"name": kind.title() + " chart"})
    ws.insert_chart("E2", ch)
wb.close()

# A chart with a trendline from openpyxl.
wb2 = openpyxl.Workbook()
s = wb2.active
for row in [("x", "y"), ("a", 3), ("b", 5), ("c", 9), ("d", 11)]:
    s.append(row)
bar = BarChart()
bar.title = "Trend"
bar.add_data(Reference(s, min_col=2, min_row=1, max_row=5), titles_from_data=True)
bar.set_categories(Reference(s, min_col=1, min_row=2, max_row=5))
bar.series[0].trendline = Trendline(trendlineType="linear")
s.add_chart(bar, "D2")
wb2.save(os.path.join(out, "op.xlsx"))

charts = {}
with zipfile.ZipFile(os.path.join(out, "xw.xlsx")) as z:
    for i, kind in enumerate(("column", "line", "pie"), 1):
        charts[kind] = z.read("xl/charts/chart%d.xml" % i)
with zipfile.ZipFile(os.path.join(out, "op.xlsx")) as z:
    charts["openpyxl"] = z.read([n for n in z.namelist() if n.startswith("xl/charts/chart")][0])
for k, v in charts.items():
    open(os.path.join(out, "chart-%s.xml" % k), "wb").write(v)

# A DOCX with the charts, an anchored picture and an anchored text box.
NS = ('xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" '
      'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
      'xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" '
      'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
      'xmlns:pic="http://schemas.openxmlformats.org/drawingml/2006/picture" '
      'xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" '
      'xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape" '
      'xmlns:mc="http://schemas.openxmlformats.org/markup-compatibility/2006" '
      'xmlns:v="urn:schemas-microsoft-com:vml"')


def chart_run(rid, n):
    return ('<w:r><w:drawing><wp:inline distT="0" distB="0" distL="0" distR="0">'
            '<wp:extent cx="3657600" cy="2743200"/><wp:docPr id="%d" name="Chart %d"/>'
            '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/chart">'
            '<c:chart r:id="%s"/></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>') % (n, n, rid)


anchored_pic = (
    '<w:r><w:drawing><wp:anchor distT="91440" distB="0" distL="114300" distR="114300" simplePos="0" '
    'relativeHeight="5" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">'
    '<wp:simplePos x="0" y="0"/><wp:positionH relativeFrom="page"><wp:posOffset>914400</wp:posOffset></wp:positionH>'
    '<wp:positionV relativeFrom="paragraph"><wp:posOffset>457200</wp:posOffset></wp:positionV>'
    '<wp:extent cx="914400" cy="685800"/><wp:wrapSquare wrapText="bothSides"/>'
    '<wp:docPr id="20" name="Picture 20" descr="red and blue"/>'
    '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/picture"><pic:pic>'
    '<pic:blipFill><a:blip r:embed="rIdPic"/></pic:blipFill></pic:pic></a:graphicData></a:graphic>'
    '</wp:anchor></w:drawing></w:r>')

text_box = (
    '<w:r><mc:AlternateContent><mc:Choice Requires="wps"><w:drawing>'
    '<wp:anchor distT="0" distB="0" distL="0" distR="0" simplePos="0" relativeHeight="7" behindDoc="1" '
    'locked="0" layoutInCell="1" allowOverlap="1"><wp:simplePos x="0" y="0"/>'
    '<wp:positionH relativeFrom="page"><wp:posOffset>1828800</wp:posOffset></wp:positionH>'
    '<wp:positionV relativeFrom="page"><wp:posOffset>3657600</wp:posOffset></wp:positionV>'
    '<wp:extent cx="2743200" cy="914400"/><wp:wrapNone/><wp:docPr id="31" name="Text Box 31"/>'
    '<a:graphic><a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingShape">'
    '<wps:wsp><wps:spPr><a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom>'
    '<a:solidFill><a:srgbClr val="FFFF00"/></a:solidFill>'
    '<a:ln w="25400"><a:solidFill><a:srgbClr val="FF0000"/></a:solidFill></a:ln></wps:spPr>'
    '<wps:txbx><w:txbxContent><w:p><w:r><w:t>Inside the box</w:t></w:r></w:p>'
    '<w:p><w:r><w:t>second line</w:t></w:r></w:p></w:txbxContent></wps:txbx>'
    '<wps:bodyPr anchor="ctr"/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></mc:Choice>'
    '<mc:Fallback><w:pict><v:shape style="position:absolute"><v:textbox><w:txbxContent><w:p><w:r>'
    '<w:t>Inside the box</w:t></w:r></w:p></w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback>'
    '</mc:AlternateContent></w:r>')

body = ('<w:p><w:r><w:t>charts</w:t></w:r></w:p>'
        '<w:p>' + chart_run("rIdC1", 11) + '</w:p><w:p>' + chart_run("rIdC2", 12) + '</w:p>'
        '<w:p>' + chart_run("rIdC3", 13) + '</w:p><w:p>' + chart_run("rIdC4", 14) + '</w:p>'
        '<w:p><w:r><w:t>before </w:t></w:r>' + anchored_pic + '<w:r><w:t>after</w:t></w:r></w:p>'
        '<w:p>' + text_box + '<w:r><w:t>below the box</w:t></w:r></w:p>')
document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document ' + NS + '><w:body>' + body +
            '<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" w:bottom="1440" '
            'w:left="1440" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr></w:body></w:document>')

base = docx.Document()
buf = io.BytesIO()
base.save(buf)
with zipfile.ZipFile(io.BytesIO(buf.getvalue())) as src, \
        zipfile.ZipFile(os.path.join(out, "drawings.docx"), "w", zipfile.ZIP_DEFLATED) as dst:
    for item in src.infolist():
        data = src.read(item.filename)
        if item.filename == "word/document.xml":
            data = document.encode()
        elif item.filename == "word/_rels/document.xml.rels":
            extra = ''.join(
                '<Relationship Id="rIdC%d" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" '
                'Target="charts/chart%d.xml"/>' % (i, i) for i in range(1, 5))
            extra += ('<Relationship Id="rIdPic" Type="http://schemas.openxmlformats.org/officeDocument/2006/'
                      'relationships/image" Target="media/pic.png"/>')
            data = data.decode().replace("</Relationships>", extra + "</Relationships>").encode()
        dst.writestr(item, data)
    for i, kind in enumerate(("column", "line", "pie", "openpyxl"), 1):
        dst.writestr("word/charts/chart%d.xml" % i, charts[kind])
    dst.write(os.path.join(out, "pic.png"), "word/media/pic.png")
print("ok")
