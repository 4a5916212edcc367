// Table layout: column widths, then each row's cells laid out through the block flow, the row
// height, and the paint of cells (shading, data bars, icons, turned text, alignment, merges,
// clipping of exact rows) and borders.
#include "layout/table.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "layout/shapes.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"

namespace dadedi_zod {

namespace {

// Turns a table into drawing fills, row by row. Column widths come first, from a stored grid or
// from measuring the cells, and the cell boxes of the rows follow from them. A row takes two
// passes: the contents are laid out into separate lists until the row height is known, then
// aligned, clipped, turned and moved into the shared list. Backgrounds and borders wait in state
// shared by the rows, until a closing step puts them under and over the contents and realigns
// merged cells. Rows must be laid out in order, with the closing step after the last one.
constexpr float kMaxF32 = std::numeric_limits<float>::max();
const std::string kObj = "\xEF\xBF\xBC";  // U+FFFC
const Rgba kBlack{0, 0, 0, 255};
// Spans come from files: the grid that spans alone may open is capped, so a cell claiming
// billions of columns cannot make the measuring allocate without bound.
constexpr std::uint64_t kMaxSpanCols = 4096;
// Rows are at least this high.
constexpr float kMinRowH = 16;

// Adds without wrapping: a sum past the 64-bit range stays at its maximum. A wrapped sum of huge
// spans would look small and place later cells back inside the grid.
std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The largest x of the end point of every move, line and curve, and of every picture's right edge.
float ink_right(const std::vector<Fill>& fills, bool pictures) {
  // With nothing drawn the result stays minus infinity, so both callers clamp what they derive
  // from it to 0.
  float right = -std::numeric_limits<float>::infinity();
  for (const Fill& f : fills) {
    for (const Seg& s : f.segs) {
      const int n = seg_points(s.kind);
      // Only the last point of a segment counts: with three points that is pts[4], so the control
      // points of a curve cannot widen the result.
      if (n > 0) right = std::max(right, s.pts[2 * (n - 1)]);
    }
    if (pictures && f.image) right = std::max(right, f.box_x + f.box_w);
  }
  return right;
}

float sum_of(const std::vector<float>& v) {
  float s = 0;
  for (float x : v) s += x;
  return s;
}

// Whole numbers for the trace line only; no layout depends on them.
std::vector<int> as_ints(const std::vector<float>& v) {
  std::vector<int> out;
  out.reserve(v.size());
  for (float x : v) out.push_back(zaza::base::to_int_sat<int>(x));
  return out;
}

// The minimum width of one cell's content: its blocks laid out alone at width 1.
float cell_need(const FontContext& fonts, const Cell& cell) {
  // A fresh context and a null hit collector keep the measuring from touching the state of the
  // real layout.
  LayoutContext ctx;
  std::vector<Fill> fills;
  // Measured from its drawing, whatever the table's own is.
  const DrawingScope drawn(true);
  const TableDrawingScope tables_drawn(true);
  // At width 1 the lines break wherever they can, so what still sticks out is the widest piece
  // that cannot be broken. The layout starts at x = 0, so its right edge is also its width.
  // Margins are not included; the caller adds them.
  render_blocks(fonts, ctx, cell.blocks, fills, nullptr, 0, 0, 1, kMaxF32);
  return std::max(ink_right(fills, true), 0.0f);
}

// Keeps the sub-paths (runs of segments ending with a close, and the trailing run) that begin
// above `bottom`; gives whether anything was dropped.
bool clip_below(Fill& f, float bottom) {
  // y grows downwards, so the smallest y of a sub-path is its top. A sub-path is kept or dropped
  // whole: with bottom at 100, one spanning 95 to 110 stays and still reaches past the line, while
  // one starting at 100 goes.
  std::vector<Seg> kept;
  kept.reserve(f.segs.size());
  bool dropped = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i < f.segs.size(); ++i) {
    // Kind 4 closes a sub-path. The last segment ends one too, so an unclosed tail is judged like
    // the rest.
    if (f.segs[i].kind != 4 && i + 1 != f.segs.size()) continue;
    float top = std::numeric_limits<float>::infinity();
    for (std::size_t k = start; k <= i; ++k) {
      const Seg& s = f.segs[k];
      for (int p = 0; p < seg_points(s.kind); ++p) top = std::min(top, s.pts[2 * p + 1]);
    }
    if (top < bottom) kept.insert(kept.end(), f.segs.begin() + start, f.segs.begin() + i + 1);
    else dropped = true;
    start = i + 1;
  }
  f.segs = std::move(kept);
  return dropped;
}

// One laid-out cell of the current row.
struct CellOut {
  // Filled in the first pass of layout_row, while the row height is unknown, and read in the
  // second. The box range indexes the content's entries in the hit collector, so they can be
  // shifted together with the fills. `turned` is how far turned text runs along its line, which
  // becomes its vertical extent after the quarter turn.
  const Cell* cell = nullptr;
  std::vector<Fill> fills;
  std::size_t box_begin = 0, box_end = 0;
  std::uint64_t para = 0;
  float turned = 0;
  float content_x = 0, content_y = 0;
  float x = 0, width = 0;
  float margin_top = 0, margin_bottom = 0;
  float content_h = 0;
};

// A merged cell whose alignment is settled once the heights of the rows below are known.
struct MergedCell {
  // Indexes rather than pointers, because the shared lists reallocate as later rows are added.
  // They hold as long as entries are only appended, which is why finish() uses them before it
  // inserts the backgrounds.
  std::size_t fill_begin = 0, fill_end = 0;
  std::size_t row = 0;
  float x = 0;
  // The shift already given within the first row; finish() adds only the difference to the final
  // one.
  float applied = 0;
  float content_h = 0;
  float margins = 0;
  std::uint8_t valign = 0;
  std::size_t box_begin = 0, box_end = 0;
};

struct CellPos {
  float x = 0, w = 0;
};

bool has_any_border(const Cell& c) {
  return c.border_top || c.border_left || c.border_bottom || c.border_right || c.diag_down || c.diag_up;
}

// A band of thickness t along the line (ax, ay) → (bx, by), offset ±t/2 along (ox, oy).
Fill diagonal_band(float ax, float ay, float bx, float by, float ox, float oy, float t, Rgba color) {
  // (ox, oy) has to be perpendicular to the line and of length 1, or the band is not t thick. The
  // four corners go round the band and the last segment closes it.
  Fill f;
  const float hx = t / 2 * ox, hy = t / 2 * oy;
  f.segs.push_back(Seg{0, {ax + hx, ay + hy, 0, 0, 0, 0}});
  f.segs.push_back(Seg{1, {bx + hx, by + hy, 0, 0, 0, 0}});
  f.segs.push_back(Seg{1, {bx - hx, by - hy, 0, 0, 0, 0}});
  f.segs.push_back(Seg{1, {ax - hx, ay - hy, 0, 0, 0, 0}});
  f.segs.push_back(Seg{4, {}});
  f.color = color;
  return f;
}

}  // namespace

std::vector<float> fixed_grid_cols(const std::vector<std::vector<Cell>>& rows, const std::vector<float>& grid,
                                   float avail) {
  if (!grid.empty()) {
    std::vector<float> out = grid;
    const float sum = sum_of(grid);
    // A grid somewhat wider than the column is kept (the table overflows); a much wider one is
    // scaled to fill the column exactly.
    if (sum > 1.25f * avail && sum > 0) {
      // With 400 available, a grid of 480 is kept as it is, while one of 600 has its columns
      // multiplied by 2/3. The test for a positive sum keeps the division valid when `avail` is
      // zero or negative.
      for (float& w : out) w *= avail / sum;
    }
    return out;
  }
  // Starting from 1 avoids a division by zero for a table without cells.
  std::size_t n = 1;
  for (const auto& row : rows) n = std::max(n, row.size());
  return std::vector<float>(n, avail / static_cast<float>(n));
}

// Works in three steps: the minimum of each column from the cells that span one column, then
// raises for the cells that span several, then either a repair of the stored grid or a share-out
// of `avail`. Every cell within the column count is laid out once here just to be measured.
std::vector<float> autofit_table_cols(const Table& table, float avail) {
  std::uint64_t widest = 0;
  for (const auto& row : table.rows) {
    std::uint64_t sum = 0;
    for (const Cell& cell : row) sum = add_sat(sum, cell.columns());
    widest = std::max(widest, sum);
  }
  // The cap binds the spans alone; a stored grid with more columns still sets the count. At least
  // one column always remains.
  const std::size_t n = std::max<std::size_t>(
      {table.col_widths.size(), static_cast<std::size_t>(std::min(widest, kMaxSpanCols)), 1});

  const FontContext fonts = font_context();
  std::vector<float> m(n, 0.0f);
  struct Spanning {
    std::size_t c, s;
    float need;
  };
  std::vector<Spanning> spanning;
  for (const auto& row : table.rows) {
    std::size_t c = 0;
    for (const Cell& cell : row) {
      if (c >= n) break;
      // A span reaching past the last column is cut to the columns left, so the loops over m stay
      // in range.
      const std::size_t s = static_cast<std::size_t>(std::min<std::uint64_t>(cell.columns(), n - c));
      // The table's own margin, not the cell's: the grid is shared by every row.
      const float need = cell_need(fonts, cell) + 2 * table.cell_margin_h;
      if (s == 1) m[c] = std::max(m[c], need);
      else spanning.push_back({c, s, need});
      c += s;
    }
  }
  // Spanning cells wait until the single-column minimums are complete, or they would raise columns
  // that a later row widens anyway. What is missing is split evenly: columns of 30 and 50 under a
  // cell needing 100 become 40 and 60. A later span sees the raises of the earlier ones.
  for (const Spanning& sp : spanning) {
    float sum = 0;
    for (std::size_t k = sp.c; k < sp.c + sp.s; ++k) sum += m[k];
    if (sum < sp.need) {
      const float add = (sp.need - sum) / static_cast<float>(sp.s);
      for (std::size_t k = sp.c; k < sp.c + sp.s; ++k) m[k] += add;
    }
  }

  const std::vector<float>& grid = table.col_widths;
  // The stored grid counts only if it has one width per column and is not practically zero.
  if (grid.size() == n && sum_of(grid) > 1.0f) {
    float deficit = 0;
    for (std::size_t k = 0; k < n; ++k) deficit += std::max(m[k] - grid[k], 0.0f);
    // Shortfalls of half a unit or less in total leave the grid untouched. The negated test also
    // returns the grid when the deficit is not a number.
    if (!(deficit > 0.5f)) return grid;
    // The stored grid is repaired: narrow columns are raised to their minimum, and the others
    // give the difference back in proportion to their slack.
    float slack = 0;
    for (std::size_t k = 0; k < n; ++k) slack += std::max(grid[k] - m[k], 0.0f);
    std::vector<float> out = grid;
    for (std::size_t k = 0; k < n; ++k) {
      if (out[k] < m[k]) out[k] = m[k];
    }
    if (slack > 0.5f) {
      // Grid 100, 200, 100 with minimums 150, 120, 80 has a deficit of 50 and a slack of 80 + 20.
      // The columns become 150, 200 - 40 = 160 and 100 - 10 = 90, and the sum stays 400. Capping
      // at the slack keeps the givers at or above their minimum; a larger deficit makes the table
      // wider instead.
      const float give = std::min(deficit, slack);
      for (std::size_t k = 0; k < n; ++k) {
        const float g = grid[k] - m[k];
        if (g > 0) out[k] -= give * g / slack;
      }
    }
    zaza::base::trace("DBG_TBL", "autofit-repair avail={} stored={} min={} => {} (deficit={} slack={})", avail,
                      as_ints(grid), as_ints(m), as_ints(out), deficit, slack);
    return out;
  }
  // Minimums of 30 and 50 in 400 give 150 and 250. The same scaling shrinks columns below their
  // minimum when together they exceed `avail`. The floor of 1 avoids dividing by zero.
  const float total = std::max(sum_of(m), 1.0f);
  std::vector<float> out(n);
  for (std::size_t k = 0; k < n; ++k) out[k] = avail * m[k] / total;
  return out;
}

// The fonts, context and table are held by reference as well, so they too must outlive the layout.
// `under` and `borders` collect while rows are laid out and reach `fills` in finish();
// `fills_start` marks where the backgrounds go in.
struct TableLayout::State {
  const FontContext& fonts;
  LayoutContext& ctx;
  const Table& table;
  std::vector<Fill>& fills;
  HitCollector* hits;
  float limit;
  std::size_t fills_start;
  std::vector<float> cols;
  float sum = 0;
  float x0 = 0;
  // Cell boxes of every row, from the grid.
  std::vector<std::vector<CellPos>> pos;
  // Heights of the rows laid out so far (NaN for the others).
  std::vector<float> heights;
  std::vector<Fill> under;
  std::vector<Fill> borders;
  std::vector<MergedCell> merged;

  State(const FontContext& f, LayoutContext& c, const Table& t, std::vector<Fill>& out, HitCollector* h, float lim)
      : fonts(f), ctx(c), table(t), fills(out), hits(h), limit(lim), fills_start(out.size()) {}

  // The cell of row r whose left edge lies within `tol` of x.
  const Cell* cell_at(std::size_t r, float x, float tol) const {
    // Cells of two rows are matched by left edge, not by index, because different spans shift the
    // indexes between rows.
    for (std::size_t j = 0; j < pos[r].size(); ++j) {
      if (std::fabs(pos[r][j].x - x) <= tol) return &table.rows[r][j];
    }
    return nullptr;
  }

  void paint_under(const CellOut& o, float row_top, float v);
  void paint_borders(const std::vector<CellOut>& outs, std::size_t row, float row_top, float vis_bottom, float v);
};

TableLayout::TableLayout(const FontContext& fonts, LayoutContext& ctx, const Table& table, std::vector<Fill>& fills,
                         HitCollector* hits, float x, float width, float limit)
    : s_(std::make_unique<State>(fonts, ctx, table, fills, hits, limit)) {
  State& s = *s_;
  // Content-driven widths leave room for the indent, with at least 16 to share; a fixed grid is
  // measured against the full width.
  s.cols = table.autofit ? autofit_table_cols(table, std::max(width - table.indent, 16.0f))
                         : fixed_grid_cols(table.rows, table.col_widths, width);
  s.sum = sum_of(s.cols);
  zaza::base::trace("DBG_TBL", "tbl cols={} rows={} sum={} width={}", s.cols.size(), table.rows.size(), s.sum, width);
  float offset = table.indent;
  // Right and centred alignment replace the indent. A table wider than the column starts at the
  // column's left edge rather than before it.
  if (table.align == 2 || table.align == 5) offset = std::max(width - s.sum, 0.0f);
  else if (table.align == 1) offset = std::max((width - s.sum) / 2, 0.0f);
  s.x0 = x + offset;

  const std::size_t n = s.cols.size();
  s.pos.resize(table.rows.size());
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    std::uint64_t c = 0;
    float acc = 0;  // the widths of columns 0 to min(c, n) - 1, added in order
    for (const Cell& cell : table.rows[r]) {
      const std::uint64_t end = add_sat(c, cell.columns());
      // Only the columns that exist count, so a span past the grid costs nothing.
      float w = 0, next = acc;
      // With 3 columns, a cell at column 2 that claims a billion columns runs this loop once.
      // `next` adds the widths one by one from the row's start, so a given column edge gets the
      // same float value however the cells before it are grouped; adding `w` as a block could
      // round differently and blur the matching in cell_at().
      for (std::uint64_t k = std::min<std::uint64_t>(c, n); k < std::min<std::uint64_t>(end, n); ++k) {
        w += s.cols[k];
        next += s.cols[k];
      }
      s.pos[r].push_back({s.x0 + acc, w});
      acc = next;
      c = end;
    }
  }
  // The mark for rows not laid out yet; finish() stops its summing at the first one.
  s.heights.assign(table.rows.size(), std::numeric_limits<float>::quiet_NaN());
}

TableLayout::~TableLayout() = default;

const std::vector<float>& TableLayout::cols() const { return s_->cols; }
float TableLayout::left() const { return s_->x0; }

// The first loop lays the cells out at the top of the row and finds the content height; the
// second, with the height known, paints and places them. Backgrounds and borders go to the
// held-back lists, so finish() is still needed afterwards. A row index out of range gives 0 and
// draws nothing.
float TableLayout::layout_row(std::size_t row, float row_top) {
  State& s = *s_;
  const Table& t = s.table;
  if (row >= t.rows.size()) return 0;
  const auto& cells = t.rows[row];
  // The share of the top border by which content is pushed down; a row that is not exact gets the
  // remaining 1 - f of its widest border as extra height. With the default and a border of 2, the
  // content sits 1 lower and the row grows by 1.
  const float f = zaza::base::env_f32("ZAZA_CELLOFF", 0.5f);
  const float spec = row < t.row_heights.size() ? t.row_heights[row] : 0.0f;

  float content = 0;
  std::vector<CellOut> outs(cells.size());
  for (std::size_t j = 0; j < cells.size(); ++j) {
    const Cell& cell = cells[j];
    CellOut& o = outs[j];
    o.cell = &cell;
    o.x = s.pos[row][j].x;
    o.width = s.pos[row][j].w;
    const float mh = cell.margin_h.value_or(t.cell_margin_h);
    o.margin_top = cell.margin_top.value_or(t.cell_margin_top);
    o.margin_bottom = cell.margin_bottom.value_or(t.cell_margin_bottom);
    const float top_bw = cell.border_top ? cell.border_top->width : t.has_borders ? t.border_width : 0.0f;
    float cw = 0, lim = s.limit;
    if (cell.text_dir == 0) {
      // At least 8 wide, so margins larger than the cell cannot give a zero or negative line
      // width.
      cw = std::max(o.width - 2 * mh, 8.0f);
    } else {
      // Turned text runs along the row's height; without one the line is not broken.
      cw = spec > o.margin_top + o.margin_bottom + 8 ? spec - o.margin_top - o.margin_bottom : 20000.0f;
      // Before the turn, y in this layout runs across the cell, not down the page, so the page
      // limit must not cut it.
      lim = kMaxF32;
    }
    o.content_x = o.x + mh;
    o.content_y = row_top + f * top_bw + o.margin_top;
    // Taken before the blocks are laid out, so the range covers just the boxes this cell adds.
    if (s.hits) {
      o.box_begin = s.hits->boxes.size();
      o.para = s.hits->para;
    }
    // A turned cell's extent is measured from its drawing.
    std::optional<DrawingScope> turned_drawn;
    std::optional<TableDrawingScope> turned_tables_drawn;
    if (cell.text_dir != 0) {
      turned_drawn.emplace(true);
      turned_tables_drawn.emplace(true);
    }
    const auto [used, pending] =
        render_blocks(s.fonts, s.ctx, cell.blocks, o.fills, s.hits, o.content_x, o.content_y, cw, lim);
    if (s.hits) o.box_end = s.hits->boxes.size();
    o.content_h = used + pending;
    // An empty cell yields minus infinity here, which the clamp turns into 0. Pictures do not
    // count towards this extent.
    if (cell.text_dir != 0) o.turned = std::max(ink_right(o.fills, false) - o.content_x, 0.0f);
    // Cells of a vertical merge, first or continuing, do not raise the row: their content may use
    // the height of several rows.
    if (cell.vmerge == 0) {
      content = std::max(content, o.margin_top + (cell.text_dir != 0 ? o.turned : used + pending) + o.margin_bottom);
    }
    zaza::base::trace("DBG_TBL", "  cell blocks={} ch={:.1f} trailing={:.1f}", cell.blocks.size(), used, pending);
  }

  float height = 0;
  // An exact height holds even when the content is taller; without a stored value the row follows
  // its content. In other rows the stored height is a minimum: content 30, stored 20 and a border
  // of 2 give 30 + 1 = 31 at the default f.
  if (t.exact_rows) {
    height = spec > 0 ? spec : std::max(content, kMinRowH);
  } else {
    float bw = t.has_borders ? t.border_width : 0.0f;
    for (const Cell& cell : cells) {
      if (cell.border_top) bw = std::max(bw, cell.border_top->width);
      if (cell.border_bottom) bw = std::max(bw, cell.border_bottom->width);
    }
    height = std::max({content, kMinRowH, spec}) + (1 - f) * bw;
  }
  if (height > 100 && height < 130) {
    zaza::base::trace("DBG_ROW", "ROW h={:.1f} cells={} borders={} bw={:.1f} fixed={}", height, cells.size(),
                      t.has_borders, t.border_width, t.exact_rows);
  }
  // Shading and borders stop at the limit, while alignment and the returned height use the full
  // row.
  const float vis_bottom = std::min(row_top + height, s.limit);
  const float v = vis_bottom - row_top;

  for (CellOut& o : outs) {
    const Cell& cell = *o.cell;
    s.paint_under(o, row_top, v);

    float applied = 0;
    if (cell.text_dir != 0) {
      // The content box is centred in the cell, then turned a quarter per step about the centre.
      const float cx = o.x + o.width / 2, cy = row_top + height / 2;
      // `turned` is the text's length and `content_h` its thickness, still unturned here. Their
      // centre has to reach the cell's centre first, because the rotation is about that point.
      move_fills(o.fills, cx - (o.content_x + o.turned / 2), cy - (o.content_y + o.content_h / 2));
      rotate_fills_about(o.fills, cx, cy, static_cast<float>(cell.text_dir) * 90.0f);
    } else if (cell.valign == 1 || cell.valign == 2) {
      // Height 60, margins 10 and content 30 leave 20 free: centred content moves down 10,
      // bottom-aligned content 20. Content too tall for the row stays at the top, since the shift
      // is never negative.
      const float free = height - o.margin_top - o.margin_bottom - o.content_h;
      applied = cell.valign == 1 ? std::max(free / 2, 0.0f) : std::max(free, 0.0f);
      if (applied != 0) {
        move_fills(o.fills, 0, applied);
        if (s.hits) {
          // The hit boxes move with the drawing, or they would no longer lie over the text.
          for (std::size_t b = o.box_begin; b < o.box_end; ++b) s.hits->boxes[b].y += applied;
        }
      }
    }

    // For the first cell of a merge, the rows below are not laid out yet, so their stored heights
    // stand in. This value decides clipping only; finish() aligns with the real heights.
    float effective = height;
    if (cell.vmerge == 1) {
      for (std::size_t r = row + 1; r < t.rows.size(); ++r) {
        const Cell* below = s.cell_at(r, o.x, 0.5f);
        if (!below || below->vmerge != 2) break;
        effective += r < t.row_heights.size() ? t.row_heights[r] : 0.0f;
      }
    }
    // Content much taller than an exact row is cut: what starts below the row is dropped.
    if (t.exact_rows && effective > 0 && o.content_h > 1.4f * effective) {
      const float bottom = row_top + effective;
      for (Fill& fill : o.fills) {
        // Glyph records would point at segments that are gone.
        if (clip_below(fill, bottom)) fill.glyphs.clear();
      }
      // A picture may have no segments, so an empty path alone is no reason to remove a fill.
      std::erase_if(o.fills, [](const Fill& fill) { return fill.segs.empty() && !fill.image; });
    }
    // The cell's own rotation comes after alignment and clipping, which both rely on upright
    // coordinates.
    if (std::fabs(cell.rotation) > 0.25f) {
      rotate_fills_about(o.fills, o.x + o.width / 2, row_top + height / 2, cell.rotation);
    }

    const std::size_t begin = s.fills.size();
    std::move(o.fills.begin(), o.fills.end(), std::back_inserter(s.fills));
    // Top-aligned cells are left out: their content stays put however tall the merge gets.
    if (cell.vmerge == 1 && cell.valign != 0) {
      s.merged.push_back({begin, s.fills.size(), row, o.x, applied, o.content_h, o.margin_top + o.margin_bottom,
                          cell.valign, o.box_begin, o.box_end});
    }
  }
  s.heights[row] = height;

  if (s.hits) {
    // Added after the content ranges were recorded, so the realignment in finish() does not move
    // these boxes. Continuing cells of a merge get none.
    for (const CellOut& o : outs) {
      if (o.cell->vmerge == 2) continue;
      s.hits->boxes.push_back({kObj + "tc", s.hits->page, o.para, 0, 0, o.x, row_top, o.width, height});
    }
  }
  s.paint_borders(outs, row, row_top, vis_bottom, v);
  return height;
}

// Pushes shading, then the bar, then the icon, so a later one covers an earlier one. `v` is the
// visible height, so nothing here is sized past the limit.
void TableLayout::State::paint_under(const CellOut& o, float row_top, float v) {
  const Cell& cell = *o.cell;
  if (cell.shading) under.push_back(rect_fill(o.x, row_top, o.width, v, opaque(*cell.shading), false));
  if (cell.data_bar && v - 3 > 0.5f) {
    const float frac = zaza::base::clamp_lo_hi(cell.data_bar->first, 0.0f, 1.0f);
    // The bar keeps 1.5 clear on each side: a fraction of 0.4 in a cell 103 wide gives a bar of
    // 40. Fractions outside 0 to 1 are clamped, and slivers are skipped.
    const float bar = frac * (o.width - 3);
    if (bar > 0.5f) under.push_back(rect_fill(o.x + 1.5f, row_top + 1.5f, bar, v - 3, opaque(cell.data_bar->second), false));
  }
  if (cell.icon) {
    // The icon is a square of side a: a visible height of 24 in a cell 100 wide gives 20, with 2
    // left above and below. Narrow cells shrink it further, and at 3 or less it is dropped.
    const float a = std::min(zaza::base::clamp_lo_hi(v - 4, 4.0f, 40.625f), o.width - 4);
    if (a > 3) {
      const float l = o.x + 3, tp = row_top + (v - a) / 2;
      Fill f;
      f.color = opaque(cell.icon->second);
      auto pt = [&](std::uint32_t kind, float px, float py) { f.segs.push_back(Seg{kind, {px, py, 0, 0, 0, 0}}); };
      switch (cell.icon->first) {
        case 1:  // up
          pt(0, l + a / 2, tp);
          pt(1, l + a, tp + a);
          pt(1, l, tp + a);
          f.segs.push_back(Seg{4, {}});
          break;
        case 2:  // down
          pt(0, l, tp);
          pt(1, l + a, tp);
          pt(1, l + a / 2, tp + a);
          f.segs.push_back(Seg{4, {}});
          break;
        case 3:  // level
          pt(0, l, tp + 0.35f * a);
          pt(1, l + a, tp + 0.35f * a);
          pt(1, l + a, tp + 0.65f * a);
          pt(1, l, tp + 0.65f * a);
          f.segs.push_back(Seg{4, {}});
          break;
        default: {
          // Other codes draw a disc, approximated by 16 corners; the first one starts the path and
          // the rest are lines.
          const float cx = l + a / 2, cy = tp + a / 2, r = a / 2;
          for (int k = 0; k < 16; ++k) {
            const double ang = k * 2 * 3.14159265358979323846 / 16;
            pt(k == 0 ? 0 : 1, cx + r * static_cast<float>(std::cos(ang)), cy + r * static_cast<float>(std::sin(ang)));
          }
          f.segs.push_back(Seg{4, {}});
        }
      }
      under.push_back(std::move(f));
    }
  }
}

// A row without cell borders gets the table's plain grid as one fill. As soon as one cell has a
// border or diagonal, the row is drawn cell by cell, and cells without side borders fall back to
// the plain grid on their own.
void TableLayout::State::paint_borders(const std::vector<CellOut>& outs, std::size_t row, float row_top,
                                       float vis_bottom, float v) {
  const bool last = row + 1 == table.rows.size();
  const bool any = std::any_of(outs.begin(), outs.end(), [](const CellOut& o) { return has_any_border(*o.cell); });
  if (!any) {
    if (!table.has_borders) return;
    Fill f;
    f.color = kBlack;
    f.is_rule = true;
    for (const CellOut& o : outs) {
      // A continuing merged cell gets no top rule, or a line would cross the merge.
      if (o.cell->vmerge != 2) append_rect(f.segs, o.x, row_top, o.width, 1);
    }
    // Other rows need no bottom rule, as the next row's top rule falls there. Likewise the left
    // rules separate neighbours, and just the table's right edge is added.
    if (last) append_rect(f.segs, x0, vis_bottom, sum, 1);
    for (const CellOut& o : outs) append_rect(f.segs, o.x, row_top, 1, v);
    append_rect(f.segs, x0 + sum, row_top, 1, v);
    borders.push_back(std::move(f));
    return;
  }
  const bool inside = zaza::base::env_text("BB") == "inside";
  for (const CellOut& o : outs) {
    const Cell& c = *o.cell;
    const float x = o.x, w = o.width;
    // Scales the perpendicular to length 1: a cell 40 by 30 gives 50 and the offset (-0.6, 0.8)
    // for the falling diagonal. The floor avoids dividing by zero in an empty cell.
    const float len = std::max(std::sqrt(w * w + v * v), 0.01f);
    if (c.diag_down) {
      borders.push_back(diagonal_band(x, row_top, x + w, vis_bottom, -v / len, w / len,
                                      std::max(c.diag_down->width, 0.75f), opaque(c.diag_down->color)));
    }
    if (c.diag_up) {
      borders.push_back(diagonal_band(x, vis_bottom, x + w, row_top, v / len, w / len,
                                      std::max(c.diag_up->width, 0.75f), opaque(c.diag_up->color)));
    }
    // Reached also by cells with diagonals alone, which thus get both. The right edge is drawn
    // here because the neighbour may not draw its left one.
    if (table.has_borders && !c.border_top && !c.border_left && !c.border_bottom && !c.border_right) {
      Fill f;
      f.color = kBlack;
      f.is_rule = true;
      if (c.vmerge != 2) append_rect(f.segs, x, row_top, w, 1);
      if (last) append_rect(f.segs, x, vis_bottom, w, 1);
      append_rect(f.segs, x, row_top, 1, v);
      append_rect(f.segs, x + w, row_top, 1, v);
      borders.push_back(std::move(f));
      continue;
    }
    if (c.border_top && c.vmerge != 2) {
      borders.push_back(rect_fill(x, row_top, w, c.border_top->width, opaque(c.border_top->color), true));
    }
    if (c.border_bottom) {
      const float bw = c.border_bottom->width;
      // Centred on the row's bottom line, or wholly inside the row.
      borders.push_back(rect_fill(x, vis_bottom - (inside ? bw : bw / 2), w, bw, opaque(c.border_bottom->color), true));
    }
    if (c.border_left) borders.push_back(rect_fill(x, row_top, c.border_left->width, v, opaque(c.border_left->color), true));
    if (c.border_right) {
      // Left and right borders lie wholly inside the cell, so neighbours' borders sit side by side
      // instead of overlapping.
      const float bw = c.border_right->width;
      borders.push_back(rect_fill(x + w - bw, row_top, bw, v, opaque(c.border_right->color), true));
    }
  }
}

// Realigning has to come first: the stored fill ranges are positions in the list before the
// backgrounds are inserted. The collected lists are emptied, so a second call adds nothing.
void TableLayout::finish() {
  State& s = *s_;
  const Table& t = s.table;
  for (const MergedCell& m : s.merged) {
    float total = s.heights[m.row];
    // Stops at a row that was not laid out, so a table cut off at the limit aligns its merged
    // cells within the rows that exist.
    for (std::size_t r = m.row + 1; r < t.rows.size() && !std::isnan(s.heights[r]); ++r) {
      const Cell* below = s.cell_at(r, m.x, 1.0f);
      if (!below || below->vmerge != 2) break;
      total += s.heights[r];
    }
    // Without real extra height the alignment done in layout_row already holds.
    if (!(total > s.heights[m.row] + 0.5f)) continue;
    const float free = total - m.margins - m.content_h;
    float target = 0;
    if (m.valign == 1) target = std::max(free / 2, 0.0f);
    else if (m.valign == 2) target = std::max(free, 0.0f);
    // First row 40, merge 100, margins 10, content 20, centred: 5 was applied, the target is 35,
    // so the content moves by 30.
    const float d = target - m.applied;
    if (!(std::fabs(d) > 0.5f)) continue;
    move_fills(s.fills, m.fill_begin, m.fill_end, 0, d);
    if (s.hits) {
      for (std::size_t b = m.box_begin; b < m.box_end && b < s.hits->boxes.size(); ++b) s.hits->boxes[b].y += d;
    }
  }
  s.merged.clear();
  // Cell backgrounds go under everything the table drew.
  s.fills.insert(s.fills.begin() + static_cast<std::ptrdiff_t>(std::min(s.fills_start, s.fills.size())),
                 std::make_move_iterator(s.under.begin()), std::make_move_iterator(s.under.end()));
  s.under.clear();
  std::move(s.borders.begin(), s.borders.end(), std::back_inserter(s.fills));
  s.borders.clear();
}

float layout_table(const FontContext& fonts, LayoutContext& ctx, const Table& table, std::vector<Fill>& fills,
                   HitCollector* hits, float x, float y, float width, float limit) {
  TableLayout tl(fonts, ctx, table, fills, hits, x, width, limit);
  float height = 0;
  // From y = 100 with a limit of 150 and rows of 30, the tops 100 and 130 are laid out and 160
  // ends the loop. finish() still runs, so the rows that were laid out get their backgrounds and
  // borders.
  for (std::size_t i = 0; i < table.rows.size(); ++i) {
    const float row_top = y + height;
    if (limit < row_top) break;
    height += tl.layout_row(i, row_top);
  }
  tl.finish();
  if (table.has_borders) height += zaza::base::env_f32("ZAZA_TBLBOT", 1.0f) * table.border_width;
  return height;
}

}  // namespace dadedi_zod
