// A picture for a slide: picked with the page's one file input, measured, and read into the
// request's members (extension, size on the slide, base64 bytes).
import { pictureSize } from './geometry.js';

function base64(bytes) {
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

/** The page's picture picker, one file input made at first use: resolves the file picked, or null. */
export function picturePicker() {
  let picker = null;
  return () => new Promise((resolve) => {
    if (!picker) {
      picker = document.createElement('input');
      picker.type = 'file';
      picker.accept = 'image/png,image/jpeg,image/gif,.png,.jpg,.jpeg,.gif';
      picker.hidden = true;
      picker.id = 'deckPicFile';
      document.body.append(picker);
    }
    picker.value = '';
    picker.onchange = () => resolve(picker.files && picker.files[0] ? picker.files[0] : null);
    picker.click();
  });
}

async function pictureDims(file) {
  try {
    const bmp = await createImageBitmap(file);
    const out = { w: bmp.width, h: bmp.height };
    bmp.close();
    return out;
  } catch (e) {
    return { w: 0, h: 0 };
  }
}

/** The members of a picture insertion: { wpx, hpx, ext, data }. */
export async function pictureBody(file) {
  const m = /\.([^./]+)$/.exec(file.name || '');
  const ext = m ? m[1].toLowerCase() : 'png';
  const { w, h } = await pictureDims(file);
  const { wpx, hpx } = pictureSize(w, h);
  return { wpx, hpx, ext, data: base64(new Uint8Array(await file.arrayBuffer())) };
}
