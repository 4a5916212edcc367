// Table ops on package XML; see tableops.hpp.
#include "edit/tableops.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "docx/package.hpp"
#include "docxedit/docxstyles.hpp"
#include "docxedit/docxtblfmt.hpp"
#include "edit/cellfmt.hpp"
#include "edit/serialize.hpp"

namespace dadedi_zod::docx {
namespace {

namespace ds = docxstyles;

// Puts `text` in place of the bytes from `start` up to, not including, `end`. Equal offsets make
// an insertion, an empty text a deletion. All edits of one op carry offsets into the same text,
// the XML as it stood before the first of them.
struct Edit {
  std::uint64_t start = 0, end = 0;
  std::string text;
};

// Works from the highest start down, so a replacement shifts only bytes behind the edits still to
// come. With edits at 100 and 40, the one at 100 goes first and 40 still points at the same byte.
// The ranges must not overlap.
void apply_edits(std::string& xml, std::vector<Edit> edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.start > b.start; });
  for (const Edit& e : edits) xml.replace(e.start, e.end - e.start, e.text);
}

std::string_view slice(std::string_view s, Span sp) { return s.substr(sp.start, sp.end - sp.start); }

// The tables as the editor numbers them: those inside text boxes are not counted, so table ops
// find the table the user chose.
std::vector<TblXml> body_tables(std::string_view xml) {
  std::vector<TblXml> all = scan_table_spans(xml);
  if (xml.find("<w:txbxContent") == std::string_view::npos) return all;
  std::vector<Span> boxes;
  std::uint32_t depth = 0;
  std::uint64_t start = 0;
  auto reader = part_reader(xml);
  while (auto ev = reader.next()) {
    if (ev->name != "w:txbxContent") continue;
    // Only an outermost box gives a span: a nested one takes the depth from 1 to 2 and back, and
    // the span closes when the depth returns to 0.
    if (ev->kind == zaza::xml::Kind::Start && depth++ == 0) start = ev->span.begin;
    if (ev->kind == zaza::xml::Kind::End && depth > 0 && --depth == 0) boxes.push_back({start, ev->span.end});
  }
  // A box without its end tag reaches to the end of the text, so the tables after its opening are
  // not counted either.
  if (depth > 0) boxes.push_back({start, xml.size()});
  std::erase_if(all, [&](const TblXml& t) {
    return std::any_of(boxes.begin(), boxes.end(), [&](const Span& b) { return t.start > b.start && t.start < b.end; });
  });
  return all;
}

// The cell with the format applied: its own tcPr edited, or a new one after the opening tag.
std::string format_cell(std::string_view cell, const CellFmt& f) {
  const ds::Split parts = ds::split_element(cell);
  std::string content = parts.content;
  const std::vector<ds::Child> kids = ds::children(content);
  std::string pr;
  // Both stay 0 when the cell has no tcPr, which turns the replacement at the end into an
  // insertion ahead of the cell's first child.
  std::size_t at = 0, old_len = 0;
  if (!kids.empty() && kids.front().name == "tcPr") {
    at = kids.front().start;
    old_len = kids.front().end - kids.front().start;
    pr = ds::child_body(content, "tcPr");
  }
  // The old shading goes whenever a value is given; one other than Color adds nothing back, which
  // leaves the cell without shading of its own.
  if (f.shd != CellFmt::Shd::NotGiven) {
    ds::remove_child(pr, "shd");
    if (f.shd == CellFmt::Shd::Color) {
      // The schema fixes the order of tcPr's children. The names listed here, and in the calls
      // below, are those that must come after the new element. The color 255, 128, 0 is written as
      // FF8000.
      ds::insert_before_any(pr, {"noWrap", "tcMar", "textDirection", "tcFitText", "vAlign", "hideMark", "headers", "cellIns", "cellDel",
                         "cellMerge", "tcPrChange"},
                    fmt::format("<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"{:02X}{:02X}{:02X}\"/>", f.shd_color[0],
                                f.shd_color[1], f.shd_color[2]));
    }
  }
  if (f.bdr) {
    ds::remove_child(pr, "tcBorders");
    std::string b = "<w:tcBorders>";
    // The order is both that of the flags in `bdr` and the one the schema asks for. A side that is
    // off is written as nil, not left out, since an absent side would take the table's border.
    const std::string_view names[4] = {"top", "left", "bottom", "right"};
    for (int i = 0; i < 4; ++i) {
      b += (*f.bdr)[i] ? fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"auto\"/>", names[i])
                       : fmt::format("<w:{} w:val=\"nil\"/>", names[i]);
    }
    b += "</w:tcBorders>";
    ds::insert_before_any(pr, {"shd", "noWrap", "tcMar", "textDirection", "tcFitText", "vAlign", "hideMark", "headers", "cellIns",
                       "cellDel", "cellMerge", "tcPrChange"},
                  b);
  }
  if (f.dir_given) {
    ds::remove_child(pr, "textDirection");
    // Direction 0 only removes the element; a positive value gives tbRl, a negative one btLr.
    if (f.dir != 0) {
      ds::insert_before_any(pr, {"tcFitText", "vAlign", "hideMark", "headers", "cellIns", "cellDel", "cellMerge", "tcPrChange"},
                    fmt::format("<w:textDirection w:val=\"{}\"/>", f.dir > 0 ? "tbRl" : "btLr"));
    }
  }
  if (f.valign_given) {
    ds::remove_child(pr, "vAlign");
    ds::insert_before_any(pr, {"hideMark", "headers", "cellIns", "cellDel", "cellMerge", "tcPrChange"},
                  fmt::format("<w:vAlign w:val=\"{}\"/>", f.valign == 1 ? "center" : f.valign == 2 ? "bottom" : "top"));
  }
  content.replace(at, old_len, "<w:tcPr>" + pr + "</w:tcPr>");
  return parts.start + content + parts.end;
}

// Tells whether a cell's place in its row may differ from its grid column. Column ops pick cells
// by index, so they leave such a table alone. The presence of either element is enough, whatever
// its value.
bool merged(std::string_view xml, const TblXml& t) {
  for (const RowXml& r : t.rows) {
    for (const Span& c : r.cells) {
      const std::string pr = direct_tcpr(slice(xml, c));
      for (const ds::Child& k : ds::children(ds::split_element(pr).content)) {
        if (k.name == "gridSpan" || k.name == "vMerge") return true;
      }
    }
  }
  return false;
}

// A new row modelled on `row`: its opening tag, its row properties, an empty copy of each cell.
std::string empty_row_xml(std::string_view xml, const RowXml& row) {
  const std::string_view text = slice(xml, Span{row.start, row.end});
  const std::size_t gt = text.find('>');
  std::string out(text.substr(0, gt == std::string_view::npos ? text.size() : gt + 1));
  const ds::Split parts = ds::split_element(text);
  const std::vector<ds::Child> kids = ds::children(parts.content);
  if (!kids.empty() && kids.front().name == "trPr") {
    out += parts.content.substr(kids.front().start, kids.front().end - kids.front().start);
  }
  for (const Span& c : row.cells) out += empty_cell_xml(slice(xml, c));
  out += "</w:tr>";
  return out;
}

}  // namespace

std::string direct_tcpr(std::string_view cell) {
  const ds::Split parts = ds::split_element(cell);
  const std::vector<ds::Child> kids = ds::children(parts.content);
  if (kids.empty() || kids.front().name != "tcPr") return {};
  return parts.content.substr(kids.front().start, kids.front().end - kids.front().start);
}

std::string empty_cell_xml(std::string_view cell) {
  const std::size_t gt = cell.find('>');
  std::string out(cell.substr(0, gt == std::string_view::npos ? cell.size() : gt + 1));
  out += direct_tcpr(cell);
  std::string ppr;
  const ds::Split parts = ds::split_element(cell);
  // Only the first paragraph directly in the cell is the model, even when it has no properties;
  // paragraphs of a nested table are not direct children.
  for (const ds::Child& c : ds::children(parts.content)) {
    if (c.name != "p") continue;
    ppr = ppr_of_span(std::string_view(parts.content).substr(c.start, c.end - c.start));
    if (!ppr.empty()) {
      ds::Split pp = ds::split_element(ppr);
      ds::remove_child(pp.content, "numPr");
      ppr = pp.start + pp.content + pp.end;
    }
    break;
  }
  // The paragraph is written even when the source cell has none, because a cell must contain one.
  out += "<w:p>" + ppr + "</w:p></w:tc>";
  return out;
}

zaza::base::Result<std::string> apply_table_ops_xml(std::string_view doc_xml, const std::vector<TableOp>& ops) {
  std::string xml(doc_xml);
  for (const TableOp& op : ops) {
    // Scanned anew for each op, since the op before may have moved every offset and changed the
    // row and cell counts.
    const std::vector<TblXml> tables = body_tables(xml);
    const bool found = op.table < tables.size() && tables[op.table].end > tables[op.table].start;
    if (op.kind == "tblfmt") {
      if (!found) continue;
      const TblXml& t = tables[op.table];
      // Built as a separate string before the replacement, because the slice is a view into `xml`.
      const std::string next = docxtblfmt::apply_xml(slice(xml, Span{t.start, t.end}), op.at, docxtblfmt::parse(op.payload));
      xml.replace(t.start, t.end - t.start, next);
      continue;
    }
    if (op.kind == "cellfmt") {
      if (!found) continue;
      const TblXml& t = tables[op.table];
      const CellFmt f = parse_cellfmt(op.payload);
      // Here `at` is the row and `f.cell` the index within it; a place outside the table leaves
      // the text unchanged.
      if (op.at >= t.rows.size() || f.cell >= t.rows[op.at].cells.size()) continue;
      const Span c = t.rows[op.at].cells[f.cell];
      xml.replace(c.start, c.end - c.start, format_cell(slice(xml, c), f));
      continue;
    }
    // Formatting ops skip a missing table, but a row or column op fails the whole call. The
    // results of earlier ops are then dropped with the local copy.
    if (op.table >= tables.size()) {
      return zaza::base::errf("table op {} addresses table {} but the file has {}", op.kind, op.table, tables.size());
    }
    // Must come before the branches below, whose last one takes whatever kind remains for delcol.
    if (op.kind != "insrow" && op.kind != "delrow" && op.kind != "inscol" && op.kind != "delcol") {
      return zaza::base::errf("unknown table op {}", op.kind);
    }
    const TblXml& t = tables[op.table];
    if (t.end == 0) continue;  // a table without its end tag is left as it is
    const std::uint64_t n = t.rows.size();
    std::vector<Edit> edits;
    if (op.kind == "insrow") {
      if (n == 0) continue;
      // With 3 rows, `at` 1 copies row 1 and inserts before it; `at` 3 or more copies row 2 and
      // appends after it. The check for no rows keeps `n - 1` from wrapping.
      const RowXml& src = t.rows[std::min(op.at, n - 1)];
      const std::uint64_t pos = op.at < n ? t.rows[op.at].start : t.rows.back().end;
      edits.push_back(Edit{pos, pos, empty_row_xml(xml, src)});
    } else if (op.kind == "delrow") {
      // The only row is kept, as a table needs at least one.
      if (op.at >= n || n == 1) continue;
      edits.push_back(Edit{t.rows[op.at].start, t.rows[op.at].end, {}});
    } else {
      if (merged(xml, t)) continue;
      const std::uint64_t g = t.grid.size();
      if (op.kind == "inscol") {
        if (g == 0) continue;
        const std::uint64_t sc = std::min(op.at, g - 1);
        for (const RowXml& r : t.rows) {
          // A row too short to have the model cell gets no new one. This also ensures that
          // `back()` below has a cell to return.
          if (r.cells.size() <= sc) continue;
          const std::uint64_t pos = op.at < r.cells.size() ? r.cells[op.at].start : r.cells.back().end;
          edits.push_back(Edit{pos, pos, empty_cell_xml(slice(xml, r.cells[sc]))});
        }
        const std::uint64_t gpos = op.at < g ? t.grid[op.at].start : t.grid.back().end;
        // The grid entry is copied along with the cells, so that the grid gains a column as the
        // rows do.
        edits.push_back(Edit{gpos, gpos, std::string(slice(xml, t.grid[sc]))});
      } else {
        if (g <= 1 || op.at >= g) continue;
        for (const RowXml& r : t.rows) {
          // A row that ends before this column has nothing to remove, but the grid entry still
          // goes.
          if (op.at < r.cells.size()) edits.push_back(Edit{r.cells[op.at].start, r.cells[op.at].end, {}});
        }
        edits.push_back(Edit{t.grid[op.at].start, t.grid[op.at].end, {}});
      }
    }
    // The grid edit was added last though the grid precedes the rows in the text; the sort makes
    // the order of adding irrelevant.
    apply_edits(xml, std::move(edits));
  }
  return xml;
}

}  // namespace dadedi_zod::docx
