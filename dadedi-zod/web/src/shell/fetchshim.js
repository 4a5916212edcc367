// Desktop request shim: a POST whose body is a JSON object goes out as query parameters with no
// body (the native routes read their arguments from the query when the body is empty). Nothing
// here logs: query strings carry passwords and op lists. A lone surrogate (half an emoji cut off
// somewhere) cannot be percent-encoded: it goes as U+FFFD rather than failing the request.
import { wellFormed } from '../ops/utf8.js';

const encode = (s) => encodeURIComponent(wellFormed(s));

// The rewritten address of a request, or null when it goes out unchanged.
export function shimmedUrl(url, init) {
  if (!init || String(init.method || 'GET').toUpperCase() !== 'POST' || typeof init.body !== 'string') return null;
  let obj;
  try {
    obj = JSON.parse(init.body);
  } catch (e) {
    return null;
  }
  if (obj === null || typeof obj !== 'object' || Array.isArray(obj)) return null;
  const parts = [];
  for (const [k, v] of Object.entries(obj)) {
    if (v === null || v === undefined) continue;
    const text = typeof v === 'object' ? JSON.stringify(v) : String(v);
    parts.push(`${encode(k)}=${encode(text)}`);
  }
  const u = String(url);
  if (!parts.length) return u;
  return u + (u.includes('?') ? '&' : '?') + parts.join('&');
}

export function installFetchShim(win) {
  const nativeFetch = win.fetch;
  win.fetch = function fetch(input, init) {
    if (typeof input === 'string' || input instanceof URL) {
      const url = shimmedUrl(input, init);
      if (url !== null) {
        // The content type stays: "/pdf" tells its JSON form from an upload by it.
        const rest = Object.assign({}, init);
        delete rest.body;
        return nativeFetch.call(this, url, rest);
      }
    }
    return nativeFetch.call(this, input, init);
  };
}
