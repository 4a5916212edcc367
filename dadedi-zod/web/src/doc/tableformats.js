// The table commands that format cells and tables: borders, shading, direction, alignment,
// sizes, margins, looks and the border painter.
import { twipsOfCm } from './layout.js';
import { LOOKS, caretCell, cellAlignment } from './tables.js';
import { applyLook, cellFmt, dialog, formats, tableFmt } from './tableedits.js';

const TEXT_DIRECTIONS = { lrTb: 'Chữ ngang', tbRl: 'Chữ dọc (trên xuống)', btLr: 'Chữ dọc (dưới lên)' };
const NEXT_DIRECTION = { lrTb: 'tbRl', tbRl: 'btLr', btLr: 'lrTb' };
/** The format commands by id. */
export function tableFormatCommands(tc) {
  return { ...cellFormatCommands(tc), ...tableSizeCommands(tc), ...lookCommands(tc) };
}

/** Borders, shading, text direction and alignment of the selected cells. */
function cellFormatCommands(tc) {
  const { ed, v, model, toast, withParams } = tc;
  const { directions } = tc.session;
  return {
    'table.borders': withParams((p) => {
      const kind = p.kind ?? 'all';
      const known = ['all', 'outside', 'none', 'top', 'bottom', 'left', 'right'];
      if (kind === 'inside') return cellFmt(tc, 'bdr=all');
      return known.includes(kind) ? cellFmt(tc, `bdr=${kind}`) : false;
    }),
    'table.shading': withParams((p) => {
      if (p.color === null) return cellFmt(tc, 'shd=none');
      const hex = /^#?([0-9a-fA-F]{6})$/.exec(String(p.color ?? ''));
      if (hex) ed.lastTableShading = hex[1].toUpperCase();
      return cellFmt(tc, `shd=${ed.lastTableShading || 'D9E2F3'}`);
    }),
    'table.textDirection': withParams((p) => {
      const here = caretCell(v);
      if (!here) {
        toast('Đặt con trỏ trong ô bảng', 'info');
        return false;
      }
      const key = `${here.t}/${here.r}/${here.c}`;
      const dir = TEXT_DIRECTIONS[p.value] ? p.value : NEXT_DIRECTION[directions.get(key) || 'lrTb'];
      directions.set(key, dir);
      cellFmt(tc, `dir=${dir}`);
      toast(TEXT_DIRECTIONS[dir]);
      return true;
    }, () => !!model()),
    'table.cellAlign': {
      ...withParams((p) => {
        const a = cellAlignment(p.value);
        if (!a) return false;
        const paras = v.cellSel ? v.cellSelParas() : [v.caret.p];
        cellFmt(tc, `valign=${a.vertical}`);
        for (const q of paras) ed.fmt.paraAttr0(q, { align: a.horizontal });
        ed.afterCommand();
        return true;
      }),
      accepts: (p) => cellAlignment(p.value) !== null,
    },
  };
}

/** Row heights, column widths, margins, fitting, the header row and the table's properties. */
function tableSizeCommands(tc) {
  const { v, inTable, toast, when, withParams } = tc;
  const { headerRows } = tc.session;
  return {
    'table.rowHeight': withParams(async (p) => {
      if (Number(p.value) > 0) return tableFmt(tc, `h=${twipsOfCm(p.value)}`);
      const a = await dialog(tc, 'Chiều cao hàng', [{ key: 'cm', type: 'number', label: 'Tối thiểu (0 = tự động)', value: 0, min: 0, max: 50, step: 0.1, unit: 'cm' }]);
      return a && Number.isFinite(a.cm) ? tableFmt(tc, `h=${twipsOfCm(Math.min(50, Math.max(0, a.cm)))}`) : false;
    }),
    'table.columnWidth': withParams(async (p) => {
      const here = caretCell(v);
      if (Number(p.value) > 0) return tableFmt(tc, `w=${twipsOfCm(p.value)}`, here.c);
      const a = await dialog(tc, 'Độ rộng cột', [{ key: 'cm', type: 'number', label: 'Độ rộng', value: 4, min: 0.3, max: 50, step: 0.1, unit: 'cm' }]);
      return a && Number.isFinite(a.cm) ? tableFmt(tc, `w=${twipsOfCm(Math.min(50, Math.max(0.3, a.cm)))}`, here.c) : false;
    }),
    'table.cellMargins': when(async () => {
      const f = (key, label, value) => ({ key, type: 'number', label, value, min: 0, max: 5, step: 0.01, unit: 'cm' });
      const a = await dialog(tc, 'Lề ô mặc định', [f('lr', 'Trái/phải', 0.19), f('top', 'Trên', 0), f('bottom', 'Dưới', 0)]);
      if (!a || ![a.lr, a.top, a.bottom].every(Number.isFinite)) return false;
      return tableFmt(tc, `mar=${[a.lr, a.top, a.bottom].map((x) => twipsOfCm(Math.min(5, Math.max(0, x)))).join(',')}`);
    }),
    'table.distributeColumns': when(() => tableFmt(tc, 'dist=cols')),
    'table.autofit': withParams((p) => {
      const mode = p.mode ?? 'contents';
      if (mode === 'window') return false;
      return tableFmt(tc, mode === 'fixed' ? 'fit=fixed' : 'fit=auto');
    }),
    'table.repeatHeader': {
      run: () => {
        const here = caretCell(v);
        if (!here) return false;
        const key = `${here.t}/${here.r}`;
        const on = !headerRows.has(key);
        if (on) headerRows.add(key);
        else headerRows.delete(key);
        tableFmt(tc, `hdr=${on ? 1 : 0}`);
        toast(on ? `Hàng 1–${here.r + 1} lặp lại ở đầu mỗi trang` : 'Đã bỏ lặp lại hàng tiêu đề');
        return true;
      },
      enabled: inTable,
      checked: () => {
        const here = caretCell(v);
        return !!here && headerRows.has(`${here.t}/${here.r}`);
      },
    },
    'table.properties': when(async () => {
      const a = await dialog(tc, 'Thuộc tính bảng', [
        { key: 'jc', type: 'select', label: 'Căn bảng', value: 'left', options: [['left', 'Trái'], ['center', 'Giữa'], ['right', 'Phải']] },
        { key: 'ind', type: 'number', label: 'Thụt trái', value: 0, min: -10, max: 30, step: 0.1, unit: 'cm' },
        { key: 'fit', type: 'select', label: 'Tự khớp', value: 'keep', options: [['keep', 'Giữ nguyên'], ['auto', 'Tự động'], ['fixed', 'Cố định']] },
        { key: 'h', type: 'number', label: 'Chiều cao hàng (0 = tự động)', value: 0, min: 0, max: 50, step: 0.1, unit: 'cm' },
        { key: 'hdr', type: 'check', label: 'Lặp lại làm hàng tiêu đề ở đầu mỗi trang', value: false },
        { key: 'w', type: 'number', label: 'Độ rộng cột (0 = giữ nguyên)', value: 0, min: 0, max: 50, step: 0.1, unit: 'cm' },
      ]);
      if (!a) return false;
      const here = caretCell(v);
      const items = [];
      if (a.jc !== 'left') items.push(`jc=${a.jc}`);
      if (Number.isFinite(a.ind) && a.ind !== 0) items.push(`ind=${twipsOfCm(Math.min(30, Math.max(-10, a.ind)))}`);
      if (a.fit !== 'keep') items.push(`fit=${a.fit}`);
      const ops = [];
      if (items.length) ops.push(['tblfmt', here.t, here.r, items.join(';')]);
      if (Number.isFinite(a.h) && a.h > 0) ops.push(['tblfmt', here.t, here.r, `h=${twipsOfCm(Math.min(50, a.h))}`]);
      if (a.hdr) ops.push(['tblfmt', here.t, here.r, 'hdr=1']);
      if (Number.isFinite(a.w) && a.w > 0) ops.push(['tblfmt', here.t, here.c, `w=${twipsOfCm(Math.min(50, a.w))}`]);
      return formats(tc, ops);
    }),
  };
}

/** The table's looks and the border painter. */
function lookCommands(tc) {
  const { inTable, toast, when, withParams } = tc;
  return {
    'table.style': withParams(async (p) => {
      let name = p.name;
      if (!LOOKS[name]) {
        const a = await dialog(tc, 'Kiểu bảng', [{ key: 'name', type: 'select', label: 'Kiểu', value: 'header',
          options: [['grid', 'Lưới'], ['plain', 'Không viền'], ['header', 'Lưới, hàng tiêu đề tô xanh'], ['banded', 'Sọc xanh'], ['green', 'Sọc lục']] }]);
        name = a && a.name;
      }
      return LOOKS[name] ? applyLook(tc, LOOKS[name]) : false;
    }),
    'table.look': when(async () => {
      const a = await dialog(tc, 'Tuỳ chọn kiểu bảng', [
        { key: 'header', type: 'check', label: 'Tô hàng tiêu đề', value: true },
        { key: 'band', type: 'check', label: 'Hàng sọc xen kẽ', value: true },
        { key: 'first', type: 'check', label: 'Tô cột đầu', value: false },
      ]);
      if (!a) return false;
      return applyLook(tc, { header: a.header ? 'D9E2F3' : '', band: a.band ? 'F2F2F2' : '', first: a.first ? 'EDEDED' : '' });
    }),
    'table.borderPainter': {
      run: () => {
        tc.painter = !tc.painter;
        toast(tc.painter ? 'Chổi kẻ viền: bấm vào các ô để kẻ viền (bấm lại nút để tắt)' : 'Đã tắt chổi kẻ viền', 'info');
      },
      enabled: inTable,
      checked: () => tc.painter,
    },
  };
}
