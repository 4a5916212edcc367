// The presentation session routes; see pptx_session.hpp.
#include "httpd/pptx_session.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <fmt/format.h>

#include "httpd/heap_trim.hpp"
#include "httpd/pptx_edit_routes.hpp"
#include "output/pdf_writer.hpp"
#include "output/raster.hpp"
#include "output/scaled_fills.hpp"
#include "output/slide_text.hpp"
#include "ppt/ppt.hpp"
#include "pptx/notes.hpp"
#include "pptx/slide_page.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"

namespace zaza_vezuzo::httpd::pptx {
namespace {

namespace dz = dadedi_zod;
using dz::pptx::shapes_json;
using dz::pptx::slide_geom;
using dz::pptx::SlideDeck;

// Said to the user of a legacy presentation: only its text is shown.
constexpr std::string_view kLegacyNote =
    "Tệp PowerPoint 97–2003 (.ppt) chỉ hiển thị chữ của từng slide: hình, bảng, bố cục và định dạng không được "
    "hiển thị, và tệp không sửa được.";

// Slides of a legacy file drawn as pages: every page is a PNG kept in memory for the session.
constexpr std::size_t kMaxLegacyPages = 1000;
// The text size of a legacy slide's page, px.
constexpr float kLegacySize = 26;

// The page of a legacy slide's text.
dz::PageGeom legacy_geom() {
  // The payload's dims, the page images and the PDF of a legacy file all take their page from
  // here, so the size the window is told matches the picture it gets. The margins leave 1280 - 144
  // = 1136 by 960 - 128 = 832 for text.
  dz::PageGeom g;
  g.page_w = 1280;
  g.page_h = 960;
  g.margin_left = 72;
  g.margin_top = 64;
  g.margin_right = 72;
  g.margin_bottom = 64;
  g.ln_mode = 2;
  g.border_from = 2;
  return g;
}

// Parsing a damaged upload may meet a reader fault; it is contained here as "not a deck".
std::optional<SlideDeck> parse(const Bytes& bytes) {
  // Nothing that derives from std::exception gets past here, so the callers need one check: render
  // answers 500, while pdf goes on to try the bytes as a legacy file.
  try {
    return dz::pptx::parse_deck(view(bytes));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The texts of a legacy deck's slides; none when the file cannot be read as one.
std::vector<std::string> legacy_texts(const Bytes& bytes) {
  // A failed read and a file without slide texts both end as the empty list; render_legacy and pdf
  // answer 500 for either.
  try {
    return dz::ppt::extract_ppt_slides(view(bytes));
  } catch (const std::exception&) {
    return {};
  }
}

// "slide" as an unsigned decimal: an optional "+", then digits.
std::optional<std::uint64_t> slide_param(std::string_view query) {
  auto raw = query_param(query, "slide");
  if (!raw || raw->empty()) return std::nullopt;
  std::string_view v = *raw;
  if (v[0] == '+') v.remove_prefix(1);
  // One "+" was taken off above, so a second sign is refused here: "+3" gives 3, while "++3",
  // "+-3", "-3" and a lone "+" give nothing. The range is left to the caller.
  if (v.empty() || v[0] == '+' || v[0] == '-') return std::nullopt;
  return zaza::base::parse_u64(v, false);
}

}  // namespace

// The size is read once for the whole deck and repeated per slide, so two slides of 1280 by 720
// give two equal entries in "dims". The name and the notice are free text and must go through
// append_json_str to keep the JSON valid.
std::string payload(std::string_view name, std::uint64_t version, const SlideDeck& deck) {
  const dz::PageGeom g = slide_geom(deck);
  std::string out = "{\"format\":\"pptx\",\"name\":";
  zaza::base::append_json_str(out, name);
  out += ",\"viewOnly\":true,\"editable\":true,\"lazySlides\":true,\"tool\":\"slides (dadedi-zod, native)\","
         "\"pageCount\":";
  out += std::to_string(deck.slides.size());
  out += ",\"dims\":[";
  for (std::size_t i = 0; i < deck.slides.size(); ++i) {
    if (i) out += ',';
    out += "{\"w\":" + std::to_string(g.page_w) + ",\"h\":" + std::to_string(g.page_h) + "}";
  }
  out += "],\"v\":" + std::to_string(version);
  out += ",\"geom\":[],\"baseText\":[],\"curText\":[],\"ops\":[],\"replayMatch\":true,\"shapes\":";
  out += shapes_json(deck.slides);
  // The key is left out when nothing was cut, so a reader has to take a missing "notice" as none.
  if (deck.cuts) {
    out += ",\"notice\":";
    zaza::base::append_json_str(out, dz::limits::deck_notice_text(deck.cuts));
  }
  return out + "}";
}

// Takes a page count instead of the texts, so that state can repeat the reply later from
// page_count and load_notice alone.
std::string legacy_payload(std::string_view name, std::uint64_t version, std::uint64_t pages, std::string_view cut) {
  std::string out = "{\"format\":\"ppt\",\"name\":";
  zaza::base::append_json_str(out, name);
  out += ",\"viewOnly\":true,\"editable\":false,\"lazySlides\":true,\"tool\":\"ppt [MS-PPT] legacy text view\","
         "\"pageCount\":";
  out += std::to_string(pages);
  out += ",\"dims\":[";
  const dz::PageGeom g = legacy_geom();
  const std::string dim = fmt::format("{{\"w\":{},\"h\":{}}}", g.page_w, g.page_h);
  for (std::uint64_t i = 0; i < pages; ++i) {
    if (i) out += ',';
    out += dim;
  }
  out += "],\"v\":" + std::to_string(version);
  out += ",\"geom\":[],\"baseText\":[],\"curText\":[],\"ops\":[],\"replayMatch\":true,\"shapes\":[],\"legacyNote\":";
  // The fixed note goes out even when nothing was cut; the message about a cut follows it after
  // one space.
  zaza::base::append_json_str(out, cut.empty() ? std::string(kLegacyNote) : std::string(kLegacyNote) + " " + std::string(cut));
  return out + "}";
}

// The index counts from zero, while the "slide" parameter counts from one. An index past the end,
// missing fills, a failed drawing and a failed PNG encoding all come back as nullopt.
std::optional<Bytes> render_slide_png(const SlideDeck& deck, std::size_t index) {
  if (index >= deck.slides.size()) return std::nullopt;
  const dz::PageGeom g = slide_geom(deck);
  auto fills = dz::pptx::slide_fills(deck, index);
  if (!fills) return std::nullopt;
  // At least 1 a side, so neither division below has a zero divisor.
  std::uint32_t w = std::max<std::uint32_t>(g.page_w, 1), h = std::max<std::uint32_t>(g.page_h, 1);
  // A slide may be 56 inches a side: past the largest slide image it is drawn smaller, to fit.
  namespace lim = dz::limits;
  // The width is widened before the product, which in 32 bits would wrap for 70000 by 70000.
  const double side = std::max(w, h), area = static_cast<double>(w) * h;
  // Pixels shrink with the square of the scale, hence the root: four times the allowed area gives
  // 0.5. The 1.0 keeps small slides from being enlarged.
  const double scale = std::min({1.0, lim::kMaxPageSide / side, std::sqrt(lim::kMaxSlidePixels / area)});
  if (scale < 1) {
    // Truncating keeps the rounding from going over the limit, and the outer max lifts a thin side
    // that fell to 0. The fills are scaled by the same factor, or the drawing would not fit its
    // canvas.
    w = std::max<std::uint32_t>(static_cast<std::uint32_t>(w * scale), 1);
    h = std::max<std::uint32_t>(static_cast<std::uint32_t>(h * scale), 1);
    *fills = dz::scaled_fills(*fills, static_cast<float>(scale));
  }
  auto px = dz::rasterize(*fills, w, h);
  if (!px) return std::nullopt;
  auto png = dz::rgba_to_png(*px, w, h);
  if (!png) return std::nullopt;
  return std::move(*png);
}

// Parsing comes before the lock, so a large file does not hold up the session while it is read,
// and a damaged one leaves the open document as it was.
Resp render(Session& session, std::string name, Bytes bytes) {
  // Declared first and so destroyed last, once the locals below have been released.
  const TrimOnExit trim;
  auto deck = parse(bytes);
  // A deck without slides (a template) opens too: its first slide is added in the window.
  if (!deck) return error_json(500, "không đọc được bản trình bày (gói hỏng hoặc .ppt cũ chưa hỗ trợ)");
  auto shared = std::make_shared<const SlideDeck>(std::move(*deck));
  auto s = session.lock();
  ++s->version;
  s->name = std::move(name);
  s->kind = "pptx";
  // The bytes are needed twice: copied here, then moved into the package below. Moving them here
  // would leave the package empty.
  s->doc_bytes = bytes;
  s->source_bytes.reset();
  s->xlsx.reset();
  clear_document_view(*s);
  // Must come before the deck is moved into p, which empties this pointer.
  std::string body = payload(s->name, s->version, *shared);
  PptxSession p;
  p.package = std::move(bytes);
  p.deck = std::move(shared);
  // A new PptxSession replaces the old one whole, so nothing in it carries over from the
  // presentation opened before.
  s->pptx = std::move(p);
  return Resp::json(200, body);
}

// One legacy slide's text drawn as a page.
std::optional<Bytes> legacy_page_png(const std::string& text, const dz::PageGeom& geom) {
  const dz::Render page = dz::render_page(text, geom, kLegacySize);
  // A page that fails to encode leaves an empty slot, which get tries to fill again on request.
  auto png = dz::rgba_to_png(page.pixels, page.width, page.height);
  if (!png) return std::nullopt;
  return std::move(*png);
}

// Unlike render, whose slides are drawn when asked for, this draws all kept pages at once, and
// does so before locking the session.
Resp render_legacy(Session& session, std::string name, Bytes bytes) {
  std::vector<std::string> texts = legacy_texts(bytes);
  if (texts.empty()) return error_json(500, "không đọc được .ppt (gói hỏng hoặc được bảo vệ)");
  std::string cut;
  // The message needs the full count, so it is written before the resize: 1200 slides are reported
  // as 1200 and 1000 are kept.
  if (texts.size() > kMaxLegacyPages) {
    cut = fmt::format("Tệp có {} slide có chữ; chỉ {} slide đầu được hiển thị.", texts.size(), kMaxLegacyPages);
    texts.resize(kMaxLegacyPages);
  }
  const dz::PageGeom geom = legacy_geom();
  std::vector<std::optional<Bytes>> pages;
  for (const std::string& text : texts) pages.push_back(legacy_page_png(text, geom));
  auto s = session.lock();
  ++s->version;
  s->name = std::move(name);
  s->kind = "ppt";
  s->doc_bytes = std::move(bytes);
  s->source_bytes.reset();
  // With this left set, the download hook would still hand out the package of the deck opened
  // before.
  s->pptx.reset();
  s->xlsx.reset();
  // Counted before the vector is moved away. The file's bytes and page_geom let get redraw an
  // emptied slot; page_count and load_notice let state repeat this payload.
  s->page_count = pages.size();
  s->page_png = std::move(pages);
  s->page_geom = geom;
  s->load_notice = std::move(cut);
  return Resp::json(200, legacy_payload(s->name, s->version, s->page_count, s->load_notice));
}

// Takes no lock itself, so the caller must hold the session's. The kind is tested first because a
// legacy session has no pptx and would end in the 409.
Resp state(AppState& s) {
  if (s.kind == "ppt") return Resp::json(200, legacy_payload(s.name, s.version, s.page_count, s.load_notice));
  if (!s.pptx || !s.pptx->deck) return Resp::text(409, "no pptx");
  return Resp::json(200, payload(s.name, s.version, *s.pptx->deck));
}

Resp get(const Request& req, Session& session) {
  const TrimOnExit trim;
  // Held for the whole request, drawing included: p and slot below refer into the session, and
  // opening another document meanwhile would pull them away.
  auto s = session.lock();
  if (s->kind == "ppt") {
    if (req.path == "/pptx-notes") return Resp::json(200, "{\"notes\":[]}");
    if (req.path == "/pptx-page") {
      auto n = slide_param(req.query);
      if (!n || *n < 1 || *n > s->page_png.size()) return Resp::text(400, "bad slide");
      // A reference, so a page drawn again below stays in the session for the next request.
      std::optional<Bytes>& slot = s->page_png[*n - 1];
      // A page dropped from the cache (fonts changed since) is drawn again from the file.
      if (!slot && s->page_geom) {
        std::vector<std::string> texts;
        try {
          texts = dz::ppt::extract_ppt_slides(view(s->doc_bytes));
        } catch (const std::exception&) {
          texts.clear();
        }
        // The file is read again without the page limit, yet the numbers still fit, because
        // render_legacy kept the first pages. If reading fails, the slot stays empty and the reply
        // is the 400 below.
        if (*n <= texts.size()) slot = legacy_page_png(texts[*n - 1], *s->page_geom);
      }
      if (slot) return Resp(200, "image/png", *slot);
      return Resp::text(400, "bad slide");
    }
    return Resp::text(404, "not found");
  }
  if (!s->pptx || !s->pptx->deck) return Resp::text(409, "no pptx");
  const PptxSession& p = *s->pptx;
  if (req.path == "/pptx-page") {
    auto n = slide_param(req.query);
    if (!n || *n == 0 || *n > p.deck->slides.size()) return Resp::text(400, "bad slide");
    // The range check above makes both the subtraction and the narrowing lossless.
    auto png = render_slide_png(*p.deck, static_cast<std::size_t>(*n - 1));
    if (!png) return Resp::text(500, "slide render failed");
    return Resp(200, "image/png", std::move(*png));
  }
  if (req.path == "/pptx-notes") {
    std::string out = "{\"notes\":[";
    // Read from the package on each request instead of being stored, so the notes follow the
    // package as edits replace it.
    const auto notes = dz::pptx::extract_notes(view(p.package));
    for (std::size_t i = 0; i < notes.size(); ++i) {
      if (i) out += ',';
      zaza::base::append_json_str(out, notes[i]);
    }
    return Resp::json(200, out + "]}");
  }
  return Resp::text(404, "not found");
}

// Works on the upload alone and leaves the session's open document untouched.
Resp pdf(const Bytes& upload) {
  const TrimOnExit trim;
  std::vector<std::uint8_t> out;
  // The writer delivers its output through this callback, which refers to out; out is complete
  // only after finish, so it is moved into the reply after that.
  dz::PdfWriter writer([&](std::string_view b) { out.insert(out.end(), b.begin(), b.end()); });
  auto deck = parse(upload);
  if (deck) {
    // Each slide as its image shows it: one page, without what would overflow it.
    const dz::PageGeom g = slide_geom(*deck);
    for (std::size_t i = 0; i < deck->slides.size(); ++i) {
      const auto fills = dz::pptx::slide_fills(*deck, i);
      // A slide without fills still gets a blank page, which keeps page numbers equal to slide
      // numbers.
      writer.add_page(fills ? *fills : std::vector<dz::Fill>{}, g.page_w, g.page_h);
    }
    writer.finish(g.page_w, g.page_h);
    return Resp(200, "application/pdf", std::move(out));
  }
  // A legacy .ppt: the text of each slide, as the window shows it.
  const std::vector<std::string> texts = legacy_texts(upload);
  if (texts.empty()) return error_json(500, "không đọc được bản trình bày");
  const dz::PageGeom g = legacy_geom();
  // The page limit of render_legacy is not applied, since no page image is kept here.
  for (const std::string& text : texts) writer.add_page({dz::text_page_fill(text, g, kLegacySize)}, g.page_w, g.page_h);
  writer.finish(g.page_w, g.page_h);
  return Resp(200, "application/pdf", std::move(out));
}

OtherSessions sessions(OtherSessions base) {
  base.pptx_render = render;
  base.ppt_render = render_legacy;
  base.pptx_state = state;
  // Gives the package, which edits replace, so the download carries them. A legacy session has no
  // pptx and gives nothing.
  base.pptx_download = [](const AppState& s) -> std::optional<Bytes> {
    if (!s.pptx) return std::nullopt;
    return s.pptx->package;
  };
  return base;
}

void install_routes(Router& router) {
  // One call covers both GET paths: the router's row lists "/pptx-page" and "/pptx-notes"
  // together, and get tells them apart. A failure is only traced, and the paths then answer 404.
  if (auto st = router.set("GET", "/pptx-page", get); !st) zaza::base::trace_line(st.error());
  install_edit_routes(router);
}

}  // namespace zaza_vezuzo::httpd::pptx
