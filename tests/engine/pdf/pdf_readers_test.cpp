// Documents as PDF files, read back by real readers: qpdf checks the file, pdffonts sees every
// font embedded with a ToUnicode map, pdftotext gives the paragraph texts word for word in
// reading order, and pdftoppm draws the page as our rasteriser does. Fonts: the embedded ones,
// DejaVu, a TrueType collection face, a CFF OpenType face and a CFF collection face (Noto CJK).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "../docx/docx_fixtures.hpp"
#include "../pages/doc_fixture.hpp"
#include "pdf_checks.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "layout/fonts.hpp"
#include "output/pages.hpp"
#include "output/pdf_writer.hpp"
#include "output/pdf_vector.hpp"
#include "zaza/raster/codec.hpp"

using namespace doc_fixture;
using namespace pdf_readers;

namespace {

// Page `page` of the PDF against our raster of the same page.
std::pair<double, double> compare_page(const Dir& dir, const fs::path& pdf, const Doc& doc, const PageGeom& g,
                                       std::uint64_t page) {
  auto ours = render_doc_pages(doc.parts(), g);
  EXPECT_TRUE(ours);
  if (!ours || page >= ours->size()) return {255, 1};
  const Render& mine = (*ours)[page];
  return pdf_readers::compare_page(dir, pdf, page, mine.pixels, mine.width, mine.height);
}

PageGeom a5() {
  PageGeom g;
  g.page_w = 1748;
  g.page_h = 2480;
  g.margin_left = g.margin_right = g.margin_top = g.margin_bottom = 200;
  return g;
}

const std::string kDecomposed = "Tie\u0302\u0301ng Vie\u0323\u0302t co\u0301 da\u0302\u0301u ta\u0301ch ro\u031B\u0300i";

// A Vietnamese document over three pages: precomposed and decomposed marks, bold and italic
// runs, tables on the first and last page, a header and a footer with page numbers.
struct VietDoc {
  Doc doc;
  std::vector<std::string> body_texts;  // in reading order
};
VietDoc viet_doc() {
  VietDoc v;
  const std::vector<std::string> texts = {
      "Cộng hòa Xã hội Chủ nghĩa Việt Nam",
      "Độc lập – Tự do – Hạnh phúc",
      kDecomposed,
      "Người Việt Nam có truyền thống hiếu học, những bài học đầu tiên được viết bằng chữ quốc ngữ "
      "trong các trường làng của mọi miền đất nước, từ đồng bằng sông Hồng đến đồng bằng sông Cửu Long.",
  };
  for (int k = 0; k < 3; ++k) {
    if (k) v.doc.body.push_back(PageBreak{});
    for (const auto& t : texts) {
      v.doc.body.push_back(text_para(t, 42));
      v.body_texts.push_back(t);
    }
    Para mixed = text_para("Chữ đậm ", 42);
    mixed.runs[0].bold = true;
    mixed.runs.push_back(mixed.runs[0]);
    mixed.runs[1].bold = false;
    mixed.runs[1].italic = true;
    mixed.runs[1].text = "và chữ nghiêng";
    mixed.runs.push_back(mixed.runs[0]);
    mixed.runs[2].bold = false;
    mixed.runs[2].text = " trong một đoạn.";
    mixed.runs[2].color = {180, 20, 20};
    v.doc.body.push_back(mixed);
    v.body_texts.push_back("Chữ đậm và chữ nghiêng trong một đoạn.");

    if (k == 1) continue;  // the middle page holds no table
    Table t;
    for (int r = 0; r < 2; ++r) {
      std::vector<Cell> row;
      for (int c = 0; c < 2; ++c) {
        Cell cell;
        const std::string text = fmt::format("Ô {}.{} – hàng {}", r + 1, c + 1, r + 1);
        cell.blocks = {Block(text_para(text, 40))};
        if (r == 0) cell.shading = Rgb{220, 230, 245};
        cell.margin_h = 20;
        row.push_back(std::move(cell));
        v.body_texts.push_back(text);
      }
      t.rows.push_back(std::move(row));
    }
    t.col_widths = {600, 600};
    t.has_borders = true;
    t.border_width = 3;
    v.doc.body.push_back(t);
  }
  v.doc.header = {text_para("Ủy ban nhân dân tỉnh", 36)};
  v.doc.footer = {text_para("Trang \x01 / \x02", 36)};
  v.doc.header_dist = 80;
  v.doc.footer_dist = 80;
  return v;
}

}  // namespace

TEST(PdfReaders, VietnameseDocument) {
  para_fixture::fonts();
  const VietDoc v = viet_doc();
  const PageGeom g = a5();
  const Dir dir;
  const fs::path pdf = dir.write("viet.pdf", render_doc_pdf(v.doc.parts(), g));
  expect_valid(pdf);
  const auto rows = font_rows(pdf);
  EXPECT_EQ(rows.size(), 3u);  // regular, bold, italic
  for (const auto& r : rows) {
    EXPECT_NE(r.find("CID TrueType"), std::string::npos) << r;
    EXPECT_EQ(r.find('+'), 6u) << "subset tag: " << r;
  }
  const Cmd info = run("pdfinfo " + pdf.string());
  EXPECT_NE(words(info.out).find("Pages: 3 "), std::string::npos) << info.out;

  // Page by page: header, body in order, footer with its number.
  for (int p = 1; p <= 3; ++p) {
    const Cmd t = run(fmt::format("pdftotext -enc UTF-8 -f {} -l {} {} -", p, p, pdf.string()));
    ASSERT_EQ(t.status, 0) << t.out;
    std::vector<std::string> want = {"Ủy ban nhân dân tỉnh"};
    const std::size_t from = p == 1 ? 0 : p == 2 ? 9 : 14, to = p == 1 ? 9 : p == 2 ? 14 : 23;
    want.insert(want.end(), v.body_texts.begin() + from, v.body_texts.begin() + to);
    want.push_back(fmt::format("Trang {} / 3", p));
    expect_in_order(t.out, want);
  }

  // The text lands where the raster page draws it, tables included (poppler smooths the thin
  // cell borders that the raster sets on whole pixels).
  for (std::uint64_t page : {0, 1}) {
    const auto [mean, far] = compare_page(dir, pdf, v.doc, g, page);
    EXPECT_LT(mean, page == 0 ? 1.5 : 1.0) << "mean channel difference, page " << page;
    // poppler sets glyphs on whole pixel rows, where outlines keep their fraction.
    EXPECT_LT(far, 0.005) << "share of channels off by more than half, page " << page;
  }
  // Three pages of text cost kilobytes: subset fonts, deflated pages; the outline kind for scale.
  const fs::path vec = dir.write("viet-vector.pdf", render_doc_pages_pdf(v.doc.parts(), g));
  std::printf("bytes: %ju, outlines only %ju\n", static_cast<std::uintmax_t>(fs::file_size(pdf)),
              static_cast<std::uintmax_t>(fs::file_size(vec)));
  EXPECT_LT(fs::file_size(pdf), 120'000u);
}

TEST(PdfReaders, HeaderAndFooterVariants) {
  para_fixture::fonts();
  Doc doc;
  for (int k = 0; k < 4; ++k) {
    if (k) doc.body.push_back(PageBreak{});
    doc.body.push_back(text_para(fmt::format("Nội dung trang {}", k + 1)));
  }
  doc.header = {text_para("Đầu trang lẻ", 30)};
  doc.first_header = {text_para("Đầu trang bìa", 30)};
  doc.even_header = {text_para("Đầu trang chẵn", 30)};
  doc.footer = {text_para("Chân \x01 của \x02", 30)};
  PageGeom g = small_page();
  g.num_format = 1;  // lower Roman
  const Dir dir;
  const fs::path pdf = dir.write("variants.pdf", render_doc_pdf(doc.parts(), g));
  expect_valid(pdf);
  const std::vector<std::string> headers = {"Đầu trang bìa", "Đầu trang chẵn", "Đầu trang lẻ", "Đầu trang chẵn"};
  const std::vector<std::string> numbers = {"i", "ii", "iii", "iv"};
  for (int p = 0; p < 4; ++p) {
    const Cmd t = run(fmt::format("pdftotext -enc UTF-8 -f {} -l {} {} -", p + 1, p + 1, pdf.string()));
    ASSERT_EQ(t.status, 0) << t.out;
    expect_in_order(t.out, {headers[p], fmt::format("Nội dung trang {}", p + 1), fmt::format("Chân {} của 4", numbers[p])});
  }
}

TEST(PdfReaders, DocxThroughTheLoader) {
  // A DOCX written by python-docx: Word's fields for the page numbers, styles, a grid table.
  para_fixture::fonts();
  const Dir dir;
  const fs::path docx_file = dir.path() / "viet.docx", texts_file = dir.path() / "texts.txt";
  const Cmd made = run(fmt::format("/usr/bin/python3 {}/tests/engine/pdf/viet_docx.py {} {}", ZAZA_SOURCE_DIR,
                                   docx_file.string(), texts_file.string()));
  ASSERT_EQ(made.status, 0) << made.out;
  const auto package = read_file(docx_file);
  const docx::LoadedDoc doc = docx::load_doc(package, docx::kModeBody);
  const fs::path pdf = dir.write("viet.pdf", render_doc_pdf(docx::doc_parts(doc), doc.geom));
  expect_valid(pdf);
  EXPECT_GE(font_rows(pdf).size(), 3u);

  std::vector<std::string> texts;
  std::istringstream in(std::string(reinterpret_cast<const char*>(read_file(texts_file).data()),
                                    fs::file_size(texts_file)));
  for (std::string line; std::getline(in, line);) texts.push_back(line);
  ASSERT_EQ(texts.size(), 37u);
  const std::string all = pdftotext(pdf);
  expect_in_order(all, texts);
  // Decomposed marks come out composed and inside their word.
  EXPECT_NE(all.find("(Tiếng Việt)"), std::string::npos);
  const Cmd p2 = run(fmt::format("pdftotext -enc UTF-8 -f 2 -l 2 {} -", pdf.string()));
  expect_in_order(p2.out, {"ỦY BAN NHÂN DÂN TỈNH QUẢNG NAM", "Trang 2 / 2"});
}

TEST(PdfReaders, EveryKindOfFont) {
  para_fixture::fonts();
  // A TrueType collection of two DejaVu faces, made with fontTools; its second face is used.
  const Dir dir;
  const fs::path ttc = dir.path() / "pair.ttc";
  const Cmd made = run(fmt::format(
      "/usr/bin/python3 -c \"from fontTools.ttLib import TTFont, TTCollection; c = TTCollection(); "
      "c.fonts = [TTFont('/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf'), "
      "TTFont('/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf')]; c.save('{}')\"",
      ttc.string()));
  ASSERT_EQ(made.status, 0) << made.out;
  for (const fs::path& f : {fs::path("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), ttc,
                           fs::path("/usr/share/fonts/opentype/urw-base35/NimbusRoman-Regular.otf"),
                           fs::path("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc")}) {
    ASSERT_TRUE(fs::exists(f)) << f << " (installed by scripts/setup)";
    register_device_font(read_file(f));
  }
  struct Case {
    const char* family;
    const char* type;  // as pdffonts names it
    bool subset;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"Liberation Sans", "CID TrueType", true, "Tiếng Việt có dấu, bản quyền © 2026"},
      {"Liberation Serif", "CID TrueType", true, "Tiếng Việt có dấu"},
      {"Carlito", "CID TrueType", true, "Tiếng Việt: office file"},
      {"Caladea", "CID TrueType", true, "Tiếng Việt có dấu"},
      {"Be Vietnam Pro", "CID TrueType", true, "Tiếng Việt có dấu"},
      {"DejaVu Sans", "CID TrueType", true, "Tiếng Việt có dấu ∑ → ≠"},
      {"DejaVu Serif", "CID TrueType", true, "Tiếng Việt có dấu"},
      {"Nimbus Roman", "CID Type 0C (OT)", false, "Roman text, fine office"},
      {"Noto Sans CJK KR", "CID Type 0C (OT)", true, "한국어 텍스트 中文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family);
    Doc doc;
    Para p = text_para(c.text, 60);
    p.runs[0].family = intern(c.family);
    p.runs[0].font = c.family;
    doc.body.push_back(p);
    const PageGeom g = small_page();
    const fs::path pdf = dir.write("font.pdf", render_doc_pdf(doc.parts(), g));
    expect_valid(pdf);
    const auto rows = font_rows(pdf);
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].find(c.type), std::string::npos) << rows[0];
    EXPECT_EQ(rows[0].find('+') == 6, c.subset) << rows[0];
    expect_in_order(pdftotext(pdf), {c.text});
    const auto [mean, far] = compare_page(dir, pdf, doc, g, 0);
    std::printf("%s: %s, %ju bytes, mean channel difference %.3f\n", c.family, rows[0].c_str(),
                static_cast<std::uintmax_t>(fs::file_size(pdf)), mean);
    EXPECT_LT(mean, 1.5) << "mean channel difference";
    EXPECT_LT(far, 0.002) << "share of channels off by more than half";
  }
}
