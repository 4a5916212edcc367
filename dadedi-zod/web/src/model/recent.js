// Recently opened files (names and formats only: the bytes are not kept) and the Vietnamese
// relative times the welcome page shows beside them and beside the desktop drafts.
import { KEYS, readJson, writeText } from './storage.js';

/** How many recent files are kept. */
export const RECENT_MAX = 8;

const isRecord = (r) => r && typeof r === 'object' && typeof r.name === 'string' && typeof r.fmt === 'string';

/** The recent files, newest first: [{name, fmt, ts}]. */
export const readRecent = (store) => readJson(store, KEYS.recent, [], Array.isArray).filter(isRecord);

/** Puts a file first (one entry per name and format), keeps 8; false when the store refused it. */
export function pushRecent(store, name, fmt, now = Date.now()) {
  const n = String(name ?? '');
  const f = String(fmt ?? '');
  if (!n) return false;
  const list = readRecent(store).filter((r) => !(r.name === n && r.fmt === f));
  list.unshift({ name: n, fmt: f, ts: now });
  return writeText(store, KEYS.recent, JSON.stringify(list.slice(0, RECENT_MAX)));
}

/** "vừa xong", "<n> phút trước", "<n> giờ trước" or "<n> ngày trước" (whole units, rounded down). */
export function relTime(ts, now = Date.now()) {
  const s = Math.max(0, Math.floor((now - Number(ts || 0)) / 1000));
  if (s < 60) return 'vừa xong';
  if (s < 3600) return `${Math.floor(s / 60)} phút trước`;
  if (s < 86400) return `${Math.floor(s / 3600)} giờ trước`;
  return `${Math.floor(s / 86400)} ngày trước`;
}
