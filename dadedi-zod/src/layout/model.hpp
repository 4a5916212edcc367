// The block model of flowing content and the drawing items of laid-out pages: the one data
// model every importer builds and the layout engine, pagination and page output consume.
// All types are plain values; copying one copies everything it owns. Lengths are px at 300 dpi.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace dadedi_zod {

using Rgb = std::array<std::uint8_t, 3>;
using Rgba = std::array<std::uint8_t, 4>;
// The colour with full alpha.
inline Rgba opaque(const Rgb& c) { return Rgba{c[0], c[1], c[2], 255}; }

// One point in px (300/72 as a float).
inline constexpr float kPxPerPt = 4.1666665f;
// DOCX twips to px.
inline constexpr float kPxPerTwip = 0.20833333f;
// DOCX half-points to px (300/144).
inline constexpr float kPxPerHalfPt = 2.0833333f;
inline constexpr std::uint32_t kDefaultPageW = 2550;
inline constexpr std::uint32_t kDefaultPageH = 3300;

// A segment of a Block::Path: 0 move (x, y), 1 line (x, y), 2 cubic (x1, y1, x2, y2, x, y),
// 3 close. Unused coordinates are 0.
struct PathSeg {
  std::uint32_t kind = 0;
  std::array<float, 6> pts{};
};

// A segment of a drawing path: 0 move, 1 line, 2 quadratic (x1, y1, x, y), 3 cubic, 4 close.
struct Seg {
  std::uint32_t kind = 0;
  std::array<float, 6> pts{};
};

// PathSeg kinds mapped to Seg kinds (0 → 0, 1 → 1, 2 → 3, 3 → 4); coordinates unchanged.
std::vector<Seg> path_to_segs(const std::vector<PathSeg>& path);

struct BorderLine {
  Rgb color{};
  float width = 0;
};
// Absent, or a line of the given colour and width.
using Border = std::optional<BorderLine>;
// The line a paragraph or cell edit switches on: 0.75 pt.
inline constexpr float kEditBorderWidth = 3.125f;

struct TabStop {
  float pos = 0;  // px from the paragraph's left indent origin
  // 0 left, 1 center, 2 right ("right", "end" and "decimal"); 255 "clear" while merging only.
  std::uint8_t align = 0;
  std::uint8_t leader = 0;  // 0 none, 1 dots
};
inline constexpr std::uint8_t kTabClear = 255;

// The alignment code of a DOCX w:tab w:val.
std::uint8_t tab_align_code(std::string_view val);
// Merges one direct stop into a paragraph's stops: every stop within 1 px of it goes, then the
// stop is added unless it is a "clear"; the result is sorted by position.
void merge_tab_stop(std::vector<TabStop>& stops, const TabStop& direct);

// Paragraph style hash: 32-bit FNV-1a of the style id bytes (the empty id hashes to 0x811C9DC5).
std::uint32_t style_hash(std::string_view style_id);

// The direct run formatting as written, with the flags a DOCX save needs. Layout reads only
// underline_style, revision, char_border, caps, dstrike and effects.
struct DirectFmt {
  struct Revision {
    std::string author;
    char kind = 'i';  // 'i' insertion, 'd' deletion
    std::string date;
  };
  std::optional<std::string> font;
  std::optional<std::string> rstyle;  // an edit accepts at most 40 characters
  std::optional<std::string> highlight;
  std::optional<std::string> lang;  // an edit accepts at most 19 characters
  std::optional<std::string> bookmark;
  std::optional<std::string> field;
  std::optional<std::string> underline_style;  // kept only for "thick" and "double"
  std::optional<std::string> href;
  std::optional<Revision> revision;
  // The run XML as read (also an equation's XML); a save writes it unchanged.
  std::optional<std::string> raw_xml;
  std::optional<std::uint32_t> size_hp;
  std::optional<std::int32_t> spacing_tw;
  std::optional<std::int32_t> position_hp;  // clamped to ±3168
  std::optional<std::int32_t> comment;
  // The other comment ranges the run lies in, in the order they opened (comment is the first).
  std::vector<std::int32_t> more_comments;
  // Inserted text that a later tracked deletion removes: the insertion (revision is the deletion).
  std::optional<Revision> insertion;
  // Positive: footnote id; negative: endnote whose id is the absolute value.
  std::optional<std::int32_t> note;
  std::optional<Rgb> color;
  std::optional<Rgb> shading;
  std::optional<Rgb> char_border;
  bool has_vert = false;
  std::int8_t vert = 0;
  // A run a save does not write: display-only runs and the later runs of one equation.
  bool no_save = false;
  // The list label the reader puts first in a numbered paragraph: display text, never typed text.
  bool list_label = false;
  // The source w:r element (byte span of the document part) of a plain run read whole, and a hash
  // of its text as read: a save writes the element back unchanged while the text is the same and
  // no edit formatted the run. 0 when there is none.
  std::uint64_t src_start = 0, src_end = 0, src_hash = 0;
  bool math = false;
  // The run carries direct properties a save must write (set by edits too).
  bool direct = false;
  // Tri-state switches: 0 off, 1 on, 2 not written.
  std::uint8_t b = 2, i = 2, u = 2, strike = 2, small_caps = 2, caps = 2, dstrike = 2;
  std::uint8_t effects = 0;      // 0x1 outline, 0x2 shadow, 0x4 emboss, 0x8 imprint, 0x10 hidden
  std::uint8_t effects_off = 0;  // the same bits, written as explicitly off
};
inline constexpr std::uint8_t kFxOutline = 0x1, kFxShadow = 0x2, kFxEmboss = 0x4,
                              kFxImprint = 0x8, kFxHidden = 0x10;

// Text markers inside StyledRun::text.
inline constexpr char32_t kPageNumberMark = 0x0001;
inline constexpr char32_t kPageCountMark = 0x0002;
inline constexpr char32_t kNoteRefMark = 0xE000;

struct StyledRun {
  std::string text;
  std::string font;  // the family the document asked for (may be empty)
  DirectFmt fmt;
  std::string_view family;  // process-lifetime: the layout family after substitution
  std::optional<Rgb> background;
  float size = 0;
  float spacing = 0;
  float baseline_shift = 0;  // raised positive
  Rgba stroke_color{};       // alpha 0: none
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strike = false;
  bool small_caps = false;
  Rgb color{};
  std::int8_t vert = 0;  // 1 superscript, -1 subscript
};

struct ParaImg {
  std::vector<std::uint8_t> pixels;  // RGBA, straight alpha, px_w × px_h × 4
  std::vector<std::uint8_t> source;  // the file bytes as stored in the package
  std::string alt_text;
  std::uint64_t anchor = 0;  // byte offset in the paragraph text
  // Distances kept free around a floating picture, px (importers convert).
  float dist_top = 0, dist_bottom = 0, dist_left = 0, dist_right = 0;
  // Absent: inline; present: floating at (x, y).
  std::optional<std::pair<float, float>> pos;
  std::uint32_t px_w = 0, px_h = 0;
  float w = 0, h = 0;
  bool wrap_top_bottom = false;
  bool wrap_around = false;
  bool x_page = false;
  bool y_page = false;
};

struct LineHeight {
  float value = 0;
  // 0 at least, 1 exact. Builders with a proportional rule (2) leave line_height absent.
  std::uint8_t rule = 0;
};

struct NumRef {
  std::string id;  // w:numId
  std::uint16_t level = 0;
};

// Bits of Para::edited: which paragraph properties an edit changed.
enum ParaEdit : std::uint16_t {
  kEditAlign = 0x1,
  kEditIndent = 0x2,       // left indent
  kEditLineSpacing = 0x4,  // line spacing
  kEditNumbering = 0x10,
  kEditTabs = 0x20,
  kEditSpacing = 0x40,
  kEditShading = 0x80,
  kEditBorders = 0x100,
  kEditFlags = 0x200,
  kEditIndents = 0x400,  // first-line and right indent (and all indents from edits that set them together)
  kEditStyle = 0x800,
  kEditRtl = 0x1000,
};

struct Para {
  std::vector<StyledRun> runs;
  std::vector<TabStop> tabs;
  std::vector<std::string> lead_xml;  // kept XML written after the paragraph properties
  std::vector<std::pair<std::uint64_t, std::string>> objects;  // (byte offset, object XML)
  std::optional<NumRef> num;
  std::vector<ParaImg> images;
  std::optional<std::string> style_override;
  Border border_top, border_left, border_bottom, border_right;
  std::optional<LineHeight> line_height;
  std::string_view family;  // process-lifetime
  std::uint64_t label_len = 0;
  std::optional<Rgb> shading;
  float space_before = 0, space_after = 0;
  float line_mult = 1.0f;
  float indent_left = 0, indent_right = 0;
  float indent_first = 0;  // negative: hanging
  float mark_size = 0;
  float line_ratio = 0;
  std::uint32_t style_hash = 0x811C9DC5u;
  float default_tab = 0;
  // Which paragraph properties an edit changed (ParaEdit bits), so a save rewrites those only.
  std::uint16_t edited = 0;
  // Note the paragraph belongs to: footnote/endnote id, -99 the separator above the notes, else 0.
  std::int64_t note_id = 0;
  bool tab_flag = false;
  bool kerning = false;
  bool page_break_before = false;
  bool rtl = false;
  bool column_break_before = false;
  bool keep_next = false;
  bool keep_lines = false;
  bool distribute = false;
  bool widow_control = false;
  bool contextual = false;
  bool compat15 = false;
  bool no_leading = false;
  bool is_list = false;
  bool space_additive = false;  // also marks chart-label paragraphs
  bool num_set = false;              // numbering was set by an edit
  bool has_direct_numbering = false;  // w:numPr on the paragraph itself
  bool in_notes = false;              // part of the notes appended after the body
  bool autospace_before = false;      // space before lies within 0.01 of 58.333332 px
  std::uint8_t align = 0;  // 0 left, 1 center, 2 right, 3 justify, 4 start, 5 end
  std::uint8_t heading_level = 0;
};

struct Block;

struct Cell {
  std::vector<Block> blocks;
  Border border_top, border_left, border_bottom, border_right;
  std::optional<float> margin_h, margin_top, margin_bottom;
  Border diag_down, diag_up;
  std::uint64_t span = 1;  // below 2 means 1
  std::optional<std::pair<float, Rgb>> data_bar;
  std::optional<Rgb> shading;
  float rotation = 0;
  std::optional<std::pair<std::uint8_t, Rgb>> icon;
  std::uint8_t vmerge = 0;  // 1 starts, 2 continues
  std::uint8_t valign = 0;
  std::int8_t text_dir = 0;  // 1 tbRl, -1 btLr

  std::uint64_t columns() const { return span < 2 ? 1 : span; }
};

struct Table {
  std::vector<std::vector<Cell>> rows;
  std::vector<float> col_widths;
  std::vector<float> row_heights;
  std::vector<std::uint8_t> tag;  // per row: bit 0 = the row must not split
  std::uint64_t header_rows = 0;
  float border_width = 0;
  float indent = 0;
  float cell_margin_h = 0;
  float cell_margin_top = 0, cell_margin_bottom = 0;
  bool has_borders = false;
  bool exact_rows = false;
  bool autofit = false;
  std::uint8_t align = 0;  // 1 center; 2 and 5 right; else left
};

// Sets the height of one row, extending row_heights with zeros as needed.
void set_row_height(Table& table, std::size_t row, float height);

struct TextBox {
  struct Shadow {
    Rgba color{};
    float dx = 0, dy = 0;
  };
  struct Z {
    std::uint32_t order = 0;
    bool behind = false;
  };
  struct Line {
    Rgb color{};
    float width = 0;
  };
  std::vector<Block> blocks;
  std::optional<std::string> link;
  std::optional<Shadow> shadow;
  std::optional<Z> z;  // absent: not given
  std::optional<Line> line;
  std::optional<Rgb> fill;
  float x = 0, y = 0, w = 0, h = 0;
  float rotation = 0;
  std::uint32_t id = 0;
  bool x_abs = false, y_abs = false;
  // A floating box whose vertical position counts from the paragraph it is anchored to (the
  // block after it), not from the body top.
  bool y_para = false;
  // How the body text stands to a floating box: 0 over or under it, 1 around it (square), 2
  // above and below it; with the distances kept free around it, px (top, right, bottom, left).
  std::uint8_t wrap = 0;
  std::array<float, 4> wrap_dist{};
  bool clip_to_box = false;
  bool autofit = false;
  std::uint8_t anchor = 0;  // 0 top, 1 middle, 2 bottom
  std::uint8_t shape = 0;   // preset shape code; 0 rectangle
  // Presentations: the shape's position among its slide part's text shapes, the number the
  // shape edits take; absent for boxes that no shape edit reaches (master, layout, tables).
  std::optional<std::uint32_t> shape_index;
};

struct PageBreak {};
struct ColumnBreak {};
struct Columns {
  std::vector<float> widths;
  float gap = 0;
  std::uint8_t count = 1;
  bool separator = false;  // a rule between the columns
};
struct Path {
  std::vector<PathSeg> segs;
  Rgba color{};
  // Filled with the non-zero rule instead of even-odd: for outlines built of overlapping pieces,
  // whose overlaps even-odd would leave unpainted.
  bool nonzero = false;
};

// One item of flowing content; the variant order is part of the model.
struct Block {
  using V = std::variant<Para, Table, PageBreak, Columns, ColumnBreak, Path, TextBox>;
  V v;

  Block() : v(PageBreak{}) {}
  template <class T>
    requires std::is_constructible_v<V, T&&> && (!std::is_same_v<std::decay_t<T>, Block>)
  Block(T&& x) : v(std::forward<T>(x)) {}

  template <class T>
  T* get() { return std::get_if<T>(&v); }
  template <class T>
  const T* get() const { return std::get_if<T>(&v); }
};

// The record of one glyph inside a glyph fill.
struct GlyphMeta {
  std::uint64_t font_key = 0;
  std::uint32_t face = 0;
  float size = 0;
  float dx = 0, dy = 0;  // glyph origin minus the first point of its outline
  std::uint32_t seg_start = 0, seg_end = 0;
  std::uint16_t glyph = 0;
  // How the outline was placed, so a kept page can draw it again from the outline cache instead
  // of holding its segments (layout/glyph_cache.hpp): the origin it was emitted at and the
  // vertical moves applied since, in order (kMovesLost once there were more than three).
  std::uint8_t moves = 0;
  float ox = 0, oy = 0;
  std::array<float, 3> move_dy{};
  // The characters the glyph stands for, kept for output that carries text (PDF): the byte range
  // [text_at, text_at + text_len) of the fill's glyph_text, set on the first glyph of a cluster
  // that has an outline (with the text of the clusters a ligature takes in). `cluster` counts the
  // glyphs with outlines of that cluster on its first one and is 0 on the others; `cluster_end`
  // is the distance along the baseline from the first one's origin to where the cluster ends.
  std::uint32_t text_at = 0;
  std::uint16_t text_len = 0;
  std::uint8_t cluster = 1;
  float cluster_end = 0;
};
inline constexpr std::uint8_t kMovesLost = 0xFF;

// A glyph outline at the origin, as the outline cache holds it.
struct GlyphOutline {
  std::vector<Seg> segs;
};

// The glyph outlines a kept page left out of a fill's segments, to be drawn again from the outline
// cache: each glyph's outline goes before segs[at], placed at (ox, oy) and then moved down by each
// of the fill's moves in turn. A whole document's pages are kept in this form, so the glyphs are
// held in runs: the glyphs of a run go before the same segment on the same baseline, and each
// glyph keeps only its outline and x (six bytes).
struct LazyGlyphs {
  struct Run {
    std::uint32_t at = 0;     // ascending
    std::uint32_t count = 0;  // glyphs, the next `count` of `outline_of` and `ox`
    float oy = 0;
    bool operator==(const Run&) const = default;
  };
  std::vector<std::shared_ptr<const GlyphOutline>> outlines;
  std::vector<Run> runs;
  std::vector<std::uint16_t> outline_of;  // in `outlines`, a glyph each
  std::vector<float> ox;                  // a glyph each
  std::array<float, 3> move_dy{};
  std::uint8_t moves = 0;
  // The fonts (glyph_font_key) of the glyph records the fill gave up, each once: what the page
  // is drawn in stays known after compaction.
  std::vector<std::uint64_t> fonts;
};

// One drawing item of a page; a page paints its fills in list order.
struct Fill {
  std::vector<Seg> segs;
  std::vector<GlyphMeta> glyphs;
  std::optional<std::vector<std::uint8_t>> image;  // premultiplied RGBA
  std::uint32_t img_w = 0, img_h = 0;
  float box_x = 0, box_y = 0, box_w = 0, box_h = 0;
  Rgba color{};
  float stroke = 0;  // ≤ 0 fills
  bool even_odd = false;
  bool is_rule = false;
  // Glyph outlines left out of `segs`, only on the kept pages of a compacting pagination (such a
  // fill keeps no glyph records: it is for painting). expand_fill puts them back.
  std::shared_ptr<const LazyGlyphs> lazy;
  // The characters of the glyph records' text ranges; shared by the fills cut from one fill.
  std::shared_ptr<const std::string> glyph_text;
};

// A closed rectangle path appended to a segment list.
void append_rect(std::vector<Seg>& segs, float x, float y, float w, float h);
// A solid rectangle fill, non-zero rule, no stroke.
Fill rect_fill(float x, float y, float w, float h, Rgba color, bool is_rule);

// The process-wide pool of texts that live until the process ends; equal texts share one copy.
std::string_view intern(std::string_view text);

// The text of a hit box: a grapheme cluster or a marker. Up to 31 bytes (nearly every cluster)
// it is held in place, so boxes copy, move and drop as plain memory (a moved run of pages holds
// hundreds of thousands of them). A longer one is interned: each distinct text is kept once for
// the process, so what is kept grows only with texts not seen before. Unused bytes are zero and
// equal long texts share one copy, so two texts are equal when their 32 bytes are (compared as
// four words: asked for every box of a moved page).
class ClusterText {
 public:
  ClusterText() = default;
  ClusterText(std::string_view s) {  // NOLINT(google-explicit-constructor): boxes take strings
    if (s.size() <= sizeof bytes_) {
      std::memcpy(bytes_, s.data(), s.size());
      size_ = static_cast<std::uint8_t>(s.size());
      return;
    }
    const std::string_view kept = intern(s);
    const char* p = kept.data();
    const std::size_t n = kept.size();
    static_assert(sizeof p + sizeof n <= sizeof bytes_);
    std::memcpy(bytes_, &p, sizeof p);
    std::memcpy(bytes_ + sizeof p, &n, sizeof n);
    size_ = kLong;
  }
  ClusterText(const std::string& s) : ClusterText(std::string_view(s)) {}  // NOLINT(google-explicit-constructor)
  ClusterText(const char* s) : ClusterText(std::string_view(s)) {}  // NOLINT(google-explicit-constructor)

  std::string_view view() const {
    if (size_ != kLong) return {bytes_, size_};
    const char* p = nullptr;
    std::size_t n = 0;
    std::memcpy(&p, bytes_, sizeof p);
    std::memcpy(&n, bytes_ + sizeof p, sizeof n);
    return {p, n};
  }
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  std::size_t size() const { return view().size(); }
  bool empty() const { return size_ == 0; }
  const char* data() const { return view().data(); }
  const char* begin() const { return data(); }
  const char* end() const { return data() + size(); }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t rfind(std::string_view s, std::size_t from = std::string_view::npos) const { return view().rfind(s, from); }
  bool starts_with(std::string_view s) const { return view().starts_with(s); }

  friend bool operator==(const ClusterText& a, const ClusterText& b) {
    std::uint64_t x[4], y[4];
    static_assert(sizeof x == sizeof(ClusterText));
    std::memcpy(x, &a, sizeof x);
    std::memcpy(y, &b, sizeof y);
    return ((x[0] ^ y[0]) | (x[1] ^ y[1]) | (x[2] ^ y[2]) | (x[3] ^ y[3])) == 0;
  }
  friend bool operator==(const ClusterText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ClusterText& a, const char* b) { return a.view() == b; }
  friend bool operator==(const ClusterText& a, const std::string& b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ClusterText& t);

 private:
  static constexpr std::uint8_t kLong = 0xFF;
  char bytes_[31] = {};
  std::uint8_t size_ = 0;  // kLong: bytes_ holds the interned text's pointer and size
};

// A hit box for the editor. Marker boxes carry U+FFFC texts and len 0. Trivially copyable (see
// ClusterText).
struct ClusterBox {
  ClusterText text;
  std::uint64_t page = 0;
  std::uint64_t para = 0;
  std::uint64_t ch = 0;
  std::uint64_t len = 0;
  float x = 0, y = 0, w = 0, h = 0;
};
static_assert(std::is_trivially_copyable_v<ClusterBox>);

// The per-range paint data handed to the rich-text layer and read back by glyph emission.
struct Brush {
  Rgba fill{};
  float shift = 0;  // upward
  Rgba background{};
  Rgba stroke{};
  Rgba border{};
  std::uint32_t deco = 0;  // 0x1 underline, 0x2 strike, 0x4 dstrike, 0x8 double underline,
                           // 0x10 thick underline, 0x20 shadow, 0x40 emboss, 0x80 imprint
  bool operator==(const Brush&) const = default;
};

struct PageGeom {
  std::uint32_t ln_count_by = 1;
  std::uint32_t ln_restart = 0;
  std::uint32_t ln_mode = 2;  // 2 off
  float ln_distance = 0;
  std::optional<std::pair<std::string_view, Rgb>> watermark;  // process-lifetime text
  std::optional<Rgb> background;
  float border_width = 0;
  float border_space = 0;
  Rgb border_color{};
  std::uint8_t border_from = 2;  // 2 none, 0 from the page edge, 1 from the text
  std::int32_t page_start = 0;
  std::uint8_t num_format = 0;
  std::uint8_t valign = 0;
  std::uint32_t page_w = kDefaultPageW, page_h = kDefaultPageH;
  float margin_left = 0, margin_top = 0, margin_right = 0, margin_bottom = 0;
  float header_dist = 0, footer_dist = 0;
};

// The content of a document as pagination takes it; borrows every list from its owner.
struct DocParts {
  const std::vector<Block>* body = nullptr;
  const std::vector<Block>* header = nullptr;
  const std::vector<Block>* footer = nullptr;
  const std::vector<Block>* first_header = nullptr;  // null: the default is used
  const std::vector<Block>* first_footer = nullptr;
  const std::vector<Block>* even_header = nullptr;
  const std::vector<Block>* even_footer = nullptr;
  float header_dist = 0, footer_dist = 0;
};


}  // namespace dadedi_zod
