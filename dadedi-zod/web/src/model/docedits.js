// The edits of the yjs model: each one transaction on the paragraph nodes and the op log, its
// ranges clamped first; an empty range or text makes no call.
import { paraNode, textIn, clampIndex, clampRange } from './doctext.js';

/**
 * The edit members over `nodes` and `tblops`; `edit(fn, origin)` runs one transaction, `freshId`
 * names a new paragraph.
 */
export function docEdits({ nodes, tblops, edit, freshId }) {
  const textAt = (p) => textIn(nodes, p);
  const edits = {
    insertAt(p, ch, text) {
      const t = textAt(p);
      const s = String(text ?? '');
      if (!t || s === '') return;
      edit(() => t.insert(clampIndex(t, ch), s));
    },
    deleteAt(p, ch, count) {
      const t = textAt(p);
      if (!t) return;
      const [i, n] = clampRange(t, ch, count);
      if (n > 0) edit(() => t.delete(i, n));
    },
    splitPara(p, ch) {
      const t = textAt(p);
      if (!t) return;
      const i = clampIndex(t, ch);
      const rest = t.toString().slice(i);
      edit(() => {
        if (rest !== '') t.delete(i, rest.length);
        nodes.insert(p + 1, [paraNode(freshId(), rest)]);
      });
    },
    joinParas(p) {
      const t = textAt(p);
      const next = textAt(p + 1);
      if (!t || !next) return;
      const tail = next.toString();
      edit(() => {
        if (tail !== '') t.insert(t.length, tail, {});
        nodes.delete(p + 1, 1);
      });
    },
    setParaText(p, text) {
      const t = textAt(p);
      const s = String(text ?? '');
      if (!t || (t.length === 0 && s === '')) return;
      edit(() => {
        if (t.length > 0) t.delete(0, t.length);
        if (s !== '') t.insert(0, s);
      });
    },
    replaceText(p, start, count, text) {
      const t = textAt(p);
      if (!t) return;
      const [i, n] = clampRange(t, start, count);
      const s = String(text ?? '');
      if (n === 0 && s === '') return;
      edit(() => {
        if (n > 0) t.delete(i, n);
        if (s !== '') t.insert(i, s);
      });
    },
    clearPara(p) {
      const t = textAt(p);
      if (t && t.length > 0) edit(() => t.delete(0, t.length));
    },
    /** Ends given in either order; within one paragraph, a deletion of that range. */
    deleteAcross(p1, ch1, p2, ch2) {
      let [pa, ca, pb, cb] = [p1, ch1, p2, ch2].map((v) => Math.trunc(Number(v) || 0));
      if (pb < pa || (pb === pa && cb < ca)) [pa, ca, pb, cb] = [pb, cb, pa, ca];
      if (pa < 0 || pa >= nodes.length) return;
      pb = Math.min(pb, nodes.length - 1);
      if (pa === pb) {
        edits.deleteAt(pa, ca, Math.max(0, cb - Math.max(0, ca)));
        return;
      }
      const first = textAt(pa);
      if (!first) return;
      const i = clampIndex(first, ca);
      const end = textAt(pb);
      const tail = end ? end.toString().slice(clampIndex(end, cb, true)) : '';
      edit(() => {
        if (first.length > i) first.delete(i, first.length - i);
        if (tail !== '') first.insert(i, tail, {});
        nodes.delete(pa + 1, pb - pa);
      });
    },
    formatRange(p, ch, count, attributes) {
      const t = textAt(p);
      if (!t) return;
      const [i, n] = clampRange(t, ch, count);
      if (n > 0) edit(() => t.format(i, n, attributes ?? {}));
    },
    /** List label rewrite: not an undo step of the user. */
    renumberEdit(p, count, text) {
      const t = textAt(p);
      if (!t) return;
      const n = clampRange(t, 0, count)[1];
      const s = String(text ?? '');
      if (n === 0 && s === '') return;
      edit(() => {
        if (n > 0) t.delete(0, n);
        if (s !== '') t.insert(0, s);
      }, 'renumber');
    },
    /**
     * Records a table or picture op with the paragraph splices it causes.
     * @param {Array|string} op
     * @param {Array<[number, number, number]>} splices [position, paragraphs inserted, removed]
     */
    tableOp(op, splices) {
      const list = Array.from(splices ?? [], (s) => (Array.isArray(s) ? s : [s.pos ?? s.position, s.ins ?? s.insert, s.rem ?? s.remove])
        .map((v) => Math.max(0, Math.trunc(Number(v) || 0))));
      list.sort((a, b) => b[0] - a[0]);
      edit(() => {
        for (const [pos, ins, rem] of list) {
          const r = Math.min(rem, nodes.length - pos);
          if (r > 0) nodes.delete(pos, r);
          if (ins > 0) nodes.insert(Math.min(pos, nodes.length), Array.from({ length: ins }, () => paraNode(freshId(), '')));
        }
        tblops.push([typeof op === 'string' ? op : JSON.stringify(op)]);
      });
    },
  };
  return edits;
}
