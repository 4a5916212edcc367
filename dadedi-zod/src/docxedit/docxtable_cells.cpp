// Table cell merging and splitting: a table cut in two, a rectangle of cells merged (w:gridSpan
// across, w:vMerge down), a horizontal merge undone, and one cell split into two columns or two
// rows. Rows are rewritten from the bottom up so that the spans of the rows above stay valid.
#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "docxedit/docxstyles.hpp"
#include "docxedit/docxtable.hpp"
#include "docxedit/docxtblfmt.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::docxtable {
namespace {

namespace ds = docxstyles;

// Most cells one unmerge writes: a span beyond any real grid would otherwise make a request
// write millions of cells.
constexpr std::uint64_t kMaxUnmergeCells = 1000;

std::uint64_t add_sat(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::int64_t add_sat(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string span_xml(std::uint64_t n) { return fmt::format("<w:gridSpan w:val=\"{}\"/>", n); }
std::string width_xml(std::int64_t w) { return fmt::format("<w:tcW w:w=\"{}\" w:type=\"dxa\"/>", w); }
constexpr std::string_view kRestart = "<w:vMerge w:val=\"restart\"/>";
constexpr std::string_view kContinue = "<w:vMerge/>";

// One row of the working content, taken apart: its tags, its content and its cells.
struct Row {
  ds::Split parts;
  std::vector<Span> cells;
  explicit Row(std::string_view row) : parts(ds::split_element(row)), cells(cells_of(parts.content)) {}
  std::string_view cell(std::size_t k) const { return slice(parts.content, cells[k]); }
  // The row with cells [from, to] replaced by `with`.
  std::string replaced(std::size_t from, std::size_t to, std::string_view with) const {
    const std::string& c = parts.content;
    return parts.start + c.substr(0, cells[from].start) + std::string(with) + c.substr(cells[to].end) + parts.end;
  }
};

std::string rebuild(const TableParts& t, std::string_view content) { return t.start + std::string(content) + t.end; }

// Paragraphs of the cell that carry something.
std::vector<std::string> kept_paras(std::string_view tc) {
  std::vector<std::string> out;
  for (std::string& p : cell_paras(tc)) {
    if (!is_empty_para(p)) out.push_back(std::move(p));
  }
  return out;
}

// The grid column `g` of the content's w:tblGrid divided in two.
void split_grid_col(std::string& content, std::uint64_t g) {
  ds::with_child(content, "tblGrid", kTblOrder, [&](std::string& grid) {
    std::uint64_t k = 0;
    for (const ds::Child& c : ds::children(grid)) {
      if (c.name != "gridCol") continue;
      if (k++ != g) continue;
      const auto v = docxtblfmt::attr(std::string_view(grid).substr(c.start, c.end - c.start), "w:w");
      const std::int64_t w = v ? zaza::base::parse_i64(*v).value_or(1440) : 1440;
      grid.replace(c.start, c.end - c.start, fmt::format("<w:gridCol w:w=\"{}\"/><w:gridCol w:w=\"{}\"/>", w / 2, w - w / 2));
      return;
    }
  });
}

}  // namespace

Result<std::string> split_table(const TableParts& t, const TableSpec& s) {
  if (s.row == 0 || s.row >= t.rows.size()) return zaza::base::err("split row must be inside the table");
  const std::string& c = t.content;
  const std::string first = t.start + c.substr(0, t.rows[s.row].start) + t.end;
  const std::string second = t.start + c.substr(0, t.rows[0].start) + c.substr(t.rows[s.row].start) + t.end;
  return first + "<w:p/>" + second;
}

Result<std::string> merge_cells(const TableParts& t, const TableSpec& s) {
  const std::uint64_t top = std::min(s.row, s.r1), bottom = std::max(s.row, s.r1);
  const std::uint64_t left = std::min(s.col, s.c1), right = std::max(s.col, s.c1);
  if (bottom >= t.rows.size()) return zaza::base::err("merge rows out of range");
  std::string content = t.content;

  // Across: cells left..right of each row become one cell holding their paragraphs.
  if (left < right) {
    // Bottom up, so the spans of the rows above stay those of the content as listed.
    for (std::uint64_t r = bottom + 1; r-- > top;) {
      const Span span = t.rows[r];
      const Row row(slice(content, span));
      if (right >= row.cells.size()) continue;
      std::uint64_t spans = 0;
      std::optional<std::int64_t> width = 0;
      std::vector<std::string> paras;
      for (std::uint64_t k = left; k <= right; ++k) {
        const std::string_view cell = row.cell(k);
        spans = add_sat(spans, grid_span(cell));
        for (std::string& p : kept_paras(cell)) paras.push_back(std::move(p));
        const auto w = cell_width(cell, true);
        width = width && w ? std::optional(add_sat(*width, *w)) : std::nullopt;
      }
      std::string cell = set_tcpr(with_paras(row.cell(left), paras), "gridSpan", span_xml(spans));
      if (width && *width > 0) cell = set_tcpr(cell, "tcW", width_xml(*width));
      content.replace(span.start, span.end - span.start, row.replaced(left, right, cell));
    }
  }

  // Down: the first row from the top with a cell at `left` receives the paragraphs of that cell in
  // every row below it. They are collected before any cell is emptied, so a rectangle whose top
  // row lacks the cell keeps its content in the next row that has one.
  if (top < bottom) {
    const std::vector<Span> rows = rows_of(content);
    std::optional<std::uint64_t> head;
    for (std::uint64_t r = top; r <= bottom && !head; ++r) {
      if (left < Row(slice(content, rows[r])).cells.size()) head = r;
    }
    if (head && *head < bottom) {
      std::vector<std::string> paras;
      for (std::uint64_t r = *head; r <= bottom; ++r) {
        const Row row(slice(content, rows[r]));
        if (left >= row.cells.size()) continue;
        for (std::string& p : kept_paras(row.cell(left))) paras.push_back(std::move(p));
      }
      for (std::uint64_t r = bottom + 1; r-- > *head;) {
        const Row row(slice(content, rows[r]));
        if (left >= row.cells.size()) continue;
        const std::string cell = r == *head ? set_tcpr(with_paras(row.cell(left), paras), "vMerge", kRestart)
                                            : set_tcpr(with_paras(row.cell(left), {}), "vMerge", kContinue);
        content.replace(rows[r].start, rows[r].end - rows[r].start, row.replaced(left, left, cell));
      }
    }
  }
  return rebuild(t, content);
}

Result<std::string> unmerge_cell(const TableParts& t, const TableSpec& s) {
  if (s.row >= t.rows.size()) return zaza::base::err("row out of range");
  const Row row(slice(t.content, t.rows[s.row]));
  if (s.col >= row.cells.size()) return zaza::base::err("cell out of range");
  const std::string_view old = row.cell(s.col);
  const std::uint64_t n = std::min(grid_span(old), kMaxUnmergeCells);
  if (n <= 1) return rebuild(t, t.content);
  std::string first = set_tcpr(old, "gridSpan", "");
  std::string blank = set_tcpr(with_paras(old, {}), "gridSpan", "");
  if (const auto w = cell_width(old, false)) {
    const std::int64_t part = *w / static_cast<std::int64_t>(n);
    first = set_tcpr(first, "tcW", width_xml(part));
    blank = set_tcpr(blank, "tcW", width_xml(part));
  }
  std::string cells = first;
  for (std::uint64_t k = 1; k < n; ++k) cells += blank;
  std::string content = t.content;
  const Span span = t.rows[s.row];
  content.replace(span.start, span.end - span.start, row.replaced(s.col, s.col, cells));
  return rebuild(t, content);
}

Result<std::string> split_cell_col(const TableParts& t, const TableSpec& s) {
  if (s.row >= t.rows.size()) return zaza::base::err("row out of range");
  const Row target(slice(t.content, t.rows[s.row]));
  if (s.col >= target.cells.size()) return zaza::base::err("cell out of range");
  const std::string_view old = target.cell(s.col);
  const std::uint64_t span = grid_span(old);
  std::uint64_t g = 0;
  for (std::uint64_t k = 0; k < s.col; ++k) g = add_sat(g, grid_span(target.cell(k)));
  const std::uint64_t a = span > 1 ? span / 2 : 1, b = span > 1 ? span - span / 2 : 1;
  std::string cell_a = set_tcpr(old, "gridSpan", a >= 2 ? span_xml(a) : "");
  std::string cell_b = set_tcpr(set_tcpr(with_paras(old, {}), "gridSpan", b >= 2 ? span_xml(b) : ""), "vMerge", "");
  if (const auto w = cell_width(old, false)) {
    cell_a = set_tcpr(cell_a, "tcW", width_xml(*w / 2));
    cell_b = set_tcpr(cell_b, "tcW", width_xml(*w - *w / 2));
  }
  const bool new_column = span <= 1;

  std::string content = t.content;
  for (std::size_t r = t.rows.size(); r-- > 0;) {
    const Span rs = t.rows[r];
    if (r == s.row) {
      content.replace(rs.start, rs.end - rs.start, target.replaced(s.col, s.col, cell_a + cell_b));
      continue;
    }
    if (!new_column) continue;
    // The cell of this row that covers grid column g grows by one column.
    const Row row(slice(t.content, rs));
    std::uint64_t start = 0;
    for (std::size_t k = 0; k < row.cells.size(); ++k) {
      const std::uint64_t n = grid_span(row.cell(k));
      if (start <= g && g - start < n) {
        const std::string wider = set_tcpr(row.cell(k), "gridSpan", span_xml(add_sat(n, 1)));
        content.replace(rs.start, rs.end - rs.start, row.replaced(k, k, wider));
        break;
      }
      start = add_sat(start, n);
    }
  }
  if (new_column) split_grid_col(content, g);
  return rebuild(t, content);
}

Result<std::string> split_cell_row(const TableParts& t, const TableSpec& s) {
  if (s.row >= t.rows.size()) return zaza::base::err("row out of range");
  const Row row(slice(t.content, t.rows[s.row]));
  if (s.col >= row.cells.size()) return zaza::base::err("cell out of range");
  std::string old_content = row.parts.content;
  std::vector<std::string> below(row.cells.size());
  for (std::size_t k = row.cells.size(); k-- > 0;) {
    const std::string_view cell = row.cell(k);
    if (k == s.col) {
      below[k] = set_tcpr(with_paras(cell, {}), "vMerge", "");
      continue;
    }
    if (cell.find("<w:vMerge") == std::string_view::npos) {
      old_content.replace(row.cells[k].start, row.cells[k].end - row.cells[k].start, set_tcpr(cell, "vMerge", kRestart));
    }
    below[k] = set_tcpr(with_paras(cell, {}), "vMerge", kContinue);
  }
  std::string new_row = "<w:tr>";
  for (const ds::Child& c : ds::children(row.parts.content)) {
    if (c.name == "trPr") {
      new_row += row.parts.content.substr(c.start, c.end - c.start);
      break;
    }
  }
  for (const std::string& c : below) new_row += c;
  new_row += "</w:tr>";
  std::string content = t.content;
  const Span rs = t.rows[s.row];
  content.replace(rs.start, rs.end - rs.start, row.parts.start + old_content + row.parts.end + new_row);
  return rebuild(t, content);
}

}  // namespace dadedi_zod::docxtable
