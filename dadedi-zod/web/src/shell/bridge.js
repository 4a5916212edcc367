// The page's ways in for a file: the file input, drag and drop, and the desktop bridge through
// which the native shell hands over a file from the command line or the operating system (and a
// message for the user).
import { FILE_ACCEPT } from './address.js';
import { base64ToBytes } from '../model/b64.js';
import { $ } from './dom.js';

/** Wires the file input, the drop overlay, `window.__zazaOpenLocalFile`, `window.__zazaNotice` and `window.__zazaSaved`. */
export function installBridge(app) {
  const fileInput = $('file');
  fileInput.accept = FILE_ACCEPT;
  fileInput.addEventListener('change', () => {
    const f = fileInput.files && fileInput.files[0];
    if (f) app.load(f);
    fileInput.value = '';
  });

  let dragDepth = 0;
  const hasFiles = (e) => e.dataTransfer && Array.from(e.dataTransfer.types || []).includes('Files');
  window.addEventListener('dragenter', (e) => {
    if (!hasFiles(e)) return;
    e.preventDefault();
    dragDepth++;
    $('dropOverlay').classList.add('active');
  });
  window.addEventListener('dragover', (e) => { if (hasFiles(e)) e.preventDefault(); });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (!dragDepth) $('dropOverlay').classList.remove('active');
  });
  window.addEventListener('drop', (e) => {
    e.preventDefault();
    dragDepth = 0;
    $('dropOverlay').classList.remove('active');
    const f = e.dataTransfer && e.dataTransfer.files && e.dataTransfer.files[0];
    if (f) app.load(f);
  });

  window.__zazaOpenLocalFile = (name, base64) => {
    let bytes;
    try {
      bytes = base64ToBytes(base64);
    } catch (e) {
      app.toast('Không mở được tệp', 'err');
      return;
    }
    app.load(new File([bytes], String(name)));
  };
  // A message of the native side for the user (a path on the command line that could not be opened).
  window.__zazaNotice = (text) => app.toast(String(text), 'err', 8000);
  // The desktop saved a download under the name chosen in its dialog.
  window.__zazaSaved = (suggested, name) => app.savedAs(String(suggested ?? ''), String(name ?? ''));

  $('wlOpen').addEventListener('click', () => fileInput.click());
}
