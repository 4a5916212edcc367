// Hostile input for the readers of this module: every prefix and many byte flips of real parts,
// hostile numbers and damaged packages must end in a partial result, never a crash or a hang.
#include <gtest/gtest.h>

#include "docx/numbering.hpp"
#include "docx/para.hpp"
#include "docx/styles.hpp"
#include "docx_fixtures.hpp"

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
  EXPECT_LE(a->text.size(), 4000u);
  EXPECT_TRUE(a->text.ends_with("1"));  // %9 of a level that has no counter yet shows 1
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
