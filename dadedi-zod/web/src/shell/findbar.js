// The find-and-replace bar over the open document's paragraph texts: matches fold Vietnamese
// marks (shell/find.js), are marked on the pages, and are replaced in the model.
import { findAll } from './find.js';
import { byteToChar } from '../ops/index.js';
import { $ } from './dom.js';

/** Adds `findOpen`, `findClose`, `findStep`, `findReplaceCurrent` and `findReplaceAll`; wires the bar. */
export function installFindBar(app) {
  const paraTexts = () => (app.session.model ? app.session.model.snapshot() : (app.lastMan && (app.lastMan.curText || app.lastMan.baseText)) || []);
  // The boxes of a match in the layout on screen (the engine worker's once it draws the pages), the
  // one the matches' texts were laid out in.
  function matchRects(m) {
    const boxes = app.editor.view.geom.byPara.get(m.para) || [];
    return boxes.filter((b) => b.ch < m.end && b.ch + b.len > m.start);
  }
  function findShow() {
    if (!app.find.matches.length) {
      $('findCount').textContent = '0 kết quả';
      app.editor.view.mark([]);
      return;
    }
    $('findCount').textContent = `${app.find.at + 1}/${app.find.matches.length}`;
    const rects = [];
    app.find.matches.forEach((m, i) => {
      for (const b of matchRects(m)) rects.push({ pg: b.pg, x: b.x, y: b.y, w: b.w, h: b.h, cur: i === app.find.at });
    });
    app.editor.view.mark(rects, rects.find((r) => r.cur));
  }
  function findRun(keep = false) {
    app.find.matches = findAll(paraTexts(), $('findInput').value);
    app.find.at = app.find.matches.length ? (keep ? Math.min(Math.max(app.find.at, 0), app.find.matches.length - 1) : 0) : -1;
    findShow();
  }
  function findStep(d) {
    if (!app.find.matches.length) return;
    app.find.at = (app.find.at + d + app.find.matches.length) % app.find.matches.length;
    findShow();
  }
  function findOpen() {
    $('findbar').hidden = false;
    $('findInput').focus();
    $('findInput').select();
  }
  function findClose() {
    $('findbar').hidden = true;
    app.find.matches = [];
    app.find.at = -1;
    app.editor.view.mark([]);
    $('a11yMirror').focus();
  }
  // Replaces one match (byte range of a paragraph) in the model.
  function replaceMatch(m, text) {
    const t = app.session.model.snapshot()[m.para] || '';
    const a = byteToChar(t, m.start);
    app.session.model.replaceText(m.para, a, byteToChar(t, m.end) - a, text);
  }
  function findReplaceCurrent() {
    if (!app.session.model || app.find.at < 0 || !app.find.matches.length) return;
    replaceMatch(app.find.matches[app.find.at], $('replaceInput').value);
    findRun(true);
  }
  function findReplaceAll() {
    if (!app.session.model) return;
    const all = findAll(paraTexts(), $('findInput').value);
    const text = $('replaceInput').value;
    for (let i = all.length - 1; i >= 0; i--) replaceMatch(all[i], text);
    findRun();
    app.status(`đã thay ${all.length} chỗ`);
  }

  $('findInput').addEventListener('input', () => findRun());
  $('findInput').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') { e.preventDefault(); findStep(e.shiftKey ? -1 : 1); }
    if (e.key === 'Escape') { e.preventDefault(); findClose(); }
  });
  $('findNext').addEventListener('click', () => findStep(1));
  $('findPrev').addEventListener('click', () => findStep(-1));
  $('findClose').addEventListener('click', findClose);
  $('replaceOne').addEventListener('click', findReplaceCurrent);
  $('replaceAll').addEventListener('click', findReplaceAll);
  Object.assign(app, { findOpen, findClose, findStep, findReplaceCurrent, findReplaceAll });
}
