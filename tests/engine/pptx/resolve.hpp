// A colour resolver for the drawing suites: RGB hex colours with an optional alpha child, and
// phClr as the placeholder colour. The slide colour context is the deck reader's; these suites
// test the builders, which take any resolver.
#pragma once

#include <optional>
#include <string_view>

#include "pptx/fills.hpp"
#include "zaza/base/ascii.hpp"

namespace pptx_test {

inline std::optional<dadedi_zod::Rgba> resolve(std::string_view xml, std::optional<dadedi_zod::Rgb> ph) {
  const std::size_t s = xml.find("<a:srgbClr val=\"");
  const std::size_t p = xml.find("<a:schemeClr val=\"phClr\"");
  if (p != std::string_view::npos && (s == std::string_view::npos || p < s)) {
    const dadedi_zod::Rgb c = ph.value_or(dadedi_zod::Rgb{127, 127, 127});
    return dadedi_zod::Rgba{c[0], c[1], c[2], 255};
  }
  if (s == std::string_view::npos || s + 22 > xml.size()) return std::nullopt;
  dadedi_zod::Rgba c{0, 0, 0, 255};
  for (int i = 0; i < 3; ++i) {
    const int hi = zaza::base::hex_digit(xml[s + 16 + 2 * i]), lo = zaza::base::hex_digit(xml[s + 17 + 2 * i]);
    if (hi < 0 || lo < 0) return std::nullopt;
    c[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  if (const std::size_t a = xml.find("<a:alpha val=\"", s); a != std::string_view::npos) {
    c[3] = static_cast<std::uint8_t>(std::stoi(std::string(xml.substr(a + 14, 6))) * 255 / 100000);
  }
  return c;
}

inline const dadedi_zod::pptx::ResolveColor kResolve = resolve;

}  // namespace pptx_test
