// The formats of the selected range: bold, italic and the other toggles (whose buttons show
// their state), alignment, number formats and decimal places, merge, Σ and freeze.
import { a1, adjustDecimals } from './logic.js';
import { getJson, postJson } from './requests.js';
import { $ } from '../shell/dom.js';

/** The formats and toolbar of the range commands `x` (grid in `x.vs`, state in `x.st`). */
export function rangeFormats(x) {
  const { vs, app, st } = x;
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

  return { vsApplyFmt, toggle, vsSetBold, vsSetAlign, vsDecAdjust, vsInsertSum, vsMergeSel, vsToggleFreeze, selChanged };
}
