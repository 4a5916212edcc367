// Equations: runs of ordinary text in the linear notation (a/b, x^2, x_i, √(x), Unicode operators)
// formatted as math, italic, "Cambria Math"; the save path writes such runs as OMML. The pure part
// (structures, symbols, the LaTeX converter, the equation run at a position, numbering) is tested
// in node; the commands type, convert, align and number through the editor.
import { byteToChar, charToByte } from './pos.js';
import { selectionRanges } from './format.js';
import { showCtx } from './menus.js';

/** What an equation run carries. */
export const MATH_RUN = Object.freeze({ math: 1, italic: true, font: 'Cambria Math' });

const FA = '\u2061'; // function application: "sin⁡θ" reads as sin applied to θ

/** The structures: id, name, the linear text inserted. */
export const STRUCTURES = [
  ['fraction', 'Phân số', '(a)/(b)'],
  ['script', 'Chỉ số trên', 'x^2'],
  ['subscript', 'Chỉ số dưới', 'x_i'],
  ['radical', 'Căn', '√(x)'],
  ['integral', 'Tích phân', '∫_a^b f(x)dx'],
  ['largeOp', 'Tổng', '∑_(i=1)^n a_i'],
  ['bracket', 'Ngoặc', '(x+y)'],
  ['function', 'Hàm số', `sin${FA}θ`],
  ['accent', 'Dấu nhấn', 'x\u0302'],
  ['limit', 'Giới hạn', 'lim_(n→∞) a_n'],
  ['operator', 'Toán tử', '≜'],
  ['matrix', 'Ma trận', '[a, b; c, d]'],
].map(([id, name, text]) => Object.freeze({ id, name, text }));

/** The symbols offered for equations, in menu order. */
export const MATH_SYMBOLS = [...'±∓×÷·∘√∛∞≈≠≡≤≥≪≫∝∂∇∫∬∮∑∏∈∉⊂⊆∪∩∅∀∃¬∧∨⇒⇔→←↔↦αβγδεθλμπρστφψωΓΔΘΛΠΣΦΨΩℕℤℚℝℂ°'];

/** LaTeX command names and what they become in the linear notation. */
export const LATEX_SYMBOLS = new Map([
  ...Object.entries({
    alpha: 'α', beta: 'β', gamma: 'γ', delta: 'δ', epsilon: 'ε', varepsilon: 'ε', theta: 'θ', lambda: 'λ',
    mu: 'μ', pi: 'π', rho: 'ρ', sigma: 'σ', tau: 'τ', phi: 'φ', varphi: 'φ', psi: 'ψ', omega: 'ω',
    Gamma: 'Γ', Delta: 'Δ', Theta: 'Θ', Lambda: 'Λ', Pi: 'Π', Sigma: 'Σ', Phi: 'Φ', Psi: 'Ψ', Omega: 'Ω',
    infty: '∞', pm: '±', mp: '∓', times: '×', div: '÷', cdot: '·', le: '≤', leq: '≤', ge: '≥', geq: '≥',
    ne: '≠', neq: '≠', approx: '≈', equiv: '≡', propto: '∝', partial: '∂', nabla: '∇', int: '∫', iint: '∬',
    oint: '∮', sum: '∑', prod: '∏', in: '∈', notin: '∉', subset: '⊂', subseteq: '⊆', cup: '∪', cap: '∩',
    emptyset: '∅', forall: '∀', exists: '∃', neg: '¬', land: '∧', lor: '∨', Rightarrow: '⇒',
    Leftrightarrow: '⇔', to: '→', rightarrow: '→', leftarrow: '←', mapsto: '↦', circ: '∘', degree: '°',
  }),
  ...['sin', 'cos', 'tan', 'log', 'ln', 'exp'].map((f) => [f, f + FA]),
  ...['lim', 'max', 'min'].map((f) => [f, f]),
]);

const FRACTIONS = new Set(['frac', 'dfrac', 'tfrac']);
const isSpace = (ch) => /\s/.test(ch);
const isLetter = (ch) => /[A-Za-z]/.test(ch);

/** The command name after the backslash at i: letters, else one character. [name, end]. */
function commandAt(s, i) {
  let j = i + 1;
  while (j < s.length && isLetter(s[j])) j++;
  if (j > i + 1) return [s.slice(i + 1, j), j];
  if (i + 1 >= s.length) return ['', i + 1];
  const cp = String.fromCodePoint(s.codePointAt(i + 1));
  return [cp, i + 1 + cp.length];
}

/**
 * The argument at i (after white space): a braced group without its braces (an unclosed group
 * takes the rest), a backslash command as written, or one character. [text, end].
 */
function argumentAt(s, i) {
  while (i < s.length && isSpace(s[i])) i++;
  if (i >= s.length) return ['', i];
  if (s[i] === '{') {
    let depth = 0;
    for (let j = i; j < s.length; j++) {
      if (s[j] === '{') depth++;
      else if (s[j] === '}' && --depth === 0) return [s.slice(i + 1, j), j + 1];
    }
    return [s.slice(i + 1), s.length];
  }
  if (s[i] === '\\') {
    const [, end] = commandAt(s, i);
    return [s.slice(i, end), end];
  }
  const cp = String.fromCodePoint(s.codePointAt(i));
  return [cp, i + cp.length];
}

function convert(s) {
  // A group in a fraction, script or root: parenthesised when longer than one character.
  const group = (x) => {
    const g = convert(x);
    return [...g].length > 1 ? `(${g})` : g;
  };
  let out = '';
  let i = 0;
  while (i < s.length) {
    const ch = s[i];
    if (ch === '\\') {
      const [name, end] = commandAt(s, i);
      i = end;
      if (FRACTIONS.has(name)) {
        const [a, e1] = argumentAt(s, i);
        const [b, e2] = argumentAt(s, e1);
        out += `${group(a)}/${group(b)}`;
        i = e2;
      } else if (name === 'sqrt') {
        let j = i;
        while (j < s.length && isSpace(s[j])) j++;
        let degree = '';
        if (s[j] === '[') {
          const close = s.indexOf(']', j);
          degree = (close < 0 ? s.slice(j + 1) : s.slice(j + 1, close)).trim();
          i = close < 0 ? s.length : close + 1;
        }
        const [a, e] = argumentAt(s, i);
        out += (degree === '3' ? '∛' : degree === '4' ? '∜' : '√') + group(a);
        i = e;
      } else if (name === 'left' || name === 'right') {
        // The delimiter that follows is copied as it is.
      } else if (LATEX_SYMBOLS.has(name)) out += LATEX_SYMBOLS.get(name);
      else if ([...name].length === 1) out += name;
      else out += `\\${name}`;
    } else if (ch === '^' || ch === '_') {
      const [a, e] = argumentAt(s, i + 1);
      out += ch + group(a);
      i = e;
    } else if (ch === '{' || ch === '}') i++;
    else {
      out += ch;
      i++;
    }
  }
  return out.replace(/\s+/g, ' ').trim();
}

/** LaTeX text in the linear notation: \frac{a+b}{c} → (a+b)/c, x^{10} → x^(10), \alpha → α. */
export function latexToLinear(latex) {
  return convert(String(latex ?? '').replace(/\$/g, ''));
}

/** Whether a selected text reads as LaTeX: a backslash before a letter, or a dollar sign. */
export const looksLatex = (text) => /\\[A-Za-z]|\$/.test(text);

/**
 * The equation run holding the character offset c of a paragraph's runs (its ends included):
 * [start, end) in UTF-16 units, neighbouring math runs joined; null outside any.
 */
export function mathRangeAt(deltas, c) {
  let at = 0;
  let cur = null;
  for (const run of deltas ?? []) {
    const t = typeof run.insert === 'string' ? run.insert : '';
    if (!t) continue;
    if (run.attributes?.math) {
      if (cur && cur[1] === at) cur[1] = at + t.length;
      else cur = [at, at + t.length];
    } else {
      if (cur && c >= cur[0] && c <= cur[1]) return cur;
      cur = null;
    }
    at += t.length;
  }
  return cur && c >= cur[0] && c <= cur[1] ? cur : null;
}

const NUMBERED = /\t\((\d+)\)$/;

/** The next equation number: one more than the last given and every number already at a paragraph's end. */
export function nextEquationNumber(texts, last = 0) {
  let n = Math.max(0, Number(last) || 0);
  for (const t of texts) {
    const m = NUMBERED.exec(t ?? '');
    if (m) n = Math.max(n, Number(m[1]));
  }
  return n + 1;
}

/** The width of the text column in page pixels: the page less both margins, 1950 when unknown. */
export function textWidth(page) {
  const w = page && page.w - (page.ml || 0) - (page.mr || 0);
  return w > 0 ? Math.round(w) : 1950;
}

export const EQUATION_KINDS = [['linear', 'Tuyến tính (x^2, a/b, √(x))'], ['latex', 'LaTeX (\\frac{a}{b})']];
const EXAMPLES = { linear: 'x = (-b ± √(b^2 - 4ac))/(2a)', latex: 'x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}' };

/** The linear text of what was typed in the dialog. */
export const equationFromInput = (kind, text) => (kind === 'latex' ? latexToLinear(text) : String(text ?? '').trim());

const NEED_SELECTION = 'Bôi đen công thức (LaTeX hoặc tuyến tính) trong một đoạn';

/** The equation commands' state and operations. */
export class Equations {
  constructor(ed) {
    this.ed = ed;
    this.kind = 'linear'; // the dialog's input kind, remembered for the page's life
    this.lastNumber = 0;
  }

  get model() {
    return this.ed.editing.model;
  }

  /** Types the linear text at the caret (over the selection) as an equation. */
  insertEquationText(text) {
    const x = this.ed.editing;
    const v = this.ed.view;
    if (!text || !x.ready()) return false;
    x.deleteSelection();
    const caret = v.clampPos(v.caret);
    const at = byteToChar(x.text(caret.p), caret.ch);
    x.insertWithPending(caret.p, at, text);
    this.model.formatRange(caret.p, at, text.length, MATH_RUN);
    x.finishEdit({ p: caret.p, ch: charToByte(x.text(caret.p), at + text.length) });
    this.ed.afterCommand();
    return true;
  }

  async insertEquationDialog() {
    if (!this.ed.editing.ready()) return;
    const kind = this.kind;
    const values = await this.ed.formDialog('Chèn phương trình', [
      { type: 'select', key: 'kind', label: 'Kiểu nhập', value: kind, options: EQUATION_KINDS },
      { type: 'text', key: 'eq', label: 'Phương trình', value: '', placeholder: EXAMPLES[kind] },
    ], { ok: 'Chèn', preview: (v) => equationFromInput(v.kind, v.eq) });
    if (!values) return;
    if (values.kind === 'latex' || values.kind === 'linear') this.kind = values.kind;
    const text = equationFromInput(this.kind, values.eq);
    if (text) this.insertEquationText(text);
  }

  /** Switches the dialog's input kind (to `kind` when given). */
  setInputKind(kind) {
    this.kind = kind === 'latex' || kind === 'linear' ? kind : this.kind === 'latex' ? 'linear' : 'latex';
    this.ed.toast(this.kind === 'latex' ? 'Nhập phương trình: LaTeX' : 'Nhập phương trình: tuyến tính (UnicodeMath)');
  }

  convertSelectionToEquation() {
    const ranges = selectionRanges(this.ed.view);
    const r = this.ed.view.selRange();
    if (!r || r.a.p !== r.b.p || ranges.length !== 1) {
      this.ed.toast(NEED_SELECTION, 'err');
      return;
    }
    const [p, s, e] = ranges[0];
    const picked = this.ed.editing.text(p).slice(s, e);
    const text = looksLatex(picked) ? latexToLinear(picked) : picked;
    if (!text.trim()) {
      this.ed.toast(NEED_SELECTION, 'err');
      return;
    }
    this.insertEquationText(text);
  }

  /** The equation run at the caret as [p, start, end), or null. */
  mathRangeAtCaret() {
    const v = this.ed.view;
    const m = this.model;
    if (!m || !v.caret) return null;
    const c = byteToChar(this.ed.editing.text(v.caret.p), v.caret.ch);
    const r = mathRangeAt(m.deltas(v.caret.p), c);
    return r ? [v.caret.p, r[0], r[1]] : null;
  }

  /** Flips the equation's italic: upright letters read as normal text. */
  normalText() {
    const r = this.mathRangeAtCaret();
    if (!r) {
      this.ed.toast('Đặt con trỏ trong phương trình', 'err');
      return;
    }
    const [p, s, e] = r;
    let at = 0;
    let italic = false;
    for (const run of this.model.deltas(p) ?? []) {
      const n = typeof run.insert === 'string' ? run.insert.length : 0;
      if (n && at + n > s) {
        italic = !!run.attributes?.italic;
        break;
      }
      at += n;
    }
    this.model.formatRange(p, s, e - s, { italic: !italic });
    this.ed.afterCommand();
  }

  align(value) {
    if (this.ed.fmt) this.ed.fmt.setAlign(value === 'left' || value === 'right' ? value : 'center');
  }

  /** Appends a tab and "(n)" to the caret's paragraph, with a right tab stop at the text's edge. */
  numberEquation() {
    const x = this.ed.editing;
    const v = this.ed.view;
    if (!x.ready()) return;
    const p = v.clampPos(v.caret).p;
    const n = nextEquationNumber(v.texts(), this.lastNumber);
    const end = x.text(p).length;
    const label = `\t(${n})`;
    x.insertWithPending(p, end, label);
    this.model.formatRange(p, end, label.length, { math: null, italic: null, font: null });
    this.lastNumber = n;
    x.finishEdit({ p, ch: charToByte(x.text(p), end + label.length) });
    this.ed.fmt.paraAttr('ptab', `add:${textWidth(this.ed.docInfo()?.page)}:right:none`);
  }

  /** A pop-up of rows that each run a command, at the top left of the document. */
  menu(rows) {
    const host = this.ed.view.host;
    const b = host && host.getBoundingClientRect ? host.getBoundingClientRect() : { left: 0, top: 0 };
    showCtx(b.left + 40, b.top + 40, rows);
  }
}

/** The equation commands by id. */
export function equationCommands(ed) {
  const eq = ed.equations || (ed.equations = new Equations(ed));
  const hasModel = (ctx) => !!ctx.model;
  const cmd = (run) => ({ run, enabled: hasModel });
  const structure = cmd((ctx, params) => {
    const s = STRUCTURES.find((k) => k.id === params.kind);
    if (s) eq.insertEquationText(s.text);
    else eq.menu(STRUCTURES.map((k) => ({ label: `${k.name}   ${k.text}`, run: () => ed.run('equation.insertStructure', { kind: k.id }) })));
  });
  return {
    'insert.equation': cmd(() => eq.insertEquationDialog()),
    'equation.inputFormat': cmd((ctx, params) => eq.setInputKind(params.kind ?? params.value)),
    'equation.convert': cmd(() => eq.convertSelectionToEquation()),
    'equation.normalText': cmd(() => eq.normalText()),
    'equation.number': cmd(() => eq.numberEquation()),
    'equation.display': cmd(() => eq.align('center')),
    'equation.justify': cmd((ctx, params) => eq.align(params.value)),
    'equation.insertStructure': structure,
    'equation.structure': structure,
    'equation.insertSymbol': cmd((ctx, params) => {
      if (typeof params.symbol === 'string' && params.symbol) eq.insertEquationText(params.symbol);
      else eq.menu(MATH_SYMBOLS.map((s) => ({ label: s, run: () => ed.run('equation.insertSymbol', { symbol: s }) })));
    }),
  };
}
