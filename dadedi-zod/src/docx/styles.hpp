// The style sheet of a WordprocessingML package: theme fonts, document defaults, the style table
// and the three cascades the body reader asks of it (paragraph, character, table style).
// Lengths leave this module in layout px (300 per inch).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "docx/package.hpp"
#include "layout/model.hpp"

namespace dadedi_zod::docx {

// Latin typefaces of the theme's major and minor fonts (empty when not found).
struct Theme {
  std::string major;
  std::string minor;
};

struct DocDefaults {
  std::string orig_family;     // as written (or the theme font); may be empty
  std::string_view family;     // process-lifetime layout family
  float size_px = 45.833332f;  // clamped to 12.5..625
  float line = 1.0f;
  float before_px = 0;
  float after_px = 0;
  float tab_interval_px = 150.0f;  // the loader replaces it with w:defaultTabStop
  bool kern = false;
  bool widow_control = true;
  bool modern_compat = false;  // set by the loader
  bool no_leading = false;     // set by the loader
  bool after_explicit = false;
  bool line_explicit = false;
};

// Table borders of a style: not set, set with no drawn side, or set with the widest side's width.
struct TableBorder {
  enum State : std::uint8_t { NotSet, NoSide, Drawn };
  State state = NotSet;
  float width = 0;  // px, when Drawn
  bool operator==(const TableBorder&) const = default;
};

using Borders = std::array<Border, 4>;  // top, left, bottom, right

// What one style sets; unset properties fall through the cascade.
struct StyleDef {
  std::vector<TabStop> tabs;
  std::optional<std::string> based_on;
  std::optional<std::string> orig_family;
  std::optional<std::string_view> family;  // process-lifetime
  std::optional<std::string> num_id;
  std::uint32_t ilvl = 0;
  std::optional<float> size_px;
  std::optional<float> before_px, after_px;
  std::optional<float> line;
  std::optional<LineHeight> fixed_line;  // rule 0 at least, 1 exact
  std::optional<float> left_px, right_px, first_line, hanging;
  std::optional<float> first_line_chars, left_chars;  // hundredths of a character, as written
  std::optional<Borders> borders;
  TableBorder table_border;
  // A table style's cell borders of its header row (w:tblStylePr of type firstRow).
  std::optional<Borders> first_row_borders;
  std::optional<Rgb> colour;
  std::optional<Rgb> shading;
  std::optional<bool> bold, italic, kern, caps, underline, strike, keep_next, keep_lines, contextual_spacing;
  std::optional<bool> page_break_before;
  std::optional<std::uint8_t> align;
};

// Effective paragraph properties after the cascade.
struct ParaProps {
  std::string orig_family;
  std::vector<TabStop> tabs;
  std::optional<std::string> num_id;
  std::uint32_t ilvl = 0;
  std::optional<float> hanging, first_line_chars, left_chars;
  Borders borders;
  LineHeight fixed_line{0, 2};  // rule 2: none
  std::string_view family;
  std::optional<Rgb> shading;
  // The paragraph style's text colour: runs without a colour of their own take it (heading
  // styles colour their text this way).
  std::optional<Rgb> colour;
  float size_px = 0, before_px = 0, after_px = 0, line = 1.0f;
  float left_px = 0, right_px = 0, first_line = 0;
  bool bold = false, italic = false, kern = false, caps = false, underline = false, strike = false;
  bool keep_next = false, keep_lines = false, contextual_spacing = false, page_break_before = false;
  bool after_explicit = false, line_explicit = false;
  std::uint8_t align = 4;
};

struct Styles {
  std::optional<std::string> default_para_style;
  std::unordered_map<std::string, StyleDef> table;

  // Appends the chain of `id`, most basic style first (at most 8 styles).
  void push_chain(const std::optional<std::string>& id, std::vector<const StyleDef*>& out) const;
  ParaProps resolve(const std::optional<std::string>& style_id, const DocDefaults& defaults) const;
  // Only family, orig_family, size_px, colour, bold, italic, caps, underline and strike are filled.
  StyleDef resolve_char(std::string_view style_id) const;
  // The defaults with the spacing a table style sets; nothing when its chain sets none.
  std::optional<DocDefaults> table_style_defaults(std::string_view style_id, const DocDefaults& defaults) const;
  TableBorder resolve_table_borders(std::string_view style_id) const;
  // The cell borders a table style gives its header row, from the last style of its chain that
  // gives some.
  std::optional<Borders> first_row_borders(std::string_view style_id) const;
};

Theme parse_theme(ByteView package);
DocDefaults doc_defaults(std::string_view styles_xml, const Theme& theme);
Styles parse_styles(std::string_view styles_xml, const Theme& theme);

// w:ascii when given and not empty, else the theme's major or minor Latin font for an
// w:asciiTheme of "major…"/"minor…": the layout family, or (resolve_orig) the name itself.
std::optional<std::string_view> resolve_font(std::optional<std::string_view> ascii,
                                             std::optional<std::string_view> ascii_theme, const Theme& theme);
std::optional<std::string> resolve_orig(std::optional<std::string_view> ascii,
                                        std::optional<std::string_view> ascii_theme, const Theme& theme);

using dadedi_zod::tab_align_code;

// Paragraph alignment code of a w:jc value (this sheet's rule: unknown values are "start", 4).
std::uint8_t jc_align_code(std::string_view val);
// Each new stop removes the stops within 1 px of it and is added unless it clears; sorted at the end.
void merge_tabs(std::vector<TabStop>& tabs, std::span<const TabStop> new_stops);

}  // namespace dadedi_zod::docx
