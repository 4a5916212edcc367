// Field marks: matching FieldBegin and FieldEnd objects within a story, so that marks without a
// partner can be found and removed before a document is written. A field never spans block
// lists: a begin before a table and an end inside one of its cells are both unmatched.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "vuzudizuv/doc/model.hpp"

namespace vuzudizuv_doc::fields {

// A position in a story: the paragraph's path and a byte offset in its text.
struct Pos {
  Path path;
  Story story;
  std::size_t offset = 0;
  bool operator==(const Pos&) const = default;
};

// One matched field.
struct FieldRange {
  std::string instr;  // of the begin mark
  bool lock = false;
  Pos start;          // the begin mark's anchor
  Path end_path;      // the end mark's paragraph
  std::size_t end_offset = 0;
  std::size_t depth = 0;  // fields still open around this one
};

struct Scan {
  std::vector<FieldRange> ranges;  // by start position
  std::vector<std::pair<Path, std::size_t>> unmatched;  // anchors of marks without a partner
};

// Scans a story's block list (tables nested deeper than 16 are not scanned).
Scan scan_story(Story story, const Blocks& blocks);

}  // namespace vuzudizuv_doc::fields
