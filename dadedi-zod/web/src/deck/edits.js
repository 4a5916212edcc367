// The edits of an open deck: each one request to the native presentation session, then the
// touched slide (or the whole deck) is shown again (refresh.js). Edits are not queued: each waits
// for its reply.
import { tableSize } from './geometry.js';
import { postJson } from '../sheet/requests.js';
import { deckRefresh } from './refresh.js';
import { picturePicker, pictureBody } from './picture.js';

const errText = (j, fallback) => (j && j.error ? `lỗi: ${j.error}` : fallback);

/** Adds the edit functions to `app.deck`. */
export function installEdits(app) {
  const d = app.deck;
  // Held: the selection's and the editor's hints are held, and the outcome of an edit replaces them.
  const status = (t) => app.status(t, true);
  const { refreshSlideShapes, reloadDeck } = deckRefresh(app);
  const pickPicture = picturePicker();

  // One edit: the status while it runs, the request, then `done` with the reply.
  async function edit(busy, url, body, onOk, failText, failed = failText) {
    status(busy);
    let j;
    try {
      j = await postJson(url, body);
    } catch (e) {
      status(failed);
      return null;
    }
    if (j && j.ok) await onOk(j);
    else status(errText(j, failText));
    return j;
  }

  function pptxSetFmt(page, shape, prop) {
    return edit('đang định dạng', '/pptx-setfmt', { slide: page, shape, prop }, async (j) => {
      await refreshSlideShapes(page, j.v);
      status('đã định dạng');
    }, 'lỗi định dạng');
  }

  function pptxAddText(page) {
    return edit('đang thêm hộp văn bản', '/pptx-addtext', { slide: page }, async (j) => {
      await refreshSlideShapes(page, j.v);
      status('đã thêm hộp văn bản');
    }, 'lỗi thêm hộp');
  }

  // An insertion on slide `page` ("bảng", "ảnh"): status and toast of its outcome either way.
  async function insertOn(page, url, body, noun) {
    status(`đang chèn ${noun}`);
    let j;
    try {
      j = await postJson(url, body);
    } catch (e) {
      status(`lỗi chèn ${noun}`);
      app.toast(`Không chèn được ${noun}`, 'err');
      return;
    }
    if (j.ok) {
      await refreshSlideShapes(page, j.v);
      status(`đã chèn ${noun}`);
      app.toast(`Đã chèn ${noun}`, 'ok');
    } else {
      status(errText(j, `lỗi chèn ${noun}`));
      app.toast(`Không chèn được ${noun}`, 'err');
    }
  }

  async function pptxInsertTable(page) {
    const a = await app.openDialog('Chèn bảng', 'Số hàng × số cột', { placeholder: '3x3', value: '3x3' }, 'Chèn', 'Huỷ');
    if (a === null) return;
    const { rows, cols } = tableSize(a);
    await insertOn(page, '/pptx-instable', { slide: page, rows, cols }, 'bảng');
  }

  async function insertPictureFile(page, file) {
    await insertOn(page, '/pptx-inspic', { slide: page, ...(await pictureBody(file)) }, 'ảnh');
  }

  async function pptxInsertPicture(page) {
    const file = await pickPicture();
    if (file) await insertPictureFile(page, file);
  }

  function pptxShapeXfrm(page, shape, box) {
    return edit('đang di chuyển hộp', '/pptx-shapexfrm', { slide: page, shape, ...box }, async (j) => {
      await refreshSlideShapes(page, j.v);
      status('đã di chuyển hộp');
    }, 'lỗi di chuyển');
  }

  function pptxDeleteShape() {
    const s = d.state;
    const sel = s && s.selShape;
    if (!sel) return null;
    d.clearShapeSel();
    return edit('đang xóa hình', '/pptx-delshape', { slide: sel.page, shape: sel.i }, async (j) => {
      await refreshSlideShapes(sel.page, j.v);
      status('đã xóa hình');
    }, 'lỗi xóa hình');
  }

  function pptxSlideOp(op, i, j = 0) {
    return edit('đang cập nhật trang chiếu', '/pptx-slideop', { op, i, j }, async (r) => {
      await reloadDeck();
      status(`đã cập nhật — ${r.n} trang`);
    }, 'lỗi thao tác trang chiếu');
  }

  async function undoRedo(url, busy, done, doneToast, none) {
    status(busy);
    let j;
    try {
      j = await postJson(url);
    } catch (e) {
      status('lỗi');
      return;
    }
    if (j.ok) {
      await reloadDeck();
      status(done);
      app.toast(doneToast, 'ok');
    } else {
      status(j.error || none);
      app.toast(j.error || none, 'info');
    }
  }

  const pptxUndo = () => undoRedo('/pptx-undo', 'đang hoàn tác', 'đã hoàn tác', 'Đã hoàn tác', 'Không thể hoàn tác');
  const pptxRedo = () => undoRedo('/pptx-redo', 'đang làm lại', 'đã làm lại', 'Đã làm lại', 'Không thể làm lại');

  /** Sends a changed text of a shape; resolves once the reply is applied. */
  async function pptxSetText(page, shape, text) {
    status('đang lưu');
    let j;
    try {
      j = await postJson('/settext', { slide: page, shape, text });
    } catch (e) {
      status('lỗi lưu');
      return;
    }
    if (j && j.ok) {
      await refreshSlideShapes(page, j.v);
      if (Array.isArray(j.shapes)) d.state.sheetShapes = j.shapes;
      status('đã lưu chữ');
    } else status(j && j.error ? `lỗi lưu: ${j.error}` : 'lỗi lưu');
  }

  Object.assign(d, {
    refreshSlideShapes, reloadDeck, pptxSetFmt, pptxAddText, pptxInsertTable, pptxInsertPicture, insertPictureFile,
    pptxShapeXfrm, pptxDeleteShape, pptxSlideOp, pptxUndo, pptxRedo, pptxSetText,
  });
}
