// "/save" and "/pdf"; see doc_save.hpp.
#include "httpd/doc_save.hpp"

#include <algorithm>
#include <cctype>

#include "doc/doc.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docx/package.hpp"
#include "docx/wml_names.hpp"
#include "docxedit/watermark_protection.hpp"
#include "edit/ops.hpp"
#include "edit/replay.hpp"
#include "edit/save.hpp"
#include "edit/texts.hpp"
#include "httpd/doc_session.hpp"
#include "httpd/heap_trim.hpp"
#include "httpd/pptx_session.hpp"
#include "httpd/xlsx_session.hpp"
#include "output/page_set.hpp"
#include "output/pdf_vector.hpp"
#include "output/pdf_writer.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"
#ifdef ZAZA_HAVE_OFFCRYPTO
#include "offcrypto/offcrypto.hpp"
#endif

namespace zaza_vezuzo::httpd {
namespace {

namespace dz = dadedi_zod;
namespace docx = dadedi_zod::docx;
namespace wml = dadedi_zod::docx::wml;
using zaza::base::Result;

constexpr std::string_view kPdf = "application/pdf";
constexpr std::size_t kMaxPassword = 255;

// Saving with a password: the package is encrypted, or the save is refused. Never an unencrypted
// package for a request that asked for a password.
Result<Bytes> encrypt_package(const Bytes& package, std::string_view password) {
#ifdef ZAZA_HAVE_OFFCRYPTO
  return dadedi_zod::offcrypto::encrypt(package, password);
#else
  (void)package;
  (void)password;
  return zaza::base::err("lưu kèm mật khẩu chưa có trong bản này — tệp chưa được lưu");
#endif
}

Resp save(const Request& req, Session& session) {
  const JsonArgs args = JsonArgs::from(req);
  const nlohmann::json* ops = args.member("ops");
  if (!ops || !ops->is_array()) return error_json(400, "no ops");
  const std::string tsv = ops_json_to_tsv(*ops);
  const std::string password = args.text("password").value_or(std::string());
  // A longer password cannot be used; saving without one would hand out an open file instead.
  // The limit counts characters (UTF-16 units) as the Office applications do, not UTF-8 bytes.
  if (zaza::base::utf8::utf16_length(password) > kMaxPassword) {
    return error_json(400, "mật khẩu dài quá 255 ký tự — tệp chưa được lưu");
  }
  const bool template_flag = args.flag("template");

  auto s = session.lock();
  if (s->kind != "docx" || s->doc_bytes.empty()) return error_json(409, "no docx loaded");
  auto baked = bake(s->doc_bytes, tsv);
  if (baked && template_flag) baked = docx::set_main_content_type(view(*baked), true);
  if (baked && !password.empty()) baked = encrypt_package(*baked, password);
  if (!baked) return error_json(500, "SAVE REFUSED: " + baked.error());
  return Resp(200, wml::kCtDocx, std::move(*baked));
}

Resp pdf_of(const Bytes& package, std::string_view tsv) {
  docx::LoadedDoc doc = docx::load_doc(view(package), docx::kModeBody);
  if (!tsv.empty()) docx::apply_ops_tsv(doc.body, tsv);
  // The document part's text serves saving, not the pages: not held through the export.
  std::string().swap(doc.doc_xml);
  // The outline-only kind stays for comparison.
  if (zaza::base::env_set("ZAZA_PDF_VECTOR")) return Resp(200, kPdf, dz::render_doc_pages_pdf(docx::doc_parts(doc), doc.geom));
  return Resp(200, kPdf, dz::render_doc_pdf(docx::doc_parts(doc), doc.geom));
}

// A legacy document's PDF: the pages of the DOCX it opens as.
Resp pdf_of_doc(const Bytes& bytes) {
  namespace doc = dadedi_zod::doc;
  if (doc::is_encrypted_doc(view(bytes))) {
    return error_json(415, "tệp .doc cũ (Word 97-2003) này được bảo vệ bằng mật khẩu: chưa xuất được PDF");
  }
  auto converted = doc::doc_to_docx_converted(view(bytes));
  if (!converted) return error_json(415, "không đọc được nội dung tệp .doc cũ (Word 97-2003)");
  return pdf_of(converted->docx, {});
}

Resp pdf(const Request& req, Session& session) {
  if (req.content_type.find("application/json") == std::string_view::npos) {
    auto file = multipart_file(req.content_type, req.body);
    if (!file) return error_json(400, "no file");
    const std::size_t dot = file->file_name.rfind('.');
    const std::string ext =
        zaza::base::ascii_lower(dot == std::string::npos ? std::string_view() : std::string_view(file->file_name).substr(dot + 1));
    if (ext == "docx") return pdf_of(file->file, {});
    if (ext == "doc") return pdf_of_doc(file->file);
    if (ext == "xlsx") return xlsx::pdf(file->file);
    if (ext == "pptx" || ext == "ppt") return pptx::pdf(file->file);
    return error_json(415, "PDF export không hỗ trợ ." + ext);
  }
  const JsonArgs args = JsonArgs::from(req);
  const nlohmann::json* ops = args.member("ops");
  if (!ops || !ops->is_array()) return error_json(400, "no ops");
  const std::string tsv = ops_json_to_tsv(*ops);
  const TrimOnExit trim;
  auto s = session.lock();
  // An open legacy document is held as the DOCX it converted to.
  if ((s->kind != "docx" && s->kind != "doc") || s->doc_bytes.empty()) return error_json(409, "no docx loaded");
  // The pages of the open document painted ahead wait while the export lays it out.
  const std::shared_ptr<dz::PageSet> pages = s->doc_pages;
  if (pages) pages->hold();
  // What the painters freed stays with their threads' heaps, where this thread's layout cannot
  // reuse it: it goes back before the export lays the document out again.
  trim_heap();
  struct Release {
    dz::PageSet* pages;
    ~Release() {
      if (pages) pages->release();
    }
  } release{pages.get()};
  return pdf_of(s->doc_bytes, tsv);
}

}  // namespace

// The op list baked into the stored package: the document loaded again, the ops replayed on its
// blocks, and the package rewritten from them.
zaza::base::Result<Bytes> bake(const Bytes& package, std::string_view tsv) {
  docx::LoadedDoc doc = docx::load_doc(view(package), docx::kModeBody);
  const std::uint64_t base = docx::para_texts(doc.body).size();
  if (!tsv.empty()) docx::apply_ops_tsv(doc.body, tsv);
  return docx::save_docx(view(package), doc.doc_xml, tsv, doc.body, base, &doc.para_spans);
}

void install_save_routes(Router& router) {
  for (auto [path, handler] : {std::pair<std::string_view, Handler>{"/save", save}, {"/pdf", pdf}}) {
    if (auto st = router.set("POST", path, handler); !st) zaza::base::trace_line(st.error());
  }
}

}  // namespace zaza_vezuzo::httpd
