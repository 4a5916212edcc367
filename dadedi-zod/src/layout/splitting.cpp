// Blocks broken across pages. A broken block is laid out once at full length; its fills are then
// shared out over the pages it spans, each continuation page showing the part between two cuts
// moved up to its body top. Paragraphs break between lines (widow and orphan control, keep-lines);
// tables go in chunks of whole rows with their header rows repeated, and a row that does not fit
// breaks between its text lines.
#include "layout/splitting.hpp"

#include <algorithm>
#include <optional>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>

#include "layout/glyph_cache.hpp"
#include "layout/pagemarks.hpp"
#include "layout/pagination_pass.hpp"
#include "layout/table.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/trace.hpp"

namespace dadedi_zod {

namespace {

// The points of a segment: (x, y) pairs; a close has none.
std::size_t point_count(const Seg& s) {
  switch (s.kind) {
    case 0:
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    default: return 0;
  }
}

// Subpaths of a segment list: [start, end) index ranges, each starting at a move (the first may
// start without one).
template <class F>
void for_each_subpath(const std::vector<Seg>& segs, F&& f) {
  std::size_t start = 0;
  for (std::size_t k = 1; k <= segs.size(); ++k) {
    if (k == segs.size() || segs[k].kind == 0) {
      if (k > start) f(start, k);
      start = k;
    }
  }
}

// Where each segment of a fill went: the part and its index there.
using SegMoves = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Glyph records follow their outline when it went whole and in order to one part.
template <class PartOf>
void move_glyphs(const Fill& f, const SegMoves& to, PartOf&& part_of) {
  for (GlyphMeta g : f.glyphs) {
    if (g.seg_start >= g.seg_end || g.seg_end > f.segs.size()) continue;
    const auto side = to[g.seg_start].first;
    bool whole = true;
    for (std::uint32_t k = g.seg_start; k < g.seg_end && whole; ++k) {
      whole = to[k].first == side && to[k].second == to[g.seg_start].second + (k - g.seg_start);
    }
    if (!whole) continue;
    const std::uint32_t start = to[g.seg_start].second;
    g.seg_end = start + (g.seg_end - g.seg_start);
    g.seg_start = start;
    part_of(side).glyphs.push_back(g);
  }
}

// Splits one fill's segments by subpath: `goes(start, end)` sends a subpath to the second part.
// Glyph records follow their outline when it went whole to one side.
template <class Pred>
std::pair<Fill, Fill> partition_fill(const Fill& f, Pred&& goes) {
  std::pair<Fill, Fill> out;
  for (Fill* part : {&out.first, &out.second}) {
    part->color = f.color;
    part->stroke = f.stroke;
    part->even_odd = f.even_odd;
    part->is_rule = f.is_rule;
    part->glyph_text = f.glyph_text;
  }
  SegMoves to(f.segs.size());  // part 0 or 1
  for_each_subpath(f.segs, [&](std::size_t a, std::size_t b) {
    const bool go = goes(a, b);
    Fill& part = go ? out.second : out.first;
    for (std::size_t k = a; k < b; ++k) {
      to[k] = {go ? 1 : 0, static_cast<std::uint32_t>(part.segs.size())};
      part.segs.push_back(f.segs[k]);
    }
  });
  move_glyphs(f, to, [&](std::uint32_t side) -> Fill& { return side ? out.second : out.first; });
  return out;
}

bool empty_fill(const Fill& f) { return f.segs.empty() && !f.image; }

void min_max_y(const std::vector<Seg>& segs, std::size_t a, std::size_t b, float& lo, float& hi) {
  for (std::size_t k = a; k < b; ++k) {
    for (std::size_t p = 0; p < point_count(segs[k]); ++p) {
      lo = std::min(lo, segs[k].pts[2 * p + 1]);
      hi = std::max(hi, segs[k].pts[2 * p + 1]);
    }
  }
}

}  // namespace

std::vector<std::pair<float, float>> row_spans(const std::vector<Fill>& fills) {
  std::vector<std::pair<float, float>> spans;
  for (const Fill& f : fills) {
    if (f.image) spans.emplace_back(f.box_y, f.box_y + f.box_h);
    if (f.is_rule) continue;
    for_each_subpath(f.segs, [&](std::size_t a, std::size_t b) {
      // Only curves and slanted lines are text or drawings; axis-parallel outlines are shading.
      bool curved = false;
      for (std::size_t k = a; k < b && !curved; ++k) {
        const Seg& s = f.segs[k];
        if (s.kind == 2 || s.kind == 3) curved = true;
        if (s.kind == 1 && k > a && point_count(f.segs[k - 1]) > 0) {
          const Seg& prev = f.segs[k - 1];
          const std::size_t last = point_count(prev) - 1;
          curved = std::abs(s.pts[0] - prev.pts[2 * last]) > 0.01f && std::abs(s.pts[1] - prev.pts[2 * last + 1]) > 0.01f;
        }
      }
      if (!curved) return;
      float lo = INFINITY, hi = -INFINITY;
      min_max_y(f.segs, a, b, lo, hi);
      spans.emplace_back(lo, hi);
    });
  }
  return spans;
}

std::optional<float> find_row_cut(const std::vector<std::pair<float, float>>& spans, float limit, float lower) {
  std::optional<float> best;
  auto consider = [&](float d) {
    if (!(lower < d && d <= limit)) return;
    bool above = false, below = false;
    for (const auto& [top, bottom] : spans) {
      if (top < d - 0.5f && bottom > d + 0.5f) return;
      above |= top >= lower - 0.5f && bottom <= d + 0.5f;
      below |= top >= d - 0.5f;
    }
    if (above && below && (!best || d > *best)) best = d;
  };
  for (const auto& span : spans) consider(span.second + 0.5f);
  consider(limit);
  return best;
}

float refine_row_cut(const std::vector<std::pair<float, float>>& spans, float cut) {
  std::optional<float> first;
  for (const auto& span : spans) {
    if (span.first >= cut && (!first || span.first < *first)) first = span.first;
  }
  if (!first) return cut;
  const float f = *first;
  float g = 0;
  for (const auto& [top, bottom] : spans) {
    if (std::abs(top - f) <= 1.0f || (f <= top && top < f + 2)) g = std::max(g, bottom - top);
  }
  return std::max(f - 0.3f * g, cut);
}

void clip_fills_window(const std::vector<Seg>& subpath, std::vector<Seg>& out, bool& changed, float top,
                       float bottom) {
  if (subpath.empty()) return;
  float lo = INFINITY, hi = -INFINITY;
  min_max_y(subpath, 0, subpath.size(), lo, hi);
  if (hi <= top || lo >= bottom) {
    changed = true;
    return;
  }
  if (hi <= bottom && lo >= top) {
    out.insert(out.end(), subpath.begin(), subpath.end());
    return;
  }
  changed = true;
  // An axis-parallel rectangle or rule (cell shading, a border) is clamped to the window.
  bool rect = true;
  std::vector<float> xs;
  for (const Seg& s : subpath) {
    if (s.kind != 0 && s.kind != 1 && s.kind != 4) {
      rect = false;
      break;
    }
    if (s.kind == 4) continue;
    const float x = s.pts[0], y = s.pts[1];
    if (std::none_of(xs.begin(), xs.end(), [&](float v) { return std::abs(v - x) < 0.01f; })) xs.push_back(x);
    if (std::abs(y - lo) > 0.01f && std::abs(y - hi) > 0.01f) rect = false;
  }
  if (rect && xs.size() <= 2) {
    for (Seg s : subpath) {
      if (s.kind == 0 || s.kind == 1) s.pts[1] = std::min(std::max(s.pts[1], top), bottom);
      out.push_back(s);
    }
    return;
  }
  const float anchor = subpath.front().kind == 0 ? subpath.front().pts[1] : lo;
  if (top <= anchor && anchor < bottom) out.insert(out.end(), subpath.begin(), subpath.end());
}

std::vector<Fill> split_fills_below(std::vector<Fill>& fills, float cut) {
  std::vector<Fill> stay, go;
  for (Fill& f : fills) {
    auto [s, g] = partition_fill(f, [&](std::size_t a, std::size_t) {
      return f.segs[a].kind == 0 && f.segs[a].pts[1] > cut;
    });
    if (f.image) {
      Fill& dst = cut < f.box_y ? g : s;
      dst.image = std::move(f.image);
      dst.img_w = f.img_w, dst.img_h = f.img_h;
      dst.box_x = f.box_x, dst.box_y = f.box_y, dst.box_w = f.box_w, dst.box_h = f.box_h;
    }
    if (!empty_fill(s)) stay.push_back(std::move(s));
    if (!empty_fill(g)) go.push_back(std::move(g));
  }
  fills = std::move(stay);
  return go;
}

// The fills of one paragraph cut at every window edge at once: share j holds what lies between
// cuts[j-1] and cuts[j] (ascending). One pass over the segments, so a paragraph spread over many
// pages costs its size, not its size times its pages.
std::vector<std::vector<Fill>> split_fills_at(std::vector<Fill>& fills, const std::vector<float>& cuts) {
  std::vector<std::vector<Fill>> shares(cuts.size() + 1);
  // A subpath (or picture) whose top lies below a cut belongs after it, as in split_fills_below.
  const auto share_of = [&](float y) {
    return static_cast<std::uint32_t>(std::lower_bound(cuts.begin(), cuts.end(), y) - cuts.begin());
  };
  // The share of a fill that lies within one whole (most do: a paragraph's drawing comes in
  // pieces of a few lines); nothing when it straddles a cut.
  const auto single_share = [&](const Fill& f) -> std::optional<std::uint32_t> {
    std::optional<std::uint32_t> only;
    bool mixed = false;
    const auto see = [&](std::uint32_t j) {
      if (only && *only != j) mixed = true;
      only = j;
    };
    for_each_subpath(f.segs, [&](std::size_t a, std::size_t) { see(f.segs[a].kind == 0 ? share_of(f.segs[a].pts[1]) : 0); });
    if (f.image) see(share_of(f.box_y));
    if (mixed) return std::nullopt;
    return only;
  };
  for (Fill& f : fills) {
    if (!f.lazy) {
      if (const auto j = single_share(f)) {
        shares[*j].push_back(std::move(f));
        continue;
      }
      if (empty_fill(f)) continue;
    }
    std::map<std::uint32_t, Fill> parts;
    const auto part = [&](std::uint32_t j) -> Fill& {
      auto [it, fresh] = parts.try_emplace(j);
      if (fresh) {
        it->second.color = f.color;
        it->second.stroke = f.stroke;
        it->second.even_odd = f.even_odd;
        it->second.is_rule = f.is_rule;
      }
      return it->second;
    };
    SegMoves to(f.segs.size());
    for_each_subpath(f.segs, [&](std::size_t a, std::size_t b) {
      const std::uint32_t j = f.segs[a].kind == 0 ? share_of(f.segs[a].pts[1]) : 0;
      Fill& dst = part(j);
      for (std::size_t k = a; k < b; ++k) {
        to[k] = {j, static_cast<std::uint32_t>(dst.segs.size())};
        dst.segs.push_back(f.segs[k]);
      }
    });
    move_glyphs(f, to, part);
    if (f.image) {
      Fill& dst = part(share_of(f.box_y));
      dst.image = std::move(f.image);
      dst.img_w = f.img_w, dst.img_h = f.img_h;
      dst.box_x = f.box_x, dst.box_y = f.box_y, dst.box_w = f.box_w, dst.box_h = f.box_h;
    }
    for (auto& [j, p] : parts) {
      if (!empty_fill(p)) shares[j].push_back(std::move(p));
    }
  }
  fills.clear();
  return shares;
}

void shift_fills(std::vector<Fill>& fills, float dy) {
  for (Fill& f : fills) {
    expand_fill(f);
    // Each glyph remembers the move, so a kept page can draw its outline again exactly.
    for (GlyphMeta& g : f.glyphs) {
      if (g.moves < g.move_dy.size()) {
        g.move_dy[g.moves++] = dy;
      } else {
        g.moves = kMovesLost;
      }
    }
    for (Seg& s : f.segs) {
      switch (s.kind) {
        case 0:
        case 1: s.pts[1] += dy; break;
        case 2: s.pts[1] += dy, s.pts[3] += dy; break;
        case 3: s.pts[1] += dy, s.pts[3] += dy, s.pts[5] += dy; break;
        default: break;
      }
    }
    if (f.image) f.box_y += dy;
  }
}

void clip_fills_bottom(std::vector<Fill>& fills, float y) {
  const float bottom = y + 2;
  for (Fill& f : fills) {
    expand_fill(f);
    if (f.image && bottom < f.box_y) f.image.reset();
    // Most fills lie above the bottom: look before copying anything.
    if (std::none_of(f.segs.begin(), f.segs.end(), [&](const Seg& s) { return s.kind == 0 && !(s.pts[1] <= bottom); })) {
      continue;
    }
    // Segments before the first move stay; each subpath stays or goes by its move point.
    std::vector<Seg> kept;
    std::vector<std::int64_t> new_index(f.segs.size(), -1);
    bool keep = true, dropped = false;
    for (std::size_t k = 0; k < f.segs.size(); ++k) {
      const Seg& s = f.segs[k];
      if (s.kind == 0) keep = s.pts[1] <= bottom;
      if (!keep) {
        dropped = true;
        continue;
      }
      new_index[k] = static_cast<std::int64_t>(kept.size());
      kept.push_back(s);
    }
    if (!dropped) continue;
    // Glyph records index segments: keep those whose outline stayed whole, renumbered.
    std::vector<GlyphMeta> glyphs;
    for (GlyphMeta g : f.glyphs) {
      if (g.seg_start >= g.seg_end || g.seg_end > f.segs.size()) continue;
      bool whole = true;
      for (std::uint32_t k = g.seg_start; k < g.seg_end && whole; ++k) whole = new_index[k] >= 0;
      if (!whole) continue;
      const auto start = static_cast<std::uint32_t>(new_index[g.seg_start]);
      g.seg_end = start + (g.seg_end - g.seg_start);
      g.seg_start = start;
      glyphs.push_back(g);
    }
    f.glyphs = std::move(glyphs);
    f.segs = std::move(kept);
  }
  std::erase_if(fills, [](const Fill& f) { return f.segs.empty() && !f.image; });
}

namespace pagination_detail {

namespace {

// A copy of the table holding rows [from, to) at the given column widths, for laying out alone.
Table table_slice(const Table& t, std::size_t from, std::size_t to, const std::vector<float>& cols) {
  Table s;
  s.rows.assign(t.rows.begin() + static_cast<std::ptrdiff_t>(from), t.rows.begin() + static_cast<std::ptrdiff_t>(to));
  s.col_widths = cols;
  s.row_heights.reserve(to - from);
  for (std::size_t r = from; r < to; ++r) s.row_heights.push_back(r < t.row_heights.size() ? t.row_heights[r] : 0.0f);
  s.border_width = t.border_width;
  s.indent = t.indent;
  s.cell_margin_h = t.cell_margin_h;
  s.cell_margin_top = t.cell_margin_top;
  s.cell_margin_bottom = t.cell_margin_bottom;
  s.has_borders = t.has_borders;
  s.exact_rows = t.exact_rows;
  s.align = t.align;
  return s;
}

}  // namespace

std::size_t lines_within(std::span<const std::pair<float, float>> spans, float a) {
  std::size_t k = 0;
  while (k < spans.size() && spans[k].second <= a) ++k;
  return k;
}

bool Pass::break_para_across_pages(std::size_t i, std::span<const Block> one, const Para& para,
                                   std::vector<Fill>& fills, std::size_t first_box, float h, float extra,
                                   bool at_top_retry) {
  // Framed and keep-lines paragraphs stay whole, unless not even an empty page holds them: then
  // cutting them at the body bottom would lose their end.
  if (never_broken(para) && !at_top_retry) return false;
  std::vector<std::pair<float, float>> s;
  if (placing_from_) {
    s = placing_from_->spans;  // the paragraph is placed from its kept figures
  } else {
    const float tw = std::max(width_ - std::max(para.indent_left, 0.0f) - para.indent_right, 16.0f);
    const SharedParaLayout pl = layout_para_shared(fonts_, ctx_, para, tw);
    if (pl) {
      for (const auto& line : pl->layout.lines) s.emplace_back(line.baseline - line.ascent, line.baseline + line.descent);
    }
  }
  if (s.empty()) return false;
  const std::size_t n = s.size();
  const float b = para.space_before;
  const float a = page_bottom_ - (cursor_ + extra) - b;
  const std::size_t k = lines_within(s, a);
  zaza::base::trace("DBG_SPLIT", "split? {} n={} k={} fit={:.0f} keep={}", quoted_start(para, 16), n, k, a,
                    para.keep_next);
  std::size_t m = para.widow_control ? 2 : 1;
  if (at_top_retry && !(k >= m && n - k >= m)) m = 1;
  if (!cut_allowed(n, k, m)) return false;

  const float T = cursor_ + extra;
  const auto cut_after = [&](std::size_t line) { return T + b + (s[line - 1].second + s[line].first) / 2; };
  std::vector<std::pair<float, float>> windows;  // (cut, shift) per continuation page
  float cut = cut_after(k);
  std::size_t L = k;
  for (std::size_t j = 1;; ++j) {
    const PageBand& band = bands_.stored(pages_.size() + j - 1);
    const float shift = band.body_top - cut;
    windows.emplace_back(cut, shift);
    std::size_t f = 0;
    while (L + f < n && T + b + s[L + f].second + shift <= band.body_bottom) ++f;
    if (L + f >= n) break;
    // Every continuation page takes at least one line, so the paragraph always comes to an end.
    f = std::max<std::size_t>(f, 1);
    const std::size_t next = f > m && n - (L + f) < m ? n - m : L + f;
    if (!(L < next && n - next >= m)) break;
    cut = cut_after(next);
    L = next;
  }

  relayout_page_relative_pictures(one, fills, T);
  shift_fills(fills, T);
  std::vector<float> cuts;
  cuts.reserve(windows.size());
  for (const auto& w : windows) cuts.push_back(w.first);
  std::vector<std::vector<Fill>> shares = split_fills_at(fills, cuts);
  for (std::size_t j = 1; j < shares.size(); ++j) shift_fills(shares[j], windows[j - 1].second);

  const std::uint64_t first_page = page_index();
  if (hits_) {
    for (std::size_t q = first_box; q < hits_->boxes.size(); ++q) {
      ClusterBox& box = hits_->boxes[q];
      box.y += T;
      const float centre = box.y + box.h / 2;
      // The cuts ascend: a search, not a walk, or a paragraph of many pages costs its characters
      // times its pages.
      const std::size_t j = static_cast<std::size_t>(
          std::partition_point(windows.begin(), windows.end(), [&](const auto& w) { return w.first < centre; }) -
          windows.begin());
      box.page = first_page + j;
      if (j > 0) box.y += windows[j - 1].second;
    }
    fix_picture_boxes(first_box, one.front());
  }
  if (places_) {
    BlockPlace rec;
    rec.windows = windows;
    rec.block = i;
    rec.page = first_page;
    rec.x = geom_.margin_left;
    rec.width = width_;
    rec.y = T;
    places_->push_back(std::move(rec));
  }

  auto append = [&](std::vector<Fill>& share) {
    std::move(share.begin(), share.end(), std::back_inserter(pages_.back()));
  };
  append(shares[0]);
  for (std::size_t j = 1; j < shares.size(); ++j) {
    new_page();
    append(shares[j]);
  }
  cursor_ = page_top_ + (T + h - windows.back().first);
  pending_ = para.space_after;
  prev_hash_ = para.style_hash;
  prev_contextual_ = para.contextual;
  return true;
}

void Pass::flow_table(std::size_t i, const Table& table) {
  if (below_top()) cursor_ += pending_;
  pending_ = 0;
  const std::shared_ptr<const TableFigures> kept = kept_table_figures(i);
  TableRows t = table_rows(table, width_, kept.get());
  RowArea body;
  flow_rows(i, t, body, 0);
  pending_ = 0;
  if (!marks_) return;
  if (kept && kept->width == t.width && kept->heights.size() == t.heights.size() &&
      std::equal(kept->heights.begin(), kept->heights.end(), t.heights.begin(),
                 [](float a, float b) { return std::isnan(a) ? std::isnan(b) : a == b; })) {
    placed_table_ = kept;  // nothing more was measured
  } else {
    placed_table_ = std::make_shared<const TableFigures>(TableFigures{t.width, t.cols, t.hh, t.heights});
  }
}

Pass::TableRows Pass::table_rows(const Table& table, float width, const TableFigures* kept) {
  TableRows t;
  t.table = &table;
  t.width = width;
  const std::size_t nrows = table.rows.size();
  t.hc = std::min<std::uint64_t>(table.header_rows, nrows);
  t.has_header = table.header_rows < nrows && t.hc > 0;
  // Measuring a table fitted to its content draws every cell: the same table at the same width
  // measures the same.
  if (kept && kept->width == width && kept->heights.size() == nrows) {
    t.cols = kept->cols;
    t.hh = kept->header;
    t.heights = kept->heights;
  } else {
    t.cols = table.autofit ? autofit_table_cols(table, std::max(width - table.indent, 16.0f)) : table.col_widths;
    t.hh = t.has_header ? measure(Block(table_slice(table, 0, t.hc, t.cols)), width) : 0.0f;
    t.heights.assign(nrows, kNaN);
  }
  // A slice laid out alone also gets the allowance for the table's bottom border; a chunk of rows
  // gets it once, so it is counted once per chunk rather than once per row (which would end every
  // page rows early).
  t.allowance =
      table.has_borders ? std::max(zaza::base::env_f32("ZAZA_TBLBOT", 1.0f) * table.border_width, 0.0f) : 0.0f;
  t.trials.resize(nrows);
  return t;
}

// A part of a row broken across columns or pages: the band [top, bottom) of the row laid out
// alone, shown on `page` at `x`, moved down by `shift` and cut at `page_bottom`.
struct RowWindow {
  std::uint64_t page;
  float x, shift, top, bottom, page_bottom;
};

namespace {

// Rows of exact height, and rows marked not to break, go whole.
bool row_may_break(const Table& table, std::size_t r) {
  return !table.exact_rows && !(r < table.tag.size() && (table.tag[r] & 1));
}

// The fills of a row laid out alone that show in one window, clipped to its band; glyph records
// follow the outlines that went whole.
std::vector<Fill> window_part(const std::vector<Fill>& trial, const RowWindow& w) {
  std::vector<Fill> part;
  for (const Fill& f : trial) {
    Fill nf;
    nf.color = f.color;
    nf.stroke = f.stroke;
    nf.even_odd = f.even_odd;
    nf.is_rule = f.is_rule;
    bool changed = false;
    SegMoves to(f.segs.size(), {1, 0});
    for_each_subpath(f.segs, [&](std::size_t a0, std::size_t b0) {
      const std::vector<Seg> sub(f.segs.begin() + static_cast<std::ptrdiff_t>(a0),
                                 f.segs.begin() + static_cast<std::ptrdiff_t>(b0));
      const std::size_t before = nf.segs.size();
      clip_fills_window(sub, nf.segs, changed, w.top, w.bottom);
      if (nf.segs.size() - before != sub.size()) return;
      for (std::size_t k = a0; k < b0; ++k) to[k] = {0, static_cast<std::uint32_t>(before + (k - a0))};
    });
    if (f.image && w.top <= f.box_y && f.box_y < w.bottom) {
      nf.image = f.image;
      nf.img_w = f.img_w, nf.img_h = f.img_h;
      nf.box_x = f.box_x, nf.box_y = f.box_y, nf.box_w = f.box_w, nf.box_h = f.box_h;
    }
    if (!changed) {
      nf.glyphs = f.glyphs;
    } else {
      Fill cut_away;
      move_glyphs(f, to, [&](std::uint32_t side) -> Fill& { return side ? cut_away : nf; });
    }
    if (!nf.glyphs.empty()) nf.glyph_text = f.glyph_text;
    if (!empty_fill(nf)) part.push_back(std::move(nf));
  }
  return part;
}

// The hit boxes from `first_box` on of a row laid out at `x` go to the window their middle falls
// in (the last when none), when that window stands at `x`; they are taken into `kept`.
void keep_window_boxes(std::vector<ClusterBox>& boxes, std::size_t first_box, const std::vector<RowWindow>& wins,
                       float x, std::vector<std::pair<std::size_t, ClusterBox>>& kept) {
  for (std::size_t q = first_box; q < boxes.size(); ++q) {
    ClusterBox& box = boxes[q];
    const float centre = box.y + box.h / 2;
    const RowWindow* home = &wins.back();
    for (const RowWindow& w : wins) {
      if (w.top <= centre && centre < w.bottom) {
        home = &w;
        break;
      }
    }
    if (home->x != x) continue;
    box.page = home->page;
    box.y += home->shift;
    kept.emplace_back(q, std::move(box));
  }
}

}  // namespace

std::vector<Block> Pass::row_slice(const TableRows& t, std::size_t from, std::size_t to) const {
  return with_page_marks({Block(table_slice(*t.table, from, to, t.cols))});
}

float Pass::row_height(TableRows& t, std::size_t r) {
  if (std::isnan(t.heights[r])) {
    t.heights[r] =
        std::max(measure(Block(table_slice(*t.table, r, r + 1, t.cols)), t.width) - t.allowance, 0.0f);
  }
  return t.heights[r];
}

void Pass::note_row_end(RowArea& a, float y) {
  if (y > area_bottom(a) + 2) a.overflow = true;
}

void Pass::place_rows(std::size_t i, TableRows& t, RowArea& a, std::size_t from, std::size_t to) {
  float& y = area_cursor(a);
  if (a.dry) {
    const std::pair<std::size_t, std::size_t> rows{from, to};
    auto it = std::find_if(t.chunks.begin(), t.chunks.end(), [&](const auto& c) { return c.first == rows; });
    if (it == t.chunks.end()) {
      t.chunks.emplace_back(rows, measure(Block(table_slice(*t.table, from, to, t.cols)), t.width));
      it = t.chunks.end() - 1;
    }
    y += it->second;
    note_row_end(a, y);
    return;
  }
  const float x = area_x(a);
  place_record(i, y, std::pair<std::uint64_t, std::uint64_t>{from, to}, t.cols, x, t.width);
  std::vector<Fill> fills;
  const std::size_t first_box = box_count();
  // Rows on a page whose drawing is not kept are laid out for their boxes and height alone.
  const TableDrawingScope drawn(!pages_limited() || page_kept(page_index()));
  const float sh = render_blocks(fonts_, ctx_, row_slice(t, from, to), fills, hits(), x, 0, t.width, kNoLimit).first;
  land(fills, first_box, y);
  clip_fills_bottom(fills, page_bottom_);
  std::move(fills.begin(), fills.end(), std::back_inserter(pages_.back()));
  y += sh;
}

bool Pass::repeat_header_rows(TableRows& t, RowArea& a) {
  float& y = area_cursor(a);
  if (!t.has_header || y > area_top(a) + kTopSlack || t.hh >= (area_bottom(a) - area_top(a)) * 0.5f) return false;
  if (!a.dry) {
    std::vector<Fill> fills;
    render_blocks(fonts_, ctx_, row_slice(t, 0, t.hc), fills, nullptr, area_x(a), y, t.width, kNoLimit);
    std::move(fills.begin(), fills.end(), std::back_inserter(pages_.back()));
  }
  y += t.hh;
  return true;
}

bool Pass::take_fitting_rows(TableRows& t, RowArea& a, std::size_t& r) {
  const float& y = area_cursor(a);
  const std::size_t start = r;
  float acc = t.allowance;
  while (r < t.table->rows.size()) {
    const float rh = row_height(t, r);
    if (y + acc + rh > area_bottom(a)) {
      if (acc + rh <= body_h_ || r > start || row_may_break(*t.table, r)) return true;
      // A row taller than a page that may not break is taken whole.
    }
    acc += rh;
    ++r;
  }
  return false;
}

const Pass::RowTrial& Pass::row_trial(TableRows& t, RowArea& a, std::size_t r, std::vector<Fill>& trial) {
  auto& known = t.trials[r];
  if (!a.dry) {
    const float rh =
        render_blocks(fonts_, ctx_, row_slice(t, r, r + 1), trial, hits(), area_x(a), 0, t.width, kNoLimit).first;
    known.emplace(rh, row_spans(trial));
  } else if (!known) {
    std::vector<Fill> fills;
    const float rh = render_blocks(fonts_, ctx_, row_slice(t, r, r + 1), fills, nullptr, 0, 0, t.width, kNoLimit).first;
    known.emplace(rh, row_spans(fills));
  }
  return *known;
}

std::vector<RowWindow> Pass::row_windows(std::size_t i, RowArea& a, std::size_t r, const RowTrial& known,
                                         float first_cut) {
  const auto& [rh, spans] = known;
  float prev = first_cut;
  std::vector<RowWindow> wins{{page_index(), area_x(a), area_cursor(a), 0, prev, page_bottom_}};
  while (true) {
    area_cursor(a) = wins.back().shift + wins.back().bottom;
    if (!area_next(a, i, r, true)) {
      // No room left: the rest of the row stays in this part, below its bottom.
      wins.back().bottom = rh;
      break;
    }
    const float top = area_top(a);
    const float A = std::max(area_bottom(a) - top, 16.0f);
    std::optional<float> next;
    if (rh - prev > A) next = find_row_cut(spans, prev + A, prev);
    if (!next) {
      wins.push_back({page_index(), area_x(a), top - prev, prev, rh, page_bottom_});
      break;
    }
    const float c = refine_row_cut(spans, *next);
    wins.push_back({page_index(), area_x(a), top - prev, prev, c, page_bottom_});
    prev = c;
  }
  return wins;
}

void Pass::record_broken_row(std::size_t i, const TableRows& t, const RowArea& a, std::size_t r,
                             const std::vector<RowWindow>& wins, float y0) {
  BlockPlace rec;
  rec.rows = std::pair<std::uint64_t, std::uint64_t>{r, r + 1};
  for (std::size_t w = 1; w < wins.size(); ++w) {
    rec.windows.emplace_back(wins[w].top + y0, wins[w].shift - y0);
    if (a.run) rec.window_places.emplace_back(wins[w].page, wins[w].x - wins.front().x);
  }
  rec.col_widths = t.cols;
  rec.block = i;
  rec.page = wins.front().page;
  rec.x = wins.front().x;
  rec.width = t.width;
  rec.y = y0;
  places_->push_back(std::move(rec));
}

void Pass::draw_broken_row(const TableRows& t, std::size_t r, const std::vector<RowWindow>& wins,
                           std::vector<Fill>& trial, std::size_t first_box, std::uint64_t first_para) {
  // Each part is drawn from a layout at its own column's x, so its glyphs and hit boxes stand
  // where a layout in that column puts them.
  std::vector<std::pair<std::size_t, ClusterBox>> kept;
  for (std::size_t w0 = 0; w0 < wins.size(); ++w0) {
    const float x = wins[w0].x;
    if (std::any_of(wins.begin(), wins.begin() + static_cast<std::ptrdiff_t>(w0),
                    [&](const RowWindow& w) { return w.x == x; })) {
      continue;
    }
    if (w0 > 0) {
      drop_boxes(first_box, first_para);
      trial.clear();
      render_blocks(fonts_, ctx_, row_slice(t, r, r + 1), trial, hits(), x, 0, t.width, kNoLimit);
    }
    for (const RowWindow& w : wins) {
      if (w.x != x) continue;
      std::vector<Fill> part = window_part(trial, w);
      shift_fills(part, w.shift);
      clip_fills_bottom(part, w.page_bottom);
      std::move(part.begin(), part.end(), std::back_inserter(pages_[w.page]));
    }
    if (hits_) keep_window_boxes(hits_->boxes, first_box, wins, x, kept);
  }
  if (hits_) {
    // In the order a single layout makes them.
    std::stable_sort(kept.begin(), kept.end(), [](const auto& p, const auto& q) { return p.first < q.first; });
    hits_->boxes.resize(first_box);
    for (auto& [q, box] : kept) hits_->boxes.push_back(std::move(box));
  }
}

bool Pass::break_row(std::size_t i, TableRows& t, RowArea& a, std::size_t r) {
  std::vector<Fill> trial;
  const std::size_t first_box = box_count();
  const std::uint64_t first_para = para_index();
  const RowTrial& known = row_trial(t, a, r, trial);
  const float y0 = area_cursor(a);
  const float avail = area_bottom(a) - y0;
  const auto cut = find_row_cut(known.second, avail);
  if (!a.dry) {
    zaza::base::trace("DBG_ROWSPLIT", "ROWSPLIT bi={} row={}/{} rh={:.0f} avail={:.0f} page={} cut={}", i, r,
                      t.table->rows.size(), known.first, avail, pages_.size(),
                      cut ? fmt::format("{:.1f}", *cut) : std::string("none"));
  }
  if (!cut) {
    if (!a.dry) drop_boxes(first_box, first_para);
    return false;
  }
  const std::vector<RowWindow> wins = row_windows(i, a, r, known, refine_row_cut(known.second, *cut));
  const RowWindow& last = wins.back();
  float& end = area_cursor(a);
  end = last.shift + last.bottom;
  note_row_end(a, end);
  if (a.dry) return true;
  end = std::min(end, last.page_bottom);
  if (places_) record_broken_row(i, t, a, r, wins, y0);
  draw_broken_row(t, r, wins, trial, first_box, first_para);
  return true;
}

void Pass::flow_rows(std::size_t i, TableRows& t, RowArea& a, std::size_t first_row) {
  const std::size_t nrows = t.table->rows.size();
  // Where rows start in the current area: its top, or below a repeated header. A row that starts
  // there counts as at the top, so a row that cannot move on is placed, not moved forever.
  std::uint64_t rows_area = a.moves;
  float rows_top = area_top(a);

  std::size_t r = first_row;
  while (r < nrows) {
    float& y = area_cursor(a);
    if (rows_area != a.moves) {
      rows_area = a.moves;
      rows_top = area_top(a);
    }
    if (r >= t.hc && repeat_header_rows(t, a)) rows_top = y;
    const auto at_top = [&] { return y <= rows_top + kTopSlack || y <= area_top(a) + kTopSlack; };

    const std::size_t start = r;
    const bool stuck = take_fitting_rows(t, a, r);  // row r does not fit below them
    if (r > start) place_rows(i, t, a, start, r);
    if (!stuck) continue;

    // Row r does not fit: break it between its text lines, or move it on.
    if (row_may_break(*t.table, r) && break_row(i, t, a, r)) {
      ++r;
      continue;
    }
    if ((!at_top() || !area_fresh(a)) && area_next(a, i, r, false)) continue;
    // Already at the top, or no room is left: the row is placed whole and cut at the body bottom.
    if (!at_top()) a.overflow = true;
    place_rows(i, t, a, r, r + 1);
    ++r;
    if (r < nrows && !area_next(a, i, r, false)) a.overflow = true;
  }
}

}  // namespace pagination_detail

}  // namespace dadedi_zod
