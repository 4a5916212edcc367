// engine.wasm under node: a module with no imports whose exports give the same bytes as the
// native build of the same code (tools/wasm-parity).
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';
import { crc32 } from 'node:zlib';
import { fileURLToPath } from 'node:url';

import { Engine, loadModule, runNative } from './engine-wasm.mjs';
import { decodePng } from './png-decode.mjs';
import { makeZip } from './zip-builder.mjs';

const CARLITO = '/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf';
const CARLITO_BOLD = '/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf';
const CARLITO_ITALIC = '/usr/share/fonts/truetype/crosextra/Carlito-Italic.ttf';
const LIBERATION = '/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf';
const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const module = loadModule();

// Inputs of the native tool are files.
const scratch = mkdtempSync(join(tmpdir(), 'zaza-wasm-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
function onDisk(name, bytes) {
  const path = join(scratch, name);
  writeFileSync(path, bytes);
  return path;
}

describe('engine.wasm module', () => {
  test('has no imports and exports memory, the allocator pair and the result buffer', () => {
    assert.deepEqual(WebAssembly.Module.imports(module), []);
    const exported = new Map(WebAssembly.Module.exports(module).map((e) => [e.name, e.kind]));
    for (const [name, kind] of [
      ['memory', 'memory'],
      ['_initialize', 'function'],
      ['zz_alloc', 'function'],
      ['zz_free', 'function'],
      ['zz_result_ptr', 'function'],
      ['zz_result_len', 'function'],
      ['zz_text_png', 'function'],
      ['zz_breaks', 'function'],
      ['zz_font_register', 'function'],
      ['zz_para_png', 'function'],
    ]) {
      assert.equal(exported.get(name), kind, `export ${name}`);
    }
  });

  test('allocations are distinct and writable; memory grows past its initial size', () => {
    const e = new Engine(module);
    const a = e.x.zz_alloc(1000);
    const b = e.x.zz_alloc(1000);
    assert.ok(a > 0 && b > 0 && Math.abs(a - b) >= 1000);
    new Uint8Array(e.x.memory.buffer, a, 1000).fill(0xaa);
    new Uint8Array(e.x.memory.buffer, b, 1000).fill(0x55);
    assert.ok(new Uint8Array(e.x.memory.buffer, a, 1000).every((v) => v === 0xaa));
    e.x.zz_free(a);
    e.x.zz_free(b);
    const grown = e.x.zz_alloc(64 << 20); // past the initial 16 MiB: memory grows in-module
    assert.ok(grown > 0);
    assert.ok(e.memoryBytes > 64 << 20);
    e.x.zz_free(grown);
  });
});

describe('shaping and rasterising text to PNG', () => {
  const cases = [
    { font: CARLITO, size: 48, text: 'Tiếng Việt có dấu — office' },
    { font: CARLITO, size: 13, text: 'Phở, bánh mì và cà phê sữa đá; “ngoặc kép” ﬁ ffi' },
    { font: LIBERATION, size: 32, text: 'Ưu tiên: Ồ, ẫ, ặ, ỵ, Đ — 0123456789 %&@' },
    { font: LIBERATION, size: 7, text: 'nhỏ' },
  ];
  for (const { font, size, text } of cases) {
    test(`${font.split('/').pop()} ${size}px "${text}" equals the native PNG byte for byte`, () => {
      const fontBytes = readFileSync(font);
      const wasm = new Engine(module).call('zz_text_png', fontBytes, text, size);
      assert.ok(wasm.ok, wasm.error);
      assert.deepEqual(wasm.bytes.subarray(0, 8), PNG_SIGNATURE);
      const native = runNative('text-png', font, String(size), text);
      assert.ok(native.ok, native.error);
      assert.equal(wasm.bytes.length, native.bytes.length, 'png size');
      assert.ok(wasm.bytes.equals(native.bytes), 'png bytes differ from the native build');

      // Equal bytes prove nothing if both are blank: the picture must show black text on white
      // and the red underline, and be about as wide as the line at this size.
      const { width, height, pixels } = decodePng(wasm.bytes);
      assert.ok(height >= size && height <= size * 2 + 8, `height ${height}`);
      assert.ok(width > [...text].length * size * 0.25 && width < [...text].length * size, `width ${width}`);
      let grey = 0, red = 0, white = 0;
      for (let i = 0; i < pixels.length; i += 4) {
        const [r, g, b, a] = pixels.subarray(i, i + 4);
        assert.equal(a, 255, 'opaque');
        if (r === 255 && g === 255 && b === 255) white++;
        else if (r === g && g === b) grey++; // black ink, anti-aliased against white
        else if (r > g + 40 && g === b) red++;
      }
      const total = width * height;
      assert.ok(grey > total * 0.05, `ink pixels ${grey} of ${total}`);
      assert.ok(red > 0, 'underline');
      assert.ok(white > total * 0.4, `white pixels ${white} of ${total}`);
    });
  }

  test('bad input is an error value, the same as natively, and the instance stays usable', () => {
    const e = new Engine(module);
    const font = readFileSync(CARLITO);
    const bad = [
      [[Buffer.from('not a font at all'), 'x', 20], 'font has no glyphs'],
      [[new Uint8Array(0), 'x', 20], 'font is empty or too large'],
      [[font, '', 20], 'text is empty'],
      [[font, 'x', 0], 'font size 0 px is out of range'],
      [[font, 'x', 5000], 'font size 5000 px is out of range'],
      [[font, Buffer.from([0x61, 0xc3, 0x28]), 20], 'text is not valid utf-8'],
      [[font, 'x'.repeat(5000), 20], 'text of 5000 bytes is too long'],
      [[font, 'W'.repeat(4000), 1000], 'shaped line of'],
    ];
    for (const [args, message] of bad) {
      const r = e.call('zz_text_png', ...args);
      assert.equal(r.ok, false, message);
      assert.ok(r.error.startsWith(message), `${r.error} / ${message}`);
    }
    const native = runNative('text-png', fileURLToPath(import.meta.url), '20', 'x');
    assert.deepEqual(native, { ok: false, error: 'font has no glyphs' });
    const after = e.call('zz_text_png', font, 'vẫn chạy', 24);
    assert.ok(after.ok, after.error);
    assert.ok(after.bytes.equals(runNative('text-png', CARLITO, '24', 'vẫn chạy').bytes));
  });

  test('repeated calls do not grow memory', () => {
    const e = new Engine(module);
    const font = readFileSync(CARLITO);
    for (let i = 0; i < 3; i++) assert.ok(e.call('zz_text_png', font, 'Tiếng Việt', 40).ok);
    const settled = e.memoryBytes;
    for (let i = 0; i < 40; i++) assert.ok(e.call('zz_text_png', font, 'Tiếng Việt', 40).ok);
    assert.equal(e.memoryBytes, settled);
  });
});

describe('paragraphs through the layout engine to PNG', () => {
  const MARGIN = 60;
  // The page's fonts come from the caller, in this order, on both sides.
  const register = (e, fonts) => {
    let count = 0;
    for (const f of fonts) {
      count = e.x.zz_font_register(...e.put(readFileSync(f)));
      assert.ok(count > 0, `${f}: ${e.result().toString('utf8')}`);
    }
    return count;
  };
  const render = (fonts, family, width) => {
    const e = new Engine(module);
    register(e, fonts);
    return e.call('zz_para_png', family, width);
  };

  // Pixel classes of the picture: dark ink of the black runs, the red run, white paper.
  function inspect(png) {
    const { width, height, pixels } = decodePng(png);
    let dark = 0, red = 0, white = 0, rightmostInk = -1;
    for (let y = 0; y < height; y++) {
      for (let x = 0; x < width; x++) {
        const i = (y * width + x) * 4;
        const [r, g, b, a] = pixels.subarray(i, i + 4);
        assert.equal(a, 255, 'opaque');
        if (r === 255 && g === 255 && b === 255) white++;
        else if (r > g + 40 && Math.abs(g - b) <= 2) red++;
        if (r < 128 && g < 128 && b < 128) {
          dark++;
          // Ink of the lower half: the contents line, whose page number sits at the right margin.
          if (y > height / 2) rightmostInk = Math.max(rightmostInk, x);
        }
      }
    }
    // The contents line is the last line: between its title and its page number lies the
    // leader, a row of dots: ink in a thin band and in many columns.
    const cols = new Set(), rows = new Set();
    for (let y = height - MARGIN - 70; y < height - MARGIN; y++) {
      for (let x = 320; x < width - 140; x++) {
        if (pixels[(y * width + x) * 4] < 200) {
          cols.add(x);
          rows.add(y);
        }
      }
    }
    const leader = { columns: cols.size / Math.max(width - 460, 1), rows: rows.size };
    return { width, height, dark, red, white, rightmostInk, leader };
  }

  const cases = [
    { family: 'Carlito', width: 1200, fonts: [CARLITO, CARLITO_BOLD, CARLITO_ITALIC, LIBERATION] },
    { family: 'Carlito', width: 320, fonts: [CARLITO, CARLITO_BOLD, CARLITO_ITALIC] },
    { family: 'Liberation Sans', width: 700, fonts: [CARLITO, LIBERATION] },
  ];
  for (const { family, width, fonts } of cases) {
    test(`${family} on a page ${width} px wide equals the native PNG byte for byte`, () => {
      const wasm = render(fonts, family, width);
      assert.ok(wasm.ok, wasm.error);
      const native = runNative('para-png', family, String(width), ...fonts);
      assert.ok(native.ok, native.error);
      assert.equal(wasm.bytes.length, native.bytes.length, 'png size');
      assert.ok(wasm.bytes.equals(native.bytes), 'png bytes differ from the native build');

      // 12 pt lines are 50 px tall at 300 px per inch: at least two paragraphs of text, and
      // many more lines when the page is narrow.
      const p = inspect(wasm.bytes);
      assert.equal(p.width, width);
      assert.ok(p.height >= 2 * MARGIN + 2 * 50 && p.height < 2 * MARGIN + 40 * 60, `height ${p.height}`);
      const total = p.width * p.height;
      assert.ok(p.dark > total * 0.01, `ink pixels ${p.dark} of ${total}`);
      assert.ok(p.red > 100, `red run pixels ${p.red}`);
      assert.ok(p.white > total * 0.5, `white pixels ${p.white} of ${total}`);
      assert.ok(p.rightmostInk < width - MARGIN + 3, `ink at x ${p.rightmostInk} crosses the right margin`);
      if (width >= 700) {
        // The tab reaches the right-aligned stop: the page number ends at the margin.
        assert.ok(p.rightmostInk > width - MARGIN - 10, `page number ends at x ${p.rightmostInk}`);
        assert.ok(p.leader.columns > 0.25 && p.leader.rows >= 1 && p.leader.rows <= 4,
          `dot leader: ${JSON.stringify(p.leader)}`);
      }
    });
  }

  test('a narrower page wraps into more lines', () => {
    const fonts = [CARLITO, CARLITO_BOLD, CARLITO_ITALIC];
    const heights = [1200, 700, 320].map((w) => {
      const r = render(fonts, 'Carlito', w);
      assert.ok(r.ok, r.error);
      return decodePng(r.bytes).height;
    });
    assert.ok(heights[0] < heights[1] && heights[1] < heights[2], `heights ${heights}`);
  });

  test('a face registered later is used by later layouts; a file is registered once', () => {
    const e = new Engine(module);
    assert.equal(register(e, [CARLITO]), 1);
    const regularOnly = e.call('zz_para_png', 'Carlito', 700);
    assert.ok(regularOnly.ok, regularOnly.error);
    assert.ok(regularOnly.bytes.equals(runNative('para-png', 'Carlito', '700', CARLITO).bytes));
    assert.equal(register(e, [CARLITO_BOLD]), 2);
    assert.equal(register(e, [CARLITO, CARLITO_BOLD]), 2, 'the same bytes again add nothing');
    const withBold = e.call('zz_para_png', 'Carlito', 700);
    assert.ok(withBold.ok, withBold.error);
    assert.ok(!withBold.bytes.equals(regularOnly.bytes), 'the bold run takes the bold face');
    assert.ok(withBold.bytes.equals(runNative('para-png', 'Carlito', '700', CARLITO, CARLITO_BOLD).bytes));
  });

  test('bad fonts and requests are error values, the same as natively; the instance stays usable', () => {
    const font = readFileSync(CARLITO);
    const e = new Engine(module);
    const fresh = e.call('zz_para_png', 'Carlito', 700);
    assert.deepEqual(fresh, { ok: false, error: 'no font is registered' });
    assert.deepEqual(runNative('para-png', 'Carlito', '700'), fresh);

    const badFonts = [
      ['empty', Buffer.alloc(0), 'font is empty'],
      ['text', Buffer.from('not a font at all, just some words'), 'not a font file'],
      ['truncated', font.subarray(0, 64), 'font has no usable face'],
    ];
    for (const [what, bytes, message] of badFonts) {
      assert.equal(e.x.zz_font_register(...e.put(bytes)), -1, what);
      assert.equal(e.result().toString('utf8'), message, what);
      assert.deepEqual(runNative('para-png', 'Carlito', '700', onDisk(`${what}.ttf`, bytes)), { ok: false, error: message });
    }
    assert.equal(register(e, [CARLITO]), 1, 'refused files were not registered');

    const badRequests = [
      [['Arial', 700], 'font family Arial is not registered'],
      [['', 700], 'font family is empty'],
      [[Buffer.from([0x43, 0xff]), 700], 'font family is not a short utf-8 name'],
      [['x'.repeat(300), 700], 'font family is not a short utf-8 name'],
      [['Carlito', 199], 'page width 199 px is out of range'],
      [['Carlito', 5001], 'page width 5001 px is out of range'],
    ];
    for (const [args, message] of badRequests) {
      assert.deepEqual(e.call('zz_para_png', ...args), { ok: false, error: message });
    }
    assert.deepEqual(runNative('para-png', 'Arial', '700', CARLITO), { ok: false, error: 'font family Arial is not registered' });
    assert.deepEqual(runNative('para-png', 'Carlito', '5001', CARLITO), { ok: false, error: 'page width 5001 px is out of range' });

    const after = e.call('zz_para_png', 'Carlito', 700);
    assert.ok(after.ok, after.error);
    assert.ok(after.bytes.equals(runNative('para-png', 'Carlito', '700', CARLITO).bytes));
  });

  test('repeated layouts do not grow memory', () => {
    const e = new Engine(module);
    register(e, [CARLITO, CARLITO_BOLD, CARLITO_ITALIC]);
    for (let i = 0; i < 3; i++) assert.ok(e.call('zz_para_png', 'Carlito', 900).ok);
    const settled = e.memoryBytes;
    for (let i = 0; i < 20; i++) assert.ok(e.call('zz_para_png', 'Carlito', 900).ok);
    assert.equal(e.memoryBytes, settled);
  });
});

describe('ICU break opportunities with the trimmed data', () => {
  const texts = [
    'Tiếng Việt có dấu — office, 3.14 và 1,000 đồng!',
    'Ở đây: e\u0301 (tổ hợp), 👍🏽 và 🇻🇳; “ngoặc” (a-b) https://x.vn/a?b=c',
    'Xin chào.\nDòng mới\tcó tab   và nhiều khoảng trắng.',
  ];
  test('character, word and line breaks equal the native ones', () => {
    const e = new Engine(module);
    for (const text of texts) {
      for (const kind of [0, 1, 2]) {
        const wasm = e.call('zz_breaks', text, kind);
        assert.ok(wasm.ok, wasm.error);
        const native = runNative('breaks', text, String(kind));
        assert.ok(native.ok, native.error);
        assert.equal(wasm.bytes.toString('utf8'), native.bytes.toString('utf8'), `kind ${kind}: ${text}`);
      }
    }
    // A line may break after "Tiếng " (byte 7), not inside the word; the text ends in a break.
    const lines = e.call('zz_breaks', texts[0], 2).bytes.toString('utf8').trim().split('\n');
    assert.equal(lines[0].split(' ')[0], String(Buffer.byteLength('Tiếng ')));
    assert.equal(lines.at(-1).split(' ')[0], String(Buffer.byteLength(texts[0])));
  });

  test('bad input is an error value', () => {
    const e = new Engine(module);
    assert.deepEqual(e.call('zz_breaks', Buffer.from([0xff, 0x41]), 2), { ok: false, error: 'text is not valid utf-8' });
    assert.deepEqual(e.call('zz_breaks', 'x', 7), { ok: false, error: 'unknown break kind 7' });
  });
});

// A package like a word-processing document: stored and deflated parts, a folder, a UTF-8 name.
const DOCUMENT_XML = `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">
  <!-- tiêu đề -->
  <w:body><w:p w:rsidR="00A1"><w:r><w:t xml:space="preserve">Tiếng Việt &amp; &#x1EA1;&#7841; &lt;ok&gt; </w:t></w:r></w:p>
    <w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:t><![CDATA[a < b && c]]></w:t></w:r></w:p>
    <?zaza note?><w:sectPr w:rsidR='00B2' w:title="&quot;x&quot;"/></w:body>
</w:document>
`;
const MEDIA = Buffer.from(Array.from({ length: 100000 }, (_, i) => (i * 7919) % 251 & (i % 3 ? 0xff : 0x0f)));
const ENTRIES = [
  { name: '[Content_Types].xml', data: '<?xml version="1.0"?><Types/>', deflate: false },
  { name: 'word/document.xml', data: DOCUMENT_XML, deflate: true },
  { name: 'docProps/', data: '', deflate: false },
  { name: 'word/media/ảnh 1.bin', data: MEDIA, deflate: true },
];
const ZIP = makeZip(ENTRIES);

describe('ZIP reading', () => {
  const zipPath = onDisk('package.zip', ZIP);

  test('the entry table equals the native one and what was written', () => {
    const wasm = new Engine(module).call('zz_zip_entries', ZIP);
    assert.ok(wasm.ok, wasm.error);
    assert.ok(wasm.bytes.equals(runNative('zip-entries', zipPath).bytes));
    const expected = ENTRIES.map((e) => {
      const data = Buffer.from(e.data);
      const crc = crc32(data).toString(16).padStart(8, '0');
      return `${e.name}\t${e.deflate ? 8 : 0}\t${data.length}\t${crc}\n`;
    }).join('');
    assert.equal(wasm.bytes.toString('utf8'), expected);
  });

  test('every entry reads back as written, the same as natively', () => {
    const e = new Engine(module);
    for (const entry of ENTRIES) {
      const wasm = e.call('zz_zip_read', ZIP, entry.name);
      assert.ok(wasm.ok, `${entry.name}: ${wasm.error}`);
      assert.ok(wasm.bytes.equals(Buffer.from(entry.data)), entry.name);
      assert.ok(wasm.bytes.equals(runNative('zip-read', zipPath, entry.name).bytes), entry.name);
    }
  });

  test('damaged archives and missing entries are errors, worded as natively', () => {
    const e = new Engine(module);
    const flipped = Buffer.from(ZIP);
    const docAt = ZIP.indexOf('word/document.xml') + 'word/document.xml'.length;
    flipped[docAt + 10] ^= 0x55; // inside the deflated document
    const cases = [
      ['truncated', ZIP.subarray(0, ZIP.length - 30), 'word/document.xml'],
      ['empty', Buffer.alloc(0), 'word/document.xml'],
      ['not a zip', Buffer.from('PK\x03\x04 but nothing else of an archive'), 'a'],
      ['corrupt data', flipped, 'word/document.xml'],
      ['missing entry', ZIP, 'word/styles.xml'],
    ];
    for (const [what, bytes, name] of cases) {
      const wasm = e.call('zz_zip_read', bytes, name);
      assert.equal(wasm.ok, false, what);
      assert.ok(wasm.error.length > 0, what);
      assert.deepEqual(runNative('zip-read', onDisk(`${what}.zip`, bytes), name), wasm, what);
    }
    assert.ok(e.call('zz_zip_read', ZIP, 'word/document.xml').ok, 'usable after errors');
  });
});

describe('XML pull reading', () => {
  const docPath = onDisk('document.xml', DOCUMENT_XML);

  test('the event trace equals the native one in both modes', () => {
    const e = new Engine(module);
    for (const mode of ['strict', 'lenient']) {
      const wasm = e.call('zz_xml_events', DOCUMENT_XML, mode === 'lenient' ? 1 : 0);
      assert.ok(wasm.ok, wasm.error);
      assert.ok(wasm.bytes.equals(runNative('xml-events', docPath, mode).bytes), mode);
    }
    const lines = e.call('zz_xml_events', DOCUMENT_XML, 0).bytes.toString('utf8').split('\n');
    const bytes = Buffer.from(DOCUMENT_XML);
    const declEnd = bytes.indexOf('?>') + 2;
    const amp = bytes.indexOf('&amp;');
    assert.ok(lines[0].startsWith(`decl 0 ${declEnd} `), lines[0]);
    assert.ok(lines.includes(`ref ${amp} ${amp + 5} amp`), 'span of &amp; in bytes');
    assert.ok(lines.some((l) => l.startsWith('empty ') && l.includes('w:title="x"')));
    assert.ok(lines.some((l) => l.startsWith('cdata ')));
  });

  test('malformed XML stops with the same error as natively', () => {
    const e = new Engine(module);
    const cases = [
      ['unclosed', '<a><b>text</b>', 'strict'],
      ['mismatched', '<a><b></a>', 'strict'],
      ['broken tag', '<a>< b/></a>', 'lenient'],
      ['bad reference', '<a>&#xZZ;</a>', 'strict'],
      ['end without start', '</a>', 'lenient'],
    ];
    for (const [what, xml, mode] of cases) {
      const wasm = e.call('zz_xml_events', xml, mode === 'lenient' ? 1 : 0);
      assert.equal(wasm.ok, false, what);
      assert.match(wasm.error, / at byte \d+$/, what);
      assert.deepEqual(runNative('xml-events', onDisk(`${what}.xml`, xml), mode), wasm, what);
    }
  });
});
