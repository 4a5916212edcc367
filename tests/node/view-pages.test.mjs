// The document view's page records on a fake page (elements, canvases and the near-view observer
// stand in for the browser's): a record per page made, reused and dropped with the layouts,
// clearing the view replacing them all, pictures beyond the cache evicted from pages away from
// view only, and a worker picture kept across layouts that did not change its page.
import assert from 'node:assert/strict';
import { beforeEach, describe, test } from 'node:test';

import { DocView } from '../../dadedi-zod/web/src/doc/docview.js';

// ---- a fake page ------------------------------------------------------------------------------

class FakeContext {
  constructor(canvas) { this.canvas = canvas; }
  setTransform() {}
  fillRect() { this.canvas.draws++; }
  drawImage() { this.canvas.draws++; }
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
    assert.deepEqual(view.lru, [0]);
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
    assert.deepEqual(view.lru, []);
    assert.equal(view.fulls.size, 0);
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
});
