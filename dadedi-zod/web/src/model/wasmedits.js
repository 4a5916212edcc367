// The edits of the model: each one export of the engine module's model, made as one transaction
// whose update (if anything changed) goes to the update log and the local-update listeners, and
// the paragraphs it touched marked for the readers of the texts.
import { int } from './wasmio.js';

/** The edit members of the model `w`, its texts and versions kept by `t`. */
export function modelEdits(w, t) {
  const { x, io } = w;
  const { putText } = io;
  const now = () => x.model_set_now(Date.now());
  const { touch, touchAll } = t;
  const moved = (kind, p) => {
    w.versions.moved = { kind, p: int(p) };
  };
  // An edit's export leaves its update as the output; nothing there means nothing changed.
  const edited = () => {
    const u = io.out();
    if (u.length === 0) {
      t.untouch();
      return;
    }
    w.emitLocal(u);
    t.report('local-edit');
  };

  return {
    insertAt(p, ch, text) {
      now();
      putText(text);
      x.model_insert(int(p), int(ch), 0);
      touch(p);
      edited();
    },
    deleteAt(p, ch, count) {
      now();
      x.model_delete(int(p), int(ch), int(count));
      touch(p);
      edited();
    },
    splitPara(p, ch) {
      now();
      x.model_split(int(p), int(ch));
      touchAll();
      moved('split', p);
      edited();
    },
    joinParas(p) {
      now();
      x.model_join(int(p));
      touchAll();
      moved('join', p);
      edited();
    },
    setParaText(p, text) {
      now();
      putText(text);
      x.model_set_text(int(p), 0);
      touch(p);
      edited();
    },
    replaceText(p, start, count, text) {
      now();
      putText(text);
      x.model_replace_text(int(p), int(start), int(count), 0);
      touch(p);
      edited();
    },
    clearPara(p) {
      now();
      x.model_clear(int(p));
      touch(p);
      edited();
    },
    deleteAcross(p1, ch1, p2, ch2) {
      now();
      x.model_delete_across(int(p1), int(ch1), int(p2), int(ch2));
      touchAll();
      edited();
    },
    formatRange(p, ch, count, attributes) {
      now();
      putText(JSON.stringify(attributes ?? {}));
      x.model_format(int(p), int(ch), int(count), 0);
      touch(p);
      edited();
    },
    renumberEdit(p, count, text) {
      now();
      putText(text);
      x.model_renumber(int(p), int(count), 0);
      touch(p);
      edited();
    },
    tableOp(op, splices) {
      now();
      const list = (splices ?? []).map((s) =>
        Array.isArray(s) ? [int(s[0]), int(s[1]), int(s[2])] : [int(s.pos ?? s.position), int(s.ins ?? s.insert), int(s.rem ?? s.remove)]);
      putText(JSON.stringify({ op: typeof op === 'string' ? op : JSON.stringify(op), splices: list }));
      x.model_table_op(0);
      touchAll();
      edited();
    },
    undo() {
      now();
      x.model_undo();
      touchAll();
      edited();
    },
    redo() {
      now();
      x.model_redo();
      touchAll();
      edited();
    },
  };
}
