// What the editor gets of a loaded or edited document: the paragraph texts in flat paragraph
// order, as JSON, and the hit boxes of the laid-out text with the misspelt-word spans.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "layout/model.hpp"
#include "layout/same_blocks.hpp"

namespace dadedi_zod::docx {

struct CommentInfo;  // docx/comments.hpp

// A misspelt word: flat paragraph index, byte offset and byte length in the paragraph text.
struct Typo {
  std::uint64_t p = 0;
  std::uint64_t ch = 0;
  std::uint64_t len = 0;
};

// One text per flat paragraph index: body paragraphs in order, table cells row by row and cell
// by cell; text boxes, other blocks and the notes appended by the loader give none.
std::vector<std::string> para_texts(const std::vector<Block>& blocks);
// Where the texts of an edited body differ from those before: `was_count` texts from `first` on
// became `now_count` others.
struct TextsSplice {
  std::size_t first = 0, was_count = 0, now_count = 0;
};
// para_texts(now) into `out`, from `was`, the texts of the body before `edit`: only the blocks the
// edit may have changed are read, the other texts are moved over from `was` (left empty). Nothing,
// `was` and `out` as they were, when `was` cannot be the texts of that body.
std::optional<TextsSplice> para_texts_edited(std::vector<std::string>& was, const BodyEdit& edit,
                                             const std::vector<Block>& now, std::vector<std::string>& out);
// The tracked changes and comment ranges of the paragraphs of para_texts, for the editor's model:
// {"marks":[[p, start, length, revision mark or null, comment id text or null], ...],
// a mark of text that is also in other comments, or inserted and then deleted, going on with the
// insertion's mark or null and the other comments' ids joined by spaces or null,
//  "comments":{"id":{"author","initials","date","text","done"}, ...}}, no white space. Ranges are
// in UTF-16 units; a revision mark is kind|author|date with no "|" inside a field; an answer
// to a comment is folded into the text of the comment it answers ("↳ author: text").
std::string review_marks_json(const std::vector<Block>& blocks, const std::vector<CommentInfo>& comments);
// A JSON array of strings, no white space.
std::string texts_json(const std::vector<std::string>& texts);
// {"boxes":[{"pg","p","ch","len","t","x","y","w","h"}...],"typos":[{"p","ch","len"}...]},
// no white space, coordinates with exactly one decimal.
std::string geom_json(const std::vector<ClusterBox>& boxes, const std::vector<Typo>& typos);
// Appends the same to `out` for the boxes of `parts`, one part after the other.
void append_geom_json(std::string& out, std::span<const std::span<const ClusterBox>> parts,
                      const std::vector<Typo>& typos);

// The same geometry kept between answers in a fraction of its JSON (a long document has millions
// of boxes, about 80 bytes of JSON each): each box is written against the one before it, so a run
// of letters on a line costs a few bytes a box. Written out again as geom_json writes it.
class PackedGeom {
 public:
  PackedGeom() = default;
  PackedGeom(const std::vector<ClusterBox>& boxes, const std::vector<Typo>& typos);

  // Built a part at a time: boxes in order (as a pagination hands them over), then the typos once.
  void add(std::span<const ClusterBox> boxes);
  void finish(const std::vector<Typo>& typos);

  // For a layout that took up the one before it: the first `n` boxes of `from` (without its
  // typos), to go on with add(), with room for `bytes` packed bytes in all.
  static PackedGeom first_boxes(const PackedGeom& from, std::size_t n, std::size_t bytes = 0);
  // Adds the boxes of `from` from the `first`th on, each with its page moved by `dpage` and its
  // paragraph by `dpara`. Only the first of them is written again; the rest are copied as they
  // are, since each box is written against the one before it.
  void add_moved(const PackedGeom& from, std::size_t first, std::int64_t dpage, std::int64_t dpara);
  // first_boxes(from, n), then add_moved(made, 0, 0, 0) and, with a tail, add_moved(from,
  // tail->first, tail->dpage, tail->dpara), put together in `from`'s own buffer: the boxes after
  // the ones made move within it, not into memory taken afresh (and faulted in page by page).
  struct Tail {
    std::size_t first = 0;
    std::int64_t dpage = 0, dpara = 0;
  };
  static PackedGeom spliced(PackedGeom&& from, std::size_t n, const PackedGeom& made, const Tail* tail);

  // What the box written last wrote of the members the boxes of a line share (page, paragraph,
  // top, height), copied into the next box of the line rather than written again.
  struct Repeat {
    struct Kept {
      char text[56];
      std::uint8_t size = 0;
      bool valid = false;
    };
    std::uint64_t page = 0, para = 0;
    float y = 0, h = 0;
    Kept head, top, height;
  };

  // Appends exactly geom_json(boxes, typos) to `out`.
  void append_json(std::vector<std::uint8_t>& out) const;

  // The same JSON a part at a time, for a reply sent as it is read. The geometry must outlive it.
  class JsonParts {
   public:
    explicit JsonParts(const PackedGeom& geom) : geom_(&geom) {}
    // Appends whole boxes to `out` until about `part` bytes more are there; false, appending
    // nothing, once the JSON was all given.
    bool next(std::string& out, std::size_t part = 64 * 1024);
    // The same into a reply's bytes, without a text in between.
    bool next(std::vector<std::uint8_t>& out, std::size_t part = 64 * 1024);

   private:
    template <class Out>
    bool next_to(Out& out, std::size_t part);
    enum class Stage : std::uint8_t { Start, Boxes, Typos, Done };
    const PackedGeom* geom_;
    Stage stage_ = Stage::Start;
    std::size_t i_ = 0;
    const std::uint8_t* p_ = nullptr;
    std::uint64_t page_ = 0, para_ = 0, ch_ = 0, len_ = 0;
    float x_ = 0, y_ = 0, w_ = 0, h_ = 0;
    Repeat repeat_;
    Typo typo_;
  };
  // The JSON of boxes [first, last) as that JSON has them, joined by commas, appended to `out`;
  // with `starts`, where each box starts in `out` is added to it.
  void append_boxes_json(std::string& out, std::size_t first, std::size_t last,
                         std::vector<std::uint32_t>* starts = nullptr) const;

  // The box added last, which the next one is written against.
  struct Last {
    std::uint64_t page = 0, para = 0, ch = 0, len = 0;
    float x = 0, y = 0, w = 0, h = 0;
  };
  // Where box `box` starts and the box before it.
  struct Place {
    std::size_t box = 0, at = 0;
    Last before;
  };
  // The places of boxes first, first + step, ... below last, found in one reading of the boxes:
  // ranges written from them (on several threads, say) read no box twice.
  std::vector<Place> places(std::size_t first, std::size_t last, std::size_t step) const;
  // append_boxes_json from `from` to box `last`.
  void append_boxes_json(std::string& out, const Place& from, std::size_t last,
                         std::vector<std::uint32_t>* starts = nullptr) const;
  // The JSON of the typos, joined by commas, appended to `out`.
  void append_typos_json(std::string& out) const;

  // An upper estimate of that JSON's size, to reserve for it.
  std::size_t json_bytes_estimate() const { return json_estimate_ + typos_json_; }
  std::size_t packed_bytes() const { return boxes_.size() + typos_.size(); }
  std::size_t box_count() const { return box_count_; }

 private:
  // Where a box starts, what it is written against and the estimate of the boxes before it: one
  // every kMarkEvery boxes, so that a box is found without reading all those before it.
  struct Mark {
    std::size_t box = 0;
    std::size_t at = 0;
    Last before;
    std::size_t json = 0;
  };
  static constexpr std::size_t kMarkEvery = 1024;
  // Box `index`: where it starts, what it is written against and the estimate before it.
  struct Found {
    std::size_t at = 0;
    Last before;
    std::size_t json = 0;
  };
  // Without `json`, the estimate is left at 0 (reading the boxes alone is a fraction of it).
  Found find(std::size_t index, bool json = true) const;
  // Reads the box at `p` written against `last`, which becomes it; gives its text.
  static std::string_view read_box(const std::uint8_t*& p, Last& last);

  std::vector<std::uint8_t> boxes_;
  std::vector<std::uint8_t> typos_;
  std::vector<Mark> marks_;
  std::size_t box_count_ = 0;
  std::size_t typo_count_ = 0;
  std::size_t json_estimate_ = 32;  // of the frame and the boxes
  std::size_t typos_json_ = 0;
  Last last_;

 public:
  // Reads the boxes back a range at a time. Ranges read one after another go on from where the
  // last one stopped rather than from the nearest mark. The geometry must outlive it, unchanged.
  class Reader {
   public:
    explicit Reader(const PackedGeom& geom) : geom_(&geom) {}
    // Appends boxes [first, first + n) to `out`; false, appending nothing, when the geometry does
    // not hold them all.
    bool read(std::size_t first, std::size_t n, std::vector<ClusterBox>& out);

   private:
    const PackedGeom* geom_;
    const std::uint8_t* p_ = nullptr;  // where box `next_` starts, once a range was read
    std::size_t next_ = 0;
    Last last_;  // the box before it
  };
};

}  // namespace dadedi_zod::docx
