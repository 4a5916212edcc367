// Documents in the engine module: load the DOCX as opened, replay the op text, lay out in the
// chosen view, and rasterise pages on request through a cache of 16 rasters.
//
// Pagination needs every page, but the glyph outlines of a page cost megabytes, so a layout keeps
// the drawing of a window of pages around the last page asked for; a page outside it is laid out
// again (with a window around it) from the kept edited document. Rasters are keyed by a hash of
// the page's drawing and the scale, so a page that an edit did not change is not painted again.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "buffers.hpp"
#include "doc_meta.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docx/part_text.hpp"
#include "edit/replay.hpp"
#include "exports.hpp"
#include "layout/boxed_pages.hpp"
#include "layout/fonts.hpp"
#include "layout/limits.hpp"
#include "layout/glyph_cache.hpp"
#include "layout/page_keep.hpp"
#include "layout/pagination.hpp"
#include "layout/para_memo.hpp"
#include "layout/shapes.hpp"
#include "output/raster.hpp"
#include "output/scaled_fills.hpp"
#include "raster_scale.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/json_put.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/result.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace dz = dadedi_zod;
namespace docx = dadedi_zod::docx;
using zaza::wasm::addr;
using zaza::wasm::InBuf;
using zaza::wasm::len32;
using zaza::wasm::kMaxScale;
using zaza::wasm::kMinScale;
using zaza::wasm::PageDim;
using zaza::wasm::scaled_side;

constexpr std::uint32_t kCacheMax = 16;
// A band splits into the rows on screen and the rest only when the rest has this many raster rows:
// a second message and paint cost more than a few rows of a letter's band.
constexpr std::uint32_t kRestRowsMin = 64;
// Rasters beyond this many bytes in all leave the cache, oldest first (the newest always stays):
// sixteen A3 pages at 300 dpi would take over a gigabyte.
constexpr std::uint64_t kCacheBytes = 256ull << 20;
// Pages kept drawn on each side of the page asked for.
constexpr std::uint64_t kKeepAround = 8;
// The same on each side of the last page asked for when an edit lays the document out again:
// after an edit the view asks only for the changed pages near it, and drawing pages it does not
// ask for would be most of a keystroke's layout.
constexpr std::uint64_t kKeepAroundEdit = 1;
// The pages last asked for, which the view is taken to show: a layout after an edit draws them
// too, to tell the view which of them look different even where no box moved (a colour, a
// shading).
constexpr std::size_t kShownMax = 4;
// The largest page shown, as the native session.
constexpr std::uint32_t kMaxPageSide = dz::limits::kMaxPageSide;
constexpr std::uint64_t kMaxPagePixels = dz::limits::kMaxPagePixels;
// Pictures inserted by hand drawing carry this text; the hide-ink view leaves them out.
constexpr std::string_view kInkAlt = "Nét vẽ tay";

// A page's drawing, shared between the layout's kept window and the rasters painted from it.
using Drawing = std::shared_ptr<const std::vector<dz::Fill>>;

struct Raster {
  std::uint64_t key = 0;
  std::uint32_t scale = 0, w = 0, h = 0;
  std::vector<std::uint8_t> rgba;
  std::uint64_t used = 0;
  // What was painted: the next drawing of the page is compared with it to paint only the rows
  // that changed.
  Drawing drawing;
};

// The document loaded from the package bytes of the last render. The worker sends the same bytes
// with every render, so they are read once while the bytes and the fonts stay the same (loading
// picks the layout family of each run from the fonts registered).
struct Loaded {
  std::vector<std::uint8_t> package;
  std::uint64_t fonts_version = 0;
  std::shared_ptr<const docx::LoadedDoc> doc;
};

// The hit boxes of one page: a list shared with the layouts before when the page is one of theirs
// moved, and how far the paragraph numbers moved since the list was made. Its boxes' page number
// is the page the list was made for; the page it stands at now is what counts. An Enter moves
// every later page by a paragraph: a move noted here, not a copy of millions of boxes.
struct PageBoxes {
  std::shared_ptr<const std::vector<dz::ClusterBox>> list;
  std::uint64_t dpara = 0;  // added modulo 2^64, so a move back is a large number

  std::size_t size() const { return list->size(); }
  bool operator==(const PageBoxes&) const = default;
  // The list at page `k` is read as it stands: its boxes as made, or moved.
  bool moved(std::uint64_t k) const { return dpara != 0 || (!list->empty() && list->front().page != k); }
  // Box i as it stands at page k.
  dz::ClusterBox at(std::size_t i, std::uint64_t k) const {
    dz::ClusterBox b = (*list)[i];
    b.page = k;
    b.para += dpara;
    return b;
  }
};

PageBoxes page_list(std::vector<dz::ClusterBox> boxes) {
  return PageBoxes{std::make_shared<const std::vector<dz::ClusterBox>>(std::move(boxes)), 0};
}

// The last successful layout.
struct Layout {
  // The document as loaded: headers, footers and notes are laid out from it.
  std::shared_ptr<const docx::LoadedDoc> doc;
  // The op text and view it was laid out with.
  std::string ops;
  std::uint32_t mode = 0, width = 0;
  // The body with the ops replayed and the view applied; heap-held so the parts' pointer
  // survives moves.
  std::unique_ptr<std::vector<dz::Block>> body;
  // When the body was made from the previous layout's, which it took, by replaying only the ops
  // added since: how it stands to that body.
  std::optional<dz::BodyEdit> edit;
  // What the replay kept for the next list to take up the body.
  docx::ReplayKeep keep;
  dz::DocParts parts;
  dz::PageGeom geom;
  std::uint64_t page_count = 0;
  // The hit boxes of each page. A layout that took up the previous one shares the lists of the
  // pages it did not lay out again.
  std::vector<PageBoxes> boxes;
  // Page k's boxes as they stand; a moved list is written into `scratch`.
  std::span<const dz::ClusterBox> page_boxes(std::uint64_t k, std::vector<dz::ClusterBox>& scratch) const {
    return boxes_at(boxes[k], k, scratch);
  }
  static std::span<const dz::ClusterBox> boxes_at(const PageBoxes& b, std::uint64_t k,
                                                  std::vector<dz::ClusterBox>& scratch) {
    if (!b.moved(k)) return *b.list;
    scratch.clear();
    scratch.reserve(b.size());
    for (std::size_t i = 0; i < b.size(); ++i) scratch.push_back(b.at(i, k));
    return scratch;
  }
  // When the lists were taken from the previous layout, which is left without them: the pages
  // whose lists were replaced (ascending) with the previous lists. A letter replaces a page or
  // two; the other lists are not touched.
  bool boxes_taken = false;
  std::vector<std::pair<std::uint64_t, PageBoxes>> boxes_was;
  // The storage of the boxes the last pagination made, lent to the next.
  std::vector<dz::ClusterBox> boxes_made;
  // Where its pagination stood at each block, so the next one after an edit lays out only the
  // pages the edit reaches.
  dz::PageTrail trail;
  std::map<std::uint64_t, Drawing> drawn;  // the kept window
  // Of every page asked for so far; made when asked for, since hashing a window of pages of glyph
  // outlines costs a good part of a layout.
  std::map<std::uint64_t, std::uint64_t> hashes;
};

struct DocState {
  InBuf doc_in, ops_in;
  std::uint32_t mode = 0, width = 0;
  std::string meta;
  // The id of the layout the meta last described (0: none known), and what doc_meta_since asked
  // of the next render.
  std::uint32_t meta_id = 0, meta_base = 0, meta_next = 0;
  // Of the body of the layout the last meta described.
  zaza::wasm::MetaSums meta_sums;
  std::optional<Loaded> loaded;
  // Paragraphs an edit did not touch are not laid out again.
  dz::ParaMemo memo;
  std::optional<Layout> layout;
  std::vector<dz::ClusterBox> spare_boxes;
  std::uint64_t focus = 0;
  // The pages asked for last (at most kShownMax), the latest last.
  std::vector<std::uint64_t> shown;
  std::vector<Raster> cache;
  std::uint64_t tick = 0;
  const Raster* out = nullptr;
  // The rows of `out` that the page output holds: all of them, or the band that changed since
  // the raster the page has.
  std::uint32_t out_y = 0, out_rows = 0;
  // Rows of the cached raster `rest_key` still to be painted, after a band whose rows on screen
  // went out first (page_finish_band paints them; any other raster request paints them first).
  std::uint64_t rest_key = 0;
  std::uint32_t rest_scale = 0;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> rest;
  // render_wasm
  std::vector<std::uint8_t> single;
  std::uint32_t single_w = 0, single_h = 0;
  std::uint64_t single_hash = 0;
};

DocState& S() {
  static DocState s;
  return s;
}

zaza::base::Status check_page_size(const dz::PageGeom& g) {
  if (g.page_w == 0 || g.page_h == 0 || g.page_w > kMaxPageSide || g.page_h > kMaxPageSide ||
      static_cast<std::uint64_t>(g.page_w) * g.page_h > kMaxPagePixels) {
    return zaza::base::errf("page {}x{} px is too large to show", g.page_w, g.page_h);
  }
  return {};
}

void drop_ink(std::vector<dz::Block>& blocks) {
  for (dz::Block& b : blocks) {
    if (auto* p = b.get<dz::Para>()) {
      std::erase_if(p->images, [](const dz::ParaImg& img) { return img.alt_text == kInkAlt; });
    } else if (auto* t = b.get<dz::Table>()) {
      for (auto& row : t->rows) {
        for (dz::Cell& c : row) drop_ink(c.blocks);
      }
    } else if (auto* box = b.get<dz::TextBox>()) {
      drop_ink(box->blocks);
    }
  }
}

// Web and draft views lay out the body alone, without header and footer bands, page border,
// background or watermark; web layout sets the line width.
void apply_view_geom(Layout& l, std::uint32_t mode, std::uint32_t width) {
  const std::uint32_t view = mode & 3;
  if (view == 0) return;
  l.parts.header = l.parts.footer = nullptr;
  l.parts.first_header = l.parts.first_footer = nullptr;
  l.parts.even_header = l.parts.even_footer = nullptr;
  l.geom.watermark.reset();
  l.geom.background.reset();
  l.geom.border_from = 2;
  l.geom.border_width = 0;
  if (view != 1) return;
  if (width >= 300) {
    const float side = l.geom.margin_left + l.geom.margin_right;
    const float w = static_cast<float>(width) + side;
    if (w <= static_cast<float>(kMaxPageSide)) l.geom.page_w = static_cast<std::uint32_t>(std::lround(w));
  }
  // A page as tall as a page may be, so only a very long document continues on a second one.
  l.geom.page_h = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(kMaxPageSide, kMaxPagePixels / std::max<std::uint32_t>(l.geom.page_w, 1)));
}

// Whether the view changes the body: the hide-ink flag, and web layout.
bool view_changes_body(std::uint32_t mode) { return (mode & 16) != 0 || (mode & 3) == 1; }

void apply_view_body(std::vector<dz::Block>& body, std::uint32_t mode) {
  if (mode & 16) drop_ink(body);
  if ((mode & 3) != 1) return;
  // Web layout flows on: no hard page breaks.
  std::erase_if(body, [](const dz::Block& b) { return b.get<dz::PageBreak>() != nullptr; });
  for (dz::Block& b : body) {
    if (auto* p = b.get<dz::Para>()) p->page_break_before = false;
  }
}

// A hash of what a page draws: every fill's geometry, colour, rule and picture.
std::uint64_t hash_page(const std::vector<dz::Fill>& fills, std::uint32_t w, std::uint32_t h) {
  auto mix = [](std::uint64_t hsh, const void* p, std::size_t n) {
    return zaza::base::hash64_wide(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(p), n), hsh);
  };
  std::uint64_t hsh = zaza::base::kFnv64Basis;
  const std::array<std::uint32_t, 2> size{w, h};
  hsh = mix(hsh, size.data(), sizeof size);
  for (const dz::Fill& f : fills) {
    const std::uint64_t n = f.segs.size();
    hsh = mix(hsh, &n, sizeof n);
    if (!f.segs.empty()) hsh = mix(hsh, f.segs.data(), f.segs.size() * sizeof(dz::Seg));
    const std::array<float, 5> box{f.box_x, f.box_y, f.box_w, f.box_h, f.stroke};
    hsh = mix(hsh, box.data(), sizeof box);
    hsh = mix(hsh, f.color.data(), f.color.size());
    const std::array<std::uint32_t, 4> flags{f.img_w, f.img_h, f.even_odd ? 1u : 0u, f.is_rule ? 1u : 0u};
    hsh = mix(hsh, flags.data(), sizeof flags);
    if (f.image) hsh = mix(hsh, f.image->data(), f.image->size());
  }
  return hsh;
}

// The pages whose drawing a layout keeps: those within `around` of `focus` and the pages `also`,
// ascending.
std::vector<std::uint64_t> kept_pages(std::uint64_t focus, std::uint64_t around, std::span<const std::uint64_t> also) {
  std::vector<std::uint64_t> keep(also.begin(), also.end());
  const std::uint64_t from = focus > around ? focus - around : 0;
  for (std::uint64_t k = from; k <= focus + around; ++k) keep.push_back(k);
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());
  return keep;
}

// One layout made again, and the previous layout `was` it takes up (none: laid out whole).
struct Relayout {
  Layout& l;
  Layout* was;
  std::vector<std::uint64_t> keep;
  dz::Pages pages;
  dz::Splice splice;
  // The first page laid out again.
  std::uint64_t first = 0;
  // The page lists are the previous layout's, those of the pages laid out again replaced.
  bool take = false;
  // The boxes the pass made, by page (from page 0, as the pass numbers them).
  std::vector<std::vector<dz::ClusterBox>> made_pages;

  // The pass hands the boxes of each page over as it leaves the page (all at the end where a page
  // can still change later): each run of one page's boxes goes straight to that page's list while
  // it is still in the cache, never through one list of the whole pass read again to split it (a
  // pass that moves a hundred pages makes hundreds of thousands of boxes). A table row across
  // pages gives its cells' boxes page after page, so a page's list may grow run by run.
  void take_boxes(std::span<const dz::ClusterBox> boxes) {
    for (std::size_t i = 0; i < boxes.size();) {
      const std::uint64_t page = boxes[i].page;
      std::size_t end = i + 1;
      while (end < boxes.size() && boxes[end].page == page) ++end;
      // Pages past the cap are not laid out (none are expected here).
      if (page < dz::limits::kMaxPages) {
        if (made_pages.size() <= page) made_pages.resize(page + 1);
        made_pages[page].insert(made_pages[page].end(), boxes.begin() + static_cast<std::ptrdiff_t>(i),
                                boxes.begin() + static_cast<std::ptrdiff_t>(end));
      }
      i = end;
    }
  }

  // Runs the pass, giving its boxes by page in `made_pages`; `made` lends the storage of the
  // boxes not yet handed over.
  void paginate(dz::ParaMemo& memo, std::vector<dz::ClusterBox>& made) {
    dz::PageTrail& trail = l.trail;
    // The previous layout is left behind: its trail is taken, not copied.
    if (was) trail = std::move(was->trail);
    std::optional<dz::ParaMemoScope> remembered;
    if (!zaza::base::env_set("ZAZA_NO_PARA_MEMO")) remembered.emplace(memo);
    const dz::KeepPagesScope scope(keep);
    // ZAZA_WHOLE_LAYOUT lays every edit out from the first page: for measuring what taking up the
    // previous layout saves and for ruling it out when a layout looks wrong.
    const bool resume = was && !zaza::base::env_set("ZAZA_WHOLE_LAYOUT");
    // The previous boxes, read by their place in the order the pass made them: the paragraphs the
    // pass places again as they were take theirs from there.
    std::vector<std::uint64_t> starts;
    const dz::OldBoxReader read = [&](std::uint64_t from, std::uint64_t n, std::vector<dz::ClusterBox>& out) {
      if (starts.empty()) {
        starts.reserve(was->boxes.size() + 1);
        std::uint64_t at = 0;
        for (const PageBoxes& list : was->boxes) {
          starts.push_back(at);
          at += list.size();
        }
        starts.push_back(at);
      }
      if (from > starts.back() || n > starts.back() - from) return false;
      auto k = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), from) - starts.begin()) - 1;
      for (std::uint64_t off = from - starts[k]; n > 0; ++k, off = 0) {
        const std::vector<dz::ClusterBox>& list = *was->boxes[k].list;
        const std::uint64_t take = std::min<std::uint64_t>(n, list.size() - off);
        out.insert(out.end(), list.begin() + static_cast<std::ptrdiff_t>(off),
                   list.begin() + static_cast<std::ptrdiff_t>(off + take));
        n -= take;
      }
      return true;
    };
    const dz::OldBoxReader* old_boxes = was && was->boxes.size() == was->page_count ? &read : nullptr;
    if (!was) {
      // A layout made whole (a document's first) keeps its boxes in the pass's list to the end,
      // then puts them on their pages. The list's storage, grown to hold them all, stays lent to
      // the next passes, and the storage it grew out of is left free for the next large pass's
      // page lists: where freed memory is not given back (the engine module's heap), the first
      // Enter that moves a hundred pages would otherwise take fresh memory for them.
      pages = dz::repaginate(l.parts, l.geom, &made, nullptr, trail, splice, nullptr);
      take_boxes(made);
      made.clear();
      return;
    }
    const dz::BoxSink to_pages = [this](std::span<const dz::ClusterBox> boxes) { take_boxes(boxes); };
    pages = resume && l.edit
                ? dz::repaginate_boxed(l.parts, l.geom, to_pages, *l.edit, trail, splice, old_boxes, &made)
                : dz::repaginate_boxed(l.parts, l.geom, to_pages, resume ? was->body.get() : nullptr, trail, splice,
                                       old_boxes, &made);
    // A block's boxes lie on its pages and the next block's on the same or later ones, so the
    // boxes before a block still come first on its first page: the counts of the splice hold per
    // page too.
  }

  // The previous layout's list of page k.
  const PageBoxes& old_list(std::uint64_t k) const {
    if (!take) return was->boxes[k];
    for (const auto& [page, list] : l.boxes_was) {
      if (page == k) return list;
    }
    return l.boxes[k];
  }
  // The previous layout's page `k`, moved by `dpara`: the list is shared, with the move noted.
  PageBoxes old_boxes(std::uint64_t k, std::int64_t dpara) const {
    const PageBoxes& list = old_list(k);
    return PageBoxes{list.list, list.dpara + static_cast<std::uint64_t>(dpara)};
  }
  // Boxes of the previous layout before page k.
  std::uint64_t old_box_start(std::uint64_t k) const {
    std::uint64_t n = 0;
    for (std::uint64_t p = 0; p < k; ++p) n += old_list(p).size();
    return n;
  }

  // Page k's new boxes with, on the first page laid out again, the previous boxes before the
  // change, and on the page where the pass met the previous layout, the previous boxes after it.
  PageBoxes joined_ends(std::uint64_t k, PageBoxes list) const {
    // Counted once: old_box_start walks every page before `first`.
    const std::uint64_t first_start = was && k == first ? old_box_start(first) : 0;
    const bool head = was && k == first && splice.prefix_boxes > first_start;
    const bool tail = was && splice.join && k == splice.join->page;
    if (!head && !tail) return list;
    std::vector<dz::ClusterBox> joined;
    const std::size_t head_n = head ? splice.prefix_boxes - first_start : 0;
    std::size_t tail_from = 0;
    if (tail) {
      const auto& j = *splice.join;
      tail_from = std::min<std::size_t>(j.old_boxes - old_box_start(j.old_page), old_list(j.old_page).size());
    }
    joined.reserve(head_n + list.size() + (tail ? old_list(splice.join->old_page).size() - tail_from : 0));
    if (head) {
      // The pages before the first one laid out again stay where they were.
      const PageBoxes& before = old_list(first);
      for (std::size_t i = 0; i < head_n; ++i) joined.push_back(before.at(i, first));
    }
    joined.insert(joined.end(), list.list->begin(), list.list->end());
    if (tail) {
      // The previous page's boxes after the meeting place, at this page and moved.
      const auto& j = *splice.join;
      const PageBoxes& rest = old_list(j.old_page);
      for (std::size_t i = tail_from; i < rest.size(); ++i) {
        joined.push_back(rest.at(i, k));
        joined.back().para += static_cast<std::uint64_t>(j.para_shift);
      }
    }
    return page_list(std::move(joined));
  }

  // The hit boxes of every page: the pass's, and the previous layout's before and after them.
  void place_boxes(std::vector<dz::ClusterBox>& made) {
    const std::uint64_t made_to = splice.join ? splice.join->page + 1 : l.page_count;
    // Where the pass met the previous pages where they were, with the same paragraph numbers, the
    // page lists are taken from the previous layout and only those of the pages laid out again are
    // replaced.
    take = was && splice.join && splice.join->page == splice.join->old_page && splice.join->para_shift == 0 &&
           l.page_count == was->page_count && was->boxes.size() == was->page_count;
    l.boxes.clear();
    l.boxes_was.clear();
    l.boxes_taken = take;
    if (take) l.boxes = std::move(was->boxes);
    first = was ? splice.first : 0;
    if (!take) {
      l.boxes.reserve(l.page_count);
      for (std::uint64_t k = 0; k < first; ++k) l.boxes.push_back(was->boxes[k]);
    }
    // Boxes on pages before `first` or past the count (none are expected) are left out.
    const std::uint64_t made_end = std::min<std::uint64_t>(made_to, l.page_count);
    l.boxes_made = std::move(made);
    for (std::uint64_t k = first; k < made_end; ++k) {
      std::vector<dz::ClusterBox> own;
      if (k < made_pages.size()) own = std::move(made_pages[k]);
      PageBoxes list = joined_ends(k, page_list(std::move(own)));
      if (take) {
        l.boxes_was.emplace_back(k, std::exchange(l.boxes[k], std::move(list)));
      } else {
        l.boxes.push_back(std::move(list));
      }
    }
    if (was && splice.join && !take) {
      const auto& j = *splice.join;
      for (std::uint64_t k = j.old_page + 1; k < was->page_count && l.boxes.size() < l.page_count; ++k) {
        l.boxes.push_back(old_boxes(k, j.para_shift));
      }
    }
    while (l.boxes.size() < l.page_count) l.boxes.push_back(page_list({}));
  }

  const Drawing* old_drawing(std::uint64_t k) const {
    auto it = was->drawn.find(k);
    return it == was->drawn.end() ? nullptr : &it->second;
  }

  // The drawing of page k laid out again: the pass's fills, after the previous page's before
  // the change and before those after the meeting place. None where the previous layout did not
  // keep the drawing of such a page: it is drawn when it is asked for.
  std::optional<std::vector<dz::Fill>> spliced_drawing(std::uint64_t k) {
    std::vector<dz::Fill> fills;
    if (k == first) {
      if (!splice.prefix_drawn) return std::nullopt;
      if (splice.prefix_fills > 0) {
        const Drawing* d = old_drawing(first);
        if (!d || (*d)->size() < splice.prefix_fills) return std::nullopt;
        fills.assign((*d)->begin(), (*d)->begin() + static_cast<std::ptrdiff_t>(splice.prefix_fills));
      }
    }
    if (k < pages.size()) std::move(pages[k].begin(), pages[k].end(), std::back_inserter(fills));
    if (splice.join && k == splice.join->page) {
      const Drawing* d = old_drawing(splice.join->old_page);
      if (!d || !splice.join->old_drawn || (*d)->size() < splice.join->old_fills) return std::nullopt;
      fills.insert(fills.end(), (*d)->begin() + static_cast<std::ptrdiff_t>(splice.join->old_fills), (*d)->end());
    }
    return fills;
  }

  // The drawing of the kept pages: made by the pass, or the previous layout's where it was kept.
  void draw_kept() {
    l.drawn.clear();
    for (const std::uint64_t k : keep) {
      if (k >= l.page_count) continue;
      if (!was) {
        if (k < pages.size()) l.drawn.emplace(k, std::make_shared<const std::vector<dz::Fill>>(std::move(pages[k])));
        continue;
      }
      const std::optional<std::uint64_t> old_k =
          k < first ? std::optional<std::uint64_t>(k)
          : splice.join && k > splice.join->page ? std::optional<std::uint64_t>(k - splice.join->page + splice.join->old_page)
                                                 : std::nullopt;
      if (old_k) {
        // A page that is not kept in the previous layout is drawn when it is asked for.
        if (const Drawing* d = old_drawing(*old_k)) l.drawn.emplace(k, *d);
        continue;
      }
      if (auto fills = spliced_drawing(k)) {
        l.drawn.emplace(k, std::make_shared<const std::vector<dz::Fill>>(std::move(*fills)));
      }
    }
  }

  // The pages taken over keep their hashes, and so their rasters.
  void keep_hashes() {
    if (!was) return;
    for (const auto& [k, h] : was->hashes) {
      if (k < first) l.hashes.emplace(k, h);
      else if (splice.join && k > splice.join->old_page) l.hashes.emplace(k - splice.join->old_page + splice.join->page, h);
    }
  }
};

// Lays the edited document out again from the page the edit reaches, taking the pages before it
// and, where the flow comes back to where it was, those after it from the previous layout `was`.
// Keeps the drawing of the pages within `around` of `focus` and of the pages `also`.
void repaginate(Layout& l, Layout* was, dz::ParaMemo& memo, std::uint64_t focus,
                std::uint64_t around, std::span<const std::uint64_t> also) {
  Relayout r{l, was, kept_pages(focus, around, also), {}, {}, 0, false, {}};
  std::vector<dz::ClusterBox> made = std::move(l.boxes_made);
  r.paginate(memo, made);
  if (!r.splice.resumed) r.was = nullptr;
  l.page_count = std::max<std::uint64_t>(r.splice.pages, 1);
  r.place_boxes(made);
  r.draw_kept();
  r.keep_hashes();
}

// The hash of page `index`: known, or made from its drawing when the page is in the kept window.
std::optional<std::uint64_t> page_hash(Layout& l, std::uint64_t index) {
  if (auto known = l.hashes.find(index); known != l.hashes.end()) return known->second;
  auto it = l.drawn.find(index);
  if (it == l.drawn.end()) return std::nullopt;
  const std::uint64_t h = hash_page(*it->second, l.geom.page_w, l.geom.page_h);
  l.hashes[index] = h;
  return h;
}

void fail(DocState& s, std::string_view why) {
  s.meta = "{\"error\":";
  zaza::base::append_json_str(s.meta, why);
  s.meta += '}';
}

// The document of `package`, loaded or kept from the last render.
zaza::base::Result<std::shared_ptr<const docx::LoadedDoc>> loaded_doc(DocState& s,
                                                                      std::span<const std::uint8_t> package) {
  const std::uint64_t fonts = dz::fonts_version();
  if (s.loaded && s.loaded->fonts_version == fonts && std::equal(s.loaded->package.begin(), s.loaded->package.end(), package.begin(), package.end())) {
    return s.loaded->doc;
  }
  s.loaded.reset();
  if (!zaza::zip::looks_like_zip(package)) return zaza::base::err("not a DOCX package");
  if (auto why = docx::package_damage(package)) return zaza::base::errf("damaged package: {}", *why);
  auto doc = std::make_shared<const docx::LoadedDoc>(docx::load_doc(package, docx::kModeBody));
  // Without its main part a package would show as an empty page.
  if (doc->doc_xml.empty()) {
    return zaza::base::err((doc->cuts & (dz::limits::kCutPartSize | dz::limits::kCutUnreadable)) != 0
                               ? "the main document part cannot be read"
                               : "not a DOCX package: no main document part");
  }
  s.loaded = Loaded{std::vector<std::uint8_t>(package.begin(), package.end()), fonts, doc};
  return doc;
}

zaza::base::Result<Layout> lay_out(DocState& s, std::span<const std::uint8_t> package, std::string_view ops,
                                   std::uint32_t mode, std::uint32_t width, std::uint64_t focus,
                                   std::span<const std::uint64_t> also_drawn) {
  auto loaded = loaded_doc(s, package);
  if (!loaded) return loaded.take_error();
  Layout l;
  l.doc = std::move(*loaded);
  l.ops = ops;
  l.mode = mode;
  l.width = width;
  const docx::LoadedDoc& doc = *l.doc;
  if (auto st = check_page_size(doc.geom); !st) return zaza::base::err(st.error());
  dz::limits::ReadBudget budget;
  budget.cuts = doc.cuts;
  const dz::limits::BudgetScope scope(budget);
  l.parts = docx::doc_parts(doc);
  l.geom = doc.geom;
  apply_view_geom(l, mode, width);
  if (auto st = check_page_size(l.geom); !st) return zaza::base::err(st.error());
  // Typing adds ops at the end of the list: the previous layout's body, which nothing needs once
  // this layout is made, takes only the added ops instead of a copy of the whole body taking them
  // all. The body of a view that changes it is made afresh.
  Layout* was = s.layout && s.layout->body ? &*s.layout : nullptr;
  const bool same_body = was && was->doc == l.doc && was->mode == mode && was->width == width &&
                         !view_changes_body(mode) && !zaza::base::env_set("ZAZA_WHOLE_LAYOUT");
  const bool extends = same_body && ops.starts_with(was->ops) && (was->ops.empty() || was->ops.back() == '\n');
  // The page derives its list afresh: a letter grows one op inside it rather than adding one at
  // its end. While the list splits, joins and changes tables as the last one did, only the
  // paragraphs whose ops differ are made again.
  std::unique_ptr<std::vector<dz::Block>> taken = same_body ? std::move(was->body) : nullptr;
  if (dz::BodyEdit edit; taken && docx::reapply_ops_tsv(*taken, was->keep, ops, edit)) {
    l.body = std::move(taken);
    l.keep = std::move(was->keep);
    l.edit.emplace(std::move(edit));
  } else if (taken && extends) {
    l.body = std::move(taken);
    l.keep = std::move(was->keep);
    l.edit.emplace();
    docx::apply_ops_tsv(*l.body, ops.substr(was->ops.size()), *l.edit);
    docx::keep_after_append(l.keep, ops.substr(was->ops.size()));
  } else {
    if (taken) was->body = std::move(taken);
    l.body = std::make_unique<std::vector<dz::Block>>(doc.body);
    // What the next list takes up is kept only for a view that leaves the body as replayed.
    if (!view_changes_body(mode)) docx::apply_ops_tsv(*l.body, ops, l.keep);
    else if (!ops.empty()) docx::apply_ops_tsv(*l.body, ops);
    apply_view_body(*l.body, mode);
  }
  l.parts.body = l.body.get();
  // The boxes of the layout before last lend their storage, already grown to a layout's size.
  l.boxes_made = std::move(s.spare_boxes);
  // The two lists take turns: the larger one is taken, so that an edit making many boxes (an
  // Enter that moves a hundred pages) grows one list once rather than each in turn.
  if (was && was->boxes_made.capacity() > l.boxes_made.capacity()) std::swap(l.boxes_made, was->boxes_made);
  repaginate(l, was, s.memo, focus, kKeepAroundEdit, also_drawn);
  return l;
}

// Whether the op text `now` differs from `was` only in lines that insert or delete text. Such
// edits move boxes on every page whose drawing they change, so the boxes alone tell the changed
// pages.
bool text_edits_only(std::string_view was, std::string_view now) {
  std::size_t head = 0;
  while (head < was.size() && head < now.size() && was[head] == now[head]) ++head;
  std::size_t tail = 0;
  while (tail < was.size() - head && tail < now.size() - head &&
         was[was.size() - 1 - tail] == now[now.size() - 1 - tail]) {
    ++tail;
  }
  // Out to whole lines on both sides.
  while (head > 0 && was[head - 1] != '\n') --head;
  auto lines_are_text_edits = [head, tail](std::string_view ops) {
    std::size_t end = ops.size() - tail;
    while (end > head && end < ops.size() && ops[end - 1] != '\n') ++end;
    for (std::size_t at = head; at < end;) {
      const std::string_view line = ops.substr(at, std::min(ops.find('\n', at), end) - at);
      if (!line.starts_with("ins\t") && !line.starts_with("del\t")) return false;
      at += line.size() + 1;
    }
    return true;
  };
  return lines_are_text_edits(was) && lines_are_text_edits(now);
}

// Whether `b` holds the boxes of `a`, their paragraph numbers moved by `dpara` (wrapping, as the
// numbers do).
bool same_boxes(std::span<const dz::ClusterBox> a, std::span<const dz::ClusterBox> b, std::int64_t dpara = 0) {
  if (a.size() != b.size()) return false;
  const auto shift = static_cast<std::uint64_t>(dpara);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const dz::ClusterBox& x = a[i];
    const dz::ClusterBox& y = b[i];
    if (x.text != y.text || y.para != x.para + shift || x.ch != y.ch || x.len != y.len || x.x != y.x || x.y != y.y ||
        x.w != y.w || x.h != y.h) {
      return false;
    }
  }
  return true;
}

// The same for two pages' lists, each read as it stands: a list shared with the same move noted
// holds the same boxes without a look at them.
bool same_boxes(const PageBoxes& a, const PageBoxes& b, std::int64_t dpara = 0) {
  if (a.size() != b.size()) return false;
  // b's boxes as made hold a's as made, their paragraph numbers moved by this much.
  const std::uint64_t shift = a.dpara + static_cast<std::uint64_t>(dpara) - b.dpara;
  if (a.list == b.list) return shift == 0 || a.size() == 0;
  return same_boxes(*a.list, *b.list, static_cast<std::int64_t>(shift));
}

Drawing drawing_of(DocState& s, std::uint64_t index) {
  Layout& l = *s.layout;
  auto it = l.drawn.find(index);
  if (it == l.drawn.end()) {
    // Laid out whole again, with a new trail: the trail tells the next edit which pages it may
    // take the drawing of. Kept as it was, it would still say the page is not drawn, and every
    // letter typed on the page would lay the whole document out again to draw it.
    repaginate(l, nullptr, s.memo, index, kKeepAround, {});
    it = l.drawn.find(index);
    if (it == l.drawn.end()) return nullptr;
  }
  return it->second;
}

Raster* cached(DocState& s, std::uint64_t key, std::uint32_t scale_milli) {
  for (Raster& r : s.cache) {
    if (r.key == key && r.scale == scale_milli) {
      r.used = ++s.tick;
      return &r;
    }
  }
  return nullptr;
}

// Adds a raster to the cache (the least recently used ones leave beyond the count or the bytes).
const Raster* keep(DocState& s, Raster r) {
  if (s.cache.size() >= kCacheMax) {
    auto oldest = std::min_element(s.cache.begin(), s.cache.end(),
                                   [](const Raster& a, const Raster& b) { return a.used < b.used; });
    s.cache.erase(oldest);
  }
  r.used = ++s.tick;
  s.cache.push_back(std::move(r));
  auto bytes = [&s] {
    std::uint64_t n = 0;
    for (const Raster& r : s.cache) n += r.rgba.size();
    return n;
  };
  while (s.cache.size() > 1 && bytes() > kCacheBytes) {
    auto oldest = std::min_element(s.cache.begin(), s.cache.end() - 1,
                                   [](const Raster& a, const Raster& b) { return a.used < b.used; });
    s.cache.erase(oldest);
  }
  return &s.cache.back();
}

void note_shown(DocState& s, std::uint64_t index) {
  std::erase(s.shown, index);
  s.shown.push_back(index);
  if (s.shown.size() > kShownMax) s.shown.erase(s.shown.begin());
}

const Raster* prepare(DocState& s, std::uint64_t index, std::uint32_t scale_milli) {
  if (!s.layout || index >= s.layout->page_count) return nullptr;
  if (scale_milli < kMinScale || scale_milli > kMaxScale) return nullptr;
  note_shown(s, index);
  // A page of this layout asked for before, or in the kept window, needs no drawing to be found
  // in the cache.
  if (auto known = page_hash(*s.layout, index)) {
    if (Raster* r = cached(s, *known, scale_milli)) return r;
  }
  const Drawing fills = drawing_of(s, index);
  if (!fills) return nullptr;
  s.focus = index;
  const dz::PageGeom& g = s.layout->geom;
  const std::uint64_t key = *page_hash(*s.layout, index);
  if (Raster* r = cached(s, key, scale_milli)) return r;
  const std::uint32_t w = scaled_side(g.page_w, scale_milli), h = scaled_side(g.page_h, scale_milli);
  auto px = scale_milli == 1000 ? dz::rasterize(*fills, w, h)
                                : dz::rasterize(dz::scaled_fills(*fills, static_cast<float>(scale_milli) / 1000.0f), w, h);
  if (!px) return nullptr;
  return keep(s, Raster{key, scale_milli, w, h, std::move(*px), 0, fills});
}

bool same_segs(const std::vector<dz::Seg>& x, const std::vector<dz::Seg>& y) {
  return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                    [](const dz::Seg& u, const dz::Seg& v) { return u.kind == v.kind && u.pts == v.pts; });
}

bool same_fill(const dz::Fill& a, const dz::Fill& b) {
  auto same_lazy = [](const dz::LazyGlyphs* x, const dz::LazyGlyphs* y) {
    if (x == y) return true;
    return x && y && x->moves == y->moves && x->move_dy == y->move_dy && x->outlines == y->outlines &&
           x->runs == y->runs && x->outline_of == y->outline_of && x->ox == y->ox;
  };
  return a.box_x == b.box_x && a.box_y == b.box_y && a.box_w == b.box_w && a.box_h == b.box_h &&
         a.color == b.color && a.stroke == b.stroke && a.even_odd == b.even_odd && a.is_rule == b.is_rule &&
         a.img_w == b.img_w && a.img_h == b.img_h && a.image == b.image && same_segs(a.segs, b.segs) &&
         same_lazy(a.lazy.get(), b.lazy.get());
}

// The rule fills of a drawing as the rasteriser paints them at `scale`: snapped to whole rows and
// de-duplicated against the page's rules before them, by fill index (other fills: none).
std::vector<std::optional<std::vector<dz::Seg>>> painted_rules(const std::vector<dz::Fill>& fills, float scale) {
  std::vector<std::optional<std::vector<dz::Seg>>> out(fills.size());
  const dz::PaintSwitches switches = dz::PaintSwitches::from_env();
  if (!switches.snap) return out;
  dz::RuleBands bands;
  std::vector<dz::Seg> scratch;
  for (std::size_t i = 0; i < fills.size(); ++i) {
    if (!fills[i].is_rule) continue;
    // Scaled as the band's painter scales the page (at 1 it takes the fills as they are).
    const dz::Fill f = scale == 1.0f ? fills[i] : dz::scaled_fills({fills[i]}, scale).front();
    const std::vector<dz::Seg>& segs = dz::full_segs(f, scratch);
    if (!segs.empty()) out[i] = dz::snap_rule(segs, bands, switches.dedup);
  }
  return out;
}

// Rules met between the changed fills are compared one by one, in order, by what they paint;
// beyond this many pairs every one of them counts as changed.
constexpr std::size_t kRulePairsMax = 1 << 14;

bool same_seg(const dz::Seg& u, const dz::Seg& v) { return u.kind == v.kind && u.pts == v.pts; }

// Two outlines that paint with the same colour and rule, split where they stop having whole
// contours in common: [0, head) and the last `tail` segments are the same contours in both (each
// begins at a move), the rest lies between. A glyph fill holds a whole paragraph's lines, so a
// letter changes a few contours of one line; a row that none of the differing contours reaches
// is crossed by the same edges, in the same order, in both and gets the same pixels. Nothing
// when that does not hold: an outline not begun by a move, or no curve in the common contours
// (a path of straight edges alone may be rasterised another way than one with curves), or a
// point not finite in either (such an outline paints nothing at all, its common contours neither).
struct OutlineSplit {
  std::size_t head = 0, tail = 0;
};
std::optional<OutlineSplit> split_outlines(const std::vector<dz::Seg>& a, const std::vector<dz::Seg>& b) {
  if (a.empty() || b.empty() || a.front().kind != 0 || b.front().kind != 0) return std::nullopt;
  const auto finite = [](const std::vector<dz::Seg>& o) {
    return std::all_of(o.begin(), o.end(), [](const dz::Seg& seg) {
      const auto end = seg.pts.begin() + 2 * dz::seg_points(seg.kind);
      return std::all_of(seg.pts.begin(), end, [](float v) { return std::isfinite(v); });
    });
  };
  if (!finite(a) || !finite(b)) return std::nullopt;
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t same = 0;
  while (same < n && same_seg(a[same], b[same])) ++same;
  // Back to the last contour start at or before the first difference that begins a contour in both.
  std::size_t head = same;
  while (head > 0 && !(head < a.size() && head < b.size() && a[head].kind == 0 && b[head].kind == 0) &&
         !(head == a.size() && head == b.size())) {
    --head;
  }
  std::size_t end = 0;
  while (end < n - head && same_seg(a[a.size() - 1 - end], b[b.size() - 1 - end])) ++end;
  // Forward to a contour start, so that the common tail is whole contours.
  std::size_t tail = end;
  while (tail > 0 && a[a.size() - tail].kind != 0) --tail;
  const auto curved = [](auto from, auto to) {
    return std::any_of(from, to, [](const dz::Seg& s) { return s.kind == 2 || s.kind == 3; });
  };
  if (!curved(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(head)) &&
      !curved(a.end() - static_cast<std::ptrdiff_t>(tail), a.end())) {
    return std::nullopt;
  }
  return OutlineSplit{head, tail};
}

// Whether two fills paint alike but for their outlines (filled, no picture, not a rule).
bool paints_like(const dz::Fill& a, const dz::Fill& b) {
  return !a.is_rule && !b.is_rule && !a.image && !b.image && a.stroke <= 0 && b.stroke <= 0 &&
         a.color == b.color && a.even_odd == b.even_odd;
}

// The rows [first, last) of a raster at `scale` whose pixels differ between two drawings of a
// page: those reached by the fills between the fills the two have in common at their start and
// at their end, less the rules among them that paint the same in both (in the same order), and by
// the rules after them that paint otherwise (a rule moved or gone lets a later one repeat its
// band, or takes it). Nothing when a picture is among those fills.
std::optional<std::pair<std::uint32_t, std::uint32_t>> changed_rows(const std::vector<dz::Fill>& was,
                                                                    const std::vector<dz::Fill>& now, float scale,
                                                                    std::uint32_t height) {
  std::size_t head = 0;
  while (head < was.size() && head < now.size() && same_fill(was[head], now[head])) ++head;
  std::size_t tail = 0;
  while (tail < was.size() - head && tail < now.size() - head &&
         same_fill(was[was.size() - 1 - tail], now[now.size() - 1 - tail])) {
    ++tail;
  }
  // Rows in raster units.
  double top = INFINITY, bottom = -INFINITY;
  std::vector<dz::Seg> scratch;
  auto reach_segs = [&](std::span<const dz::Seg> segs, double pad, double by) {
    for (const dz::Seg& seg : segs) {
      for (int k = 0; k < dz::seg_points(seg.kind); ++k) {
        const float y = seg.pts[static_cast<std::size_t>(2 * k + 1)];
        top = std::min(top, (static_cast<double>(y) - pad) * by);
        bottom = std::max(bottom, (static_cast<double>(y) + pad) * by);
      }
    }
  };
  const auto any_rule = [](const std::vector<dz::Fill>& fills, std::size_t from) {
    return std::any_of(fills.begin() + static_cast<std::ptrdiff_t>(from), fills.end(),
                       [](const dz::Fill& f) { return f.is_rule; });
  };
  using Painted = std::vector<std::optional<std::vector<dz::Seg>>>;
  Painted was_rules, now_rules;
  if (any_rule(was, head) || any_rule(now, head)) {
    was_rules = painted_rules(was, scale);
    now_rules = painted_rules(now, scale);
  }
  // A rule as painted (snapped, at the raster's scale), or as laid out when rules are not snapped.
  auto reach_rule = [&](const dz::Fill& f, const Painted& rules, std::size_t i) {
    if (rules.empty() || !rules[i]) {
      reach_segs(dz::full_segs(f, scratch), f.stroke > 0 ? f.stroke : 0, scale);
    } else {
      reach_segs(*rules[i], f.stroke > 0 ? static_cast<double>(f.stroke) * scale : 0, 1.0);
    }
  };
  auto paints_same = [&](std::size_t i, std::size_t j) {
    if (!same_fill(was[i], now[j])) return false;
    const bool a = !was_rules.empty() && was_rules[i], b = !now_rules.empty() && now_rules[j];
    return a == b && (!a || same_segs(*was_rules[i], *now_rules[j]));
  };
  const std::size_t was_end = was.size() - tail, now_end = now.size() - tail;
  for (std::size_t i = head; i < was_end; ++i) {
    if (was[i].image) return std::nullopt;
  }
  for (std::size_t i = head; i < now_end; ++i) {
    if (now[i].image) return std::nullopt;
  }
  // Fills that stand in the same place of both lists and paint alike reach only the rows of the
  // contours they do not share.
  std::vector<bool> paired(was_end - head);
  if (was_end - head == now_end - head) {
    std::vector<dz::Seg> other;
    for (std::size_t i = head; i < was_end; ++i) {
      if (!paints_like(was[i], now[i])) continue;
      const std::vector<dz::Seg>& a = dz::full_segs(was[i], scratch);
      const std::vector<dz::Seg>& b = dz::full_segs(now[i], other);
      const auto split = split_outlines(a, b);
      if (!split) continue;
      paired[i - head] = true;
      reach_segs(std::span(a).subspan(split->head, a.size() - split->head - split->tail), 0, scale);
      reach_segs(std::span(b).subspan(split->head, b.size() - split->head - split->tail), 0, scale);
    }
  }
  std::vector<std::size_t> was_mid, now_mid;  // the rules between the common fills
  for (std::size_t i = head; i < was_end; ++i) {
    if (was[i].is_rule) was_mid.push_back(i);
    else if (!paired[i - head]) reach_segs(dz::full_segs(was[i], scratch), was[i].stroke > 0 ? was[i].stroke : 0, scale);
  }
  for (std::size_t i = head; i < now_end; ++i) {
    if (now[i].is_rule) now_mid.push_back(i);
    else if (was_end - head != now_end - head || !paired[i - head]) {
      reach_segs(dz::full_segs(now[i], scratch), now[i].stroke > 0 ? now[i].stroke : 0, scale);
    }
  }
  // The longest run of rules, in order, that paint the same in both: those paint the same
  // pixels in the same order among the other fills; the rest reach their rows.
  std::vector<bool> was_kept(was_mid.size()), now_kept(now_mid.size());
  if (!was_mid.empty() && !now_mid.empty() && was_mid.size() * now_mid.size() <= kRulePairsMax) {
    const std::size_t n = was_mid.size(), m = now_mid.size();
    std::vector<std::uint32_t> len((n + 1) * (m + 1), 0);
    auto at = [&](std::size_t a, std::size_t b) -> std::uint32_t& { return len[a * (m + 1) + b]; };
    for (std::size_t a = n; a-- > 0;) {
      for (std::size_t b = m; b-- > 0;) {
        at(a, b) = paints_same(was_mid[a], now_mid[b]) ? at(a + 1, b + 1) + 1 : std::max(at(a + 1, b), at(a, b + 1));
      }
    }
    for (std::size_t a = 0, b = 0; a < n && b < m;) {
      if (paints_same(was_mid[a], now_mid[b]) && at(a, b) == at(a + 1, b + 1) + 1) {
        was_kept[a++] = now_kept[b++] = true;
      } else if (at(a + 1, b) >= at(a, b + 1)) {
        ++a;
      } else {
        ++b;
      }
    }
  }
  for (std::size_t a = 0; a < was_mid.size(); ++a) {
    if (!was_kept[a]) reach_rule(was[was_mid[a]], was_rules, was_mid[a]);
  }
  for (std::size_t b = 0; b < now_mid.size(); ++b) {
    if (!now_kept[b]) reach_rule(now[now_mid[b]], now_rules, now_mid[b]);
  }
  // The common rules at the end paint as before unless a rule before them changed what they repeat.
  for (std::size_t k = 0; k < tail && !was_rules.empty(); ++k) {
    const std::size_t i = was.size() - 1 - k, j = now.size() - 1 - k;
    if (!was[i].is_rule || paints_same(i, j)) continue;
    reach_rule(was[i], was_rules, i);
    reach_rule(now[j], now_rules, j);
  }
  if (top > bottom) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
  // Two rows more on each side for the smoothing of edges.
  const double first = std::max(0.0, std::floor(top) - 2);
  const double last = std::min(static_cast<double>(height), std::ceil(bottom) + 2);
  if (!(first < last)) return std::pair<std::uint32_t, std::uint32_t>{0, 0};
  return std::pair{static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(last)};
}

// The fills that may paint rows [first, last) of a raster at `scale`, scaled as scaled_fills
// scales them, in page order: every rule (each is de-duplicated against the rules before it) and
// picture, and the other fills whose outline comes within a few rows of them. The painter leaves
// out the others anyway; a letter's band need not scale the whole page's outlines first. A filled
// outline that runs on beyond those rows keeps the contours that come near them (a glyph fill
// holds a paragraph's lines, the band is a line or two): the rows get the same edges in the same
// order. It is kept whole unless those contours have a curve, as the common ones of a page's
// glyphs do (an outline of straight edges alone may be rasterised another way).
std::vector<dz::Fill> band_fills(const std::vector<dz::Fill>& fills, float scale, std::uint32_t first,
                                 std::uint32_t last) {
  constexpr double kPad = 4.0;
  const auto near = [&](double lo, double hi, double pad) {
    return hi * scale + pad >= first && lo * scale - pad <= last;
  };
  const auto within = [&](double lo, double hi) { return lo * scale - kPad >= first && hi * scale + kPad <= last; };
  // The outline's rows in page units; false when a point is not finite.
  const auto extent = [](std::span<const dz::Seg> segs, float& lo, float& hi) {
    lo = INFINITY;
    hi = -INFINITY;
    for (const dz::Seg& seg : segs) {
      for (int k = 0; k < dz::seg_points(seg.kind); ++k) {
        const float y = seg.pts[static_cast<std::size_t>(2 * k + 1)];
        if (!std::isfinite(y) || !std::isfinite(seg.pts[static_cast<std::size_t>(2 * k)])) return false;
        lo = std::min(lo, y);
        hi = std::max(hi, y);
      }
    }
    return true;
  };
  std::vector<dz::Fill> out;
  for (const dz::Fill& f : fills) {
    const bool always = f.is_rule || f.image || f.lazy;
    if (!always && f.segs.empty()) continue;
    float lo = 0, hi = 0;
    // Begun at the origin, or a point not finite: kept as it is.
    const bool plain = !always && f.segs.front().kind == 0 && extent(f.segs, lo, hi);
    const double pad = kPad + (f.stroke > 0 ? static_cast<double>(f.stroke) * scale : 0.0);
    if (plain && !near(lo, hi, pad)) continue;
    dz::Fill g;
    if (plain && f.stroke <= 0 && !within(lo, hi)) {
      bool curved = false;
      for (std::size_t at = 0; at < f.segs.size();) {
        std::size_t end = at + 1;
        while (end < f.segs.size() && f.segs[end].kind != 0) ++end;
        const std::span<const dz::Seg> contour = std::span(f.segs).subspan(at, end - at);
        float clo = 0, chi = 0;
        if (extent(contour, clo, chi) && near(clo, chi, kPad)) {
          curved = curved || std::any_of(contour.begin(), contour.end(), [](const dz::Seg& sg) { return sg.kind == 2 || sg.kind == 3; });
          g.segs.insert(g.segs.end(), contour.begin(), contour.end());
        }
        at = end;
      }
      if (!curved) g.segs = f.segs;
    } else {
      g.segs = f.segs;
    }
    // What the painter reads, field by field: the glyph records and their text, which only hit
    // tests read, are not copied for a band.
    g.image = f.image;
    g.img_w = f.img_w;
    g.img_h = f.img_h;
    g.box_x = f.box_x;
    g.box_y = f.box_y;
    g.box_w = f.box_w;
    g.box_h = f.box_h;
    g.color = f.color;
    g.stroke = f.stroke;
    g.even_odd = f.even_odd;
    g.is_rule = f.is_rule;
    g.lazy = f.lazy;
    // Scaled, the outlines a fill holds back are left out, as the whole page's paint leaves them.
    if (scale != 1.0f) dz::scale_fill(g, scale);
    out.push_back(std::move(g));
  }
  return out;
}

// Paints rows [first, last) of a raster from a drawing of its page, in place.
bool paint_rows(Raster& r, const std::vector<dz::Fill>& fills, std::uint32_t first, std::uint32_t last) {
  const std::size_t row_bytes = std::size_t{r.w} * 4;
  const std::span<std::uint8_t> band = std::span(r.rgba).subspan(first * row_bytes, (last - first) * row_bytes);
  return dz::rasterize_rows(band_fills(fills, static_cast<float>(r.scale) / 1000.0f, first, last), r.w, first,
                            last - first, band);
}

// The rows a band left for later painted into its raster: the span [from, to) they cover, or
// nothing when none were left. A raster they cannot be painted into leaves the cache, also when
// painting throws (every caller's own handling then meets a cache without it), so that it is
// never handed out part painted.
std::optional<std::pair<std::uint32_t, std::uint32_t>> finish_rest(DocState& s) {
  if (s.rest.empty()) return std::nullopt;
  const auto rows = std::exchange(s.rest, {});
  Raster* r = cached(s, s.rest_key, s.rest_scale);
  if (!r || !r->drawing) return std::nullopt;
  const auto drop = [&s, key = s.rest_key, scale = s.rest_scale] {
    std::erase_if(s.cache, [&](const Raster& k) { return k.key == key && k.scale == scale; });
  };
  for (const auto& [first, last] : rows) {
    bool painted = false;
    try {
      painted = paint_rows(*r, *r->drawing, first, last);
    } catch (const std::bad_alloc&) {
      drop();
      throw;
    }
    if (!painted) {
      drop();
      return std::nullopt;
    }
  }
  return std::pair{rows.front().first, rows.back().second};
}

// Page `index` for a page that shows the raster `base`: nothing when the page is unchanged, the
// rows that changed when they can be painted on their own, else the whole raster. With rows
// [seen_from, seen_to) of the raster given (those on screen), a band reaching well beyond them
// paints only its rows among them now and leaves the others to finish_rest.
bool prepare_band(DocState& s, std::uint64_t index, std::uint32_t scale_milli, std::uint64_t base,
                  std::uint32_t seen_from = 0, std::uint32_t seen_to = 0) {
  finish_rest(s);
  s.out = nullptr;
  if (!s.layout || index >= s.layout->page_count) return false;
  if (scale_milli < kMinScale || scale_milli > kMaxScale) return false;
  auto whole = [&s, index, scale_milli] {
    s.out = prepare(s, index, scale_milli);
    s.out_y = 0;
    s.out_rows = s.out ? s.out->h : 0;
    return s.out != nullptr;
  };
  note_shown(s, index);
  const Drawing now = drawing_of(s, index);
  if (!now) return false;
  s.focus = index;
  const std::uint64_t key = *page_hash(*s.layout, index);
  if (const Raster* same = cached(s, key, scale_milli)) {
    s.out = same;
    s.out_y = 0;
    s.out_rows = key == base ? 0 : same->h;
    return true;
  }
  Raster* was = cached(s, base, scale_milli);
  if (!was || !was->drawing) return whole();
  const auto rows = changed_rows(*was->drawing, *now, static_cast<float>(scale_milli) / 1000.0f, was->h);
  // However many rows changed, a band costs less than the page: it paints only the fills that
  // reach it, on a kept canvas, straight into the kept raster, and only its rows go out.
  if (!rows) return whole();
  // The rows on screen first when the band reaches well beyond them (a wrapped line moves the
  // rest of its page); empty when none of its rows are on screen.
  std::uint32_t now_first = rows->first, now_last = rows->second;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> later;
  if (seen_to > seen_from) {
    now_first = std::min(rows->second, std::max(rows->first, seen_from));
    now_last = std::max(now_first, std::min(rows->second, seen_to));
    if (now_first > rows->first) later.emplace_back(rows->first, now_first);
    if (rows->second > now_last) later.emplace_back(now_last, rows->second);
    std::uint32_t left = 0;
    for (const auto& [a, b] : later) left += b - a;
    if (left < kRestRowsMin) {
      now_first = rows->first;
      now_last = rows->second;
      later.clear();
    }
  }
  // The band is painted straight into the page's raster (left as it was when it cannot be), which
  // then replaces the one it was made from.
  if (now_last > now_first && !paint_rows(*was, *now, now_first, now_last)) return whole();
  Raster next{key, scale_milli, was->w, was->h, std::move(was->rgba), 0, now};
  std::erase_if(s.cache, [&](const Raster& r) { return r.key == base && r.scale == scale_milli; });
  s.out = keep(s, std::move(next));
  s.out_y = now_first;
  s.out_rows = now_last - now_first;
  if (!later.empty()) {
    s.rest = std::move(later);
    s.rest_key = key;
    s.rest_scale = scale_milli;
  }
  return true;
}

// Which pages of a new layout the meta sends boxes for, and how they stand to those of the layout
// before it (`was`; none on the first render).
struct PageChanges {
  const Layout* was;
  Layout& next;
  // The reader is told against the layout before.
  bool told;
  std::uint64_t was_count;
  // Boxes go out for every page.
  bool full;
  const PageBoxes none = page_list({});
  std::vector<std::uint64_t> changed;  // ascending
  zaza::wasm::PageMove move{next.page_count, 0, 0};

  // Boxes go out for the pages whose boxes changed, or for all when the page size did, when the
  // page count did and the reader is not told against the layout before, or when the reader
  // asked for a whole meta (it may have lost what it kept).
  PageChanges(const Layout* before, Layout& now, bool told_before, bool asked_whole)
      : was(before), next(now), told(told_before), was_count(was ? was->page_count : 0),
        full(!was || asked_whole || (was_count != next.page_count && !told) || was->geom.page_w != next.geom.page_w ||
             was->geom.page_h != next.geom.page_h) {}

  // The boxes of page k in the layout before (none past its pages).
  const PageBoxes& was_boxes(std::uint64_t k) const {
    if (!next.boxes_taken) return k < was_count ? was->boxes[k] : none;
    const auto it = std::lower_bound(next.boxes_was.begin(), next.boxes_was.end(), k,
                                     [](const auto& e, std::uint64_t page) { return e.first < page; });
    return it != next.boxes_was.end() && it->first == k ? it->second : next.boxes[k];
  }

  // The page before of page k when the pages moved by `dpage`, when there is one.
  std::optional<std::uint64_t> page_before(std::uint64_t k, std::int64_t dpage) const {
    const auto old = static_cast<std::int64_t>(k) - dpage;
    if (old < 0 || old >= static_cast<std::int64_t>(was_count)) return std::nullopt;
    return static_cast<std::uint64_t>(old);
  }

  // How far the paragraph numbers moved, read off the last page with boxes, when it has a page
  // before.
  std::int64_t para_shift(std::int64_t dpage) const {
    for (std::uint64_t k = next.page_count; k-- > 0;) {
      const auto old = page_before(k, dpage);
      if (!old) break;
      const PageBoxes &now = next.boxes[k], &then = was_boxes(*old);
      if ((now.size() == 0) != (then.size() == 0)) break;
      if (now.size() == 0) continue;
      return static_cast<std::int64_t>(now.at(0, k).para - then.at(0, *old).para);
    }
    return 0;
  }

  // Where the layout met the pages before again after an Enter, a join or a page more or less,
  // the pages after that are the pages before moved by some pages and paragraphs: a told reader
  // moves the boxes it has instead of being sent them all. The move is read off the boxes, from
  // the last page back, so it holds exactly for the pages it covers.
  void find_move() {
    if (!told || full || next.boxes_taken || was->boxes.size() != was_count) return;
    const auto dpage = static_cast<std::int64_t>(next.page_count) - static_cast<std::int64_t>(was_count);
    const std::int64_t dpara = para_shift(dpage);
    if (dpage != 0 || dpara != 0) {
      for (std::uint64_t k = next.page_count; k-- > 0;) {
        const auto old = page_before(k, dpage);
        // A page's list holds that page's boxes only, so their page numbers move with the list.
        if (!old || !same_boxes(was_boxes(*old), next.boxes[k], dpara)) break;
        move.from = k;
      }
    }
    move.page = dpage;
    move.para = dpara;
  }

  // The pages before the move whose boxes differ.
  void changed_by_boxes() {
    if (full) return;
    if (next.boxes_taken) {
      // Only the lists replaced can differ.
      for (const auto& [k, list] : next.boxes_was) {
        if (!same_boxes(list, next.boxes[k])) changed.push_back(k);
      }
      return;
    }
    for (std::uint64_t k = 0; k < move.from; ++k) {
      if (k >= was_count || !same_boxes(was->boxes[k], next.boxes[k])) changed.push_back(k);
    }
  }

  // A page the view shows can look different with the same boxes (a colour, a shading, a
  // table's borders): its drawing tells. After edits of text alone, the boxes tell.
  void changed_by_drawing(std::span<const std::uint64_t> shown, bool text_only) {
    if (full) return;
    const bool boxes_tell = text_only && next.doc == was->doc;
    for (const std::uint64_t k : boxes_tell ? std::span<const std::uint64_t>() : shown) {
      if (k >= next.page_count || std::binary_search(changed.begin(), changed.end(), k)) continue;
      const auto then = was->hashes.find(k);
      const auto now = page_hash(next, k);
      if (then == was->hashes.end() || !now || *now != then->second) {
        changed.insert(std::upper_bound(changed.begin(), changed.end(), k), k);
      }
    }
  }

  // The move starts after the last changed page.
  void fit_move() {
    if (move.from >= next.page_count || changed.empty() || changed.back() < move.from) return;
    if (move.page != 0) {
      // The reader draws every page that moved to another place again.
      changed.erase(std::lower_bound(changed.begin(), changed.end(), move.from), changed.end());
      return;
    }
    // A page that stayed where it was but looks different is told as changed, with the pages
    // before it: the move starts after it.
    const std::uint64_t to = changed.back() + 1;
    for (std::uint64_t k = move.from; k < to; ++k) changed.push_back(k);
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    move.from = to;
  }

  // How far the paragraph number of the document's last box moved: the paragraphs an edit added
  // (an Enter) or took away (a join) before it, the move of most boxes after the edit.
  std::int64_t last_para_shift() const {
    auto last = [](const std::vector<PageBoxes>& pages, auto&& list) -> std::optional<std::uint64_t> {
      for (std::uint64_t k = pages.size(); k-- > 0;) {
        const PageBoxes& b = list(k);
        if (b.size() != 0) return b.list->back().para + b.dpara;
      }
      return std::nullopt;
    };
    const auto now = last(next.boxes, [&](std::uint64_t k) -> const PageBoxes& { return next.boxes[k]; });
    const auto then = last(next.boxes_taken ? next.boxes : was->boxes,
                           [&](std::uint64_t k) -> const PageBoxes& { return was_boxes(k); });
    return now && then ? static_cast<std::int64_t>(*now - *then) : 0;
  }

  // A box's move, of y in the meta's tenths and of the paragraph number, when `ok`. A plain
  // struct rather than an optional: asked for every box of the moved pages, an optional's result
  // stalled the loads that read it.
  struct BoxMove {
    std::int64_t dy10 = 0;
    std::uint64_t dpara = 0;
    bool ok = false;
  };
  // The move of y in tenths between the last pair of y values asked for: the boxes of a line
  // share their y, before and after, so most boxes ask for the pair the one before did.
  struct TenthsMove {
    std::uint32_t was = 0, now = 0;  // the bits of the two values
    std::int64_t dy10 = 0;
    bool known = false;
  };
  // The move of y from `was` to `now` in tenths (dpara left 0).
  static BoxMove tenths_move(float was, float now, TenthsMove& last) {
    // The engine module's C++ library has no std::bit_cast.
    std::uint32_t was_bits = 0, now_bits = 0;
    std::memcpy(&was_bits, &was, sizeof was);
    std::memcpy(&now_bits, &now, sizeof now);
    if (last.known && last.was == was_bits && last.now == now_bits) return {last.dy10, 0, true};
    const auto t0 = zaza::base::json_num1_tenths(static_cast<double>(was));
    const auto t1 = zaza::base::json_num1_tenths(static_cast<double>(now));
    if (!t0 || !t1) return {};
    last = {was_bits, now_bits, *t1 - *t0, true};
    return {last.dy10, 0, true};
  }
  // Whether the reader's box `o` (paragraph `po` as it stands), moved, is box `n` (paragraph
  // `pn`): the same text, offsets and sizes; gives the move, of y in the meta's tenths and of the
  // paragraph number, when the reader's sum on the tenths it has gives `n`'s y exactly.
  static BoxMove move_to(const dz::ClusterBox& o, std::uint64_t po, const dz::ClusterBox& n, std::uint64_t pn,
                         TenthsMove& last) {
    if (o.ch != n.ch || o.len != n.len || o.x != n.x || o.w != n.w || o.h != n.h || o.text != n.text) return {};
    BoxMove m = tenths_move(o.y, n.y, last);
    m.dpara = pn - po;
    return m;
  }

  // Page k's boxes told as runs of the boxes of the pages before (`copies`), when every one of
  // them is such a box moved: after an Enter whose page breaks move on for many pages, a page
  // holds the last lines of the page before and most of its own page before, a line lower, and
  // sending its boxes again was most of the meta. Each box is checked against the one it is
  // told by, so the runs hold however they are found. `dpage`: how far the page count moved;
  // `dpara`: how far the edit moved the paragraph numbers, where a run is looked for first.
  bool copied(std::uint64_t k, std::int64_t dpage, std::uint64_t dpara,
              std::vector<zaza::wasm::BoxCopy>& copies) const {
    const PageBoxes& now = next.boxes[k];
    if (now.size() == 0) return false;
    const std::size_t mark = copies.size();
    // The run being read: the page before `src`, at box `at`, with its moves.
    std::uint64_t src = 0;
    std::size_t at = 0;
    bool reading = false;
    std::int64_t dy10 = 0;
    std::uint64_t move_para = dpara;
    TenthsMove last;
    auto has = [&](std::uint64_t s) {
      return s < was_count && (next.boxes_taken || s < was->boxes.size());
    };
    // Starts a run at box i of the page before `s` for box `n`, when that box is `n` moved.
    auto start = [&](std::uint64_t s, std::size_t i, const dz::ClusterBox& n, std::uint64_t pn) {
      const PageBoxes& list = was_boxes(s);
      if (i >= list.size()) return false;
      const dz::ClusterBox& o = (*list.list)[i];
      const BoxMove m = move_to(o, o.para + list.dpara, n, pn, last);
      if (!m.ok) return false;
      src = s;
      at = i + 1;
      reading = true;
      dy10 = m.dy10;
      move_para = m.dpara;
      copies.push_back({k, s, i, 1, dy10, static_cast<std::int64_t>(move_para)});
      return true;
    };
    // Looks for box `n` near where page k stood before: among the boxes of its paragraph there,
    // moved as the run before, as the edit moved the paragraphs after it, or not at all (many
    // boxes look alike, a paragraph's corner mark and its first letters among them: the
    // paragraph moved as the runs around it is the likely one).
    auto find = [&](const dz::ClusterBox& n, std::uint64_t pn) {
      const std::int64_t centre = static_cast<std::int64_t>(k) - dpage;
      for (const std::int64_t s : {centre, centre - 1, centre + 1}) {
        if (s < 0 || !has(static_cast<std::uint64_t>(s))) continue;
        const PageBoxes& list = was_boxes(static_cast<std::uint64_t>(s));
        std::array<std::uint64_t, 3> moves{move_para, dpara, 0};
        for (std::size_t d = 0; d < moves.size(); ++d) {
          if (std::find(moves.begin(), moves.begin() + static_cast<std::ptrdiff_t>(d), moves[d]) !=
              moves.begin() + static_cast<std::ptrdiff_t>(d)) {
            continue;
          }
          // A page's boxes go by paragraph, but for a table row across pages (where this search
          // may find nothing): a binary search by hand, defined on any order.
          const std::uint64_t want = pn - moves[d] - list.dpara;
          const auto& boxes = *list.list;
          std::size_t lo = 0, hi = boxes.size();
          while (lo < hi) {
            const std::size_t mid = lo + (hi - lo) / 2;
            if (boxes[mid].para < want) lo = mid + 1;
            else hi = mid;
          }
          for (; lo < boxes.size() && boxes[lo].para == want; ++lo) {
            if (start(static_cast<std::uint64_t>(s), lo, n, pn)) return true;
          }
        }
      }
      return false;
    };
    for (std::size_t i = 0; i < now.size(); ++i) {
      const dz::ClusterBox& n = (*now.list)[i];
      const std::uint64_t pn = n.para + now.dpara;
      if (reading) {
        const PageBoxes& list = was_boxes(src);
        if (at < list.size()) {
          const dz::ClusterBox& o = (*list.list)[at];
          const BoxMove m = move_to(o, o.para + list.dpara, n, pn, last);
          if (m.ok && m.dy10 == dy10 && m.dpara == move_para) {
            ++copies.back().count;
            ++at;
            continue;
          }
          // The next line of the same run, moved by a tenth more or less (its y rounds apart).
          if (m.ok && start(src, at, n, pn)) continue;
        } else if (has(src + 1) && start(src + 1, 0, n, pn)) {
          continue;
        }
      }
      if (!find(n, pn)) {
        copies.resize(mark);
        return false;
      }
    }
    return true;
  }

  // The boxes that go out, page after page; for a told reader, a changed page's boxes between
  // those it starts and ends with as before, with the splice noted in `since`, or none when the
  // page is told as runs of the boxes before moved (noted in `since` too). Moved lists are
  // written out as they stand into `moved_out`.
  std::vector<std::span<const dz::ClusterBox>> boxes_out(zaza::wasm::MetaBase& since,
                                                         std::deque<std::vector<dz::ClusterBox>>& moved_out) const {
    std::vector<std::span<const dz::ClusterBox>> out;
    std::vector<dz::ClusterBox> was_scratch;
    const auto dpage = static_cast<std::int64_t>(next.page_count) - static_cast<std::int64_t>(was_count);
    const bool copying = told && !full && (next.boxes_taken || was->boxes.size() == was_count);
    const std::int64_t dpara = !copying ? 0 : move.from < next.page_count ? move.para : last_para_shift();
    for (std::uint64_t k = 0; k < next.page_count; ++k) {
      if (!full && !std::binary_search(changed.begin(), changed.end(), k)) continue;
      if (copying && copied(k, dpage, static_cast<std::uint64_t>(dpara), since.copies)) continue;
      const auto page = next.page_boxes(k, moved_out.emplace_back());
      std::size_t head = 0, tail = 0;
      if (told && !full) {
        // A letter moves a line or two, not the page.
        const auto then = Layout::boxes_at(was_boxes(k), k, was_scratch);
        const std::size_t common = std::min(then.size(), page.size());
        while (head < common && same_boxes(then.subspan(head, 1), page.subspan(head, 1))) ++head;
        while (tail < common - head &&
               same_boxes(then.subspan(then.size() - 1 - tail, 1), page.subspan(page.size() - 1 - tail, 1))) {
          ++tail;
        }
        since.splices.push_back({k, head, tail, then.size()});
      }
      out.push_back(page.subspan(head, page.size() - head - tail));
    }
    return out;
  }
};

// The meta of layout `next` into s.meta, told against the layout the reader has when it asked
// so (`meta_base`) and that one is the last described.
void write_meta(DocState& s, Layout& next, bool text_only, std::uint32_t meta_base, std::uint32_t meta_next) {
  const Layout* was = s.layout ? &*s.layout : nullptr;
  const bool told = meta_base != 0 && meta_base == s.meta_id && was && was->doc == next.doc;
  PageChanges c(was, next, told, meta_next != 0 && meta_base == 0);
  c.find_move();
  c.changed_by_boxes();
  c.changed_by_drawing(s.shown, text_only);
  c.fit_move();
  // A body made from the previous one (which it took) is told against it by its edit.
  zaza::wasm::MetaBase since{told && !next.edit ? was->body.get() : nullptr, told && next.edit ? &*next.edit : nullptr,
                             meta_base, {}, {}, c.move.from < next.page_count ? std::optional(c.move) : std::nullopt};
  std::deque<std::vector<dz::ClusterBox>> moved_out;
  const std::vector<std::span<const dz::ClusterBox>> out_boxes = c.boxes_out(since, moved_out);
  const std::vector<PageDim> dims(next.page_count, PageDim{next.geom.page_w, next.geom.page_h});
  zaza::wasm::render_meta(s.meta, *next.doc, *next.body, dims, out_boxes, c.full, c.changed, told ? &since : nullptr,
                          &s.meta_sums);
}

}  // namespace

std::uint8_t* doc_in_reserve(std::uint32_t len) { return S().doc_in.reserve(len); }

std::uint8_t* ops_in_reserve(std::uint32_t len) { return S().ops_in.reserve(len); }

void doc_set_view(std::uint32_t mode, std::uint32_t width) {
  S().mode = mode;
  S().width = width;
}

void doc_meta_since(std::uint32_t base, std::uint32_t id) {
  S().meta_base = base;
  S().meta_next = id;
}

std::uint32_t doc_render(std::uint32_t doc_len, std::uint32_t ops_len) {
  DocState& s = S();
  const std::uint32_t meta_base = std::exchange(s.meta_base, 0), meta_next = std::exchange(s.meta_next, 0);
  std::span<const std::uint8_t> package, ops;
  if (!s.doc_in.take(doc_len, package) || !s.ops_in.take(ops_len, ops)) {
    fail(s, "the document or op text is longer than its reserved buffer");
    return 0;
  }
  try {
    const std::string_view op_text(reinterpret_cast<const char*>(ops.data()), ops.size());
    // After edits of text alone, the boxes tell which pages changed; after any other edit, the
    // pages the view shows are drawn too, to compare.
    const bool text_only = s.layout && s.layout->mode == s.mode && s.layout->width == s.width &&
                           text_edits_only(s.layout->ops, op_text);
    auto next = lay_out(s, package, op_text, s.mode, s.width, s.focus,
                        text_only ? std::span<const std::uint64_t>() : std::span<const std::uint64_t>(s.shown));
    if (!next) {
      if (s.layout && (!s.layout->body || s.layout->boxes.size() != s.layout->page_count)) s.layout.reset();
      fail(s, next.error());
      return 0;
    }
    write_meta(s, *next, text_only, meta_base, meta_next);
    s.meta_id = meta_next;
    next->edit.reset();
    next->boxes_was.clear();
    if (s.layout) s.spare_boxes = std::move(s.layout->boxes_made);
    s.layout = std::move(*next);
    s.out = nullptr;
    return len32(s.layout->page_count);
  } catch (const std::bad_alloc&) {
    // A layout that gave its body or its boxes to the one that failed cannot be drawn or taken up
    // again.
    if (s.layout && (!s.layout->body || s.layout->boxes.size() != s.layout->page_count)) s.layout.reset();
    // The sums may be part way to the body that failed.
    s.meta_sums.valid = false;
    fail(s, "out of memory");
    return 0;
  }
}

const std::uint8_t* meta_ptr() { return addr(S().meta); }
std::uint32_t meta_len() { return len32(S().meta.size()); }

std::uint32_t page_prepare(std::uint32_t index, std::uint32_t scale_milli) {
  DocState& s = S();
  try {
    finish_rest(s);
    s.out = prepare(s, index, scale_milli);
    s.out_y = 0;
    s.out_rows = s.out ? s.out->h : 0;
  } catch (const std::bad_alloc&) {
    s.out = nullptr;
    s.cache.clear();
  }
  return s.out ? 1 : 0;
}

std::uint32_t page_prepare_band(std::uint32_t index, std::uint32_t scale_milli, std::uint64_t base) {
  DocState& s = S();
  try {
    if (!prepare_band(s, index, scale_milli, base)) s.out = nullptr;
  } catch (const std::bad_alloc&) {
    s.out = nullptr;
    s.cache.clear();
  }
  return s.out ? 1 : 0;
}

std::uint32_t page_prepare_band_seen(std::uint32_t index, std::uint32_t scale_milli, std::uint64_t base,
                                     std::uint32_t seen_from, std::uint32_t seen_to) {
  DocState& s = S();
  try {
    if (!prepare_band(s, index, scale_milli, base, seen_from, seen_to)) s.out = nullptr;
  } catch (const std::bad_alloc&) {
    s.out = nullptr;
    s.rest.clear();
    s.cache.clear();
  }
  return s.out ? 1 : 0;
}

std::uint32_t page_rest_rows() {
  std::uint32_t n = 0;
  for (const auto& [first, last] : S().rest) n += last - first;
  return n;
}

std::uint32_t page_finish_band() {
  DocState& s = S();
  const std::uint64_t key = s.rest_key;
  const std::uint32_t scale = s.rest_scale;
  try {
    const auto span = finish_rest(s);
    s.out = span ? cached(s, key, scale) : nullptr;
    if (s.out) {
      s.out_y = span->first;
      s.out_rows = span->second - span->first;
    }
  } catch (const std::bad_alloc&) {
    s.out = nullptr;
    s.rest.clear();
    s.cache.clear();
  }
  return s.out ? 1 : 0;
}

const std::uint8_t* page_out_ptr() {
  const DocState& s = S();
  return s.out ? addr(s.out->rgba) + static_cast<std::size_t>(s.out_y) * s.out->w * 4 : addr(std::string());
}
std::uint32_t page_out_len() { return S().out ? len32(static_cast<std::uint64_t>(S().out_rows) * S().out->w * 4) : 0; }
std::uint32_t page_out_w() { return S().out ? S().out->w : 0; }
std::uint32_t page_out_h() { return S().out ? S().out_rows : 0; }
std::uint32_t page_out_y() { return S().out ? S().out_y : 0; }
std::uint64_t page_out_key() { return S().out ? S().out->key : 0; }
std::uint32_t page_cache_count() { return len32(S().cache.size()); }
std::uint32_t page_cache_max() { return kCacheMax; }

void render_wasm(float scale) {
  DocState& s = S();
  s.single.clear();
  s.single_w = s.single_h = 0;
  s.single_hash = 0;
  if (!(scale > 0) || !std::isfinite(scale)) return;
  const double milli = std::round(static_cast<double>(scale) * 1000.0);
  if (milli < kMinScale || milli > kMaxScale) return;
  try {
    finish_rest(s);
    if (!s.layout) {
      // Nothing rendered yet: the document buffer as it stands, without ops.
      auto l = lay_out(s, s.doc_in.all(), {}, s.mode, s.width, 0, {});
      if (!l) return;
      s.layout = std::move(*l);
      s.meta_sums.valid = false;
    }
    const Raster* r = prepare(s, 0, static_cast<std::uint32_t>(milli));
    if (!r) return;
    s.single = r->rgba;
    s.single_w = r->w;
    s.single_h = r->h;
    s.single_hash = zaza::base::fnv1a64(std::span<const std::uint8_t>(s.single));
  } catch (const std::bad_alloc&) {
    s.single.clear();
  }
}

const std::uint8_t* out_ptr() { return addr(S().single); }
std::uint32_t out_len() { return len32(S().single.size()); }
std::uint32_t out_w() { return S().single_w; }
std::uint32_t out_h() { return S().single_h; }
std::uint64_t out_hash() { return S().single_hash; }
