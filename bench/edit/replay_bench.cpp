// Replay cost: every op walks the blocks from the start, so a replay grows with ops × blocks.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "edit/replay.hpp"
#include "edit/texts.hpp"

using namespace dadedi_zod;

namespace {

// Each paragraph is a single run with no formatting set, so any further runs come from the ops
// replayed on it.
std::vector<Block> document(int paras) {
  std::vector<Block> out;
  for (int i = 0; i < paras; ++i) {
    Para p;
    StyledRun r;
    r.text = "Đoạn văn số " + std::to_string(i) + " có một ít chữ tiếng Việt để gõ thêm.";
    p.runs.push_back(std::move(r));
    out.push_back(Block(std::move(p)));
  }
  return out;
}

// Typing one character at a time across the document, with some formatting and splits.
std::string typing_ops(int paras, int ops) {
  std::string out;
  for (int i = 0; i < ops; ++i) {
    // Steps through the paragraphs by 7, which shares no factor with the sizes used below, so
    // edits spread over the document instead of staying in one place. With 100 paragraphs, op 123
    // inserts an x in paragraph 61 at offset 3.
    const int p = (i * 7) % paras;
    if (i % 10 == 9) out += "fmt\t" + std::to_string(p) + "\t0\t5,b,1\n";
    else if (i % 50 == 49) out += "splitp\t" + std::to_string(p) + "\t4\t0\n";
    else out += "ins\t" + std::to_string(p) + "\t" + std::to_string(i % 20) + "\tx\n";
  }
  return out;
}

void BM_Replay(benchmark::State& state) {
  const int paras = static_cast<int>(state.range(0));
  const int ops = static_cast<int>(state.range(1));
  const std::vector<Block> base = document(paras);
  const std::string stream = typing_ops(paras, ops);
  for (auto _ : state) {
    // The replay changes the blocks in place, so each iteration needs a fresh copy, and that copy
    // is part of the time.
    std::vector<Block> blocks = base;
    docx::apply_ops_tsv(blocks, stream);
    benchmark::DoNotOptimize(blocks.data());
  }
}
// The pairs are paragraphs and ops; their products are 10 thousand, 1 million and 10 million.
BENCHMARK(BM_Replay)->Args({100, 100})->Args({1000, 1000})->Args({5000, 2000})->Unit(benchmark::kMillisecond);

void BM_ParaTexts(benchmark::State& state) {
  const std::vector<Block> base = document(static_cast<int>(state.range(0)));
  // Times both steps, collecting the texts and writing them as JSON.
  for (auto _ : state) benchmark::DoNotOptimize(docx::texts_json(docx::para_texts(base)));
}
BENCHMARK(BM_ParaTexts)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace
