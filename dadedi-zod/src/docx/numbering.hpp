// List numbering: the definitions of word/numbering.xml, the synthetic lists the editor puts on
// paragraphs without writing a definition, and the label counters that advance in reading order.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docx/package.hpp"

namespace dadedi_zod::docx {

// One level of a list.
struct NumLvl {
  std::string num_fmt;   // w:numFmt, e.g. "decimal", "bullet"
  std::string lvl_text;  // w:lvlText with placeholders %1..%9
  std::string font;      // w:rFonts w:ascii of the level
  std::optional<std::string> jc;
  std::optional<float> left_px;
  std::optional<float> hanging;
  std::optional<float> size_px;
  std::uint32_t start = 0;
  std::string suffix = "\t";  // what follows the label: w:suff "space" gives " ", "nothing" ""
};

inline constexpr std::size_t kListLevels = 9;

struct NumLabel {
  std::string text;
  NumLvl lvl;
};

struct Numbering {
  // numId → exactly nine levels.
  std::unordered_map<std::string, std::vector<NumLvl>> defs;
  // numId → one counter per level; advanced by next_label, one caller at a time.
  std::unordered_map<std::string, std::vector<std::int32_t>> counters;

  // The label of the next paragraph of this list and level, advancing the counters; nothing
  // (and no counter change) for an unknown list or level.
  std::optional<NumLabel> next_label(std::string_view num_id, std::uint32_t level);
};

// A level of a synthetic list as the saving side writes it.
struct SyntheticLevel {
  std::string num_fmt;
  std::string lvl_text;
  std::uint32_t start = 1;
  std::optional<std::string> bullet;
};

Numbering parse_numbering(ByteView package);
std::optional<std::array<SyntheticLevel, kListLevels>> synthetic_levels(std::string_view list_id);
// Adds every synthetic list that `defs` does not define already.
void inject_synthetic_defs(std::unordered_map<std::string, std::vector<NumLvl>>& defs);

std::string fmt_num(std::uint32_t n, std::string_view num_fmt);
std::string roman(std::uint32_t n);

}  // namespace dadedi_zod::docx
