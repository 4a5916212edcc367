// Pagination: one pass walks the body once, lays each block out alone at y = 0 and moves its
// fills and hit boxes to where it lands, starting new pages for breaks, keep-with-next chains and
// blocks that do not fit. Breaking blocks across pages, column sections, floating text boxes and
// page decorations join the pass at the seams marked below.
#include "layout/pagination.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "layout/bands.hpp"
#include "layout/flow.hpp"
#include "layout/fonts.hpp"
#include "layout/pagemarks.hpp"
#include "layout/paragraph.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod {

namespace {

namespace utf8 = zaza::base::utf8;

constexpr float kNoLimit = std::numeric_limits<float>::max();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A cursor within this distance of the body top counts as the top of the page.
constexpr float kTopSlack = 0.5f;


// The first n characters of a paragraph's run texts, quoted for a trace.
std::string quoted_start(const Para& para, std::size_t n) {
  std::string text;
  for (const StyledRun& r : para.runs) text += r.text;
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) i += utf8::decode(text, i).len;
  return zaza::base::trace_quote(std::string_view(text).substr(0, i));
}

bool any_numpages(const DocParts& parts) {
  for (const auto* list : {parts.body, parts.header, parts.footer, parts.first_header, parts.first_footer,
                           parts.even_header, parts.even_footer}) {
    if (list && blocks_have_numpages(*list)) return true;
  }
  return false;
}

// A text box held back for stacking.
struct FloatItem {
  std::uint64_t page = 0;
  bool behind = false;
  std::uint32_t z = 0;
  std::uint64_t seq = 0;
  std::vector<Fill> fills;
};

// Which body block starts which line-numbering paragraph.
struct ParaRecord {
  std::uint64_t block = 0;
  bool is_para = false;
  std::uint64_t para = 0;
};

const std::vector<Block> kNoBlocks;

class Pass {
 public:
  Pass(const DocParts& parts, const PageGeom& geom, std::uint64_t total, std::vector<BlockPlace>* places,
       bool want_boxes)
      : parts_(parts),
        geom_(geom),
        body_(parts.body ? *parts.body : kNoBlocks),
        places_(places),
        fonts_(font_context()),
        bands_(fonts_, ctx_, parts, geom, total),
        total_(total) {
    width_ = bands_.width();
    body_marks_ = blocks_have_page_mark(body_);
    const PageBand& first = bands_.stored(0);
    pages_.push_back(first.fills);
    cursor_ = page_top_ = first.body_top;
    page_bottom_ = first.body_bottom;
    body_h_ = std::max(first.body_bottom - first.body_top, 16.0f);
    section_columns();
    if (want_boxes || valign_on() || line_numbers_on()) hits_.emplace();
  }

  Pages run(std::vector<ClusterBox>* boxes);

 private:
  bool valign_on() const { return geom_.valign != 0; }
  bool line_numbers_on() const { return geom_.ln_mode != 2; }
  HitCollector* hits() { return hits_ ? &*hits_ : nullptr; }
  std::uint64_t page_index() const { return pages_.size() - 1; }
  bool below_top() const { return cursor_ > page_top_ + kTopSlack; }

  void section_columns();
  // Places block i (or the column section it starts); gives the index of the next block.
  std::size_t place_block(std::size_t i);
  bool keep_chain_moves(std::size_t i, const Block& first);
  void place_para(std::size_t i, const std::vector<Block>& one, const Para& para);
  void place_path(const Path& path);
  void new_page();
  void note_content_bottom();
  float measure(const std::vector<Block>& one);
  // A block's height alone and, for a paragraph that ends a keep-with-next chain, the bottom of
  // its second line (first when it has one).
  struct ChainMeasure {
    float height = 0;
    float two_lines = 0;
  };
  ChainMeasure chain_measure(const Block& b);
  ChainMeasure chain_measure_at(std::size_t j);
  void land(std::vector<Fill>& fills, std::size_t first_box, float top);
  void place_record(std::size_t i, float y, std::optional<std::pair<std::uint64_t, std::uint64_t>> rows = {},
                    std::vector<float> col_widths = {});

  // Seams. Each is where a later part of pagination joins the pass; until then it does nothing
  // (or the simplest thing that keeps every block placed once).
  bool break_para_across_pages(std::size_t i, const Para& para, std::vector<Fill>& fills, std::size_t first_box,
                               float h, float extra);
  void flow_table(std::size_t i, const std::vector<Block>& one, const Table& table);
  bool flow_column_section(std::size_t i, std::size_t& next);
  void place_text_box(std::size_t i, const TextBox& box);
  void relayout_page_relative_pictures(const std::vector<Block>& one, std::vector<Fill>& fills, float top);
  void fix_picture_boxes(std::size_t first_box, const Block& block);
  void stack_floating_items();
  void align_and_number_lines(const std::vector<std::size_t>& band_fill_counts);
  void add_page_decorations();

  const DocParts& parts_;
  const PageGeom& geom_;
  const std::vector<Block>& body_;
  std::vector<BlockPlace>* places_;
  FontContext fonts_;
  LayoutContext ctx_;
  PageBands bands_;
  std::uint64_t total_;
  float width_ = 16;
  float body_h_ = 16;
  bool body_marks_ = false;

  Pages pages_;
  float cursor_ = 0, page_top_ = 0, page_bottom_ = 0;
  float pending_ = 0;
  std::uint32_t prev_hash_ = 0;
  bool prev_contextual_ = false;
  std::vector<std::pair<std::uint8_t, float>> sections_;  // per body block: (columns, gap)
  std::optional<HitCollector> hits_;
  std::vector<FloatItem> floats_;
  std::vector<float> content_bottoms_;
  std::vector<ParaRecord> para_records_;
  std::vector<std::optional<ChainMeasure>> chain_cache_;
};

void Pass::section_columns() {
  sections_.assign(body_.size(), {1, 0.0f});
  std::size_t from = 0;
  for (std::size_t i = 0; i < body_.size(); ++i) {
    if (const Columns* c = body_[i].get<Columns>()) {
      for (std::size_t k = from; k < i; ++k) sections_[k] = {c->count, c->gap};
      from = i + 1;
    }
  }
}

Pages Pass::run(std::vector<ClusterBox>* boxes) {
  for (std::size_t i = 0; i < body_.size();) {
    if (valign_on() && i > 0) note_content_bottom();
    i = place_block(i);
  }

  stack_floating_items();
  if (valign_on()) note_content_bottom();
  if (hits_ && (valign_on() || line_numbers_on())) align_and_number_lines(bands_.fill_counts(pages_.size()));
  if (boxes && hits_) *boxes = std::move(hits_->boxes);
  add_page_decorations();
  return std::move(pages_);
}

std::size_t Pass::place_block(std::size_t i) {
  // The block is laid out from a one-block list; with page marks, from its substituted copy.
  std::vector<Block> one{body_[i]};
  if (body_marks_ && blocks_have_page_mark(one)) one = subst_page_marks(one, pages_.size(), total_, geom_);
  const Block& block = one.front();

  if (line_numbers_on() && hits_ && (para_records_.empty() || para_records_.back().block != i)) {
    para_records_.push_back({i, block.get<Para>() != nullptr, hits_->para});
  }

  const Para* para = block.get<Para>();
  if (para && para->keep_next && below_top() && keep_chain_moves(i, block)) new_page();

  if (std::size_t next = i + 1; sections_[i].first >= 2 && flow_column_section(i, next)) return next;
  if (para) {
    place_para(i, one, *para);
  } else if (const Table* table = block.get<Table>()) {
    flow_table(i, one, *table);
  } else if (const TextBox* box = block.get<TextBox>()) {
    place_text_box(i, *box);
  } else if (const Path* path = block.get<Path>()) {
    place_path(*path);
  } else if (block.get<PageBreak>() || block.get<ColumnBreak>()) {
    new_page();
  }
  // A Columns marker only closes its section.
  return i + 1;
}

float Pass::measure(const std::vector<Block>& one) {
  std::vector<Fill> discard;
  return render_blocks(fonts_, ctx_, one, discard, nullptr, 0, 0, width_, kNoLimit).first;
}

bool Pass::keep_chain_moves(std::size_t i, const Block& first) {
  float unit = 0, carried = 0;
  for (std::size_t j = i; j < body_.size(); ++j) {
    const Block& b = j == i ? first : body_[j];
    const Para* p = b.get<Para>();
    const ChainMeasure m = j == i ? chain_measure(b) : chain_measure_at(j);
    if (!p) {
      unit += m.height;
      break;
    }
    if (p->keep_next) {
      unit += m.height + std::max(0.0f, carried - p->space_before);
      carried = p->space_after;
      // Heights only add up: a chain already taller than a page body stays, whatever follows.
      if (unit > body_h_) return false;
      continue;
    }
    // The chain ends with the first two lines of the paragraph it keeps with.
    unit += std::min(m.two_lines + p->space_before, m.height);
    break;
  }
  // A chain taller than a page body would move forever; it stays.
  if (!(unit <= body_h_ && cursor_ + unit > page_bottom_)) return false;
  if (const Para* p = first.get<Para>()) {
    zaza::base::trace("DBG_SPLIT", "keep-unit MOVES at {} unit_h={:.0f} y={:.0f}", quoted_start(*p, 16), unit,
                      cursor_);
  }
  return true;
}

Pass::ChainMeasure Pass::chain_measure(const Block& b) {
  ChainMeasure m;
  m.height = measure({b});
  const Para* p = b.get<Para>();
  if (!p || p->keep_next) return m;
  const float w = std::max(width_ - std::max(p->indent_left, 0.0f) - p->indent_right, 16.0f);
  if (const auto pl = layout_para(fonts_, ctx_, *p, w); pl && !pl->layout.lines.empty()) {
    const auto& line = pl->layout.lines[std::min<std::size_t>(1, pl->layout.lines.size() - 1)];
    m.two_lines = line.baseline + line.descent;
  }
  return m;
}

Pass::ChainMeasure Pass::chain_measure_at(std::size_t j) {
  // Consecutive chains overlap (every paragraph of a run with keep-with-next starts one), so the
  // measures of later blocks are kept for the pass; each block is measured once.
  if (chain_cache_.size() != body_.size()) chain_cache_.resize(body_.size());
  if (!chain_cache_[j]) chain_cache_[j] = chain_measure(body_[j]);
  return *chain_cache_[j];
}

void Pass::place_para(std::size_t i, const std::vector<Block>& one, const Para& para) {
  bool broke = false;
  if ((para.page_break_before || para.column_break_before) && below_top()) {
    new_page();
    broke = true;
  }

  const float b = para.space_before;
  float p = pending_;
  float before = b;
  if (para.style_hash == prev_hash_) {
    if (prev_contextual_) p = 0;
    if (para.contextual) before = 0;
  }
  // The block flow draws b itself at the top of the paragraph; extra is what the gap adds.
  const float extra = std::max(before, p) - b;

  std::vector<Fill> fills;
  const std::size_t first_box = hits_ ? hits_->boxes.size() : 0;
  const float h = render_blocks(fonts_, ctx_, one, fills, hits(), geom_.margin_left, 0, width_, kNoLimit).first;

  if (cursor_ + h + extra > page_bottom_ && break_para_across_pages(i, para, fills, first_box, h, extra)) return;

  float top = 0, suppressed = 0;
  if (cursor_ + h + extra > page_bottom_ && below_top()) {
    // Moved to a new page, where its space before falls away.
    new_page();
    top = page_top_ - b;
    suppressed = b;
  } else {
    cursor_ += extra;
    top = broke ? cursor_ - b : cursor_;
    suppressed = broke ? b : 0;
  }

  place_record(i, top);
  relayout_page_relative_pictures(one, fills, top);
  land(fills, first_box, top);
  fix_picture_boxes(first_box, one.front());
  clip_fills_bottom(fills, page_bottom_);
  auto& page = pages_.back();
  std::move(fills.begin(), fills.end(), std::back_inserter(page));

  if (zaza::base::trace_on("DBG_Y")) {
    zaza::base::trace("DBG_Y", "place {} y={:.1f} h={:.1f} extra={:.1f}", quoted_start(para, 14), cursor_, h, extra);
  }
  // A paragraph taller than a page advances by one body height at most.
  cursor_ += std::min(h - suppressed, body_h_);
  pending_ = para.space_after;
  prev_hash_ = para.style_hash;
  prev_contextual_ = para.contextual;
}

void Pass::land(std::vector<Fill>& fills, std::size_t first_box, float top) {
  shift_fills(fills, top);
  if (!hits_) return;
  for (std::size_t k = first_box; k < hits_->boxes.size(); ++k) {
    hits_->boxes[k].page = page_index();
    hits_->boxes[k].y += top;
  }
}

void Pass::place_record(std::size_t i, float y, std::optional<std::pair<std::uint64_t, std::uint64_t>> rows,
                        std::vector<float> col_widths) {
  if (!places_) return;
  BlockPlace rec;
  rec.rows = rows;
  rec.col_widths = std::move(col_widths);
  rec.block = i;
  rec.page = page_index();
  rec.x = geom_.margin_left;
  rec.width = width_;
  rec.y = y;
  places_->push_back(std::move(rec));
}

void Pass::place_path(const Path& path) {
  Fill f;
  f.segs = path_to_segs(path.segs);
  f.color = path.color;
  f.stroke = 0;
  f.even_odd = true;
  f.is_rule = true;
  pages_.back().push_back(std::move(f));
}

void Pass::new_page() {
  const std::uint64_t n = pages_.size();
  const PageBand& band = bands_.stored(n);
  pages_.push_back(bands_.fills_for_page(n));
  cursor_ = page_top_ = band.body_top;
  page_bottom_ = band.body_bottom;
  pending_ = 0;
}

void Pass::note_content_bottom() {
  content_bottoms_.resize(pages_.size(), kNaN);
  content_bottoms_.back() = cursor_ + pending_;
}

// Seams ------------------------------------------------------------------------------------

// Breaking a paragraph between its lines across pages joins here; until then a paragraph that
// does not fit moves whole to the next page (or is cut at the body bottom when already at the top).
bool Pass::break_para_across_pages(std::size_t, const Para&, std::vector<Fill>&, std::size_t, float, float) {
  return false;
}

// Tables: row chunks, repeated header rows and rows broken inside join here. Until then a table
// is one unit: moved to the next page when it does not fit below other content, else placed and
// cut at the body bottom.
void Pass::flow_table(std::size_t i, const std::vector<Block>& one, const Table& table) {
  if (below_top()) cursor_ += pending_;
  std::vector<Fill> fills;
  const std::size_t first_box = hits_ ? hits_->boxes.size() : 0;
  const float h = render_blocks(fonts_, ctx_, one, fills, hits(), geom_.margin_left, 0, width_, kNoLimit).first;
  if (cursor_ + h > page_bottom_ && below_top()) new_page();
  place_record(i, cursor_, std::pair<std::uint64_t, std::uint64_t>{0, table.rows.size()}, table.col_widths);
  land(fills, first_box, cursor_);
  clip_fills_bottom(fills, page_bottom_);
  std::move(fills.begin(), fills.end(), std::back_inserter(pages_.back()));
  cursor_ += std::min(h, body_h_);
  pending_ = 0;
}

// Column sections join here (laying out blocks i… of the section and setting `next` past it);
// until then their blocks flow in one column.
bool Pass::flow_column_section(std::size_t, std::size_t&) { return false; }

// Text boxes met in the body (drawn at once or held back for stacking) join here.
void Pass::place_text_box(std::size_t, const TextBox&) {}

// Paragraphs with pictures placed against the page are laid out again at their page origin here.
void Pass::relayout_page_relative_pictures(const std::vector<Block>&, std::vector<Fill>&, float) {}

// The hit boxes of page-relative pictures are put at their page y here.
void Pass::fix_picture_boxes(std::size_t, const Block&) {}

// Held-back text boxes are stacked on their pages here (behind the text or in front).
void Pass::stack_floating_items() {}

// Vertical alignment of the body and line numbers in the margin are applied here.
void Pass::align_and_number_lines(const std::vector<std::size_t>&) {}

// Page background, watermark and page borders are added here.
void Pass::add_page_decorations() {}

}  // namespace

void shift_fills(std::vector<Fill>& fills, float dy) {
  for (Fill& f : fills) {
    for (Seg& s : f.segs) {
      switch (s.kind) {
        case 0:
        case 1: s.pts[1] += dy; break;
        case 2: s.pts[1] += dy, s.pts[3] += dy; break;
        case 3: s.pts[1] += dy, s.pts[3] += dy, s.pts[5] += dy; break;
        default: break;
      }
    }
    if (f.image) f.box_y += dy;
  }
}

void clip_fills_bottom(std::vector<Fill>& fills, float y) {
  const float bottom = y + 2;
  for (Fill& f : fills) {
    if (f.image && bottom < f.box_y) f.image.reset();
    // Segments before the first move stay; each subpath stays or goes by its move point.
    std::vector<Seg> kept;
    std::vector<std::int64_t> new_index(f.segs.size(), -1);
    bool keep = true, dropped = false;
    for (std::size_t k = 0; k < f.segs.size(); ++k) {
      const Seg& s = f.segs[k];
      if (s.kind == 0) keep = s.pts[1] <= bottom;
      if (!keep) {
        dropped = true;
        continue;
      }
      new_index[k] = static_cast<std::int64_t>(kept.size());
      kept.push_back(s);
    }
    if (!dropped) continue;
    // Glyph records index segments: keep those whose outline stayed whole, renumbered.
    std::vector<GlyphMeta> glyphs;
    for (GlyphMeta g : f.glyphs) {
      if (g.seg_start >= g.seg_end || g.seg_end > f.segs.size()) continue;
      bool whole = true;
      for (std::uint32_t k = g.seg_start; k < g.seg_end && whole; ++k) whole = new_index[k] >= 0;
      if (!whole) continue;
      const auto start = static_cast<std::uint32_t>(new_index[g.seg_start]);
      g.seg_end = start + (g.seg_end - g.seg_start);
      g.seg_start = start;
      glyphs.push_back(g);
    }
    f.glyphs = std::move(glyphs);
    f.segs = std::move(kept);
  }
  std::erase_if(fills, [](const Fill& f) { return f.segs.empty() && !f.image; });
}

Pages render_doc_pages_geom_inner(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes,
                                  std::uint64_t page_total, std::vector<BlockPlace>* places) {
  Pass pass(parts, geom, page_total, places, boxes != nullptr);
  return pass.run(boxes);
}

Pages render_doc_pages_geom(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes) {
  if (!any_numpages(parts)) return render_doc_pages_geom_inner(parts, geom, boxes, 1, nullptr);
  // The count of the first pass fills the page-count marks of the second; it is not repeated.
  const std::uint64_t count = render_doc_pages_geom_inner(parts, geom, nullptr, 1, nullptr).size();
  return render_doc_pages_geom_inner(parts, geom, boxes, std::max<std::uint64_t>(count, 1), nullptr);
}

}  // namespace dadedi_zod
