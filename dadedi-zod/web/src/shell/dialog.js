// The page's one modal dialog (`dlgScrim` with the form `dlg`): a title, an optional message and
// input, OK and cancel; and the password prompt of opening. Texts are set as text.
import { $ } from './dom.js';

// The dialog emptied and given its title and message (kept as written, line breaks included).
function frame(title, message) {
  const scrim = $('dlgScrim');
  const form = $('dlg');
  const before = document.activeElement;
  form.replaceChildren();
  const h = document.createElement('h2');
  h.id = 'dlgTitle';
  h.textContent = title;
  form.setAttribute('aria-labelledby', 'dlgTitle');
  form.append(h);
  if (message) {
    const p = document.createElement('p');
    p.className = 'dlg-msg';
    p.textContent = message;
    form.append(p);
  }
  return { scrim, form, before };
}

/**
 * Resolves with the input's text ("" without an input) on OK, null on cancel, Escape or a click
 * on the backdrop.
 */
export function openDialog(title, message, input, okLabel = 'OK', cancelLabel = 'Huỷ') {
  return new Promise((resolve) => {
    const { scrim, form, before } = frame(title, message);
    let field = null;
    if (input) {
      field = document.createElement('input');
      field.type = input.type || 'text';
      if (input.placeholder) field.placeholder = input.placeholder;
      field.value = input.value || '';
      field.id = 'dlgInput';
      form.append(field);
    }
    const foot = document.createElement('div');
    foot.className = 'dlg-foot';
    const cancel = document.createElement('button');
    cancel.type = 'button';
    cancel.textContent = cancelLabel;
    const ok = document.createElement('button');
    ok.type = 'submit';
    ok.className = 'dlg-ok';
    ok.textContent = okLabel;
    foot.append(cancel, ok);
    form.append(foot);
    const order = [field, cancel, ok].filter(Boolean);
    const onKey = (e) => {
      if (e.key === 'Escape') { e.preventDefault(); done(null); }
      if (e.key === 'Tab') {
        e.preventDefault();
        const at = order.indexOf(document.activeElement);
        order[(at + (e.shiftKey ? order.length - 1 : 1)) % order.length].focus();
      }
    };
    const done = (v) => {
      scrim.hidden = true;
      form.onsubmit = null;
      scrim.onmousedown = null;
      document.removeEventListener('keydown', onKey, true);
      if (before && before.focus) before.focus();
      resolve(v);
    };
    form.onsubmit = (e) => { e.preventDefault(); done(field ? field.value : ''); };
    cancel.onclick = () => done(null);
    scrim.onmousedown = (e) => { if (e.target === scrim) done(null); };
    // On the document, so the keys work before the dialog has taken the focus.
    document.addEventListener('keydown', onKey, true);
    scrim.hidden = false;
    setTimeout(() => { if (field) { field.focus(); field.select(); } else ok.focus(); }, 30);
  });
}

// The question names the file: a file handed over at start-up may arrive while another is shown.
export const askPassword = (wrong, name) => openDialog('Tệp được bảo vệ',
  `${name ? `“${name}” — ` : ''}${wrong ? 'Sai mật khẩu. Vui lòng nhập lại.' : 'Nhập mật khẩu để mở tài liệu này.'}`,
  { type: 'password', placeholder: 'Mật khẩu' }, 'Mở', 'Huỷ');


/**
 * A question with buttons of its own: resolves with the key of the chosen one, or null on Escape
 * or a click on the backdrop. `choices` are [key, label] pairs, the last one the default.
 */
export function askChoice(title, message, choices) {
  return new Promise((resolve) => {
    const { scrim, form, before } = frame(title, message);
    const foot = document.createElement('div');
    foot.className = 'dlg-foot';
    const buttons = choices.map(([key, label], i) => {
      const b = document.createElement('button');
      b.type = 'button';
      b.textContent = label;
      b.dataset.choice = key;
      if (i === choices.length - 1) b.className = 'dlg-ok';
      b.onclick = () => done(key);
      return b;
    });
    foot.append(...buttons);
    form.append(foot);
    const onKey = (e) => {
      if (e.key === 'Escape') { e.preventDefault(); done(null); }
      if (e.key === 'Tab') {
        e.preventDefault();
        const at = buttons.indexOf(document.activeElement);
        buttons[(at + (e.shiftKey ? buttons.length - 1 : 1) + buttons.length) % buttons.length].focus();
      }
    };
    const done = (v) => {
      scrim.hidden = true;
      form.onsubmit = null;
      scrim.onmousedown = null;
      document.removeEventListener('keydown', onKey, true);
      if (before && before.focus) before.focus();
      resolve(v);
    };
    form.onsubmit = (e) => { e.preventDefault(); };
    scrim.onmousedown = (e) => { if (e.target === scrim) done(null); };
    document.addEventListener('keydown', onKey, true);
    scrim.hidden = false;
    setTimeout(() => buttons[buttons.length - 1].focus(), 30);
  });
}
