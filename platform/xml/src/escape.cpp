// The XML text escaper; see escape.hpp.
#include "zaza/xml/escape.hpp"

#include "zaza/base/utf8.hpp"

namespace zaza::xml {
namespace {

namespace utf8 = zaza::base::utf8;

// Whether the bytes at `i` are a malformed sequence (decode reports those as U+FFFD too).
bool malformed(std::string_view text, const utf8::Decoded& d, std::size_t i) {
  // A genuine U+FFFD is spelled EF BF BD in the text; that spelling is what separates it from a
  // failed decode.
  return d.cp == utf8::kReplacement && text.substr(i, 3) != "\xEF\xBF\xBD";
}

}  // namespace

void append_escaped(std::string& out, std::string_view text, bool attribute) {
  std::size_t from = 0;
  // Unchanged bytes are copied in runs: from marks the first byte not yet written, and flush(i)
  // copies up to i. With "a<b", the run "a" is written at '<', then from moves to 2 and the last
  // flush writes "b".
  auto flush = [&](std::size_t i) { out.append(text.data() + from, i - from); };
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    // Most bytes are plain ASCII that needs nothing: they stay in the pending run.
    if (b >= 0x20 && b < 0x80 && b != '&' && b != '<' && b != '>' && b != '"') {
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    const char32_t c = d.cp;
    const char* replacement = nullptr;
    bool keep = false;
    // The order matters: a malformed sequence also has c equal to U+FFFD, which is_xml_char()
    // accepts, so testing it later would keep the broken bytes.
    if (malformed(text, d, i)) replacement = "\xEF\xBF\xBD";
    else if (!is_xml_char(c)) replacement = "";
    else if (c == '&') replacement = "&amp;";
    else if (c == '<') replacement = "&lt;";
    else if (c == '>') replacement = "&gt;";
    else if (c == '"' && attribute) replacement = "&quot;";
    else keep = true;
    if (!keep) {
      flush(i);
      out += replacement;
      from = i + d.len;
    }
    i += d.len;
  }
  flush(text.size());
}

std::string escaped(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text, attribute);
  return out;
}

std::string xml_safe(std::string_view text) {
  if (is_xml_safe(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (malformed(text, d, i)) out += "\xEF\xBF\xBD";
    else if (is_xml_char(d.cp)) out.append(text.substr(i, d.len));
    // The loop ends only if decode() reports a length of at least one byte, even for malformed
    // input.
    i += d.len;
  }
  return out;
}

bool is_xml_safe(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b >= 0x20 && b < 0x80) {
      ++i;
      continue;
    }
    const utf8::Decoded d = utf8::decode(text, i);
    if (malformed(text, d, i) || !is_xml_char(d.cp)) return false;
    i += d.len;
  }
  return true;
}

}  // namespace zaza::xml
