// Start-up script of the desktop window, run at the start of every page load (main frame) and at
// the start of every worker the page makes, before the page's own scripts.
//  1. Marks the page as running on the desktop.
//  2. Works around a WebKitGTK fault: reading a request body that is a Blob, or a FormData
//     holding a file, ends the process inside WebKit. For app: URLs, fetch and XMLHttpRequest
//     send such bodies as bytes instead (FormData encoded here as multipart/form-data).
//  3. Queues messages from the native side until the page is ready for them, so a file handed
//     over at load never races the page's own scripts.
(() => {
  const G = globalThis;
  if (G.__zazaShimmed) return;
  Object.defineProperty(G, '__zazaShimmed', { value: true });
  const isWindow = typeof window !== 'undefined' && G === window;

  if (isWindow) {
    G.__zazaDesktop = true;
    const mark = () => document.documentElement && document.documentElement.classList.add('zaza-desktop');
    if (document.documentElement) mark();
    else document.addEventListener('readystatechange', mark, { once: true });
  }

  // ---- request bodies --------------------------------------------------------------------------
  const isApp = (url) => {
    try { return new URL(String(url), G.location.href).protocol === 'app:'; } catch (e) { return false; }
  };
  const needsBytes = (body) =>
    (typeof Blob !== 'undefined' && body instanceof Blob) ||
    (typeof FormData !== 'undefined' && body instanceof FormData);

  // The multipart/form-data encoding browsers use: names escaped, text with CR LF line breaks.
  const enc = new TextEncoder();
  const escapeName = (s) => String(s).replace(/\r\n|\r|\n/g, '\r\n').replace(/\n/g, '%0A').replace(/\r/g, '%0D').replace(/"/g, '%22');
  const crlf = (s) => String(s).replace(/\r\n|\r|\n/g, '\r\n');
  async function encodeForm(fd) {
    let boundary = '----zazaFormBoundary';
    const rnd = new Uint8Array(12);
    G.crypto.getRandomValues(rnd);
    for (const b of rnd) boundary += b.toString(16).padStart(2, '0');
    const chunks = [];
    for (const [name, value] of fd.entries()) {
      let head = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeName(name)}"`;
      if (value instanceof Blob) {
        const fname = value instanceof File ? value.name : 'blob';
        head += `; filename="${escapeName(fname)}"\r\nContent-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`;
        chunks.push(enc.encode(head), new Uint8Array(await value.arrayBuffer()), enc.encode('\r\n'));
      } else {
        chunks.push(enc.encode(`${head}\r\n\r\n${crlf(value)}\r\n`));
      }
    }
    chunks.push(enc.encode(`--${boundary}--\r\n`));
    let size = 0;
    for (const c of chunks) size += c.length;
    const out = new Uint8Array(size);
    let at = 0;
    for (const c of chunks) { out.set(c, at); at += c.length; }
    return { bytes: out.buffer, type: `multipart/form-data; boundary=${boundary}` };
  }
  // A Blob or FormData body as bytes and the content type the browser would have sent.
  async function toBytes(body) {
    if (body instanceof Blob) return { bytes: await body.arrayBuffer(), type: body.type || '' };
    return encodeForm(body);
  }

  if (typeof G.fetch === 'function') {
    const nativeFetch = G.fetch;
    G.fetch = async function fetch(input, init) {
      const url = input instanceof Request ? input.url : input;
      if (!isApp(url)) return nativeFetch.call(this, input, init);
      let body = init && init.body;
      if (body === undefined && input instanceof Request && input.body !== null) {
        // A Request carrying a body: read it here so WebKit never sees a Blob.
        const ab = await input.clone().arrayBuffer();
        return nativeFetch.call(this, new Request(input, { body: ab }), init);
      }
      if (!needsBytes(body)) return nativeFetch.call(this, input, init);
      const { bytes, type } = await toBytes(body);
      const headers = new Headers((init && init.headers) || (input instanceof Request ? input.headers : undefined));
      if (body instanceof FormData || (!headers.has('content-type') && type)) headers.set('content-type', type);
      return nativeFetch.call(this, input, Object.assign({}, init, { body: bytes, headers }));
    };
  }

  if (typeof G.XMLHttpRequest === 'function') {
    const XHR = G.XMLHttpRequest.prototype;
    const open = XHR.open, send = XHR.send, setHeader = XHR.setRequestHeader;
    XHR.open = function (method, url, async) {
      this.__zazaApp = isApp(url);
      this.__zazaSync = async === false;
      this.__zazaType = false;
      return open.apply(this, arguments);
    };
    XHR.setRequestHeader = function (name, value) {
      if (String(name).toLowerCase() === 'content-type') this.__zazaType = true;
      return setHeader.apply(this, arguments);
    };
    XHR.send = function (body) {
      if (!this.__zazaApp || !needsBytes(body)) return send.apply(this, arguments);
      if (this.__zazaSync) {
        throw new DOMException('synchronous requests with a Blob or FormData body are not supported', 'NotSupportedError');
      }
      toBytes(body).then(({ bytes, type }) => {
        try {
          if (body instanceof FormData || (!this.__zazaType && type)) setHeader.call(this, 'Content-Type', type);
          send.call(this, bytes);
        } catch (e) {
          console.error(e);  // aborted while the body was being read
        }
      }, (e) => {
        this.dispatchEvent(new ProgressEvent('error'));
        console.error(e);
      });
    };
  }

  // Workers load this script first: the window wraps the Worker constructor so that app: worker
  // scripts are fetched with a marker the native side answers with this script in front.
  if (isWindow && typeof G.Worker === 'function') {
    const NativeWorker = G.Worker;
    const marker = 'zaza-worker-shim';
    G.Worker = class Worker extends NativeWorker {
      constructor(url, options) {
        let target = url;
        try {
          const u = new URL(String(url), G.location.href);
          if (u.protocol === 'app:') {
            u.searchParams.append(marker, options && options.type === 'module' ? 'module' : 'classic');
            target = u.href;
          }
        } catch (e) { /* leave the address to the native constructor */ }
        super(target, options);
      }
    };
  }

  // ---- messages from the native side -----------------------------------------------------------
  // The page provides window.__zazaOpenLocalFile; messages wait until the page's scripts have run
  // (its document is parsed: a file given at launch need not wait for the page's pictures and
  // fonts, seconds later) and the function exists (the page may assign it, declare it or define
  // it later).
  if (!isWindow) return;
  const queue = [];
  let openFile = null;
  let loaded = document.readyState !== 'loading';
  let retry = 0;
  // Each message but a pick waits for its own hook: the page assigns them one after another, and
  // a message for the user delivered between two of those assignments was lost.
  const HOOKS = { open: '__zazaOpenLocalFile', notice: '__zazaNotice', saved: '__zazaSaved' };
  const ready = (m) => loaded && (!(m.kind in HOOKS) || typeof G[HOOKS[m.kind]] === 'function');
  function deliver() {
    while (queue.length && ready(queue[0])) {
      const m = queue.shift();
      try {
        if (m.kind === 'open') G.__zazaOpenLocalFile(m.name, m.data);
        else if (m.kind === 'pick') { const f = document.getElementById('file'); if (f) f.click(); }
        else if (m.kind === 'notice') G.__zazaNotice(m.text);
        else if (m.kind === 'saved') G.__zazaSaved(m.suggested, m.name);
      } catch (e) {
        console.error(e);
      }
    }
    // A page that defines its hook late, without assigning it, is looked at again for a while.
    if (queue.length && loaded && retry < 600) {
      retry++;
      setTimeout(deliver, 100);
    }
  }
  Object.defineProperty(G, '__zazaOpenLocalFile', {
    configurable: true,
    enumerable: true,
    get() { return openFile === null ? undefined : openFile; },
    set(fn) { openFile = typeof fn === 'function' ? fn : null; deliver(); },
  });
  document.addEventListener('DOMContentLoaded', () => { loaded = true; deliver(); });
  Object.defineProperty(G, '__zazaNative', {
    value: Object.freeze({ post(m) { queue.push(m); retry = 0; deliver(); } }),
  });
})();
