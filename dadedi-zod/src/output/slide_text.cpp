// Plain-text slide pages; see slide_text.hpp.
#include "output/slide_text.hpp"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "layout/fonts.hpp"
#include "layout/linebreak.hpp"
#include "zaza/base/num.hpp"
#include "zaza/text/layout.hpp"

namespace dadedi_zod {
namespace {

// The shortest text of the float that reads back to it, written without an exponent.
void append_num(std::string& out, float v) {
  std::string s = zaza::base::fmt_shortest(v);
  if (s.find_first_of("eE") != std::string::npos) {
    s = fmt::format("{:.9f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  out += s;
}

// The page's own collection: Be Vietnam Pro alone, so every character is set in it.
const zaza::text::FontCollection& page_fonts() {
  static const zaza::text::FontCollection fonts = [] {
    zaza::text::FontCollection c;
    for (const auto& f : embedded_fonts()) {
      if (f.name == "BeVietnamPro-Regular.ttf") {
        c.add_bytes(f.bytes);
        break;
      }
    }
    return c;
  }();
  return fonts;
}

}  // namespace

std::string paths_json(const std::vector<Seg>& segs) {
  std::string out = "[";
  static constexpr const char* kNames[] = {"M", "L", "Q", "C", "Z"};
  static constexpr int kPoints[] = {2, 2, 4, 6, 0};
  for (std::size_t i = 0; i < segs.size(); ++i) {
    const Seg& s = segs[i];
    const std::uint32_t k = std::min<std::uint32_t>(s.kind, 4);
    if (i) out += ',';
    out += "[\"";
    out += kNames[k];
    out += '"';
    for (int p = 0; p < kPoints[k]; ++p) {
      out += ',';
      append_num(out, s.pts[p]);
    }
    out += ']';
  }
  return out + "]";
}

Render render_page(std::string_view text, const PageGeom& geom, float size) {
  const std::uint32_t w = std::max<std::uint32_t>(geom.page_w, 1), h = std::max<std::uint32_t>(geom.page_h, 1);
  std::vector<Seg> segs;
  const auto& fonts = page_fonts();
  const auto families = fonts.families();
  if (!text.empty() && !families.empty()) {
    zaza::text::LayoutInput in;
    in.text = std::string(text);
    in.default_style.families = {families.front()};
    in.default_style.size = size;
    in.default_style.line_height = 1.15f;
    zaza::text::Layout layout = zaza::text::build_layout(fonts, in);
    const float width = std::max(static_cast<float>(geom.page_w) - geom.margin_left - geom.margin_right, 16.0f);
    break_all_lines(layout, width);
    align_lines(layout, AlignMode::Left);
    const float bottom = static_cast<float>(geom.page_h) - geom.margin_bottom;
    for (const auto& line : layout.lines) {
      if (geom.margin_top + line.baseline > bottom) continue;
      for (const auto& item : line.items) {
        if (item.kind != zaza::text::ItemKind::Run) continue;
        const auto& run = layout.runs[item.index];
        float pen = geom.margin_left + line.offset + item.x;
        const float base = geom.margin_top + line.baseline;
        auto draw_cluster = [&](std::uint32_t c) {
          const auto& cl = layout.clusters[c];
          for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count && g < layout.glyphs.size(); ++g) {
            const auto& glyph = layout.glyphs[g];
            for (const auto& o : zaza::text::glyph_outline(*run.face, glyph.id, run.size, pen + glyph.x_offset,
                                                           base - glyph.y_offset)) {
              Seg s;
              s.kind = o.kind;
              std::copy(std::begin(o.pts), std::end(o.pts), s.pts.begin());
              segs.push_back(s);
            }
            pen += glyph.advance;
          }
        };
        if (run.rtl()) {
          for (std::uint32_t c = item.cluster_end; c > item.cluster_start; --c) draw_cluster(c - 1);
        } else {
          for (std::uint32_t c = item.cluster_start; c < item.cluster_end; ++c) draw_cluster(c);
        }
      }
    }
  }
  Render r;
  r.width = w;
  r.height = h;
  r.json = paths_json(segs);
  Fill f;
  f.segs = std::move(segs);
  f.color = {20, 22, 28, 255};
  auto px = rasterize({f}, w, h);
  if (px) r.pixels = std::move(*px);
  return r;
}

}  // namespace dadedi_zod
