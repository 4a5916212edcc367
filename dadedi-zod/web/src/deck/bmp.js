// A worker-drawn slide as an image file without encoding: a BMP header before the raster's RGBA
// bytes as they are (rows top down, the channels named by bit masks), so the page makes no PNG of
// each slide and the web view decodes it by copying.

// File header (14 bytes) and the version 4 information header (108): the pixels start after them.
const HEADER = 14 + 108;

/**
 * The header of a 32-bit BMP of a w × h RGBA raster (unpremultiplied, like ImageData).
 * @param {number} w
 * @param {number} h
 * @returns {Uint8Array}
 */
export function rgbaBmpHeader(w, h) {
  if (!(Number.isInteger(w) && Number.isInteger(h) && w > 0 && h > 0)) throw new Error(`bmp: no raster of ${w}×${h}`);
  const b = new Uint8Array(HEADER);
  const v = new DataView(b.buffer);
  b[0] = 0x42; // "BM"
  b[1] = 0x4d;
  v.setUint32(2, HEADER + w * h * 4, true);
  v.setUint32(10, HEADER, true);
  v.setUint32(14, 108, true);
  v.setInt32(18, w, true);
  v.setInt32(22, -h, true); // negative: the first row is the top one
  v.setUint16(26, 1, true);
  v.setUint16(28, 32, true);
  v.setUint32(30, 3, true); // the channels by bit masks
  v.setUint32(34, w * h * 4, true);
  v.setInt32(38, 3780, true); // 96 per inch
  v.setInt32(42, 3780, true);
  // R, G, B, A as bytes 0..3 of each little-endian pixel.
  v.setUint32(54, 0x000000ff, true);
  v.setUint32(58, 0x0000ff00, true);
  v.setUint32(62, 0x00ff0000, true);
  v.setUint32(66, 0xff000000, true);
  v.setUint32(70, 0x73524742, true); // "sRGB"
  return b;
}
