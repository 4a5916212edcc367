// The spreadsheet editor's pure logic: cell names, geometry lookups, which tiles a view needs,
// number-format decimals, formula shifting, pasted text, fill sequences, sort order and the
// selection figures. No DOM here, so node tests it.

export const VS_SCALE = 96 / 300;
export const VS_TILE_ROWS = 40;
export const VS_TILE_COLS = 30;
export const VS_OVERSCAN = 2;
export const VS_HDR_H = 24;
export const VS_GUTTER_W = 46;
export const VS_DEF_COL_CSS = 64;
export const VS_DEF_ROW_CSS = 24;
// The grid's bounds, as a workbook stores them.
export const MAX_ROWS = 1048576;
export const MAX_COLS = 16384;

/** 1 → "A", 26 → "Z", 27 → "AA" (bijective base 26). */
export function colName(n) {
  let s = '';
  for (let x = n; x > 0; x = Math.floor((x - 1) / 26)) s = String.fromCharCode(65 + ((x - 1) % 26)) + s;
  return s;
}

/** Column letters (either case) as a number: "A" → 1, "aa" → 27. */
export function colNumber(letters) {
  let c = 0;
  for (const ch of letters.toUpperCase()) c = c * 26 + (ch.charCodeAt(0) - 64);
  return c;
}

export const a1 = (r, c) => `${colName(c)}${r}`;

/** A name-box reference (one to three letters, one to seven digits) as { r, c }, or null. */
export function parseA1(text) {
  const m = /^\s*([A-Za-z]{1,3})([0-9]{1,7})\s*$/.exec(String(text || ''));
  if (!m) return null;
  const c = colNumber(m[1]);
  const r = Number(m[2]);
  if (r < 1 || r > MAX_ROWS || c > MAX_COLS) return null;
  return { r, c };
}

/** Index of the last entry whose `key` is at most `pos`, or -1 (bisection). */
export function lowerIndex(list, pos, key) {
  let lo = 0, hi = list.length - 1, at = -1;
  while (lo <= hi) {
    const mid = (lo + hi) >> 1;
    if (list[mid][key] <= pos) { at = mid; lo = mid + 1; } else hi = mid - 1;
  }
  return at;
}

// Past the used range the grid goes on in the default sizes the headers draw (layout px).
const DEF_COL = VS_DEF_COL_CSS / VS_SCALE;
const DEF_ROW = VS_DEF_ROW_CSS / VS_SCALE;

function usedEnd(list, pos, size) {
  const last = list[list.length - 1];
  return last ? last[pos] + last[size] : 0;
}

/** Box of column c in layout px: { x, w }, inside or past the used range. */
export function colBox(ext, c) {
  const cols = ext.cols || [];
  if (c <= cols.length && cols[c - 1] && cols[c - 1].c === c) return { x: cols[c - 1].x, w: cols[c - 1].w };
  const i = lowerIndex(cols, c, 'c');
  if (i >= 0 && cols[i].c === c) return { x: cols[i].x, w: cols[i].w };
  const n = cols.length ? cols[cols.length - 1].c : 0;
  return { x: usedEnd(cols, 'x', 'w') + (c - n - 1) * DEF_COL, w: DEF_COL };
}

// The used rows: an extent with `rowH` lists only the rows of another height (every other row of
// the used range is `rowH` high); one without it lists every row.
function usedRows(ext) {
  const rows = ext.rows || [];
  if (typeof ext.rowH === 'number') return { n: ext.maxRow || 0, end: ext.h || 0, def: ext.rowH };
  return { n: rows.length ? rows[rows.length - 1].r : 0, end: usedEnd(rows, 'y', 'h'), def: DEF_ROW };
}

/** Box of row r in layout px: { y, h }. */
export function rowBox(ext, r) {
  const rows = ext.rows || [];
  if (r <= rows.length && rows[r - 1] && rows[r - 1].r === r) return { y: rows[r - 1].y, h: rows[r - 1].h };
  const i = lowerIndex(rows, r, 'r');
  if (i >= 0 && rows[i].r === r) return { y: rows[i].y, h: rows[i].h };
  const used = usedRows(ext);
  if (r > used.n) return { y: used.end + (r - used.n - 1) * DEF_ROW, h: DEF_ROW };
  // A row of the default height, counted on from the listed row above it.
  const from = i >= 0 ? rows[i].y + rows[i].h : 0, fromR = i >= 0 ? rows[i].r : 0;
  return { y: from + (r - fromR - 1) * used.def, h: used.def };
}

/** The cell { r, c } at a point in layout px; past the used range, the default rows and columns. */
export function cellAt(ext, x, y) {
  const cols = ext.cols || [], rows = ext.rows || [];
  const endX = usedEnd(cols, 'x', 'w');
  const used = usedRows(ext);
  let c, r;
  if (x >= endX || !cols.length) c = (cols.length ? cols[cols.length - 1].c : 0) + 1 + Math.floor(Math.max(0, x - endX) / DEF_COL);
  else c = cols[Math.max(0, lowerIndex(cols, x, 'x'))].c;
  if (y >= used.end || used.n === 0) {
    r = used.n + 1 + Math.floor(Math.max(0, y - used.end) / DEF_ROW);
  } else {
    const i = lowerIndex(rows, y, 'y');
    if (i >= 0 && y < rows[i].y + rows[i].h) r = rows[i].r;
    else {
      const from = i >= 0 ? rows[i].y + rows[i].h : 0, fromR = i >= 0 ? rows[i].r : 0;
      r = fromR + 1 + Math.floor(Math.max(0, y - from) / used.def);
      // Rounding never carries a point into the next listed row or past the used range.
      if (i + 1 < rows.length) r = Math.min(r, rows[i + 1].r - 1);
      r = Math.min(r, used.n);
    }
  }
  return { r: Math.min(MAX_ROWS, Math.max(1, r)), c: Math.min(MAX_COLS, Math.max(1, c)) };
}

/**
 * The tiles a view needs: the rows and columns under the visible rectangle (layout px) with two
 * tiles of margin on each side, clipped to the used range. Each tile { r0, c0, r1, c1 } is inclusive.
 */
export function visibleTiles(ext, top, left, height, width) {
  const maxRow = ext.maxRow || 1, maxCol = ext.maxCol || 1;
  const rTop = Math.min(maxRow, cellAt(ext, 0, top).r), rBot = Math.min(maxRow, cellAt(ext, 0, top + height).r);
  const cLeft = Math.min(maxCol, cellAt(ext, left, 0).c), cRight = Math.min(maxCol, cellAt(ext, left + width, 0).c);
  const ti0 = Math.max(0, Math.floor((rTop - 1) / VS_TILE_ROWS) - VS_OVERSCAN);
  const ti1 = Math.min(Math.floor((maxRow - 1) / VS_TILE_ROWS), Math.floor((rBot - 1) / VS_TILE_ROWS) + VS_OVERSCAN);
  const tj0 = Math.max(0, Math.floor((cLeft - 1) / VS_TILE_COLS) - VS_OVERSCAN);
  const tj1 = Math.min(Math.floor((maxCol - 1) / VS_TILE_COLS), Math.floor((cRight - 1) / VS_TILE_COLS) + VS_OVERSCAN);
  const out = [];
  for (let ti = ti0; ti <= ti1; ti++) {
    for (let tj = tj0; tj <= tj1; tj++) {
      out.push({
        r0: ti * VS_TILE_ROWS + 1, c0: tj * VS_TILE_COLS + 1,
        r1: Math.min(maxRow, ti * VS_TILE_ROWS + VS_TILE_ROWS), c1: Math.min(maxCol, tj * VS_TILE_COLS + VS_TILE_COLS),
      });
    }
  }
  return out;
}

export const intersects = (a, b) => a.r0 <= b.r1 && b.r0 <= a.r1 && a.c0 <= b.c1 && b.c0 <= a.c1;

/** The bounding rectangle { r0, c0, r1, c1 } of cells with r and c. */
export function boundsOf(cells) {
  let r0 = Infinity, c0 = Infinity, r1 = -Infinity, c1 = -Infinity;
  for (const { r, c } of cells) {
    r0 = Math.min(r0, r); r1 = Math.max(r1, r); c0 = Math.min(c0, c); c1 = Math.max(c1, c);
  }
  return { r0, c0, r1, c1 };
}

/** One more (inc) or one fewer decimal place of a number-format code. */
export function adjustDecimals(code, inc) {
  const base = !String(code || '').trim() || /^general$/i.test(String(code).trim()) ? '0' : String(code);
  const dot = base.indexOf('.');
  if (dot >= 0) {
    let end = dot + 1;
    while (end < base.length && (base[end] === '0' || base[end] === '#')) end++;
    const n = Math.max(0, end - dot - 1 + (inc ? 1 : -1));
    return n === 0 ? base.slice(0, dot) + base.slice(end) : `${base.slice(0, dot)}.${'0'.repeat(n)}${base.slice(end)}`;
  }
  if (!inc) return base;
  const last = Math.max(base.lastIndexOf('0'), base.lastIndexOf('#'));
  if (last < 0) return base;
  return `${base.slice(0, last + 1)}.0${base.slice(last + 1)}`;
}

const REF = /(\$?)([A-Za-z]{1,3})(\$?)([0-9]{1,7})(?![0-9A-Za-z_(])/y;

/**
 * A formula with its relative references moved by dRow rows and dCol columns. Strings and quoted
 * sheet names are copied as they stand; a reference moved off the sheet becomes #REF!.
 */
export function shiftFormula(formula, dRow, dCol) {
  const f = String(formula);
  if (!f.startsWith('=') || (!dRow && !dCol)) return f;
  let out = '';
  let i = 0;
  while (i < f.length) {
    const ch = f[i];
    if (ch === '"' || ch === "'") {
      // A string literal or a quoted sheet name; a doubled quote inside stands for one.
      let j = i + 1;
      while (j < f.length) {
        if (f[j] === ch) {
          if (f[j + 1] === ch) { j += 2; continue; }
          break;
        }
        j++;
      }
      out += f.slice(i, j + 1);
      i = j + 1;
      continue;
    }
    const prev = i > 0 ? f[i - 1] : '';
    if (!/[0-9A-Za-z_.]/.test(prev) && /[$A-Za-z]/.test(ch)) {
      REF.lastIndex = i;
      const m = REF.exec(f);
      if (m) {
        const col = m[1] ? colNumber(m[2]) : colNumber(m[2]) + dCol;
        const row = m[3] ? Number(m[4]) : Number(m[4]) + dRow;
        if (col < 1 || row < 1 || col > MAX_COLS || row > MAX_ROWS) out += '#REF!';
        else out += `${m[1]}${colName(col)}${m[3]}${row}`;
        i += m[0].length;
        continue;
      }
    }
    // Copy a whole name at once, so that the tail of a longer name (LOG10) is never a reference.
    if (/[A-Za-z_]/.test(ch)) {
      let j = i;
      while (j < f.length && /[0-9A-Za-z_.]/.test(f[j])) j++;
      out += f.slice(i, j);
      i = j;
      continue;
    }
    out += ch;
    i++;
  }
  return out;
}

/** Pasted text as rows of cell texts: tab-separated, one cell per line, or comma-separated values. */
export function parseGridText(txt) {
  let t = String(txt || '').replace(/\r\n?/g, '\n');
  if (t.includes('\t') || !t.includes(',')) {
    if (t.endsWith('\n')) t = t.slice(0, -1);
    if (!t.includes('\t')) return t.split('\n').map((line) => [line]);
    return t.split('\n').map((line) => line.split('\t'));
  }
  const rows = [];
  let row = [], field = '', quoted = false, i = 0, started = false;
  const endField = () => { row.push(field); field = ''; started = false; };
  const endRow = () => { endField(); rows.push(row); row = []; };
  while (i < t.length) {
    const ch = t[i];
    if (quoted) {
      if (ch === '"') {
        if (t[i + 1] === '"') { field += '"'; i += 2; continue; }
        quoted = false;
      } else field += ch;
      i++;
      continue;
    }
    if (ch === '"' && !started && field === '') { quoted = true; started = true; i++; continue; }
    if (ch === ',') { endField(); i++; continue; }
    if (ch === '\n') { endRow(); i++; continue; }
    field += ch;
    started = true;
    i++;
  }
  if (field !== '' || row.length) endRow();
  return rows;
}

const numberOf = (t) => {
  const s = String(t).replace(/[,\s]/g, '');
  if (!s || !/[0-9]/.test(s)) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
};

/** Whether an input text is a formula. */
export const isFormula = (t) => typeof t === 'string' && t.startsWith('=');

/**
 * The `count` values that follow a sequence when filling: a run of at least two numbers with one
 * step goes on by that step; anything else repeats. With formulas the sequence repeats, each
 * formula shifted by its length per round (`axis` "down" shifts rows, "right" columns).
 */
export function fillGen(seq, count, axis = 'down') {
  const L = seq.length;
  if (!L) return [];
  const out = [];
  if (seq.some(isFormula)) {
    for (let i = 0; i < count; i++) {
      const v = seq[i % L];
      const k = L * (Math.floor(i / L) + 1);
      out.push(isFormula(v) ? shiftFormula(v, axis === 'down' ? k : 0, axis === 'down' ? 0 : k) : v);
    }
    return out;
  }
  const nums = seq.map(numberOf);
  if (L >= 2 && nums.every((n) => n !== null) && seq.every((s) => String(s).trim() !== '')) {
    const d = nums[1] - nums[0];
    if (nums.every((n, i) => i === 0 || Math.abs(n - nums[i - 1] - d) <= 1e-9)) {
      const last = nums[L - 1];
      for (let i = 0; i < count; i++) out.push(String(Number((last + d * (i + 1)).toPrecision(15))));
      return out;
    }
  }
  for (let i = 0; i < count; i++) out.push(seq[i % L]);
  return out;
}

/** The number an input text stands for when sorting (non-blank text that reads as a number), or null. */
function sortNumber(t) {
  const s = String(t).trim();
  if (!s) return null;
  const n = Number(s);
  return Number.isFinite(n) ? n : null;
}

const viCollator = new Intl.Collator('vi');

/**
 * Rows ordered by their first cell: empty keys last either way, numbers before texts, numbers by
 * value, texts in Vietnamese order; descending reverses all but the place of the empty keys. Stable.
 */
export function sortRows(rows, desc) {
  const keyed = rows.map((row, i) => ({ row, i, k: String(row[0] ?? '') }));
  const cmp = (a, b) => {
    const ea = a.k.trim() === '', eb = b.k.trim() === '';
    if (ea || eb) return ea === eb ? a.i - b.i : ea ? 1 : -1;
    const na = sortNumber(a.k), nb = sortNumber(b.k);
    let d;
    if (na !== null && nb !== null) d = na - nb;
    else if (na !== null) d = -1;
    else if (nb !== null) d = 1;
    else d = viCollator.compare(a.k, b.k);
    if (desc) d = -d;
    return d || a.i - b.i;
  };
  return keyed.sort(cmp).map((x) => x.row);
}

/** Rows without the later copies of a row (cells compared as texts); the first of each stays. */
export function uniqueRows(rows) {
  const seen = new Set();
  return rows.filter((row) => {
    const k = row.join('\u0001');
    if (seen.has(k)) return false;
    seen.add(k);
    return true;
  });
}

const viNum = new Intl.NumberFormat('vi-VN', { maximumFractionDigits: 2 });

/** A number as Vietnamese texts write it, at most two decimals. */
export const viNumber = (n) => viNum.format(n);

/**
 * The status figures of a selection: `texts` the display texts of its non-empty cells, `numbers`
 * the stored values of its numeric cells. Null when nothing is in it.
 */
export function selectionFigures(texts, numbers) {
  const count = texts.filter((t) => String(t).trim() !== '').length;
  if (!count) return null;
  const parts = [];
  if (numbers.length) {
    const sum = numbers.reduce((a, b) => a + b, 0);
    parts.push(`Tổng ${viNumber(sum)}`, `TB ${viNumber(sum / numbers.length)}`);
  }
  parts.push(`Đếm ${viNumber(count)}`);
  return parts.join(' · ');
}

/** Rows of cell texts as tab-separated text. */
export const gridToTsv = (rows) => rows.map((r) => r.join('\t')).join('\n');

/** The texts of a range as rows, from a Map of "r,c" → text ("" where it has none). */
export function rowsOf(b, texts) {
  const rows = [];
  for (let r = b.r0; r <= b.r1; r++) {
    const row = [];
    for (let c = b.c0; c <= b.c1; c++) row.push(texts.get(`${r},${c}`) ?? '');
    rows.push(row);
  }
  return rows;
}
