// Line breaks chosen over the whole paragraph: a best-path search over the words of a justified
// paragraph (or, in one mode, a greedy search with look-ahead), giving the byte offsets at which
// lines must start. Paragraph layout hands them to the line breaker as forced breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/model.hpp"
#include "zaza/text/layout.hpp"

namespace dadedi_zod {

// One word with the spaces after it, measured at an unbounded width.
struct KpItem {
  std::uint64_t offset = 0;  // byte offset of its first cluster
  float word = 0;            // px of its non-space clusters
  float space = 0;           // px of the spaces that follow it
};

// Whether a justified paragraph laid out `width` wide is broken by the search (the environment
// and the paragraph's compatibility mode decide).
bool kp_wanted(const Para& para, float width);

// The search over measured words, first line `first_width` wide and the others `width`: the item
// indices at which lines start (ascending, without 0), or nothing when no breaking keeps the last
// line within its width or the paragraph fits one line.
std::optional<std::vector<std::size_t>> kp_search(const std::vector<KpItem>& items, float first_width, float width);

// The byte offsets at which lines must start (or nothing), from `probe`, the paragraph laid out
// at an unbounded width: its words from byte `cut` on are searched, and the `prefix` px before
// them (the text before the last tab, and what the tabs add) narrow the first line.
std::optional<std::vector<std::uint64_t>> kp_line_starts(const zaza::text::Layout& probe, const Para& para,
                                                         float width, std::uint64_t cut, float prefix);

}  // namespace dadedi_zod
