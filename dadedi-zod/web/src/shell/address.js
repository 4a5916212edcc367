// The page's address read into the shell's state: base path, format and document from the path,
// room, online document id and the debug switch from the query. Pure: node tests it.

const FMT_BY_PATH = { '/doc': 'docx', '/sheet': 'xlsx', '/slide': 'pptx' };

// `pathname` and `search` as in `location`.
export function parseAddress(pathname, search) {
  const q = new URLSearchParams(search || '');
  const path = pathname || '/';
  const APP_BASE = path === '/app' || path.startsWith('/app/') ? '/app' : '';
  const ROUTE_PATH = path.slice(APP_BASE.length) || '/';
  const PATH_FMT = FMT_BY_PATH[ROUTE_PATH];
  const m = /^\/((?:doc|sheet|slide)-[0-9a-f]{4,})$/.exec(ROUTE_PATH);
  const PATH_DOC = m ? m[1] : undefined;
  const qDoc = q.get('doc') || '';
  const ROOM = q.get('room') || qDoc || PATH_DOC || PATH_FMT || 'default';
  return {
    DEBUG: q.has('debug'),
    APP_BASE,
    ROUTE_PATH,
    PATH_FMT,
    PATH_DOC,
    ROOM,
    docId: qDoc || PATH_DOC || '',
    SHARE_VIEW: ROUTE_PATH.startsWith('/s/'),
    join: q.get('join') === '1' || q.has('peer'),
    peer: q.get('peer'),
  };
}

// The collaboration mode: the desktop never talks to a local socket ("ws" there would hand the
// document to any listener on the machine), so it is "bc" whatever the query or storage say.
export function syncMode({ isDesktop, queryMode }) {
  if (isDesktop) return 'bc';
  return queryMode === 'bc' || queryMode === 'ws' ? queryMode : 'ws';
}

export const DOC_KIND = {
  docx: 'soạn thảo · Văn bản',
  doc: 'Văn bản (cũ)',
  xlsx: 'Trang tính',
  xls: 'Trang tính (cũ)',
  pptx: 'Trình chiếu',
  ppt: 'Trình chiếu (cũ)',
  pdf: 'Tài liệu PDF',
};
export const docKind = (fmt) => DOC_KIND[fmt] || 'soạn thảo';

export const FILE_ACCEPT = '.docx,.dotx,.docm,.doc,.xlsx,.xltx,.xls,.pptx,.potx,.ppt,.pdf';

// Name of a new blank document by format.
export const BLANK_NAME = { docx: 'Tài liệu mới.docx', xlsx: 'Bảng tính mới.xlsx', pptx: 'Bài trình chiếu mới.pptx' };

// The name a saved document downloads under.
export function savedName(docName) {
  const base = (docName || '').replace(/\.docx$/i, '') || 'tai-lieu';
  return `${base}.docx`;
}
// The name an exported PDF downloads under: the extension replaced.
export function pdfName(docName) {
  const n = docName || 'tai-lieu';
  const dot = n.lastIndexOf('.');
  return `${dot > 0 ? n.slice(0, dot) : n}.pdf`;
}

/**
 * The document's name after a save the desktop reports: the file name chosen in its save dialog,
 * when the download is the save the page proposed (`pending`) and the name is another; else null.
 */
export function savedAsName(pending, suggested, chosen) {
  const name = String(chosen || '');
  // The web view proposes the name with the characters a file name cannot hold as "_".
  const safe = (s) => String(s).replace(/[^\p{L}\p{N}\p{M} .,()[\]{}'+=&%#@!~-]/gu, '_');
  if (!pending || safe(suggested) !== safe(pending) || !name || name === suggested || name === pending) return null;
  return name;
}
