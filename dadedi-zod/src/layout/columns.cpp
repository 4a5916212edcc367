// Column sections: the run of blocks of a section set in two or more columns fills the columns
// of a page from left to right and goes on on new pages; the text after it starts below the
// tallest column. Blocks are not broken inside a column: one that does not fit moves to the next
// column or page whole, and what still does not fit is cut at the body bottom.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "layout/pagination_pass.hpp"

namespace dadedi_zod::pagination_detail {

namespace {
// Sections differ by gap only when their gaps differ bit for bit.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

bool Pass::flow_column_section(std::size_t i, std::size_t& next) {
  const auto [n, gap] = sections_[i];
  if (n < 2) return false;
  std::size_t end = i;
  while (end < body_.size() && sections_[end].first == n && same_bits(sections_[end].second, gap)) {
    ++end;
  }

  // Column geometry: the first marker's explicit widths when it gives one per column, else
  // equal columns.
  std::vector<float> xs(n), ws(n);
  const std::vector<float>* widths = nullptr;
  for (std::size_t k = i; k < body_.size() && !widths; ++k) {
    if (const Columns* c = body_[k].get<Columns>(); c && !c->widths.empty()) widths = &c->widths;
  }
  if (widths && widths->size() >= n) {
    float x = geom_.margin_left;
    for (std::size_t c = 0; c < n; ++c) {
      xs[c] = x;
      ws[c] = (*widths)[c];
      x += (*widths)[c] + gap;
    }
  } else {
    const float w = std::max((width_ - gap * static_cast<float>(n - 1)) / static_cast<float>(n), 40.0f);
    for (std::size_t c = 0; c < n; ++c) {
      xs[c] = geom_.margin_left + static_cast<float>(c) * (w + gap);
      ws[c] = w;
    }
  }

  float S = cursor_, Y = cursor_, B = cursor_;
  std::size_t c = 0;
  for (std::size_t j = i; j < end; ++j) {
    const Block& block = body_[j];
    if (block.get<ColumnBreak>()) {
      if (c + 1 < n) ++c, Y = S;
      continue;
    }
    if (const Path* path = block.get<Path>()) {
      place_path(*path);
      continue;
    }
    if (const Para* p = block.get<Para>(); p && p->column_break_before && c + 1 < n && Y > S + kTopSlack) {
      ++c, Y = S;
    }
    std::vector<Block> one = one_block(j);
    std::vector<Fill> fills;
    const std::size_t first_box = box_count();
    const std::uint64_t first_para = para_index();
    auto lay = [&] {
      fills.clear();
      return render_blocks(fonts_, ctx_, one, fills, hits(), xs[c], 0, ws[c], kNoLimit).first;
    };
    float h = lay();
    if (Y + h > page_bottom_ && (c + 1 < n || Y > S + kTopSlack)) {
      if (c + 1 < n) {
        ++c, Y = S;
      } else {
        new_page();
        S = Y = B = page_top_;
        c = 0;
        // Its page-number marks are those of the new page.
        one = one_block(j);
      }
      drop_boxes(first_box, first_para);
      h = lay();
    }
    land(fills, first_box, Y);
    clip_fills_bottom(fills, page_bottom_);
    place_record(j, Y, {}, {}, xs[c], ws[c]);
    std::move(fills.begin(), fills.end(), std::back_inserter(pages_.back()));
    Y += h;
    B = std::max(B, std::min(Y, page_bottom_));
  }
  cursor_ = B;
  pending_ = 0;
  next = end;
  return true;
}

}  // namespace dadedi_zod::pagination_detail
