// The style table of a document: named styles in document order and the document default run and
// paragraph properties, with the based-on chain that the cascade walks.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vuzudizuv/doc/props.hpp"

namespace vuzudizuv_doc::styles {

enum class StyleKind : std::uint8_t { Paragraph, Character, Table, Numbering };

// The table formatting of a table style. A CharProps with every field unset means no run
// properties for that part.
struct TableStyleParts {
  CharProps first_row_rpr;
  CharProps band1_horz_rpr;
  CharProps first_col_rpr;
  CharProps last_row_rpr;
  CharProps last_col_rpr;
  CharProps band1_vert_rpr;
  std::optional<std::uint32_t> row_band_size;
  // Top edge of the last row's cells where their own borders set none.
  std::optional<Border> last_row_top;
  std::optional<Borders> table_borders;
  std::optional<Borders> first_row_borders;
  std::optional<Borders> band1_horz_borders;
  std::optional<Borders> first_col_borders;
  std::optional<Borders> last_col_borders;
  std::optional<Borders> last_row_borders;
  std::optional<Borders> band1_vert_borders;
  std::optional<std::array<float, 4>> cell_margins;  // top, left, bottom, right
  std::optional<Rgb> whole_table_shading;
  std::optional<Rgb> first_row_shading;
  std::optional<Rgb> band1_horz_shading;
  std::optional<Rgb> first_col_shading;
  std::optional<Rgb> last_col_shading;
  std::optional<Rgb> last_row_shading;
  std::optional<Rgb> band1_vert_shading;

  bool operator==(const TableStyleParts&) const = default;
};

struct Style {
  std::string id;  // compared byte for byte
  std::string name;
  std::optional<std::string> based_on;
  std::optional<std::string> next;
  std::optional<std::string> link;  // need not exist in the sheet
  ParaProps ppr;
  CharProps rpr;
  std::optional<TableStyleParts> table_parts;
  std::optional<std::uint32_t> ui_priority;
  bool q_format = false;
  bool semi_hidden = false;  // hidden until used
  bool builtin = true;       // false: a custom style
  StyleKind kind = StyleKind::Paragraph;

  bool operator==(const Style&) const = default;
};

struct StyleSheet {
  std::vector<Style> styles;  // lookups take the first style with an id
  CharProps run_defaults;
  ParaProps para_defaults;

  // No styles and empty defaults.
  static StyleSheet empty();
  // The sheet of a new document: its defaults and 54 styles.
  static StyleSheet builtin();

  Style* get_mut(std::string_view id);
  const Style* get(std::string_view id) const;
  // The based-on ancestry of a style, root first and the style itself last; empty when the id is
  // unknown. A loop ends at the first repeated id, and at most the 32 styles nearest to the
  // requested one are kept. The pointers stay valid while the sheet is not changed.
  std::vector<const Style*> chain(std::string_view id) const;

  bool operator==(const StyleSheet&) const = default;
};

// The paragraph styles of the chain of `id` (other kinds skipped) laid over the given records,
// root first; inherited tab stops within 0.5 pt of a style's own stop give way to it. The
// returned paragraph properties carry no style id.
std::pair<ParaProps, CharProps> para_style_props_over(const StyleSheet& sheet, std::string_view id, ParaProps ppr,
                                                      CharProps rpr);

}  // namespace vuzudizuv_doc::styles

namespace vuzudizuv_doc {
using styles::Style;
using styles::StyleKind;
using styles::StyleSheet;
using styles::TableStyleParts;
}  // namespace vuzudizuv_doc
