// The Word 97–2003 binary reader: the bytes of a .doc turned into a document of the model, with
// its styles, lists, tables, sections, headers and footers, notes, bookmarks and pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vuzudizuv/doc/model.hpp"
#include "vuzudizuv/docbin/caps.hpp"
#include "vuzudizuv/docbin/error.hpp"

namespace vuzudizuv_docbin {

// What the reader met but could not carry over, for the user to be told.
struct LeftOut {
  std::uint64_t pictures = 0;   // pictures and drawings that were not read
  std::uint64_t text_boxes = 0;
  std::uint64_t comments = 0;
};

struct ReadDoc {
  vuzudizuv_doc::Document doc;
  LeftOut left_out;
  // The text of the stories read, straight from the piece table: what the document must hold
  // again. Field instructions are left out and every mark that separates words is a space.
  std::string source_text;
  std::uint32_t cut = 0;  // Cut bits of the caps reached
};

ReadResult<ReadDoc> read(std::span<const std::uint8_t> bytes);

}  // namespace vuzudizuv_docbin
