#!/usr/bin/python3
"""check_docx.py DIR: reads every .docx of DIR with python3-docx (paragraphs, tables and their
cells, sections) and every XML part of it with xmllint; prints the packages that fail and a count.
Exit status 1 when any fails. For the packages fuzz_doc writes."""
import os
import subprocess
import sys
import tempfile
import zipfile

import docx

bad = 0
names = sorted(n for n in os.listdir(sys.argv[1]) if n.endswith('.docx'))
with tempfile.TemporaryDirectory() as tmp:
    for name in names:
        path = os.path.join(sys.argv[1], name)
        try:
            d = docx.Document(path)
            words = sum(len(p.text) for p in d.paragraphs)
            for t in d.tables:
                for row in t.rows:
                    for cell in row.cells:
                        words += len(cell.text)
            len(d.sections)
            with zipfile.ZipFile(path) as z:
                for part in z.namelist():
                    if not part.endswith(('.xml', '.rels')):
                        continue
                    f = os.path.join(tmp, 'part.xml')
                    with open(f, 'wb') as out:
                        out.write(z.read(part))
                    r = subprocess.run(['xmllint', '--noout', f], capture_output=True)
                    if r.returncode != 0:
                        raise ValueError(part + ': ' + r.stderr.decode(errors='replace')[:200])
        except Exception as e:  # any failure of a reader is a broken package
            bad += 1
            print(name, type(e).__name__, str(e)[:300])
print(f'{len(names)} packages, {bad} unreadable')
sys.exit(1 if bad else 0)
