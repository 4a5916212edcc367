// Block flow: paragraph spacing, shading, borders, floating pictures with wrap, hit boxes and
// glyph emission for each paragraph of a column; path blocks as rule fills; tables and text
// boxes through their own modules.
#include "layout/flow.hpp"
#include "layout/page_keep.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include <unicode/uchar.h>

#include "layout/glyphs.hpp"
#include "layout/table.hpp"
#include "layout/textbox.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod {

namespace utf8 = zaza::base::utf8;
using zaza::text::ItemKind;

thread_local float BLOCK_PAGE_Y = std::numeric_limits<float>::quiet_NaN();

// A paragraph layout's hit boxes as laid out at the origin (see ParaLayout::hit_plan): `boxes`
// holds each box's text, offsets and size, `steps` how its position is worked out.
struct HitPlan {
  struct Line {
    float start_add;  // the first line's indent
    float baseline, ascent, extra;
  };
  enum Kind : std::uint8_t {
    kItem,    // a cluster starting the pen at its item's x
    kPen,     // a cluster at the pen
    kPicture  // a picture at its item's x, `height` above the baseline
  };
  struct Step {
    std::uint32_t line;
    Kind kind;
    float item_x;
    float height;
  };
  std::vector<Line> lines;
  std::vector<Step> steps;
  std::vector<ClusterBox> boxes;
};

namespace {

thread_local bool DRAWING_OFF = false;
thread_local bool TABLES_UNDRAWN = false;
thread_local float GLYPH_LIMIT = std::numeric_limits<float>::infinity();
thread_local std::uint64_t LINES_FLOWED = 0;
thread_local const std::vector<WrapZone>* WRAP_ZONES = nullptr;
thread_local SharedParaLayout LAST_PARA_LAYOUT;
// Tables and text boxes nest through the flow, and a table that follows its content lays every
// cell out twice, so the work grows with the depth: content nested deeper than this (only seen
// in hostile files) is not laid out.
constexpr int kMaxNesting = 8;
thread_local int NESTING = 0;

constexpr float kMaxF32 = std::numeric_limits<float>::max();
const std::string kObj = "\xEF\xBF\xBC";  // U+FFFC

struct WrapRect {
  float x0, y0, x1, y1;
};

struct FlowState {
  float used = 0;
  float pending = 0;
  std::uint32_t prev_hash = 0;
  bool prev_contextual = false;
  std::vector<WrapRect> wraps;
};

// The hit boxes of a paragraph's lines: one a cluster (a cluster met twice on a line counts
// once) and one a picture, in drawing order.
HitPlan make_hit_plan(const Para& para, const ParaLayout& pl) {
  HitPlan plan;
  const std::string text = para_text(para);
  const auto& l = pl.layout;
  // Offsets seen on the current line are marked in `marked` (one flag per text byte), so a
  // line's walk stays linear; `seen` lists them to clear the marks at the end of the line and
  // keeps any offset past the text.
  std::vector<std::uint8_t> marked(text.size() + 1, 0);
  std::vector<std::uint64_t> seen;
  plan.boxes.reserve(l.clusters.size());
  plan.steps.reserve(l.clusters.size());
  for (std::size_t li = 0; li < l.lines.size(); ++li) {
    const auto& line = l.lines[li];
    for (const std::uint64_t off : seen) {
      if (off < marked.size()) marked[off] = 0;
    }
    seen.clear();
    const auto at = static_cast<std::uint32_t>(plan.lines.size());
    plan.lines.push_back({li == 0 ? para.indent_first : 0.0f, line.baseline, line.ascent,
                          para.line_mult > 1 ? (1 - 1 / para.line_mult) * line.line_height * 0.5f : 0.0f});
    for (const auto& it : line.items) {
      const float item_x = line.offset + it.x;
      if (it.kind == ItemKind::Box) {
        if (it.index >= l.boxes.size()) continue;
        const auto& box = l.boxes[it.index];
        if (box.id >= kTabBoxBase || box.id >= para.images.size()) continue;
        plan.boxes.push_back({kObj + "img:" + std::to_string(box.id), 0, 0, para.images[box.id].anchor, 0, 0, 0,
                              box.width, box.height});
        plan.steps.push_back({at, HitPlan::kPicture, item_x, box.height});
        continue;
      }
      if (it.index >= l.runs.size()) continue;
      const bool rtl = l.runs[it.index].rtl();
      bool first = true;
      auto one = [&](std::uint32_t c) {
        const auto& cl = l.clusters[c];
        const std::uint64_t off = cl.text_start;
        if (off < marked.size()) {
          if (marked[off]) return;
          marked[off] = 1;
        } else if (std::find(seen.begin(), seen.end(), off) != seen.end()) {
          return;
        }
        seen.push_back(off);
        std::string t;
        // The box's text goes into JSON answers: whole characters only, so a damaged text (a
        // character cut short in a converted file) gives an empty text, never a cut one.
        if (cl.text_len > 0 && off + cl.text_len <= text.size() && utf8::is_boundary(text, off) &&
            utf8::is_boundary(text, off + cl.text_len) && utf8::valid(std::string_view(text).substr(off, cl.text_len))) {
          t.assign(text, off, cl.text_len);
        }
        plan.boxes.push_back({std::move(t), 0, 0, off, cl.text_len, 0, 0, cl.advance, line.ascent + line.descent});
        plan.steps.push_back({at, first ? HitPlan::kItem : HitPlan::kPen, item_x, 0});
        first = false;
      };
      // Boxes follow the drawing order, so a right-to-left run is walked from its end.
      if (rtl) {
        for (std::uint32_t c = it.cluster_end; c > it.cluster_start; --c) one(c - 1);
      } else {
        for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) one(c);
      }
    }
  }
  return plan;
}

void para_hit_boxes(const Para& para, const ParaLayout* pl, HitCollector& hits, std::uint64_t p, float x,
                    float left, float intrusion, float top, float height) {
  hits.boxes.push_back({kObj + "p", hits.page, p, 0, 0, x + left, top, 0, 0});  // the paragraph's corner marker
  if (!pl) {
    hits.boxes.push_back({"", hits.page, p, 0, 0, x + left, top, 0, height});
    return;
  }
  if (!pl->hit_plan) pl->hit_plan = std::make_shared<const HitPlan>(make_hit_plan(para, *pl));
  const HitPlan& plan = *pl->hit_plan;
  // Placed with the very sums of working the boxes out in place: the pen starts at each item and
  // adds the advances of the clusters that get a box.
  const float origin = x + left + intrusion;
  float pen = 0;
  // A long paragraph adds its boxes at once: grown once, geometrically, not step by step.
  if (const std::size_t need = hits.boxes.size() + plan.steps.size(); need > hits.boxes.capacity()) {
    hits.boxes.reserve(std::max(need, 2 * hits.boxes.capacity()));
  }
  for (std::size_t k = 0; k < plan.steps.size(); ++k) {
    const HitPlan::Step& s = plan.steps[k];
    const HitPlan::Line& line = plan.lines[s.line];
    ClusterBox& b = hits.boxes.emplace_back(plan.boxes[k]);
    b.page = hits.page;
    b.para = p;
    const float start = origin + line.start_add;
    if (s.kind == HitPlan::kPicture) {
      b.x = start + s.item_x;
      b.y = top + line.baseline - s.height;
      continue;
    }
    if (s.kind == HitPlan::kItem) pen = start + s.item_x;
    b.x = pen;
    b.y = top + line.baseline - line.ascent - line.extra;
    pen += b.w;
  }
}

// A NaN or infinite length of a paragraph (from a broken file or an edit) would spread through
// every position after it, into the page's fills and the editor's hit boxes: such lengths count
// as zero. Checked first, so the usual paragraph is not copied.
bool finite_geometry(const Para& p) {
  for (float v : {p.space_before, p.space_after, p.line_mult, p.indent_left, p.indent_right, p.indent_first,
                  p.mark_size, p.line_ratio, p.default_tab})
    if (!std::isfinite(v)) return false;
  if (p.line_height && !std::isfinite(p.line_height->value)) return false;
  return std::all_of(p.tabs.begin(), p.tabs.end(), [](const TabStop& t) { return std::isfinite(t.pos); });
}

Para with_finite_geometry(Para p) {
  for (float* v : {&p.space_before, &p.space_after, &p.indent_left, &p.indent_right, &p.indent_first, &p.mark_size,
                   &p.line_ratio, &p.default_tab})
    if (!std::isfinite(*v)) *v = 0;
  if (!std::isfinite(p.line_mult)) p.line_mult = 1;
  if (p.line_height && !std::isfinite(p.line_height->value)) p.line_height.reset();
  std::erase_if(p.tabs, [](const TabStop& t) { return !std::isfinite(t.pos); });
  return p;
}

void flow_para(const FontContext& fonts, LayoutContext& ctx, const Para& para, std::vector<Fill>& fills,
               HitCollector* hits, float x, float y, float width, float limit, FlowState& st);

// The width and shift of each line of `l` laid out at `top` in a column from x, `width` wide, so
// that it keeps clear of the zones beside it (to the wider side of each); `indents` is what the
// paragraph's own indents take from the width. The text already stands `intrusion` to the right
// and is `narrowing` narrower for other reasons. A few lines past the last one are planned too,
// as narrowing may make the paragraph longer.
LineWidths plan_around_zones(const zaza::text::Layout& l, const std::vector<WrapZone>& zones, float top, float x,
                             float width, float indents, float intrusion, float narrowing) {
  LineWidths plan;
  const std::size_t n = l.lines.size();
  const float step = n > 0 ? std::max(l.lines.back().bottom - l.lines.back().top, 1.0f) : 1.0f;
  for (std::size_t k = 0; k < n + 4; ++k) {
    const float y0 = top + (k < n ? l.lines[k].top : l.height + step * static_cast<float>(k - n));
    const float y1 = k < n ? top + l.lines[k].bottom : y0 + step;
    float from_left = intrusion, from_right = narrowing - intrusion;
    for (const WrapZone& z : zones) {
      if (!(z.y1 > y0 && z.y0 < y1) || !(z.x1 > x && z.x0 < x + width)) continue;
      if (z.x0 - x >= x + width - z.x1) {
        from_right = std::max(from_right, x + width - z.x0);
      } else {
        from_left = std::max(from_left, z.x1 - x);
      }
    }
    plan.widths.push_back(std::max(std::max(width - (from_left + from_right), 16.0f) - indents, 16.0f));
    plan.shifts.push_back(from_left - intrusion);
  }
  return plan;
}

void flow_finite_para(const FontContext& fonts, LayoutContext& ctx, const Para& para, std::vector<Fill>& fills,
                      HitCollector* hits, float x, float y, float width, float limit, FlowState& st) {
  if (finite_geometry(para)) {
    flow_para(fonts, ctx, para, fills, hits, x, y, width, limit, st);
  } else {
    flow_para(fonts, ctx, with_finite_geometry(para), fills, hits, x, y, width, limit, st);
  }
}

void flow_para(const FontContext& fonts, LayoutContext& ctx, const Para& para, std::vector<Fill>& fills,
               HitCollector* hits, float x, float y, float width, float limit, FlowState& st) {
  float before = para.space_before;
  if (para.style_hash == st.prev_hash) {
    if (st.prev_contextual) st.pending = 0;
    if (para.contextual) before = 0;
  }
  st.prev_contextual = para.contextual;
  const float gap = para.space_additive ? st.pending + before : std::max(st.pending, before);
  float reduction = 0;
  if (para.is_list && para.line_mult > 1.02f && para.space_before >= st.pending - 0.01f && para.space_before > 1.0f) {
    reduction = std::min(zaza::base::env_f32("ZAZA_GAPRED", 0.0f), gap);
  }
  const float shift = std::max(gap - reduction, 0.0f);
  const float top = y + st.used + shift;
  const float left = std::max(para.indent_left, 0.0f);

  // Where each floating picture stands; the square-wrapped ones are zones of this paragraph.
  std::vector<std::pair<float, float>> at(para.images.size());
  std::vector<WrapZone> zones;
  if (NESTING == 0 && WRAP_ZONES) zones = *WRAP_ZONES;
  for (std::size_t k = 0; k < para.images.size(); ++k) {
    const ParaImg& img = para.images[k];
    if (!img.pos) continue;
    at[k].first = img.x_page ? img.pos->first : x + left + img.pos->first;
    at[k].second = img.y_page && std::isfinite(BLOCK_PAGE_Y) ? img.pos->second - BLOCK_PAGE_Y : top + img.pos->second;
    if (img.wrap_around) {
      zones.push_back({at[k].first - img.dist_left, at[k].second - img.dist_top, at[k].first + img.w + img.dist_right,
                       at[k].second + img.h + img.dist_bottom});
    }
  }

  // Floating pictures placed earlier in this call narrow the text.
  const float c = y + st.used;
  float narrowing = 0, intrusion = 0;
  for (const WrapRect& r : st.wraps) {
    if (!(r.y1 > c && r.y0 < c + 200)) continue;
    if (r.x0 < x + width / 2) {
      if (std::max(r.x1 - x, 0.0f) > intrusion) {
        intrusion = r.x1 - x;
        narrowing = std::max(narrowing, r.x1 - r.x0);
      }
    } else {
      narrowing = std::max(narrowing, r.x1 - r.x0);
    }
  }
  auto text_width = [&] { return std::max(std::max(width - narrowing, 16.0f) - left - para.indent_right, 16.0f); };
  SharedParaLayout pl = layout_para_shared(fonts, ctx, para, text_width());
  auto height_of = [&] {
    if (pl && pl->layout.height > 0) return pl->layout.height;
    float h = std::max(para.mark_size, 1.0f) * para.line_ratio * para.line_mult;
    if (para.line_height) h = para.line_height->rule == 1 ? para.line_height->value : std::max(h, para.line_height->value);
    return h;
  };
  // Text goes around the zones line by line: a line beside a zone keeps to its wider side, the
  // lines above and below keep the width. Where the lines fall depends on where they break, so
  // the plan is made again from the lines it gave until it holds.
  if (pl && !zones.empty()) {
    LineWidths plan;
    for (int round = 0; round < 3; ++round) {
      LineWidths next = plan_around_zones(pl->layout, zones, top, x, width, left + para.indent_right, intrusion,
                                          narrowing);
      if (next == plan) break;
      if (round == 0 && std::all_of(next.shifts.begin(), next.shifts.end(), [](float v) { return v == 0; }) &&
          std::all_of(next.widths.begin(), next.widths.end(), [&](float v) { return std::abs(v - text_width()) < 0.01f; })) {
        break;
      }
      plan = std::move(next);
      SharedParaLayout laid = layout_para_lines(fonts, ctx, para, plan, text_width());
      if (!laid) break;
      pl = std::move(laid);
    }
  }
  const float box_w = std::max(width - narrowing, 16.0f) - left;
  const float text_w = text_width();
  if (pl) LINES_FLOWED += pl->layout.lines.size();
  if (NESTING == 0) LAST_PARA_LAYOUT = pl;
  const bool draw = !DRAWING_OFF;
  const float height = height_of();

  if (zaza::base::trace_on("DBG_TBL")) {
    zaza::base::trace("DBG_TBL", "    para {} ph={:.1f} none={} mark={:.1f} line={:.2f}",
                      zaza::base::trace_quote(utf8::first_chars(para_text(para), 10)), height, pl == nullptr, para.mark_size, para.line_mult);
  }
  if (para.shading) {
    const float sx = x + left + std::min(para.indent_first, 0.0f);
    rect_fill(fills, opaque(*para.shading), false, sx, top, width - left - std::min(para.indent_first, 0.0f),
              std::min(height, limit - top));
  }
  std::uint64_t p = 0;
  if (hits) {
    p = hits->para++;
    para_hit_boxes(para, pl.get(), *hits, p, x, left, intrusion, top, height);
  }

  float overhang = 0;
  for (std::size_t k = 0; k < para.images.size(); ++k) {
    const ParaImg& img = para.images[k];
    if (!img.pos) continue;
    if (img.wrap_top_bottom) overhang = std::max(overhang, img.pos->second + img.h);
    const auto [px, py] = at[k];
    if (py > limit) continue;
    if (hits) {
      hits->boxes.push_back({kObj + "img:" + std::to_string(k), hits->page, p, img.anchor, 0, px, py, img.w, img.h});
    }
    if (img.wrap_around) {
      st.wraps.push_back({px - img.dist_left, py - img.dist_top, px + img.w + img.dist_right, py + img.h + img.dist_bottom});
    }
    if (!draw) continue;
    Fill f;
    f.image = premultiply(img.pixels);
    f.img_w = img.px_w;
    f.img_h = img.px_h;
    f.box_x = px;
    f.box_y = py;
    f.box_w = img.w;
    f.box_h = img.h;
    fills.push_back(std::move(f));
  }

  if (pl && draw) {
    emit_layout(*pl, fills, para.images, x + left + intrusion, top, std::min(limit, GLYPH_LIMIT), para.indent_first,
                para.line_mult,
                para.distribute ? text_w : 0.0f);
  }

  const float bx = x + left + intrusion;
  if (para.border_top) rect_fill(fills, opaque(para.border_top->color), true, bx, top, box_w, para.border_top->width);
  if (para.border_bottom) {
    rect_fill(fills, opaque(para.border_bottom->color), true, bx, top + height, box_w, para.border_bottom->width);
  }
  if (para.border_left) rect_fill(fills, opaque(para.border_left->color), true, bx, top, para.border_left->width, height);
  if (para.border_right) {
    rect_fill(fills, opaque(para.border_right->color), true, bx + box_w, top, para.border_right->width, height);
  }

  float trim = 0;
  if (zaza::base::env_set("ZAZA_BELOWLEAD") && pl && !pl->layout.lines.empty() && para.line_mult > 1) {
    trim = pl->layout.lines.back().line_height * (1 - 1 / para.line_mult) * 0.5f;
  }
  st.used = std::max(overhang - height, 0.0f) + st.used + shift + std::max(height - trim, 0.0f);
  st.pending = para.space_after;
  st.prev_hash = para.style_hash;
}

struct NestGuard {
  NestGuard() { ++NESTING; }
  ~NestGuard() { --NESTING; }
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
  bool ok() const { return NESTING <= kMaxNesting; }
};

bool text_has_ink(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    i += d.len;
    if (!u_isUWhiteSpace(static_cast<UChar32>(d.cp))) return true;
  }
  return false;
}

}  // namespace

WrapScope::WrapScope(const std::vector<WrapZone>* zones) : previous_(WRAP_ZONES) { WRAP_ZONES = zones; }
WrapScope::~WrapScope() { WRAP_ZONES = previous_; }

DrawingScope::DrawingScope(bool on) : previous_(DRAWING_OFF) { DRAWING_OFF = !on; }
DrawingScope::~DrawingScope() { DRAWING_OFF = previous_; }

TableDrawingScope::TableDrawingScope(bool on) : previous_(TABLES_UNDRAWN) { TABLES_UNDRAWN = !on; }
TableDrawingScope::~TableDrawingScope() { TABLES_UNDRAWN = previous_; }

GlyphLimitScope::GlyphLimitScope(float y) : previous_(GLYPH_LIMIT) { GLYPH_LIMIT = y; }
GlyphLimitScope::~GlyphLimitScope() { GLYPH_LIMIT = previous_; }

std::uint64_t lines_flowed() { return LINES_FLOWED; }

const SharedParaLayout& last_para_layout() { return LAST_PARA_LAYOUT; }

bool finite_para_geometry(const Para& p) { return finite_geometry(p); }

void rect_fill(std::vector<Fill>& fills, Rgba color, bool is_rule, float x, float y, float w, float h) {
  fills.push_back(rect_fill(x, y, w, h, color, is_rule));
}

std::pair<float, float> render_blocks(const FontContext& fonts, LayoutContext& ctx, std::span<const Block> blocks,
                                      std::vector<Fill>& fills, HitCollector* hits, float x, float y, float width,
                                      float limit) {
  // The origin and the column come from the caller's arithmetic on document lengths: a NaN
  // there is placed at 0 and an unbounded or NaN limit means none.
  if (!std::isfinite(x)) x = 0;
  if (!std::isfinite(y)) y = 0;
  if (std::isnan(width)) width = 0;
  width = std::min(width, kUnboundedWidth);
  if (std::isnan(limit)) limit = std::numeric_limits<float>::max();
  FlowState st;
  for (const Block& b : blocks) {
    if (y + st.used > limit) break;
    if (const Para* para = b.get<Para>()) {
      flow_finite_para(fonts, ctx, *para, fills, hits, x, y, width, limit, st);
    } else if (b.get<PageBreak>()) {
      break;
    } else if (const Path* path = b.get<Path>()) {
      Fill f;
      f.segs = path_to_segs(path->segs);
      f.color = path->color;
      f.even_odd = !path->nonzero;
      f.is_rule = true;
      fills.push_back(std::move(f));
    } else if (const Table* table = b.get<Table>()) {
      // The space after the paragraph above is not spent before a table unless asked.
      if (zaza::base::env_text("ZAZA_TBL_AFTER") == "keep") st.used += st.pending;
      const DrawingScope drawn(!TABLES_UNDRAWN);
      NestGuard nest;
      if (nest.ok()) st.used += layout_table(fonts, ctx, *table, fills, hits, x, y + st.used, width, limit);
      st.pending = 0;
    } else if (const TextBox* box = b.get<TextBox>()) {
      // Placed from the origin of this call, not from the flow position; takes no room.
      const DrawingScope drawn(true);
      NestGuard nest;
      if (nest.ok()) {
        std::vector<Fill> boxed = textbox_fills(*box, x, y);
        std::move(boxed.begin(), boxed.end(), std::back_inserter(fills));
      }
    }
    // Column blocks are pagination's business.
  }
  return {st.used, st.pending};
}

std::vector<Fill> build_fills(const DocParts& parts, const PageGeom& geom) {
  const FontContext fonts = font_context();
  LayoutContext ctx;
  const float page_w = static_cast<float>(geom.page_w), page_h = static_cast<float>(geom.page_h);
  const float cw = std::max(page_w - geom.margin_left - geom.margin_right, 16.0f);
  std::vector<Fill> header_fills, footer_fills, body_fills;

  float body_top = geom.margin_top;
  const std::vector<Block>* header = parts.first_header ? parts.first_header : parts.header;
  if (header && !header->empty()) {
    const float hy = std::max(parts.header_dist, 0.0f);
    const auto [used, pending] = render_blocks(fonts, ctx, *header, header_fills, nullptr, geom.margin_left, hy, cw, page_h);
    (void)pending;
    float extra = 0;
    if (blocks_have_ink(*header)) {
      for (auto it = header->rbegin(); it != header->rend(); ++it) {
        if (it->get<Path>() || it->get<TextBox>()) continue;
        if (const Para* p = it->get<Para>()) extra = p->space_after;
        break;
      }
    }
    body_top = std::max(geom.margin_top, hy + used + extra);
  }

  float body_limit = page_h - geom.margin_bottom;
  const std::vector<Block>* footer = parts.first_footer ? parts.first_footer : parts.footer;
  if (footer && !footer->empty()) {
    // The footer's own height is not measured: 125 px is assumed.
    const float ft = std::max(page_h - parts.footer_dist - 125.0f, body_top);
    render_blocks(fonts, ctx, *footer, footer_fills, nullptr, geom.margin_left, ft, cw, page_h);
    body_limit = std::min(page_h - geom.margin_bottom, ft);
  }
  if (parts.body) render_blocks(fonts, ctx, *parts.body, body_fills, nullptr, geom.margin_left, body_top, cw, body_limit);

  std::vector<Fill> out = std::move(header_fills);
  for (auto* v : {&footer_fills, &body_fills}) std::move(v->begin(), v->end(), std::back_inserter(out));
  return out;
}

float measure_blocks_height(const std::vector<Block>& blocks, float width) {
  const FontContext fonts = font_context();
  LayoutContext ctx;
  std::vector<Fill> fills;
  const float w = std::isnan(width) ? 8.0f : std::max(width, 8.0f);
  return render_blocks(fonts, ctx, blocks, fills, nullptr, 0, 0, w, kMaxF32).first;
}

bool blocks_have_ink(std::span<const Block> blocks) {
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      if (!p->images.empty()) return true;
      for (const StyledRun& r : p->runs) {
        if (text_has_ink(r.text)) return true;
      }
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& cell : row) {
          if (blocks_have_ink(cell.blocks)) return true;
        }
      }
    } else if (b.get<Path>()) {
      return true;
    }
  }
  return false;
}

}  // namespace dadedi_zod
