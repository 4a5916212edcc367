// Table layout: a 50-row, 8-column table of short Vietnamese texts whose columns follow the
// content (every cell laid out twice: measured, then placed), and the column widths alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "layout/flow.hpp"
#include "layout/table.hpp"

using namespace dadedi_zod;

namespace {

// Each benchmark calls this before font_context(). The last argument of setenv overwrites, so
// values already in the caller's environment do not change the run.
void set_env() {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
}

// The seed is fixed, so both benchmarks, and every run, get the same words in the same cells.
Table autofit_table() {
  static const char* kWords[] = {"Hà Nội", "thành phố", "số liệu", "năm 2024", "tổng cộng", "ghi chú",
                                 "đơn vị",  "kế hoạch",  "thực hiện", "tỷ lệ %", "chỉ tiêu", "Việt Nam"};
  Table t;
  t.autofit = true;
  t.has_borders = true;
  t.border_width = 2;
  t.cell_margin_h = 20;
  t.cell_margin_top = t.cell_margin_bottom = 4;
  std::uint32_t seed = 7;
  for (int r = 0; r < 50; ++r) {
    std::vector<Cell> row;
    for (int c = 0; c < 8; ++c) {
      // Unsigned arithmetic wraps at 2^32, and the low bits of such a generator repeat quickly, so
      // the index comes from the upper 16. The first step gives 3429651764, whose upper half 52332
      // leaves 0 modulo 12: the first cell is "Hà Nội".
      seed = seed * 1103515245u + 12345u;
      Para p;
      StyledRun run;
      run.text = kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
      run.font = "Liberation Sans";
      run.family = intern("Liberation Sans");
      run.size = 42;
      p.runs.push_back(std::move(run));
      Cell cell;
      cell.blocks.push_back(std::move(p));
      row.push_back(std::move(cell));
    }
    t.rows.push_back(std::move(row));
  }
  return t;
}

void BM_AutofitTable50x8(benchmark::State& state) {
  set_env();
  const FontContext fonts = font_context();
  const std::vector<Block> blocks = {autofit_table()};
  for (auto _ : state) {
    // Made afresh in each iteration, so no pass starts with the fills or hits of the one before;
    // making them is timed too.
    LayoutContext ctx;
    std::vector<Fill> fills;
    HitCollector hits;
    auto r = render_blocks(fonts, ctx, blocks, fills, &hits, 150, 150, 2250, std::numeric_limits<float>::max());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_AutofitTable50x8)->Unit(benchmark::kMillisecond);

// Fonts and table are made before the loop and stay out of the time. The width, 2250, matches the
// full layout's, so the two results compare.
void BM_AutofitColumnsOnly(benchmark::State& state) {
  set_env();
  (void)font_context();
  const Table t = autofit_table();
  for (auto _ : state) benchmark::DoNotOptimize(autofit_table_cols(t, 2250));
}
BENCHMARK(BM_AutofitColumnsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
