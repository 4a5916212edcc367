// The sheet render frame, cell painting and the output modes; see sheet.hpp.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include <fmt/format.h>

#include "calc/calc_fns.hpp"
#include "layout/fonts.hpp"
#include "output/pdf_writer.hpp"
#include "sheet/cf.hpp"
#include "sheet/grid.hpp"
#include "sheet/overlay.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::sheet {

namespace wb = zaza::workbook;

namespace {

constexpr Rgb kTextColor{20, 22, 28};
constexpr Rgb kLinkColor{5, 99, 193};

// Paper sizes in inches by code 1..11.
constexpr std::pair<float, float> kPaper[] = {{8.5f, 11.0f},   {8.5f, 11.0f},   {8.27f, 11.69f}, {8.27f, 11.69f},
                                             {8.5f, 14.0f},   {8.27f, 11.69f}, {8.27f, 11.69f}, {11.69f, 16.54f},
                                             {8.27f, 11.69f}, {8.27f, 11.69f}, {5.83f, 8.27f}};

struct Density {
  std::string_view name;
  float weight;
};
constexpr Density kDensity[] = {
    {"darkDown", 0.5f},       {"darkGray", 0.75f},     {"darkGrid", 0.5f},       {"darkHorizontal", 0.5f},
    {"darkTrellis", 0.5f},    {"darkUp", 0.5f},        {"darkVertical", 0.5f},   {"gray0625", 0.0625f},
    {"gray125", 0.125f},      {"lightDown", 0.25f},    {"lightGray", 0.25f},     {"lightGrid", 0.25f},
    {"lightHorizontal", 0.25f}, {"lightTrellis", 0.25f}, {"lightUp", 0.25f},     {"lightVertical", 0.25f},
    {"mediumGray", 0.5f},
};

std::optional<float> border_factor(std::string_view style) {
  if (style.empty() || style == "none") return std::nullopt;
  if (style == "hair") return 0.5f;
  if (style == "medium" || style == "mediumDashed" || style == "mediumDashDot" || style == "mediumDashDotDot") return 2.0f;
  if (style == "double" || style == "thick") return 3.0f;
  return 1.0f;
}

Border border_side(const wb::Workbook& book, const std::optional<wb::BorderSide>& side, float scale) {
  if (!side) return std::nullopt;
  auto f = border_factor(side->style);
  if (!f) return std::nullopt;
  return BorderLine{resolve_rgb(book, side->color).value_or(Rgb{0, 0, 0}), *f * scale};
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += zaza::base::utf8::decode(s, i).len) ++n;
  return n;
}

std::string fmt1(float v) { return zaza::base::json_num(v, 1); }

// The document parts of a sheet render: a body only.
DocParts body_parts(const std::vector<Block>& body) {
  static const std::vector<Block> kNone;
  DocParts parts;
  parts.body = &body;
  parts.header = &kNone;
  parts.footer = &kNone;
  return parts;
}

// One page of blocks rasterised. It is laid out on a page a little taller than the raster and
// cut back: rows whose heights sum to just over the page's body (a rounded tile height, float
// sums of row pages) would otherwise open a second page, and the overlays that follow the
// table would land there instead of on this one.
// `scale` draws the page at that share of its size (a tile at the size the grid shows it).
PageGeom page_room(const PageGeom& geom, double content_h) {
  PageGeom room = geom;
  room.page_h = std::max<std::uint32_t>(geom.page_h, static_cast<std::uint32_t>(std::ceil(std::max(content_h, 0.0)))) + 2;
  return room;
}

// The rows of the raster: the page's height at `scale`.
std::uint32_t page_rows(const PageGeom& geom, float scale) {
  const double h = std::round(static_cast<double>(std::max<std::uint32_t>(geom.page_h, 1)) * scale);
  return static_cast<std::uint32_t>(std::max(1.0, h));
}

std::optional<Render> render_one_page(const std::vector<Block>& body, const PageGeom& geom, double content_h, float scale = 1.0f) {
  auto r = render_doc_parts(body_parts(body), page_room(geom, content_h), scale);
  if (!r) return std::nullopt;
  r->height = std::min(r->height, page_rows(geom, scale));
  r->pixels.resize(static_cast<std::size_t>(r->width) * r->height * 4);
  return std::move(*r);
}

// The same page as a PNG, painted on a raster of its own rows only.
std::optional<PagePng> render_one_page_png(const std::vector<Block>& body, const PageGeom& geom, double content_h, float scale) {
  auto r = render_doc_parts_png(body_parts(body), page_room(geom, content_h), scale, page_rows(geom, scale));
  if (!r) return std::nullopt;
  return std::move(*r);
}

struct PaintedCell {
  std::uint32_t col = 0;
  Cell cell;
};

// A window of the grid painted as one table: tile or page.
struct Window {
  std::uint32_t c0, c1, r0, r1;
};

class Painter {
 public:
  Painter(const Grid& g, const CfRules& rules) : g_(g), rules_(rules), res_(g.book, g.sh) {
    line_ratio_ = derived_line_ratio("Calibri", false).value_or(1.2207f);
    family_ = intern("Calibri");
  }

  // The table of one window; cells of merges and spills anchored outside it are drawn as
  // placeholders of their visible part, so no cell moves out of its column.
  Table table(const Window& w) const {
    Table t;
    for (std::uint32_t c = w.c0; c <= w.c1; ++c) t.col_widths.push_back(g_.col_width(c));
    for (std::uint32_t r = w.r0; r <= w.r1; ++r) {
      std::vector<Cell> row;
      for (std::uint32_t c = w.c0; c <= w.c1; ++c) {
        if (auto pc = paint(c, r, w)) row.push_back(std::move(*pc));
      }
      t.rows.push_back(std::move(row));
      t.row_heights.push_back(g_.row_height(r));
    }
    t.cell_margin_h = 3 * g_.scale;
    t.cell_margin_top = g_.vpad;
    t.cell_margin_bottom = g_.vpad;
    t.exact_rows = true;
    t.align = 4;
    return t;
  }

 private:
  const Grid& g_;
  const CfRules& rules_;
  WsRes res_;
  mutable CfBudget budget_;
  float line_ratio_ = 1.2207f;
  std::string_view family_;

  Cell blank_cell(std::uint64_t span, std::uint8_t vmerge) const {
    Cell cell;
    Para p = para({}, 0, 0, 0, 45.833332f * g_.page_scale);
    cell.blocks.emplace_back(std::move(p));
    cell.margin_h = 3 * g_.scale;
    cell.margin_top = g_.vpad;
    cell.margin_bottom = g_.vpad;
    cell.span = std::max<std::uint64_t>(span, 1);
    cell.vmerge = vmerge;
    cell.valign = 2;
    return cell;
  }

  Para para(std::vector<StyledRun> runs, std::uint8_t align, float left, float right, float size) const {
    Para p;
    p.runs = std::move(runs);
    p.align = align;
    p.indent_left = left;
    p.indent_right = right;
    p.line_mult = 1.0f;
    p.family = family_;
    p.line_ratio = line_ratio_;
    p.mark_size = size;
    return p;
  }

  // How a cell's text looks before conditional formats: font size, switches and colour.
  struct Look {
    float size = 0;
    bool bold = false, italic = false, underline = false, strike = false;
    Rgb color = kTextColor;
  };

  // The cell's place in the window: the columns it spans, its part of a vertical merge, and
  // whether it is the visible part of a merge anchored outside the window.
  struct Placement {
    std::uint64_t span = 1;
    std::uint8_t vmerge = 0;
    const MergeRect* merge = nullptr;
    const wb::Cell* style_from = nullptr;
    bool placeholder = false;
  };

  std::optional<Cell> paint(std::uint32_t c, std::uint32_t r, const Window& w) const {
    Placement pl;
    if (const MergeRect* m = g_.merge_covering(c, r); m || g_.lower_row_at(c, r)) {
      if (!m) m = g_.lower_row_at(c, r);
      pl.merge = m;
      const std::uint32_t vc0 = std::max(m->c0, w.c0), vr0 = std::max(m->r0, w.r0);
      const bool anchor_inside = m->c0 >= w.c0 && m->r0 >= w.r0;
      if (anchor_inside && c != m->c0) return std::nullopt;  // covered as usual
      if (!anchor_inside) {
        if (c != vc0) return std::nullopt;
        pl.placeholder = true;
        pl.style_from = g_.sh.cell(m->c0, m->r0);
        pl.style_from = g_.sh.cell(m->c0, m->r0);
      }
      pl.span = std::min(m->c1, w.c1) - (anchor_inside ? m->c0 : vc0) + 1;
      const std::uint32_t vr1 = std::min(m->r1, w.r1);
      if (r == vr0) pl.vmerge = vr1 > vr0 ? 1 : 0;
      else pl.vmerge = 2;
    } else if (auto src = g_.spill_source(c, r)) {
      if (*src >= w.c0) return std::nullopt;
      // Spilled over from a cell left of the window: an empty cell of its own.
      return blank_cell(1, 0);
    } else if (const MergeRect* m = g_.anchor_at(c, r)) {
      pl.merge = m;
      pl.span = std::min(m->c1, w.c1) - c + 1;
      pl.vmerge = std::min(m->r1, w.r1) > r ? 1 : 0;
    } else if (auto s = g_.spill_at(c, r)) {
      pl.span = std::min<std::uint64_t>(*s, static_cast<std::uint64_t>(w.c1) - c + 1);
    }
    const wb::Cell* cell = pl.placeholder ? pl.style_from : g_.sh.cell(c, r);
    if (!cell) return blank_cell(pl.span, pl.vmerge);
    return paint_cell(c, r, w, pl, *cell);
  }

  Cell paint_cell(std::uint32_t c, std::uint32_t r, const Window& w, const Placement& pl, const wb::Cell& cell) const {
    const bool placeholder = pl.placeholder;
    const wb::Workbook& book = g_.book;
    const wb::Style st = book.style(cell.style);
    const std::string text = placeholder ? std::string() : book.formatted(g_.sh, cell);
    Look look = look_of(st, cell, c, r);
    std::optional<Rgb> fill = fill_of(st);

    // Conditional formats; a merge drawn from outside its anchor takes the anchor's.
    std::optional<std::pair<float, Rgb>> bar;
    std::optional<std::pair<std::uint8_t, Rgb>> icon;
    if (!rules_.empty()) {
      CfState state{fill, look.color, look.bold, std::nullopt, std::nullopt};
      apply_cf(rules_, res_, cell, placeholder ? book.formatted(g_.sh, cell) : text, state, budget_);
      fill = state.fill;
      look.color = state.font;
      look.bold = state.bold;
      if (!placeholder) {
        bar = state.data_bar;
        icon = state.icon;
      }
    }

    Cell out;
    out.data_bar = bar;
    out.icon = icon;
    out.margin_h = 3 * g_.scale;
    out.margin_top = g_.vpad;
    out.margin_bottom = g_.vpad;
    out.span = std::max<std::uint64_t>(pl.span, 1);
    out.vmerge = pl.vmerge;
    out.shading = fill;
    set_borders(out, st, pl.merge, r, w);
    const TextAlign ta = set_alignment(out, st, cell, look.size);
    if (ta.shrink && !calc::trim_ws(text).empty() && !g_.anchor_at(c, r)) {
      const float avail = std::max(g_.col_width(c) - 6 * g_.scale, 1.0f);
      const float estimate = static_cast<float>(char_count(text)) * look.size * 0.5f;
      if (estimate > avail) look.size = std::max(look.size * avail / estimate, look.size * 0.4f);
    }
    std::vector<StyledRun> runs = runs_of(look, cell, placeholder, text);
    const float left = ta.align == 2 ? 0 : ta.indent, right = ta.align == 2 ? ta.indent : 0;
    out.blocks.emplace_back(para(std::move(runs), ta.align, left, right, look.size));
    return out;
  }

  Look look_of(const wb::Style& st, const wb::Cell& cell, std::uint32_t c, std::uint32_t r) const {
    const wb::Workbook& book = g_.book;
    Look look;
    look.size = 11.0f * 300.0f / 72.0f * g_.page_scale;
    const bool link = g_.sh.has_link(c, r);
    if (st.font) {
      // A font without a size draws at 11 points: a size of 0 would hide the text.
      const double points = st.font->size.value_or(0) > 0 ? *st.font->size : 11.0;
      look.size = static_cast<float>(points) * 300.0f / 72.0f * g_.page_scale;
      look.bold = st.font->bold;
      look.italic = st.font->italic;
      look.strike = st.font->strike;
      const std::string& u = st.font->underline;
      look.underline = u == "single" || u == "double" || u == "singleAccounting" || u == "doubleAccounting";
      auto fc = resolve_rgb(book, st.font->color);
      look.color = fc.value_or(link ? kLinkColor : kTextColor);
      if (link) look.underline = true;
    }
    if (cell.value.kind == wb::ValueKind::Number && !st.numfmt_code.empty()) {
      if (auto name = book.section_color(cell)) {
        if (auto rgb = named_color_rgb(*name)) look.color = *rgb;
      }
    }
    return look;
  }

  // The cell's shading: a solid fill, the mean of a gradient's stops, or a pattern's colours
  // mixed in the pattern's density.
  std::optional<Rgb> fill_of(const wb::Style& st) const {
    const wb::Workbook& book = g_.book;
    std::optional<Rgb> fill;
    if (!st.fill) return fill;
    if (st.fill->gradient) {
      int sum[3] = {0, 0, 0}, n = 0;
      for (const wb::GradientStop& s : *st.fill->gradient) {
        if (auto rgb = resolve_rgb(book, s.color)) {
          for (int i = 0; i < 3; ++i) sum[i] += (*rgb)[i];
          ++n;
        }
      }
      if (n > 0) fill = Rgb{static_cast<std::uint8_t>(sum[0] / n), static_cast<std::uint8_t>(sum[1] / n),
                            static_cast<std::uint8_t>(sum[2] / n)};
    }
    if (st.fill->pattern) {
      const wb::PatternFill& pf = *st.fill->pattern;
      if (pf.type == "solid") {
        fill = resolve_rgb(book, pf.fg);
      } else if (pf.type != "none" && !pf.type.empty()) {
        float weight = -1;
        for (const Density& d : kDensity) if (d.name == pf.type) weight = d.weight;
        if (weight >= 0) {
          const Rgb fg = resolve_rgb(book, pf.fg).value_or(Rgb{0, 0, 0});
          const Rgb bg = resolve_rgb(book, pf.bg).value_or(Rgb{255, 255, 255});
          Rgb mix{};
          for (int i = 0; i < 3; ++i) {
            const float v = static_cast<float>(bg[i]) * (1 - weight) + static_cast<float>(fg[i]) * weight;
            mix[i] = static_cast<std::uint8_t>(std::min(255.0f, zaza::base::round_half_away(v)));
          }
          fill = mix;
        }
      }
    }
    return fill;
  }

  void set_borders(Cell& out, const wb::Style& st, const MergeRect* merge, std::uint32_t r, const Window& w) const {
    const wb::Workbook& book = g_.book;
    if (st.border) {
      out.border_top = border_side(book, st.border->top, g_.scale);
      out.border_left = border_side(book, st.border->left, g_.scale);
      out.border_bottom = border_side(book, st.border->bottom, g_.scale);
      out.border_right = border_side(book, st.border->right, g_.scale);
      if (Border d = border_side(book, st.border->diagonal, g_.scale)) {
        if (st.border->diagonal_down) out.diag_down = d;
        if (st.border->diagonal_up) out.diag_up = d;
      }
    }
    // A merged range shows the borders of its outer edge only.
    if (merge && r < std::min(merge->r1, w.r1)) out.border_bottom.reset();
    if (merge && r > std::max(merge->r0, w.r0)) out.border_top.reset();
  }

  // The horizontal alignment of the text, its indent and whether it shrinks to fit; the
  // vertical alignment and the rotation go straight to the cell.
  struct TextAlign {
    std::uint8_t align = 0;
    float indent = 0;
    bool shrink = false;
  };

  TextAlign set_alignment(Cell& out, const wb::Style& st, const wb::Cell& cell, float size) const {
    TextAlign ta;
    out.valign = 2;
    if (!st.alignment) {
      ta.align = static_cast<std::uint8_t>(general_align(cell.value));
      return ta;
    }
    const wb::Alignment& a = *st.alignment;
    if (a.horizontal == "center") ta.align = 1;
    else if (a.horizontal == "right") ta.align = 2;
    else if (a.horizontal == "left") ta.align = 0;  // stored left: numbers too
    else ta.align = static_cast<std::uint8_t>(general_align(cell.value));
    if (a.vertical == "top") out.valign = 0;
    else if (a.vertical == "center" || a.vertical == "justify" || a.vertical == "distributed") out.valign = 1;
    const std::uint32_t v = a.text_rotation;
    if (v >= 1 && v <= 90) out.rotation = -static_cast<float>(v);
    else if (v >= 91 && v <= 180) out.rotation = static_cast<float>(v) - 90;
    ta.indent = static_cast<float>(a.indent) * size * 0.9f;
    ta.shrink = a.shrink_to_fit;
    return ta;
  }

  // The runs of the cell's text: those of a rich text (two runs or more), or one run.
  std::vector<StyledRun> runs_of(const Look& look, const wb::Cell& cell, bool placeholder, const std::string& text) const {
    const wb::Workbook& book = g_.book;
    std::vector<StyledRun> runs;
    auto run_of = [&](std::string t) {
      StyledRun run;
      run.text = std::move(t);
      run.family = family_;
      run.size = look.size;
      run.bold = look.bold;
      run.italic = look.italic;
      run.underline = look.underline;
      run.strike = look.strike;
      run.color = look.color;
      return run;
    };
    const wb::RichText* rich = placeholder ? nullptr : book.rich_of(g_.sh, cell.value);
    if (rich && cell.value.kind == wb::ValueKind::Text && rich->runs.size() >= 2) {
      for (const wb::RichRun& el : rich->runs) {
        if (el.text.empty()) continue;
        StyledRun run = run_of(el.text);
        if (el.font) {
          const double s = el.font->size.value_or(0);
          run.size = s > 0 ? static_cast<float>(s) * 300.0f / 72.0f * g_.page_scale : look.size;
          run.bold = el.font->bold;
          run.italic = el.font->italic;
          run.strike = el.font->strike;
          const std::string& u = el.font->underline;
          run.underline = u == "single" || u == "double" || u == "singleAccounting" || u == "doubleAccounting";
          run.color = resolve_rgb(book, el.font->color).value_or(look.color);
        }
        runs.push_back(std::move(run));
      }
    }
    if (runs.empty() && !text.empty()) runs.push_back(run_of(text));
    return runs;
  }
};

std::string tile_values(const Grid& g, const Window& w) {
  std::string out = fmt::format("{{\"r0\":{},\"c0\":{},\"r1\":{},\"c1\":{},\"vals\":[", w.r0, w.c0, w.r1, w.c1);
  bool first = true;
  for (std::uint32_t r = w.r0; r <= w.r1 && r != 0; ++r) {
    for (const wb::Cell& cell : g.sh.row_cells(r)) {
      if (cell.col < w.c0 || cell.col > w.c1) continue;
      const std::string text = g.book.formatted(g.sh, cell);
      if (calc::trim_ws(text).empty()) continue;
      if (!first) out += ',';
      first = false;
      out += fmt::format("{{\"c\":{},\"r\":{},\"t\":", cell.col, cell.row);
      zaza::base::append_json_str(out, text);
      out += '}';
    }
  }
  out += "]}";
  return out;
}

std::optional<std::uint64_t> env_u64(const char* name) {
  auto t = zaza::base::env_text(name);
  if (!t) return std::nullopt;
  return zaza::base::parse_u64(*t, true);
}

// The print area of the workbook's defined names, as (c0, r0, c1, r1) unclamped.
std::optional<A1Range> print_area(const wb::Workbook& book) {
  for (const wb::DefinedName& dn : book.defined_names()) {
    if (!zaza::base::ascii_iequals(dn.name, "_xlnm.print_area")) continue;
    // Only the first area counts; it is cut at the first "," before its sheet name is dropped,
    // so a second area (S!$B$2:$D$10,S!$F$1:$G$5) does not replace the first.
    std::string_view ref = dn.ref;
    if (std::size_t comma = ref.find(','); comma != std::string_view::npos) ref = ref.substr(0, comma);
    if (std::size_t bang = ref.rfind('!'); bang != std::string_view::npos) ref = ref.substr(bang + 1);
    std::string s;
    for (char ch : ref) if (ch != '$') s += ch;
    return parse_a1_range(s);
  }
  return std::nullopt;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> cut_pages(std::uint32_t first, std::uint32_t last,
                                                               float avail, const std::function<float(std::uint32_t)>& size) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pages;
  std::uint32_t start = first;
  float sum = 0;
  for (std::uint32_t k = first; k <= last && last != 0 && k != 0; ++k) {
    const float s = size(k);
    if (sum > 0 && avail < sum + s) {
      pages.emplace_back(start, k - 1);
      start = k;
      sum = 0;
    }
    sum += s;
  }
  pages.emplace_back(start, last);
  return pages;
}

// ---- the steps of a render ----

// The columns and rows a render covers: the stored cells', widened to every chart and picture;
// drawing boxes count (and are kept, in `kept`) only on a sheet that stores no cell, and a box
// that a chart or a picture draws itself is left out.
std::pair<std::uint32_t, std::uint32_t> used_extent(const wb::Sheet& sh, std::span<const Anchor> drawings,
                                                    std::span<const SheetChart> charts,
                                                    std::span<const SheetPicture> pictures, std::vector<Anchor>& kept) {
  std::uint32_t max_col = sh.max_col, max_row = sh.max_row;
  if (max_col == 0 && max_row == 0) {
    for (const Anchor& d : drawings) {
      max_col = std::max(max_col, std::min(d[2], wb::kMaxCols - 1) + 1);
      max_row = std::max(max_row, std::min(d[3], wb::kMaxRows - 1) + 1);
      const bool taken = std::any_of(charts.begin(), charts.end(), [&](const SheetChart& c) { return c.anchor == d; }) ||
                         std::any_of(pictures.begin(), pictures.end(), [&](const SheetPicture& p) { return p.anchor == d; });
      if (!taken) kept.push_back(d);
    }
  }
  for (const SheetChart& ch : charts) {
    max_col = std::max(max_col, std::min(ch.anchor[2], wb::kMaxCols - 1) + 1);
    max_row = std::max(max_row, std::min(ch.anchor[3], wb::kMaxRows - 1) + 1);
  }
  for (const SheetPicture& p : pictures) {
    max_col = std::max(max_col, std::min(p.anchor[2], wb::kMaxCols - 1) + 1);
    max_row = std::max(max_row, std::min(p.anchor[3], wb::kMaxRows - 1) + 1);
  }
  return {max_col, max_row};
}

// The extent JSON of the web grid: every column's place and width, the rows off the default
// height, and the sheet names.
std::string extent_json(const wb::Workbook& book, const Grid& g, std::uint64_t sheet, std::uint32_t used_c,
                        std::uint32_t used_r) {
  std::string cols, rows;
  float x = 0, y = 0;
  for (std::uint32_t c = 1; c <= used_c; ++c) {
    const float w = g.col_width(c);
    if (c > 1) cols += ',';
    cols += fmt::format("{{\"c\":{},\"x\":{},\"w\":{}}}", c, fmt1(x), fmt1(w));
    x += w;
  }
  // Rows are listed only where their height is not the sheet's default (a record gives one, or
  // a wrapped text makes the row taller): the answer and the work follow the rows that differ,
  // not the length of the sheet. An unlisted row is `rowH` high, below the listed one before it.
  const float def_h = g.default_row_height();
  double delta = 0;  // what the listed rows so far add to the default heights
  bool first_row = true;
  for (std::uint32_t r : g.rows_off_default(used_r)) {
    const float h = g.row_height(r);
    if (h == def_h) continue;
    const double top = static_cast<double>(r - 1) * def_h + delta;
    if (!first_row) rows += ',';
    first_row = false;
    rows += fmt::format("{{\"r\":{},\"y\":{},\"h\":{}}}", r, fmt1(static_cast<float>(top)), fmt1(h));
    delta += static_cast<double>(h) - def_h;
  }
  y = static_cast<float>(static_cast<double>(used_r) * def_h + delta);
  std::string names;
  for (std::size_t i = 0; i < book.sheet_count(); ++i) {
    if (i) names += ',';
    zaza::base::append_json_str(names, book.sheet_name(i));
  }
  return fmt::format("{{\"w\":{},\"h\":{},\"maxRow\":{},\"maxCol\":{},\"sheet\":{},\"sheets\":[{}],\"cols\":[{}],\"rowH\":{},\"rows\":[{}]}}",
                     fmt1(x), fmt1(y), used_r, used_c, sheet, names, cols, zaza::base::json_num(def_h), rows);
}

// One tile of the web grid: its raster (bounded before anything is painted) and its values.
void render_tile(const wb::Workbook& book, const wb::Sheet& sh, Grid& g, const SheetMode& mode, std::uint32_t used_c,
                 std::uint32_t used_r, std::span<const IconRule> icons, const Overlays& overlays, SheetOutput& out) {
  auto clamp = [](std::uint32_t v, std::uint32_t hi) { return std::max<std::uint32_t>(1, std::min(v, hi)); };
  Window w{clamp(mode.c0, used_c), clamp(mode.c1, used_c), clamp(mode.r0, used_r), clamp(mode.r1, used_r)};
  if (w.c1 < w.c0 || w.r1 < w.r0) {
    // A reversed request paints nothing but still answers its (empty) values.
    out.tile_vals = tile_values(g, w);
    return;
  }
  double tw = 0, th = 0;
  for (std::uint32_t c = w.c0; c <= w.c1; ++c) tw += g.col_width(c);
  if (w.c1 - w.c0 >= kMaxTileCells || w.r1 - w.r0 >= kMaxTileCells) return;
  for (std::uint32_t r = w.r0; r <= w.r1; ++r) th += g.row_height(r);
  const double pw = std::round(std::max(tw, 1.0)), ph = std::round(std::max(th, 1.0));
  if (pw > 20000 || ph > 20000 || pw * ph > static_cast<double>(kMaxTilePixels)) return;
  if (mode.scale_milli < kMinTileScale || mode.scale_milli > kMaxTileScale) return;
  const float scale = static_cast<float>(mode.scale_milli) / 1000.0f;
  const double scaled_w = std::round(pw * scale), scaled_h = std::round(ph * scale);
  if (scaled_w > 20000 || scaled_h > 20000 || scaled_w * scaled_h > static_cast<double>(kMaxTilePixels)) return;
  g.spill_over(w.r0, w.c0, w.r1, w.c1);
  const CfRules rules = prepare_cf(book, sh, icons, sh.max_col, sh.max_row);
  Painter painter(g, rules);
  std::vector<Block> body;
  body.emplace_back(painter.table(w));
  for (Block& b : tile_overlays(g, w.c0, w.c1, w.r0, w.r1, overlays)) body.push_back(std::move(b));
  PageGeom geom;
  geom.page_w = static_cast<std::uint32_t>(pw);
  geom.page_h = static_cast<std::uint32_t>(ph);
  if (mode.png) {
    out.tile_png = render_one_page_png(body, geom, th, scale);
  } else if (auto r = render_one_page(body, geom, th, scale)) {
    out.tile = std::move(*r);
  }
  out.tile_vals = tile_values(g, w);
}

// The printed page of a sheet at 300 dpi: its paper size and orientation, and its margins.
PageGeom print_geom(const wb::Sheet& sh) {
  auto [pw_in, ph_in] = [&] {
    std::pair<float, float> p{8.27f, 11.69f};
    if (sh.page_setup.paper_size && *sh.page_setup.paper_size >= 1 && *sh.page_setup.paper_size <= 11) {
      p = kPaper[*sh.page_setup.paper_size - 1];
    }
    if (sh.page_setup.orientation == "landscape") std::swap(p.first, p.second);
    return p;
  }();
  PageGeom geom;
  geom.page_w = zaza::base::round_to_int<std::uint32_t>(pw_in * 300.0);
  geom.page_h = zaza::base::round_to_int<std::uint32_t>(ph_in * 300.0);
  geom.margin_left = static_cast<float>(sh.margins.left.value_or(0) * 300);
  geom.margin_right = static_cast<float>(sh.margins.right.value_or(0) * 300);
  geom.margin_top = static_cast<float>(sh.margins.top.value_or(0) * 300);
  geom.margin_bottom = static_cast<float>(sh.margins.bottom.value_or(0) * 300);
  return geom;
}

// The JSON of page `n` covering window `w`: its columns' and rows' places, and its cells' texts.
void append_page_json(std::string& pages_json, const wb::Workbook& book, const wb::Sheet& sh, const Grid& g,
                      const PageGeom& geom, std::uint64_t n, const Window& w) {
  const auto [a, b, p, q] = w;
  if (n > 1) pages_json += ',';
  pages_json += fmt::format("{{\"page\":{},\"cols\":[", n);
  float x = geom.margin_left;
  for (std::uint32_t c = a; c <= b; ++c) {
    if (c > a) pages_json += ',';
    pages_json += fmt::format("{{\"c\":{},\"x\":{},\"w\":{}}}", c, fmt1(x), fmt1(g.col_width(c)));
    x += g.col_width(c);
  }
  pages_json += "],\"rows\":[";
  float y = geom.margin_top;
  for (std::uint32_t r = p; r <= q; ++r) {
    if (r > p) pages_json += ',';
    pages_json += fmt::format("{{\"r\":{},\"y\":{},\"h\":{}}}", r, fmt1(y), fmt1(g.row_height(r)));
    y += g.row_height(r);
  }
  pages_json += "],\"vals\":[";
  bool first = true;
  for (std::uint32_t c = a; c <= b; ++c) {
    for (std::uint32_t r = p; r <= q; ++r) {
      const wb::Cell* cell = sh.cell(c, r);
      if (!cell) continue;
      const std::string text = book.formatted(sh, *cell);
      if (calc::trim_ws(text).empty()) continue;
      if (!first) pages_json += ',';
      first = false;
      pages_json += fmt::format("{{\"c\":{},\"r\":{},\"t\":", c, r);
      zaza::base::append_json_str(pages_json, text);
      pages_json += '}';
    }
  }
  pages_json += "]}";
}

// The printed pages of a sheet (its print area, cut to the render caps), as rasters, as their
// JSON or as one PDF.
void render_pages(const wb::Workbook& book, const wb::Sheet& sh, Grid& g, const SheetMode& mode, std::uint32_t max_col,
                  std::uint32_t max_row, std::span<const IconRule> icons, const Overlays& overlays, SheetOutput& out) {
  const std::uint64_t row_cap = env_u64("ZAZA_MAX_ROWS").value_or(200000);
  const std::uint64_t col_cap = env_u64("ZAZA_MAX_COLS").value_or(2048);
  if (max_row > row_cap || max_col > col_cap) {
    std::fprintf(stderr, "sheet: used-range %u×%u exceeds render cap %llu×%llu — rendering a prefix (open in the app for the tiled full grid)\n",
                 max_col, max_row, static_cast<unsigned long long>(col_cap), static_cast<unsigned long long>(row_cap));
  }
  const std::uint32_t rc1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_col, col_cap));
  const std::uint32_t rr1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(max_row, row_cap));
  if (rr1 > 0 && rc1 > 0) g.spill_over(1, 1, rr1, rc1);

  const PageGeom geom = print_geom(sh);
  const float avail_w = static_cast<float>(geom.page_w) - geom.margin_left - geom.margin_right;
  const float avail_h = static_cast<float>(geom.page_h) - geom.margin_top - geom.margin_bottom;

  std::uint32_t fc = 1, lc = max_col, fr = 1, lr = max_row;
  if (auto pa = print_area(book)) {
    fc = std::max(std::min(pa->first.first, pa->second.first), 1u);
    lc = std::min(std::max(pa->first.first, pa->second.first), max_col);
    fr = std::max(std::min(pa->first.second, pa->second.second), 1u);
    lr = std::min(std::max(pa->first.second, pa->second.second), max_row);
  }
  lc = std::min(lc, rc1);
  lr = std::min(lr, rr1);
  auto col_pages = cut_pages(fc, lc, avail_w, [&](std::uint32_t c) { return g.col_width(c); });
  auto row_pages = cut_pages(fr, lr, avail_h, [&](std::uint32_t r) { return g.row_height(r); });
  const std::uint64_t count = static_cast<std::uint64_t>(col_pages.size()) * row_pages.size();
  const std::uint64_t cap = env_u64("ZAZA_MAX_PAGES").value_or(500);
  if (cap < count) {
    std::fprintf(stderr, "sheet: used-range paginates to %llu pages — capping render at %llu (ZAZA_MAX_PAGES to change); open the file in the app (tiled) for the full grid\n",
                 static_cast<unsigned long long>(count), static_cast<unsigned long long>(cap));
  }
  const CfRules rules = prepare_cf(book, sh, icons, sh.max_col, sh.max_row);
  Painter painter(g, rules);
  std::vector<Block> pdf_body;
  std::string pages_json = "[";
  std::uint64_t n = 0;
  for (const auto& [a, b] : col_pages) {
    for (const auto& [p, q] : row_pages) {
      if (n >= cap) break;
      ++n;
      std::vector<Block> body;
      if (lc == 0 || lr == 0 || b < a || q < p) {
        body.emplace_back(Table{});
      } else {
        Window w{a, b, p, q};
        Table t = painter.table(w);
        body.emplace_back(std::move(t));
        if (mode.tag == SheetMode::PagesJson) append_page_json(pages_json, book, sh, g, geom, n, w);
      }
      if (mode.tag == SheetMode::Pdf) {
        if (n > 1) pdf_body.emplace_back(PageBreak{});
        for (Block& blk : body) pdf_body.push_back(std::move(blk));
        continue;
      }
      if (n == 1) {
        for (Block& b : page_overlays(g, geom.margin_left, geom.margin_top, overlays)) body.push_back(std::move(b));
      }
      if (auto r = render_one_page(body, geom, 0)) out.pages.push_back(std::move(*r));
    }
  }
  pages_json += ']';
  if (mode.tag == SheetMode::PagesJson) out.pages_json = std::move(pages_json);
  if (mode.tag == SheetMode::Pdf) out.pdf = render_doc_pdf(body_parts(pdf_body), geom);
}

}  // namespace

std::string json_str(std::string_view text) { return zaza::base::json_str(text); }

GeneralAlign general_align(const wb::CellValue& value) {
  switch (value.kind) {
    case wb::ValueKind::Number: return GeneralAlign::Right;
    case wb::ValueKind::Bool:
    case wb::ValueKind::Error: return GeneralAlign::Center;
    default: return GeneralAlign::Left;
  }
}

std::optional<Rgb> named_color_rgb(std::string_view name) {
  struct Named {
    std::string_view name;
    Rgb rgb;
  };
  static constexpr Named kNamed[] = {{"black", {0, 0, 0}},     {"white", {255, 255, 255}}, {"red", {255, 0, 0}},
                                     {"green", {0, 128, 0}},   {"blue", {0, 0, 255}},      {"yellow", {255, 255, 0}},
                                     {"magenta", {255, 0, 255}}, {"cyan", {0, 255, 255}}};
  for (const Named& n : kNamed) if (zaza::base::ascii_iequals(n.name, name)) return n.rgb;
  return std::nullopt;
}

SheetOutput render_sheet(const wb::Workbook& book, std::uint64_t sheet, const SheetMode& mode,
                         std::span<const Anchor> drawings, std::span<const SheetChart> charts,
                         std::span<const IconRule> icons, std::span<const SheetSpark> sparks) {
  return render_sheet_img(book, sheet, mode, drawings, charts, icons, sparks, {});
}

SheetOutput render_sheet_img(const wb::Workbook& book, std::uint64_t sheet, const SheetMode& mode,
                             std::span<const Anchor> drawings, std::span<const SheetChart> charts,
                             std::span<const IconRule> icons, std::span<const SheetSpark> sparks,
                             std::span<const SheetPicture> pictures) {
  SheetOutput out;
  const wb::Sheet& sh = book.sheet(static_cast<std::size_t>(sheet));
  std::vector<Anchor> kept;
  const auto [max_col, max_row] = used_extent(sh, drawings, charts, pictures, kept);
  const Overlays overlays{kept, charts, sparks, pictures};
  Grid g(book, sh, max_col, max_row);
  std::uint32_t used_c = max_col, used_r = max_row;
  if (used_c == 0 && used_r == 0 && (mode.tag == SheetMode::Extent || mode.tag == SheetMode::Tile)) {
    used_c = 26;
    used_r = 100;
  }
  if (mode.tag == SheetMode::Extent) {
    out.layout_json = extent_json(book, g, sheet, used_c, used_r);
  } else if (mode.tag == SheetMode::Tile) {
    render_tile(book, sh, g, mode, used_c, used_r, icons, overlays, out);
  } else {
    render_pages(book, sh, g, mode, max_col, max_row, icons, overlays, out);
  }
  return out;
}

}  // namespace dadedi_zod::sheet
