// The grid of one render: column widths, row heights and the per-cell maps (merges, spill,
// drop-down and comment cells, frozen pane) that every stage of the sheet renderer measures with.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sheet/sheet.hpp"

namespace dadedi_zod::sheet {

// (column, row), one-based, packed as column << 32 | row.
using Key = std::uint64_t;
inline Key key(std::uint32_t c, std::uint32_t r) { return (static_cast<Key>(c) << 32) | r; }

struct MergeRect {
  std::uint32_t c0 = 0, r0 = 0, c1 = 0, r1 = 0;
  std::uint64_t span() const { return static_cast<std::uint64_t>(c1) - c0 + 1; }
  bool contains(std::uint32_t c, std::uint32_t r) const { return c >= c0 && c <= c1 && r >= r0 && r <= r1; }
};

class Grid {
 public:
  // Fixes the quantities and the maps of one render (settings read now).
  Grid(const zaza::workbook::Workbook& book, const zaza::workbook::Sheet& sheet, std::uint32_t max_col,
       std::uint32_t max_row);

  const zaza::workbook::Workbook& book;
  const zaza::workbook::Sheet& sh;
  float page_scale = 1, scale = 3.125f, vpad = 0;
  double def_col_chars = 8.43;
  float def_row_pt = 14;
  std::uint32_t max_col = 0, max_row = 0;  // the used range before the empty default
  std::optional<std::pair<std::uint32_t, std::uint32_t>> freeze;  // (cols, rows)

  float col_width(std::uint32_t c) const;
  float row_height(std::uint32_t r) const;
  // The height of a row with no record and nothing wrapped in it.
  float default_row_height() const;
  // The rows up to `last` whose height may differ from the default, in order: those with a record
  // and those holding a wrapped text. Every other row has the default height.
  std::vector<std::uint32_t> rows_off_default(std::uint32_t last) const;

  // Merges: the range anchored at the cell, the range whose lower row starts at the cell, and
  // the range that covers the cell otherwise.
  const MergeRect* anchor_at(std::uint32_t c, std::uint32_t r) const;
  const MergeRect* lower_row_at(std::uint32_t c, std::uint32_t r) const;
  const MergeRect* merge_covering(std::uint32_t c, std::uint32_t r) const;
  bool in_merge(std::uint32_t c, std::uint32_t r) const;
  // Text spill: the column count of a spilling cell; the source of a cell spilled over.
  std::optional<std::uint64_t> spill_at(std::uint32_t c, std::uint32_t r) const;
  std::optional<std::uint32_t> spill_source(std::uint32_t c, std::uint32_t r) const;
  bool covered(std::uint32_t c, std::uint32_t r) const {
    return merge_covering(c, r) != nullptr || spill_source(c, r).has_value();
  }
  bool dropdown(std::uint32_t c, std::uint32_t r) const { return dropdown_.count(key(c, r)) != 0; }
  bool comment(std::uint32_t c, std::uint32_t r) const { return comments_.count(key(c, r)) != 0; }
  bool blank(std::uint32_t c, std::uint32_t r) const;

  // Runs the text spill over a render range.
  void spill_over(std::uint32_t r0, std::uint32_t c0, std::uint32_t r1, std::uint32_t c1);

 private:
  std::vector<MergeRect> merges_;
  std::unordered_map<Key, std::uint32_t> anchors_, lower_rows_, merge_covered_;  // → merge index
  std::vector<std::uint32_t> big_;  // merges too large to list cell by cell
  std::unordered_map<Key, std::uint64_t> spill_;
  std::unordered_map<Key, std::uint32_t> spill_covered_;  // → source column
  std::unordered_set<Key> dropdown_, comments_;
  std::vector<float> widths_;  // by column, from 1
  mutable std::unordered_map<std::uint32_t, float> heights_;

  void add_merge(MergeRect m, std::uint64_t& budget);
  float auto_height(std::uint32_t r) const;
};

}  // namespace dadedi_zod::sheet
