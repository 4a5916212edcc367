// Our pages beside LibreOffice's rendering of the same files: the look fixtures of columns,
// floating boxes, keep-with-next headings, page breaks from styles and a table style's header
// rule (made at test time by make_look_fixtures.py) are converted to PDF by one soffice call and
// drawn by pdftoppm; each must give LibreOffice's page count, and each page's ink must agree with
// LibreOffice's page (tests/support/ink_f1.hpp) at least as well as the threshold says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../docx/docx_fixtures.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "ink_f1.hpp"
#include "layout/pagination.hpp"
#include "output/raster.hpp"

namespace {

using namespace dadedi_zod;

struct Case {
  const char* name;
  // Every page; a few hundredths under what these pages measure. Pages of running text from two
  // renderers agree only to about 0.6–0.7: line and glyph positions differ by a few pixels.
  double min_f1;
};

// The pages of a document as ink, rasterised at 300 dpi and reduced to 50.
std::vector<zaza_test::InkPage> our_pages(const docx_test::Bytes& bytes) {
  const auto doc = docx::load_doc({bytes.data(), bytes.size()}, docx::kModeBody);
  std::vector<zaza_test::InkPage> out;
  for (const auto& fills : render_doc_pages_geom(docx::doc_parts(doc), doc.geom, nullptr)) {
    auto rgba = rasterize(fills, doc.geom.page_w, doc.geom.page_h);
    EXPECT_TRUE(rgba.ok());
    if (rgba.ok()) out.push_back(zaza_test::ink_of_rgba(*rgba, doc.geom.page_w, doc.geom.page_h, 6));
  }
  return out;
}

}  // namespace

TEST(DocxLooksPeer, PagesInkLikeLibreOffice) {
  const std::vector<Case> cases = {
      {"columns", 0.58},        {"floating", 0.82},    {"keepnext", 0.63},
      {"pagebreakstyle", 0.90}, {"tableheader", 0.88},
  };
  const std::string dir = docx_test::temp_path("looks-peer");
  std::string names, files;
  for (const Case& c : cases) {
    names += std::string(" ") + c.name;
    files += " '" + dir + "/" + c.name + ".docx'";
  }
  ASSERT_TRUE(docx_test::run("mkdir -p '" + dir + "' && /usr/bin/python3 '" ZAZA_SOURCE_DIR
                             "/tests/engine/looks/make_look_fixtures.py' '" + dir + "'" + names))
      << "python3-docx missing (scripts/setup installs it)";
  ASSERT_TRUE(docx_test::run("cd '" + dir + "' && soffice -env:UserInstallation=file://" + dir +
                             "/profile --headless --convert-to pdf --outdir '" + dir + "'" + files + " >/dev/null 2>&1"))
      << "LibreOffice missing (scripts/setup installs it)";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string base = dir + "/" + c.name;
    ASSERT_TRUE(docx_test::run("pdftoppm -r 50 -gray '" + base + ".pdf' '" + base + "'"));
    const auto bytes = docx_test::read_file(base + ".docx");
    ASSERT_TRUE(bytes);
    const auto ours = our_pages(*bytes);
    std::vector<zaza_test::InkPage> lo;
    for (std::size_t k = 1;; ++k) {
      // pdftoppm numbers pages with as many digits as the last page number has.
      auto page = zaza_test::ink_of_pgm(base + "-" + std::to_string(k) + ".pgm");
      if (!page) page = zaza_test::ink_of_pgm(base + "-0" + std::to_string(k) + ".pgm");
      if (!page) break;
      lo.push_back(std::move(*page));
    }
    ASSERT_FALSE(lo.empty());
    EXPECT_EQ(ours.size(), lo.size());
    for (std::size_t k = 0; k < std::min(ours.size(), lo.size()); ++k) {
      const double f1 = zaza_test::ink_f1(ours[k], lo[k]);
      EXPECT_GE(f1, c.min_f1) << "page " << k + 1;
      std::printf("%s page %zu ink F1 %.3f\n", c.name, k + 1, f1);
    }
  }
  (void)docx_test::run("rm -rf '" + dir + "'");
}
