// The sheet toolbar: undo and redo, print, number formats and decimal places, the format toggles,
// text and fill colours, alignment, wrap, borders, merge, Σ and freeze, each a button over the
// range commands.
import { modHint } from '../doc/menus.js';
import { $, button } from '../shell/dom.js';

// A colour input; `onPick` gets the picked colour as six upper-case hex digits.
function colorInput(id, value, label, onPick) {
  const el = document.createElement('input');
  el.type = 'color';
  el.id = id;
  el.value = value;
  el.setAttribute('aria-label', label);
  el.addEventListener('change', () => onPick(el.value.slice(1).toUpperCase()));
  return el;
}

/** Builds the sheet toolbar into `xtoolbar`; `run(id)` runs a command of the table. */
export function mountToolbar(x, run) {
  const { vs } = x;
  const bar = $('xtoolbar');
  bar.replaceChildren();
  // A button keeps the focus where it was (the grid), so that the keys go on to the cells.
  const btn = (id, text, tip, onClick) => {
    const b = button(text, null, onClick);
    b.id = id;
    b.title = tip;
    b.setAttribute('aria-label', tip);
    b.addEventListener('mousedown', (e) => e.preventDefault());
    bar.append(b);
    return b;
  };
  const sep = () => { const s = document.createElement('span'); s.className = 'xsep'; bar.append(s); };
  btn('xUndo', '↶', `Hoàn tác (${modHint('Z')})`, () => vs.vsUndo()).disabled = true;
  btn('xRedo', '↷', `Làm lại (${modHint('Y')})`, () => vs.vsRedo()).disabled = true;
  btn('xPrint', 'In', 'Xem trước khi in', () => run('file.print'));
  sep();
  btn('xCur', '₫', 'Định dạng tiền tệ', () => x.vsApplyFmt('numfmt:currency', 'đang định dạng', 'đã áp định dạng tiền tệ'));
  btn('xPct', '%', 'Phần trăm', () => x.vsApplyFmt('numfmt:percent', 'đang định dạng', 'đã áp phần trăm'));
  btn('xComma', ',', 'Dấu phẩy hàng nghìn', () => x.vsApplyFmt('numfmt:comma', 'đang định dạng', 'đã áp dấu phẩy'));
  btn('xDecInc', '.0+', 'Tăng số lẻ', () => x.vsDecAdjust(true));
  btn('xDecDec', '.0−', 'Giảm số lẻ', () => x.vsDecAdjust(false));
  sep();
  btn('xBold', 'B', `Đậm (${modHint('B')})`, () => x.toggle('xBold', 'bold', 'đã in đậm', 'đã bỏ đậm'));
  btn('xItalic', 'I', `Nghiêng (${modHint('I')})`, () => x.toggle('xItalic', 'italic', 'đã in nghiêng', 'đã bỏ nghiêng'));
  btn('xUnderline', 'U', `Gạch chân (${modHint('U')})`, () => x.toggle('xUnderline', 'underline', 'đã gạch chân', 'đã gạch chân'));
  btn('xStrike', 'S', 'Gạch ngang', () => x.toggle('xStrike', 'strike', 'đã gạch ngang', 'đã gạch ngang'));
  const colorWrap = document.createElement('label');
  colorWrap.className = 'xcolor';
  colorWrap.title = 'Màu chữ';
  const colorGlyph = document.createElement('span');
  colorGlyph.textContent = 'A';
  const colorBar = document.createElement('span');
  colorBar.id = 'xColorBar';
  colorBar.style.background = '#c0392b';
  const colorIn = colorInput('xColorIn', '#c0392b', 'Màu chữ', (hex) => {
    colorBar.style.background = colorIn.value;
    x.vsApplyFmt(`color:${hex}`, 'đang tô màu chữ', 'đã đổi màu chữ');
  });
  colorWrap.append(colorGlyph, colorBar, colorIn);
  bar.append(colorWrap);
  const fillIn = colorInput('xFillIn', '#fff2cc', 'Màu nền', (hex) => x.vsApplyFmt(`fill:${hex}`, 'đang tô nền', 'đã tô nền ô'));
  fillIn.title = 'Màu nền';
  bar.append(fillIn);
  sep();
  btn('xAlL', '⇤', 'Căn trái', () => x.vsSetAlign('left'));
  btn('xAlC', '↔', 'Căn giữa', () => x.vsSetAlign('center'));
  btn('xAlR', '⇥', 'Căn phải', () => x.vsSetAlign('right'));
  btn('xWrap', '↵', 'Xuống dòng', () => x.toggle('xWrap', 'wrap', 'đã xuống dòng', 'đã xuống dòng'));
  btn('xBorder', '▦', 'Kẻ viền', () => x.vsApplyFmt('border:all', 'đang kẻ viền', 'đã kẻ viền'));
  btn('xMerge', '⊞', 'Gộp ô', () => x.vsMergeSel());
  btn('xSum', 'Σ', 'Tổng', () => x.vsInsertSum());
  btn('xFreeze', '❄', 'Cố định', () => x.vsToggleFreeze());
}
