// A generated 100-page body (justified Vietnamese paragraphs, a heading kept with its paragraph
// every few blocks, a footer with page numbers): pagination, rasterising all pages on the pool
// against one thread, the outline-only vector PDF and the PDF "/pdf" writes. Counters report
// pages per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "layout/pagination.hpp"
#include "output/pages.hpp"
#include "output/pdf_writer.hpp"
#include "output/pdf_vector.hpp"

using namespace dadedi_zod;

namespace {

// Generates a long document once and times what is done with it: pagination, rasterising and the
// two PDF writers. The document lives in a function-local static that the benchmarks share by
// const reference, and a second static extends a copy of it with widow control and a long table.
// The raster benchmarks paginate before their loop, so just the drawing is timed, while the PDF
// benchmarks hand the document parts straight to the writer. Page counts are reported after the
// loop, when the number of passes is final.
StyledRun run(std::string text, float size, bool bold = false) {
  StyledRun r;
  r.text = std::move(text);
  r.font = "Times New Roman";
  r.family = intern("Liberation Serif");
  r.size = size;
  r.bold = bold;
  return r;
}

struct Doc {
  std::vector<Block> body, footer;
  PageGeom geom;
  // The result points into this object's own vectors and owns nothing, so the Doc must outlive its
  // use. A copied Doc hands out pointers to its own copy, because they are taken at the call.
  DocParts parts() const {
    DocParts p;
    p.body = &body;
    p.footer = &footer;
    p.footer_dist = 150;
    return p;
  }
};

// About 100 letter pages: 12 pt text, one heading every eight paragraphs.
const Doc& doc() {
  // The initialiser runs once, on the first call, and later calls return the same object. Building
  // the text is therefore left out of the timed loops, which start after the call.
  static const Doc d = [] {
    // Every benchmark here gets its document through this function before it lays anything out, so
    // the font settings are in place by then.
    setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
    setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
    static const char* kWords[] = {"Việt", "Nam",  "người", "được", "những",  "trong", "nước", "thành",
                                   "phố",  "hội",  "nghị",  "của",  "và",     "các",   "đã",   "có",
                                   "không", "một", "năm",   "với",  "tiếng",  "nói",   "chữ",  "viết",
                                   "học",  "sinh", "trường", "lớp", "quốc",   "gia",   "kinh", "tế"};
    Doc out;
    out.geom.margin_left = out.geom.margin_right = out.geom.margin_top = out.geom.margin_bottom = 300;
    std::uint32_t seed = 12345;
    for (int p = 0; p < 1200; ++p) {
      // Paragraphs 0, 8, 16 and so on get a heading first, numbered p / 8 + 1: paragraph 1192 gets
      // number 150, the last. The body ends up with 1200 + 150 = 1350 blocks.
      if (p % 8 == 0) {
        Para h;
        h.runs.push_back(run("Mục " + std::to_string(p / 8 + 1), 66.66667f, true));
        h.keep_next = true;
        h.space_before = 50;
        h.space_after = 25;
        out.body.push_back(std::move(h));
      }
      std::string text;
      for (int w = 0; w < 45; ++w) {
        // The seed carries on from one paragraph to the next, so the paragraphs differ from each
        // other but are the same on every run.
        seed = seed * 1103515245u + 12345u;
        if (w) text += " ";
        text += kWords[(seed >> 16) % (sizeof kWords / sizeof kWords[0])];
      }
      Para para;
      para.runs.push_back(run(text + ".", 50));
      para.align = 3;
      para.space_after = 33;
      out.body.push_back(std::move(para));
    }
    Para f;
    // A hex escape swallows all hex digits that follow it. The slash ends the first one; a digit
    // or a letter from a to f in its place would become part of the character.
    f.runs.push_back(run("Trang \x01/\x02", 41.66667f));
    f.align = 1;
    out.footer.push_back(std::move(f));
    return out;
  }();
  return d;
}

void pages_counter(benchmark::State& state, std::size_t pages) {
  state.counters["pages"] = static_cast<double>(pages);
  // The library divides a rate counter by the elapsed time, so the value given is the total over
  // all passes: 100 pages in 5 passes taking 2 seconds give 250 pages per second.
  state.counters["pages/s"] =
      benchmark::Counter(static_cast<double>(pages * state.iterations()), benchmark::Counter::kIsRate);
}

void paginate_bench(benchmark::State& state, const Doc& d) {
  std::size_t n = 0;
  for (auto _ : state) {
    auto pages = render_doc_pages_geom(d.parts(), d.geom, nullptr);
    n = pages.size();
    benchmark::DoNotOptimize(pages.data());
  }
  pages_counter(state, n);
}

void BM_Paginate(benchmark::State& state) { paginate_bench(state, doc()); }
BENCHMARK(BM_Paginate)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same pages with every paragraph allowed to break across pages (widow control) and a
// 2,000-row table with a repeated header row at the end.
const Doc& split_doc() {
  static const Doc d = [] {
    // Works on a copy, so the document the other benchmarks share keeps its settings.
    Doc out = doc();
    for (Block& b : out.body) {
      // The lookup gives null for a block that is not a paragraph. Headings are paragraphs too and
      // get the flag as well.
      if (Para* p = b.get<Para>()) p->widow_control = true;
    }
    Table t;
    t.has_borders = true;
    t.header_rows = 1;
    // The widths add up to 1950, which is what a letter page 2550 wide leaves between two margins
    // of 300.
    t.col_widths = {650, 650, 650};
    for (int r = 0; r < 2000; ++r) {
      std::vector<Cell> row(3);
      for (int c = 0; c < 3; ++c) {
        Para p;
        // Row 0 holds the column titles that the header setting repeats. The other cells count on
        // by threes: row 1 holds 3, 4 and 5, row 1999 ends with 5999.
        p.runs.push_back(run(r == 0 ? "Cột " + std::to_string(c) : std::to_string(r * 3 + c), 41.66667f));
        row[c].blocks.push_back(std::move(p));
      }
      t.rows.push_back(std::move(row));
    }
    out.body.push_back(std::move(t));
    return out;
  }();
  return d;
}

void BM_PaginateSplit(benchmark::State& state) { paginate_bench(state, split_doc()); }
BENCHMARK(BM_PaginateSplit)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RasterSerial(benchmark::State& state) {
  const Doc& d = doc();
  const Pages pages = render_doc_pages_geom(d.parts(), d.geom, nullptr);
  for (auto _ : state) {
    for (const auto& p : pages) {
      // Each page's pixels are released before the next page is drawn.
      auto px = rasterize(p, d.geom.page_w, d.geom.page_h);
      benchmark::DoNotOptimize(px);
    }
  }
  pages_counter(state, pages.size());
}
BENCHMARK(BM_RasterSerial)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_RasterPool(benchmark::State& state) {
  const Doc& d = doc();
  const Pages pages = render_doc_pages_geom(d.parts(), d.geom, nullptr);
  for (auto _ : state) {
    auto r = rasterize_pages(pages, d.geom.page_w, d.geom.page_h);
    benchmark::DoNotOptimize(r);
  }
  pages_counter(state, pages.size());
}
// Wall-clock time is needed here: the work runs on pool threads, and the CPU time of the calling
// thread would leave it out.
BENCHMARK(BM_RasterPool)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_VectorPdf(benchmark::State& state) {
  const Doc& d = doc();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pdf = render_doc_pages_pdf(d.parts(), d.geom);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  // The writer returns bytes and no page count, so the document is paginated once more, after the
  // timed loop has ended.
  pages_counter(state, render_doc_pages_geom(d.parts(), d.geom, nullptr).size());
}
BENCHMARK(BM_VectorPdf)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Pdf(benchmark::State& state) {
  const Doc& d = doc();
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto pdf = render_doc_pdf(d.parts(), d.geom);
    bytes = pdf.size();
    benchmark::DoNotOptimize(pdf.data());
  }
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
  pages_counter(state, render_doc_pages_geom(d.parts(), d.geom, nullptr).size());
}
BENCHMARK(BM_Pdf)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
