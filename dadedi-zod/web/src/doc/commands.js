// The document editor's commands in the command table. The editor's own ones are here (typing,
// deletion, caret moves, selection, clipboard, undo, layout views and reading modes, view aids);
// each area of commands lives in its own module and is listed in `registerDocCommands` (format.js,
// paragraph.js, lists.js, styles.js, page layout in layout.js; tables, pictures and the other areas add
// theirs the same way).
// Every entry carries the editor kind "doc", so that an id the sheet or the deck also has (undo,
// copy, select all) runs the active editor's.
import { forEditor } from '../commands.js';
import { formatCommands } from './format.js';
import { paragraphCommands } from './paragraph.js';
import { listCommands } from './lists.js';
import { styleCommands } from './styles.js';
import { layoutCommands } from './layout.js';
import { tableCommands } from './tablecommands.js';
import { minibarEnabled } from './menus.js';
import { pictureCommands } from './pictures.js';
import { noteCommands } from './notes.js';
import { protectCommands } from './protect.js';
import { reviewCommands } from './review.js';
import { commentCommands } from './comments.js';
import { spellingCommands } from './spelling.js';
import { checkCommands } from './checks.js';
import { shapeCommands } from './shapes.js';
import { mailmergeCommands } from './mailmerge.js';
import { inkCommands } from './ink.js';
import { pageSetupCommands } from './pagesetup.js';
import { referenceCommands } from './references.js';
import { docToolCommands } from './fields.js';
import { equationCommands } from './equation.js';
import { compareCommands } from './compare.js';
import { vietnameseDate } from './dates.js';
import { LAYOUT_PRINT, LAYOUT_WEB, LAYOUT_DRAFT } from './docview.js';

const hasModel = (ctx) => !!ctx.model;

/** The document's name as a property typed into it: without its extension, "Tài liệu" without one. */
export const docTitleText = (name) => String(name ?? '').replace(/\.[^./\\]*$/, '').trim() || 'Tài liệu';

// The signature block: who signs, how, room for the signature, and the name.
const SIGNATURE_LINES = ['NGƯỜI KÝ', '(Ký, ghi rõ họ tên và đóng dấu)', '', '', '', 'Họ và tên'];

/** The editor's own commands by id. */
export function editorCommands(ed) {
  const v = ed.view;
  const x = ed.editing;
  const edit = (run) => ({ run, enabled: hasModel });
  const paste = edit(() => ed.clip.pasteFromClipboard());
  const selectAll = () => v.selectAll();
  const readingMode = (mode) => ({
    run: () => v.setViewMode(v.viewMode === mode ? '' : mode),
    checked: () => document.body.classList.contains(mode),
  });
  const aid = (flag) => ({
    run: () => {
      v.flags[flag] = !v.flags[flag];
      v.repaintAll();
    },
    checked: () => !!v.flags[flag],
  });
  const commands = {
    'edit.undo': edit(() => ed.undo()),
    'edit.redo': edit(() => ed.redo()),
    'edit.cut': edit(() => ed.clip.doCut()),
    'edit.copy': edit(() => ed.clip.doCopy()),
    // Every paste variant pastes as the editor's paste.
    'edit.paste': paste,
    'edit.pasteText': paste,
    'edit.pasteMerge': paste,
    'edit.pasteSpecial': paste,
    'edit.clipboardPane': { run: () => ed.clipPane(), checked: () => !!document.querySelector('.clippane') },
    'edit.selectall': edit(selectAll),

    'select.all': { run: selectAll },
    'select.word': { run: () => v.selectUnit('word') },
    'select.sentence': { run: () => v.selectUnit('sentence') },
    'select.paragraph': { run: () => v.selectUnit('para') },
    'select.similar': { run: () => ed.selectSimilar() },
    'select.column': {
      run: () => {
        ed.armBlockSelection();
        ed.toast('Kéo chuột để chọn một khối chữ hình chữ nhật (hoặc giữ Alt khi kéo)', 'info');
      },
    },
    'select.extend': { run: () => v.extendSelection(), checked: () => v.extendMode > 0 },

    'caret.wordLeft': { run: () => v.moveWord(-1, false) },
    'caret.wordRight': { run: () => v.moveWord(1, false) },
    'caret.home': { run: () => v.moveLineEdge(false, false) },
    'caret.end': { run: () => v.moveLineEdge(true, false) },
    'caret.docStart': { run: () => v.moveDocEdge(false, false) },
    'caret.docEnd': { run: () => v.moveDocEdge(true, false) },
    'caret.paraUp': { run: () => v.moveParagraph(-1, false) },
    'caret.paraDown': { run: () => v.moveParagraph(1, false) },
    'caret.pageUp': { run: () => v.pageMove(-1, false) },
    'caret.pageDown': { run: () => v.pageMove(1, false) },

    'text.insert': edit((ctx, params) => { if (typeof params.text === 'string' && params.text) x.typeText(params.text); }),
    'text.newParagraph': edit(() => x.enterKey()),
    'text.lineBreak': edit(() => ed.insertSpecial('br')),
    'text.tab': edit(() => ed.insertSpecial('tab')),
    'text.nbsp': edit(() => ed.insertSpecial('nbsp')),
    'text.nbHyphen': edit(() => ed.insertSpecial('nbhyphen')),
    'text.optionalHyphen': edit(() => ed.insertSpecial('shy')),
    'insert.symbol': {
      run: (ctx, params) => x.typeText(params.char),
      enabled: hasModel,
      accepts: (params) => typeof params.char === 'string' && params.char.length > 0,
    },
    'insert.dateTime': edit(() => x.typeText(vietnameseDate(new Date()))),
    'insert.docProperty': edit(() => x.typeText(docTitleText(ed.docName ? ed.docName() : ''))),
    'insert.signatureLine': edit(() => {
      for (const line of SIGNATURE_LINES) {
        x.enterKey();
        if (line) x.typeText(line);
      }
    }),
    'text.backspace': edit(() => x.backspace()),
    'text.delete': edit(() => x.forwardDelete()),
    'text.deleteWordBack': edit(() => x.deleteWord(-1)),
    'text.deleteWordForward': edit(() => x.deleteWord(1)),

    'view.printLayout': { run: () => ed.setLayoutView(LAYOUT_PRINT), checked: () => v.layoutView === LAYOUT_PRINT },
    'view.webLayout': { run: () => ed.setLayoutView(LAYOUT_WEB), enabled: hasModel, checked: () => v.layoutView === LAYOUT_WEB },
    'view.draft': { run: () => ed.setLayoutView(LAYOUT_DRAFT), enabled: hasModel, checked: () => v.layoutView === LAYOUT_DRAFT },
    'view.readMode': readingMode('wc-read'),
    'view.focus': readingMode('wc-focus'),
    'view.immersive': readingMode('wc-immersive'),
    'view.split': { run: () => v.toggleSplit(), enabled: hasModel, checked: () => !!v.split },
    'view.syncScroll': {
      run: () => ed.toast(v.toggleSyncScroll() ? 'Cuộn đồng bộ: BẬT (các cửa sổ zAza cùng cuộn)' : 'Cuộn đồng bộ: tắt', 'info'),
      checked: () => !!v.syncScroll,
    },
    'view.marks': aid('marks'),
    'view.gridlines': aid('grid'),
    'view.ruler': {
      run: () => document.body.classList.toggle('wc-noruler'),
      checked: () => !document.body.classList.contains('wc-noruler'),
    },
    'view.minibar': { run: () => ed.setMinibarEnabled(!minibarEnabled()), checked: () => minibarEnabled() },

    'fmt.autotypo': {
      run: () => {
        ed.setAutoTypo(!x.autoTypo);
        ed.toast(x.autoTypo ? 'Tự động chỉnh kiểu chữ: bật' : 'Tự động chỉnh kiểu chữ: tắt');
      },
      checked: () => !!x.autoTypo,
    },
    'tools.customizeKeyboard': { run: () => ed.customizeKeys() },
  };
  // Speech needs what the platform may lack: without it the command is not there.
  if (globalThis.speechSynthesis) commands['review.readAloud'] = edit(() => ed.readAloud());
  if (globalThis.SpeechRecognition || globalThis.webkitSpeechRecognition) commands['tools.dictate'] = edit(() => ed.dictate());
  return commands;
}

/** Registers every command of the document editor into the table. */
export function registerDocCommands(table, ed) {
  table.registerAll(forEditor('doc', editorCommands(ed)));
  table.registerAll(forEditor('doc', formatCommands(ed)));
  table.registerAll(forEditor('doc', paragraphCommands(ed)));
  table.registerAll(forEditor('doc', listCommands(ed)));
  table.registerAll(forEditor('doc', styleCommands(ed)));
  table.registerAll(forEditor('doc', layoutCommands(ed)));
  // Pictures, notes, editing restriction and the encrypted copy.
  table.registerAll(forEditor('doc', pictureCommands(ed)));
  table.registerAll(forEditor('doc', noteCommands(ed)));
  table.registerAll(forEditor('doc', protectCommands(ed)));
  table.registerAll(forEditor('doc', reviewCommands(ed)));
  table.registerAll(forEditor('doc', commentCommands(ed)));
  table.registerAll(forEditor('doc', spellingCommands(ed)));
  table.registerAll(forEditor('doc', checkCommands(ed)));
  table.registerAll(forEditor('doc', shapeCommands(ed)));
  table.registerAll(forEditor('doc', tableCommands(ed)));
  // Mail merge and ink.
  table.registerAll(forEditor('doc', mailmergeCommands(ed)));
  table.registerAll(forEditor('doc', inkCommands(ed)));
  // Page setup, headers and footers, references, fields and the document panes.
  table.registerAll(forEditor('doc', pageSetupCommands(ed)));
  table.registerAll(forEditor('doc', referenceCommands(ed)));
  table.registerAll(forEditor('doc', docToolCommands(ed)));
  // Equations and document compare.
  table.registerAll(forEditor('doc', equationCommands(ed)));
  table.registerAll(forEditor('doc', compareCommands(ed)));
}
