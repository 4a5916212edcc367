// engine.wasm under node, loaded as the engine worker loads it: its exports are the engine
// worker's interface, a document's pages equal the native engine's pixels byte for byte, and bad
// input is refused without harming the instance.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, test } from 'node:test';

import { applyBoxSplices, applyMetaDelta } from '../../dadedi-zod/web/src/engine/metadelta.js';
import { encodeCalcRequest } from '../../dadedi-zod/web/src/engine/protocol.js';
import { ROOT, exportSignatures, makeDocx, newEngine, readRaster, runNative, wasmBytes } from './engine-wasm.mjs';
import { makeZip } from './zip-builder.mjs';

const I = 'i32';
const fn = (params, results) => ({ kind: 'function', params, results });
const getter = fn([], [I]);
const reserve = fn([I], [I]);

// The interface of the engine worker: every export with its type.
const INTERFACE = {
  memory: { kind: 'memory' },
  __data_end: { kind: 'global' },
  __heap_base: { kind: 'global' },
  font_in_reserve: reserve,
  font_commit: fn([I], [I]),
  doc_in_reserve: reserve,
  ops_in_reserve: reserve,
  doc_set_view: fn([I, I], []),
  doc_render: fn([I, I], [I]),
  doc_meta_since: fn([I, I], []),
  meta_ptr: getter,
  meta_len: getter,
  page_prepare: fn([I, I], [I]),
  page_prepare_band: fn([I, I, 'i64'], [I]),
  page_prepare_band_seen: fn([I, I, 'i64', I, I], [I]),
  page_finish_band: getter,
  page_rest_rows: getter,
  page_out_ptr: getter,
  page_out_len: getter,
  page_out_w: getter,
  page_out_h: getter,
  page_out_y: getter,
  page_out_key: fn([], ['i64']),
  page_cache_count: getter,
  page_cache_max: getter,
  deck_in_reserve: reserve,
  deck_render: fn([I], [I]),
  slide_prepare: fn([I, I], [I]),
  slide_out_ptr: getter,
  slide_out_len: getter,
  slide_out_w: getter,
  slide_out_h: getter,
  slide_meta_ptr: getter,
  slide_meta_len: getter,
  sheet_in_reserve: reserve,
  sheet_parse: fn([I], [I]),
  sheet_extent: fn([I], [I]),
  sheet_tile: fn([I, I, I, I, I], [I]),
  sheet_out_ptr: getter,
  sheet_out_len: getter,
  sheet_out_w: getter,
  sheet_out_h: getter,
  sheet_meta_ptr: getter,
  sheet_meta_len: getter,
  sheet_tile_json_ptr: getter,
  sheet_tile_json_len: getter,
  chart_in_reserve: reserve,
  chart_render: fn([I, I, I], [I]),
  chart_out_ptr: getter,
  chart_out_len: getter,
  chart_out_w: getter,
  chart_out_h: getter,
  calc_in_reserve: reserve,
  calc_table: fn([I], []),
  calc_out_ptr: getter,
  calc_out_len: getter,
  render_wasm: fn(['f32'], []),
  out_ptr: getter,
  out_len: getter,
  out_w: getter,
  out_h: getter,
  out_hash: fn([], ['i64']),
  // The model family: the collaborative document of the page.
  model_in_reserve: reserve,
  model_out_ptr: getter,
  model_out_len: getter,
  model_new: fn(['f64'], []),
  model_seed: fn([I], [I]),
  model_insert: fn([I, I, I], [I]),
  model_delete: fn([I, I, I], [I]),
  model_split: fn([I, I], [I]),
  model_join: fn([I], [I]),
  model_clear: fn([I], [I]),
  model_delete_across: fn([I, I, I, I], [I]),
  model_set_text: fn([I, I], [I]),
  model_replace_text: fn([I, I, I, I], [I]),
  model_format: fn([I, I, I, I], [I]),
  model_renumber: fn([I, I, I], [I]),
  model_table_op: fn([I], [I]),
  model_undo: getter,
  model_redo: getter,
  model_undo_clear: getter,
  model_set_now: fn(['f64'], []),
  model_apply: fn([I], [I]),
  model_snapshot: getter,
  model_deltas: fn([I], [I]),
  model_node_id: fn([I], [I]),
  model_index_of_id: fn([I], [I]),
  model_resolve_anchor: fn([I], [I]),
  model_tblops: getter,
  model_encode_state: getter,
  model_len: getter,
  model_state_vector: getter,
  model_encode_diff: fn([I], [I]),
};
// Families whose engine is not built yet: left out of the module until it lands.
const PENDING = {};

const scratch = mkdtempSync(join(tmpdir(), 'zaza-engine-'));
after(() => rmSync(scratch, { recursive: true, force: true }));
function onDisk(name, data) {
  const path = join(scratch, name);
  writeFileSync(path, data);
  return path;
}

// Renders a document in an engine; answers the page count and the parsed meta.
function render(e, doc, ops = '', view = [0, 0]) {
  e.x.doc_set_view(view[0], view[1]);
  const n = e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new TextEncoder().encode(ops)));
  return { n, meta: JSON.parse(e.text('meta_ptr', 'meta_len')) };
}

function page(e, i, scale = 1000) {
  if (!e.x.page_prepare(i, scale)) return null;
  return e.raster('page_out');
}

const FIXTURES = [
  'tests/fixtures/docx/lo_agenda_template.docx',
  'tests/fixtures/docx/lo_business_letter_template.docx',
  'tests/fixtures/docx/lo_page_and_section_breaks.docx',
  'tests/fixtures/edit/para_and_table.docx',
  'tests/fixtures/edit/merged_cell.docx',
].map((p) => join(ROOT, p));

const run = (t) => `<w:r><w:rPr><w:rFonts w:ascii="Liberation Serif" w:hAnsi="Liberation Serif"/><w:sz w:val="24"/></w:rPr><w:t xml:space="preserve">${t}</w:t></w:r>`;
const SECT = (cols) => `<w:sectPr><w:type w:val="continuous"/>${cols}<w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="1134" w:bottom="1134" w:left="1134" w:header="708" w:footer="708" w:gutter="0"/></w:sectPr>`;
// A package whose main part holds the body XML `body`.
function bodyDocx(body) {
  const W = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main';
  return makeZip([
    { name: '[Content_Types].xml', data: '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>' },
    { name: '_rels/.rels', data: '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>' },
    { name: 'word/document.xml', data: `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="${W}"><w:body>${body}</w:body></w:document>` },
  ]);
}
// A three-column section holding `middle` (a paragraph or a table too tall for a column: broken
// between the columns and on over the next page), with a paragraph before and after it.
function columnDocx(middle) {
  return bodyDocx(`<w:p>${run('Đoạn trước các cột.')}</w:p><w:p><w:pPr>${SECT('')}</w:pPr></w:p>` +
    `${middle}<w:p><w:pPr>${SECT('<w:cols w:num="3" w:space="425"/>')}</w:pPr></w:p>` +
    `<w:p>${run('Đoạn sau các cột.')}</w:p>${SECT('')}`);
}
const tallParagraph = () => `<w:p>${run(Array.from({ length: 1400 }, (_, k) => `từ${k}`).join(' '))}</w:p>`;
// 400 rows of two bordered cells under a repeated header row.
function tallTable() {
  const cell = (t) => `<w:tc><w:tcPr><w:tcW w:w="1417" w:type="dxa"/></w:tcPr><w:p>${run(t)}</w:p></w:tc>`;
  const border = (side) => `<w:${side} w:val="single" w:sz="4" w:space="0" w:color="000000"/>`;
  const head = '<w:tr><w:trPr><w:tblHeader/></w:trPr>' + cell('Tên') + cell('Giá') + '</w:tr>';
  const rows = Array.from({ length: 400 }, (_, k) => `<w:tr>${cell(`dòng${k}`)}${cell(`giá${k}`)}</w:tr>`).join('');
  const borders = ['top', 'left', 'bottom', 'right', 'insideH', 'insideV'].map(border).join('');
  return `<w:tbl><w:tblPr><w:tblW w:w="2834" w:type="dxa"/><w:tblBorders>${borders}</w:tblBorders></w:tblPr>` +
    `<w:tblGrid><w:gridCol w:w="1417"/><w:gridCol w:w="1417"/></w:tblGrid>${head}${rows}</w:tbl>`;
}

describe('engine.wasm interface', () => {
  test('no imports; the exports are the interface less the pending families, with their types', () => {
    const bytes = wasmBytes();
    assert.deepEqual(WebAssembly.Module.imports(new WebAssembly.Module(bytes)), []);
    const got = exportSignatures(bytes);
    const pending = new Set(Object.values(PENDING).flat());
    const want = Object.entries(INTERFACE).filter(([name]) => !pending.has(name));
    assert.deepEqual([...got.keys()].sort(), want.map(([name]) => name).sort());
    for (const [name, sig] of want) assert.deepEqual(got.get(name), sig, name);
    // The interface has 90 functions: 83, the three that bring only the changed rows of a page, the
    // one that asks for a render's meta against the one before, and the three that split a tall
    // band at the rows on screen.
    assert.equal(Object.values(INTERFACE).filter((s) => s.kind === 'function').length, 90);
  });

  test('an instance needs no call before use: it registers fonts straight away', () => {
    const e = newEngine({ fonts: false });
    assert.equal(e.addFont(readFileSync('/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf')), 1);
    assert.equal(e.addFont(readFileSync('/usr/share/fonts/truetype/crosextra/Carlito-Regular.ttf')), 1, 'same file once');
    assert.equal(e.addFont(readFileSync('/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf')), 2);
    assert.equal(e.addFont(Buffer.from('not a font')), 0);
    assert.equal(e.addFont(new Uint8Array(0)), 0);
    assert.equal(e.x.page_cache_max(), 16);
  });
});

describe('documents: the module paints the native engine\'s pixels', () => {
  // Each fixture through the module, page by page, against the native session's way of painting
  // the same page (load, replay, paginate, paint) with the same fonts.
  const MADE = { 'columns/tall paragraph': tallParagraph, 'columns/tall table': tallTable };
  for (const fixture of [...FIXTURES, ...Object.keys(MADE)]) {
    test(fixture.split('/').slice(-2).join('/'), () => {
      const made = MADE[fixture];
      const path = made ? onDisk(`${fixture.replace(/\W+/g, '-')}.docx`, columnDocx(made())) : fixture;
      const e = newEngine();
      const doc = readFileSync(path);
      const { n, meta } = render(e, doc);
      assert.ok(n >= 1, JSON.stringify(meta).slice(0, 200));
      assert.equal(meta.dims.length, n);
      const pages = [...new Set([0, n - 1])];
      for (const i of pages) {
        const wasm = page(e, i);
        assert.ok(wasm, `page ${i}`);
        const native = runNative('session-page', path, '-', String(i));
        assert.ok(native.ok, native.error);
        const ref = readRaster(native.bytes);
        assert.deepEqual([wasm.w, wasm.h], [ref.w, ref.h]);
        assert.ok(Buffer.from(wasm.rgba).equals(ref.rgba), `page ${i} pixels differ from the native engine`);
        // Equal pixels prove nothing if both are blank.
        let ink = 0;
        for (let k = 0; k < wasm.rgba.length; k += 4) if (wasm.rgba[k] < 128) ink++;
        if (i === 0) assert.ok(ink > 500, `page ${i} has ${ink} dark pixels`);
      }
    });
  }

  test('after ops and at a screen scale, the module equals the native build of the same exports', () => {
    const path = FIXTURES[3];
    const opsPath = onDisk('ops.tsv', 'ins\t0\t0\tĐã sửa: \n');
    const e = newEngine();
    const { n, meta } = render(e, readFileSync(path), 'ins\t0\t0\tĐã sửa: \n');
    assert.ok(n >= 1);
    assert.ok(meta.text[0].startsWith('Đã sửa: '), meta.text[0]);
    for (const scale of [1000, 242]) {
      const wasm = page(e, 0, scale);
      const native = runNative('page', path, opsPath, '0', String(scale), '0', '0');
      assert.ok(native.ok, native.error);
      const ref = readRaster(native.bytes);
      assert.deepEqual([wasm.w, wasm.h], [ref.w, ref.h], `scale ${scale}`);
      assert.ok(Buffer.from(wasm.rgba).equals(ref.rgba), `scale ${scale}: pixels differ`);
    }
    const session = readRaster(runNative('session-page', path, opsPath, '0').bytes);
    assert.ok(Buffer.from(page(e, 0, 1000).rgba).equals(session.rgba), 'the edited page as the session paints it');
    const nativeMeta = runNative('meta', path, opsPath, '0', '0');
    assert.ok(nativeMeta.ok, nativeMeta.error);
    assert.deepEqual(meta, JSON.parse(nativeMeta.bytes.toString('utf8')));
  });
});

describe('the render meta', () => {
  test('describes the page, fonts, tables and texts of the document as edited', () => {
    const e = newEngine();
    const { n, meta } = render(e, makeDocx(), 'ins\t1\t0\tthêm \n');
    assert.equal(n, 1);
    assert.deepEqual(Object.keys(meta), ['page', 'font', 'dims', 'fonts', 'runfonts', 'tblinfo', 'tblcells', 'numpara',
      'numdefs', 'heads', 'imgalts', 'notes', 'gfull', 'gpages', 'geom', 'text']);
    assert.equal(meta.page.w, 2480);
    assert.equal(meta.page.h, 3508);
    assert.ok(Math.abs(meta.page.ml - 1134 * 0.20833333) < 0.5, `ml ${meta.page.ml}`);
    assert.equal(meta.page.border, false);
    assert.equal(meta.page.titlepg, false);
    assert.deepEqual(meta.dims, [{ w: 2480, h: 3508 }]);
    assert.deepEqual(meta.text, ['Tiếng Việt có dấu — văn phòng', 'thêm Đoạn thứ hai', 'ô 1', 'ô 2']);
    assert.ok(meta.fonts.includes('Liberation Serif'), JSON.stringify(meta.fonts));
    assert.deepEqual(meta.runfonts[0], [0, [[0, 'Liberation Serif', 24]]]);
    assert.deepEqual(meta.tblinfo, [[0, 1, 2, 1]]);
    assert.deepEqual(meta.tblcells, [[2, 0, 0, 0], [3, 0, 0, 1]]);
    assert.equal(meta.gfull, 1);
    assert.deepEqual(meta.gpages, []);
    assert.deepEqual(meta.geom.typos, []);
    // The hit boxes cover the text as laid out: the edited paragraph starts with the insert.
    const first = meta.geom.boxes.filter((b) => b.p === 1 && b.len > 0).sort((a, b) => a.ch - b.ch)[0];
    assert.equal(first.ch, 0);
    assert.ok('thêm'.startsWith(first.t), first.t);
  });

  test('a second render reports only the pages whose boxes changed; rasters of unchanged pages are reused', () => {
    const e = newEngine();
    const doc = makeDocx(Array.from({ length: 200 }, (_, k) => `Dòng số ${k}`));
    const a = render(e, doc);
    assert.ok(a.n >= 3, `pages ${a.n}`);
    const last = a.n - 1;
    assert.ok(page(e, last) && page(e, 0));
    assert.equal(e.x.page_cache_count(), 2);
    // Typing into the last paragraph changes only the last page.
    const lastPara = a.meta.text.length - 1;
    const b = render(e, doc, `ins\t${lastPara}\t0\tX\n`);
    assert.equal(b.n, a.n);
    assert.equal(b.meta.gfull, 0);
    assert.deepEqual(b.meta.gpages, [last]);
    assert.ok(b.meta.geom.boxes.every((box) => box.pg === last));
    // Page 0 did not change: the same raster comes back without a new cache entry.
    const before = Buffer.from(page(e, 0).rgba);
    assert.equal(e.x.page_cache_count(), 2);
    const changed = page(e, last);
    assert.equal(e.x.page_cache_count(), 3);
    assert.ok(before.length > 0 && changed);
    // The same op list again changes nothing.
    const c = render(e, doc, `ins\t${lastPara}\t0\tX\n`);
    assert.deepEqual([c.meta.gfull, c.meta.gpages], [0, []]);
  });

  test('a page the view shows is reported when it looks different, even with the same boxes', () => {
    const doc = makeDocx(Array.from({ length: 200 }, (_, k) => `Dòng số ${k} của một tài liệu dài`));
    const e = newEngine();
    const a = render(e, doc);
    assert.ok(a.n >= 4, `pages ${a.n}`);
    const firstOn = (pg) => a.meta.geom.boxes.find((box) => box.pg === pg && box.len > 0).p;
    // The view shows pages 0 and 3; page 1 is not shown.
    assert.ok(page(e, 0) && page(e, 3));
    // [the op list, pages reported]: a colour and a shading move no box; page 1 is not shown.
    const colour0 = `fmt\t${firstOn(0)}\t0\t5,color,FF0000\n`;
    const shade3 = `pp\t${firstOn(3)}\t0\tshd=FFFF00\n`;
    const colour1 = `fmt\t${firstOn(1)}\t0\t5,color,00FF00\n`;
    const typed3 = `ins\t${firstOn(3)}\t2\tchữ\n`;
    const cases = [
      [colour0, [0]],
      [colour0 + shade3, [3]],
      [colour0 + shade3 + colour1, []],
      ['', [0, 3]],
      // Text typed moves boxes; a colour added next to it is found by the drawing.
      [typed3, [3]],
      [typed3 + colour0, [0]],
      [colour0, [3]],
    ];
    for (const [ops, want] of cases) {
      const b = render(e, doc, ops);
      assert.deepEqual([b.meta.gfull, b.meta.gpages], [0, want], ops);
      // The pages reported carry their boxes again, unchanged.
      for (const pg of want) assert.ok(b.meta.geom.boxes.some((box) => box.pg === pg), `${ops}: boxes of ${pg}`);
      // What the view then asks for is what a fresh engine paints.
      for (const pg of want) {
        const fresh = newEngine();
        render(fresh, doc, ops);
        assert.ok(Buffer.from(page(e, pg).rgba).equals(Buffer.from(page(fresh, pg).rgba)), `${ops}: page ${pg}`);
      }
    }
  });

  test('renders one after another, each reusing what the last laid out, equal those of a fresh engine', () => {
    // Typing, deleting, realigning and indenting, each op list growing from the last, on a
    // document long enough that later paragraphs change page.
    const words = 'Hà Nội mùa thu, cây cơm nguội vàng, phố xưa nhà cổ, mái ngói phong rêu.';
    const long = makeDocx(Array.from({ length: 120 }, (_, k) => `Đoạn ${k}: ${words.repeat(1 + (k % 4))}`));
    const steps = [
      '',
      'ins\t3\t5\tchữ \n',
      'ins\t3\t9\tthêm nữa \n',
      `del\t10\t0\t40\n`,
      'jc\t20\t0\tcenter\n',
      'ind\t2\t0\t300\n',
      `ins\t1\t0\t${words.repeat(6)}\n`,
    ];
    // Then the op list taken back a step (an undo: the body is made afresh) and grown again, and a
    // list whose last line is not finished yet grown by a line.
    const lists = steps.map((_, k) => steps.slice(0, k + 1).join(''));
    const all = lists[lists.length - 1];
    lists.push(lists[lists.length - 2], `${lists[lists.length - 2]}ins\t7\t2\tmới \n`, `${all}ins\t4\t1\tx`,
               `${all}ins\t4\t1\txy\nins\t5\t0\tz\n`);
    // As the page sends them, each derived afresh: a letter growing an op inside the list, a line
    // changed or dropped in the middle (only their paragraphs are made again), then a split.
    const typed = all.replace('chữ \n', 'chữ xy\n');
    lists.push(all.replace('chữ \n', 'chữ x\n'), typed, typed.replace('center', 'right'),
               typed.replace('ind\t2\t0\t300\n', ''), `splitp\t5\t3\t0\n${typed}`);
    // After an Enter the page's lists start with the split: typing after it (only the typed
    // paragraph is made again), a second Enter, typing, a join (Backspace at a line start), a
    // font first used far down and moved up, the Enter undone.
    const enter = 'splitp\t5\t3\t0\n';
    const enter2 = `${enter}splitp\t40\t2\t0\n`;
    const joined = `${enter2}joinp\t60\t0\t0\n`;
    lists.push(`${enter}${typed}ins\t6\t0\tmới\n`, `${enter}${typed}ins\t6\t0\tmới thêm\n`,
               `${enter2}${typed}ins\t6\t0\tmới thêm\n`, `${enter2}${typed}ins\t6\t0\tmới thêm\nins\t41\t0\tb\n`,
               `${joined}${typed}ins\t6\t0\tmới thêm\nins\t41\t0\tb\n`,
               `${joined}${typed}ins\t6\t0\tmới thêm\nins\t41\t0\tbc\nfmt\t90\t0\t4,font,Caladea\n`,
               `${joined}${typed}ins\t6\t0\tmới thêm\nfmt\t30\t0\t4,font,Carlito\nins\t41\t0\tbc\nfmt\t90\t0\t4,font,Caladea\n`,
               `${joined}${typed}ins\t6\t0\tmới thêm\nfmt\t8\t0\t4,font,Caladea\nfmt\t30\t0\t4,font,Carlito\nins\t41\t0\tbc\nfmt\t90\t0\t4,font,Caladea\n`,
               `${joined}${typed}ins\t6\t0\tmới thêm\nins\t41\t0\tbc\nfmt\t90\t0\t4,font,Caladea\n`,
               typed, `${typed}ins\t6\t0\tz\n`);
    // On a document with list definitions, after an Enter: list levels set, added, moved and
    // cleared (the meta's "numdefs" follow), a heading, a note.
    const listed = readFileSync(FIXTURES[3]);
    const split = 'splitp\t1\t2\t0\n';
    const levels = ['', split, `${split}ins\t2\t0\tq\n`, `${split}ins\t2\t0\tq\nnumpr\t2\t0\tset:1:0\n`,
      `${split}ins\t2\t0\tqr\nnumpr\t2\t0\tset:1:0\nnumpr\t0\t0\tset:2:1\n`,
      `${split}ins\t2\t0\tqr\nnumpr\t0\t0\tset:2:1\n`,
      `${split}ins\t2\t0\tqr\nnumpr\t0\t0\tset:2:1\nnumpr\t4\t0\tset:3:2\npstyle\t3\t0\tHeading1\n`,
      `${split}ins\t2\t0\tqr\nnumpr\t0\t0\tclear\nfmt\t2\t0\t2,note,1\nnotedef\t0\t0\t1|chú thích\n`,
      `${split}ins\t2\t0\tqr\nnumpr\t2\t0\tset:1:0\nnumpr\t3\t0\tset:1:0\nnumpr\t5\t0\tset:1:1\n`,
      `${split}ins\t2\t0\tqr\n`];
    // The kept engine's metas are told against the one before, as the worker asks for them; put
    // together they equal the fresh engine's whole metas, the boxes of every page included (those
    // of the pages an Enter or a join only moved are not sent again).
    // A table row whose two cells each run on over three pages gives its boxes cell after cell,
    // not page after page: Enters before and after it, and a letter in its second cell.
    const cellText = Array.from({ length: 900 }, (_, k) => `ô${k}`).join(' ');
    const cell = (t) => `<w:tc><w:tcPr><w:tcW w:w="4800" w:type="dxa"/></w:tcPr><w:p>${run(t)}</w:p></w:tc>`;
    const paras = (from) => Array.from({ length: 30 }, (_, k) => `<w:p>${run(`Đoạn ${from + k}: ${words}`)}</w:p>`).join('');
    const tableDoc = bodyDocx(`${paras(0)}<w:tbl><w:tblPr><w:tblW w:w="9600" w:type="dxa"/></w:tblPr>` +
      `<w:tblGrid><w:gridCol w:w="4800"/><w:gridCol w:w="4800"/></w:tblGrid><w:tr>${cell(cellText)}${cell(cellText)}</w:tr></w:tbl>` +
      `${paras(30)}${SECT('')}`);
    const before = 'splitp\t3\t4\t0\n';
    const rowEdits = ['', before, `${before}ins\t32\t2\tchữ \n`, `${before}splitp\t40\t3\t0\nins\t32\t2\tchữ \n`];
    // Lines of one height that break anywhere (no widow control, large letters keeping the boxes
    // of a hundred pages few): an Enter near the start moves every later page break on by a
    // line, to the end, so no later page is a page before; those pages are told as runs of the
    // boxes the page has, moved, and few boxes go out.
    const verse = 'Hà Nội mùa thu, cây cơm nguội vàng, phố xưa nhà cổ, mái ngói phong rêu.';
    const line = (k) => `<w:p><w:pPr><w:widowControl w:val="0"/><w:spacing w:after="0"/></w:pPr>${
      run(k % 10 === 4 ? `Đoạn ${k}: ${verse}` : `Dòng ${k}`).replace('w:val="24"', 'w:val="48"')}</w:p>`;
    const linesDoc = bodyDocx(`${Array.from({ length: 2150 }, (_, k) => line(k)).join('')}${SECT('')}`);
    const lineEnter = 'splitp\t2\t3\t0\n';
    const lineEdits = ['', lineEnter, `${lineEnter}ins\t3\t0\tx\n`];
    const KEPT = ['page', 'font', 'dims', 'fonts', 'runfonts', 'tblinfo', 'tblcells', 'numpara', 'numdefs', 'heads', 'imgalts', 'notes', 'text'];
    const members = (m) => Object.fromEntries(KEPT.map((k) => [k, m[k]]));
    for (const [doc, seq] of [[long, lists], [listed, levels], [tableDoc, rowEdits], [linesDoc, lineEdits]]) {
      const kept = newEngine();
      let whole = null;
      let pages = [];
      for (const [id, ops] of seq.entries()) {
        kept.x.doc_meta_since(id, id + 1);
        const a = render(kept, doc, ops);
        whole = applyMetaDelta(whole, a.meta);
        const fresh = newEngine();
        const b = render(fresh, doc, ops);
        assert.equal(a.n, b.n, ops);
        assert.deepEqual(members(whole), members(b.meta), ops);
        const put = applyBoxSplices(pages, whole, a.n);
        assert.ok(put, ops);
        pages = put.pages;
        assert.deepEqual(pages.flat(), b.meta.geom.boxes, ops);
        assert.deepEqual(a.meta.geom.typos, b.meta.geom.typos, ops);
        // The kept engine reports only changed pages; the boxes it reports are the fresh ones.
        const key = (box) => JSON.stringify(box);
        const freshBoxes = new Set(b.meta.geom.boxes.map(key));
        for (const box of a.meta.geom.boxes) assert.ok(freshBoxes.has(key(box)), `${ops}: ${key(box)}`);
        if (doc === linesDoc && ops === lineEnter) {
          const copied = new Set((a.meta.gcopy ?? []).map(([pg]) => pg));
          assert.ok(copied.size >= 100 && copied.size === a.n - 1, `${copied.size} pages of ${a.n} told as runs`);
          assert.ok(a.meta.geom.boxes.length * 50 < b.meta.geom.boxes.length,
                    `${a.meta.geom.boxes.length} of ${b.meta.geom.boxes.length} boxes sent`);
          assert.equal(a.meta.gmove, undefined, 'no later page is a page before, moved');
        }
        for (const i of new Set([0, 2, b.n - 1].filter((k) => k < b.n))) {
          const pa = page(kept, i, 300), pb = page(fresh, i, 300);
          assert.ok(pa && pb, `page ${i}`);
          assert.ok(Buffer.from(pa.rgba).equals(Buffer.from(pb.rgba)), `${ops}: page ${i}`);
        }
      }
    }
  });

  test('a page asked for with the raster it shows gets only the changed rows; put in, they equal a fresh raster', () => {
    const long = makeDocx(Array.from({ length: 200 }, (_, k) => `Dòng số ${k} của một tài liệu dài`));
    const second = render(newEngine(), long).meta.geom.boxes.find((box) => box.pg === 1).p + 2;
    // Paragraphs of several lines: a long word put into one wraps its lines and moves every line
    // below it by one.
    const prose = Array.from({ length: 40 }, (_, k) => `Đoạn ${k}: ${'văn bản dài để thử việc ngắt dòng của đoạn văn. '.repeat(5)}`);
    const wrapping = makeDocx(prose);
    const word = 'Xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ';
    // The paragraph that ends page 1, whose last line the wrap pushes to page 2.
    const footBoxes = render(newEngine(), wrapping).meta.geom.boxes.filter((box) => box.pg === 0 && box.len > 0);
    const foot = Math.max(...footBoxes.map((box) => box.p));
    // A title with a rule under it above the text, as a report's first page: a rule that did not
    // change is not a change, one that moved changes its rows only. And a run of bordered
    // paragraphs whose rules the wrap moves.
    const titled = makeDocx(['Báo cáo khảo sát', ...prose], { borders: [0] });
    const boxed = makeDocx(prose, { borders: [1, 2, 3] });
    // Justified paragraphs of a dozen lines, as a report's: a paragraph's glyphs are one outline,
    // and a letter that keeps the lines' breaks changes the rows of its own line only.
    const long12 = Array.from({ length: 6 }, (_, k) => `Đoạn ${k}: ${'văn bản dài để thử việc ngắt dòng của đoạn văn. '.repeat(12)}`);
    const justified = makeDocx(long12, { justified: true });
    const lastLine = Buffer.byteLength(long12[1]) - 3;
    // A line of letters drawn with straight edges alone inside a paragraph of curved ones: the
    // contours near that line's rows hold no curve.
    const curvedHead = `Đoạn 0: ${'văn bản dài để thử việc ngắt dòng của đoạn văn. '.repeat(3)} `;
    const straightLine = makeDocx([`${curvedHead}${'IIII HHHH LLLL EEEE TTTT '.repeat(6)} ${'văn bản dài để thử việc. '.repeat(8)}`, 'b'],
      { justified: true });
    const inStraight = Buffer.byteLength(curvedHead) + 60;
    // [document, page, scale, ops of the first render, ops of the second, what comes back]
    const cases = [
      [long, 0, 640, '', 'ins\t3\t4\tXin chào \n', 'band'],
      [long, 0, 1000, 'ins\t3\t4\tA\n', 'ins\t3\t4\tAB\n', 'band'],
      [long, 0, 640, '', 'ins\t150\t0\tX\n', 'same'],
      [long, 0, 640, '', 'fmt\t3\t0\t5,color,FF0000\n', 'band'],
      // Every line below the split moves: a band over most of the page, still not the whole.
      [long, 0, 640, '', 'splitp\t1\t3\t0\n', 'most'],
      [long, 1, 500, '', `del\t${second}\t0\t5\n`, 'band'],
      [readFileSync(FIXTURES[0]), 0, 640, '', 'ins\t1\t0\tX\n', 'any'],
      [readFileSync(FIXTURES[1]), 0, 640, '', 'ins\t2\t0\tX\n', 'any'],
      // Text in table cells, between the table's rules.
      [readFileSync(FIXTURES[0]), 0, 640, '', 'ins\t4\t0\tThứ hai\n', 'any'],
      [readFileSync(FIXTURES[3]), 0, 640, '', 'ins\t3\t1\txyz\n', 'any'],
      [readFileSync(FIXTURES[4]), 0, 1000, '', 'ins\t2\t0\tX\n', 'any'],
      // Wraps: the lines below move by fractions of a raster row, so they are painted again.
      [wrapping, 0, 640, '', `ins\t2\t0\t${word}\n`, 'most'],
      [wrapping, 0, 500, 'ins\t2\t0\tXin \n', `ins\t2\t0\tXin ${word}\n`, 'most'],
      [wrapping, 0, 640, '', `ins\t${foot - 1}\t0\t${word}\n`, 'any'],
      [wrapping, 0, 640, '', `ins\t${foot}\t0\t${word}\n`, 'any'],
      [wrapping, 1, 640, '', `ins\t${foot}\t0\t${word}\n`, 'most'],
      [titled, 0, 640, '', 'ins\t0\t4\tX\n', 'band'],
      // The title wraps: its rule moves with the text below it.
      [titled, 0, 640, '', `ins\t0\t8\t${word}${word}\n`, 'most'],
      [titled, 0, 640, '', `ins\t3\t0\t${word}\n`, 'most'],
      [titled, 0, 1000, '', `ins\t3\t0\t${word}\n`, 'most'],
      [boxed, 0, 640, '', `ins\t1\t0\t${word}\n`, 'any'],
      [boxed, 0, 640, '', `ins\t2\t0\t${word}\n`, 'any'],
      [boxed, 0, 640, '', 'fmt\t2\t0\t5,color,FF0000\n', 'band'],
      [readFileSync(FIXTURES[0]), 0, 640, '', `ins\t4\t0\t${word}${word}\n`, 'any'],
      [justified, 0, 640, '', 'ins\t1\t9\tx\n', 'line'],
      [justified, 0, 1000, 'ins\t1\t9\tx\n', 'ins\t1\t9\txy\n', 'line'],
      [justified, 0, 640, '', `ins\t1\t${lastLine}\tx\n`, 'line'],
      [justified, 0, 500, '', `ins\t1\t${lastLine}\txx\n`, 'line'],
      // A word made red: the paragraph gets an outline of another colour. A long word: the
      // paragraph's lines break anew, within its last line's room.
      [justified, 0, 640, '', 'fmt\t1\t40\t5,color,FF0000\n', 'any'],
      [justified, 0, 640, '', `ins\t1\t9\t${word}\n`, 'band'],
      [justified, 0, 640, '', `ins\t2\t9\t${word}\n`, 'any'],
      [justified, 0, 500, '', `del\t1\t${lastLine >> 1}\t1\n`, 'line'],
      [straightLine, 0, 333, '', `ins\t0\t${inStraight}\tI\n`, 'line'],
      // An underline (a rule) among the paragraph's fills before the edit.
      [straightLine, 0, 640, `fmt\t0\t${inStraight - 30}\t4,u,1\n`, `ins\t0\t${inStraight}\to\n`, 'line'],
    ];
    for (const [doc, i, scale, before, after, kind] of cases) {
      const what = `${after.trim()} at ${scale}`;
      const e = newEngine();
      render(e, doc, before);
      const shown = page(e, i, scale);
      const key = BigInt.asUintN(64, e.x.page_out_key());
      render(e, doc, before + after);
      assert.equal(e.x.page_prepare_band(i, scale, key), 1, what);
      const { w, h, rgba } = e.raster('page_out');
      const y = e.x.page_out_y();
      const next = BigInt.asUintN(64, e.x.page_out_key());
      assert.equal(w, shown.w, what);
      const put = Buffer.from(shown.rgba);
      put.set(rgba, y * w * 4);
      const fresh = newEngine();
      render(fresh, doc, before + after);
      const want = page(fresh, i, scale);
      assert.ok(put.equals(Buffer.from(want.rgba)), `${what}: rows ${y} to ${y + h} put in`);
      assert.equal(next, BigInt.asUintN(64, fresh.x.page_out_key()), what);
      if (kind === 'band') assert.ok(h > 0 && h < shown.h / 4, `${what}: ${h} rows`);
      // A line's rows (and the two around it that its accents and descenders reach).
      if (kind === 'line') assert.ok(h > 0 && h < shown.h / 20, `${what}: ${h} of ${shown.h} rows`);
      if (kind === 'same') assert.deepEqual([h, next], [0, key], what);
      if (kind === 'most') assert.ok(y > 0 && h > shown.h / 2, `${what}: rows ${y} to ${y + h}`);
      // The same request again: nothing changed since.
      assert.equal(e.x.page_prepare_band(i, scale, next), 1);
      assert.equal(e.x.page_out_h(), 0, what);
    }
    // A raster the engine no longer keeps: the whole page comes back.
    const e = newEngine();
    render(e, long);
    assert.equal(e.x.page_prepare_band(0, 640, 12345n), 1);
    assert.deepEqual([e.x.page_out_y(), e.x.page_out_h()], [0, page(e, 0, 640).h]);
    assert.equal(e.x.page_prepare_band(1000, 640, 12345n), 0, 'past the last page');
    assert.equal(e.x.page_prepare_band(0, 5, 12345n), 0, 'a scale out of range');
  });

  test('a tall band split at the rows on screen: those rows first, the rest after; each part and the two together are a fresh raster', () => {
    const prose = Array.from({ length: 40 }, (_, k) => `Đoạn ${k}: ${'văn bản dài để thử việc ngắt dòng của đoạn văn. '.repeat(5)}`);
    const doc = makeDocx(prose);
    const word = 'Xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx ';
    const footBoxes = render(newEngine(), doc).meta.geom.boxes.filter((box) => box.pg === 0 && box.len > 0);
    const foot = Math.max(...footBoxes.map((box) => box.p));
    // [page, scale, ops, rows on screen as fractions of the page, what comes first]: 'part' some of
    // the band's rows, 'none' none of them (all off screen), 'whole' the band unsplit.
    const cases = [
      [0, 640, `ins\t2\t0\t${word}\n`, [0, 0.5], 'part'],
      // The band split across the view's top edge, and the view inside the band (rows left on both sides).
      [0, 640, `ins\t2\t0\t${word}\n`, [0.5, 1], 'part'],
      [0, 500, `ins\t2\t0\t${word}\n`, [0.4, 0.6], 'part'],
      [0, 1000, `ins\t2\t0\t${word}\n`, [0, 0.3], 'part'],
      // Near the page's foot, and a line pushed to the next page (that page moves whole).
      [0, 640, `ins\t${foot - 1}\t0\t${word}\n`, [0, 0.5], 'none'],
      [0, 640, `ins\t${foot}\t0\t${word}\n`, [0.6, 0.8], 'any'],
      [1, 640, `ins\t${foot}\t0\t${word}\n`, [0, 0.3], 'part'],
      // A letter's line: nothing left for later.
      [0, 640, 'ins\t2\t0\tX\n', [0, 0.5], 'whole'],
    ];
    for (const [i, scale, ops, [from, to], kind] of cases) {
      const what = `${ops.trim().slice(0, 12)} on page ${i} at ${scale}, ${from}–${to}`;
      const fresh = newEngine();
      render(fresh, doc, ops);
      const want = Buffer.from(page(fresh, i, scale).rgba);
      const wantKey = BigInt.asUintN(64, fresh.x.page_out_key());
      // Painted as the worker does, then with a page request coming before the rest is painted:
      // the rest goes in first.
      for (const cut of [false, true]) {
        const e = newEngine();
        render(e, doc);
        const shown = page(e, i, scale);
        const key = BigInt.asUintN(64, e.x.page_out_key());
        render(e, doc, ops);
        const seen = [Math.floor(shown.h * from), Math.ceil(shown.h * to)];
        assert.equal(e.x.page_prepare_band_seen(i, scale, key, seen[0], seen[1]), 1, what);
        const first = e.raster('page_out');
        const y = e.x.page_out_y();
        const left = e.x.page_rest_rows();
        const put = Buffer.from(shown.rgba);
        put.set(first.rgba, y * first.w * 4);
        assert.equal(BigInt.asUintN(64, e.x.page_out_key()), wantKey, what);
        if (kind !== 'any') assert.equal(left > 0, kind !== 'whole', `${what}: ${left} rows left`);
        if (left > 0) {
          assert.ok(!first.h || (y >= seen[0] && y + first.h <= seen[1]), `${what}: rows ${y} to ${y + first.h} first`);
          assert.equal(first.h > 0, kind === 'part', what);
        }
        const row = shown.w * 4;
        // The rows on screen are the fresh raster's once the first part is in.
        assert.ok(put.subarray(seen[0] * row, Math.min(seen[1], shown.h) * row).equals(want.subarray(seen[0] * row, Math.min(seen[1], shown.h) * row)), `${what}: rows on screen`);
        if (cut) {
          // Another request before the rest: the engine's raster is whole again, and no rows come
          // for it since.
          assert.equal(e.x.page_prepare_band(i, scale, wantKey), 1, what);
          assert.equal(e.x.page_out_h(), 0, what);
          assert.equal(e.x.page_finish_band(), 0, what);
          assert.ok(page(e, i, scale) && Buffer.from(e.raster('page_out').rgba).equals(want), `${what}: kept raster after a request`);
          continue;
        }
        assert.equal(e.x.page_finish_band(), left > 0 ? 1 : 0, what);
        if (left > 0) {
          const rest = e.raster('page_out');
          const ry = e.x.page_out_y();
          assert.ok(rest.h >= left, `${what}: ${rest.h} rows of ${left}`);
          put.set(rest.rgba, ry * rest.w * 4);
          assert.equal(BigInt.asUintN(64, e.x.page_out_key()), wantKey, what);
          assert.equal(e.x.page_finish_band(), 0, `${what}: nothing left`);
        }
        assert.ok(put.equals(want), `${what}: both parts put in`);
        assert.ok(page(e, i, scale) && Buffer.from(e.raster('page_out').rgba).equals(want), `${what}: kept raster`);
      }
    }
  });

  test('the raster cache holds at most 16 pages; far pages are laid out again on request', () => {
    const e = newEngine();
    const paras = Array.from({ length: 400 }, (_, k) => `Dòng số ${k} của một tài liệu dài`);
    const { n } = render(e, makeDocx(paras));
    assert.ok(n >= 10, `pages ${n}`);
    const first = Buffer.from(page(e, 0, 100).rgba);
    for (const scale of [100, 110]) for (let i = 0; i < n; i++) assert.ok(page(e, i, scale), `page ${i}`);
    assert.equal(e.x.page_cache_count(), 16);
    // Full-size rasters: the cache keeps at most 256 MB of them.
    for (let i = 0; i < 10; i++) assert.ok(page(e, i, 1000));
    assert.equal(e.x.page_cache_count(), Math.floor((256 << 20) / (2480 * 3508 * 4)));
    // Page 0 left the cache and its window of drawing: painted again, it is the same.
    assert.ok(Buffer.from(page(e, 0, 100).rgba).equals(first));
    assert.equal(page(e, n, 1000), null, 'past the last page');
  });

  test('views: draft leaves out the header band; web layout takes the line width; scales round', () => {
    const e = newEngine();
    const doc = readFileSync(FIXTURES[0]);
    const print = render(e, doc);
    const draft = render(e, doc, '', [2, 0]);
    assert.equal(draft.meta.dims[0].w, print.meta.dims[0].w);
    const web = render(e, doc, '', [1, 1500]);
    const side = web.meta.page.ml + web.meta.page.mr;
    assert.equal(web.meta.dims[0].w, Math.round(1500 + side));
    // Web layout has no page breaks: the hard break of the fixture is gone.
    const breaks = readFileSync(FIXTURES[2]);
    assert.ok(render(e, breaks).n >= 2);
    const flowing = render(e, breaks, '', [1, 1500]);
    assert.equal(flowing.n, 1);
    assert.equal(flowing.meta.dims[0].h, 14400);
    const hideInk = render(e, doc, '', [16, 0]);
    assert.equal(hideInk.n, print.n);
    render(e, doc);
    const p = page(e, 0, 242);
    assert.deepEqual([p.w, p.h], [Math.round(print.meta.dims[0].w * 0.242), Math.round(print.meta.dims[0].h * 0.242)]);
    assert.equal(p.rgba.length, p.w * p.h * 4);

    // The single-shot render: the first page at a scale, with a hash of its pixels.
    e.x.render_wasm(0.242);
    const single = e.raster('out');
    assert.deepEqual([single.w, single.h], [p.w, p.h]);
    assert.ok(Buffer.from(single.rgba).equals(Buffer.from(p.rgba)));
    let h = 0xcbf29ce484222325n;
    for (const b of single.rgba) h = ((h ^ BigInt(b)) * 0x100000001b3n) & 0xffffffffffffffffn;
    assert.equal(BigInt.asUintN(64, e.x.out_hash()), h);
    e.x.render_wasm(0);
    assert.equal(e.x.out_len(), 0);
  });
});

describe('bad input', () => {
  test('is refused with a reason, and the instance keeps working', () => {
    const e = newEngine();
    const good = makeDocx();
    const bad = [
      [Buffer.from('this is not a package'), 'not a DOCX package'],
      [Buffer.from([0x50, 0x4b, 0x03, 0x04, 1, 2, 3]), 'not a DOCX package'],
      [makeZip([{ name: 'word/other.xml', data: '<x/>' }]), 'not a DOCX package: no main document part'],
      [new Uint8Array(0), 'not a DOCX package'],
    ];
    for (const [doc, why] of bad) {
      const r = render(e, doc);
      assert.equal(r.n, 0);
      assert.ok(r.meta.error.startsWith(why), r.meta.error);
    }
    // A length past the reserved buffer is refused too.
    e.put('doc_in_reserve', good);
    assert.equal(e.x.doc_render(good.length + 1, 0), 0);
    assert.match(e.text('meta_ptr', 'meta_len'), /longer than its reserved buffer/);
    // Page requests outside the range answer 0.
    const ok = render(e, good);
    assert.equal(ok.n, 1);
    for (const [i, s] of [[1, 1000], [0, 0], [0, 5], [0xffffffff, 1000], [0, 100000]]) assert.equal(e.x.page_prepare(i, s), 0, `${i} ${s}`);
    assert.ok(page(e, 0));
    // A failed render keeps the last layout.
    assert.equal(render(e, Buffer.from('x')).n, 0);
    assert.ok(page(e, 0, 500));
  });
});

describe('presentations', () => {
  const DECKS = ['tests/fixtures/pptx/lo-wide.pptx', 'tests/fixtures/pptx/lo-four-three.pptx'].map((p) => join(ROOT, p));
  const deck = (e, bytes) => {
    const n = e.x.deck_render(e.put('deck_in_reserve', bytes));
    return { n, meta: JSON.parse(e.text('slide_meta_ptr', 'slide_meta_len')) };
  };
  const slide = (e, i, scale = 1000) => (e.x.slide_prepare(i, scale) ? e.raster('slide_out') : null);

  // Each fixture deck through the module against the native build of the same exports, which
  // paints slides with the engine functions the native presentation session uses.
  for (const path of DECKS) {
    test(`${path.split('/').pop()}: meta and slides equal the native engine's`, () => {
      const e = newEngine();
      const { n, meta } = deck(e, readFileSync(path));
      assert.ok(n >= 1, JSON.stringify(meta));
      assert.deepEqual(Object.keys(meta), ['n', 'w', 'h', 'shapes']);
      assert.equal(meta.n, n);
      assert.deepEqual(meta.shapes.map((s) => s.page), Array.from({ length: n }, (_, k) => k + 1));
      const nativeMeta = runNative('slide-meta', path);
      assert.ok(nativeMeta.ok, nativeMeta.error);
      assert.deepEqual(meta, JSON.parse(nativeMeta.bytes.toString('utf8')));
      for (const [i, scale] of [[0, 1000], [n - 1, 1000], [0, 242]]) {
        const wasm = slide(e, i, scale);
        assert.ok(wasm, `slide ${i}`);
        assert.deepEqual([wasm.w, wasm.h], [Math.round(meta.w * scale / 1000), Math.round(meta.h * scale / 1000)]);
        const native = runNative('slide', path, String(i), String(scale));
        assert.ok(native.ok, native.error);
        const ref = readRaster(native.bytes);
        assert.deepEqual([wasm.w, wasm.h], [ref.w, ref.h]);
        assert.ok(Buffer.from(wasm.rgba).equals(ref.rgba), `slide ${i} at ${scale}: pixels differ from the native engine`);
        // Equal pixels prove nothing if both are blank.
        const colours = new Set();
        for (let k = 0; k < wasm.rgba.length; k += 4) colours.add((wasm.rgba[k] << 16) | (wasm.rgba[k + 1] << 8) | wasm.rgba[k + 2]);
        assert.ok(colours.size > 4, `slide ${i} has ${colours.size} colours`);
      }
    });
  }

  test('bad decks, slides and scales answer 0 with a reason, and the instance keeps working', () => {
    const e = newEngine();
    const good = readFileSync(DECKS[0]);
    const bad = [
      [Buffer.from('this is not a package'), 'not a PPTX package'],
      [new Uint8Array(0), 'not a PPTX package'],
      [good.subarray(0, Math.floor(good.length / 2)), 'the presentation cannot be read'],
      [makeZip([{ name: 'word/document.xml', data: '<x/>' }]), 'the presentation cannot be read'],
    ];
    for (const [bytes, why] of bad) {
      const r = deck(e, bytes);
      assert.equal(r.n, 0);
      assert.ok(r.meta.error.startsWith(why), r.meta.error);
      assert.equal(slide(e, 0), null, 'a failed deck leaves no slides');
    }
    e.put('deck_in_reserve', good);
    assert.equal(e.x.deck_render(good.length + 1), 0);
    assert.match(e.text('slide_meta_ptr', 'slide_meta_len'), /longer than its reserved buffer/);

    const { n } = deck(e, good);
    assert.equal(n, 3);
    for (const [i, s] of [[n, 1000], [0xffffffff, 1000], [0, 0], [0, 9], [0, 4001], [0, 0xffffffff]]) {
      assert.equal(e.x.slide_prepare(i, s), 0, `slide ${i} at ${s}`);
      assert.equal(e.x.slide_out_len(), 0);
    }
    const ok = slide(e, 1, 100);
    assert.ok(ok);
    assert.equal(ok.rgba.length, ok.w * ok.h * 4);
    // The document family is untouched by the deck's failures.
    const doc = makeDocx();
    assert.equal(e.x.doc_render(e.put('doc_in_reserve', doc), e.put('ops_in_reserve', new Uint8Array(0))), 1);
    assert.ok(e.x.page_prepare(0, 100));
  });
});

describe('table formulas, charts and sheets', () => {
  const calc = (e, formula, grid, r, c) => {
    const req = encodeCalcRequest(formula, grid, r, c);
    e.x.calc_table(e.put('calc_in_reserve', req));
    return e.text('calc_out_ptr', 'calc_out_len');
  };

  test('a formula over the cell texts; the request is 20 + formula + 4 per cell + texts', () => {
    assert.equal(encodeCalcRequest('=SUM(', [['', ''], ['', '']], 0, 0).length, 41);
    const e = newEngine({ fonts: false });
    const grid = [['1', '2', ''], ['3,5', 'chữ', ''], ['4', '5', '']];
    assert.equal(calc(e, '=SUM(ABOVE)', [['10'], ['20'], ['']], 2, 0), '30');
    assert.equal(calc(e, '=SUM(LEFT)', [['1', '2', '']], 0, 2), '3');
    assert.equal(calc(e, '=1/0', grid, 0, 2), '#DIV/0!');
    // A request that does not hold together.
    e.x.calc_table(e.put('calc_in_reserve', new Uint8Array([1, 0, 0, 0, 1])));
    assert.equal(e.text('calc_out_ptr', 'calc_out_len'), '#VALUE!');
    const huge = encodeCalcRequest('=1', [], 0, 0);
    new DataView(huge.buffer).setUint32(0, 100000, true);
    new DataView(huge.buffer).setUint32(4, 100000, true);
    e.x.calc_table(e.put('calc_in_reserve', huge));
    assert.equal(e.text('calc_out_ptr', 'calc_out_len'), '#VALUE!');
    assert.equal(calc(e, '=2*3', [['']], 0, 0), '6');
  });

  test('a chart spec draws at its size; a bad spec or size answers 0', () => {
    const e = newEngine();
    const spec = JSON.stringify({ kind: 'bar', title: 'Doanh thu', cats: ['Q1', 'Q2', 'Q3'],
      series: [{ name: 'Năm nay', vals: [3, 5, 2] }], legend: true, labels: true, stack: false });
    const draw = (s, w, h) => e.x.chart_render(e.put('chart_in_reserve', new TextEncoder().encode(s)), w, h);
    assert.equal(draw(spec, 400, 300), 1);
    const r = e.raster('chart_out');
    assert.deepEqual([r.w, r.h, r.rgba.length], [400, 300, 400 * 300 * 4]);
    const colours = new Set();
    for (let k = 0; k < r.rgba.length; k += 4) colours.add((r.rgba[k] << 16) | (r.rgba[k + 1] << 8) | r.rgba[k + 2]);
    assert.ok(colours.size > 10, 'the chart has bars and text');
    for (const kind of ['barh', 'line', 'pie', 'area']) assert.equal(draw(JSON.stringify({ ...JSON.parse(spec), kind }), 200, 150), 1, kind);
    assert.equal(draw('{"kind":"radar"}', 200, 150), 0);
    assert.equal(draw('not json', 200, 150), 0);
    assert.equal(draw(spec, 4, 150), 0);
    assert.equal(draw(spec, 100000, 150), 0);
    assert.equal(draw(spec, 120, 90), 1);
  });

  test('a workbook: sheet count, extent, a tile with its texts; bad sheets and ranges answer 0', () => {
    const e = newEngine();
    const xlsx = readFileSync(join(ROOT, 'tests/fixtures/workbook/lo.xlsx'));
    const n = e.x.sheet_parse(e.put('sheet_in_reserve', xlsx));
    assert.ok(n >= 1);
    assert.equal(e.x.sheet_extent(0), 1);
    const extent = JSON.parse(e.text('sheet_meta_ptr', 'sheet_meta_len'));
    assert.ok(extent.w > 0 && extent.h > 0, JSON.stringify(extent).slice(0, 200));
    assert.equal(e.x.sheet_tile(0, 1, 1, 5, 3), 1);
    const tile = e.raster('sheet_out');
    assert.ok(tile.w > 0 && tile.h > 0 && tile.rgba.length === tile.w * tile.h * 4);
    const vals = JSON.parse(e.text('sheet_tile_json_ptr', 'sheet_tile_json_len'));
    assert.deepEqual([vals.r0, vals.c0], [1, 1]);
    assert.ok(vals.r1 <= 5 && vals.c1 <= 3, JSON.stringify([vals.r1, vals.c1]));
    assert.ok(vals.vals.length > 0);
    assert.equal(e.x.sheet_extent(n), 0);
    assert.equal(e.x.sheet_tile(n, 1, 1, 2, 2), 0);
    assert.equal(e.x.sheet_tile(0, 5, 1, 1, 1), 0, 'reversed');
    assert.equal(e.x.sheet_tile(0, 0, 1, 1, 1), 0, 'row 0');
    assert.equal(e.x.sheet_tile(0, 1, 1, 5000, 1), 0, 'too many rows');
    assert.equal(e.x.sheet_parse(e.put('sheet_in_reserve', Buffer.from('nope'))), 0);
    assert.equal(e.x.sheet_extent(0), 0, 'no workbook after a failed parse');
  });

  test('a sheet\'s chart counts in its extent and is drawn on its tiles, written with or without the usual prefix', () => {
    // openpyxl writes the drawing and chart parts unprefixed and caches no values; xlsxwriter
    // writes them prefixed with the values cached. Both charts start at D2, past the cells; their
    // far corners fall in column L (openpyxl's 15 cm) and K (xlsxwriter's 480 px).
    const file = join(scratch, 'charts.xlsx');
    const r = spawnSync('/usr/bin/python3', ['-c', `
import sys, openpyxl, xlsxwriter
from openpyxl.chart import BarChart, Reference
wb = openpyxl.Workbook()
ws = wb.active
for row in [('Q', 'North'), ('Q1', 10), ('Q2', 40), ('Q3', 30)]: ws.append(row)
ch = BarChart()
ch.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
ch.set_categories(Reference(ws, min_col=1, min_row=2, max_row=4))
ws.add_chart(ch, 'D2')
wb.save(sys.argv[1] + '.op.xlsx')
wb = openpyxl.Workbook()
ws = wb.active
for row in [('Q', 'North'), ('Q1', 10), ('Q2', 40), ('Q3', 30)]: ws.append(row)
ch = BarChart()
ch.add_data(Reference(ws, min_col=2, min_row=1, max_row=4), titles_from_data=True)
wb.create_sheet('Chart', 0).add_chart(ch, 'D2')
wb.active = 0
wb.save(sys.argv[1] + '.cross.xlsx')
wb = xlsxwriter.Workbook(sys.argv[1] + '.xw.xlsx')
ws = wb.add_worksheet()
ws.write_column('A1', [10, 40, 30])
ch = wb.add_chart({'type': 'column'})
ch.add_series({'values': '=Sheet1!$A$1:$A$3'})
ws.insert_chart('D2', ch)
wb.close()
`, file], { encoding: 'utf8' });
    assert.equal(r.status, 0, r.stderr);
    const e = newEngine();
    for (const [kind, maxCol] of [['op', 12], ['xw', 11]]) {
      assert.equal(e.x.sheet_parse(e.put('sheet_in_reserve', readFileSync(`${file}.${kind}.xlsx`))), 1, kind);
      assert.equal(e.x.sheet_extent(0), 1, kind);
      assert.equal(JSON.parse(e.text('sheet_meta_ptr', 'sheet_meta_len')).maxCol, maxCol, kind);
      assert.equal(e.x.sheet_tile(0, 1, 1, 20, 12), 1, kind);
      const t = e.raster('sheet_out');
      // The bars are the theme's first accent colour.
      let bars = 0;
      for (let k = 0; k < t.rgba.length; k += 4) if (t.rgba[k] === 0x4f && t.rgba[k + 1] === 0x81 && t.rgba[k + 2] === 0xbd) bars++;
      assert.ok(bars > 500, `${kind}: ${bars} bar pixels`);
    }
    // The chart alone on the first sheet, its values on the second, which nothing has loaded.
    assert.equal(e.x.sheet_parse(e.put('sheet_in_reserve', readFileSync(`${file}.cross.xlsx`))), 2);
    assert.equal(e.x.sheet_tile(0, 1, 1, 20, 12), 1);
    const t = e.raster('sheet_out');
    let bars = 0;
    for (let k = 0; k < t.rgba.length; k += 4) if (t.rgba[k] === 0x4f && t.rgba[k + 1] === 0x81 && t.rgba[k + 2] === 0xbd) bars++;
    assert.ok(bars > 500, `a chart of another sheet's values: ${bars} bar pixels`);
  });
});
