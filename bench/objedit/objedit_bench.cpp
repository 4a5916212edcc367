// The object editors at the sizes users bring: picture effects on a 12-megapixel photograph, and
// sorting, merging and splitting in a table of 2,000 rows.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "docxedit/docxmedia.hpp"
#include "docxedit/docxtable.hpp"
#include "zaza/zip/zip.hpp"

namespace {

// Times picture effects and table edits on generated input, with fixed random seeds so that runs
// compare like with like. The picture and the packed document are built before the timed loops
// start. Two shared bodies do the timing, one for effects and one for table edits, and the capture
// lines bind each to an effect name or a JSON spec.
zaza::raster::Image photo() {
  std::mt19937 rng(3);
  zaza::raster::Image img{4000, 3000, std::vector<std::uint8_t>(4000u * 3000u * 4)};
  // Each step covers one four-byte pixel, 48,000,000 bytes in total. A random value of 201 gives
  // the pixel 201, 100, 200, 255, so every pixel is opaque.
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    const std::uint8_t v = static_cast<std::uint8_t>(rng());
    img.rgba[i] = v, img.rgba[i + 1] = static_cast<std::uint8_t>(v / 2), img.rgba[i + 2] = 200, img.rgba[i + 3] = 255;
  }
  return img;
}

void effect(benchmark::State& state, const char* name) {
  const zaza::raster::Image src = photo();
  for (auto _ : state) {
    // The effects change the picture in place, so each pass needs a new copy or it would filter
    // its own output. The copy is part of the measured time.
    zaza::raster::Image img = src;
    if (std::string(name) == "removebg") dadedi_zod::docxmedia::remove_background(img);
    else dadedi_zod::docxmedia::artistic(img, name);
    benchmark::DoNotOptimize(img.rgba.data());
  }
}
BENCHMARK_CAPTURE(effect, blur, "blur")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effect, pencil, "pencil")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effect, mosaic, "mosaic")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(effect, removebg, "removebg")->Unit(benchmark::kMillisecond);

std::vector<std::uint8_t> big_table() {
  std::mt19937 rng(5);
  std::string body = "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
  // Each row holds two numbers from 0 to 99999, the second followed by a word, so column 0 has
  // digits only.
  for (int r = 0; r < 2000; ++r) {
    body += "<w:tr>";
    for (int c = 0; c < 2; ++c) {
      body += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr><w:p><w:r><w:t>" + std::to_string(rng() % 100000) +
              (c ? " đồng" : "") + "</w:t></w:r></w:p></w:tc>";
    }
    body += "</w:tr>";
  }
  body += "</w:tbl>";
  const std::string doc = "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
                          "<w:p/></w:body></w:document>";
  zaza::zip::Writer w;
  (void)w.add("word/document.xml", std::string_view(doc), zaza::zip::Method::Deflated);
  return w.finish().value();
}

void table_op(benchmark::State& state, const char* spec) {
  const std::vector<std::uint8_t> pkg = big_table();
  for (auto _ : state) {
    auto r = dadedi_zod::docxtable::table_struct_docx(pkg, spec);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK_CAPTURE(table_op, sort, R"({"op":"sort","col":0})")->Unit(benchmark::kMillisecond);
// Counted from 0, row 1999 and column 1 are the table's last.
BENCHMARK_CAPTURE(table_op, merge_all_rows, R"({"op":"merge","r1":1999,"c1":1})")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(table_op, splitcol, R"({"op":"splitcol","row":1000})")->Unit(benchmark::kMillisecond);

}  // namespace
