// Runs scenarios of CRDT operations with the pinned yjs and prints, per scenario, what yjs wrote:
// the updates of every step (hex), then the final texts, maps and state of every document. The
// ydoc GoogleTest suite runs the same scenarios on dadedi_zod::ydoc and compares byte for byte.
// Usage: node yjs_expect.mjs scenarios.json  →  JSON on standard output
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const Y = await import(join(root, 'dadedi-zod/web/node_modules/yjs/dist/yjs.mjs'));

const hex = (u) => Buffer.from(u).toString('hex');
const unhex = (s) => Uint8Array.from(Buffer.from(s, 'hex'));

// The clock the undo managers see: lib0 captured Date.now, so step "time" moves lastChange back.
function run(scenario) {
  const docs = scenario.clients.map((id) => {
    const d = new Y.Doc();
    d.clientID = id;
    return d;
  });
  const undo = docs.map(() => null);
  const lastAt = docs.map(() => 0);
  let clock = 1000;
  const out = [];
  let emitted = [];
  docs.forEach((d) => d.on('update', (u) => emitted.push(hex(u))));
  const text = (d, name) => d.getText(name);
  const recorded = [];
  for (const step of scenario.steps) {
    emitted = [];
    const [op, i, ...a] = step;
    const d = docs[i];
    const um = undo[i];
    if (um && um.lastChange > 0) um.lastChange = Date.now() - (clock - lastAt[i]);
    const before = um ? um.lastChange : 0;
    switch (op) {
      case 'text.insert': d.transact(() => text(d, a[0]).insert(a[1], a[2], a[3] ?? undefined), a[4] ?? 'local'); break;
      case 'text.delete': d.transact(() => text(d, a[0]).delete(a[1], a[2]), a[3] ?? 'local'); break;
      case 'text.format': d.transact(() => text(d, a[0]).format(a[1], a[2], a[3]), a[4] ?? 'local'); break;
      case 'map.set': d.transact(() => d.getMap(a[0]).set(a[1], a[2]), 'local'); break;
      case 'map.delete': d.transact(() => d.getMap(a[0]).delete(a[1]), 'local'); break;
      case 'array.insert': d.transact(() => d.getArray(a[0]).insert(a[1], a[2]), 'local'); break;
      case 'array.push': d.transact(() => d.getArray(a[0]).push(a[1]), 'local'); break;
      case 'array.delete': d.transact(() => d.getArray(a[0]).delete(a[1], a[2]), 'local'); break;
      case 'array.insertParagraph': d.transact(() => {
        const m = new Y.Map();
        m.set('id', a[2]);
        m.set('t', new Y.Text(a[3]));
        d.getArray(a[0]).insert(a[1], [m]);
      }, 'local'); break;
      case 'nested.insert': d.transact(() => d.getArray(a[0]).get(a[1]).get('t').insert(a[2], a[3]), 'local'); break;
      case 'undo.track': undo[i] = new Y.UndoManager(a.map((n) => (n.startsWith('text:') ? d.getText(n.slice(5)) : d.getArray(n))), { trackedOrigins: new Set(['local']), captureTimeout: 500 }); break;
      case 'undo': um.undo(); break;
      case 'redo': um.redo(); break;
      case 'time': clock += a[0]; break;
      case 'apply': Y.applyUpdate(d, unhex(recorded[a[0]]), 'remote'); break;
      case 'sync': Y.applyUpdate(d, Y.encodeStateAsUpdate(docs[a[0]], Y.encodeStateVector(d)), 'remote'); break;
      case 'record': recorded.push(...recordedOf(out, a[0])); break;
      case 'state': emitted.push(hex(Y.encodeStateAsUpdate(d))); break;
      case 'sv': emitted.push(hex(Y.encodeStateVector(d))); break;
      case 'diff': emitted.push(hex(Y.encodeStateAsUpdate(d, Y.encodeStateVector(docs[a[0]])))); break;
      case 'merge': emitted.push(hex(Y.mergeUpdates(a[0].map((k) => unhex(recorded[k]))))); break;
      default: throw new Error(`unknown step ${op}`);
    }
    if (um && um.lastChange !== before) lastAt[i] = um.lastChange === 0 ? 0 : clock;
    out.push(emitted);
  }
  return {
    steps: out,
    docs: docs.map((d) => ({
      texts: (scenario.texts ?? []).map((n) => JSON.stringify(d.getText(n).toDelta())),
      state: hex(Y.encodeStateAsUpdate(d)),
    })),
  };
}

// The updates a step emitted, for later "apply" and "merge" steps ("record" names the step).
function recordedOf(out, k) {
  return out[k];
}

const scenarios = JSON.parse(readFileSync(process.argv[2], 'utf8'));
process.stdout.write(JSON.stringify(scenarios.map(run)));
