// The ribbon's data and logic: the layout table against the tabs, groups, launchers and command ids
// it must offer; every shown text translated; the icon set; key tips; the dispatcher over the
// page's own command table, with the controls that are not built yet listed in PENDING.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { docx_ribbon_default, walk, groupIds } from '../../dadedi-zod/web/src/ribbon/layout.js';
import { WC_VI, wcT } from '../../dadedi-zod/web/src/ribbon/strings.js';
import { icons, spriteText, innerDrawing } from '../../dadedi-zod/web/src/ribbon/icons.js';
import { keyFor, TAB_KEYS } from '../../dadedi-zod/web/src/ribbon/ribbon.js';
import { tipLetters, altAloneWatcher } from '../../dadedi-zod/web/src/ribbon/keytips.js';
import { createDispatcher, FILE_VIEW_IDS, NO_ENTRY, platformKeys, hexColor, pv } from '../../dadedi-zod/web/src/ribbon/dispatch.js';
import { hiddenTabs } from '../../dadedi-zod/web/src/ribbon/mount.js';
import { createCommandTable } from '../../dadedi-zod/web/src/commands.js';
import { registerDocCommands, vietnameseDate } from '../../dadedi-zod/web/src/doc/commands.js';
import { shellCommands } from '../../dadedi-zod/web/src/shell/commands.js';
import { registerScriptCommands } from '../../dadedi-zod/web/src/scripts/commands.js';
import { shapeColor, shapeColorAnswer, zOrder } from '../../dadedi-zod/web/src/doc/shapes.js';
import { pictureSpec } from '../../dadedi-zod/web/src/doc/pictures.js';
import { envelopeKind, labelsKind } from '../../dadedi-zod/web/src/shell/envelopes.js';
import { pickFont } from '../../dadedi-zod/web/src/doc/toolbar.js';
import { layoutChange, watermarkText, lineNumberSpec, themeId } from '../../dadedi-zod/web/src/doc/layout.js';

// Tab › Group (launcher): the command ids in order. "*" marks a contextual tab.
const EXPECTED = `
Home|Clipboard|edit.clipboardPane|edit.paste edit.pasteText edit.pasteMerge edit.pasteSpecial edit.cut edit.copy edit.formatPainter
Home|Font|format.fontDialog|format.font format.growFont format.shrinkFont format.changeCase format.clear format.bold format.italic format.underline format.strikethrough format.subscript format.superscript format.border format.outline format.shadow format.smallCaps format.allCaps format.doubleStrikethrough format.highlight format.color
Home|Paragraph|para.dialog|para.bullets para.numbering para.restartNumbering para.multilevel list.define para.listLevel para.outdent para.indent para.sort view.marks para.alignLeft para.alignCenter para.alignRight para.justify para.ltr para.rtl para.lineSpacing para.addSpaceBefore para.removeSpaceAfter para.dialog para.shading para.borders insert.horizontalLine
Home|Styles|styles.pane|
Home|Editing||ui.dialog edit.advancedFind select.all select.paragraph select.sentence
Home|Voice||tools.dictate
Home|Editor||review.spelling
Insert|Pages||insert.coverPage insert.blankPage insert.pageBreak
Insert|Tables||ui.dialog table.draw table.fromText
Insert|Illustrations||insert.picture insert.shape insert.icon insert.smartArt insert.chart
Insert|Links||ui.dialog insert.crossReference
Insert|Comments||review.newComment
Insert|Header & Footer||insert.header insert.editHeader insert.removeHeader insert.footer insert.editFooter insert.removeFooter insert.pageNumber layout.pageNumberFormat
Insert|Text||insert.textBox ui.dialog insert.wordArt insert.dropCap insert.signatureLine insert.dateTime insert.object
Insert|Symbols||insert.equation ui.dialog
Draw|Drawing Tools||draw.select draw.lasso draw.eraser draw.pen draw.pencil draw.highlighter
Draw|Convert||draw.inkToShape draw.inkToMath
Draw|Insert||insert.canvas
Draw|Replay||draw.replay
Design|Themes||design.theme
Design|Document Formatting||design.themeColors design.themeFonts design.paragraphSpacing design.effects design.setDefault
Design|Page Background||design.watermark ui.dialog design.pageColor design.pageBorders
Layout|Page Setup|ui.dialog|layout.margins ui.dialog layout.orientation layout.size layout.columns layout.break layout.lineNumbers layout.hyphenation
Layout|Paragraph|para.dialog|
Layout|Arrange||arrange.position arrange.wrap arrange.bringForward arrange.sendBackward arrange.selectionPane arrange.align arrange.group arrange.ungroup arrange.rotate
References|Table of Contents||references.toc references.removeToc references.addText references.updateToc
References|Footnotes||references.footnote references.endnote references.nextFootnote references.notes
References|Research||references.researcher
References|Citations & Bibliography||references.citation references.sources references.citationStyle references.bibliography
References|Captions||references.caption references.tableOfFigures references.updateFigures insert.crossReference
References|Index||references.markEntry references.index references.updateIndex
References|Table of Authorities||references.markCitation references.tableOfAuthorities
Mailings|Create||mailings.envelopes mailings.labels
Mailings|Start Mail Merge||mailings.start ui.dialog ui.openRecipientList mailings.editRecipients
Mailings|Write & Insert Fields||mailings.highlightFields mailings.addressBlock mailings.greetingLine mailings.insertField mailings.rules mailings.matchFields
Mailings|Preview Results||mailings.preview mailings.previous mailings.next mailings.findRecipient mailings.checkErrors
Mailings|Finish||mailings.finish
Review|Proofing||review.spelling review.thesaurus ui.dialog
Review|Speech||review.readAloud
Review|Accessibility||file.accessibility
Review|Language||review.translate review.language
Review|Comments||review.newComment review.deleteComment review.previousComment review.nextComment view.commentsPane
Review|Tracking|review.trackingOptions|review.trackChanges review.markup review.changes
Review|Changes||review.accept review.acceptAll review.reject review.rejectAll review.previousChange review.nextChange
Review|Compare||review.compare
Review|Protect||review.blockAuthors review.restrict
Review|Ink||review.hideInk
View|Views||view.readMode view.printLayout view.webLayout view.outline view.draft
View|Immersive||view.focus view.immersive
View|Page Movement||view.vertical view.sideToSide
View|Show||view.ruler view.gridlines view.navigationPane
View|Zoom||ui.dialog view.zoom100 view.zoomIn view.zoomOut view.onePage view.multiplePages view.pageWidth
View|Dark Mode||view.darkMode
View|Window||view.newWindow view.arrangeAll view.split
View|Macros||tools.macros
Help|Help||ui.dialog
Help|Agents||ui.dialog
*Table Design|Table Style Options||table.look
*Table Design|Table Styles||ui.dialog table.shading
*Table Design|Borders||table.borders table.borderPainter
*Table Layout|Table||table.selectCell table.selectRow table.selectTable table.viewGridlines table.properties
*Table Layout|Draw||table.draw table.eraser
*Table Layout|Rows & Columns||table.deleteCells table.deleteColumn table.deleteRow table.deleteTable table.insertRowAbove table.insertRowBelow table.insertColumnLeft table.insertColumnRight
*Table Layout|Merge||table.merge table.split table.splitTable
*Table Layout|Cell Size||table.autofit table.distributeRows table.distributeColumns
*Table Layout|Alignment||table.cellAlign table.textDirection table.cellMargins
*Table Layout|Data||table.sort table.repeatHeader table.toText table.formula
*Picture Format|Adjust||picture.corrections picture.color picture.transparency ui.changePicture picture.reset
*Picture Format|Picture Styles||picture.style picture.border
*Picture Format|Arrange||arrange.position arrange.wrap arrange.rotate arrange.align arrange.group arrange.ungroup
*Picture Format|Size||
*Shape Format|Shape Styles||shape.fill shape.outline
*Shape Format|Arrange||arrange.position arrange.wrap arrange.rotate arrange.align
*Shape Format|Size||
`.trim().split('\n').map((line) => {
  const [tab, title, launcher, ids] = line.split('|');
  return { tab: tab.replace('*', ''), contextual: tab.startsWith('*'), title, launcher: launcher || null, ids: ids ? ids.split(' ') : [] };
});

// Switches the base set reaches only through the dispatcher, offered as menu rows here: odd and
// even pages of their own sit in the header and footer menus.
const ADDED = ['layout.differentOddEven'];

// Ribbon ids with no command in the page yet, by the area of commands that brings them. Each
// area's commands shrink this list as they land: the test fails for a listed id that acts and for
// an unlisted one that does not.
const PENDING = {
  // Find with options (case, whole words, formats): the find bar has none yet.
  findOptions: ['edit.advancedFind'],
  // The proofing language.
  review: ['review.language'],
  // The engine has no drawing-canvas shape; a merge has no letter or plain mode of its own.
  canvasAndMerge: ['insert.canvas', 'mailings.start'],
  // The section spec carries no page-number format or starting number.
  pageNumbers: ['layout.pageNumberFormat'],
};
// Ids that act only where the platform has the facility (speech).
const FACILITY = { 'tools.dictate': 'SpeechRecognition', 'review.readAloud': 'speechSynthesis' };
// Dialogs by name that no command opens yet, and vocabulary a command does not take yet.
const PENDING_DIALOGS = ['newRecipientList'];
const VOCABULARY_MISSES = [['layout.break', { kind: 'continuous' }], ['layout.break', { kind: 'evenPage' }],
  ['layout.break', { kind: 'oddPage' }],
  ['picture.style', { style: 'rounded' }], ['picture.style', { style: 'shadow' }], ['picture.style', { style: 'softEdge' }],
  ['mailings.rules', { rule: 'IF' }],
  ['arrange.rotate', { direction: 'right90' }], ['arrange.rotate', { direction: 'left90' }],
  ['picture.corrections', { sharpen: 50 }], ['picture.color', { mode: 'saturation', saturation: 50 }],
  ['picture.color', { mode: 'sepia' }],
  ['review.markup', { value: 'simple' }], ['review.markup', { value: 'none' }], ['review.markup', { value: 'original' }]];

function pageTable(ctx = { editor: 'doc', model: {} }) {
  const table = createCommandTable(() => ctx);
  const ed = { view: { selRange: () => null, cellSel: null, caret: null, tblMap: new Map() }, editing: {}, commands: table };
  table.registerAll(shellCommands({}));
  registerDocCommands(table, ed);
  registerScriptCommands(table, {});
  return table;
}

const controls = () => [...walk(docx_ribbon_default)].filter((n) => n.kind && n.kind !== 'group' && !n.groups);

describe('the layout table', () => {
  test('tabs, groups, titles, launchers and the command ids of each group, in order', () => {
    const got = [];
    const added = [];
    for (const tb of docx_ribbon_default.tabs) {
      for (const g of tb.groups) {
        const ids = groupIds(g);
        for (const id of ids.filter((i) => ADDED.includes(i))) added.push(`${g.title}:${id}`);
        got.push({ tab: tb.name, contextual: tb.contextual, title: g.title, launcher: g.launcher, ids: ids.filter((i) => !ADDED.includes(i)) });
      }
    }
    assert.deepEqual(got, EXPECTED);
    assert.deepEqual(added, ['Header & Footer:layout.differentOddEven']);
    assert.equal(docx_ribbon_default.tabs.length, 14);
    assert.equal(docx_ribbon_default.tabs.filter((t) => t.contextual).length, 4);
    const ids = new Set(controls().map((n) => n.cmd).filter((c) => typeof c === 'string'));
    assert.equal(ids.size, 241 + ADDED.length);
    assert.equal(new Set(EXPECTED.map((g) => g.launcher).filter(Boolean)).size, 6);
  });

  test('every text the ribbon shows is translated, but names, numbers and symbols', () => {
    const keep = new Set(['Xanh lam', 'Vezuzo', 'Vezuzo 2007', 'A4', 'A5', 'A3', 'Letter', 'Legal', 'APA', 'MLA', 'Chicago', 'IEEE']);
    const untranslated = [];
    const check = (s) => {
      if (typeof s !== 'string' || !s || keep.has(s) || !/[A-Za-z]/.test(s) || /^\d+ ?(px|%)$/.test(s)) return;
      // Vietnamese texts written as they are shown need no row.
      if (/[ăâđêôơưàáảãạèéẻẽẹìíỉĩịòóỏõọùúủũụỳýỷỹỵ]/i.test(s)) return;
      if (!WC_VI.has(s) && wcT(s) === s) untranslated.push(s);
    };
    for (const tb of docx_ribbon_default.tabs) check(tb.name);
    for (const n of walk(docx_ribbon_default)) { check(n.label); check(n.tip); check(n.title); }
    for (const s of ['File', 'Not supported yet', 'Ribbon', '{group} settings', 'More', 'Quick Access Toolbar',
      'Scroll ribbon left', 'Scroll ribbon right', 'Equation', 'Undo', 'Redo', 'Symbol']) check(s);
    assert.deepEqual(untranslated, []);
  });

  test('watermark presets read as the watermarks they apply', () => {
    for (const [en, vi] of [['DRAFT', 'BẢN NHÁP'], ['CONFIDENTIAL', 'MẬT'], ['DO NOT COPY', 'KHÔNG SAO CHÉP'],
      ['SAMPLE', 'MẪU'], ['ASAP', 'HỎA TỐC'], ['URGENT', 'KHẨN']]) assert.equal(wcT(en), vi, en);
  });

  test('every icon the table names is drawn in the sprite', () => {
    const names = new Set(icons);
    assert.equal(icons.length, 255);
    assert.equal(names.size, 255);
    for (const n of walk(docx_ribbon_default)) if (typeof n.icon === 'string') assert.ok(names.has(n.icon), n.icon);
    for (const extra of ['launcher', 'dropdown', 'equation', 'undo', 'redo']) assert.ok(names.has(extra), extra);
    const sprite = spriteText();
    for (const name of icons) assert.match(sprite, new RegExp(`<symbol id="wc-${name}" `));
    assert.equal((sprite.match(/<symbol /g) || []).length, icons.length);
    assert.doesNotMatch(sprite, /<symbol[^>]*>\s*<\/symbol>/, 'an empty drawing');
    assert.equal(innerDrawing('<svg a="1"\n  b="2"\n>\n  <path d="M1 1" />\n</svg>\n'), '<path d="M1 1" />');
  });
});

describe('key tips', () => {
  test('letters of a name without accents; first free letter, then 11 to 99 without a zero', () => {
    assert.equal(tipLetters('Đậm'), 'DAM');
    assert.equal(tipLetters('Chính tả & ngữ pháp'), 'CHINHTANGUPHAP');
    assert.deepEqual(keyFor(['Cắt', 'Chép', 'Dán', '']), ['C', 'H', 'D', '11']);
    const many = keyFor([...'ABCDEFGHIJKLMNOPQRSTUVWXYZ'.split(''), 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A', 'A']);
    assert.deepEqual(many.slice(26), ['11', '12', '13', '14', '15', '16', '17', '18', '19', '21']);
    assert.equal(TAB_KEYS.Home, 'H');
    assert.equal(TAB_KEYS['Table Layout'], 'JL');
  });

  test('Alt shows tips only when pressed and released alone', () => {
    const cases = [
      ['Alt alone', [['keydown', 'Alt'], ['keyup', 'Alt']], true],
      ['Alt+Tab', [['keydown', 'Alt'], ['keydown', 'Tab'], ['keyup', 'Tab'], ['keyup', 'Alt']], false],
      ['Alt+Shift (layout switch)', [['keydown', 'Alt'], ['keydown', 'Shift'], ['keyup', 'Shift'], ['keyup', 'Alt']], false],
      ['Alt with a click', [['keydown', 'Alt'], ['mousedown'], ['keyup', 'Alt']], false],
      ['Alt held with repeats', [['keydown', 'Alt'], ['keydown', 'Alt'], ['keyup', 'Alt']], true],
      ['a window switch in between', [['keydown', 'Alt'], ['blur'], ['keyup', 'Alt']], false],
      ['Alt up without its down', [['keyup', 'Alt']], false],
    ];
    for (const [name, events, want] of cases) {
      const w = altAloneWatcher();
      let shown = false;
      for (const [type, key] of events) shown = w.feed(type, key) || shown;
      assert.equal(shown, want, name);
    }
  });
});

describe('the dispatcher over the page\'s command table', () => {
  const isPending = (id) => Object.values(PENDING).some((ids) => ids.includes(id));

  test('a control acts exactly when its command is built: the rest is in PENDING or has no entry', () => {
    const { wcAction } = createDispatcher(pageTable(), { symbolGrid() {} });
    const actingButListed = new Set();
    const silentButUnlisted = new Set();
    const check = (id, params) => {
      if (typeof id !== 'string') return;
      const acts = !!wcAction(id, params || {});
      if (id === 'ui.dialog') {
        const listed = PENDING_DIALOGS.includes(pv(params, 'name'));
        if (acts === listed) (acts ? actingButListed : silentButUnlisted).add(`ui.dialog:${pv(params, 'name')}`);
        return;
      }
      if (FACILITY[id]) { assert.equal(acts, !!(globalThis[FACILITY[id]]), id); return; }
      if (VOCABULARY_MISSES.some(([i, p]) => i === id && JSON.stringify(p) === JSON.stringify(params))) {
        assert.equal(acts, false, `${id} ${JSON.stringify(params)}`);
        return;
      }
      const listed = NO_ENTRY.has(id) || isPending(id);
      if (acts && listed) actingButListed.add(id);
      if (!acts && !listed) silentButUnlisted.add(`${id} ${JSON.stringify(params)}`);
    };
    for (const n of walk(docx_ribbon_default)) {
      check(n.cmd, n.params);
      if (typeof n.launcher === 'string') check(n.launcher, {});
    }
    assert.deepEqual([...actingButListed], [], 'listed as pending but acting: take them off PENDING');
    assert.deepEqual([...silentButUnlisted], [], 'greyed but not listed');
  });

  test('ids without an entry and unknown dialogs never act, even when registered', () => {
    const table = pageTable();
    for (const id of NO_ENTRY) {
      if (!table.has(id)) table.register(id, { run() {} });
    }
    const { wcAction } = createDispatcher(table);
    for (const id of NO_ENTRY) assert.equal(wcAction(id, {}), null, id);
    assert.equal(wcAction('ui.dialog', { name: 'noSuchDialog' }), null);
    assert.equal(wcAction('ui.dialog', { name: 42 }), null);
    assert.equal(wcAction('no.such', {}), null);
    assert.equal(wcAction(undefined, {}), null);
    assert.equal(NO_ENTRY.size, 13);
  });

  test('dialog names, "zaza:" ids and parameters reach the commands they name', () => {
    const ran = [];
    const table = createCommandTable(() => ({ editor: 'doc', model: {} }));
    for (const id of ['edit.find', 'edit.replace', 'edit.goto', 'view.zoom', 'layout.pageSetup', 'format.highlight', 'format.underline', 'text.insert']) {
      table.register(id, { run: (ctx, params) => ran.push([id, params]), editor: 'doc' });
    }
    const { wcAction } = createDispatcher(table);
    const cases = [
      [['ui.dialog', { name: 'find' }], ['edit.find', {}]],
      [['ui.dialog', { name: 'replace' }], ['edit.replace', {}]],
      [['ui.dialog', { name: 'goto' }], ['edit.goto', {}]],
      [['ui.dialog', { name: 'zoom' }], ['view.zoom', {}]],
      [['ui.dialog', {}], ['layout.pageSetup', {}]],
      [['ui.dialog', { name: 'pageSetup' }], ['layout.pageSetup', {}]],
      [['zaza:text.insert', { text: '€' }], ['text.insert', { text: '€' }]],
      [['format.highlight', { color: 'green' }], ['format.highlight', { color: 'green' }]],
      [['format.highlight', { color: '{highlight}' }], ['format.highlight', { color: '{highlight}' }]],
      [['format.underline', { style: 'single' }], ['format.underline', { style: 'single' }]],
      [['format.underline', { style: 'thick' }], ['format.underline', { style: 'thick' }]],
    ];
    for (const [[id, params], want] of cases) {
      ran.length = 0;
      const run = wcAction(id, params);
      assert.ok(run, id);
      run();
      assert.deepEqual(ran, [want], `${id} ${JSON.stringify(params)}`);
    }
    for (const params of [{ color: 'chartreuse' }, { color: '#FFFF00' }]) assert.equal(wcAction('format.highlight', params), null);
    assert.equal(wcAction('format.underline', { style: 'wave' }), null);
    assert.equal(wcAction('zaza:', {}), null);
  });

  test('"file." ids open the File view on their page or run their commands', () => {
    const ran = [];
    const table = createCommandTable(() => ({ editor: 'doc', model: {}, hasFile: true }));
    for (const id of ['file.save', 'file.pdf', 'file.home', 'file.version.list', 'file.open', 'file.print', 'file.recover']) {
      table.register(id, { run: () => ran.push(id) });
    }
    const d = createDispatcher(table, { fileView: (page) => ran.push(`view:${page}`) });
    const cases = [
      ['file.new', 'view:new'], ['file.newFromTemplate', 'view:new'], ['tools.templates', 'view:new'],
      ['file.info', 'view:info'], ['file.properties', 'view:info'], ['file.options', 'view:options'],
      ['tools.autocorrect', 'view:options'], ['file.open', 'file.open'], ['file.save', 'file.save'],
      ['file.saveAs', 'file.save'], ['file.print', 'file.print'], ['file.exportPdf', 'file.pdf'],
      ['file.close', 'file.home'], ['file.versions', 'file.version.list'], ['file.recover', 'file.recover'],
    ];
    for (const [id, want] of cases) {
      ran.length = 0;
      d.wcAction(id, {})();
      assert.deepEqual(ran, [want], id);
      assert.equal(d.wcState(id, {}).enabled, true, id);
    }
    assert.deepEqual(Object.keys(FILE_VIEW_IDS).sort(), cases.filter(([, w]) => w.startsWith('view:')).map(([id]) => id).sort());
    // Sharing is not built: it stays greyed rather than opening something else.
    assert.equal(d.wcAction('file.share', {}), null);
    // Without a File view (no page host) those ids do nothing.
    assert.equal(createDispatcher(table).wcAction('file.info', {}), null);
  });

  test('repeat runs the last command with its parameters; state comes from the table', () => {
    const ran = [];
    let on = false;
    const table = createCommandTable(() => ({ editor: 'doc', model: {} }));
    table.register('format.highlight', { run: (ctx, p) => ran.push(p.color), editor: 'doc' });
    table.register('view.marks', { run: () => { on = !on; }, checked: () => on, editor: 'doc' });
    table.register('edit.undo', { run() {}, enabled: () => false, editor: 'doc' });
    const d = createDispatcher(table);
    assert.equal(d.wcAction('edit.repeat', {}), null, 'nothing to repeat yet');
    d.remember('format.highlight', { color: 'green' });
    d.wcAction('format.highlight', { color: 'green' })();
    d.remember('edit.repeat', {});
    d.wcAction('edit.repeat', {})();
    assert.deepEqual(ran, ['green', 'green']);
    assert.deepEqual(d.wcLast, { id: 'format.highlight', params: { color: 'green' } });
    assert.deepEqual(d.wcState('view.marks', {}), { enabled: true, checked: false });
    d.wcAction('view.marks', {})();
    assert.deepEqual(d.wcState('view.marks', {}), { enabled: true, checked: true });
    assert.deepEqual(d.wcState('edit.undo', {}), { enabled: false });
    assert.deepEqual(d.wcState('insert.smartArt', {}), {});
  });
});

describe('small readers', () => {
  test('keys of Apple keyboards read as Ctrl, Alt and Shift elsewhere', () => {
    assert.equal(platformKeys('Dán (⌘V)'), 'Dán (Ctrl+V)');
    assert.equal(platformKeys('⌥⇧⌘K'), 'Alt+Shift+Ctrl+K');
    assert.equal(platformKeys('Dán (⌘V)', true), 'Dán (⌘V)');
    assert.equal(platformKeys(wcT('Paste (⌘V)')), 'Dán (Ctrl+V)');
  });

  test('colours: six hexadecimal digits, "#" stripped, upper-cased, else nothing', () => {
    const cases = [['#ffc000', 'FFC000'], ['92d050', '92D050'], [' #00B0F0 ', '00B0F0'], ['red', ''], ['#fff', ''],
      ['12345g', ''], ['', ''], [null, ''], [123456, ''], ['#1234567', '']];
    for (const [v, want] of cases) assert.equal(hexColor(v), want, String(v));
  });

  test('shape colours: given, none, asked for in the dialog, or refused; the dialog\'s answer as a format', () => {
    const cases = [[{ color: '#ffc000' }, 'FFC000'], [{ color: 'DAE3F3' }, 'DAE3F3'], [{ color: '' }, 'none'], [{ color: null }, 'none'],
      [{}, 'dialog'], [{ color: '{fill}' }, 'dialog'], [{ color: 'red' }, null], [{ color: '#12345' }, null]];
    for (const [params, want] of cases) assert.equal(shapeColor(params), want, JSON.stringify(params));
    const answers = [
      ['fill', { color: '#dae3f3', none: false }, 'fill=DAE3F3'],
      ['fill', { color: '#dae3f3', none: true }, 'fill=none'],
      ['line', { color: '#2f5496', none: false, width: 1 }, 'line=2F5496;lw=12700'],
      ['line', { color: '#000000', none: false, width: 0.25 }, 'line=000000;lw=3175'],
      ['line', { color: '#2f5496', none: true, width: 3 }, 'line=none'],
    ];
    for (const [kind, v, want] of answers) assert.equal(shapeColorAnswer(kind, v), want, `${kind} ${JSON.stringify(v)}`);
    // A shape kind outside the list is refused; without one the dialog asks.
    const table = pageTable();
    assert.equal(table.accepts('insert.shape', { kind: 'hexagon' }), false);
    for (const params of [{}, { kind: 'star' }, { kind: '{shape}' }]) assert.equal(table.accepts('insert.shape', params), true, JSON.stringify(params));
  });

  test('picture colour, corrections, transparency and flips as picture formats; a shape\'s stacking', () => {
    const cases = [
      ['picture.transparency', { percent: 35 }, 'transp=35'],
      ['picture.transparency', { percent: 'x' }, 'transp=0'],
      ['picture.corrections', { brightness: 20 }, 'bright=20;contrast=0'],
      ['picture.corrections', { contrast: -20 }, 'bright=0;contrast=-20'],
      ['picture.corrections', { sharpen: 50 }, null],
      ['picture.color', { mode: 'grayscale' }, 'gray=1'],
      ['picture.color', { mode: 'saturation', saturation: 0 }, 'gray=1'],
      ['picture.color', { mode: 'saturation', saturation: 100 }, 'gray=0'],
      ['picture.color', { mode: 'saturation', saturation: 50 }, null],
      ['picture.color', { mode: 'washout' }, 'bright=70;contrast=-70'],
      ['arrange.rotate', { direction: 'flipHorizontal' }, 'fliph=1'],
      ['arrange.rotate', { direction: 'flipVertical' }, 'flipv=1'],
      ['arrange.rotate', { direction: 'right90' }, null],
      ['arrange.rotate', {}, 'dialog'],
    ];
    for (const [id, params, want] of cases) assert.equal(pictureSpec(id, params), want, `${id} ${JSON.stringify(params)}`);
    for (const [params, step, want] of [[{ value: 'inFront' }, 'forward', 'infront'], [{ value: 'front' }, 'forward', 'front'],
      [{}, 'forward', 'forward'], [{ value: 'sideways' }, 'backward', 'backward'], [{ value: 'toString' }, 'backward', 'backward']]) {
      assert.equal(zOrder(params, step), want, JSON.stringify(params));
    }
  });

  test('envelope and label answers as template kinds: lines by ";", "|" a blank, an empty address refused', () => {
    const cases = [
      [envelopeKind, { to: 'A;B;', from: '' }, { kind: 'envelope|A\\nB|' }],
      [envelopeKind, { to: ' Ông A | Phòng 2 ; ; Hà Nội ', from: 'Cty X;Huế' }, { kind: 'envelope|Ông A   Phòng 2\\nHà Nội|Cty X\\nHuế' }],
      [envelopeKind, { to: ' ; ', from: 'Cty X' }, { error: 'Cần địa chỉ người nhận' }],
      [labelsKind, { text: 'Tên;Địa chỉ', size: '2x7' }, { kind: 'labels|Tên\\nĐịa chỉ|2|7' }],
      [labelsKind, { text: 'Tên', size: '9x9' }, { kind: 'labels|Tên|3|8' }],
      [labelsKind, { text: '', size: '3x8' }, { error: 'Cần nội dung nhãn' }],
    ];
    for (const [read, v, want] of cases) assert.deepEqual(read(v), want, JSON.stringify(v));
  });

  test('a typed font name: the list\'s spelling, else the first font it begins, else as typed', () => {
    const list = ['Arial', 'Arial Narrow', 'Georgia', 'Times New Roman'];
    const cases = [['arial', 'Arial'], ['  GEORG ', 'Georgia'], ['arial n', 'Arial Narrow'], ['Noto Serif', 'Noto Serif'], ['   ', ''], [undefined, '']];
    for (const [typed, want] of cases) assert.equal(pickFont(list, typed), want, String(typed));
  });

  test('hidden tabs from the settings store: names only, never Home, unreadable as none', () => {
    const store = (v) => ({ getItem: () => v });
    assert.deepEqual(hiddenTabs(store('["Draw","Mailings","Home",3]')), ['Draw', 'Mailings']);
    assert.deepEqual(hiddenTabs(store('{not json')), []);
    assert.deepEqual(hiddenTabs(store('{"a":1}')), []);
    assert.deepEqual(hiddenTabs(store(null)), []);
    assert.deepEqual(hiddenTabs({ getItem: () => { throw new Error('storage off'); } }), []);
  });
});

describe('page layout changes from the ribbon\'s parameters', () => {
  test('each parameter set gives its change, a dialog, or nothing for words outside the vocabulary', () => {
    const sect = (s, label) => ({ change: { sect: s }, label });
    const hf = (s, label) => ({ change: { hf: s }, label });
    const cases = [
      ['layout.margins', { preset: 'narrow' }, null, sect('top=720;bottom=720;left=720;right=720', 'Đã đổi lề trang')],
      ['layout.margins', { preset: 'nd30' }, null, sect('top=1134;bottom=1134;left=1701;right=850', 'Đã đổi lề trang')],
      ['layout.margins', { preset: 'tiny' }, null, null],
      ['layout.orientation', { value: 'landscape' }, null, sect('orient=landscape', 'Trang ngang')],
      ['layout.orientation', { value: 'sideways' }, null, null],
      ['layout.size', { name: 'A5' }, { w: 2480, h: 3508 }, sect('w=8391;h=11906', 'Khổ giấy A5')],
      // A landscape page keeps its orientation on the new paper.
      ['layout.size', { name: 'A5' }, { w: 3508, h: 2480 }, sect('w=11906;h=8391', 'Khổ giấy A5')],
      ['layout.size', { name: 'B5' }, null, null],
      ['layout.size', { name: 'toString' }, null, null],
      ['layout.columns', { count: 2 }, null, sect('cols=2', '2 cột')],
      ['layout.columns', { count: 0 }, null, null],
      ['layout.lineNumbers', { value: 'restartSection' }, null, sect('lnnum=1;lnrestart=newSection', 'Đã bật số dòng')],
      ['layout.lineNumbers', { value: 'none' }, null, sect('lnnum=0', 'Đã tắt số dòng')],
      ['layout.lineNumbers', {}, null, 'dialog'],
      ['layout.lineNumbers', { value: 'everyOther' }, null, null],
      ['design.watermark', { text: 'DRAFT' }, null, { change: { watermark: 'BẢN NHÁP' }, label: 'Đã thêm hình mờ “BẢN NHÁP”' }],
      ['design.watermark', { text: 'ASAP' }, null, { change: { watermark: 'HỎA TỐC' }, label: 'Đã thêm hình mờ “HỎA TỐC”' }],
      ['design.watermark', { remove: true }, null, { change: { watermark: '' }, label: 'Đã bỏ hình mờ' }],
      ['design.watermark', {}, null, 'dialog'],
      ['design.watermark', { text: '{watermark}' }, null, 'dialog'],
      ['design.watermark', { text: '   ' }, null, null],
      ['insert.pageNumber', { position: 'bottom', align: 'center' }, null, hf('footer:pagenum:center', 'Đã chèn số trang')],
      ['insert.pageNumber', { position: 'bottom', align: 'center', format: 'x of y' }, null, hf('footer:pagenum-of:center', 'Đã chèn số trang')],
      ['insert.pageNumber', { position: 'top', nd30: true }, null, hf('header:pagenum-nd30', 'Đã đánh số trang theo NĐ 30 (từ trang 2)')],
      ['insert.pageNumber', { position: 'margin' }, null, null],
      ['insert.pageNumber', { position: 'top', align: 'outside' }, null, null],
      ['insert.header', { preset: 'pageNumber' }, null, hf('header:pagenum:center', 'Đã chèn số trang')],
      ['insert.footer', { preset: 'blank' }, null, { edit: 'footer', three: false }],
      ['insert.header', { preset: 'blankThree' }, null, { edit: 'header', three: true }],
      ['insert.removeFooter', {}, null, hf('footer:remove', 'Đã xoá chân trang')],
      ['design.theme', { name: 'Xanh lam' }, null, { change: { theme: 'xanhlam' }, label: 'Đã đổi chủ đề' }],
      ['design.themeColors', { name: ' DOCAM ' }, null, { change: { theme: 'docam:colors' }, label: 'Đã đổi bảng màu chủ đề' }],
      ['design.theme', { name: 'neon' }, null, 'dialog'],
      ['design.pageColor', { color: '#ffc000' }, null, sect('bg=FFC000', 'Đã đặt màu trang')],
      ['design.pageColor', { color: '' }, null, sect('bg=none', 'Đã bỏ màu trang')],
      ['design.pageColor', { color: null }, null, sect('bg=none', 'Đã bỏ màu trang')],
      // A text that is no colour would be written into the package as it stands.
      ['design.pageColor', { color: 'red' }, null, null],
      ['design.pageColor', { color: '#12345' }, null, null],
      ['design.pageColor', {}, null, 'dialog'],
      ['design.pageColor', { color: '{pageColor}' }, null, 'dialog'],
    ];
    for (const [id, params, pageSize, want] of cases) {
      assert.deepEqual(layoutChange(id, params, pageSize), want, `${id} ${JSON.stringify(params)}`);
    }
  });

  test('page border and odd/even pages switch against the state the document reports', () => {
    const cases = [
      ['design.pageBorders', { pgborder: false, evenodd: true }, { sect: 'pgborder=box' }, 'Đã thêm viền trang'],
      ['design.pageBorders', { pgborder: true }, { sect: 'pgborder=none' }, 'Đã bỏ viền trang'],
      ['layout.differentOddEven', { evenodd: false, pgborder: true }, { evenodd: 'on' },
        'Đã bật trang chẵn/lẻ khác nhau — sửa đầu/chân trang để chọn trang chẵn'],
      ['layout.differentOddEven', { evenodd: true }, { evenodd: 'off' }, 'Đã tắt trang chẵn/lẻ khác nhau'],
    ];
    for (const [id, info, change, label] of cases) {
      assert.deepEqual(layoutChange(id, {}, null, info), { change, label }, `${id} ${JSON.stringify(info)}`);
    }
    // Until the document's state is known the switches wait, rather than guess which way to go.
    let info = null;
    const table = createCommandTable(() => ({ editor: 'doc', model: {} }));
    registerDocCommands(table, { docInfo: () => info, view: { selRange: () => null, cellSel: null, caret: null, tblMap: new Map() }, editing: {}, commands: table });
    for (const id of ['design.pageBorders', 'layout.differentOddEven']) {
      info = null;
      assert.equal(table.enabled(id), false, id);
      info = { pgborder: true, evenodd: false };
      assert.equal(table.enabled(id), true, id);
      assert.equal(table.checked(id), id === 'design.pageBorders', id);
    }
  });

  test('watermarks are cut at 60 characters, never inside one; the line-number dialog\'s spec', () => {
    const seventy = 'Đ'.repeat(70);
    assert.equal(watermarkText(seventy), 'Đ'.repeat(60));
    // An emoji (two UTF-16 units) across the 60th unit stays whole.
    const emoji = `${'a'.repeat(59)}😀b`;
    assert.equal(watermarkText(emoji), `${'a'.repeat(59)}😀`);
    assert.equal([...watermarkText(`${'😀'.repeat(61)}`)].length, 60);
    assert.equal(watermarkText('  MẬT  '), 'MẬT');
    assert.equal(lineNumberSpec(5, 'newSection', 0.5), 'lnnum=5;lnrestart=newSection;lndist=283');
    assert.equal(lineNumberSpec(0.2, 'newPage', 0), 'lnnum=1;lnrestart=newPage');
    assert.equal(themeId('Hành chính (Times New Roman)'), 'hanhchinh');
    assert.equal(vietnameseDate(new Date(2026, 2, 5)), 'ngày 5 tháng 3 năm 2026');
  });
});

describe('the window commands', () => {
  test('new window, switching, side by side, page movement and synchronised scrolling act from the ribbon', () => {
    const ran = [];
    const classes = new Set();
    const saved = globalThis.document;
    try {
      const table = createCommandTable(() => ({ editor: 'doc', model: {} }));
      const app = { openNewWindow: () => ran.push('new'), switchWindows: () => ran.push('switch'), sideBySide: () => ran.push('side') };
      table.registerAll(shellCommands(app));
      let syncOn = false;
      const toasts = [];
      const ed = { view: { selRange: () => null, cellSel: null, caret: null, tblMap: new Map(), toggleSyncScroll: () => (syncOn = !syncOn),
        get syncScroll() { return syncOn; } }, editing: {}, commands: table, toast: (m, k) => toasts.push([m, k]) };
      registerDocCommands(table, ed);
      const { wcAction, wcState } = createDispatcher(table);
      globalThis.document = { body: { classList: {
        contains: (c) => classes.has(c),
        toggle: (c) => (classes.has(c) ? (classes.delete(c), false) : (classes.add(c), true)),
        remove: (c) => classes.delete(c),
      } } };
      for (const id of ['view.newWindow', 'view.switchWindows', 'view.sideBySide']) wcAction(id, {})();
      assert.deepEqual(ran, ['new', 'switch', 'side']);
      wcAction('view.sideToSide', {})();
      assert.ok(classes.has('wc-side'));
      assert.equal(table.checked('view.sideToSide'), true);
      assert.equal(table.checked('view.vertical'), false);
      wcAction('view.vertical', {})();
      assert.ok(!classes.has('wc-side'));
      wcAction('view.sideToSide', {})();
      wcAction('view.sideToSide', {})();
      assert.ok(!classes.has('wc-side'), 'side to side toggles');
      wcAction('view.syncScroll', {})();
      wcAction('view.syncScroll', {})();
      assert.deepEqual(toasts, [['Cuộn đồng bộ: BẬT (các cửa sổ zAza cùng cuộn)', 'info'], ['Cuộn đồng bộ: tắt', 'info']]);
      assert.deepEqual(wcState('view.syncScroll', {}), { enabled: true, checked: false });
    } finally {
      globalThis.document = saved;
    }
  });
});
