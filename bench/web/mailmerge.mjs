// Benchmark (not a test): in Chromium against tools/testserver, a mail merge of N records (default
// 500) from a CSV into a letter of 40 paragraphs with four fields (written by python3-docx), from the
// finish command to the merged DOCX handed over as a download; once on the letter as opened and
// once after an edit (the edits are baked into the document before the records are sent).
// Run: node bench/web/mailmerge.mjs [records] [runs]   (needs build/bin/testserver and build/web)
import { spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, startServer } from './serve.mjs';

const N = Number(process.argv[2] || 500);
const runs = Number(process.argv[3] || 3);

const work = mkdtempSync(path.join(tmpdir(), 'zaza-bench-merge-'));
const letter = path.join(work, 'thư mời.docx');
const made = spawnSync('/usr/bin/python3', ['-c', `
import sys, docx
d = docx.Document()
d.add_paragraph('Kính gửi «Họ_tên»,')
d.add_paragraph('Đơn vị: «Đơn_vị», «Địa_chỉ»')
for i in range(37):
    d.add_paragraph(f'Đoạn {i + 1} của thư mời dự hội nghị tổng kết năm, có nội dung dài vừa phải để dàn trang.')
d.add_paragraph('Mã số tham dự: «Mã»')
d.save(sys.argv[1])
`, letter], { encoding: 'utf8' });
if (made.status !== 0) throw new Error(made.stderr);
const csv = path.join(work, 'khách.csv');
writeFileSync(csv, ['Họ tên,Đơn vị,Địa chỉ,Mã', ...Array.from({ length: N }, (_, i) =>
  `Người nhận số ${i + 1},"Công ty ${i % 37}, chi nhánh ${i % 5}",${i + 1} Lê Lợi,M${String(i).padStart(5, '0')}`)].join('\n'));

const { server, base } = await startServer(1800);
const browser = await launchChromium(work);
const page = browser.pages()[0] || (await browser.newPage());
await page.goto(`${base}/`);
await page.locator('#file').setInputFiles(letter);
await page.waitForFunction(() => window.__zazaShell.engineReady && window.__zazaShell.editor.editing.model, null, { timeout: 0 });
const chooser = page.waitForEvent('filechooser');
await page.evaluate(() => window.__zazaShell.commands.run('ui.openRecipientList'));
await (await chooser).setFiles(csv);
await page.waitForFunction(() => window.__zazaShell.editor.mailmerge.loaded, null, { timeout: 0 });

async function once(label) {
  const dl = page.waitForEvent('download', { timeout: 0 });
  const t0 = await page.evaluate(() => performance.now());
  await page.evaluate(() => window.__zazaShell.commands.run('mailings.finish'));
  const d = await dl;
  const t1 = await page.evaluate(() => performance.now());
  const out = path.join(work, 'out.docx');
  await d.saveAs(out);
  return { label, ms: t1 - t0, bytes: statSync(out).size };
}

const rows = [];
for (let r = 0; r < runs; r++) rows.push(await once('as opened'));
// An edit of the letter: the merge bakes it first.
await page.evaluate(() => {
  const m = window.__zazaShell.editor.editing.model;
  m.insertAt(2, 0, 'Thân mời. ');
});
rows.push(await once('after an edit'));
for (const r of rows) console.log(`${N} records, ${r.label}: ${r.ms.toFixed(0)} ms to the download (${(r.bytes / 1024).toFixed(0)} KB)`);

await browser.close();
server.stdin.end();
rmSync(work, { recursive: true, force: true });
