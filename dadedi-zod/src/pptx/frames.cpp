// Graphic frames and tables; see frames.hpp.
#include "pptx/frames.hpp"

#include <algorithm>
#include <cmath>

#include "chart/chart.hpp"
#include "layout/limits.hpp"
#include "pptx/geom_glue.hpp"
#include "pptx/scan.hpp"
#include "pptx/text_body.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {
namespace {

// Turns one graphic frame into blocks at their place on the slide. graphic_frame_blocks works out
// the box, then treats the frame as a chart, a diagram, an embedded object or a table, in that
// order, and the first match ends the search. A table goes through TableRows, which counts the
// rows and reads the table style into a TableLook before building cells, because the last row's
// fill depends on that count. A cell's own fill wins over the look, and a cap on cells, counted
// across the rows of a table, bounds the work.
bool flag(std::string_view head, std::string_view name) {
  auto v = attr(head, name);
  return v && (*v == "1" || *v == "true" || *v == "on");
}

// A missing or unreadable value counts as a span of one.
std::uint64_t span_attr(std::string_view head, std::string_view name) {
  auto v = attr(head, name);
  if (!v) return 1;
  auto n = zaza::base::parse_u64(*v, true);
  return n ? *n : 1;
}

// Walks from the style part through a:tcStyle to a:fill. A break at any step gives nothing, which
// fill_at uses to fall back to the whole-table fill, and alpha is dropped.
std::optional<Rgb> part_fill(std::string_view style, std::string_view part, const ColorCtx& color) {
  auto p = el(style, part);
  if (!p) return std::nullopt;
  auto tc = el(*p, "a:tcStyle");
  if (!tc) return std::nullopt;
  auto f = el(*tc, "a:fill");
  if (!f) return std::nullopt;
  auto c = color.resolve(*f, std::nullopt);
  if (!c) return std::nullopt;
  return Rgb{(*c)[0], (*c)[1], (*c)[2]};
}

// A border needs a solid fill with a colour that resolves; a missing line, a:noFill or any other
// kind of fill gives no border.
Border border_of(std::string_view tc_pr, std::string_view name, const ColorCtx& color) {
  auto sp = el_span(tc_pr, name, 0);
  if (!sp) return std::nullopt;
  const std::string_view content = sp->content(tc_pr);
  if (el_span(content, "a:noFill", 0)) return std::nullopt;
  float width = 4.1666665f;
  // A stated width is held to at least 1 px, so a very thin line still shows.
  if (auto w = num_attr(head_of(sp->whole(tc_pr)), "w")) width = std::max(emu_px(*w), 1.0f);
  auto solid = el(content, "a:solidFill");
  if (!solid) return std::nullopt;
  auto c = color.resolve(*solid, std::nullopt);
  if (!c) return std::nullopt;
  return BorderLine{{(*c)[0], (*c)[1], (*c)[2]}, width};
}

// Tables of more cells than this are cut (bounded work on hostile decks).
constexpr std::size_t kMaxTableCells = 100000;

// The content of the table style the table names, from the deck's table styles; empty when none.
std::string_view table_style(std::string_view tbl, const DeckCtx& ctx) {
  auto pr = el(tbl, "a:tblPr");
  if (!pr) return {};
  auto id = el(*pr, "a:tableStyleId");
  if (!id) return {};
  // Whitespace around the id is trimmed, as the comparison with styleId below is exact.
  std::string_view sid = *id;
  while (!sid.empty() && std::isspace(static_cast<unsigned char>(sid.front()))) sid.remove_prefix(1);
  while (!sid.empty() && std::isspace(static_cast<unsigned char>(sid.back()))) sid.remove_suffix(1);
  std::size_t from = 0;
  while (auto st = el_span(ctx.table_styles, "a:tblStyle", from)) {
    from = st->end;
    // An entry without a styleId compares unequal to any id and is passed over.
    if (attr(head_of(st->whole(ctx.table_styles)), "styleId") == sid) return st->content(ctx.table_styles);
  }
  return {};
}

// What the table's flags and style give the cells that set no fill of their own, and the text of
// the first row.
struct TableLook {
  bool first_row = false, band_row = false, last_row = false, first_col = false, last_col = false;
  // An empty value means the style gives no usable fill for that part.
  std::optional<Rgb> whole, band1, band2, first, last, fcol, lcol;
  bool first_bold = false;
  std::optional<Rgb> first_color;

  TableLook(std::string_view tbl, std::string_view style, const ColorCtx& color) {
    // Without an a:tblPr the head is empty and all the flags below stay false.
    const std::string_view tbl_pr_head = el_head(tbl, "a:tblPr").value_or(std::string_view());
    first_row = flag(tbl_pr_head, "firstRow");
    band_row = flag(tbl_pr_head, "bandRow");
    last_row = flag(tbl_pr_head, "lastRow");
    first_col = flag(tbl_pr_head, "firstCol");
    last_col = flag(tbl_pr_head, "lastCol");
    whole = part_fill(style, "a:wholeTbl", color);
    band1 = part_fill(style, "a:band1H", color);
    band2 = part_fill(style, "a:band2H", color);
    first = part_fill(style, "a:firstRow", color);
    last = part_fill(style, "a:lastRow", color);
    fcol = part_fill(style, "a:firstCol", color);
    lcol = part_fill(style, "a:lastCol", color);
    if (auto fr = el(style, "a:firstRow")) {
      if (auto tx = el_span(*fr, "a:tcTxStyle", 0)) {
        first_bold = attr(head_of(tx->whole(*fr)), "b").value_or("") == "on";
        std::string content(tx->content(*fr));
        // The font reference can hold a colour of its own, which must not be taken for the text
        // colour, so it is cut from a copy first.
        if (auto fref = el_span(content, "a:fontRef", 0)) content.erase(fref->start, fref->end - fref->start);
        if (auto c = color.resolve(content, std::nullopt)) first_color = Rgb{(*c)[0], (*c)[1], (*c)[2]};
      }
    }
  }

  // The fill of the cell at row r of `rows`, column c, spanning `span` of `cols` grid columns.
  std::optional<Rgb> fill_at(std::size_t r, std::size_t rows, std::uint64_t c, std::uint64_t span, std::size_t cols) const {
    // The order of these tests is the precedence: first row, last row, first column, last column,
    // then bands. The first row takes its own fill even when that is empty; the others fall back
    // to the whole-table fill.
    if (r == 0 && first_row) return first;
    if (r + 1 == rows && last_row) return last ? last : whole;
    if (c == 0 && first_col) return fcol ? fcol : whole;
    // A spanning cell counts as last column when it reaches the edge: of 4 columns, a cell at 2
    // spanning 2 qualifies.
    if (last_col && c + span >= cols) return lcol ? lcol : whole;
    if (band_row) {
      // Banding starts with band1 on the first body row: with a header row, r = 1 gives (1 + 1) %
      // 2 = 0, and without one r = 0 gives 0 as well.
      const bool odd = ((r + (first_row ? 1 : 0)) % 2) == 1;
      return odd ? (band2 ? band2 : whole) : (band1 ? band1 : whole);
    }
    return whole;
  }

  // The first row's text in the style's bold and colour.
  void first_row_text(Cell& cell) const {
    if (!first_bold && !first_color) return;
    for (Block& b : cell.blocks) {
      // Only paragraphs directly in the cell are restyled; other kinds of block are left alone.
      if (Para* p = b.get<Para>()) {
        for (StyledRun& run : p->runs) {
          if (first_bold) run.bold = true;
          if (first_color) run.color = *first_color;
        }
      }
    }
  }
};

// The text of the cells: the deck's "other" list styles, no media.
TextCtx cell_text_ctx(const DeckCtx& ctx) {
  TextCtx tctx;
  auto other = ctx.tx_styles.find("other");
  tctx.lst_styles = {other != ctx.tx_styles.end() ? std::string_view(other->second) : std::string_view()};
  tctx.media = {nullptr};
  // This points into the deck's context, which has to outlive the result.
  tctx.color = &ctx.color;
  tctx.theme = ctx.color.theme;
  tctx.slide_no = ctx.slide_no;
  return tctx;
}

// A cell's merges, fill, borders, anchor and margins from its start tag and <a:tcPr>; whether it
// has a fill of its own.
bool cell_props(Cell& cell, std::string_view tc_head, std::string_view tc_content, const ColorCtx& color) {
  // 1 marks the cell that starts a vertical merge and 2 one that continues it; a rowSpan of two or
  // more wins over vMerge.
  if (auto rs = attr(tc_head, "rowSpan"); rs && span_attr(tc_head, "rowSpan") >= 2) cell.vmerge = 1;
  else if (flag(tc_head, "vMerge")) cell.vmerge = 2;
  const auto pr_sp = el_span(tc_content, "a:tcPr", 0);
  const std::string_view pr = pr_sp ? pr_sp->content(tc_content) : std::string_view();
  const std::string_view pr_head = pr_sp ? head_of(pr_sp->whole(tc_content)) : std::string_view();
  // The border lines are removed from a copy so that their solid fills are not taken for the
  // cell's fill. The borders themselves are read further down from the uncut text.
  std::string cut(pr);
  for (std::string_view name : {"a:lnL", "a:lnR", "a:lnT", "a:lnB", "a:lnTlToBr", "a:lnBlToTr"}) {
    while (auto sp = el_span(cut, name, 0)) cut.erase(sp->start, sp->end - sp->start);
  }
  std::optional<Rgba> own;
  if (auto solid = el(cut, "a:solidFill")) own = color.resolve(*solid, std::nullopt);
  if (!own) {
    // The answer is nested, so both the outer and the inner value must be present before there is
    // a colour to use.
    if (auto said = glue::fill(cut, color, std::nullopt); said && *said) own = **said;
  }
  if (own) cell.shading = over_white(*own);
  cell.border_top = border_of(pr, "a:lnT", color);
  cell.border_left = border_of(pr, "a:lnL", color);
  cell.border_bottom = border_of(pr, "a:lnB", color);
  cell.border_right = border_of(pr, "a:lnR", color);
  cell.diag_down = border_of(pr, "a:lnTlToBr", color);
  cell.diag_up = border_of(pr, "a:lnBlToTr", color);
  const std::string_view anchor = attr(pr_head, "anchor").value_or("");
  // Any anchor other than "b" or "ctr", a missing one included, gives 0.
  cell.valign = anchor == "b" ? 2 : anchor == "ctr" ? 1 : 0;
  // The defaults are in EMU like the attributes, so both go through the same conversion.
  auto margin = [&](std::string_view name, double def) { return emu_px(num_attr(pr_head, name).value_or(def)); };
  cell.margin_h = margin("marL", 91440);
  cell.margin_top = margin("marT", 45720);
  cell.margin_bottom = margin("marB", 45720);
  return own.has_value();
}

// The rows of a table, cell after cell, up to kMaxTableCells cells.
struct TableRows {
  std::string_view tbl;
  const DeckCtx& ctx;
  const TableLook look;
  const TextCtx tctx;
  std::size_t row_count = 0;
  // Runs on across rows, so the limit holds for the table as a whole.
  std::size_t cells_seen = 0;

  TableRows(std::string_view table, const DeckCtx& deck)
      : tbl(table), ctx(deck), look(table, table_style(table, deck), deck.color), tctx(cell_text_ctx(deck)) {
    // The count must be known before the first cell is built, since fill_at recognises the last
    // row by it.
    for (const ElSpan& tr : elements(tbl, "a:tr")) (void)tr, ++row_count;
  }

  Cell cell(std::string_view tc_head, std::string_view tc_content, std::size_t r, std::uint64_t c, std::uint64_t span,
            std::size_t grid_cols) const {
    Cell out;
    out.span = span;
    const bool own = cell_props(out, tc_head, tc_content, ctx.color);
    if (auto body = el(tc_content, "a:txBody")) out.blocks = parse_txbody(*body, tctx);
    // Only cells without a fill of their own take one from the table look.
    if (!own) out.shading = look.fill_at(r, row_count, c, span, grid_cols);
    if (r == 0 && look.first_row) look.first_row_text(out);
    return out;
  }

  // The cells of row r; a cell merged into the one before takes its grid column only.
  std::vector<Cell> row(std::string_view row_xml, std::size_t r, std::size_t grid_cols) {
    std::vector<Cell> cells;
    std::uint64_t c = 0;
    for (const ElSpan& tc : elements(row_xml, "a:tc")) {
      // The counter ends above the limit only when a cell was really left out, and rows() reads
      // that as the sign of a cut. A table of exactly 100000 cells is complete.
      if (++cells_seen > kMaxTableCells) break;
      const std::string_view tc_head = head_of(tc.whole(row_xml));
      if (flag(tc_head, "hMerge")) {
        ++c;
        continue;
      }
      // A gridSpan of zero is raised to one, so a cell takes up at least one column.
      const std::uint64_t span = std::max<std::uint64_t>(span_attr(tc_head, "gridSpan"), 1);
      cells.push_back(cell(tc_head, tc.content(row_xml), r, c, span, grid_cols));
      c += span;
    }
    return cells;
  }

  void rows(Table& table, const Placement& at) {
    std::size_t r = 0;
    for (const ElSpan& tr : elements(tbl, "a:tr")) {
      // A row without a readable height gets 0.
      auto hv = num_attr(head_of(tr.whole(tbl)), "h");
      const float rh = (hv ? emu_px(*hv) : 0.0f) * at.sy;
      // The number of column widths serves as the grid's column count, so the widths must be
      // filled in before the rows are read.
      table.rows.push_back(row(tr.content(tbl), r, table.col_widths.size()));
      table.row_heights.push_back(rh);
      ++r;
      // Stops only after the row is stored, so the cells read before the limit are kept.
      if (cells_seen > kMaxTableCells) break;
    }
    if (cells_seen > kMaxTableCells) limits::note_cut(limits::kCutNesting);
  }
};

void table_blocks(std::string_view tbl, const DeckCtx& ctx, std::vector<Block>& out, float x, float y, float w,
                  float h, Placement at) {
  TableRows rows(tbl, ctx);
  Table table;
  auto grid = el(tbl, "a:tblGrid");
  if (!grid) return;
  for (const ElSpan& gc : elements(*grid, "a:gridCol")) {
    auto wv = num_attr(head_of(gc.whole(*grid)), "w");
    // A column without a readable width gets 200 px before the frame's scale is applied.
    table.col_widths.push_back((wv ? emu_px(*wv) : 200.0f) * at.sx);
  }
  // A table without columns or, further down, without rows draws nothing.
  if (table.col_widths.empty()) return;
  rows.rows(table, at);
  if (table.rows.empty()) return;
  table.cell_margin_h = 30;
  table.cell_margin_top = 15;
  table.cell_margin_bottom = 15;
  TextBox tb;
  tb.blocks.push_back(std::move(table));
  tb.x = x;
  tb.y = y;
  // Very small frames still get a box at least 8 px wide and 12 px high.
  tb.w = std::max(w, 8.0f);
  tb.h = std::max(h, 8.0f) + 4;
  tb.x_abs = tb.y_abs = true;
  out.push_back(std::move(tb));
}

}  // namespace

void graphic_frame_blocks(std::string_view xml, const DeckCtx& ctx, const MediaMap&, std::vector<Block>& out,
                          Placement at) {
  auto xf = el(xml, "p:xfrm");
  if (!xf) return;
  auto off = el_head(*xf, "a:off");
  auto ext = el_head(*xf, "a:ext");
  if (!off || !ext) return;
  auto ex = num_attr(*off, "x"), ey = num_attr(*off, "y"), ecx = num_attr(*ext, "cx"), ecy = num_attr(*ext, "cy");
  // All four numbers are required; without a full position and size the frame draws nothing.
  if (!ex || !ey || !ecx || !ecy) return;
  // Positions take both offset and scale, sizes only the scale: with ox = 100 and sx = 0.5, 40 px
  // lands at 120.
  const float x = at.ox + at.sx * emu_px(*ex), y = at.oy + at.sy * emu_px(*ey);
  const float w = at.sx * emu_px(*ecx), h = at.sy * emu_px(*ecy);
  if (auto ch = el_head(xml, "c:chart")) {
    // A chart element without an id does not end the search, so the later kinds are still tried.
    if (auto id = attr(*ch, "r:id")) {
      chart_frame_blocks(*id, x, y, w, h, ctx, out);
      return;
    }
  }
  if (auto dg = el_head(xml, "dgm:relIds")) {
    if (auto id = attr(*dg, "r:dm")) {
      diagram_frame_blocks(*id, x, y, at.sx, at.sy, ctx, out);
      return;
    }
  }
  if (xml.find("<p:oleObj") != std::string_view::npos) {
    Path outer;
    outer.segs = chart::rect_path(x, y, w, h);
    outer.color = {150, 150, 150, 255};
    out.push_back(std::move(outer));
    // The lighter box is drawn over the darker one, leaving a frame b wide. At scale 1 that is 2
    // px, so a 100 × 60 box gets an inner one of 96 × 56.
    const float b = 2 * std::max({at.sx, at.sy, 1.0f});
    // A box too small to leave any inside stays plain dark grey, which also avoids negative sizes.
    if (w > 2 * b && h > 2 * b) {
      Path inner;
      inner.segs = chart::rect_path(x + b, y + b, w - 2 * b, h - 2 * b);
      inner.color = {235, 235, 235, 255};
      out.push_back(std::move(inner));
    }
    return;
  }
  if (auto tbl = el(xml, "a:tbl")) table_blocks(*tbl, ctx, out, x, y, w, h, at);
}

}  // namespace dadedi_zod::pptx
