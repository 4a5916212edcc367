// docx_pictures [RUNS] [OUT_DIR] [FROM_DIR]: writes a document of 500 pictures (each a PNG of its
// own, 96 x 64 pixels, with a caption) built in memory as a DOCX package RUNS times and prints the
// median milliseconds. With OUT_DIR (not "-") it also leaves there the package (pictures.docx), the
// pictures (img/pN.png) and the same document as Markdown (same.md) for a peer to convert. With
// FROM_DIR the pictures are read from FROM_DIR/img instead of encoded, as a peer reads them.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "samples.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/raster/codec.hpp"

using namespace vuzudizuv_doc;

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  constexpr int kPictures = 500;
  Document doc;
  doc.body.clear();
  std::string md;
  std::vector<std::vector<std::uint8_t>> pngs;
  for (int i = 0; i < kPictures; ++i) {
    std::vector<std::uint8_t> px;
    for (int y = 0; y < 64 && argc <= 3; ++y)
      for (int x = 0; x < 96; ++x)
        px.insert(px.end(), {static_cast<std::uint8_t>(x * 2 + i), static_cast<std::uint8_t>(y * 3), static_cast<std::uint8_t>(i * 7), 255});
    const std::string key = "p" + std::to_string(i + 1) + ".png";
    std::optional<std::vector<std::uint8_t>> png;
    if (argc > 3) {
      std::ifstream in(std::filesystem::path(argv[3]) / "img" / key, std::ios::binary);
      png = std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    } else if (auto encoded = zaza::raster::encode_png(px, 96, 64, zaza::raster::Alpha::Straight)) {
      png = std::move(*encoded);
    }
    if (!png || png->empty()) return 1;
    doc.media[key] = std::make_shared<const std::vector<std::uint8_t>>(*png);
    pngs.push_back(std::move(*png));
    Picture pic;
    pic.media = key;
    pic.width = 72;
    pic.height = 48;
    pic.descr = "Hình " + std::to_string(i + 1);
    docx_samples::ParaBuilder p;
    p.text("Hình " + std::to_string(i + 1) + ": ").obj(pic);
    doc.body.push_back(p.block());
    md += "Hình " + std::to_string(i + 1) + ": ![Hình " + std::to_string(i + 1) + "](img/" + key + "){width=1in height=0.667in}\n\n";
  }
  std::vector<double> ms;
  std::vector<std::uint8_t> last;
  for (int r = 0; r < runs; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    auto out = vuzudizuv_docx::write::write(doc);
    const auto t1 = std::chrono::steady_clock::now();
    if (!out) {
      std::fprintf(stderr, "write failed: %s\n", out.error().text.c_str());
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    last = std::move(out).value();
  }
  std::sort(ms.begin(), ms.end());
  std::printf("500 pictures: median %.1f ms of %d writes, %zu bytes\n", ms[ms.size() / 2], runs, last.size());
  if (argc > 2 && std::string_view(argv[2]) != "-") {
    const std::filesystem::path dir = argv[2];
    std::filesystem::create_directories(dir / "img");
    std::ofstream(dir / "pictures.docx", std::ios::binary).write(reinterpret_cast<const char*>(last.data()), last.size());
    for (int i = 0; i < kPictures; ++i)
      std::ofstream(dir / "img" / ("p" + std::to_string(i + 1) + ".png"), std::ios::binary)
          .write(reinterpret_cast<const char*>(pngs[i].data()), pngs[i].size());
    std::ofstream(dir / "same.md") << md;
  }
  return 0;
}
