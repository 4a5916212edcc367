// The user-interface fonts the page ships: every family covers each Vietnamese letter with every
// tone mark, both cases, đ/Đ and the đồng sign "₫" across its Vietnamese and Latin files. The
// faces are read by fontTools (Debian python3-fonttools with python3-brotli for WOFF2).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readdirSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const fontsDir = path.join(process.env.ZAZA_BUILD_DIR || path.join(root, 'build'), 'web/public/fonts');

const vowels = 'aăâeêioôơuưy';
const tones = ['', '\u0300', '\u0301', '\u0309', '\u0303', '\u0323'];
const letters = new Set(['đ', 'Đ', '₫']);
for (const v of vowels) for (const t of tones) {
  const c = (v + t).normalize('NFC');
  letters.add(c);
  letters.add(c.toUpperCase());
}

test('each shipped font family covers Vietnamese with all tone marks and ₫', () => {
  const files = readdirSync(fontsDir).filter((f) => f.endsWith('.woff2'));
  // family-weight-style → its files (the Vietnamese and the Latin subset)
  const faces = new Map();
  for (const f of files) {
    const key = f.replace(/-(vietnamese|latin)-/, '-');
    faces.set(key, [...(faces.get(key) || []), path.join(fontsDir, f)]);
  }
  assert.ok(faces.size >= 11, `faces: ${[...faces.keys()]}`);
  const py = `
import sys, json
from fontTools.ttLib import TTFont
out = {}
for group in json.loads(sys.argv[1]):
    cps = set()
    for f in group[1]:
        cps |= set(TTFont(f).getBestCmap().keys())
    out[group[0]] = sorted(cps)
print(json.dumps(out))
`;
  const r = spawnSync('/usr/bin/python3', ['-c', py, JSON.stringify([...faces])], { encoding: 'utf8', maxBuffer: 1 << 26 });
  assert.equal(r.status, 0, r.stderr);
  const cmaps = JSON.parse(r.stdout);
  for (const [face, cps] of Object.entries(cmaps)) {
    const have = new Set(cps);
    const missing = [...letters].filter((c) => !have.has(c.codePointAt(0)));
    assert.deepEqual(missing, [], face);
  }
  assert.equal(letters.size, 12 * 6 * 2 + 3);
});

test('the style sheet sends every Vietnamese letter to a file of its face', async () => {
  const { readFileSync } = await import('node:fs');
  const css = readFileSync(path.join(root, 'dadedi-zod/web/public/client.css'), 'utf8');
  const faces = new Map();
  for (const m of css.matchAll(/@font-face\s*\{([^}]*)\}/g)) {
    const rule = m[1];
    const get = (prop) => (new RegExp(`${prop}:\\s*([^;]+);`).exec(rule) || [])[1];
    const key = `${get('font-family')} ${get('font-weight')} ${get('font-style')}`;
    assert.match(get('src'), /^url\(\/public\/fonts\/[a-z0-9-]+\.woff2\)/, key);
    assert.equal(get('font-display'), 'swap', key);
    const ranges = get('unicode-range').split(',').map((r) => {
      const [a, b] = r.trim().slice(2).split('-');
      return [parseInt(a, 16), parseInt(b || a, 16)];
    });
    faces.set(key, [...(faces.get(key) || []), ...ranges]);
  }
  assert.equal(faces.size, 11);
  for (const [face, ranges] of faces) {
    const missing = [...letters].filter((c) => {
      const cp = c.codePointAt(0);
      return !ranges.some(([a, b]) => cp >= a && cp <= b);
    });
    assert.deepEqual(missing, [], face);
  }
});
