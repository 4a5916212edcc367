// The piece table: which bytes of the WordDocument stream hold the characters at each character
// position (CP), 8-bit (Windows-1252) or 16-bit (UTF-16LE), and the property lists (Prcs) that
// pieces refer to.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vuzudizuv/docbin/error.hpp"

namespace vuzudizuv_docbin {

struct Piece {
  std::uint32_t fc = 0;     // the low 30 bits of FcCompressed
  bool compressed = false;  // 8-bit text at fc / 2
  std::uint16_t prm = 0;
};

// The character at a CP. With a character, the walk advances by `step` (2 for a surrogate pair);
// without one it jumps to `next`, and ends when there is none.
struct CharAt {
  std::optional<char32_t> ch;
  std::uint32_t step = 1;
  std::optional<std::uint32_t> next;
};

struct PieceTable {
  std::vector<std::uint32_t> cps;  // n + 1 boundaries, non-decreasing
  std::vector<Piece> pieces;       // n
  std::vector<std::vector<std::uint8_t>> prcs;  // the grpprl of every Prc, by igrpprl

  // The Clx at fc of the table stream, lcb bytes long.
  static ReadResult<PieceTable> parse(std::span<const std::uint8_t> table, std::uint32_t fc, std::uint32_t lcb);

  CharAt char_at(std::span<const std::uint8_t> word, std::uint32_t cp) const;
  // The stream offset of a CP, as the bin tables are searched with; 0 where there is none.
  std::uint32_t fc_at(std::uint32_t cp) const;
  // The first CP at which the pieces, in CP order, have read more text than a WordDocument
  // stream of `stream` bytes holds (pieces that read the same bytes again); none when they never
  // do. Characters past the stream's end are not read and do not count.
  std::optional<std::uint32_t> reread_from(std::uint64_t stream) const;
};

}  // namespace vuzudizuv_docbin
