// Value-by-value equality of the block model; see same_blocks.hpp. Every member of every type is
// compared. A member added to one of these types must be added here: the sizes below stop the
// build on 64-bit targets until it is.
#include "layout/same_blocks.hpp"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <utility>
#include <variant>

namespace dadedi_zod {

namespace {

// The sizes on 64-bit targets of the types compared member by member.
template <class T, std::size_t N>
constexpr bool sized = sizeof(void*) != 8 || sizeof(T) == N;
// Only 64-bit targets are held to these numbers; with pointers of another size, sized is true
// whatever N is. PageGeom is on the list although same_geom compares it at the end of the file
// rather than an eq overload, so a new member there goes into that function's key.
static_assert(sized<Para, 376> && sized<StyledRun, 752> && sized<DirectFmt, 640> && sized<ParaImg, 136> &&
                  sized<Cell, 160> && sized<Table, 128> && sized<TextBox, 168> && sized<Columns, 32> &&
                  sized<Path, 32> && sized<PageGeom, 104> && sized<BorderLine, 8> && sized<TabStop, 8> &&
                  sized<LineHeight, 8> && sized<NumRef, 40> && sized<PathSeg, 28> && sized<DirectFmt::Revision, 72> &&
                  sized<TextBox::Shadow, 12> && sized<TextBox::Z, 8> && sized<TextBox::Line, 8>,
              "a member was added to the block model: compare it in same_blocks.cpp and update the size here");

// These declarations must stay ahead of the templates below. Argument-dependent lookup does not
// reach into an unnamed namespace, so a template can call just the overloads declared before it.
// Without them an element of type Para, say, would fall to the plain template and its ==. They
// also let the types refer to each other in a circle, as blocks hold tables, tables hold cells and
// cells hold blocks again.
bool eq(const BorderLine& a, const BorderLine& b);
bool eq(const TabStop& a, const TabStop& b);
bool eq(const PathSeg& a, const PathSeg& b);
bool eq(const LineHeight& a, const LineHeight& b);
bool eq(const NumRef& a, const NumRef& b);
bool eq(const DirectFmt::Revision& a, const DirectFmt::Revision& b);
bool eq(const DirectFmt& a, const DirectFmt& b);
bool eq(const StyledRun& a, const StyledRun& b);
bool eq(const ParaImg& a, const ParaImg& b);
bool eq(const Para& a, const Para& b);
bool eq(const Cell& a, const Cell& b);
bool eq(const Table& a, const Table& b);
bool eq(const TextBox::Shadow& a, const TextBox::Shadow& b);
bool eq(const TextBox::Z& a, const TextBox::Z& b);
bool eq(const TextBox::Line& a, const TextBox::Line& b);
bool eq(const TextBox& a, const TextBox& b);
bool eq(const Columns& a, const Columns& b);
bool eq(const Path& a, const Path& b);
bool eq(const PageBreak&, const PageBreak&);
bool eq(const ColumnBreak&, const ColumnBreak&);
bool eq(const Block& a, const Block& b);

// Values with their own equality: numbers, texts, arrays of numbers.
template <class T>
bool eq(const T& a, const T& b) {
  // For floats this is exact, with no tolerance, and a NaN never equals itself, so a block holding
  // one counts as different even from its own copy.
  return a == b;
}

// More specialised than the plain template, so overload resolution prefers it for optionals. Two
// empty ones are the same and an empty one differs from a filled one. Once has_value agrees, !a
// means both are empty, so the values are read only when both exist.
template <class T>
bool eq(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || eq(*a, *b));
}

template <class T>
bool eq(const std::vector<T>& a, const std::vector<T>& b) {
  // The sizes are settled first, which keeps b[i] in range below. Two empty vectors are the same,
  // and equal elements in another order are not.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!eq(a[i], b[i])) return false;
  }
  return true;
}

// Compares two tuples of references place by place through eq, where the tuple's own == would need
// an operator== on each member type. The fold stops at the first difference, so the order of a key
// decides how soon a difference is found but never the result. The tuples hold references and copy
// nothing, so they must not outlive the objects they were tied from.
template <class... T>
bool eq_all(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (eq(std::get<I>(a), std::get<I>(b)) && ...);
  }(std::index_sequence_for<T...>{});
}

bool eq(const BorderLine& a, const BorderLine& b) { return a.color == b.color && a.width == b.width; }
bool eq(const TabStop& a, const TabStop& b) { return a.pos == b.pos && a.align == b.align && a.leader == b.leader; }
bool eq(const PathSeg& a, const PathSeg& b) { return a.kind == b.kind && a.pts == b.pts; }
bool eq(const LineHeight& a, const LineHeight& b) { return a.value == b.value && a.rule == b.rule; }
bool eq(const NumRef& a, const NumRef& b) { return a.id == b.id && a.level == b.level; }
bool eq(const DirectFmt::Revision& a, const DirectFmt::Revision& b) {
  return a.author == b.author && a.kind == b.kind && a.date == b.date;
}

// One lambda builds the key for both sides, so a member is listed once and cannot be paired with a
// different one. The source positions count as well: two formats alike but for src_start 10 and 12
// are different.
bool eq(const DirectFmt& a, const DirectFmt& b) {
  auto key = [](const DirectFmt& f) {
    return std::tie(f.font, f.rstyle, f.highlight, f.lang, f.bookmark, f.field, f.underline_style, f.href,
                    f.revision, f.raw_xml, f.size_hp, f.spacing_tw, f.position_hp, f.comment, f.more_comments, f.insertion, f.note, f.color,
                    f.shading, f.char_border, f.has_vert, f.vert, f.no_save, f.list_label, f.src_start, f.src_end, f.src_hash, f.math, f.direct, f.b, f.i, f.u, f.strike,
                    f.small_caps, f.caps, f.dstrike, f.effects, f.effects_off);
  };
  return eq_all(key(a), key(b));
}

bool eq(const StyledRun& a, const StyledRun& b) {
  auto key = [](const StyledRun& r) {
    return std::tie(r.text, r.font, r.fmt, r.family, r.background, r.size, r.spacing, r.baseline_shift,
                    r.stroke_color, r.bold, r.italic, r.underline, r.strike, r.small_caps, r.color, r.vert);
  };
  return eq_all(key(a), key(b));
}

bool eq(const ParaImg& a, const ParaImg& b) {
  auto key = [](const ParaImg& m) {
    return std::tie(m.pixels, m.source, m.alt_text, m.anchor, m.dist_top, m.dist_bottom, m.dist_left, m.dist_right,
                    m.pos, m.px_w, m.px_h, m.w, m.h, m.wrap_top_bottom, m.wrap_around, m.x_page, m.y_page);
  };
  return eq_all(key(a), key(b));
}

// style_hash is one more value to compare and does not stand in for the others: paragraphs with
// equal hashes still have the rest of their members checked.
bool eq(const Para& a, const Para& b) {
  auto key = [](const Para& p) {
    return std::tie(p.runs, p.tabs, p.lead_xml, p.objects, p.num, p.images, p.style_override, p.border_top,
                    p.border_left, p.border_bottom, p.border_right, p.line_height, p.family, p.label_len, p.shading,
                    p.space_before, p.space_after, p.line_mult, p.indent_left, p.indent_right, p.indent_first,
                    p.mark_size, p.line_ratio, p.style_hash, p.default_tab, p.edited, p.note_id, p.tab_flag,
                    p.kerning, p.page_break_before, p.rtl, p.column_break_before, p.keep_next, p.keep_lines,
                    p.distribute, p.widow_control, p.contextual, p.compat15, p.no_leading, p.is_list,
                    p.space_additive, p.num_set, p.has_direct_numbering, p.in_notes, p.autospace_before, p.align,
                    p.heading_level);
  };
  return eq_all(key(a), key(b));
}

// The content goes back through eq, so a difference deep inside a nested table makes each cell
// around it different too. The recursion goes as deep as the nesting.
bool eq(const Cell& a, const Cell& b) {
  auto key = [](const Cell& c) {
    return std::tie(c.blocks, c.border_top, c.border_left, c.border_bottom, c.border_right, c.margin_h,
                    c.margin_top, c.margin_bottom, c.diag_down, c.diag_up, c.span, c.data_bar, c.shading,
                    c.rotation, c.icon, c.vmerge, c.valign, c.text_dir);
  };
  return eq_all(key(a), key(b));
}

bool eq(const Table& a, const Table& b) {
  auto key = [](const Table& t) {
    return std::tie(t.rows, t.col_widths, t.row_heights, t.tag, t.header_rows, t.border_width, t.indent,
                    t.cell_margin_h, t.cell_margin_top, t.cell_margin_bottom, t.has_borders, t.exact_rows,
                    t.autofit, t.align);
  };
  return eq_all(key(a), key(b));
}

bool eq(const TextBox::Shadow& a, const TextBox::Shadow& b) { return a.color == b.color && a.dx == b.dx && a.dy == b.dy; }
bool eq(const TextBox::Z& a, const TextBox::Z& b) { return a.order == b.order && a.behind == b.behind; }
bool eq(const TextBox::Line& a, const TextBox::Line& b) { return a.color == b.color && a.width == b.width; }

// Position and stacking count beside the content: a box with the same blocks but another x or z is
// a different box.
bool eq(const TextBox& a, const TextBox& b) {
  auto key = [](const TextBox& t) {
    return std::tie(t.blocks, t.link, t.shadow, t.z, t.line, t.fill, t.x, t.y, t.w, t.h, t.rotation, t.id, t.x_abs,
                    t.y_abs, t.y_para, t.wrap, t.wrap_dist, t.clip_to_box, t.autofit, t.anchor, t.shape,
                    t.shape_index);
  };
  return eq_all(key(a), key(b));
}

bool eq(const Columns& a, const Columns& b) {
  return a.widths == b.widths && a.gap == b.gap && a.count == b.count && a.separator == b.separator;
}

// segs goes through eq because its elements are compared by the PathSeg overload above; the two
// scalars need only ==.
bool eq(const Path& a, const Path& b) { return eq(a.segs, b.segs) && a.color == b.color && a.nonzero == b.nonzero; }
// Breaks have nothing to compare. The index check in the Block overload has already told a page
// break from a column break.
bool eq(const PageBreak&, const PageBreak&) { return true; }
bool eq(const ColumnBreak&, const ColumnBreak&) { return true; }

bool eq(const Block& a, const Block& b) {
  // This check must come before the visit: only a is visited, and std::get would throw if b held
  // another alternative.
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&b](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        return eq(x, std::get<T>(b.v));
      },
      a.v);
}

}  // namespace

bool same_block(const Block& a, const Block& b) { return eq(a, b); }

bool same_blocks(const std::vector<Block>& a, const std::vector<Block>& b) { return eq(a, b); }

// Needs i below was_size() and the same `now` that the edit was recorded against. The reference
// points into `now` or `before`, so it holds only while those stay unchanged.
const Block& BodyEdit::was(std::size_t i, const std::vector<Block>& now) const {
  if (i < head) return now[i];
  if (i - head < before.size()) return before[i - head];
  // The tail is counted from the end because the edit may have shifted it. With head 2, three
  // blocks in before and tail 4, the old body had 9 blocks; if now has 7, old block 5 is now[7 -
  // (9 - 5)] = now[3] and old block 8 is now[6].
  return now[now.size() - (was_size() - i)];
}

namespace {

// The longest same start from `first` on and then the longest same end from `tail` on, blocks
// below those known to be the same; `was(i)` gives block i of the body before.
template <class Was>
BodyDiff diff_from(std::size_t n_was, const std::vector<Block>& now, std::size_t first, std::size_t tail,
                   const Was& was) {
  const std::size_t n_now = now.size(), common = std::min(n_was, n_now);
  // Blocks the caller already knows to be the same are skipped without a comparison. The clamp
  // keeps a start beyond the shorter body from running past its end.
  first = std::min(first, common);
  while (first < common && eq(now[first], was(first))) ++first;
  // The end may use only what the start left over, or one block could be matched twice. From A A
  // to A A A, first is 2 and common is 2, so tail must be 0.
  tail = std::min(tail, common - first);
  while (tail < common - first && eq(now[n_now - 1 - tail], was(n_was - 1 - tail))) ++tail;
  // What changed is [first, n_was - tail) in the old body and [first, n_now - tail) in the new
  // one; for A A to A A A that is nothing against block 2.
  return {first, tail};
}

}  // namespace

BodyDiff body_diff(const std::vector<Block>& was, const std::vector<Block>& now) {
  // The written return type matters: without it the lambda would return a copy of each block.
  return diff_from(was.size(), now, 0, 0, [&was](std::size_t i) -> const Block& { return was[i]; });
}

BodyDiff body_diff(const BodyEdit& edit, const std::vector<Block>& now) {
  // When `before` is empty, as after a pure insertion, the scan can go on past head: was(i) then
  // gives an old tail block from its shifted place in `now`, so an inserted block equal to its
  // follower still counts as the same.
  return diff_from(edit.was_size(), now, edit.head, edit.tail,
                   [&](std::size_t i) -> const Block& { return edit.was(i, now); });
}

bool same_geom(const PageGeom& a, const PageGeom& b) {
  auto key = [](const PageGeom& g) {
    return std::tie(g.ln_count_by, g.ln_restart, g.ln_mode, g.ln_distance, g.watermark, g.background, g.border_width,
                    g.border_space, g.border_color, g.border_from, g.page_start, g.num_format, g.valign, g.page_w,
                    g.page_h, g.margin_left, g.margin_top, g.margin_right, g.margin_bottom, g.header_dist,
                    g.footer_dist);
  };
  return eq_all(key(a), key(b));
}

}  // namespace dadedi_zod
