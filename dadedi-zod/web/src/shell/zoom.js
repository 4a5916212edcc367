// Zoom arithmetic of the document view.
export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 2;
export const clampZoom = (z) => Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, Number.isFinite(z) ? z : 1));
// Zoom that fits a page of `pageWidth300` layout pixels (300 per inch) into `viewWidth` CSS pixels.
export const fitWidthZoom = (viewWidth, pageWidth300) =>
  clampZoom((viewWidth - 60) / (pageWidth300 / (300 / 96)));
// One step of the buttons, rounded so repeated steps stay on tenths.
export const stepZoom = (z, dir) => clampZoom(Math.round((z + 0.1 * dir) * 10) / 10);
