// The cell-format payload of "cellfmt" ops: ";"-separated key=value items naming one cell of a
// row and the properties to give it. The preview replay and the package-XML save share it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "layout/model.hpp"

namespace dadedi_zod::docx {

struct CellFmt {
  enum class Shd : std::uint8_t { NotGiven, Remove, Color };
  std::uint64_t cell = 0;
  bool valign_given = false;
  std::uint8_t valign = 0;  // 0 top, 1 center, 2 bottom
  bool dir_given = false;
  std::int8_t dir = 0;  // 0 none, 1 tbRl, -1 btLr
  Shd shd = Shd::NotGiven;
  Rgb shd_color{};
  std::optional<std::array<bool, 4>> bdr;  // top, left, bottom, right
};

// Never fails: unknown keys and items without "=" are passed over; a later item wins.
CellFmt parse_cellfmt(std::string_view payload);

}  // namespace dadedi_zod::docx
