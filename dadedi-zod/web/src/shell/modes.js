// What the header and the status say of an open document that the document editor does not edit:
// which viewer shows it, its badge, and the status once it is open. Pure: node tests it.

/**
 * Which viewer a session payload that the document editor does not edit goes to: "sheet" (a
 * virtual grid), "deck" (slides), "pdf" (PDF pages) or "images" (the native page images).
 */
export function viewerKind(p) {
  if (p.virtual) return 'sheet';
  if (p.lazySlides) return 'deck';
  if (p.lazyPdf) return 'pdf';
  return 'images';
}

/**
 * The view badge: cells to edit, text to edit (an editable deck, also one whose slides hold no
 * text yet) or neither.
 */
export function viewBadgeText(p) {
  if (p.virtual || p.cells) return 'sửa ô';
  return p.shapes || (p.editable && viewerKind(p) === 'deck') ? 'sửa chữ' : 'chỉ xem';
}

/** The status once such a document is open: an editable deck is not "chỉ xem". */
export function openedStatus(p) {
  if (p.virtual) return 'đã mở — trang tính (cuộn để tải)';
  return `đã mở — ${p.pageCount} trang${p.editable ? '' : ' (chỉ xem)'}`;
}
