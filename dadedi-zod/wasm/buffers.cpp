// The module's buffers (see buffers.hpp).
#include "buffers.hpp"

#include <limits>
#include <new>

namespace zaza::wasm {

namespace {
// Hands raw addresses and 32-bit lengths of byte storage to a caller: reserve sizes the input, the
// caller fills it, take views it. Empty storage gives this byte's address, since data() of an
// empty vector may be null.
std::uint8_t EMPTY[1] = {0};
}

std::uint8_t* InBuf::reserve(std::uint32_t len) {
  try {
    // A much smaller request gives the memory of a large document back.
    if (len < bytes_.capacity() / 4) std::vector<std::uint8_t>().swap(bytes_);
    // May move the storage, so spans from an earlier take must not be used after it.
    bytes_.assign(len, 0);
  } catch (const std::bad_alloc&) {
    std::vector<std::uint8_t>().swap(bytes_);
    return nullptr;
  }
  return bytes_.empty() ? EMPTY : bytes_.data();
}

bool InBuf::take(std::uint32_t len, std::span<const std::uint8_t>& out) const {
  if (len > bytes_.size()) return false;
  out = {bytes_.data(), len};
  return true;
}

const std::uint8_t* addr(const std::vector<std::uint8_t>& v) { return v.empty() ? EMPTY : v.data(); }
const std::uint8_t* addr(const std::string& s) {
  return s.empty() ? EMPTY : reinterpret_cast<const std::uint8_t*>(s.data());
}
// Lengths too large for 32 bits saturate instead of wrapping.
std::uint32_t len32(std::size_t n) {
  return n > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                        : static_cast<std::uint32_t>(n);
}

}  // namespace zaza::wasm
