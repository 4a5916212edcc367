// The document editor's ribbon as data: tabs, their groups and the controls in each, every control
// naming a command id and its parameters. Labels, tips and titles are the English keys of the
// string table (strings.js); the ribbon translates them when it draws. Nothing here knows the
// editor: whether a command acts is the dispatcher's answer (dispatch.js).
//
// Node kinds: `big`, `small`, `bigToggle` (buttons), `menu` (a button that opens `items`), `split`
// (a button and an arrow for `items`), `item` (a menu row), `stack` and `row` (columns and rows of
// controls), `checkbox`, and the widgets the host draws (`fontCombo`, `combo`, `colorGrid`,
// `styleGallery`, `equationInsert`, `ext`).

const node = (kind, label, cmd, icon, params, extra) =>
  ({ kind, label, cmd, icon, params: params || {}, ...(extra || {}) });
const big = (label, cmd, icon, params, extra) => node('big', label, cmd, icon, params, extra);
const small = (label, cmd, icon, params, extra) => node('small', label, cmd, icon, params, extra);
const toggle = (label, cmd, icon, params) => node('bigToggle', label, cmd, icon, params);
const item = (label, cmd, params, extra) => ({ kind: 'item', label, cmd, params: params || {}, ...(extra || {}) });
const check = (label, cmd, params) => ({ kind: 'checkbox', label, cmd, params: params || {} });
const menu = (label, icon, items, extra) => ({ kind: 'menu', label, icon, items, ...(extra || {}) });
const bigMenu = (label, icon, items, cmd) => ({ kind: 'menu', big: true, label, icon, items, ...(cmd ? { cmd } : {}) });
const split = (tip, cmd, icon, params, items) => ({ kind: 'split', tip, cmd, icon, params: params || {}, items });
const stack = (...items) => ({ kind: 'stack', items });
const row = (...items) => ({ kind: 'row', items });
const grid = (name) => ({ kind: 'colorGrid', name });
const group = (title, items, launcher) => ({ kind: 'group', title, launcher: launcher || null, items });
const tab = (name, groups, contextual = false) => ({ name, contextual, groups });
const dialog = (name) => (name ? { name } : {});

const home = tab('Home', [
  group('Clipboard', [
    split('Paste (⌘V)', 'edit.paste', 'paste', {}, [
      item('Keep Text Only', 'edit.pasteText'),
      item('Merge Formatting', 'edit.pasteMerge'),
      item('Paste Special…', 'edit.pasteSpecial'),
    ]),
    stack(
      small('Cut', 'edit.cut', 'cut'),
      small('Copy', 'edit.copy', 'copy'),
      small('Format Painter', 'edit.formatPainter', 'paintbrush'),
    ),
  ], 'edit.clipboardPane'),
  group('Font', [
    stack(
      row({ kind: 'fontCombo', label: 'Fonts', cmd: 'format.font', params: { name: '{font}' } },
        { kind: 'combo', label: 'Font Size' },
        small('', 'format.growFont', 'fontGrow', {}, { tip: 'Increase Font Size' }),
        small('', 'format.shrinkFont', 'fontShrink', {}, { tip: 'Decrease Font Size' }),
        menu('', 'changeCase', [
          item('Sentence case.', 'format.changeCase', { mode: 'sentence' }),
          item('lowercase', 'format.changeCase', { mode: 'lower' }),
          item('UPPERCASE', 'format.changeCase', { mode: 'upper' }),
          item('Capitalize Each Word', 'format.changeCase', { mode: 'title' }),
          item('tOGGLE cASE', 'format.changeCase', { mode: 'toggle' }),
        ], { tip: 'Change Case' }),
        small('', 'format.clear', 'eraser', {}, { tip: 'Clear All Formatting' })),
      row(small('', 'format.bold', 'bold', {}, { tip: 'Bold' }),
        small('', 'format.italic', 'italic', {}, { tip: 'Italic' }),
        split('Underline', 'format.underline', 'underline', {}, [
          item('Single', 'format.underline', { style: 'single' }),
          item('Double', 'format.underline', { style: 'double' }),
          item('Thick', 'format.underline', { style: 'thick' }),
        ]),
        small('', 'format.strikethrough', 'strikethrough', {}, { tip: 'Strikethrough' }),
        small('', 'format.subscript', 'subscript', {}, { tip: 'Subscript' }),
        small('', 'format.superscript', 'superscript', {}, { tip: 'Superscript' }),
        small('', 'format.border', 'border', {}, { tip: 'Character Border' }),
        menu('', 'textEffects', [
          item('Outline', 'format.outline', {}, { check: true }),
          item('Shadow', 'format.shadow', {}, { check: true }),
          item('Small Caps', 'format.smallCaps', {}, { check: true }),
          item('All Caps', 'format.allCaps', {}, { check: true }),
          item('Double Strikethrough', 'format.doubleStrikethrough', {}, { check: true }),
        ], { tip: 'Text Effects and Typography' }),
        split('Text Highlight Color', 'format.highlight', 'highlighter', { color: '{highlight}' }, [
          grid('highlight'),
          item('No Color', 'format.highlight', { color: 'none' }),
        ]),
        split('Font Color', 'format.color', 'fontColor', { color: '{color}' }, [
          item('Automatic', 'format.color', { color: 'auto' }),
          grid('fontColor'),
        ])),
    ),
  ], 'format.fontDialog'),
  group('Paragraph', [
    stack(
      row(split('Bullets', 'para.bullets', 'listBullets', {}, [
        item('None', 'para.bullets', { off: true }),
        item('•', 'para.bullets', { kind: '•' }),
        item('○', 'para.bullets', { kind: '○' }),
        item('▪', 'para.bullets', { kind: '▪' }),
        item('◆', 'para.bullets', { kind: '◆' }),
        item('➢', 'para.bullets', { kind: '➢' }),
        item('✓', 'para.bullets', { kind: '✓' }),
        item('–', 'para.bullets', { kind: '–' }),
      ]),
      split('Numbering', 'para.numbering', 'listNumbers', {}, [
        item('None', 'para.numbering', { off: true }),
        item('1. 2. 3.', 'para.numbering', { kind: 'numbered' }),
        item('1) 2) 3)', 'para.numbering', { kind: 'numberedParen' }),
        item('I. II. III.', 'para.numbering', { kind: 'outline' }),
        item('A. B. C.', 'para.numbering', { kind: 'upperLetter' }),
        item('a) b) c)', 'para.numbering', { kind: 'lowerLetter' }),
        item('i. ii. iii.', 'para.numbering', { kind: 'lowerRoman' }),
        item('Restart at 1', 'para.restartNumbering'),
      ]),
      menu('', 'listTree', [
        item('1. 1.1. 1.1.1.', 'para.multilevel', { kind: 'legal' }),
        item('I. A. 1. a.', 'para.multilevel', { kind: 'outline' }),
        item('Define New Multilevel List…', 'list.define'),
        item('Change List Level', 'para.listLevel', { level: '{level}' }),
      ], { tip: 'Multilevel List' }),
      small('', 'para.outdent', 'outdent', {}, { tip: 'Decrease Indent' }),
      small('', 'para.indent', 'indent', {}, { tip: 'Increase Indent' }),
      small('', 'para.sort', 'sort', {}, { tip: 'Sort' }),
      small('', 'view.marks', 'pilcrow', {}, { tip: 'Show/Hide ¶' })),
      row(small('', 'para.alignLeft', 'alignLeft', {}, { tip: 'Align Left' }),
        small('', 'para.alignCenter', 'alignCenter', {}, { tip: 'Center' }),
        small('', 'para.alignRight', 'alignRight', {}, { tip: 'Align Right' }),
        small('', 'para.justify', 'alignJustify', {}, { tip: 'Justify' }),
        small('', 'para.ltr', 'ltr', {}, { tip: 'Left-to-Right Text Direction' }),
        small('', 'para.rtl', 'rtl', {}, { tip: 'Right-to-Left Text Direction' }),
        menu('', 'lineSpacing', [
          item('1', 'para.lineSpacing', { value: 1 }),
          item('1.15', 'para.lineSpacing', { value: 1.15 }),
          item('1.5', 'para.lineSpacing', { value: 1.5 }),
          item('2', 'para.lineSpacing', { value: 2 }),
          item('2.5', 'para.lineSpacing', { value: 2.5 }),
          item('3', 'para.lineSpacing', { value: 3 }),
          item('Add Space Before Paragraph', 'para.addSpaceBefore'),
          item('Remove Space After Paragraph', 'para.removeSpaceAfter'),
          item('Line Spacing Options…', 'para.dialog'),
        ], { tip: 'Line and Paragraph Spacing' }),
        split('Shading', 'para.shading', 'paintBucket', { color: '{shading}' }, [
          item('No Color', 'para.shading', { color: null }),
          grid('shading'),
        ]),
        split('Borders', 'para.borders', 'borders', { kind: 'bottom' }, [
          item('Bottom Border', 'para.borders', { kind: 'bottom' }),
          item('Top Border', 'para.borders', { kind: 'top' }),
          item('Left Border', 'para.borders', { kind: 'left' }),
          item('Right Border', 'para.borders', { kind: 'right' }),
          item('No Border', 'para.borders', { kind: 'none' }),
          item('All Borders', 'para.borders', { kind: 'all' }),
          item('Outside Borders', 'para.borders', { kind: 'outside' }),
          item('Horizontal Line', 'insert.horizontalLine'),
          item('Borders and Shading…', 'para.borders'),
        ])),
    ),
  ], 'para.dialog'),
  group('Styles', [{ kind: 'styleGallery', label: 'Styles' }], 'styles.pane'),
  group('Editing', [
    stack(
      split('Find', 'ui.dialog', 'search', dialog('find'), [
        item('Find', 'ui.dialog', dialog('find')),
        item('Advanced Find…', 'edit.advancedFind'),
        item('Go To…', 'ui.dialog', dialog('goto')),
      ]),
      small('Replace', 'ui.dialog', 'replace', dialog('replace')),
      menu('Select', 'select', [
        item('Select All', 'select.all'),
        item('Select Paragraph', 'select.paragraph'),
        item('Select Sentence', 'select.sentence'),
      ]),
    ),
  ]),
  group('Voice', [big('Dictate', 'tools.dictate', 'mic')]),
  group('Editor', [big('Spelling &\nGrammar', 'review.spelling', 'spellCheck')]),
]);

const insert = tab('Insert', [
  group('Pages', [
    stack(
      small('Cover Page', 'insert.coverPage', 'coverPage'),
      small('Blank Page', 'insert.blankPage', 'blankPage'),
      small('Page Break', 'insert.pageBreak', 'pageBreak'),
    ),
  ]),
  group('Tables', [
    bigMenu('Table', 'table', [
      { kind: 'ext', name: 'table_grid_picker' },
      item('Insert Table…', 'ui.dialog', dialog('insertTable')),
      item('Draw Table', 'table.draw'),
      item('Convert Text to Table…', 'table.fromText'),
    ]),
  ]),
  group('Illustrations', [
    big('Pictures', 'insert.picture', 'image'),
    bigMenu('Shapes', 'shapes', [
      item('Rectangle', 'insert.shape', { kind: 'rectangle' }),
      item('Rounded Rectangle', 'insert.shape', { kind: 'roundedRectangle' }),
      item('Oval', 'insert.shape', { kind: 'ellipse' }),
      item('Triangle', 'insert.shape', { kind: 'triangle' }),
      item('Diamond', 'insert.shape', { kind: 'diamond' }),
      item('Arrow', 'insert.shape', { kind: 'arrow' }),
      item('Star', 'insert.shape', { kind: 'star' }),
      item('Line', 'insert.shape', { kind: 'line' }),
    ]),
    stack(
      small('Icons', 'insert.icon', 'smile'),
      small('SmartArt', 'insert.smartArt', 'smartArt'),
      small('Chart', 'insert.chart', 'chart'),
    ),
  ]),
  group('Links', [
    stack(
      small('Link', 'ui.dialog', 'link', dialog('link')),
      small('Bookmark', 'ui.dialog', 'bookmark', dialog('bookmark')),
      small('Cross-reference', 'insert.crossReference', 'crossRef'),
    ),
  ]),
  group('Comments', [big('Comment', 'review.newComment', 'comment')]),
  group('Header & Footer', [
    bigMenu('Header', 'header', [
      item('Blank', 'insert.header', { preset: 'blank' }),
      item('Blank (Three Columns)', 'insert.header', { preset: 'blankThree' }),
      item('Page Number', 'insert.header', { preset: 'pageNumber' }),
      item('Edit Header', 'insert.editHeader'),
      item('Remove Header', 'insert.removeHeader'),
      item('Different Odd & Even', 'layout.differentOddEven', {}, { check: true }),
    ]),
    bigMenu('Footer', 'footer', [
      item('Blank', 'insert.footer', { preset: 'blank' }),
      item('Blank (Three Columns)', 'insert.footer', { preset: 'blankThree' }),
      item('Page Number', 'insert.footer', { preset: 'pageNumber' }),
      item('Edit Footer', 'insert.editFooter'),
      item('Remove Footer', 'insert.removeFooter'),
      item('Different Odd & Even', 'layout.differentOddEven', {}, { check: true }),
    ]),
    bigMenu('Page\nNumber', 'pageNumber', [
      item('Top of Page', 'insert.pageNumber', { position: 'top', align: 'center' }),
      item('Bottom of Page', 'insert.pageNumber', { position: 'bottom', align: 'center' }),
      item('Page X of Y', 'insert.pageNumber', { position: 'bottom', align: 'center', format: 'x of y' }),
      item('Giữa đầu trang, từ trang 2 (NĐ 30/2020)', 'insert.pageNumber', { position: 'top', nd30: true }),
      item('Format Page Numbers…', 'layout.pageNumberFormat'),
    ]),
  ]),
  group('Text', [
    big('Text\nBox', 'insert.textBox', 'textBox'),
    stack(
      small('Quick Parts', 'ui.dialog', 'quickParts', dialog('quickParts')),
      small('WordArt', 'insert.wordArt', 'wordArt'),
      small('Drop Cap', 'insert.dropCap', 'dropCap'),
    ),
    stack(
      small('Signature Line', 'insert.signatureLine', 'signature'),
      small('Date & Time', 'insert.dateTime', 'calendar'),
      small('Object', 'insert.object', 'object'),
    ),
  ]),
  group('Symbols', [
    { kind: 'equationInsert', cmd: 'insert.equation', params: {} },
    big('Symbol', 'ui.dialog', 'omega', dialog('symbol')),
  ]),
]);

const draw = tab('Draw', [
  group('Drawing Tools', [
    toggle('Select', 'draw.select', 'pointer'),
    toggle('Lasso', 'draw.lasso', 'lasso'),
    toggle('Eraser', 'draw.eraser', 'eraser'),
    toggle('Pen', 'draw.pen', 'pen'),
    toggle('Pencil', 'draw.pencil', 'pencil'),
    toggle('Highlighter', 'draw.highlighter', 'highlighter'),
    stack(
      split('Color', 'draw.pen', 'palette', { color: '{ink}' }, [grid('ink')]),
      menu('Thickness', 'thickness', [
        item('Thin', 'draw.pen', { width: 1 }),
        item('Medium', 'draw.pen', { width: 3 }),
        item('Thick', 'draw.pen', { width: 6 }),
      ]),
    ),
  ]),
  group('Convert', [
    toggle('Ink to\nShape', 'draw.inkToShape', 'shapes'),
    big('Ink to\nMath', 'draw.inkToMath', 'sigma'),
  ]),
  group('Insert', [big('Drawing\nCanvas', 'insert.canvas', 'canvas')]),
  group('Replay', [big('Ink\nReplay', 'draw.replay', 'replay')]),
]);

const design = tab('Design', [
  group('Themes', [
    bigMenu('Themes', 'themes', [
      item('Vezuzo', 'design.theme', { name: 'vezuzo' }),
      item('Vezuzo 2007', 'design.theme', { name: 'vezuzo2007' }),
      item('Hành chính (Times New Roman)', 'design.theme', { name: 'hanhchinh' }),
      item('Xanh lam', 'design.theme', { name: 'xanhlam' }),
      item('Xanh lục', 'design.theme', { name: 'xanhla' }),
      item('Đỏ cam', 'design.theme', { name: 'docam' }),
    ]),
  ]),
  group('Document Formatting', [
    bigMenu('Colors', 'palette', [
      item('Vezuzo', 'design.themeColors', { name: 'vezuzo' }),
      item('Xanh lam', 'design.themeColors', { name: 'xanhlam' }),
      item('Xanh lục', 'design.themeColors', { name: 'xanhla' }),
      item('Đỏ cam', 'design.themeColors', { name: 'docam' }),
    ]),
    big('Fonts', 'design.themeFonts', 'type'),
    bigMenu('Paragraph Spacing', 'spacing', [
      item('Default', 'design.paragraphSpacing', { value: 'default' }),
      item('No Paragraph Space', 'design.paragraphSpacing', { value: 'none' }),
      item('Compact', 'design.paragraphSpacing', { value: 'compact' }),
      item('Tight', 'design.paragraphSpacing', { value: 'tight' }),
      item('Open', 'design.paragraphSpacing', { value: 'open' }),
      item('Relaxed', 'design.paragraphSpacing', { value: 'relaxed' }),
      item('Double', 'design.paragraphSpacing', { value: 'double' }),
    ]),
    big('Effects', 'design.effects', 'sparkles'),
    big('Set as Default', 'design.setDefault', 'check'),
  ]),
  group('Page Background', [
    bigMenu('Watermark', 'watermark', [
      item('DRAFT', 'design.watermark', { text: 'DRAFT' }),
      item('CONFIDENTIAL', 'design.watermark', { text: 'CONFIDENTIAL' }),
      item('DO NOT COPY', 'design.watermark', { text: 'DO NOT COPY' }),
      item('SAMPLE', 'design.watermark', { text: 'SAMPLE' }),
      item('ASAP', 'design.watermark', { text: 'ASAP' }),
      item('URGENT', 'design.watermark', { text: 'URGENT' }),
      item('Custom Watermark…', 'design.watermark'),
      item('Remove Watermark', 'design.watermark', { remove: true }),
    ]),
    bigMenu('Page\nColor', 'pageColor', [
      item('Page Color', 'ui.dialog', dialog('pageColor')),
      item('No Color', 'design.pageColor', { color: '' }),
      grid('pageColor'),
    ]),
    toggle('Page\nBorders', 'design.pageBorders', 'pageBorders'),
  ]),
]);

const layout = tab('Layout', [
  group('Page Setup', [
    bigMenu('Margins', 'margins', [
      item('Normal  1" all', 'layout.margins', { preset: 'normal' }),
      item('Narrow  0.5" all', 'layout.margins', { preset: 'narrow' }),
      item('Moderate', 'layout.margins', { preset: 'moderate' }),
      item('Wide', 'layout.margins', { preset: 'wide' }),
      item('NĐ 30/2020 (văn bản hành chính)', 'layout.margins', { preset: 'nd30' }),
      item('Vezuzo 2003 Default', 'layout.margins', { preset: 'vezuzo2003' }),
      item('Custom Margins…', 'ui.dialog', dialog('pageSetup')),
    ]),
    bigMenu('Orientation', 'orientation', [
      item('Portrait', 'layout.orientation', { value: 'portrait' }),
      item('Landscape', 'layout.orientation', { value: 'landscape' }),
    ]),
    bigMenu('Size', 'size', [
      item('A4', 'layout.size', { name: 'A4' }),
      item('A5', 'layout.size', { name: 'A5' }),
      item('A3', 'layout.size', { name: 'A3' }),
      item('Letter', 'layout.size', { name: 'Letter' }),
      item('Legal', 'layout.size', { name: 'Legal' }),
    ]),
    bigMenu('Columns', 'columns', [
      item('One', 'layout.columns', { count: 1 }),
      item('Two', 'layout.columns', { count: 2 }),
      item('Three', 'layout.columns', { count: 3 }),
      item('More Columns…', 'ui.dialog', dialog('columns')),
    ]),
    stack(
      menu('Breaks', 'breaks', [
        item('Page', 'layout.break', { kind: 'page' }),
        item('Column', 'layout.break', { kind: 'column' }),
        item('Next Page', 'layout.break', { kind: 'nextPage' }),
        item('Continuous', 'layout.break', { kind: 'continuous' }),
        item('Even Page', 'layout.break', { kind: 'evenPage' }),
        item('Odd Page', 'layout.break', { kind: 'oddPage' }),
      ]),
      menu('Line Numbers', 'lineNumbers', [
        item('None', 'layout.lineNumbers', { value: 'none' }),
        item('Continuous', 'layout.lineNumbers', { value: 'continuous' }),
        item('Restart Each Page', 'layout.lineNumbers', { value: 'restartPage' }),
        item('Restart Each Section', 'layout.lineNumbers', { value: 'restartSection' }),
        item('Line Numbers', 'layout.lineNumbers'),
      ]),
      small('Hyphenation', 'layout.hyphenation', 'hyphen'),
    ),
  ], 'ui.dialog'),
  // The indent and spacing boxes are drawn by no widget yet: six empty controls keep their place.
  group('Paragraph', [
    stack({ kind: 'small' }, { kind: 'small' }, { kind: 'small' }),
    stack({ kind: 'small' }, { kind: 'small' }, { kind: 'small' }),
  ], 'para.dialog'),
  group('Arrange', [
    big('Position', 'arrange.position', 'position'),
    bigMenu('Wrap\nText', 'wrap', wrapItems()),
    big('Bring Forward', 'arrange.bringForward', 'forward'),
    big('Send Backward', 'arrange.sendBackward', 'backward'),
    big('Selection Pane', 'arrange.selectionPane', 'layers'),
    stack(
      small('Align', 'arrange.align', 'alignObjects'),
      menu('Group', 'group', [item('Group', 'arrange.group'), item('Ungroup', 'arrange.ungroup')]),
      menu('Rotate', 'rotate', rotateItems()),
    ),
  ]),
]);

function wrapItems() {
  return [
    item('In Line with Text', 'arrange.wrap', { mode: 'inline' }),
    item('Square', 'arrange.wrap', { mode: 'square' }),
    item('Tight', 'arrange.wrap', { mode: 'tight' }),
    item('Top and Bottom', 'arrange.wrap', { mode: 'topbottom' }),
    item('Behind Text', 'arrange.wrap', { mode: 'behind' }),
    item('In Front of Text', 'arrange.wrap', { mode: 'front' }),
  ];
}

function rotateItems() {
  return [
    item('Rotate Right 90°', 'arrange.rotate', { direction: 'right90' }),
    item('Rotate Left 90°', 'arrange.rotate', { direction: 'left90' }),
    item('Flip Vertical', 'arrange.rotate', { direction: 'flipVertical' }),
    item('Flip Horizontal', 'arrange.rotate', { direction: 'flipHorizontal' }),
  ];
}

function arrangeGroup(withGroup) {
  return group('Arrange', [
    big('Position', 'arrange.position', 'position'),
    bigMenu('Wrap\nText', 'wrap', wrapItems()),
    stack(
      menu('Rotate', 'rotate', rotateItems()),
      small('Align', 'arrange.align', 'alignObjects'),
      ...(withGroup ? [menu('Group', 'group', [item('Group', 'arrange.group'), item('Ungroup', 'arrange.ungroup')])] : []),
    ),
  ]);
}

const references = tab('References', [
  group('Table of Contents', [
    bigMenu('Table of\nContents', 'toc', [
      item('Automatic Table 1 (3 levels)', 'references.toc', { levels: 3 }),
      item('Automatic Table 2 (2 levels)', 'references.toc', { levels: 2 }),
      item('Remove Table of Contents', 'references.removeToc'),
    ]),
    stack(
      menu('Add Text', 'addText', [
        item('Do Not Show in TOC', 'references.addText', { level: 0 }),
        item('Heading 1', 'references.addText', { level: 1 }),
        item('Heading 2', 'references.addText', { level: 2 }),
        item('Heading 3', 'references.addText', { level: 3 }),
      ]),
      small('Update Table', 'references.updateToc', 'refresh'),
    ),
  ]),
  group('Footnotes', [
    big('Insert\nFootnote', 'references.footnote', 'footnote'),
    stack(
      small('Insert Endnote', 'references.endnote', 'endnote'),
      split('Next Footnote', 'references.nextFootnote', 'nextNote', { direction: 'next' }, [
        item('Next Footnote', 'references.nextFootnote', { direction: 'next' }),
        item('Previous', 'references.nextFootnote', { direction: 'previous' }),
      ]),
      small('Show Notes', 'references.notes', 'notes'),
    ),
  ]),
  group('Research', [big('Researcher', 'references.researcher', 'research')]),
  group('Citations & Bibliography', [
    big('Insert\nCitation', 'references.citation', 'quote'),
    stack(
      small('Manage Sources', 'references.sources', 'library'),
      menu('Citation Style', 'citationStyle', ['APA', 'MLA', 'Chicago', 'IEEE'].map((s) =>
        item(s, 'references.citationStyle', { style: s }))),
      small('Bibliography', 'references.bibliography', 'bibliography'),
    ),
  ]),
  group('Captions', [
    big('Insert\nCaption', 'references.caption', 'caption'),
    stack(
      small('Insert Table of Figures', 'references.tableOfFigures', 'figures'),
      small('Update Table of Figures', 'references.updateFigures', 'refresh'),
      small('Cross-reference', 'insert.crossReference', 'crossRef'),
    ),
  ]),
  group('Index', [
    big('Mark\nEntry', 'references.markEntry', 'markEntry'),
    stack(
      small('Insert Index', 'references.index', 'index'),
      small('Update Index', 'references.updateIndex', 'refresh'),
    ),
  ]),
  group('Table of Authorities', [
    big('Mark\nCitation', 'references.markCitation', 'markCitation'),
    stack(small('Insert Table of Authorities', 'references.tableOfAuthorities', 'authorities')),
  ]),
]);

const mailings = tab('Mailings', [
  group('Create', [
    big('Envelopes', 'mailings.envelopes', 'envelope'),
    big('Labels', 'mailings.labels', 'labels'),
  ]),
  group('Start Mail Merge', [
    bigMenu('Start Mail\nMerge', 'mailMerge', [
      item('Letters', 'mailings.start', { kind: 'letters' }),
      item('E-mail Messages', 'mailings.start', { kind: 'email' }),
      item('Envelopes', 'mailings.start', { kind: 'envelopes' }),
      item('Labels', 'mailings.start', { kind: 'labels' }),
      item('Directory', 'mailings.start', { kind: 'directory' }),
      item('Normal Word Document', 'mailings.start', { kind: 'normal' }),
    ]),
    bigMenu('Select\nRecipients', 'recipients', [
      item('Type a New List…', 'ui.dialog', dialog('newRecipientList')),
      item('Use an Existing List…', 'ui.openRecipientList'),
    ]),
    big('Edit\nRecipient List', 'mailings.editRecipients', 'editList'),
  ]),
  group('Write & Insert Fields', [
    toggle('Highlight\nMerge Fields', 'mailings.highlightFields', 'highlightFields'),
    big('Address\nBlock', 'mailings.addressBlock', 'addressBlock'),
    big('Greeting\nLine', 'mailings.greetingLine', 'greeting'),
    big('Insert Merge\nField', 'mailings.insertField', 'field'),
    stack(
      menu('Rules', 'rules', [
        item('Skip Record If…', 'mailings.rules', { rule: 'SKIPIF' }),
        item('Merge Record #', 'mailings.rules', { rule: 'MERGEREC' }),
        item('If…Then…Else…', 'mailings.rules', { rule: 'IF' }),
      ]),
      small('Match Fields', 'mailings.matchFields', 'matchFields'),
    ),
  ]),
  group('Preview Results', [
    toggle('Preview\nResults', 'mailings.preview', 'preview'),
    stack(
      row(small('', 'mailings.previous', 'prev', {}, { tip: 'Previous Record' }),
        small('', 'mailings.next', 'next', {}, { tip: 'Next Record' })),
      small('Find Recipient', 'mailings.findRecipient', 'search'),
      small('Check for Errors', 'mailings.checkErrors', 'checkErrors'),
    ),
  ]),
  group('Finish', [big('Finish &\nMerge', 'mailings.finish', 'finish')]),
]);

const review = tab('Review', [
  group('Proofing', [
    big('Spelling &\nGrammar', 'review.spelling', 'spellCheck'),
    stack(
      small('Thesaurus', 'review.thesaurus', 'thesaurus'),
      small('Word Count', 'ui.dialog', 'wordCount', dialog('wordCount')),
    ),
  ]),
  group('Speech', [big('Read\nAloud', 'review.readAloud', 'speaker')]),
  group('Accessibility', [big('Check\nAccessibility', 'file.accessibility', 'accessibility')]),
  group('Language', [
    big('Translate', 'review.translate', 'translate'),
    big('Language', 'review.language', 'language'),
  ]),
  group('Comments', [
    big('New\nComment', 'review.newComment', 'comment'),
    stack(
      small('Delete', 'review.deleteComment', 'commentDelete'),
      small('Previous', 'review.previousComment', 'prev'),
      small('Next', 'review.nextComment', 'next'),
    ),
    toggle('Show\nComments', 'view.commentsPane', 'comments'),
  ]),
  group('Tracking', [
    toggle('Track Changes', 'review.trackChanges', 'track'),
    stack(
      menu('Display for Review', 'markup', [
        item('All Markup', 'review.markup', { value: 'all' }),
        item('Simple Markup', 'review.markup', { value: 'simple' }),
        item('No Markup', 'review.markup', { value: 'none' }),
        item('Original', 'review.markup', { value: 'original' }),
      ]),
      small('Reviewing Pane', 'review.changes', 'pane'),
    ),
  ], 'review.trackingOptions'),
  group('Changes', [
    split('Accept', 'review.accept', 'accept', {}, [
      item('Accept This Change', 'review.accept'),
      item('Accept All Changes', 'review.acceptAll'),
    ]),
    split('Reject', 'review.reject', 'reject', {}, [
      item('Reject Change', 'review.reject'),
      item('Reject All Changes', 'review.rejectAll'),
    ]),
    stack(
      small('Previous Change', 'review.previousChange', 'prev'),
      small('Next Change', 'review.nextChange', 'next'),
    ),
  ]),
  group('Compare', [big('Compare', 'review.compare', 'compare')]),
  group('Protect', [
    big('Block\nAuthors', 'review.blockAuthors', 'blockAuthors'),
    big('Restrict\nEditing', 'review.restrict', 'lock'),
  ]),
  group('Ink', [toggle('Hide\nInk', 'review.hideInk', 'hideInk')]),
]);

const view = tab('View', [
  group('Views', [
    toggle('Read\nMode', 'view.readMode', 'book'),
    toggle('Print\nLayout', 'view.printLayout', 'page'),
    toggle('Web\nLayout', 'view.webLayout', 'globe'),
    stack(
      small('Outline View', 'view.outline', 'outline'),
      small('Draft', 'view.draft', 'draft'),
    ),
  ]),
  group('Immersive', [
    toggle('Focus', 'view.focus', 'focus'),
    toggle('Immersive\nReader', 'view.immersive', 'reader'),
  ]),
  group('Page Movement', [
    toggle('Vertical', 'view.vertical', 'vertical'),
    toggle('Side\nto Side', 'view.sideToSide', 'sideToSide'),
  ]),
  group('Show', [
    stack(
      check('Ruler', 'view.ruler'),
      check('Gridlines', 'view.gridlines'),
      check('Navigation Pane', 'view.navigationPane'),
    ),
  ]),
  group('Zoom', [
    big('Zoom', 'ui.dialog', 'zoom', dialog('zoom')),
    big('100%', 'view.zoom100', 'zoom100'),
    stack(
      small('Zoom In', 'view.zoomIn', 'zoomIn'),
      small('Zoom Out', 'view.zoomOut', 'zoomOut'),
    ),
    stack(
      small('One Page', 'view.onePage', 'onePage'),
      small('Multiple Pages', 'view.multiplePages', 'multiplePages'),
      small('Page Width', 'view.pageWidth', 'pageWidth'),
    ),
  ]),
  group('Dark Mode', [
    toggle('Switch\nModes', 'view.darkMode', 'moon'),
    // The interface theme list is left empty: its themes come with the theme settings.
    bigMenu('Interface\nTheme', 'interfaceTheme', []),
  ]),
  group('Window', [
    big('New\nWindow', 'view.newWindow', 'newWindow'),
    big('Arrange\nAll', 'view.arrangeAll', 'arrangeAll'),
    toggle('Split', 'view.split', 'split'),
  ]),
  group('Macros', [big('Macros', 'tools.macros', 'macro')]),
]);

const help = tab('Help', [
  group('Help', [big('Help', 'ui.dialog', 'help', dialog('about'))]),
  group('Agents', [big('Commands', 'ui.dialog', 'commands', dialog('commands'))]),
]);

const tableDesign = tab('Table Design', [
  group('Table Style Options', [
    stack(
      check('Header Row', 'table.look', { header: true }),
      check('Banded Rows', 'table.look', { banded: true }),
      check('First Column', 'table.look', { firstColumn: true }),
    ),
  ]),
  group('Table Styles', [
    { kind: 'ext', name: 'table_style_tile' },
    bigMenu('Table Styles', 'tableStyle', [item('New Table Style…', 'ui.dialog', dialog('newTableStyle'))]),
    split('Shading', 'table.shading', 'paintBucket', { color: '{shading}' }, [
      item('No Color', 'table.shading', { color: null }),
      grid('shading'),
    ]),
  ]),
  group('Borders', [
    bigMenu('Borders', 'borders', [
      item('All Borders', 'table.borders', { kind: 'all' }),
      item('Outside Borders', 'table.borders', { kind: 'outside' }),
      item('Inside Borders', 'table.borders', { kind: 'inside' }),
      item('No Border', 'table.borders', { kind: 'none' }),
      item('Top Border', 'table.borders', { kind: 'top' }),
      item('Bottom Border', 'table.borders', { kind: 'bottom' }),
      item('Left Border', 'table.borders', { kind: 'left' }),
      item('Right Border', 'table.borders', { kind: 'right' }),
    ]),
    toggle('Border\nPainter', 'table.borderPainter', 'borderPainter'),
  ]),
], true);

const tableLayout = tab('Table Layout', [
  group('Table', [
    stack(
      menu('Select', 'select', [
        item('Select Cell', 'table.selectCell'),
        item('Select Row', 'table.selectRow'),
        item('Select Table', 'table.selectTable'),
      ]),
      small('View Gridlines', 'table.viewGridlines', 'grid'),
      small('Table Properties', 'table.properties', 'properties'),
    ),
  ]),
  group('Draw', [
    toggle('Draw\nTable', 'table.draw', 'pencil'),
    toggle('Eraser', 'table.eraser', 'eraser'),
  ]),
  group('Rows & Columns', [
    bigMenu('Delete', 'trash', [
      item('Delete Cells', 'table.deleteCells'),
      item('Delete Columns', 'table.deleteColumn'),
      item('Delete Rows', 'table.deleteRow'),
      item('Delete Table', 'table.deleteTable'),
    ]),
    big('Insert\nAbove', 'table.insertRowAbove', 'rowAbove'),
    stack(
      small('Insert Below', 'table.insertRowBelow', 'rowBelow'),
      small('Insert Left', 'table.insertColumnLeft', 'colLeft'),
      small('Insert Right', 'table.insertColumnRight', 'colRight'),
    ),
  ]),
  group('Merge', [
    stack(
      small('Merge Cells', 'table.merge', 'merge'),
      small('Split Cells', 'table.split', 'splitCells'),
      small('Split Table', 'table.splitTable', 'splitTable'),
    ),
  ]),
  group('Cell Size', [
    menu('AutoFit', 'autofit', [
      item('AutoFit Contents', 'table.autofit', { mode: 'contents' }),
      item('AutoFit Window', 'table.autofit', { mode: 'window' }),
      item('Fixed Column Width', 'table.autofit', { mode: 'fixed' }),
    ], { big: true }),
    stack(
      small('Distribute Rows', 'table.distributeRows', 'distributeRows'),
      small('Distribute Columns', 'table.distributeColumns', 'distributeColumns'),
    ),
  ]),
  group('Alignment', [
    stack(
      row(small('', 'table.cellAlign', 'cellTopLeft', { value: 'topLeft' }, { tip: 'Align Top Left' }),
        small('', 'table.cellAlign', 'cellTopCenter', { value: 'topCenter' }, { tip: 'Align Top Center' }),
        small('', 'table.cellAlign', 'cellTopRight', { value: 'topRight' }, { tip: 'Align Top Right' })),
      row(small('', 'table.cellAlign', 'cellCenterLeft', { value: 'centerLeft' }, { tip: 'Align Center Left' }),
        small('', 'table.cellAlign', 'cellCenter', { value: 'center' }, { tip: 'Align Center' }),
        small('', 'table.cellAlign', 'cellCenterRight', { value: 'centerRight' }, { tip: 'Align Center Right' })),
      row(small('', 'table.cellAlign', 'cellBottomLeft', { value: 'bottomLeft' }, { tip: 'Align Bottom Left' }),
        small('', 'table.cellAlign', 'cellBottomCenter', { value: 'bottomCenter' }, { tip: 'Align Bottom Center' }),
        small('', 'table.cellAlign', 'cellBottomRight', { value: 'bottomRight' }, { tip: 'Align Bottom Right' })),
    ),
    big('Text\nDirection', 'table.textDirection', 'textDirection'),
    big('Cell\nMargins', 'table.cellMargins', 'cellMargins'),
  ]),
  group('Data', [
    big('Sort', 'table.sort', 'sort'),
    stack(
      small('Repeat Header Rows', 'table.repeatHeader', 'repeatHeader'),
      small('Convert to Text', 'table.toText', 'toText'),
      small('Formula', 'table.formula', 'formula'),
    ),
  ]),
], true);

const pictureFormat = tab('Picture Format', [
  group('Adjust', [
    bigMenu('Corrections', 'sun', [
      item('Brighter +20%', 'picture.corrections', { brightness: 20 }),
      item('Darker −20%', 'picture.corrections', { brightness: -20 }),
      item('More Contrast +20%', 'picture.corrections', { contrast: 20 }),
      item('Less Contrast −20%', 'picture.corrections', { contrast: -20 }),
      item('Sharpen', 'picture.corrections', { sharpen: 50 }),
    ]),
    bigMenu('Color', 'palette', [
      item('Grayscale', 'picture.color', { mode: 'grayscale' }),
      item('Gray 0%', 'picture.color', { mode: 'saturation', saturation: 0 }),
      item('Muted 50%', 'picture.color', { mode: 'saturation', saturation: 50 }),
      item('Full Saturation 100%', 'picture.color', { mode: 'saturation', saturation: 100 }),
      item('Washout', 'picture.color', { mode: 'washout' }),
      item('Sepia', 'picture.color', { mode: 'sepia' }),
    ]),
    bigMenu('Transparency', 'transparency', [0, 15, 30, 50, 65, 80].map((p) =>
      item(`${p}%`, 'picture.transparency', { percent: p }))),
    stack(
      small('Change Picture', 'ui.changePicture', 'changePicture'),
      small('Reset Picture', 'picture.reset', 'reset'),
    ),
  ]),
  group('Picture Styles', [
    bigMenu('Picture Styles', 'frame', [
      item('Simple Frame', 'picture.style', { style: 'simpleFrame' }),
      item('Thick Frame', 'picture.style', { style: 'thickFrame' }),
      item('Rounded', 'picture.style', { style: 'rounded' }),
      item('Shadow', 'picture.style', { style: 'shadow' }),
      item('Soft Edge', 'picture.style', { style: 'softEdge' }),
    ]),
    menu('Picture border', 'border', [1, 2, 3, 6].map((w) => item(`${w} px`, 'picture.border', { width: w }))),
  ]),
  arrangeGroup(true),
  group('Size', []),
], true);

const shapeFormat = tab('Shape Format', [
  group('Shape Styles', [
    split('Shape Fill', 'shape.fill', 'paintBucket', { color: '{fill}' }, [
      item('No Color', 'shape.fill', { color: '' }),
      grid('shapeFill'),
    ]),
    split('Shape Outline', 'shape.outline', 'penLine', { color: '{line}' }, [
      item('No Border', 'shape.outline', { color: '' }),
      grid('shapeOutline'),
    ]),
  ]),
  arrangeGroup(false),
  group('Size', []),
], true);

/** The document editor's ribbon: of its members only `tabs` is read. */
export const docx_ribbon_default = {
  tabs: [home, insert, draw, design, layout, references, mailings, review, view, help,
    tableDesign, tableLayout, pictureFormat, shapeFormat],
};

/** Every node below `node` (groups, controls, menu rows), depth first. */
export function* walk(n) {
  for (const c of n.items || n.groups || n.tabs || []) {
    yield c;
    yield* walk(c);
  }
}
