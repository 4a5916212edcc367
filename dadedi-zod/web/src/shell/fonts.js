// Fonts installed on the machine, where the browser lets the page read them: they go to the
// engine worker (and to the native side for its own renders); each face is sent once.
import { bytesToBase64 } from '../model/b64.js';
import { pageStorage, fontsGranted, noteFontsGranted } from '../model/storage.js';

/** Adds `loadDeviceFonts` and `fontsGranted` to the app. */
export function installDeviceFonts(app) {
  async function uploadFontsToServer(buffers) {
    try {
      await fetch('/upload-fonts', { method: 'POST', headers: { 'content-type': 'application/json' },
        body: JSON.stringify(buffers.map(bytesToBase64)) });
    } catch (e) { /* the page's own renders have the faces already */ }
  }

  async function loadDeviceFonts() {
    if (typeof window.queryLocalFonts !== 'function' || !app.docWorker || !app.docWorker.ready) return;
    noteFontsGranted(pageStorage());
    app.status('đang quét phông trên máy', true);
    let faces;
    try { faces = await window.queryLocalFonts(); } catch (e) { return; }
    const fresh = faces.filter((f) => !app.sentFaces.has(f.fullName));
    if (!fresh.length) {
      app.status(`phông máy đã nạp đủ (${app.sentFaces.size} phông trong engine)`, true);
      return;
    }
    app.status(`đang nạp ${fresh.length} phông máy`, true);
    const buffers = [];
    for (const f of fresh) {
      app.sentFaces.add(f.fullName);
      try { buffers.push(await (await f.blob()).arrayBuffer()); } catch (e) { /* unreadable face */ }
    }
    await uploadFontsToServer(buffers);
    if (app.docWorker) app.docWorker.sendFonts(buffers);
  }

  Object.assign(app, { loadDeviceFonts, fontsGranted: () => fontsGranted(pageStorage()) });
}
