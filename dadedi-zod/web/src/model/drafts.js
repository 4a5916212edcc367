// Local drafts of the collaborative model: one per room and document fingerprint, holding the
// model's whole state, so that a reload, a crash or a closed window loses nothing typed. A draft
// is applied only to the document it was made from (same file name, same base paragraphs). Also
// the titles, snippets and file names of the desktop draft store.
import { KEYS, readText, writeText, removeKey, keysWith } from './storage.js';
import { bytesToBase64, base64ToBytes } from './b64.js';
import { cutCodePoints } from '../ops/utf8.js';

/** The format version of a draft record; another one is removed when met. */
export const DRAFT_VERSION = 3;

export const draftKey = (room, docFp) => `${KEYS.draftPrefix}${room}-${docFp}`;

/** The draft record of a model: time, version, the fingerprint it belongs to, its whole state. */
export function draftRecord(model, docFp, now = Date.now()) {
  return { t: now, ver: DRAFT_VERSION, base: docFp, u: bytesToBase64(model.stateUpdate()) };
}

/**
 * Stores the draft. When the store is full, the oldest drafts of other documents make room one
 * by one; when even all of them do not, they are put back and the draft is not stored.
 * @returns {{ok: boolean, evicted: string[]}} the keys of the drafts given up for this one
 */
export function storeDraft(store, key, record) {
  const text = JSON.stringify(record);
  if (writeText(store, key, text)) return { ok: true, evicted: [] };
  const others = keysWith(store, KEYS.draftPrefix)
    .filter((k) => k !== key)
    .map((k) => ({ k, t: draftTime(readText(store, k)) }))
    .sort((a, b) => a.t - b.t);
  const removed = [];
  for (const { k } of others) {
    removed.push([k, readText(store, k)]);
    removeKey(store, k);
    if (writeText(store, key, text)) return { ok: true, evicted: removed.map(([name]) => name) };
  }
  // Not even all of them made room: they go back where they were.
  for (const [k, v] of removed) if (v !== null) writeText(store, k, v);
  return { ok: false, evicted: [] };
}

// The time of a stored draft; one that does not parse is the oldest of all.
function draftTime(text) {
  try {
    const t = JSON.parse(text)?.t;
    return Number.isFinite(t) ? t : -Infinity;
  } catch {
    return -Infinity;
  }
}

/**
 * Applies the stored draft of this document to a freshly seeded model with the origin "restore".
 * A draft of another format version or another fingerprint, or one that does not parse or
 * apply, is removed.
 * @returns {{t: number}|null} the applied draft's time, or null when none was applied
 */
export function applyDraft(store, key, model, docFp) {
  const text = readText(store, key);
  if (text === null) return null;
  try {
    const d = JSON.parse(text);
    if (!d || d.ver !== DRAFT_VERSION || (d.base !== undefined && d.base !== docFp) || typeof d.u !== 'string') {
      removeKey(store, key);
      return null;
    }
    model.applyUpdate(base64ToBytes(d.u));
    return { t: Number(d.t) || 0 };
  } catch {
    removeKey(store, key);
    return null;
  }
}

// Characters that cannot stand in a file name or a desktop draft title.
const FILE_CHARS = /[\\/:*?"<>|]/g;
// eslint-disable-next-line no-control-regex
const CONTROL = /[\u0000-\u001f]/g;

/** The name without its extension. */
export const baseOf = (name) => {
  const n = String(name ?? '');
  const dot = n.lastIndexOf('.');
  return dot > 0 ? n.slice(0, dot) : n;
};

/** The lower-cased letters and digits after the last ".", "docx" when there are none. */
export function extOf(name) {
  const m = /\.([A-Za-z0-9]+)$/.exec(String(name ?? ''));
  return m ? m[1].toLowerCase() : 'docx';
}

/**
 * The desktop draft's title and snippet: the first non-blank paragraph (else the document name
 * without extension) made safe as a title, and the first six joined by " · ".
 */
export function desktopDraftTitle(texts, docName) {
  const lines = Array.from(texts ?? [], (t) => String(t ?? '').trim()).filter((t) => t !== '');
  const fallback = baseOf(docName);
  const title = cutCodePoints((lines[0] ?? fallback).replace(CONTROL, ' ').replace(FILE_CHARS, ' ')
    .replace(/\s+/g, ' ').trim(), 80);
  const snippet = cutCodePoints(lines.length ? lines.slice(0, 6).join(' · ') : fallback, 140);
  return { title, snippet };
}

/** The file name a desktop draft opens under: its title without forbidden characters, and its format. */
export function draftFileName(title, fmt) {
  const base = cutCodePoints(String(title ?? '').replace(FILE_CHARS, ''), 80) || 'ban-nhap';
  return `${base}.${fmt || 'docx'}`;
}

/**
 * The document name after a rename: the typed text trimmed, without forbidden characters, cut
 * to 120 characters, with the old extension; null when nothing is to change.
 */
export function renamedName(typed, oldName) {
  const clean = cutCodePoints(String(typed ?? '').trim().replace(FILE_CHARS, ''), 120);
  if (!clean || clean === baseOf(oldName)) return null;
  return `${clean}.${extOf(oldName)}`;
}
