# Page-by-page comparison of our page images with LibreOffice's, for bench/looks/visual.sh.
# Usage: visual_f1.py WORK, where WORK/ours/NAME/page-K.png are ours (300 dpi) and
# WORK/lo/NAME/page-K.pgm LibreOffice's (50 dpi, pdftoppm's numbering).
#
# Ink F1 of a page (tests/support/ink_f1.hpp measures the same): both images at 50 dpi, ink where
# the grey is below 170; precision is the share of our ink within two pixels (a millimetre) of
# LibreOffice's, recall the share of LibreOffice's ink within two pixels of ours. A page only one side has scores 0; two blank pages
# score 1. A document's figure is the mean over its pages.
import os
import sys

import numpy as np
from PIL import Image

DPI = 50
INK = 170
REACH = 2


def ink(img):
    return np.asarray(img.convert('L'), dtype=np.uint8) < INK


def grown(mask):
    out = mask.copy()
    for _ in range(REACH):
        step = out.copy()
        step[1:, :] |= out[:-1, :]
        step[:-1, :] |= out[1:, :]
        out = step.copy()
        out[:, 1:] |= step[:, :-1]
        out[:, :-1] |= step[:, 1:]
    return out


def page_f1(ours, lo):
    if ours is None or lo is None:
        return 0.0
    h, w = min(ours.shape[0], lo.shape[0]), min(ours.shape[1], lo.shape[1])
    ours, lo = ours[:h, :w], lo[:h, :w]
    n_ours, n_lo = ours.sum(), lo.sum()
    if n_ours == 0 and n_lo == 0:
        return 1.0
    if n_ours == 0 or n_lo == 0:
        return 0.0
    p = (ours & grown(lo)).sum() / n_ours
    r = (lo & grown(ours)).sum() / n_lo
    return 0.0 if p + r == 0 else 2 * p * r / (p + r)


def pages(folder, ext):
    if not os.path.isdir(folder):
        return []
    found = [f for f in os.listdir(folder) if f.endswith(ext)]
    return [os.path.join(folder, f) for f in sorted(found, key=lambda f: int(f.rsplit('-', 1)[1].split('.')[0]))]


def ours_page(path):
    img = Image.open(path)
    return ink(img.resize((round(img.width * DPI / 300), round(img.height * DPI / 300)), Image.BOX))


def main(work):
    names = sorted(os.path.splitext(f)[0] for f in os.listdir(os.path.join(work, 'docs')) if f.endswith('.docx'))
    rows, same, f1s = [], 0, []
    for name in names:
        ours = pages(os.path.join(work, 'ours', name), '.png')
        lo = pages(os.path.join(work, 'lo', name), '.pgm')
        if not lo:
            rows.append((name, len(ours), '-', '-', 'LibreOffice refuses it'))
            continue
        scores = []
        for k in range(max(len(ours), len(lo))):
            a = ours_page(ours[k]) if k < len(ours) else None
            b = ink(Image.open(lo[k])) if k < len(lo) else None
            scores.append(page_f1(a, b))
        f1 = sum(scores) / len(scores)
        f1s.append(f1)
        same += len(ours) == len(lo)
        rows.append((name, len(ours), len(lo), f'{f1:.3f}', '' if len(ours) == len(lo) else 'pages differ'))
    print(f'{"document":34} {"zaza":>5} {"lo":>5} {"ink F1":>7}')
    for name, a, b, f1, note in rows:
        print(f'{name:34} {a:>5} {b:>5} {f1:>7}  {note}')
    print(f'pages equal: {same}/{len(f1s)}; mean ink F1: {sum(f1s) / len(f1s):.3f}')


if __name__ == '__main__':
    main(sys.argv[1])
