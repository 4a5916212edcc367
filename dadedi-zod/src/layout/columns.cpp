// Column sections: the run of blocks of a section set in two or more columns fills the columns
// of a page from left to right and goes on on new pages; the text after it starts below the
// tallest column. Blocks are not broken inside a column: one that does not fit moves to the next
// column or page whole. Only a paragraph taller than an empty column of its page is broken
// between columns (and pages) at its line boundaries, and a table that does not fit in what is
// left of its column goes on by rows in the next columns and pages (as across pages), since
// cutting either at the body bottom would lose its end. Paragraphs keep their spacing inside a
// column; a section followed on the same page by the next one has the columns of its last page
// balanced, and a section that asks for it has rules between columns.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "layout/flow.hpp"
#include "layout/pagination_pass.hpp"
#include "layout/splitting.hpp"

namespace dadedi_zod::pagination_detail {

namespace {

// Sections differ by gap only when their gaps differ bit for bit.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The rule between columns: half a point wide, black.
constexpr float kRuleWidth = 2.0833333f;
constexpr Rgba kRuleColour{0, 0, 0, 255};

// A balanced height is searched to within this much; the columns it gives differ from each
// other by whole blocks anyway.
constexpr float kBalanceStep = 1.0f;

// Each line of a paragraph block: its top and bottom from the block's top (the space before
// included, as the block flow puts it).
using LineSpans = std::vector<std::pair<float, float>>;

LineSpans line_spans(const FontContext& fonts, LayoutContext& ctx, const Para& para, float width) {
  LineSpans out;
  const float tw = std::max(width - std::max(para.indent_left, 0.0f) - para.indent_right, 16.0f);
  const SharedParaLayout pl = layout_para_shared(fonts, ctx, para, tw);
  if (!pl) return out;
  for (const auto& line : pl->layout.lines) {
    out.emplace_back(para.space_before + line.baseline - line.ascent, para.space_before + line.baseline + line.descent);
  }
  return out;
}

// The height of one block laid out alone, without its drawing.
float height_at(const FontContext& fonts, LayoutContext& ctx, std::span<const Block> one, float width) {
  std::vector<Fill> discard;
  const DrawingScope off(false);
  return render_blocks(fonts, ctx, one, discard, nullptr, 0, 0, width, kNoLimit).first;
}

// One part of a paragraph broken between columns: what lies from `from` (in the block's own
// coordinates) down to the next part's `from` stands in column `col`, `page` pages after the
// current one, starting at page y `top`.
struct ColumnPart {
  std::size_t col = 0;
  std::uint64_t page = 0;
  float from = 0, top = 0;
};

struct LineShare {
  std::vector<ColumnPart> parts;
  float end = 0;          // page y of the block's bottom, in its last part
  bool overflow = false;  // some of it runs below the columns' bottom
};

// Shares the lines of a paragraph `h` high out over the columns, starting in column `col` with
// its top at `top` (or, from `from0` > 0 on, the rest of one broken on the page before, with
// `from0` at `top`). Each part takes the lines that end above the column's bottom; the first keeps
// at least `m` lines, or it starts in the next column, and the last keeps `m` where the one
// before can spare them. After the last column the lines go on on the next page when
// `may_break_page` (`next_page(k)`: the body top and bottom of the k-th page from here), else
// they stay in the last part and run below its bottom.
template <class NextPage>
LineShare share_lines(const LineSpans& lines, float h, std::size_t m, std::size_t columns, std::size_t col,
                      float section_top, float top, float limit, bool may_break_page, NextPage&& next_page,
                      float from0 = 0) {
  LineShare out;
  const std::size_t n = lines.size();
  float col_top = section_top, bottom = limit;
  std::uint64_t page = 0;
  ColumnPart part{col, 0, from0, top};
  auto advance = [&] {
    if (part.col + 1 < columns) {
      part = {part.col + 1, page, 0, col_top};
      return true;
    }
    if (!may_break_page) return false;
    ++page;
    std::tie(col_top, bottom) = next_page(page);
    part = {0, page, 0, col_top};
    return true;
  };
  std::size_t first = 0;
  while (first < n && lines[first].second <= from0 + 0.01f) ++first;
  while (true) {
    std::size_t f = 0;
    while (first + f < n && part.top + lines[first + f].second - part.from <= bottom) ++f;
    if (first + f >= n) break;
    if (out.parts.empty() && f < m && part.top > col_top + kTopSlack && from0 <= 0) {
      // Too few of its lines fit below what stands in the column: it starts in the next one.
      if (!advance()) {
        out.overflow = true;
        break;
      }
      continue;
    }
    if (f == 0) {  // a line taller than the column
      out.overflow = true;
      f = 1;
    }
    std::size_t next = first + f;
    if (n - next < m && next - first > m) next = n - m;
    const float cut = (lines[next - 1].second + lines[next].first) / 2;
    const ColumnPart done = part;
    if (!advance()) {
      out.overflow = true;
      part = done;
      break;
    }
    out.parts.push_back(done);
    part.from = cut;
    first = next;
  }
  out.parts.push_back(part);
  out.end = part.top + h - part.from;
  return out;
}

}  // namespace

// The column geometry and the running state of one column section (see flow_column_section).
struct Pass::ColumnRun {
  std::size_t n = 1;
  std::vector<float> xs, ws;
  bool rules = false;     // rules between the columns
  float section_top = 0;  // S: where the columns of the current page start
  std::size_t col = 0;
  float y = 0;       // the current column's cursor
  float bottom = 0;  // B: the lowest block bottom on the current page
  float pending = 0;  // space after of the column's last paragraph
  std::uint32_t prev_hash = 0;
  bool prev_contextual = false;
  bool any_prev = false;  // a paragraph stands above in this column
  // Where the current page's part of the section starts: its first block, and the fills, hit
  // boxes, paragraph number and placement records before it (so the part can be laid again).
  std::size_t page_from = 0, fills_at = 0, boxes_at = 0, places_at = 0;
  std::uint64_t para_at = 0;
  // The current page's part starts with the rest of a paragraph broken on the page before: from
  // `carry_from` (in its own coordinates) on; `carry_para` numbers its hit boxes.
  bool continued = false;
  float carry_from = 0;
  std::uint64_t carry_para = 0;
  // Or with the rest of a table flowed by rows: from row `carry_row` on, whose part broken on the
  // page before (`carry_mid_row`) also stands here.
  bool table_continued = false;
  std::size_t carry_row = 0;
  bool carry_mid_row = false;

  // A paragraph broken between columns is laid out at the narrowest column's width, so each of
  // its parts fits whichever column it lands in.
  float split_width() const { return *std::min_element(ws.begin(), ws.end()); }

  void next_column() {
    ++col;
    y = section_top;
    pending = 0;
    any_prev = false;
  }

  // What a paragraph adds above its own space before (which the block flow draws): the space
  // after of the paragraph above it in the column, by the rules of paragraph spacing.
  float gap_before(const Block& block) const {
    const Para* p = block.get<Para>();
    if (!p) return 0;
    float before = p->space_before, carried = pending;
    if (any_prev && p->style_hash == prev_hash) {
      if (prev_contextual) carried = 0;
      if (p->contextual) before = 0;
    }
    return std::max(before, carried) - p->space_before;
  }

  void placed(const Block& block, float h) {
    y += h;
    if (const Para* p = block.get<Para>()) {
      pending = p->space_after;
      prev_hash = p->style_hash;
      prev_contextual = p->contextual;
      any_prev = true;
    } else {
      pending = 0;
      any_prev = false;
    }
  }
};

void Pass::column_rules_if_asked(const ColumnRun& run) {
  if (!run.rules || !(run.bottom > run.section_top)) return;
  for (std::size_t c = 0; c + 1 < run.n; ++c) {
    const float mid = (run.xs[c] + run.ws[c] + run.xs[c + 1]) / 2;
    rect_fill(pages_.back(), kRuleColour, true, mid - kRuleWidth / 2, run.section_top, kRuleWidth,
              run.bottom - run.section_top);
  }
}

void Pass::mark_column_page(ColumnRun& run, std::size_t j) {
  run.page_from = j;
  run.fills_at = pages_.back().size();
  run.boxes_at = box_count();
  run.para_at = para_index();
  run.places_at = places_ ? places_->size() : 0;
  run.continued = false;
  run.table_continued = false;
}

void Pass::column_page(ColumnRun& run, std::size_t j) {
  column_rules_if_asked(run);
  new_page();
  run.section_top = run.y = run.bottom = page_top_;
  run.col = 0;
  run.pending = 0;
  run.any_prev = false;
  mark_column_page(run, j);
}

float Pass::area_x(const RowArea& a) const { return a.run ? a.run->xs[a.run->col] : geom_.margin_left; }

float Pass::area_top(const RowArea& a) const { return a.run ? a.run->section_top : page_top_; }

float Pass::area_bottom(const RowArea& a) const { return a.run ? a.limit : page_bottom_; }

float& Pass::area_cursor(RowArea& a) { return a.run ? a.run->y : cursor_; }

bool Pass::area_fresh(const RowArea& a) const {
  // A column whose top is the page's body top is as tall as columns get; one below text above
  // the section is not.
  return !a.run || a.run->section_top <= page_top_ + kTopSlack || a.dry || !a.may_break_page;
}

bool Pass::area_next(RowArea& a, std::size_t i, std::size_t row, bool mid_row) {
  if (!a.run) {
    new_page();
    ++a.moves;
    return true;
  }
  ColumnRun& run = *a.run;
  run.bottom = std::max(run.bottom, std::min(run.y, page_bottom_));
  if (run.col + 1 < run.n) {
    run.next_column();
    ++a.moves;
    return true;
  }
  if (a.dry || !a.may_break_page) return false;
  column_page(run, i);
  run.table_continued = true;
  run.carry_row = row;
  run.carry_mid_row = mid_row;
  ++a.moves;
  return true;
}

void Pass::flow_table_in_columns(ColumnRun& run, std::size_t j, const Table& table, float limit, bool may_break_page,
                                 std::size_t from) {
  // Laid out at the narrowest column's width, so each part fits whichever column it lands in.
  TableRows t = table_rows(table, run.split_width());
  RowArea a;
  a.run = &run;
  a.limit = limit;
  a.may_break_page = may_break_page;
  flow_rows(j, t, a, from);
  run.placed(body_[j], 0);
  run.bottom = std::max(run.bottom, std::min(run.y, page_bottom_));
}

bool Pass::split_between_columns(ColumnRun& run, std::size_t j, std::span<const Block> one, float h, float extra,
                                 float limit, bool may_break_page, std::size_t first_box, std::uint64_t first_para,
                                 float from0) {
  const Para* para = one.front().get<Para>();
  if (!para) return false;
  const float w = run.split_width();
  if (w != run.ws[run.col] || from0 > 0) h = height_at(fonts_, ctx_, one, w);
  if (!(h > page_bottom_ - run.section_top) && from0 <= 0) return false;
  const LineSpans lines = line_spans(fonts_, ctx_, *para, w);
  if (lines.size() < 2) return false;
  const std::uint64_t page0 = page_index();
  const LineShare share =
      share_lines(lines, h, para->widow_control ? 2 : 1, run.n, run.col, run.section_top, run.y + extra, limit,
                  may_break_page, [&](std::uint64_t k) {
                    const PageBand& band = bands_.stored(page0 + k);
                    return std::pair{band.body_top, band.body_bottom};
                  },
                  from0);
  const std::vector<ColumnPart>& parts = share.parts;
  // The rest of a paragraph broken on the page before: what lies above `from0` is not drawn again.
  const std::size_t skip = from0 > 0 ? 1 : 0;
  std::vector<float> cuts;
  if (skip) cuts.push_back(from0);
  for (std::size_t p = 1; p < parts.size(); ++p) cuts.push_back(parts[p].from);
  // The part a y falls in; parts.size() for what lies above `from0`.
  const auto part_of = [&](float y) {
    const auto k = static_cast<std::size_t>(
        std::partition_point(cuts.begin(), cuts.end(), [&](float c) { return c < y; }) - cuts.begin());
    return k < skip ? parts.size() : k - skip;
  };
  const std::uint64_t number = skip ? run.carry_para : first_para;

  // Each part comes from a layout at its own column's x, so its glyphs and hit boxes stand
  // exactly where a layout in that column puts them.
  std::vector<std::vector<Fill>> part_fills(parts.size());
  std::vector<std::vector<ClusterBox>> part_boxes(parts.size());
  std::uint64_t para_after = first_para;
  for (std::size_t c = 0; c < run.n; ++c) {
    if (std::none_of(parts.begin(), parts.end(), [&](const ColumnPart& p) { return p.col == c; })) continue;
    drop_boxes(first_box, number);
    std::vector<Fill> fills;
    render_blocks(fonts_, ctx_, one, fills, hits(), run.xs[c], 0, w, kNoLimit);
    para_after = skip ? first_para : para_index();
    std::vector<std::vector<Fill>> shares = split_fills_at(fills, cuts);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      if (parts[p].col == c) part_fills[p] = std::move(shares[p + skip]);
    }
    if (!hits_) continue;
    for (std::size_t q = first_box; q < hits_->boxes.size(); ++q) {
      ClusterBox box = std::move(hits_->boxes[q]);
      const std::size_t p = part_of(box.y + box.h / 2);
      if (p >= parts.size() || parts[p].col != c) continue;
      box.y += parts[p].top - parts[p].from;
      box.page = page0 + parts[p].page;
      part_boxes[p].push_back(std::move(box));
    }
  }
  drop_boxes(first_box, para_after);
  // Where each part's boxes start, so a page's part can be laid again (balancing).
  std::vector<std::size_t> boxes_from(parts.size(), first_box);
  for (std::size_t p = 0; p < parts.size(); ++p) {
    boxes_from[p] = box_count();
    if (hits_) std::move(part_boxes[p].begin(), part_boxes[p].end(), std::back_inserter(hits_->boxes));
  }
  if (places_ && skip) {
    // The record made when the paragraph was broken: its windows on this page and after are
    // those of the new share.
    auto rec = std::find_if(places_->rbegin(), places_->rend(), [&](const BlockPlace& r) { return r.block == j; });
    if (rec != places_->rend() && rec->window_places.size() == rec->windows.size()) {
      std::size_t keep = 0;
      while (keep < rec->window_places.size() && rec->window_places[keep].first < page0) ++keep;
      rec->windows.resize(keep);
      rec->window_places.resize(keep);
      for (const ColumnPart& part : parts) {
        const float cut = rec->y + part.from;
        rec->windows.emplace_back(cut, part.top - cut);
        rec->window_places.emplace_back(page0 + part.page, run.xs[part.col] - rec->x);
      }
    }
  } else if (places_) {
    BlockPlace rec;
    rec.block = j;
    rec.page = page0 + parts.front().page;
    rec.x = run.xs[parts.front().col];
    rec.width = w;
    rec.y = parts.front().top;
    for (std::size_t p = 1; p < parts.size(); ++p) {
      const float cut = parts.front().top + parts[p].from;
      rec.windows.emplace_back(cut, parts[p].top - cut);
      rec.window_places.emplace_back(page0 + parts[p].page, run.xs[parts[p].col] - rec.x);
    }
    places_->push_back(std::move(rec));
  }

  for (std::size_t p = 0; p < parts.size(); ++p) {
    if (parts[p].page != (p > 0 ? parts[p - 1].page : 0)) {
      column_rules_if_asked(run);
      new_page();
      run.section_top = run.y = run.bottom = page_top_;
      mark_column_page(run, j);
      // (A paragraph that starts on the new page is laid again whole, as any block.)
      run.continued = parts[p].from > 0;
      run.carry_from = parts[p].from;
      run.carry_para = number;
      run.boxes_at = boxes_from[p];
      if (!run.continued) {
        run.para_at = number;
        if (places_) run.places_at = places_->size() - 1;
      }
    }
    run.col = parts[p].col;
    shift_fills(part_fills[p], parts[p].top - parts[p].from);
    clip_fills_bottom(part_fills[p], page_bottom_);
    std::move(part_fills[p].begin(), part_fills[p].end(), std::back_inserter(pages_.back()));
    const float part_end = p + 1 < parts.size() ? parts[p].top + parts[p + 1].from - parts[p].from : share.end;
    run.bottom = std::max(run.bottom, std::min(part_end, page_bottom_));
  }
  run.y = share.end;
  run.placed(body_[j], 0);
  return true;
}

void Pass::place_in_column(ColumnRun& run, std::size_t j, float limit, bool may_break_page) {
  const Block& block = body_[j];
  if (block.get<ColumnBreak>()) {
    if (run.col + 1 < run.n) run.next_column();
    return;
  }
  if (const Path* path = block.get<Path>()) {
    place_path(*path);
    return;
  }
  if (const Para* p = block.get<Para>();
      p && p->column_break_before && run.col + 1 < run.n && run.y > run.section_top + kTopSlack) {
    run.next_column();
  }
  std::vector<Block> one = one_block(j);
  std::vector<Fill> fills;
  const std::size_t first_box = box_count();
  const std::uint64_t first_para = para_index();
  auto lay = [&] {
    fills.clear();
    return render_blocks(fonts_, ctx_, one, fills, hits(), run.xs[run.col], 0, run.ws[run.col], kNoLimit).first;
  };
  float h = lay();
  float extra = run.gap_before(block);
  if (split_between_columns(run, j, one, h, extra, limit, may_break_page, first_box, first_para, 0)) return;
  if (const Table* table = block.get<Table>(); table && run.y + extra + h > limit) {
    drop_boxes(first_box, first_para);
    flow_table_in_columns(run, j, *table, limit, may_break_page, 0);
    return;
  }
  if (run.y + extra + h > limit &&
      (run.col + 1 < run.n || (may_break_page && run.y > run.section_top + kTopSlack))) {
    drop_boxes(first_box, first_para);
    if (run.col + 1 < run.n) {
      run.next_column();
    } else {
      column_page(run, j);
      // Its page-number marks are those of the new page.
      one = one_block(j);
    }
    h = lay();
    extra = run.gap_before(block);
  }
  run.y += extra;
  land(fills, first_box, run.y);
  clip_fills_bottom(fills, page_bottom_);
  place_record(j, run.y, {}, {}, run.xs[run.col], run.ws[run.col]);
  std::move(fills.begin(), fills.end(), std::back_inserter(pages_.back()));
  run.placed(block, h);
  run.bottom = std::max(run.bottom, std::min(run.y, page_bottom_));
}

bool Pass::balanced_height(const ColumnRun& start, std::size_t to, float& height) {
  // A row broken on the page before whose rest stands here is not laid again; such a page is
  // not balanced.
  if (start.table_continued && start.carry_mid_row) return false;
  const std::size_t from = start.page_from;
  // Heights of the blocks at each column's width, measured once.
  std::vector<std::vector<float>> heights(to - from, std::vector<float>(start.n, -1.0f));
  auto height_of = [&](std::size_t j, std::size_t c) {
    float& h = heights[j - from][c];
    if (h < 0) {
      std::vector<Fill> discard;
      const DrawingScope off(false);
      h = render_blocks(fonts_, ctx_, one_block(j), discard, nullptr, 0, 0, start.ws[c], kNoLimit).first;
    }
    return h;
  };
  // The paragraphs taller than an empty column, which are broken between columns (as
  // split_between_columns decides): their height and lines at the width they are broken at.
  const float split_w = start.split_width();
  std::vector<std::optional<std::pair<float, LineSpans>>> split(to - from);
  for (std::size_t j = from; j < to; ++j) {
    const Para* para = body_[j].get<Para>();
    if (!para) continue;
    const float h = height_at(fonts_, ctx_, one_block(j), split_w);
    if (!(h > page_bottom_ - start.section_top) && !(j == from && start.continued)) continue;
    LineSpans lines = line_spans(fonts_, ctx_, *one_block(j).front().get<Para>(), split_w);
    if (lines.size() >= 2) split[j - from].emplace(h, std::move(lines));
  }
  // The tables flowed by rows, measured once for every height tried.
  std::map<std::size_t, TableRows> tables;
  // Whether the blocks fit the columns with none reaching below `limit` (from the section top).
  auto fits = [&](float limit) {
    ColumnRun run = start;
    run.col = 0;
    run.y = run.section_top;
    run.pending = 0;
    run.any_prev = false;
    for (std::size_t j = from; j < to; ++j) {
      const Block& block = body_[j];
      if (block.get<Path>()) continue;
      if (const Table* table = block.get<Table>()) {
        const bool carried = j == from && start.table_continued;
        if (!carried) {
          const float h = height_of(j, run.col);
          if (run.y + h <= run.section_top + limit) {
            run.placed(block, h);
            continue;
          }
        }
        auto it = tables.find(j);
        if (it == tables.end()) it = tables.emplace(j, table_rows(*table, split_w)).first;
        RowArea a;
        a.run = &run;
        a.limit = run.section_top + limit;
        a.may_break_page = false;
        a.dry = true;
        flow_rows(j, it->second, a, carried ? start.carry_row : 0);
        if (a.overflow) return false;
        run.placed(block, 0);
        continue;
      }
      float extra = run.gap_before(block);
      if (const auto& s = split[j - from]) {
        const Para& para = *block.get<Para>();
        const bool carried = j == from && start.continued;
        const LineShare share = share_lines(
            s->second, s->first, para.widow_control ? 2 : 1, run.n, run.col, run.section_top,
            carried ? run.section_top : run.y + extra, run.section_top + limit, false,
            [](std::uint64_t) { return std::pair{0.0f, 0.0f}; }, carried ? start.carry_from : 0);
        if (share.overflow) return false;
        run.col = share.parts.back().col;
        run.y = share.end;
        run.placed(block, 0);
        continue;
      }
      float h = height_of(j, run.col);
      if (run.y + extra + h > run.section_top + limit) {
        if (run.col + 1 >= run.n) return false;
        run.next_column();
        extra = run.gap_before(block);
        h = height_of(j, run.col);
        if (run.y + extra + h > run.section_top + limit) return false;
      }
      run.y += extra;
      run.placed(block, h);
    }
    return true;
  };
  const float tallest = start.bottom - start.section_top;
  if (!fits(tallest)) return false;
  float lo = 0, hi = tallest;
  while (hi - lo > kBalanceStep) {
    const float mid = (lo + hi) / 2;
    (fits(mid) ? hi : lo) = mid;
  }
  height = hi;
  return height < tallest - kBalanceStep;
}

bool Pass::flow_column_section(std::size_t i, std::size_t& next) {
  const auto [n, gap] = sections_[i];
  if (n < 2) return false;
  std::size_t end = i;
  while (end < body_.size() && sections_[end].first == n && same_bits(sections_[end].second, gap)) {
    ++end;
  }

  // Column geometry: the first marker's explicit widths when it gives one per column, else
  // equal columns.
  ColumnRun run;
  run.n = n;
  run.xs.resize(n);
  run.ws.resize(n);
  const std::vector<float>* widths = nullptr;
  for (std::size_t k = i; k < body_.size() && !widths; ++k) {
    if (const Columns* c = body_[k].get<Columns>(); c && !c->widths.empty()) widths = &c->widths;
  }
  if (widths && widths->size() >= n) {
    float x = geom_.margin_left;
    for (std::size_t c = 0; c < n; ++c) {
      run.xs[c] = x;
      run.ws[c] = (*widths)[c];
      x += (*widths)[c] + gap;
    }
  } else {
    const float w = std::max((width_ - gap * static_cast<float>(n - 1)) / static_cast<float>(n), 40.0f);
    for (std::size_t c = 0; c < n; ++c) {
      run.xs[c] = geom_.margin_left + static_cast<float>(c) * (w + gap);
      run.ws[c] = w;
    }
  }
  // The marker that ends the section says whether rules stand between its columns; a section
  // followed on the same page by more of the document (no page break after its marker) has the
  // columns of its last page balanced.
  const Columns* marker = end < body_.size() ? body_[end].get<Columns>() : nullptr;
  run.rules = marker && marker->separator;
  const bool balance = marker && end + 1 < body_.size() && !body_[end + 1].get<PageBreak>();

  // The space after the paragraph above the section stands before its columns.
  float lead = 0;
  if (const Para* p = body_[i].get<Para>()) lead = std::max(pending_ - p->space_before, 0.0f);
  run.section_top = run.y = run.bottom = cursor_ + lead;
  mark_column_page(run, i);
  for (std::size_t j = i; j < end; ++j) place_in_column(run, j, page_bottom_, true);

  float height = 0;
  const bool explicit_breaks = std::any_of(body_.begin() + static_cast<std::ptrdiff_t>(run.page_from),
                                           body_.begin() + static_cast<std::ptrdiff_t>(end),
                                           [](const Block& b) { return b.get<ColumnBreak>() != nullptr; });
  if (balance && !explicit_breaks && balanced_height(run, end, height)) {
    // The part on this page laid again, into columns that end at the balanced height.
    auto& page = pages_.back();
    page.erase(page.begin() + static_cast<std::ptrdiff_t>(run.fills_at), page.end());
    drop_boxes(run.boxes_at, run.para_at);
    if (places_) places_->erase(places_->begin() + static_cast<std::ptrdiff_t>(run.places_at), places_->end());
    run.col = 0;
    run.y = run.bottom = run.section_top;
    run.pending = 0;
    run.any_prev = false;
    const float limit = run.section_top + height;
    std::size_t j = run.page_from;
    if (run.continued) {
      const std::vector<Block> one = one_block(j);
      split_between_columns(run, j, one, 0, 0, limit, false, box_count(), para_index(), run.carry_from);
      ++j;
    } else if (run.table_continued) {
      flow_table_in_columns(run, j, *body_[j].get<Table>(), limit, false, run.carry_row);
      ++j;
    }
    for (; j < end; ++j) place_in_column(run, j, limit, false);
  }
  column_rules_if_asked(run);
  cursor_ = run.bottom;
  pending_ = 0;
  next = end;
  return true;
}

}  // namespace dadedi_zod::pagination_detail
