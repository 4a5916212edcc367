// The piece table; see pieces.hpp.
#include "vuzudizuv/docbin/pieces.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vuzudizuv/doc/encoding.hpp"
#include "zaza/base/le.hpp"

namespace vuzudizuv_docbin {
namespace {

using zaza::base::le16;
using zaza::base::le32;

// Prcs kept and pieces read: real documents have a few hundred of each.
constexpr std::size_t kMaxPrcs = 1'000'000;
// A table of n pieces takes 4 + 12n bytes, so this admits one million pieces; the extra 11 bytes
// are too few for another.
constexpr std::uint64_t kMaxPlcPcd = 4 + 12 * 1'000'000 + 11;

ReadError corrupt(std::string text) { return {ReadError::Kind::Corrupt, std::move(text)}; }

}  // namespace

// Steps over the Prc items, keeping their bytes, until the Pcdt, whose table gives the result. The
// check for an empty Clx here and the one after each Prc keep clx[i] within range at the top of
// the loop.
ReadResult<PieceTable> PieceTable::parse(std::span<const std::uint8_t> table, std::uint32_t fc, std::uint32_t lcb) {
  if (lcb == 0) return corrupt("empty Clx");
  if (std::uint64_t{fc} + lcb > table.size()) {
    return corrupt(fmt::format("Clx at {}+{} is outside the Table stream", fc, lcb));
  }
  const auto clx = table.subspan(fc, lcb);
  PieceTable t;
  std::uint64_t i = 0;
  while (true) {
    const std::uint8_t type = clx[i];
    if (type == 0x01) {
      if (i + 3 > clx.size()) return corrupt("truncated Prc");
      const std::uint64_t end = i + 3 + le16(clx, i + 1);
      // Past the cap a Prc is stepped over without being stored. One that overruns the Clx is not
      // stored either, and the check below then reports the error.
      if (end <= clx.size() && t.prcs.size() < kMaxPrcs) {
        const auto grpprl = clx.subspan(i + 3, end - i - 3);
        t.prcs.emplace_back(grpprl.begin(), grpprl.end());
      }
      i = end;
      if (i >= clx.size()) return corrupt("Clx ends before the Pcdt");
    } else if (type == 0x02) {
      if (i + 5 > clx.size()) return corrupt("truncated Pcdt");
      const std::uint64_t lcb_plc = le32(clx, i + 1);
      if (i + 5 + lcb_plc > clx.size()) return corrupt("PlcPcd is outside the Clx");
      // n pieces need n + 1 boundaries of 4 bytes and n records of 8. A size of 28 gives n = 2,
      // and any size that does not divide evenly is rejected before anything is allocated.
      if (lcb_plc < 4 || (lcb_plc - 4) % 12 != 0) return corrupt(fmt::format("PlcPcd is {} bytes", lcb_plc));
      const std::uint64_t n = (lcb_plc - 4) / 12;
      if (lcb_plc > kMaxPlcPcd) {
        return ReadError{ReadError::Kind::TooLarge, fmt::format("piece table has {} pieces", n)};
      }
      const auto plc = clx.subspan(i + 5, lcb_plc);
      t.cps.resize(n + 1);
      for (std::uint64_t k = 0; k <= n; ++k) {
        // Boundaries never go back: a smaller one is raised to the one before.
        t.cps[k] = k == 0 ? le32(plc, 0) : std::max(le32(plc, 4 * k), t.cps[k - 1]);
      }
      t.pieces.resize(n);
      for (std::uint64_t k = 0; k < n; ++k) {
        // The records start after all the boundaries: with n = 2, record 1 is at 12 + 8 = 20 and
        // its fc at 22.
        const std::size_t at = 4 * (n + 1) + 8 * k;
        const std::uint32_t fc_compressed = le32(plc, at + 2);
        // Bit 30 of the stored value marks one-byte text, and the low 30 bits are the position.
        t.pieces[k] = Piece{fc_compressed & 0x3FFFFFFF, (fc_compressed & 0x40000000) != 0, le16(plc, at + 6)};
      }
      return t;
    } else {
      return corrupt(fmt::format("unexpected Clx item 0x{:02X}", type));
    }
  }
}

// Finds the piece through the first boundary above cp, which needs the sorted order parse ensures.
// Equal boundaries make empty pieces, and these are never picked: with {0, 5, 5, 9}, cp 5 lands in
// the third piece. When no character can be read, ch stays unset but next still tells the caller
// where to resume, if a boundary follows.
CharAt PieceTable::char_at(std::span<const std::uint8_t> word, std::uint32_t cp) const {
  const auto above = std::upper_bound(cps.begin(), cps.end(), cp);
  CharAt r;
  if (above != cps.end()) r.next = *above;
  if (above == cps.begin()) return r;
  const std::size_t i = static_cast<std::size_t>(above - cps.begin()) - 1;
  if (i >= pieces.size()) return r;
  const Piece& p = pieces[i];
  const std::uint64_t off = cp - cps[i];
  if (p.compressed) {
    // For compressed pieces fc is twice the byte offset: fc 2048 with off 3 reads byte 1027.
    const std::uint64_t at = p.fc / 2 + off;
    if (at >= word.size()) return r;
    r.ch = vuzudizuv_doc::encoding::cp1252(word[at]);
    return r;
  }
  const std::uint64_t at = p.fc + 2 * off;
  if (at + 2 > word.size()) return r;
  const char32_t u = le16(word, at);
  if (u < 0xD800 || u > 0xDFFF) {
    r.ch = u;
    return r;
  }
  // A pair counts only when both halves are in this piece and in the stream.
  if (u <= 0xDBFF && r.next && std::uint64_t{cp} + 1 < *r.next && at + 4 <= word.size()) {
    const char32_t lo = le16(word, at + 2);
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      // Joins the halves: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600. The step of 2
      // takes the caller past both.
      r.ch = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
      r.step = 2;
      return r;
    }
  }
  r.ch = 0xFFFD;
  return r;
}

// Gives the byte offset of cp in the stream, or 0 when no piece holds it or the sum exceeds 32
// bits. It does not check that the offset lies inside the stream.
std::uint32_t PieceTable::fc_at(std::uint32_t cp) const {
  const auto above = std::upper_bound(cps.begin(), cps.end(), cp);
  if (above == cps.begin()) return 0;
  const std::size_t i = static_cast<std::size_t>(above - cps.begin()) - 1;
  if (i >= pieces.size()) return 0;
  // Adding two per character before halving suits both kinds of piece: fc 2048 and 3 characters
  // make 2054, or 1027 when compressed.
  const std::uint64_t sum = pieces[i].fc + 2 * std::uint64_t{cp - cps[i]};
  if (sum > 0xFFFFFFFF) return 0;
  return static_cast<std::uint32_t>(pieces[i].compressed ? sum >> 1 : sum);
}

// Returns the CP at which the pieces have together covered more bytes than the stream holds, which
// can only happen if some overlap. In a 100-byte stream, two compressed pieces of 80 characters,
// both from byte 0, give 80 + 20 = 100.
std::optional<std::uint32_t> PieceTable::reread_from(std::uint64_t stream) const {
  std::uint64_t used = 0;
  for (std::size_t i = 0; i < pieces.size() && i + 1 < cps.size(); ++i) {
    const Piece& p = pieces[i];
    const std::uint64_t width = p.compressed ? 1 : 2, start = p.compressed ? p.fc / 2 : p.fc;
    // Only the part of a piece inside the stream counts, so one that starts past the end adds
    // nothing.
    const std::uint64_t room = start < stream ? (stream - start) / width : 0;
    const std::uint64_t chars = std::min<std::uint64_t>(cps[i + 1] - cps[i], room);
    if (used + chars * width > stream) return static_cast<std::uint32_t>(cps[i] + (stream - used) / width);
    used += chars * width;
  }
  return std::nullopt;
}

}  // namespace vuzudizuv_docbin
