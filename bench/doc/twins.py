#!/usr/bin/env python3
"""Compares our pages of each .doc and of its DOCX twin with LibreOffice's pages of the .doc, for
bench/doc/twins.sh.

    twins.py WORK

WORK/ours-doc/NAME/page-K.png and WORK/ours-docx/NAME/page-K.png are ours (300 dpi),
WORK/lo/NAME/page-K.pgm LibreOffice's (50 dpi). A page is scored by the ink F1 of
bench/looks/visual_f1.py; a twin's figure is the mean over its pages. Prints a row per twin (pages
of the .doc, of the DOCX and LibreOffice's; the two F1s), then the means and how many .doc files
have as many pages as their twin."""
import os
import sys

from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'looks'))
from visual_f1 import ink, ours_page, page_f1, pages  # noqa: E402


def doc_f1(ours, lo):
    scores = []
    for k in range(max(len(ours), len(lo))):
        a = ours_page(ours[k]) if k < len(ours) else None
        b = ink(Image.open(lo[k])) if k < len(lo) else None
        scores.append(page_f1(a, b))
    return sum(scores) / len(scores) if scores else 0.0


def main(work):
    names = sorted(n for n in os.listdir(os.path.join(work, 'ours-doc')))
    rows, f1_doc, f1_docx, same = [], [], [], 0
    for name in names:
        doc = pages(os.path.join(work, 'ours-doc', name), '.png')
        docx = pages(os.path.join(work, 'ours-docx', name), '.png')
        lo = pages(os.path.join(work, 'lo', name), '.pgm')
        if not lo:
            rows.append((name, len(doc), len(docx), '-', '-', '-', 'no LibreOffice pages'))
            continue
        a, b = doc_f1(doc, lo), doc_f1(docx, lo)
        f1_doc.append(a)
        f1_docx.append(b)
        same += len(doc) == len(docx)
        rows.append((name, len(doc), len(docx), len(lo), f'{a:.3f}', f'{b:.3f}',
                     '' if len(doc) == len(docx) else 'pages differ from the twin'))
    print(f'{"twin":26} {"doc":>4} {"docx":>5} {"lo":>4} {"F1 doc":>7} {"F1 docx":>8}')
    for name, n_doc, n_docx, n_lo, a, b, note in rows:
        print(f'{name:26} {n_doc:>4} {n_docx:>5} {n_lo:>4} {a:>7} {b:>8}  {note}')
    n = len(f1_doc)
    if n:
        print(f'{n} twins: mean F1 .doc {sum(f1_doc) / n:.3f}, DOCX {sum(f1_docx) / n:.3f}; '
              f'pages equal to the twin {same}/{n}')


if __name__ == '__main__':
    main(sys.argv[1])
