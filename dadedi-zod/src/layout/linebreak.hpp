// Line breaking and alignment over the rich-text layer's clusters: the greedy breaker with the
// squeeze rule and forced breaks, line metrics with the rounding modes, and alignment with
// justification that may also shrink spaces.
#pragma once

#include <cstdint>
#include <optional>

#include "zaza/text/layout.hpp"

namespace dadedi_zod {

using zaza::text::BreakReason;

enum class AlignMode : std::uint8_t { Left, Centre, Right, Start, End, Justify };

// Breaks one layout, line by line. Lives for the breaking of one layout; forced_breaks and
// shrink_factor of the layout are read, not changed.
class LineBreaker {
 public:
  explicit LineBreaker(zaza::text::Layout& layout);

  // Commits one line at the given max advance and gives its advance; nothing once done.
  std::optional<float> next_line(float max_advance);
  bool done() const { return done_; }

 private:
  struct Pos {
    std::uint32_t item = 0;
    std::uint32_t cluster = 0;  // absolute cluster index inside a run item
  };
  struct Snapshot {
    Pos pos;
    float x = 0;
    std::uint64_t spaces = 0;
    float space_width = 0;
    float allowance = 0;
  };

  float close_line(BreakReason reason, float max_advance);
  void normalise(Pos& p) const;
  float word_end(Pos after, float x) const;

  zaza::text::Layout& layout_;
  Pos pos_;
  Pos start_;
  float x_ = 0;
  std::uint64_t spaces_ = 0;
  float space_width_ = 0;
  float allowance_ = 0;
  std::optional<Snapshot> snap_;
  std::size_t forced_next_ = 0;
  bool done_ = false;
};

// Computes every line's metrics and text range and puts its items in visual order; also the
// layout's width, full width and height.
void measure_lines(zaza::text::Layout& layout);
// Sets every line's offset (and, justifying, the advances of its spaces) and the x of its items.
void align_lines(zaza::text::Layout& layout, AlignMode mode);

// Breaks every line at one width, then measures.
void break_all_lines(zaza::text::Layout& layout, float width);

// shrink_factor for a justified paragraph: ZAZA_JSHRINK (negative counts as 0), else 0.
float justify_shrink_factor();

const char* break_reason_name(BreakReason r);

}  // namespace dadedi_zod
