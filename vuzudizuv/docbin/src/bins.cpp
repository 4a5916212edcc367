// Bin tables and their formatted disk pages; see bins.hpp.
#include "vuzudizuv/docbin/bins.hpp"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "zaza/base/le.hpp"

namespace vuzudizuv_docbin {
namespace {

using zaza::base::le16;
using zaza::base::le32;
using Span = std::span<const std::uint8_t>;

constexpr std::size_t kPage = 512;
// A bin table of 100,000 pages covers a WordDocument stream of 50 MB of formatting pages.
constexpr std::uint64_t kMaxBinTable = 800'005;
// The most runs a CHPX page can describe: 4 bytes of rgfc and 1 of offset each, in 511 bytes.
constexpr std::uint32_t kMaxChpxRuns = 101;

struct Page {
  Span bytes;
  std::size_t run;  // the run that holds fc
  std::uint32_t crun;
};

// The page that covers fc, and the run in it; none when there is none.
std::optional<Page> find_run(const Bins& b, Span word, std::uint32_t fc, bool papx) {
  if (b.fcs.empty() || fc < b.fcs.front()) return std::nullopt;
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(b.fcs.begin(), b.fcs.end(), fc) - b.fcs.begin()) - 1;
  if (i >= b.pns.size()) return std::nullopt;
  const std::uint64_t at = std::uint64_t{b.pns[i]} * kPage;
  if (at + kPage > word.size()) return std::nullopt;
  const Span page = word.subspan(at, kPage);
  std::uint32_t crun = page[511];
  if (papx) {
    // Each PAPX run takes 4 bytes of rgfc and 13 of BxPap after the final rgfc.
    const std::uint32_t usable = crun >= 127 ? 0 : (507 - 4 * crun) / 13;
    crun = std::min(crun, usable);
  } else {
    crun = std::min(crun, kMaxChpxRuns);
  }
  for (std::size_t j = crun; j-- > 0;) {
    if (le32(page, 4 * j) <= fc) return Page{page, j, crun};
  }
  return std::nullopt;
}

}  // namespace

ReadResult<Bins> Bins::parse(std::span<const std::uint8_t> table, std::uint32_t fc, std::uint32_t lcb) {
  if (lcb < 4 || (lcb - 4) % 8 != 0) return Bins{};
  if (std::uint64_t{fc} + lcb > table.size()) {
    return ReadError{ReadError::Kind::Corrupt, "bin table outside the Table stream"};
  }
  const std::uint64_t n = (lcb - 4) / 8;
  if (lcb >= kMaxBinTable) return ReadError{ReadError::Kind::TooLarge, fmt::format("bin table has {} entries", n)};
  const Span plc = table.subspan(fc, lcb);
  Bins b;
  b.fcs.resize(n + 1);
  for (std::size_t k = 0; k <= n; ++k) b.fcs[k] = le32(plc, 4 * k);
  b.pns.resize(n);
  for (std::size_t k = 0; k < n; ++k) b.pns[k] = le32(plc, 4 * (n + 1) + 4 * k) & 0x3FFFFF;
  return b;
}

std::span<const std::uint8_t> Bins::chpx(std::span<const std::uint8_t> word, std::uint32_t fc) const {
  const auto run = find_run(*this, word, fc, false);
  if (!run) return {};
  const std::size_t b = run->bytes[4 * (run->crun + 1) + run->run];
  if (b == 0) return {};  // the default properties
  const std::size_t cb = run->bytes[2 * b];
  if (2 * b + 1 + cb > kPage) return {};
  return run->bytes.subspan(2 * b + 1, cb);
}

std::pair<std::uint16_t, std::span<const std::uint8_t>> Bins::papx(std::span<const std::uint8_t> word,
                                                                  std::uint32_t fc) const {
  const auto run = find_run(*this, word, fc, true);
  if (!run) return {0, {}};
  const std::size_t b = run->bytes[4 * (run->crun + 1) + 13 * run->run];
  if (b == 0) return {0, {}};
  const std::size_t cb = run->bytes[2 * b];
  // GrpPrlAndIstd: its length in words, with the first byte counted (cb), or in a second byte.
  const std::size_t start = cb != 0 ? 2 * b + 1 : 2 * b + 2;
  const std::size_t len = cb != 0 ? 2 * cb - 1 : 2 * std::size_t{run->bytes[2 * b + 1]};
  if (len < 2) return {0, {}};
  const std::uint16_t istd = start <= 510 ? le16(run->bytes, start) : 0;
  if (start + len > kPage) return {istd, {}};
  return {istd, run->bytes.subspan(start + 2, len - 2)};
}

}  // namespace vuzudizuv_docbin
