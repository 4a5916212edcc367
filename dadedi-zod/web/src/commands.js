// The one command table of the page: every command the user can reach, registered once by its id.
// Key bindings, the context menu, the floating bar and every later surface (ribbon, menus,
// palette, slash menu) name commands by id and ask this table whether they apply; none calls an
// editor of its own. A command that is not built is not registered: a surface shows it as absent.
//
// An entry is { run(ctx, params), enabled?(ctx), checked?(ctx), accepts?(params), editor? }.
// Without `enabled` it always applies; without `checked` it is no toggle; without `accepts` it
// takes any parameters (a surface offers no control whose parameters the command refuses). `ctx` is what the page holds at the call:
// which editor is active (`ctx.editor`: "doc", "sheet", "deck", "pdf" or null) and what it has
// selected (see shell/context.js); `params` are the surface's parameters ({} when none).
//
// One id can mean the same thing in several editors ("edit.undo" undoes in the document and in the
// sheet): each editor registers its own entry for it with `editor` set to its kind, and the table
// runs the one of the active editor. An entry without `editor` serves whatever editor is active
// (the shell's commands). One id is registered at most once per editor.

const ANY = '';

/**
 * @param {() => object} context builds the context of a call
 */
export function createCommandTable(context = () => ({})) {
  // id → (editor kind, or ANY) → entry
  const entries = new Map();

  function register(id, entry) {
    if (typeof id !== 'string' || !id) throw new Error('command id must be a non-empty string');
    if (!entry || typeof entry.run !== 'function') throw new Error(`command ${id}: run is missing`);
    const kind = entry.editor || ANY;
    let byKind = entries.get(id);
    if (!byKind) entries.set(id, (byKind = new Map()));
    if (byKind.has(kind)) throw new Error(`command ${id} is registered already${kind ? ` for ${kind}` : ''}`);
    byKind.set(kind, entry);
  }

  // The entry that answers for the active editor: its own, else the one for any editor.
  function pick(id, ctx) {
    const byKind = entries.get(id);
    if (!byKind) return undefined;
    return (ctx && ctx.editor && byKind.get(ctx.editor)) || byKind.get(ANY);
  }

  return {
    register,

    /** Registers every entry of an object keyed by id. */
    registerAll(byId) {
      for (const [id, entry] of Object.entries(byId)) register(id, entry);
    },

    /** Whether any editor, or the shell, has the command; with `kind`, whether that editor has it. */
    has(id, kind) {
      const byKind = entries.get(id);
      if (!byKind) return false;
      return kind === undefined || byKind.has(kind) || byKind.has(ANY);
    },

    ids: () => [...entries.keys()],

    /** Whether the command exists for the active editor and applies now. */
    enabled(id, ctx = context()) {
      const e = pick(id, ctx);
      return !!e && (!e.enabled || !!e.enabled(ctx));
    },

    /** Whether the command of the active editor acts on these parameters. */
    accepts(id, params = {}, ctx = context()) {
      const e = pick(id, ctx);
      return !!e && (!e.accepts || !!e.accepts(params || {}));
    },

    /** A toggle's state (true or false); undefined when there is no such toggle now. */
    checked(id, ctx = context()) {
      const e = pick(id, ctx);
      if (!e || !e.checked) return undefined;
      return !!e.checked(ctx);
    },

    /**
     * Runs the command when it exists for the active editor and applies.
     * @returns {boolean} whether it ran
     */
    run(id, params = {}, ctx = context()) {
      const e = pick(id, ctx);
      if (!e || (e.enabled && !e.enabled(ctx))) return false;
      e.run(ctx, params || {});
      return true;
    },
  };
}

/** Entries of one editor: each gets `editor` set to its kind. */
export function forEditor(kind, byId) {
  const out = {};
  for (const [id, entry] of Object.entries(byId)) out[id] = { ...entry, editor: kind };
  return out;
}
