// VBA module listing. The project's "dir" stream is not read: each stream is scanned for a
// compressed container that decompresses to text with "Attribute VB_", the lines every exported
// module begins with.
#include "offcrypto/vba.hpp"

#include <algorithm>

#include "zaza/base/json_str.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/zip/zip.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::vba {
namespace {

constexpr std::size_t kChunkOutput = 4096;

// Stream names of the project's own records, never modules.
bool is_project_stream(std::string_view name) {
  static constexpr std::string_view kSkip[] = {"dir", "PROJECT", "PROJECTwm", "PROJECTlk", "_VBA_PROJECT"};
  for (std::string_view s : kSkip) {
    if (zaza::base::ascii_iequals(s, name)) return true;
  }
  return false;
}

std::string as_text(const Bytes& bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (zaza::base::utf8::valid(s)) return std::string(s);
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  for (std::uint8_t b : bytes) zaza::base::utf8::append(out, b);
  return out;
}

}  // namespace

std::optional<Bytes> decompress(std::span<const std::uint8_t> data) {
  if (data.empty() || data[0] != 0x01) return std::nullopt;
  Bytes out;
  std::size_t pos = 1;
  while (data.size() - pos >= 2) {
    const std::uint16_t header = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    const std::size_t chunk_end = std::min(data.size(), pos + (header & 0x0FFF) + 3);
    const bool compressed = header & 0x8000;
    std::size_t p = pos + 2;
    if (!compressed) {
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p), data.begin() + static_cast<std::ptrdiff_t>(chunk_end));
      pos = chunk_end;
      continue;
    }
    // A chunk never holds more than 4096 bytes of output; without this bound every two-byte copy
    // token could add 4098 bytes, a thousandfold expansion a crafted project would use.
    const std::size_t chunk_start = out.size();
    while (p < chunk_end && out.size() - chunk_start < kChunkOutput) {
      const std::uint8_t flags = data[p++];
      for (int bit = 0; bit < 8 && p < chunk_end && out.size() - chunk_start < kChunkOutput; ++bit) {
        if (!(flags & (1 << bit))) {
          out.push_back(data[p++]);
          continue;
        }
        if (p + 2 > chunk_end) {
          p = chunk_end;
          break;
        }
        const std::uint16_t token = static_cast<std::uint16_t>(data[p] | (data[p + 1] << 8));
        p += 2;
        const std::size_t difference = out.size() - chunk_start;
        unsigned bit_count = 4;
        while (bit_count < 12 && (std::size_t{1} << bit_count) < difference) ++bit_count;
        const std::size_t length =
            std::min<std::size_t>((token & (0xFFFFu >> bit_count)) + 3, kChunkOutput - difference);
        const std::size_t offset = (token >> (16 - bit_count)) + 1;
        if (offset > out.size()) return out;
        // One byte at a time: a copy may overlap what it writes.
        for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - offset]);
      }
    }
    pos = chunk_end;
  }
  return out;
}

std::vector<VbaModule> extract_modules(std::span<const std::uint8_t> project) {
  std::vector<VbaModule> modules;
  auto file = zaza::cfb::File::open(project);
  if (!file) return modules;
  for (const auto& entry : file->entries()) {
    if (!entry.is_stream() || is_project_stream(entry.name)) continue;
    auto bytes = file->read(entry);
    if (!bytes) continue;
    const Bytes& s = *bytes;
    for (std::size_t i = 0; i + 2 < s.size(); ++i) {
      if (s[i] != 0x01 || (s[i + 2] & 0x70) != 0x30) continue;
      auto plain = decompress(std::span(s).subspan(i));
      if (!plain) continue;
      std::string text = as_text(*plain);
      if (text.find("Attribute VB_") == std::string::npos) continue;
      modules.push_back({entry.name, std::move(text)});
      break;
    }
  }
  std::stable_sort(modules.begin(), modules.end(),
                   [](const VbaModule& a, const VbaModule& b) { return a.name < b.name; });
  return modules;
}

std::vector<VbaModule> extract_from_ooxml(std::span<const std::uint8_t> package) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return {};
  for (std::string_view name : {"xl/vbaProject.bin", "word/vbaProject.bin", "ppt/vbaProject.bin"}) {
    if (!archive->find(name)) continue;
    auto bytes = archive->read(name);
    if (!bytes || bytes->empty()) return {};
    return extract_modules(*bytes);
  }
  return {};
}

std::string modules_json(const std::vector<VbaModule>& modules) {
  std::string out = "{\"modules\":[";
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    zaza::base::append_json_str(out, modules[i].name);
    out += ",\"source\":";
    zaza::base::append_json_str(out, modules[i].source);
    out += '}';
  }
  out += "]}";
  return out;
}

}  // namespace dadedi_zod::vba
