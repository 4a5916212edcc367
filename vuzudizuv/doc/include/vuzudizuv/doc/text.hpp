// The plain-text view of block lists and the counts the package writer puts into the document
// properties, plus the nesting guard of text boxes. Walks over nested tables stop at depth 16:
// the top-level list has depth 0, a cell of a table at depth d holds depth d + 1, and lists
// deeper than the limit are skipped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vuzudizuv/doc/model.hpp"

namespace vuzudizuv_doc {

inline constexpr std::size_t kMaxBlockDepth = 16;

// Appends the plain text of the blocks: a paragraph and its line feed; a table row by row, cells
// joined by a tab, each cell's own line feeds turned into spaces.
void text_of(const Blocks& blocks, std::string& out, std::size_t depth);

// Pieces of the text between white space (the Unicode White_Space property) and U+FFFC that hold
// at least one letter or digit.
std::size_t count_words(std::string_view text);

// Appends the path of every paragraph of the blocks, descending into table cells. `path` holds
// the steps of the list itself and is restored on return.
void walk(const Blocks& blocks, std::vector<std::uint32_t>& path, std::vector<Path>& out, std::size_t depth);

// The nesting guard of text boxes while a document is written: at most four boxes open within
// each other, at most 64 boxes inside one outermost box, and never a box inside itself.
struct BoxBudget {
  std::vector<std::uint32_t> open;  // keys of the boxes being written
  std::uint64_t nested = 0;         // boxes admitted inside the current outermost box
  std::uint64_t total = 0;          // boxes admitted in all

  // Whether the box may be written; on true its key is open until leave().
  bool enter(std::uint32_t key);
  // Closes the innermost open box.
  void leave();
};

}  // namespace vuzudizuv_doc
