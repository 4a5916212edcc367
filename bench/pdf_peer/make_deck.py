#!/usr/bin/env python3
"""Writes the deck of the PDF benchmark: 85 slides from Markdown through pandoc (titles, bullet
lists in Vietnamese and English, a table every tenth slide), then saved again by LibreOffice so
the deck carries LibreOffice's own shapes and theme.

    make_deck.py OUT_DIR            -> OUT_DIR/deck_85.pptx
"""
import os
import subprocess
import sys

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
md = []
for k in range(1, 86):
    md.append(f'# Phần {k}: kết quả khảo sát\n')
    if k % 10 == 0:
        md.append('| Đơn vị | Số người | Tỉ lệ |\n|---|---|---|\n| Sở Tài chính | 124 | 62 % |\n'
                  '| Sở Nội vụ | 98 | 49 % |\n| Văn phòng | 57 | 28 % |\n')
    else:
        md.append('- Việc chuyển đổi định dạng tài liệu còn nhiều khó khăn.\n'
                  '- Phông chữ tiếng Việt phải hiển thị đúng trên mọi máy.\n'
                  '- Long reports with tables are exchanged daily.\n'
                  f'- Ghi chú số {k}: thời gian xử lý văn bản dài cần được rút ngắn.\n')
    md.append('\n')
src = os.path.join(out, 'deck_85.md')
with open(src, 'w') as f:
    f.write('\n'.join(md))
raw = os.path.join(out, 'raw', 'deck_85.pptx')
os.makedirs(os.path.dirname(raw), exist_ok=True)
subprocess.run(['pandoc', '-o', raw, src], check=True)
profile = 'file://' + os.path.join(out, 'lo-profile')
subprocess.run(['soffice', f'-env:UserInstallation={profile}', '--headless', '--convert-to',
                'pptx:Impress MS PowerPoint 2007 XML', '--outdir', out, raw],
               check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
