// The shell's commands in the command table: opening and new documents, saving, PDF, print
// preview and download, the way home, renaming, versions, the drafts and the autosave switch,
// find and replace, zoom, go to page, the windows, and the shortcut list.
// They serve whatever editor is active; an editor that does one of them its own way (the sheet's
// find) registers the same id for its kind.
import { stepZoom } from './zoom.js';
import { currentTheme, setTheme } from './theme.js';
import { showShortcutSheet } from '../doc/panes.js';
import { $ } from './dom.js';
import { pageStorage, autosaveOff } from '../model/storage.js';
import { openAbout } from './about.js';
import { askedReplace } from './replace.js';
import { envelopeCommands } from './envelopes.js';

/** The shell's commands by id. */
export function shellCommands(app) {
  const open = (ctx) => ctx.hasFile;
  const hasModel = (ctx) => !!ctx.model;
  // New and open replace the open document: asked first when it has unsaved edits.
  const asked = (run) => askedReplace(app, run);
  const blank = (fmt) => ({ run: asked(() => app.newBlank(fmt)) });
  const home = { run: () => app.goHome(), enabled: open };
  const save = { run: () => { if (!$('saveBtn').disabled) app.save(); }, enabled: hasModel };
  const pdf = { run: () => app.exportPdf(), enabled: open };
  const zoomIn = { run: () => app.setZoom(stepZoom(app.zoom, 1)) };
  const zoomOut = { run: () => app.setZoom(stepZoom(app.zoom, -1)) };
  const find = (run) => ({ run, enabled: hasModel });
  const chart = {
    run: () => app.session.insertChartDefault($('view').clientWidth, $('view').scrollTop),
    enabled: (ctx) => ctx.editor === 'doc' && !!ctx.model && typeof ctx.model.insertChart === 'function',
  };
  return {
    'file.open': { run: asked(() => $('file').click()) },
    'file.home': home,
    'file.close': home,
    'file.new.docx': blank('docx'),
    'file.new.xlsx': blank('xlsx'),
    'file.new.pptx': blank('pptx'),
    'file.save': save,
    'file.saveAs': save,
    'file.download.orig': { run: () => app.downloadOriginal(), enabled: (ctx) => ctx.hasFile && ctx.format !== 'docx' },
    'file.pdf': pdf,
    'file.exportPdf': pdf,
    'file.print': { run: () => app.previewPrint(), enabled: open },
    'file.exportPng': { run: () => app.exportPagePng(), enabled: open },
    'file.rename': { run: () => app.renameDoc(), enabled: open },
    'file.version.save': { run: () => app.promptSaveVersion(), enabled: hasModel },
    'file.version.list': { run: () => app.openVersions(), enabled: hasModel },
    'file.versions': { run: () => app.openVersions(), enabled: hasModel },
    'file.recover': { run: () => app.recover() },
    'file.autosave': { run: () => app.toggleAutosave(), checked: () => !autosaveOff(pageStorage()) },

    'edit.find': find(() => app.findOpen()),
    'edit.replace': find(() => {
      app.findOpen();
      $('replaceInput').focus();
    }),
    'edit.findNext': find(() => app.findStep(1)),
    'edit.findPrevious': find(() => app.findStep(-1)),
    'edit.replaceAll': find(() => app.findReplaceAll()),
    'edit.goto': { run: () => app.goToPagePrompt(), enabled: hasModel },

    'view.zoomIn': zoomIn,
    'view.zoomin': zoomIn,
    'view.zoomOut': zoomOut,
    'view.zoomout': zoomOut,
    'view.zoom100': { run: () => app.setZoom(1) },
    'view.zoom': { run: () => app.zoomDialog() },
    'view.fit': { run: () => app.fitWidth() },
    'view.pageWidth': { run: () => app.fitWidth() },
    'view.onePage': { run: () => app.zoomToPage(1) },
    'view.multiplePages': { run: () => app.zoomToPage(2) },

    // Windows: another one on the same document, switching between them, two side by side; the
    // pages side to side instead of one column.
    'view.newWindow': { run: () => app.openNewWindow() },
    'view.switchWindows': { run: () => app.switchWindows() },
    'view.sideBySide': { run: () => app.sideBySide() },
    'view.sideToSide': { run: () => document.body.classList.toggle('wc-side'), checked: () => document.body.classList.contains('wc-side') },
    'view.vertical': { run: () => document.body.classList.remove('wc-side'), checked: () => !document.body.classList.contains('wc-side') },

    'view.darkMode': {
      run: () => setTheme(currentTheme() === 'light' ? 'dark' : 'light'),
      checked: () => currentTheme() === 'dark',
    },
    'help.shortcuts': { run: () => showShortcutSheet($('scrim')) },
    // Mod+K again closes the palette it opened.
    'help.palette': { run: () => (app.palette.isOpen ? app.palette.closePalette() : app.palette.openPalette()) },
    'help.about': { run: () => openAbout(app) },
    'ins.chart': chart,
    'insert.chart': chart,
    ...envelopeCommands(app),
  };
}
