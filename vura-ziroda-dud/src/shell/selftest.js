// Page half of the window's self-test (only loaded when ZAZA_SELFTEST is set). The main case
// checks the app scheme from the page, sends Blob and FormData bodies from the page and from a
// worker, watches the file hand-over and the page image of the opened document, starts a Blob
// download, watches the typing the native side sends and exports the typed document to PDF. The
// case "typing" times letters typed on pages of a long document; the case "damaged" watches the
// card of a file that could not be opened, then opens a protected file; the case "deck" shows a
// deck's slide show and inserts a large picture; the cases "draft" and "restored" type into a
// document, then find the words again after the window ended; "crash" and "quit" type and end
// the process (SIGKILL, Ctrl+Q), "crash-after" and "quit-after" reopen the drafts; "early" types
// the moment page 1 shows; "launch" times a cold launch. Reports go to the native
// side, which also clicks and types when the page asks ({cmd: 'click' | 'key'}), or tells a
// benchmark where a key it sends from outside will show ({cmd: 'outside'}).
(() => {
  if (location.protocol !== 'app:' || window.__zazaSelftestStarted) return;
  window.__zazaSelftestStarted = true;
  const report = (m) => window.webkit.messageHandlers.zazaSelftest.postMessage(JSON.stringify(m));
  // What the shell handed to the page, whatever the page did with it (handwatch.js, from the
  // document's start), and the checksum it records them with.
  const { seen, fnv } = window.__zazaSelftestWatch;
  const pattern = (n, seed) => {
    const u8 = new Uint8Array(n);
    for (let i = 0; i < n; i++) u8[i] = (i * seed + (i >> 8)) & 255;
    u8.set([13, 10, 45, 45, 13, 10, 13, 10], Math.min(100, n - 8));  // CR LF "--" inside the data
    return u8;
  };
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const CASE = window.__zazaSelftestCase || { name: 'main' };
  // Every toast the page shows, kept after it fades: a busy machine can take longer to open a
  // document than a toast stays.
  const shownToasts = [];
  new MutationObserver((list) => {
    for (const m of list) {
      for (const n of m.addedNodes) if (n.classList && n.classList.contains('toast')) shownToasts.push(n.textContent);
    }
  }).observe(document.getElementById('toasts') || document.body, { childList: true, subtree: true });
  // Milliseconds since the epoch, comparable with the native side's clock.
  const epoch = () => performance.timeOrigin + performance.now();
  const until = async (cond, tries = 600, ms = 50) => {
    for (let i = 0; i < tries; i++) {
      if (cond()) return true;
      await sleep(ms);
    }
    return !!cond();
  };

  // The open's "/render" answers: the window compresses a long one when the page asks (the web
  // view hands a body to the page in pieces of a few kilobytes, each a task of its thread).
  // Counts the answers to the requests whose address starts with `prefix`, and the compressed ones.
  // Also when each request left and its answer came (`times`: [sent, answered] in ms since the
  // epoch), to set beside the letters typed meanwhile.
  const watchAnswers = (prefix) => {
    const counts = { answers: 0, gzip: 0, times: [] };
    const prior = window.fetch;
    window.fetch = function (input, init) {
      const p = prior.call(this, input, init);
      if (String(input).startsWith(prefix)) {
        const t = [epoch()];
        counts.times.push(t);
        p.then((r) => {
          t.push(epoch());
          counts.answers++;
          if (r.headers.get('x-zaza-encoding') === 'gzip') counts.gzip++;
        }, () => {});
      }
      return p;
    };
    return counts;
  };
  const renders = watchAnswers('/render');

  const checks = {};
  async function check(name, fn) {
    try {
      const detail = await fn();
      checks[name] = { ok: detail.ok === true, detail };
    } catch (e) {
      checks[name] = { ok: false, detail: String(e && e.stack || e) };
    }
  }
  const xhr = (body) => new Promise((resolve, reject) => {
    const x = new XMLHttpRequest();
    x.open('POST', '/__test/echo');
    x.onload = () => resolve(JSON.parse(x.responseText));
    x.onerror = () => reject(new Error('xhr failed'));
    x.send(body);
  });

  // Page 1 of the opened document as the page shows it: its size and how much of it is ink.
  // Page 1 of the handed-over document as the page shows it (a native page image, or a canvas
  // the engine worker drew): how much of it is ink; and the size of the native page image.
  async function pageOne(name) {
    let shown = null;
    // The page canvas once it shows a picture (the native page image or the worker's raster).
    const drawn = (el) => el && !!el.dataset.shown;
    for (let i = 0; i < 300; i++) {
      shown = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
      const title = (document.getElementById('sbName') || {}).textContent;
      // Page 1 shows before the document's model is made; the open ends with its status.
      const status = (document.getElementById('sbStatus') || {}).textContent || '';
      if (drawn(shown) && title === name && document.body.classList.contains('hasdoc') && status.startsWith('đã render')) break;
      if (document.body.classList.contains('loaderror')) break;
      await sleep(100);
    }
    const notice = (document.getElementById('sbStatus') || {}).textContent || '';
    const toasts = shownToasts.slice();
    if (!drawn(shown)) return { notice, toasts, shown: false };
    const c = document.createElement('canvas');
    c.width = 255;
    c.height = 330;
    const g = c.getContext('2d');
    // The native image's bytes are decoded apart from the element (drawing the element itself
    // leaves the canvas empty in this web view).
    const native = await createImageBitmap(await (await fetch('/page/1')).blob());
    g.drawImage(shown, 0, 0, c.width, c.height);
    const px = g.getImageData(0, 0, c.width, c.height).data;
    let dark = 0, white = 0;
    for (let i = 0; i < px.length; i += 4) {
      if (px[i + 3] < 255) continue;  // not drawn
      const sum = px[i] + px[i + 1] + px[i + 2];
      if (sum < 384) dark++;
      else if (sum > 750) white++;
    }
    const n = c.width * c.height;
    // Where the native side clicks to type: just after the end of the first paragraph.
    let typeAt = null;
    const ed = window.__zazaShell && window.__zazaShell.editor;
    if (ed && ed.editing.model) {
      const first = ed.view.texts()[0] || '';
      const r = ed.view.caretRectFor({ p: 0, ch: new TextEncoder().encode(first).length });
      const at = r && ed.view.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
      if (at) typeAt = { x: at.left + 2, y: at.top + at.height / 2, before: first };
    }
    return { notice, toasts, title: document.title, shown: true, by: shown.tagName.toLowerCase(), typeAt,
      pages: document.querySelectorAll('#view .pagebox').length, w: native.width, h: native.height, from: shown.dataset.shown,
      ink: dark / n, paper: white / n };
  }

  async function run() {
    const data = pattern(150000, 37);
    const want = fnv(data);
    await check('marks', async () => ({
      ok: window.__zazaDesktop === true && document.documentElement.classList.contains('zaza-desktop') &&
        !!document.getElementById('file'),
    }));
    await check('get', async () => {
      const r = await fetch('/version');
      const j = await r.json();
      return { ok: r.status === 200 && r.headers.get('content-type') === 'application/json; charset=utf-8' &&
        typeof j.commit === 'string' && j.commit.length > 0 && typeof j.built === 'string', status: r.status,
        type: r.headers.get('content-type') };
    });
    // A part of the client loaded on first use comes over the scheme as a module the page can run.
    await check('parts', async () => {
      const client = await (await fetch('/client.js')).text();
      const m = /import\("\.\/(chunks\/[A-Za-z0-9_-]+\.js)"\)/.exec(client);
      if (!m) return { ok: false, why: 'the client names no part' };
      // Absolute: this script's own address is not the page's.
      const part = await import(new URL(m[1], location.href).href);
      return { ok: typeof part === 'object' && Object.keys(part).length > 0, part: m[1] };
    });
    await check('startPage', async () => {
      const r = await fetch('/doc-abcd');
      return { ok: r.status === 200 && r.headers.get('content-type') === 'text/html; charset=utf-8' };
    });
    await check('fetchBlob', async () => {
      const j = await (await fetch('/__test/echo', { method: 'POST', body: new Blob([data], { type: 'application/x-zaza' }) })).json();
      return { ok: j.bodyBytes === data.length && j.bodyFnv === want && j.contentType === 'application/x-zaza', j };
    });
    await check('fetchFormData', async () => {
      const fd = new FormData();
      fd.append('password', '123456');
      fd.append('file', new File([data], 'tệp "a".bin'));
      const j = await (await fetch('/__test/echo', { method: 'POST', body: fd })).json();
      const m = j.multipart || {};
      return { ok: m.fileBytes === data.length && m.fileFnv === want && m.fileName === 'tệp %22a%22.bin' &&
        m.fields && m.fields.password === '123456', j };
    });
    await check('xhrBlob', async () => {
      const j = await xhr(new Blob([data]));
      return { ok: j.bodyBytes === data.length && j.bodyFnv === want, j };
    });
    await check('xhrFormData', async () => {
      const fd = new FormData();
      fd.append('file', new Blob([data]), 'x.bin');
      fd.append('note', 'một\ndòng');
      const j = await xhr(fd);
      const m = j.multipart || {};
      return { ok: m.fileBytes === data.length && m.fileFnv === want && m.fields.note === 'một\r\ndòng', j };
    });
    await check('jsonQuery', async () => {
      const j = await (await fetch('/__test/echo?title=2024&password=123456&ops=%5B%5D', { method: 'POST' })).json();
      return { ok: j.argsFromQuery === true && j.texts.title === '2024' && j.texts.password === '123456' &&
        Array.isArray(j.args.ops), j };
    });
    await check('jsonBody', async () => {
      // The page's desktop shim sends a JSON object's members as query parameters, no body; any
      // other body (here a JSON array) goes as it is.
      const j = await (await fetch('/__test/echo', { method: 'POST', body: JSON.stringify({ ops: [['ins', 1, 2, 'x']] }) })).json();
      const k = await (await fetch('/__test/echo', { method: 'POST', body: '[1,2]' })).json();
      return { ok: j.argsFromQuery === true && j.bodyBytes === 0 && JSON.stringify(j.args) === '{"ops":[["ins",1,2,"x"]]}' &&
        k.bodyBytes === 5 && k.argsFromQuery === false, j, k };
    });
    await check('refusal', async () => {
      const r = await fetch('/fetch-image', { method: 'POST', body: new Blob(['x']) });
      const t = await r.text();
      return { ok: r.status === 503 && t === '{"ok":false,"error":"ảnh trực tuyến chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)"}', t };
    });
    await check('notFound', async () => {
      const r = await fetch('/api/docs');
      return { ok: r.status === 404 && (await r.text()) === 'not found' };
    });
    await check('worker', async () => {
      const w = new Worker('/__test/worker.js');
      const got = await new Promise((resolve, reject) => {
        w.onmessage = (e) => resolve(e.data);
        w.onerror = (e) => reject(new Error(e.message || 'worker error'));
        w.postMessage({ bytes: data.buffer.slice(0) });
      });
      w.terminate();
      return { ok: got.shimmed === true && got.blob && got.blob.bodyFnv === want &&
        got.form && got.form.multipart && got.form.multipart.fileFnv === want, got };
    });

    // The file named on the command line: it must arrive once, and the page shows its page 1.
    for (let i = 0; i < 100 && seen.length === 0; i++) await sleep(100);
    const opened = await pageOne(seen.length ? seen[0].name : '');
    // The window paints without a GPU: a blurred shadow around the pages made every frame that
    // showed them cost over half a second.
    await check('pagePaint', async () => {
      const box = document.querySelector('#view .pagebox');
      const shadow = box ? getComputedStyle(box).boxShadow : '';
      // Each shadow reads "<colour> <x> <y> <blur> [<spread>]": the third length is the blur.
      const blurs = shadow === 'none' ? [] : shadow.split(/,(?![^(]*\))/).map((s) => (s.match(/-?[\d.]+px/g) || [])[2] || '0px');
      return { ok: !!box && blurs.every((b) => parseFloat(b) === 0), shadow };
    });
    await sleep(800);

    const dl = pattern(4097, 11);
    const a = document.createElement('a');
    a.href = URL.createObjectURL(new Blob([dl]));
    a.download = 'tải xuống.bin';
    document.body.append(a);
    report({ checks, seen, opened, typeAt: opened.typeAt, download: { name: a.download, bytes: dl.length, fnv: fnv(dl) } });
    a.click();
    if (opened.typeAt) watchTyping(opened.typeAt.before);
  }

  // Errors of the page while it takes the typing.
  const errs = [];
  window.addEventListener('error', (e) => errs.push(String(e.message)));
  window.addEventListener('unhandledrejection', (e) => errs.push(String(e.reason && e.reason.message || e.reason)));

  // The native side clicks after the first paragraph and types " Tiếng Việt có dấu" through
  // GTK (the "ó" through a dead key). Reports when the input has the focus, then what arrived:
  // the paragraph's text in the model and as laid out, the caret, and whether page 1 shows the
  // engine worker's picture of that layout.
  async function watchTyping(before) {
    const want = `${before} Tiếng Việt có dấu`;
    const ed = window.__zazaShell.editor;
    for (let i = 0; i < 200 && (!document.activeElement || document.activeElement.id !== 'ime'); i++) await sleep(50);
    const ime = document.getElementById('ime');
    let compositions = 0;
    if (ime) ime.addEventListener('compositionend', () => compositions++);
    report({ phase: 'focused', caret: ed.view.caret });
    const canvas = () => document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    const laidOut = () => ed.view.geom.textIn({ p: 0, ch: 0 }, { p: 0, ch: 1e9 });
    const drawn = () => !!canvas() && canvas().dataset.shown === 'worker' && canvas().dataset.v === ed.view.pageV;
    for (let i = 0; i < 300; i++) {
      if (ed.view.texts()[0] === want && laidOut() === want && drawn()) break;
      await sleep(50);
    }
    const text = ed.view.texts()[0];
    const caret = ed.view.caret;
    // The caret stands at the right edge of the last letter typed.
    const last = (ed.view.geom.byPara.get(0) || []).filter((b) => b.len > 0).pop();
    const r = ed.view.caretRect();
    const caretOk = !!caret && caret.p === 0 && caret.ch === new TextEncoder().encode(want).length &&
      !!r && !!last && Math.abs(r.x - (last.x + last.w)) < 0.5;
    const ok = text === want && laidOut() === want && drawn() && caretOk && errs.length === 0;
    report({ phase: 'typed', ok, text, want, laid: laidOut(), drawn: drawn(), caret, caretOk, compositions, errs });
    // Where the typed words stand on page 1 (page pixels, 300 per inch): the PDF must draw them
    // there. Its text is drawn as outlines, so no text extractor would find it.
    const from = new TextEncoder().encode(before).length;
    const typed = (ed.view.geom.byPara.get(0) || []).filter((b) => b.len > 0 && b.ch >= from && b.pg === 0);
    const typedBox = typed.length ? {
      x0: Math.min(...typed.map((b) => b.x)), x1: Math.max(...typed.map((b) => b.x + b.w)),
      y0: Math.min(...typed.map((b) => b.y)), y1: Math.max(...typed.map((b) => b.y + b.h)),
    } : null;
    await exportPdf(typedBox);
    // Then F10, which the native side presses once the PDF is saved: the ribbon shows its key tips.
    await until(() => document.body.dataset.keytips === 'on', 3600, 50);
    // The keys the File menu shows, as this web view writes them (its user agent names a Mac).
    const shell = window.__zazaShell;
    shell.menus.showMenu(0);
    const labels = [...document.querySelectorAll('.menu-pop .msc')].map((e) => e.textContent).filter(Boolean);
    shell.menus.closeMenu();
    report({ phase: 'keytips', shown: document.body.dataset.keytips === 'on', badges: document.querySelectorAll('.rb-keytip').length,
      labels, platform: navigator.platform, menubar: !!document.getElementById('menu-0') });
  }

  // "Xuất PDF" on the typed document: the page builds the PDF and hands it to the web view as a
  // download, which goes through the save dialog (the native side checks the saved file).
  async function exportPdf(typedBox) {
    const toasts = () => shownToasts.slice();
    const status = () => (document.getElementById('sbStatus') || {}).textContent || '';
    const name = (document.getElementById('docTitle') || {}).textContent || '';
    const dot = name.lastIndexOf('.');
    const pdfName = `${dot > 0 ? name.slice(0, dot) : name}.pdf`;
    const button = document.getElementById('pdfBtn');
    const enabled = !!button && !button.disabled;
    if (enabled) button.click();
    await until(() => toasts().some((t) => t.includes('Đã xuất PDF')) || status().includes('lỗi xuất PDF'));
    const exported = toasts().some((t) => t.includes('Đã xuất PDF'));
    report({ phase: 'after', ok: enabled && exported && !!typedBox && errs.length === 0, pdfName, typedBox, enabled,
      exported, status: status(), toasts: toasts(), errs });
  }

  // A protected file handed over as the shell hands one (a new document saved with a password):
  // the password dialog names it; Escape, typed through GTK, leaves its card.
  async function protectedFile() {
    const name = 'hồ sơ mật.docx';
    await fetch('/new-blank?fmt=docx');
    const r = await fetch('/save', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ ops: [], password: 'bí mật' }) });
    const u8 = new Uint8Array(await r.arrayBuffer());
    let bin = '';
    for (let i = 0; i < u8.length; i += 0x8000) bin += String.fromCharCode.apply(null, u8.subarray(i, i + 0x8000));
    window.__zazaOpenLocalFile(name, btoa(bin));
    const scrim = document.getElementById('dlgScrim');
    await until(() => scrim && !scrim.hidden);
    const question = (document.querySelector('#dlg p') || {}).textContent || '';
    report({ cmd: 'key', name: 'Escape' });
    await until(() => document.body.classList.contains('loaderror') && !!document.querySelector('.failcard'));
    const card = (document.querySelector('.failcard h2') || {}).textContent || '';
    return { ok: question.includes(name) && card === 'Tài liệu được bảo vệ' && document.title === `${name} — zaza office`,
      question, card, title: document.title };
  }

  // A file named on the command line that cannot be opened: its card shows, and is still there
  // after 15 s, with no blank document behind it and the window titled with the file's name.
  async function runDamaged() {
    for (let i = 0; i < 300 && seen.length === 0; i++) await sleep(100);
    const name = seen.length ? seen[0].name : '';
    const card = () => document.body.classList.contains('loaderror') && !!document.querySelector('#view .failcard');
    const shownAt = (await until(card, 1200, 50)) ? Date.now() : 0;
    await sleep(15000);
    const state = {
      name, shown: !!shownAt, stays: card(), hasdoc: document.body.classList.contains('hasdoc'),
      pages: document.querySelectorAll('#view .pagebox').length, title: document.title,
      heading: (document.querySelector('.failcard h2') || {}).textContent || '', status: (document.getElementById('sbStatus') || {}).textContent,
    };
    const locked = await protectedFile();
    const ok = !!name && state.shown && state.stays && !state.hasdoc && state.pages === 0 &&
      state.title === `${name} — zaza office` && locked.ok && errs.length === 0;
    report({ phase: 'done', ok, ...state, locked, errs });
  }

  // Letters typed on pages of a long document (the one named on the command line), each timed
  // from its key to the page's canvas showing the layout that holds it.
  async function runTyping() {
    const out = { laps: [], errs };
    const ed = () => window.__zazaShell && window.__zazaShell.editor;
    const ready = () => window.__zazaShell && window.__zazaShell.engineReady && !!ed().editing.model &&
      document.getElementById('docTitle').textContent !== 'Tài liệu mới.docx';
    if (!(await until(ready, 3000, 100))) return report({ phase: 'done', ok: false, why: 'the document did not open', ...out });
    const pages = String(CASE.pages || '1').split(',').map((x) => Number(x) - 1).filter((x) => x >= 0);
    // Where a letter's time goes: the engine's layout of each render (the worker's own figure)
    // and the view's drawing of each page raster it receives.
    const v0 = ed().view;
    out.work = {};
    let work = { layoutMs: [], putMs: [] };
    const wasLayout = v0.o.onLayoutTime;
    v0.o.onLayoutTime = (ms) => { work.layoutMs.push(ms); if (wasLayout) wasLayout(ms); };
    const put = v0.putPicture.bind(v0);
    v0.putPicture = (...a) => {
      const t = performance.now();
      put(...a);
      work.putMs.push(Math.round((performance.now() - t) * 10) / 10);
    };
    // Where a letter's time goes in the page: marks from its key-down (ms), the first of each
    // kind — the input event, the render posted, the input event's end, the first animation frame
    // and the first task after the key, the worker's layout done (its own clock) and its reply
    // handled; and the time spent deriving the op list, in the whole edit of the input event, in
    // taking the layout in and in repainting.
    let st = null;
    let late = null;
    const mark = (k, t = performance.now()) => { if (st && st[k] === undefined) st[k] = Math.round((t - st.t0) * 10) / 10; };
    // The session's "/edit" answers after the pauses in typing: in the window the descriptions
    // come compressed (megabytes handed to the page in small pieces kept the page's thread from
    // putting the next letters on the screen); a short answer (a request superseded) may not.
    const edits = (out.edits = watchAnswers('/edit'));
    out.editTimes = edits.times;
    const post = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (m, transfer) {
      if (m && m.type === 'render') {
        mark('posted');
        if (st && st.render === undefined) {
          st.render = m.id;
          // Whether the render named a raster the page keeps (else its page comes whole).
          st.based = !!(m.page && m.page.base);
        }
        if (!this.__staged) {
          this.__staged = true;
          this.addEventListener('message', (ev) => {
            const d = ev.data || {};
            if (d.type === 'rendered') {
              if (typeof d.startedAt === 'number') mark('laid', d.startedAt - performance.timeOrigin + d.layoutMs);
              mark('arrived');
            } else if (d.type === 'page' && d.first && typeof d.startedAt === 'number') {
              // The changed rows the render named: painted by the worker from, and done at.
              const at = [st, late].find((x) => x && x.render === d.id);
              const rel = (t) => Math.round((t - performance.timeOrigin - at.t0) * 10) / 10;
              if (at && at.painting === undefined) {
                at.painting = rel(d.startedAt);
                at.painted = rel(d.startedAt + d.rasterMs);
                at.bandRows = d.h;
              }
            }
          });
        }
      }
      return post.call(this, m, transfer);
    };
    document.addEventListener('input', () => mark('input'), true);
    window.addEventListener('input', () => mark('inputEnd'));
    const timed = (obj, name, key) => {
      const f = obj[name].bind(obj);
      obj[name] = (...a) => { const t = performance.now(); try { return f(...a); } finally { if (st) st[key] = (st[key] || 0) + performance.now() - t; } };
    };
    timed(window.__zazaShell.session, 'engineSeq', 'opsMs');
    timed(ed().editing, 'applyImeDiff', 'editMs');
    timed(v0, 'applyRender', 'applyMs');
    timed(v0, 'repaintNow', 'repaintMs');
    // The parts of the edit: the model's change (with what listens to it), the render's post,
    // the input method's context and the caret's move.
    timed(ed().editing, 'insertWithPending', 'insertMs');
    if (window.__zazaShell.docWorker) timed(window.__zazaShell.docWorker, 'flushRender', 'flushMs');
    timed(ed().editing, 'refillIme', 'refillMs');
    timed(v0, 'moved', 'movedMs');
    // The parts of the model's change: the screen-reader mirror's marks, the messages to the
    // other windows (wherever in the key's task they are sent), the editor's own handling of a
    // change, the model's edit up to its update handed out (updateMs) and from there to the end
    // of its change listeners (listenMs).
    timed(v0, 'markMirror', 'mirrorMs');
    timed(ed(), 'onModelChange', 'viewChangeMs');
    const bcPost = BroadcastChannel.prototype.postMessage;
    BroadcastChannel.prototype.postMessage = function (m) {
      const t = performance.now();
      try { return bcPost.call(this, m); } finally { if (st) st.bcMs = (st.bcMs || 0) + performance.now() - t; }
    };
    const insert = ed().editing.insertWithPending.bind(ed().editing);
    ed().editing.insertWithPending = (...a) => {
      if (st) st.insAt = performance.now();
      return insert(...a);
    };
    const model = ed().editing.model;
    model.onLocalUpdate(() => { if (st && st.insAt) { st.updateMs = (st.updateMs || 0) + performance.now() - st.insAt; st.cbAt = performance.now(); } });
    model.onChange(() => { if (st && st.cbAt) { st.listenMs = (st.listenMs || 0) + performance.now() - st.cbAt; st.cbAt = 0; } });
    window.addEventListener('keydown', () => mark('keyEnd'));
    document.addEventListener('beforeinput', () => mark('beforeinput'), true);
    // The page's own callbacks of animation frames and timers that ran 1 ms or more between the
    // key-down and the reply: [start, ms, name] (ms from the key-down).
    const job = (kind, fn) => function (...a) {
      const s = st;
      const t = performance.now();
      try { return fn.apply(this, a); } finally {
        const ms = performance.now() - t;
        if (s && s.arrived === undefined && ms >= 1 && s.jobs.length < 40) {
          s.jobs.push([Math.round((t - s.t0) * 10) / 10, Math.round(ms * 10) / 10, `${kind} ${fn.name || '?'}`]);
        }
      }
    };
    const raf = window.requestAnimationFrame.bind(window);
    const timer = window.setTimeout.bind(window);
    window.requestAnimationFrame = (fn) => raf(job('frame', fn));
    window.setTimeout = (fn, ...a) => timer(typeof fn === 'function' ? job('timer', fn) : fn, ...a);
    // Whether the page's thread was busy or waiting until the reply was handled: a chain of
    // message-port tasks and one of timers from the key-down, whose stops are the busy spans, and
    // the times each animation frame began.
    const probe = (s) => {
      s.jobs = [];
      const ch = new MessageChannel();
      const rel = () => Math.round((performance.now() - s.t0) * 10) / 10;
      let last = 0;
      s.busy = [];
      s.frames = [];
      ch.port1.onmessage = () => {
        const t = rel();
        if (t - last >= 3) s.busy.push([last, t]);
        last = t;
        if (s.arrived === undefined && t < 200) ch.port2.postMessage(0);
        else ch.port1.close();
      };
      ch.port2.postMessage(0);
      // The same with timers (held back 4 ms once nested: spans of 8 ms or more count).
      let lastTimer = 0;
      s.timerBusy = [];
      const tick = () => {
        const t = rel();
        if (t - lastTimer >= 8) s.timerBusy.push([lastTimer, t]);
        lastTimer = t;
        if (s.arrived === undefined && t < 200) timer(tick, 0);
      };
      timer(tick, 0);
      const frame = () => {
        s.frames.push(rel());
        if (s.arrived === undefined && s.frames.length < 12) raf(frame);
      };
      raf(frame);
    };
    let id = 0;
    for (const pg of pages) {
      const box = () => document.querySelector(`#view .pagebox[data-page="${pg}"]`);
      const canvas = () => box() && box().querySelector('canvas.page');
      if (!box()) return report({ phase: 'done', ok: false, why: `no page ${pg + 1}`, ...out });
      box().scrollIntoView();
      await until(() => canvas() && canvas().dataset.shown === 'worker', 1200, 50);
      // Into the middle of the page's third line of text.
      const v = ed().view;
      const lines = v.geom.lines().filter((l) => l.pg === pg);
      const line = lines[Math.min(2, lines.length - 1)];
      if (!line) return report({ phase: 'done', ok: false, why: `no text on page ${pg + 1}`, ...out });
      const s = line.stops[Math.floor(line.stops.length / 2)];
      const c = v.pageRectToClient(pg, s.x, line.y + line.h / 2);
      report({ cmd: 'click', x: c.left, y: c.top });
      await until(() => document.activeElement && document.activeElement.id === 'ime' && v.caret && v.caret.p === s.p);
      work = out.work[pg + 1] = { layoutMs: [], putMs: [] };
      for (let k = 0; k < Number(CASE.letters || 20); k++) {
        const n = v.texts().join('').length;
        let keydown = 0;
        document.addEventListener('keydown', () => {
          keydown = epoch();
          st = { t0: performance.now(), jobs: [] };
          late = null;
          requestAnimationFrame(() => mark('frame'));
          setTimeout(() => mark('task'), 0);
          // The chains are themselves work for the page's thread: only when asked for.
          if (CASE.probe) probe(st);
        }, { capture: true, once: true });
        const shown = new Promise((resolve) => {
          const obs = new MutationObserver(() => {
            const laid = v.meta && v.meta.text.join('').length === n + 1;
            if (keydown && laid && canvas().dataset.shown === 'worker' && canvas().dataset.v === v.pageV) {
              obs.disconnect();
              resolve(epoch());
            }
          });
          obs.observe(canvas(), { attributes: true, attributeFilter: ['data-v'] });
        });
        const dw = () => window.__zazaShell.docWorker;
        const taken = dw() ? dw().early.renders : 0;
        const takenRows = dw() ? dw().early.pages : 0;
        if (CASE.outside) {
          // The key comes from a benchmark, into the X server: it is told where the letter will
          // push the line's text (right of the caret, clear of the caret's blink).
          const r = v.caretRect();
          const c = r && v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
          if (!c) return report({ phase: 'done', ok: false, why: `no caret on page ${pg + 1}`, ...out });
          report({ cmd: 'outside', id, x: Math.round(c.left) + 3, y: Math.round(c.top), w: 120, h: Math.max(4, Math.round(c.height)) });
        } else {
          report({ cmd: 'key', text: 'a', id });
        }
        const at = await Promise.race([shown, sleep(30000).then(() => 0)]);
        if (!at) return report({ phase: 'done', ok: false, why: `letter ${k + 1} on page ${pg + 1} never showed`, ...out });
        // The letter's record stays open for the worker's marks whose messages come after it
        // showed (its band's painting, when the band came through the mailbox).
        const stages = st || {};
        late = st;
        st = null;
        // Whether the letter's layout came through the shared mailbox in its key's frame.
        const mailbox = dw() ? dw().early.renders > taken : false;
        // And whether its changed rows did too.
        const rows = dw() ? dw().early.pages > takenRows : false;
        out.laps.push({ page: pg + 1, id, keydown, shown: at, stages, mailbox, rows });
        id++;
        // The worker finishes the pages near view before the next letter: no render and no page
        // on its way for 200 ms (the view asks for the pages near it in a later frame).
        let quiet = 0;
        await until(() => {
          const w = dw();
          quiet = !w || (!w.rendering && !w.pageInFlight) ? quiet + 1 : 0;
          return quiet >= 4;
        }, 600, 50);
      }
    }
    // The window stays open with the caret in the page for a while when asked (idle measurements).
    await sleep(1000 * Number(CASE.linger || 0));
    // Whether the web view shares memory with the worker, and how many layouts came through it.
    out.isolated = window.crossOriginIsolated === true;
    out.secure = window.isSecureContext === true;
    out.shared = typeof SharedArrayBuffer === 'function';
    out.early = window.__zazaShell.docWorker ? window.__zazaShell.docWorker.early : null;
    // The web view has SharedArrayBuffer and the worker's replies come through it: a window that
    // lost it would only ever take them from messages, a frame or more later.
    const viaMailbox = out.laps.filter((l) => l.mailbox).length;
    await until(() => edits.answers > 0, 400, 50);
    const why = !out.shared ? 'no SharedArrayBuffer in the web view'
      : viaMailbox === 0 ? `no letter of ${out.laps.length} took the mailbox path`
      : edits.answers === 0 ? 'no "/edit" was answered while typing'
      : edits.gzip === 0 ? `none of ${edits.answers} "/edit" answers came compressed` : null;
    report({ phase: 'done', ok: errs.length === 0 && !why, ...(why ? { why } : {}), viaMailbox, ...out });
  }

  // A workbook from the command line: a click below its data, a word typed through GTK and Enter,
  // then the cell copied with Ctrl+C and pasted with Ctrl+V into the cell to its right.
  async function runSheet() {
    const vs = () => window.__zazaShell && window.__zazaShell.sheet && window.__zazaShell.sheet.vs;
    const tilesShown = () => {
      const t = [...document.querySelectorAll('#view .vtile')];
      return t.length > 0 && t.every((i) => i.complete && i.naturalWidth > 0);
    };
    if (!(await until(() => vs() && vs().extent && tilesShown(), 1200, 100))) {
      return report({ phase: 'done', ok: false, why: 'the workbook did not open as a grid', errs });
    }
    const cellValue = async (r, c) => (await (await fetch(`/xlsx-cell?r=${r}&c=${c}`)).json()).value;
    const clickCell = (r, c) => {
      vs().vsScrollIntoView({ r, c });
      const b = vs().cellRect(r, c);
      const s = vs().sheetEl.getBoundingClientRect();
      report({ cmd: 'click', x: s.left + b.x + b.w / 2, y: s.top + b.y + b.h / 2 });
    };
    const selectedIs = (r, c) => vs().sel && vs().sel.f.r === r && vs().sel.f.c === c &&
      document.activeElement && document.activeElement.classList.contains('vsink');
    // What the page's clipboard events carried, told in a failure.
    const clip = { copied: [], pasted: [] };
    document.addEventListener('copy', (e) => setTimeout(() => clip.copied.push(e.defaultPrevented ? 'grid' : 'page')), true);
    document.addEventListener('paste', (e) => clip.pasted.push(e.clipboardData ? e.clipboardData.getData('text/plain') : null), true);
    const row = vs().extent.maxRow + 1;
    clickCell(row, 1);
    if (!(await until(() => selectedIs(row, 1), 200, 50))) return report({ phase: 'done', ok: false, why: 'the click selected no cell', errs });
    for (const ch of 'zaza') report({ cmd: 'key', text: ch });
    report({ cmd: 'key', name: 'Return' });
    let typed = '';
    for (let i = 0; i < 200 && typed !== 'zaza'; i++) { await sleep(100); typed = await cellValue(row, 1); }
    // Back to the typed cell with the arrow key: a second click on it this soon would be a
    // double click, which opens the cell's editor.
    report({ cmd: 'key', name: 'Up' });
    // The copy is taken once the selection's texts are in: the typed word among them.
    const loaded = () => {
      const d = vs().selData;
      return selectedIs(row, 1) && d && d.b.r0 === row && d.b.c0 === 1 && d.vals.get(`${row},1`) === 'zaza';
    };
    const ready = await until(loaded, 200, 50);
    report({ cmd: 'key', text: 'c', ctrl: true });
    // The next click waits for the copy to have reached the page.
    await until(() => clip.copied.length > 0, 200, 50);
    report({ cmd: 'key', name: 'Right' });
    await until(() => selectedIs(row, 2), 200, 50);
    report({ cmd: 'key', text: 'v', ctrl: true });
    let pasted = '';
    for (let i = 0; i < 200 && pasted !== 'zaza'; i++) { await sleep(100); pasted = await cellValue(row, 2); }
    // No ribbon over a sheet: F10 through GTK opens the page's first menu with its first row
    // focused, Down moves to the next row, Escape closes it and leaves the focus on its button.
    const focusedRow = () => {
      const a = document.activeElement;
      return a && a.classList.contains('menu-item') && a.closest('.menu-pop') ? a.dataset.cmd : '';
    };
    const menu = { rows: [] };
    report({ cmd: 'key', name: 'F10' });
    if (await until(() => focusedRow() !== '', 200, 50)) menu.rows.push(focusedRow());
    report({ cmd: 'key', name: 'Down' });
    if (await until(() => focusedRow() !== '' && focusedRow() !== menu.rows[0], 200, 50)) menu.rows.push(focusedRow());
    report({ cmd: 'key', name: 'Escape' });
    menu.closed = await until(() => !document.querySelector('.menu-pop') && document.activeElement &&
      document.activeElement.id === 'menu-0', 200, 50);
    menu.ok = menu.rows.length === 2 && menu.closed;
    const status = (document.getElementById('sbStatus') || {}).textContent;
    report({ phase: 'done', ok: typed === 'zaza' && pasted === 'zaza' && menu.ok && errs.length === 0, typed, pasted, ready, menu, clip, status,
      toasts: shownToasts, errs });
  }

  // A deck named on the command line: its slides drawn, the slide show from Ctrl+Shift+P with
  // Right and Escape typed through GTK, and a 5 MB picture inserted (the desktop sends the
  // request's JSON members, the picture's base64 among them, as query parameters).
  async function runDeck() {
    const imgs = () => [...document.querySelectorAll('#view .vpagewrap img.vpage')];
    const shownNum = () => {
      const o = document.getElementById('present');
      return o && !o.hidden ? document.getElementById('presentNum').textContent : null;
    };
    const out = { errs };
    out.opened = await until(() => imgs().length > 0 && imgs()[0].complete && imgs()[0].naturalWidth > 1, 1200, 50);
    out.slides = imgs().length;
    out.firstBy = out.opened ? (imgs()[0].src.startsWith('blob:') ? 'worker' : 'native') : null;
    report({ cmd: 'key', name: 'P', mods: ['control', 'shift'] });
    out.show = await until(() => shownNum() === `1 / ${out.slides}`, 200, 50);
    report({ cmd: 'key', name: 'Right' });
    out.right = await until(() => shownNum() === `2 / ${out.slides}`, 200, 50);
    report({ cmd: 'key', name: 'Escape' });
    out.ended = await until(() => shownNum() === null && !document.body.classList.contains('presenting'), 200, 50);

    // Random pixels do not compress: the PNG stays near its raw size.
    const c = document.createElement('canvas');
    c.width = 1500;
    c.height = 1100;
    const g = c.getContext('2d');
    const im = g.createImageData(c.width, c.height);
    let x = 12345;
    for (let i = 0; i < im.data.length; i += 4) {
      for (let k = 0; k < 3; k++) {
        x = (Math.imul(x, 1103515245) + 12345) >>> 0;
        im.data[i + k] = x >>> 24;
      }
      im.data[i + 3] = 255;
    }
    g.putImageData(im, 0, 0);
    const blob = await new Promise((r) => c.toBlob(r, 'image/png'));
    out.pictureBytes = blob.size;
    const before = (await (await fetch('/download')).arrayBuffer()).byteLength;
    await window.__zazaShell.deck.insertPictureFile(1, new File([blob], 'ảnh lớn.png', { type: 'image/png' }));
    out.toasts = shownToasts.slice();
    const after = (await (await fetch('/download')).arrayBuffer()).byteLength;
    out.grewBy = after - before;
    out.inserted = out.toasts.some((t) => t.includes('Đã chèn ảnh')) && out.grewBy >= blob.size - 4096;
    // The edited slide shows again.
    out.redrawn = await until(() => imgs()[0].complete && imgs()[0].naturalWidth > 1, 600, 50);
    const ok = out.opened && out.slides === 3 && out.show && out.right && out.ended && blob.size >= 5e6 && out.inserted &&
      out.redrawn && errs.length === 0;
    report({ phase: 'done', ok, ...out });
  }

  // Words typed in the case "draft"; the case "restored" looks for them after a restart.
  const DRAFT_WORDS = ' còn trong bản nháp';
  const opened = async () => {
    for (let i = 0; i < 300 && seen.length === 0; i++) await sleep(100);
    const name = seen.length ? seen[0].name : '';
    const ed = () => window.__zazaShell && window.__zazaShell.editor;
    const ok = await until(() => !!name && window.__zazaShell && window.__zazaShell.engineReady && !!ed().editing.model &&
      (document.getElementById('sbName') || {}).textContent === name, 1200, 100);
    return ok ? name : null;
  };
  const draftKeys = () => Object.keys(localStorage).filter((k) => k.startsWith('zaza-draft-'));

  // A document from the command line, words typed into it through GTK, kept until the local
  // draft and the desktop draft store both hold them. Then the window ends (the case "restored",
  // run next with the same home folder, finds them).
  async function runDraft() {
    const name = await opened();
    if (!name) return report({ phase: 'done', ok: false, why: 'the document did not open', errs });
    const ed = window.__zazaShell.editor;
    const before = ed.view.texts()[0] || '';
    const r = ed.view.caretRectFor({ p: 0, ch: new TextEncoder().encode(before).length });
    const at = r && ed.view.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
    if (!at) return report({ phase: 'done', ok: false, why: 'no place to click', errs });
    report({ cmd: 'click', x: at.left + 2, y: at.top + at.height / 2 });
    await until(() => document.activeElement && document.activeElement.id === 'ime', 200, 50);
    for (const ch of DRAFT_WORDS) report({ cmd: 'key', text: ch });
    const want = before + DRAFT_WORDS;
    const typed = await until(() => ed.view.texts()[0] === want, 600, 50);
    const typedAt = Date.now();
    // The local draft 800 ms after the last change (its edits are encoded, so it is told by its
    // time), the desktop store after 2.5 s.
    const savedSince = (k) => {
      try {
        return JSON.parse(localStorage.getItem(k) || 'null').t >= typedAt;
      } catch {
        return false;
      }
    };
    const local = await until(() => draftKeys().some(savedSince), 600, 50);
    let stored = false;
    for (let i = 0; i < 100 && !stored; i++) {
      const list = await (await fetch('/autosave/list')).json();
      stored = Array.isArray(list) && list.some((e) => String(e.snippet || '').includes(DRAFT_WORDS.trim()));
      if (!stored) await sleep(200);
    }
    const chip = (document.getElementById('saveChip') || {}).textContent || '';
    report({ phase: 'done', ok: typed && local && stored && chip === 'Đã lưu nháp' && errs.length === 0,
      name, text: ed.view.texts()[0], want, local, stored, chip, keys: draftKeys(), errs });
  }

  // After "draft" ended, the same document from the command line again: its draft restored from
  // the page's local storage (which must outlive the process for the app scheme), the file in
  // "Gần đây", and the desktop draft listed under "Bản nháp tự động" on the welcome page.
  async function runRestored() {
    const out = { keys: draftKeys(), errs };
    out.name = await opened();
    if (!out.name) return report({ phase: 'done', ok: false, why: 'the document did not open', ...out });
    const ed = window.__zazaShell.editor;
    out.restored = await until(() => (ed.view.texts()[0] || '').endsWith(DRAFT_WORDS), 200, 50);
    out.text = ed.view.texts()[0];
    out.told = await until(() => shownToasts.some((t) => t.includes('Đã khôi phục bản nháp')), 200, 50);
    window.__zazaShell.goHome();
    const rows = (id) => [...document.querySelectorAll(`#${id} li`)].map((li) => li.textContent);
    out.listed = await until(() => rows('wlDrafts').some((t) => t.includes(DRAFT_WORDS.trim())), 200, 50);
    out.recent = rows('wlRecent').some((t) => t.includes(out.name));
    out.drafts = rows('wlDrafts');
    report({ phase: 'done', ok: out.restored && out.told && out.listed && out.recent && errs.length === 0, ...out });
  }

  // The case "macro": a macro typed into the web view's own prompt (the native side answers it with
  // the text given here, as a user would) changes the document's first paragraph; then a macro
  // that allocates without end is stopped at its limit, and the macro after it runs.
  const MACRO_CODE = 'zaza.doc.replaceAll("mở đầu", "kết thúc")';
  const RUNAWAY_CODE = 'let a = []; while (true) a.push("y".repeat(1e6) + a.length)';
  const AFTER_CODE = 'zaza.doc.set(0, zaza.doc.get(0) + "!")';
  async function macro(code) {
    report({ cmd: 'prompt', text: code });
    // The prompt holds the page until it is answered; the macro runs after it.
    await sleep(100);
    window.__zazaShell.commands.run('tools.macro.run');
  }
  async function runMacroCase() {
    const out = { errs };
    out.name = await opened();
    if (!out.name) return report({ phase: 'done', ok: false, why: 'the document did not open', ...out });
    const ed = window.__zazaShell.editor;
    const want = (ed.view.texts()[0] || '').replace('mở đầu', 'kết thúc');
    await macro(MACRO_CODE);
    out.changed = await until(() => ed.view.texts()[0] === want, 600, 50);
    out.text = ed.view.texts()[0];
    out.want = want;
    out.told = await until(() => shownToasts.some((t) => t.includes('Đã chạy macro')), 200, 50);
    // The page is drawn again with the changed words before the snapshot.
    const layout = () => String(window.__zazaShell.layoutText || '');
    out.drawn = await until(() => layout().includes('kết thúc') && !layout().includes('mở đầu'), 600, 50);
    const t0 = performance.now();
    await macro(RUNAWAY_CODE);
    out.stopped = await until(() => shownToasts.some((t) => t.includes('Lỗi macro: macro vượt quá thời gian cho phép')), 300, 50);
    out.stoppedMs = Math.round(performance.now() - t0);
    await macro(AFTER_CODE);
    out.after = await until(() => ed.view.texts()[0] === `${want}!`, 600, 50);
    await sleep(500);
    report({ phase: 'done', ok: out.changed && out.told && out.drawn && out.stopped && out.after && errs.length === 0, ...out });
  }

  // The case "link": a document from the command line with three text boxes linked to a web
  // address, a script and a local file. Ctrl-clicks through GTK on the two unsafe ones, and the
  // same addresses posted straight to the shell's link channel, must reach nothing; a plain click
  // selects the web one, and a Ctrl-click on it hands its address to the desktop's browser (the
  // run script's stand-in, which writes down what it was given).
  async function runLink() {
    const out = { errs };
    out.name = await opened();
    if (!out.name) return report({ phase: 'done', ok: false, why: 'the document did not open', ...out });
    const v = window.__zazaShell.editor.view;
    const boxes = () => (v.geom && v.geom.shapeBoxes) || [];
    out.drawn = await until(() => boxes().length === 3 && boxes().every((b) => v.pageRectToClient(b.pg, b.x, b.y, b.w, b.h)), 600, 50);
    out.links = boxes().map((b) => b.link);
    if (!out.drawn) return report({ phase: 'done', ok: false, why: 'the three linked boxes are not drawn', ...out });
    const box = (scheme) => boxes().find((b) => b.link.startsWith(scheme));
    const click = (b, mods) => {
      const r = v.pageRectToClient(b.pg, b.x, b.y, b.w, b.h);
      report({ cmd: 'click', x: r.left + r.width / 2, y: r.top + r.height / 2, mods });
    };
    const web = box('http:');
    const unsafe = [box('javascript:'), box('file:')];
    if (!web || unsafe.includes(undefined)) return report({ phase: 'done', ok: false, why: 'a linked box is missing', ...out });
    for (const b of unsafe) {
      click(b, ['control']);
      await sleep(300);
    }
    const bridge = window.webkit.messageHandlers.zazaOpenLink;
    for (const address of [unsafe[0].link, unsafe[1].link, 'http:no-slashes', 'data:text/html,x', ' http://lead.space/']) {
      bridge.postMessage(address);
    }
    click(web);
    out.selected = await until(() => v.shapeSel && v.shapeSel.id === web.id, 200, 50);
    v.shapeSel = null;
    v.repaintAll();
    click(web, ['control']);
    await sleep(1500);
    // A Ctrl-click opens the link instead of selecting the box.
    out.ctrlSelected = !!v.shapeSel;
    out.toasts = shownToasts.slice();
    out.refused = shownToasts.some((t) => t.includes('Không mở được liên kết'));
    out.web = web.link;
    report({ phase: 'done', ok: out.selected && !out.ctrlSelected && !out.refused && errs.length === 0, ...out });
  }

  // ---- drafts after a crash or a quit, and keys typed before the document's model is there ----

  const shellEd = () => window.__zazaShell && window.__zazaShell.editor;
  const firstText = () => (shellEd().view.texts()[0] || '');
  // Clicks just after the end of paragraph p and waits for the editor's input to take the focus.
  async function clickEnd(p) {
    const v = shellEd().view;
    const r = v.caretRectFor({ p, ch: new TextEncoder().encode(v.texts()[p] || '').length });
    const at = r && v.pageRectToClient(r.pg, r.x, r.y, 0, r.h);
    if (!at) return false;
    report({ cmd: 'click', x: at.left + 2, y: at.top + at.height / 2 });
    // The web view takes clicks and keys in queues of their own: keys sent before the click has
    // placed the caret would go where the caret was.
    const end = new TextEncoder().encode(v.texts()[p] || '').length;
    return until(() => document.activeElement && document.activeElement.id === 'ime' && !!v.caret &&
      v.caret.p === p && v.caret.ch === end, 200, 50);
  }
  const typeKeys = (text) => { for (const ch of text) report({ cmd: 'key', text: ch }); };
  // The desktop draft store lists an entry whose snippet holds `words`: the time it took from
  // `since` (ms), or null when it never did.
  async function storedIn(words, since) {
    for (let i = 0; i < 200; i++) {
      try {
        const list = await (await fetch('/autosave/list')).json();
        if (Array.isArray(list) && list.some((e) => String(e.snippet || '').includes(words))) return Date.now() - since;
      } catch {
        // asked again
      }
      await sleep(100);
    }
    return null;
  }
  const docReady = (name) => !!shellEd() && window.__zazaShell.engineReady && !!shellEd().editing.model &&
    document.body.classList.contains('hasdoc') && (!name || (document.getElementById('sbName') || {}).textContent === name);

  // Words of the cases "crash" and "quit": every letter must come back.
  const CRASH_NEW = 'Văn bản mới chưa lưu lần nào';
  const CRASH_OPENED = ' thêm vào tệp đã mở rồi mất điện';
  const QUIT_WORDS = ' gõ xong là đóng ngay: chữ cuối';

  // "crash": typed into the new document the window starts with and into a file handed over
  // afterwards, each until the desktop draft store holds it; then the run script kills the
  // process (SIGKILL) and "crash-after" starts again with the same home folder.
  async function runCrash() {
    const out = { errs };
    out.blank = await until(() => docReady('Tài liệu mới.docx'), 1200, 100);
    if (!out.blank) return report({ phase: 'done', ok: false, why: 'no new document at start', ...out });
    out.focused = await clickEnd(0);
    typeKeys(CRASH_NEW);
    out.typedNew = await until(() => firstText() === CRASH_NEW, 600, 50);
    out.textNew = firstText();
    out.newStoredMs = await storedIn(CRASH_NEW, Date.now());
    report({ cmd: 'open' });
    for (let i = 0; i < 300 && seen.length === 0; i++) await sleep(100);
    out.name = seen.length ? seen[0].name : '';
    out.opened = await until(() => docReady(out.name), 1200, 100);
    if (!out.opened) return report({ phase: 'done', ok: false, why: 'the handed-over file did not open', ...out });
    const before = firstText();
    out.focusedOpened = await clickEnd(0);
    typeKeys(CRASH_OPENED);
    out.typedOpened = await until(() => firstText() === before + CRASH_OPENED, 600, 50);
    out.textsOpened = shellEd().view.texts().slice(0, 3);
    out.before = before;
    out.openedStoredMs = await storedIn(CRASH_OPENED.trim(), Date.now());
    report({ phase: 'done', ok: out.typedNew && out.typedOpened && out.newStoredMs !== null && out.openedStoredMs !== null &&
      errs.length === 0, ...out });
  }

  // After "crash" (or "quit"): the window starts on its welcome page, which lists the drafts (no
  // blank document opened over them); one click on each row opens it with every letter typed.
  async function reopenDrafts(wanted) {
    // Told, not judged: the page's own drafts and recent files found in its local storage.
    const out = { errs, rows: [], reopened: [], localDrafts: draftKeys().length,
      recent: (() => { try { return JSON.parse(localStorage.getItem('zaza-recent') || '[]').length; } catch { return null; } })() };
    let blank = false;
    new MutationObserver(() => { if (document.body.classList.contains('hasdoc')) blank = true; })
      .observe(document.body, { attributes: true, attributeFilter: ['class'] });
    const rows = () => [...document.querySelectorAll('#wlDrafts li')];
    const row = (w) => rows().find((li) => li.textContent.includes(w.probe));
    out.listed = await until(() => wanted.every(row) && !document.getElementById('wlDraftsH').hidden, 600, 50);
    out.rows = rows().map((li) => li.textContent);
    out.told = await until(() => shownToasts.some((t) => t.includes('Có bản nháp chưa lưu từ lần trước')), 200, 50);
    out.blankBeforeClick = blank || document.body.classList.contains('hasdoc');
    if (!out.listed) return out;
    for (const w of wanted) {
      const li = row(w);
      const r = li.getBoundingClientRect();
      report({ cmd: 'click', x: r.left + Math.min(40, r.width / 4), y: r.top + r.height / 2 });
      const got = await until(() => docReady() && w.ok(firstText()), 1200, 100);
      out.reopened.push({ probe: w.probe, got, text: firstText(), name: (document.getElementById('sbName') || {}).textContent });
      window.__zazaShell.goHome();
      await until(() => !document.body.classList.contains('hasdoc') && rows().length > 0, 200, 50);
    }
    out.ok = out.listed && out.told && !out.blankBeforeClick && out.reopened.every((x) => x.got) && errs.length === 0;
    return out;
  }

  async function runCrashAfter() {
    const out = await reopenDrafts([
      { probe: CRASH_NEW, ok: (t) => t === CRASH_NEW },
      { probe: CRASH_OPENED.trim(), ok: (t) => t.endsWith(CRASH_OPENED) },
    ]);
    report({ phase: 'done', ok: !!out.ok, ...out });
  }

  // "quit": words typed into a file from the command line, Ctrl+Q through GTK right after the
  // last key; "quit-after" finds the last letter in the draft.
  async function runQuit() {
    const out = { errs };
    out.name = await opened();
    if (!out.name) return report({ phase: 'prepared', ok: false, why: 'the document did not open', ...out });
    out.before = firstText();
    out.focused = await clickEnd(0);
    report({ phase: 'prepared', ok: out.focused && errs.length === 0, ...out });
    typeKeys(QUIT_WORDS);
    report({ cmd: 'key', text: 'q', ctrl: true, quit: true });
  }

  async function runQuitAfter() {
    const out = await reopenDrafts([{ probe: QUIT_WORDS.trim().slice(0, 20), ok: (t) => t.endsWith(QUIT_WORDS) }]);
    report({ phase: 'done', ok: !!out.ok, ...out });
  }

  // "early": letters typed through GTK the moment page 1 of a file from the command line shows,
  // before the page's engine is ready, are in the document once it is.
  const EARLY_WORDS = ' gõ sớm';
  async function runEarly() {
    const out = { errs };
    // Where a cold launch's time goes, ms since the epoch: the page's navigation start, its
    // document parsed and loaded, the file received, page 1 drawn (native picture, then the
    // worker's) and the engine ready.
    const launch = out.launch = { navigation: performance.timeOrigin };
    const navigated = () => {
      const nav = performance.getEntriesByType('navigation')[0] || {};
      if (nav.domContentLoadedEventEnd) launch.parsed = performance.timeOrigin + nav.domContentLoadedEventEnd;
      if (nav.loadEventEnd) launch.loaded = performance.timeOrigin + nav.loadEventEnd;
    };
    const page1 = () => document.querySelector('#view .pagebox[data-page="0"] canvas.page');
    (async () => {
      for (let i = 0; i < 2400 && !(launch.engine && launch.worker); i++) {
        if (!launch.engine && window.__zazaShell && window.__zazaShell.engineReady) launch.engine = epoch();
        if (!launch.worker && page1() && page1().dataset.shown === 'worker') launch.worker = epoch();
        await sleep(25);
      }
    })();
    for (let i = 0; i < 600 && seen.length === 0; i++) await sleep(50);
    launch.file = seen.length ? seen[0].at : null;
    out.name = seen.length ? seen[0].name : '';
    const shown = () => {
      const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
      return !!c && !!c.dataset.shown && (document.getElementById('sbName') || {}).textContent === out.name;
    };
    out.shown = await until(shown, 2400, 25);
    launch.shown = epoch();
    if (!out.shown) return report({ phase: 'done', ok: false, why: 'page 1 never showed', ...out });
    out.before = firstText();
    out.at = { model: !!shellEd().editing.model, engine: !!window.__zazaShell.engineReady,
      page: document.querySelector('#view .pagebox[data-page="0"] canvas.page').dataset.shown };
    out.focused = await clickEnd(0);
    typeKeys(EARLY_WORDS);
    out.afterKeys = { model: !!shellEd().editing.model, engine: !!window.__zazaShell.engineReady };
    const want = out.before + EARLY_WORDS;
    const laid = () => shellEd().view.geom.textIn({ p: 0, ch: 0 }, { p: 0, ch: 1e9 }) === want;
    out.inDocument = await until(() => docReady(out.name) && firstText() === want && laid(), 1200, 100);
    out.text = firstText();
    out.want = want;
    out.toasts = shownToasts.slice();
    out.renders = renders;
    navigated();
    const why = renders.answers === 0 ? 'the file was not opened through "/render"'
      : renders.gzip === 0 ? 'the open\'s "/render" answer did not come compressed' : null;
    report({ phase: 'done', ok: out.focused && out.inDocument && errs.length === 0 && !why, ...(why ? { why } : {}), ...out });
  }

  // "launch": where a cold launch's time goes, for any kind of file from the command line: page 1
  // first shown (firstpage.js), and settled once what is shown stayed the same for two seconds
  // (a document's: drawn by the engine worker). Times in ms since the epoch.
  async function runLaunch() {
    const launch = { navigation: performance.timeOrigin, steps: {}, stalls: [] };
    // Where the page's own time goes: when each step is first seen (to the 25 ms of the loop),
    // and the main thread's busy stretches (a timer late by more than 50 ms).
    const step = (name, cond) => { if (!launch.steps[name] && cond()) launch.steps[name] = epoch(); };
    const steps = () => {
      step('hasdoc', () => document.body.classList.contains('hasdoc'));
      step('canvas', () => !!document.querySelector('#view .pagebox[data-page="0"] canvas.page'));
      step('model', () => !!(window.__zazaShell && window.__zazaShell.editor.editing.model));
      step('worker', () => !!(window.__zazaShell && window.__zazaShell.docWorker));
    };
    let tick = epoch();
    const stallTimer = setInterval(() => {
      const now = epoch();
      if (now - tick > 66 && launch.stalls.length < 100) launch.stalls.push([tick, Math.round(now - tick - 16)]);
      tick = now;
    }, 16);
    const engine = () => { steps(); if (!launch.engine && window.__zazaShell && window.__zazaShell.engineReady) launch.engine = epoch(); };
    for (let i = 0; i < 4800 && seen.length === 0; i++) { engine(); await sleep(25); }
    launch.file = seen.length ? seen[0].at : null;
    const name = seen.length ? seen[0].name : '';
    let last = null;
    for (let i = 0; i < 4800; i++) {
      engine();
      const now = zazaFirstPageShown(name);  // firstpage.js
      if (now !== last) {
        last = now;
        if (now && !launch.first) { launch.first = epoch(); launch.firstBy = now; }
        launch.settled = epoch();
        launch.settledBy = now;
      }
      // An editable document has settled once the engine worker draws it.
      if (launch.first && epoch() - launch.settled > 2000 && !String(now).startsWith('document native')) break;
      await sleep(25);
    }
    clearInterval(stallTimer);
    const nav = performance.getEntriesByType('navigation')[0] || {};
    if (nav.domContentLoadedEventEnd) launch.parsed = performance.timeOrigin + nav.domContentLoadedEventEnd;
    if (nav.loadEventEnd) launch.loaded = performance.timeOrigin + nav.loadEventEnd;
    const at = (ms) => (ms ? performance.timeOrigin + ms : null);
    Object.assign(launch.steps, { pageAnswered: at(nav.responseEnd), interactive: at(nav.domInteractive),
      parsedFrom: at(nav.domContentLoadedEventStart) });
    // Every resource the page asked for: its path, when asked and when answered.
    launch.resources = performance.getEntriesByType('resource').slice(0, 200).map((r) =>
      [r.name.replace(/^app:\/\/localhost/, '').slice(0, 60), at(r.startTime), at(r.responseEnd)]);
    for (const m of performance.getEntriesByType('mark').slice(0, 100)) launch.steps[`mark ${m.name}`] = at(m.startTime);
    report({ phase: 'done', ok: !!launch.first && errs.length === 0, name, launch, errs });
  }

  // "windows": a DOCX from the command line saved under another name chosen in the save dialog
  // (the title and the PDF's proposed name follow), then a second window from "view.newWindow"
  // (its page runs the case "peer" and answers over a channel of its own): a letter typed here
  // shows there; side by side places it on the right; synchronised scrolling scrolls it; closed,
  // it leaves this window working and the draft kept.
  const PEER = 'zaza-selftest-peer';
  const SAVED_AS = 'Báo cáo đổi tên.docx';
  const WINDOW_WORDS = ' ở hai cửa sổ';
  async function runWindows() {
    const out = { errs, href: location.href, nav: (performance.getEntriesByType('navigation')[0] || {}).type };
    // The page of the second window, should it run this case too, answers as the peer.
    const roll = new BroadcastChannel(PEER);
    const leader = await new Promise((resolve) => {
      const t = setTimeout(() => resolve(false), 800);
      roll.onmessage = (e) => { if (e.data && e.data.leader) { clearTimeout(t); resolve(true); } };
      roll.postMessage({ q: 'leader?', n: -1 });
    });
    roll.close();
    if (leader) return runPeer();
    const name = await opened();
    if (!name) return report({ phase: 'done', ok: false, why: 'the document did not open', ...out });
    const sh = window.__zazaShell;
    report({ cmd: 'saveAs', name: SAVED_AS });
    sh.commands.run('file.save');
    out.renamed = await until(() => document.getElementById('docTitle').textContent === 'Báo cáo đổi tên'
      && document.getElementById('sbName').textContent === SAVED_AS, 600, 50);
    out.title = document.title;
    // The native side reads the name the PDF's save dialog proposes.
    sh.commands.run('file.pdf');
    await sleep(3000);

    const ch = new BroadcastChannel(PEER);
    ch.addEventListener('message', (e) => { if (e.data && e.data.q === 'leader?') ch.postMessage({ leader: true }); });
    let asked = 0;
    const ask = (q, wait = 1500) => new Promise((resolve) => {
      const n = ++asked;
      const t = setTimeout(() => { ch.removeEventListener('message', on); resolve(null); }, wait);
      const on = (e) => {
        if (!e.data || e.data.n !== n) return;
        clearTimeout(t);
        ch.removeEventListener('message', on);
        resolve(e.data);
      };
      ch.addEventListener('message', on);
      ch.postMessage({ q, n });
    });
    const peerUntil = async (cond, tries = 60) => {
      let last = null;
      for (let i = 0; i < tries; i++) {
        last = await ask('state');
        if (last && cond(last)) return last;
        await sleep(250);
      }
      return last;
    };
    const before = firstText();
    sh.commands.run('view.newWindow');
    const shown = await peerUntil((p) => p.hasdoc && p.texts[0] === before);
    out.peerOpened = !!shown && shown.texts[0] === before;
    if (!out.peerOpened) return report({ phase: 'done', ok: false, why: 'the second window did not show the document', peer: shown, ...out });
    out.peerTitle = shown.title;
    // This window to the front, a click into it and the letters typed through GTK.
    window.webkit.messageHandlers.zazaWindow.postMessage(`raise:${window.__zazaWindowId}`);
    await sleep(300);
    out.focused = await clickEnd(0);
    typeKeys(WINDOW_WORDS);
    const want = before + WINDOW_WORDS;
    out.typed = await until(() => firstText() === want, 600, 50);
    const seenThere = await peerUntil((p) => p.texts[0] === want);
    out.inPeer = !!seenThere && seenThere.texts[0] === want;
    out.peerText = seenThere && seenThere.texts[0];
    // Side by side: this window on the left half, the other on the right.
    sh.commands.run('view.sideBySide');
    // This window at the left edge (no narrower than its least width), the other from the middle.
    // The window manager places them when it gets to it: asked again until then, within 10 s.
    const half = Math.floor(screen.availWidth / 2);
    const sideBySide = (p) => !!p && window.screenX <= 10 && Math.abs(p.screenX - half) <= 20 && p.outerWidth <= half + 20;
    let placed = null;
    for (const end = Date.now() + 10000; !sideBySide(placed) && Date.now() < end; ) {
      await sleep(250);
      placed = await ask('state');
    }
    out.side = { here: [window.screenX, window.outerWidth], there: placed && [placed.screenX, placed.outerWidth] };
    out.sideBySide = sideBySide(placed);
    // Synchronised scrolling on in both: scrolling here scrolls there.
    sh.commands.run('view.syncScroll');
    await ask('syncScroll');
    const view = document.getElementById('view');
    const range = view.scrollHeight - view.clientHeight;
    out.scrollRange = range;
    view.scrollTop = Math.round(range / 2);
    const scrolled = await peerUntil((p) => Math.abs(p.scroll - view.scrollTop / Math.max(1, range)) < 0.05, 40);
    out.syncScroll = range > 50 && !!scrolled && Math.abs(scrolled.scroll - view.scrollTop / Math.max(1, range)) < 0.05;
    out.peerScroll = scrolled && scrolled.scroll;
    // The second window closes; this one goes on, its draft kept.
    await ask('close');
    // Asked again until it no longer answers, within 10 s: a window that still answers at once
    // would otherwise use up the tries before the window manager has closed it.
    let gone = false;
    for (const end = Date.now() + 10000; !gone && Date.now() < end; ) {
      gone = (await ask('state', 500)) === null;
      if (!gone) await sleep(250);
    }
    out.peerClosed = gone;
    out.focusedAgain = await clickEnd(0);
    typeKeys('!');
    out.stillTyping = await until(() => firstText() === `${want}!`, 600, 50);
    let stored = false;
    for (let i = 0; i < 100 && !stored; i++) {
      const list = await (await fetch('/autosave/list')).json();
      stored = Array.isArray(list) && list.some((e) => String(e.snippet || '').includes(`${WINDOW_WORDS.trim()}!`));
      if (!stored) await sleep(200);
    }
    out.draftKept = stored;
    out.text = firstText();
    const ok = out.renamed && out.focused && out.typed && out.inPeer && out.sideBySide && out.syncScroll && out.peerClosed
      && out.stillTyping && out.draftKept && errs.length === 0;
    report({ phase: 'done', ok, ...out });
  }

  // "newdeck": no file; a new presentation from the start page, a text box from the menu bar's
  // "Chèn", words typed into it through GTK, then saved under a name chosen in the save dialog
  // (the run converts the saved file with LibreOffice and looks for the words).
  const DECK_WORDS = 'Chữ gõ trên slide mới';
  const DECK_SAVED = 'Bài trình bày mới.pptx';
  async function runNewDeck() {
    const out = { errs };
    const tileOf = () => [...document.querySelectorAll('#wlNew *')].find((e) => e.children.length === 0
      && e.textContent.trim() === 'Slide trắng · .pptx');
    out.tile = await until(() => !!tileOf(), 600, 50);
    if (!out.tile) return report({ phase: 'done', ok: false, why: 'no new presentation on the start page', ...out });
    tileOf().click();
    const deck = () => window.__zazaShell.deck && window.__zazaShell.deck.state;
    const shapes = () => (deck() && deck().sheetShapes && deck().sheetShapes[0] ? deck().sheetShapes[0].shapes : []);
    out.opened = await until(() => document.body.classList.contains('hasdoc') && document.body.dataset.fmt === 'pptx'
      && shapes().length >= 1 && deck().imgs && deck().imgs[0] && deck().imgs[0].naturalWidth > 1, 600, 50);
    out.badge = (document.getElementById('viewBadge') || {}).textContent;
    out.status = (document.getElementById('sbStatus') || {}).textContent;
    if (!out.opened) return report({ phase: 'done', ok: false, why: 'the new presentation did not open', ...out });
    const before = shapes().length;
    // The menu bar's "Chèn", then its text box row.
    const menu = [...document.querySelectorAll('#menubar *')].find((e) => e.children.length === 0 && e.textContent.trim() === 'Chèn');
    if (menu) menu.click();
    const row = await until(() => !!document.querySelector('.menu-item[data-cmd="ins.textbox"]'), 100, 50);
    out.menuRow = row && document.querySelector('.menu-item[data-cmd="ins.textbox"]').getAttribute('aria-disabled') === null;
    if (row) document.querySelector('.menu-item[data-cmd="ins.textbox"]').click();
    out.inserted = await until(() => shapes().length === before + 1, 600, 50);
    if (!out.inserted) return report({ phase: 'done', ok: false, why: 'no text box was inserted', ...out });
    // A double-click on the new box opens its editor; the words come through GTK.
    const k = shapes().length - 1;
    const sh = shapes()[k];
    const img = deck().imgs[0];
    const r = img.getBoundingClientRect();
    const scale = deck().payload.dims[0].w / r.width;
    const x = r.left + (sh.x + sh.w / 2) / scale, y = r.top + (sh.y + sh.h / 2) / scale;
    img.dispatchEvent(new MouseEvent('dblclick', { bubbles: true, clientX: x, clientY: y, view: window }));
    out.editing = await until(() => !!document.querySelector('textarea.shapeedit'), 200, 50);
    if (!out.editing) return report({ phase: 'done', ok: false, why: 'the text box did not open for typing', ...out });
    document.querySelector('textarea.shapeedit').focus();
    report({ cmd: 'key', name: 'a', mods: ['control'] });
    await sleep(200);
    typeKeys(DECK_WORDS);
    out.typed = await until(() => (document.querySelector('textarea.shapeedit') || {}).value === DECK_WORDS, 400, 50);
    report({ cmd: 'key', name: 'Return' });
    out.taken = await until(() => shapes()[k] && shapes()[k].t === DECK_WORDS, 600, 50);
    out.text = shapes()[k] && shapes()[k].t;
    // The header's download button saves a deck (its "Lưu .docx" is for documents).
    report({ cmd: 'saveAs', name: DECK_SAVED });
    const dl = document.getElementById('dlBtn');
    out.downloadShown = !!dl && dl.offsetParent !== null && !dl.disabled;
    if (dl) dl.click();
    out.savedToast = await until(() => shownToasts.some((t) => t.includes('Đã tải xuống')), 200, 50);
    await sleep(3000);
    const ok = out.menuRow && out.taken && out.badge === 'sửa chữ' && !String(out.status).includes('chỉ xem')
      && out.downloadShown && out.savedToast && errs.length === 0;
    report({ phase: 'done', ok, ...out });
  }

  // The second window's half of "windows": answers the first window over the channel.
  function runPeer() {
    const ch = new BroadcastChannel(PEER);
    ch.onmessage = (e) => {
      const m = e.data || {};
      if (!m.q || m.q === 'leader?') return;
      const sh = window.__zazaShell;
      if (m.q === 'syncScroll' && sh) sh.commands.run('view.syncScroll');
      const v = document.getElementById('view');
      ch.postMessage({ n: m.n, hasdoc: document.body.classList.contains('hasdoc'),
        texts: sh && sh.editor && sh.editor.editing.model ? sh.editor.view.texts() : [], title: document.title,
        screenX: window.screenX, outerWidth: window.outerWidth, scroll: v ? v.scrollTop / Math.max(1, v.scrollHeight - v.clientHeight) : 0 });
      if (m.q === 'close') setTimeout(() => window.close(), 50);
    };
  }

  const start = () => {
    const fault = (e) => report({ phase: 'done', ok: false, error: String(e && e.stack || e) });
    if (CASE.name === 'sheet') runSheet().catch(fault);
    else if (CASE.name === 'typing') runTyping().catch(fault);
    else if (CASE.name === 'deck') runDeck().catch(fault);
    else if (CASE.name === 'damaged') runDamaged().catch(fault);
    else if (CASE.name === 'draft') runDraft().catch(fault);
    else if (CASE.name === 'restored') runRestored().catch(fault);
    else if (CASE.name === 'macro') runMacroCase().catch(fault);
    else if (CASE.name === 'link') runLink().catch(fault);
    else if (CASE.name === 'crash') runCrash().catch(fault);
    else if (CASE.name === 'crash-after') runCrashAfter().catch(fault);
    else if (CASE.name === 'quit') runQuit().catch((e) => report({ phase: 'prepared', ok: false, error: String(e && e.stack || e) }));
    else if (CASE.name === 'quit-after') runQuitAfter().catch(fault);
    else if (CASE.name === 'early') runEarly().catch(fault);
    else if (CASE.name === 'launch') runLaunch().catch(fault);
    else if (CASE.name === 'windows') runWindows().catch(fault);
    else if (CASE.name === 'newdeck') runNewDeck().catch(fault);
    else if (CASE.name === 'peer') runPeer();
    else run().catch((e) => report({ checks, seen, error: String(e) }));
  };
  // A launch is timed from the start: its file may reach the page before the load event.
  if (document.readyState === 'complete' || CASE.name === 'launch') start();
  else window.addEventListener('load', start, { once: true });
})();
