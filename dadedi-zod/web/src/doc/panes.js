// The editor's small panes: the keyboard shortcut sheet, the clipboard history, and the speech
// commands (dictation types what is heard; reading aloud speaks the selection or the text from
// the caret on). Texts are set as textContent.
import { shortcutGroups } from '../shell/cmdlist.js';

/**
 * Shows the shortcut sheet in `scrim`; Tab cycles inside it, Escape or a click outside closes it
 * and gives the focus back.
 */
export function showShortcutSheet(scrim) {
  if (!scrim || !scrim.hidden) return;
  const before = document.activeElement;
  scrim.replaceChildren();
  const box = document.createElement('div');
  box.className = 'kbsheet';
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.setAttribute('aria-label', 'Phím tắt');
  const h = document.createElement('h2');
  h.textContent = 'Phím tắt';
  box.append(h);
  for (const [group, rows] of shortcutGroups()) {
    const g = document.createElement('h3');
    g.textContent = group;
    const dl = document.createElement('dl');
    for (const [label, keys] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = label;
      const dd = document.createElement('dd');
      const k = document.createElement('kbd');
      k.textContent = keys;
      dd.append(k);
      dl.append(dt, dd);
    }
    box.append(g, dl);
  }
  const close = document.createElement('button');
  close.type = 'button';
  close.textContent = 'Đóng';
  box.append(close);
  scrim.append(box);
  scrim.hidden = false;
  const done = () => {
    scrim.hidden = true;
    scrim.replaceChildren();
    document.removeEventListener('keydown', onKey, true);
    if (before && before.focus) before.focus();
  };
  const onKey = (e) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      e.stopPropagation();
      done();
    } else if (e.key === 'Tab') {
      e.preventDefault();
      close.focus();
    }
  };
  close.addEventListener('click', done);
  scrim.onmousedown = (e) => { if (e.target === scrim) done(); };
  document.addEventListener('keydown', onKey, true);
  close.focus();
}

/** The clipboard history pane ("Bảng tạm"): a click pastes a text, "Xoá" empties the list. */
export function toggleClipPane(ed) {
  const old = document.querySelector('.clippane');
  if (old) {
    old.remove();
    return;
  }
  const pane = document.createElement('aside');
  pane.className = 'clippane';
  pane.setAttribute('aria-label', 'Bảng tạm');
  const render = () => {
    pane.replaceChildren();
    const h = document.createElement('h3');
    h.textContent = 'Bảng tạm';
    const clear = document.createElement('button');
    clear.type = 'button';
    clear.textContent = 'Xoá';
    clear.addEventListener('click', () => {
      ed.clip.hist = [];
      render();
    });
    pane.append(h, clear);
    if (!ed.clip.hist.length) {
      const p = document.createElement('p');
      p.textContent = 'Chưa có gì — sao chép (⌘C) hoặc cắt (⌘X) để thêm vào đây.';
      pane.append(p);
    }
    for (const text of ed.clip.hist) {
      const it = document.createElement('div');
      it.className = 'clipitem';
      it.textContent = text.length > 160 ? `${text.slice(0, 160)}…` : text;
      it.addEventListener('mousedown', (e) => e.preventDefault());
      it.addEventListener('click', () => ed.clip.pasteText(text));
      pane.append(it);
    }
  };
  render();
  document.body.append(pane);
}

/**
 * Fills the styles pane ("Quản lý kiểu"): a + button to create a style, then one row per
 * paragraph style with its name drawn bold, italic and coloured like the style; a click applies
 * it, "Sửa" changes it, and styles the user made also have "Xoá". `on` gives create, apply,
 * modify, remove, close and label (the shown name of a style).
 */
export function renderStylesPane(pane, styles, on) {
  const el = (tag, props = {}) => Object.assign(document.createElement(tag), props);
  const button = (text, label, run) => {
    const b = el('button', { type: 'button', textContent: text });
    b.setAttribute('aria-label', label);
    b.title = label;
    // Acting keeps the caret and selection in the document.
    b.addEventListener('mousedown', (e) => e.preventDefault());
    b.addEventListener('click', (e) => {
      e.stopPropagation();
      run();
    });
    return b;
  };
  const head = el('div', { className: 'stylehead' });
  head.append(el('h3', { textContent: 'Quản lý kiểu' }),
    button('+', 'Tạo kiểu mới', on.create), button('×', 'Đóng', on.close));
  pane.replaceChildren(head);
  if (!styles.length) {
    pane.append(el('p', { textContent: 'Tài liệu chưa có kiểu phù hợp' }));
    return;
  }
  for (const s of styles) {
    const row = el('div', { className: 'stylerow' });
    row.dataset.id = s.id;
    row.setAttribute('role', 'button');
    const name = el('span', { className: 'stylename', textContent: on.label(s) });
    if (s.bold) name.style.fontWeight = 'bold';
    if (s.italic) name.style.fontStyle = 'italic';
    if (/^[0-9A-Fa-f]{6}$/.test(String(s.color ?? ''))) name.style.color = `#${s.color}`;
    row.append(name, button('Sửa', `Sửa kiểu ${on.label(s)}`, () => on.modify(s)));
    if (s.custom) row.append(button('Xoá', `Xoá kiểu ${on.label(s)}`, () => on.remove(s)));
    row.addEventListener('mousedown', (e) => e.preventDefault());
    row.addEventListener('click', () => on.apply(s));
    pane.append(row);
  }
}

/** Reading aloud: the selection, or the caret's paragraph to the end (32000 characters at most). */
export function readAloud(ed) {
  const synth = globalThis.speechSynthesis;
  if (!synth) return;
  if (synth.speaking) {
    synth.cancel();
    return;
  }
  const v = ed.view;
  let text = v.selectedText();
  if (!text && v.caret) text = v.texts().slice(v.caret.p).join('\n');
  if (!text) return;
  const u = new SpeechSynthesisUtterance(text.slice(0, 32000));
  u.lang = 'vi-VN';
  const voice = synth.getVoices().find((x) => /^vi/i.test(x.lang));
  if (voice) u.voice = voice;
  synth.speak(u);
  ed.toast(voice ? 'Đang đọc to (bấm lại để dừng)' : 'Đang đọc to — máy chưa có giọng tiếng Việt');
}

let recognition = null;

/** Dictation in Vietnamese: every final result is typed followed by a space; again stops it. */
export function dictate(ed) {
  if (recognition) {
    recognition.stop();
    recognition = null;
    ed.toast('Đã dừng đọc chính tả');
    return;
  }
  const R = globalThis.SpeechRecognition || globalThis.webkitSpeechRecognition;
  if (!R) return;
  recognition = new R();
  recognition.lang = 'vi-VN';
  recognition.continuous = true;
  recognition.onresult = (e) => {
    for (let i = e.resultIndex; i < e.results.length; i++) {
      if (e.results[i].isFinal) ed.editing.typeText(`${e.results[i][0].transcript} `);
    }
  };
  recognition.onend = () => { recognition = null; };
  recognition.start();
  ed.toast('Đang nghe — nói tiếng Việt (bấm lại để dừng)');
}
