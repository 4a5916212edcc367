// Hostile input for the readers of this module: every prefix and many byte flips of real parts,
// hostile numbers and damaged packages must end in a partial result, never a crash or a hang.
#include <gtest/gtest.h>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docx/numbering.hpp"
#include "docx/para.hpp"
#include "docx/styles.hpp"
#include "docx_fixtures.hpp"
#include "layout/limits.hpp"

namespace docx_hostile_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// Every prefix (at a stride that keeps the test fast) and a spread of single-byte damages.
std::vector<std::string> damaged(const std::string& xml) {
  std::vector<std::string> out;
  const std::size_t stride = std::max<std::size_t>(1, xml.size() / 400);
  for (std::size_t n = 0; n < xml.size(); n += stride) out.push_back(xml.substr(0, n));
  const char junk[] = {'<', '>', '"', '&', '/', '\0', '\xFF'};
  for (std::size_t i = 0, k = 0; i < xml.size(); i += stride * 3, ++k) {
    std::string s = xml;
    s[i] = junk[k % sizeof junk];
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

TEST(Hostile, DamagedPartsGivePartialResults) {
  const Bytes& ref = docx_test::pandoc_reference();
  REQUIRE_PACKAGE(ref);
  const std::string styles = zip_entry(ref, "word/styles.xml").value_or("");
  const std::string doc = zip_entry(ref, "word/document.xml").value_or("");
  const std::string numbering = zip_entry(ref, "word/numbering.xml").value_or("");
  ASSERT_FALSE(styles.empty() || doc.empty() || numbering.empty());
  const Theme theme = parse_theme(ref);
  const std::size_t full_styles = parse_styles(styles, theme).table.size();
  const std::size_t full_paras = scan_para_spans(doc).size();

  for (const std::string& s : damaged(styles)) {
    Styles st = parse_styles(s, theme);
    EXPECT_LE(st.table.size(), full_styles);
    DocDefaults d = doc_defaults(s, theme);
    EXPECT_GE(d.size_px, 12.5f);
    EXPECT_LE(d.size_px, 625.0f);
    (void)st.resolve(std::string("Heading1"), d);
  }
  for (const std::string& s : damaged(doc)) {
    for (const Span& sp : scan_para_spans(s)) {
      EXPECT_LE(sp.start, sp.end);
      EXPECT_LE(sp.end, s.size());
    }
    EXPECT_LE(scan_para_spans(s.substr(0, s.size() / 2)).size(), full_paras);
    for (const TblXml& t : scan_table_spans(s)) EXPECT_LE(t.end, s.size());
  }
  for (const std::string& s : damaged(numbering)) {
    Numbering n = parse_numbering(docx_test::with_parts(ref, {{"word/numbering.xml", s}}));
    for (const auto& [id, lv] : n.defs) EXPECT_EQ(lv.size(), kListLevels) << id;
  }
}

TEST(Hostile, HugeAndOddNumbers) {
  const std::string xml =
      "<w:styles><w:style w:type=\"paragraph\" w:styleId=\"S\"><w:name w:val=\"S\"/>"
      "<w:pPr><w:spacing w:before=\"1e39\" w:after=\"-1e400\" w:line=\"nan\" w:lineRule=\"auto\"/>"
      "<w:ind w:left=\"inf\" w:hanging=\"99999999999999999999\"/><w:tab w:pos=\"1e39\"/></w:pPr>"
      "<w:rPr><w:sz w:val=\"-5\"/><w:kern w:val=\"-1\"/></w:rPr></w:style></w:styles>";
  Styles s = parse_styles(xml, Theme{});
  const StyleDef& d = s.table.at("S");
  EXPECT_FALSE(d.before_px.has_value());  // beyond float range: not a number we keep
  EXPECT_FALSE(d.after_px.has_value());
  EXPECT_FALSE(d.line.has_value());
  EXPECT_FALSE(d.left_px.has_value());
  EXPECT_TRUE(d.tabs.empty());
  EXPECT_FLOAT_EQ(d.size_px.value_or(0), 12.5f);
  EXPECT_FALSE(d.kern.value_or(true));

  const std::string num =
      "<w:numbering><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"4294967295\"/>"
      "<w:numFmt w:val=\"upperLetter\"/><w:lvlText w:val=\"%1%1%1%9\"/></w:lvl>"
      "<w:lvl w:ilvl=\"12\"><w:start w:val=\"3\"/></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num></w:numbering>";
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  Numbering n = parse_numbering(docx_test::with_parts(tmpl, {{"word/numbering.xml", num}}));
  auto a = n.next_label("1", 0);
  auto b = n.next_label("1", 0);  // the counter saturates instead of overflowing
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->text, b->text);
  // Each %1 is a thousand letters: the label stops at its cap (where %9 of a level with no counter
  // yet showing 1 is tested apart, in docx_limits_test).
  EXPECT_EQ(a->text.size(), limits::kMaxLabelBytes);
}

TEST(Hostile, DamagedPackages) {
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  for (std::size_t n : {std::size_t{0}, std::size_t{4}, std::size_t{30}, tmpl.size() / 2, tmpl.size() - 1}) {
    const Bytes cut(tmpl.begin(), tmpl.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(zip_entry(cut, "word/document.xml").has_value() && n < tmpl.size() / 2);
    EXPECT_FALSE(replace_zip_parts(cut, {}).ok() && n < 22);
    (void)parse_theme(cut);
    (void)parse_numbering(cut);
    (void)parse_rels_part(cut, "word/_rels/document.xml.rels");
  }
  Bytes flipped = tmpl;
  for (std::size_t i = 0; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;
  (void)zip_entry(flipped, "word/document.xml");
  (void)replace_zip_parts(flipped, {});
}

TEST(Hostile, DocumentLoaderOnDamagedInput) {
  const Bytes& ref = docx_test::pandoc_reference();
  REQUIRE_PACKAGE(ref);
  // Not a package at all, and a package without its main document: defaults, never a failure.
  for (const Bytes& junk : {Bytes{}, Bytes{'P', 'K', 3, 4}, Bytes(1000, 0xFF)}) {
    const LoadedDoc d = load_doc(junk, 1);
    EXPECT_TRUE(d.doc_xml.empty());
    EXPECT_EQ(d.geom.page_w, 2550u);
    EXPECT_TRUE(d.body.empty());
  }
  const LoadedDoc no_doc = load_doc(docx_test::with_parts(ref, {{"word/document.xml", "\xFF\xFE not utf-8"}}), 1);
  EXPECT_TRUE(no_doc.doc_xml.empty());
  EXPECT_FALSE(no_doc.body.empty());  // the notes of the notes part are still there

  // Every prefix and byte damage of the main document, the styles and the notes.
  const std::string doc = zip_entry(ref, "word/document.xml").value_or("");
  const std::string styles = zip_entry(ref, "word/styles.xml").value_or("");
  const std::string notes = zip_entry(ref, "word/footnotes.xml").value_or("");
  ASSERT_FALSE(doc.empty() || styles.empty() || notes.empty());
  const std::size_t full = load_doc(ref, 1).body.size();
  // A whole load per variant: every third one keeps the suite quick under the sanitizers.
  auto every_third = [](std::vector<std::string> v) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < v.size(); i += 3) out.push_back(std::move(v[i]));
    return out;
  };
  for (const std::string& s : every_third(damaged(doc))) {
    const LoadedDoc d = load_doc(docx_test::with_parts(ref, {{"word/document.xml", s}}), 1);
    EXPECT_LE(d.body.size(), full + 8);
    EXPECT_EQ(d.para_spans.size(), body_paragraphs(d.body).size());
    for (std::uint32_t i : d.para_spans) EXPECT_TRUE(i == kNoSpan || i < d.span_count);
  }
  for (const std::string& s : every_third(damaged(styles))) (void)load_doc(docx_test::with_parts(ref, {{"word/styles.xml", s}}), 1);
  for (const std::string& s : every_third(damaged(notes))) (void)load_doc(docx_test::with_parts(ref, {{"word/footnotes.xml", s}}), 1);

  // Damaged package bytes.
  Bytes flipped = ref;
  for (std::size_t i = 0; i < flipped.size(); i += 61) flipped[i] ^= 0xA5;
  (void)load_doc(flipped, 1);
  for (std::size_t n = 0; n < ref.size(); n += ref.size() / 23 + 1) {
    (void)load_doc(Bytes(ref.begin(), ref.begin() + static_cast<std::ptrdiff_t>(n)), 1);
  }
}

TEST(Hostile, BodyReaderOnHostileStories) {
  const DocDefaults d = doc_defaults("", Theme{});
  const Styles s = parse_styles("", Theme{});
  // Deep nesting of tables, paragraphs inside paragraphs, stray ends, absurd numbers.
  std::string deep;
  for (int i = 0; i < 5000; ++i) deep += "<w:tbl><w:tr><w:tc>";
  deep += "<w:p><w:r><w:t>x</w:t></w:r></w:p>";
  for (int i = 0; i < 5000; ++i) deep += "</w:tc></w:tr></w:tbl>";
  auto blocks = parse_blocks_mode(deep, d, s, Theme{}, 1, std::nullopt);
  ASSERT_EQ(blocks.size(), 1u);
  // Nesting stops at 64 tables: what lies deeper is left out, and the rest is kept.
  std::size_t depth = 0;
  for (const Block* b = &blocks[0]; b && b->get<Table>(); ++depth) {
    const auto& rows = b->get<Table>()->rows;
    b = rows.empty() || rows[0].empty() || rows[0][0].blocks.empty() ? nullptr : &rows[0][0].blocks[0];
  }
  EXPECT_EQ(depth, 64u);
  deep = "<w:p><w:r><w:t>before</w:t></w:r></w:p>";
  for (int i = 0; i < 200000; ++i) deep += "<w:tbl><w:tr><w:tc>";
  for (int i = 0; i < 200000; ++i) deep += "</w:tc></w:tr></w:tbl>";
  deep += "<w:p><w:r><w:t>after</w:t></w:r></w:p>";
  EXPECT_EQ(count_chars(parse_blocks_mode(deep, d, s, Theme{}, 1, std::nullopt)), 11u);
  const std::vector<std::string> stories = {
      "<w:p><w:p><w:r><w:t>a</w:t></w:r></w:p></w:p>",
      "</w:tbl></w:tc></w:tr></w:p><w:p/>",
      "<w:tbl><w:tc><w:p><w:r><w:t>cell without row</w:t></w:r></w:p></w:tc></w:tbl>",
      "<w:p><w:pPr><w:sectPr><w:cols w:num=\"0\" w:space=\"1e39\"/></w:sectPr></w:pPr></w:p>",
      "<w:p><w:pPr><w:sectPr><w:cols w:num=\"99999\"><w:col w:w=\"nan\"/></w:cols></w:sectPr></w:pPr></w:p>",
      "<w:p><w:pPr><w:ind w:leftChars=\"1e38\" w:firstLineChars=\"-1e38\"/><w:spacing w:line=\"1e39\"/></w:pPr></w:p>",
      "<w:p><w:r><w:footnoteReference w:id=\"9223372036854775807\"/><w:endnoteReference w:id=\"9223372036854775807\"/></w:r></w:p>",
      "<w:p><m:oMath><m:r><m:t>a</m:t></m:oMath></w:p>",
      "<w:p><w:r><w:fldChar w:fldCharType=\"separate\"/><w:t>x</w:t></w:r></w:p><w:p><w:r><w:t>y</w:t></w:r></w:p>",
  };
  for (const std::string& story : stories) {
    for (std::uint32_t mode : {0u, 1u}) {
      for (const Block& b : parse_blocks_mode(story, d, s, Theme{}, mode, std::nullopt)) {
        if (const Columns* c = b.get<Columns>()) {
          EXPECT_GE(c->count, 1) << story;
        }
      }
    }
  }
}

}  // namespace docx_hostile_test
