# Workbooks of formulas as two common writers leave them: openpyxl stores no result for a formula,
# xlsxwriter stores 0 and asks for recalculation on load. The same content in both: maths,
# statistics, text, dates, lookups through defined names, finance with a loan table, 28 number
# formats and conditional formats.
#   xlsx_peer_books.py OUTDIR   → OUTDIR/openpyxl.xlsx, OUTDIR/xlsxwriter.xlsx
import sys

import openpyxl
import xlsxwriter
from openpyxl.formatting.rule import CellIsRule, ColorScaleRule, DataBarRule
from openpyxl.workbook.defined_name import DefinedName

VND = '#,##0 "₫"'

# Sheet name → list of (cell, value or "=formula", number format or None).
SHEETS = {}
NAMES = [
    ("BangGia", "'Tra cứu'!$A$2:$C$8"),
    ("DanhSachMa", "'Tra cứu'!$A$2:$A$8"),
    ("ThueSuat", "'Tra cứu'!$F$1"),
    ("LaiSuat", "'Tài chính'!$B$2"),
]


def sheet(name, cells):
    SHEETS[name] = cells


def column(col, row0, values, fmt=None):
    return [(f"{col}{row0 + i}", v, fmt) for i, v in enumerate(values)]


# --- maths ---
nums = [12, -7.5, 3.25, 100, 0, 42, 8.125, -3, 19, 64]
coef = [2, 3, 4, 0.5, 1, 2, 3, 4, 5, 6]
maths = [("A1", "Số", None), ("B1", "Hệ số", None), ("A12", True, None)]
maths += column("A", 2, nums) + column("B", 2, coef)
maths += column("D", 2, [
    "=SUM(A2:A11)", "=AVERAGE(A2:A11)", "=ROUND(A4*3.14159,2)", "=INT(A3)", "=MOD(A2,5)", "=ABS(A3)",
    "=SQRT(A11)", "=POWER(B2,10)", "=PRODUCT(B2:B6)", "=SUMPRODUCT(A2:A6,B2:B6)", "=MAX(A2:A11)-MIN(A2:A11)",
    "=ROUNDUP(A8,1)", "=ROUNDDOWN(A8,1)", "=CEILING(A2,5)", "=FLOOR(A6+17,5)", "=PI()*2", "=EXP(1)", "=LN(A11)",
    "=LOG10(A5+1000)", "=FACT(6)", "=COMBIN(8,3)", "=GCD(48,A11)", "=LCM(4,6,B4)", "=SIGN(A3)", "=TRUNC(A4)",
    "=EVEN(A4)", "=ODD(A4)", "=QUOTIENT(A5,7)", '=SUMIF(A2:A11,">10")', '=COUNTIF(A2:A11,"<0")',
    '=SUMIFS(A2:A11,B2:B11,">2",A2:A11,">0")', '=AVERAGEIF(B2:B11,">=3",A2:A11)', '=COUNTIFS(A2:A11,">0",B2:B11,"<4")',
    "=ROUND(D3,3)", "=A2^2+A4/4", "=(A2+A3)*B2%", '=IF(A3<0,"âm","dương")', "=AND(A2>0,B2>0)", "=OR(A3>0,A5>0)",
    "=NOT(D39)", "=D2*2", '=IF(A12,"có","không")', "=D42/D21", "=MIN(D2:D36)",
])
maths += [("E2", "=D2+D3", "0.00"), ("E3", "=D3", "0.000"), ("E4", "=D17", "0.0000")]
sheet("Toán", maths)

# --- statistics ---
data = [23, 45, 12, 67, 34, 89, 21, 45, 56, 78, 90, 11, 45, 33, 62, 28, 71, 49, 38, 55]
other = [12, 30, 8, 44, 25, 60, 15, 29, 40, 52, 61, 9, 33, 22, 41, 20, 50, 35, 26, 37]
stats = [("A1", "Điểm", None), ("B1", "Giờ học", None)] + column("A", 2, data) + column("B", 2, other)
stats += column("D", 2, [
    "=MEDIAN(A2:A21)", "=STDEV(A2:A21)", "=STDEVP(A2:A21)", "=VAR(A2:A21)", "=VARP(A2:A21)", "=LARGE(A2:A21,3)",
    "=SMALL(A2:A21,2)", "=RANK(A5,A2:A21)", "=PERCENTILE(A2:A21,0.9)", "=QUARTILE(A2:A21,1)",
    "=CORREL(A2:A21,B2:B21)", "=SLOPE(B2:B21,A2:A21)", "=INTERCEPT(B2:B21,A2:A21)", "=GEOMEAN(B2:B11)",
    "=HARMEAN(B2:B11)", "=AVEDEV(A2:A21)", "=DEVSQ(A2:A21)", "=COUNT(A2:B21)", "=COUNTA(A1:B21)", "=MODE(A2:A21)",
    "=MAXA(A2:A21)", "=MINA(A2:A21)", "=SUBTOTAL(9,A2:A21)", "=SUBTOTAL(1,B2:B21)",
], "0.00")
stats += [("E2", "=AVERAGE(A2:A21)", None), ("E3", "=D3/D2", "0.00%")]
sheet("Thống kê", stats)

# --- text ---
texts = ["Nguyễn Văn An", "  trần   thị bình  ", "Mã-00123", "hello world", "1234.5", "Hà Nội"]
text = [("A1", "Chuỗi", None)] + column("A", 2, texts)
text += column("D", 2, [
    "=LEFT(A2,6)", "=RIGHT(A2,2)", "=MID(A2,8,3)", "=LEN(A2)", "=UPPER(A2)", "=LOWER(A7)", "=PROPER(A5)",
    "=TRIM(A3)", '=SUBSTITUTE(A5,"o","0")', '=REPLACE(A4,1,3,"SP")', '=FIND("Văn",A2)', '=SEARCH("WORLD",A5)',
    '=CONCATENATE(A7," - ",A2)', '=A7&" ("&LEN(A7)&")"', '=TEXT(A6*2,"#,##0.00")', '=REPT("*",3)',
    '=EXACT(A5,"hello world")', "=VALUE(A6)+1", '=LEFT(A4,FIND("-",A4)-1)', '=CODE("A")', "=CHAR(65)",
    '=RIGHT(A4,5)&""', "=LEN(RIGHT(A4,5))", "=T(A2)", '=UPPER(LEFT(A7,1))&LOWER(MID(A7,2,20))',
])
sheet("Văn bản", text)

# --- dates ---
dates = [("A1", "Ngày", None), ("A2", 45306, "dd/mm/yyyy"), ("A3", 45658, "dd/mm/yyyy"), ("A4", 0.6354166666666666, "hh:mm")]
dates += [
    ("D2", "=DATE(2024,2,29)", "dd/mm/yyyy"), ("D3", "=YEAR(A2)", None), ("D4", "=MONTH(A2)", None),
    ("D5", "=DAY(A3)", None), ("D6", "=WEEKDAY(A2)", None), ("D7", "=EDATE(A2,1)", "dd/mm/yyyy"),
    ("D8", "=EOMONTH(A2,0)", "dd/mm/yyyy"), ("D9", '=DATEDIF(A2,A3,"d")', None), ("D10", '=DATEDIF(A2,A3,"m")', None),
    ("D11", "=DAYS360(A2,A3)", None), ("D12", "=NETWORKDAYS(A2,A3)", None), ("D13", "=WORKDAY(A2,10)", "dd/mm/yyyy"),
    ("D14", "=A3-A2", None), ("D15", "=TIME(9,30,0)", "hh:mm"), ("D16", "=HOUR(A4)", None), ("D17", "=MINUTE(A4)", None),
    ("D18", "=A2+30", "d mmm yyyy"), ("D19", "=A2+A4", "dd/mm/yyyy hh:mm"), ("D20", "=DATE(YEAR(A2),MONTH(A2)+13,1)", "mmmm yyyy"),
    ("D21", "=A3-A2", "0"), ("D22", "=WEEKDAY(A3,2)", None),
]
sheet("Ngày", dates)

# --- lookups through defined names ---
products = [("SP01", "Bút bi", 5000), ("SP02", "Thước kẻ", 8000), ("SP03", "Vở", 12000), ("SP04", "Sổ tay", 25000),
            ("SP05", "Bìa hồ sơ", 30000), ("SP06", "Máy tính", 350000), ("SP07", "Balo", 480000)]
look = [("A1", "Mã", None), ("B1", "Tên", None), ("C1", "Giá", None), ("E1", "Thuế", None), ("F1", 0.1, "0%")]
for i, (code, name, price) in enumerate(products):
    look += [(f"A{i + 2}", code, None), (f"B{i + 2}", name, None), (f"C{i + 2}", price, VND)]
orders = [("SP03", 4), ("SP05", 2), ("SP01", 10), ("SP07", 1)]
for i, (code, qty) in enumerate(orders):
    r = i + 11
    look += [
        (f"A{r}", code, None), (f"B{r}", qty, None), (f"C{r}", f"=VLOOKUP(A{r},BangGia,2,FALSE)", None),
        (f"D{r}", f"=VLOOKUP(A{r},BangGia,3,FALSE)*B{r}", VND), (f"E{r}", f"=D{r}*(1+ThueSuat)", VND),
        (f"F{r}", f"=INDEX(BangGia,MATCH(A{r},DanhSachMa,0),2)", None), (f"G{r}", f"=MATCH(A{r},DanhSachMa,0)", None),
    ]
look += [
    ("E16", "=SUM(E11:E14)", VND), ("A18", '=HLOOKUP("Giá",A1:C8,3,FALSE)', VND), ("A19", "=LOOKUP(26000,C2:C8,B2:B8)", None),
    ("A20", '=CHOOSE(2,"một","hai","ba")', None), ("A21", '=IFERROR(VLOOKUP("XX",BangGia,2,FALSE),"không có")', None),
    ("A22", "=COUNT(BangGia)", None), ("A23", "=SUMIF(C2:C8,\">10000\")", VND), ("A24", "=ThueSuat*100", None),
]
sheet("Tra cứu", look)

# --- finance and a loan table ---
fin = [
    ("A1", "Khoản vay", None), ("B1", 500000000, VND), ("A2", "Lãi suất năm", None), ("B2", 0.09, "0.00%"),
    ("A3", "Số kỳ", None), ("B3", 60, None), ("A5", "Trả góp", None), ("B5", "=PMT(LaiSuat/12,B3,-B1)", VND),
    ("A6", "FV", None), ("B6", "=FV(0.05/12,120,-1000000)", VND), ("A7", "PV", None), ("B7", "=PV(0.08,10,-2000000)", VND),
    ("A8", "NPER", None), ("B8", "=NPER(0.01,-100000,3000000)", "0.00"), ("A9", "RATE", None),
    ("B9", "=RATE(36,-1000000,30000000)", "0.00%"), ("A10", "NPV", None), ("B10", "=NPV(0.1,D2:D6)", VND),
    ("A11", "IRR", None), ("B11", "=IRR(D1:D6)", "0.00%"), ("A12", "MIRR", None), ("B12", "=MIRR(D1:D6,0.1,0.12)", "0.00%"),
    ("D1", -1000000, VND), ("D2", 200000, VND), ("D3", 300000, VND), ("D4", 400000, VND), ("D5", 250000, VND), ("D6", 150000, VND),
    ("A14", "Kỳ", None), ("B14", "Dư nợ đầu kỳ", None), ("C14", "Trả góp", None), ("D14", "Tiền lãi", None),
    ("E14", "Tiền gốc", None), ("F14", "Dư nợ cuối kỳ", None),
]
for k in range(60):
    r = 15 + k
    fin += [
        (f"A{r}", 1 if k == 0 else f"=A{r - 1}+1", None), (f"B{r}", "=B1" if k == 0 else f"=F{r - 1}", VND),
        (f"C{r}", "=$B$5", VND), (f"D{r}", f"=B{r}*LaiSuat/12", VND), (f"E{r}", f"=C{r}-D{r}", VND),
        (f"F{r}", f"=ROUND(B{r}-E{r},0)", VND),
    ]
fin += [("A76", "Tổng lãi", None), ("D76", "=SUM(D15:D74)", VND), ("E76", "=SUM(E15:E74)", VND)]
sheet("Tài chính", fin)

# --- 28 number formats, each on a constant and on a formula of it ---
formats = [
    ("0", 1234.567), ("0.00", 1234.567), ("#,##0", 1234567.8), ("#,##0.00", -1234.5), ("0%", 0.256), ("0.00%", 0.03125),
    ("0.00E+00", 123456.789), ("# ?/?", 3.75), ("# ??/??", 2.3125), ("dd/mm/yyyy", 45306), ("d-mmm-yy", 45306),
    ("mmmm yyyy", 45306), ("h:mm", 0.75), ("h:mm:ss AM/PM", 0.5625), ("[h]:mm:ss", 1.5), (VND, 1500000),
    ('"€"#,##0.00', 99.5), ('"$"#,##0.00', -42.25), ('_(* #,##0.00_);_(* \\(#,##0.00\\);_(* "-"??_);_(@_)', 1234.5),
    ("@", 77), ("000000", 123), ("#,##0;[Red]-#,##0", -5000), ("#,##0;(#,##0)", -5000), ("0.0", 9.96),
    ("#,##0.000", 0.0005), ("yyyy-mm-dd", 45306), ("dddd, d mmmm yyyy", 45306), ('0.00;-0.00;"không"', 0),
]
fmt_rows = [("A1", "Giá trị", None), ("B1", "Công thức", None), ("C1", "Mã định dạng", None)]
for i, (code, value) in enumerate(formats):
    r = i + 2
    fmt_rows += [(f"A{r}", value, code), (f"B{r}", f"=A{r}*1", code), (f"C{r}", code, None)]
sheet("Định dạng", fmt_rows)

# --- conditional formats over computed values ---
cf = [("A1", "Bảng điểm", None)]
for r in range(2, 12):
    for c, col in enumerate("ABCDE"):
        cf.append((f"{col}{r}", f"=MOD(ROW()*7+COLUMN()*13,50)-10", None))
    cf.append((f"F{r}", f"=SUM(A{r}:E{r})", None))
sheet("Điều kiện", cf)


def write_openpyxl(path):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for name, cells in SHEETS.items():
        ws = wb.create_sheet(name)
        for ref, value, fmt in cells:
            ws[ref] = value
            if fmt:
                ws[ref].number_format = fmt
        ws.column_dimensions["A"].width = 18
        for col in "BCDEF":
            ws.column_dimensions[col].width = 16
    for name, ref in NAMES:
        wb.defined_names.append(DefinedName(name=name, attr_text=ref))
    ws = wb["Điều kiện"]
    ws.conditional_formatting.add("A2:E11", ColorScaleRule(start_type="min", start_color="F8696B", mid_type="percentile",
                                                            mid_value=50, mid_color="FFEB84", end_type="max", end_color="63BE7B"))
    ws.conditional_formatting.add("F2:F11", DataBarRule(start_type="min", end_type="max", color="638EC6"))
    ws.conditional_formatting.add("F2:F11", CellIsRule(operator="greaterThan", formula=["100"], font=openpyxl.styles.Font(bold=True)))
    wb.save(path)


def write_xlsxwriter(path):
    wb = xlsxwriter.Workbook(path)
    formats = {}

    def fmt(code):
        if code is None:
            return None
        if code not in formats:
            formats[code] = wb.add_format({"num_format": code})
        return formats[code]

    for name, cells in SHEETS.items():
        ws = wb.add_worksheet(name)
        ws.set_column("A:A", 18)
        ws.set_column("B:F", 16)
        for ref, value, code in cells:
            if isinstance(value, str) and value.startswith("="):
                ws.write_formula(ref, value, fmt(code))
            elif isinstance(value, str):
                ws.write_string(ref, value, fmt(code))
            else:
                ws.write(ref, value, fmt(code))
    for name, ref in NAMES:
        wb.define_name(name, "=" + ref)
    ws = wb.get_worksheet_by_name("Điều kiện")
    ws.conditional_format("A2:E11", {"type": "3_color_scale", "min_color": "#F8696B", "mid_color": "#FFEB84",
                                     "max_color": "#63BE7B"})
    ws.conditional_format("F2:F11", {"type": "data_bar", "bar_color": "#638EC6"})
    ws.conditional_format("F2:F11", {"type": "cell", "criteria": ">", "value": 100, "format": wb.add_format({"bold": True})})
    wb.close()


if __name__ == "__main__":
    out = sys.argv[1]
    write_openpyxl(f"{out}/openpyxl.xlsx")
    write_xlsxwriter(f"{out}/xlsxwriter.xlsx")
