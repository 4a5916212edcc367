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
#include "layout/para_layout.hpp"
#include "zaza/text/layout.hpp"

namespace dadedi_zod {

// The text a paragraph lays out: its run texts, upper-cased for caps and small caps only where
// that keeps the byte length.
std::string para_text(const Para& para);

// Widths of a paragraph's lines one by one, for text that goes around a floating box: line k is
// widths[k] wide and moved right by shifts[k]; the last entry holds for the lines after.
struct LineWidths {
  std::vector<float> widths, shifts;
  bool operator==(const LineWidths&) const = default;
};
// The byte offsets at which lines of a justified paragraph must start, from the whole-paragraph
// search over its words measured at an unbounded width; nothing when the greedy breaker is left
// to break it.
std::optional<std::vector<std::uint64_t>> kp_breakpoints(const FontContext& fonts, LayoutContext& ctx,
                                                         const Para& para, float width,
                                                         const std::vector<TabEntry>& tabs);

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
