// Clearing, copying, cutting and pasting the selected range: through the page's clipboard events
// on the grid, or the asynchronous clipboard for the menus. Clipboard HTML is parsed apart from
// the page, never put into it.
import { shiftFormula, parseGridText, gridToTsv, isFormula, rowsOf } from './logic.js';
import { key } from './requests.js';
import { modHint } from '../doc/menus.js';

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

/** The clipboard commands of the range commands `x` (grid in `x.vs`, state in `x.st`). */
export function rangeClipboard(x) {
  const { vs, app, st } = x;
  const status = (t, sticky) => app.status(t, !!sticky);
  const sel = () => vs.vsSelBounds();

  // --- clear, copy, cut, paste ----------------------------------------------------------------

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
    const tsv = gridToTsv(rowsOf(data.b, data.vals));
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

  return { vsClearRange, vsCopy, vsCut, vsPasteGrid, vsPasteTsv, pasteData, vsPaste, installClipboard };
}
