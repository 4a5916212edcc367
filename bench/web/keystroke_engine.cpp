// Benchmark (not a test): the engine side of a keystroke, natively, through the same exported
// functions the page's worker calls. Renders the document as opened and paints one page, then
// for every letter renders the op list as the page derives it (one "ins" in paragraph PARAGRAPH
// whose text grows by a letter; with ZAZA_APPEND_OPS set, the list grown by one "ins" a letter)
// and paints again the rows of the page that changed; prints the median and the CPU time per step.
// Run it under callgrind or perf to see where a keystroke goes.
//   keystroke_engine DOCX PARAGRAPH PAGE SCALE LETTERS FONT...
// Run with ZAZA_NO_SYSTEM_FONTS set so only the given fonts are seen, as in engine.wasm.
// With ZAZA_NO_PARA_MEMO set every paragraph is laid out afresh, to see what the memo saves.
// Each render's meta is asked for against the one before, as the page's worker asks; with
// ZAZA_WHOLE_META set every meta is whole, to see what that saves. With ZAZA_META_OUT set to a
// file name, every meta is written to it, one a line, to compare the metas of two builds or ways.
// With ZAZA_ENTER_FIRST set, Enter is pressed first (rendered and timed on its own): PARAGRAPH is
// split after its tenth byte and the letters go at the start of the paragraph after it, so every
// list begins with that split, as the page derives it. With ZAZA_ENTERS set to a count N, N
// Enters are pressed instead of the letters, each followed by a letter at the start of the new
// paragraph: Enter k splits paragraph PARAGRAPH + k after its tenth byte, so each one moves every
// page after it and its list's splits differ from the last list's, as the page derives them; the
// Enters' renders are timed on their own. With ZAZA_PAGE_BREAKS set too, each "Enter" sets a page
// break before paragraph PARAGRAPH + 2k instead of splitting one, so each adds a page.
// With ZAZA_PERF_ENTERS set to Enter numbers (from 1, e.g. "5,6") and the program run under
// `perf record -D -1 --control fd:8,9`, perf records only those Enters' renders; with
// ZAZA_PERF_LETTERS set, only the letters' renders (not their paint, nor the first render).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <unistd.h>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "exports.hpp"
#include "zaza/base/num.hpp"

namespace {

bool read_file(const char* path, std::vector<std::uint8_t>& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

void copy_in(std::uint8_t* (*reserve)(std::uint32_t), const void* bytes, std::size_t n) {
  std::uint8_t* at = reserve(static_cast<std::uint32_t>(n));
  if (n != 0) std::memcpy(at, bytes, n);
}

double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::string fmt_ms(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, " %.0f", ms);
  return buf;
}

// Turns perf's recording on or off through the control descriptors it was given (8 and 9).
void perf_ctl(const char* what) {
  if (write(8, what, std::strlen(what)) < 0) return;
  char ack[16];
  if (read(9, ack, sizeof ack) < 0) return;
}

std::uint32_t arg(const char* s) {
  const auto v = zaza::base::parse_u64(s, false);
  return v && *v <= UINT32_MAX ? static_cast<std::uint32_t>(*v) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fputs("usage: keystroke_engine DOCX PARAGRAPH PAGE SCALE LETTERS FONT...\n", stderr);
    return 2;
  }
  std::vector<std::uint8_t> doc;
  if (!read_file(argv[1], doc)) return 1;
  const std::uint32_t para = arg(argv[2]), page = arg(argv[3]), scale = arg(argv[4]), letters = arg(argv[5]);
  for (int i = 6; i < argc; ++i) {
    std::vector<std::uint8_t> font;
    if (!read_file(argv[i], font)) return 1;
    copy_in(font_in_reserve, font.data(), font.size());
    font_commit(static_cast<std::uint32_t>(font.size()));
  }
  std::string ops;
  const bool whole_meta = std::getenv("ZAZA_WHOLE_META") != nullptr;
  const bool append_ops = std::getenv("ZAZA_APPEND_OPS") != nullptr;
  const bool enter_first = std::getenv("ZAZA_ENTER_FIRST") != nullptr;
  std::ofstream metas;
  if (const char* path = std::getenv("ZAZA_META_OUT")) metas.open(path, std::ios::binary);
  std::uint32_t id = 0;
  auto render = [&] {
    if (!whole_meta) {
      doc_meta_since(id, id + 1);
      ++id;
    }
    copy_in(doc_in_reserve, doc.data(), doc.size());
    copy_in(ops_in_reserve, ops.data(), ops.size());
    const std::uint32_t pages = doc_render(static_cast<std::uint32_t>(doc.size()), static_cast<std::uint32_t>(ops.size()));
    if (metas.is_open()) {
      metas.write(reinterpret_cast<const char*>(meta_ptr()), meta_len());
      metas.put('\n');
    }
    return pages;
  };
  double c0 = cpu_ms();
  const std::uint32_t n = render();
  page_prepare(page, scale);
  // The page keeps the raster it was given; each letter asks for the rows that changed since.
  std::uint64_t shown = page_out_key();
  std::vector<double> rows;
  std::printf("%u pages; first render and paint %.1f ms CPU\n", n, cpu_ms() - c0);
  const std::string split = enter_first ? "splitp\t" + std::to_string(para) + "\t10\t0\n" : std::string();
  const std::uint32_t typed = enter_first ? para + 1 : para;
  const std::uint32_t at = enter_first ? 0 : 10;
  if (enter_first) {
    ops = split;
    c0 = cpu_ms();
    render();
    const double c1 = cpu_ms();
    page_prepare_band(page, scale, shown);
    shown = page_out_key();
    std::printf("Enter: CPU render %.1f ms, paint %.1f ms\n", c1 - c0, cpu_ms() - c1);
  }
  if (const char* count = std::getenv("ZAZA_ENTERS")) {
    const std::uint32_t enters = arg(count);
    const bool page_breaks = std::getenv("ZAZA_PAGE_BREAKS") != nullptr;
    std::string splits, typed_letters;
    std::vector<double> enter_render, enter_paint, letter_render;
    for (std::uint32_t k = 0; k < enters; ++k) {
      splits += page_breaks ? "pp\t" + std::to_string(para + 2 * k) + "\t0\tpgbb=1\n"
                            : "splitp\t" + std::to_string(para + k) + "\t10\t0\n";
      const char* perf = std::getenv("ZAZA_PERF_ENTERS");
      const std::string number = std::to_string(k + 1);
      bool recorded = false;
      if (perf) {
        for (std::string_view list(perf); !list.empty();) {
          const std::size_t comma = std::min(list.find(','), list.size());
          recorded = recorded || list.substr(0, comma) == number;
          list.remove_prefix(std::min(comma + 1, list.size()));
        }
      }
      for (int letter = 0; letter < 2; ++letter) {
        ops = splits + typed_letters;
        if (recorded && letter == 0) perf_ctl("enable\n");
        c0 = cpu_ms();
        render();
        const double c1 = cpu_ms();
        if (recorded && letter == 0) perf_ctl("disable\n");
        page_prepare_band(page, scale, shown);
        shown = page_out_key();
        if (letter == 0) {
          enter_render.push_back(c1 - c0);
          enter_paint.push_back(cpu_ms() - c1);
          typed_letters += "ins\t" + std::to_string(para + k + 1) + "\t0\ta\n";
        } else {
          letter_render.push_back(c1 - c0);
        }
      }
    }
    std::string each;
    for (const double ms : enter_render) each += fmt_ms(ms);
    std::printf("per Enter: CPU render median %.1f ms (each:%s), paint %.1f ms; letter after it: render %.1f ms\n",
                median(enter_render), each.c_str(), median(enter_paint), median(letter_render));
    return 0;
  }
  std::vector<double> wall, cpu_render, cpu_paint;
  const bool perf_letters = std::getenv("ZAZA_PERF_LETTERS") != nullptr;
  for (std::uint32_t k = 0; k < letters; ++k) {
    // The page derives its op list afresh from the model: letters typed at one place make one
    // "ins" whose text grows. ZAZA_APPEND_OPS adds an op a letter instead, a list that grows at its
    // end, as an edit after the last one does.
    if (append_ops) ops += "ins\t" + std::to_string(typed) + '\t' + std::to_string(at + k) + "\ta\n";
    else ops = split + "ins\t" + std::to_string(typed) + '\t' + std::to_string(at) + '\t' + std::string(k + 1, 'a') + '\n';
    const auto t0 = std::chrono::steady_clock::now();
    if (perf_letters) perf_ctl("enable\n");
    c0 = cpu_ms();
    render();
    const double c1 = cpu_ms();
    if (perf_letters) perf_ctl("disable\n");
    page_prepare_band(page, scale, shown);
    shown = page_out_key();
    rows.push_back(page_out_h());
    const double c2 = cpu_ms();
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu_render.push_back(c1 - c0);
    cpu_paint.push_back(c2 - c1);
  }
  std::printf("per letter: median %.1f ms wall; CPU render %.1f ms, paint %.1f ms (%.0f rows); meta %u bytes\n",
              median(wall), median(cpu_render), median(cpu_paint), median(rows), meta_len());
  return 0;
}
