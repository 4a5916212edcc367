// A stream of the compound file around a Word document, read whole.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zaza/cfb/cfb.hpp"

namespace vuzudizuv_docbin {

using Bytes = std::vector<std::uint8_t>;

// The reader refuses streams over 1 GiB; `stream` keeps one byte more than that, so that a
// caller can tell an oversized stream from one of exactly the limit.
inline constexpr std::uint32_t kMaxStream = 0x40000000;

// The stream of the root storage with this name; none when it is absent or cannot be read. At most
// kMaxStream + 1 bytes are kept.
std::optional<Bytes> stream(const zaza::cfb::File& container, std::string_view name);

}  // namespace vuzudizuv_docbin
