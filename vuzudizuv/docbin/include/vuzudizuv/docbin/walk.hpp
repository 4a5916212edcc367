// The text walk of a Word 97–2003 document: a CP range of one story turned into finished
// paragraphs of the document model, and the tables assembled from them.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vuzudizuv/doc/model.hpp"
#include "vuzudizuv/docbin/bins.hpp"
#include "vuzudizuv/docbin/format.hpp"
#include "vuzudizuv/docbin/pieces.hpp"
#include "vuzudizuv/docbin/side.hpp"

namespace vuzudizuv_docbin {

struct Brc {
  vuzudizuv_doc::Border border;
  bool none = true;
};

// The table sprms of one paragraph.
struct RowInfo {
  std::vector<float> widths;
  std::vector<float> centers;  // the cell boundaries in points, from the table's left edge
  std::vector<std::pair<std::uint8_t, std::uint8_t>> merges;
  std::vector<std::pair<std::uint8_t, std::uint8_t>> vmerges;  // cell, 1 restart / 2 continue
  std::vector<std::pair<std::uint8_t, vuzudizuv_doc::Rgb>> shading;
  std::vector<std::pair<std::uint8_t, float>> cell_widths;
  std::vector<std::pair<std::uint8_t, vuzudizuv_doc::VAlign>> valigns;
  // Per-cell borders (top, left, bottom, right) from the cell descriptors and the border sprms.
  std::vector<std::optional<vuzudizuv_doc::Borders>> cell_borders;
  // The cells' margins in points (top, left, bottom, right): the row's default for every cell,
  // and the sides that single cells set for themselves.
  std::optional<std::array<float, 4>> cell_margins;
  std::vector<std::pair<std::uint8_t, std::array<std::optional<float>, 4>>> cell_pads;
  std::optional<float> height;
  vuzudizuv_doc::LineRule height_rule = vuzudizuv_doc::LineRule::AtLeast;
  std::optional<float> indent;
  std::optional<vuzudizuv_doc::Borders> borders;
  std::uint32_t itap = 0;
  bool in_table = false;
  bool ttp = false;
  bool cell_mark = false;
  bool header = false;
  bool cant_split = false;
  // A paragraph of a table nested in a cell: the end of one of its cells, or of one of its rows.
  bool inner_cell = false;
  bool inner_ttp = false;
  std::optional<vuzudizuv_doc::Justification> jc;
};

struct ParaOut {
  vuzudizuv_doc::Paragraph para;
  RowInfo row;
  std::uint32_t cp_after = 0;
  bool cell_mark = false;
};

// A story's paragraphs, in CP order. A deque: a paragraph is a large record, and a story of
// a hundred thousand of them would otherwise be moved again at every growth.
using ParaOuts = std::deque<ParaOut>;

struct NoteMark {
  std::uint32_t ref_cp = 0;
  bool endnote = false;
  std::uint32_t part = 0;
};

// What the walks of one document have read so far, against the caps of read.hpp; shared by all
// of them.
struct Budget {
  std::uint64_t chars = 0, paragraphs = 0, cells = 0, rows = 0;
  // The CP from which the piece table reads text the WordDocument stream has already given (a
  // piece table that reads its bytes again); none when it never does.
  std::optional<std::uint32_t> reread_from;
  std::uint32_t cut = 0;  // the caps reached (Cut of read.hpp)
};

// What every walk of one document reads; all borrowed.
struct WalkContext {
  Span word;
  Span data;
  const PieceTable* pieces = nullptr;
  const Bins* chpx = nullptr;
  const Bins* papx = nullptr;
  const FontNames* fonts = nullptr;
  const std::vector<RawStyle>* styles = nullptr;
  std::vector<NoteMark> notes;                       // sorted by reference CP
  std::vector<std::pair<std::uint32_t, Mark>> bookmarks;  // sorted
  std::vector<std::uint32_t> section_ends;          // sorted; main text only
  const std::vector<std::string>* authors = nullptr;
  std::vector<vuzudizuv_doc::Revision>* revisions = nullptr;  // tracked changes found are added here
  std::uint64_t* drawn_objects = nullptr;           // floating drawings met (not carried over)
  Budget* budget = nullptr;                          // none: no caps
};

// `reached`, when given, receives the CP the walk stopped at: `end`, or where a cap of the budget
// was reached.
ParaOuts walk(const WalkContext& ctx, std::uint32_t start, std::uint32_t end, Pictures& pictures,
                          std::uint32_t* reached = nullptr);

namespace table {
RowInfo decode(Span grpprl);
vuzudizuv_doc::Blocks assemble(ParaOuts paras);
}  // namespace table

}  // namespace vuzudizuv_docbin
