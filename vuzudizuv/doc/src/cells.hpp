// The descent into table cells that every walk over nested block lists shares: the path of a
// cell's blocks is the table's path followed by the row and cell index.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "vuzudizuv/doc/model.hpp"

namespace vuzudizuv_doc::detail {

// A list index as a path step (indexes beyond the step type are clamped, never wrapped).
inline std::uint32_t path_step(std::size_t i) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(i, std::numeric_limits<std::uint32_t>::max()));
}

// Calls f with each cell's blocks, row by row, while the cell's row and index are on the path.
template <class F>
void for_each_cell(const Table& table, std::vector<std::uint32_t>& path, F&& f) {
  for (std::size_t r = 0; r < table.rows.size(); ++r) {
    for (std::size_t c = 0; c < table.rows[r].cells.size(); ++c) {
      path.push_back(path_step(r));
      path.push_back(path_step(c));
      f(table.rows[r].cells[c].blocks);
      path.resize(path.size() - 2);
    }
  }
}

}  // namespace vuzudizuv_doc::detail
