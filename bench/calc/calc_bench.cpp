// Formula throughput: 100,000 formulas of mixed kinds (arithmetic, references, comparisons,
// text, aggregates over ranges, criteria, lookups, array functions, QUERY) over a dense grid of
// 10,000 cells, and a set of library functions (text, dates, finance, statistics). Reported as
// formulas per second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "calc/calc.hpp"

namespace {

using dadedi_zod::calc::Pos;
using dadedi_zod::calc::Value;

// Columns A to CV and rows 1 to 100; the fixed addresses in the formulas below must stay inside
// this range.
constexpr std::uint32_t kCols = 100, kRows = 100;

// The grid eval reads through, with zero-based positions; it is filled once and then only read, so
// every pass sees the same cells.
class DenseGrid : public dadedi_zod::calc::Resolver {
 public:
  DenseGrid() : cells_(kCols * kRows) {
    std::mt19937 rng(7);
    for (std::uint32_t i = 0; i < cells_.size(); ++i) {
      // The text test comes first, so an index divisible by both 17 and 29, such as 0 or 493,
      // holds text. The remaining numbers run from 0.0 to 99.9.
      if (i % 17 == 0) cells_[i] = Value::text("item" + std::to_string(rng() % 50));
      else if (i % 29 == 0) cells_[i] = Value::empty();
      else cells_[i] = Value::num(static_cast<double>(rng() % 1000) / 10);
    }
  }
  Value cell(std::uint32_t c, std::uint32_t r) const override {
    // Without this check column 100 of one row would read the first cell of the next.
    if (c >= kCols || r >= kRows) return Value::empty();
    return cells_[r * kCols + c];
  }
  std::optional<Pos> extent() const override { return Pos{kCols, kRows}; }

 private:
  std::vector<Value> cells_;
};

// Letters have no zero digit, hence the c - 1 at each step: 26 becomes 27, gives A, leaves 1,
// gives A again, so "AA"; 99 gives "CV".
std::string col(std::uint32_t c) {
  std::string s;
  for (++c; c; c = (c - 1) / 26) s.insert(s.begin(), static_cast<char>('A' + (c - 1) % 26));
  return s;
}

std::string a1(std::uint32_t c, std::uint32_t r) { return col(c) + std::to_string(r + 1); }

std::vector<std::string> formulas() {
  std::mt19937 rng(11);
  auto cell = [&] { return a1(rng() % kCols, rng() % kRows); };
  // len must be below kRows, or the modulus is zero or wraps. With 50, r is at most 49 and the
  // range ends at row 99 or above.
  auto column = [&](std::uint32_t len) {
    std::uint32_t c = rng() % kCols, r = rng() % (kRows - len);
    return a1(c, r) + ":" + a1(c, r + len - 1);
  };
  std::vector<std::string> out;
  out.reserve(100000);
  for (int i = 0; i < 100000; ++i) {
    // Each remainder yields 10,000 formulas; case 8 splits its share evenly between SORT and
    // UNIQUE.
    switch (i % 10) {
      case 0: out.push_back("=" + cell() + "*2+" + cell() + "/3-1"); break;
      case 1: out.push_back("=(" + cell() + "+" + cell() + ")^2%"); break;
      case 2: out.push_back("=" + cell() + ">" + cell()); break;
      case 3: out.push_back("=" + cell() + "&\" / \"&" + cell()); break;
      case 4: out.push_back("=SUM(" + column(20) + ")"); break;
      case 5: out.push_back("=COUNTIF(" + column(50) + ", \">50\")"); break;
      case 6: out.push_back("=SUMIF(" + column(30) + ", \"<20\", " + column(30) + ")"); break;
      case 7: out.push_back("=MATCH(" + cell() + ", " + column(40) + ", 0)"); break;
      case 8: out.push_back(i % 20 == 8 ? "=SORT(" + column(10) + ", 1, -1)"
                                        : "=UNIQUE(" + column(10) + ")"); break;
      default:
        out.push_back("=QUERY(A1:C40, \"select A, C where B > 40 order by C desc limit 5\")");
        break;
    }
  }
  return out;
}

// The grid and the formulas are built before the loop and so are not timed.
void BM_MixedFormulas(benchmark::State& state) {
  DenseGrid grid;
  auto fs = formulas();
  std::size_t errors = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter reports the errors of one pass however many iterations
    // run.
    errors = 0;
    for (const auto& f : fs) {
      Value v = dadedi_zod::calc::eval(f, grid);
      errors += v.is_error();
      benchmark::DoNotOptimize(v);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * fs.size()));
  state.counters["error_results"] = static_cast<double>(errors);
}
BENCHMARK(BM_MixedFormulas)->Unit(benchmark::kMillisecond);

// The function library: text with case mapping, dates, finance and statistics, one call each
// over cells of the same grid.
void BM_LibraryFunctions(benchmark::State& state) {
  DenseGrid grid;
  // Unlike the mixed list, these addresses are fixed.
  const std::vector<std::string> fs = {
      "=PROPER(A1&\" ng\u00e0y \"&B2)", "=SUBSTITUTE(UPPER(A1),\"ITEM\",\"m\u1ee5c \")",
      "=TEXT(B3*1000,\"#,##0.00\")", "=DATEDIF(DATE(2020,1,B4),DATE(2024,5,C5),\"MD\")",
      "=NETWORKDAYS(45292,45292+B6*10,C1:C9)", "=WORKDAY(45292,B7,C1:C9)",
      "=PMT(B8/1200,360,200000)", "=IRR(B1:B20)", "=RATE(36,-300,8000)",
      "=STDEV(D1:D50)", "=PERCENTILE(E1:E60,0.9)", "=SLOPE(F1:F40,G1:G40)",
      "=VLOOKUP(B9,B1:D80,3)", "=SUMPRODUCT(H1:H50,I1:I50)", "=AVERAGEIFS(J1:J60,K1:K60,\">20\")",
  };
  std::size_t calls = 0;
  for (auto _ : state) {
    for (const auto& f : fs) benchmark::DoNotOptimize(dadedi_zod::calc::eval(f, grid));
    // Adds 15 per pass, so the rate is in single calls while the reported time is for the whole
    // list.
    calls += fs.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
}
BENCHMARK(BM_LibraryFunctions)->Unit(benchmark::kMicrosecond);

}  // namespace
