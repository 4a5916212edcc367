// The op list of the open document, derived afresh and whole from the collaborative model: the
// table ops of its log, the text diff of the base against the current paragraphs, the formatting
// of the runs and paragraphs, and the merged picture formats. Identical model states give
// identical lists; nothing here accumulates keystrokes.
import { applyEngineOps } from './replay.js';
import { diffParas, diffParasSince } from './diff.js';
import { utf8Len } from './utf8.js';
import { barFree, cleanRev } from './rev.js';

const isText = (v) => typeof v === 'string' && v !== '';
const isNum = (v) => typeof v === 'number' && Number.isFinite(v);
const present = (v) => v !== undefined && v !== null;
const flag = (v) => (v ? '1' : '0');

/**
 * Run attributes and the fmt op each gives, in the order the ops are written: [attribute, fmt
 * key, value of the op or undefined when the attribute gives none].
 */
const RUN_KEYS = [
  ['bold', 'b', (v) => (present(v) ? flag(v) : undefined)],
  ['italic', 'i', (v) => (present(v) ? flag(v) : undefined)],
  ['underline', 'u', (v) => (present(v) ? flag(v) : undefined)],
  ['strike', 'strike', (v) => (present(v) ? flag(v) : undefined)],
  ['font', 'font', (v) => (isText(v) ? v : undefined)],
  ['sz', 'sz', (v) => (isNum(v) && v > 0 ? String(Math.round(v)) : undefined)],
  ['color', 'color', (v) => (typeof v === 'string' && /^[0-9a-fA-F]{6}$/.test(v) ? v : undefined)],
  ['hl', 'hl', (v) => (isText(v) ? v : undefined)],
  ['vert', 'vert', (v) => (isNum(v) ? String(v) : undefined)],
  ['href', 'href', (v) => (isText(v) ? v : undefined)],
  ['rev', 'rev', (v) => (isText(v) ? cleanRev(v) : undefined)],
  ['math', 'math', (v) => (v === 1 || v === true ? '1' : undefined)],
  ['shd', 'shd', (v) => (isText(v) ? v : undefined)],
  ['cs', 'cs', (v) => (isNum(v) ? String(Math.round(v)) : undefined)],
  ['pos', 'pos', (v) => (isNum(v) ? String(Math.round(v)) : undefined)],
  ...['caps', 'smallcaps', 'dstrike', 'outline', 'shadow', 'emboss', 'imprint', 'hidden']
    .map((k) => [k, k, (v) => (present(v) ? flag(v) : undefined)]),
  ['cbdr', 'cbdr', (v) => (typeof v === 'string' ? v || 'none' : undefined)],
  ...['lang', 'bm', 'rstyle', 'fld', 'ustyle'].map((k) => [k, k, (v) => (isText(v) ? v : undefined)]),
];

/** Paragraph-property keys kept on runs as "pp_" + key. */
const PP_KEYS = ['before', 'after', 'shd', 'bdr', 'keep', 'lines', 'pgbb', 'colbr', 'bidi', 'widow', 'indr', 'first'];

/** Paragraph attributes and the type each must have to count. */
const PARA_KEYS = [['align', isText], ['pind', isNum], ['pspc', isNum], ['pnum', isText], ['ptab', isText], ['pstyle', isText]];

/** The definitions by id of a run's other comments (`cmtxd`), {} when absent or unreadable. */
function defsById(text) {
  if (typeof text !== 'string') return {};
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : {};
  } catch {
    return {};
  }
}

/**
 * The formatting ops of one paragraph (fmt and note definitions of its runs, then its paragraph
 * properties) and the comments its runs meet, in order: [id, cmtd text or undefined].
 */
function paraStyle(model, p) {
  const ops = [];
  const comments = [];
  const para = {};
  const pp = {};
  let at = 0; // UTF-8 offset of the run, counted only up to runs that carry attributes
  let pending = ''; // runs since then
  for (const run of model.deltas(p) ?? []) {
    const text = typeof run.insert === 'string' ? run.insert : '';
    const a = run.attributes;
    if (!a || text === '') {
      pending += text;
      continue;
    }
    at += utf8Len(pending);
    pending = '';
    const len = utf8Len(text);
    for (const [attr, key, value] of RUN_KEYS) {
      if (attr === 'rev' && isText(a.revb)) {
        // A mark of the opened file: kept as it is, or cleared (an accepted insertion, a
        // rejected deletion, a plain edit inside it).
        if (a.rev === a.revb) continue;
        if (!isText(a.rev)) {
          ops.push(['fmt', p, at, `${len},rev,none`]);
          continue;
        }
      }
      const v = value(a[attr]);
      if (v !== undefined) ops.push(['fmt', p, at, `${len},${key},${v}`]);
    }
    if (isNum(a.note) && a.note !== 0) {
      ops.push(['fmt', p, at, `${len},note,${a.note}`]);
      if (typeof a.noted === 'string') ops.push(['notedef', 0, 0, `${a.note}|${a.noted}`]);
    }
    // The insertion under a deletion of inserted text, and the run's other comments (a file's
    // overlapping ranges): an op only where they differ from what the opened file holds.
    if ((isText(a.revi) || isText(a.revib)) && a.revi !== a.revib) {
      ops.push(['fmt', p, at, `${len},revi,${isText(a.revi) ? cleanRev(a.revi) ?? 'none' : 'none'}`]);
    }
    if ((isText(a.cmtx) || isText(a.cmtxb)) && a.cmtx !== a.cmtxb) {
      ops.push(['fmt', p, at, `${len},cmtx,${isText(a.cmtx) ? a.cmtx : '0'}`]);
    }
    if (isText(a.cmtb) && !isText(a.cmt)) ops.push(['fmt', p, at, `${len},cmt,0`]);
    if (isText(a.cmt) && a.cmt !== a.cmtb) {
      ops.push(['fmt', p, at, `${len},cmt,${a.cmt}`]);
      comments.push([a.cmt, typeof a.cmtd === 'string' ? a.cmtd : undefined]);
    } else if (isText(a.cmt) && typeof a.cmtd === 'string' && a.cmtd !== a.cmtdb) {
      // A comment of the opened file answered, resolved or reopened: its range stays as the file
      // has it, its definition is written again.
      comments.push([a.cmt, a.cmtd]);
    }
    if (typeof a.cmtxd === 'string' && a.cmtxd !== a.cmtxdb) {
      // The run's other comments of the opened file answered, resolved or reopened: their
      // definitions are written again, their ranges stay.
      const now = defsById(a.cmtxd);
      const was = defsById(a.cmtxdb);
      for (const id of Object.keys(now)) {
        const text = JSON.stringify(now[id]);
        if (!Object.hasOwn(was, id) || JSON.stringify(was[id]) !== text) comments.push([id, text]);
      }
    }
    for (const [k, ok] of PARA_KEYS) if (!(k in para) && ok(a[k])) para[k] = a[k];
    for (const k of PP_KEYS) if (!(k in pp) && present(a[`pp_${k}`])) pp[k] = String(a[`pp_${k}`]);
    at += len;
  }
  if (isText(para.align)) ops.push(['jc', p, 0, para.align]);
  if ('pind' in para) ops.push(['ind', p, 0, String(para.pind)]);
  if ('pspc' in para && para.pspc > 0) ops.push(['spc', p, 0, String(para.pspc)]);
  if ('pnum' in para) ops.push(['numpr', p, 0, para.pnum]);
  if ('ptab' in para) ops.push(['tab', p, 0, para.ptab]);
  if ('pstyle' in para) ops.push(['pstyle', p, 0, para.pstyle]);
  const keys = Object.keys(pp).sort();
  if (keys.length) ops.push(['pp', p, 0, keys.map((k) => `${k}=${pp[k]}`).join(';')]);
  return { ops, comments };
}

/** The cmtdef (and cmtdone) ops of the comments met, in the order first met. */
function commentOps(comments) {
  const ops = [];
  const bar = barFree;
  for (const [id, text] of comments) {
    let c;
    try {
      c = JSON.parse(text);
    } catch {
      continue;
    }
    if (!c || typeof c !== 'object') continue;
    ops.push(['cmtdef', 0, 0, [bar(id), bar(c.author), bar(c.initials), bar(c.date), String(c.text ?? '')].join('|')]);
    if (c.done === true) ops.push(['cmtdone', 0, 0, id]);
  }
  return ops;
}

/** Adds the comments a paragraph meets to `comments` (id → the first cmtd text met, or null). */
function meetComments(comments, list) {
  for (const [id, cmtd] of list) {
    if (!comments.has(id)) comments.set(id, null);
    if (comments.get(id) === null && cmtd !== undefined) comments.set(id, cmtd);
  }
}

const sameOp = (a, b) => a[0] === b[0] && a[1] === b[1] && a[2] === b[2] && a[3] === b[3];
const sameOps = (a, b) => a.length === b.length && a.every((op, k) => sameOp(op, b[k]));

/**
 * The formatting ops of the model: per paragraph the fmt ops of its runs (with note texts), then
 * its paragraph properties; after all paragraphs the definitions of the comments met.
 * @param {object} model the model handle (`snapshot`, `deltas`, optionally `paraVersion`)
 * @param {object} [memo] what an earlier call read, kept between calls for the same model: with
 *   the model's paragraph versions only the paragraphs changed since are read again
 * @param {number[]|null} [changed] the paragraphs changed since the call that filled `memo`, when
 *   the paragraph list kept its order since (then nothing else is walked)
 */
export function styleOps(model, memo, changed = null) {
  const texts = model.snapshot();
  const kept = memo && memo.style;
  if (kept && Array.isArray(changed) && kept.count === texts.length) return styleSince(model, kept, texts, changed);
  const ops = [];
  const comments = new Map(); // id → the first cmtd text met (or null)
  const versioned = memo && typeof model.paraVersion === 'function';
  const was = versioned && Array.isArray(memo.paras) ? memo.paras : [];
  const paras = [];
  const starts = new Array(texts.length + 1);
  for (let p = 0; p < texts.length; p++) {
    starts[p] = ops.length;
    if (texts[p] === '') continue; // no runs, so nothing to carry
    const version = versioned ? model.paraVersion(p) : null;
    let style = was[p];
    if (!style || style.version !== version || version === null) style = { version, ...paraStyle(model, p) };
    paras[p] = style;
    for (const op of style.ops) ops.push(op);
    meetComments(comments, style.comments);
  }
  starts[texts.length] = ops.length;
  if (versioned) memo.paras = paras;
  const defs = commentOps(comments);
  // What the next call with the paragraphs changed since needs: the list of every paragraph's
  // ops (never changed in place: a list handed out stays as it was), where each one's starts,
  // and the paragraphs that meet comments.
  if (memo) {
    const withComments = [];
    for (let p = 0; p < texts.length; p++) if (paras[p] && paras[p].comments.length) withComments.push(p);
    memo.style = { count: texts.length, paras, list: ops, starts, withComments, defs };
  }
  return defs.length ? ops.concat(defs) : ops;
}

/**
 * `styleOps` after edits of the paragraphs `changed` alone: each is read again and its slice of
 * the kept list replaced when its ops differ; the comment definitions are made again only from
 * the paragraphs that meet comments.
 */
function styleSince(model, kept, texts, changed) {
  let { list, starts, withComments, defs } = kept;
  let commentsMoved = false;
  for (const p of changed) {
    if (!Number.isInteger(p) || p < 0 || p >= texts.length) continue;
    const before = kept.paras[p];
    const style = texts[p] === '' ? undefined : { version: null, ...paraStyle(model, p) };
    kept.paras[p] = style;
    const had = before ? before.comments.length > 0 : false;
    const has = style ? style.comments.length > 0 : false;
    if (had || has) commentsMoved = true;
    if (had !== has) withComments = has ? [...withComments, p].sort((a, b) => a - b) : withComments.filter((q) => q !== p);
    const now = style ? style.ops : [];
    const old = list.slice(starts[p], starts[p + 1]);
    if (sameOps(old, now)) continue;
    list = list.slice(0, starts[p]).concat(now, list.slice(starts[p + 1]));
    const shift = now.length - old.length;
    if (shift !== 0) for (let q = p + 1; q < starts.length; q++) starts[q] += shift;
  }
  if (commentsMoved) {
    const comments = new Map();
    for (const p of withComments) meetComments(comments, kept.paras[p].comments);
    defs = commentOps(comments);
  }
  Object.assign(kept, { list, starts, withComments, defs });
  return defs.length ? list.concat(defs) : list;
}

/** Effect keys that a "reset" removes. */
const EFFECTS = ['crop', 'fliph', 'flipv', 'gray', 'bright', 'contrast', 'transp'];

/**
 * The picture ops of the log merged per picture (paragraph node id and picture index) into one
 * imgfmt op each, at the paragraph's current index; pictures of removed paragraphs are dropped.
 * @param {object} model the model handle (`indexOfId`)
 * @param {Array<Array>} log the parsed entries of the table-op log
 */
export function imgOps(model, log) {
  const pics = new Map(); // "node id|index" → { id, k, set: Map key → value }
  for (const op of log) {
    if (!Array.isArray(op) || op[0] !== 'imgfmt') continue;
    const payload = String(op[3] ?? '');
    const bar = payload.indexOf('|');
    if (bar < 0) continue;
    const id = payload.slice(0, bar);
    const spec = payload.slice(bar + 1).split('|')[0];
    const k = Number.isInteger(op[2]) ? op[2] : 0;
    const key = `${id}|${k}`;
    if (!pics.has(key)) pics.set(key, { id, k, set: new Map() });
    const set = pics.get(key).set;
    for (const item of spec.split(';')) {
      const eq = item.indexOf('=');
      const name = eq < 0 ? item : item.slice(0, eq);
      const value = eq < 0 ? '' : item.slice(eq + 1);
      if (name === '') continue;
      if (name === 'reset') {
        for (const e of EFFECTS) set.delete(e);
        set.set(name, value);
      } else if (name === 'fliph' || name === 'flipv') {
        set.set(name, set.get(name) === '1' ? '0' : '1');
      } else {
        set.set(name, value);
      }
    }
  }
  const ops = [];
  for (const { id, k, set } of pics.values()) {
    const p = model.indexOfId(id);
    if (p < 0 || set.size === 0) continue;
    ops.push(['imgfmt', p, k, [...set].map(([n, v]) => `${n}=${v}`).join(';')]);
  }
  return ops;
}

/** The entries of the model's table-op log (its `tblOpsList`) that parse as ops. */
function parsedLog(entries) {
  const out = [];
  for (const text of entries) {
    try {
      const op = JSON.parse(text);
      if (Array.isArray(op)) out.push(op);
    } catch {
      // an entry that does not parse adds nothing
    }
  }
  return out;
}

/**
 * The whole op list of the model against the base paragraph texts it was seeded with: table
 * ops, then the text diff, then formatting, then pictures (the saving replayer needs every table
 * op before the first text op). Empty without a model.
 * @param {object|null} model
 * @param {string[]} base the base paragraph texts
 * @param {object} [memo] kept by the caller between calls for the same model (see `styleOps`)
 */
export function engineSeq(model, base, memo) {
  if (!model) return [];
  // A model that tells which paragraphs changed since the last call lets a letter cost its own
  // paragraph: while the paragraphs kept their places, the log of table and picture ops did not
  // change either (its edits move paragraphs), and neither did the pictures' paragraphs.
  const since = memo && typeof model.paraChanges === 'function' ? model.paraChanges(memo.at) : null;
  const changed = since && memo.log && memo.log.base === base && memo.img ? since.paras : null;
  let kept = memo && memo.log;
  if (changed === null) {
    const entries = model.tblOpsList() ?? [];
    // The log and the base it replays on are read again only when the log changed: between table
    // edits the same replayed list lets the text diff compare only the paragraphs typed in since.
    if (!kept || kept.base !== base || !sameTexts(kept.entries, entries)) {
      const log = parsedLog(entries);
      const table = log.filter((op) => op[0] !== 'imgfmt');
      const replayed = table.length ? applyEngineOps(base ?? [], table) : Array.from(base ?? []);
      kept = { base, entries, log, table, replayed };
      if (memo) memo.log = kept;
    }
  }
  const { log, table, replayed } = kept;
  const texts = model.snapshot();
  const diff = memo ? diffParasSince(replayed, texts, (memo.diff ??= {}), changed) : diffParas(replayed, texts);
  const style = styleOps(model, memo, changed);
  let img = changed === null ? null : memo.img;
  if (img === null) {
    img = imgOps(model, log);
    if (memo) memo.img = img;
  }
  // Marked last: a derivation that failed half way leaves the next one the changes since the
  // one before it.
  if (memo) memo.at = since ? since.at : null;
  return table.concat(diff, style, img);
}

const sameTexts = (a, b) => a.length === b.length && a.every((t, k) => t === b[k]);
