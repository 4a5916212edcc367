// Text runs: walks the lines of a laid-out paragraph as glyph emission does (same line start,
// first-line indent and multiple-spacing correction), but keeps glyph ids and the text behind
// them instead of outlines.
#include "output/text_runs.hpp"

#include <algorithm>
#include <cstring>

#include "layout/table.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod {

namespace {

namespace utf8 = zaza::base::utf8;
using zaza::text::ItemKind;
using zaza::text::Layout;

// Used for runs whose style has no brush.
constexpr Rgb kDefaultTextColor{20, 22, 28};

// Table cells hold blocks again; content nested deeper than the block flow lays out (only seen
// in hostile files) adds no text here either.
constexpr int kMaxNesting = 8;
// Counts the emit_flow_runs calls in progress on this thread, so layouts on different threads
// don't use up each other's depth.
thread_local int NESTING = 0;

// Returns the position of the face's font in the list, adding a copy of its bytes when it is new.
// Entries are only appended here, so positions already stored in runs stay right.
std::uint32_t font_entry(std::vector<PdfFont>& fonts, const zaza::text::Face& face) {
  const std::span<const std::uint8_t> bytes = face.file->bytes();
  for (std::size_t k = 0; k < fonts.size(); ++k) {
    const PdfFont& f = fonts[k];
    // The sizes must match before std::equal below, which reads as many bytes from f.data as the
    // face has.
    if (f.index != face.index || f.data.size() != bytes.size()) continue;
    // The same address settles the match without comparing the bytes; equal bytes loaded elsewhere
    // still share one entry.
    if (f.source == bytes.data() || std::equal(bytes.begin(), bytes.end(), f.data.begin())) {
      return static_cast<std::uint32_t>(k);
    }
  }
  fonts.push_back({std::vector<std::uint8_t>(bytes.begin(), bytes.end()), face.index, bytes.data()});
  return static_cast<std::uint32_t>(fonts.size() - 1);
}

// The text of a byte range, or nothing when the range does not fall on character boundaries.
std::string range_text(const std::string& text, std::uint32_t start, std::uint32_t len) {
  // Added in size_t, so a large start and length cannot wrap round in 32 bits and pass the check.
  const std::size_t end = static_cast<std::size_t>(start) + len;
  if (end > text.size() || !utf8::is_boundary(text, start) || !utf8::is_boundary(text, end)) return {};
  return text.substr(start, len);
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += utf8::decode(s, i).len) ++n;
  return n;
}

std::string reversed_chars(std::string_view s) {
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    cps.push_back(d.cp);
    i += d.len;
  }
  std::string out;
  for (auto it = cps.rbegin(); it != cps.rend(); ++it) utf8::append(out, *it);
  return out;
}

// The clusters of one line item with the text each glyph stands for.
void cluster_texts(const Layout& l, const zaza::text::LineItem& it, bool rtl, TextRun& run) {
  std::vector<std::uint32_t> order;
  for (std::uint32_t c = it.cluster_start; c < it.cluster_end && c < l.clusters.size(); ++c) order.push_back(c);
  // Stored order is logical; the stable sort by text start keeps equal starts as walked.
  if (rtl) std::reverse(order.begin(), order.end());
  // Text order matters because a glyphless cluster hands its text to the one before it in this
  // loop.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return l.clusters[a].text_start < l.clusters[b].text_start; });
  bool extendable = false;
  for (const std::uint32_t c : order) {
    const auto& cl = l.clusters[c];
    std::string text = range_text(l.text, cl.text_start, cl.text_len);
    // Only a cluster of exactly one glyph gives a glyph-to-text pair. Those with more glyphs are
    // recorded in run.shaped by emit_para_runs, and they also stop later glyphless text from
    // joining an earlier pair.
    if (cl.glyph_count == 1 && cl.glyph_start < l.glyphs.size()) {
      run.clusters.emplace_back(static_cast<std::uint16_t>(l.glyphs[cl.glyph_start].id), std::move(text));
      extendable = true;
    } else if (cl.glyph_count > 1) {
      extendable = false;
    } else if (extendable && !run.clusters.empty()) {
      // A glyph for "f" followed by a glyphless "i" ends up standing for "fi".
      run.clusters.back().second += text;
    } else {
      extendable = false;
    }
  }
  if (rtl) {
    // Joined in logical order above, a right-to-left text of several characters is turned round by
    // code point, so no UTF-8 sequence is split.
    for (auto& [gid, text] : run.clusters) {
      if (char_count(text) > 1) text = reversed_chars(text);
    }
  }
}

}  // namespace

void emit_para_runs(const ParaLayout& layout, const Para& para, std::uint64_t page, std::vector<PdfFont>& fonts,
                    std::vector<TextRun>& runs, float x, float y) {
  const Layout& l = layout.layout;
  const float left = std::max(para.indent_left, 0.0f);
  const float m = para.line_mult;
  for (std::size_t li = 0; li < l.lines.size(); ++li) {
    const auto& line = l.lines[li];
    // A negative left indent counts as 0, while the first-line indent may be negative. With x 50,
    // left 20 and first -10, line one starts at 60 and the others at 70.
    const float start = x + left + (li == 0 ? para.indent_first : 0.0f);
    // Half the space the multiplier adds, by which the baseline is raised below. With m 1.5 and a
    // line height of 30, (1 - 1/1.5) × 30 × 0.5 = 5.
    const float lead = m > 1 ? (1 - 1 / m) * line.line_height * 0.5f : 0.0f;
    for (const auto& it : line.items) {
      if (it.kind != ItemKind::Run || it.index >= l.runs.size()) continue;
      const auto& gr = l.runs[it.index];
      if (!gr.face || !gr.face->file) continue;
      const std::uint32_t font = font_entry(fonts, *gr.face);

      TextRun run;
      const bool rtl = gr.rtl();
      float pen = start + line.offset + it.x;
      bool extend_shaped = false;
      // Adds one cluster's glyphs at their pen positions. The calls must follow the order on the
      // page, since pen, run.glyphs and extend_shaped carry over from one to the next.
      auto walk = [&](std::uint32_t c) {
        const auto& cl = l.clusters[c];
        const auto first = static_cast<std::uint32_t>(run.glyphs.size());
        for (std::uint32_t g = cl.glyph_start; g < cl.glyph_start + cl.glyph_count && g < l.glyphs.size(); ++g) {
          const auto& gl = l.glyphs[g];
          run.glyphs.emplace_back(static_cast<std::uint16_t>(gl.id), pen + gl.x_offset);
          pen += gl.advance;
        }
        const auto count = static_cast<std::uint32_t>(run.glyphs.size()) - first;
        std::string text = range_text(l.text, cl.text_start, cl.text_len);
        // A text shared by several glyphs is kept with their range and the pen after them: a
        // cluster drawn as the fourth and fifth glyphs is stored with first 3 and count 2.
        if (count > 1 && !text.empty()) {
          run.shaped.push_back({first, count, std::move(text), pen});
          // Set only after an entry was pushed, so run.shaped.back() exists wherever this is true.
          // Right-to-left runs are left out because they are walked backwards, and appending would
          // put earlier text after later.
          extend_shaped = true;
        } else if (count == 0 && extend_shaped && !rtl) {
          // The rest of a ligature whose glyphs the cluster before carries.
          run.shaped.back().text += text;
          run.shaped.back().end = pen;
        } else {
          extend_shaped = false;
        }
      };
      // walk indexes the clusters unchecked, so the end is held to their number.
      const std::uint32_t end = std::min<std::uint32_t>(it.cluster_end, static_cast<std::uint32_t>(l.clusters.size()));
      if (rtl) {
        for (std::uint32_t c = end; c > it.cluster_start; --c) walk(c - 1);
      } else {
        for (std::uint32_t c = it.cluster_start; c < end; ++c) walk(c);
      }
      if (run.glyphs.empty()) continue;
      cluster_texts(l, it, rtl, run);

      const Brush* brush = layout.brush_of(gr.style);
      run.color = brush ? Rgb{brush->fill[0], brush->fill[1], brush->fill[2]} : kDefaultTextColor;
      run.page = page;
      run.font = font;
      run.size = gr.size;
      run.y = y + line.baseline - lead;
      runs.push_back(std::move(run));
    }
  }
}

// Walks the blocks down from y and returns the y below the last one. Table cells call it again for
// their own blocks, and the returned bottom gives the height of their content.
float emit_flow_runs(const FontContext& fonts, LayoutContext& ctx, const std::vector<Block>& blocks,
                     std::uint64_t page, std::vector<PdfFont>& font_list, std::vector<TextRun>& runs, float x, float y,
                     float width) {
  float cursor = y;
  // Tested before the count goes up, so this return leaves it balanced. Content at this depth has
  // no height, and a cell around it keeps only its margins.
  if (NESTING >= kMaxNesting) return cursor;
  ++NESTING;
  // Takes the count back on every way out, exceptions included; otherwise the thread would reach
  // the limit early in later calls.
  struct Leave {
    ~Leave() { --NESTING; }
  } leave;
  for (const Block& block : blocks) {
    if (const Para* para = block.get<Para>()) {
      const float w = std::max(width - std::max(para->indent_left, 0.0f) - para->indent_right, 8.0f);
      const auto pl = layout_para(fonts, ctx, *para, w);
      if (!pl) {
        // A paragraph without a layout still takes up a line: a mark size of 12, ratio 1.2 and
        // multiplier 1.5 move the cursor by 21.6.
        cursor += std::max(para->mark_size, 1.0f) * para->line_ratio * para->line_mult;
        continue;
      }
      emit_para_runs(*pl, *para, page, font_list, runs, x, cursor);
      cursor += pl->layout.height;
    } else if (const Table* table = block.get<Table>()) {
      const std::vector<float> cols = table->autofit ? autofit_table_cols(*table, std::max(width - table->indent, 16.0f))
                                                     : fixed_grid_cols(table->rows, table->col_widths, width);
      float sum = 0;
      for (const float c : cols) sum += c;
      float offset = table->indent;
      // Right and centre placement replace the table's indent. A table of 400 in a width of 600
      // starts at 200 for 2 or 5 and at 100 for 1; one wider than the space starts at 0.
      if (table->align == 2 || table->align == 5) offset = std::max(width - sum, 0.0f);
      else if (table->align == 1) offset = std::max((width - sum) / 2, 0.0f);
      for (std::size_t r = 0; r < table->rows.size(); ++r) {
        // The given height is a minimum that the cells can raise; a row without one starts from 0.
        float row_h = r < table->row_heights.size() ? table->row_heights[r] : 0.0f;
        std::size_t col = 0;
        float cx = x + offset;
        for (const Cell& cell : table->rows[r]) {
          float cw = 0;
          const std::size_t span = cell.columns();
          // A span reaching past the last column adds only the columns that exist.
          for (std::size_t k = col; k < col + span && k < cols.size(); ++k) cw += cols[k];
          col += span;
          const float mh = cell.margin_h.value_or(table->cell_margin_h);
          const float mt = cell.margin_top.value_or(table->cell_margin_top);
          const float mb = cell.margin_bottom.value_or(table->cell_margin_bottom);
          const float top = cursor + mt;
          const float bottom = emit_flow_runs(fonts, ctx, cell.blocks, page, font_list, runs, cx + mh, top,
                                              std::max(cw - 2 * mh, 8.0f));
          // The tallest cell decides: from 30, a cell with margins of 5 and 5 and content of 40
          // raises the row to 50. The cursor moves only after the last cell, so all cells of a row
          // share its top.
          row_h = std::max(row_h, mt + (bottom - top) + mb);
          cx += cw;
        }
        cursor += row_h;
      }
    }
  }
  return cursor;
}

}  // namespace dadedi_zod
