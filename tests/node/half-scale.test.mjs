// The smoothing a band's rows are scaled down with at exactly half size: the cheap one only where
// the browser gives the same pixels with it as with the high-quality one, settled once.
import assert from 'node:assert/strict';
import { test } from 'node:test';

// A fake canvas whose half-size draws give the source's first bytes, changed by `lowDiffers`
// when drawn with 'low' smoothing; `reads` counts the pixel reads.
function fakeDocument({ lowDiffers = false, readable = true } = {}) {
  const counts = { reads: 0 };
  const canvas = () => {
    const c = { width: 1, height: 1, data: null };
    const g = {
      canvas: c,
      imageSmoothingEnabled: false,
      imageSmoothingQuality: 'low',
      putImageData(img) { c.data = img.data; },
      drawImage(src, x, y, w, h) {
        const d = new Uint8ClampedArray(w * h * 4);
        d.set(src.data.subarray(0, d.length));
        if (lowDiffers && this.imageSmoothingQuality === 'low') d[5] ^= 1;
        c.data = d;
      },
    };
    if (readable) g.getImageData = () => { counts.reads++; return { data: c.data }; };
    c.getContext = () => g;
    return c;
  };
  return { doc: { createElement: canvas }, counts };
}

globalThis.ImageData ??= class { constructor(data, w, h) { Object.assign(this, { data, width: w, height: h }); } };

test('the cheap smoothing only where it gives the same pixels, settled once', async (t) => {
  const was = globalThis.document;
  t.after(() => { globalThis.document = was; });
  for (const [name, opts, want] of [
    ['the same pixels', {}, 'low'],
    ['pixels that differ', { lowDiffers: true }, 'high'],
    ['no pixels to compare', { readable: false }, 'high'],
  ]) {
    const { doc, counts } = fakeDocument(opts);
    globalThis.document = doc;
    // A fresh module each time: the choice is kept for the page's life.
    const { halfScaleQuality } = await import(`../../dadedi-zod/web/src/doc/pages.js?${encodeURIComponent(name)}`);
    assert.equal(halfScaleQuality(), want, name);
    const reads = counts.reads;
    assert.equal(halfScaleQuality(), want, name);
    assert.equal(counts.reads, reads, `${name}: compared once`);
  }
});
