// The page's local storage, read and written through guards: a store that is switched off, full
// or holds text that does not parse gives the default instead of an exception, and a write says
// whether it stuck. Every key the page keeps there is named here with its limits.
import { cutCodePoints } from '../ops/utf8.js';

export const KEYS = Object.freeze({
  theme: 'zaza-theme',
  themeMigrated: 'zaza-theme-v2',
  draftPrefix: 'zaza-draft-',
  versionsPrefix: 'zaza-versions-',
  recent: 'zaza-recent',
  railPrefix: 'zaza.rail.',
  autoTypo: 'zaza.autoTypo',
  minibar: 'zaza-minibar',
  autosaveOff: 'zaza-autosave-off',
  author: 'zaza-author',
  spellIgnore: 'zaza-spell-ignore',
  ribbonHidden: 'zaza-ribbon-hidden',
  userKeys: 'zaza-user-keys',
  quickParts: 'zaza-quickparts',
  sourcesPrefix: 'zaza-sources:',
  fontsGranted: 'zaza-fonts-granted',
});

/** The page's local storage, or null where the browser gives none (or refuses access). */
export function pageStorage(win = globalThis) {
  try {
    return win.localStorage || null;
  } catch {
    return null;
  }
}

/** The stored text of a key, or null. */
export function readText(store, key) {
  try {
    return store ? store.getItem(key) : null;
  } catch {
    return null;
  }
}

/** The stored JSON of a key when it parses and `ok` accepts it; else `fallback`. */
export function readJson(store, key, fallback, ok = () => true) {
  const text = readText(store, key);
  if (text === null) return fallback;
  try {
    const v = JSON.parse(text);
    return ok(v) ? v : fallback;
  } catch {
    return fallback;
  }
}

/** Stores a text; false when the store refused it (full or switched off). */
export function writeText(store, key, value) {
  try {
    if (!store) return false;
    store.setItem(key, String(value));
    return true;
  } catch {
    return false;
  }
}

export function removeKey(store, key) {
  try {
    if (store) store.removeItem(key);
  } catch {
    // Nothing to remove from a store that cannot be reached.
  }
}

/** The keys of the store that begin with `prefix`. */
export function keysWith(store, prefix) {
  const out = [];
  try {
    if (!store) return out;
    for (let i = 0; i < store.length; i++) {
      const k = store.key(i);
      if (typeof k === 'string' && k.startsWith(prefix)) out.push(k);
    }
  } catch {
    // An unreadable store has no keys.
  }
  return out;
}

// ---- switches and small settings ------------------------------------------------------------

/** A switch stored as "1" or "0": anything but "0" (and an unreadable store) means on. */
export const readFlag = (store, key) => readText(store, key) !== '0';
export const writeFlag = (store, key, on) => writeText(store, key, on ? '1' : '0');

/** Whether the information rail of a format is collapsed: stored "1"/"0", else collapsed for slides. */
export function readRailCollapsed(store, fmt) {
  const v = readText(store, `${KEYS.railPrefix}${fmt}`);
  if (v === '1') return true;
  if (v === '0') return false;
  return fmt === 'pptx' || fmt === 'ppt';
}

export const writeRailCollapsed = (store, fmt, collapsed) => writeFlag(store, `${KEYS.railPrefix}${fmt}`, collapsed);

/** Whether the document-store autosave is switched off. */
export const autosaveOff = (store) => readText(store, KEYS.autosaveOff) === '1';

/** The user's name for comments and tracked changes: trimmed, at most 80 characters; "" when unset. */
export function readAuthor(store) {
  return cutCodePoints(String(readText(store, KEYS.author) ?? '').trim(), 80);
}

export function writeAuthor(store, name) {
  const v = cutCodePoints(String(name ?? '').trim(), 80);
  return v ? writeText(store, KEYS.author, v) : false;
}

const isStringList = (v) => Array.isArray(v) && v.every((s) => typeof s === 'string');

/** Words the spelling check ignores. */
export const readSpellIgnore = (store) => readJson(store, KEYS.spellIgnore, [], isStringList);

/** Adds a word to the ignored ones (the last 2000 are kept); false when the store refused it. */
export function addSpellIgnore(store, word) {
  const w = String(word ?? '');
  if (!w) return false;
  const list = readSpellIgnore(store).filter((x) => x !== w);
  list.push(w);
  return writeText(store, KEYS.spellIgnore, JSON.stringify(list.slice(-2000)));
}

/** Ribbon tabs the user hid: the names in the stored list (never "Home"); unreadable means none. */
export const readRibbonHidden = (store) =>
  readJson(store, KEYS.ribbonHidden, [], Array.isArray).filter((t) => typeof t === 'string' && t !== 'Home');

export const writeRibbonHidden = (store, tabs) =>
  writeText(store, KEYS.ribbonHidden, JSON.stringify(Array.from(tabs ?? [], String).filter((t) => t !== 'Home')));

const isPlainObject = (v) => !!v && typeof v === 'object' && !Array.isArray(v);

/** The user's key bindings as stored (keys text → command id); unreadable means none. */
export const readKeyBindings = (store) => readJson(store, KEYS.userKeys, {}, isPlainObject);

export const writeKeyBindings = (store, bindings) => writeText(store, KEYS.userKeys, JSON.stringify(bindings ?? {}));

/** Whether the user once let the page read the machine's fonts. */
export const fontsGranted = (store) => readText(store, KEYS.fontsGranted) === '1';

export const noteFontsGranted = (store) => writeText(store, KEYS.fontsGranted, '1');

const isQuickPart = (v) => Array.isArray(v) && typeof v[0] === 'string' && isStringList(v[1]);

/** Building blocks saved from selections: [name, lines] pairs. */
export const readQuickParts = (store) => readJson(store, KEYS.quickParts, [], Array.isArray).filter(isQuickPart);

/** Saves a building block after the others (a name may stand twice); the last 50 are kept. */
export function pushQuickPart(store, name, lines) {
  const list = readQuickParts(store);
  list.push([String(name ?? ''), Array.from(lines ?? [], String)]);
  return writeText(store, KEYS.quickParts, JSON.stringify(list.slice(-50)));
}

/** The citation sources key of a document ("doc" when it has no name). */
export const sourcesKey = (docName) => `${KEYS.sourcesPrefix}${docName || 'doc'}`;

const isSource = (v) => v && typeof v === 'object' && typeof v.id === 'string';

/** A document's sources: the stored records that have an id, or []. */
export const readSources = (store, docName) => readJson(store, sourcesKey(docName), [], Array.isArray).filter(isSource);

/** Stores a document's sources: the five members as text; any other member a record holds stays. */
export function writeSources(store, docName, list) {
  const clean = Array.from(list ?? [], (s) => ({
    ...s, id: String(s.id ?? ''), author: String(s.author ?? ''), year: String(s.year ?? ''),
    title: String(s.title ?? ''), publisher: String(s.publisher ?? ''),
  }));
  return writeText(store, sourcesKey(docName), JSON.stringify(clean));
}

/** Sources follow a renamed document; what the new name held already is kept. */
export function moveSources(store, from, to) {
  if (!from || !to || from === to) return;
  const old = readSources(store, from);
  if (!old.length) return;
  const there = readSources(store, to);
  const ids = new Set(there.map((s) => s.id));
  if (writeSources(store, to, [...there, ...old.filter((s) => !ids.has(s.id))])) removeKey(store, sourcesKey(from));
}

/** A new source id: "S" and the time in base 36. */
export const newSourceId = (now = Date.now()) => `S${Math.trunc(now).toString(36)}`;
