// Presentation themes and colours: a theme part read into its scheme colours and Latin
// typefaces, and DrawingML colour elements (with shade, tint, luminance and alpha modifiers)
// resolved through a slide's theme and colour map.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "layout/model.hpp"

namespace dadedi_zod::pptx {

struct Theme {
  std::string major = "Calibri";
  std::string minor = "Calibri";
  std::unordered_map<std::string, Rgb> colors;  // dk1 … folHlink, as the theme defines them
};

using ClrMap = std::unordered_map<std::string, std::string>;

Theme parse_theme(std::string_view xml);

// A slide's theme joined with its colour map; both borrowed for the time one slide is read.
struct ColorCtx {
  const Theme* theme = nullptr;
  const ClrMap* clr_map = nullptr;

  // A scheme name or alias mapped one step, then looked up; black when the theme lacks it.
  Rgb scheme(std::string_view name) const;
  // The first colour element of `xml` with its modifiers; `ph` stands for phClr.
  std::optional<Rgba> resolve(std::string_view xml, std::optional<Rgb> ph = std::nullopt) const;
};

// A colour composited over white by its alpha, rounding halves away from zero.
Rgb over_white(Rgba c);

}  // namespace dadedi_zod::pptx
