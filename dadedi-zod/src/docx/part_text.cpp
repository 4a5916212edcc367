// Reading an XML part as text; see part_text.hpp.
#include "docx/part_text.hpp"

#include <algorithm>
#include <vector>

#include "layout/limits.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {

namespace utf8 = zaza::base::utf8;

std::optional<std::string> utf16_xml_to_utf8(std::string_view bytes) {
  if (bytes.size() < 2 || bytes.size() % 2 != 0) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
  const bool le = b0 == 0xFF && b1 == 0xFE, be = b0 == 0xFE && b1 == 0xFF;
  if (!le && !be) return std::nullopt;
  std::u16string units;
  units.reserve(bytes.size() / 2 - 1);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    const auto lo = static_cast<unsigned char>(bytes[le ? i : i + 1]);
    const auto hi = static_cast<unsigned char>(bytes[le ? i + 1 : i]);
    units.push_back(static_cast<char16_t>(lo | (hi << 8)));
  }
  std::string text = utf8::from_utf16(units);
  // XML text begins with markup (white space at most before it); anything else only happened to
  // start with the two bytes of a byte order mark.
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos || text[first] != '<') return std::nullopt;
  // The declaration spoke of the bytes as they were; it now describes UTF-8 text.
  if (text.starts_with("<?xml")) {
    const std::size_t end = text.find("?>");
    const std::size_t enc = text.find("encoding=", 0);
    if (end != std::string::npos && enc != std::string::npos && enc < end && enc + 10 < end) {
      const char quote = text[enc + 9];
      const std::size_t close = text.find(quote, enc + 10);
      if ((quote == '"' || quote == '\'') && close != std::string::npos && close < end) {
        text.replace(enc + 10, close - (enc + 10), "UTF-8");
      }
    }
  }
  return text;
}

std::optional<std::string> package_damage(ByteView package) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return std::nullopt;  // not an archive at all: each opener says what it is not
  std::vector<std::string_view> names;
  names.reserve(archive->entries().size());
  for (const zaza::zip::Entry& e : archive->entries()) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  if (auto twin = std::adjacent_find(names.begin(), names.end()); twin != names.end()) {
    return "two entries named " + std::string(*twin);
  }
  return std::nullopt;
}

std::optional<std::string> read_xml_part(ByteView package, std::string_view name) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return std::nullopt;
  const zaza::zip::Entry* entry = archive->find(name);
  if (!entry) return std::nullopt;
  if (entry->size > limits::kMaxPartBytes) {
    limits::note_cut(limits::kCutPartSize);
    return std::nullopt;
  }
  auto data = archive->read(*entry);
  if (!data) {
    limits::note_cut(limits::kCutUnreadable);
    return std::nullopt;
  }
  std::string text(data->begin(), data->end());
  if (utf8::valid(text)) return text;
  if (auto converted = utf16_xml_to_utf8(text)) return converted;
  limits::note_cut(limits::kCutUnreadable);
  return std::nullopt;
}

}  // namespace dadedi_zod::docx
