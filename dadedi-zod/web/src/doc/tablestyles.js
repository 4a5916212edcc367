// The document's own table styles: made, changed and deleted through dialogs, baked by the native side.
import { caretCell } from './tables.js';
import { styleIdOf, uniqueStyleId } from './styles.js';
import { dialog } from './tableedits.js';

/** The document's own table styles, read afresh; [] when they cannot be read. */
async function customTableStyles(tc) {
  return (await tc.ed.styles.docStyles()).filter((x) => x.custom && x.type === 'table');
}

const styleFields = (name) => [
  { key: 'name', type: 'text', label: 'Tên kiểu', value: name },
  { key: 'bsz', type: 'select', label: 'Viền', value: '4',
    options: [['0', 'Không viền'], ['4', '½ pt'], ['8', '1 pt'], ['12', '1½ pt'], ['24', '3 pt']] },
  { key: 'after', type: 'number', label: 'Cách sau đoạn trong ô', value: 0, min: 0, max: 72, step: 1, unit: 'pt' },
];
const styleOf = (id, a) => ({ id, name: String(a.name ?? '').trim() || id, type: 'table', bsz: Number(a.bsz) || 0,
  after: Math.round(Math.min(72, Math.max(0, Number.isFinite(a.after) ? a.after : 0)) * 20) });

export async function tableStyle(tc, action) {
  const { ed, v, toast } = tc;
  const here = caretCell(v);
  if (action === 'new') {
    if (!here) {
      toast('Đặt con trỏ trong bảng cần áp dụng kiểu', 'info');
      return false;
    }
    const a = await dialog(tc, 'Kiểu bảng mới', styleFields('Bảng của tôi'), 'Tạo');
    if (!a) return false;
    const taken = (await customTableStyles(tc)).map((x) => x.id);
    const id = uniqueStyleId(styleIdOf(a.name) || 'Bang', taken);
    return ed.bake({ style: JSON.stringify(styleOf(id, a)), table: JSON.stringify({ op: 'style', ti: here.t, kind: id }) },
      `Đã tạo kiểu bảng “${styleOf(id, a).name}”`);
  }
  const list = await customTableStyles(tc);
  if (!list.length) {
    toast('Tài liệu chưa có kiểu bảng tự tạo — dùng Kiểu bảng mới', 'info');
    return false;
  }
  const pick = { key: 'id', type: 'select', label: 'Kiểu', value: list[0].id, options: list.map((x) => [x.id, x.name || x.id]) };
  if (action === 'delete') {
    const a = await dialog(tc, 'Xoá kiểu bảng', [pick], 'Xoá');
    if (!a) return false;
    return ed.bake({ style: JSON.stringify({ op: 'delete', id: a.id }) }, 'Đã xoá kiểu bảng — các bảng dùng kiểu này trở về Lưới');
  }
  const a = await dialog(tc, 'Sửa kiểu bảng', [pick, ...styleFields('')]);
  if (!a) return false;
  const change = { style: JSON.stringify(styleOf(a.id, { ...a, name: a.name || list.find((x) => x.id === a.id)?.name })) };
  if (here) change.table = JSON.stringify({ op: 'style', ti: here.t, kind: a.id });
  return ed.bake(change, 'Đã sửa kiểu bảng — mọi bảng dùng kiểu này cập nhật theo');
}
