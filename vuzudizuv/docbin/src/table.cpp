// Tables of a story: the table sprms of a paragraph, and the rows and cells built from the walk's
// paragraphs; see walk.hpp.
#include <algorithm>
#include <cmath>

#include "vuzudizuv/docbin/read.hpp"
#include "vuzudizuv/docbin/walk.hpp"
#include "zaza/base/le.hpp"

namespace vuzudizuv_docbin {
namespace {

using namespace vuzudizuv_doc;
using zaza::base::le16;
using zaza::base::le32;

constexpr std::size_t kMaxCells = 63;
// Word's left and right cell margin where a table sets none: 108 twips.
constexpr float kCellSide = 5.4f;
// Cell boundaries of different rows closer than this are one grid line.
constexpr float kGridSnap = 1.0f;

void set_cell_border(RowInfo& r, std::size_t cell, std::uint8_t which, const std::optional<Border>& b) {
  if (cell >= kMaxCells) return;
  if (r.cell_borders.size() <= cell) r.cell_borders.resize(cell + 1);
  auto& bs = r.cell_borders[cell];
  if (!bs) bs.emplace();
  if (which & 1) bs->top = b;
  if (which & 2) bs->left = b;
  if (which & 4) bs->bottom = b;
  if (which & 8) bs->right = b;
}

void def_table(RowInfo& r, Span a) {
  if (a.size() < 3) return;
  const std::size_t itc_mac = a[2];
  if (itc_mac == 0 || itc_mac > kMaxCells) return;
  std::vector<float> centers;
  for (std::size_t k = 0; k <= itc_mac && 3 + 2 * k + 2 <= a.size(); ++k) {
    centers.push_back(static_cast<float>(static_cast<std::int16_t>(le16(a, 3 + 2 * k))) / 20.0f);
  }
  for (std::size_t k = 1; k < centers.size(); ++k) r.widths.push_back(std::max(0.0f, centers[k] - centers[k - 1]));
  r.centers = centers;
  // The cell descriptors (TC80) follow: merge flags and the four borders of each cell.
  const std::size_t tc_at = 3 + 2 * (itc_mac + 1);
  for (std::size_t k = 0; k < itc_mac && tc_at + 20 * k + 20 <= a.size(); ++k) {
    const Span tc = a.subspan(tc_at + 20 * k, 20);
    const std::uint16_t grf = le16(tc, 0);
    if (grf & 0x0002) r.merges.emplace_back(0xFF, static_cast<std::uint8_t>(k));  // merged into the cell before
    if (grf & 0x0020) r.vmerges.emplace_back(static_cast<std::uint8_t>(k), (grf & 0x0040) ? 1 : 2);
    static constexpr std::uint8_t kSides[4] = {1, 2, 4, 8};
    for (std::size_t side = 0; side < 4; ++side) {
      if (le32(tc, 4 + 4 * side) == 0) continue;  // no border of its own
      set_cell_border(r, k, kSides[side], brc80(tc.subspan(4 + 4 * side, 4)));
    }
  }
}

// The colour a SHD (cvFore, cvBack, ipat) shows: the foreground for a solid fill, the background
// for the clear pattern and every other one; none for an automatic colour or the nil pattern.
std::optional<Rgb> shd_colour(Span shd) {
  if (shd.size() < 10) return std::nullopt;
  const std::uint16_t ipat = le16(shd, 8);
  if (ipat == 0xFFFF) return std::nullopt;
  const Span cv = shd.subspan(ipat == 1 ? 0 : 4, 4);
  if (cv[3] == 0xFF) return std::nullopt;  // 0xFF000000: automatic
  return Rgb{cv[0], cv[1], cv[2]};
}

// Cell shading by cell, as the row's sprms set it: the table's defaults first, then the cells
// that sprmTSetShd changes.
struct Shading {
  std::array<std::optional<Rgb>, kMaxCells> base80, base, set;
  bool have_base = false;

  void put(RowInfo& r) const {
    for (std::size_t c = 0; c < kMaxCells; ++c) {
      const auto& b = have_base ? base[c] : base80[c];
      if (const auto& v = set[c] ? set[c] : b) r.shading.emplace_back(static_cast<std::uint8_t>(c), *v);
    }
  }
};

// The cell margin sprms' operand (cb, itcFirst, itcLim, sides, ftsWidth, wWidth): the sides and
// the width in points; none unless the width is in twips.
std::optional<std::pair<std::uint8_t, float>> cell_spacing(Span a) {
  if (a.size() < 7 || a[4] != 3) return std::nullopt;
  return std::pair{a[3], std::clamp(static_cast<float>(le16(a, 5)) / 20.0f, 0.0f, 1584.0f)};
}

}  // namespace

namespace table {

RowInfo decode(Span grpprl) {
  RowInfo r;
  std::optional<std::int16_t> dxa_left, gap_half;
  Shading shading;
  std::array<std::optional<float>, 4> margins;  // the row's default, by side
  each_sprm(grpprl, [&](const Sprm& s) {
    const Span a = s.arg;
    switch (s.op) {
      case 0x2416: if (!a.empty()) r.in_table = a[0] != 0; break;
      case 0x2417: if (!a.empty()) r.ttp = a[0] != 0; break;
      case 0x3403:
      case 0x3466: if (!a.empty()) r.cant_split = a[0] != 0; break;
      case 0x3404: if (!a.empty()) r.header = a[0] != 0; break;
      case 0x5400:
      case 0x548A: {
        const std::uint16_t v = a.size() >= 2 ? le16(a, 0) : 0;
        r.jc = v == 1 ? Justification::Center : v == 2 ? Justification::Right : Justification::Left;
        break;
      }
      case 0x5624:
        if (a.size() >= 2 && a[0] < a[1]) r.merges.emplace_back(a[0], a[1]);
        break;
      case 0x6649:
        r.itap = a.size() >= 4 ? static_cast<std::uint32_t>(std::max<std::int32_t>(0, static_cast<std::int32_t>(le32(a, 0)))) : 0;
        break;
      case 0xD609:
        // SHD80: the clear pattern (0) shows the background as any pattern but the solid one.
        for (std::size_t k = 0; k < kMaxCells && 1 + 2 * k + 2 <= a.size(); ++k) {
          const std::uint16_t shd = le16(a, 1 + 2 * k);
          const std::uint8_t fore = shd & 0x1F, back = (shd >> 5) & 0x1F, ipat = static_cast<std::uint8_t>(shd >> 10);
          if (fore == 31 && back == 31) continue;
          const std::uint8_t ico = ipat == 1 ? fore : back;
          if (ico >= 1 && ico <= 16) shading.base80[k] = ico_rgb(ico);
        }
        break;
      case 0xD612:  // sprmTDefTableShd: SHDs of cells 0-21, then 22-43 and 44-62 in the next two
      case 0xD616:
      case 0xD60C: {
        const std::size_t first = s.op == 0xD616 ? 22 : s.op == 0xD60C ? 44 : 0;
        shading.have_base = true;
        for (std::size_t k = 0; first + k < kMaxCells && 1 + 10 * k + 10 <= a.size(); ++k) {
          shading.base[first + k] = shd_colour(a.subspan(1 + 10 * k, 10));
        }
        break;
      }
      case 0xD62B:
        if (a.size() >= 3 && (a[2] == 3 || a[2] == 1)) r.vmerges.emplace_back(a[1], a[2] == 3 ? 1 : 2);
        break;
      case 0xD62C:
        if (a.size() >= 4) {
          const VAlign v = a[3] == 1 ? VAlign::Center : a[3] == 2 ? VAlign::Bottom : VAlign::Top;
          for (std::size_t c = a[1]; c < a[2] && c < kMaxCells; ++c) r.valigns.emplace_back(static_cast<std::uint8_t>(c), v);
        }
        break;
      case 0xD62D:
        if (a.size() >= 13) {
          const auto colour = shd_colour(a.subspan(3, 10));
          if (!colour) break;
          for (std::size_t c = a[1]; c < a[2] && c < kMaxCells; ++c) shading.set[c] = colour;
        }
        break;
      case 0xD634:  // sprmTCellPaddingDefault
        if (const auto pad = cell_spacing(a)) {
          for (std::size_t side = 0; side < 4; ++side) {
            if (pad->first & (1u << side)) margins[side] = pad->second;
          }
        }
        break;
      case 0xD632:  // sprmTCellPadding: some sides of some cells
        if (const auto pad = cell_spacing(a)) {
          for (std::size_t c = a[1]; c < a[2] && c < kMaxCells; ++c) {
            std::array<std::optional<float>, 4> sides;
            for (std::size_t side = 0; side < 4; ++side) {
              if (pad->first & (1u << side)) sides[side] = pad->second;
            }
            r.cell_pads.emplace_back(static_cast<std::uint8_t>(c), sides);
          }
        }
        break;
      case 0x244B: if (!a.empty()) r.inner_cell = a[0] != 0; break;
      case 0x244C: if (!a.empty()) r.inner_ttp = a[0] != 0; break;
      case 0xD635:
        if (a.size() >= 6 && a[3] == 3) {
          const float w = std::clamp(static_cast<float>(static_cast<std::int16_t>(le16(a, 4))) / 20.0f, 0.0f, 1584.0f);
          for (std::size_t c = a[1]; c < a[2] && c < kMaxCells; ++c) r.cell_widths.emplace_back(static_cast<std::uint8_t>(c), w);
        }
        break;
      case 0x9407:
        if (a.size() >= 2) {
          const auto v = static_cast<std::int16_t>(le16(a, 0));
          r.height_rule = v >= 0 ? LineRule::AtLeast : LineRule::Exact;
          r.height = std::clamp(std::abs(static_cast<float>(v)) / 20.0f, 0.0f, 1584.0f);
        }
        break;
      case 0x9601: if (a.size() >= 2) dxa_left = static_cast<std::int16_t>(le16(a, 0)); break;
      case 0x9602: if (a.size() >= 2) gap_half = static_cast<std::int16_t>(le16(a, 0)); break;
      case 0xD605: {
        Borders b;
        std::optional<Border>* sides[6] = {&b.top, &b.left, &b.bottom, &b.right, &b.inside_h, &b.inside_v};
        for (std::size_t k = 0; k < 6 && 1 + 4 * k + 4 <= a.size(); ++k) *sides[k] = brc80(a.subspan(1 + 4 * k, 4));
        r.borders = b;
        break;
      }
      case 0xD620:  // sprmTSetBrc80: the borders of a range of cells
        if (a.size() >= 8) {
          const auto b = brc80(a.subspan(4, 4));
          for (std::size_t c = a[1]; c < a[2] && c < kMaxCells; ++c) set_cell_border(r, c, a[3], b);
        }
        break;
      case 0xD62F:  // sprmTSetBrc
        if (a.size() >= 12) {
          const auto b = brc(a.subspan(4, 8));
          for (std::size_t c = a[1]; c < a[2] && c < kMaxCells; ++c) set_cell_border(r, c, a[3], b);
        }
        break;
      case 0xD608: def_table(r, a); break;
      default: break;
    }
  });
  shading.put(r);
  // Without margin sprms, old writers give the left and right margins as half the gap between
  // cells.
  if (gap_half && !margins[1] && !margins[3]) {
    margins[1] = margins[3] = std::clamp(static_cast<float>(*gap_half) / 20.0f, 0.0f, 1584.0f);
  }
  if (std::any_of(margins.begin(), margins.end(), [](const auto& m) { return m.has_value(); })) {
    // Sides left unset keep Word's defaults.
    r.cell_margins = std::array<float, 4>{margins[0].value_or(0.0f), margins[1].value_or(kCellSide),
                                          margins[2].value_or(0.0f), margins[3].value_or(kCellSide)};
  }
  if (dxa_left) {
    r.indent = std::clamp(static_cast<float>(*dxa_left) / 20.0f - (gap_half ? static_cast<float>(*gap_half) / 20.0f : 0.0f),
                          -1584.0f, 1584.0f);
  }
  return r;
}

namespace {

struct BuiltRow {
  Row row;
  std::vector<std::pair<std::size_t, std::size_t>> extent;  // first and last descriptor of each cell
  std::vector<float> centers;
};

struct TableState {
  std::vector<BuiltRow> rows;
  std::vector<Cell> cells;
  Blocks pending;
  std::vector<float> widths;
  TableProps props;
  bool have_widths = false, have_borders = false, have_jc = false, have_ind = false, have_margins = false;
  std::uint32_t max_itap = 0;
  bool outer_marks = false;  // a cell of the outer table has ended
};

void flush_cell(std::vector<Cell>& cells, Blocks& pending) {
  Cell c;
  if (pending.empty()) {
    c.blocks.push_back(para_block(Paragraph{}));
  } else {
    c.blocks = std::move(pending);
  }
  pending.clear();
  c.props.grid_span = 1;
  cells.push_back(std::move(c));
}

bool empty_paragraph(const BlockRef& b) {
  const auto* p = std::get_if<Paragraph>(b.get());
  return p && p->text.empty();
}

void merge_cells(BuiltRow& r, std::size_t first, std::size_t limit) {
  auto& cells = r.row.cells;
  limit = std::min(limit, cells.size());
  if (first >= limit || limit - first <= 1) return;
  Cell& keep = cells[first];
  for (std::size_t k = first + 1; k < limit; ++k) {
    for (auto& b : cells[k].blocks) keep.blocks.push_back(std::move(b));
  }
  keep.props.grid_span = static_cast<std::uint32_t>(std::min<std::size_t>(limit - first, kMaxCells));
  if (keep.blocks.size() > 1 && empty_paragraph(keep.blocks.front())) keep.blocks.erase(keep.blocks.begin());
  r.extent[first].second = r.extent[limit - 1].second;
  cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(first + 1), cells.begin() + static_cast<std::ptrdiff_t>(limit));
  r.extent.erase(r.extent.begin() + static_cast<std::ptrdiff_t>(first + 1), r.extent.begin() + static_cast<std::ptrdiff_t>(limit));
}

BuiltRow build_row(std::vector<Cell> cells, const RowInfo& info) {
  BuiltRow r;
  r.centers = info.centers;
  for (std::size_t k = 0; k < cells.size(); ++k) {
    Cell& c = cells[k];
    auto first = [&](const auto& list) {
      return std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == k; });
    };
    if (auto it = first(info.vmerges); it != info.vmerges.end()) c.props.v_merge = it->second;
    if (auto it = first(info.cell_widths); it != info.cell_widths.end()) c.props.width = it->second;
    if (auto it = first(info.shading); it != info.shading.end()) c.props.shading = it->second;
    if (auto it = first(info.valigns); it != info.valigns.end()) c.props.v_align = it->second;
    if (k < info.cell_borders.size() && info.cell_borders[k]) c.props.borders = info.cell_borders[k];
    if (auto it = first(info.cell_pads); it != info.cell_pads.end()) {
      const std::array<float, 4> row = info.cell_margins.value_or(std::array<float, 4>{0.0f, kCellSide, 0.0f, kCellSide});
      std::array<float, 4> m{};
      for (std::size_t side = 0; side < 4; ++side) m[side] = it->second[side].value_or(row[side]);
      c.props.margins = m;
    }
    r.extent.emplace_back(k, k);
  }
  r.row.cells = std::move(cells);
  // Cells merged across, both as a range and as flags of the cells after the first; the flags
  // are taken from the last cell back so the earlier positions stay valid.
  std::size_t taken = 0;
  for (const auto& [first, limit] : info.merges) {
    if (first == 0xFF || taken++ >= kMaxCells) continue;
    merge_cells(r, first, limit);
  }
  for (auto it = info.merges.rbegin(); it != info.merges.rend(); ++it) {
    if (it->first != 0xFF) continue;
    const std::size_t k = it->second;
    // A flagged cell joins its neighbour before when both are still separate cells.
    for (std::size_t i = 1; i < r.extent.size(); ++i) {
      if (r.extent[i].first == k) {
        merge_cells(r, i - 1, i + 1);
        break;
      }
    }
  }
  r.row.props.height = info.height;
  if (info.height) r.row.props.height_rule = info.height_rule;
  r.row.props.tbl_header = info.header;
  r.row.props.cant_split = info.cant_split;
  return r;
}

// The grid of all rows' cell boundaries; each cell spans the columns between its own boundaries,
// so rows of different cell widths keep their lines where the document has them.
std::vector<float> place_on_grid(std::vector<BuiltRow>& rows) {
  std::vector<float> lines;
  for (const auto& r : rows) lines.insert(lines.end(), r.centers.begin(), r.centers.end());
  std::sort(lines.begin(), lines.end());
  std::vector<float> grid_lines;
  for (float x : lines) {
    if (grid_lines.empty() || x - grid_lines.back() >= kGridSnap) grid_lines.push_back(x);
  }
  if (grid_lines.size() < 2) return {};
  // The nearest line (the first of two as near).
  auto line_of = [&](float x) {
    const std::size_t above = static_cast<std::size_t>(std::lower_bound(grid_lines.begin(), grid_lines.end(), x) - grid_lines.begin());
    if (above == 0) return std::size_t{0};
    if (above == grid_lines.size()) return above - 1;
    return std::abs(grid_lines[above] - x) < std::abs(grid_lines[above - 1] - x) ? above : above - 1;
  };
  for (auto& r : rows) {
    for (std::size_t k = 0; k < r.row.cells.size() && k < r.extent.size(); ++k) {
      const auto [a, b] = r.extent[k];
      if (b + 1 >= r.centers.size()) continue;
      const float left = r.centers[a], right = r.centers[b + 1];
      const std::size_t la = line_of(left), lb = line_of(right);
      Cell& c = r.row.cells[k];
      c.props.grid_span = static_cast<std::uint32_t>(std::clamp<std::size_t>(lb > la ? lb - la : 1, 1, kMaxCells));
      if (!c.props.width) c.props.width = std::max(0.0f, right - left);
    }
  }
  std::vector<float> grid;
  for (std::size_t i = 1; i < grid_lines.size(); ++i) grid.push_back(grid_lines[i] - grid_lines[i - 1]);
  return grid;
}

void flush_table(Blocks& out, TableState& t) {
  if (!t.cells.empty() || !t.pending.empty()) {
    if (!t.pending.empty()) flush_cell(t.cells, t.pending);
    BuiltRow r = build_row(std::move(t.cells), RowInfo{});
    for (std::size_t k = 0; k < r.row.cells.size(); ++k) {
      Cell& c = r.row.cells[k];
      if (!c.props.width && c.props.grid_span <= 1 && k < t.widths.size()) c.props.width = t.widths[k];
    }
    t.rows.push_back(std::move(r));
  }
  if (!t.rows.empty()) {
    if (t.max_itap > 1 && !t.outer_marks) {
      // Table paragraphs of a deeper level only, with no cell of the outer table around them:
      // their text stays, in reading order.
      for (auto& r : t.rows) {
        for (auto& c : r.row.cells) {
          for (auto& b : c.blocks) out.push_back(std::move(b));
        }
      }
    } else {
      Table table;
      table.props = t.props;
      std::vector<float> grid = place_on_grid(t.rows);
      table.grid = grid.empty() ? t.widths : std::move(grid);
      for (auto& r : t.rows) table.rows.push_back(std::move(r.row));
      out.push_back(std::make_shared<const Block>(std::move(table)));
    }
  }
  t = TableState{};
}

}  // namespace

Blocks assemble(ParaOuts paras) {
  Blocks out;
  TableState t;
  bool in_table = false;
  for (ParaOut& p : paras) {
    const RowInfo& info = p.row;
    const bool table_para = info.in_table || info.ttp || p.cell_mark;
    if (!table_para) {
      if (in_table) flush_table(out, t);
      in_table = false;
      out.push_back(para_block(std::move(p.para)));
      continue;
    }
    in_table = true;
    t.max_itap = std::max(t.max_itap, info.itap);
    if (info.itap >= 2 || info.inner_cell || info.inner_ttp) {
      // A table nested in a cell is not kept as a table: its paragraphs stay in the outer cell,
      // in reading order, and the empty marks that end its rows go.
      if (!((info.inner_ttp || info.ttp) && p.para.text.empty())) t.pending.push_back(para_block(std::move(p.para)));
      continue;
    }
    if (p.cell_mark) t.outer_marks = true;
    if (!t.have_widths && !info.widths.empty()) {
      t.widths = info.widths;
      t.have_widths = true;
    }
    if (!t.have_borders && info.borders && info.borders->top) {
      t.props.borders = info.borders;
      t.have_borders = true;
    }
    if (!t.have_jc && info.jc) {
      t.props.justification = info.jc;
      t.have_jc = true;
    }
    if (!t.have_ind && info.indent) {
      t.props.ind = info.indent;
      t.have_ind = true;
    }
    if (!t.have_margins && info.cell_margins) {
      t.props.cell_margins = info.cell_margins;
      t.have_margins = true;
    }
    const bool keep = !p.para.text.empty();
    // A row holds at most Word's number of cells: the cells past it go on in a row of their own.
    if (p.cell_mark && t.cells.size() >= caps::kMaxRowCells && (!info.ttp || keep || !t.pending.empty())) {
      t.rows.push_back(build_row(std::move(t.cells), RowInfo{}));
      t.cells.clear();
    }
    if (!p.cell_mark) {
      t.pending.push_back(para_block(std::move(p.para)));
    } else if (!info.ttp) {
      if (keep) t.pending.push_back(para_block(std::move(p.para)));
      flush_cell(t.cells, t.pending);
    } else {
      if (keep) t.pending.push_back(para_block(std::move(p.para)));
      if (!t.pending.empty()) flush_cell(t.cells, t.pending);
      t.rows.push_back(build_row(std::move(t.cells), info));
      t.cells.clear();
    }
  }
  if (in_table) flush_table(out, t);
  return out;
}

}  // namespace table

}  // namespace vuzudizuv_docbin
