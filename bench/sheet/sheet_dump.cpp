// sheet_dump OUTDIR FILE...: writes OUTDIR/<file base>-<sheet name>.csv, our CSV of every sheet,
// with the values shown on opening (recalculated where the file asks for it).
// sheet_dump --tile FILE [SCALE]: opens the workbook as the session does (its extent included),
// renders the first tile (40 rows by 30 columns, at SCALE thousandths of 300 dpi) and prints the milliseconds from reading the bytes to
// the raster, with the phases apart.
// sheet_dump --png OUT.png FILE SHEET R0 C0 R1 C1: writes that tile, overlays included, as a PNG
// (to look at).
// sheet_dump --formulas FILE: prints "sheet<TAB>A1<TAB>formula" for every formula cell.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/raster.hpp"
#include "sheet/sheet.hpp"
#include "sheet_edit/sheet_edit.hpp"
#include "sheet_overlays/sheet_overlays.hpp"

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
  if (std::string(argv[1]) == "--png" && argc == 9) {
    auto bytes = read(argv[3]);
    auto book = wb::Workbook::read(bytes);
    const std::size_t index = std::stoul(argv[4]);
    if (!book || !book->load_sheet(index)) return 1;
    dadedi_zod::sheet_edit::OpenCalc().settle(*book, index);
    auto n = [&](int i) { return static_cast<std::uint32_t>(std::stoul(argv[i])); };
    // The overlays as the tile route reads them.
    namespace ov = dadedi_zod::sheet_overlays;
    auto out = sh::render_sheet(*book, index, sh::SheetMode::tile(n(5), n(6), n(7), n(8)), ov::drawings_for(bytes, index),
                                ov::sheet_charts(bytes, index, *book), ov::iconsets_for(bytes, index),
                                ov::sheet_sparklines(bytes, index, *book));
    if (!out.tile) return 1;
    auto png = dadedi_zod::rgba_to_png(out.tile->pixels, out.tile->width, out.tile->height);
    if (!png) return 1;
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
    return 0;
  }
  if (std::string(argv[1]) == "--formulas") {
    auto bytes = read(argv[2]);
    auto book = wb::Workbook::read(bytes);
    if (!book) return 1;
    for (std::size_t s = 0; s < book->sheet_count(); ++s) {
      if (!book->load_sheet(s)) continue;
      const wb::Sheet& sheet = book->sheet(s);
      for (const wb::Cell& c : sheet.cells) {
        if (auto f = sheet.formula_of(c)) {
          std::printf("%s\t%s%u\t%.*s\n", book->sheet_name(s).c_str(), wb::col_letters(c.col).c_str(), c.row,
                      static_cast<int>(f->size()), f->data());
        }
      }
    }
    return 0;
  }
  if (std::string(argv[1]) == "--tile") {
    using ms = std::chrono::duration<double, std::milli>;
    const auto t0 = std::chrono::steady_clock::now();
    auto bytes = read(argv[2]);
    auto book = wb::Workbook::read(bytes);
    const auto ta = std::chrono::steady_clock::now();
    if (!book || !book->load_sheet(0)) return 1;
    const auto tb = std::chrono::steady_clock::now();
    dadedi_zod::sheet_edit::OpenCalc calc;
    calc.settle(*book, 0);
    const auto tc = std::chrono::steady_clock::now();
    // The extent the session opens with: the overlays of the package join the used range.
    namespace ov = dadedi_zod::sheet_overlays;
    auto extent = sh::render_sheet(*book, 0, sh::SheetMode{}, ov::drawings_for(bytes, 0), ov::sheet_charts(bytes, 0, *book),
                                   {}, {});
    const auto td = std::chrono::steady_clock::now();
    // The tile as the route draws it: its overlays read from the package, then painted at the
    // scale asked (thousandths of 300 dpi; the grid asks 320 at 96 pixels an inch) and encoded.
    const std::uint32_t scale = argc > 3 ? static_cast<std::uint32_t>(std::stoul(argv[3])) : 1000;
    auto drawings = ov::drawings_for(bytes, 0);
    auto charts = ov::sheet_charts(bytes, 0, *book);
    auto icons = ov::iconsets_for(bytes, 0);
    const auto te = std::chrono::steady_clock::now();
    auto out = sh::render_sheet(*book, 0, sh::SheetMode::tile(1, 1, 40, 30, scale), drawings, charts, icons, {});
    const auto tf = std::chrono::steady_clock::now();
    auto png = out.tile ? dadedi_zod::rgba_to_png(out.tile->pixels, out.tile->width, out.tile->height)
                        : zaza::base::Result<std::vector<std::uint8_t>>(zaza::base::err("no tile"));
    const auto t1 = std::chrono::steady_clock::now();
    const auto* r = calc.report(0);
    std::printf("first tile %s in %.0f ms (workbook %.0f, sheet %.0f, recalculation %.0f of %llu formulas, extent %.0f "
                "(%zu bytes), tile %.0f: overlays %.0f, painting %ux%u px %.0f, PNG %zu bytes %.0f)\n",
                out.tile ? "rendered" : "missing", ms(t1 - t0).count(), ms(ta - t0).count(), ms(tb - ta).count(),
                ms(tc - tb).count(), r ? static_cast<unsigned long long>(r->computed + r->kept + r->unreached) : 0ULL,
                ms(td - tc).count(), extent.layout_json ? extent.layout_json->size() : 0, ms(t1 - td).count(),
                ms(te - td).count(), out.tile ? out.tile->width : 0, out.tile ? out.tile->height : 0, ms(tf - te).count(),
                png ? png->size() : 0, ms(t1 - tf).count());
    return png && extent.layout_json ? 0 : 1;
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
    dadedi_zod::sheet_edit::OpenCalc calc;
    for (std::size_t s = 0; s < book->sheet_count(); ++s) {
      if (!book->load_sheet(s)) continue;
      calc.settle(*book, s);
      std::ofstream(dir + "/" + base + "-" + book->sheet_name(s) + ".csv", std::ios::binary)
          << sh::sheet_csv(*book, book->sheet(s));
    }
  }
  return 0;
}
