// One pagination pass, shared by the files that make it up: the block loop (pagination.cpp),
// blocks broken across pages (splitting.cpp), column sections (columns.cpp), floating text boxes
// and page-relative pictures (floating.cpp) and the per-page decorations (decorations.cpp).
// Internal to the layout engine.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "layout/bands.hpp"
#include "layout/page_trail.hpp"
#include "layout/flow.hpp"
#include "layout/fonts.hpp"
#include "layout/model.hpp"
#include "layout/paragraph.hpp"

namespace dadedi_zod::pagination_detail {

inline constexpr float kNoLimit = std::numeric_limits<float>::max();
inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A cursor within this distance of the body top counts as the top of the page.
inline constexpr float kTopSlack = 0.5f;

// The first n characters of a paragraph's run texts, quoted for a trace.
std::string quoted_start(const Para& para, std::size_t n);

// A paragraph with a frame (shading or a border) or keep-lines is never broken across pages.
inline bool never_broken(const Para& p) {
  return p.shading || p.border_top || p.border_left || p.border_bottom || p.border_right || p.keep_lines;
}

// The first page cut of a paragraph of n lines, k of which fit: neither part may be shorter than
// its minimum (two lines with widow control), or the paragraph moves whole.
inline bool cut_allowed(std::size_t n, std::size_t k, std::size_t m) { return k < n && k >= m && n - k >= m; }

// The number of leading lines whose bottom lies within a.
std::size_t lines_within(std::span<const std::pair<float, float>> spans, float a);

// A text box held back for stacking.
struct FloatItem {
  std::uint64_t page = 0;
  bool behind = false;
  std::uint32_t z = 0;
  std::uint64_t seq = 0;
  std::vector<Fill> fills;
};

// A part of a table row broken across columns or pages (splitting.cpp).
struct RowWindow;

// Which body block starts which line-numbering paragraph.
struct ParaRecord {
  std::uint64_t block = 0;
  bool is_para = false;
  std::uint64_t para = 0;
};

class Pass {
 public:
  // `body_marks`, when the caller knows it: whether the body holds page-number marks.
  Pass(const DocParts& parts, const PageGeom& geom, std::uint64_t total, std::vector<BlockPlace>* places,
       bool want_boxes, std::optional<bool> body_marks = std::nullopt);

  Pages run(std::vector<ClusterBox>* boxes);

  // Resuming a previous layout (repaginate).
  struct Resume {
    const PageTrail* old = nullptr;
    std::size_t start = 0;      // the block the pass starts at, with the state of its mark
    std::size_t join_from = 0;  // the first block at which the pass may meet the previous layout
    std::ptrdiff_t shift = 0;   // block index now minus then, from join_from on
    // The previous layout's hit boxes: with them, the paragraphs from join_from on are placed
    // from their kept figures instead of laid out again.
    const OldBoxReader* old_boxes = nullptr;
  };
  void resume(const Resume& r) { resume_ = r; }
  // Records the pass's state as it reaches each block into `marks`, that of block `from` first
  // (the first block it lays out).
  void keep_marks(std::vector<PageTrail::Mark>* marks, std::size_t from = 0) {
    marks_ = marks;
    marks_from_ = from;
  }
  const std::optional<Splice::Join>& joined() const { return joined_; }
  // The pages were cut at the page cap: the rest of the document was not laid out.
  bool cut() const { return cut_; }
  // Hands each page to `sink` as soon as nothing more is drawn on it, when nothing at the end
  // of the pass changes finished pages; the others go at the end. run() then gives no pages.
  void send_pages(const PageSink* sink) { sink_ = sink; }
  // Hands the hit boxes to `sink` instead of run()'s `boxes`: those of the pages the pass has
  // left as it leaves them, where nothing later moves them, the rest at the end.
  void send_boxes(const BoxSink* sink) { box_sink_ = sink; }

 private:
  bool valign_on() const { return geom_.valign != 0; }
  bool line_numbers_on() const { return geom_.ln_mode != 2; }
  HitCollector* hits() { return hits_ ? &*hits_ : nullptr; }
  std::size_t box_count() const { return hits_ ? hits_->boxes.size() : 0; }
  std::uint64_t para_index() const { return hits_ ? hits_->para : 0; }
  // Forgets the hit boxes and paragraph numbers of a layout that is thrown away.
  void drop_boxes(std::size_t first_box, std::uint64_t para);
  std::uint64_t page_index() const { return pages_.size() - 1; }
  bool below_top() const { return cursor_ > page_top_ + kTopSlack; }

  void section_columns();
  PageTrail::Mark mark() const;
  void start_at(const PageTrail::Mark& m);
  // Whether the flow, reaching block i with `now`, is back where the previous layout was.
  bool meets(std::size_t i, const PageTrail::Mark& now);
  // The block as placed on the current page: a copy with its page-number marks filled in.
  std::vector<Block> one_block(std::size_t i) const;
  // The same without a copy when the block has no page-number marks; `marked` keeps the copy.
  std::span<const Block> one_block(std::size_t i, std::vector<Block>& marked) const;
  std::vector<Block> with_page_marks(std::vector<Block> blocks) const;
  // Places block i (or the column section it starts); gives the index of the next block.
  std::size_t place_block(std::size_t i);
  bool keep_chain_moves(std::size_t i);
  // `chain_moved`: its keep-with-next chain has just started a new page for it.
  void place_para(std::size_t i, bool chain_moved);
  // The previous layout's mark of the block now at block i, when that block is unchanged since.
  std::optional<PageTrail::Mark> kept_mark(std::size_t i) const;
  // The figures the previous layout kept of the paragraph now at block i, unchanged since.
  std::shared_ptr<const ParaFigures> kept_figures(std::size_t i) const;
  // The same for the table now at block i.
  std::shared_ptr<const TableFigures> kept_table_figures(std::size_t i) const;
  // Puts the hit boxes of paragraph i, placed from `f` rather than laid out, at the origin as
  // laying it out would (the previous layout's boxes with their y at the origin); gives false,
  // adding none, when that cannot be done here.
  bool boxes_from_figures(std::size_t i, const Para& para, const ParaFigures& f, std::uint64_t first_para);
  // The figures of paragraph `para` just laid out at y = 0, its hit boxes from `first_box` on.
  std::shared_ptr<const ParaFigures> figures_of(const Para& para, float h, std::size_t first_box) const;
  void place_path(const Path& path);
  void new_page();
  void note_content_bottom();
  // The height of one block laid out alone at `width` (the body width when not a number),
  // without its drawing.
  float measure(const Block& block, float width = kNaN);
  // Lays a one-paragraph block out at y = 0 into `fills` and the hit boxes; gives its height.
  float flow_para_block(std::span<const Block> one, std::vector<Fill>& fills, std::size_t first_box,
                        std::uint64_t first_para);
  // A block's height alone and, for a paragraph that ends a keep-with-next chain, the bottom of
  // its second line (first when it has one) and its line spans, to tell whether it would break.
  struct ChainMeasure {
    float height = 0;
    float two_lines = 0;
    std::vector<std::pair<float, float>> spans;
  };
  // Whether the paragraph that ends a keep-with-next chain, standing at `y` after a gap from the
  // chain, would move whole to the next page rather than stay or be broken there.
  bool last_of_chain_moves_whole(const Para& p, const ChainMeasure& m, float y, float extra, float bottom) const;
  ChainMeasure chain_measure(const Block& b);
  ChainMeasure chain_measure_at(std::size_t j);
  void land(std::vector<Fill>& fills, std::size_t first_box, float top);
  void place_record(std::size_t i, float y, std::optional<std::pair<std::uint64_t, std::uint64_t>> rows = {},
                    std::vector<float> col_widths = {}, float x = kNaN, float width = kNaN);

  // splitting.cpp
  bool break_para_across_pages(std::size_t i, std::span<const Block> one, const Para& para,
                               std::vector<Fill>& fills, std::size_t first_box, float h, float extra,
                               bool at_top_retry);
  void flow_table(std::size_t i, const Table& table);
  struct ColumnRun;
  // A table flowed by rows: its column widths and what is measured of its rows at the width
  // they are laid out at, each measured once however often its flow is worked out.
  // A row laid out alone at y = 0 to be broken: its height and the spans of its lines.
  using RowTrial = std::pair<float, std::vector<std::pair<float, float>>>;
  struct TableRows {
    const Table* table = nullptr;
    std::vector<float> cols;
    float width = 16;
    float allowance = 0;  // for the bottom border, once per chunk of rows
    std::size_t hc = 0;   // header rows
    bool has_header = false;
    float hh = 0;  // their height
    std::vector<float> heights;
    std::vector<std::optional<RowTrial>> trials;
    std::vector<std::pair<std::pair<std::size_t, std::size_t>, float>> chunks;  // chunk heights
  };
  // `kept`: what an earlier pass measured of the same table, taken where it was at this width.
  TableRows table_rows(const Table& table, float width, const TableFigures* kept = nullptr);
  // Where a table's rows go: the page body, or the columns of a column section (`run`) ending
  // at `limit`, going on to the next page only when `may_break_page`. `dry`: where the rows go
  // is only worked out (balancing columns), nothing is drawn; `overflow` then tells that some
  // row found no room.
  struct RowArea {
    ColumnRun* run = nullptr;
    float limit = 0;
    bool may_break_page = true;
    bool dry = false;
    std::uint64_t moves = 0;
    bool overflow = false;
  };
  float area_x(const RowArea& a) const;
  float area_top(const RowArea& a) const;
  float area_bottom(const RowArea& a) const;
  float& area_cursor(RowArea& a);
  // Whether a row that finds no room at the area's top is placed there, cut at the bottom:
  // nothing later gives it more room.
  bool area_fresh(const RowArea& a) const;
  // Goes on to the next column or page; false when there is none. `row` (broken when `mid_row`)
  // is the row that goes on.
  bool area_next(RowArea& a, std::size_t i, std::size_t row, bool mid_row);
  // Rows [first_row, end) of table i, in chunks that fit, broken rows and repeated header rows.
  void flow_rows(std::size_t i, TableRows& t, RowArea& a, std::size_t first_row);
  // Rows [from, to) laid out alone, with their page-number marks.
  std::vector<Block> row_slice(const TableRows& t, std::size_t from, std::size_t to) const;
  // Row r's height measured alone, once wherever it lands.
  float row_height(TableRows& t, std::size_t r);
  // Where rows ending at y lie below the area's bottom, some of them find no room.
  void note_row_end(RowArea& a, float y);
  // Rows [from, to) of table i as one chunk at the area's cursor.
  void place_rows(std::size_t i, TableRows& t, RowArea& a, std::size_t from, std::size_t to);
  // Repeats the header rows at the top of an area with room for them; gives whether it did.
  bool repeat_header_rows(TableRows& t, RowArea& a);
  // Moves r past the rows that fit below the cursor; gives whether row r then does not fit.
  bool take_fitting_rows(TableRows& t, RowArea& a, std::size_t& r);
  // Row r laid out alone: into `trial` each time when drawn, once only when just measured.
  const RowTrial& row_trial(TableRows& t, RowArea& a, std::size_t r, std::vector<Fill>& trial);
  // Breaks row r between its text lines over the areas it goes on to; false when no line of it
  // fits what is left of this one.
  bool break_row(std::size_t i, TableRows& t, RowArea& a, std::size_t r);
  // The windows of a row cut first at `first_cut`, moving the area on for each further part.
  std::vector<RowWindow> row_windows(std::size_t i, RowArea& a, std::size_t r, const RowTrial& known,
                                     float first_cut);
  void record_broken_row(std::size_t i, const TableRows& t, const RowArea& a, std::size_t r,
                         const std::vector<RowWindow>& wins, float y0);
  void draw_broken_row(const TableRows& t, std::size_t r, const std::vector<RowWindow>& wins,
                       std::vector<Fill>& trial, std::size_t first_box, std::uint64_t first_para);
  // columns.cpp
  bool flow_column_section(std::size_t i, std::size_t& next);
  // Places block j in the run's current column, or the next one when it does not fit above
  // `limit`; after the last column it starts a new page when `may_break_page`.
  void place_in_column(ColumnRun& run, std::size_t j, float limit, bool may_break_page);
  void mark_column_page(ColumnRun& run, std::size_t j);
  // The run goes on in the first column of a new page, from block j.
  void column_page(ColumnRun& run, std::size_t j);
  // A table that does not fit in what is left of its column flows by rows into the next
  // columns and pages, from row `from`.
  void flow_table_in_columns(ColumnRun& run, std::size_t j, const Table& table, float limit, bool may_break_page,
                             std::size_t from);
  void column_rules_if_asked(const ColumnRun& run);
  // A paragraph taller than an empty column of the page is broken between columns at its line
  // boundaries, so nothing of it is cut; gives false when it is not such a paragraph.
  // `h`: its height laid out in the current column, whose boxes from `first_box` it replaces.
  // `from0` > 0: lays the rest of the run's carried paragraph, from there on, again.
  bool split_between_columns(ColumnRun& run, std::size_t j, std::span<const Block> one, float h, float extra,
                             float limit, bool may_break_page, std::size_t first_box, std::uint64_t first_para,
                             float from0);
  // The lowest column height below which the blocks of the run's current page part, up to
  // `to`, still fit its columns; false when it is not lower than what they take now.
  bool balanced_height(const ColumnRun& run, std::size_t to, float& height);
  // floating.cpp
  void place_text_box(std::size_t i, const TextBox& box);
  void relayout_page_relative_pictures(std::span<const Block> one, std::vector<Fill>& fills, float top);
  // Where the text of the paragraph that the text box at block i is anchored to starts.
  float anchor_paragraph_top(std::size_t i) const;
  // The current page's zones that text goes around, for a block whose layout origin stands at
  // page y `top`.
  std::vector<WrapZone> zones_from(float top) const;
  // The square-wrapped floating pictures of a paragraph placed at `top` become zones of the page.
  void add_picture_zones(const Para& para, float top);
  // A paragraph laid out at y = 0 that is to stand at page y `top`, `h` high: where a box that
  // text keeps above and below crosses it, its lines from there on move below the box (its
  // height grows by as much); a box across its first line moves it all down, by the amount
  // returned.
  float clear_zones_below(std::vector<Fill>& fills, std::size_t first_box, float top, float& h);
  void fix_picture_boxes(std::size_t first_box, const Block& block);
  void stack_floating_items();
  // decorations.cpp
  void align_and_number_lines(const std::vector<std::size_t>& band_fill_counts);
  void align_pages(const std::vector<std::size_t>& band_fill_counts);
  void number_lines();
  // The background, watermark and border of the pages not handed on yet.
  void add_page_decorations();
  void decorate(std::vector<Fill>& page);
  // Hands page `sent_` on to the sink, decorated.
  void send_page();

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
  // The current page's floating boxes and pictures, in page coordinates: those text goes around
  // (square wrap) and those it keeps above and below.
  std::vector<WrapZone> wraps_, clear_zones_;
  std::vector<float> content_bottoms_;
  std::vector<ParaRecord> para_records_;
  std::vector<std::optional<ChainMeasure>> chain_cache_;  // from block chain_from_ on
  std::size_t chain_from_ = 0;
  std::optional<Resume> resume_;
  std::vector<PageTrail::Mark>* marks_ = nullptr;
  std::size_t marks_from_ = 0;
  std::optional<Splice::Join> joined_;
  // The figures of the paragraph the pass has just placed, for its mark; and those it is being
  // placed from, which a page break then reads instead of its layout.
  std::shared_ptr<const ParaFigures> placed_figures_;
  const ParaFigures* placing_from_ = nullptr;
  // What was measured of the table the pass has just placed, for its mark.
  std::shared_ptr<const TableFigures> placed_table_;
  // A resumed pass: the fills of its first page and the boxes before those it makes.
  std::uint64_t first_page_ = 0, base_fills_ = 0, base_boxes_ = 0;
  // The previous layout kept the drawing of that first page: else `base_fills_` counts fills of
  // a page laid out without its drawing, and the marks on it count none of its drawing either.
  bool base_drawn_ = true;
  bool cut_ = false;
  const PageSink* sink_ = nullptr;
  const BoxSink* box_sink_ = nullptr;
  std::uint64_t sent_ = 0;  // pages handed to the sink
  std::uint64_t sent_boxes_ = 0;  // hit boxes handed to the box sink
  std::optional<std::vector<Fill>> watermark_;
};

}  // namespace dadedi_zod::pagination_detail
