// Literal-name element and attribute lookups of the drawing builders, over the presentation
// scanner.
#include "pptx/drawing_xml.hpp"

namespace dadedi_zod::pptx::drawing_xml {

// Forwards span and attribute lookups to the presentation scanner and builds el and el_head on top
// of el_span, so both give nothing when no span is found.
std::optional<Span> el_span(std::string_view xml, std::string_view name, std::size_t from) {
  return pptx::el_span(xml, name, from);
}

std::optional<std::string_view> el(std::string_view xml, std::string_view name) {
  const auto s = el_span(xml, name);
  if (!s) return std::nullopt;
  return s->content(xml);
}

std::optional<std::string_view> el_head(std::string_view xml, std::string_view name) {
  const auto s = el_span(xml, name);
  if (!s) return std::nullopt;
  return head_of(xml, *s);
}

// The span must come from this same text, because substr throws when its start lies past the end.
std::string_view head_of(std::string_view xml, const Span& s) { return pptx::head_of(xml.substr(s.start)); }

std::optional<std::string_view> attr(std::string_view text, std::string_view name) { return pptx::attr(text, name); }

}  // namespace dadedi_zod::pptx::drawing_xml
