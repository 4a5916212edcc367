// The File Information Block; see fib.hpp.
#include "vuzudizuv/docbin/fib.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "zaza/base/le.hpp"

namespace vuzudizuv_docbin {
namespace {

using zaza::base::le16;
using zaza::base::le32;

// Turns the head of a WordDocument stream into a Fib. The parser checks the magic and the two
// fixed counts, adds up the story lengths, and only then copies the fc/lcb pairs, so a refused
// stream gives an error rather than a half-filled Fib. Later lookups go through Fib::pair, which
// reads that copied table and tests each range against the size of the Table stream that the
// caller names.
constexpr std::uint16_t kWord97 = 0xA5EC, kWord6 = 0xA5DC;
// The most characters a document may claim in all its stories.
constexpr std::uint64_t kMaxChars = 100'000'000;
constexpr std::size_t kRgFcLcb = 154;  // where the fc/lcb pairs start

// The size of FibRgFcLcb that each version of Word writes at least.
struct MinPairs {
  std::uint16_t n_fib;
  std::uint16_t cb_rg_fc_lcb;
};
// An nFib that is not listed has no minimum: the search in parse then finds nothing and any
// non-zero size passes.
constexpr std::array<MinPairs, 5> kMinPairs = {{
    {0x00C1, 0x005D}, {0x00D9, 0x006C}, {0x0101, 0x0088}, {0x010C, 0x00A4}, {0x0112, 0x00B7},
}};

ReadError format(std::string text) { return {ReadError::Kind::Format, std::move(text)}; }

// A character count: stored signed, a negative one counts as none.
std::uint32_t count_at(std::span<const std::uint8_t> w, std::size_t at) {
  const auto v = static_cast<std::int32_t>(le32(w, at));
  return v < 0 ? 0 : static_cast<std::uint32_t>(v);
}

}  // namespace

ReadResult<Fib> Fib::parse(std::span<const std::uint8_t> word) {
  if (word.size() < 152) return format(fmt::format("WordDocument stream is {} bytes", word.size()));
  const std::uint16_t ident = le16(word, 0);
  if (ident == kWord6) return format("Word 6.0/95 format, only Word 97-2003 is supported");
  if (ident != kWord97) return format(fmt::format("magic 0x{:04X}, expected 0xA5EC", ident));
  if (const std::uint16_t csw = le16(word, 32); csw != 0x000E) return format(fmt::format("csw is 0x{:04X}", csw));
  if (const std::uint16_t cslw = le16(word, 62); cslw != 0x0016) return format(fmt::format("cslw is 0x{:04X}", cslw));

  Fib fib;
  fib.ccp_text = count_at(word, 76);
  fib.ccp_ftn = count_at(word, 80);
  fib.ccp_hdd = count_at(word, 84);
  fib.ccp_atn = count_at(word, 92);
  fib.ccp_edn = count_at(word, 96);
  fib.ccp_txbx = count_at(word, 100);
  fib.ccp_hdr_txbx = count_at(word, 104);
  // The sum is taken in 64 bits because seven counts of up to 2^31 - 1 would wrap a 32-bit one and
  // slip under the cap.
  const std::uint64_t sum = std::uint64_t{fib.ccp_text} + fib.ccp_ftn + fib.ccp_hdd + fib.ccp_atn + fib.ccp_edn +
                            fib.ccp_txbx + fib.ccp_hdr_txbx;
  if (sum > kMaxChars) return ReadError{ReadError::Kind::TooLarge, fmt::format("document claims {} characters", sum)};

  // A stream of 152 or 153 bytes has no room for the size: it reads as 0.
  const std::uint16_t cb = static_cast<std::uint16_t>((word.size() > 152 ? word[152] : 0) |
                                                      (word.size() > 153 ? word[153] << 8 : 0));
  if (cb == 0) return format("empty RgFcLcb");
  const std::uint16_t n_fib = le16(word, 2);
  const auto min = std::find_if(kMinPairs.begin(), kMinPairs.end(), [&](MinPairs m) { return m.n_fib == n_fib; });
  if (min != kMinPairs.end() && cb < min->cb_rg_fc_lcb) {
    return format(fmt::format("cbRgFcLcb is 0x{:04X} for nFib 0x{:04X}", cb, n_fib));
  }
  // cb counts pairs of 8 bytes: 0x5D is 93 pairs, so the stream must reach 154 + 744 = 898 bytes
  // before the loop may read.
  if (word.size() < kRgFcLcb + 8 * std::size_t{cb}) return format("truncated RgFcLcb");
  fib.rg_fc_lcb.resize(2 * std::size_t{cb});
  for (std::size_t k = 0; k < fib.rg_fc_lcb.size(); ++k) fib.rg_fc_lcb[k] = le32(word, kRgFcLcb + 4 * k);
  fib.encrypted = (word[11] & 0x01) != 0;
  fib.which_table = (word[11] & 0x02) != 0;
  return fib;
}

std::optional<FcLcb> Fib::pair(FcLcbPair which, std::size_t table_size) const {
  const std::size_t k = static_cast<std::size_t>(which);
  // Pair k lies in entries 2k and 2k + 1; a shorter table lacks the later pairs. An lcb of 0 still
  // gives a pair, so callers must look at the length themselves.
  if (rg_fc_lcb.size() < 2 * k + 2) return std::nullopt;
  const FcLcb p{rg_fc_lcb[2 * k], rg_fc_lcb[2 * k + 1]};
  if (std::uint64_t{p.fc} + p.lcb > table_size) return std::nullopt;
  return p;
}

}  // namespace vuzudizuv_docbin
