// Exports over the ZIP reader: the entry table and one entry's content.
#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "exports.hpp"
#include "exports_internal.hpp"
#include "zaza/zip/zip.hpp"

using namespace zaza::wasm;

// Writes one line per entry, with name, method number, size and checksum separated by tabs. The
// checksum is padded to eight hex digits, so 0x1a2b reads 00001a2b. An archive without entries
// gives an empty result, not an error.
std::int32_t zz_zip_entries(const std::uint8_t* zip, std::uint32_t zip_len) {
  auto archive = zaza::zip::Archive::open(bytes_in(zip, zip_len));
  if (!archive) return set_error(archive.error());
  std::string out;
  for (const auto& e : archive->entries()) {
    fmt::format_to(std::back_inserter(out), "{}\t{}\t{}\t{:08x}\n", e.name,
                   static_cast<unsigned>(e.method), e.size, e.crc32);
  }
  return set_result({out.begin(), out.end()});
}

// Opens the archive afresh on each call, so nothing carries over from zz_zip_entries.
std::int32_t zz_zip_read(const std::uint8_t* zip, std::uint32_t zip_len, const char* name,
                         std::uint32_t name_len) {
  auto archive = zaza::zip::Archive::open(bytes_in(zip, zip_len));
  if (!archive) return set_error(archive.error());
  auto content = archive->read(text_in(name, name_len));
  // A failed read of the named entry is reported like an archive that does not open.
  if (!content) return set_error(content.error());
  return set_result(std::move(*content));
}
