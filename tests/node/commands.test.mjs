// The command table: registration by id (once per editor), running, enabled and checked states,
// unknown ids, the entry of the active editor; user key bindings in canonical order, matched
// against the key strings of events; and the ids the editor's and the grid's keys and the
// context menu run, which must all be in the table the page builds.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { createCommandTable, forEditor } from '../../dadedi-zod/web/src/commands.js';
import { canonicalKeys, keyString, bindKeys, handleEditorKey } from '../../dadedi-zod/web/src/doc/keys.js';
import { registerDocCommands } from '../../dadedi-zod/web/src/doc/commands.js';
import { docMenuItems } from '../../dadedi-zod/web/src/doc/menus.js';
import { shellCommands } from '../../dadedi-zod/web/src/shell/commands.js';
import { registerSheetCommands, sheetKeyCommand } from '../../dadedi-zod/web/src/sheet/commands.js';

describe('the command table', () => {
  test('runs what applies; unknown and disabled ids do nothing; toggles report their state', () => {
    const state = { model: null, bold: 0, marks: false };
    const table = createCommandTable(() => ({ editor: 'doc', model: state.model }));
    table.register('format.bold', { run: () => { state.bold++; }, enabled: (ctx) => !!ctx.model });
    table.register('view.marks', { run: () => { state.marks = !state.marks; }, checked: () => state.marks });
    table.register('file.open', { run: (ctx, params) => { state.opened = params; } });

    assert.equal(table.has('format.bold'), true);
    assert.equal(table.has('format.italic'), false);
    assert.deepEqual(table.ids(), ['format.bold', 'view.marks', 'file.open']);

    // Disabled: not run, and the surface is told so.
    assert.equal(table.enabled('format.bold'), false);
    assert.equal(table.run('format.bold'), false);
    assert.equal(state.bold, 0);
    state.model = {};
    assert.equal(table.enabled('format.bold'), true);
    assert.equal(table.run('format.bold'), true);
    assert.equal(state.bold, 1);

    // Unknown: absent everywhere, never an error.
    assert.equal(table.enabled('format.italic'), false);
    assert.equal(table.checked('format.italic'), undefined);
    assert.equal(table.run('format.italic'), false);

    // Checked only for toggles; an entry without an enabled test always applies.
    assert.equal(table.checked('format.bold'), undefined);
    assert.equal(table.checked('view.marks'), false);
    table.run('view.marks');
    assert.equal(table.checked('view.marks'), true);
    assert.equal(table.run('file.open', { from: 'test' }), true);
    assert.deepEqual(state.opened, { from: 'test' });
    table.run('file.open');
    assert.deepEqual(state.opened, {});
  });

  test('an id is registered once per editor; the active editor\'s entry answers, else the shared one', () => {
    let ctx = { editor: 'doc' };
    const ran = [];
    const table = createCommandTable(() => ctx);
    table.registerAll(forEditor('doc', { 'edit.undo': { run: () => ran.push('doc') } }));
    table.registerAll(forEditor('sheet', { 'edit.undo': { run: () => ran.push('sheet'), enabled: () => false } }));
    table.register('edit.find', { run: () => ran.push('find bar') });

    assert.throws(() => table.register('edit.find', { run() {} }), /edit\.find is registered already/);
    assert.throws(() => table.registerAll(forEditor('doc', { 'edit.undo': { run() {} } })), /for doc/);
    assert.throws(() => table.register('', { run() {} }));
    assert.throws(() => table.register('view.zoom', {}), /run is missing/);

    table.run('edit.undo');
    table.run('edit.find');
    ctx = { editor: 'sheet' };
    assert.equal(table.enabled('edit.undo'), false);
    table.run('edit.undo');
    table.run('edit.find');
    // No document open: an editor's entries do not answer, the shell's do.
    ctx = { editor: null };
    assert.equal(table.run('edit.undo'), false);
    assert.equal(table.has('edit.undo'), true);
    table.run('edit.find');
    assert.deepEqual(ran, ['doc', 'find bar', 'find bar', 'find bar']);
  });
});

describe('user key bindings', () => {
  test('a binding matches the key string of its keys, in whatever order they were typed', () => {
    const cases = [
      // typed, stored, the event that fires it
      ['Ctrl+Alt+B', 'ctrl+alt+b', { ctrlKey: true, altKey: true, key: 'b' }],
      ['Shift+Ctrl+H', 'ctrl+shift+h', { ctrlKey: true, shiftKey: true, key: 'H' }],
      ['alt + shift + ctrl + x', 'ctrl+alt+shift+x', { ctrlKey: true, altKey: true, shiftKey: true, key: 'X' }],
      ['Cmd+Shift+H', 'ctrl+shift+h', { metaKey: true, shiftKey: true, key: 'H' }],
      ['Meta + Cmd+K', 'ctrl+k', { metaKey: true, key: 'k' }],
      ['Option+Control+F4', 'ctrl+alt+f4', { ctrlKey: true, altKey: true, key: 'F4' }],
      ['Ctrl++', 'ctrl++', { ctrlKey: true, key: '+' }],
      ['Ctrl+Space', 'ctrl+space', { ctrlKey: true, key: ' ' }],
      ['F2', 'f2', { key: 'F2' }],
      ['Ctrl+Shift+1', 'ctrl+shift+1', { ctrlKey: true, shiftKey: true, key: '!', code: 'Digit1' }],
    ];
    for (const [typed, stored, event] of cases) {
      assert.equal(canonicalKeys(typed), stored, typed);
      assert.equal(keyString(event), stored, typed);
    }
  });

  test('keys without exactly one key besides the modifiers are refused; empty keys remove', () => {
    for (const typed of ['Ctrl+Shift', 'ctrl+a+b', 'Alt+']) assert.equal(canonicalKeys(typed), null, typed);
    assert.equal(canonicalKeys('  '), '');
    const b = { 'ctrl+alt+b': 'format.highlight', 'ctrl+j': 'insert.table' };
    assert.deepEqual(bindKeys(b, 'Shift+Ctrl+H', 'format.highlight'), { 'ctrl+j': 'insert.table', 'ctrl+shift+h': 'format.highlight' });
    assert.deepEqual(bindKeys(b, '', 'format.highlight'), { 'ctrl+j': 'insert.table' });
    assert.deepEqual(bindKeys(b, 'Ctrl+Shift', 'format.highlight'), { 'ctrl+j': 'insert.table' });
  });
});

describe('the page\'s table', () => {
  // The document editor and the shell as their registrations read them: entries are closures, so
  // building them touches nothing.
  function pageTable(ctx) {
    const table = createCommandTable(() => ctx);
    const ed = { view: { selRange: () => null, cellSel: null, caret: null, tblMap: new Map() }, editing: {}, commands: table };
    table.registerAll(shellCommands({}));
    registerDocCommands(table, ed);
    return { table, ed };
  }

  test('every id the editor\'s keys and context menu run is registered, for the document editor', () => {
    const { table, ed } = pageTable({ editor: 'doc', model: {} });
    const ran = [];
    const probe = { ...ed, view: { ...ed.view, extendMode: 0 }, editing: {}, hasDocument: () => true, run: (id) => ran.push(id) };
    for (const [key, shift] of [['f'], ['b'], ['i'], ['u'], ['\\'], ['a'], ['z'], ['x', 1], ['l', 1], ['e', 1], ['r', 1], ['j', 1], ['z', 1]]) {
      assert.equal(handleEditorKey(probe, { key, ctrlKey: true, shiftKey: !!shift }), true, key);
    }
    const menu = docMenuItems({ ...ed, commands: { enabled: () => true, has: () => true, run: (id) => ran.push(id) } });
    for (const it of menu) if (it !== '-') it.run();
    assert.equal(ran.length, 13 + 10);
    for (const id of ran) assert.equal(table.has(id), true, id);
    // The one a user may bind today.
    assert.equal(table.has('format.highlight'), true);
  });

  test('the grid\'s keys run the sheet\'s entries; an undo waits for a change still being written', () => {
    const ran = [];
    const grid = { extent: {}, sel: null, history: 0, pending: 0 };
    const vs = {
      get extent() { return grid.extent; },
      get sel() { return grid.sel; },
      vsUndo: () => ran.push('undo'), vsRedo: () => ran.push('redo'), vsSelectAll: () => ran.push('all'),
      vsCanUndo: () => grid.history > 0, vsCanRedo: () => grid.history > 0, changesPending: () => grid.pending,
    };
    const table = createCommandTable(() => ({ editor: 'sheet' }));
    table.registerAll(shellCommands({}));
    registerSheetCommands(table, { vs, range: { vsFindOpen: () => ran.push('find') } });
    const key = (k, o = {}) => ({ key: k, ctrlKey: true, shiftKey: false, altKey: false, metaKey: false, ...o });
    const run = (e) => { const id = sheetKeyCommand(e); return id ? table.run(id) : null; };
    for (const [e, want] of [
      [key('a'), 'all'], [key('A', { shiftKey: true }), 'all'], [key('f', { ctrlKey: false, metaKey: true }), 'find'],
    ]) {
      assert.equal(run(e), true, e.key);
      assert.equal(ran.pop(), want, e.key);
    }
    for (const e of [key('a', { altKey: true }), key('z', { ctrlKey: false }), key('c'), key('Enter')]) assert.equal(sheetKeyCommand(e), null);
    // Nothing to undo and nothing being written: the key does nothing.
    assert.equal(run(key('z')), false);
    // A change still on its way will have an entry when the undo's turn comes.
    grid.pending = 1;
    assert.deepEqual([run(key('z')), run(key('Z', { shiftKey: true })), run(key('y'))], [true, true, true]);
    grid.pending = 0;
    grid.history = 1;
    assert.equal(run(key('z')), true);
    assert.deepEqual(ran, ['undo', 'redo', 'redo', 'undo']);
  });
});
