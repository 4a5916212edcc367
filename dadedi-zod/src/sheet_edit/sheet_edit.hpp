// Spreadsheet edits: typed cell input and recalculation over the workbook model, the cell format
// spec applied to the model, and the style and merge patches written into the package as text.
#pragma once

#include <cstdint>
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

// Recomputes every formula of a loaded sheet and stores the results as the cells' values; spills
// array results into free cells. True when a stored value changed.
bool recalc_sheet(wb::Workbook& book, std::size_t sheet);
// The sheet, then every loaded sheet whose formulas name another sheet, until nothing changes
// (a few rounds at most).
void recalc_book(wb::Workbook& book, std::size_t sheet);

// One grid entry: the cell's text and how formulas read it.
struct GridCell {
  enum class Kind : std::uint8_t { Text, Bool, Error };
  std::string text;
  Kind kind = Kind::Text;
  bool operator==(const GridCell&) const = default;
};

// The resolver of recalculation: the sheet's texts (sparse, so a far-out cell costs nothing),
// and the other loaded sheets of the workbook at column offsets.
class SheetGrid : public calc::Resolver {
 public:
  SheetGrid(const wb::Workbook& book, std::size_t sheet, const customfn::CustomFnRegistry* fns);
  Value cell(std::uint32_t col, std::uint32_t row) const override;
  std::optional<Value> custom_fn(std::string_view name, std::span<const Value> args) const override;
  std::optional<calc::Pos> extent() const override;
  std::optional<std::uint32_t> sheet_base(std::string_view sheet) const override;

  // Zero-based positions of the own sheet.
  const GridCell* at(std::uint32_t col, std::uint32_t row) const;
  void set(std::uint32_t col, std::uint32_t row, GridCell v);

 private:
  const wb::Workbook& book_;
  std::size_t sheet_;
  const customfn::CustomFnRegistry* fns_;
  std::unordered_map<std::uint64_t, GridCell> cells_;
  std::uint32_t cols_ = 0, rows_ = 0;
};

// The value formulas read from a text: blank is empty, a number is a number, the rest trimmed text.
Value grid_value(const GridCell& g);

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
