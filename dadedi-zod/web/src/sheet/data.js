// The data commands on the selected range: sorting rows, removing duplicate rows, and find and
// replace over the sheet's used range.
import { a1, sortRows, uniqueRows, isFormula, rowsOf } from './logic.js';
import { foldVi } from '../shell/find.js';
import { modHint } from '../doc/menus.js';

// Find and replace look at most at this area.
const FIND_ROWS = 20000;
const FIND_COLS = 400;

/** The data commands of the range commands `x` (grid in `x.vs`, state in `x.st`). */
export function rangeData(x) {
  const { vs, app, st } = x;
  const status = (t, sticky) => app.status(t, !!sticky);
  const sel = () => vs.vsSelBounds();

  // --- sort, duplicates -----------------------------------------------------------------------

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

  return { vsSortRange, vsRemoveDuplicatesConfirm, vsFind, vsFindOpen, vsReplaceAll, vsReplaceOpen };
}
