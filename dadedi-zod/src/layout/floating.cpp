// Floating text boxes and page-relative pictures. Text boxes met in the body are drawn at their
// own place on the current page; those with a stacking value wait until the body is complete and
// are then stacked on their page, behind the body text (over the header and footer) or in front
// of everything. Paragraphs with pictures positioned from the page top are laid out again at
// their page origin, so the pictures land at their page y wherever the paragraph falls.
#include "layout/floating.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "layout/pagination_pass.hpp"
#include "layout/splitting.hpp"
#include "layout/textbox.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod {

namespace {

constexpr std::string_view kImgMarker = "\xEF\xBF\xBCimg:";

bool para_has_page_v(const Para& p) {
  return std::any_of(p.images.begin(), p.images.end(), [](const ParaImg& img) { return img.y_page && img.pos; });
}

}  // namespace

bool block_has_page_v(const Block& block) {
  if (const Para* p = block.get<Para>()) return para_has_page_v(*p);
  if (const Table* t = block.get<Table>()) {
    for (const auto& row : t->rows) {
      for (const Cell& c : row) {
        if (std::any_of(c.blocks.begin(), c.blocks.end(), [](const Block& b) { return block_has_page_v(b); })) {
          return true;
        }
      }
    }
  }
  return false;
}

void fix_page_v_boxes(std::span<ClusterBox> boxes, const Block& block) {
  const Para* p = block.get<Para>();
  if (!p) return;
  for (ClusterBox& box : boxes) {
    const std::string_view text = box.text;
    if (text.size() <= kImgMarker.size() || !text.starts_with(kImgMarker)) continue;
    const auto k = zaza::base::parse_u64(text.substr(kImgMarker.size()), true);
    if (!k || *k >= p->images.size()) continue;
    const ParaImg& img = p->images[*k];
    if (img.y_page && img.pos) box.y = img.pos->second;
  }
}

namespace pagination_detail {

void Pass::place_text_box(std::size_t i, const TextBox& box) {
  const float top = box.y_para ? anchor_paragraph_top(i) : bands_.default_band().body_top;
  std::vector<Fill> fills = textbox_fills(box, geom_.margin_left, top);
  if (hits_ && box.id != 0) {
    ClusterBox hb;
    std::string text = fmt::format("\xEF\xBF\xBCtb:{}", box.id);
    if (box.link) text += "|" + *box.link;
    hb.text = text;
    hb.page = page_index();
    hb.para = hits_->para == 0 ? 0 : hits_->para - 1;
    hb.x = box.x_abs ? box.x : geom_.margin_left + box.x;
    hb.y = box.y_abs ? box.y : top + box.y;
    hb.w = box.w;
    hb.h = box.h;
    if (std::abs(std::abs(box.rotation) - 90.0f) <= 0.5f) {
      // Turned a quarter: the box stands on its centre.
      hb.x += box.w / 2 - box.h / 2;
      hb.y += box.h / 2 - box.w / 2;
      std::swap(hb.w, hb.h);
    }
    hits_->boxes.push_back(std::move(hb));
  }
  if (box.wrap != 0 && box.w > 0 && box.h > 0) {
    const float x0 = box.x_abs ? box.x : geom_.margin_left + box.x;
    const float y0 = box.y_abs ? box.y : top + box.y;
    const auto& d = box.wrap_dist;
    (box.wrap == 1 ? wraps_ : clear_zones_).push_back({x0 - d[3], y0 - d[0], x0 + box.w + d[1], y0 + box.h + d[2]});
  }
  place_record(i, top);
  if (box.z) {
    floats_.push_back({page_index(), box.z->behind, box.z->order, floats_.size(), std::move(fills)});
  } else {
    std::move(fills.begin(), fills.end(), std::back_inserter(pages_.back()));
  }
}

void Pass::stack_floating_items() {
  if (floats_.empty()) return;
  std::stable_sort(floats_.begin(), floats_.end(), [](const FloatItem& a, const FloatItem& b) {
    if (a.page != b.page) return a.page < b.page;
    if (a.behind != b.behind) return a.behind;
    if (a.z != b.z) return a.z < b.z;
    return a.seq < b.seq;
  });
  const std::vector<std::size_t> band_counts = bands_.fill_counts(pages_.size());
  std::vector<std::optional<std::size_t>> insert_at(pages_.size());
  for (FloatItem& item : floats_) {
    if (item.page >= pages_.size()) continue;
    auto& page = pages_[item.page];
    if (!item.behind) {
      std::move(item.fills.begin(), item.fills.end(), std::back_inserter(page));
      continue;
    }
    auto& at = insert_at[item.page];
    if (!at) at = std::min(page.size(), band_counts[item.page]);
    page.insert(page.begin() + static_cast<std::ptrdiff_t>(*at), std::make_move_iterator(item.fills.begin()),
                std::make_move_iterator(item.fills.end()));
    *at += item.fills.size();
  }
  floats_.clear();
}

void Pass::relayout_page_relative_pictures(std::span<const Block> one, std::vector<Fill>& fills, float top) {
  if (one.empty() || !block_has_page_v(one.front())) return;
  BLOCK_PAGE_Y = top;
  fills.clear();
  render_blocks(fonts_, ctx_, one, fills, nullptr, geom_.margin_left, 0, width_, kNoLimit);
  BLOCK_PAGE_Y = kNaN;
}

float Pass::anchor_paragraph_top(std::size_t i) const {
  // The box comes before the paragraph it is anchored to (other boxes of that paragraph may stand
  // between); that paragraph's text starts below the gap above it.
  for (std::size_t j = i + 1; j < body_.size(); ++j) {
    if (body_[j].get<TextBox>()) continue;
    if (const Para* p = body_[j].get<Para>()) return cursor_ + std::max(pending_, p->space_before);
    break;
  }
  return cursor_;
}

std::vector<WrapZone> Pass::zones_from(float top) const {
  std::vector<WrapZone> out;
  out.reserve(wraps_.size());
  for (const WrapZone& z : wraps_) out.push_back({z.x0, z.y0 - top, z.x1, z.y1 - top});
  return out;
}

void Pass::add_picture_zones(const Para& para, float top) {
  for (const ParaImg& img : para.images) {
    if (!img.pos || !img.wrap_around) continue;
    const float x = img.x_page ? img.pos->first : geom_.margin_left + std::max(para.indent_left, 0.0f) + img.pos->first;
    const float y = img.y_page ? img.pos->second : top + img.pos->second;
    wraps_.push_back({x - img.dist_left, y - img.dist_top, x + img.w + img.dist_right, y + img.h + img.dist_bottom});
  }
}

float Pass::clear_zones_below(std::vector<Fill>& fills, std::size_t first_box, float top, float& h) {
  if (clear_zones_.empty()) return 0;
  std::vector<WrapZone> zones = clear_zones_;
  std::sort(zones.begin(), zones.end(), [](const WrapZone& a, const WrapZone& b) { return a.y0 < b.y0; });
  float moved = 0;
  for (const WrapZone& z : zones) {
    const float z0 = z.y0 - top - moved, z1 = z.y1 - top - moved;
    if (!(z1 > 0 && z0 < h) || !(z.x1 > geom_.margin_left && z.x0 < geom_.margin_left + width_)) continue;
    // The lowest place above the box where the paragraph may be cut between its lines.
    const std::optional<float> cut = z0 > 0 ? find_row_cut(row_spans(fills), z0) : std::nullopt;
    if (!cut || !(*cut > 0)) {
      moved += z1;  // no line fits above the box: the whole paragraph goes below it
      continue;
    }
    const float shift = z1 - *cut;
    std::vector<Fill> below = split_fills_below(fills, *cut);
    shift_fills(below, shift);
    std::move(below.begin(), below.end(), std::back_inserter(fills));
    if (hits_) {
      for (std::size_t k = first_box; k < hits_->boxes.size(); ++k) {
        if (hits_->boxes[k].y >= *cut) hits_->boxes[k].y += shift;
      }
    }
    h += shift;
  }
  return moved;
}

void Pass::fix_picture_boxes(std::size_t first_box, const Block& block) {
  if (!hits_ || first_box >= hits_->boxes.size()) return;
  fix_page_v_boxes(std::span<ClusterBox>(hits_->boxes).subspan(first_box), block);
}

}  // namespace pagination_detail

}  // namespace dadedi_zod
