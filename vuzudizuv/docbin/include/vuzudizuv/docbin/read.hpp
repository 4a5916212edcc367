// The Word 97–2003 binary reader: the bytes of a .doc turned into a document of the model, with
// its styles, lists, tables, sections, headers and footers, notes, bookmarks and pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vuzudizuv/doc/model.hpp"
#include "vuzudizuv/docbin/error.hpp"

namespace vuzudizuv_docbin {

// What the reader met but could not carry over, for the user to be told.
struct LeftOut {
  std::uint64_t pictures = 0;   // pictures and drawings that were not read
  std::uint64_t text_boxes = 0;
  std::uint64_t comments = 0;
};

// What one .doc may bring into the view, counted over all the stories read. Past a cap the
// reading stops where it is: what came before shows, cut short, and `ReadDoc::cut` says which cap
// was reached so that the user is told. Chosen so that the whole way to the page (this reader,
// the DOCX written from the model, its import, layout and the answer) stays within seconds and
// well under a gigabyte at any content: a real document of a thousand pages stays inside every
// one of them.
namespace caps {
// Characters read, of all stories together (a character read twice counts twice).
inline constexpr std::uint64_t kMaxChars = 1'000'000;
// Paragraphs, table cells' paragraphs included.
inline constexpr std::uint64_t kMaxParagraphs = 100'000;
// Cells of one row: Word's own limit. A row that holds more goes on in a new row, so nothing is
// lost.
inline constexpr std::size_t kMaxRowCells = 63;
// Table cells and table rows of the document.
inline constexpr std::uint64_t kMaxCells = 30'000;
inline constexpr std::uint64_t kMaxRows = 10'000;
}  // namespace caps

// Which cap a reading reached.
enum Cut : std::uint32_t {
  kCutChars = 1u << 0,
  kCutReread = 1u << 1,  // the piece table reads more text than the WordDocument stream holds
  kCutParagraphs = 1u << 2,
  kCutCells = 1u << 3,
  kCutRows = 1u << 4,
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
