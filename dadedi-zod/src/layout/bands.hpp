// Header and footer bands: the fills of a page's header and footer and the body area they leave,
// stored once per kind of page (first, even, other) and laid out afresh per page when they hold
// page-number marks.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "layout/fonts.hpp"
#include "layout/model.hpp"
#include "layout/paragraph.hpp"

namespace dadedi_zod {

struct PageBand {
  std::vector<Fill> fills;  // header fills, then footer fills
  float body_top = 0;
  float body_bottom = 0;
};

// The bands of one pagination pass. Borrows the document parts, the setup and the contexts for
// its lifetime.
class PageBands {
 public:
  PageBands(const FontContext& fonts, LayoutContext& ctx, const DocParts& parts, const PageGeom& geom,
            std::uint64_t page_total);

  // One band: the header and footer lists (null or empty: none) with page number `page_number`
  // for their marks.
  PageBand layout(const std::vector<Block>* header, const std::vector<Block>* footer,
                  std::uint64_t page_number) const;

  // The stored band of page index n (0-based): first-page band for 0, even-page band for odd n
  // when the document has one, else the default band.
  const PageBand& stored(std::uint64_t n) const;
  // The band of pages that have no more specific variant.
  const PageBand& default_band() const { return default_; }
  // The header and footer lists of page index n, by the same rule.
  std::pair<const std::vector<Block>*, const std::vector<Block>*> lists(std::uint64_t n) const;
  // The fills of page n's band: laid out afresh with page number n + 1 when headers or footers
  // hold page-number marks, else a copy of the stored band's.
  std::vector<Fill> fills_for_page(std::uint64_t n) const;
  // The number of band fills at the start of each of the first `page_count` pages.
  std::vector<std::size_t> fill_counts(std::uint64_t page_count) const;

  // Some header or footer list (default or variant) holds a page-number mark.
  bool has_marks() const { return marks_; }
  float width() const { return width_; }

 private:
  const FontContext& fonts_;
  LayoutContext& ctx_;
  const DocParts& parts_;
  const PageGeom& geom_;
  std::uint64_t total_;
  float width_;
  bool marks_ = false;
  PageBand default_, first_;
  std::optional<PageBand> even_;
};

}  // namespace dadedi_zod
