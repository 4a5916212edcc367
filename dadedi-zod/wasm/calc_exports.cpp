// Formulas in document tables: one formula over a grid of cell texts, sent as a binary request
// (five unsigned 32-bit little-endian numbers — rows, columns, the formula cell's row and column,
// the formula's byte length — the formula, then per cell its byte length and its text).
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "buffers.hpp"
#include "calc/calc.hpp"
#include "exports.hpp"

namespace {

namespace calc = dadedi_zod::calc;

zaza::wasm::InBuf CALC_IN;
std::string CALC_OUT;

// A grid larger than this is refused before anything is allocated for it.
constexpr std::uint64_t kMaxCells = 1'000'000;

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> in) : in_(in) {}
  std::optional<std::uint32_t> u32() {
    if (in_.size() - at_ < 4) return std::nullopt;
    const std::uint8_t* p = in_.data() + at_;
    at_ += 4;
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  std::optional<std::string_view> text(std::uint32_t n) {
    if (in_.size() - at_ < n) return std::nullopt;
    std::string_view s(reinterpret_cast<const char*>(in_.data() + at_), n);
    at_ += n;
    return s;
  }
  bool done() const { return at_ == in_.size(); }

 private:
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
};

std::optional<std::string> evaluate(std::span<const std::uint8_t> in) {
  Reader r(in);
  auto rows = r.u32(), cols = r.u32(), row = r.u32(), col = r.u32(), flen = r.u32();
  if (!rows || !cols || !row || !col || !flen) return std::nullopt;
  if (static_cast<std::uint64_t>(*rows) * *cols > kMaxCells) return std::nullopt;
  // Every cell takes at least its four length bytes.
  if (static_cast<std::uint64_t>(*rows) * *cols * 4 > in.size()) return std::nullopt;
  auto formula = r.text(*flen);
  if (!formula) return std::nullopt;
  calc::TextGrid grid(*rows, std::vector<std::string>(*cols));
  for (auto& cells : grid) {
    for (std::string& cell : cells) {
      auto n = r.u32();
      if (!n) return std::nullopt;
      auto t = r.text(*n);
      if (!t) return std::nullopt;
      cell.assign(*t);
    }
  }
  if (!r.done()) return std::nullopt;
  return calc::eval_table_formula(*formula, grid, *row, *col);
}

}  // namespace

std::uint8_t* calc_in_reserve(std::uint32_t len) { return CALC_IN.reserve(len); }

void calc_table(std::uint32_t len) {
  std::span<const std::uint8_t> in;
  std::optional<std::string> result;
  try {
    if (CALC_IN.take(len, in)) result = evaluate(in);
  } catch (const std::bad_alloc&) {
    result.reset();
  }
  // A request that does not hold together has no value to show.
  CALC_OUT = result ? std::move(*result) : std::string("#VALUE!");
}

const std::uint8_t* calc_out_ptr() { return zaza::wasm::addr(CALC_OUT); }
std::uint32_t calc_out_len() { return zaza::wasm::len32(CALC_OUT.size()); }
