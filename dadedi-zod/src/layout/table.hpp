// Table layout: column widths (a fixed grid, or widths that follow the content), and the table
// block of the flow — rows of cells laid out through the flow again, with shading, data bars,
// icons, turned text, vertical alignment and merges, exact rows that clip, and borders.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "layout/block_flow.hpp"
#include "layout/model.hpp"

namespace dadedi_zod {

// Widths of a fixed grid: the stored grid, scaled down to `avail` only when it is more than a
// quarter too wide; without a grid, `avail` shared by the most cells of a row.
std::vector<float> fixed_grid_cols(const std::vector<std::vector<Cell>>& rows, const std::vector<float>& grid,
                                   float avail);

// Widths that follow the content: each column at least as wide as its longest unbreakable
// content. A stored grid of the right size is kept, raised where it is too narrow; otherwise
// the minimum widths are scaled to fill `avail`.
std::vector<float> autofit_table_cols(const Table& table, float avail);

// One table being laid out in a column. Rows are laid out one at a time, in order, each at a
// given top; finish() then paints what belongs to the whole table (under-content fills before
// the cells' content, merged cells realigned, borders on top).
class TableLayout {
 public:
  // `fills` and `hits` must outlive the layout; the table's fills start at the end of `fills`.
  TableLayout(const FontContext& fonts, LayoutContext& ctx, const Table& table, std::vector<Fill>& fills,
              HitCollector* hits, float x, float width, float limit);
  ~TableLayout();
  TableLayout(const TableLayout&) = delete;
  TableLayout& operator=(const TableLayout&) = delete;

  // Lays row `row` out with its top at `row_top`; gives the row height.
  float layout_row(std::size_t row, float row_top);
  void finish();

  const std::vector<float>& cols() const;
  // The table's left edge.
  float left() const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The table block of the flow: rows from `y` down, stopping at the first row that starts below
// `limit`. Gives the table height, the allowance for the bottom border included.
float layout_table(const FontContext& fonts, LayoutContext& ctx, const Table& table, std::vector<Fill>& fills,
                   HitCollector* hits, float x, float y, float width, float limit);

}  // namespace dadedi_zod
