// Literal-name element and attribute lookups of the drawing builders.
#include "pptx/drawing_xml.hpp"

#include <string>

namespace dadedi_zod::pptx::drawing_xml {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool delimiter(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// The next opening tag of exactly this name at or after `from` (a longer name is skipped).
std::size_t find_open(std::string_view xml, std::string_view open, std::size_t from) {
  while (true) {
    const std::size_t at = xml.find(open, from);
    if (at == npos) return npos;
    const std::size_t after = at + open.size();
    if (after < xml.size() && delimiter(xml[after])) return at;
    from = after;
  }
}

}  // namespace

std::optional<Span> el_span(std::string_view xml, std::string_view name, std::size_t from) {
  if (from > xml.size()) return std::nullopt;
  const std::string open = "<" + std::string(name);
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t start = find_open(xml, open, from);
  if (start == npos) return std::nullopt;
  const std::size_t gt = xml.find('>', start + open.size());
  if (gt == npos) return std::nullopt;
  if (xml[gt - 1] == '/') return Span{start, gt + 1, gt + 1, gt + 1};
  std::size_t depth = 1, pos = gt + 1;
  // The next opening and closing tags are searched again only once the scan has passed them, so
  // deep nesting or many names before a distant closing tag cost one scan, not one per tag.
  std::size_t o = xml.find(open, pos), c = xml.find(close, pos);
  while (true) {
    if (c != npos && c < pos) c = xml.find(close, pos);
    if (o != npos && o < pos) o = xml.find(open, pos);
    if (c == npos) return std::nullopt;
    if (o != npos && o < c) {
      pos = o + open.size();
      if (pos >= xml.size() || !delimiter(xml[pos])) continue;
      const std::size_t g = xml.find('>', pos);
      if (g == npos) return std::nullopt;
      if (xml[g - 1] != '/') ++depth;
      continue;
    }
    pos = c + close.size();
    if (--depth == 0) return Span{start, gt + 1, c, pos};
  }
}

std::optional<std::string_view> el(std::string_view xml, std::string_view name) {
  const auto s = el_span(xml, name);
  if (!s) return std::nullopt;
  return xml.substr(s->content_start, s->content_end - s->content_start);
}

std::optional<std::string_view> el_head(std::string_view xml, std::string_view name) {
  const auto s = el_span(xml, name);
  if (!s) return std::nullopt;
  return head_of(xml, *s);
}

std::string_view head_of(std::string_view xml, const Span& s) {
  const std::size_t gt = xml.find('>', s.start);
  return xml.substr(s.start, (gt == npos ? xml.size() : gt) - s.start);
}

std::optional<std::string_view> attr(std::string_view text, std::string_view name) {
  const std::string pat = std::string(name) + "=\"";
  const std::size_t at = text.find(pat);
  if (at == npos) return std::nullopt;
  const std::size_t v = at + pat.size();
  const std::size_t q = text.find('"', v);
  if (q == npos) return std::nullopt;
  return text.substr(v, q - v);
}

}  // namespace dadedi_zod::pptx::drawing_xml
