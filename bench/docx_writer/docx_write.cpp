// docx_write [RUNS] [OUT_DIR]: writes a document of about 100 pages (2,000 paragraphs, 50 tables
// of 4 x 5 cells, 200 footnotes) built in memory as a DOCX package RUNS times and prints the
// median milliseconds and the output megabytes per second. With OUT_DIR it also leaves there the
// package (written.docx) and the same text as Markdown (same.md) for a peer to convert.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "samples.hpp"
#include "vuzudizuv/docx/write.hpp"

using namespace vuzudizuv_doc;

namespace {

const char* kWords[] = {"báo", "cáo", "tổng", "kết", "năm", "kế", "hoạch", "phát", "triển", "kinh", "tế", "xã",
                        "hội", "địa", "phương", "nhiệm", "vụ", "giải", "pháp", "thực", "hiện", "đề", "án", "công"};

// A linear congruential generator picks the words. The seed is passed by reference and carries on
// from call to call, so the text depends on the order of the calls; starting from the same seed,
// each run of the program writes the same document. The index comes from the upper bits because
// the low bits of such a generator repeat after short periods.
std::string sentence(unsigned& seed, int words) {
  std::string s;
  for (int i = 0; i < words; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (i) s += ' ';
    s += kWords[(seed >> 16) % std::size(kWords)];
  }
  return s + ".";
}

}  // namespace

int main(int argc, char** argv) {
  // A word that is not a number reads as 0 and is raised to 1, so there is at least one timing to
  // take the median of.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  Document doc;
  doc.body.clear();
  std::string md;
  unsigned seed = 7;
  int notes = 0;
  for (int i = 0; i < 2000; ++i) {
    docx_samples::ParaBuilder p;
    const std::string text = sentence(seed, 40);
    p.text(text);
    md += text;
    // Paragraphs 0, 10, 20 up to 1990 qualify, which is exactly 200, so the limit is just reached
    // at the end.
    if (i % 10 == 0 && notes < 200) {
      const std::string note = sentence(seed, 12);
      p.obj(NoteRef{"", doc.add_part(PartKind::Footnote, {docx_samples::text_para(note)}), false});
      const std::string mark = "[^" + std::to_string(++notes) + "]";
      // In Markdown the mark belongs to the paragraph and the note's text needs a block of its
      // own, hence the blank line between them.
      md += mark + "\n\n" + mark + ": " + note;
    }
    md += "\n\n";
    doc.body.push_back(p.block());
    // True for 39, 79 and so on up to 1999, which gives the 50 tables.
    if (i % 40 == 39) {
      Table t;
      t.grid = {90, 90, 90, 90};
      // A Markdown pipe table needs a header row, so the Markdown copy has one more row than the
      // table in the document.
      md += "| a | b | c | d |\n|---|---|---|---|\n";
      for (int r = 0; r < 5; ++r) {
        Row row;
        for (int c = 0; c < 4; ++c) {
          const std::string cell = sentence(seed, 3);
          row.cells.push_back(Cell{{docx_samples::text_para(cell)}, CellProps{}});
          md += "| " + cell + " ";
        }
        md += "|\n";
        t.rows.push_back(std::move(row));
      }
      md += "\n";
      doc.body.push_back(std::make_shared<const Block>(std::move(t)));
    }
  }
  std::vector<double> ms;
  std::size_t size = 0;
  std::vector<std::uint8_t> last;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    // Only this call is timed. The document is built once and written again in each run, so the
    // runs are comparable.
    auto out = vuzudizuv_docx::write::write(doc);
    const auto t1 = std::chrono::steady_clock::now();
    if (!out) {
      std::fprintf(stderr, "write failed: %s\n", out.error().text.c_str());
      return 1;
    }
    // Read before the next line moves the bytes out of the result.
    size = out.value().size();
    last = std::move(out).value();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  // For an even number of runs this is the upper of the two middle values: with 4 runs, the third
  // smallest.
  const double median = ms[ms.size() / 2];
  // Megabytes are decimal here: 5,000,000 bytes in 50 ms would print as 100 MB/s.
  std::printf("%zu bytes, median %.1f ms of %d runs, %.1f MB/s\n", size, median, runs, size / 1e6 / (median / 1000));
  if (argc > 2) {
    const std::filesystem::path dir = argv[2];
    // The package of the last run is the one saved. An ofstream creates files but no folders, so
    // OUT_DIR has to exist already.
    std::ofstream(dir / "written.docx", std::ios::binary)
        .write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
    std::ofstream(dir / "same.md", std::ios::binary) << md;
  }
  return 0;
}
