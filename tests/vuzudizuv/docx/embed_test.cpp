// Embedded objects: the manifest of carried parts, relative targets, fresh part names, copies of
// part trees with their budgets, id rewriting (also inside diagram data), sizes in the markup, and
// the three warnings.
#include <gtest/gtest.h>

#include "util.hpp"

namespace vuzudizuv_docx_embed_test {

namespace {

using namespace docx_test;

constexpr std::string_view kChartType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr std::string_view kChartCt = "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// Builds the full expected message by putting the writer's prefix before the text.
std::string warning(std::string_view text) { return "vuzudizuv_docx::write::embed: " + std::string(text); }

// Pairs the carried markup with the relationships its r:id values refer to. The result is shared
// and constant, so several objects can point to the same bundle.
std::shared_ptr<const EmbeddedBundle> bundle(std::string xml, std::vector<Rel> parts) {
  return std::make_shared<const EmbeddedBundle>(EmbeddedBundle{std::move(xml), std::move(parts)});
}

// Each call wraps the bundle in a new graphic, so two frames made from one bundle are separate
// objects with shared content. The size is 100 x 50 pt.
GraphicFrame chart_frame(std::shared_ptr<const EmbeddedBundle> b) {
  auto g = std::make_shared<Graphic>();
  g->embedded = std::move(b);
  GraphicFrame f;
  f.graphic = g;
  f.width = 100;
  f.height = 50;
  return f;
}

// The id rIdC must match the id in the bundle's relationship list, or there would be nothing to
// rewrite. The markup has no run or drawing around it; the writer adds those.
const std::string kChartMarkup =
    "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/chart\"><c:chart r:id=\"rIdC\"/>"
    "</a:graphicData></a:graphic>";

TEST(DocxEmbed, ManifestLines) {
  // A P line declares a part by name and content type; an R line gives one of its relationships,
  // with E at the end for an external target. An R line counts only after the P line of its part.
  // Lines with a wrong number of fields, an unknown letter or a bad part name are skipped, while
  // an empty content type is allowed and the last line needs no line break.
  std::string text =
      "P\tword/a.xml\tct-a\r\n"
      "P\tword/a.xml\tct-other\n"  // the first declaration wins
      "P\tword/b.xml\tct-b\textra\n"  // four fields
      "R\tword/c.xml\trId1\tt\tword/a.xml\t\n"  // before its part
      "P\tword/c.xml\t\n"
      "R\tword/c.xml\trId1\tt\tword/a.xml\t\n"
      "R\tword/c.xml\trId1\tt\tword/b.xml\t\n"  // the id again
      "R\tword/c.xml\trId2\tt\thttp://x/?a\\b\tE\n"
      "R\tword/c.xml\trId3\tt\tword/../../etc/x\t\n"  // not a part name
      "P\tword/../x.xml\tct\n"
      "P\tword\\\\x.xml\tct\n"
      "P\tword//x.xml\tct\n"
      "Q\tword/q.xml\tct\n"
      "P\tword/last.xml\tct-last";
  const std::vector<std::uint8_t> b(text.begin(), text.end());
  const auto m = wr::EmbeddedManifest::parse(b);
  std::vector<std::string> names;
  for (const auto& [n, p] : m.parts) names.push_back(n);
  EXPECT_EQ(names, (std::vector<std::string>{"word/a.xml", "word/c.xml", "word/last.xml"}));
  EXPECT_EQ(m.parts.at("word/a.xml").content_type, "ct-a");
  const auto& rels = m.parts.at("word/c.xml").rels;
  // Of the five R lines two remain: the first valid use of rId1 and the external rId2. An external
  // target is kept as written, even with a backslash that would be refused in a part name.
  ASSERT_EQ(rels.size(), 2u);
  EXPECT_EQ(rels[0].target, "word/a.xml");
  EXPECT_FALSE(rels[0].external);
  EXPECT_EQ(rels[1].target, "http://x/?a\\b");
  EXPECT_TRUE(rels[1].external);

  // Both limits are passed: 4100 parts are cut to 4096, and the 1100 relationships of one part to
  // 1024. The part p0 comes first, so it is surely among those kept.
  std::string many;
  for (int i = 0; i < 4100; ++i) many += "P\tword/p" + std::to_string(i) + ".xml\tct\n";
  for (int i = 0; i < 1100; ++i) many += "R\tword/p0.xml\tr" + std::to_string(i) + "\tt\tword/p1.xml\t\n";
  const std::vector<std::uint8_t> mb(many.begin(), many.end());
  const auto big = wr::EmbeddedManifest::parse(mb);
  EXPECT_EQ(big.parts.size(), 4096u);
  EXPECT_EQ(big.parts.at("word/p0.xml").rels.size(), 1024u);
}

TEST(DocxEmbed, RelativeTargetsAndFreshNames) {
  // Targets are relative to the folder of the part that refers to them, with "../" for each step
  // up. A file name with a colon gets "./" in front, so that the part before the colon isn't taken
  // for a scheme.
  const struct {
    std::string from, to, out;
  } rel[] = {
      {"word/document.xml", "word/charts/chart1.xml", "charts/chart1.xml"},
      {"word/charts/chart1.xml", "word/embeddings/a.xlsx", "../embeddings/a.xlsx"},
      {"word/charts/chart1.xml", "word/charts/colors1.xml", "colors1.xml"},
      {"word/document.xml", "word/a:b.xml", "./a:b.xml"},
      {"word/document.xml", "customXml/item1.xml", "../customXml/item1.xml"},
  };
  for (const auto& c : rel) EXPECT_EQ(wr::package::relative(c.from, c.to), c.out) << c.to;

  Document doc;
  doc.media["p.png"] = bytes("\x89PNG");
  wr::Writer w(doc);
  w.media = wr::media_file_names(doc);
  // The media names are reserved before the first alloc, so that a carried part can't take the
  // name of a picture; P.png below therefore becomes P_2.png.
  w.embed.reserve_media(w.media);
  auto& e = w.embed;
  // The first use of a name keeps it, and later ones get the next number before the extension.
  // Spellings that differ only in case share one count: chart1, chart1_2, CHART1_3, chart1_4.
  EXPECT_EQ(e.alloc("word/charts/chart1.xml"), "word/charts/chart1.xml");
  EXPECT_EQ(e.alloc("word/charts/chart1.xml"), "word/charts/chart1_2.xml");
  EXPECT_EQ(e.alloc("word/charts/CHART1.xml"), "word/charts/CHART1_3.xml");  // names compare without case
  EXPECT_EQ(e.alloc("word/charts/chart1.xml"), "word/charts/chart1_4.xml");
  EXPECT_EQ(e.alloc("word/embeddings/data"), "word/embeddings/data");
  EXPECT_EQ(e.alloc("word/embeddings/data"), "word/embeddings/data_2");
  // A dot at the start of a file name does not begin an extension, so the number goes at the end,
  // as it does for a name without a dot.
  EXPECT_EQ(e.alloc("word/.hidden"), "word/.hidden");
  EXPECT_EQ(e.alloc("word/.hidden"), "word/.hidden_2");
  EXPECT_EQ(e.alloc("word/Styles.xml"), "word/Styles_2.xml");
  EXPECT_EQ(e.alloc("word/media/P.png"), "word/media/P_2.png");
  // Names the writer makes itself, whose numbered variants are reserved too: a neutral name.
  EXPECT_EQ(e.alloc("word/header1.xml"), "word/embeddings/carried.xml");
  // The neutral name follows the same numbering, counted apart for each extension: carried.xml and
  // carried_2.xml, then carried and carried_2, then carried_3.xml. An extension of .rels is
  // dropped, because a carried part must not pass for a relationship part.
  EXPECT_EQ(e.alloc("word/footer2.xml"), "word/embeddings/carried_2.xml");
  EXPECT_EQ(e.alloc("word/_rels/document.xml.rels"), "word/embeddings/carried");
  EXPECT_EQ(e.alloc("_rels/.rels"), "word/embeddings/carried_2");
  EXPECT_EQ(e.alloc("docProps/app.xml"), "word/embeddings/carried_3.xml");
}

TEST(DocxEmbed, WithoutAManifestOnlyExternalTargetsAreWritten) {
  Document doc;
  // The target is a part inside the package, but the document has neither the part nor a manifest
  // for it, so the whole object is left out with a warning. The picture after it has just an
  // external target and needs no part.
  const auto internal = bundle(kChartMarkup, {Rel{"rIdC", std::string(kChartType), "word/charts/chart1.xml", false}});
  const auto external =
      bundle("<w:pict><v:shape><v:imagedata r:id=\"rIdX\"/></v:shape></w:pict>",
             {Rel{"rIdX", "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image", "https://a.vn/x.png", true}});
  Picture p;
  p.embedded = external;
  ParaBuilder b;
  b.obj(chart_frame(internal)).obj(p);
  doc.body = {b.block()};
  Warnings warn;
  const Pkg pkg = write_ok(doc);
  EXPECT_EQ(warn.seen, (std::vector<std::string>{warning("docx: an embedded object's parts are missing; it is left out")}));
  for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << problem;
  const auto parts_ = parts(pkg);
  const std::string& body = parts_.at("word/document.xml");
  EXPECT_EQ(body.find("c:chart"), std::string::npos);
  // Markup without a run gets one around it. The picture's id becomes rId1, which shows that the
  // chart left out before it used up no relationship.
  EXPECT_NE(body.find("<w:r><w:pict><v:shape><v:imagedata r:id=\"rId1\"/></v:shape></w:pict></w:r>"), std::string::npos);
  EXPECT_NE(parts_.at("word/_rels/document.xml.rels")
                .find("Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                      "Target=\"https://a.vn/x.png\" TargetMode=\"External\""),
            std::string::npos);
}

// A document carrying a chart (with an embedded workbook and an external link) and a diagram.
Document carried() {
  // The chart's tree has a workbook, an external link and a target, gone.xml, that is not
  // declared; that last relationship must be dropped in the copies. The workbook's empty content
  // type is later written as application/octet-stream.
  Document doc;
  doc.raw_parts["word/charts/chart1.xml"] = bytes("<c:chartSpace/>");
  doc.raw_parts["word/charts/chart2.xml"] = bytes("<c:chartSpace/>");
  doc.raw_parts["word/embeddings/book.xlsx"] = bytes("PK");
  // The diagram data holds one id to rewrite and two decoys: text that looks like relId but has a
  // backslash before the quote, and an id that is not in the bundle.
  doc.raw_parts["word/diagrams/data1.xml"] =
      bytes("<dgm:dataModel><dsp:dataModelExt relId=\"rIdD\" x=\"relId=\\\"rIdC\"/><a relId=\"other\"/></dgm:dataModel>");
  doc.raw_parts[std::string(kEmbeddedPartsKey)] = bytes(
      "P\tword/charts/chart1.xml\tapplication/vnd.openxmlformats-officedocument.drawingml.chart+xml\n"
      "R\tword/charts/chart1.xml\trId1\tpackage\tword/embeddings/book.xlsx\t\n"
      "R\tword/charts/chart1.xml\trId2\tlink\thttps://a.vn/data\tE\n"
      "R\tword/charts/chart1.xml\trId3\tmissing\tword/gone.xml\t\n"
      "P\tword/embeddings/book.xlsx\t\n"
      "P\tword/diagrams/data1.xml\tapplication/vnd.openxmlformats-officedocument.drawingml.diagramData+xml\n");
  return doc;
}

TEST(DocxEmbed, ChartsAreCopiedOncePerObjectWhileTheBudgetLasts) {
  Document doc = carried();
  // Both frames use one bundle, yet each must get its own copy of the chart and its workbook, so
  // that editing one chart in Word can't change the other.
  const auto b = bundle(kChartMarkup, {Rel{"rIdC", std::string(kChartType), "word/charts/chart1.xml", false}});
  ParaBuilder p;
  p.obj(chart_frame(b)).obj(chart_frame(b));
  doc.body = {p.block()};
  const Pkg pkg = write_ok(doc);
  for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << problem;
  std::vector<std::string> names;
  for (const auto& [n, t] : entries(pkg)) names.push_back(n);
  const auto at = std::find(names.begin(), names.end(), "word/theme/theme1.xml");
  ASSERT_NE(at, names.end());
  // A part's rels are written before the part, and the part before those it refers to. The first
  // tree is complete before the second begins.
  EXPECT_EQ(std::vector<std::string>(at + 1, at + 7),
            (std::vector<std::string>{"word/charts/_rels/chart1.xml.rels", "word/charts/chart1.xml",
                                      "word/embeddings/book.xlsx", "word/charts/_rels/chart1_2.xml.rels",
                                      "word/charts/chart1_2.xml", "word/embeddings/book_2.xlsx"}));
  const auto all = parts(pkg);
  // The copied chart must point to the copied workbook, book_2.xlsx, and not to the first one. The
  // ids inside the part stay as they were, since the chart's own bytes refer to them; rId3 is gone
  // with its target.
  EXPECT_EQ(all.at("word/charts/_rels/chart1_2.xml.rels"),
            std::string(wr::kXmlDecl) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rId1\" Type=\"package\" Target=\"../embeddings/book_2.xlsx\"/>"
                "<Relationship Id=\"rId2\" Type=\"link\" Target=\"https://a.vn/data\" TargetMode=\"External\"/>"
                "</Relationships>");
  const std::string& ct = all.at("[Content_Types].xml");
  EXPECT_NE(ct.find("<Override PartName=\"/word/embeddings/book_2.xlsx\" ContentType=\"application/octet-stream\"/>"),
            std::string::npos);
  EXPECT_NE(ct.find("<Override PartName=\"/word/charts/chart1_2.xml\" ContentType=\"" + std::string(kChartCt) + "\"/>"),
            std::string::npos);
  const std::string& body = all.at("word/document.xml");
  EXPECT_NE(body.find("<wp:docPr id=\"1\" name=\"Chart 1\" descr=\"\"/><wp:cNvGraphicFramePr/><a:graphic>"), std::string::npos);
  EXPECT_NE(body.find("<c:chart r:id=\"rId1\"/>"), std::string::npos);
  EXPECT_NE(body.find("<c:chart r:id=\"rId2\"/>"), std::string::npos);

  // With the copy budget spent, the second object reuses the first one's parts.
  wr::Writer w(doc);
  // The first copy of a part is free, so the budget stays at 100 after it. The second tree would
  // need more than that, so nothing is copied or charged: there are still two parts, and both
  // objects share one relationship.
  w.embed.copy_budget = 100;
  wr::PartRels rels;
  ASSERT_TRUE(w.embedded_xml(*b, rels, {}).has_value());
  ASSERT_TRUE(w.embedded_xml(*b, rels, {}).has_value());
  EXPECT_EQ(w.embed.copied.size(), 2u);
  EXPECT_EQ(rels.rels.size(), 1u);
  EXPECT_EQ(w.embed.copy_budget, 100u);
}

TEST(DocxEmbed, DiagramDataTakesTheNewIds) {
  Document doc = carried();
  // The relationships get new ids in list order, so rIdC becomes rId1 and rIdD becomes rId2,
  // although the markup names rIdD first.
  const auto b = bundle(
      "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds r:dm=\"rIdD\" "
      "r:cs=\"rIdC\"/></a:graphicData></a:graphic>",
      {Rel{"rIdC", std::string(kChartType), "word/charts/chart2.xml", false},
       Rel{"rIdD", "diagramData", "word/diagrams/data1.xml", false}});
  auto g = std::make_shared<Graphic>();
  g->embedded = b;
  g->diagram = true;
  GraphicFrame f;
  f.graphic = g;
  // This replaces the manifest made by carried(), so that chart2.xml is declared and the workbook
  // is not.
  doc.raw_parts[std::string(kEmbeddedPartsKey)] = bytes(
      "P\tword/charts/chart2.xml\tct\n"
      "P\tword/diagrams/data1.xml\tapplication/vnd.openxmlformats-officedocument.drawingml.diagramData+xml\n");
  doc.body = {ParaBuilder().obj(f).block()};
  const auto all = parts(write_ok(doc));
  // The id inside the data refers to a relationship of the document, not of the data part. It must
  // therefore take the same new number, rId2, as the markup does, or the diagram would lose its
  // drawing.
  EXPECT_EQ(all.at("word/diagrams/data1.xml"),
            "<dgm:dataModel><dsp:dataModelExt relId=\"rId2\" x=\"relId=\\\"rIdC\"/><a relId=\"other\"/></dgm:dataModel>");
  EXPECT_NE(all.at("word/document.xml").find("name=\"Diagram 1\""), std::string::npos);
  EXPECT_NE(all.at("word/document.xml").find("<dgm:relIds r:dm=\"rId2\" r:cs=\"rId1\"/>"), std::string::npos);
  // A value without a closing quote is left alone, even though its id is in the map.
  EXPECT_EQ(wr::patch_rel_ids("relId=\"a\" relId=\"b", {{"a", "A"}, {"b", "B"}}), "relId=\"A\" relId=\"B");
}

TEST(DocxEmbed, PictureMarkupTakesTheModelsSizeRotationAndIds) {
  Document doc;
  // The markup brings sizes, a rotation, a flip and an id that all disagree with the model. The
  // model's values replace them: flipV is gone because only flip_h is set, the id 77 becomes 1,
  // and an effectExtent for the turned box is added.
  const auto b = bundle(
      "<w:drawing><wp:inline><wp:extent cx=\"1\" cy=\"2\"/><wp:docPr id=\"77\" name=\"x\"/><a:graphic><a:graphicData>"
      "<a:xfrm rot=\"60000\" flipV=\"1\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"5\" cy=\"6\"/></a:xfrm>"
      "<v:shape style=\"position:absolute;width:10pt;z-index:5;top:3pt; ;Rotation:40\"/></a:graphicData></a:graphic>"
      "</wp:inline></w:drawing>",
      {});
  Picture p;
  p.embedded = b;
  p.width = 100;
  p.height = 50;
  p.float_.rotation = 90;
  p.float_.flip_h = true;
  p.float_.h_offset = 12.5f;
  p.float_.v_offset = 0.004f;
  ParaBuilder para;
  para.obj(p).obj(Shape{});
  doc.body = {para.block()};
  const std::string body = parts(write_ok(doc)).at("word/document.xml");
  EXPECT_NE(body.find("<w:r><w:drawing><wp:inline><wp:extent cx=\"1270000\" cy=\"635000\"/>"
                      "<wp:effectExtent l=\"-317500\" t=\"317500\" r=\"-317500\" b=\"317500\"/><wp:docPr id=\"1\" name=\"x\"/>"),
            std::string::npos)
      << body;
  EXPECT_NE(body.find("<a:xfrm rot=\"5400000\" flipH=\"1\"><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"635000\"/>"),
            std::string::npos);
  // Position and z-index are kept; the old width, top and rotation are removed whatever their
  // case, and so is the empty item. The model's values follow at the end, where an offset of 0.004
  // pt rounds to 0.
  EXPECT_NE(body.find("<v:shape style=\"position:absolute;z-index:5;margin-left:12.5pt;margin-top:0pt;width:100pt;"
                      "height:50pt;rotation:90;flip:x\"/>"),
            std::string::npos);
  // The markup's drawing took id 1; the shape after it takes 2.
  EXPECT_NE(body.find("<wp:docPr id=\"2\" name=\"Shape 2\""), std::string::npos);

  Float plain;
  // Without a turn or flip no such items are added. Margins are written only for an absolute
  // position: the next style has none, so it keeps its own top and gets just width and height,
  // where -1 becomes 0.
  EXPECT_EQ(wr::vml_style_with("position:absolute;width:10pt;z-index:5", plain, 100, 50),
            "position:absolute;z-index:5;margin-left:0pt;margin-top:0pt;width:100pt;height:50pt");
  EXPECT_EQ(wr::vml_style_with("top:1pt;WIDTH : 3pt;", plain, -1, 72), "top:1pt;width:0pt;height:72pt");
  // Numbers are written without needless zeros and held to 14400 pt either way.
  EXPECT_EQ(wr::pt(72) + " " + wr::pt(12.5f) + " " + wr::pt(0.004f) + " " + wr::pt(-1e9f), "72 12.5 0 -14400");
}

TEST(DocxEmbed, BudgetsAndBrokenMarkup) {
  Document doc;
  wr::Writer w(doc);
  wr::PartRels rels;
  Warnings warn;
  // The first text is not valid UTF-8, as the byte C3 must be followed by a continuation byte, and
  // the second has two root elements. Both are refused without a warning.
  const std::string broken = "<w:r>\xC3(</w:r>", two = "<w:r/><w:r/>";
  EXPECT_FALSE(w.embedded_xml(EmbeddedBundle{broken, {}}, rels, {}).has_value());
  EXPECT_FALSE(w.embedded_xml(EmbeddedBundle{two, {}}, rels, {}).has_value());
  EXPECT_TRUE(warn.seen.empty());
  // Markup that is left out still counts against the budget.
  EXPECT_EQ(w.embed.markup_budget, wr::EmbedWriter::kMarkupBudget - broken.size() - two.size());

  // The 23 bytes of the run don't fit into 10, so it is refused with a warning. It takes nothing
  // from the budget, so the 8 bytes of the tab still fit afterwards.
  w.embed.markup_budget = 10;
  EXPECT_FALSE(w.embedded_xml(EmbeddedBundle{"<w:r><w:t>x</w:t></w:r>", {}}, rels, {}).has_value());
  EXPECT_EQ(w.embedded_xml(EmbeddedBundle{"<w:tab/>", {}}, rels, {}), "<w:tab/>");
  EXPECT_EQ(warn.seen, (std::vector<std::string>{warning("docx: too much embedded-object markup; the rest is left out")}));
}

}  // namespace

}  // namespace vuzudizuv_docx_embed_test
