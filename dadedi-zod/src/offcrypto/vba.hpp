// The VBA macros of a macro-enabled package: the module streams of its vbaProject.bin with their
// decompressed source, listed for a read-only viewer. Nothing is run or written back.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace dadedi_zod::vba {

using Bytes = std::vector<std::uint8_t>;

struct VbaModule {
  std::string name;    // the name of the stream that holds the module
  std::string source;  // the decompressed source: UTF-8 when valid, else Latin-1 bytes as characters
};

// The modules of the package's VBA project ("xl/", "word/" or "ppt/vbaProject.bin", the first
// that exists), sorted by name; empty when there is none or it cannot be read.
std::vector<VbaModule> extract_from_ooxml(std::span<const std::uint8_t> package);
// The modules of a VBA project (a compound file), sorted by name byte-wise.
std::vector<VbaModule> extract_modules(std::span<const std::uint8_t> project);
// Decompresses a compressed container (it starts with the byte 0x01); nothing when the input is
// empty or does not start so.
std::optional<Bytes> decompress(std::span<const std::uint8_t> data);
// {"modules":[{"name":...,"source":...},...]} without white space.
std::string modules_json(const std::vector<VbaModule>& modules);

}  // namespace dadedi_zod::vba
