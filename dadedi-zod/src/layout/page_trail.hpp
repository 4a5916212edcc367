// What a pagination records and hands on: where each body block was placed, the pages, the trail
// a later pagination of the same document resumes from, how its pages fit with the previous ones,
// and where hit boxes go as a pass makes them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

// Where one body block was placed.
struct BlockPlace {
  // Tables: the rows [from, to) this record places.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> rows;
  // A block broken across pages: per continuation page, (cut, shift): what lies below `cut` (in
  // first-page coordinates) is drawn moved down by `shift` on the next page.
  std::vector<std::pair<float, float>> windows;
  // A paragraph broken between columns: per window, its page and how far its part is moved
  // sideways (to its column). Empty when each window stands on the next page, in place.
  std::vector<std::pair<std::uint64_t, float>> window_places;
  std::vector<float> col_widths;  // tables: the column widths used
  std::uint64_t block = 0;        // index in the body
  std::uint64_t page = 0;         // page of the block (or of its first part)
  float x = 0;
  float width = 0;
  float y = 0;  // top of the block's layout box on its first page
};

using Pages = std::vector<std::vector<Fill>>;

// What pagination reads of a paragraph laid out alone at the body width, with no floating boxes
// or pictures beside it: kept so that the same paragraph at the same width is placed again from
// these numbers, and its hit boxes from those it had, rather than laid out again.
struct ParaFigures {
  float height = 0;
  // Its lines as a page break reads them, (baseline - ascent, baseline + descent); none when it
  // has no layout.
  std::vector<std::pair<float, float>> spans;
  float two_lines = 0;  // the bottom of its second line (first when it has one)
  std::uint64_t boxes = 0;  // the hit boxes it makes
  // Their y as laid out at the origin, before the page moves them: runs of (count, y).
  std::vector<std::pair<std::uint32_t, float>> box_ys;
};

// What pagination measured of a table flowed in the body at `width`: its column widths, the
// height of its header rows and that of each row laid out alone (NaN where none was measured).
// None of these depends on where the table stands, so the same table at the same width is flowed
// from them rather than measured again; where its rows break is worked out afresh each time.
struct TableFigures {
  float width = 0;
  std::vector<float> cols;
  float header = 0;
  std::vector<float> heights;
};

// Copies the previous layout's hit boxes [from, from + n), counted in the order its pass made
// them, to the end of `out`; false when it does not hold them all.
using OldBoxReader = std::function<bool(std::uint64_t from, std::uint64_t n, std::vector<ClusterBox>& out)>;

// What a pagination leaves behind so that the next one of the same document, after an edit, lays
// out only what the edit can change: the pass's state as it reached each body block. A document
// whose pages the end of the pass still changes (vertical alignment, line numbers, floating text
// boxes, page decorations, page-count or body page-number marks, column sections) leaves none.
struct PageTrail {
  struct Mark {
    std::uint64_t page = 0;   // the current page
    std::uint64_t fills = 0;  // fills on it so far
    std::uint64_t boxes = 0;  // hit boxes made so far
    std::uint64_t para = 0;   // paragraphs numbered so far
    float cursor = 0, page_top = 0, page_bottom = 0, pending = 0;
    std::uint32_t prev_hash = 0;
    bool prev_contextual = false;
    bool zones = false;  // the page holds floating pictures that text goes around
    // The page's drawing was kept (layout/page_keep.hpp): `fills` counts what it holds. A page
    // not kept holds none of the blocks laid out without their drawing.
    bool drawn = true;
    // The block's own figures, when it is a paragraph they hold for: the next pass places it
    // from them while it stays the same.
    std::shared_ptr<const ParaFigures> figures;
    // The same for a table.
    std::shared_ptr<const TableFigures> table;
    // The same place in the flow: what is laid out from here on comes out the same.
    bool same_flow(const Mark& o) const {
      return cursor == o.cursor && page_top == o.page_top && page_bottom == o.page_bottom &&
             pending == o.pending && prev_hash == o.prev_hash && prev_contextual == o.prev_contextual &&
             !zones && !o.zones;
    }
  };
  // How far the page, box and paragraph counts of the marks from block `from` on have moved
  // since they were made (added modulo 2^64, so a move back is a large number).
  struct Shift {
    std::size_t from = 0;
    std::uint64_t page = 0, boxes = 0, para = 0;
  };
  // One mark per body block; none: the layout cannot be resumed.
  std::size_t size() const { return marks_.size(); }
  bool empty() const { return marks_.empty(); }
  // The mark of block i, its counts moved by the shifts that reach it.
  Mark mark(std::size_t i) const;
  void clear();
  // The marks of a pass that laid out the whole body.
  void set(std::vector<Mark> marks);
  // A pass took up this trail at block `start` and laid out the rest of the body: `made` are
  // its marks from `start` on.
  void replace_from(std::size_t start, std::span<const Mark> made);
  // A pass took up this trail at block `start` and met it again at block start + made.size(),
  // which was block `was_at`. The marks from there on are these marks, moved by `by`; those of
  // them on page `old_page` (before the move) count `fills` fills there in place of `old_fills`,
  // and are drawn only if `drawn`.
  struct Meeting {
    std::size_t was_at = 0;
    std::uint64_t old_page = 0, old_fills = 0, fills = 0;
    bool drawn = true;
    Shift by;
  };
  void join(std::size_t start, std::span<const Mark> made, const Meeting& meeting);

  std::uint64_t pages = 0, boxes = 0;
  // What the layout was made from besides the body.
  PageGeom geom;
  std::vector<std::optional<std::vector<Block>>> bands;  // the header and footer lists
  float header_dist = 0, footer_dist = 0;
  std::uint64_t fonts_version = 0;
  bool boxed = false;  // the hit boxes were asked for

 private:
  // A letter moves the marks after it by a box or two: rather than rewriting every mark after
  // the meeting place for every letter, the move is kept as a shift of the marks from there on.
  // Shifts are kept for a few places at most and put into the marks when there are more.
  static constexpr std::size_t kMaxShifts = 8;
  Shift shift_at(std::size_t i) const;  // the sum of the shifts that reach block i
  void settle();                        // every shift put into the marks
  std::vector<Mark> marks_;
  std::vector<Shift> shifts_;  // ascending `from`, each from below the mark count
};

// How the pages of a pagination that resumed a previous one fit with the previous pages. Page
// `first` starts with the previous page's first `prefix_fills` fills, followed by those the pass
// gives; the pages before it are the previous layout's, which the pass leaves empty. The hit boxes
// are the previous [0, prefix_boxes) followed by those the pass gives.
struct Splice {
  std::uint64_t first = 0;
  std::uint64_t prefix_fills = 0;
  std::uint64_t prefix_boxes = 0;
  // The previous layout kept the drawing of page `first`: only then does `prefix_fills` count
  // fills of it.
  bool prefix_drawn = true;
  // Where the pass met the previous layout again. Its last page, `page`, goes on with the fills
  // of the previous page `old_page` from `old_fills` on; the pages after it are the previous
  // pages after `old_page`; the boxes go on with the previous ones from `old_boxes` on, with
  // their page moved by page - old_page and their paragraph by `para_shift`.
  struct Join {
    std::uint64_t page = 0, old_page = 0;
    std::uint64_t old_fills = 0, old_boxes = 0;
    std::int64_t para_shift = 0;
    // The previous layout kept the drawing of `old_page`: only then does `old_fills` count fills
    // of it.
    bool old_drawn = true;
  };
  std::optional<Join> join;
  // Page count of the whole layout.
  std::uint64_t pages = 0;
  // The pass took up the previous layout; else it laid the document out whole.
  bool resumed = false;
};

// Takes hit boxes in the order a pass makes them.
using BoxSink = std::function<void(std::span<const ClusterBox> boxes)>;

// Takes one finished page; may take its fills away.
using PageSink = std::function<void(std::vector<Fill>& page)>;

}  // namespace dadedi_zod
