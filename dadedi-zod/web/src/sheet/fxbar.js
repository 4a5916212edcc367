// The formula bar (name box and the active cell's input text) and the selection figures of the
// status bar. The input shows the text that, typed back, gives the same cell.
import { a1, parseA1, selectionFigures } from './logic.js';
import { $ } from '../shell/dom.js';

// Figures are worked out for selections of at most this many cells.
const FIGURES_MAX = 5000;

/** Mounts the bar into `fxbar` and returns { refreshFxBar, updateSheetStatus, fxCommit }. */
export function mountFxBar(vs, app) {
  const bar = $('fxbar');
  bar.replaceChildren();
  const name = document.createElement('input');
  name.id = 'fxNameIn';
  name.className = 'fxname';
  name.setAttribute('aria-label', 'Tên ô');
  name.spellcheck = false;
  const fx = document.createElement('span');
  fx.className = 'fxlabel';
  fx.textContent = 'fx';
  const input = document.createElement('input');
  input.id = 'fxInput';
  input.className = 'fxinput';
  input.setAttribute('aria-label', 'Nội dung ô');
  input.spellcheck = false;
  bar.append(name, fx, input);

  // The cell the bar shows and whether the user typed since it was filled.
  let shown = null;
  let dirty = false;
  let statusTicket = 0;
  const cacheKey = (s) => `${s.sheet}:${s.r},${s.c}`;
  const focusGrid = () => vs.focusGrid();

  function refreshFxBar(force = false) {
    const sel = vs.sel;
    if (!sel) {
      shown = null;
      dirty = false;
      name.value = '';
      input.value = '';
      return;
    }
    const cell = { sheet: vs.active, r: sel.f.r, c: sel.f.c };
    if (document.activeElement !== name) name.value = a1(cell.r, cell.c);
    const same = shown && shown.sheet === cell.sheet && shown.r === cell.r && shown.c === cell.c;
    if (same && dirty && document.activeElement === input && !force) return;
    shown = cell;
    dirty = false;
    const k = cacheKey(cell);
    if (vs.fxCache.has(k)) { input.value = vs.fxCache.get(k); return; }
    input.value = '';
    vs.readInput(cell.sheet, cell.r, cell.c).then((t) => {
      // A write that came in while this read was on its way knows better.
      if (vs.fxCache.has(k)) t = vs.fxCache.get(k);
      else vs.fxCache.set(k, t);
      if (shown === cell && !dirty) input.value = t;
    });
  }

  async function fxCommit(advance) {
    if (!shown) return;
    const cell = shown;
    const k = cacheKey(cell);
    const text = input.value;
    await vs.tracked(async () => {
      const before = vs.fxCache.has(k) ? vs.fxCache.get(k) : await vs.readInput(cell.sheet, cell.r, cell.c);
      dirty = false;
      if (text === before) return;
      app.status('đang lưu ô');
      const j = await vs.setCell(cell.sheet, cell.r, cell.c, text);
      if (j && j.ok && j.extent) {
        vs.fxCache.set(k, text);
        if (cell.sheet === vs.active) vs.vsRefreshTiles(j.extent, j.v, { r0: cell.r, c0: cell.c, r1: cell.r, c1: cell.c }, true);
        vs.vsPushHistory([{ r: cell.r, c: cell.c, before, after: text }], cell.sheet);
        app.status(`đã lưu ô ${a1(cell.r, cell.c)}`);
        updateSheetStatus();
      } else if (j) app.status(`lỗi lưu ô: ${j.error || ''}`.trim(), true);
      else app.status('lỗi lưu ô', true);
    });
    if (advance && vs.sel && cell.sheet === vs.active) {
      vs.vsSetSel({ r: cell.r + 1, c: cell.c });
      vs.vsScrollIntoView({ r: cell.r + 1, c: cell.c });
    }
  }

  input.addEventListener('input', () => { dirty = true; });
  input.addEventListener('keydown', (e) => {
    if (e.isComposing) return;
    if (e.key === 'Enter') {
      e.preventDefault();
      fxCommit(true).then(focusGrid);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      dirty = false;
      refreshFxBar(true);
      focusGrid();
    }
  });
  input.addEventListener('blur', () => { if (dirty) fxCommit(false); });

  name.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      const ref = parseA1(name.value);
      if (ref && vs.extent) {
        vs.vsSetSel(ref);
        vs.vsScrollIntoView(ref);
        focusGrid();
      } else refreshFxBar(true);
    } else if (e.key === 'Escape') {
      e.preventDefault();
      refreshFxBar(true);
      focusGrid();
    }
  });

  async function updateSheetStatus() {
    const cellEl = $('sbAgg');
    const ticket = ++statusTicket;
    const b = vs.vsSelBounds();
    cellEl.textContent = '';
    cellEl.classList.add('singlecell');
    if (!b) return;
    const one = b.r0 === b.r1 && b.c0 === b.c1;
    $('sbName').textContent = one ? a1(b.r0, b.c0) : `${a1(b.r0, b.c0)}:${a1(b.r1, b.c1)}`;
    const n = (b.r1 - b.r0 + 1) * (b.c1 - b.c0 + 1);
    // Larger selections show no figure rather than one over a part of them.
    if (n > FIGURES_MAX) return;
    // Read also for one cell: a copy of the selection then has its texts at once. A drag sends
    // one read when it rests, not one per cell it crosses.
    await new Promise((r) => setTimeout(r, 40));
    if (ticket !== statusTicket) return;
    const sheet = vs.active;
    const changes = vs.changes;
    const got = await vs.readRange(b, sheet);
    if (ticket !== statusTicket || !got) return;
    // A copy answered from texts read before a change would copy the old ones.
    if (changes === vs.changes) vs.selData = { sheet, b, ...got };
    if (one) return;
    const text = selectionFigures([...got.vals.values()], [...got.numbers.values()].map(Number));
    if (!text) return;
    cellEl.textContent = text;
    cellEl.classList.remove('singlecell');
  }

  return { refreshFxBar, updateSheetStatus, fxCommit };
}
