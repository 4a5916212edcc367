// What pasted content becomes: paragraphs of runs, each run a text with bold, italic, underline
// and link marks. HTML is walked for its text and those marks only, so no markup of the
// clipboard ever reaches the page; plain text that reads as Markdown gets the same marks.

const SKIP = new Set(['STYLE', 'SCRIPT', 'HEAD', 'TEMPLATE', 'NOSCRIPT']);
const BLOCKS = new Set(['P', 'DIV', 'LI', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'TR', 'SECTION', 'ARTICLE',
  'BLOCKQUOTE', 'UL', 'OL', 'TABLE', 'PRE']);

/** The marks an element adds to those it inherits. */
function marksOf(el, up) {
  const m = { ...up };
  const name = el.nodeName.toUpperCase();
  const st = el.style || {};
  const weight = String(st.fontWeight || '').trim();
  if ((name === 'B' || name === 'STRONG') && weight !== 'normal' && weight !== '400') m.bold = true;
  if (weight === 'bold' || (/^\d+$/.test(weight) && Number(weight) >= 600)) m.bold = true;
  else if (weight === 'normal' || weight === '400') m.bold = false;
  if (name === 'I' || name === 'EM' || String(st.fontStyle || '') === 'italic') m.italic = true;
  const deco = `${st.textDecoration || ''} ${st.textDecorationLine || ''}`;
  if (name === 'U' || deco.includes('underline')) m.underline = true;
  if (name === 'A') m.link = true;
  return m;
}

/**
 * Walks parsed HTML (a body element or any node with childNodes) into paragraphs of runs.
 * Text nodes have white space collapsed; BR and block elements begin paragraphs.
 */
export function walkHtml(root) {
  const paras = [];
  let cur = [];
  const begin = () => {
    if (cur.length) {
      paras.push(cur);
      cur = [];
    }
  };
  const walk = (node, marks) => {
    for (const n of node.childNodes || []) {
      if (n.nodeType === 3) {
        const text = String(n.nodeValue ?? n.data ?? '').replace(/\s+/g, ' ');
        if (text.trim() || (cur.length && text)) cur.push({ text, ...marks });
      } else if (n.nodeType === 1) {
        const name = n.nodeName.toUpperCase();
        if (SKIP.has(name)) continue;
        if (name === 'BR') {
          paras.push(cur);
          cur = [];
          continue;
        }
        const block = BLOCKS.has(name);
        if (block) begin();
        walk(n, marksOf(n, marks));
        if (block) begin();
      }
    }
  };
  walk(root, {});
  begin();
  return paras.map((runs) => runs.filter((r) => r.text)).filter((runs) => runs.some((r) => r.text.trim()));
}

/** HTML text to paragraphs; [] when it does not parse or holds no text. */
export function htmlToParas(html, parse = (s) => new DOMParser().parseFromString(s, 'text/html')) {
  try {
    const doc = parse(String(html || ''));
    return doc && doc.body ? walkHtml(doc.body) : [];
  } catch {
    return [];
  }
}

const MD_LINE = /^(#{1,6}\s|\s*[-*+]\s|\d+\.\s)/;
const MD_INLINE = /\*\*|__|`[^`]*`/;

/** Plain text read as Markdown: paragraphs of runs, or null when it shows no Markdown signs. */
export function mdToParas(text) {
  const lines = String(text || '').replace(/\r\n?/g, '\n').split('\n');
  if (!lines.some((l) => MD_LINE.test(l) || MD_INLINE.test(l))) return null;
  const paras = [];
  for (const line of lines) {
    if (!line.trim()) continue;
    const body = line.replace(/^#{1,6}\s+/, '').replace(/^\s*[-*+]\s+/, '').replace(/^\d+\.\s+/, '');
    const runs = mdInline(body);
    if (runs.length) paras.push(runs);
  }
  return paras;
}

const INLINE = [
  [/^\*\*\*(.+?)\*\*\*/, { bold: true, italic: true }],
  [/^___(.+?)___/, { bold: true, italic: true }],
  [/^\*\*(.+?)\*\*/, { bold: true }],
  [/^__(.+?)__/, { bold: true }],
  [/^\*(.+?)\*/, { italic: true }],
  [/^_(.+?)_/, { italic: true }],
  [/^`([^`]*)`/, {}],
  [/^\[([^\]]*)\]\(([^)]*)\)/, { underline: true, link: true }],
];

/** Inline Markdown of one line, scanned left to right. */
export function mdInline(s) {
  const runs = [];
  let plain = '';
  const flush = () => {
    if (plain) runs.push({ text: plain });
    plain = '';
  };
  let i = 0;
  outer: while (i < s.length) {
    const rest = s.slice(i);
    for (const [re, marks] of INLINE) {
      const m = re.exec(rest);
      if (m) {
        flush();
        if (m[1]) runs.push({ text: m[1], ...marks });
        i += m[0].length;
        continue outer;
      }
    }
    plain += s[i];
    i++;
  }
  flush();
  return runs;
}
