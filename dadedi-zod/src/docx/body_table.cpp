// The body reader's tables: a table context per open w:tbl, table, row and cell properties, and
// the table block pushed at the end of the w:tbl (into the parent's cell when nested).
#include <algorithm>

#include "docx/body_reader.hpp"
#include "docx/read_util.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docx::body {
namespace {

namespace xml = zaza::xml;
using util::attr;
using util::num_f32;
using util::on_off;

// Pixels here are 300 to the inch: half a point is 0.5 * 300 / 72 = 2.0833, and 108 twips are 108
// * 300 / 1440 = 22.5.
constexpr float kTableBorderPx = 2.0833333f;  // half a point
constexpr float kCellMarginPx = 22.5f;        // 108 twips
// With 64 tables already open, a further w:tbl is skipped with its whole content.
constexpr std::size_t kMaxTableDepth = 64;

// Nothing for a missing or unreadable w:w, so that callers leave the value they already have.
std::optional<float> twips_w(const xml::Event& ev) {
  auto v = num_f32(attr(ev, "w:w"));
  if (!v) return std::nullopt;
  return util::twips_px(*v);
}

// An element without w:val does not count as "no line".
bool no_line(const xml::Event& ev) {
  auto v = attr(ev, "w:val");
  return v && (*v == "nil" || *v == "none");
}

// The children of w:tblPr that set a value of the table.
using TableRow = util::ElementRow<TableCtx&, Reader&, bool>;
namespace tblpr {

// Takes the style's values as a starting point that later children of w:tblPr can overwrite, since
// properties are applied in the order they are read. A border state other than NoSide or Drawn
// leaves the table's border fields alone.
void style(const xml::Event& ev, TableCtx& t, Reader& r, bool) {
  auto id = attr(ev, "w:val");
  if (!id) return;
  t.style_defaults = r.styles.table_style_defaults(*id, r.defaults);
  t.first_row_borders = r.styles.first_row_borders(*id);
  const TableBorder b = r.styles.resolve_table_borders(*id);
  if (b.state == TableBorder::NoSide) {
    t.table.has_borders = false;
  } else if (b.state == TableBorder::Drawn) {
    t.table.has_borders = true;
    t.table.border_width = b.width;
  }
}
void width(const xml::Event& ev, TableCtx& t, Reader&, bool) {
  if (attr(ev, "w:type") == "auto") t.table.autofit = true;
}
// 1 is centred, 2 is right, and 4 stands for the rest; 4 is also what on_table_start gives a table
// without w:jc.
void jc(const xml::Event& ev, TableCtx& t, Reader&, bool) {
  auto v = attr(ev, "w:val").value_or("");
  t.table.align = v == "center" ? 1 : v == "right" || v == "end" ? 2 : 4;
}
void indent(const xml::Event& ev, TableCtx& t, Reader&, bool) {
  if (auto w = twips_w(ev)) t.table.indent = *w;
}
void borders(const xml::Event&, TableCtx& t, Reader& r, bool empty) {
  // Direct borders replace the style's.
  t.table.has_borders = false;
  // The flag sends the child elements to the border branch of table_property, which turns
  // has_borders on again for a side with a line. A self-closing element has no children and no end
  // event to clear the flag, so it must not set it; it leaves the table without borders.
  if (!empty) r.in_tbl_borders = true;
}
// Shares autofit with w:tblW, and the later element wins: w:tblW "auto" followed by a "fixed"
// layout ends as false.
void layout(const xml::Event& ev, TableCtx& t, Reader&, bool) {
  if (attr(ev, "w:type") == "fixed") t.table.autofit = false;
}
void cell_margins(const xml::Event&, TableCtx&, Reader& r, bool empty) {
  if (!empty) r.in_tbl_cell_mar = true;
}
// Which conditional formats of the style apply: w:firstRow, or bit 0x0020 of the older w:val.
void look(const xml::Event& ev, TableCtx& t, Reader&, bool) {
  // w:firstRow decides alone when present. Otherwise the bit does: 04A0 has 0x0020 set and turns
  // the first row on, 0480 does not. A w:val that is not hexadecimal turns it off.
  if (ev.attr("w:firstRow")) {
    t.look_first_row = on_off(attr(ev, "w:firstRow"));
  } else if (auto v = attr(ev, "w:val")) {
    auto bits = zaza::base::parse_hex(*v);
    t.look_first_row = bits && (*bits & 0x0020) != 0;
  }
}

}  // namespace tblpr

constexpr TableRow kTableProps[] = {
    {"w:tblStyle", tblpr::style},
    {"w:tblW", tblpr::width},
    {"w:jc", tblpr::jc},
    {"w:tblInd", tblpr::indent},
    {"w:tblBorders", tblpr::borders},
    {"w:tblLayout", tblpr::layout},
    {"w:tblCellMar", tblpr::cell_margins},
    {"w:tblLook", tblpr::look},
};

// The children of w:tcPr that set a value of the cell.
using CellRow = util::ElementRow<Cell&, Reader&, bool>;
namespace tcpr {

// A span is at least 1: zero, a missing value or an unreadable one all become 1.
void span(const xml::Event& ev, Cell& c, Reader&, bool) {
  c.span = std::max<std::uint32_t>(util::num_u32(attr(ev, "w:val")).value_or(1), 1);
}
// 1 starts a vertical merge, 2 continues the one above; an element without w:val is a
// continuation.
void vmerge(const xml::Event& ev, Cell& c, Reader&, bool) { c.vmerge = attr(ev, "w:val") == "restart" ? 1 : 2; }
void borders(const xml::Event&, Cell&, Reader& r, bool empty) {
  if (!empty) r.in_tc_borders = true;
}
void shading(const xml::Event& ev, Cell& c, Reader&, bool) { c.shading = util::hex6(attr(ev, "w:fill")); }
void margins(const xml::Event&, Cell&, Reader& r, bool empty) {
  if (!empty) r.in_tc_mar = true;
}
void direction(const xml::Event& ev, Cell& c, Reader&, bool) {
  auto v = attr(ev, "w:val").value_or("");
  c.text_dir = v == "btLr" ? -1 : v == "tbRl" || v == "tbRlV" ? 1 : 0;
}
void valign(const xml::Event& ev, Cell& c, Reader&, bool) {
  auto v = attr(ev, "w:val").value_or("");
  c.valign = v == "center" ? 1 : v == "bottom" ? 2 : 0;
}

}  // namespace tcpr

constexpr CellRow kCellProps[] = {
    {"w:gridSpan", tcpr::span},
    {"w:vMerge", tcpr::vmerge},
    {"w:tcBorders", tcpr::borders},
    {"w:shd", tcpr::shading},
    {"w:tcMar", tcpr::margins},
    {"w:textDirection", tcpr::direction},
    {"w:vAlign", tcpr::valign},
};

// The side of a cell a w:tcBorders child draws; right for any other name.
Border& cell_side(Cell& c, std::string_view n) {
  // Returns a reference into the cell, so that the caller assigns the line straight to the side.
  if (n == "w:top") return c.border_top;
  if (n == "w:left" || n == "w:start") return c.border_left;
  if (n == "w:bottom") return c.border_bottom;
  if (n == "w:tl2br") return c.diag_down;
  if (n == "w:tr2bl") return c.diag_up;
  return c.border_right;
}

// Handles one element inside w:tblPr. The two flags are tested before the lookup because names
// such as w:top occur both under w:tblBorders and under w:tblCellMar, and just the enclosing
// element tells which is meant.
void table_property(const xml::Event& ev, bool empty, TableCtx& t, Reader& r) {
  const std::string_view n = ev.name;
  Table& tb = t.table;
  if (r.in_tbl_borders) {
    if (util::is_table_side(n) && !no_line(ev)) {
      tb.has_borders = true;
      // The table keeps a single width for its whole grid, so the last side with a line sets it.
      tb.border_width = util::border_width(ev);
    }
    return;
  }
  if (r.in_tbl_cell_mar) {
    auto w = twips_w(ev);
    if (!w) return;
    // Top and bottom have fields of their own; the other sides share cell_margin_h, where the
    // later one read stays.
    if (n == "w:top") tb.cell_margin_top = *w;
    else if (n == "w:bottom") tb.cell_margin_bottom = *w;
    else tb.cell_margin_h = *w;
    return;
  }
  if (const TableRow* row = util::find_row(kTableProps, n)) row->read(ev, t, r, empty);
}

// The cell's counterpart of table_property: the container flags come first, then the lookup by
// name. Names that are not in kCellProps change nothing.
void cell_property(const xml::Event& ev, bool empty, Cell& c, Reader& r) {
  const std::string_view n = ev.name;
  if (r.in_tc_borders) {
    if (Border line = util::border_line(ev)) cell_side(c, n) = line;
    return;
  }
  if (r.in_tc_mar) {
    auto w = twips_w(ev);
    if (!w) return;
    if (n == "w:top") c.margin_top = *w;
    else if (n == "w:bottom") c.margin_bottom = *w;
    else c.margin_h = *w;
    return;
  }
  if (const CellRow* row = util::find_row(kCellProps, n)) row->read(ev, c, r, empty);
}

// The header row takes the cell borders its table style gives it, side by side where the cell
// sets none itself; a cell drawn by the table's own grid keeps it.
void apply_first_row_borders(TableCtx& t) {
  // Runs at the end of the table, when the style, w:tblLook and the whole first row are known.
  if (!t.look_first_row || !t.first_row_borders || t.table.rows.empty()) return;
  const Borders& style = *t.first_row_borders;
  for (Cell& c : t.table.rows.front()) {
    // Diagonals do not count as borders of the cell's own. In a table with a grid, a cell that
    // sets just its bottom line passes the next test and takes top, left and right from the style;
    // a cell that sets none is left to the grid.
    const bool own = c.border_top || c.border_left || c.border_bottom || c.border_right;
    if (t.table.has_borders && !own) continue;
    // The order top, left, bottom, right must match the indices of the style's Borders.
    Border* sides[] = {&c.border_top, &c.border_left, &c.border_bottom, &c.border_right};
    for (std::size_t s = 0; s < 4; ++s) {
      if (!*sides[s] && style[s]) *sides[s] = style[s];
    }
  }
}

}  // namespace

// Returns true when the event is used up here. Direct children of a cell are offered to
// cell_property and still give false.
bool Reader::on_table_start(const xml::Event& ev, bool empty) {
  const std::string_view n = ev.name;
  if (n == "w:tbl") {
    // A self-closing w:tbl has no end event, so a context pushed for it would never be popped.
    if (empty) return true;
    if (tables.size() >= kMaxTableDepth) {
      // Every later step (counting, layout, even freeing the blocks) walks nested tables
      // recursively: a table nested deeper than any real document is left out.
      skip_subtree();
      return true;
    }
    TableCtx t;
    t.table.border_width = kTableBorderPx;
    t.table.cell_margin_h = kCellMarginPx;
    t.table.align = 4;
    // tables and table_sources are pushed and popped together; their last entries belong to the
    // same w:tbl.
    tables.push_back(std::move(t));
    table_sources.emplace_back();
    // The flags belong to the reader, not to the context, so a nested table must not start with
    // those of its parent.
    in_tbl_borders = in_tbl_cell_mar = false;
    return true;
  }
  // Table structure and properties never occur inside a paragraph.
  if (tables.empty() || para.open) return false;
  TableCtx& t = tables.back();
  TableSources& src = table_sources.back();
  if (n == "w:tblPr") {
    if (!empty) t.in_tbl_pr = true;
    return true;
  }
  if (t.in_tbl_pr) {
    table_property(ev, empty, t, *this);
    return true;
  }
  if (n == "w:gridCol") {
    // Columns are collected until the end of the first w:tblGrid that gave any; later grids add
    // none, or the column list would grow past the real columns.
    if (!t.grid_done) {
      if (auto w = twips_w(ev)) t.table.col_widths.push_back(*w);
    }
    return true;
  }
  // Self-closing rows and cells are not rows and cells to the span scanner either.
  if (n == "w:tr") {
    if (empty) return true;
    t.open_row.clear();
    t.open_row_height = 0.0f;
    t.open_row_cant_split = false;
    t.open_row_header = false;
    src.row.clear();
    return true;
  }
  if (n == "w:trHeight") {
    if (auto v = num_f32(attr(ev, "w:val"))) t.open_row_height = util::twips_px(*v);
    return true;
  }
  if (n == "w:cantSplit") {
    t.open_row_cant_split = on_off(attr(ev, "w:val"));
    return true;
  }
  if (n == "w:tblHeader") {
    t.open_row_header = on_off(attr(ev, "w:val"));
    return true;
  }
  if (n == "w:tc") {
    if (empty) return true;
    t.open_cell = Cell{};
    // A cell without w:gridSpan covers one column.
    t.open_cell->span = 1;
    src.cell.emplace();
    in_tc_borders = in_tc_mar = false;
    return true;
  }
  if (t.open_cell) {
    cell_property(ev, empty, *t.open_cell, *this);
    return false;
  }
  return false;
}

bool Reader::on_table_end(std::string_view n) {
  if (n == "w:tbl") {
    if (tables.empty()) return true;
    apply_first_row_borders(tables.back());
    // The table and its sources are moved out and both contexts popped before the push, so that
    // the parent table is the innermost one again and its open cell can take the block.
    Table table = std::move(tables.back().table);
    std::vector<std::uint64_t> sources = std::move(table_sources.back().rows);
    tables.pop_back();
    table_sources.pop_back();
    in_tbl_borders = in_tbl_cell_mar = in_tc_borders = in_tc_mar = false;
    push(Block(std::move(table)), std::move(sources));
    return true;
  }
  if (tables.empty() || para.open) return false;
  TableCtx& t = tables.back();
  TableSources& src = table_sources.back();
  if (n == "w:tblPr") {
    t.in_tbl_pr = false;
    in_tbl_borders = in_tbl_cell_mar = false;
  } else if (n == "w:tblBorders") {
    in_tbl_borders = false;
  } else if (n == "w:tblCellMar") {
    in_tbl_cell_mar = false;
  } else if (n == "w:tblGrid") {
    if (!t.table.col_widths.empty()) t.grid_done = true;
  } else if (n == "w:tr") {
    Table& tb = t.table;
    // Header rows count only as an unbroken run from the top, and the test must come before the
    // push. With rows header, header, plain, header, the last one finds header_rows 2 but
    // rows.size() 3 and is not counted.
    const bool header = t.open_row_header && tb.header_rows == tb.rows.size();
    // rows, row_heights and tag are parallel lists: each finished row adds one entry to each of
    // them.
    tb.rows.push_back(std::move(t.open_row));
    tb.row_heights.push_back(t.open_row_height);
    tb.tag.push_back(t.open_row_cant_split ? 1 : 0);
    if (header) ++tb.header_rows;
    t.open_row.clear();
    t.open_row_height = 0.0f;
    t.open_row_cant_split = false;
    t.open_row_header = false;
    // Paragraph sources climb with their blocks, from cell to row to table, so their order stays
    // that of the paragraphs in the finished table.
    src.rows.insert(src.rows.end(), src.row.begin(), src.row.end());
    src.row.clear();
  } else if (n == "w:tc") {
    // Without an open cell there is nothing to store, but the sources and flags are reset all the
    // same.
    if (t.open_cell) {
      t.open_row.push_back(std::move(*t.open_cell));
      t.open_cell.reset();
      if (src.cell) src.row.insert(src.row.end(), src.cell->begin(), src.cell->end());
    }
    src.cell.reset();
    in_tc_borders = in_tc_mar = false;
  } else if (n == "w:tcBorders") {
    in_tc_borders = false;
  } else if (n == "w:tcMar") {
    in_tc_mar = false;
  } else {
    return false;
  }
  return true;
}

}  // namespace dadedi_zod::docx::body
