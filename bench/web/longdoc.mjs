// The long document of the web benchmarks: `pages` pages of twelve paragraphs of Vietnamese
// text each, a page break after each page's last paragraph, written by python3-docx.
import { spawnSync } from 'node:child_process';
import path from 'node:path';

export function makeLongDocx(dir, pages) {
  const file = path.join(dir, 'long.docx');
  const made = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
from docx.enum.text import WD_BREAK
d = docx.Document()
n = int(sys.argv[2])
for i in range(n):
    for j in range(12):
        d.add_paragraph(f'Trang {i + 1}, đoạn {j + 1}: Tiếng Việt có dấu, những con số và đường đi dài của văn bản.')
    if i + 1 < n:
        d.paragraphs[-1].add_run().add_break(WD_BREAK.PAGE)
d.save(sys.argv[1])
`, file, String(pages)], { encoding: 'utf8' });
  if (made.status !== 0) throw new Error(made.stderr);
  return file;
}
