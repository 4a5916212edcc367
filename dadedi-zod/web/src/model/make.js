// Making the page's model: by default the engine module's model on a second instance of
// engine.wasm on the main thread; the script-library model (yjs) when the address asks for it
// with `?model=yjs`, or when the engine module cannot be had.
import { pageEngineModule } from '../engine/module.js';
import { createDoc, randomClientId } from './doc.js';

/** The query parameter and value that select the script-library model. */
export const MODEL_PARAM = 'model';
export const MODEL_SCRIPT = 'yjs';

/** Sticky status when the engine module's model cannot be made. */
export const ENGINE_MODEL_UNAVAILABLE = 'không tải được mô hình tài liệu của engine — dùng mô hình dự phòng';

/**
 * Makes a model handle.
 * @param {object} o
 * @param {boolean} [o.script] use the script-library model
 * @param {(x: WebAssembly.Exports, clientId: number) => object} [o.createWasmDoc] the engine
 *   module's handle (absent: the script-library model)
 * @param {(url: string) => Promise<Response>} [o.fetch]
 * @param {(text: string, sticky?: boolean) => void} [o.status]
 * @param {string} [o.wasmUrl]
 */
export async function makeModel({ script = false, createWasmDoc, fetch = (u) => globalThis.fetch(u), status = () => {},
  wasmUrl = '/engine.wasm' } = {}) {
  if (script || typeof createWasmDoc !== 'function') return createDoc();
  try {
    // Compiled once per page, for the model and the page's engine workers alike.
    const instance = await WebAssembly.instantiate(await pageEngineModule(wasmUrl, fetch), {});
    return createWasmDoc(instance.exports, randomClientId());
  } catch (e) {
    status(ENGINE_MODEL_UNAVAILABLE, true);
    console.warn('model: the script-library model is used:', String(e?.message ?? e));
    return createDoc();
  }
}

/**
 * Seeds the model with the base paragraph texts and the run attributes of the base document (a
 * model that has paragraphs stays as it is).
 */
export function seedDoc(model, base, marks = []) {
  model.seed(Array.from(base ?? [], (t) => String(t ?? '')), marks);
}

/** A comment definition of the session payload as the pane's JSON holds it. */
const commentDef = (d = {}) => ({
  author: String(d.author ?? ''), initials: String(d.initials ?? ''), date: String(d.date ?? ''),
  text: String(d.text ?? ''), ...(d.done === true ? { done: true } : {}),
});

/**
 * The seed marks of the tracked changes and comments a document was opened with (the session
 * payload's `baseMarks`): each range gets the marks the editor writes (`rev`; `cmt` with its
 * definition `cmtd`) and the same values as `revb` / `cmtb` / `cmtdb`, which say what the opened
 * file holds, so that an unchanged mark makes no op, a removed one makes the op that clears it and
 * a comment answered, resolved or reopened makes its definition again.
 * Text that is also in other comments carries their ids in `cmtx` (joined by spaces; base
 * `cmtxb`) and their definitions in `cmtxd` (JSON, by id; base `cmtxdb`); inserted text that was then deleted
 * carries the insertion in `revi` (base `revib`) beside the deletion in `rev`.
 * @param {object} [review] {marks: [[p, start, length, rev|null, cmt|null, revi?, cmtx?]],
 *   comments: {id: def}}
 * @returns {Array<[number, number, number, object]>}
 */
export function reviewSeedMarks(review) {
  const marks = Array.isArray(review?.marks) ? review.marks : [];
  const defs = review?.comments && typeof review.comments === 'object' ? review.comments : {};
  const out = [];
  for (const m of marks) {
    if (!Array.isArray(m) || m.length < 5) continue;
    const [p, i, n, rev, cmt, revi, more] = m;
    const attributes = {};
    if (typeof rev === 'string' && rev !== '') {
      attributes.rev = rev;
      attributes.revb = rev;
      if (typeof revi === 'string' && revi !== '' && rev.startsWith('d|')) {
        attributes.revi = revi;
        attributes.revib = revi;
      }
    }
    if (typeof cmt === 'string' && cmt !== '' && Object.hasOwn(defs, cmt)) {
      attributes.cmt = cmt;
      attributes.cmtb = cmt;
      attributes.cmtd = JSON.stringify(commentDef(defs[cmt] ?? {}));
      attributes.cmtdb = attributes.cmtd;
    }
    if (typeof more === 'string' && more !== '') {
      // Every id is kept (an answer's range too), so that a save keeps the ranges it does not show.
      attributes.cmtx = more;
      attributes.cmtxb = more;
      const shown = {};
      for (const id of more.split(' ')) if (id && Object.hasOwn(defs, id)) shown[id] = commentDef(defs[id] ?? {});
      if (Object.keys(shown).length) {
        attributes.cmtxd = JSON.stringify(shown);
        attributes.cmtxdb = attributes.cmtxd;
      }
    }
    if (Object.keys(attributes).length) out.push([p, i, n, attributes]);
  }
  return out;
}
