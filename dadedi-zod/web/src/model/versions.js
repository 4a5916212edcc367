// Named versions of the collaborative model, kept per room with the fingerprint of the document
// they were saved from: every document of the desktop shares one room, and a version of another
// document applied over this one's seed would garble its text. Restoring rewrites the paragraph
// texts as ordinary edits, so the restore is undone like any edit.
import { KEYS, readJson, writeText } from './storage.js';
import { bytesToBase64, base64ToBytes } from './b64.js';
import { createDoc } from './doc.js';

/** How many versions a room keeps. */
export const VERSIONS_MAX = 20;

export const versionsKey = (room) => `${KEYS.versionsPrefix}${room}`;

const isVersion = (v) => v && typeof v === 'object' && typeof v.u === 'string' && typeof v.name === 'string';

/** Every version of the room, newest first. */
const readAll = (store, room) => readJson(store, versionsKey(room), [], Array.isArray).filter(isVersion);

/** The versions of this document, newest first. */
export const listVersions = (store, room, docFp) => readAll(store, room).filter((v) => v.fp === docFp);

/** "Phiên bản " and the local date and time. */
export const defaultVersionName = (now = Date.now()) => `Phiên bản ${new Date(now).toLocaleString('vi-VN')}`;

/**
 * Puts a version of the model's whole state first and keeps the room's 20 newest.
 * @returns {boolean} whether the store took it
 */
export function saveVersion(store, room, docFp, model, name, now = Date.now()) {
  const record = {
    name: String(name ?? '').trim() || defaultVersionName(now),
    ts: now,
    fp: docFp,
    u: bytesToBase64(model.stateUpdate()),
  };
  const list = [record, ...readAll(store, room)].slice(0, VERSIONS_MAX);
  return writeText(store, versionsKey(room), JSON.stringify(list));
}

/**
 * The paragraph texts of a version: a scratch document seeded with the base texts and marks (so
 * its seed items are the model's) with the version's update applied.
 */
export function versionTexts(base, record, marks = []) {
  const scratch = createDoc({ clientId: 1 });
  scratch.seed(base, marks);
  scratch.applyUpdate(base64ToBytes(record.u));
  return scratch.snapshot();
}

/**
 * Makes the model's paragraph texts those of the target, as local edits: paragraphs joined or
 * split at the end until the counts agree, then every differing paragraph rewritten. A step that
 * changes nothing (an edit the model refuses) ends its loop instead of repeating forever.
 * @returns {boolean} whether the model's texts are now the target's
 */
export function rewriteTexts(model, target) {
  let n = model.snapshot().length;
  while (n > target.length && n > 1) {
    model.joinParas(n - 2);
    const now = model.snapshot().length;
    if (now >= n) break;
    n = now;
  }
  while (n >= 1 && n < target.length) {
    const texts = model.snapshot();
    model.splitPara(n - 1, texts[n - 1].length);
    const now = model.snapshot().length;
    if (now <= n) break;
    n = now;
  }
  const texts = model.snapshot();
  for (let p = 0; p < Math.min(texts.length, target.length); p++) {
    if (texts[p] !== target[p]) model.setParaText(p, target[p]);
  }
  const after = model.snapshot();
  return after.length === target.length && after.every((t, i) => t === target[i]);
}
