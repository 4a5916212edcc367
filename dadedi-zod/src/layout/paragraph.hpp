// Paragraph layout: one Para and a width become a laid-out paragraph — the text with one style
// range per run, inline boxes for pictures and tabs, lines broken and aligned. Tabs are resolved
// here from a probe layout of the same paragraph at an unbounded width.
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
  const Brush* brush_of(std::uint32_t style) const;
};

// The text a paragraph lays out: its run texts, upper-cased for caps and small caps only where
// that keeps the byte length.
std::string para_text(const Para& para);

// Single-spaced line height ÷ font size for one run of the paragraph.
float run_line_ratio(const Para& para, const StyledRun& run);

// A laid-out paragraph as the memo keeps it, shared rather than copied; null when the paragraph
// has no layout.
using SharedParaLayout = std::shared_ptr<const ParaLayout>;

// Widths of a paragraph's lines one by one, for text that goes around a floating box: line k is
// widths[k] wide and moved right by shifts[k]; the last entry holds for the lines after.
struct LineWidths {
  std::vector<float> widths, shifts;
  bool operator==(const LineWidths&) const = default;
};
// Laid out afresh (not through the memo) with those widths; `width` is the paragraph's own.
SharedParaLayout layout_para_lines(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                   const LineWidths& plan, float width);

// Through the context's memo when it has one.
SharedParaLayout layout_para_shared(const FontContext& fonts, LayoutContext& ctx, const Para& para, float width);
// The same, as a copy of its own.
std::optional<ParaLayout> layout_para(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                      float width);
// The same, always laid out afresh.
std::optional<ParaLayout> layout_para_fresh(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                            float width);
std::optional<ParaLayout> layout_para_inner(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                            const std::vector<TabEntry>& tabs, float width);

}  // namespace dadedi_zod
