// The object editors on packages other programs wrote (python-docx's template with a table, a
// theme-coloured run and a picture; a LibreOffice file): the written parts pass xmllint, every
// other entry is copied byte for byte, python-docx reads the results, and LibreOffice, converting
// all of them to PDF in one start, shows each effect: a new paragraph style applied, a table
// with a row inserted and two cells merged, a rectangle and an arrow with fill and outline, the
// theme's colours on the text, and a picture replaced, greyscaled and compressed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>

#include "docxedit/docxmedia.hpp"
#include "docxedit/docxshape.hpp"
#include "docxedit/docxstyles_edit.hpp"
#include "docxedit/docxtable.hpp"
#include "docxedit/docxtheme.hpp"
#include "objedit_util.hpp"
#include "zaza/raster/codec.hpp"

namespace objedit_peer_test {

using namespace save_test;
using objedit_test::ok;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

// The word boxes of pdftotext -bbox on page 1: text → (xMin, yMin), the first of each word.
std::map<std::string, std::pair<double, double>> words(const fs::path& pdf) {
  const std::string out = run("pdftotext -f 1 -l 1 -bbox '" + pdf.string() + "' - 2>&1");
  std::map<std::string, std::pair<double, double>> w;
  for (std::size_t at = out.find("<word xMin=\""); at != std::string::npos; at = out.find("<word xMin=\"", at + 1)) {
    const double x = std::atof(out.c_str() + at + 12);
    const double y = std::atof(out.c_str() + out.find("yMin=\"", at) + 6);
    const std::size_t gt = out.find('>', at) + 1;
    w.emplace(out.substr(gt, out.find("</word>", gt) - gt), std::pair{x, y});
  }
  return w;
}

// A colourful picture of 1200 × 900 pixels that a photograph would resemble: red with noise.
Bytes red_photo_png() {
  std::mt19937 rng(7);
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 1200 * 900; ++i) {
    rgba.insert(rgba.end(), {static_cast<std::uint8_t>(200 + rng() % 40), static_cast<std::uint8_t>(rng() % 40),
                             static_cast<std::uint8_t>(rng() % 40), 255});
  }
  return zaza::raster::encode_png(rgba, 1200, 900, zaza::raster::Alpha::Straight).value_or(Bytes{});
}

Bytes blue_png() {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 64 * 48; ++i) rgba.insert(rgba.end(), {20, 20, 220, 255});
  return zaza::raster::encode_png(rgba, 64, 48, zaza::raster::Alpha::Straight).value_or(Bytes{});
}

struct Change {
  std::string source, name;
  std::function<zaza::base::Result<Bytes>(const Bytes&)> apply;
  std::set<std::string> may_write;
};

}  // namespace

TEST(ObjectEditorsPeer, RealPackagesBeforeAndAfter) {
  TempDir tmp;
  const fs::path photo = tmp.path / "photo.png";
  write_file(photo, red_photo_png());
  const fs::path py = tmp.path / "pydocx.docx";
  run(std::string(kPython) +
      " -c \"import docx,sys\n"
      "from docx.shared import Inches, Pt\n"
      "from docx.enum.dml import MSO_THEME_COLOR\n"
      "d=docx.Document()\n"
      "d.add_paragraph('Đoạn đầu của tài liệu.')\n"
      "d.add_paragraph('Đoạn mang kiểu mới.')\n"
      "t=d.add_table(rows=3, cols=3)\n"
      "t.style='Table Grid'\n"
      "[t.cell(r,c).paragraphs[0].add_run('ABC'[c]+str(r+1)) for r in range(3) for c in range(3)]\n"
      "r=d.add_paragraph().add_run('Chữ màu chủ đề')\n"
      "r.font.color.theme_color=MSO_THEME_COLOR.ACCENT_1\n"
      "r.font.size=Pt(28)\n"
      "d.add_paragraph().add_run().add_picture(sys.argv[2], width=Inches(2))\n"
      "d.add_paragraph('Cuối.')\n"
      "d.save(sys.argv[1])\" '" +
      py.string() + "' '" + photo.string() + "' 2>&1");
  ASSERT_TRUE(fs::exists(py)) << "python-docx comes with scripts/setup";
  std::map<std::string, Bytes> sources = {{"pydocx", read_file(py)},
                                          {"lo", read_file(fs::path(ZAZA_FIXTURES) / "docx" / "lo_page_and_section_breaks.docx")}};
  // Paragraphs of the python-docx file: 0 and 1 text, 2..10 the table's cells, 11 the
  // theme-coloured run, 12 the picture.
  const std::string style = R"({"id":"ZazaDo","name":"Zaza đỏ","based":"Normal","font":"Liberation Sans","sz":40,"b":true,"color":"7030A0"})";
  const Bytes blue = blue_png();
  const std::set<std::string> doc = {"word/document.xml"};
  const std::set<std::string> media = {"word/document.xml", "word/_rels/document.xml.rels", "[Content_Types].xml"};
  const std::vector<Change> changes = {
      {"pydocx", "style",
       [&](const Bytes& b) -> zaza::base::Result<Bytes> {
         auto s = save_ops(b, R"([["pstyle",1,0,"ZazaDo"]])");
         return s ? dadedi_zod::docxstyles::apply_style_docx(*s, style) : s;
       },
       {"word/document.xml", "word/styles.xml"}},
      {"pydocx", "table",
       [](const Bytes& b) -> zaza::base::Result<Bytes> {
         auto s = save_ops(b, R"([["insrow",0,1,""]])");
         return s ? dadedi_zod::docxtable::table_struct_docx(*s, R"({"op":"merge","ti":0,"row":0,"col":0,"c1":1})") : s;
       },
       doc},
      {"pydocx", "shapes",
       [](const Bytes& b) -> zaza::base::Result<Bytes> {
         auto r = dadedi_zod::docxshape::insert_shape_from_json(b, R"({"kind":"rect","para":0,"w":192,"h":96,"fill":"FFCC00","line":"0000FF"})");
         if (!r) return r;
         r = dadedi_zod::docxshape::insert_shape_from_json(*r, R"({"kind":"arrow","para":13,"w":192,"h":96,"fill":"00AA00","line":"000000"})");
         if (!r) return r;
         // The rectangle goes in front of the text with a thicker outline and a shadow.
         return dadedi_zod::docxshape::set_shape_fmt_docx(*r, 6001, "lw=38100;shadow=on;z=front");
       },
       doc},
      {"pydocx", "theme", [](const Bytes& b) { return dadedi_zod::docxtheme::set_theme_docx(b, "docam", false); },
       {"word/theme/theme1.xml", "word/document.xml", "word/styles.xml", "word/stylesWithEffects.xml"}},
      {"pydocx", "replace", [&](const Bytes& b) { return dadedi_zod::docxmedia::media_op_docx(b, R"({"para":12,"op":"change"})", blue); },
       media},
      {"pydocx", "gray", [](const Bytes& b) { return save_ops(b, R"([["imgfmt",12,0,"gray=1"]])"); }, doc},
      {"pydocx", "compress", [](const Bytes& b) { return dadedi_zod::docxmedia::media_op_docx(b, R"({"para":12,"op":"compress","ppi":96})", std::nullopt); },
       media},
      {"lo", "style",
       [&](const Bytes& b) -> zaza::base::Result<Bytes> {
         auto s = save_ops(b, R"([["pstyle",0,0,"ZazaDo"]])");
         return s ? dadedi_zod::docxstyles::apply_style_docx(*s, style) : s;
       },
       {"word/document.xml", "word/styles.xml"}},
      {"lo", "shapes",
       [](const Bytes& b) { return dadedi_zod::docxshape::insert_shape_from_json(b, R"({"kind":"ellipse","para":0,"fill":"FF0000","text":"Hình"})"); },
       doc},
      {"lo", "theme", [](const Bytes& b) { return dadedi_zod::docxtheme::set_theme_docx(b, "xanhla", true); },
       {"word/theme/theme1.xml", "[Content_Types].xml", "word/_rels/document.xml.rels", "word/styles.xml", "word/document.xml"}},
  };

  std::vector<fs::path> xml_files, to_render;
  std::map<std::string, Bytes> results;
  for (const auto& [name, bytes] : sources) {
    const fs::path f = tmp.path / (name + ".orig.docx");
    write_file(f, bytes);
    to_render.push_back(f);
  }
  for (const Change& c : changes) {
    const Bytes& before = sources[c.source];
    const Bytes after = ok(c.apply(before));
    ASSERT_FALSE(after.empty()) << c.source << " " << c.name;
    const std::string key = c.source + "." + c.name;
    results[key] = after;
    const std::set<std::string> written = changed(before, after);
    for (const std::string& n : written) {
      EXPECT_TRUE(c.may_write.count(n) || n.starts_with("word/media/zaza_img")) << key << " wrote " << n;
    }
    for (const fs::path& p : extract_xml(after, tmp.path, key + "_")) {
      const std::string entry = p.filename().string().substr(key.size() + 1);
      for (std::string n : written) {
        for (char& ch : n) ch = ch == '/' || ch == '[' || ch == ']' ? '_' : ch;
        if (n == entry) xml_files.push_back(p);
      }
    }
    const fs::path f = tmp.path / (key + ".docx");
    write_file(f, after);
    to_render.push_back(f);
  }
  EXPECT_EQ(xmllint(xml_files), "");
  EXPECT_GE(xml_files.size(), 12u);

  // Our own reader: the style is listed; the compressed picture is a smaller part.
  EXPECT_NE(dadedi_zod::docxstyles::list_styles_json(results["pydocx.style"]).find(R"("id":"ZazaDo","name":"Zaza đỏ")"), std::string::npos);
  const auto old_media = dadedi_zod::docx::zip_entry_bytes(sources["pydocx"], "word/media/image1.png");
  const auto new_media = dadedi_zod::docx::zip_entry_bytes(results["pydocx.compress"], "word/media/zaza_img1.png");
  ASSERT_TRUE(old_media && new_media);
  EXPECT_LT(new_media->size(), old_media->size() / 4);

  // python-docx reads every result: the paragraph's style, the grown and merged table.
  std::string files;
  for (const auto& [key, bytes] : results) files += " '" + (tmp.path / (key + ".docx")).string() + "'";
  const std::string out = run(std::string(kPython) +
                              " -c \"import docx,sys\n"
                              "for f in sys.argv[1:]:\n"
                              "  d=docx.Document(f)\n"
                              "  n=f.split('/')[-1]\n"
                              "  if n=='pydocx.style.docx': print('STYLE', d.paragraphs[1].style.name)\n"
                              "  if n=='pydocx.table.docx': t=d.tables[0]; print('TABLE', len(t.rows), t.rows[0].cells[0]._tc.grid_span)\n"
                              "  print('OK', n, len(d.paragraphs))\n"
                              "\"" +
                              files + " 2>&1");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), static_cast<std::ptrdiff_t>(results.size() + 2)) << out;
  EXPECT_NE(out.find("STYLE Zaza đỏ"), std::string::npos) << out;
  EXPECT_NE(out.find("TABLE 4 2"), std::string::npos) << out;

  // LibreOffice: one start for every file.
  std::string cmd = "cd '" + tmp.path.string() + "' && HOME='" + tmp.path.string() + "' timeout 600 soffice --headless --norestore --convert-to pdf --outdir pdf";
  for (const fs::path& f : to_render) cmd += " '" + f.string() + "'";
  run(cmd + " >/dev/null 2>&1");
  auto pdf = [&](const std::string& stem) { return tmp.path / "pdf" / (stem + ".pdf"); };
  for (const fs::path& f : to_render) ASSERT_TRUE(fs::exists(pdf(f.stem().string()))) << f;

  // The new style: its paragraph in purple, larger than the paragraph before it.
  EXPECT_TRUE(colour_box(pdf("pydocx.orig"), 1, 48, 112, 48, 160).empty());
  const Bbox styled = colour_box(pdf("pydocx.style"), 1, 48, 112, 48, 160);
  ASSERT_FALSE(styled.empty());
  EXPECT_GT(styled.y1 - styled.y0 + 1, 9) << "20 pt at 48 dpi";
  EXPECT_TRUE(colour_box(pdf("lo.orig"), 1, 48, 112, 48, 160).empty());
  EXPECT_GT(colour_box(pdf("lo.style"), 1, 48, 112, 48, 160).count, 50u);

  // The table: B1 stands under A1 in the merged cell, and a row was added (A2 moved down by one).
  const auto before = words(pdf("pydocx.orig")), after = words(pdf("pydocx.table"));
  ASSERT_TRUE(before.count("A1") && before.count("B1") && after.count("A1") && after.count("B1") && after.count("A3"));
  EXPECT_GT(before.at("B1").first, before.at("A1").first + 50);
  EXPECT_NEAR(after.at("B1").first, after.at("A1").first, 2);
  EXPECT_GT(after.at("B1").second, after.at("A1").second + 5);
  EXPECT_GT(after.at("A3").second - after.at("A1").second, before.at("A3").second - before.at("A1").second + 10);

  // The shapes: a yellow box 2 × 1 inch with a blue outline, a green arrow.
  const Bbox red = colour_box(pdf("pydocx.shapes"), 1, 48, 255, 204, 0);
  ASSERT_FALSE(red.empty());
  EXPECT_NEAR(red.x1 - red.x0 + 1, 96, 6);
  EXPECT_NEAR(red.y1 - red.y0 + 1, 48, 6);
  const Bbox outline = colour_box(pdf("pydocx.shapes"), 1, 48, 0, 0, 255);
  ASSERT_FALSE(outline.empty());
  EXPECT_LE(outline.x0, red.x0);
  EXPECT_GE(outline.x1, red.x1);
  const int pages_with_arrow = pages(pdf("pydocx.shapes"));
  std::size_t green = 0;
  for (int p = 1; p <= pages_with_arrow; ++p) green += colour_box(pdf("pydocx.shapes"), p, 48, 0, 170, 0).count;
  EXPECT_GT(green, 500u);
  EXPECT_GT(colour_box(pdf("lo.shapes"), 1, 48, 255, 0, 0).count, 500u);

  // The theme: the accent-coloured run takes the preset's first accent (E84C22).
  EXPECT_LT(colour_box(pdf("pydocx.orig"), 1, 48, 232, 76, 34).count, 20u);
  EXPECT_GT(colour_box(pdf("pydocx.theme"), 1, 48, 232, 76, 34).count, 50u);

  // The picture: red at first; blue once replaced; grey and no red once greyscaled; still red
  // and as large once compressed.
  const Bbox photo_box = colour_box(pdf("pydocx.orig"), 1, 48, 220, 20, 20);
  ASSERT_FALSE(photo_box.empty());
  EXPECT_NEAR(photo_box.x1 - photo_box.x0 + 1, 96, 4) << "2 inches";
  const Bbox replaced = colour_box(pdf("pydocx.replace"), 1, 48, 20, 20, 220);
  ASSERT_FALSE(replaced.empty());
  EXPECT_NEAR(replaced.x0, photo_box.x0, 2);
  EXPECT_NEAR(replaced.y1 - replaced.y0, photo_box.y1 - photo_box.y0, 2);
  EXPECT_LT(colour_box(pdf("pydocx.gray"), 1, 48, 220, 20, 20).count, 20u);
  const Bbox grey = colour_box(pdf("pydocx.gray"), 1, 48, 84, 84, 84);
  EXPECT_GT(grey.count, photo_box.count / 2);
  const Bbox compressed = colour_box(pdf("pydocx.compress"), 1, 48, 220, 20, 20);
  EXPECT_NEAR(compressed.x1 - compressed.x0, photo_box.x1 - photo_box.x0, 2);
  EXPECT_GT(compressed.count, photo_box.count * 9 / 10);
}

}  // namespace objedit_peer_test
