// The structural document routes; see docx_bake.hpp.
#include "httpd/docx_bake.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "docx/wml_names.hpp"
#include "docxedit/docxmedia.hpp"
#include "docxedit/docxshape.hpp"
#include "docxedit/docxstyles_edit.hpp"
#include "docxedit/docxtable.hpp"
#include "docxedit/docxtheme.hpp"
#include "docxedit/headers_footers.hpp"
#include "docxedit/insertions.hpp"
#include "docxedit/mail_merge.hpp"
#include "docxedit/section_props.hpp"
#include "docxedit/watermark_protection.hpp"
#include "httpd/doc_save.hpp"
#include "httpd/doc_session.hpp"
#include "layout/limits.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza_vezuzo::httpd {
namespace {

namespace docx = dadedi_zod::docx;
using zaza::base::Result;

// Answered for three cases in bake_route: no "ops" array, a malformed "sect" or "hf", and a
// request that asks for no change at all.
constexpr std::string_view kNeedBake = "need {ops, sect|hf}";
constexpr std::string_view kNeedImage = "need {ops,para,wpx,hpx,data}";
// The range in this text is written out by hand, while merge_route tests against
// docx::kMaxMergeRecords; a change of that constant has to be carried over here.
constexpr std::string_view kNeedRecords = "need {records: ops[][]} (1–2000)";

// The empty text is refused on its own because all_of is true for an empty range; without that
// test "=5" would pass as a key with a value.
bool lower_word(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}
// Neither ';' nor '=' can appear in a value, so a second '=' in an item is refused here: in
// "a=b=c" the value is "b=c".
bool value_word(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return zaza::base::is_ascii_alnum(c) || c == '-' || c == '.';
  });
}

// ";"-separated key=value items; an empty item (a trailing ";" too) spoils the whole spec.
bool sect_ok(std::string_view v) {
  // With "a=1;b=2" the first item ends at 3 and the search goes on from 4, where no ';' is left,
  // so "b=2" is the last item. With "a=1;" the position becomes 4, the size of the text, which
  // substr still accepts; the item is empty, has no '=' and fails.
  std::size_t pos = 0;
  while (true) {
    const std::size_t semi = v.find(';', pos);
    const std::string_view item = v.substr(pos, semi == std::string_view::npos ? std::string_view::npos : semi - pos);
    const std::size_t eq = item.find('=');
    if (eq == std::string_view::npos || !lower_word(item.substr(0, eq)) || !value_word(item.substr(eq + 1))) return false;
    if (semi == std::string_view::npos) return true;
    pos = semi + 1;
  }
}

// The form is part:mode with an optional tail. "header:text:Hello" gives part "header" and mode
// "text"; "footer:remove" has no second ':', so the whole rest is the mode. The tail is held only
// to the rules on length (400 bytes for the whole text) and newlines.
bool hf_ok(std::string_view v) {
  if (v.size() > 400 || v.find('\n') != std::string_view::npos) return false;
  const std::size_t c1 = v.find(':');
  if (c1 == std::string_view::npos) return false;
  const std::string_view part = v.substr(0, c1);
  const std::string_view rest = v.substr(c1 + 1);
  const std::string_view mode = rest.substr(0, rest.find(':'));
  const bool part_ok = part == "header" || part == "footer" || part == "header-even" || part == "footer-even";
  const bool mode_ok = mode == "text" || mode == "remove" || mode == "pagenum" || mode == "pagenum-of" || mode == "pagenum-nd30";
  return part_ok && mode_ok;
}

bool protect_ok(std::string_view v) {
  return v == "none" || v == "forms" || v == "readOnly" || v == "comments" || v == "trackedChanges";
}
bool evenodd_ok(std::string_view v) { return v == "on" || v == "off"; }

// The limit counts decoded characters, not bytes, so 60 two-byte letters (120 bytes) pass.
// Counting stops at 61, which keeps a very long text from being walked to its end. The empty text
// passes too, and its row in steps() lets it count as a value.
bool watermark_ok(std::string_view v) {
  if (v.find('\r') != std::string_view::npos || v.find('\n') != std::string_view::npos) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < v.size() && chars <= 60; ++chars) i += zaza::base::utf8::decode(v, i).len;
  return chars <= 60;
}

// The ':' is let through for the "id:colors" form that theme_step splits; the 32 bytes include
// that suffix.
bool theme_ok(std::string_view v) {
  return v.size() <= 32 && std::all_of(v.begin(), v.end(), [](char c) {
           return zaza::base::is_ascii_alnum(c) || c == ':';
         });
}

// The drawing id and the format of a "shapefmt" member: an unsigned 32-bit number (a leading
// '+' allowed), '|', and at most 4000 bytes of format.
std::optional<std::pair<std::uint32_t, std::string_view>> shapefmt_parts(std::string_view v) {
  // Splits at the first '|', so later ones belong to the format. "+7|x" gives 7 and "x". The
  // returned format is a view into `v` and must not outlive it.
  const std::size_t bar = v.find('|');
  if (bar == std::string_view::npos || v.size() - bar - 1 > 4000) return std::nullopt;
  std::string_view index = v.substr(0, bar);
  if (index.starts_with('+')) index.remove_prefix(1);
  // One leading '+' is already gone here, so a second sign, as in "++7" or "+-7", is refused
  // before the number is parsed.
  if (index.empty() || index.front() == '-' || index.front() == '+') return std::nullopt;
  const auto n = zaza::base::parse_u64(index, false);
  // The range is tested before the cast, which would otherwise turn 4294967296 into drawing 0.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(*n), v.substr(bar + 1)};
}
bool shapefmt_ok(std::string_view v) { return shapefmt_parts(v).has_value(); }

// The limit is a template argument because Step::check is a plain function pointer and cannot
// carry a captured number. It counts bytes, not characters.
template <std::size_t N>
bool at_most(std::string_view v) {
  return v.size() <= N;
}

// What the steps take beside their own member: the picture of "picmedia", from "picdata".
struct Extras {
  // Stays empty when "picdata" is missing or does not decode; the "picmedia" step then runs
  // without a picture.
  std::optional<Bytes> picdata;
};

using Editor = std::function<Result<Bytes>(const Bytes& package, const std::string& value, const Extras& extras)>;

// One change member of "/docx-bake", in the order the changes are applied.
struct Step {
  std::string_view name;
  bool flag;          // a boolean member (asked when true); else a text member
  bool empty_counts;  // the empty text is a value
  // Null for flag rows, which have no text to check; a text row must have one, since bake_route
  // calls it without testing.
  bool (*check)(std::string_view);
  // Takes the package the step before left and returns a new one; an error ends the chain.
  Editor edit;
};

// "x:colors" sets theme "x" with the last argument true, and "x:y" passes "x:y" whole with false.
// Only the first ':' is looked at, so "a:b:colors" is also passed whole.
Result<Bytes> theme_step(const Bytes& p, const std::string& v) {
  // "id:colors" asks for the colours alone; any other text after ':' is part of the id.
  const std::size_t colon = v.find(':');
  if (colon != std::string::npos && std::string_view(v).substr(colon + 1) == "colors") {
    return dadedi_zod::docxtheme::set_theme_docx(view(p), std::string_view(v).substr(0, colon), true);
  }
  return dadedi_zod::docxtheme::set_theme_docx(view(p), v, false);
}

// The order of the rows is the order of application, whatever the order of members in the request.
// The table is built once and never changed, which bake_route relies on when it keeps pointers to
// its rows.
const std::vector<Step>& steps() {
  static const std::vector<Step> table = {
      {"sect", false, false, sect_ok, [](const Bytes& p, const std::string& v, const Extras&) { return docx::set_section_docx(view(p), v); }},
      {"hf", false, false, hf_ok, [](const Bytes& p, const std::string& v, const Extras&) { return docx::apply_hf_spec(view(p), v); }},
      {"style", false, false, at_most<16000>,
       [](const Bytes& p, const std::string& v, const Extras&) { return dadedi_zod::docxstyles::apply_style_docx(view(p), v); }},
      {"personal", true, false, nullptr, [](const Bytes& p, const std::string&, const Extras&) { return docx::clear_personal_info(view(p)); }},
      {"protect", false, false, protect_ok,
       [](const Bytes& p, const std::string& v, const Extras&) { return docx::set_protection_docx(view(p), v); }},
      {"table", false, false, at_most<400>,
       [](const Bytes& p, const std::string& v, const Extras&) { return dadedi_zod::docxtable::table_struct_docx(view(p), v); }},
      {"evenodd", false, false, evenodd_ok,
       [](const Bytes& p, const std::string& v, const Extras&) { return docx::set_even_odd_docx(view(p), v == "on"); }},
      {"watermark", false, true, watermark_ok,
       [](const Bytes& p, const std::string& v, const Extras&) { return docx::set_watermark_docx(view(p), v); }},
      {"theme", false, false, theme_ok, [](const Bytes& p, const std::string& v, const Extras&) { return theme_step(p, v); }},
      {"shape", false, false, at_most<4000>,
       [](const Bytes& p, const std::string& v, const Extras&) { return dadedi_zod::docxshape::insert_shape_from_json(view(p), v); }},
      {"shapefmt", false, false, shapefmt_ok,
       [](const Bytes& p, const std::string& v, const Extras&) -> Result<Bytes> {
         // Dereferenced without a test because bake_route only queues values that shapefmt_ok
         // accepted, and that runs this same parser on the same text.
         const auto parts = shapefmt_parts(v);
         return dadedi_zod::docxshape::set_shape_fmt_docx(view(p), parts->first, parts->second);
       }},
      {"picmedia", false, false, at_most<300>,
       [](const Bytes& p, const std::string& v, const Extras& x) {
         // A view of the bytes held in Extras, which outlive the call; it stays empty when no
         // picture came with the request.
         std::optional<std::span<const std::uint8_t>> picture;
         if (x.picdata) picture = view(*x.picdata);
         return dadedi_zod::docxmedia::media_op_docx(view(p), v, picture);
       }},
  };
  return table;
}

// Reads and checks the whole request before taking the lock, then bakes the ops and runs the asked
// steps on a package of its own. The session is touched only by the final replacement, so a step
// that fails halfway leaves the open document as it was.
Resp bake_route(const Request& req, Session& session) {
  const JsonArgs args = JsonArgs::from(req);
  const nlohmann::json* ops = args.member("ops");
  if (!ops || !ops->is_array()) return error_json(400, kNeedBake);
  // These two are strict: a non-empty malformed value refuses the request, while a malformed value
  // of another member is passed over by the loop below. Empty ones get through here and are
  // skipped there.
  for (std::string_view name : {"sect", "hf"}) {
    auto v = args.text(name);
    if (v && !v->empty() && !(name == "sect" ? sect_ok(*v) : hf_ok(*v))) return error_json(400, kNeedBake);
  }
  struct Asked {
    const Step* step;
    std::string value;
  };
  std::vector<Asked> asked;
  for (const Step& s : steps()) {
    if (s.flag) {
      if (!args.flag(s.name)) continue;
      asked.push_back({&s, {}});
    } else {
      auto v = args.text(s.name);
      // The order of the tests matters: an absent value must not be dereferenced. An empty
      // "watermark" is kept because its row has empty_counts set; an empty "style" is dropped.
      if (!v || (v->empty() && !s.empty_counts) || !s.check(*v)) continue;
      asked.push_back({&s, std::move(*v)});
    }
  }
  // With "edits" true a request without any structural change is still valid: it bakes the ops
  // into the document and renders it afresh.
  if (asked.empty() && !args.flag("edits")) return error_json(400, kNeedBake);
  Extras extras;
  if (auto data = args.text("picdata")) {
    // Data that does not decode is treated like no data and does not refuse the request.
    if (auto bytes = base64_decode(*data)) extras.picdata = std::move(*bytes);
  }
  const std::string tsv = ops_json_to_tsv(*ops);

  auto s = session.lock();
  if (s->kind != "docx" || s->doc_bytes.empty()) return error_json(409, "no docx loaded");
  auto package = bake(s->doc_bytes, tsv);
  // Each step works on the output of the one before, starting from the package with the ops in it.
  // The first error stays in `package` and is reported after the loop.
  for (const Asked& a : asked) {
    if (!package) break;
    package = a.step->edit(*package, a.value, extras);
  }
  if (!package) return error_json(500, "bake: " + package.error());
  return replace_docx_document(*s, std::move(*package));
}

// GET "/docx-styles": the styles of the open document, [] without one.
Resp styles_route(const Request&, Session& session) {
  auto s = session.lock();
  if (s->kind != "docx" || s->doc_bytes.empty()) return Resp::json(200, "[]");
  // Read from the stored package, so ops the client has not yet had baked in do not show in the
  // list.
  return Resp::json(200, dadedi_zod::docxstyles::list_styles_json(view(s->doc_bytes)));
}

// GET "/docx-info": the editing restriction, whether even pages have their own headers, the
// page size and margins of the last render in page pixels (300 per inch), and whether that page
// has a border.
Resp info_route(const Request&, Session& session) {
  auto s = session.lock();
  if (s->kind != "docx" || s->doc_bytes.empty()) return error_json(409, "no docx loaded");
  const auto package = view(s->doc_bytes);
  std::string body = "{\"protect\":";
  if (auto mode = docx::protection_mode(package)) {
    zaza::base::append_json_str(body, *mode);
  } else {
    body += "null";
  }
  body += docx::even_odd_on(package) ? ",\"evenodd\":true" : ",\"evenodd\":false";
  // Before any render has set the page geometry, a default PageGeom is reported.
  const dadedi_zod::PageGeom g = s->page_geom.value_or(dadedi_zod::PageGeom{});
  // Doubled braces are literal ones for fmt, so the closing "{}}}" is the border flag followed by
  // the brace that ends the object.
  body += fmt::format(",\"page\":{{\"w\":{},\"h\":{},\"ml\":{},\"mt\":{},\"mr\":{},\"mb\":{}}},\"pgborder\":{}}}", g.page_w,
                      g.page_h, g.margin_left, g.margin_top, g.margin_right, g.margin_bottom, g.border_from != 2);
  return Resp::json(200, body);
}

// A non-negative JSON integer as an unsigned 32-bit value (larger ones held to the largest).
std::optional<std::uint32_t> u32_arg(const JsonArgs& args, std::string_view name) {
  auto v = args.uint(name);
  if (!v) return std::nullopt;
  // 5000000000 becomes 4294967295; a bare cast would wrap it to 705032704.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(*v, std::numeric_limits<std::uint32_t>::max()));
}

// The ok payload with a notice for the user put in front of its members.
Resp with_notice(Resp r, std::string_view notice) {
  // {"ok":true,"v":3} becomes {"ok":true,"notice":"...","v":3}. The prefix includes the comma, so
  // it matches only when another member follows; any other body, and any status but 200, goes back
  // unchanged.
  constexpr std::string_view kOk = "{\"ok\":true,";
  std::string body(r.body_text());
  if (r.status != 200 || !body.starts_with(kOk)) return r;
  std::string member = "\"notice\":";
  zaza::base::append_json_str(member, notice);
  body.insert(kOk.size(), member + ",");
  return Resp::json(200, body);
}

Resp insert_table_route(const Request& req, Session& session) {
  const JsonArgs args = JsonArgs::from(req);
  const nlohmann::json* ops = args.member("ops");
  // Unlike the image route, this one accepts a request without "ops" and then bakes an empty op
  // text.
  const std::string tsv = ops && ops->is_array() ? ops_json_to_tsv(*ops) : std::string();
  std::uint64_t para = 0;
  if (args.member("para")) {
    auto p = args.uint("para");
    // A paragraph that cannot be read would otherwise put the table at the top of the document.
    if (!p) return error_json(400, "para must be a paragraph index (a non-negative integer)");
    para = *p;
  }
  // A missing or unreadable count becomes 3. Larger numbers are passed on as asked, since the
  // notice below depends on seeing the excess.
  const std::uint32_t rows = u32_arg(args, "rows").value_or(3);
  const std::uint32_t cols = u32_arg(args, "cols").value_or(3);

  auto s = session.lock();
  if (s->kind != "docx") return error_json(409, "no docx loaded");
  auto baked = bake(s->doc_bytes, tsv);
  if (!baked) return error_json(500, "save: " + baked.error());
  auto table = docx::insert_table_docx(view(*baked), para, rows, cols);
  if (!table) return error_json(500, "insert-table: " + table.error());
  Resp r = replace_docx_document(*s, std::move(*table));
  // Compares what was asked, while the notice names the size held between 1 and the limits: with
  // too many columns and 0 rows it speaks of 1 row. An error answer from the replacement passes
  // through with_notice as it is.
  if (rows > docx::kMaxInsertRows || cols > docx::kMaxInsertCols) {
    return with_notice(std::move(r), fmt::format("Bảng mới có tối đa {} hàng và {} cột: đã chèn bảng {} × {}.", docx::kMaxInsertRows,
                                                 docx::kMaxInsertCols, std::min(std::max(rows, 1u), docx::kMaxInsertRows),
                                                 std::min(std::max(cols, 1u), docx::kMaxInsertCols)));
  }
  return r;
}

Resp insert_image_route(const Request& req, Session& session) {
  const JsonArgs args = JsonArgs::from(req);
  const nlohmann::json* ops = args.member("ops");
  const auto para = args.uint("para");
  const auto data = args.text("data");
  if (!ops || !ops->is_array() || !para || !data) return error_json(400, kNeedImage);
  auto picture = base64_decode(*data);
  if (!picture || picture->empty()) return error_json(400, "bad base64 image");
  // A picture stored under another type than its own shows broken in other readers: refuse it.
  const std::string ext = zaza::base::ascii_lower(args.text("ext").value_or("png"));
  if (ext != "png" && ext != "jpg" && ext != "jpeg" && ext != "gif") {
    return error_json(400, "unsupported picture type: " + ext.substr(0, 16) + " (png, jpeg or gif)");
  }
  // A given size is held to 1 to 2000, so 0 becomes 1 and 5000 becomes 2000; the fallback serves
  // only a missing or unreadable one.
  auto size = [&](std::string_view name, std::uint32_t fallback) {
    auto v = u32_arg(args, name);
    return v ? zaza::base::clamp_lo_hi<std::uint32_t>(*v, 1, 2000) : fallback;
  };
  const std::uint32_t wpx = size("wpx", 200), hpx = size("hpx", 150);
  const std::string alt = args.text("alt").value_or(std::string());
  std::optional<docx::PicPos> pos;
  const nlohmann::json* x = args.member("x");
  const nlohmann::json* y = args.member("y");
  // A position needs both numbers; with one alone, or one that is not a number, `pos` stays empty
  // and the picture is inserted without it.
  if (x && y && x->is_number() && y->is_number()) {
    // Rounded and clamped as doubles before the conversion, so 3500 becomes 3000 and a huge number
    // never reaches the integer cast. Only y may be negative, which is why its target type is
    // signed.
    const double xv = zaza::base::clamp_lo_hi(zaza::base::round_half_away(x->get<double>()), 0.0, 3000.0);
    const double yv = zaza::base::clamp_lo_hi(zaza::base::round_half_away(y->get<double>()), -5000.0, 5000.0);
    pos = docx::PicPos{zaza::base::to_int_sat<std::uint32_t>(xv), zaza::base::to_int_sat<std::int32_t>(yv)};
  }
  const std::optional<std::string> video = args.text("video");
  const std::string tsv = ops_json_to_tsv(*ops);

  auto s = session.lock();
  if (s->kind != "docx" || s->doc_bytes.empty()) return error_json(409, "no docx loaded");
  auto baked = bake(s->doc_bytes, tsv);
  if (!baked) return error_json(500, "save: " + baked.error());
  auto out = docx::insert_image_docx_at(view(*baked), *para, wpx, hpx, *picture, ext, alt, pos);
  // Runs on the package that already holds the picture, with the same paragraph and size, so it
  // has to come after the insertion and only when that succeeded.
  if (out && video) out = docx::make_video_docx(view(*out), *para, *video, wpx, hpx);
  if (!out) return error_json(500, "insert-image: " + out.error());
  return replace_docx_document(*s, std::move(*out));
}

// Leaves the session unchanged: the merged package goes straight into the reply. The lock is held
// during the merge because the merge reads the stored bytes through a view.
Resp merge_route(const Request& req, Session& session) {
  const JsonArgs args = JsonArgs::from(req);
  const nlohmann::json* records = args.member("records");
  if (!records || !records->is_array() || records->empty() || records->size() > docx::kMaxMergeRecords) {
    return error_json(400, kNeedRecords);
  }
  std::vector<std::string> texts;
  texts.reserve(records->size());
  for (const nlohmann::json& r : *records) {
    // One record that is not an array refuses the whole request; an empty array is a valid record.
    if (!r.is_array()) return error_json(400, kNeedRecords);
    texts.push_back(ops_json_to_tsv(r));
  }
  auto s = session.lock();
  if (s->kind != "docx" || s->doc_bytes.empty()) return error_json(409, "no docx loaded");
  auto merged = docx::mail_merge_docx(view(s->doc_bytes), texts);
  if (!merged) {
    // A limit error is told apart so the user can act on it by merging fewer records. The shift by
    // 20 turns bytes into megabytes: 1048576 becomes 1.
    if (merged.error_kind() == zaza::base::ErrorKind::limit) {
      return error_json(413, "tài liệu trộn thư sẽ lớn quá " + std::to_string(dadedi_zod::limits::kMaxPartBytes >> 20) +
                                 " MB: hãy trộn ít bản ghi hơn mỗi lần");
    }
    return error_json(500, "merge: " + merged.error());
  }
  return Resp(200, docx::wml::kCtDocx, std::move(*merged));
}

}  // namespace

void install_docx_bake_routes(Router& router) {
  // The first pair spells out its type because the element type of the list is deduced from it;
  // the bare braces after it could not supply one.
  for (auto [path, handler] : {std::pair<std::string_view, Handler>{"/docx-bake", bake_route},
                               {"/docx-insert-table", insert_table_route},
                               {"/docx-insert-image", insert_image_route},
                               {"/docx-merge", merge_route}}) {
    // A route the router refuses is only traced, and the remaining ones are still registered.
    if (auto st = router.set("POST", path, handler); !st) zaza::base::trace_line(st.error());
  }
  if (auto st = router.set("GET", "/docx-styles", styles_route); !st) zaza::base::trace_line(st.error());
  if (auto st = router.set("GET", "/docx-info", info_route); !st) zaza::base::trace_line(st.error());
}

}  // namespace zaza_vezuzo::httpd
