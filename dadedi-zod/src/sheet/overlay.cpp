// Sheet overlays placed in pixels and built as blocks; see overlay.hpp.
#include "sheet/overlay.hpp"

#include <algorithm>
#include <cmath>

#include "chart/chart.hpp"
#include "layout/fonts.hpp"

namespace dadedi_zod::sheet {

namespace {

// Turns the anchors and cell positions of a sheet's overlays into pixel boxes, and the boxes into
// blocks appended to one list. Sizes and offsets are sums of the grid's column widths and row
// heights, so overlays line up with the cell table measured by the same grid. Both entry points
// first size a box, then move it with their own place step: a tile measures from its first column
// and row, a page from column 1 and row 1 plus the margins. Later blocks paint over earlier ones,
// so the order of the loops is the stacking order.
constexpr Rgba kBoxOuter{150, 150, 150, 255};
constexpr Rgba kBoxInner{235, 235, 235, 255};
constexpr Rgba kNote{200, 40, 40, 255};
constexpr Rgba kButton{225, 227, 230, 255};
constexpr Rgba kArrow{90, 95, 100, 255};
constexpr Rgba kFreeze{120, 120, 130, 255};
// A sparkline with more values than this is drawn from the low and high of each of
// kSparkBuckets slices, in order: the same picture in a cell a few hundred pixels wide.
constexpr std::size_t kSparkPoints = 1024;
// A slice adds at most two values, so a thinned sparkline holds at most 2 * 512 + 2 = 1026 with
// its two ends.
constexpr std::size_t kSparkBuckets = 512;

struct Box {
  float x = 0, y = 0, w = 0, h = 0;
};

// W(a) + … + W(b), 0 when b < a. Columns and rows beyond the grid of the format count nothing.
float widths(const Grid& g, std::uint64_t a, std::uint64_t b) {
  float sum = 0;
  // The cap bounds the loop however far an anchor reaches, and the 64-bit counter lets callers add
  // 1 to a 32-bit index without wrapping.
  b = std::min<std::uint64_t>(b, zaza::workbook::kMaxCols);
  for (std::uint64_t k = std::max<std::uint64_t>(a, 1); k <= b; ++k) sum += g.col_width(static_cast<std::uint32_t>(k));
  return sum;
}
float heights(const Grid& g, std::uint64_t a, std::uint64_t b) {
  float sum = 0;
  b = std::min<std::uint64_t>(b, zaza::workbook::kMaxRows);
  for (std::uint64_t k = std::max<std::uint64_t>(a, 1); k <= b; ++k) sum += g.row_height(static_cast<std::uint32_t>(k));
  return sum;
}

// The size of an anchored box: from column + 1 up to the to column as stored (likewise rows).
Box anchored(const Grid& g, const Anchor& an) {
  // The from indices are zero-based and the grid is one-based, hence the + 1. Stored columns 1 to
  // 4 measure grid columns 2..4. The position stays 0 until a place step sets it.
  const std::uint64_t a = static_cast<std::uint64_t>(an[0]) + 1, b = static_cast<std::uint64_t>(an[1]) + 1;
  return {0, 0, widths(g, a, an[2]), heights(g, b, an[3])};
}

void rect(std::vector<Block>& out, float x0, float y0, float x1, float y1, Rgba c) {
  out.emplace_back(Path{chart::rect_path(x0, y0, x1 - x0, y1 - y0), c});
}

void chart_blocks(std::vector<Block>& out, const SheetChart& ch, const Box& b) {
  // Written as a negated test so that a NaN size is rejected too.
  if (!(b.w > 8 && b.h > 8)) return;
  for (Block& blk : chart::render(ch.spec, b.x, b.y, b.w, b.h)) out.push_back(std::move(blk));
}

void spark_blocks(std::vector<Block>& out, const SheetSpark& s, const Box& b) {
  chart::SheetSpark spark;
  spark.min = s.axis_min;
  spark.max = s.axis_max;
  if (s.values.size() <= kSparkPoints) {
    spark.values = s.values;
  } else {
    const std::size_t n = s.values.size();
    // The first and last values are copied as they are, even when empty, so the thinned line keeps
    // the ends of the series.
    spark.values.push_back(s.values.front());
    for (std::size_t k = 0; k < kSparkBuckets; ++k) {
      // The slices split the n - 2 inner values without gap or overlap. With n = 2050 each takes
      // 4: slice 0 covers indices 1..4 and slice 511 covers 2045..2048.
      const std::size_t from = 1 + (n - 2) * k / kSparkBuckets, to = 1 + (n - 2) * (k + 1) / kSparkBuckets;
      std::optional<std::size_t> lo, hi;
      for (std::size_t i = from; i < to; ++i) {
        if (!s.values[i]) continue;
        if (!lo || *s.values[i] < *s.values[*lo]) lo = i;
        if (!hi || *s.values[i] > *s.values[*hi]) hi = i;
      }
      // A slice of empty values adds nothing.
      if (!lo) continue;
      // The lower index goes first, so a low at 7 and a high at 5 are stored as 5, then 7. A slice
      // whose low and high are the same element adds it once.
      spark.values.push_back(s.values[std::min(*lo, *hi)]);
      if (*lo != *hi) spark.values.push_back(s.values[std::max(*lo, *hi)]);
    }
    spark.values.push_back(s.values.back());
  }
  chart::SparkStyle st;
  st.color = s.color_series;
  st.weight = s.weight;
  st.kind = s.kind;
  st.negative = s.color_negative;
  st.markers = s.color_markers;
  st.first = s.color_first;
  st.last = s.color_last;
  st.high = s.color_high;
  st.low = s.color_low;
  st.axis = s.color_axis;
  st.rtl = s.right_to_left;
  for (Block& blk : chart::render_sparkline(spark, st, b.x, b.y, b.w, b.h)) out.push_back(std::move(blk));
}

void picture_blocks(std::vector<Block>& out, const SheetPicture& p, const Box& b) {
  if (!(b.w > 2 && b.h > 2)) return;
  // The buffer must hold exactly four bytes per pixel: a 10 by 5 picture needs 200.
  if (p.px_w == 0 || p.px_h == 0 || p.pixels.size() != static_cast<std::size_t>(p.px_w) * p.px_h * 4) return;
  ParaImg img;
  img.pixels = p.pixels;
  img.px_w = p.px_w;
  img.px_h = p.px_h;
  img.w = b.w;
  img.h = b.h;
  Para para;
  para.family = intern("Carlito");
  para.mark_size = 16;
  para.line_ratio = 1.2207f;
  para.line_mult = 1.0f;
  para.images.push_back(std::move(img));
  TextBox tb;
  tb.blocks.emplace_back(std::move(para));
  tb.x = b.x;
  tb.y = b.y;
  tb.w = b.w + 2;
  tb.h = b.h + 2;
  tb.x_abs = tb.y_abs = true;
  out.emplace_back(std::move(tb));
}

void drawing_box(std::vector<Block>& out, const Box& b, bool page, float s) {
  if (!(b.w > 2 && b.h > 2)) return;
  rect(out, b.x, b.y, b.x + b.w, b.y + b.h, kBoxOuter);
  // Painted over the outer box, this leaves a rim 2 * s wide.
  if (page) rect(out, b.x + 2 * s, b.y + 2 * s, b.x + b.w - 2 * s, b.y + b.h - 2 * s, kBoxInner);
}

}  // namespace

std::vector<Block> tile_overlays(const Grid& g, std::uint32_t c0, std::uint32_t c1, std::uint32_t r0,
                                 std::uint32_t r1, const Overlays& o) {
  std::vector<Block> out;
  // An overlay that starts left of or above the tile is drawn from the tile's edge.
  auto place = [&](std::uint64_t a, std::uint64_t b, Box box) {
    // For a tile starting at column 5, an overlay at column 8 is offset by the widths of columns
    // 5..7.
    box.x = a > c0 ? widths(g, c0, a - 1) : 0;
    box.y = b > r0 ? heights(g, r0, b - 1) : 0;
    return box;
  };
  auto place_anchor = [&](const Anchor& an) {
    return place(static_cast<std::uint64_t>(an[0]) + 1, static_cast<std::uint64_t>(an[1]) + 1, anchored(g, an));
  };
  for (const SheetChart& ch : o.charts) chart_blocks(out, ch, place_anchor(ch.anchor));
  for (const SheetSpark& sp : o.sparks) {
    // A sparkline's cell is already one-based, so it is passed without the + 1 that anchors need.
    spark_blocks(out, sp, place(sp.cell.first, sp.cell.second, Box{0, 0, g.col_width(sp.cell.first), g.row_height(sp.cell.second)}));
  }
  for (const SheetPicture& p : o.pictures) picture_blocks(out, p, place_anchor(p.anchor));
  for (const Anchor& d : o.drawings) drawing_box(out, place_anchor(d), false, g.scale);
  const float s = g.scale;
  // Note markers and drop-down buttons of the cells inside the tile.
  std::vector<float> left(c1 - c0 + 2, 0), top(r1 - r0 + 2, 0);
  for (std::uint32_t c = c0; c <= c1; ++c) left[c - c0 + 1] = left[c - c0] + g.col_width(c);
  for (std::uint32_t r = r0; r <= r1; ++r) top[r - r0 + 1] = top[r - r0] + g.row_height(r);
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t c = c0; c <= c1; ++c) {
      if (!g.comment(c, r)) continue;
      const float R = left[c - c0 + 1], T = top[r - r0];
      out.emplace_back(Path{{PathSeg{0, {R - 4 * s, T, 0, 0, 0, 0}}, PathSeg{1, {R, T, 0, 0, 0, 0}},
                             PathSeg{1, {R, T + 4 * s, 0, 0, 0, 0}}, PathSeg{3, {}}},
                            kNote});
    }
  }
  // A second pass, so that buttons lie over the note markers.
  for (std::uint32_t r = r0; r <= r1; ++r) {
    for (std::uint32_t c = c0; c <= c1; ++c) {
      if (!g.dropdown(c, r)) continue;
      const float L = left[c - c0], cw = g.col_width(c), T = top[r - r0], rh = g.row_height(r);
      // At scale 3.125 the button is 50 pixels wide, but in a 60-pixel column the 0.6 share limits
      // it to 36.
      const float bw = std::min(16 * s, 0.6f * cw), X = L + cw - bw;
      rect(out, X, T, X + bw, T + rh, kButton);
      // Raising the arrow's flat top by 0.3 * e above the middle puts the triangle's centre of
      // area close to the middle of the row.
      const float e = std::min(0.4f * bw, 0.3f * rh), cx = X + bw / 2, ay = T + rh / 2 - 0.3f * e;
      out.emplace_back(Path{{PathSeg{0, {cx - e, ay, 0, 0, 0, 0}}, PathSeg{1, {cx + e, ay, 0, 0, 0, 0}},
                             PathSeg{1, {cx, ay + e, 0, 0, 0, 0}}, PathSeg{3, {}}},
                            kArrow});
    }
  }
  if (g.freeze) {
    const auto [fc, fr] = *g.freeze;
    // The line belongs to the tile that shows the column after the frozen ones. With 2 frozen
    // columns, a tile over 1..2 draws none, and one starting at column 3 draws it at x = 0,
    // because the range 3..2 sums to nothing.
    if (fc > 0 && static_cast<std::uint64_t>(fc) + 1 >= c0 && fc < c1) {
      const float X = widths(g, c0, fc);
      rect(out, X, 0, X + 1.5f * s, top.back(), kFreeze);
    }
    if (fr > 0 && static_cast<std::uint64_t>(fr) + 1 >= r0 && fr < r1) {
      const float Y = heights(g, r0, fr);
      rect(out, 0, Y, left.back(), Y + 1.5f * s, kFreeze);
    }
  }
  return out;
}

std::vector<Block> page_overlays(const Grid& g, float margin_left, float margin_top, const Overlays& o) {
  std::vector<Block> out;
  auto place = [&](std::uint64_t a, std::uint64_t b, Box box) {
    // For column 1 the range 1..0 is empty, which leaves the margin alone.
    box.x = margin_left + widths(g, 1, a - 1);
    box.y = margin_top + heights(g, 1, b - 1);
    return box;
  };
  auto place_anchor = [&](const Anchor& an) {
    return place(static_cast<std::uint64_t>(an[0]) + 1, static_cast<std::uint64_t>(an[1]) + 1, anchored(g, an));
  };
  for (const SheetChart& ch : o.charts) chart_blocks(out, ch, place_anchor(ch.anchor));
  for (const SheetPicture& p : o.pictures) picture_blocks(out, p, place_anchor(p.anchor));
  // Here sparklines paint over pictures; in a tile the pictures come later and cover them.
  for (const SheetSpark& sp : o.sparks) {
    spark_blocks(out, sp, place(sp.cell.first, sp.cell.second, Box{0, 0, g.col_width(sp.cell.first), g.row_height(sp.cell.second)}));
  }
  for (const Anchor& d : o.drawings) drawing_box(out, place_anchor(d), true, g.scale);
  return out;
}

}  // namespace dadedi_zod::sheet
