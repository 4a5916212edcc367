// Pagination: one pass walks the body once, lays each block out alone at y = 0 and moves its
// fills and hit boxes to where it lands, starting new pages for breaks, keep-with-next chains and
// blocks that do not fit. Blocks broken across pages, column sections, floating text boxes and
// page decorations are the pass's other files (see pagination_pass.hpp).
#include "layout/pagination.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "layout/boxed_pages.hpp"
#include "layout/floating.hpp"
#include "layout/glyph_cache.hpp"
#include "layout/limits.hpp"
#include "layout/page_keep.hpp"
#include "layout/pagemarks.hpp"
#include "layout/pagination_pass.hpp"
#include "layout/para_memo.hpp"
#include "layout/same_blocks.hpp"
#include "layout/splitting.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod {
namespace pagination_detail {

namespace utf8 = zaza::base::utf8;

std::string quoted_start(const Para& para, std::size_t n) {
  std::string text;
  for (const StyledRun& r : para.runs) text += r.text;
  return zaza::base::trace_quote(utf8::first_chars(text, n));
}

namespace {
const std::vector<Block> kNoBlocks;
}  // namespace

Pass::Pass(const DocParts& parts, const PageGeom& geom, std::uint64_t total, std::vector<BlockPlace>* places,
           bool want_boxes, std::optional<bool> body_marks)
    : parts_(parts),
      geom_(geom),
      body_(parts.body ? *parts.body : kNoBlocks),
      places_(places),
      fonts_(font_context()),
      bands_(fonts_, ctx_, parts, geom, total),
      total_(total) {
  width_ = bands_.width();
  body_marks_ = body_marks ? *body_marks : blocks_have_page_mark(body_);
  const PageBand& first = bands_.stored(0);
  pages_.push_back(first.fills);
  cursor_ = page_top_ = first.body_top;
  page_bottom_ = first.body_bottom;
  body_h_ = std::max(first.body_bottom - first.body_top, 16.0f);
  if (want_boxes || valign_on() || line_numbers_on()) hits_.emplace();
}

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
  const HeldLayoutScope held;
  // The caller's vector is replaced; its storage is reused.
  if (boxes && hits_) {
    hits_->boxes.swap(*boxes);
    hits_->boxes.clear();
  }
  // Text boxes stacked by their order, vertical alignment and line numbers change finished pages
  // at the end.
  const bool streaming = sink_ && !valign_on() && !line_numbers_on() &&
                         std::none_of(body_.begin(), body_.end(), [](const Block& b) { return b.get<TextBox>(); });
  // Boxes of earlier pages stay put between blocks unless a column section (balanced across its
  // blocks) or the end of the pass moves them.
  const bool boxes_early = box_sink_ && hits_ && !valign_on() && !line_numbers_on() &&
                           std::none_of(body_.begin(), body_.end(), [](const Block& b) {
                             return b.get<TextBox>() || b.get<Columns>();
                           });
  // Boxes come in page order but for a block across pages, so those before the first one on the
  // current page are final.
  auto send_boxes_before = [this](std::uint64_t page) {
    std::vector<ClusterBox>& made = hits_->boxes;
    const auto end = std::find_if(made.begin(), made.end(), [page](const ClusterBox& b) { return b.page >= page; });
    if (end == made.begin()) return;
    (*box_sink_)(std::span<const ClusterBox>(made.data(), static_cast<std::size_t>(end - made.begin())));
    sent_boxes_ += static_cast<std::uint64_t>(end - made.begin());
    made.erase(made.begin(), end);
  };
  std::size_t i = 0;
  if (resume_) {
    // A layout that can be taken up has no column sections: the sections are not looked for.
    i = resume_->start;
    start_at(resume_->old->mark(i));
  } else {
    section_columns();
  }
  chain_from_ = i;
  for (; i < body_.size();) {
    if (marks_) {
      const PageTrail::Mark now = mark();
      if (meets(i, now)) break;
      marks_->resize(i + 1 - marks_from_);
      (*marks_)[i - marks_from_] = now;
    }
    if (valign_on() && i > 0) note_content_bottom();
    placed_figures_.reset();
    placed_table_.reset();
    const std::size_t placed = i;
    i = place_block(i);
    if (marks_ && placed_figures_) (*marks_)[placed - marks_from_].figures = std::move(placed_figures_);
    if (marks_ && placed_table_) (*marks_)[placed - marks_from_].table = std::move(placed_table_);
    if (pages_.size() > limits::kMaxPages) {  // the rest of the document is not laid out
      cut_ = true;
      limits::note_cut(limits::kCutPages);
      pages_.resize(limits::kMaxPages);
      if (hits_) std::erase_if(hits_->boxes, [](const ClusterBox& b) { return b.page >= limits::kMaxPages; });
      break;
    }
    // Between blocks, nothing more is drawn on the pages before the current one.
    if (streaming) {
      while (sent_ + 1 < pages_.size()) send_page();
    }
    if (boxes_early) send_boxes_before(page_index());
  }

  stack_floating_items();
  if (valign_on()) note_content_bottom();
  if (hits_ && (valign_on() || line_numbers_on())) align_and_number_lines(bands_.fill_counts(pages_.size()));
  if (box_sink_ && hits_) {
    (*box_sink_)(hits_->boxes);
    hits_->boxes.clear();
  }
  if (boxes && hits_) *boxes = std::move(hits_->boxes);
  if (sink_) {
    while (sent_ < pages_.size()) send_page();
    return {};
  }
  add_page_decorations();
  if (pages_compacted()) {
    for (std::size_t n = 0; n < pages_.size(); ++n) {
      if (page_kept(n)) compact_fills(pages_[n]);
    }
  }
  return std::move(pages_);
}

void Pass::send_page() {
  std::vector<Fill> page = std::move(pages_[sent_]);
  // A page kept to the end keeps its storage there, as the pages of a pass that keeps them all.
  std::vector<Fill>().swap(pages_[sent_]);
  ++sent_;
  decorate(page);
  (*sink_)(page);
}

PageTrail::Mark Pass::mark() const {
  PageTrail::Mark m;
  m.page = page_index();
  m.fills = pages_.back().size() + (m.page == first_page_ ? base_fills_ : 0);
  // Boxes already handed on count too: a mark counts from the start of the document.
  m.boxes = box_count() + sent_boxes_ + base_boxes_;
  m.para = para_index();
  m.cursor = cursor_;
  m.page_top = page_top_;
  m.page_bottom = page_bottom_;
  m.pending = pending_;
  m.prev_hash = prev_hash_;
  m.prev_contextual = prev_contextual_;
  m.zones = !wraps_.empty() || !clear_zones_.empty();
  m.drawn = page_kept(m.page) && (m.page != first_page_ || base_drawn_);
  return m;
}

void Pass::start_at(const PageTrail::Mark& m) {
  // The pages before the mark's are the previous layout's, and so is the start of its page.
  pages_.assign(m.page + 1, {});
  first_page_ = m.page;
  base_fills_ = m.fills;
  base_drawn_ = m.drawn;
  base_boxes_ = m.boxes;
  cursor_ = m.cursor;
  page_top_ = m.page_top;
  page_bottom_ = m.page_bottom;
  pending_ = m.pending;
  prev_hash_ = m.prev_hash;
  prev_contextual_ = m.prev_contextual;
  if (hits_) hits_->para = m.para;
}

bool Pass::meets(std::size_t i, const PageTrail::Mark& now) {
  if (!resume_ || i < resume_->join_from) return false;
  const PageTrail& old = *resume_->old;
  const auto was_i = static_cast<std::ptrdiff_t>(i) - resume_->shift;
  if (was_i < 0 || static_cast<std::size_t>(was_i) >= old.size()) return false;
  const PageTrail::Mark was = old.mark(static_cast<std::size_t>(was_i));
  if (!now.same_flow(was)) return false;
  if (now.page != was.page) {
    // The previous pages move to other numbers: only where every page but the first has the
    // same band, and within the page cap.
    if (now.page == 0 || was.page == 0 || bands_.has_marks() || &bands_.stored(1) != &bands_.stored(2)) return false;
    if (now.page + (old.pages - was.page) > limits::kMaxPages) return false;
  }
  joined_ = Splice::Join{now.page, was.page, was.fills, was.boxes,
                         static_cast<std::int64_t>(now.para) - static_cast<std::int64_t>(was.para), was.drawn};
  return true;
}

void Pass::drop_boxes(std::size_t first_box, std::uint64_t para) {
  if (!hits_) return;
  hits_->boxes.resize(std::min(hits_->boxes.size(), first_box));
  hits_->para = para;
}

std::vector<Block> Pass::with_page_marks(std::vector<Block> blocks) const {
  if (body_marks_ && blocks_have_page_mark(blocks)) return subst_page_marks(blocks, pages_.size(), total_, geom_);
  return blocks;
}

std::vector<Block> Pass::one_block(std::size_t i) const { return with_page_marks({body_[i]}); }

std::span<const Block> Pass::one_block(std::size_t i, std::vector<Block>& marked) const {
  const std::span<const Block> in_place(&body_[i], 1);
  if (!body_marks_) return in_place;
  marked = one_block(i);
  return marked;
}

std::size_t Pass::place_block(std::size_t i) {
  const Block& block = body_[i];
  if (line_numbers_on() && hits_ && (para_records_.empty() || para_records_.back().block != i)) {
    para_records_.push_back({i, block.get<Para>() != nullptr, hits_->para});
  }

  const Para* para = block.get<Para>();
  // Page-number marks are filled in only once the page the block lands on is known.
  const bool chain_moved = para && para->keep_next && below_top() && keep_chain_moves(i);
  if (chain_moved) new_page();

  if (std::size_t next = i + 1; !sections_.empty() && sections_[i].first >= 2 && flow_column_section(i, next)) {
    return next;
  }
  if (para) {
    place_para(i, chain_moved);
  } else if (const Table* table = block.get<Table>()) {
    flow_table(i, *table);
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

float Pass::measure(const Block& block, float width) {
  std::vector<Fill> discard;
  const DrawingScope off(false);
  const TableDrawingScope tables_off(false);
  return render_blocks(fonts_, ctx_, std::span(&block, 1), discard, nullptr, 0, 0, std::isnan(width) ? width_ : width,
                       kNoLimit)
      .first;
}

float Pass::flow_para_block(std::span<const Block> one, std::vector<Fill>& fills, std::size_t first_box,
                            std::uint64_t first_para) {
  if (pages_limited()) {
    // A paragraph that reaches no kept page is laid out without its drawing, which its page
    // would give back. It lands on this page or moves to the next, and each further page it
    // runs on to takes at least one of its lines.
    const std::uint64_t lines_before = lines_flowed();
    float h = 0;
    {
      const DrawingScope off(false);
      h = render_blocks(fonts_, ctx_, one, fills, hits(), geom_.margin_left, 0, width_, kNoLimit).first;
    }
    const std::uint64_t lines = lines_flowed() - lines_before;
    const auto last = last_kept_page(page_index(), page_index() + lines + 1);
    if (!last) return h;
    drop_boxes(first_box, first_para);
    fills.clear();
    // Nor are the lines below the last kept page it reaches drawn: no page holds more of it than
    // a page's height, so a line further down than that many pages lands on a later one.
    const float pages = static_cast<float>(*last - page_index() + 1);
    const GlyphLimitScope below(pages * std::max(static_cast<float>(geom_.page_h), body_h_));
    return render_blocks(fonts_, ctx_, one, fills, hits(), geom_.margin_left, 0, width_, kNoLimit).first;
  }
  return render_blocks(fonts_, ctx_, one, fills, hits(), geom_.margin_left, 0, width_, kNoLimit).first;
}

namespace {

// What the gap before a paragraph adds to its own space before, which the block flow draws.
float gap_extra(const Para& p, float pending, std::uint32_t prev_hash, bool prev_contextual) {
  float before = p.space_before;
  if (p.style_hash == prev_hash) {
    if (prev_contextual) pending = 0;
    if (p.contextual) before = 0;
  }
  return std::max(before, pending) - p.space_before;
}

}  // namespace

bool Pass::last_of_chain_moves_whole(const Para& p, const ChainMeasure& m, float y, float extra,
                                     float bottom) const {
  if (y + m.height + extra <= bottom || m.spans.empty()) return false;
  if (never_broken(p)) return true;
  const std::size_t k = lines_within(m.spans, bottom - (y + extra) - p.space_before);
  return !cut_allowed(m.spans.size(), k, p.widow_control ? 2 : 1);
}

bool Pass::keep_chain_moves(std::size_t i) {
  float unit = 0, carried = 0;
  // Where the chain's blocks land as placed: on this page, and at the top of the next, where the
  // first one's gap and space before fall away.
  float here = cursor_, fresh = 0;
  float pending = pending_;
  std::uint32_t prev_hash = prev_hash_;
  bool prev_contextual = prev_contextual_;
  bool last_moves_whole = false;
  for (std::size_t j = i; j < body_.size(); ++j) {
    const Block& b = body_[j];
    const Para* p = b.get<Para>();
    const ChainMeasure m = chain_measure_at(j);
    if (!p) {
      unit += m.height;
      break;
    }
    const float extra = gap_extra(*p, pending, prev_hash, prev_contextual);
    if (p->keep_next) {
      unit += m.height + std::max(0.0f, carried - p->space_before);
      carried = p->space_after;
      // Heights only add up: a chain already taller than a page body stays, whatever follows.
      if (unit > body_h_) return false;
      fresh += j == i ? m.height - p->space_before : extra + m.height;
      here += extra + m.height;
      pending = p->space_after;
      prev_hash = p->style_hash;
      prev_contextual = p->contextual;
      continue;
    }
    // The chain ends with the first two lines of the paragraph it keeps with.
    unit += std::min(m.two_lines + p->space_before, m.height);
    // Those two lines may fit and the paragraph still move whole, when breaking it would leave
    // too few lines on the next page; the chain then goes with it, unless it would move whole
    // from the top of a page too.
    const PageBand& next = bands_.stored(pages_.size());
    last_moves_whole = last_of_chain_moves_whole(*p, m, here, extra, page_bottom_) &&
                       !last_of_chain_moves_whole(*p, m, next.body_top + fresh, extra, next.body_bottom);
    break;
  }
  // A chain taller than a page body would move forever; it stays.
  if (!(unit <= body_h_ && (cursor_ + unit > page_bottom_ || last_moves_whole))) return false;
  if (const Para* p = body_[i].get<Para>()) {
    zaza::base::trace("DBG_SPLIT", "keep-unit MOVES at {} unit_h={:.0f} y={:.0f}", quoted_start(*p, 16), unit,
                      cursor_);
  }
  return true;
}

Pass::ChainMeasure Pass::chain_measure(const Block& b) {
  ChainMeasure m;
  m.height = measure(b);
  const Para* p = b.get<Para>();
  if (!p || p->keep_next) return m;
  const float w = std::max(width_ - std::max(p->indent_left, 0.0f) - p->indent_right, 16.0f);
  if (const SharedParaLayout pl = layout_para_shared(fonts_, ctx_, *p, w); pl && !pl->layout.lines.empty()) {
    // The whole line, its leading included: with spacing above single, baseline + descent would
    // leave a heading alone at the foot of a page while its paragraph moves on.
    m.two_lines = pl->layout.lines[std::min<std::size_t>(1, pl->layout.lines.size() - 1)].bottom;
    for (const auto& line : pl->layout.lines) m.spans.emplace_back(line.baseline - line.ascent, line.baseline + line.descent);
  }
  return m;
}

std::optional<PageTrail::Mark> Pass::kept_mark(std::size_t i) const {
  // Only blocks after the edit are the same blocks as they were.
  if (!resume_ || i < resume_->join_from) return std::nullopt;
  const auto was_i = static_cast<std::ptrdiff_t>(i) - resume_->shift;
  if (was_i < 0 || static_cast<std::size_t>(was_i) >= resume_->old->size()) return std::nullopt;
  return resume_->old->mark(static_cast<std::size_t>(was_i));
}

std::shared_ptr<const ParaFigures> Pass::kept_figures(std::size_t i) const {
  const auto m = kept_mark(i);
  return m ? m->figures : nullptr;
}

std::shared_ptr<const TableFigures> Pass::kept_table_figures(std::size_t i) const {
  const auto m = kept_mark(i);
  return m ? m->table : nullptr;
}

bool Pass::boxes_from_figures(std::size_t i, const Para& para, const ParaFigures& f, std::uint64_t first_para) {
  // Only where laying it out would draw nothing: no page it reaches keeps its drawing, and it has
  // no frame, shading or pictures (drawn even then) and nothing floating beside it.
  if (!hits_ || !resume_ || !resume_->old_boxes || !pages_limited() || !wraps_.empty() || !clear_zones_.empty() ||
      !para.images.empty() || para.shading || para.border_top || para.border_left || para.border_bottom ||
      para.border_right) {
    return false;
  }
  if (last_kept_page(page_index(), page_index() + f.spans.size() + 1)) return false;
  const auto was_i = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) - resume_->shift);
  std::vector<ClusterBox>& out = hits_->boxes;
  const std::size_t at = out.size();
  if (!(*resume_->old_boxes)(resume_->old->mark(was_i).boxes, f.boxes, out) || out.size() != at + f.boxes) {
    out.resize(at);
    return false;
  }
  std::size_t k = at;
  for (const auto& [count, y] : f.box_ys) {
    for (std::uint32_t n = 0; n < count; ++n, ++k) {
      out[k].page = hits_->page;
      out[k].para = first_para;
      out[k].y = y;
    }
  }
  hits_->para = first_para + 1;
  return true;
}

std::shared_ptr<const ParaFigures> Pass::figures_of(const Para& para, float h, std::size_t first_box) const {
  // Kept where they give back what laying the paragraph out gives: with the hit boxes a pass
  // resuming this one places, nothing floating beside it and the lines a page break reads.
  if (!hits_ || !marks_ || !wraps_.empty() || !clear_zones_.empty() || !para.images.empty() || width_ < 16 ||
      !finite_para_geometry(para)) {
    return nullptr;
  }
  auto f = std::make_shared<ParaFigures>();
  f->height = h;
  if (const SharedParaLayout& pl = last_para_layout(); pl && !pl->layout.lines.empty()) {
    const auto& lines = pl->layout.lines;
    f->spans.reserve(lines.size());
    for (const auto& line : lines) f->spans.emplace_back(line.baseline - line.ascent, line.baseline + line.descent);
    f->two_lines = lines[std::min<std::size_t>(1, lines.size() - 1)].bottom;
  }
  const std::vector<ClusterBox>& made = hits_->boxes;
  f->boxes = made.size() - first_box;
  // Runs of the same bits: a 0 and a -0 stay apart, as they would give different sums.
  const auto same = [](float a, float b) { return a == b && std::signbit(a) == std::signbit(b); };
  for (std::size_t k = first_box; k < made.size(); ++k) {
    if (!f->box_ys.empty() && same(f->box_ys.back().second, made[k].y) && f->box_ys.back().first < UINT32_MAX) {
      ++f->box_ys.back().first;
    } else {
      f->box_ys.emplace_back(1, made[k].y);
    }
  }
  return f;
}

Pass::ChainMeasure Pass::chain_measure_at(std::size_t j) {
  // Consecutive chains overlap (every paragraph of a run with keep-with-next starts one), so the
  // measures are kept for the pass; each block is measured once.
  // From the block the pass starts at: a pass taken up near the start of a long body makes no
  // room for the blocks before it.
  const std::size_t at = j - chain_from_;
  if (chain_cache_.size() <= at) chain_cache_.resize(std::max(at + 1, std::min(2 * chain_cache_.size(), body_.size() - chain_from_)));
  if (!chain_cache_[at]) {
    const Para* p = body_[j].get<Para>();
    if (const auto f = p ? kept_figures(j) : nullptr) {
      // What measuring it again would give: its height and, at the end of a chain, its lines.
      ChainMeasure m;
      m.height = f->height;
      if (!p->keep_next && !f->spans.empty()) {
        m.two_lines = f->two_lines;
        m.spans = f->spans;
      }
      chain_cache_[at] = std::move(m);
    } else {
      chain_cache_[at] = chain_measure(body_[j]);
    }
  }
  return *chain_cache_[at];
}

void Pass::place_para(std::size_t i, bool chain_moved) {
  const Para& stored = *body_[i].get<Para>();
  // A paragraph that starts a page because of a break before it, or because its keep-with-next
  // chain moved on, stands at the body top: its space before falls away there.
  bool broke = chain_moved;
  if ((stored.page_break_before || stored.column_break_before) && below_top()) {
    new_page();
    broke = true;
  }

  std::vector<Block> marked;
  std::span<const Block> one = one_block(i, marked);
  const Para* para = one.front().get<Para>();
  const float b = para->space_before;
  // The block flow draws b itself at the top of the paragraph; extra is what the gap adds.
  float extra = gap_extra(*para, pending_, prev_hash_, prev_contextual_);

  std::vector<Fill> fills;
  const std::size_t first_box = box_count();
  const std::uint64_t first_para = para_index();
  // Laid out beside the page's floating boxes and pictures where it is to stand; past a box that
  // text keeps above and below, its lines go on under the box.
  const bool beside_floats = !wraps_.empty() || !clear_zones_.empty();
  float h = 0;
  // A paragraph the previous layout placed, unchanged since, is placed from what it kept of it.
  const std::shared_ptr<const ParaFigures> kept = kept_figures(i);
  placing_from_ = kept && boxes_from_figures(i, *para, *kept, first_para) ? kept.get() : nullptr;
  struct Placed {
    const ParaFigures*& from;
    ~Placed() { from = nullptr; }
  } placed{placing_from_};
  if (placing_from_) {
    h = kept->height;
    placed_figures_ = kept;
  } else {
    const float at = cursor_ + extra - (broke ? b : 0.0f);
    const std::vector<WrapZone> zones = zones_from(at);
    const WrapScope wrap(zones.empty() ? nullptr : &zones);
    h = flow_para_block(one, fills, first_box, first_para);
    extra += clear_zones_below(fills, first_box, at, h);
    placed_figures_ = figures_of(*para, h, first_box);
  }

  if (cursor_ + h + extra > page_bottom_ &&
      break_para_across_pages(i, one, *para, fills, first_box, h, extra, false)) {
    return;
  }

  float top = 0;
  if (cursor_ + h + extra > page_bottom_ && below_top()) {
    // Moved to a new page, where its space before falls away.
    new_page();
    if (beside_floats || (body_marks_ && blocks_have_page_mark(std::span<const Block>(&body_[i], 1)))) {
      // Its page numbers are those of the page it moved to, and that page has no floating
      // box yet for it to go around.
      drop_boxes(first_box, first_para);
      one = one_block(i, marked);
      para = one.front().get<Para>();
      fills.clear();
      h = render_blocks(fonts_, ctx_, one, fills, hits(), geom_.margin_left, 0, width_, kNoLimit).first;
    }
    // A paragraph that still does not fit is broken from the top of this page rather than cut
    // (fewer than its minimum lines fitted where it started).
    if (cursor_ + h - b > page_bottom_ && break_para_across_pages(i, one, *para, fills, first_box, h, -b, true)) {
      return;
    }
    top = page_top_ - b;
  } else {
    if (cursor_ + h + extra > page_bottom_ &&
        break_para_across_pages(i, one, *para, fills, first_box, h, extra, true)) {
      return;
    }
    cursor_ += extra;
    top = broke ? cursor_ - b : cursor_;
  }
  // The body top is a floor: the text of a paragraph never starts above it (a break before and
  // contextual spacing both take the space before away, but only once).
  top = std::max(top, page_top_ - b);
  const float suppressed = cursor_ - top;

  place_record(i, top);
  {
    const std::vector<WrapZone> zones = zones_from(top);
    const WrapScope wrap(zones.empty() ? nullptr : &zones);
    relayout_page_relative_pictures(one, fills, top);
  }
  add_picture_zones(*para, top);
  land(fills, first_box, top);
  fix_picture_boxes(first_box, one.front());
  clip_fills_bottom(fills, page_bottom_);
  auto& page = pages_.back();
  std::move(fills.begin(), fills.end(), std::back_inserter(page));

  if (zaza::base::trace_on("DBG_Y")) {
    zaza::base::trace("DBG_Y", "place {} y={:.1f} h={:.1f} extra={:.1f}", quoted_start(*para, 14), cursor_, h, extra);
  }
  // A paragraph taller than a page advances by one body height at most.
  cursor_ += std::min(h - suppressed, body_h_);
  pending_ = para->space_after;
  prev_hash_ = para->style_hash;
  prev_contextual_ = para->contextual;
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
                        std::vector<float> col_widths, float x, float width) {
  if (!places_) return;
  BlockPlace rec;
  rec.rows = rows;
  rec.col_widths = std::move(col_widths);
  rec.block = i;
  rec.page = page_index();
  rec.x = std::isnan(x) ? geom_.margin_left : x;
  rec.width = std::isnan(width) ? width_ : width;
  rec.y = y;
  places_->push_back(std::move(rec));
}

void Pass::place_path(const Path& path) {
  Fill f;
  f.segs = path_to_segs(path.segs);
  f.color = path.color;
  f.stroke = 0;
  f.even_odd = !path.nonzero;
  f.is_rule = true;
  pages_.back().push_back(std::move(f));
}

void Pass::new_page() {
  const std::uint64_t n = pages_.size();
  // A page that is not painted gives its drawing back at once (layout/page_keep.hpp).
  if (n > 0 && !page_kept(n - 1)) std::vector<Fill>().swap(pages_[n - 1]);
  // A finished page that is kept gives its glyph outlines to the cache; vertical alignment
  // still moves finished pages, so it waits for the end then.
  if (n > 0 && page_kept(n - 1) && pages_compacted() && !valign_on()) compact_fills(pages_[n - 1]);
  const PageBand& band = bands_.stored(n);
  pages_.push_back(bands_.fills_for_page(n));
  cursor_ = page_top_ = band.body_top;
  page_bottom_ = band.body_bottom;
  pending_ = 0;
  wraps_.clear();
  clear_zones_.clear();
}

void Pass::note_content_bottom() {
  content_bottoms_.resize(pages_.size(), kNaN);
  content_bottoms_.back() = cursor_ + pending_;
}

}  // namespace pagination_detail

namespace {
// Some header or footer holds a page-count mark.
bool bands_have_numpages(const DocParts& parts) {
  for (const auto* list : {parts.header, parts.footer, parts.first_header, parts.first_footer, parts.even_header,
                           parts.even_footer}) {
    if (list && blocks_have_numpages(*list)) return true;
  }
  return false;
}

bool any_numpages(const DocParts& parts) {
  return (parts.body && blocks_have_numpages(*parts.body)) || bands_have_numpages(parts);
}
}  // namespace

Pages render_doc_pages_geom_inner(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes,
                                  std::uint64_t page_total, std::vector<BlockPlace>* places) {
  pagination_detail::Pass pass(parts, geom, page_total, places, boxes != nullptr);
  return pass.run(boxes);
}

std::uint64_t stream_doc_pages(const DocParts& parts, const PageGeom& geom, const PageSink& sink) {
  std::uint64_t total = 1;
  if (any_numpages(parts)) {
    const KeepPagesScope none({});
    total = std::max<std::uint64_t>(render_doc_pages_geom_inner(parts, geom, nullptr, 1, nullptr).size(), 1);
  }
  std::uint64_t count = 0;
  const PageSink counted = [&](std::vector<Fill>& page) {
    ++count;
    sink(page);
  };
  pagination_detail::Pass pass(parts, geom, total, nullptr, false);
  pass.send_pages(&counted);
  pass.run(nullptr);
  return count;
}

Pages render_doc_pages_boxed(const DocParts& parts, const PageGeom& geom, const BoxSink& sink) {
  std::uint64_t total = 1;
  if (any_numpages(parts)) {
    const KeepPagesScope none({});
    total = std::max<std::uint64_t>(render_doc_pages_geom_inner(parts, geom, nullptr, 1, nullptr).size(), 1);
  }
  pagination_detail::Pass pass(parts, geom, total, nullptr, true);
  pass.send_boxes(&sink);
  return pass.run(nullptr);
}

Pages render_doc_pages_geom(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes) {
  if (!any_numpages(parts)) return render_doc_pages_geom_inner(parts, geom, boxes, 1, nullptr);
  // The count of the first pass fills the page-count marks of the second; it is not repeated,
  // and keeps no drawing.
  std::uint64_t count = 0;
  {
    const KeepPagesScope none({});
    count = render_doc_pages_geom_inner(parts, geom, nullptr, 1, nullptr).size();
  }
  return render_doc_pages_geom_inner(parts, geom, boxes, std::max<std::uint64_t>(count, 1), nullptr);
}

namespace {

// Whether a pass over this document can be resumed: nothing at its end changes pages already made,
// and nothing placed depends on the page count or (in the body) on the page number. Of the body,
// only the blocks `body` are looked at (the others are known to hold none of that).
bool resumable(const DocParts& parts, const PageGeom& geom, std::span<const Block> body) {
  if (geom.valign != 0 || geom.ln_mode != 2 || geom.background || geom.watermark || geom.border_from != 2) {
    return false;
  }
  if (pages_compacted() || !parts.body || bands_have_numpages(parts)) return false;
  if (std::any_of(body.begin(), body.end(), [](const Block& b) { return b.get<TextBox>() || b.get<Columns>(); })) {
    return false;
  }
  // A page-number mark is a page-count mark too.
  return !blocks_have_page_mark(body);
}

// An absent list and an empty one differ: a first-page list that is absent falls back to the
// default one.
std::vector<std::optional<std::vector<Block>>> band_lists(const DocParts& parts) {
  std::vector<std::optional<std::vector<Block>>> out;
  for (const auto* list : {parts.header, parts.footer, parts.first_header, parts.first_footer, parts.even_header,
                           parts.even_footer}) {
    out.emplace_back();
    if (list) out.back() = *list;
  }
  return out;
}

// Where a layout of `now` can take up the previous one, of `n_was` blocks that differ from those
// of `now` as `diff` tells; nothing when it cannot.
std::optional<pagination_detail::Pass::Resume> resume_point(const PageTrail& trail, std::size_t n_was, BodyDiff diff,
                                                            const std::vector<Block>& now) {
  const std::size_t n_now = now.size();
  if (trail.size() != n_was || n_was == 0 || n_now == 0) return std::nullopt;
  std::size_t first = diff.first;
  const std::size_t tail = diff.tail;
  // Unchanged, or blocks added at the end: the last page is laid out again.
  first = std::min({first, n_now - 1, n_was - 1});
  // A keep-with-next chain before the change measures the changed blocks.
  std::size_t start = first;
  while (start > 0) {
    const Para* p = now[start - 1].get<Para>();
    if (!p || !p->keep_next) break;
    --start;
  }
  // Floating pictures on the page cannot be taken up: back to a place without them.
  while (start > 0 && trail.mark(start).zones) --start;
  pagination_detail::Pass::Resume r;
  r.old = &trail;
  r.start = start;
  r.join_from = std::max(n_now - tail, first + 1);
  r.shift = static_cast<std::ptrdiff_t>(n_now) - static_cast<std::ptrdiff_t>(n_was);
  return r;
}

// repaginate with the hit boxes kept in `boxes` or handed to `sink` (or neither).
// The previous body is given whole (`old_body`) or as the edit that made the body now (`edit`).
Pages repaginate_into(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes,
                      const BoxSink* sink, const std::vector<Block>* old_body, const BodyEdit* edit,
                      PageTrail& trail, Splice& splice, const OldBoxReader* old_boxes = nullptr) {
  splice = {};
  // A previous layout with a trail had none of what stops a resume in its body: of an edited body
  // only the blocks the edit changed need a look.
  std::optional<BodyDiff> diff;
  std::span<const Block> scan;
  if (parts.body) {
    scan = *parts.body;
    if (edit && !trail.empty() && trail.size() == edit->was_size() &&
        parts.body->size() >= edit->head + edit->tail) {
      diff = body_diff(*edit, *parts.body);
      scan = scan.subspan(diff->first, scan.size() - diff->first - diff->tail);
    } else if (old_body && !trail.empty()) {
      diff = body_diff(*old_body, *parts.body);
    }
  }
  const bool can_mark = resumable(parts, geom, scan);
  if (!can_mark) {
    trail = {};
    Pages pages = sink ? render_doc_pages_boxed(parts, geom, *sink) : render_doc_pages_geom(parts, geom, boxes);
    splice.pages = pages.size();
    return pages;
  }
  // What the layout is made from besides the body; the trail's marks are taken up in place.
  PageTrail next;
  next.geom = geom;
  next.bands = band_lists(parts);
  next.fonts_version = fonts_version();
  next.boxed = boxes != nullptr || sink != nullptr;
  next.header_dist = parts.header_dist;
  next.footer_dist = parts.footer_dist;
  std::optional<pagination_detail::Pass::Resume> resume;
  const auto same_bands = [&] {
    if (trail.bands.size() != next.bands.size()) return false;
    for (std::size_t k = 0; k < next.bands.size(); ++k) {
      const auto& a = trail.bands[k];
      const auto& b = next.bands[k];
      if (a.has_value() != b.has_value() || (a && !same_blocks(*a, *b))) return false;
    }
    return true;
  };
  if (diff && same_geom(trail.geom, geom) && trail.fonts_version == next.fonts_version &&
      trail.boxed == next.boxed && trail.header_dist == parts.header_dist && trail.footer_dist == parts.footer_dist &&
      same_bands()) {
    resume = resume_point(trail, edit ? edit->was_size() : old_body->size(), *diff, *parts.body);
  }

  // Resumable: the body holds no page-number marks.
  pagination_detail::Pass pass(parts, geom, 1, nullptr, next.boxed, false);
  std::uint64_t sent = 0;
  const BoxSink counted = [&](std::span<const ClusterBox> made) {
    sent += made.size();
    (*sink)(made);
  };
  if (sink) pass.send_boxes(&counted);
  if (resume) {
    resume->old_boxes = old_boxes;
    pass.resume(*resume);
    const PageTrail::Mark from = trail.mark(resume->start);
    splice.first = from.page;
    splice.prefix_fills = from.fills;
    splice.prefix_boxes = from.boxes;
    splice.prefix_drawn = from.drawn;
    splice.resumed = true;
  }
  // The marks of the blocks the pass lays out, from the first.
  std::vector<PageTrail::Mark> made_marks;
  pass.keep_marks(&made_marks, resume ? resume->start : 0);
  Pages pages = pass.run(boxes);
  // Boxes handed on leave `boxes` (their storage, when given) empty.
  const std::uint64_t made_boxes = splice.prefix_boxes + (sink ? sent : boxes ? boxes->size() : 0);
  splice.join = pass.joined();
  splice.pages = pages.size();
  next.boxes = made_boxes;
  if (const auto& j = splice.join) {
    splice.pages = j->page + (trail.pages - j->old_page);
    // The previous marks from the meeting place on, moved as the pages and boxes were.
    const std::size_t at = resume->start + made_marks.size();
    PageTrail::Meeting m;
    m.was_at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) - resume->shift);
    m.old_page = j->old_page;
    m.old_fills = j->old_fills;
    m.fills = pages.back().size() + (j->page == splice.first ? splice.prefix_fills : 0);
    m.drawn = page_kept(j->page) && j->old_drawn && (j->page != splice.first || splice.prefix_drawn);
    m.by.page = j->page - j->old_page;
    m.by.boxes = made_boxes - j->old_boxes;
    m.by.para = static_cast<std::uint64_t>(j->para_shift);
    trail.join(resume->start, made_marks, m);
    next.boxes = made_boxes + (trail.boxes - j->old_boxes);
  } else if (resume) {
    trail.replace_from(resume->start, made_marks);
  } else {
    trail.set(std::move(made_marks));
  }
  next.pages = splice.pages;
  // The marks are now this layout's, and so is the rest.
  trail.geom = std::move(next.geom);
  trail.bands = std::move(next.bands);
  trail.fonts_version = next.fonts_version;
  trail.boxed = next.boxed;
  trail.header_dist = next.header_dist;
  trail.footer_dist = next.footer_dist;
  trail.pages = next.pages;
  trail.boxes = next.boxes;
  if (pass.cut() || trail.size() != parts.body->size()) trail.clear();
  return pages;
}

}  // namespace

namespace {

void shift(PageTrail::Mark& m, const PageTrail::Shift& by) {
  m.page += by.page;
  m.boxes += by.boxes;
  m.para += by.para;
}

PageTrail::Mark moved(PageTrail::Mark m, const PageTrail::Shift& by) {
  shift(m, by);
  return m;
}

PageTrail::Shift added(PageTrail::Shift a, const PageTrail::Shift& b) {
  a.page += b.page;
  a.boxes += b.boxes;
  a.para += b.para;
  return a;
}

PageTrail::Shift undone(PageTrail::Shift s) {
  s.page = 0 - s.page;
  s.boxes = 0 - s.boxes;
  s.para = 0 - s.para;
  return s;
}

bool moves(const PageTrail::Shift& s) { return s.page != 0 || s.boxes != 0 || s.para != 0; }

}  // namespace

PageTrail::Shift PageTrail::shift_at(std::size_t i) const {
  Shift out;
  for (const Shift& s : shifts_) {
    if (s.from > i) break;
    out = added(out, s);
  }
  return out;
}

PageTrail::Mark PageTrail::mark(std::size_t i) const { return moved(marks_[i], shift_at(i)); }

void PageTrail::clear() {
  marks_.clear();
  shifts_.clear();
}

void PageTrail::set(std::vector<Mark> marks) {
  marks_ = std::move(marks);
  shifts_.clear();
}

void PageTrail::settle() {
  if (shifts_.empty()) return;
  Shift by;
  std::size_t next = 0;
  for (std::size_t k = shifts_.front().from; k < marks_.size(); ++k) {
    while (next < shifts_.size() && shifts_[next].from == k) by = added(by, shifts_[next++]);
    shift(marks_[k], by);
  }
  shifts_.clear();
}

void PageTrail::replace_from(std::size_t start, std::span<const Mark> made) {
  std::erase_if(shifts_, [start](const Shift& s) { return s.from >= start; });
  // The shifts left reach the new marks too: these are kept without them.
  const Shift back = undone(shift_at(start));
  marks_.resize(std::min(start, marks_.size()));
  for (const Mark& m : made) marks_.push_back(moved(m, back));
}

void PageTrail::join(std::size_t start, std::span<const Mark> made, const Meeting& meeting) {
  const std::size_t at = start + made.size();
  // Pages hold the marks in page order: those on the page where the pass met the trail follow
  // the meeting place.
  for (std::size_t k = meeting.was_at; k < marks_.size() && mark(k).page == meeting.old_page; ++k) {
    marks_[k].fills = marks_[k].fills - meeting.old_fills + meeting.fills;
    marks_[k].drawn = marks_[k].drawn && meeting.drawn;
  }
  if (at != meeting.was_at) {
    // Blocks came or went before the meeting place: the marks after it move in the list, in
    // place (a long body's marks are megabytes: a fresh list each Enter paid its page faults).
    settle();
    const std::size_t kept = std::min(start, marks_.size());
    const std::size_t tail = std::max(kept, std::min(meeting.was_at, marks_.size()));
    const auto pos = [this](std::size_t k) { return marks_.begin() + static_cast<std::ptrdiff_t>(k); };
    if (made.size() > tail - kept) marks_.insert(pos(tail), made.size() - (tail - kept), Mark{});
    else marks_.erase(pos(kept + made.size()), pos(tail));
    std::copy(made.begin(), made.end(), pos(kept));
    for (std::size_t k = kept + made.size(); k < marks_.size(); ++k) shift(marks_[k], meeting.by);
    return;
  }
  // The shifts from within the blocks laid out again reach only the marks after them now, with
  // the new one; those from before them reach the new marks too, which are kept without them.
  Shift before, after;
  std::vector<Shift> kept;
  for (const Shift& s : shifts_) {
    if (s.from < start) {
      before = added(before, s);
      kept.push_back(s);
    } else if (s.from <= at) {
      after = added(after, s);
    }
  }
  after = added(after, meeting.by);
  after.from = at;
  if (moves(after) && at < marks_.size()) kept.push_back(after);
  for (const Shift& s : shifts_) {
    if (s.from > at) kept.push_back(s);
  }
  shifts_ = std::move(kept);
  const Shift back = undone(before);
  for (std::size_t k = 0; k < made.size(); ++k) marks_[start + k] = moved(made[k], back);
  if (shifts_.size() > kMaxShifts) settle();
}

Pages repaginate(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes,
                 const std::vector<Block>* old_body, PageTrail& trail, Splice& splice, const OldBoxReader* old_boxes) {
  return repaginate_into(parts, geom, boxes, nullptr, old_body, nullptr, trail, splice, old_boxes);
}

Pages repaginate(const DocParts& parts, const PageGeom& geom, std::vector<ClusterBox>* boxes, const BodyEdit& edit,
                 PageTrail& trail, Splice& splice, const OldBoxReader* old_boxes) {
  return repaginate_into(parts, geom, boxes, nullptr, nullptr, &edit, trail, splice, old_boxes);
}

Pages repaginate_boxed(const DocParts& parts, const PageGeom& geom, const BoxSink& sink,
                       const std::vector<Block>* old_body, PageTrail& trail, Splice& splice,
                       const OldBoxReader* old_boxes, std::vector<ClusterBox>* storage) {
  return repaginate_into(parts, geom, storage, &sink, old_body, nullptr, trail, splice, old_boxes);
}

Pages repaginate_boxed(const DocParts& parts, const PageGeom& geom, const BoxSink& sink, const BodyEdit& edit,
                       PageTrail& trail, Splice& splice, const OldBoxReader* old_boxes,
                       std::vector<ClusterBox>* storage) {
  return repaginate_into(parts, geom, storage, &sink, nullptr, &edit, trail, splice, old_boxes);
}

}  // namespace dadedi_zod
