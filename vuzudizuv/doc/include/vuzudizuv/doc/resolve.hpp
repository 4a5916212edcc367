// The style cascade of a run: document defaults, paragraph style, character style and direct
// formatting laid over each other into properties with nothing left open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vuzudizuv/doc/props.hpp"
#include "vuzudizuv/doc/styles.hpp"

namespace vuzudizuv_doc::resolve {

struct ResolvedChar {
  std::string font;     // "Aptos" when unset
  std::string font_cs;  // font_cs, else font, else "Aptos"
  std::optional<std::string> hyperlink;
  std::optional<std::string> lang;
  std::optional<std::uint32_t> ins;
  std::optional<std::uint32_t> del;
  std::optional<std::uint32_t> change;  // the revision of a tracked property change
  std::optional<Border> border;         // none also for a nil style or a width not above 0
  std::optional<Rgb> underline_color;
  Color color;
  std::optional<Rgb> highlight;  // the highlight's colour; none for no highlight
  std::optional<Rgb> shading;
  float size = 11;      // 1..1638
  float spacing = 0;    // -100..100
  float scale = 100;    // 1..600 percent
  float position = 0;   // -800..800
  float size_cs = 11;   // size_cs, else size; 1..1638
  bool bold = false;
  bool italic = false;
  bool strike = false;
  bool dstrike = false;
  bool caps = false;
  bool small_caps = false;
  bool vanish = false;
  bool outline = false;
  bool shadow = false;
  bool emboss = false;
  bool imprint = false;
  bool no_proof = false;
  bool rtl = false;
  bool cs = false;
  bool bold_cs = false;    // bold when unset
  bool italic_cs = false;  // italic when unset
  VertAlign vert_align = VertAlign::Baseline;
  Underline underline = Underline::None;

  // Every unset field filled with its default, numbers clamped to their ranges.
  static ResolvedChar from(const CharProps& props);

  bool operator==(const ResolvedChar&) const = default;
};

// The effective properties of a run in a paragraph of the given style ("Normal" when none).
ResolvedChar resolve_char(const StyleSheet& sheet, std::optional<std::string_view> para_style, const CharProps& run);

// The same with one further layer, `outer`, right above the document defaults (its style ignored).
ResolvedChar resolve_char_in(const StyleSheet& sheet, std::optional<std::string_view> para_style,
                             const CharProps* outer, const CharProps& run);

}  // namespace vuzudizuv_doc::resolve
