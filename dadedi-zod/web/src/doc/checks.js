// The document's checks: inspection (comments, tracked changes, hidden text and personal data, and
// removing them), compatibility with older readers, and accessibility (headings, alternative
// texts of pictures, runs of empty paragraphs). What the model holds is read from its runs; the
// headings and pictures of the document from the last layout.
import { listRevisions, resolveAll } from './review.js';
import { listComments } from './comments.js';

const runText = (run) => (typeof run.insert === 'string' ? run.insert : '');

/** What the runs of the model hold: comments, revisions, hidden runs, equations. */
export function modelFeatures(model) {
  const count = model.snapshot().length;
  let hidden = 0;
  let math = false;
  for (let p = 0; p < count; p++) {
    for (const run of model.deltas(p) ?? []) {
      const a = run.attributes || {};
      if (!runText(run)) continue;
      if (a.hidden) hidden++;
      if (a.math) math = true;
    }
  }
  return { comments: listComments(model, count).length, revisions: listRevisions(model, count).length, hidden, math };
}

/** The lines of the compatibility check for what the document has. */
export function compatibilityLines(f) {
  const lines = [];
  if (f.revisions) lines.push('Thay đổi được theo dõi — Word 2003 trở về trước hiển thị khác.');
  if (f.charts) lines.push('Biểu đồ — được giữ nguyên khi lưu; trình xem cũ có thể chỉ thấy ảnh tĩnh.');
  if (f.comments) lines.push('Nhận xét — được lưu theo chuẩn Word (comments.xml).');
  if (f.math) lines.push('Phương trình — lưu dạng OMML (Word 2007+; LibreOffice đọc được).');
  if (f.hidden) lines.push('Văn bản ẩn — không in, không hiển thị ở chế độ thường.');
  return lines;
}

/**
 * The accessibility problems of a layout's headings ([paragraph, level]) and pictures' alternative
 * texts ([paragraph, text]) and of the paragraph texts; empty when there is none.
 */
export function accessibilityIssues(heads, alts, texts) {
  const out = [];
  if (!heads.length) out.push('Tài liệu chưa có đầu mục (Heading) — người dùng trình đọc màn hình khó điều hướng.');
  for (let i = 1; i < heads.length; i++) {
    const [was, now] = [heads[i - 1][1], heads[i][1]];
    if (now > was + 1) {
      out.push(`Đầu mục nhảy cấp: từ cấp ${was} xuống cấp ${now}.`);
      break;
    }
  }
  const bare = alts.filter(([, alt]) => !String(alt ?? '').trim()).length;
  if (bare) out.push(`${bare} hình chưa có văn bản thay thế.`);
  let empties = 0;
  for (let p = 1; p < texts.length; p++) if (!texts[p].trim() && !texts[p - 1].trim()) empties++;
  if (empties > 3) out.push(`${empties} đoạn trống nối tiếp nhau — hãy dùng khoảng cách đoạn thay cho dòng trống.`);
  return out;
}

export class Checks {
  constructor(ed) {
    this.ed = ed;
  }

  get model() {
    return this.ed.editing.model;
  }

  accessibility() {
    const v = this.ed.view;
    const meta = v.meta || {};
    const issues = accessibilityIssues(Array.isArray(meta.heads) ? meta.heads : [], Array.isArray(meta.imgalts) ? meta.imgalts : [],
      v.texts());
    if (!issues.length) this.ed.toast('Kiểm tra trợ năng: không phát hiện vấn đề.', 'ok', 9000);
    else this.ed.toast(`Kiểm tra trợ năng: ${issues.join(' ')}`, 'err', 9000);
  }

  async compatibility() {
    const m = this.model;
    const f = { ...modelFeatures(m), charts: typeof m.chartsList === 'function' ? m.chartsList().length : 0 };
    const lines = compatibilityLines(f);
    const fields = [
      { type: 'info', label: 'Định dạng', value: 'Office Open XML (.docx) — Word 2007 trở lên, LibreOffice, Google Docs' },
      ...(lines.length ? lines.map((l) => ({ type: 'section', label: `• ${l}` }))
        : [{ type: 'section', label: 'Không phát hiện tính năng nào có thể hiển thị khác trong Word 2007+ hoặc LibreOffice.' }]),
    ];
    await this.ed.formDialog('Kiểm tra tương thích', fields, { ok: 'Đóng' });
  }

  async inspect() {
    const m = this.model;
    const f = modelFeatures(m);
    const values = await this.ed.formDialog('Kiểm tra tài liệu', [
      { type: 'info', label: 'Nhận xét', value: String(f.comments) },
      { type: 'info', label: 'Thay đổi được theo dõi', value: `${f.revisions} (xoá = chấp nhận tất cả)` },
      { type: 'info', label: 'Văn bản ẩn', value: f.hidden ? String(f.hidden) : 'không có (do zAza đặt)' },
      { type: 'check', key: 'comments', label: 'Xoá mọi nhận xét', value: f.comments > 0 },
      { type: 'check', key: 'revisions', label: 'Chấp nhận mọi thay đổi', value: f.revisions > 0 },
      { type: 'check', key: 'hidden', label: 'Xoá văn bản ẩn', value: f.hidden > 0 },
      { type: 'check', key: 'personal', label: 'Xoá thông tin cá nhân (tác giả, người sửa cuối)', value: true },
    ], { ok: 'Xoá mục đã chọn' });
    if (!values) return;
    const model = this.model;
    if (!model) return;
    // Accepting changes and deleting hidden text change the text, which a restriction forbids.
    const p = this.ed.protect;
    if ((values.revisions || values.hidden) && p && p.mode) {
      p.refuse();
      return;
    }
    if (values.comments) {
      for (const c of listComments(model)) {
        for (const [p, s, e] of c.ranges) model.formatRange(p, s, e - s, { cmt: null, cmtd: null, cmtx: null, cmtxd: null });
      }
    }
    if (values.revisions) resolveAll(model, true);
    if (values.hidden) removeHidden(model);
    this.ed.afterCommand();
    if (values.personal) await this.ed.bake({ personal: true }, 'Đã xoá thông tin cá nhân khỏi tài liệu');
    else this.ed.toast('Đã dọn tài liệu', 'ok');
  }
}

/** Deletes the hidden runs of the model (untracked: hidden text is no change a reader sees). */
function removeHidden(model) {
  const raw = model.untracked || model;
  const count = model.snapshot().length;
  for (let p = 0; p < count; p++) {
    const spans = [];
    let at = 0;
    for (const run of model.deltas(p) ?? []) {
      const n = runText(run).length;
      if (n && run.attributes?.hidden) spans.push([at, n]);
      at += n;
    }
    for (let i = spans.length - 1; i >= 0; i--) raw.deleteAt(p, spans[i][0], spans[i][1]);
  }
}

/** The check commands by id. */
export function checkCommands(ed) {
  const ck = ed.checks || (ed.checks = new Checks(ed));
  const has = () => !!ck.model;
  return {
    'file.inspect': { run: () => ck.inspect(), enabled: has },
    'file.compatibility': { run: () => ck.compatibility(), enabled: has },
    'file.accessibility': { run: () => ck.accessibility(), enabled: has },
  };
}
