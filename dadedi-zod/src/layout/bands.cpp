// Header and footer bands: lays out a page's header from the header distance down and its
// footer up from the footer distance, measuring the footer by its inked blocks only, and gives
// the body area between them.
#include "layout/bands.hpp"

#include <algorithm>
#include <limits>

#include <unicode/uchar.h>

#include "layout/flow.hpp"
#include "layout/pagemarks.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod {

namespace {

// Passed as the limit when the footer is only measured, so no block is held back by a page bottom.
constexpr float kNoLimit = std::numeric_limits<float>::max();
// The footer height assumed when the probe is switched off.
constexpr float kProbeOffHeight = 125.0f;

// Lives as long as the program, so the pointers layout() takes to it through or_empty stay valid.
const std::vector<Block> kNoBlocks;

const std::vector<Block>& or_empty(const std::vector<Block>* blocks) { return blocks ? *blocks : kNoBlocks; }

bool has_visible_char(std::string_view s) {
  namespace utf8 = zaza::base::utf8;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    i += d.len;
    if (!u_isUWhiteSpace(static_cast<UChar32>(d.cp))) return true;
  }
  return false;
}

// A block the footer probe counts: a table, or a paragraph with visible text or an inline picture.
bool footer_block_inked(const Block& b) {
  // A table counts even when all its cells are empty.
  if (b.get<Table>()) return true;
  const Para* p = b.get<Para>();
  if (!p) return false;
  for (const StyledRun& r : p->runs) {
    if (has_visible_char(r.text)) return true;
  }
  return std::any_of(p->images.begin(), p->images.end(), [](const ParaImg& img) { return !img.pos; });
}

// The space after that a drawn header adds below itself: the last paragraph's, skipping trailing
// paths and text boxes.
float header_space_after(const std::vector<Block>& header) {
  // Without ink the header's last space after is dropped, and only its laid-out height can push
  // the body down.
  if (!blocks_have_ink(header)) return 0;
  for (auto it = header.rbegin(); it != header.rend(); ++it) {
    if (it->get<Path>() || it->get<TextBox>()) continue;
    if (const Para* p = it->get<Para>()) return p->space_after;
    // A header that ends in a table, for instance, has no paragraph space to add.
    return 0;
  }
  return 0;
}

}  // namespace

PageBands::PageBands(const FontContext& fonts, LayoutContext& ctx, const DocParts& parts, const PageGeom& geom,
                     std::uint64_t page_total)
    : fonts_(fonts), ctx_(ctx), parts_(parts), geom_(geom), total_(page_total) {
  // Set before the first layout() call, which reads it. The floor keeps a column when margins use
  // up the page: 600 wide with margins of 300 and 300 gives 16, not 0.
  width_ = std::max(static_cast<float>(geom.page_w) - geom.margin_left - geom.margin_right, 16.0f);
  for (const auto* list : {parts.header, parts.footer, parts.first_header, parts.first_footer, parts.even_header,
                           parts.even_footer}) {
    // One mark in any of the six lists is enough to make fills_for_page and fill_counts lay out
    // every page afresh.
    if (list && blocks_have_page_mark(*list)) marks_ = true;
  }
  default_ = layout(parts.header, parts.footer, 1);
  if (parts.first_header || parts.first_footer) {
    // A variant with only one half takes the other from the default. The test is for null, so a
    // variant list that is present but empty stays empty.
    first_ = layout(parts.first_header ? parts.first_header : parts.header,
                    parts.first_footer ? parts.first_footer : parts.footer, 1);
  } else {
    first_ = default_;
  }
  if (parts.even_header || parts.even_footer) {
    // Laid out as page 2, the first page that can use it. Otherwise even_ stays unset and odd
    // indexes fall through to the default band.
    even_ = layout(parts.even_header ? parts.even_header : parts.header,
                   parts.even_footer ? parts.even_footer : parts.footer, 2);
  }
}

PageBand PageBands::layout(const std::vector<Block>* header, const std::vector<Block>* footer,
                           std::uint64_t page_number) const {
  const std::vector<Block>* hd = &or_empty(header);
  const std::vector<Block>* ft = &or_empty(footer);
  // Declared outside the branch because hd and ft may point at them until the end of the function.
  std::vector<Block> hd_subst, ft_subst;
  if (blocks_have_page_mark(*hd) || blocks_have_page_mark(*ft)) {
    hd_subst = subst_page_marks(*hd, page_number, total_, geom_);
    ft_subst = subst_page_marks(*ft, page_number, total_, geom_);
    hd = &hd_subst;
    ft = &ft_subst;
  }

  const float page_h = static_cast<float>(geom_.page_h);
  PageBand band;
  band.body_top = geom_.margin_top;
  if (!hd->empty()) {
    const float d = std::max(parts_.header_dist, 0.0f);
    const float h = render_blocks(fonts_, ctx_, *hd, band.fills, nullptr, geom_.margin_left, d, width_, page_h).first;
    // With a top margin of 72, a header at 36 that is 50 high with 10 after it moves the body to
    // 96; one 20 high ends at 66 and leaves it at 72.
    band.body_top = std::max(geom_.margin_top, d + h + header_space_after(*hd));
  }
  band.body_bottom = page_h - geom_.margin_bottom;
  if (!ft->empty()) {
    float fh = kProbeOffHeight;
    if (!zaza::base::env_set("FOOTPROBE_OFF")) {
      // Empty paragraphs around the footer's content are drawn but do not make it taller.
      auto first = std::find_if(ft->begin(), ft->end(), footer_block_inked);
      // base() turns the reverse hit into the position just past the last inked block. For empty,
      // text, empty the range is the middle block alone.
      auto last = std::find_if(ft->rbegin(), ft->rend(), footer_block_inked).base();
      // With nothing inked, the whole footer is measured.
      if (first == ft->end()) {
        first = ft->begin();
        last = ft->end();
      }
      const std::vector<Block> inked(first, last);
      std::vector<Fill> discard;
      fh = render_blocks(fonts_, ctx_, inked, discard, nullptr, 0, 0, width_, kNoLimit).first;
    }
    // The footer's top: page height 792, distance 36 and height 40 give 716. A footer too tall for
    // the page starts at the body top rather than over the header.
    const float f = std::max(page_h - parts_.footer_dist - fh, band.body_top);
    band.body_bottom = std::min(band.body_bottom, f);
    // Draws the full list, outer empty paragraphs included, and appends after the header's fills.
    render_blocks(fonts_, ctx_, *ft, band.fills, nullptr, geom_.margin_left, f, width_, page_h);
  }
  zaza::base::trace("DBG_BAND", "BAND top={:.1f} bottom={:.1f} page_bottom={:.1f}", band.body_top, band.body_bottom,
                    page_h - geom_.margin_bottom);
  return band;
}

const PageBand& PageBands::stored(std::uint64_t n) const {
  if (n == 0) return first_;
  // Indexes are 0-based, so odd n is an even page number: n = 1 is page 2.
  if (n % 2 == 1 && even_) return *even_;
  return default_;
}

// Must choose by the same tests as stored(), or a page's fresh fills would come from other lists
// than its stored body area.
std::pair<const std::vector<Block>*, const std::vector<Block>*> PageBands::lists(std::uint64_t n) const {
  if (n == 0) {
    return {parts_.first_header ? parts_.first_header : parts_.header,
            parts_.first_footer ? parts_.first_footer : parts_.footer};
  }
  if (n % 2 == 1 && even_) {
    return {parts_.even_header ? parts_.even_header : parts_.header,
            parts_.even_footer ? parts_.even_footer : parts_.footer};
  }
  return {parts_.header, parts_.footer};
}

std::vector<Fill> PageBands::fills_for_page(std::uint64_t n) const {
  if (!marks_) return stored(n).fills;
  const auto [hd, ft] = lists(n);
  // Only the fills are kept; the body area of this fresh layout is dropped.
  return layout(hd, ft, n + 1).fills;
}

std::vector<std::size_t> PageBands::fill_counts(std::uint64_t page_count) const {
  std::vector<std::size_t> out;
  out.reserve(page_count);
  for (std::uint64_t n = 0; n < page_count; ++n) {
    // Costs a full band layout per page when there are marks, since the substituted text can
    // change from page to page.
    if (marks_) {
      const auto [hd, ft] = lists(n);
      out.push_back(layout(hd, ft, n + 1).fills.size());
    } else {
      out.push_back(stored(n).fills.size());
    }
  }
  return out;
}

}  // namespace dadedi_zod
