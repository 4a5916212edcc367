// The remaining routes; see other_routes.hpp.
#include "httpd/other_routes.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docx/package.hpp"
#include "edit/texts.hpp"
#include "httpd/asset.hpp"
#include "httpd/autosave.hpp"
#include "httpd/build_info.hpp"
#include "layout/fonts.hpp"
#include "vntemplates/vntemplates.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/opentype.hpp"
#ifdef ZAZA_HAVE_SPELL
#include "spell/spell.hpp"
#endif

namespace zaza_vezuzo::httpd {
namespace {

namespace docx = dadedi_zod::docx;
namespace utf8 = zaza::base::utf8;
using nlohmann::json;

constexpr std::string_view kOctets = "application/octet-stream";
// This caps the words kept, not the members read: skipped members do not count, and once 20000
// words are kept the rest of the list is ignored.
constexpr std::size_t kMaxSpellWords = 20000;
// Counted in UTF-8 bytes, not letters: a Vietnamese letter such as "ế" takes three, so 21 of those
// fill the limit.
constexpr std::size_t kMaxSpellWordBytes = 63;
// 50 MiB, as 50 * 1024 * 1024; a body of exactly this size is still accepted.
constexpr std::size_t kMaxDocxTextBytes = 52428800;
// Applies to the whole decoded "kind" of the labels and envelope templates, so the id and the '|'
// count along with the field text.
constexpr std::size_t kMaxTemplateKindBytes = 1500;

constexpr std::string_view kNewDocx = "Tài liệu mới.docx";
constexpr std::string_view kNewXlsx = "Bảng tính mới.xlsx";
constexpr std::string_view kNewPptx = "Bài trình chiếu mới.pptx";

struct TemplateKind {
  std::string_view id, label;
};
// The id is matched against the request's "kind", and the label plus ".docx" becomes the name of
// the new document. "labels" and "envelope" are matched differently in new_template, so renaming
// either id means changing it there too.
constexpr TemplateKind kTemplateKinds[] = {
    {"congvan", "Công văn"}, {"quyetdinh", "Quyết định"}, {"totrinh", "Tờ trình"}, {"baocao", "Báo cáo"},
    {"thongbao", "Thông báo"}, {"giaymoi", "Giấy mời"}, {"labels", "Nhãn"}, {"envelope", "Phong bì"},
};

std::span<const std::uint8_t> view(const Request& req) { return req.body; }

// Goes by code point rather than by byte, so a space encoded in several bytes is found as well as
// the ASCII ones.
bool has_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    auto d = utf8::decode(s, i);
    if (utf8::is_space(d.cp)) return true;
    i += d.len;
  }
  return false;
}

// The text after "<name>=" in the first "&"-separated piece that starts so; nothing without one.
std::optional<std::string_view> first_piece(std::string_view query, std::string_view name) {
  std::size_t start = 0;
  // The bound is inclusive because a query ending in '&' leaves start equal to its size; substr
  // then gives an empty piece and the loop ends.
  while (start <= query.size()) {
    const std::size_t amp = query.find('&', start);
    std::string_view piece = query.substr(start, amp == std::string_view::npos ? std::string_view::npos : amp - start);
    // The size test comes first so that piece[name.size()] exists. For "a=1&fmt=xlsx" and "fmt",
    // the piece "a=1" is too short, and the next one yields "xlsx". "fmt=" yields an empty view,
    // which is not the same as nothing: the caller's default is then not used.
    if (piece.size() > name.size() && piece.starts_with(name) && piece[name.size()] == '=') {
      // The result is still percent-encoded and points into the query, so it must not outlive the
      // request.
      return piece.substr(name.size() + 1);
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
  return std::nullopt;
}

Resp spell(const Request& req, Session&) {
  const JsonArgs args = JsonArgs::from(req);
  std::vector<std::string> words;
  if (const json* list = args.member("words"); list && list->is_array()) {
    for (const json& m : *list) {
      if (words.size() == kMaxSpellWords) break;
      // The type is tested before get_ref, which throws on a member that is not a string.
      if (!m.is_string()) continue;
      const std::string& w = m.get_ref<const std::string&>();
      if (w.empty() || w.size() > kMaxSpellWordBytes || has_space(w)) continue;
      words.push_back(w);
    }
  }
#ifdef ZAZA_HAVE_SPELL
  const docx::SpellResult bad = docx::spell_suggest(words);
#else
  // A build without the speller gets an empty optional of the same shape, so the code below
  // compiles unchanged and answers "available":false.
  const std::optional<std::vector<std::pair<std::string, std::vector<std::string>>>> bad;
#endif
  // No result means there is no checker to ask; a result with an empty list means no word was
  // found bad. The client can tell the two apart by "available".
  if (!bad) return Resp::json(200, R"({"available":false,"bad":[]})");
  std::string out = R"({"available":true,"bad":[)";
  for (std::size_t i = 0; i < bad->size(); ++i) {
    if (i) out += ',';
    out += "{\"w\":";
    zaza::base::append_json_str(out, (*bad)[i].first);
    out += ",\"s\":";
    out += docx::texts_json((*bad)[i].second);
    out += '}';
  }
  out += "]}";
  return Resp::json(200, out);
}

// A file the text layer can lay text out with: some face with a usable head, a family name to
// be found by, and glyph outlines. Anything else would be registered and never used.
bool usable_font(std::span<const std::uint8_t> bytes) {
  namespace ot = zaza::text::ot;
  // A font collection holds several faces and states their number itself; looking at 64 at most
  // bounds the work on one file.
  const std::uint32_t faces = std::min<std::uint32_t>(ot::face_count(bytes), 64);
  for (std::uint32_t i = 0; i < faces; ++i) {
    auto info = ot::face_info(bytes, i);
    if (!info || info->units_per_em == 0 || (info->family.empty() && info->typographic_family.empty())) continue;
    // The outlines may be TrueType ("glyf") or either version of CFF. Table tags are four
    // characters long, hence the space in "CFF ".
    if (ot::table(bytes, i, "glyf") || ot::table(bytes, i, "CFF ") || ot::table(bytes, i, "CFF2")) return true;
  }
  return false;
}

// Bytes of every font the uploads added to the process (a file sent again is not counted twice).
std::atomic<std::size_t> UPLOADED_FONT_BYTES{0};

// Takes a JSON array of base64 strings. A font that cannot be used is passed over without failing
// the request, so the answer can be ok with "wrote" at 0; "total" is the length of the array,
// members that are not strings included.
Resp upload_fonts(const Request& req, Session& session) {
  const JsonArgs args = JsonArgs::from(req);
  const json& list = args.value();
  if (!list.is_array() || list.empty()) return Resp::json(400, R"({"ok":false,"error":"no fonts"})");
  std::size_t wrote = 0, looked = 0, request_bytes = 0;
  for (const json& m : list) {
    if (!m.is_string()) continue;
    // Strings alone are counted here, and rejected ones count too: the 65th string ends the loop.
    if (looked++ == kMaxUploadFonts) break;
    auto bytes = base64_decode(m.get_ref<const std::string&>());
    if (!bytes || bytes->empty() || bytes->size() > kMaxUploadFontBytes) continue;
    // Taken now because the bytes are moved into the font registry below, while the counters still
    // need their size.
    const std::size_t size = bytes->size();
    // Skips rather than stops, since a smaller font later in the list may still fit: after 60 and
    // 60 MiB, one of 20 is passed over and one of 8 is accepted.
    if (request_bytes + size > kMaxUploadRequestBytes) continue;
    if (UPLOADED_FONT_BYTES.load() + size > kMaxUploadedFontBytes) continue;
    if (!usable_font(*bytes)) continue;
    const std::uint64_t before = dadedi_zod::fonts_version();
    if (dadedi_zod::register_device_font(std::move(*bytes)) == 0) continue;  // out of memory
    // An unchanged version means the registry added nothing, as for a file it already holds. Such
    // a font still counts towards this request's bytes and towards "wrote".
    if (dadedi_zod::fonts_version() != before) UPLOADED_FONT_BYTES += size;
    request_bytes += size;
    ++wrote;
  }
  {
    // Page images drawn before may use other fonts now; the cache keeps its length.
    auto s = session.lock();
    for (auto& slot : s->page_png) slot.reset();
  }
  return Resp::json(200, "{\"ok\":true,\"wrote\":" + std::to_string(wrote) + ",\"total\":" +
                             std::to_string(list.size()) + "}");
}

Resp system_fonts(const Request&, Session&) {
  return Resp::json(200, "{\"fonts\":" + docx::texts_json(dadedi_zod::list_system_font_families()) + "}");
}

Resp new_blank(const Request& req, Session& session, const OtherSessions& other) {
  const auto raw = first_piece(req.query, "fmt");
  const std::string fmt = raw ? percent_decode(*raw) : std::string("docx");
  auto file = asset("public/blank." + fmt);
  if (!file) return error_json(400, "blank " + fmt + " template missing");
  if (fmt == "xlsx") {
    // The openers are optional callbacks; calling an empty std::function would throw, so an opener
    // that was not supplied answers 404.
    return other.xlsx_render ? other.xlsx_render(session, std::string(kNewXlsx), std::move(file->body))
                             : Resp::text(404, "not found");
  }
  if (fmt == "pptx") {
    return other.pptx_render ? other.pptx_render(session, std::string(kNewPptx), std::move(file->body))
                             : Resp::text(404, "not found");
  }
  return install_docx_session(session, std::string(kNewDocx), "docx", std::move(file->body), std::nullopt);
}

Resp new_template(const Request& req, Session& session) {
  const auto raw = first_piece(req.query, "kind");
  const std::string kind = raw ? percent_decode(*raw) : std::string();
  // Without a '|', find gives npos and the head is the whole string. "labels|A" has the head
  // "labels".
  const std::string_view head = std::string_view(kind).substr(0, kind.find('|'));
  const TemplateKind* found = nullptr;
  for (const TemplateKind& k : kTemplateKinds) {
    const bool fielded = k.id == "labels" || k.id == "envelope";
    // The two fielded kinds match on their head and may carry text after the '|'; the others must
    // match in full, so "baocao|x" is an unknown template.
    if (fielded ? (kind.size() <= kMaxTemplateKindBytes && head == k.id) : kind == k.id) found = &k;
  }
  if (!found) return error_json(400, "unknown template");
  auto blank = asset("public/blank.docx");
  if (!blank) return error_json(400, "blank docx template missing");
  // The whole kind is passed on, not just its head, because the fields after the '|' are what
  // fills in labels and envelopes.
  auto package = dadedi_zod::vntemplates::template_docx(blank->body, kind);
  if (!package) return error_json(500, package.error());
  return install_docx_session(session, std::string(found->label) + ".docx", "docx", std::move(*package), std::nullopt);
}

// Works on the uploaded body alone and leaves the open session as it is. Failures while reading
// the package share one 422 answer, built ahead so that each path can return it.
Resp docx_text(const Request& req, Session&) {
  if (req.body.empty() || req.body.size() > kMaxDocxTextBytes) return error_json(400, "empty or too large");
  const Resp unreadable = error_json(422, "không đọc được tài liệu");
  try {
    // Something that is not a Word package has no paragraphs to give, not an empty list.
    if (!docx::zip_entry_bytes(view(req), "word/document.xml")) return unreadable;
    const docx::LoadedDoc doc = docx::load_doc(view(req), docx::kModeBody);
    return Resp::json(200, docx::texts_json(docx::para_texts(doc.body)));
  } catch (const std::exception& e) {
    zaza::base::trace_line(std::string("docx-text: ") + e.what());
    return unreadable;
  } catch (...) {
    return unreadable;
  }
}

// The draft answers say "not saved" so the page can tell the user why a draft is missing.
Resp draft_failed(std::string_view why) {
  // The reason is appended through the JSON writer, which adds the quotes and escapes whatever the
  // error text contains.
  std::string body = R"({"ok":false,"error":)";
  zaza::base::append_json_str(body, "not saved: " + std::string(why));
  body += '}';
  return Resp::json(500, body);
}

// Stores a draft of the open document under the client's id. A blank id or title, or a session
// with no bytes to store, answers 200 with "skipped"; a failed bake or write answers 500, so the
// page can tell nothing to do from a lost draft.
Resp autosave_post(const Request& req, Session& session, const OtherSessions& other, const DocxBaker& bake) {
  const JsonArgs args = JsonArgs::from(req);
  const std::string id(utf8::trim_space(args.text("id").value_or("")));
  const std::string title(utf8::trim_space(args.text("title").value_or("")));
  const std::string snippet = args.text("snippet").value_or("");
  if (id.empty() || title.empty()) return Resp::json(200, R"({"ok":false,"skipped":"blank"})");
  const json* ops = args.member("ops");
  // Anything but an array gives empty op text, which below means that there is nothing to bake.
  const std::string ops_tsv = ops && ops->is_array() ? ops_json_to_tsv(*ops) : std::string();

  std::string kind;
  std::optional<Bytes> bytes;
  {
    // The lock covers choosing the kind and taking the bytes, and ends with this block: baking and
    // writing the draft can be slow and work on the local copy.
    auto s = session.lock();
    // A .doc view holds the converted DOCX, and that is what reopening the draft must find.
    kind = s->kind == "ppt" ? "pptx" : s->kind == "doc" ? "docx" : s->kind;
    if (s->kind == "xlsx") {
      if (s->xlsx && other.xlsx_download) bytes = other.xlsx_download(*s);
    } else if (s->kind == "pptx" || s->kind == "ppt") {
      if (s->pptx && other.pptx_download) bytes = other.pptx_download(*s);
    } else if (!s->doc_bytes.empty()) {
      // A copy, not a move: the session goes on using its own bytes, and the ops are baked into
      // this copy alone.
      bytes = s->doc_bytes;
    }
  }
  // Tests the mapped kind, so a converted .doc is baked as well. Spreadsheet and presentation
  // drafts skip this step, as their bytes come from the session's own download callback.
  if (bytes && kind == "docx" && !ops_tsv.empty()) {
    // The edits live only in the page until saved: a draft without them would lose them.
    if (!bake) return draft_failed("saving edits is not available in this build");
    auto baked = bake(*bytes, ops_tsv);
    if (!baked) return draft_failed(baked.error());
    bytes = std::move(*baked);
  }
  if (!bytes || bytes->empty()) return Resp::json(200, R"({"ok":false,"skipped":"nobytes"})");
  auto changed = autosave::upsert(id, title, snippet, kind, *bytes);
  if (!changed) return draft_failed(changed.error());
  return Resp::json(200, *changed ? R"({"ok":true,"changed":true})" : R"({"ok":true,"changed":false})");
}

Resp autosave_delete(const Request& req, Session&) {
  const JsonArgs args = JsonArgs::from(req);
  const std::string id(utf8::trim_space(args.text("id").value_or("")));
  // Builds its own error body because draft_failed would put "not saved: " before the message,
  // which is wrong for a deletion.
  if (auto st = autosave::delete_draft(id); !st) {
    std::string body = R"({"ok":false,"error":)";
    zaza::base::append_json_str(body, st.error());
    body += '}';
    return Resp::json(500, body);
  }
  return Resp::json(200, R"({"ok":true})");
}

Resp autosave_open(const Request& req, Session&) {
  const std::string id = query_param(req.query, "id").value_or("");
  auto bytes = autosave::open(id);
  if (!bytes) return Resp::text(404, "no such draft");
  return Resp(200, kOctets, std::move(*bytes));
}

}  // namespace

std::string build_info_json() {
  const BuildInfo b = build_info();
  std::string out = "{\"commit\":";
  zaza::base::append_json_str(out, b.commit);
  out += b.dirty ? ",\"dirty\":true" : ",\"dirty\":false";
  out += ",\"seq\":" + std::to_string(b.seq) + ",\"built\":";
  zaza::base::append_json_str(out, "zaza office " + std::string(b.date) + " (" + std::string(b.type) + ")");
  out += '}';
  return out;
}

// The handlers capture `other` and `bake` by value since they stay in the router after this
// function has returned. A route the router refuses is traced and the remaining ones are still
// registered.
void install_other_routes(Router& router, OtherSessions other, DocxBaker bake) {
  auto must = [&](std::string_view method, std::string_view path, Handler h) {
    if (auto st = router.set(method, path, std::move(h)); !st) zaza::base::trace_line(st.error());
  };
  must("POST", "/spell", spell);
  must("POST", "/upload-fonts", upload_fonts);
  must("GET", "/system-fonts", system_fonts);
  must("GET", "/new-blank", [other](const Request& req, Session& s) { return new_blank(req, s, other); });
  must("GET", "/new-template", new_template);
  must("POST", "/docx-text", docx_text);
  must("POST", "/autosave", [other, bake](const Request& req, Session& s) { return autosave_post(req, s, other, bake); });
  must("POST", "/autosave/delete", autosave_delete);
  must("GET", "/autosave/list", [](const Request&, Session&) { return Resp::json(200, autosave::list_json()); });
  must("GET", "/autosave/open", autosave_open);
}

}  // namespace zaza_vezuzo::httpd
