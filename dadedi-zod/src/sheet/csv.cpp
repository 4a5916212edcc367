// CSV export: the displayed texts of a sheet as comma-separated lines.
#include "sheet/sheet.hpp"

#include <algorithm>

#include "sheet_edit/sheet_edit.hpp"

namespace dadedi_zod::sheet {

namespace wb = zaza::workbook;

namespace {

constexpr std::uint32_t kCsvCols = 500;
constexpr std::uint32_t kCsvRows = 100000;

void append_field(std::string& out, std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

}  // namespace

std::string sheet_csv(const wb::Workbook& book, const wb::Sheet& sheet) {
  const std::uint32_t cols = std::min(sheet.max_col, kCsvCols);
  const std::uint32_t rows = std::min(sheet.max_row, kCsvRows);
  std::string out;
  if (cols == 0 || rows == 0) return out;
  // Stored cells are sorted by row and column, so one pass over them fills the lines in order.
  auto it = sheet.cells.begin();
  for (std::uint32_t r = 1; r <= rows; ++r) {
    std::uint32_t col = 1;
    while (it != sheet.cells.end() && it->row < r) ++it;
    for (; it != sheet.cells.end() && it->row == r; ++it) {
      if (it->col > cols) continue;
      for (; col < it->col; ++col) out += ',';
      append_field(out, book.formatted(sheet, *it));
    }
    for (; col < cols; ++col) out += ',';
    out += '\n';
  }
  return out;
}

Result<std::string> xlsx_to_csv(std::span<const std::uint8_t> package) {
  auto book = wb::Workbook::read(package);
  if (!book) return book.take_error();
  // The values written are those a spreadsheet shows on opening: recalculated where the file asks.
  sheet_edit::OpenCalc calc;
  for (std::size_t i = 0; i < book->sheet_count(); ++i) {
    if (auto st = book->load_sheet(i); !st) return st.take_error();
    const wb::Sheet& sh = book->sheet(i);
    if (sh.max_row != 0 || sh.max_col != 0) {
      calc.settle(*book, i);
      return sheet_csv(*book, sh);
    }
  }
  return std::string();
}

}  // namespace dadedi_zod::sheet
