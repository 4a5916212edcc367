// Changes of the open document that go through the native side and come back as a new document
// (structural changes, pictures), with the text typed meanwhile carried over; and the chart
// inserted into the model.
import { engineSeq } from '../ops/derive.js';

/** The chart that "insert chart" adds. */
export function defaultChart(viewWidth, scrollTop) {
  return {
    x: Math.round(0.15 * (viewWidth || 0)), y: Math.round((scrollTop || 0) + 60), w: 360, h: 240,
    kind: 'bar', title: 'Biểu đồ', stack: 'none', legend: true, labels: false,
    cats: ['Q1', 'Q2', 'Q3', 'Q4'],
    series: [{ name: '2025', vals: [10, 20, 15, 25] }, { name: '2026', vals: [12, 18, 22, 28] }],
  };
}

const isHigh = (c) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c) => c >= 0xdc00 && c <= 0xdfff;

/**
 * Text typed while a change was on its way to the native side, as edits of the changed document:
 * per paragraph that differs between `sent` (the texts the change was made from) and `now`, the
 * span replaced, in UTF-16 units: [paragraph, start, count, text]. Null when the paragraphs no
 * longer line up (a paragraph added or removed meanwhile, or one the change itself rewrote), so
 * the typed text has no sure place in `fresh`, the changed document's texts.
 */
export function typedEdits(sent, now, fresh) {
  if (now.length !== sent.length || fresh.length !== sent.length) return null;
  const out = [];
  for (let p = 0; p < sent.length; p++) {
    const a = sent[p];
    const b = now[p];
    if (a === b) continue;
    if (fresh[p] !== a) return null;
    let i = 0;
    while (i < a.length && i < b.length && a[i] === b[i]) i++;
    if (i > 0 && isHigh(a.charCodeAt(i - 1))) i--;
    let j = 0;
    while (j < a.length - i && j < b.length - i && a[a.length - 1 - j] === b[b.length - 1 - j]) j++;
    if (j > 0 && isLow(a.charCodeAt(a.length - j))) j--;
    out.push([p, i, a.length - i - j, b.slice(i, b.length - j)]);
  }
  return out;
}

/** The changes of the session `s`; a success boots the new document through `bootModel`. */
export function sessionChanges(s, bootModel) {
  const { e, doc } = s;

  /**
   * A change of the open document through the native side: the op list goes with the change's
   * members; a success is a new document with a new model. `fail` gives the status of a failed
   * request and the toast of a refused change.
   */
  async function replaceVia(route, change, label, fail) {
    if (!doc.model || !doc.lastMan) {
      e.toast('Cần mở tài liệu trước', 'err');
      return false;
    }
    // Every change that replaces the document passes here: a restriction is checked once.
    if (e.refuseChange(route, change)) return false;
    e.status('đang cập nhật tài liệu', false, true);
    const sent = doc.model.snapshot();
    let r;
    let reply;
    try {
      r = await e.fetch(route, {
        method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify({ ...change, ops: engineSeq(doc.model, doc.base) }),
      });
      reply = await r.json().catch(() => ({}));
    } catch {
      e.status(fail.net);
      return false;
    }
    if (!r.ok || reply?.ok !== true) {
      e.status(`lỗi: ${reply?.error ?? r.status}`);
      e.toast(fail.refused, 'err');
      return false;
    }
    // What was typed while the change was on its way is not in the changed document: carried over.
    const now = doc.model ? doc.model.snapshot() : sent;
    e.clearDraft();
    const m = await bootModel(reply, doc.name);
    if (m) carryTyped(m, sent, now);
    e.onBaked(reply);
    e.toast(label, 'ok');
    e.status(label);
    return true;
  }

  function carryTyped(m, sent, now) {
    if (now.length === sent.length && now.every((t, i) => t === sent[i])) return;
    const edits = typedEdits(sent, now, m.snapshot());
    if (!edits) {
      e.toast('Chữ gõ trong lúc cập nhật tài liệu không giữ được — hãy gõ lại', 'err', 6000);
      return;
    }
    for (const [p, at, count, text] of edits) m.replaceText(p, at, count, text);
  }

  /** A structural change ("/docx-bake"). */
  const bakeDoc = (change, label) => replaceVia('/docx-bake', change, label,
    { net: 'lỗi cập nhật tài liệu', refused: 'Không cập nhật được tài liệu' });

  /** A picture inserted ("/docx-insert-image"): { para, wpx, hpx, ext, data, alt, video? }. */
  const insertImage = (body, label, refused = 'Không chèn được ảnh') => replaceVia('/docx-insert-image', body, label,
    { net: 'lỗi chèn ảnh', refused });

  /** Adds the default chart near the top of the view. */
  function insertChartDefault(viewWidth, scrollTop) {
    if (!doc.model || typeof doc.model.insertChart !== 'function') {
      e.toast('Chèn biểu đồ chưa khả dụng ở chế độ này', 'err');
      return null;
    }
    const id = doc.model.insertChart(defaultChart(viewWidth, scrollTop));
    e.toast('Đã chèn biểu đồ', 'ok');
    return id;
  }

  return { bakeDoc, insertImage, insertChartDefault };
}
