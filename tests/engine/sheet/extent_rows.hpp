// Reading the rows of a sheet's extent JSON as the web grid reads them.
#pragma once

#include <cstdint>
#include <utility>

#include "nlohmann/json.hpp"

namespace extent_rows {

// A row's top and height in an extent: listed rows as listed, every other row `rowH` high below
// the listed one before it.
inline std::pair<double, double> row_box(const nlohmann::json& e, std::uint32_t r) {
  double y = 0;
  std::uint32_t from = 0;
  for (const nlohmann::json& row : e["rows"]) {
    const std::uint32_t n = row["r"].get<std::uint32_t>();
    if (n == r) return {row["y"].get<double>(), row["h"].get<double>()};
    if (n > r) break;
    y = row["y"].get<double>() + row["h"].get<double>();
    from = n;
  }
  const double def = e["rowH"].get<double>();
  return {y + (r - from - 1) * def, def};
}

}  // namespace extent_rows
