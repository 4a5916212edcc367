// The rich-text layer: one paragraph's text with style ranges and inline boxes, itemised (bidi
// levels, scripts, per-cluster font fallback), shaped with HarfBuzz and cut into clusters that
// carry advance, byte offset, whitespace kind, the line-break opportunity before them and
// ligature flags. Lines are filled in by the engine's own breaker; this layer only keeps them.
// No files, threads or environment here: it builds unchanged for the WebAssembly engine.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zaza/text/fonts.hpp"

namespace zaza::text {

struct Feature {
  char tag[4] = {'k', 'e', 'r', 'n'};
  std::uint32_t value = 0;
};

struct TextStyle {
  std::vector<std::string> families;  // font list: the first family that has a cluster wins
  float size = 16.0f;                 // px
  float line_height = 1.0f;           // a factor of `size`
  int weight = 400;
  bool italic = false;
  float letter_spacing = 0;           // px added after every cluster
  std::vector<Feature> features;
  std::uint32_t brush = 0;  // the caller's paint value for this range, handed back on runs
};

struct StyleSpan {
  std::size_t start = 0, end = 0;  // byte range of the text
  TextStyle style;
};

struct InlineBox {
  std::uint64_t id = 0;
  std::uint64_t index = 0;  // characters (code points) of the text before the box
  float width = 0, height = 0;
};

struct LayoutInput {
  std::string text;            // UTF-8
  TextStyle default_style;     // for bytes no span covers
  std::vector<StyleSpan> spans;  // later spans win where they overlap
  std::vector<Feature> default_features;  // applied to every range before its own
  std::vector<InlineBox> boxes;
  bool rtl = false;  // right-to-left base direction
};

enum class Whitespace : std::uint8_t { None, Space, NoBreakSpace, Tab, Newline };

struct Cluster {
  std::uint32_t text_start = 0, text_len = 0;  // bytes of the layout text
  float advance = 0;                            // px, letter spacing included
  std::uint32_t glyph_start = 0, glyph_count = 0;  // into Layout::glyphs, visual order
  std::uint32_t run = 0;
  Whitespace ws = Whitespace::None;
  bool break_before = false;   // a UAX #14 opportunity lies before this cluster
  bool ligature_start = false;  // carries the glyphs of a ligature over the clusters after it
  bool ligature_cont = false;   // part of the previous cluster's ligature (no glyphs)

  bool is_space() const { return ws == Whitespace::Space || ws == Whitespace::NoBreakSpace; }
  bool is_whitespace() const { return ws != Whitespace::None; }
};

struct Glyph {
  std::uint32_t id = 0;
  float x_offset = 0, y_offset = 0;  // px, y upward
  float advance = 0;                 // px
};

// A run of one face, size, style and bidi level. Its clusters are in logical order and each
// cluster's glyphs in visual order, so a right-to-left run is drawn by walking its clusters
// backwards.
struct GlyphRun {
  const Face* face = nullptr;
  float size = 0;
  std::uint32_t style = 0;   // index into Layout::styles
  std::uint8_t level = 0;    // bidi level; odd is right-to-left
  std::uint32_t text_start = 0, text_end = 0;
  std::uint32_t cluster_start = 0, cluster_end = 0;  // logical order
  float ascent = 0, descent = 0, leading = 0;         // px at `size`
  bool synthetic_bold = false, synthetic_italic = false;

  bool rtl() const { return level & 1; }
};

enum class ItemKind : std::uint8_t { Run, Box };
struct Item {
  ItemKind kind = ItemKind::Run;
  std::uint32_t index = 0;  // into runs or boxes
};

enum class BreakReason : std::uint8_t { None = 0, Regular = 1, Explicit = 2, Emergency = 3 };

struct LineItem {
  ItemKind kind = ItemKind::Run;
  std::uint32_t index = 0;                            // run or box index
  std::uint32_t cluster_start = 0, cluster_end = 0;  // the run's clusters on this line
  std::uint8_t level = 0;
  float x = 0;  // from the line's start (before `offset`), set by alignment
};

struct Line {
  std::uint32_t text_start = 0, text_end = 0;
  std::vector<LineItem> items;  // logical order while breaking, visual order once measured
  float ascent = 0, descent = 0, leading = 0, line_height = 0;
  float baseline = 0, top = 0, bottom = 0;
  float offset = 0, advance = 0, trailing = 0;
  std::uint64_t spaces = 0;
  float max_advance = 0;
  BreakReason reason = BreakReason::None;
  float justify_per_space = 0;  // px added to each of the first `spaces` spaces by justification
};

struct Layout {
  std::string text;
  std::vector<TextStyle> styles;
  std::vector<GlyphRun> runs;
  std::vector<Cluster> clusters;
  std::vector<Glyph> glyphs;
  std::vector<InlineBox> boxes;
  std::vector<std::uint32_t> box_offsets;  // byte offset of each box
  std::vector<Item> items;  // logical order
  bool rtl = false;
  // Fonts the runs use, kept alive with the layout.
  std::vector<std::shared_ptr<const FontFile>> files;

  // Set by the engine's breaking and alignment.
  std::vector<Line> lines;
  float shrink_factor = 0;
  std::vector<std::uint64_t> forced_breaks;
  float align_width = 0;
  bool justified = false;
  float width = 0, full_width = 0, height = 0;

  // Adds to a cluster's advance and to its last glyph's, keeping drawing and measuring equal.
  void add_advance(std::uint32_t cluster, float delta);
};

// Shapes the paragraph. Never fails: unknown families fall back through the collection, and
// characters no font has are drawn with the first family's missing glyph.
Layout build_layout(const FontCollection& fonts, const LayoutInput& input);

// Visual order of items with the given bidi levels (index list, left to right).
std::vector<std::uint32_t> reorder_visual(std::span<const std::uint8_t> levels);

// One segment of a glyph outline in px, y downward: 0 move (x, y), 1 line, 2 quadratic
// (x1, y1, x, y), 3 cubic (x1, y1, x2, y2, x, y), 4 close.
struct OutlineSeg {
  std::uint32_t kind = 0;
  float pts[6] = {0, 0, 0, 0, 0, 0};
};
// The outline of a glyph at `size` px with its origin at (x, y); empty when the glyph has none.
std::vector<OutlineSeg> glyph_outline(const Face& face, std::uint32_t glyph, float size, float x,
                                      float y);

}  // namespace zaza::text
