"""Writes the workbooks of the conditional-format and overlay suites into the folder given.

cf.xlsx: one column per rule kind over the values 1..10 (cell rule, colour scale, data bar,
icon set, two formula rules, text rules, top three, a whole-column rule, a left-aligned number).
overlays.xlsx: a column chart, a line chart and sparklines over a small table; a second sheet
holding only a picture.
openpyxl.xlsx: the same kind of chart and a picture as openpyxl writes them, its drawing parts in the
default namespace instead of under the usual prefix.
"""
import sys

import openpyxl
import xlsxwriter
from openpyxl.chart import BarChart, Reference
from openpyxl.drawing.image import Image

out = sys.argv[1]

wb = xlsxwriter.Workbook(out + "/cf.xlsx")
ws = wb.add_worksheet("CF")
red = wb.add_format({"bg_color": "#FF0000"})
blue = wb.add_format({"bg_color": "#0000FF"})
yellow = wb.add_format({"bg_color": "#FFFF00"})
green = wb.add_format({"bg_color": "#00FF00", "font_color": "#FFFFFF", "bold": True})
grey = wb.add_format({"bg_color": "#808080"})
left = wb.add_format({"align": "left"})
for r in range(10):
    for c in range(9):
        ws.write_number(r, c, r + 1)
    ws.write_string(r, 6, ["ab", "xaby", "c", "c", "d", "e", "f", "g", "h", "i"][r])
ws.write_number(0, 9, 42, left)
ws.write_number(1, 9, 42)
ws.conditional_format("A1:A10", {"type": "cell", "criteria": ">", "value": 5, "format": red})
ws.conditional_format("B1:B10", {"type": "2_color_scale", "min_color": "#FF0000", "max_color": "#00FF00"})
ws.conditional_format("C1:C10", {"type": "data_bar", "bar_color": "#638EC6"})
ws.conditional_format("D1:D10", {"type": "icon_set", "icon_style": "3_arrows"})
ws.conditional_format("E1:E10", {"type": "formula", "criteria": "=$A1>5", "format": blue})
ws.conditional_format("F1:F10", {"type": "formula", "criteria": "=MOD(ROW(),2)=0", "format": yellow})
ws.conditional_format("G1:G10", {"type": "text", "criteria": "containing", "value": "ab", "format": green})
ws.conditional_format("G1:G10", {"type": "duplicate", "format": grey})
ws.conditional_format("H1:H10", {"type": "top", "value": 3, "format": red})
ws.conditional_format("I1:I1048576", {"type": "cell", "criteria": ">=", "value": 9, "format": blue})
wb.close()

wb = xlsxwriter.Workbook(out + "/overlays.xlsx")
ws = wb.add_worksheet("Data")
rows = [["Q1", 10, 4], ["Q2", 40, 8], ["Q3", 30, 12], ["Q4", 20, 16]]
for i, row in enumerate(rows):
    ws.write_row(i + 1, 0, row)
ws.write_row(0, 0, ["Quarter", "North", "South"])
col = wb.add_chart({"type": "column"})
col.add_series({"name": "North", "categories": "=Data!$A$2:$A$5", "values": "=Data!$B$2:$B$5"})
col.add_series({"name": "South", "categories": "=Data!$A$2:$A$5", "values": "=Data!$C$2:$C$5"})
ws.insert_chart("E2", col, {"x_scale": 0.6, "y_scale": 0.6})
line = wb.add_chart({"type": "line"})
line.add_series({"values": "=Data!$B$2:$B$5"})
ws.insert_chart("E14", line, {"x_scale": 0.6, "y_scale": 0.6})
for r in range(7, 10):
    ws.write_row(r, 0, [[1, 5, 2, 8, 3], [3, -2, 4, -1, 5], [5, 4, 3, 2, 1]][r - 7])
ws.set_column("G:G", 20)
ws.add_sparkline("G8", {"range": "Data!A8:E8", "markers": True})
ws.add_sparkline("G9", {"range": "Data!A9:E9", "type": "column", "negative_points": True})
ws.add_sparkline("G10", {"range": "Data!A10:E10", "type": "win_loss"})
ws.set_row(7, 30)
ws.set_row(8, 30)
ws.set_row(9, 30)
pic = wb.add_worksheet("Picture")
pic.insert_image("B2", "/usr/share/doc/python3-xlsxwriter/examples/python-200x80.png")
wb.close()

def quarters_book():
    """An openpyxl book whose sheet "Data" holds three quarters, and a bar chart of them."""
    book = openpyxl.Workbook()
    data = book.active
    data.title = "Data"
    for row in [["Quarter", "North"], ["Q1", 10], ["Q2", 40], ["Q3", 30]]:
        data.append(row)
    bar = BarChart()
    bar.add_data(Reference(data, min_col=2, min_row=1, max_row=4), titles_from_data=True)
    bar.set_categories(Reference(data, min_col=1, min_row=2, max_row=4))
    return book, data, bar


book, ws, bar = quarters_book()
ws.add_chart(bar, "D2")
pic = book.create_sheet("Picture")
pic["A1"] = "x"
pic.add_image(Image("/usr/share/doc/python3-xlsxwriter/examples/python-200x80.png"), "B3")
book.save(out + "/openpyxl.xlsx")

# The chart on a sheet of its own, opened first; its values on the data sheet.
book, data, bar = quarters_book()
book.create_sheet("Chart").add_chart(bar, "B2")
book.active = 1
book.save(out + "/cross_sheet.xlsx")
