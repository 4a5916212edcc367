// PDF with a text layer, in memory: the exact file of an empty document, page content operators,
// ToUnicode maps, the text runs of laid-out paragraphs and table cells, placements broken across
// pages, header page numbers and font objects.
#include <gtest/gtest.h>

#include <cmath>

#include <fmt/format.h>

#include "../pages/doc_fixture.hpp"
#include "output/pdf_fonts.hpp"
#include "output/pdf_text.hpp"
#include "output/text_runs.hpp"

using namespace doc_fixture;

namespace {

// Copies by range, so zero bytes from embedded font programs stay in the string and a search
// reaches the objects after them.
std::string as_text(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The float of each glyph pair is its x on the page, not an advance. Positions and sizes are
// pixels and y grows downwards, so the defaults suit a 3300 px high page.
TextRun glyph_run(std::uint64_t page, Rgb color, std::vector<std::pair<std::uint16_t, float>> glyphs, float y = 500,
                  float size = 100, std::uint32_t font = 0) {
  TextRun r;
  r.glyphs = std::move(glyphs);
  r.page = page;
  r.font = font;
  r.size = size;
  r.y = y;
  r.color = color;
  return r;
}

// Resumes one character after each match, so overlapping matches would count too. Callers put
// spaces or line ends into the pattern to pin down which number they match.
std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// Joins the cluster texts in run order and reads nothing from `shaped`, so it shows whether
// `clusters` alone still carries the paragraph.
std::string para_text_of(const std::vector<TextRun>& runs) {
  std::string out;
  for (const auto& r : runs) {
    for (const auto& c : r.clusters) out += c.second;
  }
  return out;
}

// Result of laying out one paragraph: the fonts met, the runs emitted and the layout height that
// callers add up to predict positions in table cells.
struct Laid {
  std::vector<PdfFont> fonts;
  std::vector<TextRun> runs;
  float height = 0;
};

// Lays out one paragraph and emits its runs with (x, y) as the top left corner. Fonts and context
// are made anew per call, so font counts from two calls do not mix.
Laid lay_runs(const Para& p, float x = 100, float y = 200, float width = 2000) {
  auto f = para_fixture::fonts();
  LayoutContext ctx;
  Laid out;
  auto l = layout_para(f, ctx, p, width);
  // ASSERT_TRUE needs a void function, so a failed layout is recorded here and the next line
  // returns an empty result.
  EXPECT_TRUE(l);
  if (!l) return out;
  out.height = l->layout.height;
  // The 3 is the page number stamped on the runs; a nonzero value lets ParagraphRuns tell it from
  // a default.
  emit_para_runs(*l, p, 3, out.fonts, out.runs, x, y);
  return out;
}

}  // namespace

// Compares the whole file byte for byte. 2550 × 3300 px at 0.24 pt per pixel gives the 612 × 792
// media box. The xref holds byte offsets: object 1 starts at 9, after the header line, and object
// 4 at 237 takes 48 bytes, which puts the xref at 285. Any change in an object's length moves the
// offsets after it.
TEST(PdfText, EmptyDocumentIsExact) {
  Doc doc;
  PageGeom g;  // 2550 × 3300 px
  const std::string pdf = as_text(render_doc_parts_pdf_text(doc.parts(), g));
  const std::string want =
      "%PDF-1.7\n"
      "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
      "2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
      "3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612.00 792.00] /Contents 4 0 R /Resources << /Font << "
      ">> >> >>\nendobj\n"
      "4 0 obj\n<< /Length 0 >>\nstream\nendstream\nendobj\n"
      "xref\n0 5\n0000000000 65535 f \n"
      "0000000009 00000 n \n0000000058 00000 n \n0000000115 00000 n \n0000000237 00000 n \n"
      "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n285\n%%EOF\n";
  EXPECT_EQ(pdf, want);
}

// Each case gives rectangles and runs for possibly several pages and expects the operators of one
// page only, in points with y measured from the bottom.
TEST(PdfText, PageContent) {
  const Rgb red{255, 0, 0}, blue{0, 0, 255};
  const std::string red_rg = "1.000 0.000 0.000 rg\n";
  // Glyph 36 is hex 0024. Size 100 becomes 24 pt, x 300 becomes 72, and y 500 becomes (3300 - 500)
  // × 0.24 = 672.
  const std::string glyph36 = "BT\n/F0 24.000 Tf\n1 0 0 1 72.000 672.000 Tm <0024> Tj\nET\n";
  struct Case {
    const char* name;
    std::vector<PdfRect> rects;
    std::vector<TextRun> runs;
    // The page asked for; rectangles and runs of other pages must leave no trace, not even a
    // colour.
    std::uint64_t page;
    // `pictures` is ready-made content that must come out unchanged ahead of the rest; `content`
    // is the full expected stream.
    std::string pictures, content;
  };
  // The rectangle at y 200, 25 high, lands at (3300 - 200 - 25) × 0.24 = 738, since PDF places it
  // by its lower edge. In the last case y and height are each finite, but their sum of about
  // -6.8e38 overflows a float, so checking the inputs alone would not do. Runs with nothing
  // drawable must not write their blue either.
  const std::vector<Case> cases = {
      {"one glyph", {}, {glyph_run(0, red, {{36, 300}})}, 0, "", red_rg + glyph36},
      {"same colour written once",
       {},
       {glyph_run(0, red, {{36, 300}}), glyph_run(0, red, {{36, 300}})},
       0,
       "",
       red_rg + glyph36 + glyph36},
      {"colour change, font and size",
       {},
       {glyph_run(0, red, {{36, 300}}), glyph_run(0, blue, {{0x1F6, 10.5f}, {7, 20}}, 3300, 50, 2)},
       0,
       "",
       red_rg + glyph36 + "0.000 0.000 1.000 rg\nBT\n/F2 12.000 Tf\n1 0 0 1 2.520 0.000 Tm <01F6> Tj\n"
                          "1 0 0 1 4.800 0.000 Tm <0007> Tj\nET\n"},
      {"first run of the next page sets its colour again",
       {},
       {glyph_run(0, red, {{36, 300}}), glyph_run(1, red, {{36, 300}})},
       1,
       "",
       red_rg + glyph36},
      {"pictures, then rectangles, then text",
       {{100, 200, 50, 25, {0, 128, 0}, 0}, {0, 0, 1, 1, {0, 0, 0}, 1}},
       {glyph_run(0, red, {{36, 300}})},
       0,
       "q PIC Q\n",
       "q PIC Q\n0.000 0.502 0.000 rg\n24.000 738.000 12.000 6.000 re f\n" + red_rg + glyph36},
      {"a cluster of several glyphs is marked with its composed text and ends where the cluster ends",
       {},
       {[&] {
         TextRun r = glyph_run(0, red, {{36, 300}, {37, 310}, {38, 320}});
         // The cluster starts at glyph index 1, spans 2 glyphs and ends at x 330. Its last glyph
         // sits at 320, so the remaining 10 px become 2.400 Tc, which is reset to 0 afterwards so
         // that later text is not spread. The text is composed to U+1EBF and written as UTF-16
         // after the FEFF mark.
         r.shaped = {{1, 2, "e\u0302\u0301", 330}};
         return r;
       }()},
       0,
       "",
       red_rg + "BT\n/F0 24.000 Tf\n1 0 0 1 72.000 672.000 Tm <0024> Tj\n/Span << /ActualText <FEFF1EBF> >> BDC\n"
                "1 0 0 1 74.400 672.000 Tm <0025> Tj\n2.400 Tc\n1 0 0 1 76.800 672.000 Tm <0026> Tj\n0 Tc\nEMC\nET\n"},
      {"non-finite positions are left out",
       {{NAN, 0, 1, 1, {0, 0, 0}, 0}, {0, -3.4e38f, 1, -3.4e38f, {0, 0, 0}, 0}},
       {glyph_run(0, red, {{36, INFINITY}, {36, 300}}), glyph_run(0, blue, {{36, 300}}, NAN),
        glyph_run(0, blue, {{36, NAN}})},
       0,
       "",
       red_rg + glyph36},
  };
  // 3300 is the page height that turns y around.
  for (const auto& c : cases) EXPECT_EQ(pdf_text_page(c.rects, c.runs, c.page, 3300, c.pictures), c.content) << c.name;
}

// Checks which text a glyph gets when the font's character map, the clusters and the shaped groups
// disagree.
TEST(PdfText, ToUnicode) {
  const std::string head =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) /Ordering "
      "(UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 begincodespacerange\n<0000> "
      "<FFFF>\nendcodespacerange\n";
  const std::string tail = "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
  // Checks the fixed head and tail, then returns just the bfchar sections, so the cases list only
  // what varies.
  auto map_of = [&](std::vector<std::pair<char32_t, std::uint16_t>> cmap, std::vector<TextRun> runs) {
    // The final 0 selects the font; runs of another font must not contribute.
    std::string m = pdf_to_unicode(cmap, runs, 0);
    EXPECT_EQ(m.substr(0, head.size()), head);
    EXPECT_EQ(m.substr(m.size() - tail.size()), tail);
    return m.substr(head.size(), m.size() - head.size() - tail.size());
  };
  TextRun lig = glyph_run(0, {}, {});
  // Glyph 69 comes twice, as "b" and then "c", to test that the first stands. Glyph 70 is not in
  // that case's character map, so its text comes from here, composed.
  lig.clusters = {{300, "fi"}, {68, "a"}, {69, "b"}, {69, "c"}, {70, "e\u0302\u0301"}};
  TextRun other_font = lig;
  other_font.font = 1;
  // Would rename glyph 68 to "zz" if runs were not filtered by font.
  other_font.clusters = {{68, "zz"}};
  TextRun shaped = glyph_run(0, {}, {{400, 0}, {401, 0}, {70, 0}, {71, 0}});
  // The whole text goes to the first glyph of a group: 400 (hex 0190) gets all three code points
  // and 401 gets no entry. The second group starts at glyph 70, which the character map already
  // names, so "xy" is dropped and 71 stays unnamed as well.
  shaped.shaped = {{0, 2, "क्ष"}, {2, 2, "xy"}};
  struct Case {
    const char* name;
    std::vector<std::pair<char32_t, std::uint16_t>> cmap;
    std::vector<TextRun> runs;
    std::string sections;
  };
  // Entries come out in glyph order whatever the input order, and code points above FFFF take two
  // UTF-16 units: U+1F600 becomes D83D DE00.
  const std::vector<Case> cases = {
      {"ligature over its presentation form; first text wins; composed text; other fonts ignored",
       {{U'a', 68}, {U'b', 69}, {0xFB01, 300}},
       {lig, other_font},
       "4 beginbfchar\n<0044> <0061>\n<0045> <0062>\n<0046> <1EBF>\n<012C> <00660069>\nendbfchar\n"},
      {"the first code point of a glyph wins; astral characters as surrogate pairs",
       {{U'A', 5}, {U'B', 5}, {0x1F600, 6}},
       {},
       "2 beginbfchar\n<0005> <0041>\n<0006> <D83DDE00>\nendbfchar\n"},
      {"a compatibility character yields to the text shown; a plain one does not",
       {{U' ', 3}, {0xA0, 3}, {0x2F42, 9}, {0x6587, 9}},
       {[] {
         TextRun r = glyph_run(0, {}, {});
         // Glyph 3 is mapped to a plain space first, so the no-break space shown does not replace
         // it. Glyph 9 is mapped first to U+2F42, a compatibility form of U+6587, and there the
         // shown text wins.
         r.clusters = {{3, "\u00A0"}, {9, "\u6587"}};
         return r;
       }()},
       "2 beginbfchar\n<0003> <0020>\n<0009> <6587>\nendbfchar\n"},
      {"shaped clusters name only glyphs the character map cannot",
       {{U'x', 70}},
       {shaped},
       "2 beginbfchar\n<0046> <0078>\n<0190> <0915094D0937>\nendbfchar\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(map_of(c.cmap, c.runs), c.sections) << c.name;

  // 250 glyphs: sections of 100, 100 and 50.
  std::vector<std::pair<char32_t, std::uint16_t>> many;
  // Each glyph has its own code point, so none merge and exactly 250 entries remain.
  for (std::uint16_t g = 1; g <= 250; ++g) many.emplace_back(0x4E00 + g, g);
  const std::string m = map_of(many, {});
  EXPECT_EQ(count(m, "100 beginbfchar\n"), 2u);
  EXPECT_EQ(count(m, "50 beginbfchar\n"), 1u);
  EXPECT_EQ(count(m, "endbfchar\n"), 3u);
}

TEST(PdfText, ParagraphRuns) {
  // Text comes back whole, in order, also where ligatures merge clusters (Carlito has "fi").
  Para p = text_para("Office fish — Tiếng Việt có dấu");
  p.runs[0].family = intern("Carlito");
  Laid l = lay_runs(p);
  ASSERT_EQ(l.runs.size(), 1u);
  // Fails if a merged cluster loses or repeats letters; the sample text is already composed, so it
  // can be compared directly.
  EXPECT_EQ(para_text_of(l.runs), p.runs[0].text);
  EXPECT_EQ(l.runs[0].page, 3u);
  EXPECT_EQ(l.runs[0].color, (Rgb{0, 0, 0}));
  // Strictly rising x holds because the text runs left to right and has no mark stacked as a
  // separate glyph at the same x.
  for (std::size_t k = 1; k < l.runs[0].glyphs.size(); ++k) EXPECT_GT(l.runs[0].glyphs[k].second, l.runs[0].glyphs[k - 1].second);
  // The tolerance leaves room for a small offset of the first glyph from the paragraph's left
  // edge.
  EXPECT_NEAR(l.runs[0].glyphs[0].second, 100, 5);
  const bool ligature = std::any_of(l.runs[0].clusters.begin(), l.runs[0].clusters.end(),
                                    [](const auto& c) { return c.second == "ffi" || c.second == "fi"; });
  EXPECT_TRUE(ligature) << "Carlito shapes a ligature for ffi or fi";

  // Two runs of one face share a font entry; a second face gets its own.
  Para two = text_para("một ");
  // Copying the run keeps face and size, so text and colour are the only differences and must not
  // create a second font entry.
  two.runs.push_back(two.runs[0]);
  two.runs[1].text = "hai";
  two.runs[1].color = {200, 0, 0};
  Para bold = two;
  bold.runs[1].bold = true;
  EXPECT_EQ(lay_runs(two).fonts.size(), 1u);
  EXPECT_EQ(lay_runs(bold).fonts.size(), 2u);
}

TEST(PdfText, LinePlacement) {
  const Laid base = lay_runs(text_para("Dòng"));
  ASSERT_FALSE(base.runs.empty());
  // Reference position for a paragraph placed at (100, 200); the checks below compare against it.
  const float x0 = base.runs[0].glyphs[0].second, y0 = base.runs[0].y;

  Para twice = text_para("Dòng");
  twice.line_mult = 2;
  const Laid doubled = lay_runs(twice);
  // The baseline is raised by a quarter of the (doubled) line height.
  auto f = para_fixture::fonts();
  LayoutContext ctx;
  const auto pl = layout_para(f, ctx, twice, 2000);
  ASSERT_TRUE(pl);
  // Taken from the layout itself, so the expected value follows the font's real metrics instead of
  // fixed numbers.
  const float lh = pl->layout.lines[0].line_height;
  EXPECT_NEAR(doubled.runs[0].y, 200 + pl->layout.lines[0].baseline - lh * 0.25f, 0.01f);

  Para hanging = text_para("Dòng");
  // A negative left indent leaves the start of the line where it was; the first-line indent set
  // below still adds its full 40 px.
  hanging.indent_left = -50;
  EXPECT_FLOAT_EQ(lay_runs(hanging).runs[0].glyphs[0].second, x0);
  hanging.indent_first = 40;
  EXPECT_FLOAT_EQ(lay_runs(hanging).runs[0].glyphs[0].second, x0 + 40);
  // Moving the origin from y 200 to 900 shifts the baseline by exactly 700, so placement does not
  // depend on where the paragraph stands.
  EXPECT_FLOAT_EQ(lay_runs(text_para("Dòng"), 100, 900).runs[0].y, y0 + 700);
}

TEST(PdfText, FlowRunsInTableCells) {
  auto f = para_fixture::fonts();
  LayoutContext ctx;
  Para a = text_para("Một");
  // Large spacing on both sides of the gap, so that either one leaking into the cell would miss
  // the expected distance by 300 px.
  a.space_after = 300;
  Para b = text_para("Hai");
  b.space_before = 300;
  Table t;
  Cell cell;
  cell.blocks = {Block(a), Block(b)};
  cell.margin_h = 10;
  cell.margin_top = 5;
  cell.margin_bottom = 5;
  Cell right;
  right.blocks = {Block(text_para("Ba"))};
  t.rows = {{cell, right}};
  t.col_widths = {400, 400};
  std::vector<PdfFont> fonts;
  std::vector<TextRun> runs;
  // The table starts at (100, 50) on page 0 with 800 px available; the return value is the y below
  // it.
  const float bottom = emit_flow_runs(f, ctx, {Block(t)}, 0, fonts, runs, 100, 50, 800);
  // One run per paragraph, the left cell's two before the right cell's one; the indexes below rely
  // on this order.
  ASSERT_EQ(runs.size(), 3u);
  // 380 is the column's 400 less the 10 px margin on both sides. Measuring at that width keeps the
  // line breaks, and so the heights, equal to those in the cell.
  const float ha = lay_runs(a, 0, 0, 380).height, hb = lay_runs(b, 0, 0, 380).height;
  // The second paragraph sits right below the first, without spacing.
  EXPECT_NEAR(runs[1].y - runs[0].y, ha, 0.01f);
  // Table x 100 plus the cell's own margin of 10.
  EXPECT_NEAR(runs[0].glyphs[0].second, 110, 5);
  EXPECT_NEAR(runs[2].glyphs[0].second, 500, 5);  // the table has no cell margin
  // The left cell is the taller, so it sets the row height: top margin, two paragraphs, bottom
  // margin.
  EXPECT_NEAR(bottom, 50 + 5 + ha + hb + 5, 0.01f);
}

// Object numbers follow from the page count, so another page or another font face in this document
// changes the numbers searched for below.
TEST(PdfText, DocumentRunsPagesAndFonts) {
  // Three pages, a table with shading and borders, and a header with the page number.
  Doc doc;
  for (int k = 0; k < 3; ++k) {
    if (k) doc.body.push_back(PageBreak{});
    doc.body.push_back(text_para(fmt::format("Trang nội dung {}", k + 1)));
  }
  Table t;
  Cell c;
  c.blocks = {Block(text_para("Ô"))};
  c.shading = Rgb{200, 220, 240};
  t.rows = {{c, c}};
  t.col_widths = {300, 300};
  t.has_borders = true;
  doc.body.push_back(t);
  // \x01 stands for the page number. The header's smaller size does not need a font of its own, so
  // /F0 remains the only resource.
  doc.header = {text_para("Số \x01", 30)};
  const std::string pdf = as_text(render_doc_parts_pdf_text(doc.parts(), small_page()));
  // N = 3: pages are objects 3 to 8; Type0 font of font 0 is object 2N + 7 = 13.
  EXPECT_NE(pdf.find("/Type /Pages /Kids [3 0 R 5 0 R 7 0 R] /Count 3"), std::string::npos);
  EXPECT_NE(pdf.find("/Resources << /Font << /F0 13 0 R >> >> >>"), std::string::npos);
  EXPECT_NE(pdf.find("13 0 obj\n<< /Type /Font /Subtype /Type0 /BaseFont /"), std::string::npos);
  // The chain behind font 0 is 13 (Type0) to 11 (CIDFont) and 12 (ToUnicode), with the font file
  // in 9.
  EXPECT_NE(pdf.find("+F0 /Encoding /Identity-H /DescendantFonts [11 0 R] /ToUnicode 12 0 R >>"), std::string::npos);
  EXPECT_NE(pdf.find("11 0 obj\n<< /Type /Font /Subtype /CIDFontType2 /BaseFont /"), std::string::npos);
  EXPECT_NE(pdf.find("/CIDToGIDMap /Identity /W [ 0 [ "), std::string::npos);
  EXPECT_NE(pdf.find("/Flags 4 /FontBBox [0 -300 1000 900] /ItalicAngle 0 /Ascent 800 /Descent -200 /CapHeight 700 "
                     "/StemV 80 /FontFile2 9 0 R >>"),
            std::string::npos);
  // Cell shading and four black borders of 0.75 px per cell, on the last page; black text sets
  // its colour once per page.
  EXPECT_EQ(count(pdf, "0.784 0.863 0.941 rg\n"), 2u);
  // Each of the eight border rectangles writes its colour even when it repeats the last one, while
  // text writes it once on each of the three pages.
  EXPECT_EQ(count(pdf, "0.000 0.000 0.000 rg\n"), 8u + 3u);
  // 0.75 px × 0.24 = 0.180 pt. The pattern matches the height, which is the last operand, so the
  // left and right sides are not counted.
  EXPECT_EQ(count(pdf, " 0.180 re f\n"), 4u);  // top and bottom sides 0.75 px high
}

// A window pairs a y limit with a shift. Content below a limit moves on one page per limit passed
// and takes the shift of the last one passed.
TEST(PdfText, BrokenPlacementsMoveToTheirPage) {
  BlockPlace place;
  place.page = 2;
  // y 1000 is not past the first limit and stays; 1001 goes to page 3 at 1201. 1900 passes both
  // and goes to page 4 at 1900 + 150 = 2050, so the shifts are not added together.
  place.windows = {{1000, 200}, {1800, 150}};
  std::vector<TextRun> runs = {glyph_run(0, {}, {{1, 0}}, 900), glyph_run(0, {}, {{1, 0}}, 1000),
                               glyph_run(0, {}, {{1, 0}}, 1001), glyph_run(0, {}, {{1, 0}}, 1900)};
  // The pages in the result count up from the block's own page 2.
  for (auto& r : runs) r.page = 2;
  std::vector<PdfRect> rects = {{0, 500, 10, 10, {}, 2}, {0, 1200, 10, 10, {}, 2}, {0, 1500, 10, 10, {}, 2}};
  // The first run and the first rectangle were there before this block and stay.
  pdf_place_in_windows(place, runs, 1, rects, 1);
  const std::vector<std::pair<std::uint64_t, float>> want_runs = {{2, 900}, {2, 1000}, {3, 1201}, {4, 2050}};
  for (std::size_t k = 0; k < runs.size(); ++k) {
    EXPECT_EQ(runs[k].page, want_runs[k].first) << k;
    EXPECT_FLOAT_EQ(runs[k].y, want_runs[k].second) << k;
  }
  EXPECT_EQ(rects[1].page, 3u);
  EXPECT_FLOAT_EQ(rects[1].y, 1400);
  EXPECT_EQ(rects[0].page, 2u);
}

TEST(PdfText, FontPrograms) {
  const auto fonts = embedded_fonts();
  ASSERT_FALSE(fonts.empty());
  const std::span<const std::uint8_t> file = fonts[0].bytes;
  // Just two glyphs are asked for, which is why the program can be expected to shrink below half
  // the file.
  const std::vector<std::uint16_t> used = {36, 37};
  const auto program = pdf_font_program(file, 0, used);
  ASSERT_TRUE(program);
  EXPECT_TRUE(program->subset);
  EXPECT_FALSE(program->cff);
  EXPECT_LT(program->bytes.size(), file.size() / 2);
  // The subset is a font the shaper reads, with the same glyph count and metrics.
  const auto whole = pdf_face_metrics(file, 0), cut = pdf_face_metrics(program->bytes, 0);
  ASSERT_TRUE(whole && cut);
  // Comparing the full vectors also compares the glyph count. Glyph numbers must survive the cut,
  // because the page content and the identity CIDToGIDMap refer to glyphs by their original
  // numbers.
  EXPECT_EQ(whole->advances, cut->advances);
  EXPECT_EQ(whole->units_per_em, cut->units_per_em);
  // Hostile bytes give no program and no metrics, never a crash.
  std::vector<std::uint8_t> broken(file.begin(), file.begin() + 400);
  EXPECT_FALSE(pdf_font_program(broken, 0, used));
  // The file is intact here; it is face index 1 that must be refused.
  EXPECT_FALSE(pdf_font_program(file, 1, used));
  EXPECT_FALSE(pdf_face_metrics(std::vector<std::uint8_t>{1, 2, 3}, 0));
}
