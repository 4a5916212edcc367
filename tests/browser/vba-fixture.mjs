// A macro-enabled DOCX of our own making: a VBA project (a compound file with the "dir" stream
// and one stream per module, sources in compressed containers) added to a DOCX, so the tests know
// every byte of it. Small streams only: everything lives in the mini stream.
import { makeZip } from '../node/zip-builder.mjs';
import { inflateRawSync } from 'node:zlib';

const SECTOR = 512;
const MINI = 64;
const FREE = 0xffffffff;
const END = 0xfffffffe;
const FATSECT = 0xfffffffd;
const NOSTREAM = 0xffffffff;

/** A compressed container of literal tokens only (valid, if not small). */
export function ovbaCompress(bytes) {
  const out = [0x01];
  for (let at = 0; at < bytes.length || at === 0; at += 4096) {
    const chunk = bytes.subarray(at, Math.min(at + 4096, bytes.length));
    const body = [];
    for (let i = 0; i < chunk.length; i += 8) {
      body.push(0x00);
      for (let k = i; k < Math.min(i + 8, chunk.length); k++) body.push(chunk[k]);
    }
    const size = body.length + 2;
    const header = 0x8000 | 0x3000 | (size - 3);
    out.push(header & 0xff, header >> 8, ...body);
    if (bytes.length === 0) break;
  }
  return Buffer.from(out);
}

function rec(id, data) {
  const b = Buffer.alloc(6 + data.length);
  b.writeUInt16LE(id, 0);
  b.writeUInt32LE(data.length, 2);
  data.copy(b, 6);
  return b;
}
const u16 = (v) => { const b = Buffer.alloc(2); b.writeUInt16LE(v); return b; };
const u32 = (v) => { const b = Buffer.alloc(4); b.writeUInt32LE(v); return b; };
const latin = (s) => Buffer.from(s, 'latin1');
const utf16 = (s) => Buffer.from(s, 'utf16le');

/** The decompressed "dir" stream naming the modules and their streams. */
function dirStream(modules) {
  const parts = [
    rec(0x0001, u32(1)), rec(0x0002, u32(0x409)), rec(0x0014, u32(0x409)), rec(0x0003, u16(1252)),
    rec(0x0004, latin('Project')), rec(0x0005, latin('')), rec(0x0040, utf16('')), rec(0x0006, latin('')),
    rec(0x003d, latin('')), rec(0x0007, u32(0)), rec(0x0008, u32(0)),
    Buffer.concat([u16(0x0009), u32(4), u32(1), u16(0)]),
    rec(0x000c, latin('')), rec(0x003c, utf16('')),
    rec(0x000f, u16(modules.length)), rec(0x0013, u16(0xffff)),
  ];
  for (const m of modules) {
    parts.push(rec(0x0019, latin(m.name)), rec(0x0047, utf16(m.name)), rec(0x001a, latin(m.name)), rec(0x0032, utf16(m.name)),
      rec(0x001c, latin('')), rec(0x0048, utf16('')), rec(0x0031, u32(0)), rec(0x001e, u32(0)), rec(0x002c, u16(0xffff)),
      rec(0x0021, Buffer.alloc(0)), rec(0x002b, Buffer.alloc(0)));
  }
  parts.push(Buffer.concat([u16(0x0010), u32(0)]));
  return Buffer.concat(parts);
}

// Sibling order of a compound file: shorter names first, then by upper-case code units.
const cfbLess = (a, b) => (a.length !== b.length ? a.length - b.length : a.toUpperCase() < b.toUpperCase() ? -1 : a.toUpperCase() > b.toUpperCase() ? 1 : 0);

/**
 * A compound file of one storage level below the root: `tree` is { name: Buffer | { name: Buffer } }.
 * Every stream is under 4096 bytes.
 */
export function compoundFile(tree) {
  const entries = [{ name: 'Root Entry', type: 5, kids: [] }];
  const add = (parent, name, node) => {
    const e = { name, type: Buffer.isBuffer(node) ? 2 : 1, data: Buffer.isBuffer(node) ? node : null, kids: [] };
    entries.push(e);
    parent.kids.push(entries.length - 1);
    if (!Buffer.isBuffer(node)) for (const [k, v] of Object.entries(node)) add(e, k, v);
  };
  for (const [k, v] of Object.entries(tree)) add(entries[0], k, v);
  // Children as a chain of right siblings in ascending order (a valid, if unbalanced, tree).
  for (const e of entries) {
    e.left = NOSTREAM; e.right = NOSTREAM; e.child = NOSTREAM;
  }
  for (const e of entries) {
    const kids = e.kids.slice().sort((a, b) => cfbLess(entries[a].name, entries[b].name));
    if (kids.length) e.child = kids[0];
    for (let i = 0; i + 1 < kids.length; i++) entries[kids[i]].right = kids[i + 1];
  }
  // The mini stream: each stream in 64-byte blocks.
  const mini = [];
  const miniFat = [];
  for (const e of entries) {
    if (e.type !== 2) continue;
    const n = Math.ceil(e.data.length / MINI);
    e.start = n ? mini.length : END;
    for (let i = 0; i < n; i++) {
      const blk = Buffer.alloc(MINI);
      e.data.copy(blk, 0, i * MINI, Math.min((i + 1) * MINI, e.data.length));
      mini.push(blk);
      miniFat.push(i + 1 < n ? e.start + i + 1 : END);
    }
  }
  const miniBytes = Buffer.concat(mini);
  const pad = (b) => Buffer.concat([b, Buffer.alloc((SECTOR - (b.length % SECTOR)) % SECTOR)]);
  const dirBytes = pad(Buffer.concat(entries.map((e, i) => dirEntry(e, i === 0 ? miniBytes.length : e.data ? e.data.length : 0))));
  const miniFatBytes = pad(Buffer.concat(miniFat.map((v) => u32(v))));
  const miniStreamBytes = pad(miniBytes);
  const nDir = dirBytes.length / SECTOR;
  const nMiniFat = miniFatBytes.length / SECTOR;
  const nMini = miniStreamBytes.length / SECTOR;
  const nFat = 1;
  const total = nFat + nDir + nMiniFat + nMini;
  if (total > SECTOR / 4) throw new Error('fixture too large');
  const fat = new Array(SECTOR / 4).fill(FREE);
  fat[0] = FATSECT;
  const chain = (start, n) => { for (let i = 0; i < n; i++) fat[start + i] = i + 1 < n ? start + i + 1 : END; };
  const dirStart = nFat;
  const miniFatStart = dirStart + nDir;
  const miniStart = miniFatStart + nMiniFat;
  chain(dirStart, nDir);
  chain(miniFatStart, nMiniFat);
  chain(miniStart, nMini);
  // The root entry's stream is the mini stream.
  dirBytes.writeUInt32LE(nMini ? miniStart : END, 116);
  const header = Buffer.alloc(SECTOR);
  Buffer.from('d0cf11e0a1b11ae1', 'hex').copy(header, 0);
  header.writeUInt16LE(0x3e, 24);
  header.writeUInt16LE(3, 26);
  header.writeUInt16LE(0xfffe, 28);
  header.writeUInt16LE(9, 30);
  header.writeUInt16LE(6, 32);
  header.writeUInt32LE(nFat, 44);
  header.writeUInt32LE(dirStart, 48);
  header.writeUInt32LE(4096, 56);
  header.writeUInt32LE(nMiniFat ? miniFatStart : END, 60);
  header.writeUInt32LE(nMiniFat, 64);
  header.writeUInt32LE(END, 68);
  header.writeUInt32LE(0, 72);
  for (let i = 0; i < 109; i++) header.writeUInt32LE(i === 0 ? 0 : FREE, 76 + i * 4);
  return Buffer.concat([header, Buffer.concat(fat.map((v) => u32(v))), dirBytes, miniFatBytes, miniStreamBytes]);
}

function dirEntry(e, size) {
  const b = Buffer.alloc(128);
  const name = utf16(e.name);
  if (name.length > 62) throw new Error(`name too long: ${e.name}`);
  name.copy(b, 0);
  b.writeUInt16LE(name.length + 2, 64);
  b[66] = e.type;
  b[67] = 1; // black
  b.writeUInt32LE(e.left, 68);
  b.writeUInt32LE(e.right, 72);
  b.writeUInt32LE(e.child, 76);
  b.writeUInt32LE(e.type === 2 ? e.start : e.type === 5 ? END : 0, 116);
  b.writeUInt32LE(size, 120);
  return b;
}

/** A VBA project holding the modules ({ name, source }). */
export function vbaProject(modules) {
  const vba = {
    _VBA_PROJECT: Buffer.from([0xcc, 0x61, 0xff, 0xff, 0x00, 0x00, 0x00]),
    dir: ovbaCompress(dirStream(modules)),
  };
  for (const m of modules) vba[m.name] = ovbaCompress(Buffer.from(m.source, 'latin1'));
  const project = `ID="{00000000-0000-0000-0000-000000000000}"\r\n${modules.map((m) => `Module=${m.name}\r\n`).join('')}Name="Project"\r\n`;
  return compoundFile({ VBA: vba, PROJECT: latin(project) });
}

// The entries of a ZIP (stored or deflated), in order.
function unzip(buf) {
  const out = [];
  let p = 0;
  while (buf.readUInt32LE(p) === 0x04034b50) {
    const method = buf.readUInt16LE(p + 8);
    const csize = buf.readUInt32LE(p + 18);
    const nlen = buf.readUInt16LE(p + 26);
    const xlen = buf.readUInt16LE(p + 28);
    const name = buf.subarray(p + 30, p + 30 + nlen).toString('utf8');
    const body = buf.subarray(p + 30 + nlen + xlen, p + 30 + nlen + xlen + csize);
    out.push({ name, data: method === 8 ? inflateRawSync(body) : Buffer.from(body) });
    p += 30 + nlen + xlen + csize;
  }
  return out;
}

/** A DOCX (written without data descriptors, as python-docx writes) with a VBA project added. */
export function vbaDocm(docx, modules) {
  const entries = unzip(docx).map((e) => ({ ...e, deflate: true }));
  const types = entries.find((e) => e.name === '[Content_Types].xml');
  types.data = Buffer.from(types.data.toString('utf8')
    .replace('application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml', 'application/vnd.ms-word.document.macroEnabled.main+xml')
    .replace('</Types>', '<Default Extension="bin" ContentType="application/vnd.ms-office.vbaProject"/></Types>'));
  const rels = entries.find((e) => e.name === 'word/_rels/document.xml.rels');
  rels.data = Buffer.from(rels.data.toString('utf8').replace('</Relationships>',
    '<Relationship Id="rIdVba1" Type="http://schemas.microsoft.com/office/2006/relationships/vbaProject" Target="vbaProject.bin"/></Relationships>'));
  entries.push({ name: 'word/vbaProject.bin', data: vbaProject(modules) });
  return makeZip(entries);
}
