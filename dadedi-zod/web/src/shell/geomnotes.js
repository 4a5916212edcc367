// What the opening payload's geometry shows that the editor keeps but does not edit: pictures,
// charts and footnotes, named by a key or a string value. A long document's geometry holds
// millions of boxes, so it is walked, never written out as text.
const NOTES = [
  [['img', 'ParaImg'], 'hình ảnh (chỉ xem, không chỉnh sửa)'],
  [['chart', 'Chart'], 'biểu đồ (chỉ xem)'],
  [['footnote', 'Footnote'], 'chú thích cuối trang'],
];
const KIND = new Map(NOTES.flatMap(([words], i) => words.map((w) => [w, i])));

export function geomNotesOf(geom) {
  const seen = new Set();
  const look = (s) => {
    const i = KIND.get(s);
    if (i !== undefined) seen.add(i);
  };
  const stack = [geom];
  while (stack.length && seen.size < NOTES.length) {
    const v = stack.pop();
    if (typeof v === 'string') {
      look(v);
    } else if (Array.isArray(v)) {
      for (let i = 0; i < v.length; i++) {
        const e = v[i];
        if (typeof e === 'string') look(e);
        else if (e && typeof e === 'object') stack.push(e);
      }
    } else if (v && typeof v === 'object') {
      for (const k in v) {
        look(k);
        const e = v[k];
        if (typeof e === 'string') look(e);
        else if (e && typeof e === 'object') stack.push(e);
      }
    }
  }
  return NOTES.filter((_, i) => seen.has(i)).map(([, note]) => note);
}
