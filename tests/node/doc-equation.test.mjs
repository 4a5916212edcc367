// Equations: the LaTeX converter, the symbol tables, the equation run at a position and equation
// numbering.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { latexToLinear, LATEX_SYMBOLS, MATH_SYMBOLS, STRUCTURES, looksLatex, mathRangeAt, nextEquationNumber, textWidth,
  equationFromInput } from '../../dadedi-zod/web/src/doc/equation.js';

const FA = '\u2061';

describe('LaTeX to the linear notation', () => {
  test('fractions, roots, scripts, delimiters, names and the rest', () => {
    for (const [latex, linear] of [
      ['\\frac{1}{2}', '1/2'],
      ['\\frac{a+b}{c}', '(a+b)/c'],
      ['x^{10}', 'x^(10)'],
      ['\\sqrt[3]{x}', '∛x'],
      ['\\sqrt[4]{x+1}', '∜(x+1)'],
      ['\\sqrt [5] {y}', '√y'],
      ['\\sqrt{b^2-4ac}', '√(b^2-4ac)'],
      ['\\left(x\\right)', '(x)'],
      ['\\foo + 1', '\\foo + 1'],
      ['$x_i$', 'x_i'],
      ['$$a \\cdot b$$', 'a · b'],
      ['\\dfrac12', '1/2'],
      ['\\tfrac{\\alpha}{\\beta}', 'α/β'],
      ['x^\\alpha', 'x^α'],
      ['e^{i\\pi}', 'e^(iπ)'],
      ['\\sin x + \\lim_{n \\to \\infty} a_n', `sin${FA} x + lim_(n → ∞) a_n`],
      ['\\{a\\}', '{a}'],
      ['{a}{b}', 'ab'],
      ['\\frac{1}{\\frac{2}{3}}', '1/(2/3)'],
      ['x^{2', 'x^2'],
      ['x^{ab', 'x^(ab)'],
      ['\\frac{a}', 'a/'],
      ['  a \t\n  b  ', 'a b'],
      ['x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}', 'x = (-b ± √(b^2 - 4ac))/(2a)'],
      ['\\x', 'x'],
      ['\\', '\\'],
      ['', ''],
    ]) assert.equal(latexToLinear(latex), linear, latex);
  });

  test('the name table: 77 names, functions marked as applied, limits as plain words', () => {
    assert.equal(LATEX_SYMBOLS.size, 77);
    for (const f of ['sin', 'cos', 'tan', 'log', 'ln', 'exp']) assert.equal(LATEX_SYMBOLS.get(f), f + FA);
    for (const f of ['lim', 'max', 'min']) assert.equal(LATEX_SYMBOLS.get(f), f);
    for (const [name, sym] of [['varepsilon', 'ε'], ['neq', '≠'], ['Leftrightarrow', '⇔'], ['degree', '°'], ['in', '∈']]) {
      assert.equal(LATEX_SYMBOLS.get(name), sym);
    }
    assert.equal(MATH_SYMBOLS.length, 72);
    assert.deepEqual([MATH_SYMBOLS[0], MATH_SYMBOLS[42], MATH_SYMBOLS.at(-1)], ['±', 'α', '°']);
    assert.deepEqual(STRUCTURES.map((s) => s.id), ['fraction', 'script', 'subscript', 'radical', 'integral', 'largeOp',
      'bracket', 'function', 'accent', 'limit', 'operator', 'matrix']);
  });

  test('what reads as LaTeX, and the dialog input of each kind', () => {
    for (const [text, latex] of [['\\alpha', true], ['$x$', true], ['a/b', false], ['\\ ', false], ['x\\1', false]]) {
      assert.equal(looksLatex(text), latex, text);
    }
    assert.equal(equationFromInput('latex', '\\frac{a}{b}'), 'a/b');
    assert.equal(equationFromInput('linear', '  \\frac{a}{b} '), '\\frac{a}{b}');
    assert.equal(equationFromInput('linear', '   '), '');
  });
});

describe('equations in the text', () => {
  const M = { math: 1, italic: true };
  const runs = [{ insert: 'Có ' }, { insert: 'x^2', attributes: M }, { insert: '+1', attributes: { ...M, italic: false } },
    { insert: ' và ' }, { insert: 'y', attributes: M }];
  test('the equation run at a character offset, its ends included', () => {
    for (const [c, range] of [[0, null], [2, null], [3, [3, 8]], [5, [3, 8]], [8, [3, 8]], [9, null], [12, [12, 13]], [13, [12, 13]]]) {
      assert.deepEqual(mathRangeAt(runs, c), range, String(c));
    }
    assert.equal(mathRangeAt([], 0), null);
  });

  test('numbering continues from the largest number given or found at a paragraph end', () => {
    for (const [texts, last, next] of [
      [['a', 'b'], 0, 1],
      [['E=mc^2\t(4)', 'x\t(2)'], 0, 5],
      [['E=mc^2\t(4)'], 7, 8],
      [['(9) not at the end\tx', 'x (3)', 'x\t(3) '], 0, 1],
    ]) assert.equal(nextEquationNumber(texts, last), next, JSON.stringify(texts));
  });

  test('the text width for the number\'s tab stop', () => {
    assert.equal(textWidth({ w: 2480, ml: 354, mr: 236 }), 1890);
    for (const page of [null, undefined, {}, { w: 100, ml: 80, mr: 80 }]) assert.equal(textWidth(page), 1950);
  });
});
