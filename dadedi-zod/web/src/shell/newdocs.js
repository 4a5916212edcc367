// Opens that start with a request of their own: a new blank document of a format (the native
// side's, or the page's blank file), an administrative template, a document of the online store.
import { BLANK_NAME } from './address.js';

/** `newBlank`, `newTemplate` and `openById`, each handing what it fetched to `load`. */
export function newDocs(app, load) {
  // Opens that start with a request of their own give way to any open started meanwhile (a file
  // handed over by the desktop while the start-up blank document is still on its way).
  const superseded = (ticket) => ticket !== app.loadTicket;

  async function newBlank(fmt) {
    const name = BLANK_NAME[fmt] || BLANK_NAME.docx;
    const ticket = app.newLoadTicket();
    try {
      if (app.IS_DESKTOP) {
        const r = await fetch(`/new-blank?fmt=${encodeURIComponent(fmt)}`);
        const p = r.ok ? await r.json() : null;
        if (superseded(ticket)) return;
        if (p && !p.error) return load(new File([], name), undefined, p);
      }
      const r = await fetch(`/public/blank.${fmt}`);
      if (!r.ok) throw new Error(`blank ${fmt}: ${r.status}`);
      const bytes = await r.arrayBuffer();
      if (superseded(ticket)) return;
      if (await load(new File([bytes], name))) app.toast(`Đã tạo ${name}`, 'ok');
    } catch (e) {
      app.report(e.message, e.stack);
      app.toast('Không tạo được tài liệu mới', 'err');
    }
  }

  async function newTemplate(kind, label) {
    const ticket = app.newLoadTicket();
    try {
      const r = await fetch(`/new-template?kind=${encodeURIComponent(kind)}`);
      const p = r.ok ? await r.json() : null;
      if (!p || p.error) throw new Error(p && p.error || `template ${r.status}`);
      if (superseded(ticket)) return;
      if (!(await load(new File([], `${label}.docx`), undefined, p))) return;
      app.toast(kind.includes('|') ? `Đã tạo ${label}` : `Đã tạo ${label} theo NĐ 30/2020 — điền vào các chỗ “…”`, 'ok', 5000);
    } catch (e) {
      app.toast('Không tạo được văn bản mẫu', 'err');
    }
  }

  async function openById(id) {
    const ticket = app.newLoadTicket();
    try {
      const m = await fetch(`/api/docs/${encodeURIComponent(id)}`);
      if (!m.ok) throw new Error('no doc');
      const info = await m.json();
      const b = await fetch(`/api/docs/${encodeURIComponent(id)}/blob`);
      if (!b.ok) throw new Error('no blob');
      const bytes = await b.arrayBuffer();
      if (superseded(ticket)) return;
      await load(new File([bytes], info.name || 'tai-lieu'));
    } catch (e) {
      app.toast('Không mở được tài liệu', 'err');
    }
  }

  return { newBlank, newTemplate, openById };
}
