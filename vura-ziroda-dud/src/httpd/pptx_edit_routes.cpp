// The edit routes of the presentation session; see pptx_edit_routes.hpp.
#include "httpd/pptx_edit_routes.hpp"

#include <functional>
#include <memory>
#include <variant>

#include <fmt/format.h>

#include "httpd/heap_trim.hpp"
#include "pptx/deck.hpp"
#include "pptx/slide_page.hpp"
#include "pptx_edit/pptx_edit.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/base/trace.hpp"

namespace zaza_vezuzo::httpd::pptx {
namespace {

namespace dz = dadedi_zod;
namespace pe = dadedi_zod::pptx_edit;
using nlohmann::json;
using zaza::base::ErrorKind;

constexpr std::size_t kMaxUndo = 16;
// The longest text one shape takes, and the largest picture: every package is kept up to
// kMaxUndo times over for undo, so one request must not grow it without bound.
constexpr std::size_t kMaxShapeText = 1u << 20;
constexpr std::size_t kMaxPicture = 64u << 20;
// Pixels whose EMU (9525 each) still lie inside the coordinate range of DrawingML.
constexpr std::int64_t kMaxPx = 27273042316900 / 9525;

// "x", "y", "w", "h": a JSON integer in the signed 64-bit range; anything else is 0.
std::int64_t signed_arg(const JsonArgs& a, std::string_view name) {
  const json* m = a.member(name);
  if (!m || !m->is_number_integer()) return 0;
  if (m->is_number_unsigned()) {
    const auto u = m->get<std::uint64_t>();
    return u > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(u);
  }
  return m->get<std::int64_t>();
}

// A JSON string member (from a query string, its text); anything else counts as absent.
std::optional<std::string> text_arg(const JsonArgs& a, std::string_view name) { return a.text(name); }

using Edit = std::function<zaza::base::Result<Bytes>(const Bytes&)>;
// What a route will do: refuse with its need text (monostate), refuse otherwise, or edit.
using Plan = std::variant<std::monostate, Resp, Edit>;

Plan settext(const JsonArgs& a) {
  auto slide = a.uint("slide"), shape = a.uint("shape");
  std::string text = text_arg(a, "text").value_or("");
  if (!slide || !shape || text.size() > kMaxShapeText) return {};
  // The editor edits one line: line breaks arrive as spaces.
  for (char& c : text) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return Edit([=](const Bytes& p) { return pe::set_shape_text_in_pptx(view(p), *slide, *shape, text); });
}

Plan addtext(const JsonArgs& a) {
  auto slide = a.uint("slide");
  if (!slide) return {};
  return Edit([=](const Bytes& p) { return pe::insert_textbox_in_pptx(view(p), *slide); });
}

Plan delshape(const JsonArgs& a) {
  auto slide = a.uint("slide"), shape = a.uint("shape");
  if (!slide || !shape) return {};
  return Edit([=](const Bytes& p) { return pe::delete_shape_in_pptx(view(p), *slide, *shape); });
}

Plan shapexfrm(const JsonArgs& a) {
  auto slide = a.uint("slide"), shape = a.uint("shape");
  const std::int64_t x = signed_arg(a, "x"), y = signed_arg(a, "y"), w = signed_arg(a, "w"), h = signed_arg(a, "h");
  auto inside = [](std::int64_t v) { return v >= -kMaxPx && v <= kMaxPx; };
  if (!slide || !shape || !inside(x) || !inside(y) || !inside(w) || !inside(h)) return {};
  return Edit([=](const Bytes& p) { return pe::set_shape_xfrm_in_pptx(view(p), *slide, *shape, x, y, w, h); });
}

Plan setfmt(const JsonArgs& a) {
  auto slide = a.uint("slide"), shape = a.uint("shape");
  const std::string prop = text_arg(a, "prop").value_or("");
  if (!slide || !shape || prop.size() > 64) return {};
  return Edit([=](const Bytes& p) { return pe::set_shape_fmt_in_pptx(view(p), *slide, *shape, prop); });
}

Plan instable(const JsonArgs& a) {
  auto slide = a.uint("slide");
  if (!slide) return {};
  const std::uint64_t rows = a.uint("rows").value_or(2), cols = a.uint("cols").value_or(2);
  return Edit([=](const Bytes& p) { return pe::insert_table_in_pptx(view(p), *slide, rows, cols); });
}

Plan inspic(const JsonArgs& a) {
  auto slide = a.uint("slide");
  const std::uint64_t wpx = std::max<std::uint64_t>(a.uint("wpx").value_or(320), 1);
  const std::uint64_t hpx = std::max<std::uint64_t>(a.uint("hpx").value_or(240), 1);
  const std::string ext = text_arg(a, "ext").value_or("png");
  if (!slide || wpx > static_cast<std::uint64_t>(kMaxPx) || hpx > static_cast<std::uint64_t>(kMaxPx)) return {};
  auto data = zaza::base::base64_decode(text_arg(a, "data").value_or(""));
  if (!data) return error_json(400, "bad base64 image");
  if (data->size() > kMaxPicture) {
    return error_json(413, fmt::format("ảnh quá lớn: tối đa {} MB", kMaxPicture >> 20));
  }
  auto image = std::make_shared<const Bytes>(std::move(*data));
  return Edit([=](const Bytes& p) {
    return pe::insert_picture_in_pptx(view(p), *slide, static_cast<std::uint32_t>(wpx), static_cast<std::uint32_t>(hpx),
                                      view(*image), ext);
  });
}

Plan slideop(const JsonArgs& a) {
  const std::string op = text_arg(a, "op").value_or("");
  auto i = a.uint("i");
  const std::uint64_t j = a.uint("j").value_or(0);
  if (!i || (op != "new" && op != "dup" && op != "del" && op != "move")) return {};
  return Edit([=](const Bytes& p) { return pe::slide_op(view(p), op, *i, j); });
}

struct Route {
  std::string_view path;
  std::string_view need;  // the 400 text when an argument is missing or unusable
  bool counts_slides;     // answers with the slide count instead of the shape list
  Plan (*plan)(const JsonArgs&);
};

constexpr Route kRoutes[] = {
    {"/settext", "need {slide,shape,text}", false, settext},
    {"/pptx-addtext", "need {slide}", false, addtext},
    {"/pptx-delshape", "need {slide,shape}", false, delshape},
    {"/pptx-shapexfrm", "need {slide,shape,x,y,w,h}", false, shapexfrm},
    {"/pptx-setfmt", "need {slide,shape,prop}", false, setfmt},
    {"/pptx-instable", "need {slide}", false, instable},
    {"/pptx-inspic", "need {slide}", false, inspic},
    {"/pptx-slideop", "need {op,i}", true, slideop},
};

// The package becomes the session's; the deck is read again, and kept as it was when the new
// package no longer reads as one.
void install(AppState& s, Bytes package) {
  PptxSession& p = *s.pptx;
  p.package = std::move(package);
  try {
    if (auto deck = dz::pptx::parse_deck(view(p.package))) p.deck = std::make_shared<const dz::pptx::SlideDeck>(std::move(*deck));
  } catch (const std::exception& e) {
    zaza::base::trace_line(std::string("pptx: edited deck not read: ") + e.what());
  }
  ++s.version;
}

Resp counted(const AppState& s) {
  return Resp::json(200, fmt::format("{{\"ok\":true,\"v\":{},\"n\":{}}}", s.version, s.pptx->deck->slides.size()));
}

// Undo and redo move one package between the two stacks.
Resp step(AppState& s, bool undo) {
  PptxSession& p = *s.pptx;
  auto& from = undo ? p.undo : p.redo;
  auto& to = undo ? p.redo : p.undo;
  if (from.empty()) {
    return error_json(500, undo ? "không còn thao tác để hoàn tác" : "không còn thao tác để làm lại");
  }
  Bytes package = std::move(from.back());
  from.pop_back();
  to.push_back(p.package);
  install(s, std::move(package));
  return counted(s);
}

Resp post(const Request& req, Session& session) {
  const TrimOnExit trim;
  const JsonArgs args = JsonArgs::from(req);
  const Route* route = nullptr;
  for (const Route& r : kRoutes) {
    if (req.path == r.path) route = &r;
  }
  // Arguments are read, and a picture decoded, before the lock.
  Plan plan = route ? route->plan(args) : Plan();

  auto s = session.lock();
  if (s->kind != "pptx" || !s->pptx || !s->pptx->deck) return error_json(409, "no pptx loaded");
  if (req.path == "/pptx-undo" || req.path == "/pptx-redo") return step(*s, req.path == "/pptx-undo");
  if (!route) return Resp::text(404, "not found");
  if (std::holds_alternative<std::monostate>(plan)) return error_json(400, route->need);
  if (Resp* refused = std::get_if<Resp>(&plan)) return std::move(*refused);

  PptxSession& p = *s->pptx;
  auto edited = std::get<Edit>(plan)(p.package);
  if (!edited) {
    // A slide or shape the package does not have, or a value the edit refuses, is the request's
    // fault; anything else is a package the edit could not handle.
    const ErrorKind kind = edited.error_kind();
    return error_json(kind == ErrorKind::not_found || kind == ErrorKind::unsupported ? 400 : 500, edited.error());
  }
  p.undo.push_back(std::move(p.package));
  if (p.undo.size() > kMaxUndo) p.undo.erase(p.undo.begin());
  p.redo.clear();
  install(*s, std::move(*edited));
  if (route->counts_slides) return counted(*s);
  std::string out = fmt::format("{{\"ok\":true,\"v\":{},\"slide\":{},\"shapes\":", s->version, *args.uint("slide"));
  out += dz::pptx::shapes_json(p.deck->slides);
  return Resp::json(200, out + "}");
}

}  // namespace

void install_edit_routes(Router& router) {
  if (auto st = router.set("POST", "/pptx-", post); !st) zaza::base::trace_line(st.error());
}

}  // namespace zaza_vezuzo::httpd::pptx
