// The edits of an open deck: each one request to the native presentation session, then the
// touched slide (or the whole deck) is shown again. Edits are not queued: each waits for its reply.
import { tableSize, pictureSize, nativeSlideSrc } from './geometry.js';
import { postJson } from '../sheet/requests.js';

const errText = (j, fallback) => (j && j.error ? `lỗi: ${j.error}` : fallback);

function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

/** Adds the edit functions to `app.deck`. */
export function installEdits(app) {
  const d = app.deck;
  // Held: the selection's and the editor's hints are held, and the outcome of an edit replaces them.
  const status = (t) => app.status(t, true);

  async function getState() {
    const r = await fetch('/state');
    if (!r.ok) throw new Error(`state ${r.status}`);
    return r.json();
  }

  /** Slide `page` shows the session's slide again: its native image at the new version. */
  async function refreshSlideShapes(page, v) {
    const s = d.state;
    d.deckChanged = true;
    let p = null;
    try {
      p = await getState();
    } catch (e) {
      p = null;
    }
    if (d.state !== s) return;
    if (p && Array.isArray(p.shapes)) s.sheetShapes = p.shapes;
    const version = v ?? (p && p.v) ?? 0;
    if (p) s.payload = Object.assign({}, s.payload, { v: version, shapes: p.shapes });
    d.bumpVersions(version);
    const i = page - 1;
    if (s.imgs[i]) {
      const src = nativeSlideSrc(page, version);
      s.imgs[i].dataset.serverSrc = src;
      d.setSlideSrc(i, src);
    }
    if (s.selShape && s.selShape.page === page) d.drawShapeSel();
  }

  /** The deck again from the session: a new view, mode and strip. */
  async function reloadDeck() {
    let p;
    try {
      p = await getState();
    } catch (e) {
      return;
    }
    const top = document.getElementById('view').scrollTop;
    d.deckChanged = true;
    d.reloading = true;
    app.setManifest(p);
    try {
      app.showViewer(p);
      app.setVezuzoMode(p.format);
    } finally {
      d.reloading = false;
    }
    document.getElementById('view').scrollTop = top;
  }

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

  async function pptxInsertTable(page) {
    const a = await app.openDialog('Chèn bảng', 'Số hàng × số cột', { placeholder: '3x3', value: '3x3' }, 'Chèn', 'Huỷ');
    if (a === null) return;
    const { rows, cols } = tableSize(a);
    status('đang chèn bảng');
    let j;
    try {
      j = await postJson('/pptx-instable', { slide: page, rows, cols });
    } catch (e) {
      status('lỗi chèn bảng');
      app.toast('Không chèn được bảng', 'err');
      return;
    }
    if (j.ok) {
      await refreshSlideShapes(page, j.v);
      status('đã chèn bảng');
      app.toast('Đã chèn bảng', 'ok');
    } else {
      status(errText(j, 'lỗi chèn bảng'));
      app.toast('Không chèn được bảng', 'err');
    }
  }

  // The picture picker of the page: one file input, made once.
  let picker = null;
  function pickPicture() {
    return new Promise((resolve) => {
      if (!picker) {
        picker = document.createElement('input');
        picker.type = 'file';
        picker.accept = 'image/png,image/jpeg,image/gif,.png,.jpg,.jpeg,.gif';
        picker.hidden = true;
        picker.id = 'deckPicFile';
        document.body.append(picker);
      }
      picker.value = '';
      picker.onchange = () => resolve(picker.files && picker.files[0] ? picker.files[0] : null);
      picker.click();
    });
  }

  async function pictureDims(file) {
    try {
      const bmp = await createImageBitmap(file);
      const out = { w: bmp.width, h: bmp.height };
      bmp.close();
      return out;
    } catch (e) {
      return { w: 0, h: 0 };
    }
  }

  async function insertPictureFile(page, file) {
    const m = /\.([^./]+)$/.exec(file.name || '');
    const ext = m ? m[1].toLowerCase() : 'png';
    const { w, h } = await pictureDims(file);
    const { wpx, hpx } = pictureSize(w, h);
    const data = base64(new Uint8Array(await file.arrayBuffer()));
    status('đang chèn ảnh');
    let j;
    try {
      j = await postJson('/pptx-inspic', { slide: page, wpx, hpx, ext, data });
    } catch (e) {
      status('lỗi chèn ảnh');
      app.toast('Không chèn được ảnh', 'err');
      return;
    }
    if (j.ok) {
      await refreshSlideShapes(page, j.v);
      status('đã chèn ảnh');
      app.toast('Đã chèn ảnh', 'ok');
    } else {
      status(errText(j, 'lỗi chèn ảnh'));
      app.toast('Không chèn được ảnh', 'err');
    }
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
