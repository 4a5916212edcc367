// The script commands in the command table: custom functions while a workbook is shown; macros and
// the recorder always (without a document they say so); the VBA view for any open file.
import { forEditor } from '../commands.js';

/** The script commands by id over the page's script functions (scripts/page.js). */
export function scriptCommands(s) {
  const hasFile = (ctx) => !!(ctx && ctx.editor);
  const macroRun = { run: () => { s.runMacroPrompt(); } };
  const record = { run: () => s.toggleMacroRecord(), checked: () => s.recording };
  return {
    'tools.macro.run': macroRun,
    'tools.macros': macroRun,
    'tools.macro.record': record,
    'tools.recordMacro': record,
    'tools.macro.replay': { run: () => s.replayLastMacro() },
    'tools.vba.view': { run: () => { s.showVbaModules(); }, enabled: hasFile },
  };
}

/** Custom functions belong to the sheet. */
export function sheetScriptCommands(s) {
  return forEditor('sheet', {
    'tools.customfn.define': { run: () => { s.defineCustomFnPrompt(); } },
    'tools.customfn.run': { run: () => { s.runCustomFns(); } },
  });
}

/** Registers every script command into the table. */
export function registerScriptCommands(table, s) {
  table.registerAll(scriptCommands(s));
  table.registerAll(sheetScriptCommands(s));
}
