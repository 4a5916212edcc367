// Trace lines on standard error, one write per line so lines of different threads never
// interleave, and the quoting of texts inside them.
#include "zaza/base/trace.hpp"

#include "zaza/base/utf8.hpp"

namespace zaza::base {

std::string trace_quote(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    i += d.len;
    switch (d.cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (d.cp < 0x20 || d.cp == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(d.cp));
        } else {
          utf8::append(out, d.cp);
        }
    }
  }
  return out + "\"";
}

}  // namespace zaza::base

#ifndef __EMSCRIPTEN__
#include <unistd.h>

#include <string>

namespace zaza::base {

void trace_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace zaza::base
#endif
