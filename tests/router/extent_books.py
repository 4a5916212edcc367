"""Writes, with openpyxl, the workbooks whose extent is checked against their painted tiles.

sizes.xlsx: 150 rows of six columns; rows of custom height (tall, short), a hidden row, a row
made tall by a wrapped text, a hidden column and columns of custom width.
edge_merge.xlsx: a merge that starts on the last stored cell and reaches past it.
picture_past.xlsx: a picture anchored below and right of the cells.
chart_past.xlsx: a chart anchored below and right of the cells.
picture_only.xlsx: a sheet holding nothing but a picture.

Beside each workbook, NAME.json holds what openpyxl reads back of it: the custom row heights in
points, the hidden rows and columns, the custom column widths in characters.
"""
import json
import sys

import openpyxl
from openpyxl.chart import BarChart, Reference
from openpyxl.drawing.image import Image
from openpyxl.styles import Alignment
from PIL import Image as PILImage

out = sys.argv[1]


def picture():
    path = out + "/dot.png"
    PILImage.new("RGB", (40, 30), (200, 30, 30)).save(path)
    return Image(path)


def table(ws, rows, cols):
    for r in range(1, rows + 1):
        for c in range(1, cols + 1):
            ws.cell(row=r, column=c, value=r * 100 + c if c % 2 else f"r{r}c{c}")


def save(wb, name):
    wb.save(f"{out}/{name}.xlsx")
    back = openpyxl.load_workbook(f"{out}/{name}.xlsx").active
    facts = {"heights": {}, "hidden_rows": [], "widths": {}, "hidden_cols": []}
    for r, d in back.row_dimensions.items():
        if d.hidden:
            facts["hidden_rows"].append(r)
        elif d.height is not None:
            facts["heights"][str(r)] = d.height
    for letter, d in back.column_dimensions.items():
        index = openpyxl.utils.column_index_from_string(letter)
        if d.hidden:
            facts["hidden_cols"].append(index)
        elif d.customWidth:
            facts["widths"][str(index)] = d.width
    with open(f"{out}/{name}.json", "w") as f:
        json.dump(facts, f)


wb = openpyxl.Workbook()
ws = wb.active
table(ws, 150, 6)
ws.row_dimensions[3].height = 30
ws.row_dimensions[50].height = 8
ws.row_dimensions[149].height = 45
ws.row_dimensions[10].hidden = True
ws.column_dimensions["B"].width = 25
ws.column_dimensions["E"].width = 3
ws.column_dimensions["C"].hidden = True
ws["A120"] = "một hai ba bốn năm sáu bảy tám chín mười mười một mười hai mười ba"
ws["A120"].alignment = Alignment(wrap_text=True)
save(wb, "sizes")

wb = openpyxl.Workbook()
ws = wb.active
table(ws, 40, 4)
ws.merge_cells("D40:G45")
save(wb, "edge_merge")

wb = openpyxl.Workbook()
ws = wb.active
table(ws, 10, 3)
ws.add_image(picture(), "H30")
save(wb, "picture_past")

wb = openpyxl.Workbook()
ws = wb.active
table(ws, 10, 3)
chart = BarChart()
chart.add_data(Reference(ws, min_col=1, min_row=1, max_row=10))
ws.add_chart(chart, "F20")
save(wb, "chart_past")

wb = openpyxl.Workbook()
ws = wb.active
ws.add_image(picture(), "C4")
save(wb, "picture_only")
