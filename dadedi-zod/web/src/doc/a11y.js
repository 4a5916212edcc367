// The screen-reader mirror of the document: headings, lists, table cells and paragraphs as
// elements, with the pictures' alternative texts, the caret's paragraph as the active one and the
// selected paragraphs marked. `mirrorPlan` (pure) decides the structure; `buildMirror` makes the
// elements with textContent only.

const LABEL = /^[^\t]{0,24}\t/u;

/** Key of everything the mirror shows; the mirror is rebuilt only when it changes. */
export function mirrorKey(texts, meta) {
  const m = meta || {};
  return { texts, rest: JSON.stringify([m.heads || [], m.numpara || [], m.imgalts || [], (m.tblinfo || []).length]) };
}

/**
 * Whether two mirror keys are equal. The texts are compared one by one: a whole document's text
 * made into one string for every layout costs a keystroke about a millisecond.
 */
export function sameMirrorKey(a, b) {
  return !!a && !!b && a.rest === b.rest && a.texts.length === b.texts.length && a.texts.every((t, k) => t === b.texts[k]);
}

/**
 * One item per paragraph: { p, kind: 'h' | 'li' | 'cell' | 'p', level, list: 'ol' | 'ul',
 * t, r, c (for cells), text, imgs }.
 */
export function mirrorPlan(texts, meta) {
  const m = meta || {};
  const heads = new Map((m.heads || []).map(([p, level]) => [p, level]));
  const nums = new Map((m.numpara || []).map(([p, numId, level]) => [p, { numId, level }]));
  const cells = new Map((m.tblcells || []).map(([p, t, r, c]) => [p, { t, r, c }]));
  const imgs = new Map();
  for (const [p, alt] of m.imgalts || []) {
    if (!imgs.has(p)) imgs.set(p, []);
    imgs.get(p).push(alt || 'image');
  }
  const defs = m.numdefs || {};
  return texts.map((text, p) => {
    const item = { p, kind: 'p', text: text || '', imgs: imgs.get(p) || [] };
    const cell = cells.get(p);
    const num = nums.get(p);
    const head = heads.get(p);
    if (cell) Object.assign(item, { kind: 'cell' }, cell);
    else if (head >= 1 && head <= 6) Object.assign(item, { kind: 'h', level: head });
    else if (num) {
      const def = defs[`${num.numId}/${num.level}`];
      item.kind = 'li';
      item.level = num.level || 0;
      item.list = def && def.fmt === 'bullet' ? 'ul' : 'ol';
    }
    if (item.kind === 'li') item.text = item.text.replace(LABEL, '');
    return item;
  });
}

// The plan each mirror was last built from.
const built = new WeakMap();

// Whether two items make the same element apart from its text.
const sameShape = (a, b) =>
  a.p === b.p && a.kind === b.kind && a.level === b.level && a.list === b.list && a.t === b.t && a.r === b.r &&
  a.c === b.c && a.imgs.length === b.imgs.length && a.imgs.every((alt, k) => alt === b.imgs[k]);

/**
 * Rebuilds the mirror's children from a plan. `tables` maps a table index to its row and
 * column counts. When only paragraph texts changed since the last build, just those elements
 * change: typing then costs the page no new layout of the whole mirror.
 */
export function buildMirror(root, plan, tables = new Map()) {
  const doc = root.ownerDocument;
  const el = (tag, text) => {
    const e = doc.createElement(tag);
    if (text !== undefined) e.textContent = text;
    return e;
  };
  const fill = (node, it) => {
    node.textContent = it.text;
    if (!it.text.trim() && !it.imgs.length) node.setAttribute('aria-hidden', 'true');
    else node.removeAttribute('aria-hidden');
    for (const alt of it.imgs) {
      const img = el('span', alt);
      img.setAttribute('role', 'img');
      img.setAttribute('aria-label', alt);
      node.append(img);
    }
  };
  const last = built.get(root);
  built.set(root, plan);
  if (last && last.length === plan.length && plan.every((it, k) => sameShape(it, last[k]))) {
    const changed = plan.filter((it, k) => it.text !== last[k].text);
    const nodes = changed.map((it) => root.querySelector(`#a11yp${it.p}`));
    if (nodes.every(Boolean)) {
      changed.forEach((it, k) => fill(nodes[k], it));
      return;
    }
  }
  root.replaceChildren();
  let list = null;
  let table = null;
  let row = null;
  for (const it of plan) {
    let node;
    if (it.kind === 'cell') {
      list = null;
      if (!table || table.t !== it.t) {
        const info = tables.get(it.t) || {};
        table = { t: it.t, el: el('div'), rows: new Map() };
        table.el.setAttribute('role', 'table');
        if (info.rows) table.el.setAttribute('aria-rowcount', String(info.rows));
        if (info.cols) table.el.setAttribute('aria-colcount', String(info.cols));
        root.append(table.el);
      }
      row = table.rows.get(it.r);
      if (!row) {
        row = el('div');
        row.setAttribute('role', 'row');
        row.setAttribute('aria-rowindex', String(it.r + 1));
        table.rows.set(it.r, row);
        table.el.append(row);
      }
      node = el('div', it.text);
      node.setAttribute('role', 'cell');
      node.setAttribute('aria-colindex', String(it.c + 1));
      row.append(node);
    } else if (it.kind === 'li') {
      table = null;
      if (!list || list.kind !== it.list) {
        list = { kind: it.list, el: el(it.list) };
        root.append(list.el);
      }
      node = el('li', it.text);
      if (it.level >= 1) node.setAttribute('aria-level', String(it.level + 1));
      list.el.append(node);
    } else {
      list = null;
      table = null;
      node = el(it.kind === 'h' ? `h${it.level}` : 'p', it.text);
      root.append(node);
    }
    node.id = `a11yp${it.p}`;
    fill(node, it);
  }
}

// What each mirror was last marked with: the caret's and the selection's paragraphs and their
// elements. Every typed letter marks the mirror again with the same paragraph; a search of the
// whole mirror for that cost the key's task up to half a millisecond in a long document.
const marked = new WeakMap();

/** Marks the caret's paragraph as current and the selected paragraphs as selected. */
export function markMirror(root, caretP, selFrom, selTo) {
  const was = marked.get(root);
  const now = { caretP: caretP ?? null, selFrom: selFrom ?? null, selTo: selTo ?? null };
  if (was && was.caretP === now.caretP && was.selFrom === now.selFrom && was.selTo === now.selTo &&
    was.els.every((e) => e.isConnected && root.contains(e)) &&
    (was.cur ? root.getAttribute('aria-activedescendant') === was.cur.id : !root.hasAttribute('aria-activedescendant'))) {
    return;
  }
  marked.delete(root);
  for (const e of root.querySelectorAll('[aria-current], [aria-selected]')) {
    e.removeAttribute('aria-current');
    e.removeAttribute('aria-selected');
  }
  const cur = caretP === null || caretP === undefined ? null : root.querySelector(`#a11yp${caretP}`);
  if (cur) {
    cur.setAttribute('aria-current', 'true');
    root.setAttribute('aria-activedescendant', cur.id);
  } else {
    root.removeAttribute('aria-activedescendant');
  }
  const els = cur ? [cur] : [];
  if (selFrom !== null && selFrom !== undefined) {
    for (let p = selFrom; p <= selTo; p++) {
      const e = root.querySelector(`#a11yp${p}`);
      if (e) {
        e.setAttribute('aria-selected', 'true');
        els.push(e);
      }
    }
  }
  // A paragraph not in the mirror (yet) leaves nothing to remember: marked again next time.
  const wanted = (now.caretP === null ? 0 : 1) + (now.selFrom === null ? 0 : Math.max(0, now.selTo - now.selFrom + 1));
  if (els.length === wanted) marked.set(root, { ...now, cur, els });
}
