// The few element and attribute lookups the drawing builders need, by literal tag names over the
// part text (no tree is built). Kept private to the drawing files under their own namespace.
#pragma once

#include "pptx/scan.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace dadedi_zod::pptx::drawing_xml {

// The scanner's element span (see scan.hpp).
using Span = ElSpan;

// The first element `name` (with prefix, without '<') at or after `from`, nested elements of the
// same name matched; none when it is missing or not closed.
std::optional<Span> el_span(std::string_view xml, std::string_view name, std::size_t from = 0);
// Content of the first such element.
std::optional<std::string_view> el(std::string_view xml, std::string_view name);
// Opening tag of the first such element, from '<' up to (not including) its first '>'.
std::optional<std::string_view> el_head(std::string_view xml, std::string_view name);
// Opening tag of an element found by el_span.
std::string_view head_of(std::string_view xml, const Span& s);
// The raw value of the first `name="…"` in the text.
std::optional<std::string_view> attr(std::string_view text, std::string_view name);

}  // namespace dadedi_zod::pptx::drawing_xml
