// The module's buffers: one input buffer per family that the caller fills after reserving it,
// and the static storage each family keeps between calls. One instance serves one caller at a
// time (a worker or the page), so plain statics are enough.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zaza::wasm {

class InBuf {
 public:
  // An address for exactly `len` bytes (never null for a length of 0), or null without memory.
  std::uint8_t* reserve(std::uint32_t len);
  // The first `len` bytes, or nothing when fewer were reserved.
  bool take(std::uint32_t len, std::span<const std::uint8_t>& out) const;
  std::span<const std::uint8_t> all() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// A never-null address of a byte string.
const std::uint8_t* addr(const std::vector<std::uint8_t>& v);
const std::uint8_t* addr(const std::string& s);
std::uint32_t len32(std::size_t n);

}  // namespace zaza::wasm
