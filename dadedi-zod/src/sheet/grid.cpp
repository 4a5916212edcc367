// Grid metrics and cell maps of one render; see grid.hpp.
#include "sheet/grid.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "calc/calc_fns.hpp"
#include "layout/flow.hpp"
#include "layout/fonts.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::sheet {

namespace wb = zaza::workbook;

namespace {

// Merged cells listed one by one, over all ranges of a render; a range beyond it is kept as a
// rectangle and tested directly, and beyond kMaxBigMerges such ranges (which can only overlap
// others) the rest are ignored.
constexpr std::uint64_t kMergeCellBudget = 4'000'000;
constexpr std::size_t kMaxBigMerges = 1024;
// A text spills over at most this many columns: bounds the walk of a very long text.
constexpr std::uint32_t kMaxSpillColumns = 512;

std::string_view trim(std::string_view s) { return calc::trim_ws(s); }

}  // namespace

Grid::Grid(const wb::Workbook& b, const wb::Sheet& s, std::uint32_t mc, std::uint32_t mr)
    : book(b), sh(s), max_col(mc), max_row(mr) {
  float ps = 1.0f;
  // A scale of 0 counts as absent and leaves 1.0; 85 gives 0.85, and the clamp keeps the factor
  // between 0.1 and 4.
  if (sh.page_setup.scale && *sh.page_setup.scale != 0) {
    ps = zaza::base::clamp_lo_hi(static_cast<float>(*sh.page_setup.scale) / 100.0f, 0.1f, 4.0f);
  }
  page_scale = ps;
  // Every size below is multiplied by this factor. For row heights, points × 96/72 × 3.125 equals
  // the points × 300/72 that auto_height uses for font sizes, so the two must change together.
  scale = page_scale * 3.125f;
  vpad = zaza::base::env_f32("ZAZA_SHEET_VPAD", 0.38f) * scale;
  // The environment value wins if it parses. A width stated by the sheet is raised to at least
  // 10.83, while a sheet that states none gets the smaller 8.43.
  if (auto v = zaza::base::env_text("ZAZA_SHEET_DEFCOL"); v && zaza::base::parse_f64(*v)) {
    def_col_chars = *zaza::base::parse_f64(*v);
  } else if (sh.default_col_width && *sh.default_col_width > 0) {
    def_col_chars = std::max(*sh.default_col_width, 10.83);
  } else {
    def_col_chars = 8.43;
  }

  // Merged ranges, clamped to the grid a render can ask for (the used range, or the empty
  // default): cells beyond it are never painted, so listing them is only work.
  const std::uint32_t lim_c = std::max<std::uint32_t>(max_col, 26);
  const std::uint32_t lim_r = std::max<std::uint32_t>(max_row, 100);
  std::uint64_t budget = kMergeCellBudget;
  for (const std::string& text : sh.merges) {
    auto rg = parse_a1_range(text);
    if (!rg) continue;
    // A range written end first denotes the same cells.
    MergeRect m{std::min(rg->first.first, rg->second.first), std::min(rg->first.second, rg->second.second),
                std::max(rg->first.first, rg->second.first), std::max(rg->first.second, rg->second.second)};
    // Ranges wholly outside the grid must go before the ends are cut: cutting c1 to 26 for a range
    // that starts at column 30 would leave c1 below c0, and the unsigned area in add_merge would
    // wrap.
    if (m.c0 > lim_c || m.r0 > lim_r) continue;
    m.c1 = std::min(m.c1, lim_c);
    m.r1 = std::min(m.r1, lim_r);
    add_merge(m, budget);
  }
  for (const wb::Comment& c : sh.comments) comments_.insert(key(c.col, c.row));
  // Takes the corners in either order. Only the upper ends are cut to the grid, so a range
  // starting beyond it runs no loop. The size check bounds the set over all validations and the
  // filter together.
  auto mark_range = [&](std::uint32_t ca, std::uint32_t ra, std::uint32_t cb, std::uint32_t rb) {
    const std::uint32_t cl = std::min(ca, cb), ch = std::min(std::max(ca, cb), lim_c);
    const std::uint32_t rl = std::min(ra, rb), rh = std::min(std::max(ra, rb), lim_r);
    for (std::uint32_t r = rl; r <= rh; ++r)
      for (std::uint32_t c = cl; c <= ch; ++c) {
        if (dropdown_.size() >= kMergeCellBudget) return;
        dropdown_.insert(key(c, r));
      }
  };
  for (const wb::DataValidation& dv : sh.validations) {
    if (dv.type != "list") continue;
    std::size_t i = 0;
    const std::string_view list = dv.sqref;
    // The list is separated by spaces: "A1:A3 C5" is cut at index 5 and then read on from 6. An
    // empty piece between two spaces fails to parse and is skipped.
    while (i < list.size()) {
      std::size_t sp = list.find(' ', i);
      if (sp == std::string_view::npos) sp = list.size();
      if (auto rg = parse_a1_range(list.substr(i, sp - i))) {
        mark_range(rg->first.first, rg->first.second, rg->second.first, rg->second.second);
      }
      i = sp + 1;
    }
  }
  if (sh.auto_filter) {
    if (auto rg = parse_a1_range(*sh.auto_filter)) {
      // The first row is passed as both row ends, so only the header row of the filter is marked,
      // not the data below it.
      mark_range(rg->first.first, rg->first.second, rg->second.first, rg->first.second);
    }
  }
  // Only in the frozen states are the splits counts of columns and rows; otherwise they are
  // distances and would give a wrong freeze.
  if (sh.pane && (sh.pane->state == "frozen" || sh.pane->state == "frozenSplit")) {
    freeze = std::pair{zaza::base::to_int_sat<std::uint32_t>(sh.pane->x_split),
                       zaza::base::to_int_sat<std::uint32_t>(sh.pane->y_split)};
  }
  def_row_pt = zaza::base::env_f32("ZAZA_SHEET_DEFROW", 14.0f);

  // Column widths by the first record that covers each column: records are filled in order and
  // a filled column is skipped by a jump table, so overlapping records cost no more than one.
  const std::uint32_t ncols = std::max<std::uint32_t>(lim_c, 1);
  // Slot ncols + 1 is never filled, so it always points to itself and gives find a place to stop
  // once all columns up to ncols are taken.
  std::vector<const wb::ColRecord*> rec(ncols + 2, nullptr);
  std::vector<std::uint32_t> next(ncols + 2);
  for (std::uint32_t c = 0; c < next.size(); ++c) next[c] = c;
  // Returns the first unfilled column at or after c and shortens the path it walked. After a
  // record for columns 1 to 3, find(1) follows 2 and 3 to 4, then points 1 and 2 straight at 4.
  auto find = [&](std::uint32_t c) {
    std::uint32_t root = c;
    while (next[root] != root) root = next[root];
    while (next[c] != root) {
      std::uint32_t n = next[c];
      next[c] = root;
      c = n;
    }
    return root;
  };
  for (const wb::ColRecord& cr : sh.cols) {
    // Also keeps the index handed to find inside the table.
    if (cr.min > ncols) continue;
    const std::uint32_t hi = std::min(cr.max, ncols);
    // With columns 1 to 3 taken, a record for 2 to 5 starts at 4 and fills only 4 and 5, so the
    // earlier record keeps its columns.
    for (std::uint32_t c = find(cr.min); c <= hi; c = find(c)) {
      rec[c] = &cr;
      next[c] = c + 1;
    }
  }
  widths_.assign(ncols + 1, 0.0f);
  for (std::uint32_t c = 1; c <= ncols; ++c) {
    const wb::ColRecord* cr = rec[c];
    // Hidden columns keep the 0 from assign.
    if (cr && cr->hidden) continue;
    const double w = cr && cr->width > 0 ? cr->width : def_col_chars;
    // Adding 16/256 of a character is half a pixel at 8 pixels each, so trunc rounds to the
    // nearest pixel: 8.43 gives 67.94 and then 67. col_width repeats this formula for columns
    // beyond the table.
    const double px = std::trunc(((w * 256 + 16) / 256) * 8);
    widths_[c] = static_cast<float>(px) * scale;
  }
}

// Files each cell of a range under one of three roles. For B2:C3, B2 is the anchor, B3 a lower row
// of the first column, and C2 and C3 are covered. The maps hold indexes because merges_ may
// reallocate while it grows; the lookups return pointers into it, which a later add_merge could
// invalidate.
void Grid::add_merge(MergeRect m, std::uint64_t& budget) {
  const std::uint32_t index = static_cast<std::uint32_t>(merges_.size());
  merges_.push_back(m);
  const std::uint64_t area = static_cast<std::uint64_t>(m.c1 - m.c0 + 1) * (m.r1 - m.r0 + 1);
  // An oversized range leaves the budget untouched, so smaller ranges after it can still be
  // listed.
  if (area > budget) {
    if (big_.size() < kMaxBigMerges) big_.push_back(index);
    return;
  }
  budget -= area;
  anchors_[key(m.c0, m.r0)] = index;
  for (std::uint32_t r = m.r0; r <= m.r1; ++r) {
    for (std::uint32_t c = m.c0; c <= m.c1; ++c) {
      if (c == m.c0 && r == m.r0) continue;
      if (c == m.c0) lower_rows_[key(c, r)] = index;
      else merge_covered_[key(c, r)] = index;
    }
  }
}

// Like the other two lookups, asks the map first, so a listed range wins over a big one; among big
// ranges the earliest wins.
const MergeRect* Grid::anchor_at(std::uint32_t c, std::uint32_t r) const {
  if (auto it = anchors_.find(key(c, r)); it != anchors_.end()) return &merges_[it->second];
  for (std::uint32_t i : big_) if (merges_[i].c0 == c && merges_[i].r0 == r) return &merges_[i];
  return nullptr;
}

const MergeRect* Grid::lower_row_at(std::uint32_t c, std::uint32_t r) const {
  if (auto it = lower_rows_.find(key(c, r)); it != lower_rows_.end()) return &merges_[it->second];
  for (std::uint32_t i : big_) {
    const MergeRect& m = merges_[i];
    if (m.c0 == c && r > m.r0 && r <= m.r1) return &m;
  }
  return nullptr;
}

const MergeRect* Grid::merge_covering(std::uint32_t c, std::uint32_t r) const {
  if (auto it = merge_covered_.find(key(c, r)); it != merge_covered_.end()) return &merges_[it->second];
  for (std::uint32_t i : big_) {
    const MergeRect& m = merges_[i];
    // The first column is left out because its cells belong to anchor_at and lower_row_at.
    if (m.contains(c, r) && c != m.c0) return &m;
  }
  return nullptr;
}

bool Grid::in_merge(std::uint32_t c, std::uint32_t r) const {
  return anchor_at(c, r) || lower_row_at(c, r) || merge_covering(c, r);
}

// The number of columns the text takes, its own included. Nothing is found until spill_over has
// run over the cell's row.
std::optional<std::uint64_t> Grid::spill_at(std::uint32_t c, std::uint32_t r) const {
  if (auto it = spill_.find(key(c, r)); it != spill_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::uint32_t> Grid::spill_source(std::uint32_t c, std::uint32_t r) const {
  if (auto it = spill_covered_.find(key(c, r)); it != spill_covered_.end()) return it->second;
  return std::nullopt;
}

bool Grid::blank(std::uint32_t c, std::uint32_t r) const {
  const wb::Cell* cell = sh.cell(c, r);
  // A stored cell still counts as blank when its displayed text is empty or only whitespace, so a
  // neighbour's text may run over it.
  return !cell || trim(book.formatted(sh, *cell)).empty();
}

float Grid::col_width(std::uint32_t c) const {
  if (c < widths_.size()) return widths_[c];
  const double px = std::trunc(((def_col_chars * 256 + 16) / 256) * 8);
  return c == 0 ? 0.0f : static_cast<float>(px) * scale;
}

// Hidden comes first, then a stated height, then the measured one. A stated 15 points becomes 20 ×
// scale. Measured heights are cached because auto_height lays out text.
float Grid::row_height(std::uint32_t r) const {
  if (const wb::RowRecord* rec = sh.row_record(r)) {
    if (rec->hidden) return 0;
    if (rec->height > 0) return static_cast<float>(rec->height) * 96.0f / 72.0f * scale;
  }
  if (auto it = heights_.find(r); it != heights_.end()) return it->second;
  const float h = auto_height(r);
  heights_.emplace(r, h);
  return h;
}

float Grid::default_row_height() const { return def_row_pt * 96.0f / 72.0f * scale; }

// Lists, in ascending order, the rows up to last whose height may differ from the default; a
// wrapped row can still measure as the default. Both early breaks rely on rows and cells being
// stored in row order.
std::vector<std::uint32_t> Grid::rows_off_default(std::uint32_t last) const {
  std::vector<std::uint32_t> out;
  for (const wb::RowRecord& rec : sh.rows) {
    if (rec.row > last) break;
    if (rec.hidden || rec.height > 0) out.push_back(rec.row);
  }
  if (max_col != 0) {
    // Whether a format wraps, asked once per format rather than once per cell.
    std::unordered_map<std::uint32_t, bool> wraps;
    std::vector<std::uint32_t> wrapped;
    for (const wb::Cell& cell : sh.cells) {
      if (cell.row > last) break;
      // One wrapping cell is enough to list the row, so its remaining cells are skipped.
      if (!wrapped.empty() && wrapped.back() == cell.row) continue;
      auto it = wraps.find(cell.style);
      if (it == wraps.end()) {
        const wb::Style st = book.style(cell.style);
        it = wraps.emplace(cell.style, st.alignment && st.alignment->wrap_text).first;
      }
      if (it->second) wrapped.push_back(cell.row);
    }
    std::vector<std::uint32_t> both;
    both.reserve(out.size() + wrapped.size());
    std::set_union(out.begin(), out.end(), wrapped.begin(), wrapped.end(), std::back_inserter(both));
    out = std::move(both);
  }
  // set_union merges equal rows across the two lists but keeps repeats within one, such as a row
  // with two records.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

float Grid::auto_height(std::uint32_t r) const {
  const float base = default_row_height();
  if (max_col == 0) return base;
  float tallest = 0;
  bool measured = false;
  // Only stored cells can be measured, so the row's stored cells are visited instead of every
  // column of the used range: the same heights, with work bounded by the cells of the row.
  for (const wb::Cell& cell : sh.row_cells(r)) {
    const std::uint32_t c = cell.col;
    // Merged cells have no say in the automatic height.
    if (c > max_col || in_merge(c, r)) continue;
    wb::Style st = book.style(cell.style);
    if (!st.alignment || !st.alignment->wrap_text) continue;
    std::string text = book.formatted(sh, cell);
    if (trim(text).empty()) continue;
    StyledRun run;
    run.text = std::move(text);
    run.family = intern("Calibri");
    if (st.font) {
      run.bold = st.font->bold;
      run.italic = st.font->italic;
      run.size = page_scale * (static_cast<float>(st.font->size.value_or(0)) * 300.0f / 72.0f);
    } else {
      // 11 points × 300/72, the same default size that spill_over assumes for a cell without a
      // font.
      run.size = page_scale * 45.833332f;
    }
    Para p;
    p.family = run.family;
    p.line_ratio = family_line_ratio("Calibri");
    p.mark_size = run.size;
    // The run is moved away here, so its family and size must be copied into the paragraph before
    // this line.
    p.runs.push_back(std::move(run));
    std::vector<Block> blocks;
    blocks.emplace_back(std::move(p));
    // The floor keeps the width positive for hidden or very narrow columns.
    const float width = std::max(col_width(c) - 6 * scale, 8.0f);
    const float h = measure_blocks_height(blocks, width) + 2 * vpad;
    tallest = std::max(tallest, h);
    measured = true;
  }
  if (!measured) return base;
  // The cap equals 409 points in the units of row_height. The default height is applied last, so a
  // row never gets lower than it.
  return std::max(std::min(tallest, 545.3333f * scale), base);
}

void Grid::spill_over(std::uint32_t r0, std::uint32_t c0, std::uint32_t r1, std::uint32_t c1) {
  // The test for 0 ends the loop if r1 is the largest value and ++r wraps; it also means that r0 =
  // 0 visits nothing.
  for (std::uint32_t r = r0; r <= r1 && r != 0; ++r) {
    for (const wb::Cell& cell : sh.row_cells(r)) {
      const std::uint32_t c = cell.col;
      if (c < c0 || c > c1) continue;
      if (covered(c, r) || anchor_at(c, r) || lower_row_at(c, r)) continue;
      const std::string text = book.formatted(sh, cell);
      if (trim(text).empty()) continue;
      wb::Style st = book.style(cell.style);
      if (st.alignment) {
        const std::string& h = st.alignment->horizontal;
        // Centred text is let through too, but is extended only to the right like the rest.
        if (!(h.empty() || h == "general" || h == "left" || h == "center")) continue;
        if (st.alignment->wrap_text) continue;
      }
      const float size = st.font ? static_cast<float>(st.font->size.value_or(0)) : 11.0f;
      std::size_t n = 0;
      // Counts code points, not bytes, so accented or non-Latin text is not overestimated.
      for (std::size_t i = 0; i < text.size(); i += zaza::base::utf8::decode(text, i).len) ++n;
      const float estimate = size * static_cast<float>(n) * 0.58f * scale;
      float width = col_width(c);
      std::uint64_t count = 1;
      // Twenty characters at size 11 are estimated at 127.6 × scale. From a column 67 wide, one
      // blank neighbour of the same width brings 134, so the walk stops with a count of 2. The
      // first filled or merged cell ends it earlier, leaving the text less room than estimated.
      for (std::uint32_t d = c + 1; width < estimate && d <= max_col && count < kMaxSpillColumns; ++d) {
        if (!blank(d, r) || covered(d, r) || anchor_at(d, r)) break;
        width += col_width(d);
        spill_covered_[key(d, r)] = c;
        ++count;
      }
      if (count >= 2) spill_[key(c, r)] = count;
    }
  }
}

// --- references ---

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_a1(std::string_view text) {
  text = trim(text);
  std::uint64_t col = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char ch = text[i];
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (ch < 'A' || ch > 'Z') break;
    // Letters are base-26 digits from 1 to 26: "AB" gives 1 × 26 + 2 = 28. Checking the limit at
    // each letter keeps a long run of letters from overflowing the 64-bit value.
    col = col * 26 + static_cast<std::uint64_t>(ch - 'A' + 1);
    if (col > UINT32_MAX) return std::nullopt;
    ++i;
  }
  if (i == 0) return std::nullopt;
  auto row = zaza::base::parse_u64(text.substr(i), true);
  if (!row || *row > UINT32_MAX || *row == 0 || col == 0) return std::nullopt;
  return std::pair{static_cast<std::uint32_t>(col), static_cast<std::uint32_t>(*row)};
}

// Without a colon both corners are the same cell. Corners keep their written order, so "C3:A1"
// yields column 3 first, and callers that need a rectangle must sort them.
std::optional<A1Range> parse_a1_range(std::string_view text) {
  std::string s;
  for (char ch : text) if (ch != '$') s += ch;
  const std::size_t colon = s.find(':');
  auto a = parse_a1(colon == std::string::npos ? std::string_view(s) : std::string_view(s).substr(0, colon));
  auto b = parse_a1(colon == std::string::npos ? std::string_view(s) : std::string_view(s).substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return A1Range{*a, *b};
}

}  // namespace dadedi_zod::sheet
