// A bin table: the formatted disk pages (FKPs, 512 bytes each in the WordDocument stream) that give
// the character (CHPX) or paragraph (PAPX) properties of each stream offset.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vuzudizuv/docbin/error.hpp"

namespace vuzudizuv_docbin {

struct Bins {
  std::vector<std::uint32_t> fcs;  // n + 1 stream offsets
  std::vector<std::uint32_t> pns;  // n page numbers (22 bits): the page at pn × 512

  // The PlcBte at fc of the table stream, lcb bytes long. A size that is not a bin table's gives
  // an empty table.
  static ReadResult<Bins> parse(std::span<const std::uint8_t> table, std::uint32_t fc, std::uint32_t lcb);

  // The character properties (a grpprl) in force at a stream offset; empty for the defaults.
  std::span<const std::uint8_t> chpx(std::span<const std::uint8_t> word, std::uint32_t fc) const;
  // The paragraph style and properties in force at a stream offset; istd 0 and empty for none.
  std::pair<std::uint16_t, std::span<const std::uint8_t>> papx(std::span<const std::uint8_t> word,
                                                               std::uint32_t fc) const;
};

}  // namespace vuzudizuv_docbin
