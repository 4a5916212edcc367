// VBA module listing. The project's "dir" stream is not read: each stream is scanned for a
// compressed container whose first chunk holds "Attribute VB_", the lines every exported module
// begins with. The work is linear in the stream and the output bounded (see vba.hpp).
#include "offcrypto/vba.hpp"

#include <algorithm>
#include <limits>
#include <string_view>

#include "zaza/base/json_str.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/zip/zip.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::vba {
namespace {

constexpr std::size_t kChunkOutput = 4096;

constexpr std::string_view kCutNotice =
    "Dự án macro quá lớn: chỉ một phần mã nguồn được hiển thị (tối đa 16 MB mã, dự án tối đa 64 MB).";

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

namespace {

// Decompresses chunks of a container into `out` until the input ends, `max_chunks` chunks are
// read or the output holds `max_out` bytes. False when the data is no container.
bool decompress_into(std::span<const std::uint8_t> data, Bytes& out, std::size_t max_out, std::size_t max_chunks) {
  if (data.empty() || data[0] != 0x01) return false;
  std::size_t pos = 1;
  const std::size_t out0 = out.size();
  struct Count {
    const std::size_t& pos;
    const Bytes& out;
    std::size_t out0;
    ~Count() { decompress_work() += pos + (out.size() - out0); }
  } count{pos, out, out0};
  for (std::size_t chunk = 0; chunk < max_chunks && data.size() - pos >= 2 && out.size() < max_out; ++chunk) {
    const std::uint16_t header = static_cast<std::uint16_t>(data[pos] | (data[pos + 1] << 8));
    const std::size_t chunk_end = std::min(data.size(), pos + (header & 0x0FFF) + 3);
    const bool compressed = header & 0x8000;
    std::size_t p = pos + 2;
    if (!compressed) {
      const std::size_t n = std::min(chunk_end - p, max_out - out.size());
      out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(p), data.begin() + static_cast<std::ptrdiff_t>(p + n));
      pos = chunk_end;
      continue;
    }
    // A chunk never holds more than 4096 bytes of output; without this bound every two-byte copy
    // token could add 4098 bytes, a thousandfold expansion a crafted project would use.
    const std::size_t chunk_start = out.size();
    const std::size_t chunk_cap = std::min(kChunkOutput, max_out - chunk_start);
    while (p < chunk_end && out.size() - chunk_start < chunk_cap) {
      const std::uint8_t flags = data[p++];
      for (int bit = 0; bit < 8 && p < chunk_end && out.size() - chunk_start < chunk_cap; ++bit) {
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
            std::min<std::size_t>((token & (0xFFFFu >> bit_count)) + 3, chunk_cap - difference);
        const std::size_t offset = (token >> (16 - bit_count)) + 1;
        if (offset > out.size()) return true;
        // One byte at a time: a copy may overlap what it writes.
        for (std::size_t k = 0; k < length; ++k) out.push_back(out[out.size() - offset]);
      }
    }
    pos = chunk_end;
  }
  return true;
}

bool holds(const Bytes& bytes, std::string_view what) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).find(what) != std::string_view::npos;
}

// The source of one module stream: the first container whose first chunk holds "Attribute VB_"
// (every exported module begins with those lines), decompressed within `budget` bytes. Only the
// first chunk of each candidate is tried, so a stream full of false starts costs at most one
// chunk's work per byte rather than the rest of the stream each.
std::optional<Bytes> module_source(const Bytes& s, std::size_t budget) {
  Bytes head;
  for (std::size_t i = 0; i + 2 < s.size(); ++i) {
    if (s[i] != 0x01 || (s[i + 2] & 0x70) != 0x30) continue;
    head.clear();
    const auto container = std::span(s).subspan(i);
    decompress_into(container, head, kChunkOutput, 1);
    if (!holds(head, "Attribute VB_")) continue;
    Bytes out;
    decompress_into(container, out, budget, std::numeric_limits<std::size_t>::max());
    return out;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t& decompress_work() {
  thread_local std::uint64_t work = 0;
  return work;
}

std::optional<Bytes> decompress(std::span<const std::uint8_t> data, std::size_t max_out) {
  Bytes out;
  if (!decompress_into(data, out, max_out, std::numeric_limits<std::size_t>::max())) return std::nullopt;
  return out;
}

VbaListing extract_modules(std::span<const std::uint8_t> project) {
  VbaListing listing;
  auto file = zaza::cfb::File::open(project);
  if (!file) return listing;
  std::size_t budget = kMaxSourceBytes;
  for (const auto& entry : file->entries()) {
    if (!entry.is_stream() || is_project_stream(entry.name)) continue;
    if (budget == 0) {
      listing.cut = true;
      break;
    }
    auto bytes = file->read(entry);
    if (!bytes) continue;
    auto plain = module_source(*bytes, budget);
    if (!plain) continue;
    budget -= plain->size();
    if (budget == 0) {
      // A source cut inside a UTF-8 character ends before it, and still reads as UTF-8.
      listing.cut = true;
      const std::string_view v(reinterpret_cast<const char*>(plain->data()), plain->size());
      const std::size_t whole = zaza::base::utf8::prev_boundary(v, v.size());
      if (zaza::base::utf8::valid(v.substr(0, whole))) plain->resize(whole);
    }
    listing.modules.push_back({entry.name, as_text(*plain)});
  }
  std::stable_sort(listing.modules.begin(), listing.modules.end(),
                   [](const VbaModule& a, const VbaModule& b) { return a.name < b.name; });
  return listing;
}

VbaListing extract_from_ooxml(std::span<const std::uint8_t> package) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return {};
  for (std::string_view name : {"xl/vbaProject.bin", "word/vbaProject.bin", "ppt/vbaProject.bin"}) {
    const zaza::zip::Entry* entry = archive->find(name);
    if (!entry) continue;
    if (entry->size > kMaxProjectBytes) return VbaListing{{}, true};
    auto bytes = archive->read(*entry);
    if (!bytes || bytes->empty()) return {};
    return extract_modules(*bytes);
  }
  return {};
}

std::string modules_json(const VbaListing& listing) {
  const std::vector<VbaModule>& modules = listing.modules;
  std::string out = "{\"modules\":[";
  for (std::size_t i = 0; i < modules.size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    zaza::base::append_json_str(out, modules[i].name);
    out += ",\"source\":";
    zaza::base::append_json_str(out, modules[i].source);
    out += '}';
  }
  out += ']';
  if (listing.cut) {
    out += ",\"notice\":";
    zaza::base::append_json_str(out, kCutNotice);
  }
  out += '}';
  return out;
}

}  // namespace dadedi_zod::vba
