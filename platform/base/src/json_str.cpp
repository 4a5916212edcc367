// JSON string literal writer shared by every JSON text the program builds.
#include "zaza/base/json_str.hpp"

namespace zaza::base {

void append_json_str(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Runs of characters that need no escape go in at once: most text is one such run.
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + from, i - from);
    from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
  }
  out.append(text.data() + from, text.size() - from);
  out.push_back('"');
}

std::string json_str(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_str(out, text);
  return out;
}

}  // namespace zaza::base
