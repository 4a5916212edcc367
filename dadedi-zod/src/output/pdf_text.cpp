// PDF with a text layer. Pagination runs with placement records; a second walk lays every
// placed paragraph out again where pagination put it and collects glyph runs instead of fills.
// Pages then show pictures, solid rectangles and text runs, in that order, in fonts embedded as
// CID fonts whose character codes are the glyph ids the layout shaped.
#include "output/pdf_text.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "layout/flow.hpp"
#include "layout/pagemarks.hpp"
#include "layout/pagination.hpp"
#include "layout/table.hpp"
#include "output/pdf_fonts.hpp"
#include "output/pdf_frame.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod {

namespace {

namespace utf8 = zaza::base::utf8;

constexpr float kNoLimit = std::numeric_limits<float>::max();

// Collects the text runs and rectangles of the whole document, with page numbers counted from 0.
// The methods append to the shared lists, so a block's own items are those added since the list
// sizes it noted at its start.
struct Walk {
  Walk(const FontContext& f, const PageGeom& g) : fonts(f), geom(g) {}

  // This and geom are held by reference, so the objects given to the constructor must outlive the
  // walk.
  const FontContext& fonts;
  LayoutContext ctx;
  const PageGeom& geom;
  // The page count that page-number marks in the body show; it stays 1 unless the document has a
  // page-count mark.
  std::uint64_t total = 1;
  std::vector<TextRun> runs;
  std::vector<PdfRect> rects;
  // A run's font number is an index into this list and later forms the resource name /F{n}, so
  // entries must not be reordered or removed once runs exist.
  std::vector<PdfFont> font_list;

  void rect(std::uint64_t page, float x, float y, float w, float h, Rgb c) { rects.push_back({x, y, w, h, c, page}); }
  void move_into_windows(const BlockPlace& place, std::size_t first_run, std::size_t first_rect);
  void para(const BlockPlace& place, const Para& para);
  void table(const BlockPlace& place, const Table& table);
  void text_box(const BlockPlace& place, const TextBox& box);
};

// Items of a block broken across pages: what lies below a window's cut goes to the next page,
// moved down by that window's shift.
template <class T, class Y>
void move_items(std::vector<T>& items, std::size_t from, const BlockPlace& place, Y y_of) {
  for (std::size_t k = from; k < items.size(); ++k) {
    T& item = items[k];
    // Counts the cuts above the item. With windows (3000, -2700) and (5700, -5400), y 3100 goes to
    // the next page at 400 and y 5800 to the one after, also at 400; y 3000 stays. The cuts must
    // ascend, since the count stops at the first one not passed.
    std::size_t n = 0;
    while (n < place.windows.size() && y_of(item) > place.windows[n].first) ++n;
    if (n == 0) continue;
    item.page = place.page + n;
    // The shift is that of the last cut passed, not a sum over the cuts, so a window's shift has
    // to cover the whole way from the unbroken position.
    y_of(item) += place.windows[n - 1].second;
  }
}

void Walk::move_into_windows(const BlockPlace& place, std::size_t first_run, std::size_t first_rect) {
  pdf_place_in_windows(place, runs, first_run, rects, first_rect);
}

void Walk::para(const BlockPlace& place, const Para& para) {
  // A negative left indent counts as 0, while a first-line indent counts here only when negative,
  // as a hanging indent that widens the shading to the left.
  const float left = std::max(para.indent_left, 0.0f);
  const float first = std::min(para.indent_first, 0.0f);
  // The floor of 16 px keeps the line width positive when the indents use up the whole width.
  const auto pl = layout_para(fonts, ctx, para, std::max(place.width - left - para.indent_right, 16.0f));
  const float top = place.y + para.space_before;
  if (para.shading) {
    // A paragraph without a layout still shows its shading, one line high, computed from the size
    // of its paragraph mark.
    const float h = pl ? pl->layout.height : para.line_ratio * std::max(para.mark_size, 1.0f) * para.line_mult;
    // With width 1000, left 50 and first -20, the box starts 30 px in and is 970 wide, so it ends
    // at the full width; the right indent does not shorten it.
    rect(place.page, place.x + left + first, top, (place.width - left) - first, h, *para.shading);
  }
  if (!pl) return;
  // The sizes are noted after the shading was added, which is what keeps it out of the move into
  // windows below.
  const std::size_t first_run = runs.size(), first_rect = rects.size();
  emit_para_runs(*pl, para, place.page, font_list, runs, place.x, top);
  // The shading stays whole on the first page.
  move_into_windows(place, first_run, first_rect);
}

void Walk::table(const BlockPlace& place, const Table& table) {
  // Noted before the first row, so cell backgrounds, borders and text go through the windows
  // together at the end.
  const std::size_t first_run = runs.size(), first_rect = rects.size();
  std::uint64_t from = 0, to = table.rows.size();
  if (place.rows) {
    // The placement can hold a part of the table: rows from first up to, but not including,
    // second. The end is capped at the row count.
    from = place.rows->first;
    to = std::min<std::uint64_t>(place.rows->second, table.rows.size());
  }
  // Column widths recorded with the placement take precedence over the table's own.
  const std::vector<float> cols =
      fixed_grid_cols(table.rows, place.col_widths.empty() ? table.col_widths : place.col_widths, place.width);
  float sum = 0;
  for (const float c : cols) sum += c;
  float offset = table.indent;
  // Alignment replaces the indent. In a width of 1000, a 600 px table starts at 400 for values 2
  // and 5 and at 200 for value 1; a table wider than its space starts at 0.
  if (table.align == 2 || table.align == 5) offset = std::max(place.width - sum, 0.0f);
  else if (table.align == 1) offset = std::max((place.width - sum) / 2, 0.0f);
  const float x0 = place.x + offset;

  struct CellBox {
    float cw, mh, mt;
  };
  float top = place.y;
  for (std::uint64_t r = from; r < to; ++r) {
    const auto& row = table.rows[r];
    // Rows are walked twice: the first pass finds the row height, which the second needs for the
    // backgrounds, borders and icons of the cells.
    std::vector<CellBox> boxes;
    // A stored row height is a minimum; taller content in a cell raises it.
    float rh = r < table.row_heights.size() ? table.row_heights[r] : 0.0f;
    std::size_t col = 0;
    for (const Cell& cell : row) {
      float cw = 0;
      // A cell spanning several columns is as wide as their sum, and columns beyond the grid add
      // nothing.
      for (std::size_t k = col; k < col + cell.columns() && k < cols.size(); ++k) cw += cols[k];
      col += cell.columns();
      const CellBox b{cw, cell.margin_h.value_or(table.cell_margin_h), cell.margin_top.value_or(table.cell_margin_top)};
      // The measuring pass writes into throwaway lists, as runs or fonts added to the real ones
      // here would show up twice. Only the returned height is used.
      std::vector<PdfFont> scratch_fonts;
      std::vector<TextRun> scratch_runs;
      const float content = emit_flow_runs(fonts, ctx, cell.blocks, 0, scratch_fonts, scratch_runs, 0, 0,
                                           std::max(cw - 2 * b.mh, 8.0f));
      rh = std::max(rh, b.mt + content + cell.margin_bottom.value_or(table.cell_margin_bottom));
      boxes.push_back(b);
    }
    float cx = x0;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const Cell& cell = row[c];
      const CellBox& b = boxes[c];
      const float cw = b.cw;
      // Shading, data bar, icon and borders are added in this order because later rectangles paint
      // over earlier ones.
      if (cell.shading) rect(place.page, cx, top, cw, rh, *cell.shading);
      if (cell.data_bar) {
        const float q = std::min(std::max(cell.data_bar->first, 0.0f), 1.0f);
        // The bar keeps 1.5 px clear on each side: a 203 px cell at fraction 0.5 gets a bar of 100
        // px. Rows of 3 px or less and bars of half a pixel or less draw nothing.
        if (rh > 3 && q * (cw - 3) > 0.5f) rect(place.page, cx + 1.5f, top + 1.5f, q * (cw - 3), rh - 3, cell.data_bar->second);
      }
      if (cell.icon) {
        // The icon is a square between 4 and 12 px by row height, then limited by the cell width:
        // a 20 px row gives 12 px, but 6 px in a cell 10 px wide. At 3 px or less it is dropped.
        const float s = std::min(std::min(std::max(rh - 4, 4.0f), 12.0f), cw - 4);
        if (s > 3) rect(place.page, cx + 3, top + (rh - s) / 2, s, s, cell.icon->second);
      }
      const Border* sides[4] = {&cell.border_top, &cell.border_left, &cell.border_bottom, &cell.border_right};
      for (int k = 0; k < 4; ++k) {
        BorderLine line;
        // A border set on the cell wins over the table's default, which is black and at least 0.75
        // px wide; with neither, the side stays open.
        if (*sides[k]) line = **sides[k];
        else if (table.has_borders) line = {{0, 0, 0}, std::max(table.border_width, 0.75f)};
        else continue;
        const float lw = std::max(line.width, 0.5f);
        // Lines lie inside the cell's box, so the bottom and right ones start one line width
        // before the edge, and neighbouring cells draw their lines side by side.
        switch (k) {
          case 0: rect(place.page, cx, top, cw, lw, line.color); break;
          case 1: rect(place.page, cx, top, lw, rh, line.color); break;
          case 2: rect(place.page, cx, top + rh - lw, cw, lw, line.color); break;
          default: rect(place.page, cx + cw - lw, top, lw, rh, line.color); break;
        }
      }
      // The width must be the one used for measuring above; otherwise lines could break
      // differently and the text would no longer fit the row height.
      emit_flow_runs(fonts, ctx, cell.blocks, place.page, font_list, runs, cx + b.mh, top + b.mt,
                     std::max(cw - 2 * b.mh, 8.0f));
      cx += cw;
    }
    top += rh;
  }
  move_into_windows(place, first_run, first_rect);
}

void Walk::text_box(const BlockPlace& place, const TextBox& box) {
  for (const Block& b : box.blocks) {
    if (b.get<Table>()) emit_flow_runs(fonts, ctx, {b}, place.page, font_list, runs, box.x, box.y, box.w);
  }
  // Layouts are kept until the total height is known, because the anchor offset depends on it. The
  // pointers refer into box.blocks, which must stay unchanged until the runs are emitted.
  std::vector<std::pair<const Para*, ParaLayout>> kept;
  float content = 0;
  for (const Block& b : box.blocks) {
    const Para* p = b.get<Para>();
    if (!p) continue;
    // The 6 px taken off the width are 3 px of padding on each side, matching the 3 px added to x
    // when the runs are emitted.
    if (auto pl = layout_para(fonts, ctx, *p, std::max(box.w - 6, 16.0f))) {
      content += pl->layout.height;
      kept.emplace_back(p, std::move(*pl));
    }
  }
  // Anchor 1 centres the paragraphs and 2 sets them at the bottom: 120 px of content in a 300 px
  // box starts at 90 or 180.
  float offset = box.anchor == 1 ? (box.h - content) / 2 : box.anchor == 2 ? box.h - content : 0.0f;
  // Content taller than the box would give a negative offset; it starts at the box's top edge
  // instead.
  offset = std::max(offset, 0.0f);
  float y = box.y + offset;
  for (const auto& [p, pl] : kept) {
    emit_para_runs(pl, *p, place.page, font_list, runs, box.x + 3, y);
    y += pl.layout.height;
  }
}

// Decides whether the extra counting pass is needed; one page-count mark in the body or in one of
// the header and footer lists is enough.
bool any_numpages(const DocParts& parts) {
  for (const auto* list : {parts.body, parts.header, parts.footer, parts.first_header, parts.first_footer,
                           parts.even_header, parts.even_footer}) {
    if (list && blocks_have_numpages(*list)) return true;
  }
  return false;
}

// Lets or_empty return a reference for a null list too, one that stays valid after the call.
const std::vector<Block> kNoBlocks;
const std::vector<Block>& or_empty(const std::vector<Block>* list) { return list ? *list : kNoBlocks; }

std::string block_label(const Block& b) {
  if (const Para* p = b.get<Para>()) return fmt::format("Para({})", p->runs.size());
  if (const Table* t = b.get<Table>()) return fmt::format("Table(rows={},cols={})", t->rows.size(), t->col_widths.size());
  if (b.get<PageBreak>()) return "PageBreak";
  if (const TextBox* t = b.get<TextBox>()) return fmt::format("TextBox({})", t->blocks.size());
  return "other";
}

void trace_walk(const DocParts& parts, const Walk& w, std::uint64_t plan_pages) {
  if (!zaza::base::trace_on("DBG_TEXTLAYER")) return;
  const std::vector<Block>& body = or_empty(parts.body);
  std::string kinds = "[";
  for (std::size_t k = 0; k < body.size(); ++k) {
    if (k) kinds += ", ";
    kinds += zaza::base::trace_quote(block_label(body[k]));
  }
  kinds += "]";
  zaza::base::trace("DBG_TEXTLAYER", "[TEXTLAYER] kinds={} hdr={} ftr={}", kinds, or_empty(parts.header).size(),
                    or_empty(parts.footer).size());
  std::uint64_t pages = 1;
  // Without runs the limits stay infinite and the trace shows y=[inf..-inf].
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  for (const TextRun& r : w.runs) {
    pages = std::max(pages, r.page + 1);
    lo = std::min(lo, r.y);
    hi = std::max(hi, r.y);
  }
  auto num = [](float v) { return std::isinf(v) ? std::string(v < 0 ? "-inf" : "inf") : fmt::format("{:.1f}", v); };
  zaza::base::trace("DBG_TEXTLAYER", "[TEXTLAYER] blocks={} runs={} fonts={} rects={} pages={} y=[{}..{}] plan_pages={}",
                    body.size(), w.runs.size(), w.font_list.size(), w.rects.size(), pages, num(lo), num(hi), plan_pages);
}

// Fixed notation at `decimals` digits written straight into the text (the digits of pdf_real).
void real(std::string& out, float v, int decimals) {
  fmt::format_to(std::back_inserter(out), "{:.{}f}", static_cast<double>(v), decimals);
}

void colour(std::string& out, Rgb c) {
  // Components go from 0..255 to 0..1: 255 becomes 1.000 and 128 becomes 0.502. The operator sets
  // the fill colour, which applies to rectangles and text alike.
  for (int k = 0; k < 3; ++k) {
    real(out, c[k] / 255.0f, 3);
    out += ' ';
  }
  out += "rg\n";
}

// The composed form: readers handle a combining mark after its letter as a character of its own
// and break the word after it, so text goes into the file composed wherever it can be.
std::string composed(std::string_view text) {
  // Pure ASCII is already composed, so the common case skips the normaliser.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(text);
  }
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  // A failure in the normaliser gives the text back as it came, so no text is lost.
  if (U_FAILURE(err) || !nfc) return std::string(text);
  const icu::UnicodeString src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString out = nfc->normalize(src, err);
  if (U_FAILURE(err)) return std::string(text);
  std::string utf8_out;
  out.toUTF8String(utf8_out);
  return utf8_out;
}

std::string hex_utf16(std::string_view text) {
  std::string out;
  // A character above U+FFFF becomes a surrogate pair: U+1F600 gives D83DDE00.
  for (const char16_t u : utf8::to_utf16(text)) fmt::format_to(std::back_inserter(out), "{:04X}", static_cast<unsigned>(u));
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  // Steps by decoded length, so the result counts code points rather than bytes.
  for (std::size_t i = 0; i < s.size(); i += utf8::decode(s, i).len) ++n;
  return n;
}

// A character map text that yields to the text the document shows with the glyph: presentation
// forms, and any other character that only stands in for another (a Kangxi radical or a CJK
// compatibility ideograph sharing the glyph of the ideograph the text holds).
bool stand_in(std::string_view s) {
  if (s.empty()) return false;
  // The first character alone decides, so a longer text is judged by how it begins.
  const char32_t c = utf8::decode(s, 0).cp;
  if ((c >= 0xFB00 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF)) return true;
  // This also holds for precomposed letters such as é, which decompose canonically; for them the
  // text of the document takes precedence as well.
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_DECOMPOSITION_TYPE) != U_DT_NONE;
}

// A six-letter subset tag, the same for the same font number and glyph set.
std::string subset_tag(std::uint32_t font, std::span<const std::uint16_t> used) {
  std::uint64_t h = zaza::base::fnv1a64(fmt::format("F{}", font));
  // The comma after each number keeps sets such as 1, 23 and 12, 3 apart. The glyphs must come
  // sorted and without repeats for equal sets to give equal tags.
  for (const std::uint16_t g : used) h = zaza::base::fnv1a64(fmt::format("{},", g), h);
  std::string tag;
  for (int k = 0; k < 6; ++k, h /= 26) tag += static_cast<char>('A' + h % 26);
  return tag;
}

std::string font_objects_widths(const std::vector<float>& widths) {
  // One range from glyph 0 lists the widths in order, rounded to whole units: 500 and 600 give "[
  // 0 [ 500 600 ] ]". The list must therefore have no gaps.
  std::string w = "[ 0 [ ";
  for (const float a : widths) {
    real(w, a, 0);
    w += ' ';
  }
  return w + "] ]";
}

}  // namespace

void pdf_place_in_windows(const BlockPlace& place, std::vector<TextRun>& runs, std::size_t first_run,
                          std::vector<PdfRect>& rects, std::size_t first_rect) {
  // A block without windows was not broken across pages, so its items keep their place.
  if (place.windows.empty()) return;
  move_items(runs, first_run, place, [](TextRun& r) -> float& { return r.y; });
  move_items(rects, first_rect, place, [](PdfRect& r) -> float& { return r.y; });
}

std::string pdf_to_unicode(const std::vector<std::pair<char32_t, std::uint16_t>>& cmap, const std::vector<TextRun>& runs,
                           std::uint32_t font) {
  // Three sources name a glyph. The font's character map is the base, the text of plain clusters
  // may override it, and the text of clusters shaped into several glyphs fills what is still
  // unnamed.
  std::map<std::uint16_t, std::string> used, shaped, text;
  for (const TextRun& r : runs) {
    if (r.font != font) continue;
    // A glyph first met with a text cut inside a character takes the next text met.
    for (const auto& [g, t] : r.clusters) {
      // emplace keeps the first non-empty text met for a glyph, so the result depends on the order
      // of the runs.
      if (!t.empty()) used.emplace(g, composed(t));
    }
    for (const auto& sh : r.shaped) {
      // The cluster's text goes to its first glyph; the bounds test skips a cluster that starts
      // past the run's end.
      if (sh.first < r.glyphs.size()) shaped.emplace(r.glyphs[sh.first].first, composed(sh.text));
    }
  }
  for (const auto& [cp, g] : cmap) {
    const bool scalar = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    // A glyph shared by several code points keeps the first in the map's order, the lowest in an
    // ascending map. A value that is not a Unicode scalar enters an empty text, which the
    // document's text can still replace.
    text.emplace(g, scalar ? utf8::encode(cp) : std::string());
  }
  for (const auto& [g, t] : used) {
    std::string& have = text[g];
    // If the font names a glyph U+2F00 and the document shows it for U+4E00, the document wins. An
    // ordinary letter keeps the font's name unless the glyph stands for several characters, as a
    // ligature does.
    if (have.empty() || stand_in(have) || char_count(t) > 1) have = t;
  }
  // Glyphs that only shaped clusters show and that the character map cannot name.
  for (const auto& [g, t] : shaped) {
    std::string& have = text[g];
    if (have.empty()) have = t;
  }
  std::vector<std::string> lines;
  for (const auto& [g, t] : text) {
    // Glyph 36 for "A" gives "<0024> <0041>". The left side has the four digits that the page
    // content writes for the glyph, so both must keep the same form.
    if (!t.empty()) lines.push_back(fmt::format("<{:04X}> <{}>\n", g, hex_utf16(t)));
  }
  std::string sections;
  // 250 entries make sections of 100, 100 and 50, since a CMap section may hold at most 100;
  // without entries there is no section.
  for (std::size_t k = 0; k < lines.size(); k += 100) {
    const std::size_t n = std::min<std::size_t>(100, lines.size() - k);
    sections += fmt::format("{} beginbfchar\n", n);
    for (std::size_t i = k; i < k + n; ++i) sections += lines[i];
    sections += "endbfchar\n";
  }
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 "
         "begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
         sections + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
}

std::string pdf_text_page(const std::vector<PdfRect>& rects, const std::vector<TextRun>& runs, std::uint64_t page,
                          float page_h, const std::string& pictures, const std::vector<std::vector<float>>& widths) {
  std::string out = pictures;
  for (const PdfRect& r : rects) {
    if (r.page != page) continue;
    // The rectangle is given by its lower edge in PDF space: on a 3300 px page, y 300 and height
    // 100 give (3300 - 300 - 100) * 0.24 = 696 points.
    const float x = r.x * kPdfScale, y = (page_h - r.y - r.h) * kPdfScale, w = r.w * kPdfScale, h = r.h * kPdfScale;
    // A rectangle that is not a number would write a broken operator; it is left out.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) continue;
    colour(out, r.color);
    for (const float v : {x, y, w, h}) {
      real(out, v, 3);
      out += ' ';
    }
    out += "re f\n";
  }
  // Starts unset because the rectangles leave their own colour behind; the first run drawn
  // therefore sets its colour even if it is black.
  std::optional<Rgb> current;
  for (const TextRun& r : runs) {
    if (r.page != page) continue;
    const float size = r.size * kPdfScale, y = (page_h - r.y) * kPdfScale;
    if (!std::isfinite(size) || !std::isfinite(y)) continue;
    // The glyph operators are gathered apart, so a run that turns out to have nothing to draw
    // leaves no trace in the page.
    std::string shows;
    // shaped_end is one past the last glyph of the open span, and 0 means that no span is open.
    std::size_t next_shaped = 0, active = 0, shaped_end = 0;
    bool any = false;
    for (std::size_t k = 0; k < r.glyphs.size(); ++k) {
      // The glyphs of a cluster shaped into several glyphs stand for its text as one piece.
      while (next_shaped < r.shaped.size() && r.shaped[next_shaped].first < k) ++next_shaped;
      // A span opens only while none is open, so overlapping clusters cannot nest.
      if (shaped_end == 0 && next_shaped < r.shaped.size() && r.shaped[next_shaped].first == k) {
        active = next_shaped;
        // The leading FEFF is the byte order mark that tells readers the string is UTF-16.
        shows += fmt::format("/Span << /ActualText <FEFF{}> >> BDC\n", hex_utf16(composed(r.shaped[active].text)));
        // A cluster starting at glyph 4 with 3 glyphs sets this to 7, so glyph 6 closes it.
        shaped_end = k + r.shaped[active].count;
      }
      const auto [g, gx] = r.glyphs[k];
      const float x = gx * kPdfScale;
      // The run's last glyph also closes the span, so a cluster claiming more glyphs than the run
      // has still gets its EMC.
      const bool last_of_shaped = shaped_end != 0 && (k + 1 == shaped_end || k + 1 == r.glyphs.size());
      float spacing = 0;
      if (std::isfinite(x) && last_of_shaped) {
        // Readers take a glyph's extent from its width: a mark drawn last (often of width 0)
        // would end the text before the cluster's advance and split the word there.
        const float w = r.font < widths.size() && g < widths[r.font].size() ? widths[r.font][g] : 0.0f;
        // The gap from the glyph's right edge to the end of the cluster, in points: a mark of
        // width 0 at 118 in a cluster ending at 120 gets a spacing of 2.
        spacing = r.shaped[active].end * kPdfScale - (x + w / 1000 * size);
        // A smaller amount would print as 0.000, so the operator is left out.
        if (!std::isfinite(spacing) || std::abs(spacing) < 0.0005f) spacing = 0;
        if (spacing != 0) {
          real(shows, spacing, 3);
          shows += " Tc\n";
        }
      }
      if (std::isfinite(x)) {
        // The text matrix is set anew for each glyph drawn, so rounding does not add up and the
        // spacing of a cluster's last glyph does not move the next one.
        shows += "1 0 0 1 ";
        real(shows, x, 3);
        shows += ' ';
        real(shows, y, 3);
        fmt::format_to(std::back_inserter(shows), " Tm <{:04X}> Tj\n", g);
        any = true;
      }
      if (last_of_shaped) {
        // Spacing is back to 0 before the span closes: readers take the spacing in force there
        // off the span's extent again.
        shows += spacing != 0 ? "0 Tc\nEMC\n" : "EMC\n";
        shaped_end = 0;
      }
    }
    if (!any) continue;
    // The colour is written when it differs from the last run drawn; skipped runs do not reach
    // this point and leave the record correct.
    if (current != r.color) {
      colour(out, r.color);
      current = r.color;
    }
    fmt::format_to(std::back_inserter(out), "BT\n/F{} ", r.font);
    real(out, size, 3);
    out += " Tf\n";
    out += shows;
    out += "ET\n";
  }
  return out;
}

std::vector<std::uint8_t> render_doc_parts_pdf_text(const DocParts& parts, const PageGeom& geom) {
  const FontContext fonts = font_context();
  Walk w(fonts, geom);

  // Pagination with placement records; with a page-count mark, a first pass counts the pages.
  if (any_numpages(parts)) {
    // This pass assumes a total of one page and serves only to count; the next one lays out with
    // that count and records the placements.
    w.total = std::max<std::uint64_t>(render_doc_pages_geom_inner(parts, geom, nullptr, 1, nullptr).size(), 1);
  }
  std::vector<BlockPlace> places;
  const std::uint64_t plan =
      std::max<std::uint64_t>(render_doc_pages_geom_inner(parts, geom, nullptr, w.total, &places).size(), 1);

  const std::vector<Block>& body = or_empty(parts.body);
  for (const BlockPlace& place : places) {
    if (place.block >= body.size()) continue;
    // Page-number marks in the body show the number of the page the block landed on, as drawn.
    std::vector<Block> one{body[place.block]};
    if (blocks_have_page_mark(one)) one = subst_page_marks(one, place.page + 1, w.total, geom);
    // The reference points into the one-block copy, so it is valid for this round of the loop
    // only.
    const Block& block = one.front();
    if (const Para* p = block.get<Para>()) w.para(place, *p);
    else if (const Table* t = block.get<Table>()) w.table(place, *t);
    else if (const TextBox* b = block.get<TextBox>()) w.text_box(place, *b);
  }

  // Headers and footers, page by page, with their page-number marks filled in.
  const float band_w = std::max(static_cast<float>(geom.page_w) - geom.margin_left - geom.margin_right, 16.0f);
  for (std::uint64_t p = 0; p < plan; ++p) {
    const std::vector<Block>* header = parts.header;
    const std::vector<Block>* footer = parts.footer;
    // On the first page, a header or footer without a first-page variant falls back to the general
    // one, each on its own.
    if (p == 0 && (parts.first_header || parts.first_footer)) {
      if (parts.first_header) header = parts.first_header;
      if (parts.first_footer) footer = parts.first_footer;
    } else if (p % 2 == 1 && (parts.even_header || parts.even_footer)) {
      // The index counts from 0, so an odd p is an even page number: p 1 is page 2.
      if (parts.even_header) header = parts.even_header;
      if (parts.even_footer) footer = parts.even_footer;
    }
    std::vector<Block> hdr = or_empty(header), ftr = or_empty(footer);
    if (blocks_have_page_mark(hdr) || blocks_have_page_mark(ftr)) {
      hdr = subst_page_marks(hdr, p + 1, plan, geom);
      ftr = subst_page_marks(ftr, p + 1, plan, geom);
    }
    if (!hdr.empty()) {
      emit_flow_runs(fonts, w.ctx, hdr, p, w.font_list, w.runs, geom.margin_left, std::max(parts.header_dist, 0.0f), band_w);
    }
    if (!ftr.empty()) {
      std::vector<Fill> scratch;
      // The footer is drawn once into a throwaway list at y 0 to learn its height, which its
      // position from the page bottom depends on.
      const float fh = render_blocks(fonts, w.ctx, ftr, scratch, nullptr, geom.margin_left, 0, band_w, kNoLimit).first;
      // On a 3300 px page with distance 100 and height 60 the footer starts at 3140; a very tall
      // one is held at the top margin.
      const float y = std::max(static_cast<float>(geom.page_h) - parts.footer_dist - fh, geom.margin_top);
      emit_flow_runs(fonts, w.ctx, ftr, p, w.font_list, w.runs, geom.margin_left, y, band_w);
    }
  }
  trace_walk(parts, w, plan);

  std::uint64_t n_pages = plan;
  // Moving items into windows can carry them past the planned pages, so the count grows until the
  // last item has a page.
  for (const TextRun& r : w.runs) n_pages = std::max(n_pages, r.page + 1);
  for (const PdfRect& r : w.rects) n_pages = std::max(n_pages, r.page + 1);
  const std::uint64_t n_fonts = w.font_list.size();
  const float page_w = static_cast<float>(geom.page_w), page_h = static_cast<float>(geom.page_h);

  // Pictures, from the pages as drawn.
  const std::uint64_t first_image = 2 * n_pages + 5 * n_fonts + 3;
  // A picture's position here is its number in the whole document: it names /Im{i} and gives
  // object first_image + i.
  std::vector<PdfImage> images;
  std::vector<std::string> picture_ops(n_pages);
  std::vector<std::vector<std::uint64_t>> picture_ids(n_pages);
  {
    Pages drawn = render_doc_pages_geom(parts, geom, nullptr);
    for (std::size_t t = 0; t < drawn.size() && t < n_pages; ++t) {
      for (const Fill& f : drawn[t]) {
        if (!f.image) continue;
        if (!std::isfinite(f.box_x) || !std::isfinite(f.box_y) || !std::isfinite(f.box_w) || !std::isfinite(f.box_h) ||
            !std::isfinite(f.box_y + f.box_h)) {
          continue;
        }
        auto pic = pdf_picture(f);
        // A picture that cannot be encoded is skipped before it takes a number, so the numbering
        // has no gaps.
        if (!pic) continue;
        const std::uint64_t i = images.size();
        images.push_back(std::move(*pic));
        picture_ids[t].push_back(i);
        picture_ops[t] += pdf_image_op(i, f.box_x, f.box_y, f.box_w, f.box_h, page_h);
      }
      // Releases the page's fills, images included, before the next page is encoded.
      drawn[t] = {};
    }
  }

  std::vector<std::optional<FaceMetrics>> metrics;
  std::vector<std::vector<float>> widths;
  for (const PdfFont& font : w.font_list) {
    metrics.push_back(pdf_face_metrics(font.data, font.index));
    // A font whose metrics cannot be read still gets an empty list, so the index stays the font
    // number.
    std::vector<float>& fw = widths.emplace_back();
    if (metrics.back()) {
      // PDF widths are in thousandths of an em: an advance of 1024 at 2048 units per em becomes
      // 500.
      for (const float a : metrics.back()->advances) fw.push_back(a * 1000 / metrics.back()->units_per_em);
    }
  }

  std::vector<std::string> objects;
  // Objects are numbered by position: catalog, page tree, a page and its content for each page,
  // five for each font, then the pictures. Two pages and one font put the font at 7 to 11 and the
  // first picture at 12.
  objects.reserve(2 + 2 * n_pages + 5 * n_fonts);
  objects.push_back(pdf_catalog());
  objects.push_back(pdf_page_tree(n_pages));
  std::string font_res;
  // The number is that of the Type0 font, the last of the font's five objects. Pages share this
  // list and name the fonts by their index.
  for (std::uint64_t j = 0; j < n_fonts; ++j) font_res += fmt::format("/F{} {} 0 R ", j, 2 * n_pages + 7 + 5 * j);
  // A page of 2550 by 3300 px gives 612.00 by 792.00 points.
  const std::string media = fmt::format("[0 0 {} {}]", pdf_real(page_w * kPdfScale, 2), pdf_real(page_h * kPdfScale, 2));
  for (std::uint64_t k = 0; k < n_pages; ++k) {
    std::string xobjects = pdf_image_resources(picture_ids[k], first_image);
    if (!xobjects.empty()) xobjects.insert(0, " ");
    objects.push_back(fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox {} /Contents {} 0 R /Resources << /Font << "
                                  "{}>>{} >> >>",
                                  media, 2 * k + 4, font_res, xobjects));
    const std::string content = pdf_text_page(w.rects, w.runs, k, page_h, picture_ops[k], widths);
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}endstream", content.size(), content));
  }

  for (std::uint32_t j = 0; j < n_fonts; ++j) {
    const PdfFont& font = w.font_list[j];
    // The group's first number: font file b, descriptor b + 1, CID font b + 2, ToUnicode b + 3 and
    // Type0 font b + 4. The pushes below must keep this order or the references point at the wrong
    // objects.
    const std::uint64_t b = 2 * n_pages + 3 + 5 * std::uint64_t{j};
    std::vector<std::uint16_t> used;
    for (const TextRun& r : w.runs) {
      if (r.font != j) continue;
      for (const auto& g : r.glyphs) used.push_back(g.first);
    }
    // pdf_font_program expects the glyphs ascending, and the subset tag depends on their order
    // too.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());

    const std::optional<FontProgram> program = pdf_font_program(font.data, font.index, used);
    const bool cff = program && program->cff;
    // A subset takes a tag before its name. The same name must stand in the descriptor, the CID
    // font and the Type0 font.
    const std::string name = program && program->subset ? fmt::format("{}+F{}", subset_tag(j, used), j) : fmt::format("F{}", j);
    // When no program could be built, the font's data is embedded as it is.
    const std::span<const std::uint8_t> bytes = program ? std::span<const std::uint8_t>(program->bytes)
                                                        : std::span<const std::uint8_t>(font.data);
    std::string file = cff ? fmt::format("<< /Subtype /OpenType /Length {} >>\nstream\n", bytes.size())
                           : fmt::format("<< /Length {} /Length1 {} >>\nstream\n", bytes.size(), bytes.size());
    file.append(bytes.begin(), bytes.end());
    file += "\nendstream";
    objects.push_back(std::move(file));
    objects.push_back(fmt::format("<< /Type /FontDescriptor /FontName /{} /Flags 4 /FontBBox [0 -300 1000 900] "
                                  "/ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 /StemV 80 /{} {} 0 R >>",
                                  name, cff ? "FontFile3" : "FontFile2", b));
    // Character codes are glyph ids, so TrueType fonts map CID to glyph by identity; that entry
    // belongs to CIDFontType2 and is left out for CFF.
    objects.push_back(fmt::format("<< /Type /Font /Subtype /{} /BaseFont /{} /CIDSystemInfo << /Registry (Adobe) "
                                  "/Ordering (Identity) /Supplement 0 >> /FontDescriptor {} 0 R {}/W {} >>",
                                  cff ? "CIDFontType0" : "CIDFontType2", name, b + 1,
                                  cff ? "" : "/CIDToGIDMap /Identity ", font_objects_widths(widths[j])));
    // Without metrics the stream is empty but still written, as dropping it would shift the object
    // numbers after it.
    const std::string cmap = metrics[j] ? pdf_to_unicode(metrics[j]->cmap, w.runs, j) : std::string();
    objects.push_back(fmt::format("<< /Length {} >>\nstream\n{}\nendstream", cmap.size(), cmap));
    objects.push_back(fmt::format("<< /Type /Font /Subtype /Type0 /BaseFont /{} /Encoding /Identity-H /DescendantFonts "
                                  "[{} 0 R] /ToUnicode {} 0 R >>",
                                  name, b + 2, b + 3));
  }
  // The number of objects must be first_image - 1 here, because pdf_assemble numbers the pictures
  // on from the last object.
  return pdf_assemble(std::move(objects), std::move(images));
}

}  // namespace dadedi_zod
