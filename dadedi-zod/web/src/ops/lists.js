// List labels: the number of each numbered paragraph formatted by its level's definition, as
// the editor writes them at the start of list paragraphs.

const ROMAN = [[1000, 'm'], [900, 'cm'], [500, 'd'], [400, 'cd'], [100, 'c'], [90, 'xc'], [50, 'l'], [40, 'xl'],
  [10, 'x'], [9, 'ix'], [5, 'v'], [4, 'iv'], [1, 'i']];

function roman(n) {
  let out = '';
  let left = n;
  for (const [v, s] of ROMAN) {
    while (left >= v) {
      out += s;
      left -= v;
    }
  }
  return out;
}

/**
 * A list number in a level's format: letters (a … z, aa … zz, …), Roman numerals, or decimal for
 * every other format. Numbers below 1 have no letter or numeral and stay decimal.
 */
export function formatNumLabel(n, fmt) {
  if (!(n >= 1)) return String(n);
  switch (fmt) {
    case 'lowerLetter':
    case 'upperLetter': {
      const s = String.fromCharCode(97 + ((n - 1) % 26)).repeat(Math.floor((n - 1) / 26) + 1);
      return fmt === 'upperLetter' ? s.toUpperCase() : s;
    }
    case 'lowerRoman':
      return roman(n);
    case 'upperRoman':
      return roman(n).toUpperCase();
    default:
      return String(n);
  }
}

/**
 * The labels of numbered paragraphs, counting per list and level in document order; a deeper
 * level starts again after a shallower one. Bullets and paragraphs without a definition get null.
 * @param {Array<[number, string|number, number]>} numpara [paragraph, numId, level] in order
 * @param {Object<string, {fmt: string, text: string, start: number}>} defs by "numId/level"
 * @returns {Map<number, string|null>} paragraph → label (ending in a TAB) or null
 */
export function computeLabels(numpara, defs) {
  const counters = new Map(); // numId → counters by level
  const labels = new Map();
  for (const entry of numpara ?? []) {
    if (!Array.isArray(entry)) continue;
    const [p, numId, level] = entry;
    const def = defs?.[`${numId}/${level}`];
    if (!def || def.fmt === 'bullet') {
      labels.set(p, null);
      continue;
    }
    if (!counters.has(numId)) counters.set(numId, []);
    const c = counters.get(numId);
    const start = Number.isFinite(Number(def.start)) ? Number(def.start) : 1;
    c[level] = (c[level] ?? start - 1) + 1;
    c.length = level + 1;
    const text = String(def.text ?? '').replace(/%(\d)/g, (_, d) => {
      const l = Number(d) - 1;
      return formatNumLabel(c[l] ?? 1, defs?.[`${numId}/${l}`]?.fmt ?? 'decimal');
    });
    labels.set(p, `${text}\t`);
  }
  return labels;
}
