// The VBA macros of a macro-enabled package: the module streams of its vbaProject.bin with their
// decompressed source, listed for a read-only viewer. Nothing is run or written back.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dadedi_zod::vba {

using Bytes = std::vector<std::uint8_t>;

// The largest project read (its bytes in the package, inflated). Real projects hold a few
// hundred kilobytes; past this one the listing is empty and says why.
inline constexpr std::uint64_t kMaxProjectBytes = 64ull << 20;
// The source of all modules together, decompressed. A module is limited to 64K lines, and a
// container can expand a thousandfold, so the output is bounded on its own: what lies past this
// is left out and the listing says so.
inline constexpr std::size_t kMaxSourceBytes = 16u << 20;

struct VbaModule {
  std::string name;    // the name of the stream that holds the module
  std::string source;  // the decompressed source: UTF-8 when valid, else Latin-1 bytes as characters
};

// The modules of one project, and whether a limit left source out.
struct VbaListing {
  std::vector<VbaModule> modules;
  bool cut = false;
};

// The modules of the package's VBA project ("xl/", "word/" or "ppt/vbaProject.bin", the first
// that exists), sorted by name; empty when there is none or it cannot be read.
VbaListing extract_from_ooxml(std::span<const std::uint8_t> package);
// The modules of a VBA project (a compound file), sorted by name byte-wise.
VbaListing extract_modules(std::span<const std::uint8_t> project);
// Decompresses a compressed container (it starts with the byte 0x01); nothing when the input is
// empty or does not start so. Output stops at `max_out` bytes.
std::optional<Bytes> decompress(std::span<const std::uint8_t> data,
                                std::size_t max_out = std::numeric_limits<std::size_t>::max());
// Bytes read and written by decompression on this thread so far. The bounds tests read it to show
// that the work of a listing grows with the project and not with its square.
std::uint64_t& decompress_work();
// {"modules":[{"name":...,"source":...},...]} without white space, with a "notice" member in
// Vietnamese after the list when a limit left source out.
std::string modules_json(const VbaListing& listing);

}  // namespace dadedi_zod::vba
