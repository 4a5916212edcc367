// Files compiled into the executable (fonts, the web client's files): each embed target of the
// build gives a function returning its table of these.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zaza {

struct EmbeddedFile {
  std::string_view name;              // the logical name given at build time, e.g. "index.html"
  std::span<const std::uint8_t> bytes;
};

}  // namespace zaza
