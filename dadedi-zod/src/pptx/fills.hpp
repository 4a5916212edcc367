// Shape fills of a slide reduced to flat colour, and gradient fills drawn as stripes or nested
// rectangles of flat colour.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod::pptx {

// Resolves the first colour element of a DrawingML text; the second argument stands for phClr.
// The deck reader passes its slide colour context here, so these builders need no theme.
using ResolveColor = std::function<std::optional<Rgba>(std::string_view xml, std::optional<Rgb> placeholder)>;

// What the properties of a shape say about its fill.
struct ShapeFill {
  enum Kind : std::uint8_t {
    Unsaid,  // no recognised fill: the caller chooses (for shapes, the style fill)
    NoFill,
    Solid,
  };
  Kind kind = Unsaid;
  Rgba color{};  // for Solid
};

// The properties text with every a:ln, p:txBody, a:prstGeom and a:custGeom element cut out, so
// the fill of an outline or of a geometry is never taken for the fill of the shape.
std::string without_nested_fills(std::string_view xml);

// The fill of a properties element as one colour: solid, the mean of a gradient's stops, or a
// pattern blended by its density.
ShapeFill parse_fill(std::string_view xml, const ResolveColor& resolve, std::optional<Rgb> placeholder);

// Draws the a:gradFill of the text over the box as 32 stripes (linear) or 24 nested rectangles
// (path), appended to `out`. False, drawing nothing, when there is no drawable gradient (fewer
// than two usable stops, or neither a:lin nor a:path).
bool grad_stripes(std::string_view xml, float x, float y, float w, float h, const ResolveColor& resolve,
                  std::optional<Rgb> placeholder, std::vector<Block>& out);

}  // namespace dadedi_zod::pptx
