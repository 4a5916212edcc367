// zaza-pdftext IN.docx OUT.pdf [--vector VECTOR.pdf] [--png PAGE OUT.png]...
// Writes the PDF of the document as "/pdf" writes it; optionally its vector PDF and PNG images of
// pages (numbered from 1) as the application renders them, for comparisons with PDF readers.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "output/pages.hpp"
#include "output/pdf_writer.hpp"
#include "output/pdf_vector.hpp"
#include "output/raster.hpp"
#include "zaza/base/num.hpp"

namespace {

namespace dz = dadedi_zod;

// A failed open leaves the stream in its failed state and the write then does nothing, so the one
// test at the end covers both steps. An empty vector gives an empty file and counts as success.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int usage() {
  std::fputs("usage: zaza-pdftext IN.docx OUT.pdf [--vector VECTOR.pdf] [--png PAGE OUT.png]...\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zaza-pdftext: cannot read %s\n", argv[1]);
    return 1;
  }
  // The extra parentheses around the first argument keep this from being parsed as a function
  // declaration.
  const std::vector<std::uint8_t> package((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const dz::docx::LoadedDoc doc = dz::docx::load_doc(package, dz::docx::kModeBody);
  const dz::DocParts parts = dz::docx::doc_parts(doc);

  // This runs before the options are read, so a bad option further on still leaves OUT.pdf
  // written.
  if (!write_file(argv[2], dz::render_doc_pdf(parts, doc.geom))) {
    std::fprintf(stderr, "zaza-pdftext: cannot write %s\n", argv[2]);
    return 1;
  }
  std::vector<std::pair<std::uint64_t, std::string>> pngs;
  for (int k = 3; k < argc; ++k) {
    const std::string arg = argv[k];
    if (arg == "--vector" && k + 1 < argc) {
      if (!write_file(argv[++k], dz::render_doc_pages_pdf(parts, doc.geom))) {
        std::fprintf(stderr, "zaza-pdftext: cannot write %s\n", argv[k]);
        return 1;
      }
    } else if (arg == "--png" && k + 2 < argc) {
      const auto page = zaza::base::parse_u64(argv[k + 1]);
      // Zero is refused because the subtraction below would wrap to the largest value. "--png 3
      // p.png" is kept as index 2, and k += 2 with the loop's own step passes all three arguments.
      if (!page || *page == 0) return usage();
      pngs.emplace_back(*page - 1, argv[k + 2]);
      k += 2;
    } else {
      return usage();
    }
  }
  // Pages are painted only when an image was asked for, and then once for the whole list.
  if (pngs.empty()) return 0;
  auto pages = dz::render_doc_pages(parts, doc.geom);
  if (!pages) {
    std::fprintf(stderr, "zaza-pdftext: %s\n", pages.error().c_str());
    return 1;
  }
  for (const auto& [page, path] : pngs) {
    // The indexes start at 0: in a document of 5 pages, "--png 6" is index 5 and stops here, after
    // the images listed before it were written.
    if (page >= pages->size()) {
      std::fprintf(stderr, "zaza-pdftext: the document has %zu pages\n", pages->size());
      return 1;
    }
    const dz::Render& r = (*pages)[page];
    auto png = dz::rgba_to_png(r.pixels, r.width, r.height);
    if (!png || !write_file(path, *png)) {
      std::fprintf(stderr, "zaza-pdftext: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
