// FNV-1a hashes: 32-bit for paragraph style ids, 64-bit for font files and bookmark ids; and a
// wider-stepping hash for large buffers.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace zaza::base {

inline constexpr std::uint32_t kFnv32Basis = 0x811C9DC5u;
inline constexpr std::uint32_t kFnv32Prime = 16777619u;
inline constexpr std::uint64_t kFnv64Basis = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t kFnv64Prime = 0x100000001B3ull;

constexpr std::uint32_t fnv1a32(std::string_view bytes, std::uint32_t h = kFnv32Basis) {
  for (char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * kFnv32Prime;
  return h;
}

constexpr std::uint64_t fnv1a64(std::string_view bytes, std::uint64_t h = kFnv64Basis) {
  for (char c : bytes) h = (h ^ static_cast<std::uint8_t>(c)) * kFnv64Prime;
  return h;
}

inline std::uint64_t fnv1a64(std::span<const std::uint8_t> bytes, std::uint64_t h = kFnv64Basis) {
  for (std::uint8_t b : bytes) h = (h ^ b) * kFnv64Prime;
  return h;
}

// For large buffers, such as a page's drawing: eight bytes a step, the tail byte by byte. Each
// step is a bijection of the state (xor, odd multiply, xor-shift), so buffers that differ in one
// step's bytes always hash differently. Not FNV's values.
inline std::uint64_t hash64_wide(std::span<const std::uint8_t> bytes, std::uint64_t h = kFnv64Basis) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    h = (h ^ w) * kMul;
    h ^= h >> 32;
  }
  for (; i < bytes.size(); ++i) h = (h ^ bytes[i]) * kFnv64Prime;
  return h;
}

// Over 16-bit code units, each XORed in whole (the web client hashes JavaScript strings so).
constexpr std::uint64_t fnv1a64_units(std::u16string_view units, std::uint64_t h = kFnv64Basis) {
  for (char16_t u : units) h = (h ^ static_cast<std::uint64_t>(u)) * kFnv64Prime;
  return h;
}

}  // namespace zaza::base
