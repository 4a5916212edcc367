// The one modal form of the editors' dialogs: a title, rows of fields and an OK/"Hủy" footer;
// resolves with the values keyed by field key, or null when cancelled. `changed` tells which
// fields the user altered, so a dialog opened over mixed formatting changes nothing untouched.

// Keys whose value differs from the field's initial value.
export function changed(fields, values) {
  const out = new Set();
  for (const f of fields) {
    if (!f.key || !values || !(f.key in values)) continue;
    const v = values[f.key];
    let same;
    if (f.type === 'check') same = Boolean(v) === Boolean(f.value);
    else if (f.type === 'number') same = Number(v) === Number(f.value ?? 0);
    else if (f.type === 'color') same = String(v).toLowerCase() === String(f.value ?? '#000000').toLowerCase();
    else same = String(v ?? '') === String(f.value ?? '');
    if (!same) out.add(f.key);
  }
  return out;
}

function el(tag, props, ...kids) {
  const e = document.createElement(tag);
  if (props) for (const [k, v] of Object.entries(props)) {
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (v !== undefined && v !== null) e.setAttribute(k, v);
  }
  for (const k of kids) if (k) e.append(k);
  return e;
}

let seq = 0;

export function formDialog(title, fields, options = {}) {
  return new Promise((resolve) => {
    const before = document.activeElement;
    const id = `fd${++seq}`;
    const scrim = el('div', { class: 'fd-scrim' });
    const form = el('form', { class: 'fd', role: 'dialog', 'aria-modal': 'true', 'aria-labelledby': `${id}-t` });
    form.append(el('h2', { id: `${id}-t`, class: 'fd-title', text: title }));
    const grid = el('div', { class: 'fd-grid' });
    const inputs = [];
    for (const f of fields) {
      const fid = `${id}-${inputs.length}`;
      if (f.type === 'section') {
        grid.append(el('div', { class: 'fd-section', text: f.label }));
        continue;
      }
      if (f.type === 'info') {
        grid.append(el('div', { class: 'fd-row' }, el('span', { text: f.label }), el('b', { text: String(f.value ?? '') })));
        continue;
      }
      let input;
      if (f.type === 'select') {
        input = el('select', { id: fid });
        for (const [v, label] of f.options || []) {
          const o = el('option', { value: v, text: label });
          if (String(v) === String(f.value)) o.selected = true;
          input.append(o);
        }
      } else if (f.type === 'check') {
        input = el('input', { id: fid, type: 'checkbox' });
        input.checked = Boolean(f.value);
      } else if (f.type === 'number') {
        input = el('input', { id: fid, type: 'number', step: f.step ?? 1, min: f.min, max: f.max });
        input.value = f.value ?? '';
      } else if (f.type === 'color') {
        input = el('input', { id: fid, type: 'color' });
        input.value = f.value || '#000000';
      } else if (f.type === 'password') {
        input = el('input', { id: fid, type: 'password', autocomplete: 'new-password' });
      } else {
        input = el('input', { id: fid, type: 'text', placeholder: f.placeholder });
        input.value = f.value ?? '';
      }
      input.dataset.key = f.key;
      inputs.push({ f, input });
      const label = el('label', { for: fid, text: f.label });
      const row = el('div', { class: `fd-row fd-${f.type || 'text'}` });
      if (f.type === 'check') row.append(input, label);
      else {
        row.append(label, input);
        if (f.unit) row.append(el('span', { class: 'fd-unit', text: f.unit }));
      }
      grid.append(row);
    }
    form.append(grid);
    const preview = options.preview ? el('div', { class: 'fd-preview' }) : null;
    if (preview) form.append(preview);
    const cancel = el('button', { type: 'button', class: 'fd-cancel', text: 'Hủy' });
    const ok = el('button', { type: 'submit', class: 'fd-ok', text: options.ok || 'OK' });
    form.append(el('div', { class: 'fd-foot' }, cancel, ok));
    scrim.append(form);

    const values = () => {
      const out = {};
      for (const { f, input } of inputs) {
        if (f.type === 'check') out[f.key] = input.checked;
        else if (f.type === 'number') out[f.key] = input.value === '' ? NaN : Number(input.value);
        else out[f.key] = input.value;
      }
      return out;
    };
    const refresh = () => { if (preview) preview.textContent = String(options.preview(values()) ?? ''); };
    const done = (result) => {
      document.removeEventListener('keydown', onKey, true);
      scrim.remove();
      if (before && typeof before.focus === 'function') before.focus();
      resolve(result);
    };
    const onKey = (e) => {
      if (e.key === 'Escape') { e.preventDefault(); e.stopPropagation(); done(null); }
    };
    form.addEventListener('input', refresh);
    form.addEventListener('submit', (e) => { e.preventDefault(); done(values()); });
    cancel.addEventListener('click', () => done(null));
    scrim.addEventListener('mousedown', (e) => { if (e.target === scrim) done(null); });
    document.addEventListener('keydown', onKey, true);
    document.body.append(scrim);
    refresh();
    const first = inputs.find(({ input }) => input.tagName === 'INPUT' || input.tagName === 'SELECT');
    (first ? first.input : ok).focus();
  });
}
