// A laid-out paragraph and the context one layout pass hands down: what paragraph layout makes
// and the paragraph memo keeps.
#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/fonts.hpp"
#include "layout/model.hpp"
#include "zaza/text/layout.hpp"

namespace dadedi_zod {

class ParaMemo;

// Handed down through one layout pass. It carries the paragraph memo that was active on the
// thread when the context was made (layout/para_memo.hpp), and what the memo last checked.
struct LayoutContext {
  LayoutContext();

  ParaMemo* memo = nullptr;
  const zaza::text::FontCollection* memo_fonts = nullptr;  // the fonts the memo was bound to
  std::uint64_t memo_epoch = 0;
  std::string memo_switches;  // the layout switches, read once per context
};

// The largest finite float: a width that never breaks a line.
inline constexpr float kUnboundedWidth = std::numeric_limits<float>::max();
// Inline boxes with an id at or above this are tabs; below it, the picture with that index.
inline constexpr std::uint64_t kTabBoxBase = 1'000'000;

struct TabEntry {
  std::uint64_t offset = 0;  // byte offset of the TAB in the paragraph text
  float extra = 0;           // px added after the TAB's own advance
  std::uint64_t id = 0;      // 1,000,000 + 2k, plus 1 when the stop has a dot leader
};

struct HitPlan;

// A laid-out paragraph: the layer's layout plus the brushes its styles point at. A style's
// `brush` indexes `brushes`; index 0 is the default brush (default text colour).
struct ParaLayout {
  zaza::text::Layout layout;
  std::vector<Brush> brushes;
  // The hit boxes of its lines, worked out the first time the layout is placed with hit boxes
  // (layout/flow.cpp), so that a layout the memo keeps has them copied at every later layout
  // instead of worked out again. Used by one thread at a time, as the memo itself.
  mutable std::shared_ptr<const HitPlan> hit_plan;

  // The brush of a style, or nothing when the style or its brush is unknown.
  const Brush* brush_of(std::uint32_t style) const {
    if (style >= layout.styles.size()) return nullptr;
    const std::uint32_t b = layout.styles[style].brush;
    return b < brushes.size() ? &brushes[b] : nullptr;
  }
};

// A laid-out paragraph as the memo keeps it, shared rather than copied; null when the paragraph
// has no layout.
using SharedParaLayout = std::shared_ptr<const ParaLayout>;

// Lays a paragraph out afresh at a width (layout_para_fresh): what the memo calls on a miss.
using MakeParaLayout = std::optional<ParaLayout> (*)(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                                     float width);

}  // namespace dadedi_zod
