// Benchmark (not a test): one layout of a document, natively, through the same exported functions
// the page's worker calls in engine.wasm: the fonts registered, then one doc_render of the document
// as opened, in a fresh process (the engine keeps what it laid out, so a second render in the same
// process would measure its reuse, not a layout). Prints one JSON line with the page count and
// the render's wall and CPU milliseconds. bench/web/engine-layout.mjs runs it beside the module.
//   layout_engine DOCX FONT...
// Run with ZAZA_NO_SYSTEM_FONTS set so only the given fonts are seen, as in engine.wasm.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

#include "exports.hpp"

namespace {

bool read_file(const char* path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void copy_in(std::uint8_t* (*reserve)(std::uint32_t), const std::vector<std::uint8_t>& bytes) {
  std::uint8_t* at = reserve(static_cast<std::uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: layout_engine DOCX FONT...\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> doc;
  if (!read_file(argv[1], doc)) {
    std::fprintf(stderr, "layout_engine: cannot read %s\n", argv[1]);
    return 1;
  }
  const double f0 = wall_ms();
  for (int i = 2; i < argc; ++i) {
    std::vector<std::uint8_t> font;
    if (!read_file(argv[i], font)) {
      std::fprintf(stderr, "layout_engine: cannot read %s\n", argv[i]);
      return 1;
    }
    copy_in(font_in_reserve, font);
    if (font_commit(static_cast<std::uint32_t>(font.size())) == 0) {
      std::fprintf(stderr, "layout_engine: not a font: %s\n", argv[i]);
      return 1;
    }
  }
  const double fonts = wall_ms() - f0;
  const double w0 = wall_ms(), c0 = cpu_ms();
  copy_in(doc_in_reserve, doc);
  ops_in_reserve(0);
  const std::uint32_t pages = doc_render(static_cast<std::uint32_t>(doc.size()), 0);
  const double cpu = cpu_ms() - c0, wall = wall_ms() - w0;
  if (pages == 0) {
    std::fprintf(stderr, "layout_engine: %.*s\n", static_cast<int>(meta_len()), reinterpret_cast<const char*>(meta_ptr()));
    return 1;
  }
  std::printf("{\"pages\":%u,\"fontsMs\":%.1f,\"layoutMs\":%.1f,\"layoutCpuMs\":%.1f}\n", pages, fonts, wall, cpu);
  return 0;
}
