// Shaping and breaking Vietnamese paragraphs (10,000 words in 100-word paragraphs), and the cost
// of building a font context.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "layout/fonts.hpp"
#include "layout/linebreak.hpp"

using namespace dadedi_zod;

namespace {

// The fixed seed gives the same 100 paragraphs each time, so timings can be compared between runs.
std::vector<std::string> paragraphs() {
  static const char* kWords[] = {
      "Việt",  "Nam",   "người", "được",  "những", "trong", "nước",   "thành", "phố",  "hội",
      "nghị",  "của",   "và",    "các",   "đã",    "có",    "không",  "một",   "năm",  "với",
      "tiếng", "nói",   "chữ",   "viết",  "học",   "sinh",  "trường", "lớp",   "dạy",  "bài",
      "quốc",  "gia",   "kinh",  "tế",    "phát",  "triển", "xã",     "luật",  "điều", "khoản",
      "văn",   "bản",   "hành",  "chính", "ủy",    "ban",   "nhân",   "dân",   "tỉnh", "huyện"};
  std::vector<std::string> out;
  std::uint32_t seed = 12345;
  for (int p = 0; p < 100; ++p) {
    std::string text;
    for (int w = 0; w < 100; ++w) {
      seed = seed * 1103515245u + 12345u;
      // The top four bits are all zero about once in 16 steps, which puts in an occasional comma;
      // the first word gets no separator.
      if (w) text += (seed >> 28) == 0 ? ", " : " ";
      text += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
    }
    text += ".";
    out.push_back(std::move(text));
  }
  return out;
}

// The variables belong to the whole process, and the final 1 replaces values already set. The
// benchmarks call this before they ask for a font context, so that the machine's own fonts do not
// sway the result.
void set_env() {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
}

void BM_ShapeAndBreak(benchmark::State& state) {
  set_env();
  FontContext fonts = font_context();
  auto paras = paragraphs();
  zaza::text::LayoutInput in;
  in.default_style.families = {"Times New Roman", "Liberation Serif", "Be Vietnam Pro"};
  in.default_style.size = 50;
  in.default_style.line_height = 1.15f;
  // The input object is reused and only its text changes. The steps work on one layout in place
  // and in order: shape, set the shrink factor, break into lines, set the width, then justify the
  // lines found. The breaking and aligning widths must agree.
  for (auto _ : state) {
    for (const std::string& p : paras) {
      in.text = p;
      zaza::text::Layout l = zaza::text::build_layout(fonts, in);
      l.shrink_factor = 0.5f;
      break_all_lines(l, 1950);
      l.align_width = 1950;
      align_lines(l, AlignMode::Justify);
      benchmark::DoNotOptimize(l.height);
    }
  }
  // Paragraphs per iteration, turned into a rate over the run; at 100 words each, multiply by 100
  // for words per second.
  state.counters["paragraphs/s"] =
      benchmark::Counter(static_cast<double>(paras.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ShapeAndBreak)->Unit(benchmark::kMillisecond);

// A context build as each thread does it once: embedded faces and the font folders (none here).
void BM_FontContextBuild(benchmark::State& state) {
  set_env();
  (void)font_context();  // the embedded files are made once per process
  for (auto _ : state) {
    // A new context in each iteration, so that the faces are registered from scratch every time.
    FontContext ctx;
    for (const auto& f : embedded_fonts()) ctx.add_bytes(f.bytes);
    register_system_fonts(ctx);
    benchmark::DoNotOptimize(ctx.face_count());
  }
}
BENCHMARK(BM_FontContextBuild)->Unit(benchmark::kMillisecond);

// The first context of a new thread (shared font bytes, nothing copied).
void BM_FontContextNewThread(benchmark::State& state) {
  set_env();
  (void)font_context();
  for (auto _ : state) {
    std::size_t n = 0;
    // Starting and joining the thread is part of the time. The count needs no lock because it is
    // read only after the join.
    std::thread t([&] { n = font_context().face_count(); });
    t.join();
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_FontContextNewThread)->Unit(benchmark::kMicrosecond);

// With the system font folders of this machine.
void BM_FontContextWithSystemFonts(benchmark::State& state) {
  // Undoes set_env before any of the threads start, so that their contexts look in the system
  // folders.
  unsetenv("ZAZA_NO_SYSTEM_FONTS");
  unsetenv("ZAZA_FONTS_DIR");
  for (auto _ : state) {
    std::size_t n = 0;
    std::thread t([&] { n = font_context().face_count(); });
    t.join();
    benchmark::DoNotOptimize(n);
  }
  // Restores the isolated setting for whatever benchmark runs next in this process.
  set_env();
}
BENCHMARK(BM_FontContextWithSystemFonts)->Unit(benchmark::kMillisecond);

}  // namespace
