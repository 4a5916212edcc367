// The life of the session's model: a payload applied, a model made and seeded from its base
// texts, restored from the local draft and joined to the room, the engine worker started; and the
// model dropped. A later boot overtakes an earlier one still on its way.
import { seedDoc, reviewSeedMarks } from './make.js';
import { fnv1a64 } from '../ops/tsv.js';

/** The document fingerprint: FNV-1a 64 over the file name, a NUL and the base texts joined by LF. */
export const docFingerprint = (name, base) => fnv1a64(`${name ?? ''}\u0000${Array.from(base ?? []).join('\n')}`);

/** The model's life in the session `s`, joined to the room through `room`. */
export function sessionBoot(s, room) {
  const { e, doc } = s;

  /** Keeps the payload; its pages and geometry count only while the worker is not ready. */
  function applyManifest(p) {
    if (!p || typeof p !== 'object') return;
    doc.lastMan = p;
    e.onManifest(p);
    e.onVerify(p.replayMatch);
    if (!e.engineReady()) e.showNative(p);
  }

  function onModelChange(texts, origin) {
    if (origin === 'seed') return;
    // The render is scheduled from the change itself.
    e.scheduleRender();
    e.onModelChange(texts, origin);
    s.sync.scheduleSync();
    room.sendPresence();
  }

  function dropModel() {
    s.sync.cancel();
    s.memo = { model: null, at: -1, ops: null };
    room.leave();
    doc.model = null;
    e.chartLayer?.clear();
  }

  async function freshModel() {
    const m = e.wrapModel(await e.makeModel());
    seedDoc(m, doc.base, doc.baseMarks);
    return m;
  }

  /** Reads the document's restriction, headers and geometry again; a failed read means none. */
  function readDocInfo(ticket) {
    doc.info = null;
    e.onDocInfo(null);
    e.fetch('/docx-info').then((r) => (r.ok ? r.json() : null)).catch(() => null).then((info) => {
      if (ticket !== doc.boots) return;
      doc.info = info && typeof info === 'object' ? info : null;
      e.onDocInfo(doc.info);
    });
  }

  /**
   * Gives the opened document a model: the payload applied, the model seeded from its base
   * texts, restored from the local draft, connected to the room, its charts wired; then the
   * engine worker started.
   * @param {object} payload the session payload
   * @param {string} [docName] the file name (for the fingerprint)
   * @param {{pageFirst?: boolean}} [opts] `pageFirst`: a document just opened, whose page 1 is
   *   shown before the model is made (a change's new document keeps the pages it shows)
   * @returns {Promise<object|null>} the model, or null when a later boot took over
   */
  async function bootModel(payload, docName = '', { pageFirst = false } = {}) {
    const ticket = ++doc.boots;
    dropModel();
    e.stopEngine();
    // The pages show before the model is made: typing meanwhile waits for it.
    e.awaitModel?.();
    doc.base = Array.isArray(payload?.baseText) ? payload.baseText.map((t) => String(t ?? '')) : [];
    doc.baseMarks = reviewSeedMarks(payload?.baseMarks);
    doc.name = docName;
    doc.fp = docFingerprint(doc.name, doc.base);
    // The native pages show while the model is made (the first one compiles the engine module).
    applyManifest(payload);
    if (pageFirst) {
      // Compiling the engine module holds the page's main thread for up to seconds at load, and
      // page 1's picture was drawn only after it. Typing meanwhile waits for the model.
      await e.firstPageShown();
      if (ticket !== doc.boots) return null;
    }
    let m = await freshModel();
    if (ticket !== doc.boots) return null;
    readDocInfo(ticket);
    if (e.restoreDraft(m, doc.fp) && doc.base.length > 0 && m.snapshot().join('').trim() === '') {
      e.clearDraft();
      m = await freshModel();
      if (ticket !== doc.boots) return null;
      e.toast('Không khôi phục được bản nháp — đã mở bản gốc', 'err');
    }
    doc.model = m;
    m.onChange(onModelChange);
    e.autosaveHook(m);
    room.join(m);
    room.sendPresence();
    e.modelReady?.();
    e.startEngine();
    return m;
  }

  return { applyManifest, dropModel, bootModel };
}
