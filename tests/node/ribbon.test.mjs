// The ribbon's data and logic: the layout table against the tabs, groups, launchers and command ids
// it must offer; every shown text translated; the icon set; key tips; the dispatcher over the
// page's own command table, with the controls that are not built yet listed in PENDING.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { docx_ribbon_default, walk } from '../../dadedi-zod/web/src/ribbon/layout.js';
import { WC_VI, wcT } from '../../dadedi-zod/web/src/ribbon/strings.js';
import { icons, spriteText, innerDrawing } from '../../dadedi-zod/web/src/ribbon/icons.js';
import { keyFor, TAB_KEYS } from '../../dadedi-zod/web/src/ribbon/ribbon.js';
import { tipLetters, altAloneWatcher } from '../../dadedi-zod/web/src/ribbon/keytips.js';
import { createDispatcher, FILE_VIEW_IDS, NO_ENTRY, platformKeys, pv } from '../../dadedi-zod/web/src/ribbon/dispatch.js';
import { hexColor } from '../../dadedi-zod/web/src/doc/format.js';
import { readRibbonHidden } from '../../dadedi-zod/web/src/model/storage.js';
import { createCommandTable } from '../../dadedi-zod/web/src/commands.js';
import { registerDocCommands } from '../../dadedi-zod/web/src/doc/commands.js';
import { vietnameseDate } from '../../dadedi-zod/web/src/doc/dates.js';
import { shellCommands } from '../../dadedi-zod/web/src/shell/commands.js';
import { registerScriptCommands } from '../../dadedi-zod/web/src/scripts/commands.js';
import { shapeColor, shapeColorAnswer, zOrder } from '../../dadedi-zod/web/src/doc/shapes.js';
import { pictureSpec } from '../../dadedi-zod/web/src/doc/pictures.js';
import { envelopeKind, labelsKind } from '../../dadedi-zod/web/src/shell/envelopes.js';
import { pickFont } from '../../dadedi-zod/web/src/doc/toolbar.js';
import { layoutChange, watermarkText, lineNumberSpec, themeId, pageNumberSpec, noteOptionsSpec, hfPositionSpec } from '../../dadedi-zod/web/src/doc/layout.js';
import { shapeLinkAnswer, shapeChoiceSpec } from '../../dadedi-zod/web/src/doc/shapes.js';
import { cellAlignment } from '../../dadedi-zod/web/src/doc/tables.js';
import { nextCitationStyle } from '../../dadedi-zod/web/src/doc/references.js';
import { docTitleText } from '../../dadedi-zod/web/src/doc/commands.js';
import { MailMerge } from '../../dadedi-zod/web/src/doc/mailmerge.js';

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
};
// Ids that act only where the platform has the facility (speech).
const FACILITY = { 'tools.dictate': 'SpeechRecognition', 'review.readAloud': 'speechSynthesis' };
// Dialogs by name that no command opens yet, and vocabulary a command does not take yet.
const PENDING_DIALOGS = ['newRecipientList'];
const VOCABULARY_MISSES = [['layout.break', { kind: 'continuous' }], ['layout.break', { kind: 'evenPage' }],
  ['layout.break', { kind: 'oddPage' }],
  ['picture.style', { style: 'rounded' }], ['picture.style', { style: 'shadow' }], ['picture.style', { style: 'softEdge' }],
  ['mailings.rules', { rule: 'IF' }],
  ...['email', 'envelopes', 'labels', 'directory'].map((kind) => ['mailings.start', { kind }]),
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

/** The command ids of a group in layout order, each once. */
function groupIds(g) {
  const ids = [];
  for (const n of walk(g)) if (typeof n.cmd === 'string' && !ids.includes(n.cmd)) ids.push(n.cmd);
  return ids;
}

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

  test('colour parameters: six hexadecimal digits, "#" stripped, upper-cased, else none', () => {
    const cases = [['#ffc000', 'FFC000'], ['92d050', '92D050'], [' #00B0F0 ', '00B0F0'], ['red', null], ['#fff', null],
      ['12345g', null], ['', null], [null, null], [undefined, null], ['##123456', null], ['#1234567', null], [123456, '123456']];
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
    assert.deepEqual(readRibbonHidden(store('["Draw","Mailings","Home",3]')), ['Draw', 'Mailings']);
    assert.deepEqual(readRibbonHidden(store('{not json')), []);
    assert.deepEqual(readRibbonHidden(store('{"a":1}')), []);
    assert.deepEqual(readRibbonHidden(store(null)), []);
    assert.deepEqual(readRibbonHidden({ getItem: () => { throw new Error('storage off'); } }), []);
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

// A page whose dialogs answer from a script and whose native side records what it is sent.
function scriptedPage({ answers = [], info = null, page = null, shapeSel = null, shapeBoxes = [], docName = '' } = {}) {
  const sent = { baked: [], dialogs: [], toasts: [], typed: [] };
  const table = createCommandTable(() => ({ editor: 'doc', model: {} }));
  const ed = {
    view: { selRange: () => null, cellSel: null, caret: null, tblMap: new Map(), geom: { shapeBoxes }, repaintAll() {} },
    editing: { model: {}, typeText: (t) => sent.typed.push(t) },
    commands: table,
    bake: async (change, label) => { sent.baked.push([change, label]); return true; },
    formDialog: async (title, fields, opts) => {
      sent.dialogs.push({ title, fields: fields.map((f) => [f.key, f.type, f.label, f.value, ...(f.options ? [f.options] : [])]), ok: opts?.ok });
      return answers.shift() ?? null;
    },
    ask: async (title, message, input, ok) => { sent.dialogs.push({ title, message, input, ok }); return answers.shift() ?? null; },
    toast: (text, kind) => sent.toasts.push([text, kind ?? 'ok']),
    docInfo: () => info,
    pageSize: () => page,
    docName: () => docName,
  };
  registerDocCommands(table, ed);
  ed.mailmerge = new MailMerge(ed);
  ed.view.shapeSel = shapeSel;
  return { ed, sent, ...createDispatcher(table) };
}

describe('the last ribbon commands: their dialogs and the changes they send', () => {
  const A4 = { w: 2480, h: 3508 };
  const shape = { shapeSel: { pg: 0, id: 7, x: 0, y: 0, w: 10, h: 10 }, shapeBoxes: [{ pg: 0, id: 7, link: 'https://a.vn/x' }] };

  test('page and note settings: the dialog\'s title and fields, and the section spec its answer sends', async () => {
    const cases = [
      ['layout.pageNumberFormat', {}, [{ kind: 'lowerRoman', start: 3 }], {},
        'Định dạng số trang', { sect: 'pnfmt=lowerRoman;pnstart=3' }, 'Đã định dạng số trang'],
      ['layout.pageNumberFormat', {}, [{ kind: 'decimal', start: 0 }], {}, 'Định dạng số trang', { sect: 'pnfmt=decimal;pnstart=0' }, 'Đã định dạng số trang'],
      ['layout.verticalAlign', {}, [{ value: 'bottom' }], {}, 'Căn dọc trang', { sect: 'valign=bottom' }, 'Đã căn chữ theo chiều dọc trang'],
      ['layout.verticalAlign', { value: 'both' }, [], {}, null, { sect: 'valign=both' }, 'Đã căn chữ theo chiều dọc trang'],
      ['hf.position', {}, [{ header: 2, footer: 0.5 }], {}, 'Vị trí đầu trang / chân trang', { sect: 'header=1134;footer=283' }, 'Đã đặt vị trí đầu/chân trang'],
      ['references.noteOptions', {}, [{ fn: 'chicago', start: 4.4, en: 'upperLetter' }], {},
        'Chú thích', { sect: 'fnfmt=chicago;fnstart=4;enfmt=upperLetter' }, 'Đã đổi định dạng chú thích'],
      ['layout.differentFirstPage', {}, [], { page: { ...A4, titlepg: false } }, null, { sect: 'titlepg=1' }, 'Trang đầu khác'],
      ['layout.differentFirstPage', {}, [], { page: { ...A4, titlepg: true } }, null, { sect: 'titlepg=0' }, 'Bỏ trang đầu khác'],
    ];
    for (const [id, params, answers, setup, title, change, label] of cases) {
      const p = scriptedPage({ answers, ...setup });
      const run = p.wcAction(id, params);
      assert.ok(run, id);
      await run();
      const what = `${id} ${JSON.stringify(answers)}`;
      assert.deepEqual(p.sent.dialogs.map((d) => d.title), title ? [title] : [], what);
      if (title) assert.equal(p.sent.dialogs[0].ok, 'Áp dụng', what);
      assert.deepEqual(p.sent.baked, [[change, label]], what);
    }
  });

  test('the page dialogs offer the choices and defaults they name; cancelled, nothing is sent', async () => {
    const p = scriptedPage();
    for (const id of ['layout.pageNumberFormat', 'layout.verticalAlign', 'hf.position', 'references.noteOptions']) await p.wcAction(id, {})();
    assert.deepEqual(p.sent.baked, []);
    const [pn, va, hf, notes] = p.sent.dialogs.map((d) => d.fields);
    assert.deepEqual(pn, [
      ['kind', 'select', 'Kiểu số', 'decimal', [['decimal', '1, 2, 3, …'], ['lowerRoman', 'i, ii, iii, …'], ['upperRoman', 'I, II, III, …'],
        ['lowerLetter', 'a, b, c, …'], ['upperLetter', 'A, B, C, …']]],
      ['start', 'number', 'Bắt đầu từ (0 = nối tiếp)', 0]]);
    assert.deepEqual(va, [['value', 'select', 'Căn', 'center', [['top', 'Trên'], ['center', 'Giữa'], ['bottom', 'Dưới'], ['both', 'Đều hai đầu']]]]);
    assert.deepEqual(hf.map((f) => f.slice(2)), [['Đầu trang cách mép trên', 1.27], ['Chân trang cách mép dưới', 1.27]]);
    assert.deepEqual(notes.map((f) => [f[2], f[3]]), [['Chú thích cuối trang', 'decimal'], ['Bắt đầu từ', 1], ['Chú thích cuối văn bản', 'lowerRoman']]);
    assert.deepEqual(notes[0][4].map(([, l]) => l), ['1, 2, 3', 'i, ii, iii', 'I, II, III', 'a, b, c', 'A, B, C', '*, †, ‡, §']);
    assert.deepEqual(notes[2][4].map(([k]) => k), ['lowerRoman', 'decimal', 'upperRoman', 'lowerLetter', 'upperLetter', 'chicago']);
  });

  test('answers outside a field\'s range are held to it; a first-page switch waits for the layout', () => {
    assert.equal(pageNumberSpec('upperRoman', 12000), 'pnfmt=upperRoman;pnstart=9999');
    assert.equal(pageNumberSpec('fancy', -3), 'pnfmt=decimal;pnstart=0');
    assert.equal(noteOptionsSpec('decimal', 0, 'nope'), 'fnfmt=decimal;fnstart=1;enfmt=lowerRoman');
    assert.equal(hfPositionSpec(1.27, 12), 'header=720;footer=5669');
    assert.equal(hfPositionSpec('x', -1), 'header=0;footer=0');
    assert.equal(layoutChange('layout.verticalAlign', { value: '{valign}' }), 'dialog');
    const p = scriptedPage({ page: null });
    assert.equal(p.wcState('layout.differentFirstPage', {}).enabled, false);
    const q = scriptedPage({ page: { ...A4, titlepg: true } });
    assert.deepEqual(q.wcState('layout.differentFirstPage', {}), { enabled: true, checked: true });
  });

  test('shape link: a web or mail address as hexadecimal, empty removes, anything else refused', async () => {
    const cases = [
      [' https://zaza.vn/ả ', { shapefmt: `7|link=${Buffer.from('https://zaza.vn/ả').toString('hex')}` }, 'Đã gắn liên kết cho hình'],
      ['MAILTO:a@b.vn', { shapefmt: `7|link=${Buffer.from('MAILTO:a@b.vn').toString('hex')}` }, 'Đã gắn liên kết cho hình'],
      ['', { shapefmt: '7|link=none' }, 'Đã bỏ liên kết'],
      ['zaza.vn', null, 'Chỉ nhận địa chỉ http(s):// hoặc mailto:'],
      ['javascript:alert(1)', null, 'Chỉ nhận địa chỉ http(s):// hoặc mailto:'],
    ];
    for (const [answer, change, label] of cases) {
      const p = scriptedPage({ answers: [answer], ...shape });
      await p.wcAction('shape.link', {})();
      assert.deepEqual(p.sent.dialogs, [{ title: 'Liên kết cho hình', message: 'Ctrl/⌘ + bấm vào hình để mở liên kết. Để trống = bỏ liên kết.',
        input: { placeholder: 'https://…', value: 'https://a.vn/x' }, ok: 'Áp dụng' }], answer);
      assert.deepEqual(p.sent.baked, change ? [[change, label]] : [], answer);
      if (!change) assert.deepEqual(p.sent.toasts, [[label, 'err']], answer);
    }
    assert.deepEqual(shapeLinkAnswer('http://x'), { spec: 'link=687474703a2f2f78', label: 'Đã gắn liên kết cho hình' });
    // Without a selected shape nothing is asked.
    const none = scriptedPage({ answers: ['https://x.vn'] });
    await none.wcAction('shape.link', {})();
    assert.deepEqual([none.sent.dialogs, none.sent.baked, none.sent.toasts], [[], [], [['Chọn một hình / hộp văn bản trước (bấm vào nó)', 'err']]]);
  });

  test('shape effects, text direction and text alignment: from the value, else from the dialog', async () => {
    const cases = [
      ['shape.effects', { value: 'shadow' }, [], null, 'shadow=on', 'Đã đổi hiệu ứng hình'],
      ['shape.effects', { value: 'none' }, [], null, 'shadow=off', 'Đã đổi hiệu ứng hình'],
      ['shape.effects', {}, [{ code: 'off' }], 'Hiệu ứng hình', 'shadow=off', 'Đã đổi hiệu ứng hình'],
      ['shape.textDirection', { value: 'vert' }, [], null, 'vert=vert', 'Đã đổi hướng chữ'],
      ['shape.textDirection', { value: 'sideways' }, [{ code: 'vert270' }], 'Hướng chữ', 'vert=vert270', 'Đã đổi hướng chữ'],
      ['shape.alignText', { value: 'middle' }, [], null, 'valign=ctr', 'Đã căn chữ trong hình'],
      ['shape.alignText', { align: 'bottom' }, [], null, 'valign=b', 'Đã căn chữ trong hình'],
      ['shape.alignText', { value: 'toString' }, [{ code: 't' }], 'Căn chữ trong hình', 'valign=t', 'Đã căn chữ trong hình'],
    ];
    for (const [id, params, answers, title, spec, label] of cases) {
      const p = scriptedPage({ answers, ...shape });
      await p.wcAction(id, params)();
      const what = `${id} ${JSON.stringify(params)}`;
      assert.deepEqual(p.sent.dialogs.map((d) => d.title), title ? [title] : [], what);
      assert.deepEqual(p.sent.baked, [[{ shapefmt: `7|${spec}` }, label]], what);
    }
    const p = scriptedPage({ ...shape });
    for (const id of ['shape.effects', 'shape.textDirection', 'shape.alignText']) await p.wcAction(id, {})();
    assert.deepEqual(p.sent.dialogs.map((d) => d.fields[0].slice(2)), [
      ['Bóng đổ', 'on', [['on', 'Bóng đổ dưới phải'], ['off', 'Không']]],
      ['Hướng', 'vert270', [['horz', 'Ngang'], ['vert', 'Xoay 90°'], ['vert270', 'Xoay 270°']]],
      ['Căn', 'ctr', [['t', 'Trên'], ['ctr', 'Giữa'], ['b', 'Dưới']]]]);
    assert.deepEqual(p.sent.baked, [], 'cancelled');
    assert.equal(shapeChoiceSpec('shape.effects', { value: 'glow' }), 'dialog');
  });

  test('canvas, merge mode, document name, citation style and cell alignment', async () => {
    const canvas = scriptedPage();
    canvas.ed.view.caret = { p: 2, ch: 0 };
    await canvas.wcAction('insert.canvas', {})();
    assert.deepEqual(canvas.sent.baked, [[{ shape: '{"para":2,"kind":"canvas"}' }, 'Đã chèn khung vẽ']]);

    const merge = scriptedPage();
    merge.wcAction('mailings.start', { kind: 'letters' })();
    assert.equal(merge.ed.mailmerge.mm.on, true);
    merge.wcAction('mailings.start', { kind: 'normal' })();
    assert.equal(merge.ed.mailmerge.mm.on, false);
    assert.deepEqual(merge.sent.toasts, [['Trộn thư: chọn danh sách người nhận (Gửi thư › Chọn người nhận)', 'info'],
      ['Đã chuyển về văn bản thường', 'info']]);
    assert.equal(merge.wcAction('mailings.start', { kind: 'email' }), null);

    // Merge rules without a rule: the user picks one first; the record number is typed.
    const rules = scriptedPage({ answers: [{ rule: 'MERGEREC' }, null] });
    const fields = [];
    rules.ed.mailmerge.insertField = (name) => fields.push(name);
    await rules.wcAction('mailings.rules', {})();
    await rules.wcAction('mailings.rules', {})();
    assert.deepEqual(rules.sent.dialogs.map((d) => [d.title, d.ok, d.fields]), Array(2).fill(['Quy tắc trộn thư', 'Tiếp',
      [['rule', 'select', 'Quy tắc', 'SKIPIF', [['SKIPIF', 'Bỏ qua bản ghi nếu…'], ['MERGEREC', 'Số thứ tự bản ghi («MERGEREC»)']]]]]));
    assert.deepEqual(fields, ['MERGEREC'], 'the cancelled dialog adds nothing');

    const block = scriptedPage();
    block.ed.armBlockSelection = () => block.sent.typed.push('armed');
    block.wcAction('select.column', {})();
    assert.deepEqual([block.sent.typed, block.sent.toasts], [['armed'],
      [['Kéo chuột để chọn một khối chữ hình chữ nhật (hoặc giữ Alt khi kéo)', 'info']]]);

    for (const [name, want] of [['Báo cáo quý.docx', 'Báo cáo quý'], ['', 'Tài liệu'], ['ghi.chu.md', 'ghi.chu']]) {
      const p = scriptedPage({ docName: name });
      p.wcAction('insert.docProperty', {})();
      assert.deepEqual(p.sent.typed, [want], name);
      assert.equal(docTitleText(name), want);
    }

    // Without a style the command alternates APA and IEEE, also after another style was chosen.
    const refs = scriptedPage();
    const styles = [];
    for (const params of [{}, {}, { style: 'MLA' }, {}, {}]) {
      refs.wcAction('references.citationStyle', params)();
      styles.push(refs.ed.refs.style);
    }
    assert.deepEqual(styles, ['IEEE', 'APA', 'MLA', 'APA', 'IEEE']);
    assert.deepEqual(refs.sent.toasts.at(-1), ['Kiểu trích dẫn: IEEE', 'info']);
    assert.equal(refs.wcAction('references.citationStyle', { style: 'Harvard' }), null);
    assert.equal(nextCitationStyle('Chicago', '{style}'), 'APA');

    const aligns = [['bottomRight', 'bottom', 'right'], ['center', 'center', 'center'], ['top', 'top', 'left'],
      ['centerLeft', 'center', 'left'], ['centerRight', 'center', 'right']];
    for (const [value, vertical, horizontal] of aligns) assert.deepEqual(cellAlignment(value), { vertical, horizontal }, value);
    for (const value of ['left', 'centerMiddle', 'Top', 'middle', 'middleLeft', undefined, 3]) {
      assert.equal(cellAlignment(value), null, String(value));
    }
    assert.equal(refs.wcAction('table.cellAlign', { value: 'middleCenter' }), null);
    assert.equal(refs.wcAction('table.cellAlign', { value: 'diagonal' }), null);
  });

  test('every command id of the parameter table has a command behind the dispatcher', () => {
    // Parameters where a bare call is outside the command's vocabulary.
    const sample = {
      'format.changeCase': { mode: 'upper' }, 'para.lineSpacing': { value: 1.5 }, 'insert.symbol': { char: '€' },
      'text.insert': { text: 'a' }, 'mailings.start': { kind: 'letters' }, 'mailings.insertFieldName': { name: 'Tên' },
      'layout.margins': { preset: 'normal' }, 'layout.orientation': { value: 'portrait' }, 'layout.size': { name: 'A4' },
      'layout.columns': { count: 2 }, 'layout.break': { kind: 'page' }, 'insert.pageNumber': { position: 'bottom' },
      'insert.header': { preset: 'pageNumber' }, 'insert.footer': { preset: 'pageNumber' }, 'picture.style': { style: 'simpleFrame' },
      'design.paragraphSpacing': { value: 'compact' }, 'references.addText': { level: 1 }, 'equation.insertSymbol': { symbol: 'α' },
      'table.cellAlign': { value: 'topLeft' }, 'picture.color': { mode: 'grayscale' },
    };
    const ids = `format.font format.size format.underline format.doubleUnderline format.subscript format.superscript format.allCaps
      format.smallCaps format.doubleStrikethrough format.outline format.shadow format.emboss format.hidden format.engrave format.border
      format.highlight format.color format.shading format.changeCase format.growFont format.shrinkFont format.spacing format.position
      edit.pasteFormat para.keepNext para.keepLines para.pageBreakBefore para.widowControl para.rtl para.ltr para.distribute
      para.hangingIndent para.outlineLevel references.addText para.style styles.apply para.addSpaceBefore para.removeSpaceAfter
      para.shading para.borders para.lineSpacing para.bullets para.numbering para.multilevel para.listLevel design.paragraphSpacing
      insert.horizontalLine table.selectCell table.selectRow table.selectTable table.borders table.shading table.textDirection
      table.cellAlign table.rowHeight table.columnWidth table.distributeColumns table.autofit table.deleteTable table.toText
      table.splitTable table.merge table.split table.fromText table.quick table.style table.look table.borderPainter
      table.viewGridlines picture.reset picture.transparency picture.corrections picture.color picture.border picture.style
      picture.compress picture.removeBackground picture.effects arrange.rotate arrange.rotation arrange.wrap arrange.position
      arrange.align arrange.selectionPane shape.fill shape.outline shape.link arrange.bringForward arrange.sendBackward shape.effects
      shape.textDirection shape.alignText insert.shape insert.canvas design.theme design.themeColors design.watermark
      design.pageColor design.pageBorders layout.differentFirstPage layout.differentOddEven layout.margins layout.orientation
      layout.size layout.columns layout.break layout.lineNumbers layout.verticalAlign layout.pageNumberFormat hf.position
      insert.pageNumber insert.header insert.footer insert.removeHeader insert.removeFooter references.toc references.nextFootnote
      references.noteOptions references.citationStyle references.markEntry references.markCitation references.updateFields
      equation.insertSymbol equation.insertStructure equation.structure equation.display equation.justify mailings.start
      mailings.insertFieldName mailings.rules mailings.envelopes mailings.labels mailings.matchFields mailings.checkErrors
      mailings.preview view.darkMode view.marks view.gridlines view.readMode view.focus view.onePage view.multiplePages
      view.pageWidth view.zoom100 view.zoomIn view.zoomOut view.ruler review.markup review.showMarkup select.column
      insert.signatureLine insert.docProperty insert.dateTime insert.symbol insert.object text.insert text.lineBreak text.tab
      text.nbsp text.nbHyphen text.optionalHyphen file.recover`.split(/\s+/);
    assert.equal(ids.length, 162);
    const table = createCommandTable(() => ({ editor: 'doc', model: {} }));
    const ed = { view: { selRange: () => null, cellSel: null, caret: null, tblMap: new Map() }, editing: {}, commands: table };
    table.registerAll(shellCommands({}));
    registerDocCommands(table, ed);
    const { wcAction } = createDispatcher(table, { symbolGrid() {} });
    const without = ids.filter((id) => !wcAction(id, sample[id] || {}));
    assert.deepEqual(without, []);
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
