// engine.wasm under node, loaded the way the engine worker loads it (its own module code), the
// font pack as the native side serves it, the native build of the same exports
// (tools/wasm-parity), and a reader of the module's function signatures.
import { execFileSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { uleb as readUleb } from '../../dadedi-zod/wasm/finish_module.mjs';
import { Engine } from '../../dadedi-zod/web/src/engine/module.js';
import { makeZip } from './zip-builder.mjs';

export { Engine };
export const ROOT = join(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const WASM_PATH = join(process.env.ZAZA_WASM_BUILD_DIR ?? join(ROOT, 'build-wasm'), 'engine.wasm');

// The font pack, in the order the native side lists it, from Debian's font packages.
const LIB = '/usr/share/fonts/truetype/liberation2';
const CROS = '/usr/share/fonts/truetype/crosextra';
export const FONT_PACK = ['LiberationSerif', 'LiberationSans', 'Carlito', 'Caladea'].flatMap((fam) =>
  ['Regular', 'Bold', 'Italic', 'BoldItalic'].map((style) => {
    const name = `${fam}-${style}.ttf`;
    return { name, path: join(fam.startsWith('Liberation') ? LIB : CROS, name) };
  }),
);

export function wasmBytes() {
  if (!existsSync(WASM_PATH)) throw new Error(`${WASM_PATH} is missing: run scripts/build-wasm`);
  return readFileSync(WASM_PATH);
}

let compiled;
export function loadModule() {
  compiled ??= new WebAssembly.Module(wasmBytes());
  return compiled;
}

// A fresh instance with an empty import object, the font pack registered (unless told not to).
export function newEngine({ fonts = true } = {}) {
  const e = new Engine(new WebAssembly.Instance(loadModule(), {}).exports);
  if (fonts) for (const f of FONT_PACK) e.addFont(readFileSync(f.path));
  return e;
}

// What a page fetches from the native side, served from the build and Debian's fonts:
// "/engine.wasm", "/font-pack.json" and "/font-pack/<name>". Answers carry ok, status, json()
// and arrayBuffer(), as fetch's do. `missing` lists addresses that answer 404.
export function fileFetch({ missing = [] } = {}) {
  const answer = (status, bytes) => ({
    ok: status === 200,
    status,
    async arrayBuffer() {
      return bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    },
    async json() {
      return JSON.parse(Buffer.from(bytes).toString('utf8'));
    },
  });
  return async (url) => {
    const path = String(url);
    if (missing.includes(path)) return answer(404, Buffer.from('not found'));
    if (path === '/engine.wasm') return answer(200, wasmBytes());
    if (path === '/font-pack.json') return answer(200, Buffer.from(JSON.stringify({ fonts: FONT_PACK.map((f) => f.name) })));
    const font = FONT_PACK.find((f) => path === `/font-pack/${f.name}`);
    if (font) return answer(200, readFileSync(font.path));
    return answer(404, Buffer.from('not found'));
  };
}

// The native build of the same exports (tools/wasm-parity).
export function nativeTool() {
  const candidates = [
    process.env.ZAZA_PARITY_TOOL,
    join(process.env.ZAZA_BUILD_DIR ?? join(ROOT, 'build'), 'bin', 'wasm-parity'),
  ].filter(Boolean);
  const found = candidates.find((p) => existsSync(p));
  if (!found) throw new Error(`wasm-parity not built (looked at ${candidates.join(', ')})`);
  return found;
}

// Runs the native tool with the font pack and no other font; answers { ok, bytes } or
// { ok: false, error }.
export function runNative(...args) {
  try {
    const bytes = execFileSync(nativeTool(), [...args, ...FONT_PACK.map((f) => f.path)], {
      maxBuffer: 512 << 20,
      stdio: ['ignore', 'pipe', 'pipe'],
      env: { ...process.env, ZAZA_NO_SYSTEM_FONTS: '1' },
    });
    return { ok: true, bytes };
  } catch (e) {
    if (e.status !== 1) throw e;
    return { ok: false, error: e.stderr.toString('utf8').replace(/^wasm-parity: /, '').trimEnd() };
  }
}

// A raster written by the native tool: width, height (u32 little-endian), RGBA.
export function readRaster(bytes) {
  return { w: bytes.readUInt32LE(0), h: bytes.readUInt32LE(4), rgba: bytes.subarray(8) };
}

// The exports of a module with their kinds and, for functions, their parameter and result
// types ("i32", "i64", "f32", "f64"), read from the binary's type, import, function and export
// sections.
export function exportSignatures(bytes) {
  const VAL = { 0x7f: 'i32', 0x7e: 'i64', 0x7d: 'f32', 0x7c: 'f64' };
  let at = 8;
  const types = [];
  const funcTypes = [];
  const out = new Map();
  const uleb = () => {
    const [v, next] = readUleb(bytes, at);
    at = next;
    return v;
  };
  const name = () => {
    const n = uleb();
    const s = bytes.subarray(at, at + n).toString('utf8');
    at += n;
    return s;
  };
  while (at < bytes.length) {
    const id = bytes[at++];
    const size = uleb();
    const end = at + size;
    if (id === 1) {
      for (let k = uleb(); k > 0; k--) {
        if (bytes[at++] !== 0x60) throw new Error('unexpected type form');
        const params = Array.from({ length: uleb() }, () => VAL[bytes[at++]] ?? '?');
        const results = Array.from({ length: uleb() }, () => VAL[bytes[at++]] ?? '?');
        types.push({ params, results });
      }
    } else if (id === 2) {
      for (let k = uleb(); k > 0; k--) {
        name();
        name();
        const kind = bytes[at++];
        if (kind === 0) funcTypes.push(types[uleb()]);
        else throw new Error('the module imports something other than a function');
      }
    } else if (id === 3) {
      for (let k = uleb(); k > 0; k--) funcTypes.push(types[uleb()]);
    } else if (id === 7) {
      for (let k = uleb(); k > 0; k--) {
        const n = name();
        const kind = bytes[at++];
        const index = uleb();
        out.set(n, kind === 0 ? { kind: 'function', ...funcTypes[index] } : { kind: ['function', 'table', 'memory', 'global', 'tag'][kind] });
      }
    }
    at = end;
  }
  return out;
}

// A document written here: paragraphs in Liberation Serif 12 pt, then a table of one row of two
// cells.
export function makeDocx(paras = ['Tiếng Việt có dấu — văn phòng', 'Đoạn thứ hai'], { breaks = [], borders = [], justified = false } = {}) {
  const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  // Paragraphs whose index is in `breaks` start a page; those in `borders` have a rule above and
  // below (a run of them shares one between). `justified`: every paragraph set full width.
  const brk = new Set(breaks);
  const bdr = new Set(borders);
  const line = (side) => `<w:${side} w:val="single" w:sz="8" w:space="1" w:color="000000"/>`;
  const pPr = (k) => (brk.has(k) || bdr.has(k) || justified
    ? `<w:pPr>${brk.has(k) ? '<w:pageBreakBefore/>' : ''}${bdr.has(k) ? `<w:pBdr>${line('top')}${line('bottom')}${line('between')}</w:pBdr>` : ''}${justified ? '<w:jc w:val="both"/>' : ''}</w:pPr>`
    : '');
  const p = (t, k) => `<w:p>${pPr(k)}<w:r><w:rPr><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif"/><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">${t}</w:t></w:r></w:p>`;
  const body = paras.map((t, k) => p(t, k)).join('') +
    `<w:tbl><w:tblGrid><w:gridCol w:w="3000"/><w:gridCol w:w="3000"/></w:tblGrid><w:tr><w:tc>${p('ô 1')}</w:tc><w:tc>${p('ô 2')}</w:tc></w:tr></w:tbl>` +
    '<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>';
  return makeZip([
    { name: '[Content_Types].xml', data: '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>' },
    { name: '_rels/.rels', data: '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>' },
    { name: 'word/document.xml', data: `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body>${body}</w:body></w:document>` },
  ]);
}
