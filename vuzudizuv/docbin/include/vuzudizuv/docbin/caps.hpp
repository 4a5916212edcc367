// The caps on what one .doc may bring into the view and the bits that say which a reading
// reached: shared by the reader and the story walk that counts against them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vuzudizuv_docbin {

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

}  // namespace vuzudizuv_docbin
