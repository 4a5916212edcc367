// Streams of the container; see stream.hpp.
#include "vuzudizuv/docbin/stream.hpp"

namespace vuzudizuv_docbin {

// Reads a named stream, or gives nothing if that fails. Longer data is cut one byte above
// kMaxStream, so its size still shows the limit was passed.
std::optional<Bytes> stream(const zaza::cfb::File& container, std::string_view name) {
  const zaza::cfb::Entry* entry = container.find(name);
  if (!entry || !entry->is_stream()) return std::nullopt;
  auto bytes = container.read(*entry);
  if (!bytes) return std::nullopt;
  if (bytes->size() > std::size_t{kMaxStream} + 1) bytes->resize(std::size_t{kMaxStream} + 1);
  return std::move(*bytes);
}

}  // namespace vuzudizuv_docbin
