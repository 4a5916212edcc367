// Paragraph layout: style ranges, brushes, inline boxes, tab resolution from a probe layout,
// then line breaking and alignment.
#include "layout/paragraph.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>


#include "layout/knuth_plass.hpp"
#include "layout/limits.hpp"
#include "layout/linebreak.hpp"
#include "layout/para_memo.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/text/casemap.hpp"

namespace dadedi_zod {

namespace utf8 = zaza::base::utf8;

namespace {
// The line widths of the paragraph being laid out by layout_para_lines on this thread.
thread_local const LineWidths* LINE_PLAN = nullptr;
}  // namespace
using zaza::text::ItemKind;
using zaza::text::Layout;

namespace {

constexpr Rgba kDefaultTextColor{20, 22, 28, 255};

// How far short of the line's end a tab that ends the line stops, px: far above the rounding of
// a line's summed advances, far below anything visible.
constexpr float kLineEndSlack = 0.01f;

bool has(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

// Characters (code points) of the text before a byte offset. Offsets asked in ascending order
// (tabs are) cost one walk of the text in all; a smaller offset starts the walk again.
class CharIndexer {
 public:
  explicit CharIndexer(std::string_view text) : text_(text) {}
  std::uint64_t at(std::uint64_t end) {
    end = std::min<std::uint64_t>(end, text_.size());
    if (end < pos_) pos_ = count_ = 0;
    while (pos_ < end) {
      pos_ += utf8::decode(text_, pos_).len;
      ++count_;
    }
    return count_;
  }

 private:
  std::string_view text_;
  std::uint64_t pos_ = 0, count_ = 0;
};

bool is_symbol_font(std::string_view lower_font) {
  return has(lower_font, "symbol") || has(lower_font, "wingding");
}

std::vector<std::string> font_list(const StyledRun& run) {
  std::vector<std::string> out;
  const std::string n = zaza::base::ascii_lower(run.font);
  if (has(n, "liberation") || has(n, "carlito") || has(n, "caladea")) out.emplace_back(run.family);
  if (!run.font.empty()) {
    const std::string s = strip_font_suffix(run.font);
    if (s != run.font && (run.bold || run.italic)) {
      out.push_back(s);
      out.push_back(run.font);
    } else {
      out.push_back(run.font);
      if (s != run.font) out.push_back(s);
    }
  }
  out.emplace_back(run.family);
  const std::string_view f = run.family;
  if (f == "Arial") out.emplace_back("Liberation Sans");
  else if (f == "Calibri") out.emplace_back("Carlito");
  else if (f == "Cambria" || f == "Georgia") out.emplace_back("Caladea");
  // Where Courier New itself is not installed, its metric twin keeps code monospaced.
  else if (f == "Courier New") out.emplace_back("Liberation Mono");
  else out.emplace_back("Liberation Serif");
  out.emplace_back("Be Vietnam Pro");
  return out;
}

Brush run_brush(const StyledRun& run) {
  Brush b;
  const std::uint8_t fx = run.fmt.effects;
  const float script = run.vert == 1 ? 0.34f * run.size : run.vert == -1 ? -0.12f * run.size : 0.0f;
  b.shift = script + run.baseline_shift;
  if (fx & kFxHidden) {
    b.fill = Rgba{0, 0, 0, 0};
    b.stroke = run.stroke_color;
    return b;
  }
  if (run.fmt.revision) b.fill = Rgba{181, 8, 46, 255};
  else if (fx & (kFxOutline | kFxEmboss | kFxImprint)) b.fill = Rgba{255, 255, 255, 255};
  else b.fill = Rgba{run.color[0], run.color[1], run.color[2], 255};
  b.stroke = (fx & kFxOutline) ? Rgba{run.color[0], run.color[1], run.color[2], 255} : run.stroke_color;
  if (run.background) b.background = Rgba{(*run.background)[0], (*run.background)[1], (*run.background)[2], 255};
  if (run.fmt.char_border) {
    const Rgb& c = *run.fmt.char_border;
    b.border = Rgba{c[0], c[1], c[2], 255};
  }
  std::uint32_t d = 0;
  if (run.fmt.revision) d |= run.fmt.revision->kind == 'i' ? 0x1u : run.fmt.revision->kind == 'd' ? 0x2u : 0u;
  if (run.underline) {
    const std::string_view st = run.fmt.underline_style ? std::string_view(*run.fmt.underline_style) : "";
    d |= st == "thick" ? 0x10u : st == "double" ? 0x8u : 0x1u;
  }
  if (run.strike) d |= 0x2;
  if (run.fmt.dstrike == 1) d |= 0x4;
  if (fx & kFxShadow) d |= 0x20;
  if (fx & kFxEmboss) d |= 0x40;
  if (fx & kFxImprint) d |= 0x80;
  b.deco = d;
  return b;
}

std::uint32_t intern_brush(std::vector<Brush>& brushes, const Brush& b) {
  for (std::size_t i = 0; i < brushes.size(); ++i) {
    if (brushes[i] == b) return static_cast<std::uint32_t>(i);
  }
  brushes.push_back(b);
  return static_cast<std::uint32_t>(brushes.size() - 1);
}

AlignMode align_mode(std::uint8_t align, bool rtl) {
  switch (align) {
    case 0: return rtl ? AlignMode::Start : AlignMode::Left;
    case 1: return AlignMode::Centre;
    case 2: return rtl ? AlignMode::End : AlignMode::Right;
    case 3: return AlignMode::Justify;
    case 4: return AlignMode::Start;
    default: return AlignMode::End;
  }
}

std::string char_literal(std::string_view s) {
  if (s.empty()) return "' '";
  const char32_t cp = utf8::decode(s, 0).cp;
  if (cp == '\t') return "'\\t'";
  if (cp == '\n') return "'\\n'";
  if (cp == '\'') return "'\\''";
  if (cp == '\\') return "'\\\\'";
  std::string out = "'";
  utf8::append(out, cp);
  return out + "'";
}

struct ProbeCluster {
  std::uint64_t offset = 0;
  float advance = 0;
};

// Without a memo, a paragraph of this much text is held by the pass (HeldLayoutScope).
constexpr std::size_t kHeldFromBytes = 16 << 10;

std::size_t para_text_bytes(const Para& para) {
  std::size_t n = 0;
  for (const StyledRun& r : para.runs) n += r.text.size();
  return n;
}

}  // namespace

std::string para_text(const Para& para) {
  std::string text;
  for (const StyledRun& r : para.runs) {
    if (r.fmt.caps == 1 || r.small_caps) {
      std::string u = zaza::text::to_upper(r.text);
      text += u.size() == r.text.size() ? u : r.text;
    } else {
      text += r.text;
    }
  }
  return text;
}

std::optional<std::vector<std::uint64_t>> kp_breakpoints(const FontContext& fonts, LayoutContext& ctx,
                                                         const Para& para, float width,
                                                         const std::vector<TabEntry>& tabs) {
  // A TAB further into the paragraph than this leaves it to the greedy breaker.
  constexpr std::uint64_t kLastTabOffset = 31;
  std::uint64_t cut = 0;
  float prefix = 0;
  if (!tabs.empty()) {
    std::uint64_t last = 0;
    for (const TabEntry& t : tabs) {
      last = std::max(last, t.offset);
      prefix += t.extra;
    }
    if (last > kLastTabOffset) return std::nullopt;
    cut = last + 1;
  }
  const auto measured = layout_para_inner(fonts, ctx, para, {}, kUnboundedWidth);
  if (!measured) return std::nullopt;
  return kp_line_starts(measured->layout, para, width, cut, prefix);
}

std::optional<ParaLayout> layout_para_inner(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                            const std::vector<TabEntry>& tabs, float width) {
  ++limits::paragraph_layouts();
  zaza::text::LayoutInput in;
  in.text = para_text(para);
  if (in.text.empty() && para.images.empty()) return std::nullopt;
  in.rtl = para.rtl;
  if (!para.kerning) in.default_features.push_back(zaza::text::Feature{{'k', 'e', 'r', 'n'}, 0});

  // Default line height. Symbol fonts may not raise it beyond 1.15: their metrics are tall.
  float r1 = 0, r2 = 0;
  std::vector<float> ratios;
  for (const StyledRun& r : para.runs) {
    const float ratio = run_line_ratio(para, r);
    ratios.push_back(ratio);
    r2 = std::max(r2, ratio);
    if (!is_symbol_font(zaza::base::ascii_lower(r.font))) r1 = std::max(r1, ratio);
  }
  const float ratio = para.runs.empty() ? 0.5f : std::max({r1, std::min(r2, 1.15f), 0.5f});
  const float m = para.line_mult > 1.05f ? zaza::base::env_f32("ZAZA_LMULT", 1.0f) : 1.0f;
  const float default_lh = ratio * m * para.line_mult;

  ParaLayout out;
  out.brushes.push_back(Brush{kDefaultTextColor});
  in.default_style.line_height = default_lh;
  in.default_style.families = {"Be Vietnam Pro"};

  std::size_t start = 0;
  for (std::size_t k = 0; k < para.runs.size(); ++k) {
    const StyledRun& r = para.runs[k];
    // Upper-casing keeps the byte length, so each run covers the bytes of its own text.
    const std::size_t len = r.text.size();
    zaza::text::StyleSpan span;
    span.start = start;
    span.end = start + len;
    start = span.end;
    zaza::text::TextStyle& st = span.style;
    st.families = font_list(r);
    const float f = r.vert != 0 ? 0.65f : r.small_caps ? 0.8f : 1.0f;
    st.size = (r.fmt.effects & kFxHidden) ? 0.05f : std::max(r.size * f, 1.0f);
    const float own = para.line_mult * ratios[k];
    if (!para.line_height) {
      if (r.vert != 0 || r.small_caps) st.line_height = own / f;
      else if (is_symbol_font(zaza::base::ascii_lower(r.font))) st.line_height = own;
      else st.line_height = default_lh;
    } else if (para.line_height->rule == 1) {
      st.line_height = para.line_height->value / std::max(r.size, 1.0f);
    } else {
      st.line_height = std::max(para.line_height->value / std::max(r.size, 1.0f), own);
    }
    st.brush = intern_brush(out.brushes, run_brush(r));
    st.weight = r.bold ? 700 : 400;
    st.italic = r.italic;
    st.letter_spacing = r.spacing;
    in.spans.push_back(std::move(span));
  }

  CharIndexer chars(in.text);
  for (std::size_t i = 0; i < para.images.size(); ++i) {
    const ParaImg& img = para.images[i];
    if (img.pos) continue;
    in.boxes.push_back({i, chars.at(img.anchor), img.w, img.h});
  }
  for (const TabEntry& t : tabs) in.boxes.push_back({t.id, chars.at(t.offset), t.extra, 0.1f});

  Layout& l = out.layout;
  l = zaza::text::build_layout(fonts, in);
  const bool unbounded = !(width < kUnboundedWidth);
  if (para.align == 3) l.shrink_factor = justify_shrink_factor();
  // Breaks searched at one width do not hold for lines of different widths.
  const LineWidths* plan = unbounded ? nullptr : LINE_PLAN;
  if (!plan && kp_wanted(para, width)) {
    if (auto breaks = kp_breakpoints(fonts, ctx, para, width, tabs)) {
      l.forced_breaks = std::move(*breaks);
      l.shrink_factor = 1.0f;
    }
  }

  if (plan && !plan->widths.empty()) {
    LineBreaker breaker(l);
    for (std::size_t k = 0;; ++k) {
      const float w = plan->widths[std::min(k, plan->widths.size() - 1)];
      if (!breaker.next_line(k == 0 ? std::max(w - para.indent_first, 16.0f) : w)) break;
    }
  } else {
    LineBreaker breaker(l);
    if (para.indent_first == 0) {
      while (breaker.next_line(width)) {
      }
    } else {
      // A hanging indent gives the first line more room.
      bool first = true;
      while (breaker.next_line(first ? std::max(width - para.indent_first, 16.0f) : width)) first = false;
    }
  }
  measure_lines(l);
  l.align_width = width;
  AlignMode mode = align_mode(para.align, para.rtl);
  // A layout that measures natural widths is never justified.
  if (unbounded && mode == AlignMode::Justify) mode = para.rtl ? AlignMode::Start : AlignMode::Left;
  align_lines(l, mode);
  if (plan) {
    for (std::size_t k = 0; k < l.lines.size() && !plan->shifts.empty(); ++k) {
      l.lines[k].offset += plan->shifts[std::min(k, plan->shifts.size() - 1)];
    }
  }
  return out;
}

SharedParaLayout layout_para_lines(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                   const LineWidths& plan, float width) {
  const LineWidths* previous = LINE_PLAN;
  LINE_PLAN = &plan;
  auto made = layout_para_fresh(fonts, ctx, para, width);
  LINE_PLAN = previous;
  return made ? std::make_shared<const ParaLayout>(std::move(*made)) : nullptr;
}

SharedParaLayout layout_para_shared(const FontContext& fonts, LayoutContext& ctx, const Para& para, float width) {
  if (ctx.memo) return ctx.memo->layout(fonts, ctx, para, width, layout_para_fresh);
  // Without a memo only a long paragraph is held, where its key costs little beside its layout.
  std::string key;
  if (para_text_bytes(para) >= kHeldFromBytes) {
    key = para_layout_key(para, width);
    if (SharedParaLayout held = HeldLayoutScope::find(key)) return held;
  }
  auto made = layout_para_fresh(fonts, ctx, para, width);
  SharedParaLayout out = made ? std::make_shared<const ParaLayout>(std::move(*made)) : nullptr;
  if (out && !key.empty()) HeldLayoutScope::hold(std::move(key), out);
  return out;
}

std::optional<ParaLayout> layout_para(const FontContext& fonts, LayoutContext& ctx, const Para& para, float width) {
  if (!ctx.memo) return layout_para_fresh(fonts, ctx, para, width);
  SharedParaLayout kept = ctx.memo->layout(fonts, ctx, para, width, layout_para_fresh);
  if (!kept) return std::nullopt;
  // A copy may be changed by its caller: it leaves the hit boxes behind.
  ParaLayout copy = *kept;
  copy.hit_plan.reset();
  return copy;
}

namespace {

// The clusters of the probe layout (laid out without a bound) in text order, one per offset.
std::vector<ProbeCluster> probe_clusters(const Layout& pl) {
  std::vector<ProbeCluster> clusters;
  const bool ws_trace = zaza::base::trace_on("DBG_WS");
  for (const auto& line : pl.lines) {
    for (const auto& it : line.items) {
      if (it.kind != ItemKind::Run) continue;
      for (std::uint32_t c = it.cluster_start; c < it.cluster_end; ++c) {
        const auto& cl = pl.clusters[c];
        clusters.push_back({cl.text_start, cl.advance});
        if (ws_trace) {
          const std::string_view s = std::string_view(pl.text).substr(cl.text_start, cl.text_len);
          const bool tab = !s.empty() && s[0] == '\t';
          if (tab || cl.advance > 100.0f) {
            zaza::base::trace("DBG_WS", "WS char={} adv={:.1f} space={}", char_literal(s), cl.advance,
                              cl.is_space());
          }
        }
      }
    }
  }
  std::stable_sort(clusters.begin(), clusters.end(),
                   [](const ProbeCluster& a, const ProbeCluster& b) { return a.offset < b.offset; });
  clusters.erase(std::unique(clusters.begin(), clusters.end(),
                             [](const ProbeCluster& a, const ProbeCluster& b) { return a.offset == b.offset; }),
                 clusters.end());
  return clusters;
}

// Advances before a text offset, as prefix sums over the clusters and the pictures in offset
// order, so that each tab costs a few binary searches rather than a walk of the paragraph.
struct ProbeSums {
  std::vector<ProbeCluster> clusters;
  std::vector<double> cluster_sum;
  std::vector<std::pair<std::uint64_t, float>> pics;
  std::vector<double> pic_sum;

  ProbeSums(std::vector<ProbeCluster> probe, const Para& para) : clusters(std::move(probe)) {
    cluster_sum.assign(clusters.size() + 1, 0.0);
    for (std::size_t i = 0; i < clusters.size(); ++i) cluster_sum[i + 1] = cluster_sum[i] + clusters[i].advance;
    for (const ParaImg& img : para.images) {
      if (!img.pos) pics.emplace_back(img.anchor, img.w);
    }
    std::stable_sort(pics.begin(), pics.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    pic_sum.assign(pics.size() + 1, 0.0);
    for (std::size_t i = 0; i < pics.size(); ++i) pic_sum[i + 1] = pic_sum[i] + pics[i].second;
  }

  std::size_t clusters_before(std::uint64_t offset) const {
    return static_cast<std::size_t>(
        std::lower_bound(clusters.begin(), clusters.end(), offset,
                         [](const ProbeCluster& c, std::uint64_t v) { return c.offset < v; }) -
        clusters.begin());
  }
  // Width of the pictures anchored at offsets up to and including `offset`.
  double pics_through(std::uint64_t offset) const {
    const auto it = std::upper_bound(pics.begin(), pics.end(), offset,
                                     [](std::uint64_t v, const auto& p) { return v < p.first; });
    return pic_sum[static_cast<std::size_t>(it - pics.begin())];
  }
  bool picture_at_start() const {
    return std::any_of(pics.begin(), pics.end(), [](const auto& p) { return p.first == 0; });
  }
};

// Where a tab that starts at x (its own advance `a`, the text after it up to the next tab `s`
// wide) ends, the stop it goes to (none: a default stop) and its gap.
struct TabPlace {
  const TabStop* stop = nullptr;
  float target = 0, gap = 0;
  bool leader = false;
};

TabPlace place_tab(const Para& para, float x, float a, float s, float origin, float interval, float W) {
  TabPlace t;
  for (const TabStop& stop : para.tabs) {
    if (stop.pos - origin > x + 1.0f) {
      t.stop = &stop;
      break;
    }
  }
  if (!t.stop) {
    t.target = interval * (std::floor((x + origin) / interval) + 1) - origin;
    if (t.target > W && x <= W + 1.0f) {
      t.target = std::max(W - kLineEndSlack, x);
      t.gap = std::max(t.target - x, a);
    } else {
      t.gap = std::max(t.target - x, std::min(a, 2.0f));
    }
    return t;
  }
  float p = t.stop->pos - origin;
  // A stop at or beyond the line's end (a form field's leader to the margin, a stop past a
  // right indent) ends the tab at the line's end, as a default stop there does: the box
  // would otherwise not fit and start a line of its own. kLineEndSlack keeps it clear of
  // the end whatever order the line's advances are summed in.
  if (p > W - kLineEndSlack && x <= W) p = W - kLineEndSlack;
  if (t.stop->align == 1) {
    t.target = p - s / 2;
  } else if (t.stop->align == 2) {
    t.target = p - s;
  } else {
    t.target = p;
  }
  t.leader = t.stop->leader != 0;
  t.gap = std::max(t.target - x, std::min(a, 2.0f));
  return t;
}

void trace_tab(const Para& para, std::string_view text, std::size_t k, float W, float x, float origin,
               const TabPlace& t) {
  std::string shown;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size() && chars < 24; ++chars) {
    auto dc = utf8::decode(text, i);
    utf8::append(shown, dc.cp == '\t' ? U'\u21E5' : dc.cp);
    i += dc.len;
  }
  const std::string stop_text =
      t.stop ? fmt::format("({:.1f}, {}, {})", t.stop->pos, t.stop->align, t.stop->leader) : std::string("none");
  zaza::base::trace("DBG_TAB",
                    "TAB k={} width={:.1f} x={:.1f} origin={:.1f} stop={} target={:.1f} gap={:.1f} leader={} "
                    "eat={} first_line={:.1f} text=\"{}\"",
                    k, W, x, origin, stop_text, t.target, t.gap, t.leader, para.tab_flag, para.indent_first, shown);
}

// The width each tab of the paragraph adds, tab after tab along the line laid out without a bound.
std::vector<TabEntry> tab_entries(const Para& para, std::string_view text, const std::vector<std::uint64_t>& tab_offsets,
                                  const ProbeSums& sums, float W) {
  const float origin = std::max(para.indent_left, 0.0f) + para.indent_first;
  const float interval = std::max(para.default_tab, 1.0f);
  const bool tab_trace = zaza::base::trace_on("DBG_TAB");
  std::vector<TabEntry> entries;
  float V = 0;
  for (std::size_t k = 0; k < tab_offsets.size(); ++k) {
    const std::uint64_t d = tab_offsets[k];
    const std::uint64_t base_id = kTabBoxBase + 2 * k;
    if (para.tab_flag && d == 0 && !sums.picture_at_start()) {
      entries.push_back({0, 0, base_id});
      continue;
    }
    const std::uint64_t next = k + 1 < tab_offsets.size() ? tab_offsets[k + 1] : text.size();
    const std::size_t at = sums.clusters_before(d);
    const bool own = at < sums.clusters.size() && sums.clusters[at].offset == d;
    const std::size_t after = at + (own ? 1 : 0);
    const std::size_t upto = std::max(sums.clusters_before(next), after);
    const float x = V + static_cast<float>(sums.cluster_sum[at] + sums.pics_through(d));
    const float a = own ? sums.clusters[at].advance : 0.0f;
    float s = static_cast<float>(sums.cluster_sum[upto] - sums.cluster_sum[after]);
    if (next > d) s += static_cast<float>(sums.pics_through(next) - sums.pics_through(d));
    const TabPlace t = place_tab(para, x, a, s, origin, interval, W);
    if (tab_trace) trace_tab(para, text, k, W, x, origin, t);
    const TabEntry e{d, std::max(t.gap - a, 0.0f), base_id + (t.leader ? 1 : 0)};
    V += e.extra;
    entries.push_back(e);
  }
  return entries;
}

}  // namespace

std::optional<ParaLayout> layout_para_fresh(const FontContext& fonts, LayoutContext& ctx, const Para& para,
                                            float width) {
  const std::string text = para_text(para);
  std::vector<std::uint64_t> tab_offsets;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\t') tab_offsets.push_back(i);
  }
  if (tab_offsets.empty() || (para.tabs.empty() && !(para.default_tab > 0))) {
    return layout_para_inner(fonts, ctx, para, {}, width);
  }
  auto probe = layout_para_inner(fonts, ctx, para, {}, kUnboundedWidth);
  if (!probe) return std::nullopt;
  const Layout& pl = probe->layout;
  const ProbeSums sums(probe_clusters(pl), para);
  if (zaza::base::trace_on("DBG_TAB")) {
    float total = 0;
    for (const auto& c : sums.clusters) total += c.advance;
    zaza::base::trace("DBG_TAB", "PROBE clusters={} total_adv={:.1f} text_bytes={} lines={}", sums.clusters.size(),
                      total, text.size(), pl.lines.size());
  }
  return layout_para_inner(fonts, ctx, para, tab_entries(para, text, tab_offsets, sums, width), width);
}

}  // namespace dadedi_zod
