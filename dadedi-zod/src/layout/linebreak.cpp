// The program's own greedy line breaker, line metrics and alignment.
#include "layout/linebreak.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"

namespace dadedi_zod {

using zaza::text::Cluster;
using zaza::text::ItemKind;
using zaza::text::Layout;
using zaza::text::Line;
using zaza::text::LineItem;

namespace {

// Breaks a paragraph's clusters and inline boxes into lines, then gives the lines their heights
// and horizontal positions. Everything works in place on one shared Layout: the breaker fills its
// line list, measuring adds text ranges, trailing space, heights and visual order, and aligning
// uses those results to set offsets and item positions. The order is therefore break, measure,
// align. Justifying changes the advances of the space clusters themselves, so both breaking and
// aligning first take an earlier justification back.
float item_width(const Layout& layout, const LineItem& it) {
  if (it.kind == ItemKind::Box) return layout.boxes[it.index].width;
  float w = 0;
  for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) w += layout.clusters[c].advance;
  return w;
}

// Adds `amount` to the first `count` spaces of the line in reading order: items from the left
// (from the right for a right-to-left base), each run's clusters in its own logical order.
void spread(Layout& layout, const Line& line, std::uint64_t count, float amount) {
  // Stopping at the count leaves the line's last spaces alone, which is how the space hanging at a
  // line's end escapes stretching when the caller leaves it out of the count.
  std::uint64_t left = count;
  auto visit = [&](const LineItem& it) {
    if (it.kind != ItemKind::Run) return;
    for (std::uint32_t c = it.cluster_start; c < it.cluster_end && left > 0; ++c) {
      if (layout.clusters[c].is_space()) {
        layout.add_advance(c, amount);
        --left;
      }
    }
  };
  if (layout.rtl) {
    for (auto it = line.items.rbegin(); it != line.items.rend() && left > 0; ++it) visit(*it);
  } else {
    for (auto it = line.items.begin(); it != line.items.end() && left > 0; ++it) visit(*it);
  }
}

// Undoes a previous justification (the same spaces get the amount back) so the layout can be
// broken or aligned again.
void unjustify(Layout& layout) {
  if (!layout.justified) return;
  for (Line& line : layout.lines) {
    // This relies on the line's items, space count and amount being as the justification left
    // them; a change to any of them in between would take the width from the wrong spaces.
    if (line.justify_per_space != 0) spread(layout, line, line.spaces, -line.justify_per_space);
    line.justify_per_space = 0;
  }
  layout.justified = false;
}

}  // namespace

const char* break_reason_name(BreakReason r) {
  switch (r) {
    case BreakReason::None: return "None";
    case BreakReason::Regular: return "Regular";
    case BreakReason::Explicit: return "Explicit";
    case BreakReason::Emergency: return "Emergency";
  }
  return "None";
}

float justify_shrink_factor() {
  return std::max(zaza::base::env_f32("ZAZA_JSHRINK", 0.0f), 0.0f);
}

LineBreaker::LineBreaker(Layout& layout) : layout_(layout) {
  // The old lines record what was added to which spaces, so this has to come before they are
  // cleared.
  unjustify(layout_);
  layout_.lines.clear();
  normalise(pos_);
  start_ = pos_;
}

// Moves a position on to something that can be consumed: a box, a cluster inside a run, or the end
// of the items. Cluster 0 stands for "start of the item": for a run over clusters 5 to 9 (end 9)
// it becomes 5, while cluster 9 is past the run and moves on to the next item. Empty runs are
// skipped the same way.
void LineBreaker::normalise(Pos& p) const {
  while (p.item < layout_.items.size()) {
    const auto& item = layout_.items[p.item];
    if (item.kind != ItemKind::Run) return;
    const auto& run = layout_.runs[item.index];
    if (p.cluster < run.cluster_start) p.cluster = run.cluster_start;
    if (p.cluster < run.cluster_end) return;
    ++p.item;
    p.cluster = 0;
  }
}

// Commits everything from start_ up to, but not including, pos_ as one line and resets the
// per-line state. The caller must already have advanced or rewound pos_ and x_ to the break.
float LineBreaker::close_line(BreakReason reason, float max_advance) {
  Line line;
  // The item at pos_ is included because a break can fall inside a run, whose first part belongs
  // to this line and the rest to the next.
  for (std::uint32_t i = start_.item; i < layout_.items.size() && i <= pos_.item; ++i) {
    const auto& item = layout_.items[i];
    if (item.kind == ItemKind::Box) {
      // A box takes the paragraph's base level in visual reordering.
      const std::uint8_t base = layout_.rtl ? 1 : 0;
      // A box cannot be split, so one that pos_ still points at has not been consumed and goes to
      // the next line.
      if (i < pos_.item) line.items.push_back(LineItem{ItemKind::Box, item.index, 0, 0, base, 0});
      continue;
    }
    const auto& run = layout_.runs[item.index];
    std::uint32_t a = i == start_.item ? std::max(start_.cluster, run.cluster_start) : run.cluster_start;
    std::uint32_t b = i == pos_.item ? pos_.cluster : run.cluster_end;
    if (b > a) line.items.push_back(LineItem{ItemKind::Run, item.index, a, b, run.level, 0});
  }
  line.advance = x_;
  line.max_advance = max_advance;
  line.reason = reason;
  // A Regular break takes one space off the count for the space that ends the line: four words
  // with their closing space hold 4 spaces, and 3 share the justification.
  line.spaces = (reason == BreakReason::Regular && spaces_ > 0) ? spaces_ - 1 : spaces_;
  layout_.lines.push_back(std::move(line));
  float adv = x_;
  start_ = pos_;
  x_ = 0;
  // A snapshot from the finished line would rewind the next one to before its own start.
  snap_.reset();
  spaces_ = 0;
  space_width_ = 0;
  allowance_ = 0;
  return adv;
}

// x' plus the advances of the clusters after `after` up to the end of the word (the next
// cluster with an opportunity before it, or a space; a newline or an inline box also ends it).
float LineBreaker::word_end(Pos p, float x) const {
  // The position is a copy, so looking ahead leaves the breaker where it is.
  normalise(p);
  while (p.item < layout_.items.size()) {
    const auto& item = layout_.items[p.item];
    if (item.kind != ItemKind::Run) break;
    const Cluster& c = layout_.clusters[p.cluster];
    if (c.break_before || c.is_space() || c.ws == zaza::text::Whitespace::Newline) break;
    x += c.advance;
    ++p.cluster;
    normalise(p);
  }
  return x;
}

std::optional<float> LineBreaker::next_line(float max_advance) {
  if (done_) return std::nullopt;
  float A = max_advance;
  // With nothing to break the limit is infinite, and aligning then falls back to the layout's
  // align_width.
  if (layout_.text.empty() && layout_.boxes.empty()) A = std::numeric_limits<float>::infinity();
  const auto& forced = layout_.forced_breaks;
  while (true) {
    normalise(pos_);
    if (pos_.item >= layout_.items.size()) {
      done_ = true;
      // Text that ended exactly at a soft or emergency break needs no empty line after it: that
      // line is the last one (and so is never justified).
      Pos from = start_;
      normalise(from);
      // Text ending in a newline does not pass this test, as its last line is Explicit, so it
      // still gets an empty line below. An empty layout has no lines yet and gets one empty line
      // too.
      if (from.item >= layout_.items.size() && !layout_.lines.empty() &&
          (layout_.lines.back().reason == BreakReason::Regular ||
           layout_.lines.back().reason == BreakReason::Emergency)) {
        layout_.lines.back().reason = BreakReason::None;
        return std::nullopt;
      }
      return close_line(BreakReason::None, A);
    }
    const auto& item = layout_.items[pos_.item];
    if (item.kind == ItemKind::Box) {
      const float b = layout_.boxes[item.index].width;
      if (x_ + b > A) {
        // The box has not been consumed, so it opens the next line. On an empty line it is taken
        // although too wide, since otherwise no call would ever get past it.
        if (x_ != 0) return close_line(BreakReason::Regular, A);
        x_ += b;
        ++pos_.item;
        pos_.cluster = 0;
        return close_line(BreakReason::Emergency, A);
      }
      x_ += b;
      ++pos_.item;
      pos_.cluster = 0;
      normalise(pos_);
      // The line may also end right after a box that fitted.
      snap_ = Snapshot{pos_, x_, spaces_, space_width_, allowance_};
      continue;
    }
    const std::uint32_t ci = pos_.cluster;
    const Cluster& c = layout_.clusters[ci];
    const auto& run = layout_.runs[item.index];

    // The comparison is "at or after" because a forced offset may fall inside a cluster; the break
    // then comes before the next cluster that starts past it.
    if (forced_next_ < forced.size() && c.text_start >= forced[forced_next_]) {
      if (x_ != 0) {
        ++forced_next_;
        return close_line(BreakReason::Regular, A);
      }
      // The line already starts here: the entry is used up rather than cutting the line again
      // after its first cluster.
      while (forced_next_ < forced.size() && c.text_start >= forced[forced_next_]) ++forced_next_;
    }
    // Taken before the cluster is added, so rewinding ends the line just in front of it. An empty
    // line takes none here, and the inside of a ligature is no place to break.
    if (c.break_before && !c.ligature_cont && x_ != 0) {
      snap_ = Snapshot{pos_, x_, spaces_, space_width_, allowance_};
    }
    // The newline stays on the line it ends, whatever the width.
    if (c.ws == zaza::text::Whitespace::Newline) {
      x_ += c.advance;
      ++pos_.cluster;
      return close_line(BreakReason::Explicit, A);
    }
    float a = c.advance;
    std::uint32_t take = 1;
    // A ligature's clusters are measured and taken as one, so a line never ends between them here.
    if (c.ligature_start) {
      while (ci + take < run.cluster_end && layout_.clusters[ci + take].ligature_cont) {
        a += layout_.clusters[ci + take].advance;
        ++take;
      }
    }
    const float x1 = x_ + a;
    // Decides, at the first cluster that overflows, whether to squeeze the whole word in. The
    // overflow must be within what the spaces may give up, and (times ZAZA_JK) smaller than the
    // gap left by breaking before the word. With a limit of 500, a word ending at 506, spaces
    // totalling 40, a factor of 0.25 and the snapshot at 470, the overflow of 6 is within 10 and
    // under 30, so the allowance becomes 6.25.
    if (allowance_ == 0 && !c.is_space() && layout_.shrink_factor > 0 && x1 > A && snap_ && snap_->x > 0) {
      const float e = word_end(Pos{pos_.item, ci + take}, x1);
      const float over = e - A;
      const float k = zaza::base::env_f32("ZAZA_JK", 1.0f);
      if (over > 0 && over <= layout_.shrink_factor * space_width_ && over * k < A - snap_->x) {
        allowance_ = over + 0.25f;
      }
    }
    // Forced breaks switch off the width test for clusters; boxes are still tested against the
    // limit above.
    const bool fits = !forced.empty() || x1 <= A + allowance_;
    if (fits) {
      x_ = x1;
      if (c.is_space()) {
        ++spaces_;
        space_width_ += a;
      }
      pos_.cluster += take;
      continue;
    }
    // An overflowing space is kept on this line instead of starting the next; measuring records it
    // as trailing, so it does not count towards the visible width.
    if (c.is_space()) {  // hangs in the margin
      x_ = x1;
      ++spaces_;
      space_width_ += a;
      pos_.cluster += take;
      return close_line(BreakReason::Regular, A);
    }
    // Goes back to the last opportunity. The sums return with the position, or the line would keep
    // the width and spaces of clusters that now belong to the next one.
    if (snap_) {
      pos_ = snap_->pos;
      x_ = snap_->x;
      spaces_ = snap_->spaces;
      space_width_ = snap_->space_width;
      allowance_ = snap_->allowance;
      return close_line(BreakReason::Regular, A);
    }
    // No opportunity on this line: it ends before the cluster that overflowed. A first cluster
    // wider than the limit is taken alone below, so the breaker still advances.
    if (x_ != 0) return close_line(BreakReason::Emergency, A);
    x_ = x1;
    pos_.cluster += take;
    return close_line(BreakReason::Emergency, A);
  }
}

void measure_lines(Layout& layout) {
  float y = 0;
  const std::uint32_t text_len = static_cast<std::uint32_t>(layout.text.size());
  layout.width = layout.full_width = layout.height = 0;
  for (std::size_t li = 0; li < layout.lines.size(); ++li) {
    Line& line = layout.lines[li];
    // Text range.
    bool any_run = false;
    std::uint32_t lo = text_len, hi = 0;
    for (const LineItem& it : line.items) {
      if (it.kind != ItemKind::Run || it.cluster_end <= it.cluster_start) continue;
      any_run = true;
      lo = std::min(lo, layout.clusters[it.cluster_start].text_start);
      const Cluster& last = layout.clusters[it.cluster_end - 1];
      hi = std::max(hi, last.text_start + last.text_len);
    }
    // A line without text, such as the one after a final newline, gets an empty range at the end
    // of the text.
    line.text_start = any_run ? lo : text_len;
    line.text_end = any_run ? hi : text_len;

    // Trailing space (logical end of the line).
    line.trailing = 0;
    // This needs the items in logical order, as breaking leaves them; the visual reordering
    // further down would put another item last.
    for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
      if (it->kind != ItemKind::Run || it->cluster_end <= it->cluster_start) continue;
      const Cluster& c = layout.clusters[it->cluster_end - 1];
      if (c.is_space()) line.trailing = c.advance;
      break;
    }

    // Heights and font extents.
    float lh = 0, asc = 0, desc = 0, lead = 0;
    for (const LineItem& it : line.items) {
      if (it.kind == ItemKind::Box) {
        lh = std::max(lh, layout.boxes[it.index].height);
      } else {
        const auto& run = layout.runs[it.index];
        lh = std::max(lh, layout.styles[run.style].line_height * run.size);
      }
    }
    // Runs of pure whitespace at the line's end add nothing to ascent and descent, though they did
    // count for the line height above. Once an item with content is met from the end, everything
    // before it counts.
    bool counted = false, counting = false;
    for (auto it = line.items.rbegin(); it != line.items.rend(); ++it) {
      if (it->kind == ItemKind::Run && !counting) {
        bool all_ws = true;
        for (std::uint32_t c = it->cluster_start; c < it->cluster_end && all_ws; ++c) {
          all_ws = layout.clusters[c].is_whitespace();
        }
        if (all_ws) continue;
      }
      counting = true;
      counted = true;
      if (it->kind == ItemKind::Box) {
        asc = std::max(asc, layout.boxes[it->index].height);
      } else {
        const auto& run = layout.runs[it->index];
        asc = std::max(asc, run.ascent);
        desc = std::max(desc, run.descent);
        lead = std::max(lead, run.leading);
      }
    }
    // A line of whitespace only takes the extents of its first run, so it does not collapse.
    if (!counted && !line.items.empty() && line.items.front().kind == ItemKind::Run) {
      const auto& run = layout.runs[line.items.front().index];
      asc = run.ascent;
      desc = run.descent;
      lead = run.leading;
    }
    // The empty line after a newline copies the metrics of the line before it, and gets an item
    // with no clusters so that it still refers to a run.
    if (line.items.empty() && li > 0 && layout.lines[li - 1].reason == BreakReason::Explicit) {
      const Line& prev = layout.lines[li - 1];
      asc = prev.ascent;
      desc = prev.descent;
      lh = prev.line_height;
      for (auto it = prev.items.rbegin(); it != prev.items.rend(); ++it) {
        if (it->kind == ItemKind::Run) {
          line.items.push_back(LineItem{ItemKind::Run, it->index, it->cluster_end, it->cluster_end, it->level, 0});
          break;
        }
      }
    }
    (void)lead;

    // Visual order.
    bool mixed = false;
    for (const LineItem& it : line.items) mixed = mixed || it.level != 0;
    if (line.items.size() > 1 && mixed) {
      std::vector<std::uint8_t> levels;
      for (const LineItem& it : line.items) levels.push_back(it.level);
      auto order = zaza::text::reorder_visual(levels);
      std::vector<LineItem> visual;
      for (std::uint32_t k : order) visual.push_back(line.items[k]);
      line.items = std::move(visual);
    }

    // "round" and "ceil" change only the line height; "px" also rounds ascent and descent here,
    // and the two halves of the line below. Otherwise the values stay fractional.
    const std::string mode = zaza::base::env_text("ZAZA_LINE_MODE").value_or("");
    if (mode == "round") {
      lh = zaza::base::round_half_away(lh);
    } else if (mode == "ceil") {
      lh = std::ceil(lh);
    } else if (mode == "px") {
      asc = zaza::base::round_half_away(asc);
      desc = zaza::base::round_half_away(desc);
      lh = zaza::base::round_half_away(lh);
    }
    line.ascent = asc;
    line.descent = desc;
    line.line_height = lh;
    // The leading is split evenly above and below: ascent 40, descent 12 and height 60 leave 8, so
    // the baseline lies 44 down. It is negative when the height is smaller than the extents. In
    // "px" mode a height of 59 gives 43.5 and 15.5, rounded to 44 and 16, so the line takes 60;
    // the next line therefore starts from bottom, not from top plus line_height.
    line.leading = lh - (asc + desc);
    float above = asc + line.leading * 0.5f;
    float below = desc + line.leading * 0.5f;
    if (mode == "px") {
      above = zaza::base::round_half_away(above);
      below = zaza::base::round_half_away(below);
    }
    line.top = y;
    line.baseline = y + above;
    line.bottom = line.baseline + below;
    y = line.bottom;

    layout.width = std::max(layout.width, line.advance - line.trailing);
    layout.full_width = std::max(layout.full_width, line.advance);
    layout.height = std::max(layout.height, line.bottom);
  }
}

void align_lines(Layout& layout, AlignMode mode) {
  // Makes repeated calls start from the natural advances, so justifications do not add up.
  unjustify(layout);
  const bool rtl = layout.rtl;
  for (Line& line : layout.lines) {
    // Right to left, the trailing space lies at the left end, so the line is moved left by its
    // width to keep it out of the margin.
    line.offset = rtl ? -line.trailing : 0;
    const float width =
        (line.max_advance > 0 && std::isfinite(line.max_advance)) ? line.max_advance : layout.align_width;
    const float free = width - (line.advance - line.trailing);
    // Free space is negative for a line the breaker squeezed; the spaces then shrink instead of
    // growing, so -6 over 4 spaces takes 1.5 from each.
    if (mode == AlignMode::Justify && (free > 0 || (free < 0 && layout.shrink_factor > 0))) {
      zaza::base::trace("DBG_JUST", "JUST free={:.1f} nsp={} br={} maxadv={:.1f} adv={:.1f}", free, line.spaces,
                        break_reason_name(line.reason), line.max_advance, line.advance);
      // A count of 0 is checked against the clusters themselves, again without the trailing space.
      // The result is stored because undoing the justification needs the same count.
      if (line.spaces == 0) {
        std::uint64_t n = 0;
        for (const LineItem& it : line.items) {
          if (it.kind != ItemKind::Run) continue;
          for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) n += layout.clusters[c].is_space();
        }
        if (line.trailing > 0 && n > 0) --n;
        line.spaces = n;
      }
      // The last line keeps its natural spacing, but a line ended by a newline is stretched like
      // the others. Right to left, a line that is not stretched is moved to the right edge
      // instead.
      if (line.reason != BreakReason::None && line.spaces > 0) {
        line.justify_per_space = free / static_cast<float>(line.spaces);
        spread(layout, line, line.spaces, line.justify_per_space);
      } else if (rtl) {
        line.offset += free;
      }
    } else if (mode != AlignMode::Justify && free > 0) {
      switch (mode) {
        case AlignMode::Left: break;
        case AlignMode::Right: line.offset += free; break;
        case AlignMode::Centre: line.offset += free * 0.5f; break;
        case AlignMode::Start: if (rtl) line.offset += free; break;
        case AlignMode::End: if (!rtl) line.offset += free; break;
        case AlignMode::Justify: break;
      }
    } else if (free <= 0 && rtl) {
      // A line that is too wide sticks out on the left here, since right-to-left text starts at
      // the right edge.
      line.offset += free;
    }
    float pen = 0;
    for (LineItem& it : line.items) {
      // Positions are set after the spaces have changed, and count from the line's start without
      // its offset.
      it.x = pen;
      pen += item_width(layout, it);
    }
  }
  layout.justified = mode == AlignMode::Justify;
}

void break_all_lines(Layout& layout, float width) {
  LineBreaker breaker(layout);
  // The loop tests whether a line was returned, not its advance, so an empty line of advance 0
  // does not end it.
  while (breaker.next_line(width)) {
  }
  measure_lines(layout);
}

}  // namespace dadedi_zod
