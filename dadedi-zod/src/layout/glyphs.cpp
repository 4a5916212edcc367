// Glyph emission: walks the lines of a laid-out paragraph and turns glyph runs and inline boxes
// into fills, one fill per colour so a page holds a few large paths instead of one per glyph.
#include "layout/glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "layout/glyph_cache.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod {

using zaza::text::ItemKind;
using zaza::text::Layout;

namespace {

constexpr Rgba kDefaultTextColor{20, 22, 28, 255};
// A leader's dots across the widest page the session rasterises (48 inches at 300 px an inch).
constexpr float kMaxLeaderDots = 14400.0f / 8.0f;

struct GlyphFontTable {
  std::shared_mutex lock;
  std::vector<GlyphFont> fonts;
};
GlyphFontTable& GLYPH_FONTS() {
  static GlyphFontTable t;
  return t;
}

void register_font(std::span<const std::uint8_t> bytes, std::uint32_t face, std::uint64_t key) {
  GlyphFontTable& t = GLYPH_FONTS();
  auto present = [&] {
    return std::any_of(t.fonts.begin(), t.fonts.end(), [&](const GlyphFont& f) { return f.key == key; });
  };
  {
    std::shared_lock r(t.lock);
    if (present()) return;
  }
  std::unique_lock w(t.lock);
  if (present()) return;
  t.fonts.push_back({std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.end()), key, face});
}

struct EffectGroup {
  Rgba color;
  std::vector<Seg> segs;
};
struct StrokeGroup {
  Rgba color;
  float width = 0;
  std::vector<Seg> segs;
};
struct FillGroup {
  Rgba color;
  std::vector<Seg> segs;
  std::vector<GlyphMeta> glyphs;
  std::string text;  // the characters the glyph records point into
};

// The text of a byte range, or nothing when the range does not fall on character boundaries.
std::string_view range_text(const std::string& text, std::uint32_t start, std::uint32_t len) {
  const std::size_t end = static_cast<std::size_t>(start) + len;
  if (end > text.size() || !zaza::base::utf8::is_boundary(text, start) || !zaza::base::utf8::is_boundary(text, end)) {
    return {};
  }
  return std::string_view(text).substr(start, len);
}

template <class G>
G& group(std::vector<G>& groups, const Rgba& c) {
  for (G& g : groups) {
    if (g.color == c) return g;
  }
  G g{};
  g.color = c;
  groups.push_back(std::move(g));
  return groups.back();
}

// A segment moved by (dx, dy); unused coordinates stay 0.
Seg at(const Seg& o, float dx, float dy) {
  Seg s;
  s.kind = o.kind;
  const int pts = o.kind == 0 || o.kind == 1 ? 1 : o.kind == 2 ? 2 : o.kind == 3 ? 3 : 0;
  for (int i = 0; i < pts; ++i) {
    s.pts[2 * i] = dx + o.pts[2 * i];
    s.pts[2 * i + 1] = dy + o.pts[2 * i + 1];
  }
  return s;
}

// The clusters of a line item in visual order (a right-to-left run lists them backwards).
template <class F>
void each_visual_cluster(const Layout& l, const zaza::text::LineItem& it, F&& f) {
  const bool rtl = l.runs[it.index].rtl();
  if (rtl) {
    for (std::uint32_t c = it.cluster_end; c > it.cluster_start; --c) f(c - 1);
  } else {
    for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) f(c);
  }
}

}  // namespace

std::uint64_t glyph_font_key(std::span<const std::uint8_t> bytes, std::uint32_t face) {
  const std::uint64_t h = zaza::base::fnv1a64(bytes.first(std::min<std::size_t>(bytes.size(), 1024)));
  return (static_cast<std::uint64_t>(bytes.size()) * 0x9E3779B97F4A7C15ull) ^ face ^ h;
}

std::uint64_t register_glyph_font(const zaza::text::Face& face) {
  if (!face.file) return 0;
  const std::uint64_t key = glyph_font_key(face.file->bytes(), face.index);
  register_font(face.file->bytes(), face.index, key);
  return key;
}

std::vector<GlyphFont> glyph_fonts() {
  std::shared_lock r(GLYPH_FONTS().lock);
  return GLYPH_FONTS().fonts;
}

std::vector<std::uint8_t> premultiply(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> out(rgba);
  for (std::size_t i = 0; i + 3 < out.size(); i += 4) {
    const unsigned a = out[i + 3];
    for (int c = 0; c < 3; ++c) out[i + c] = static_cast<std::uint8_t>(out[i + c] * a / 255);
  }
  return out;
}

namespace {

// Glyph outlines gathered before the groups are handed over as fills at the end of a line: a
// paragraph of many pages comes out in pieces of a few lines rather than as one path of all its
// glyphs, which would be copied at every growth and again when the paragraph is cut into pages.
constexpr std::size_t kMaxGroupSegs = 1u << 16;

void flush_groups(std::vector<EffectGroup>& effects, std::vector<StrokeGroup>& strokes,
                  std::vector<FillGroup>& glyph_fills, std::vector<Fill>& fills, bool more) {
  for (auto& g : effects) {
    if (g.segs.empty()) continue;
    Fill f;
    f.segs = std::move(g.segs);
    f.color = g.color;
    fills.push_back(std::move(f));
  }
  for (auto& g : strokes) {
    if (g.segs.empty()) continue;
    Fill f;
    f.segs = std::move(g.segs);
    f.color = g.color;
    f.stroke = g.width;
    fills.push_back(std::move(f));
  }
  for (auto& g : glyph_fills) {
    if (g.segs.empty()) continue;
    const std::size_t room = g.segs.capacity();
    Fill f;
    f.segs = std::move(g.segs);
    f.glyphs = std::move(g.glyphs);
    if (!g.text.empty()) f.glyph_text = std::make_shared<const std::string>(std::move(g.text));
    f.color = g.color;
    fills.push_back(std::move(f));
    // The next lines of a long paragraph fill as much again: room for them at once, not by
    // doubling from nothing.
    g.segs = {};
    g.glyphs = {};
    g.text = {};
    if (more) g.segs.reserve(room);
  }
  effects.clear();
  strokes.clear();
}

std::size_t group_segs(const std::vector<FillGroup>& groups) {
  std::size_t n = 0;
  for (const FillGroup& g : groups) n += g.segs.size();
  return n;
}

}  // namespace

void emit_layout(const ParaLayout& para, std::vector<Fill>& fills, const std::vector<ParaImg>& images, float x,
                 float y, float limit, float first_indent, float line_mult, float distribute_width) {
  const Layout& l = para.layout;
  std::vector<EffectGroup> effects;
  std::vector<StrokeGroup> strokes;
  std::vector<FillGroup> glyph_fills;

  if (zaza::base::trace_on("DBG_LINES")) {
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
      const auto& ln = l.lines[i];
      zaza::base::trace("DBG_LINES",
                        "line {}: baseline={:.3f} (abs {:.3f}) ascent={:.3f} descent={:.3f} lh={:.3f} min={:.3f} "
                        "max={:.3f}",
                        i, ln.baseline, y + ln.baseline, ln.ascent, ln.descent, ln.line_height, ln.top, ln.bottom);
    }
  }

  const zaza::text::Face* keyed_face = nullptr;
  std::uint64_t face_key = 0;
  for (std::size_t li = 0; li < l.lines.size(); ++li) {
    const auto& line = l.lines[li];
    const float start_x = x + (li == 0 ? first_indent : 0.0f);

    // Distribution spreads the free width of the last line over its spaces.
    float per_space = 0;
    std::uint64_t spaces_left = 0;
    if (li + 1 == l.lines.size() && distribute_width > 0) {
      const float free = distribute_width - (li == 0 ? first_indent : 0.0f) - (line.advance - line.trailing);
      if (free > 0) {
        std::uint64_t n = 0;
        for (const auto& it : line.items) {
          if (it.kind != ItemKind::Run) continue;
          for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) n += l.clusters[c].is_space();
        }
        if (line.trailing > 0 && n > 0) --n;
        if (n > 0) {
          per_space = free / static_cast<float>(n);
          spaces_left = n;
        }
      }
    }
    float extras = 0;  // distribution extras of the line's earlier spaces

    for (const auto& it : line.items) {
      const float item_x = line.offset + it.x;
      if (it.kind == ItemKind::Box) {
        if (it.index >= l.boxes.size()) continue;
        const auto& box = l.boxes[it.index];
        const float bx = start_x + item_x + extras;
        const float by = line.baseline - box.height;
        if (box.id < kTabBoxBase) {
          if (box.id >= images.size() || !(y + by <= limit)) continue;
          const ParaImg& img = images[box.id];
          Fill f;
          f.image = premultiply(img.pixels);
          f.img_w = img.px_w;
          f.img_h = img.px_h;
          f.box_x = bx;
          f.box_y = y + by;
          f.box_w = box.width;
          f.box_h = box.height;
          fills.push_back(std::move(f));
        } else if ((box.id - kTabBoxBase) % 2 == 1) {
          Fill f;
          f.color = kDefaultTextColor;
          const float top = y + by + std::max(box.height, 10.0f);
          // Dots every 8 px, counted rather than stepped (a float pen stops moving far out) and
          // never more than the widest page holds: a tab stop can sit at any distance.
          const float span = box.width - 6;
          const std::uint64_t dots = span > 0 && std::isfinite(span) && std::isfinite(bx)
                                         ? static_cast<std::uint64_t>(std::min(std::ceil(span / 8), kMaxLeaderDots))
                                         : 0;
          for (std::uint64_t k = 0; k < dots; ++k) append_rect(f.segs, bx + 4 + 8.0f * static_cast<float>(k), top, 2, 2);
          if (!f.segs.empty()) fills.push_back(std::move(f));
        }
        continue;
      }

      if (it.index >= l.runs.size()) continue;
      const auto& run = l.runs[it.index];
      const float s = run.size;
      const Brush* found = para.brush_of(run.style);
      Brush b = found ? *found : Brush{kDefaultTextColor};
      const float lead = line_mult > 1 ? (1 - 1 / line_mult) * line.line_height * 0.5f : 0.0f;
      const float by = y + line.baseline - lead;
      const float x0 = start_x + item_x + extras;
      if (by > limit) {
        // Still count this run's spaces so later runs keep their distribution extras.
        each_visual_cluster(l, it, [&](std::uint32_t c) {
          if (spaces_left && l.clusters[c].is_space()) {
            extras += per_space;
            --spaces_left;
          }
        });
        continue;
      }
      const zaza::text::Face* face = run.face;
      std::uint64_t key = 0;
      if (face && face->file) {
        // Runs of one face follow one another (a tab or a format change starts a run): the key
        // and the registration are worked out once per face, not once per run.
        if (face != keyed_face) {
          keyed_face = face;
          face_key = register_glyph_font(*face);
        }
        key = face_key;
      }
      float o = std::max(0.06f * s, 1.0f);
      if (b.deco & 0x80) o = -o;
      const Rgba effect_color = (b.deco & 0xC0) ? Rgba{96, 96, 96, 255} : Rgba{150, 150, 150, 255};
      const float w = std::min(std::max(0.05f * s, 0.75f), 4.5f);

      float pen = x0;
      // The cluster whose first outlined glyph took the text last (group, record), which a
      // ligature's later clusters extend; right to left, those come first and wait in `pending`.
      std::optional<std::pair<std::size_t, std::size_t>> last_text;
      std::string pending;
      const bool rtl = l.runs[it.index].rtl();
      each_visual_cluster(l, it, [&](std::uint32_t c) {
        const auto& cl = l.clusters[c];
        std::optional<std::pair<std::size_t, std::size_t>> head;  // this cluster's first record
        for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count && g < l.glyphs.size(); ++g) {
          const auto& gl = l.glyphs[g];
          const float ox = pen + gl.x_offset;
          const float oy = by - gl.y_offset - b.shift;
          pen += gl.advance;
          if (!face) continue;
          // From the outline cache, placed at the origin: ox + x and oy + y are the very sums
          // the outline pen makes, so the segments are those of an outline drawn in place.
          const auto& cached = cached_outline(*face, key, gl.id, s);
          if (cached->segs.empty()) continue;
          auto& fg = group(glyph_fills, b.fill);
          const auto first = static_cast<std::uint32_t>(fg.segs.size());
          for (const Seg& c : cached->segs) fg.segs.push_back(at(c, ox, oy));
          const std::span<const Seg> placed(fg.segs.data() + first, cached->segs.size());
          if (b.deco & 0xE0) {
            auto& eg = group(effects, effect_color);
            for (const Seg& p : placed) eg.segs.push_back(at(p, o, o));
          }
          if (b.stroke[3] != 0) {
            auto& sg = group(strokes, b.stroke);
            if (sg.segs.empty() && sg.width == 0) sg.width = w;
            sg.segs.insert(sg.segs.end(), placed.begin(), placed.end());
          }
          if (placed.front().kind == 0) {
            GlyphMeta m;
            m.font_key = key;
            m.face = face->index;
            m.size = s;
            m.dx = ox - placed.front().pts[0];
            m.dy = oy - placed.front().pts[1];
            m.seg_start = first;
            m.seg_end = static_cast<std::uint32_t>(fg.segs.size());
            m.glyph = static_cast<std::uint16_t>(gl.id);
            m.ox = ox;
            m.oy = oy;
            const std::size_t gi = static_cast<std::size_t>(&fg - glyph_fills.data());
            if (head) {
              m.cluster = 0;
              std::uint8_t& n = glyph_fills[head->first].glyphs[head->second].cluster;
              if (n < 255) ++n;
            } else {
              head.emplace(gi, fg.glyphs.size());
            }
            fg.glyphs.push_back(m);
          }
        }
        const std::string_view text = range_text(l.text, cl.text_start, cl.text_len);
        if (head) {
          FillGroup& fg = glyph_fills[head->first];
          GlyphMeta& m = fg.glyphs[head->second];
          m.cluster_end = pen - m.ox;
          const std::size_t len = text.size() + pending.size();
          if (len <= 0xFFFF) {
            m.text_at = static_cast<std::uint32_t>(fg.text.size());
            m.text_len = static_cast<std::uint16_t>(len);
            fg.text += text;
            fg.text += pending;
          }
          pending.clear();
          last_text = head;
        } else if (cl.glyph_count == 0 && !text.empty()) {
          // The rest of a ligature, whose glyph the cluster before it (in text order) carries.
          if (rtl) {
            pending.insert(0, text);
          } else if (last_text) {
            FillGroup& fg = glyph_fills[last_text->first];
            GlyphMeta& m = fg.glyphs[last_text->second];
            if (m.text_at + std::size_t{m.text_len} == fg.text.size() && m.text_len + text.size() <= 0xFFFF) {
              fg.text += text;
              m.text_len = static_cast<std::uint16_t>(m.text_len + text.size());
            }
          }
        } else {
          last_text.reset();
          pending.clear();
        }
        if (spaces_left && cl.is_space()) {
          pen += per_space;
          extras += per_space;
          --spaces_left;
        }
      });
      const float width = pen - x0;

      if (b.background[3] != 0) {
        fills.push_back(rect_fill(x0, by - line.ascent, width, line.ascent + line.descent, b.background, false));
      }
      if (b.border[3] != 0) {
        const float t = std::max(0.05f * s, 1.0f);
        auto& bg = group(glyph_fills, b.border);
        const float top = by - line.ascent, bottom = by + line.descent;
        const float left = x0 - t, right = x0 + width + t;
        append_rect(bg.segs, left, top, right - left, t);
        append_rect(bg.segs, left, bottom - t, right - left, t);
        append_rect(bg.segs, left, top, t, bottom - top);
        append_rect(bg.segs, right - t, top, t, bottom - top);
      }
      if (b.deco & 0x1F) {
        const float t = std::max(0.06f * s, 1.0f);
        auto& dg = group(glyph_fills, b.fill);
        if (b.deco & 0x1) append_rect(dg.segs, x0, by + 0.12f * s, width, t);
        if (b.deco & 0x2) append_rect(dg.segs, x0, by - 0.26f * s, width, t);
        if (b.deco & 0x4) {
          append_rect(dg.segs, x0, by - 0.26f * s - 1.2f * t, width, t);
          append_rect(dg.segs, x0, by - 0.26f * s + 1.2f * t, width, t);
        }
        if (b.deco & 0x8) {
          append_rect(dg.segs, x0, by + 0.1f * s, width, t);
          append_rect(dg.segs, x0, by + 0.1f * s + 2.2f * t, width, t);
        }
        if (b.deco & 0x10) append_rect(dg.segs, x0, by + 0.11f * s, width, 2 * t);
      }
    }
    if (group_segs(glyph_fills) > kMaxGroupSegs) flush_groups(effects, strokes, glyph_fills, fills, true);
  }

  flush_groups(effects, strokes, glyph_fills, fills, false);
}

}  // namespace dadedi_zod
