#!/usr/bin/python3
"""Compares formula results of zaza-calc with Gnumeric (ssconvert --recalc) and LibreOffice
(soffice --headless) on one workbook, by hand: LibreOffice takes seconds to start, too slow for
the test suite.

    bench/calc/peer_compare.py [build/bin/zaza-calc] [formulas.txt]

formulas.txt holds one formula per line (without "="); without it the cases below are used. The
data cells are the dictionary DATA. Each line of output is marked "   " when all three agree,
"PA " when the peers agree with each other but not with zaza-calc, "XX " when the peers disagree.
"""
import csv
import io
import os
import subprocess
import sys
import tempfile

import openpyxl

DATA = {
    'A1': 0, 'A3': 7, 'A4': '9', 'A5': 10, 'A6': 'abc', 'A7': 'b',
    'B1': 1, 'B2': 'x', 'B3': 3, 'B4': 5, 'B5': 6, 'B6': 9,
    'C1': 2, 'C2': 4, 'C3': 7, 'C5': 11, 'C6': 14, 'C7': 16,
    'E1': -1000, 'E2': 't', 'E4': 400, 'E5': 500,
    'D10': 'a', 'E10': 'b', 'F10': 'c', 'G10': 'd',
    'F1': 10, 'F2': '9', 'F3': True, 'F4': 5, 'G1': 1, 'G2': 2, 'G3': 3, 'G4': 4,
    'H1': 1, 'H2': True, 'H3': 'abc', 'H4': 3, 'H5': False, 'I1': '  a \tb  ',
}

CASES = '''FIND("a","banana",3)
SEARCH("n","banana",4.9)
FIND("a","banana",0)
FIND("","abc",2)
ISERR(NA())
SUM(H1:H5)
SUM(TRUE,1)
AVERAGE(H1:H5)
COUNT(H1:H5)
COUNTIF(A1:A8,0)
COUNTIF(A1:A8,">5")
COUNTIF(A1:A8,"<>0")
COUNTIF(A1:A8,"<b")
COUNTIF(A1:A8,"")
SUMIF(A1:A8,0,C1:C8)
AVERAGEIFS(C1:C8,A1:A8,">5")
INDEX(D10:G10,1,3)
INDEX(D10:G10,3)
INDEX(B1:B6,3,2)
MINA(A1:A8)
MAXA(-1,"x")
N(DATE(5,1,1))
N(DATE(99,1,1))
N(DATE(108,1,1))
N(DATE(1899,1,1))
TRIM(I1)
DATEDIF(DATE(2020,5,20),DATE(2024,5,19),"yd")
DATEDIF(DATE(2020,2,29),DATE(2023,2,28),"yd")
SLOPE(B1:B7,C1:C7)
CORREL(B1:B7,C1:C7)
SLOPE(F1:F4,G1:G4)
NPV(0.1,E1:E5)
IRR(E1:E5)
SUMPRODUCT(G1:G4,F1:F4)
SUMX2PY2(G1:G4,F1:F4)
SUMIF(G1:G4,">0",F1:F4)'''.split('\n')


def column_z(csv_text, n):
    rows = list(csv.reader(io.StringIO(csv_text)))
    return [(r[25] if len(r) > 25 else '') for r in rows][:n] + [''] * max(0, n - len(rows))


def main():
    zaza = sys.argv[1] if len(sys.argv) > 1 else 'build/bin/zaza-calc'
    formulas = CASES
    if len(sys.argv) > 2:
        formulas = [x for x in open(sys.argv[2], encoding='utf-8').read().splitlines() if x]
    with tempfile.TemporaryDirectory() as d:
        wb = openpyxl.Workbook()
        ws = wb.active
        for k, v in DATA.items():
            ws[k] = v
        for i, f in enumerate(formulas):
            ws.cell(row=i + 1, column=26, value='=' + f)
        ws.cell(row=len(formulas) + 1, column=1, value='end')  # keeps column A in the CSV
        book = os.path.join(d, 'peer.xlsx')
        wb.save(book)
        subprocess.run(['ssconvert', '--recalc', book, os.path.join(d, 'gn.csv')],
                       capture_output=True)
        gn = column_z(open(os.path.join(d, 'gn.csv')).read(), len(formulas))
        subprocess.run(['soffice', '--headless', f'-env:UserInstallation=file://{d}/profile',
                        '--convert-to', 'csv', '--outdir', os.path.join(d, 'lo'), book],
                       capture_output=True, timeout=300)
        lo = column_z(open(os.path.join(d, 'lo', 'peer.csv')).read(), len(formulas))
        # The same cells as a grid for zaza-calc: truth values as formulas, texts that look like
        # numbers as text formulas.
        grid = [[''] * 25 for _ in range(len(formulas) + 1)]
        for k, v in DATA.items():
            col, row = ord(k[0]) - 65, int(k[1:]) - 1
            if isinstance(v, bool):
                text = '=TRUE()' if v else '=FALSE()'
            elif isinstance(v, str) and (v != v.strip() or v.replace('.', '', 1).isdigit()):
                text = '="' + v + '"'
            else:
                text = str(v)
            grid[row][col] = text
        out = io.StringIO()
        csv.writer(out, lineterminator='\n').writerows(grid)
        with open(os.path.join(d, 'grid.csv'), 'w') as f:
            f.write(out.getvalue())
        ours = subprocess.run([zaza, os.path.join(d, 'grid.csv')], input='\n'.join(formulas) + '\n',
                              capture_output=True, text=True).stdout.split('\n')

    def same(a, b):
        try:
            x, y = float(a.rstrip('%')) / (100 if a.endswith('%') else 1), float(b)
            return abs(x - y) <= 1e-9 * max(1, abs(x))
        except ValueError:
            return a == b

    for f, g, l, z in zip(formulas, gn, lo, ours):
        mark = '   ' if same(g, z) and same(l, z) else ('PA ' if same(g, l) else 'XX ')
        print(f'{mark}{f:50} gnumeric={g:24.24} libreoffice={l:24.24} zaza={z}')


if __name__ == '__main__':
    main()
