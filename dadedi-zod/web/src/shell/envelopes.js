// Envelopes and label sheets from the Mailings tab: a small dialog, then a new document made from
// the native side's envelope or label template. The template kind carries the typed lines, so the
// readers that build it are pure and node tests them.
import { formDialog } from './formdialog.js';
import { askedReplace } from './replace.js';

export const LABEL_SIZES = [['3x8', 'A4 — 3 × 8 (24 nhãn)'], ['3x7', 'A4 — 3 × 7 (21 nhãn)'],
  ['2x7', 'A4 — 2 × 7 (14 nhãn)'], ['2x5', 'A4 — 2 × 5 (10 nhãn)']];

/**
 * Lines typed on one line, separated by ";": trimmed, empty ones dropped, joined by the two
 * characters backslash and n that the template reads as a line break. "|" separates the
 * template's members, so a typed one becomes a blank.
 */
export function templateLines(text) {
  return String(text ?? '').replace(/\|/g, ' ').split(';').map((s) => s.trim()).filter(Boolean).join('\\n');
}

/** The template kind of the envelope dialog's answer, or { error } without a recipient. */
export function envelopeKind(v) {
  const to = templateLines(v.to);
  if (!to) return { error: 'Cần địa chỉ người nhận' };
  return { kind: `envelope|${to}|${templateLines(v.from)}` };
}

/** The template kind of the label dialog's answer, or { error } without a text. */
export function labelsKind(v) {
  const text = templateLines(v.text);
  if (!text) return { error: 'Cần nội dung nhãn' };
  const size = LABEL_SIZES.some(([k]) => k === v.size) ? v.size : LABEL_SIZES[0][0];
  const [cols, rows] = size.split('x');
  return { kind: `labels|${text}|${cols}|${rows}` };
}

const DIALOGS = {
  'mailings.envelopes': {
    title: 'Phong bì (DL 220 × 110 mm)', ok: 'Tạo phong bì', name: 'Phong bì', read: envelopeKind,
    fields: [
      { key: 'to', type: 'text', label: 'Người nhận (các dòng cách nhau bằng ;)', value: '' },
      { key: 'from', type: 'text', label: 'Người gửi (các dòng cách nhau bằng ;)', value: '' },
    ],
  },
  'mailings.labels': {
    title: 'Nhãn', ok: 'Tạo trang nhãn', name: 'Nhãn', read: labelsKind,
    fields: [
      { key: 'text', type: 'text', label: 'Nội dung nhãn (các dòng cách nhau bằng ;)', value: '' },
      { key: 'size', type: 'select', label: 'Khổ', value: LABEL_SIZES[0][0], options: LABEL_SIZES },
    ],
  },
};

/** The envelope and label commands: each asks, then opens its new document in place of this one. */
export function envelopeCommands(app) {
  const entry = (id) => ({
    run: async () => {
      const d = DIALOGS[id];
      const v = await formDialog(d.title, d.fields, { ok: d.ok });
      if (!v) return;
      const got = d.read(v);
      if (got.error) {
        app.toast(got.error, 'err');
        return;
      }
      await askedReplace(app, () => app.newTemplate(got.kind, d.name))();
    },
  });
  return { 'mailings.envelopes': entry('mailings.envelopes'), 'mailings.labels': entry('mailings.labels') };
}
