// The commands on the selected range of the grid: the sheet toolbar's formats, decimal places,
// sum, merge and freeze, clearing, the clipboard, the fill handle, sorting, find and replace, and
// removing duplicate rows. Cell contents are written through the grid's `vsWriteCells`, so each
// command is one undo entry. Clipboard HTML is parsed apart from the page, never put into it.
import {
  a1, adjustDecimals, shiftFormula, parseGridText, fillGen, sortRows, uniqueRows, gridToTsv, isFormula,
} from './logic.js';
import { getJson, postJson } from './requests.js';
import { foldVi } from '../shell/find.js';
import { modHint } from '../doc/menus.js';
import { $ } from '../shell/dom.js';

// Find and replace look at most at this area.
const FIND_ROWS = 20000;
const FIND_COLS = 400;

const key = (r, c) => `${r},${c}`;

/** The first table of clipboard HTML as rows of cell texts (white space collapsed). */
export function parseHtmlTable(html) {
  const doc = new DOMParser().parseFromString(String(html || ''), 'text/html');
  const table = doc.querySelector('table');
  if (!table) return [];
  const rows = [];
  for (const tr of table.querySelectorAll('tr')) {
    const cells = [...tr.querySelectorAll('td, th')].map((td) => td.textContent.replace(/\s+/g, ' ').trim());
    if (cells.length) rows.push(cells);
  }
  return rows;
}

/** The range commands over the grid `vs`. */
export function createRange(vs, app) {
  const st = {
    clip: null, // { tsv, sheet, rect, inputs }
    findQuery: '', findMatches: [], findIdx: -1,
    freeze: null,
    toggles: { xBold: false, xItalic: false, xUnderline: false, xStrike: false, xWrap: false },
  };
  const status = (t, sticky) => app.status(t, !!sticky);
  const sel = () => vs.vsSelBounds();

  // --- formats --------------------------------------------------------------------------------

  /** One format over the whole selection in one request. */
  async function vsApplyFmt(spec, busy, done) {
    const b = sel();
    if (!b) return false;
    status(busy);
    let j;
    try {
      j = await postJson('/xlsx-setfmt', { sheet: vs.active, c: b.c0, r: b.r0, c1: b.c1, r1: b.r1, fmt: spec });
    } catch { status('lỗi định dạng', true); return false; }
    if (!j || !j.ok) { status(`lỗi: ${(j && j.error) || ''}`.trim(), true); return false; }
    vs.vsRefreshTiles(null, j.v, b);
    status(done);
    return true;
  }

  function toggle(id, prop, onText, offText) {
    st.toggles[id] = !st.toggles[id];
    paintToggles();
    return vsApplyFmt(`${prop}:${st.toggles[id] ? 1 : 0}`, 'đang định dạng', st.toggles[id] ? onText : offText);
  }

  function vsSetBold(on) {
    st.toggles.xBold = !!on;
    paintToggles();
    return vsApplyFmt(`bold:${on ? 1 : 0}`, 'đang định dạng', on ? 'đã in đậm' : 'đã bỏ đậm');
  }

  function vsSetAlign(al) {
    for (const [id, a] of [['xAlL', 'left'], ['xAlC', 'center'], ['xAlR', 'right']]) {
      const el = $(id);
      if (el) el.classList.toggle('on', a === al);
    }
    return vsApplyFmt(`align:${al}`, 'đang căn chỉnh', 'đã căn chỉnh');
  }

  async function vsDecAdjust(inc) {
    const b = sel();
    if (!b) return;
    let code = '';
    try {
      const j = await getJson('/xlsx-cellfmt', { sheet: vs.active, r: b.r0, c: b.c0 });
      code = j && typeof j.code === 'string' ? j.code : '';
    } catch { code = ''; }
    await vsApplyFmt(`numfmt:${adjustDecimals(code, inc)}`, 'đang định dạng', inc ? 'đã tăng số lẻ' : 'đã giảm số lẻ');
  }

  // --- sum, merge, freeze ---------------------------------------------------------------------

  async function vsInsertSum() {
    const b = sel();
    if (!b) return;
    let target, range;
    if (b.r0 === b.r1 && b.c0 === b.c1) {
      if (b.r0 === 1) { status('không có ô phía trên để tính tổng', true); return; }
      target = { r: b.r0, c: b.c0 };
      range = `${a1(1, b.c0)}:${a1(b.r0 - 1, b.c0)}`;
    } else {
      target = { r: b.r1 + 1, c: b.c0 };
      range = `${a1(b.r0, b.c0)}:${a1(b.r1, b.c1)}`;
    }
    status('đang chèn Σ');
    // Through the grid's writes, so that the sum is one undo entry like any other change.
    await vs.vsWriteCells([{ r: target.r, c: target.c, v: `=SUM(${range})` }], { busy: 'đang chèn Σ', done: `đã chèn =SUM tại ${a1(target.r, target.c)}` });
  }

  async function vsMergeSel() {
    const b = sel();
    if (!b) return;
    if (b.r0 === b.r1 && b.c0 === b.c1) { app.toast('Chọn nhiều ô để gộp', 'err'); return; }
    let j;
    try {
      j = await postJson('/xlsx-merge', { sheet: vs.active, r0: b.r0, c0: b.c0, r1: b.r1, c1: b.c1 });
    } catch { app.toast('Không gộp được ô', 'err'); return; }
    if (!j || !j.ok) { app.toast('Gộp ô chưa hỗ trợ ở bản này', 'err'); return; }
    vs.vsRefreshTiles(null, j.v, b);
    status('đã gộp ô');
  }

  function vsToggleFreeze() {
    const s = vs.sel;
    if (!s) return;
    if (st.freeze) {
      st.freeze = null;
      app.toast('Đã bỏ cố định', 'ok');
    } else {
      st.freeze = { r: s.a.r, c: s.a.c };
      app.toast(`Đã cố định tới ${a1(s.a.r, s.a.c)}`, 'ok');
    }
    const el = $('xFreeze');
    if (el) el.classList.toggle('on', !!st.freeze);
  }

  // --- clear, copy, cut, paste ----------------------------------------------------------------

  function cellsOf(b, v = () => '') {
    const out = [];
    for (let r = b.r0; r <= b.r1; r++) for (let c = b.c0; c <= b.c1; c++) out.push({ r, c, v: v(r, c) });
    return out;
  }

  /** Empties the cells of `b` on `sheet` (the selection's on the shown one) that hold something. */
  function vsClearRange(b = sel(), sheet = vs.active) {
    if (!b) return Promise.resolve(false);
    return vs.tracked(async () => (await clearNow(b, sheet, null)) !== false);
  }

  /**
   * Empties the cells of `b` that hold something, inside a change; with `copied` (input texts by
   * "r,c", as a cut copied them) only those that still hold what was copied, so that a text written
   * after the copy was read is not lost. Resolves false when nothing could be written, else the
   * number of cells kept because they changed.
   */
  async function clearNow(b, sheet, copied) {
    const got = await vs.readRange(b, sheet);
    if (!got) { status('lỗi đọc ô', true); return false; }
    const keys = [...got.inputs.keys()];
    const gone = copied ? keys.filter((k) => got.inputs.get(k) === copied.get(k)) : keys;
    const cells = gone.map((k) => { const [r, c] = k.split(',').map(Number); return { r, c, v: '' }; });
    if (cells.length && !(await vs.writeCellsNow(cells, { before: got.inputs, sheet }))) return false;
    return keys.length - gone.length;
  }

  // The toast of a cut that emptied its cells but those that changed after it copied them.
  function cutDone(kept) {
    if (kept === false) return;
    if (kept) app.toast(`Đã cắt; ${kept} ô vừa đổi được giữ nguyên`, 'info');
    else app.toast('Đã cắt', 'ok');
  }

  /** The selection's texts and inputs, read now (or from the status figures' read of it). */
  async function selectionData(b) {
    const d = vs.selData;
    if (d && d.sheet === vs.active && d.b.r0 === b.r0 && d.b.c0 === b.c0 && d.b.r1 === b.r1 && d.b.c1 === b.c1) return d;
    const got = await vs.readRange(b);
    return got ? { sheet: vs.active, b, ...got } : null;
  }

  function remember(data) {
    const rows = [];
    for (let r = data.b.r0; r <= data.b.r1; r++) {
      const row = [];
      for (let c = data.b.c0; c <= data.b.c1; c++) row.push(data.vals.get(key(r, c)) ?? '');
      rows.push(row);
    }
    const tsv = gridToTsv(rows);
    st.clip = { tsv, sheet: data.sheet, rect: data.b, inputs: data.inputs };
    return tsv;
  }

  /** Puts the texts of `data` on the clipboard; whether the clipboard took them. */
  async function toClipboard(data) {
    const tsv = remember(data);
    let taken = true;
    try { await navigator.clipboard.writeText(tsv); } catch { taken = false; /* the copy stays in the grid */ }
    status('đã sao chép');
    return taken;
  }

  // The texts copied are those the cells hold once the changes made before the copy are written.
  async function vsCopy(b = sel()) {
    if (!b) return null;
    const data = await vs.afterChanges(() => selectionData(b));
    if (!data) { status('lỗi đọc ô', true); return null; }
    await toClipboard(data);
    return st.clip.tsv;
  }

  // A cut copies the texts the cells hold once the changes made before it are written, and empties
  // those cells, the ones selected when it began, on their sheet, though the selection moves or
  // another sheet is shown meanwhile. What the clipboard did not take is not emptied.
  function vsCut() {
    const b = sel(), sheet = vs.active;
    if (!b) return Promise.resolve();
    return vs.tracked(async () => {
      const got = await vs.readRange(b, sheet);
      if (!got) { status('lỗi đọc ô', true); return; }
      if (!(await toClipboard({ sheet, b, ...got }))) {
        app.toast(`Không ghi được vào bộ nhớ tạm: nhấn ${modHint('X')} để cắt`, 'err');
        return;
      }
      cutDone(await clearNow(b, sheet, got.inputs));
    });
  }

  /** Writes rows of texts from the selection's top-left cell and selects them. */
  async function vsPasteGrid(rows) {
    const b = sel();
    if (!b || !rows.length) return false;
    const cells = [];
    rows.forEach((row, i) => row.forEach((t, j) => cells.push({ r: b.r0 + i, c: b.c0 + j, v: t })));
    const width = Math.max(...rows.map((r) => r.length));
    if (!(await vs.vsWriteCells(cells))) return false;
    vs.vsSetSel({ r: b.r0, c: b.c0 }, { r: b.r0 + rows.length - 1, c: b.c0 + Math.max(0, width - 1) });
    app.toast('Đã dán', 'ok');
    return true;
  }

  /** The grid's own copy: the inputs as copied, formulas shifted by the move. */
  async function pasteOwn(clip) {
    const b = sel();
    if (!b) return false;
    const dr = b.r0 - clip.rect.r0, dc = b.c0 - clip.rect.c0;
    const cells = [];
    for (let r = clip.rect.r0; r <= clip.rect.r1; r++) {
      for (let c = clip.rect.c0; c <= clip.rect.c1; c++) {
        const v = clip.inputs.get(key(r, c)) ?? '';
        cells.push({ r: r + dr, c: c + dc, v: isFormula(v) ? shiftFormula(v, dr, dc) : v });
      }
    }
    if (!(await vs.vsWriteCells(cells))) return false;
    vs.vsSetSel({ r: b.r0, c: b.c0 }, { r: b.r0 + clip.rect.r1 - clip.rect.r0, c: b.c0 + clip.rect.c1 - clip.rect.c0 });
    app.toast('Đã dán', 'ok');
    return true;
  }

  async function vsPasteTsv(text) {
    const t = String(text ?? '');
    if (st.clip && t.replace(/\r\n?/g, '\n').replace(/\n$/, '') === st.clip.tsv) return pasteOwn(st.clip);
    return vsPasteGrid(parseGridText(t));
  }

  /** Pastes clipboard data: an HTML table as a grid, else the text. */
  function pasteData(html, text) {
    const rows = html ? parseHtmlTable(html) : [];
    if (rows.length) return vsPasteGrid(rows);
    return vsPasteTsv(text);
  }

  async function vsPaste() {
    if (!vs.sel) return;
    try {
      if (navigator.clipboard && navigator.clipboard.read) {
        for (const item of await navigator.clipboard.read()) {
          if (!item.types.includes('text/html')) continue;
          const rows = parseHtmlTable(await (await item.getType('text/html')).text());
          if (rows.length) { await vsPasteGrid(rows); return; }
        }
      }
    } catch { /* fall back to the text */ }
    let text;
    try { text = await navigator.clipboard.readText(); } catch {
      app.toast(`Nhấn ${modHint('V')} để dán`);
      return;
    }
    await vsPasteTsv(text);
  }

  // The page's clipboard events on the grid: copy and cut are answered at once from the texts the
  // selection's figures loaded, or through the asynchronous clipboard when they are not there yet.
  function installClipboard(el) {
    const copyEvent = (e, cut) => {
      if (vs.editor || !vs.sel) return;
      e.preventDefault();
      const b = sel();
      const d = vs.selData;
      // A cut while a change is still being written waits for it to copy what it empties.
      if (d && !(cut && vs.changesPending()) && d.sheet === vs.active && d.b.r0 === b.r0 && d.b.c0 === b.c0 && d.b.r1 === b.r1 && d.b.c1 === b.c1) {
        e.clipboardData.setData('text/plain', remember(d));
        status('đã sao chép');
        // Emptied once the changes before it are written: a cell one of them changed after its
        // text was read here keeps its new text, which the clipboard does not hold.
        if (cut) {
          const sheet = vs.active;
          vs.tracked(() => clearNow(b, sheet, d.inputs)).then(cutDone);
        }
      } else if (cut) vsCut();
      else vsCopy();
    };
    // Copy and cut apply to the grid's selection although the focused input selects no text.
    const enable = (e) => { if (!vs.editor && vs.sel) e.preventDefault(); };
    el.addEventListener('beforecopy', enable);
    el.addEventListener('beforecut', enable);
    el.addEventListener('copy', (e) => copyEvent(e, false));
    el.addEventListener('cut', (e) => copyEvent(e, true));
    el.addEventListener('paste', (e) => {
      if (vs.editor || !vs.sel) return;
      e.preventDefault();
      pasteData(e.clipboardData.getData('text/html'), e.clipboardData.getData('text/plain'));
    });
  }

  // --- fill handle ----------------------------------------------------------------------------

  function vsFillStart(e) {
    const src = sel();
    if (!src) return;
    const prev = document.createElement('div');
    prev.className = 'vfillprev';
    vs.sheetEl.append(prev);
    let target = src;
    const place = (t) => {
      const b = vs.rangeRect(t);
      Object.assign(prev.style, { left: `${b.x}px`, top: `${b.y}px`, width: `${b.w}px`, height: `${b.h}px` });
    };
    place(src);
    const move = (ev) => {
      const p = vs.vsCellAtPoint(ev.clientX, ev.clientY);
      const down = p.r - src.r1, right = p.c - src.c1;
      if (down > 0 && down >= right) target = { ...src, r1: p.r };
      else if (right > 0) target = { ...src, c1: p.c };
      else target = src;
      place(target);
    };
    const up = () => {
      window.removeEventListener('mousemove', move);
      window.removeEventListener('mouseup', up);
      prev.remove();
      if (target.r1 > src.r1 || target.c1 > src.c1) vsApplyFill(src, target);
    };
    window.addEventListener('mousemove', move);
    window.addEventListener('mouseup', up);
    move(e);
  }

  // The source is read and the series written as one change: after every change made before it
  // (a value just typed into the source among them), and before any made after it.
  function vsApplyFill(src, target) {
    const sheet = vs.active;
    return vs.tracked(() => applyFill(src, target, sheet));
  }

  async function applyFill(src, target, sheet) {
    const got = await vs.readRange(src, sheet);
    if (!got) { status('lỗi đọc ô', true); return false; }
    const input = (r, c) => got.inputs.get(key(r, c)) ?? '';
    const cells = [];
    if (target.r1 > src.r1) {
      for (let c = src.c0; c <= src.c1; c++) {
        const seq = [];
        for (let r = src.r0; r <= src.r1; r++) seq.push(input(r, c));
        fillGen(seq, target.r1 - src.r1, 'down').forEach((v, i) => cells.push({ r: src.r1 + 1 + i, c, v }));
      }
    } else {
      for (let r = src.r0; r <= src.r1; r++) {
        const seq = [];
        for (let c = src.c0; c <= src.c1; c++) seq.push(input(r, c));
        fillGen(seq, target.c1 - src.c1, 'right').forEach((v, i) => cells.push({ r, c: src.c1 + 1 + i, v }));
      }
    }
    if (!(await vs.writeCellsNow(cells, { sheet }))) return false;
    if (sheet === vs.active) vs.vsSetSel({ r: src.r0, c: src.c0 }, { r: target.r1, c: target.c1 });
    return true;
  }

  // --- sort, duplicates -----------------------------------------------------------------------

  function rowsOf(b, inputs) {
    const rows = [];
    for (let r = b.r0; r <= b.r1; r++) {
      const row = [];
      for (let c = b.c0; c <= b.c1; c++) row.push(inputs.get(key(r, c)) ?? '');
      rows.push(row);
    }
    return rows;
  }

  function rowsToCells(b, rows) {
    const cells = [];
    rows.forEach((row, i) => row.forEach((v, j) => cells.push({ r: b.r0 + i, c: b.c0 + j, v })));
    return cells;
  }

  function vsSortRange(desc) {
    const b = sel(), sheet = vs.active;
    if (!b || b.r0 === b.r1) { app.toast('Chọn nhiều hàng để sắp xếp'); return Promise.resolve(); }
    return vs.tracked(async () => {
      const got = await vs.readRange(b, sheet);
      if (!got) { status('lỗi đọc ô', true); return; }
      if ([...got.inputs.values()].some(isFormula)) { app.toast('Không thể sắp xếp vùng có công thức', 'err'); return; }
      const sorted = sortRows(rowsOf(b, got.inputs), desc);
      if (await vs.writeCellsNow(rowsToCells(b, sorted), { before: got.inputs, sheet })) {
        app.toast(desc ? 'Đã sắp xếp giảm dần' : 'Đã sắp xếp tăng dần', 'ok');
      }
    });
  }

  async function vsRemoveDuplicatesConfirm() {
    const b = sel();
    if (!b) { app.toast('Chọn vùng cần loại trùng'); return; }
    const ok = await app.openDialog('Loại bỏ hàng trùng?',
      `Giữ lần xuất hiện đầu tiên của mỗi hàng trong vùng đã chọn; các hàng trùng sẽ bị dồn lên. Có thể hoàn tác (${modHint('Z')}).`,
      null, 'Loại trùng');
    if (ok === null) return;
    if (b.r0 === b.r1) { app.toast('Chọn nhiều hàng để loại trùng'); return; }
    const sheet = vs.active;
    await vs.tracked(async () => {
      const got = await vs.readRange(b, sheet);
      if (!got) { status('lỗi đọc ô', true); return; }
      if ([...got.inputs.values()].some(isFormula)) { app.toast('Không thể loại trùng vùng có công thức', 'err'); return; }
      const rows = rowsOf(b, got.inputs);
      const kept = uniqueRows(rows);
      const removed = rows.length - kept.length;
      if (!removed) { app.toast('Không có hàng trùng'); return; }
      const width = b.c1 - b.c0 + 1;
      while (kept.length < rows.length) kept.push(new Array(width).fill(''));
      if (await vs.writeCellsNow(rowsToCells(b, kept), { before: got.inputs, sheet })) app.toast(`Đã loại ${removed} hàng trùng`, 'ok');
    });
  }

  // --- find, replace --------------------------------------------------------------------------

  const findArea = () => ({ r0: 1, c0: 1, r1: Math.min(vs.extent.maxRow, FIND_ROWS), c1: Math.min(vs.extent.maxCol, FIND_COLS) });

  const byRowOrder = (a, b) => a.r - b.r || a.c - b.c;

  async function vsFind(query) {
    const q = String(query || '');
    if (!q || !vs.extent) return;
    if (q === st.findQuery && st.findMatches.length) {
      st.findIdx = (st.findIdx + 1) % st.findMatches.length;
    } else {
      const got = await vs.readRange(findArea());
      if (!got) { status('lỗi đọc ô', true); return; }
      const fq = foldVi(q).text;
      st.findQuery = q;
      st.findMatches = [...got.vals].filter(([, t]) => foldVi(String(t)).text.includes(fq))
        .map(([k]) => { const [r, c] = k.split(',').map(Number); return { r, c }; }).sort(byRowOrder);
      st.findIdx = 0;
      if (!st.findMatches.length) { app.toast(`Không tìm thấy "${q}"`); return; }
    }
    const m = st.findMatches[st.findIdx];
    vs.vsSetSel(m);
    vs.vsScrollIntoView(m);
    app.toast(`${st.findIdx + 1}/${st.findMatches.length} — ${a1(m.r, m.c)}`);
  }

  async function vsFindOpen() {
    const q = await app.openDialog('Tìm trong trang tính', null,
      { placeholder: `Giá trị cần tìm (${modHint('F')} lại để tìm tiếp)`, value: st.findQuery }, 'Tìm');
    if (q) await vsFind(q);
  }

  function vsReplaceAll(find, repl) {
    const sheet = vs.active, area = findArea();
    return vs.tracked(async () => {
      const got = await vs.readRange(area, sheet);
      if (!got) { status('lỗi đọc ô', true); return; }
      const cells = [];
      for (const [k, t] of got.vals) {
        if (!String(t).includes(find)) continue;
        const input = got.inputs.get(k) ?? '';
        if (isFormula(input) || !input.includes(find)) continue;
        const [r, c] = k.split(',').map(Number);
        cells.push({ r, c, v: input.split(find).join(repl) });
      }
      if (!cells.length) { app.toast(`Không tìm thấy "${find}"`); return; }
      if (await vs.writeCellsNow(cells, { before: got.inputs, sheet })) app.toast(`Đã thay ${cells.length} ô`, 'ok');
    });
  }

  async function vsReplaceOpen() {
    const find = await app.openDialog('Thay thế — tìm', null, { placeholder: 'Giá trị cần tìm', value: st.findQuery }, 'Tiếp');
    if (!find) return;
    const repl = await app.openDialog(`Thay thế "${find}" bằng`, null, { placeholder: 'Giá trị mới (để trống để xoá)' }, 'Thay tất cả');
    if (repl === null) return;
    await vsReplaceAll(find, repl);
  }

  // --- toolbar --------------------------------------------------------------------------------

  function paintToggles() {
    for (const [id, on] of Object.entries(st.toggles)) {
      const el = $(id);
      if (el) { el.classList.toggle('on', on); el.setAttribute('aria-pressed', String(on)); }
    }
  }

  function selChanged() {
    for (const id of Object.keys(st.toggles)) st.toggles[id] = false;
    paintToggles();
  }

  function mountToolbar(run) {
    const bar = $('xtoolbar');
    bar.replaceChildren();
    const btn = (id, text, tip, onClick) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.id = id;
      b.textContent = text;
      b.title = tip;
      b.setAttribute('aria-label', tip);
      b.addEventListener('mousedown', (e) => e.preventDefault());
      b.addEventListener('click', onClick);
      bar.append(b);
      return b;
    };
    const sep = () => { const s = document.createElement('span'); s.className = 'xsep'; bar.append(s); };
    btn('xUndo', '↶', `Hoàn tác (${modHint('Z')})`, () => vs.vsUndo()).disabled = true;
    btn('xRedo', '↷', `Làm lại (${modHint('Y')})`, () => vs.vsRedo()).disabled = true;
    btn('xPrint', 'In', 'Xem trước khi in', () => run('file.print'));
    sep();
    btn('xCur', '₫', 'Định dạng tiền tệ', () => vsApplyFmt('numfmt:currency', 'đang định dạng', 'đã áp định dạng tiền tệ'));
    btn('xPct', '%', 'Phần trăm', () => vsApplyFmt('numfmt:percent', 'đang định dạng', 'đã áp phần trăm'));
    btn('xComma', ',', 'Dấu phẩy hàng nghìn', () => vsApplyFmt('numfmt:comma', 'đang định dạng', 'đã áp dấu phẩy'));
    btn('xDecInc', '.0+', 'Tăng số lẻ', () => vsDecAdjust(true));
    btn('xDecDec', '.0−', 'Giảm số lẻ', () => vsDecAdjust(false));
    sep();
    btn('xBold', 'B', `Đậm (${modHint('B')})`, () => toggle('xBold', 'bold', 'đã in đậm', 'đã bỏ đậm'));
    btn('xItalic', 'I', `Nghiêng (${modHint('I')})`, () => toggle('xItalic', 'italic', 'đã in nghiêng', 'đã bỏ nghiêng'));
    btn('xUnderline', 'U', `Gạch chân (${modHint('U')})`, () => toggle('xUnderline', 'underline', 'đã gạch chân', 'đã gạch chân'));
    btn('xStrike', 'S', 'Gạch ngang', () => toggle('xStrike', 'strike', 'đã gạch ngang', 'đã gạch ngang'));
    const colorWrap = document.createElement('label');
    colorWrap.className = 'xcolor';
    colorWrap.title = 'Màu chữ';
    const colorGlyph = document.createElement('span');
    colorGlyph.textContent = 'A';
    const colorBar = document.createElement('span');
    colorBar.id = 'xColorBar';
    colorBar.style.background = '#c0392b';
    const colorIn = document.createElement('input');
    colorIn.type = 'color';
    colorIn.id = 'xColorIn';
    colorIn.value = '#c0392b';
    colorIn.setAttribute('aria-label', 'Màu chữ');
    colorIn.addEventListener('change', () => {
      colorBar.style.background = colorIn.value;
      vsApplyFmt(`color:${colorIn.value.slice(1).toUpperCase()}`, 'đang tô màu chữ', 'đã đổi màu chữ');
    });
    colorWrap.append(colorGlyph, colorBar, colorIn);
    bar.append(colorWrap);
    const fillIn = document.createElement('input');
    fillIn.type = 'color';
    fillIn.id = 'xFillIn';
    fillIn.value = '#fff2cc';
    fillIn.title = 'Màu nền';
    fillIn.setAttribute('aria-label', 'Màu nền');
    fillIn.addEventListener('change', () => vsApplyFmt(`fill:${fillIn.value.slice(1).toUpperCase()}`, 'đang tô nền', 'đã tô nền ô'));
    bar.append(fillIn);
    sep();
    btn('xAlL', '⇤', 'Căn trái', () => vsSetAlign('left'));
    btn('xAlC', '↔', 'Căn giữa', () => vsSetAlign('center'));
    btn('xAlR', '⇥', 'Căn phải', () => vsSetAlign('right'));
    btn('xWrap', '↵', 'Xuống dòng', () => toggle('xWrap', 'wrap', 'đã xuống dòng', 'đã xuống dòng'));
    btn('xBorder', '▦', 'Kẻ viền', () => vsApplyFmt('border:all', 'đang kẻ viền', 'đã kẻ viền'));
    btn('xMerge', '⊞', 'Gộp ô', () => vsMergeSel());
    btn('xSum', 'Σ', 'Tổng', () => vsInsertSum());
    btn('xFreeze', '❄', 'Cố định', () => vsToggleFreeze());
  }

  // The grid's context menu.
  function contextMenuItems() {
    const has = () => !!vs.sel;
    return [
      { label: 'Hoàn tác', enabled: () => vs.vsCanUndo(), run: () => vs.vsUndo() },
      { label: 'Làm lại', enabled: () => vs.vsCanRedo(), run: () => vs.vsRedo() },
      '-',
      { label: 'Sao chép', enabled: has, run: () => vsCopy() },
      { label: 'Xoá nội dung', hint: 'Delete', enabled: has, run: () => vsClearRange() },
      '-',
      { label: 'Đậm', enabled: has, run: () => vsSetBold(true) },
      { label: 'Bỏ đậm', enabled: has, run: () => vsSetBold(false) },
      { label: 'Căn trái', enabled: has, run: () => vsSetAlign('left') },
      { label: 'Căn giữa', enabled: has, run: () => vsSetAlign('center') },
      { label: 'Căn phải', enabled: has, run: () => vsSetAlign('right') },
      '-',
      { label: 'Sắp xếp tăng dần', enabled: has, run: () => vsSortRange(false) },
      { label: 'Sắp xếp giảm dần', enabled: has, run: () => vsSortRange(true) },
      '-',
      { label: 'Sửa ô', hint: 'Enter', enabled: has, run: () => vs.vsEditCell(vs.active, vs.sel.f.c, vs.sel.f.r) },
    ];
  }

  return {
    st, vsApplyFmt, vsSetBold, vsSetAlign, vsDecAdjust, vsInsertSum, vsMergeSel, vsToggleFreeze, vsClearRange,
    vsCut, vsCopy, vsPaste, vsPasteTsv, vsPasteGrid, pasteData, vsFillStart, vsApplyFill, vsSortRange, vsFind,
    vsFindOpen, vsReplaceOpen, vsReplaceAll, vsRemoveDuplicatesConfirm, installClipboard, mountToolbar, selChanged,
    contextMenuItems, toggle,
  };
}
