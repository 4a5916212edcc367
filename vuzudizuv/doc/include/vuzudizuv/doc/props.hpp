// The formatting records of the document model: character, paragraph, table, row, cell and section
// properties with their shared pieces (colours, borders, tracked changes). Lengths are points as
// 32-bit floats, percentages plain numbers (100 = 100 %). Every formatting property is optional:
// unset means the record says nothing and a style or the application default applies; flags are
// three-state (unset, false, true).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vuzudizuv/doc/boxed.hpp"

namespace vuzudizuv_doc {

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  // Six upper-case hexadecimal digits, red first ("0E2841"); every writer of colours uses it.
  std::string hex() const;
  bool operator==(const Rgb&) const = default;
};

// A colour that may be left to the application ("auto").
struct Color {
  std::optional<Rgb> rgb;  // none: automatic

  bool is_auto() const { return !rgb; }
  bool operator==(const Color&) const = default;
};

enum class BorderStyle : std::uint8_t { Nil, Single, Double, Dotted, Dashed, Thick, Triple, DotDash, Wave };

struct Border {
  std::optional<Rgb> colour;  // none: automatic
  float width = 0;            // line width
  float space = 0;            // distance from the text
  BorderStyle style = BorderStyle::Nil;

  bool operator==(const Border&) const = default;
};

// Paragraph borders use inside_h as the border between paragraphs and leave inside_v unset; page
// borders use the first four; table and cell borders all six.
struct Borders {
  std::optional<Border> top;
  std::optional<Border> left;
  std::optional<Border> bottom;
  std::optional<Border> right;
  std::optional<Border> inside_h;
  std::optional<Border> inside_v;

  bool operator==(const Borders&) const = default;
};

enum class Underline : std::uint8_t {
  None, Single, Words, Double, Thick, Dotted, Dash, DotDash, DotDotDash, Wave, WavyDouble,
};
enum class Highlight : std::uint8_t {
  None, Yellow, Green, Cyan, Magenta, Blue, Red, DarkBlue, DarkCyan, DarkGreen, DarkMagenta, DarkRed,
  DarkYellow, DarkGray, LightGray, Black, White,
};
enum class VertAlign : std::uint8_t { Baseline, Superscript, Subscript };
enum class Justification : std::uint8_t { Left, Center, Right, Both, Distribute };
enum class LineRule : std::uint8_t { Auto, AtLeast, Exact };
enum class TabKind : std::uint8_t { Left, Center, Right, Decimal, Bar, Clear };  // Clear removes an inherited stop
enum class TabLeader : std::uint8_t { None, Dot, Hyphen, Underscore, MiddleDot };
enum class VAlign : std::uint8_t { Top, Center, Bottom };
// List levels, page numbers and note numbers.
enum class NumFmt : std::uint8_t {
  Decimal, UpperRoman, LowerRoman, UpperLetter, LowerLetter, Ordinal, CardinalText, OrdinalText,
  DecimalZero, Bullet, None,
};

// The former properties of a tracked property change. `props` may carry a change of its own, so
// changes form a chain.
template <class P>
struct PropChange {
  P props;
  std::uint32_t revision = 0;  // index into the document's revisions

  bool operator==(const PropChange&) const = default;
};

// A tracked change of a paragraph's number text.
struct NumChange {
  std::string original;
  std::uint32_t revision = 0;

  bool operator==(const NumChange&) const = default;
};

struct CharProps {
  std::optional<std::string> style;  // character style id
  std::optional<std::string> font;
  std::optional<float> size;
  std::optional<bool> bold;
  std::optional<bool> italic;
  std::optional<Underline> underline;
  std::optional<Rgb> underline_color;
  std::optional<bool> strike;
  std::optional<bool> dstrike;
  std::optional<Color> color;
  std::optional<Highlight> highlight;
  std::optional<Rgb> shading;
  std::optional<Border> border;
  std::optional<VertAlign> vert_align;
  std::optional<bool> caps;
  std::optional<bool> small_caps;
  std::optional<bool> vanish;
  std::optional<float> spacing;
  std::optional<float> scale;  // percent
  std::optional<float> position;
  std::optional<float> kern;
  std::optional<bool> outline;
  std::optional<bool> shadow;
  std::optional<bool> emboss;
  std::optional<bool> imprint;
  std::optional<std::string> lang;
  std::optional<bool> no_proof;
  std::optional<bool> rtl;
  std::optional<bool> cs;
  std::optional<std::string> font_cs;
  std::optional<float> size_cs;
  std::optional<bool> bold_cs;
  std::optional<bool> italic_cs;
  std::optional<std::string> lang_bidi;
  // Content state of the run rather than its look:
  std::optional<std::string> hyperlink;  // "#name" links to a bookmark, anything else is external
  std::optional<std::uint32_t> ins;      // inserted by this revision
  std::optional<std::uint32_t> del;      // deleted by this revision
  Boxed<PropChange<CharProps>> change;

  // Lays `other` over this record: its set fields win. A layer that sets size, bold or italic
  // without its complex-script twin withdraws the twin, which then follows the Latin value again.
  void overlay(const CharProps& other);
  // True when every field is unset, the change record included.
  bool is_empty() const;
  // A copy without hyperlink, ins, del and change: the look of the run only.
  CharProps formatting() const;

  bool operator==(const CharProps&) const = default;
};

struct LineSpacing {
  LineRule rule = LineRule::Auto;
  float value = 0;  // a multiple of the line for Auto, else points

  bool operator==(const LineSpacing&) const = default;
};

struct TabStop {
  float pos = 0;
  TabKind kind = TabKind::Left;
  TabLeader leader = TabLeader::None;

  bool operator==(const TabStop&) const = default;
};

struct NumPr {
  std::uint32_t num_id = 0;
  std::uint8_t ilvl = 0;

  bool operator==(const NumPr&) const = default;
};

struct ParaProps {
  std::optional<std::string> style;  // paragraph style id
  std::optional<Justification> justification;
  std::optional<float> ind_left;
  std::optional<float> ind_right;
  std::optional<float> ind_first_line;  // negative: hanging
  std::optional<float> spacing_before;
  std::optional<float> spacing_after;
  std::optional<LineSpacing> line;
  std::optional<bool> contextual_spacing;
  std::optional<bool> keep_next;
  std::optional<bool> keep_lines;
  std::optional<bool> page_break_before;
  std::optional<bool> widow_control;
  std::optional<std::uint8_t> outline_lvl;
  std::optional<NumPr> num_pr;
  std::optional<std::vector<TabStop>> tabs;
  std::optional<Rgb> shading;
  std::optional<Borders> borders;
  std::optional<bool> suppress_auto_hyphens;
  std::optional<bool> suppress_line_numbers;
  std::optional<bool> bidi;
  std::optional<std::uint8_t> drop_cap;  // lines
  std::optional<bool> kinsoku;
  std::optional<bool> word_wrap;
  std::optional<bool> overflow_punct;
  std::optional<bool> top_line_punct;
  std::optional<bool> auto_space_de;
  std::optional<bool> auto_space_dn;
  Boxed<NumChange> num_change;
  Boxed<PropChange<ParaProps>> change;

  // Lays `other` over this record: each set field replaces this one's whole (line, numbering,
  // tab list and borders are never merged). The two change records are not layered.
  void overlay(const ParaProps& other);
  // True when every field is unset, the change records included.
  bool is_empty() const;

  bool operator==(const ParaProps&) const = default;
};

// The placement of a floating table.
struct TableFloat {
  std::array<float, 4> dist{};  // distance from the text: left, right, top, bottom
  float x = 0;
  float y = 0;
  std::uint8_t horz_anchor = 0;  // 0 text, 1 margin, 2 page
  std::uint8_t vert_anchor = 0;
  std::uint8_t x_spec = 5;  // 0 left, 1 center, 2 right, 3 inside, 4 outside, 5 none: use x
  std::uint8_t y_spec = 5;  // 0 top, 1 center, 2 bottom, 3 inside, 4 outside, 5 none: use y
  std::optional<bool> overlap;

  // The four distances, each limited to 0..1584 (not a number: 0).
  std::array<float, 4> dist_from_text() const;

  bool operator==(const TableFloat&) const = default;
};

struct TableProps {
  std::optional<std::string> style;
  std::optional<std::string> caption;
  std::optional<float> width;
  std::optional<float> width_pct;  // wins over width
  std::optional<float> ind;
  std::optional<TableFloat> float_;
  std::optional<Borders> borders;
  Boxed<PropChange<TableProps>> change;
  std::optional<std::array<float, 4>> cell_margins;  // top, left, bottom, right
  std::optional<Rgb> shading;
  bool first_row = false;
  bool last_row = false;
  bool h_band = false;
  bool first_column = false;
  bool last_column = false;
  bool v_band = false;
  bool layout_fixed = false;
  std::optional<Justification> justification;

  bool operator==(const TableProps&) const = default;
};

struct RowProps {
  std::optional<float> height;
  LineRule height_rule = LineRule::Auto;
  Boxed<PropChange<RowProps>> change;
  bool tbl_header = false;  // repeat as header row
  bool cant_split = false;

  bool operator==(const RowProps&) const = default;
};

struct CellProps {
  std::optional<float> width;
  std::optional<float> width_pct;  // used when width is unset
  std::optional<Borders> borders;
  Boxed<PropChange<CellProps>> change;
  std::optional<std::array<float, 4>> margins;  // top, left, bottom, right
  std::optional<Rgb> shading;
  std::uint32_t grid_span = 0;  // grid columns covered; 0 and 1 both mean one
  bool no_wrap = false;
  std::uint8_t v_merge = 0;  // 0 none, 1 restart, 2 continue
  VAlign v_align = VAlign::Top;
  std::uint8_t text_direction = 0;  // 0 normal, 1 tbRl, 2 btLr

  bool operator==(const CellProps&) const = default;
};

struct LineNumbering {
  std::uint32_t count_by = 0;
  std::uint32_t start = 0;
  float distance = 0;
  std::uint8_t restart = 0;  // 0 newPage, 1 newSection, 2 continuous

  bool operator==(const LineNumbering&) const = default;
};

// A section's page and column layout. The default record is the section of a new document: US
// Letter portrait with one-inch margins, one column.
struct SectionProps {
  std::vector<std::pair<float, float>> columns;  // explicit (width, space); empty: equal columns
  std::uint32_t cols_num = 1;
  float cols_space = 36;
  bool cols_sep = false;
  std::array<std::optional<std::uint32_t>, 3> headers;  // part ids: default, first page, even pages
  std::array<std::optional<std::uint32_t>, 3> footers;
  std::optional<std::uint32_t> pg_num_start;
  std::optional<Borders> borders;  // page borders
  std::optional<LineNumbering> line_numbering;
  Boxed<PropChange<SectionProps>> change;
  float page_width = 612;
  float page_height = 792;
  float margin_top = 72;
  float margin_bottom = 72;
  float margin_left = 72;
  float margin_right = 72;
  float header_distance = 36;
  float footer_distance = 36;
  float gutter = 0;
  bool landscape = false;
  bool title_pg = false;  // distinct first page
  bool bidi = false;
  VAlign v_align = VAlign::Top;
  std::uint8_t section_type = 0;  // 0 nextPage, 1 continuous, 2 evenPage, 3 oddPage, 4 nextColumn
  NumFmt pg_num_fmt = NumFmt::Decimal;

  bool operator==(const SectionProps&) const = default;
};

}  // namespace vuzudizuv_doc
