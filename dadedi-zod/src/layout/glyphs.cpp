// Glyph emission: walks the lines of a laid-out paragraph and turns glyph runs and inline boxes
// into fills, one fill per colour so a page holds a few large paths instead of one per glyph.
#include "layout/glyphs.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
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
// Spelled out by kind rather than looped over the point count: every outline segment of a
// paragraph passes here at each layout, and the engine module's baseline compiler runs the loop's
// index arithmetic as written.
Seg at(const Seg& o, float dx, float dy) {
  Seg s;
  s.kind = o.kind;
  switch (o.kind) {
    case 3:
      s.pts[4] = dx + o.pts[4];
      s.pts[5] = dy + o.pts[5];
      [[fallthrough]];
    case 2:
      s.pts[2] = dx + o.pts[2];
      s.pts[3] = dy + o.pts[3];
      [[fallthrough]];
    case 0:
    case 1:
      s.pts[0] = dx + o.pts[0];
      s.pts[1] = dy + o.pts[1];
      break;
    default: break;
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
  // Each paragraph's emission asks again (every cell of a table laid out anew does), and the
  // key hashes a kilobyte of the file. The files asked for last on this thread keep their keys:
  // a file is the one met before only while that one is alive (a file freed and another made
  // at its place do not lock), and what was registered stays registered.
  struct Known {
    std::weak_ptr<const zaza::text::FontFile> file;
    std::uint32_t index = 0;
    std::uint64_t key = 0;
  };
  thread_local std::array<Known, 4> known;
  thread_local std::size_t next = 0;
  for (const Known& k : known) {
    if (k.index == face.index && k.file.lock().get() == face.file) return k.key;
  }
  const std::uint64_t key = glyph_font_key(face.file->bytes(), face.index);
  register_font(face.file->bytes(), face.index, key);
  if (auto owned = face.file->weak_from_this(); !owned.expired()) {
    known[next] = {std::move(owned), face.index, key};
    next = (next + 1) % known.size();
  }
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

void trace_lines(const Layout& l, float y) {
  for (std::size_t i = 0; i < l.lines.size(); ++i) {
    const auto& ln = l.lines[i];
    zaza::base::trace("DBG_LINES",
                      "line {}: baseline={:.3f} (abs {:.3f}) ascent={:.3f} descent={:.3f} lh={:.3f} min={:.3f} "
                      "max={:.3f}",
                      i, ln.baseline, y + ln.baseline, ln.ascent, ln.descent, ln.line_height, ln.top, ln.bottom);
  }
}

// A glyph record of a fill group: (group, record).
using RecordAt = std::pair<std::size_t, std::size_t>;

// What a run's glyphs are drawn with, and the pen walking them.
struct RunPen {
  Brush b;
  float s = 0;  // the run's size
  const zaza::text::Face* face = nullptr;
  std::uint64_t key = 0;
  float by = 0;  // the baseline
  float o = 0;   // the offset of a shadow, emboss or imprint
  Rgba effect_color;
  float w = 0;  // the width of an outline
  float pen = 0;
  bool rtl = false;
  // The cluster whose first outlined glyph took the text last, which a ligature's later clusters
  // extend; right to left, those come first and wait in `pending`.
  std::optional<RecordAt> last_text;
  std::string pending;
};

// The emission of one paragraph: the colour groups its glyphs gather in, the face last keyed,
// and the free width the last line spreads over its spaces.
class Emitter {
 public:
  Emitter(const ParaLayout& para, std::vector<Fill>& fills, const std::vector<ParaImg>& images, float y, float limit,
          float line_mult)
      : para_(para), l_(para.layout), fills_(fills), images_(images), y_(y), limit_(limit), line_mult_(line_mult) {}

  void line(std::size_t li, float x, float first_indent, float distribute_width) {
    const auto& line = l_.lines[li];
    const float start_x = x + (li == 0 ? first_indent : 0.0f);
    spread(li, first_indent, distribute_width);
    for (const auto& it : line.items) {
      if (it.kind == ItemKind::Box) {
        box(line, it, start_x);
      } else if (it.index < l_.runs.size()) {
        run(line, it, start_x);
      }
    }
    if (group_segs(glyph_fills_) > kMaxGroupSegs) flush_groups(effects_, strokes_, glyph_fills_, fills_, true);
  }

  void finish() { flush_groups(effects_, strokes_, glyph_fills_, fills_, false); }

 private:
  // Distribution spreads the free width of the last line over its spaces.
  void spread(std::size_t li, float first_indent, float distribute_width) {
    const auto& line = l_.lines[li];
    per_space_ = 0;
    spaces_left_ = 0;
    extras_ = 0;
    if (li + 1 != l_.lines.size() || !(distribute_width > 0)) return;
    const float free = distribute_width - (li == 0 ? first_indent : 0.0f) - (line.advance - line.trailing);
    if (!(free > 0)) return;
    std::uint64_t n = 0;
    for (const auto& it : line.items) {
      if (it.kind != ItemKind::Run) continue;
      for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) n += l_.clusters[c].is_space();
    }
    if (line.trailing > 0 && n > 0) --n;
    if (n > 0) {
      per_space_ = free / static_cast<float>(n);
      spaces_left_ = n;
    }
  }

  // An inline picture, or the dots of a tab's leader.
  void box(const zaza::text::Line& line, const zaza::text::LineItem& it, float start_x) {
    if (it.index >= l_.boxes.size()) return;
    const auto& box = l_.boxes[it.index];
    const float item_x = line.offset + it.x;
    const float bx = start_x + item_x + extras_;
    const float by = line.baseline - box.height;
    if (box.id < kTabBoxBase) {
      if (box.id >= images_.size() || !(y_ + by <= limit_)) return;
      const ParaImg& img = images_[box.id];
      Fill f;
      f.image = premultiply(img.pixels);
      f.img_w = img.px_w;
      f.img_h = img.px_h;
      f.box_x = bx;
      f.box_y = y_ + by;
      f.box_w = box.width;
      f.box_h = box.height;
      fills_.push_back(std::move(f));
    } else if ((box.id - kTabBoxBase) % 2 == 1) {
      Fill f;
      f.color = kDefaultTextColor;
      const float top = y_ + by + std::max(box.height, 10.0f);
      // Dots every 8 px, counted rather than stepped (a float pen stops moving far out) and
      // never more than the widest page holds: a tab stop can sit at any distance.
      const float span = box.width - 6;
      const std::uint64_t dots = span > 0 && std::isfinite(span) && std::isfinite(bx)
                                     ? static_cast<std::uint64_t>(std::min(std::ceil(span / 8), kMaxLeaderDots))
                                     : 0;
      for (std::uint64_t k = 0; k < dots; ++k) append_rect(f.segs, bx + 4 + 8.0f * static_cast<float>(k), top, 2, 2);
      if (!f.segs.empty()) fills_.push_back(std::move(f));
    }
  }

  // A run's glyphs in visual order, then its background, border and lines.
  void run(const zaza::text::Line& line, const zaza::text::LineItem& it, float start_x) {
    const auto& run = l_.runs[it.index];
    RunPen rp;
    rp.s = run.size;
    const Brush* found = para_.brush_of(run.style);
    rp.b = found ? *found : Brush{kDefaultTextColor};
    const float lead = line_mult_ > 1 ? (1 - 1 / line_mult_) * line.line_height * 0.5f : 0.0f;
    rp.by = y_ + line.baseline - lead;
    const float item_x = line.offset + it.x;
    const float x0 = start_x + item_x + extras_;
    if (rp.by > limit_) {
      // Still count this run's spaces so later runs keep their distribution extras.
      each_visual_cluster(l_, it, [&](std::uint32_t c) {
        if (spaces_left_ && l_.clusters[c].is_space()) {
          extras_ += per_space_;
          --spaces_left_;
        }
      });
      return;
    }
    rp.face = run.face;
    if (rp.face && rp.face->file) {
      // Runs of one face follow one another (a tab or a format change starts a run): the key
      // and the registration are worked out once per face, not once per run.
      if (rp.face != keyed_face_) {
        keyed_face_ = rp.face;
        face_key_ = register_glyph_font(*rp.face);
      }
      rp.key = face_key_;
    }
    rp.o = std::max(0.06f * rp.s, 1.0f);
    if (rp.b.deco & 0x80) rp.o = -rp.o;
    rp.effect_color = (rp.b.deco & 0xC0) ? Rgba{96, 96, 96, 255} : Rgba{150, 150, 150, 255};
    rp.w = std::min(std::max(0.05f * rp.s, 0.75f), 4.5f);
    rp.pen = x0;
    rp.rtl = l_.runs[it.index].rtl();
    each_visual_cluster(l_, it, [&](std::uint32_t c) {
      const auto& cl = l_.clusters[c];
      const std::optional<RecordAt> head = outline_cluster(cl, rp);
      cluster_text(cl, head, rp);
      if (spaces_left_ && cl.is_space()) {
        rp.pen += per_space_;
        extras_ += per_space_;
        --spaces_left_;
      }
    });
    decorate(line, rp, x0, rp.pen - x0);
  }

  // Places a cluster's glyphs from the outline cache into their colour groups and records each
  // outlined glyph; the cluster's first record is returned.
  std::optional<RecordAt> outline_cluster(const zaza::text::Cluster& cl, RunPen& rp) {
    const Brush& b = rp.b;
    std::optional<RecordAt> head;
    for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count && g < l_.glyphs.size(); ++g) {
      const auto& gl = l_.glyphs[g];
      const float ox = rp.pen + gl.x_offset;
      const float oy = rp.by - gl.y_offset - b.shift;
      rp.pen += gl.advance;
      if (!rp.face) continue;
      // From the outline cache, placed at the origin: ox + x and oy + y are the very sums
      // the outline pen makes, so the segments are those of an outline drawn in place.
      const auto& cached = cached_outline(*rp.face, rp.key, gl.id, rp.s);
      if (cached->segs.empty()) continue;
      auto& fg = group(glyph_fills_, b.fill);
      const auto first = static_cast<std::uint32_t>(fg.segs.size());
      // Sized once and written in place rather than a push_back a segment.
      const std::size_t n = cached->segs.size();
      fg.segs.resize(first + n);
      Seg* out = fg.segs.data() + first;
      const Seg* in = cached->segs.data();
      for (std::size_t k = 0; k < n; ++k) out[k] = at(in[k], ox, oy);
      const std::span<const Seg> placed(out, n);
      if (b.deco & 0xE0) {
        auto& eg = group(effects_, rp.effect_color);
        for (const Seg& p : placed) eg.segs.push_back(at(p, rp.o, rp.o));
      }
      if (b.stroke[3] != 0) {
        auto& sg = group(strokes_, b.stroke);
        if (sg.segs.empty() && sg.width == 0) sg.width = rp.w;
        sg.segs.insert(sg.segs.end(), placed.begin(), placed.end());
      }
      if (placed.front().kind == 0) {
        GlyphMeta m;
        m.font_key = rp.key;
        m.face = rp.face->index;
        m.size = rp.s;
        m.dx = ox - placed.front().pts[0];
        m.dy = oy - placed.front().pts[1];
        m.seg_start = first;
        m.seg_end = static_cast<std::uint32_t>(fg.segs.size());
        m.glyph = static_cast<std::uint16_t>(gl.id);
        m.ox = ox;
        m.oy = oy;
        const std::size_t gi = static_cast<std::size_t>(&fg - glyph_fills_.data());
        if (head) {
          m.cluster = 0;
          std::uint8_t& n = glyph_fills_[head->first].glyphs[head->second].cluster;
          if (n < 255) ++n;
        } else {
          head.emplace(gi, fg.glyphs.size());
        }
        fg.glyphs.push_back(m);
      }
    }
    return head;
  }

  // The characters of a cluster go to its first glyph record, or to the record of the ligature
  // it belongs to.
  void cluster_text(const zaza::text::Cluster& cl, const std::optional<RecordAt>& head, RunPen& rp) {
    const std::string_view text = range_text(l_.text, cl.text_start, cl.text_len);
    if (head) {
      FillGroup& fg = glyph_fills_[head->first];
      GlyphMeta& m = fg.glyphs[head->second];
      m.cluster_end = rp.pen - m.ox;
      const std::size_t len = text.size() + rp.pending.size();
      if (len <= 0xFFFF) {
        m.text_at = static_cast<std::uint32_t>(fg.text.size());
        m.text_len = static_cast<std::uint16_t>(len);
        fg.text += text;
        fg.text += rp.pending;
      }
      rp.pending.clear();
      rp.last_text = head;
    } else if (cl.glyph_count == 0 && !text.empty()) {
      // The rest of a ligature, whose glyph the cluster before it (in text order) carries.
      if (rp.rtl) {
        rp.pending.insert(0, text);
      } else if (rp.last_text) {
        FillGroup& fg = glyph_fills_[rp.last_text->first];
        GlyphMeta& m = fg.glyphs[rp.last_text->second];
        if (m.text_at + std::size_t{m.text_len} == fg.text.size() && m.text_len + text.size() <= 0xFFFF) {
          fg.text += text;
          m.text_len = static_cast<std::uint16_t>(m.text_len + text.size());
        }
      }
    } else {
      rp.last_text.reset();
      rp.pending.clear();
    }
  }

  // A run's background, its border and its underlines and strikes.
  void decorate(const zaza::text::Line& line, const RunPen& rp, float x0, float width) {
    const Brush& b = rp.b;
    const float s = rp.s, by = rp.by;
    if (b.background[3] != 0) {
      fills_.push_back(rect_fill(x0, by - line.ascent, width, line.ascent + line.descent, b.background, false));
    }
    if (b.border[3] != 0) {
      const float t = std::max(0.05f * s, 1.0f);
      auto& bg = group(glyph_fills_, b.border);
      const float top = by - line.ascent, bottom = by + line.descent;
      const float left = x0 - t, right = x0 + width + t;
      append_rect(bg.segs, left, top, right - left, t);
      append_rect(bg.segs, left, bottom - t, right - left, t);
      append_rect(bg.segs, left, top, t, bottom - top);
      append_rect(bg.segs, right - t, top, t, bottom - top);
    }
    if (b.deco & 0x1F) {
      const float t = std::max(0.06f * s, 1.0f);
      auto& dg = group(glyph_fills_, b.fill);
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

  const ParaLayout& para_;
  const Layout& l_;
  std::vector<Fill>& fills_;
  const std::vector<ParaImg>& images_;
  float y_, limit_, line_mult_;
  std::vector<EffectGroup> effects_;
  std::vector<StrokeGroup> strokes_;
  std::vector<FillGroup> glyph_fills_;
  const zaza::text::Face* keyed_face_ = nullptr;
  std::uint64_t face_key_ = 0;
  float per_space_ = 0;
  std::uint64_t spaces_left_ = 0;
  float extras_ = 0;  // distribution extras of the line's earlier spaces
};

}  // namespace

void emit_layout(const ParaLayout& para, std::vector<Fill>& fills, const std::vector<ParaImg>& images, float x,
                 float y, float limit, float first_indent, float line_mult, float distribute_width) {
  if (zaza::base::trace_on("DBG_LINES")) trace_lines(para.layout, y);
  Emitter e(para, fills, images, y, limit, line_mult);
  for (std::size_t li = 0; li < para.layout.lines.size(); ++li) e.line(li, x, first_indent, distribute_width);
  e.finish();
}

}  // namespace dadedi_zod
