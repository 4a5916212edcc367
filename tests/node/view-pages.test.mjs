// The document view's page records on a fake page (elements, canvases and the near-view observer
// stand in for the browser's): a record per page made, reused and dropped with the layouts,
// clearing the view replacing them all, pictures beyond the cache evicted from pages away from
// view only, and a worker picture kept across layouts that did not change its page.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';
import v8 from 'node:v8';
import vm from 'node:vm';

import { DocView } from '../../dadedi-zod/web/src/doc/docview.js';
import { createLater } from '../../dadedi-zod/web/src/doc/later.js';

// ---- a fake page ------------------------------------------------------------------------------

class FakeContext {
  constructor(canvas) { this.canvas = canvas; }
  setTransform() {}
  fillRect() { this.canvas.draws++; }
  drawImage(...a) {
    this.canvas.draws++;
    this.canvas.drawn = a.slice(1);
  }
  putImageData() { this.canvas.draws++; }
  save() {}
  restore() {}
}

class FakeElement extends EventTarget {
  constructor(tag) {
    super();
    this.tagName = tag.toUpperCase();
    this.dataset = {};
    this.style = {};
    this.children = [];
    this.parent = null;
    this.width = 300;
    this.height = 150;
    this.draws = 0;
  }
  setAttribute(k, v) { this[k] = v; }
  append(...kids) {
    for (const k of kids) {
      k.parent = this;
      this.children.push(k);
    }
  }
  remove() {
    if (this.parent) this.parent.children = this.parent.children.filter((k) => k !== this);
    this.parent = null;
  }
  replaceChildren() { this.children = []; }
  getContext() { return new FakeContext(this); }
  getBoundingClientRect() { return { top: 0, bottom: 100, left: 0, right: 100, width: 100, height: 100 }; }
}

// Collects garbage on request: what a cleared view must no longer hold.
v8.setFlagsFromString('--expose-gc');
const collectGarbage = vm.runInNewContext('gc');

let observer = null;
globalThis.window ??= new EventTarget();
globalThis.document = { createElement: (tag) => new FakeElement(tag), body: new FakeElement('body') };
globalThis.ImageData ??= class { constructor(data, w, h) { Object.assign(this, { data, width: w, height: h }); } };
globalThis.IntersectionObserver = class {
  constructor(cb) {
    this.cb = cb;
    this.watched = new Set();
    observer = this;
  }
  observe(el) { this.watched.add(el); }
  unobserve(el) { this.watched.delete(el); }
  disconnect() { this.watched.clear(); }
};

// Pages come into and out of the near-view margin as the observer reports them.
function nearView(view, pages, on = true) {
  observer.cb(pages.map((i) => ({ target: view.pages[i].box, isIntersecting: on })));
}

// A4 at zoom 1: the canvas is 794 device pixels wide.
const W = 794;
const H = 1123;
const raster = () => new Uint8ClampedArray(W * H * 4);

describe('page records', () => {
  let view;
  let workerReady;
  let asked;
  beforeEach(() => {
    workerReady = true;
    asked = [];
    view = new DocView(new FakeElement('div'), { workerReady: () => workerReady, requestWorkerPage: (i) => asked.push(i) });
  });

  test('a record per page; a new layout reuses them, adds and drops pages; clearing replaces them all', () => {
    view.rebuild(3, [{ w: 2480, h: 3508 }]);
    assert.equal(view.pages.length, 3);
    assert.deepEqual(view.pages.map((p) => p.label.textContent), ['Trang 1/3', 'Trang 2/3', 'Trang 3/3']);
    assert.deepEqual(view.canvases, view.pages.map((p) => p.canvas));
    assert.equal(view.host.children.length, 6);
    nearView(view, [0, 1]);
    view.putPicture(0, W, H, raster());
    view.putPicture(1, W, H, raster());
    const [first, second] = view.pages;
    assert.equal(first.src, 'worker');
    assert.ok(first.image);

    // Five pages of the same size: the records and their pictures stay, two new ones come.
    view.reconcile(5, [{ w: 2480, h: 3508 }]);
    assert.equal(view.pages[0], first);
    assert.equal(view.pages[1].image, second.image);
    assert.equal(view.pages[4].image, null);
    assert.equal(view.pages[4].near, false);
    assert.equal(view.pages[4].label.textContent, 'Trang 5/5');

    // One page: the others go with their elements, their pictures and their place in the cache.
    view.reconcile(1, [{ w: 2480, h: 3508 }]);
    assert.equal(view.pages.length, 1);
    assert.equal(view.host.children.length, 2);
    assert.deepEqual(view.pages.map((p) => p.used > 0), [true]);
    assert.equal(observer.watched.has(second.box), false);

    // A page of another size: every picture goes, the records stay.
    view.reconcile(1, [{ w: 3508, h: 2480 }]);
    assert.equal(view.pages[0], first);
    assert.equal(first.image, null);
    assert.equal(first.painted, null);

    const before = view.pages;
    view.clear();
    assert.notEqual(view.pages, before);
    assert.deepEqual(view.pages, []);
    assert.equal(view.pageCount, 0);
  });

  test('beyond 30 pictures the oldest pages away from view lose theirs; pages near view keep them', () => {
    view.rebuild(40, [{ w: 2480, h: 3508 }]);
    nearView(view, [...Array(40).keys()]);
    for (let i = 0; i < 40; i++) view.putPicture(i, W, H, raster());
    assert.equal(view.images.filter(Boolean).length, 40);
    // Scrolled to the end: pages 0..29 leave the near-view margin; a new picture evicts ten.
    nearView(view, [...Array(30).keys()], false);
    view.putPicture(39, W, H, raster());
    const kept = view.pages.map((p, i) => (p.image ? i : -1)).filter((i) => i >= 0);
    assert.deepEqual(kept, [...Array(30).keys()].map((i) => i + 10));
    for (const page of view.pages.slice(0, 10)) {
      assert.equal(page.scaled, null);
      assert.equal(page.v, undefined);
      assert.equal(page.painted, null);
      assert.equal(page.canvas.dataset.shown, undefined);
    }
  });

  test('a worker picture of a page a layout did not change stays, with the new version; a changed page is asked for', () => {
    view.rebuild(2, [{ w: 2480, h: 3508 }]);
    nearView(view, [0, 1]);
    const render = (id, gpages) => view.applyRender({ id, n: 2, layoutMs: 1, meta: { geom: [], gfull: 0, gpages, dims: [{ w: 2480, h: 3508 }] } });
    render(1, [0, 1]);
    view.putPicture(0, W, H, raster());
    view.putPicture(1, W, H, raster());
    const pic = view.pages[0].image;
    asked.length = 0;

    render(2, [1]);
    assert.deepEqual(asked, [1]);
    assert.equal(view.pages[0].image, pic);
    assert.equal(view.pages[0].v, 'w2');
    assert.equal(view.pages[0].changed, 1);
    assert.equal(view.pages[1].changed, 2);

    // A layout overtaken by a later one still marks what it changed.
    view.applyStaleRender({ id: 3, n: 2, meta: { geom: [], gfull: 0, gpages: [0] } });
    asked.length = 0;
    render(4, []);
    assert.deepEqual(asked, [0, 1]);
  });

  test('pages an edit only moved get their boxes moved; they keep their pictures where they stayed, and a page more draws every page again', () => {
    const A4 = { w: 2480, h: 3508 };
    view.rebuild(3, [A4]);
    nearView(view, [0, 1, 2]);
    const box = (pg, p) => ({ pg, p, ch: 0, len: 1, t: 'a', x: 100, y: 100, w: 40, h: 50 });
    const render = (id, n, meta) => view.applyRender({ id, n, layoutMs: 1, meta: { gfull: 0, gpages: [], dims: Array(n).fill(A4), ...meta } });
    render(1, 3, { gfull: 1, geom: [box(0, 0), box(1, 1), box(2, 2)] });
    for (const i of [0, 1, 2]) view.putPicture(i, W, H, raster());
    const pictures = view.pages.map((page) => page.image);
    const boxes = () => view.rawPages.map((list) => list.map((b) => [b.pg, b.p]));

    // Enter on page 0: the pages after it have a paragraph more and stay where they were.
    asked.length = 0;
    const page2 = view.rawPages[2];
    render(2, 3, { gpages: [0], gmove: [1, 0, 1], geom: [box(0, 0), box(0, 1)] });
    assert.deepEqual(boxes(), [[[0, 0], [0, 1]], [[1, 2]], [[2, 3]]]);
    assert.deepEqual(page2.map((b) => b.p), [2], 'the boxes before are left as they were');
    assert.deepEqual(asked, [0]);
    assert.deepEqual(view.pages.map((page) => page.image), pictures);
    assert.deepEqual(view.geom.caretRectFor({ p: 3, ch: 0 }), { pg: 2, x: 100, y: 100, h: 50 });

    // Enter again: a page more; pages 1 and 2 become pages 2 and 3. Every page is drawn again.
    asked.length = 0;
    render(3, 4, { gpages: [0, 1], gmove: [2, 1, 1], geom: [box(0, 0), box(1, 1), box(1, 2)] });
    assert.deepEqual(boxes(), [[[0, 0]], [[1, 1], [1, 2]], [[2, 3]], [[3, 4]]]);
    assert.deepEqual(asked.sort(), [0, 1, 2]);
    assert.ok(view.pages.slice(0, 3).every((page) => page.changed === 3));

    // Joined again, overtaken by the next layout: a page less, the last two move back.
    view.applyStaleRender({ id: 4, n: 3, meta: { geom: [box(0, 0), box(0, 1)], gfull: 0, gpages: [0, 1], gmove: [2, -1, -1] } });
    assert.deepEqual(boxes(), [[[0, 0], [0, 1]], [], [[2, 3]]]);
  });
});

describe('the native pictures of a document just opened', () => {
  test("page 1's is asked for alone, at the canvas's width; the pages near it once a frame has shown it, or once it failed; a zoom in asks again", async () => {
    const asked = [];
    const urls = [];
    const decodes = [];
    globalThis.Image = class {
      set src(u) {
        this.url = u;
        urls.push(u);
        asked.push(u.replace(/\?.*/, ''));
        this.width = Number(new URL(u, 'app://localhost').searchParams.get('w') || 2480);
      }
      get src() { return this.url; }
      decode() { return new Promise((resolve, reject) => decodes.push({ resolve, reject })); }
    };
    const frames = [];
    globalThis.requestAnimationFrame = (fn) => frames.push(fn);
    const settle = () => new Promise((r) => setTimeout(r, 5));
    try {
      for (const outcome of ['resolve', 'reject']) {
        asked.length = 0;
        urls.length = 0;
        decodes.length = 0;
        const host = new FakeElement('div');
        host.querySelectorAll = () => [];
        const view = new DocView(host, { workerReady: () => false, requestWorkerPage: () => {} });
        view.applyManifest({ pageCount: 3, dims: [{ w: 2480, h: 3508 }], v: 1, geom: [] }, true);
        nearView(view, [0, 1, 2]);
        nearView(view, [1]);
        assert.deepEqual(asked, ['/page/1'], outcome);
        decodes[0][outcome]();
        await settle();
        assert.equal(view.pages[0].canvas.dataset.shown, outcome === 'resolve' ? 'native' : undefined, outcome);
        // Not before the frame that shows page 1.
        assert.deepEqual(asked, ['/page/1'], outcome);
        for (const f of frames.splice(0)) f();
        await settle();
        assert.deepEqual(asked, ['/page/1', '/page/2', '/page/3'], outcome);
        assert.ok(urls.every((u) => u.endsWith(`?v=1&w=${view.pages[0].canvas.width}`)), urls.join(' '));
        if (outcome === 'reject') continue;
        for (const d of decodes.slice(1)) d.resolve();
        await settle();
        assert.deepEqual(view.pages.map((p) => p.src), ['native', 'native', 'native']);
        // Zoomed in, the narrower pictures are asked for again; zoomed out, the wider ones serve.
        const was = view.pages[0].canvas.width;
        asked.length = 0;
        view.applyZoom(1.5);
        assert.deepEqual(asked, ['/page/1', '/page/2', '/page/3']);
        assert.ok(view.pages[0].canvas.width > was);
        for (const d of decodes.slice(3)) d.resolve();
        await settle();
        asked.length = 0;
        view.applyZoom(1);
        assert.deepEqual(asked, []);
        // Wider than the whole page, the whole page is asked for once and then serves.
        view.applyZoom(4);
        assert.ok(view.pages[0].canvas.width > 2480);
        assert.deepEqual(asked, ['/page/1', '/page/2', '/page/3']);
        assert.ok(urls.slice(-3).every((u) => u.endsWith('?v=1')), urls.slice(-3).join(' '));
        for (const d of decodes.slice(6)) d.resolve();
        await settle();
        asked.length = 0;
        nearView(view, [0, 1, 2]);
        view.applyZoom(4);
        assert.deepEqual(asked, []);
      }
    } finally {
      delete globalThis.Image;
      delete globalThis.requestAnimationFrame;
    }
  });
});

describe('work after the letter', () => {
  // A fake clock: idle callbacks and timers run when the test says so.
  function clock() {
    const c = { idle: [], timers: [], t: 0 };
    c.requestIdle = (fn) => c.idle.push(fn);
    c.setTimeout = (fn, ms) => {
      const timer = { fn, at: c.t + ms };
      c.timers.push(timer);
      return timer;
    };
    c.clearTimeout = (timer) => { c.timers = c.timers.filter((x) => x !== timer); };
    c.runIdle = () => { for (const fn of c.idle.splice(0)) fn(); };
    c.advance = (ms) => {
      c.t += ms;
      for (const timer of c.timers.filter((x) => x.at <= c.t)) {
        c.clearTimeout(timer);
        timer.fn();
      }
    };
    return c;
  }

  test('jobs wait for the layout of an edit, run once each with the last one given, and wait no longer than the bound', () => {
    const c = clock();
    let busy = true;
    const q = createLater({ busy: () => busy, requestIdle: c.requestIdle, setTimeout: c.setTimeout, clearTimeout: c.clearTimeout, maxWaitMs: 300 });
    const ran = [];
    q.later('ribbon', () => ran.push('ribbon 1'));
    q.later('words', () => ran.push('words'));
    q.later('ribbon', () => ran.push('ribbon 2'));
    // Idle while the layout is on its way: nothing runs, and nothing keeps asking.
    c.runIdle();
    assert.deepEqual(ran, []);
    assert.equal(c.idle.length, 0);
    // The layout is shown: the next idle time runs each job once, the last of a key.
    busy = false;
    q.poke();
    c.runIdle();
    assert.deepEqual(ran, ['ribbon 2', 'words']);
    assert.equal(q.pending, 0);
    c.advance(1000);
    assert.deepEqual(ran, ['ribbon 2', 'words']);

    // A layout that never comes holds the jobs back for the bound only.
    busy = true;
    ran.length = 0;
    q.later('ribbon', () => ran.push('ribbon'));
    c.runIdle();
    c.advance(299);
    assert.deepEqual(ran, []);
    c.advance(1);
    assert.deepEqual(ran, ['ribbon']);

    // With nothing on its way, the next idle time.
    busy = false;
    ran.length = 0;
    q.later('words', () => ran.push('words'));
    assert.deepEqual(ran, []);
    c.runIdle();
    assert.deepEqual(ran, ['words']);
  });
});

describe('the caret', () => {
  test('moving and blinking the caret paint no page; its element follows it, page to page', () => {
    const view = new DocView(new FakeElement('div'), { workerReady: () => true, fallbackTexts: () => ['ab', 'c'] });
    view.rebuild(2, [{ w: 2480, h: 3508 }]);
    nearView(view, [0, 1]);
    const box = (pg, p, ch, x, y) => ({ pg, p, ch, len: 1, t: 'a', x, y, w: 20, h: 50 });
    view.applyRender({ id: 1, n: 2, layoutMs: 1, meta: { geom: [box(0, 0, 0, 300, 400), box(0, 0, 1, 320, 400), box(1, 1, 0, 300, 900)],
      gfull: 1, dims: [{ w: 2480, h: 3508 }] } });
    view.putPicture(0, W, H, raster());
    view.putPicture(1, W, H, raster());
    view.repaintNow(null);
    const draws = () => view.pages.map((p) => p.canvas.draws);
    const was = draws();
    const mark = () => view.caretMark;

    view.placeCaret({ p: 0, ch: 1 });
    view.repaintNow(null);
    assert.equal(mark().parent, view.pages[0].box);
    // Page pixels to CSS pixels: 794 / 2480 of the caret at x 320, moved left by half its 3 px.
    const [x, y] = /translate\((.*)px, (.*)px\)/.exec(mark().style.transform).slice(1).map(Number);
    assert.ok(Math.abs(x - (318.5 * W) / 2480) < 1e-9);
    assert.ok(Math.abs(y - (400 * W) / 2480) < 1e-9);
    assert.equal(mark().style.opacity, '1');
    view.blinkOn = false;
    view.placeCaretMark();
    assert.equal(mark().style.opacity, '0');

    view.placeCaret({ p: 1, ch: 0 });
    view.repaintNow(null);
    assert.equal(mark().parent, view.pages[1].box);
    assert.equal(mark().style.opacity, '1');
    assert.deepEqual(draws(), was, 'no canvas was painted for the caret');

    // A selection is painted on its page; a table-cell selection hides the caret.
    view.placeCaret({ p: 0, ch: 0 }, { p: 0, ch: 2 });
    view.repaintNow(null);
    assert.ok(view.pages[0].canvas.draws > was[0]);
    view.cellSel = { t: 0, r0: 0, r1: 0, c0: 0, c1: 0 };
    view.placeCaretMark();
    assert.equal(mark().style.display, 'none');
  });
});

describe('after a typed edit', () => {
  test('nothing reads where the page stands before the next frame; then the caret is scrolled to and the input placed once', () => {
    const placed = [];
    let view = null;
    view = new DocView(new FakeElement('div'), { workerReady: () => true, fallbackTexts: () => ['ab', 'c'],
      onCaret: (soon) => {
        const place = () => placed.push(view.pageRectToClient(0, 320, 400));
        if (soon) view.beforeFrame('ime', place);
        else place();
      } });
    view.rebuild(2, [{ w: 2480, h: 3508 }]);
    nearView(view, [0, 1]);
    const box = (pg, p, ch, x, y) => ({ pg, p, ch, len: 1, t: 'a', x, y, w: 20, h: 50 });
    view.applyRender({ id: 1, n: 2, layoutMs: 1, meta: { geom: [box(0, 0, 0, 300, 400), box(0, 0, 1, 320, 400), box(1, 1, 0, 300, 900)],
      gfull: 1, dims: [{ w: 2480, h: 3508 }] } });
    const rect = FakeElement.prototype.getBoundingClientRect;
    const raf = globalThis.requestAnimationFrame;
    let reads = 0;
    const frames = [];
    FakeElement.prototype.getBoundingClientRect = function () {
      reads++;
      return rect.call(this);
    };
    globalThis.requestAnimationFrame = (f) => frames.push(f);
    try {
      view.caret = { p: 0, ch: 1 };
      view.moved(true);
      view.caret = { p: 0, ch: 2 };
      view.moved(true);
      assert.equal(reads, 0);
      assert.equal(placed.length, 0);
      assert.equal(frames.length, 1, 'one frame job for both edits');
      frames[0]();
      assert.ok(reads > 0);
      assert.equal(placed.length, 1);
      // Any other caret move reads and places at once.
      reads = 0;
      view.moved();
      assert.ok(reads > 0);
      assert.equal(placed.length, 2);
      assert.equal(frames.length, 1);
    } finally {
      FakeElement.prototype.getBoundingClientRect = rect;
      globalThis.requestAnimationFrame = raf;
    }
  });
});

describe('a changed band', () => {
  test('rows of a picture changed in place are drawn alone while nothing is painted over the page; with a selection, the whole page', () => {
    const view = new DocView(new FakeElement('div'), { workerReady: () => true, fallbackTexts: () => ['ab'] });
    view.rebuild(1, [{ w: 2480, h: 3508 }]);
    nearView(view, [0]);
    view.applyRender({ id: 1, n: 1, layoutMs: 1, meta: { geom: [{ pg: 0, p: 0, ch: 0, len: 1, t: 'a', x: 300, y: 400, w: 20, h: 50 }],
      gfull: 1, dims: [{ w: 2480, h: 3508 }] } });
    const c = view.pages[0].canvas;
    // The raster at the canvas's size is kept whole; later ones bring the rows that changed.
    view.putPicture(0, W, H, raster(), { key: 'a', scaleMilli: 320 });
    assert.deepEqual(c.drawn, [0, 0, W, H]);
    view.putPicture(0, W, 10, new Uint8ClampedArray(W * 10 * 4), { base: 'a', key: 'b', y: 100, scaleMilli: 320 });
    assert.deepEqual(c.drawn, [0, 100, W, 10, 0, 100, W, 10]);
    // No row changed: nothing is drawn, and the canvas shows the new version.
    const draws = c.draws;
    view.putPicture(0, W, 0, new Uint8ClampedArray(0), { base: 'b', key: 'c', y: 0, scaleMilli: 320 });
    assert.equal(c.draws, draws);
    assert.equal(c.dataset.v, view.pageV);
    // A selection is painted over the page: the whole page is drawn again with it.
    view.placeCaret({ p: 0, ch: 0 }, { p: 0, ch: 1 });
    view.repaintNow(null);
    view.putPicture(0, W, 10, new Uint8ClampedArray(W * 10 * 4), { base: 'c', key: 'd', y: 200, scaleMilli: 320 });
    assert.deepEqual(c.drawn, [0, 0, W, H]);
  });
});

describe('the rows on screen the worker is told', () => {
  test('read once until the view scrolls; a view cleared keeps no raster alive through them', async () => {
    const view = new DocView(new FakeElement('div'), { workerReady: () => true });
    view.rebuild(1, [{ w: 2480, h: 3508 }]);
    nearView(view, [0]);
    view.putPicture(0, W, H, raster(), { key: 'a', scaleMilli: 320 });
    let reads = 0;
    view.pages[0].canvas.getBoundingClientRect = () => {
      reads++;
      return { top: -50, bottom: 50, left: 0, right: 100, width: 100, height: 100 };
    };
    // The lower half of the page is on screen.
    const rows = view.seenRasterRows(0);
    assert.ok(rows[0] > 0 && rows[0] < H / 2 && rows[1] === H, `${rows}`);
    assert.deepEqual(view.seenRasterRows(0), rows);
    assert.equal(reads, 1);
    view.host.dispatchEvent(new Event('scroll'));
    view.seenRasterRows(0);
    assert.equal(reads, 2);
    const kept = new WeakRef(view.pages[0].full.canvas);
    view.clear();
    await new Promise((resolve) => setImmediate(resolve));
    collectGarbage();
    assert.equal(kept.deref(), undefined, 'the cleared page\'s raster is still held');
  });
});
