// Spreadsheet edits: typed cell input and recalculation over the workbook model, the cell format
// spec applied to the model, and the style and merge patches written into the package as text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "calc/calc.hpp"
#include "calc/customfn.hpp"
#include "zaza/workbook/workbook.hpp"

namespace dadedi_zod::sheet_edit {

namespace wb = zaza::workbook;
using calc::Value;

// --- input and recalculation ---

// The user-defined functions recalculation may call; per thread, empty unless someone adds one.
customfn::CustomFnRegistry& CUSTOM_FNS();

// Stores what was typed into a cell: "" empties it, "'" stores the rest as text, "=" sets the
// formula (the value is refreshed by recalculation), anything else the typed guess. Every form
// but "=" removes the formula.
void set_cell_input(wb::Workbook& book, wb::Sheet& sheet, wb::Cell& cell, std::string_view input);

// What one recalculation may do. Past a bound it stops, and the formulas it did not reach keep
// their stored values; the report says how many.
struct CalcLimits {
  // Formula evaluations, the passes over circular references included.
  std::uint64_t max_evals = 500'000;
  // Cell reads of those evaluations; a range counts each of its cells.
  std::uint64_t max_reads = 40'000'000;
  // Expression depth of formulas waiting on one another (it bounds the stack): past it the one
  // asked for is computed on its own first, and the chain is then taken up again.
  std::uint32_t max_nesting = 2048;
};

// What a recalculation did for one sheet.
struct CalcReport {
  std::uint64_t computed = 0;   // formula cells given their computed value
  std::uint64_t kept = 0;       // formulas this engine cannot compute (a function or name it lacks,
                                // a form it cannot read): they keep the value stored for them
  std::uint64_t circular = 0;   // formula cells on or behind a circular reference
  std::uint64_t unreached = 0;  // formulas a bound stopped the work before: stored values kept
  std::uint32_t passes = 0;     // passes made (more than one only over circular references)
  bool settled = true;          // the circular references stopped changing within the pass bound
};

// Recomputes every formula of a loaded sheet, each formula after the cells it reads, and stores
// the results typed as the cells' values; spills array results into free cells. Other sheets are
// read as they are stored. True when a stored value changed.
bool recalc_sheet(wb::Workbook& book, std::size_t sheet, const CalcLimits& limits = {});
// The sheet and every loaded sheet whose formulas read other sheets or defined names, in one
// order of their dependencies; what was done for the sheet.
CalcReport recalc_book(wb::Workbook& book, std::size_t sheet, const CalcLimits& limits = {});

class RecalcCache;

// A cell of the workbook: its sheet's index, its column and row (one-based).
struct CellAt {
  std::uint32_t sheet = 0, col = 0, row = 0;
};
// After cells were typed into: as recalc_book, but only the formulas that read the changed cells
// (directly, through ranges and names, or through other formulas), and those that read the clock
// or chance or choose their cells as they compute (NOW, TODAY, RAND, OFFSET) with what reads them,
// are computed; every other formula keeps its value, and the report counts only those computed.
// When that cannot be told beforehand (a formula that may spill an array, functions the user
// added), every formula is computed, as recalc_book does.
//
// `cache` keeps each formula's parsed form and what it reads from one call to the next, for the
// same workbook: then an edit parses and indexes only the formulas whose text changed. It is
// checked against the workbook at every call (each formula's text and place, the sheet names and
// the defined names), so a change made without telling it costs a new parse, not a wrong value.
CalcReport recalc_changed(wb::Workbook& book, std::size_t sheet, std::span<const CellAt> changed, const CalcLimits& limits = {},
                          RecalcCache* cache = nullptr);
// A cache for recalc_changed, for one workbook.
std::shared_ptr<RecalcCache> new_recalc_cache();

// Recalculation as a workbook opens. The stored values of a sheet's formulas are trusted unless
// the package asks for recalculation on load or one of them has no stored value; such a sheet is
// recalculated the first time it is settled, after the sheets its formulas read (loaded for it
// and treated by the same rule). Each sheet once.
class OpenCalc {
 public:
  explicit OpenCalc(CalcLimits limits = {}) : limits_(limits) {}
  // Call for every sheet once it is loaded; only the first call for a sheet does work. With the
  // cache the workbook's edits will use, the formulas parsed to recalculate a sheet here stay
  // parsed in it, so that the first edit after opening does not parse and allocate them again.
  void settle(wb::Workbook& book, std::size_t sheet, RecalcCache* cache = nullptr);
  // What was done for a sheet; none when its stored values were kept as they are.
  const CalcReport* report(std::size_t sheet) const;

 private:
  CalcLimits limits_;
  std::vector<std::uint8_t> seen_;
  std::vector<std::optional<CalcReport>> reports_;
};

// --- cell format spec ---

struct CellFmt {
  std::optional<bool> bold, italic, underline, strike, wrap;
  std::optional<std::string> color, fill, align, valign, numfmt, border;
  static CellFmt parse(std::string_view spec);
};
// The ARGB text of a colour value ("#1F4E79" → "FF1F4E79"), or none when it is not six
// hexadecimal digits after its leading "#" characters.
std::optional<std::string> argb_of(std::string_view value);
// The number-format code of a value: the words comma, number, percent, general and currency, or
// the value itself.
std::string numfmt_code(std::string_view value);
// Applies a cell format text to the cell's format in the model (a derived format; the cell
// points at it).
void apply_cell_spec(wb::Workbook& book, wb::Cell& cell, std::string_view spec);

// --- package patches ---

struct FmtCell {
  std::uint32_t col = 0, row = 0;
  std::string spec;
};
using Bytes = std::vector<std::uint8_t>;
using PatchResult = zaza::base::Result<Bytes>;

// Formats cells in the package: new fonts, fills, borders, number formats and cell formats in
// "xl/styles.xml", the cells pointed at them in the sheet part.
PatchResult save_xlsx_fmt(std::span<const std::uint8_t> package, std::size_t sheet, std::span<const FmtCell> cells);
// Records a merged range in the sheet part.
PatchResult add_merge_xml(std::span<const std::uint8_t> package, std::size_t sheet, std::string_view range);

// Text helpers of the patches.
std::string a1_ref(std::uint32_t col, std::uint32_t row);
std::optional<std::string> tag_attr(std::string_view text, std::string_view name);
std::string xml_escape_attr(std::string_view text);
std::optional<std::string> nth_element(std::string_view text, std::string_view name, std::size_t n);
std::optional<std::string> nth_font(std::string_view fonts, std::size_t n);
std::optional<std::pair<std::string, std::uint32_t>> append_counted(std::string_view styles, std::string_view name, std::string_view element);
std::uint32_t cell_style_idx(std::string_view sheet, std::uint32_t col, std::uint32_t row);
std::optional<std::string> set_cell_style(std::string_view sheet, std::uint32_t col, std::uint32_t row, std::uint32_t index);
std::optional<std::string> set_cell_styled_empty(std::string_view sheet, std::uint32_t col, std::uint32_t row, std::uint32_t index);
std::string strip_spans(std::string_view row_tag);
std::optional<std::pair<std::string, std::uint32_t>> ensure_cell_xf_f(std::string_view styles, std::uint32_t current, const CellFmt& fmt);
std::optional<std::pair<std::string, std::uint32_t>> resolve_numfmt(std::string_view styles, std::string_view value);
std::optional<std::pair<std::string, std::uint32_t>> ensure_custom_numfmt(std::string_view styles, std::string_view code);
std::string rebuild_font(std::string_view font, const CellFmt& fmt);
std::string strip_bold(std::string_view font);
// The sheet part's path of a sheet index, through the workbook part and its relationships.
std::optional<std::string> sheet_path_for_idx(std::span<const std::uint8_t> package, std::size_t sheet);

}  // namespace dadedi_zod::sheet_edit
