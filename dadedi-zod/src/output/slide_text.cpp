// Plain-text slide pages; see slide_text.hpp.
#include "output/slide_text.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "layout/fonts.hpp"
#include "layout/glyphs.hpp"
#include "layout/linebreak.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/num.hpp"
#include "zaza/text/layout.hpp"

namespace dadedi_zod {
namespace {

// The shortest text of the float that reads back to it, written without an exponent.
void append_num(std::string& out, float v) {
  std::string s = zaza::base::json_num(v);
  // A number json_num writes with an exponent is written again with nine fixed decimals, then
  // trimmed: 0.000010000 becomes 0.00001.
  if (s.find_first_of("eE") != std::string::npos) {
    s = fmt::format("{:.9f}", v);
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The point stops the loop above, so zeros of the whole part stay: 100.000000000 shrinks to
    // "100." and then to "100".
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  out += s;
}

// The page's own collection: Be Vietnam Pro alone, so every character is set in it.
const zaza::text::FontCollection& page_fonts() {
  // Built on the first call and shared by later ones. If no embedded font has this name the
  // collection stays empty, and text_page_fill then returns a fill without outlines.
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
    // The kind indexes both tables, so a value above 4 is held at 4 and written as a bare "Z".
    // Kind 2 with points 1, 2, 3, 4 gives ["Q",1,2,3,4].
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

Fill text_page_fill(std::string_view text, const PageGeom& geom, float size) {
  Fill f;
  f.color = {20, 22, 28, 255};
  const auto& fonts = page_fonts();
  const auto families = fonts.families();
  // This must come before families.front(), which needs at least one family. The fill returned
  // here has its colour but no segments.
  if (text.empty() || families.empty()) return f;
  zaza::text::LayoutInput in;
  in.text = std::string(text);
  in.default_style.families = {families.front()};
  in.default_style.size = size;
  in.default_style.line_height = 1.15f;
  zaza::text::Layout layout = zaza::text::build_layout(fonts, in);
  // Margins that eat up the page still leave 16 px to break lines in.
  const float width = std::max(static_cast<float>(geom.page_w) - geom.margin_left - geom.margin_right, 16.0f);
  break_all_lines(layout, width);
  align_lines(layout, AlignMode::Left);
  const float bottom = static_cast<float>(geom.page_h) - geom.margin_bottom;
  std::string chars;
  for (const auto& line : layout.lines) {
    // Baselines count from the top margin. On a page 1000 high with margins of 100, bottom is 900:
    // a baseline of 800 is kept and one of 801 is skipped.
    if (geom.margin_top + line.baseline > bottom) continue;
    for (const auto& item : line.items) {
      if (item.kind != zaza::text::ItemKind::Run) continue;
      const auto& run = layout.runs[item.index];
      if (!run.face) continue;
      const std::uint64_t key = register_glyph_font(*run.face);
      float pen = geom.margin_left + line.offset + item.x;
      const float base = geom.margin_top + line.baseline;
      // An index rather than a pointer, because f.glyphs grows while the run is drawn and may move
      // its records.
      std::optional<std::size_t> last;  // the record that took a cluster's text last
      auto draw_cluster = [&](std::uint32_t c) {
        const auto& cl = layout.clusters[c];
        std::optional<std::size_t> first;
        for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count && g < layout.glyphs.size(); ++g) {
          const auto& glyph = layout.glyphs[g];
          const float ox = pen + glyph.x_offset, oy = base - glyph.y_offset;
          const auto start = static_cast<std::uint32_t>(f.segs.size());
          for (const auto& o : zaza::text::glyph_outline(*run.face, glyph.id, run.size, ox, oy)) {
            Seg s;
            s.kind = o.kind;
            std::copy(std::begin(o.pts), std::end(o.pts), s.pts.begin());
            f.segs.push_back(s);
          }
          // The pen moves before the outline is checked, so a space, which draws nothing, still
          // takes its width.
          pen += glyph.advance;
          // A record needs an outline that opens with a move (kind 0), since dx and dy below are
          // measured from that first point.
          if (f.segs.size() == start || f.segs[start].kind != 0) continue;
          // The record that lets output which keeps text write the glyph as text.
          GlyphMeta m;
          m.font_key = key;
          m.face = run.face->index;
          m.size = run.size;
          m.glyph = static_cast<std::uint16_t>(glyph.id);
          m.seg_start = start;
          m.seg_end = static_cast<std::uint32_t>(f.segs.size());
          m.ox = ox;
          m.oy = oy;
          // The origin relative to the outline's first point: with ox 100 and a first point at
          // 103, dx is -3, so the origin can be found again from the segments.
          m.dx = ox - f.segs[start].pts[0];
          m.dy = oy - f.segs[start].pts[1];
          // The cluster's first record carries its text and is counted up once for each further
          // recorded glyph, stopping at 255; those further records hold 0.
          if (!first) {
            first = f.glyphs.size();
          } else {
            m.cluster = 0;
            if (f.glyphs[*first].cluster < 255) ++f.glyphs[*first].cluster;
          }
          f.glyphs.push_back(m);
        }
        const std::size_t end = std::size_t{cl.text_start} + cl.text_len;
        if (end > layout.text.size()) return;
        const std::string_view text = std::string_view(layout.text).substr(cl.text_start, cl.text_len);
        if (first) {
          GlyphMeta& m = f.glyphs[*first];
          // Distance from the first recorded glyph's origin to the pen after the whole cluster:
          // advances of 8 and 5 without offsets give 13.
          m.cluster_end = pen - m.ox;
          if (text.size() <= 0xFFFF) {
            m.text_at = static_cast<std::uint32_t>(chars.size());
            m.text_len = static_cast<std::uint16_t>(text.size());
            chars += text;
          }
          last = first;
        } else if (cl.glyph_count == 0 && last && !run.rtl()) {
          // The rest of a ligature whose glyph the cluster before carries.
          GlyphMeta& m = f.glyphs[*last];
          // A record's text is one stretch of chars, so it can only grow while it is the last one
          // there, and only up to what its 16-bit length holds. "f" followed by a glyphless "i"
          // becomes "fi" with length 2.
          if (m.text_at + std::size_t{m.text_len} == chars.size() && m.text_len + text.size() <= 0xFFFF) {
            chars += text;
            m.text_len = static_cast<std::uint16_t>(m.text_len + text.size());
          }
        } else {
          // After a cluster that left no record, such as a space, a glyphless cluster must not add
          // its text to a glyph further back.
          last.reset();
        }
      };
      // The pen runs left to right, so right-to-left clusters are drawn from the last to the
      // first. c stays one above the cluster drawn, which keeps the unsigned counter from wrapping
      // at 0.
      if (run.rtl()) {
        for (std::uint32_t c = item.cluster_end; c > item.cluster_start; --c) draw_cluster(c - 1);
      } else {
        for (std::uint32_t c = item.cluster_start; c < item.cluster_end; ++c) draw_cluster(c);
      }
    }
  }
  if (!chars.empty()) f.glyph_text = std::make_shared<const std::string>(std::move(chars));
  return f;
}

Render render_page(std::string_view text, const PageGeom& geom, float size) {
  // Sides of at least 1, because rasterize fails on a zero size.
  const std::uint32_t w = std::max<std::uint32_t>(geom.page_w, 1), h = std::max<std::uint32_t>(geom.page_h, 1);
  const Fill f = text_page_fill(text, geom, size);
  Render r;
  r.width = w;
  r.height = h;
  r.json = paths_json(f.segs);
  auto px = rasterize({f}, w, h);
  if (px) r.pixels = std::move(*px);
  return r;
}

}  // namespace dadedi_zod
