// The op list as the engine worker reads it (one TAB-separated line per op) and the key that
// tells two op lists apart without comparing them whole.

/** The payload escaped for the line form: backslash, then TAB, then line feed. */
const escapePayload = (s) => String(s ?? '').replace(/\\/g, '\\\\').replace(/\t/g, '\\t').replace(/\n/g, '\\n');

// The line of each op, kept with the fields it was made from: the derivation hands out the same
// op objects from one list to the next, so a render after a letter writes only the new ops'
// lines (escaping every payload was most of the line form's cost in a formatted document).
const lines = new WeakMap();

/** The line of one op, ended by a line feed. */
function opLine(op) {
  const [kind, p, at, payload] = op;
  const had = typeof op === 'object' && op !== null ? lines.get(op) : undefined;
  if (had && had.kind === kind && had.p === p && had.at === at && had.payload === payload) return had.line;
  const line = `${kind}\t${p}\t${at}\t${escapePayload(payload)}\n`;
  if (typeof op === 'object' && op !== null) lines.set(op, { kind, p, at, payload, line });
  return line;
}

/**
 * The line form of an op list: kind, paragraph, offset and escaped payload joined by TAB, one
 * line per op, each ended by a line feed; "" for an empty list.
 */
export function opsToTsv(ops) {
  let out = '';
  for (const op of ops ?? []) out += opLine(op);
  return out;
}

/**
 * FNV-1a 64 over the UTF-16 code units of a text (each unit XORed in whole), as 16 lower-case
 * hexadecimal digits. Computed on two 32-bit halves: the prime is 2^40 + 0x1b3.
 */
export function fnv1a64(text) {
  const s = String(text ?? '');
  let hi = 0xcbf29ce4;
  let lo = 0x84222325;
  for (let i = 0; i < s.length; i++) {
    lo = (lo ^ s.charCodeAt(i)) >>> 0;
    const l = lo * 0x1b3;
    const carry = Math.floor(l / 0x100000000);
    hi = (hi * 0x1b3 + carry + ((lo << 8) >>> 0)) >>> 0;
    lo = l >>> 0;
  }
  return hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
}

/** The key of an op list: `fnv1a64` of its JSON text. */
export function opsKey(ops) {
  return fnv1a64(JSON.stringify(ops ?? []));
}
