// The horizontal ruler over the pages: a band in the theme's surface colour, the text area
// between the margins in the accent colour, and centimetre ticks with their numbers.
import { PXR } from './geometry.js';

/**
 * Draws the ruler for a page (width and left and right margins in page pixels) at a zoom.
 * Theme colours are read from the element's computed style.
 */
export function drawRuler(canvas, page, zoom) {
  if (!canvas || !page || !(page.w > 0)) return;
  const dpr = globalThis.devicePixelRatio || 1;
  const cssW = Math.max(1, Math.round((page.w / PXR) * zoom));
  const cssH = 26;
  canvas.width = Math.round(cssW * dpr);
  canvas.height = Math.round(cssH * dpr);
  canvas.style.width = `${cssW}px`;
  canvas.style.height = `${cssH}px`;
  const g = canvas.getContext('2d');
  g.setTransform(dpr, 0, 0, dpr, 0, 0);
  g.clearRect(0, 0, cssW, cssH);
  const style = getComputedStyle(canvas);
  const band = style.getPropertyValue('--lacquer-3').trim() || '#f0f1f3';
  const accent = style.getPropertyValue('--accent').trim() || '#9a7b17';
  const ink = style.getPropertyValue('--ink-dim').trim() || '#6b7280';
  const perCm = (300 / 2.54 / PXR) * zoom;
  const toCss = (px) => (px / PXR) * zoom;
  g.fillStyle = band;
  g.fillRect(0, 6, cssW, 14);
  g.fillStyle = `color-mix(in srgb, ${accent} 22%, transparent)`;
  const left = toCss(page.ml || 0);
  const right = cssW - toCss(page.mr || 0);
  g.fillRect(left, 6, Math.max(0, right - left), 14);
  g.strokeStyle = ink;
  g.fillStyle = ink;
  g.lineWidth = 1;
  g.font = "8.5px 'Be Vietnam Pro', sans-serif";
  g.textAlign = 'center';
  g.beginPath();
  for (let k = 1; k * perCm < cssW; k++) {
    const x = Math.round(k * perCm) + 0.5;
    g.moveTo(x, 6);
    g.lineTo(x, k % 5 === 0 ? 20 : 11);
    g.fillText(String(k), x, 25.5);
  }
  for (let k = 0; (k + 0.5) * perCm < cssW; k++) {
    const x = Math.round((k + 0.5) * perCm) + 0.5;
    g.moveTo(x, 6);
    g.lineTo(x, 9.5);
  }
  g.stroke();
}
