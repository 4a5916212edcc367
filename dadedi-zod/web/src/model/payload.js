// Reading a session payload whose hit boxes the page may never look at. After an edit the native
// side answers "/edit" with the whole payload, hit boxes included (several megabytes for a long
// document); while the engine worker draws the pages nothing reads them, yet decoding and parsing
// them cost the page's main thread tens of milliseconds and left tens of thousands of objects to
// collect after every pause in typing. The boxes are kept as bytes and parsed when first read.

const utf8 = new TextDecoder();
const GEOM_KEY = bytesOf(',"geom":');
const NEXT_KEY = bytesOf(',"baseText":');

function bytesOf(text) {
  return new TextEncoder().encode(text);
}

/** Index of `pat` in `u` at or after `from`, or -1. */
function find(u, pat, from = 0) {
  const first = pat[0];
  for (let i = u.indexOf(first, from); i >= 0 && i + pat.length <= u.length; i = u.indexOf(first, i + 1)) {
    let k = 1;
    while (k < pat.length && u[i + k] === pat[k]) k++;
    if (k === pat.length) return i;
  }
  return -1;
}

/** Index of the last `pat` in `u` after `floor`, or -1. */
function findLast(u, pat, floor) {
  const first = pat[0];
  for (let i = u.lastIndexOf(first, u.length - pat.length); i > floor; i = u.lastIndexOf(first, i - 1)) {
    let k = 1;
    while (k < pat.length && u[i + k] === pat[k]) k++;
    if (k === pat.length) return i;
  }
  return -1;
}

/**
 * The payload of the JSON bytes `u`, its `geom` parsed on first read. The payload's members come
 * in a fixed order, `geom` right before `baseText`; the sequences searched for cannot occur inside
 * a JSON string (a quote there is always escaped), so the first `,"geom":` and the last
 * `,"baseText":` bound the boxes. Anything else (an error reply, another order) is parsed whole.
 * @param {Uint8Array} u
 */
export function parsePayloadBytes(u) {
  const at = find(u, GEOM_KEY);
  const end = at < 0 ? -1 : findLast(u, NEXT_KEY, at);
  if (at < 0 || end < 0) return JSON.parse(utf8.decode(u));
  const from = at + GEOM_KEY.length;
  // Boxes that do not even open and close as a list or an object are parsed whole, to fail now.
  const a = u[from];
  const z = u[end - 1];
  if (end - from < 2 || !((a === 0x5b && z === 0x5d) || (a === 0x7b && z === 0x7d))) return JSON.parse(utf8.decode(u));
  let p;
  try {
    p = JSON.parse(`${utf8.decode(u.subarray(0, from))}null${utf8.decode(u.subarray(end))}`);
  } catch {
    return JSON.parse(utf8.decode(u));
  }
  if (!p || typeof p !== 'object' || Array.isArray(p)) return JSON.parse(utf8.decode(u));
  const bytes = u.subarray(from, end);
  let geom;
  let read = false;
  Object.defineProperty(p, 'geom', {
    enumerable: true,
    configurable: true,
    get() {
      if (!read) {
        read = true;
        geom = JSON.parse(utf8.decode(bytes));
      }
      return geom;
    },
    set(v) {
      read = true;
      geom = v;
    },
  });
  return p;
}

/**
 * The session payload of a response: read as bytes and parsed with its boxes left for later;
 * through `json()` where the response has no bytes to give.
 * @param {{arrayBuffer?: () => Promise<ArrayBuffer>, json: () => Promise<any>}} r
 */
export async function readPayload(r) {
  if (typeof r.arrayBuffer !== 'function') return r.json();
  // Compressed when the page asked and the answerer could: the desktop window hands a body over
  // in pieces of a few kilobytes, each a task of the page's thread, so megabytes of boxes after
  // every pause in typing held the next letters back from the screen.
  if (r.headers?.get?.('x-zaza-encoding') === 'gzip') {
    return parsePayloadBytes(await streamBytes(r.body.pipeThrough(new DecompressionStream('gzip'))));
  }
  return parsePayloadBytes(new Uint8Array(await r.arrayBuffer()));
}

/** All the bytes of a stream of byte chunks, in one array. */
async function streamBytes(stream) {
  const parts = [];
  let size = 0;
  const reader = stream.getReader();
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    parts.push(value);
    size += value.length;
  }
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}
