// Table-format op strings (";"-separated key=value items: column width, row height, alignment,
// header rows, autofit, cell margins, indent, even columns): parsed once, applied to a table of
// the block model for the preview or to the XML text of one w:tbl element for saving.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "layout/model.hpp"

namespace dadedi_zod::docxtblfmt {

enum class Jc : std::uint8_t { Left, Center, Right };

struct TblFmt {
  std::optional<std::uint32_t> w;  // twips, 144..31680: width of column `at`
  std::optional<std::uint32_t> h;  // twips, at most 31680: height of row `at`
  std::optional<Jc> jc;
  std::optional<bool> hdr;
  std::optional<bool> fit;
  std::optional<std::array<std::uint32_t, 3>> mar;  // left and right, top, bottom (twips)
  std::optional<std::int32_t> ind;                  // twips, -31680..31680
  bool dist = false;
};

// Never fails: what it cannot read stays absent.
TblFmt parse(std::string_view text);
// The preview: the table of the block model changes in place.
void apply(Table& table, std::uint64_t at, const TblFmt& fmt);
// The save: the new text of one w:tbl element.
std::string apply_xml(std::string_view tbl, std::uint64_t at, const TblFmt& fmt);
// The value of attribute `name` (followed by '=' and a double quote) in an element text.
std::optional<std::string> attr(std::string_view element, std::string_view name);

}  // namespace dadedi_zod::docxtblfmt
