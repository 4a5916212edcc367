// Every text the web client writes into the page is Vietnamese with its diacritics. The sources
// are read as a lexer would (comments, strings, templates, regular expressions) and each string
// that reaches the page is taken: the message arguments of the feedback calls (status, toast,
// announce, the failure card, dialogs, buttons), the labels and titles of items, and what is
// assigned to an element's text, title, placeholder or alternative text; and the texts and
// titles of the start page. A word passes when it carries a Vietnamese letter, is a token of the
// allowed list (file kinds, units, key names, the product's name), or is a Vietnamese syllable
// written without marks; a text whose words are all of the last kind, two or more, is Vietnamese
// written without its diacritics and fails too. The ribbon's texts are shown through its string
// table, so they are checked as translated there.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { wcT } from '../../dadedi-zod/web/src/ribbon/strings.js';

const WEB = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../dadedi-zod/web');

// Call name → the arguments that are texts for the user.
const SINKS = {
  status: [0], toast: [0], toastWithAction: [0, 1], announce: [0], fail: [0], openDialog: [0, 1, 3, 4],
  askPassword: [], button: [0, 1], setText: [1], formDialog: [0], notice: [0],
};
// Members of item and field records that are shown.
const SHOWN_KEYS = /(?:^|[\s,{])(label|title|hint|placeholder|tip|text)\s*:\s*$/;
// Element properties and attributes that are shown.
const SHOWN_PROPS = /\.(textContent|innerText|title|placeholder|alt)\s*=\s*$/;
const SHOWN_ATTRS = /^(aria-label|title|placeholder|alt)$/;

const ALLOWED = new Set([
  // file kinds and formats
  'docx', 'dotx', 'docm', 'doc', 'xlsx', 'xltx', 'xls', 'pptx', 'potx', 'ppt', 'pdf', 'png', 'csv', 'ttf',
  // units
  'px', 'pt', 'cm', 'mm', 'ms', 'kb', 'mb', 'dpi',
  // key names in tooltips and shortcut chips
  'ctrl', 'shift', 'alt', 'enter', 'esc', 'tab', 'del', 'delete', 'home', 'end', 'pgup', 'pgdn',
  // a workbook's default sheet names (Sheet1, Sheet2) and the formula bar's sign
  'sheet', 'fx',
  // the product, its badge and the dialog's default button
  'zaza', 'office', 'beta', 'ok',
  // loanwords, names and abbreviations of the product's own texts ("đang render", "phông trong
  // engine", "EditContext IME hoạt động", "VD:" for "ví dụ")
  'render', 'engine', 'editcontext', 'ime', 'vd',
  // the technical information's switch ("Bật chế độ debug")
  'debug',
  // the scripts' words: macros, JavaScript, VBA and the argument list a custom function sees (args[])
  'macro', 'js', 'args', 'vba',
  // the schemes a link may carry
  'http', 'https', 'mailto',
  // picture kinds, the loanword "video", the word processors and the file's own element named in
  // the restriction and encryption texts
  'jpeg', 'gif', 'bmp', 'video', 'word', 'libreoffice', 'youtube', 'documentprotection',
  // the two notations an equation is typed in
  'latex', 'unicodemath',
  // the envelope size its dialog names ("DL 220 × 110 mm")
  'dl',
]);

// Whole texts that name a view by its English name beside the Vietnamese words.
const KEPT_TEXTS = new Set(['Đang hiện mọi đánh dấu (All Markup)']);

// One syllable of Vietnamese written without its marks (lower case ASCII).
const SYLLABLE = /^(ngh|ng|gh|gi|kh|nh|ph|qu|th|tr|ch|[bcdghklmnprstvx])?[aeiouy]{1,3}(ch|nh|ng|[cmnpt])?$/;

/** Why a shown text is not Vietnamese, or null. */
export function notVietnamese(text) {
  const words = text.replace(/\$\{[^}]*\}/g, ' ').split(/[^\p{L}]+/u).filter(Boolean);
  const plain = [];
  for (const w of words) {
    if (/[^\x00-\x7f]/.test(w) || w.length === 1) continue;
    const lower = w.toLowerCase();
    if (ALLOWED.has(lower)) continue;
    if (!SYLLABLE.test(lower)) return `"${w}" is not Vietnamese`;
    plain.push(w);
  }
  if (plain.length >= 2 && plain.length === words.filter((w) => w.length > 1 && !ALLOWED.has(w.toLowerCase())).length) {
    return 'Vietnamese without its diacritics';
  }
  return null;
}

// The string literals of a script with what they are passed to: the call and argument index
// they stand in (with the call's first string), and the text before them in their argument or
// statement.
export function literals(src) {
  const out = [];
  // Frames of open brackets: { kind, callee, arg, seg (where the current argument began) }.
  const stack = [{ kind: 'top', callee: null, arg: 0, seg: 0 }];
  let i = 0;
  let prev = '';  // the last significant character outside strings and comments
  let word = '';  // the identifier that ended at `prev`
  const isId = (c) => /[\p{L}\p{N}_$]/u.test(c);
  const regexMayStart = () => prev === '' || '(,=:[!&|?{};+-*%<>~^'.includes(prev) ||
    ['return', 'typeof', 'case', 'else', 'in', 'of', 'void', 'delete', 'throw'].includes(word);
  const record = (start, text) => {
    const f = stack[stack.length - 1];
    if (f.arg === 0 && f.first === undefined) f.first = text;
    out.push({ text, callee: f.kind === '(' ? f.callee : null, arg: f.arg, first: f.first, before: src.slice(f.seg, start) });
  };
  // Reads a quoted string from i (at the quote); returns its text.
  const quoted = (q) => {
    let j = i + 1;
    let text = '';
    while (j < src.length && src[j] !== q) {
      if (src[j] === '\\') { text += src[j + 1]; j += 2; continue; }
      text += src[j++];
    }
    i = j + 1;
    return text;
  };
  // Reads a template from i (at the backquote), lexing its expressions as code.
  const template = () => {
    const start = i;
    let j = i + 1;
    let text = '';
    while (j < src.length && src[j] !== '`') {
      if (src[j] === '\\') { text += src[j + 1]; j += 2; continue; }
      if (src[j] === '$' && src[j + 1] === '{') {
        let depth = 1;
        let k = j + 2;
        while (k < src.length && depth > 0) {
          if (src[k] === '{') depth++;
          else if (src[k] === '}') depth--;
          else if (src[k] === '`' || src[k] === "'" || src[k] === '"') {
            // A string inside the expression: skip it.
            const q = src[k];
            k++;
            while (k < src.length && src[k] !== q) k += src[k] === '\\' ? 2 : 1;
          }
          k++;
        }
        text += '${}';
        j = k;
        continue;
      }
      text += src[j++];
    }
    i = j + 1;
    return { start, text };
  };
  while (i < src.length) {
    const c = src[i];
    if (c === '/' && src[i + 1] === '/') { i = src.indexOf('\n', i); if (i < 0) break; continue; }
    if (c === '/' && src[i + 1] === '*') { i = src.indexOf('*/', i + 2) + 2; if (i < 2) break; continue; }
    if (c === "'" || c === '"') { const start = i; record(start, quoted(c)); prev = 'a'; word = ''; continue; }
    if (c === '`') { const t = template(); record(t.start, t.text); prev = 'a'; word = ''; continue; }
    if (c === '/' && regexMayStart()) {
      let j = i + 1;
      let cls = false;
      while (j < src.length && (cls || src[j] !== '/')) {
        if (src[j] === '\\') j++;
        else if (src[j] === '[') cls = true;
        else if (src[j] === ']') cls = false;
        j++;
      }
      i = j + 1;
      while (i < src.length && /[a-z]/.test(src[i])) i++;
      prev = 'a';
      word = '';
      continue;
    }
    if (/\s/.test(c)) { i++; continue; }
    const f = stack[stack.length - 1];
    if (c === '(' || c === '[' || c === '{') {
      stack.push({ kind: c, callee: c === '(' && /[\p{L}\p{N}_$]/u.test(prev) ? word : null, arg: 0, seg: i + 1 });
    } else if (c === ')' || c === ']' || c === '}') {
      if (stack.length > 1) stack.pop();
    } else if (c === ',') {
      f.arg++;
      f.seg = i + 1;
    } else if (c === ';') {
      f.seg = i + 1;
    }
    if (isId(c)) word = isId(prev) ? word + c : c;
    prev = c;
    i++;
  }
  return out;
}

/** The literals of a script that reach the page. */
export function shownTexts(src) {
  return literals(src).filter((l) => {
    // A value compared with, not shown: `el.textContent = mode === 'ws' ? 'máy chủ' : …`
    if (/(===|!==|==|!=)\s*$/.test(l.before)) return false;
    if (l.callee && Object.hasOwn(SINKS, l.callee)) return SINKS[l.callee].includes(l.arg);
    if (l.callee === 'setAttribute') return l.arg === 1 && SHOWN_ATTRS.test(l.first ?? '');
    return SHOWN_KEYS.test(l.before) || SHOWN_PROPS.test(l.before) ||
      // a shown property given a choice of texts: `el.title = x ? 'a' : 'b'`
      /\.(textContent|title|placeholder|alt)\s*=[^=]/.test(l.before);
  }).map((l) => l.text);
}

function scripts(dir) {
  const out = [];
  for (const name of readdirSync(dir)) {
    const p = path.join(dir, name);
    if (name === 'node_modules') continue;
    if (statSync(p).isDirectory()) out.push(...scripts(p));
    else if (name.endsWith('.js')) out.push(p);
  }
  return out;
}

test('the checker tells Vietnamese from English and from Vietnamese without its marks', () => {
  for (const [text, ok] of [
    ['đã render — ${} trang', true],
    ['Trang ${}/${}', true],
    ['Mở', true],
    ['Lưu .docx', true],
    ['Sau (Enter)', true],
    ['Vừa rộng', true],
    ['page ${}/${}', false],
    ['render failed', false],
    ['no page render for this format', false],
    ['bản này chưa có chế độ xem cho loại tài liệu này (unsupported view)', false],
    ['server unreachable', false],
    ['Chinh sach bao mat', false],
    ['Tinh trang he thong', false],
  ]) assert.equal(notVietnamese(text) === null, ok, text);
});

test('the lexer finds the texts passed to the page and passes over code', () => {
  const src = `
    // toast('in a comment')
    app.toast(\`Đã tạo \${kind.includes('|') ? 'x' : 'y'}\`, 'ok', 5000);
    app.status(done ? 'đã lưu .docx' : "đang lưu", true);
    const re = /"(img|ParaImg)"/; el.title = 'Gợi ý';
    el.setAttribute('aria-label', 'Thu phóng');
    el.classList.add('loaderror');
    showCtx(x, y, [{ label: 'Vừa rộng', run: fit }]);
    formDialog('Chèn bảng', [{ label: 'Số hàng', type: 'number' }]);`;
  assert.deepEqual(shownTexts(src).sort(), ['Chèn bảng', 'Gợi ý', 'Số hàng', 'Thu phóng', 'Vừa rộng', 'Đã tạo ${}', 'đang lưu', 'đã lưu .docx'].sort());
});

test('no English or unaccented text reaches the page', () => {
  const bad = [];
  for (const file of scripts(path.join(WEB, 'src'))) {
    const src = readFileSync(file, 'utf8');
    const ribbon = path.basename(path.dirname(file)) === 'ribbon';
    for (const text of shownTexts(src)) {
      const why = !KEPT_TEXTS.has(text) && notVietnamese(ribbon ? wcT(text) : text);
      if (why) bad.push(`${path.relative(WEB, file)}: ${JSON.stringify(text)}: ${why}`);
    }
  }
  const html = readFileSync(path.join(WEB, 'index.html'), 'utf8').replace(/<(script|style)[\s\S]*?<\/\1>/g, '');
  const htmlTexts = [
    ...[...html.matchAll(/>([^<>]+)</g)].map((m) => m[1].trim()).filter(Boolean),
    ...[...html.matchAll(/\s(?:title|placeholder|aria-label|alt)="([^"]*)"/g)].map((m) => m[1]),
  ];
  assert.ok(htmlTexts.length > 20, 'the start page has its texts');
  for (const text of htmlTexts) {
    const why = notVietnamese(text);
    if (why) bad.push(`index.html: ${JSON.stringify(text)}: ${why}`);
  }
  assert.deepEqual(bad, []);
});
