// What the page shows of page 1 of the document named `name`, or null while it shows nothing of
// it: the status bar names the file and its first picture is drawn (a document's canvas, a deck's
// or a legacy file's page image, a workbook's tiles). The window's self-test and the launch
// benchmark's browser side use this one test.
function zazaFirstPageShown(name) {
  if ((document.getElementById('sbName') || {}).textContent !== name) return null;
  const c = document.querySelector('#view .pagebox[data-page="0"] canvas.page');
  if (c && c.dataset.shown) return `document ${c.dataset.shown} ${document.querySelectorAll('#view .pagebox').length}`;
  const img = document.querySelector('#view img.vpage');
  if (img && img.complete && img.naturalWidth > 1) {
    return `pages ${img.src.startsWith('blob:') ? 'worker' : 'native'} ${document.querySelectorAll('#view img.vpage').length}`;
  }
  const tiles = [...document.querySelectorAll('#view .vtile')];
  if (tiles.length && tiles.every((t) => t.complete && t.naturalWidth > 0)) return `tiles ${tiles.length}`;
  return null;
}
