// Page-number marks: the U+0001 (page number) and U+0002 (page count) marks that readers put
// into run texts, the tests for them, their substitution per page, and the number formats
// (decimal, Roman, letters, footnote symbols) shared with note labels.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

// Number format codes: 0 decimal, 1 lowerRoman, 2 upperRoman, 3 lowerLetter, 4 upperLetter,
// 5 chicago. Names are compared exactly; every other name is decimal.
std::uint8_t num_fmt_code(std::string_view name);

// The text of n in the format; an unknown code is decimal.
std::string format_number(std::uint32_t n, std::uint8_t code);

// Some paragraph run (also inside table cells, at any depth) holds U+0001 or U+0002.
bool blocks_have_page_mark(std::span<const Block> blocks);
// Some paragraph run (also inside table cells) holds U+0002.
bool blocks_have_numpages(std::span<const Block> blocks);

// A copy of the blocks with every mark replaced: U+0001 by the number of the page (1-based
// position `page`, counted from the setup's page_start and in its num_format), U+0002 by
// `total` in decimal. Marks inside text boxes stay.
std::vector<Block> subst_page_marks(const std::vector<Block>& blocks, std::uint64_t page, std::uint64_t total,
                                    const PageGeom& geom);

}  // namespace dadedi_zod
