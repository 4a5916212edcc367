// Worker-tile mode (the page address carries wasmsheet=1): the engine worker paints the grid's
// tiles from the bytes of the workbook opened in the page, and the native session keeps every
// read and write. The worker only knows the workbook as it was opened, so once the grid has
// changed anything, or another document is open, its tiles would show old cells: from then on
// the tiles take the native address again.

/**
 * `getBytes()` resolves the opened file's bytes (an ArrayBuffer) or null; `createWorker(url)`
 * starts the worker. Returns the object the grid keeps in `vs.workerTiles`.
 */
export function createWorkerTiles({ getBytes, createWorker = (u) => new Worker(u) }) {
  let worker = null;
  let nextId = 1;
  const pending = new Map(); // request id → { resolve, reject }
  // The opening whose workbook the worker holds, and whether it holds it.
  let parsedFor = null;
  let readyFor = null;

  function startWorker() {
    if (worker) return worker;
    worker = createWorker('/worker.js');
    worker.onmessage = (ev) => {
      const m = ev.data || {};
      const p = pending.get(m.id);
      if (!p) return;
      pending.delete(m.id);
      if (m.type === 'error') p.reject(new Error(m.message || 'worker error'));
      else p.resolve(m);
    };
    worker.onerror = () => {
      // A worker that died answers nothing more: every tile goes native.
      for (const p of pending.values()) p.reject(new Error('worker failed'));
      pending.clear();
      worker = null;
      readyFor = null;
    };
    return worker;
  }

  function ask(msg, transfer = []) {
    const w = startWorker();
    const id = nextId++;
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject });
      w.postMessage({ ...msg, id }, transfer);
    });
  }

  /** A workbook was opened in the grid: the worker reads its bytes; `rerender` once it can paint. */
  async function opened(vs, rerender) {
    const opening = {};
    vs.opening = opening;
    parsedFor = opening;
    readyFor = null;
    let bytes;
    try { bytes = await getBytes(); } catch { bytes = null; }
    if (!bytes || parsedFor !== opening) return;
    let reply;
    try {
      reply = await ask({ type: 'xlsxParse', wasmUrl: '/engine.wasm', xlsx: bytes }, [bytes]);
    } catch { return; }
    if (parsedFor !== opening || !(reply.n > 0)) return;
    readyFor = opening;
    // Tiles drawn natively meanwhile are painted again by the worker, unless the grid changed.
    if (usable(vs)) rerender();
  }

  function usable(vs) {
    return !!worker && readyFor !== null && readyFor === vs.opening && !vs.changedSinceOpen;
  }

  /** Paints one tile of sheet `idx` into `img`; any failure gives the tile its native address. */
  async function draw(img, idx, t, vs, nativeUrl) {
    const want = nativeUrl;
    img.dataset.worker = '1';
    let m;
    try {
      m = await ask({ type: 'xlsxTile', idx, r0: t.r0, c0: t.c0, r1: t.r1, c1: t.c1 });
    } catch {
      if (img.dataset.worker === '1') { delete img.dataset.worker; img.src = want; }
      return;
    }
    // The tile was re-addressed (an edit) while the worker painted: the native one stands.
    if (img.dataset.worker !== '1') return;
    try {
      const vals = JSON.parse(m.vals || '{}').vals || [];
      if (idx === vs.active) for (const v of vals) vs.vals.set(`${v.r},${v.c}`, v.t);
    } catch { /* the pixels still stand without their texts */ }
    const c = document.createElement('canvas');
    c.width = m.w;
    c.height = m.h;
    c.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(m.rgba.buffer, m.rgba.byteOffset, m.w * m.h * 4), m.w, m.h), 0, 0);
    c.toBlob((blob) => {
      if (img.dataset.worker !== '1') return;
      const old = img.src;
      img.src = blob ? URL.createObjectURL(blob) : want;
      if (old.startsWith('blob:')) URL.revokeObjectURL(old);
    }, 'image/png');
  }

  return { opened, usable, draw };
}
