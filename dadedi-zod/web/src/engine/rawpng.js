// An RGBA raster as a PNG file whose image data is stored, not compressed: its pixels are the
// raster's bytes as they are (unpremultiplied RGBA, like ImageData), written in a few
// milliseconds where a compressing encoder takes tens, and decoded as quickly.

// CRC-32 tables for eight bytes a step: table k gives a byte's CRC shifted past k more bytes.
const CRC_TABLES = (() => {
  const t = new Uint32Array(8 * 256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  for (let n = 0; n < 256; n++) {
    for (let k = 1; k < 8; k++) t[k * 256 + n] = (t[(k - 1) * 256 + n] >>> 8) ^ t[t[(k - 1) * 256 + n] & 0xff];
  }
  return t;
})();

function crc32(bytes, from, to) {
  const t = CRC_TABLES;
  let c = 0xffffffff;
  let i = from;
  for (const end8 = to - ((to - from) & 7); i < end8; i += 8) {
    const lo = c ^ (bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24));
    c = t[1792 + (lo & 0xff)] ^ t[1536 + ((lo >>> 8) & 0xff)] ^ t[1280 + ((lo >>> 16) & 0xff)] ^ t[1024 + (lo >>> 24)]
      ^ t[768 + bytes[i + 4]] ^ t[512 + bytes[i + 5]] ^ t[256 + bytes[i + 6]] ^ t[bytes[i + 7]];
  }
  for (; i < to; i++) c = t[(c ^ bytes[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// The largest stored deflate block.
const BLOCK = 65535;

/**
 * The PNG file of a w × h RGBA raster (8 bits a channel, no filter, stored deflate blocks).
 * @param {number} w
 * @param {number} h
 * @param {Uint8Array} rgba w × h × 4 bytes
 * @returns {Uint8Array}
 */
export function rawPng(w, h, rgba) {
  if (!(w > 0 && h > 0) || rgba.length !== w * h * 4) throw new Error(`rawPng: ${w}×${h} does not match ${rgba.length} bytes`);
  const row = w * 4 + 1;
  const raw = row * h; // each row: its filter byte (0, none), then its pixels
  const blocks = Math.ceil(raw / BLOCK);
  const idat = 2 + blocks * 5 + raw + 4;
  const out = new Uint8Array(8 + 25 + 12 + idat + 12);
  const dv = new DataView(out.buffer);
  out.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  let at = 8;
  const chunk = (type, len, fill) => {
    dv.setUint32(at, len);
    for (let k = 0; k < 4; k++) out[at + 4 + k] = type.charCodeAt(k);
    fill(at + 8);
    dv.setUint32(at + 8 + len, crc32(out, at + 4, at + 8 + len));
    at += 12 + len;
  };
  chunk('IHDR', 13, (p) => {
    dv.setUint32(p, w);
    dv.setUint32(p + 4, h);
    out.set([8, 6, 0, 0, 0], p + 8);
  });
  chunk('IDAT', idat, (p) => {
    out[p++] = 0x78; // deflate, 32 KB window
    out[p++] = 0x01; // no preset dictionary, fastest (the header check: 0x7801 % 31 === 0)
    let a = 1;
    let b = 0;
    let done = 0; // raw bytes written
    for (let k = 0; k < blocks; k++) {
      const n = Math.min(BLOCK, raw - done);
      out[p] = k === blocks - 1 ? 1 : 0;
      dv.setUint16(p + 1, n, true);
      dv.setUint16(p + 3, ~n & 0xffff, true);
      p += 5;
      const end = done + n;
      while (done < end) {
        // Rows go in a block whole or in part; byte `done` of the raw stream is row r's byte c.
        const r = Math.floor(done / row);
        const c = done - r * row;
        const take = Math.min(row - c, end - done);
        if (c === 0) {
          out[p] = 0;
          if (take > 1) out.set(rgba.subarray(r * w * 4, r * w * 4 + take - 1), p + 1);
        } else {
          out.set(rgba.subarray(r * w * 4 + c - 1, r * w * 4 + c - 1 + take), p);
        }
        // Adler-32 of what was written, its sums reduced often enough to stay exact.
        for (let i = p, e = p + take; i < e;) {
          const stop = Math.min(e, i + 3800);
          for (; i < stop; i++) {
            a += out[i];
            b += a;
          }
          a %= 65521;
          b %= 65521;
        }
        p += take;
        done += take;
      }
    }
    dv.setUint32(p, ((b << 16) | a) >>> 0);
  });
  chunk('IEND', 0, () => {});
  return out;
}
