#!/usr/bin/env python3
"""Where two page flows part: the body lines of every page of two PDFs side by side.

    page_lines.py LO.pdf OURS.pdf [PAGE]   -> a row per page: body lines of each, first and last
                                              line of each; with PAGE, that page's lines with
                                              their tops, one column per PDF
    page_lines.py --same-fonts IN.docx OUT.docx
                                           -> a copy whose theme fonts are Liberation Serif (body)
                                              and Liberation Sans (headings)

Ours is the PDF "/pdf" writes (build/bin/zaza-pdftext IN.docx OUT.pdf); LibreOffice's comes from
`soffice --convert-to pdf`. Lines are read with pdftotext -bbox-layout; the header and footer
(above 60 pt and below 725 pt on a Letter page) are left out.

The same-fonts copy takes away what two programs' fonts alone make differ: the python-docx
template's Cambria and Calibri are drawn by LibreOffice in Caladea and Carlito, with letters
Caladea lacks taken from its own fallback face, while our line heights follow Cambria's and
Calibri's metrics. Liberation Serif and Sans have every letter of the reports and are the same
files in both programs, so what still differs is layout.
"""
import html
import re
import subprocess
import sys
import zipfile

BAND_TOP, BAND_BOTTOM = 60.0, 725.0


def page_lines(pdf):
    """Per page, its body lines as (top, text), top to bottom; words at one height are one line."""
    out = subprocess.run(['pdftotext', '-bbox-layout', pdf, '-'], capture_output=True, text=True,
                         check=True).stdout
    pages = []
    for page in re.finditer(r'<page [^>]*>(.*?)</page>', out, re.S):
        found = []
        for line in re.finditer(r'<line xMin="[\d.]+" yMin="([\d.]+)"[^>]*>(.*?)</line>', page.group(1), re.S):
            words = [html.unescape(w) for w in re.findall(r'<word[^>]*>(.*?)</word>', line.group(2))]
            found.append((float(line.group(1)), ' '.join(words)))
        found.sort()
        merged = []
        for top, text in found:
            if merged and abs(merged[-1][0] - top) < 2:
                merged[-1] = (merged[-1][0], merged[-1][1] + ' | ' + text)
            else:
                merged.append((top, text))
        pages.append([m for m in merged if BAND_TOP < m[0] < BAND_BOTTOM])
    return pages


def cut(text, n):
    return text[:n].ljust(n)


def overview(a, b):
    # Each pair of columns: the first PDF, then the second.
    print(f'{"page":>4} {"lines":>11}  {"first line":<81}  {"last line":<61}')
    parted = None
    for k in range(max(len(a), len(b))):
        pa = a[k] if k < len(a) else []
        pb = b[k] if k < len(b) else []
        first = [p[0][1] if p else '-' for p in (pa, pb)]
        last = [p[-1][1] if p else '-' for p in (pa, pb)]
        if parted is None and (first[0] != first[1] or last[0] != last[1]):
            parted = k + 1
        print(f'{k + 1:4} {len(pa):5} {len(pb):5}  {cut(first[0], 40)} {cut(first[1], 40)}  '
              f'{cut(last[0], 30)} {cut(last[1], 30)}')
    print(f'pages {len(a)} and {len(b)}; first page that differs: {parted or "none"}')


def one_page(a, b, k):
    pa = a[k - 1] if k <= len(a) else []
    pb = b[k - 1] if k <= len(b) else []
    for j in range(max(len(pa), len(pb))):
        la = f'{pa[j][0]:7.2f} {cut(pa[j][1], 44)}' if j < len(pa) else ' ' * 52
        lb = f'{pb[j][0]:7.2f} {cut(pb[j][1], 44)}' if j < len(pb) else ''
        print(f'{la}  {lb}')


def same_fonts(src, dst):
    with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as zout:
        for item in zin.infolist():
            data = zin.read(item.filename)
            if item.filename.startswith('word/theme/') and item.filename.endswith('.xml'):
                text = data.decode('utf-8')
                text = text.replace('<a:latin typeface="Cambria"/>', '<a:latin typeface="Liberation Serif"/>')
                text = text.replace('<a:latin typeface="Calibri"/>', '<a:latin typeface="Liberation Sans"/>')
                data = text.encode('utf-8')
            zout.writestr(item, data)


def main(argv):
    if len(argv) == 4 and argv[1] == '--same-fonts':
        same_fonts(argv[2], argv[3])
        return 0
    if len(argv) not in (3, 4):
        print(__doc__, file=sys.stderr)
        return 2
    a, b = page_lines(argv[1]), page_lines(argv[2])
    if len(argv) == 4:
        one_page(a, b, int(argv[3]))
    else:
        overview(a, b)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
