// Column letters and the shifting of relative cell references, for the sheet editor's fill and
// paste.

/** Column letters (upper case, A = 1) as a number. */
export function colToNum(letters) {
  let n = 0;
  for (const ch of String(letters ?? '')) n = n * 26 + (ch.charCodeAt(0) - 64);
  return n;
}

/** A column number (from 1) as letters: 1 → A, 27 → AA. */
export function numToCol(n) {
  let s = '';
  for (let k = Math.trunc(n); k > 0; k = Math.floor((k - 1) / 26)) s = String.fromCharCode(65 + ((k - 1) % 26)) + s;
  return s;
}

// A reference: one to three letters and one to seven digits, each optionally fixed by "$", not
// inside a name (no letter, digit, "_" or "$" before it) and not a function call.
const REF = /(?<![A-Za-z0-9_$])(\$?)([A-Za-z]{1,3})(\$?)([0-9]{1,7})(?![0-9(])/g;

/**
 * Moves the relative references of a formula by `dRow` rows and `dCol` columns; "$" parts stay,
 * rows and columns stay at least 1, letters are upper-cased, string literals are not touched.
 * A text that is no formula, or a zero shift, comes back unchanged.
 */
export function shiftFormula(formula, dRow, dCol) {
  const f = String(formula ?? '');
  if (!f.startsWith('=') || (!dRow && !dCol)) return f;
  const shift = (part) => part.replace(REF, (_, cAbs, col, rAbs, row) => {
    const c = cAbs ? colToNum(col.toUpperCase()) : Math.max(1, colToNum(col.toUpperCase()) + dCol);
    const r = rAbs ? Number(row) : Math.max(1, Number(row) + dRow);
    return `${cAbs}${numToCol(c)}${rAbs}${r}`;
  });
  // Outside double quotes only; a doubled quote inside a literal stands for one.
  let out = '';
  let at = 0;
  while (at < f.length) {
    const q = f.indexOf('"', at);
    if (q < 0) {
      out += shift(f.slice(at));
      break;
    }
    out += shift(f.slice(at, q));
    let end = q + 1;
    for (;;) {
      const close = f.indexOf('"', end);
      if (close < 0) {
        end = f.length;
        break;
      }
      if (f[close + 1] === '"') {
        end = close + 2;
        continue;
      }
      end = close + 1;
      break;
    }
    out += f.slice(q, end);
    at = end;
  }
  return out;
}
