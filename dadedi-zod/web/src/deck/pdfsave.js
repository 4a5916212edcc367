// Saving the PDF view's marks: the list sent to the document service, which writes them into
// the PDF; what it answers shown in the status bar and a toast.

/** Sends the marks of `m` through "/pdf-annotate". */
export async function saveMarkup(app, m) {
  if (!m.pdfAnnots.length) {
    app.toast('Chưa có chú thích nào', 'info');
    return;
  }
  app.status('đang lưu chú thích');
  let j;
  try {
    const r = await fetch('/pdf-annotate', { method: 'POST', headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ annots: m.pdfAnnots }) });
    j = await r.json();
  } catch (e) {
    app.status('lỗi lưu chú thích');
    app.toast('Không lưu được chú thích', 'err');
    return;
  }
  if (j && j.ok) {
    app.toast(`Đã lưu ${j.applied} chú thích`, 'ok');
    app.status('đã lưu chú thích — dùng “Tải xuống” để lấy PDF có chú thích', true);
  } else {
    const msg = (j && j.error) || 'Không lưu được chú thích';
    app.status(msg);
    app.toast(msg, 'err');
  }
}
