// Pictures in documents: 200 JPEG pictures of 4 megapixels (2400 × 1680) decoded and placed at a
// display size of 2 × 1.4 inches through the loader, reported per picture; and one picture
// decoded at its own size for comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "docx/loader.hpp"
#include "docx/picture.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/zip/zip.hpp"

using namespace dadedi_zod::docx;

namespace {

// Makes the JPEG that both benchmarks share. It is encoded once and kept, so the cost of encoding
// is not repeated for each of the parts that hold it.
const std::vector<std::uint8_t>& photo() {
  static const std::vector<std::uint8_t> jpg = [] {
    const std::uint32_t w = 2400, h = 1680;
    // Widening before the multiplication does the arithmetic in size_t; the buffer is 2400 x 1680
    // x 3 = 12,096,000 bytes.
    std::vector<std::uint8_t> rgb(std::size_t(w) * h * 3);
    for (std::uint32_t y = 0; y < h; ++y) {
      for (std::uint32_t x = 0; x < w; ++x) {
        std::uint8_t* p = &rgb[(std::size_t(y) * w + x) * 3];
        // The casts keep the low eight bits, so the colours wrap into repeating ramps: x = 40, y =
        // 10 gives 290, stored as 34. The picture therefore has detail throughout and is not a
        // flat area that would be cheap to decode.
        p[0] = static_cast<std::uint8_t>(x * 7 + y);
        p[1] = static_cast<std::uint8_t>(y * 3);
        p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
      }
    }
    return *zaza::raster::encode_jpeg(rgb, w, h, 85);
  }();
  return jpg;
}

std::vector<std::uint8_t> package(int pictures) {
  std::string body;
  for (int i = 0; i < pictures; ++i) {
    // Extents are in EMU, 914,400 to the inch: 1828800 is 2 inches and 1280160 is 1.4. The
    // remainder spreads the pictures over eight relationships, so with 200 pictures each one is
    // used 25 times.
    body += "<w:p><w:r><w:drawing><wp:inline><wp:extent cx=\"1828800\" cy=\"1280160\"/><wp:docPr id=\"" +
            std::to_string(i + 1) + "\" name=\"p\"/><a:blip r:embed=\"rIdP" + std::to_string(i % 8) +
            "\"/></wp:inline></w:drawing></w:r></w:p>";
  }
  const std::string doc =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" + body +
      "<w:sectPr/></w:body></w:document>";
  std::string rels = "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // The count of eight has to agree with the remainder above and with the media parts added below,
  // or a picture would point to nothing.
  for (int i = 0; i < 8; ++i) {
    rels += "<Relationship Id=\"rIdP" + std::to_string(i) +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"media/p" +
            std::to_string(i) + ".jpg\"/>";
  }
  rels += "</Relationships>";
  zaza::zip::Writer w;
  using zaza::zip::Method;
  (void)w.add("word/document.xml", doc, Method::Deflated);
  (void)w.add("word/_rels/document.xml.rels", rels, Method::Deflated);
  // Eight separate parts with the same bytes, so they differ by name only. They are stored as they
  // are because JPEG data is already compressed.
  for (int i = 0; i < 8; ++i) (void)w.add("word/media/p" + std::to_string(i) + ".jpg", photo(), Method::Stored);
  return *w.finish();
}

void BM_Place200Pictures(benchmark::State& state) {
  const auto pkg = package(200);
  for (auto _ : state) {
    LoadedDoc d = load_doc(pkg, 1);
    benchmark::DoNotOptimize(d.body.size());
  }
  // Must equal the number passed to package(). The time per picture is a share of the whole load,
  // unzipping and XML included.
  state.counters["per_picture"] =
      benchmark::Counter(200.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Place200Pictures)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecodeOnePhoto(benchmark::State& state) {
  // No display size is passed here, in contrast to the pictures placed through the loader.
  for (auto _ : state) benchmark::DoNotOptimize(decode_image(photo()));
}
BENCHMARK(BM_DecodeOnePhoto)->Unit(benchmark::kMillisecond);

}  // namespace
