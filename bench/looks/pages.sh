#!/usr/bin/env bash
# Page counts beside LibreOffice for the look fixtures and a few pandoc documents that use what
# they show (pandoc's reference document, long list items, code blocks): ours through the
# application's router in a fresh process (bench/session_open), LibreOffice's through one soffice
# call and pdfinfo. Not a test: a report. ZAZA_BUILD_DIR picks the build (default <repo>/build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAZA_BUILD_DIR:-$root/build}
open_tool=$build/bench/session_open
[ -x "$open_tool" ] || { echo "pages: $open_tool is not built"; exit 1; }
work=$(mktemp -d /tmp/zaza-looks-pages.XXXXXX)
trap 'rm -rf "$work"' EXIT
docs=$work/docs
mkdir -p "$docs" "$work/pdf"
/usr/bin/python3 "$root/tests/engine/looks/make_look_fixtures.py" "$docs"
pandoc --print-default-data-file reference.docx >"$docs/pandoc_reference.docx"
/usr/bin/python3 - "$work" <<'PY'
import sys
work = sys.argv[1]
item = ('Một mục danh sách dài, đủ để xuống dòng ít nhất một lần khi dàn trang, '
        'để thấy lề treo của các dòng sau. ')
with open(f'{work}/lists.md', 'w') as f:
    for chapter in range(1, 5):
        f.write(f'# Chương {chapter}\n\n')
        for k in range(1, 13):
            f.write(f'{k}. {item * 2}\n')
        f.write('\n')
        for k in range(8):
            f.write(f'- {item}\n')
        f.write('\n')
with open(f'{work}/code.md', 'w') as f:
    for part in range(1, 5):
        f.write(f'# Phần {part}\n\nĐoạn giới thiệu với `mã_trong_dòng()` ở giữa câu.\n\n```\n')
        for k in range(25):
            f.write(f'for (int i{k} = 0; i{k} < n; ++i{k}) total += values[i{k}] * {k};\n')
        f.write('```\n\n')
PY
for m in lists code; do pandoc -f markdown -t docx -o "$docs/pandoc_$m.docx" "$work/$m.md"; done
soffice -env:UserInstallation="file://$work/profile" --headless --convert-to pdf --outdir "$work/pdf" \
  "$docs"/*.docx >/dev/null 2>&1
printf '%-28s %6s %6s\n' document zaza lo
for f in "$docs"/*.docx; do
  name=$(basename "$f" .docx)
  ours=$("$open_tool" "$f" | python3 -c 'import json,sys; print(json.loads(sys.stdin.readline()).get("pageCount","err"))')
  lo=$(pdfinfo "$work/pdf/$name.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
  printf '%-28s %6s %6s%s\n' "$name" "$ours" "${lo:-?}" "$([ "$ours" = "$lo" ] || echo '  differs')"
done
