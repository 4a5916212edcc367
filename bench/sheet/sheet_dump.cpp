// sheet_dump OUTDIR FILE...: writes OUTDIR/<file base>-<sheet name>.csv, our CSV of every sheet.
// sheet_dump --tile FILE: opens the workbook, renders the first tile (40 rows by 12 columns) and
// prints the milliseconds from reading the bytes to the raster.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sheet/sheet.hpp"

namespace wb = zaza::workbook;
namespace sh = dadedi_zod::sheet;

namespace {
std::vector<std::uint8_t> read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sheet_dump OUTDIR FILE... | sheet_dump --tile FILE\n");
    return 2;
  }
  if (std::string(argv[1]) == "--tile") {
    const auto t0 = std::chrono::steady_clock::now();
    auto bytes = read(argv[2]);
    auto book = wb::Workbook::read(bytes);
    if (!book || !book->load_sheet(0)) return 1;
    auto out = sh::render_sheet(*book, 0, sh::SheetMode::tile(1, 1, 40, 12), {}, {}, {}, {});
    const auto t1 = std::chrono::steady_clock::now();
    std::printf("first tile %s in %.0f ms\n", out.tile ? "rendered" : "missing",
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    return out.tile ? 0 : 1;
  }
  const std::string dir = argv[1];
  for (int i = 2; i < argc; ++i) {
    const std::string path = argv[i];
    auto bytes = read(path);
    auto book = wb::Workbook::read(bytes);
    if (!book) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), book.error().c_str());
      continue;
    }
    std::string base = path.substr(path.rfind('/') + 1);
    base = base.substr(0, base.rfind('.'));
    for (std::size_t s = 0; s < book->sheet_count(); ++s) {
      if (!book->load_sheet(s)) continue;
      std::ofstream(dir + "/" + base + "-" + book->sheet_name(s) + ".csv", std::ios::binary)
          << sh::sheet_csv(*book, book->sheet(s));
    }
  }
  return 0;
}
