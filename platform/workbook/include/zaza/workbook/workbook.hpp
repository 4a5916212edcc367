// The XLSX workbook object model, read side: a workbook read from package bytes with its sheets
// loaded on demand, cells with their stored values and formulas, styles, theme colours, defined
// names, and the per-sheet records (columns, rows, merges, panes, page setup, comments, links,
// validations, auto-filter, conditional formats kept as written).
//
// We wrote this model ourselves on purpose: Debian has no C++ library for SpreadsheetML, and the
// renderer and the routes need exactly these operations with hard bounds on hostile packages.
// Rows and columns are counted from 1 (A1 is column 1, row 1) everywhere in this header.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::workbook {

using base::Result;
using base::Status;

// The largest grid of the format; cells beyond it are dropped when read.
inline constexpr std::uint32_t kMaxCols = 16384;
inline constexpr std::uint32_t kMaxRows = 1048576;
// The longest sheet name the format allows, in UTF-16 units.
inline constexpr std::size_t kMaxSheetNameChars = 31;

struct Color {
  enum class Kind : std::uint8_t { Rgb, Theme, Indexed, Auto };
  Kind kind = Kind::Auto;
  std::string rgb;  // Rgb: as written (normally AARRGGBB)
  std::uint32_t index = 0;  // Theme, Indexed
  double tint = 0;
};

struct Font {
  std::string name;
  std::optional<double> size;  // points
  bool bold = false, italic = false, strike = false;
  std::string underline;  // "" none; "single", "double", "singleAccounting", ...
  std::optional<Color> color;
  std::string vert_align;
};

struct PatternFill {
  std::string type;  // "none", "solid", "gray125", ...
  std::optional<Color> fg, bg;
};
struct GradientStop {
  double position = 0;
  Color color;
};
struct Fill {
  std::optional<PatternFill> pattern;
  std::optional<std::vector<GradientStop>> gradient;
};

struct BorderSide {
  std::string style;  // "thin", "medium", ...; "none" or "" for none
  std::optional<Color> color;
};
struct Border {
  std::optional<BorderSide> left, right, top, bottom, diagonal;
  bool diagonal_up = false, diagonal_down = false;
};

struct Alignment {
  std::string horizontal, vertical;
  std::uint32_t text_rotation = 0;
  std::uint32_t indent = 0;
  bool wrap_text = false, shrink_to_fit = false;
};

// The resolved style of a cell: pointers into the workbook's tables (null where the style has
// no such part); valid while the workbook lives.
struct Style {
  const Font* font = nullptr;
  const Fill* fill = nullptr;
  const Border* border = nullptr;
  const Alignment* alignment = nullptr;
  std::uint32_t numfmt_id = 0;
  std::string_view numfmt_code;  // "" for General
};

struct RichRun {
  std::string text;
  std::optional<Font> font;
};
// A string value: plain text, or the runs of rich text (their texts concatenated in `text`).
struct RichText {
  std::string text;
  std::vector<RichRun> runs;
};

enum class ValueKind : std::uint8_t { Empty, Number, Bool, Error, Text };

// A stored value. Text lives in a string table: the workbook's shared strings when `shared`,
// else the sheet's own strings (inline strings, cached formula texts, error codes).
struct CellValue {
  ValueKind kind = ValueKind::Empty;
  bool shared = false;
  // Put here by a neighbouring formula's array result: the next recalculation may replace or clear
  // it. Any value stored by other means is a new CellValue, without the mark.
  bool spilled = false;
  double number = 0;  // Number; Bool as 0 or 1
  std::uint32_t str = 0;
};

inline constexpr std::uint32_t kNoFormula = UINT32_MAX;

struct Cell {
  std::uint32_t col = 0, row = 0;
  std::uint32_t style = 0;                // index into the cell formats
  std::uint32_t formula = kNoFormula;     // index into Sheet::formulas
  CellValue value;
};

struct ColRecord {
  std::uint32_t min = 0, max = 0;
  double width = 0;  // characters; 0 when not given
  bool hidden = false;
};
struct RowRecord {
  std::uint32_t row = 0;
  double height = 0;  // points; 0 when not given
  bool hidden = false;
};
struct Pane {
  double x_split = 0, y_split = 0;
  std::string state;  // "frozen", "frozenSplit", "split" or ""
  std::string top_left;
};
struct PageSetup {
  std::optional<std::uint32_t> paper_size;
  std::optional<std::uint32_t> scale;
  std::string orientation;
};
struct Margins {
  std::optional<double> left, right, top, bottom;
};
struct Comment {
  std::uint32_t col = 0, row = 0;
  std::string author, text;
};
struct Hyperlink {
  std::string ref, target, location;
};
struct DataValidation {
  std::string type, sqref, formula1;
};
// Kept as written for the conditional-format painter: the element's XML and its range list.
struct CondFormat {
  std::string sqref, xml;
};

// Where an array result was spilled: its formula's cell and the rectangle, from that cell, that
// its values covered (the cells the spill filled carry CellValue::spilled).
struct SpillArea {
  std::uint32_t col = 0, row = 0;
  std::uint32_t cols = 0, rows = 0;
};

// The range an array formula of the file fills (its ref), counted from the formula's own cell.
struct ArrayShape {
  std::uint32_t cols = 1, rows = 1;
};

struct Sheet {
  std::string name;
  std::vector<Cell> cells;  // sorted by row, then column
  std::vector<RichText> strings;
  std::vector<std::string> formulas;
  std::vector<ColRecord> cols;
  std::vector<RowRecord> rows;  // sorted by row
  std::optional<double> default_col_width, base_col_width, default_row_height;
  std::vector<std::string> merges;  // "A1:C3" as written
  std::optional<Pane> pane;         // of the first sheet view
  PageSetup page_setup;
  Margins margins;
  std::vector<Comment> comments;
  std::vector<Hyperlink> hyperlinks;
  std::vector<DataValidation> validations;
  std::optional<std::string> auto_filter;
  std::vector<CondFormat> cond_formats;
  // Array results spilled over the sheet: as the file's array formulas give them, then as the
  // recalculations write them. Row and column moves forget them (their marked cells stay free).
  std::vector<SpillArea> spills;
  // The file's array formulas ("t=array"), by index into `formulas`: computed as arrays over their
  // range and written back as such. A formula typed over one is a plain formula.
  std::map<std::uint32_t, ArrayShape> array_formulas;
  bool drawing = false;  // the sheet places pictures, charts or shapes (a drawing part)
  bool texts_cut = false;  // a text of the sheet's own was cut at Limits::max_cell_text
  std::string dimension;  // as written; not trusted for anything
  std::uint32_t max_col = 0, max_row = 0;  // highest stored column and row; 0 when no cell

  const Cell* cell(std::uint32_t col, std::uint32_t row) const;
  // The stored cells of one row, in column order.
  std::span<const Cell> row_cells(std::uint32_t row) const;
  const RowRecord* row_record(std::uint32_t row) const;
  // The first column record that covers the column.
  const ColRecord* col_record(std::uint32_t col) const;
  // The formula text (without "="), or nothing.
  std::optional<std::string_view> formula_of(const Cell& c) const;
  bool has_link(std::uint32_t col, std::uint32_t row) const;

  // --- write side (edit.cpp) ---
  // The cell at (col, row), created empty when missing (cells stay sorted). Precondition: both
  // in 1..kMaxCols / 1..kMaxRows.
  Cell& cell_mut(std::uint32_t col, std::uint32_t row);
  // Sets or removes the formula of a cell (text without "=").
  void set_formula(Cell& c, std::string formula);
  void clear_formula(Cell& c);
  // Stores a text or an error code of the sheet's own strings as the cell's value.
  void set_text(Cell& c, std::string text);
  void set_error(Cell& c, std::string code);
  // Row and column moves made since the sheet was read, replayed by the writer on the parts of
  // the sheet's XML that the model does not hold.
  struct Move {
    bool rows = true;         // rows, else columns
    std::uint32_t at = 0;     // first row or column
    std::int64_t delta = 0;   // > 0 inserted, < 0 removed
  };
  std::vector<Move> moves;
  bool edited = false;  // written anew by the writer; untouched loaded sheets are copied raw
};

struct SheetInfo {
  std::string name, part, state;
};
struct DefinedName {
  std::string name, ref;
  std::optional<std::uint32_t> local_sheet;
};

// A change of a cell's style: every set member replaces that property in a copy of the style.
struct StyleChange {
  std::optional<bool> bold, italic, strike, wrap;
  std::optional<std::string> underline;           // "single", or "" for none
  std::optional<std::string> color, fill;         // ARGB texts
  std::optional<std::string> horizontal, vertical;
  std::optional<std::string> numfmt_code;
  std::optional<std::string> border;              // style of all four sides ("thin", "none")
};

// What a typed text is as a stored value, and the number format a spreadsheet would give it.
struct Guess {
  CellValue value;          // Text/Error values carry their text in `text`
  std::string text;
  std::string format;       // a number format code for the cell ("0%", "dd/mm/yyyy"), or ""
};

// Limits of one read; a package over them is refused with a message saying which.
struct Limits {
  std::uint64_t max_sheets = 4096;
  std::uint64_t max_shared_strings = 4'000'000;
  std::uint64_t max_cells = 12'000'000;  // per sheet
  std::uint64_t max_styles = 200'000;    // entries of each style table
  std::uint64_t max_merges = 200'000;
  std::uint64_t max_formula_bytes = 8192;  // a longer formula is dropped (its cached value kept)
  // The text of one cell, in UTF-16 units as spreadsheets count it (the format's own limit): a
  // longer text is cut there when read, and texts_cut() tells so.
  std::uint64_t max_cell_text = 32767;
};

class Workbook {
 public:
  // Reads the workbook part, styles, theme and shared strings; sheets stay unloaded. Keeps its
  // own copy of the bytes for the sheets loaded later.
  static Result<Workbook> read(std::span<const std::uint8_t> bytes, const Limits& limits = {});

  std::size_t sheet_count() const { return infos_.size(); }
  const std::string& sheet_name(std::size_t i) const { return infos_[i].name; }
  const std::vector<SheetInfo>& sheet_infos() const { return infos_; }
  // Reads a sheet; nothing happens when it is loaded. A failure leaves it unloaded.
  Status load_sheet(std::size_t i);
  bool is_loaded(std::size_t i) const { return i < sheets_.size() && sheets_[i] != nullptr; }
  // A loaded sheet (precondition: is_loaded(i)).
  const Sheet& sheet(std::size_t i) const { return *sheets_[i]; }
  Sheet& sheet_mut(std::size_t i) { return *sheets_[i]; }

  const std::vector<DefinedName>& defined_names() const { return names_; }
  // Whether a text read so far (shared strings, loaded sheets) was cut at Limits::max_cell_text.
  bool texts_cut() const { return texts_cut_; }
  bool date1904() const { return date1904_; }
  // The package asks to be recalculated as it opens (calcPr fullCalcOnLoad): its stored
  // results of formulas are not to be trusted.
  bool full_calc_on_load() const { return full_calc_on_load_; }

  // The style of a cell format index; an index past the end gives the first format (or an
  // empty style when there is none).
  Style style(std::uint32_t index) const;
  // The text of a stored value (shared or sheet string; the error code).
  const RichText* rich_of(const Sheet& sheet, const CellValue& v) const;
  // The plain text of a stored value: shortest decimal, TRUE/FALSE, the error code, the text.
  std::string plain(const Sheet& sheet, const CellValue& v) const;
  // The value written with the cell's number format: what a spreadsheet shows.
  std::string formatted(const Sheet& sheet, const Cell& c) const;
  // The colour name of the format section that applies to a number ("Red"), if any.
  std::optional<std::string> section_color(const Cell& c) const;
  // A colour as ARGB text with theme colours, tints and the indexed palette resolved; nothing
  // for "auto" and for colours that do not resolve.
  std::optional<std::string> argb(const Color& c) const;

  // Raw tables, for the painter of conditional formats.
  const std::vector<std::string>& dxf_xml() const { return dxfs_; }

  // --- write side (edit.cpp, writer.cpp) ---
  // The typed guess of an input text: "" empty; TRUE/FALSE in any case a boolean; an error code
  // an error; a number a number, except texts that a number would change (leading zeros, more
  // than 15 significant digits); "12%" a percentage and d/m/yyyy or yyyy-mm-dd a date, each with
  // the format to show it; anything else text.
  static Guess guess(std::string_view text);
  // Stores the guess of `text` as the cell's value (keeps the formula); a number-format hint is
  // applied only to a cell whose format is General.
  void set_typed(Sheet& sheet, Cell& cell, std::string_view text);
  // A new cell format: a copy of `base` (its font, fill, border, alignment and number format
  // copied whole) with the change applied; its index. The writer adds it to the styles part.
  std::uint32_t derive_style(std::uint32_t base, const StyleChange& change);
  // Adds "A1:C3" to the merged ranges of a loaded sheet.
  Status add_merge(std::size_t sheet, std::string_view range);
  // Inserts (insert) or removes `count` rows from row `at` (rows) or columns from column `at` of
  // the sheet so named; cells, formulas of every sheet, merges, conditional formats, validations,
  // hyperlinks, the auto filter and defined names move with them. Loads every sheet. The count is
  // limited to what the grid can hold.
  Status move_cells(std::string_view sheet_name, bool rows, std::uint32_t at, std::uint32_t count, bool insert);
  // Adds an empty sheet at the end; fails when the name is taken or not a valid sheet name.
  Status add_sheet(std::string_view name);
  // The package with every change of the model: edited sheets written anew, new styles, new
  // sheets and moved names added, the calculation chain dropped; every other part copied raw.
  Result<std::vector<std::uint8_t>> write() const;

 private:
  struct Xf {
    std::optional<std::uint32_t> font, fill, border;
    std::uint32_t numfmt = 0;
    std::optional<Alignment> alignment;
  };
  friend struct Loader;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
  Limits limits_;
  std::vector<SheetInfo> infos_;
  std::vector<std::unique_ptr<Sheet>> sheets_;
  std::vector<DefinedName> names_;
  std::vector<RichText> shared_;
  std::vector<Font> fonts_;
  std::vector<Fill> fills_;
  std::vector<Border> borders_;
  std::vector<Xf> xfs_;
  std::vector<std::pair<std::uint32_t, std::string>> numfmts_;  // custom codes by id
  std::vector<std::string> dxfs_;
  std::vector<std::string> theme_;  // RRGGBB of lt1, dk1, lt2, dk2, accent1..6, hlink, folHlink
  std::vector<std::string> indexed_;  // a custom indexed palette (RRGGBB), if the styles give one
  bool date1904_ = false;
  bool full_calc_on_load_ = false;
  bool texts_cut_ = false;

  std::string_view numfmt_code(std::uint32_t id) const;

  // Write side: the workbook and styles part paths, the style entries added since reading (as
  // the XML the writer appends), and the sheets added.
  friend struct Writer;
  std::string wb_part_, styles_part_;
  std::vector<std::string> new_fonts_, new_fills_, new_borders_, new_xfs_;
  std::vector<std::pair<std::uint32_t, std::string>> new_numfmts_;
  std::size_t added_sheets_ = 0;  // the last ones of infos_
  bool names_moved_ = false;
  mutable std::shared_ptr<const std::string> styles_text_;  // read once, for copying formats
  std::vector<std::pair<std::pair<std::uint32_t, std::string>, std::uint32_t>> typed_xfs_;
  std::string xf_xml(std::uint32_t index) const;
};

// --- conditional formats, read from the kept XML on demand ---

// A threshold of a colour scale, data bar or icon set: its type ("min", "num", "percent", ...)
// and its value text as written.
struct CfThreshold {
  std::string type, val;
};
struct CfColorScale {
  std::vector<CfThreshold> thresholds;
  std::vector<Color> colors;
};
struct CfDataBar {
  std::vector<CfThreshold> thresholds;
  std::optional<Color> color;
};
struct CfIconSet {
  std::string name;  // as written; empty when not given
  std::vector<CfThreshold> thresholds;
  bool reverse = false;
};
// One rule of a conditional formatting, in document order.
struct CfRule {
  std::string type, op, time_period;
  std::optional<std::string> text;     // the text attribute of text rules
  std::optional<std::string> formula;  // the first formula, references decoded
  std::optional<std::uint32_t> dxf_id, rank, priority;
  bool percent = false, bottom = false;
  std::optional<CfColorScale> color_scale;
  std::optional<CfDataBar> data_bar;
  std::optional<CfIconSet> icon_set;
};
// The rules of one kept conditional formatting (a bounded number of them).
std::vector<CfRule> cond_rules(const CondFormat& cf);

// A differential format as a rule applies it: a font and a fill, each absent when not given.
struct Dxf {
  std::optional<Font> font;
  std::optional<PatternFill> fill;
};
// The differential format of an index of the workbook's table; nothing past its end.
std::optional<Dxf> dxf_of(const Workbook& book, std::uint32_t index);
// An entry of the default indexed palette (0..63) as ARGB text; nothing beyond it.
std::optional<std::string> default_indexed_argb(std::uint32_t index);

// --- references ---

// "B12" → (2, 12); letters in either case; nothing for anything else ("$" included).
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view text);
// Column number → letters (1 → "A", 27 → "AA").
std::string col_letters(std::uint32_t col);
// A formula of a shared-formula group moved by (drow, dcol): relative references shift,
// "$"-anchored parts and texts in quotes stay.
std::string shift_formula(std::string_view formula, std::int64_t drow, std::int64_t dcol);

// --- colours ---

// The colour with a tint applied (hue, lightness and saturation as spreadsheets do it); RRGGBB.
std::string apply_tint(std::string_view rrggbb, double tint);

}  // namespace zaza::workbook
