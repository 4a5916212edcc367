// Saves that keep every word: a new document carries the styles its paragraphs name, a table of
// contents has styles of its own, tracked changes keep ids of their own across saves, and the runs
// an edit did not touch keep their text and their XML. Every saved package goes through xmllint,
// python3-docx and LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "docx/loader.hpp"
#include "docx/package.hpp"
#include "docx_readers.hpp"
#include "save_util.hpp"

using namespace save_test;
using zaza_test::read_docx_back;

namespace {

// The w:id values of one kind of element in a part.
std::vector<std::string> ids_of(const std::string& xml, const std::string& tag) {
  std::vector<std::string> out;
  for (std::size_t at = xml.find("<" + tag + " "); at != std::string::npos; at = xml.find("<" + tag + " ", at + 1)) {
    const std::size_t gt = xml.find('>', at);
    const std::size_t id = xml.find(" w:id=\"", at);
    if (id == std::string::npos || id > gt) continue;
    out.push_back(xml.substr(id + 7, xml.find('"', id + 7) - (id + 7)));
  }
  return out;
}

std::size_t count(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

// A document as the page's new-document road makes it (no styles part): headings and a table of
// contents written where a heading stood. Every style a saved paragraph names is defined, the
// table's lines are no headings, and the readers take the headings for headings.
TEST(SaveKeeps, NewDocumentCarriesTheStylesItsParagraphsName) {
  const Bytes blank = docx_with_body(
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>Chương 1</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>Văn bản.</w:t></w:r></w:p><w:sectPr/>");
  // The table of contents as the editor writes it at the heading: an empty paragraph split off at
  // its start, one line a paragraph, each with its style; then a second heading level.
  auto out = save_ops(blank, R"([["splitp",0,0,"0"],["ins",0,0,"MỤC LỤC"],["splitp",0,11,"0"],["ins",1,0,"Chương 1\t1"],
      ["splitp",3,11,"0"],["ins",4,0,"Mục 1.1"],
      ["pstyle",0,0,"TOCHeading"],["pstyle",1,0,"TOC1"],["pstyle",4,0,"Heading2"],["fmt",4,0,"9,b,1"]])");
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string styles = part(*out, "word/styles.xml");
  for (const char* id : {"Normal", "Heading1", "Heading2", "TOCHeading", "TOC1"}) {
    EXPECT_NE(styles.find(std::string("w:styleId=\"") + id + "\""), std::string::npos) << id << "\n" << styles;
  }
  EXPECT_NE(part(*out, "[Content_Types].xml").find("/word/styles.xml"), std::string::npos);
  EXPECT_NE(part(*out, "word/_rels/document.xml.rels").find("Target=\"styles.xml\""), std::string::npos);
  // The table's lines carry no outline level of the heading they were split from.
  const std::string xml = part(*out, "word/document.xml");
  EXPECT_EQ(count(xml, "<w:outlineLvl"), 1u) << xml;  // Heading2's, written with its style

  zaza_test::ScratchDir dir("save76-styles");
  const auto seen = read_docx_back({*out}, dir.path);
  EXPECT_EQ(seen[0].xmllint, "");
  EXPECT_EQ(seen[0].python, "TOC Heading|MỤC LỤC\ntoc 1|Chương 1\t1\nHeading 1|Chương 1\nNormal|Văn bản.\nHeading 2|Mục 1.1\n")
      << seen[0].python;
  for (const char* text : {"MỤC LỤC", "Chương 1", "Văn bản.", "Mục 1.1"}) EXPECT_NE(seen[0].office.find(text), std::string::npos) << text;
}

// A package whose styles part defines what the paragraphs name keeps that part byte for byte.
TEST(SaveKeeps, DefinedStylesLeaveTheStylesPartAlone) {
  const std::string defined =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:style w:type=\"paragraph\" "
      "w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/></w:style></w:styles>";
  const Bytes doc = docx_with_body("<w:p><w:r><w:t>Một</w:t></w:r></w:p>", {{"word/styles.xml", defined}});
  auto out = save_ops(doc, R"([["pstyle",0,0,"Heading1"],["pstyle",0,0,"MyOwnStyle"]])");
  ASSERT_TRUE(out.ok()) << out.error();
  EXPECT_EQ(changed(doc, *out), std::set<std::string>{"word/document.xml"});
  auto again = save_ops(doc, R"([["pstyle",0,0,"Heading3"]])");
  ASSERT_TRUE(again.ok()) << again.error();
  const std::string styles = part(*again, "word/styles.xml");
  EXPECT_NE(styles.find("w:styleId=\"Heading3\""), std::string::npos);
  EXPECT_EQ(count(styles, "w:styleId=\"Heading1\""), 1u);
}

// Tracked insertions of one save, of a second save of its result and of the file itself: every
// revision id of the document part is used once.
TEST(SaveKeeps, TrackedChangeIdsStayUniqueAcrossSaves) {
  const Bytes doc = docx_with_body(
      "<w:p><w:r><w:t>Đoạn một.</w:t></w:r></w:p>"
      "<w:p><w:ins w:id=\"970000\" w:author=\"Cũ\"><w:r><w:t>Đã có.</w:t></w:r></w:ins></w:p>"
      "<w:p><w:r><w:t>Đoạn ba.</w:t></w:r></w:p>");
  auto first = save_ops(doc, R"([["ins",0,0,"Thêm "],["ins",2,0,"Nữa "],["fmt",0,0,"5,rev,i|Tác giả|2026-01-02T03:04:05Z"],
      ["fmt",2,0,"6,rev,i|Tác giả|2026-01-02T03:04:05Z"]])");
  ASSERT_TRUE(first.ok()) << first.error();
  auto second = save_ops(*first, R"([["ins",0,0,"Lần hai "],["fmt",0,0,"10,rev,i|Tác giả|2026-01-03T03:04:05Z"]])");
  ASSERT_TRUE(second.ok()) << second.error();
  for (const Bytes* saved : {&*first, &*second}) {
    const std::string xml = part(*saved, "word/document.xml");
    std::vector<std::string> ids = ids_of(xml, "w:ins");
    for (const std::string& d : ids_of(xml, "w:del")) ids.push_back(d);
    std::map<std::string, int> seen;
    for (const std::string& id : ids) EXPECT_EQ(++seen[id], 1) << "w:id " << id << " twice\n" << xml;
  }
  EXPECT_EQ(ids_of(part(*second, "word/document.xml"), "w:ins").size(), 4u);
  zaza_test::ScratchDir dir("save76-revs");
  const auto seen = read_docx_back({*second}, dir.path);
  EXPECT_EQ(seen[0].xmllint, "");
  EXPECT_EQ(seen[0].python.find("Traceback"), std::string::npos) << seen[0].python;
  EXPECT_NE(seen[0].office.find("Lần hai Thêm Đoạn một."), std::string::npos) << seen[0].office;
  EXPECT_NE(seen[0].office.find("Đã có."), std::string::npos) << seen[0].office;
}

// Pretty-printed text elements: the runs an edit did not touch are written back as they were (the
// paragraph's other runs, pandoc's own reference document), and edge white space of a text element
// without xml:space="preserve" is no text, as Word and LibreOffice read it.
TEST(SaveKeeps, UntouchedRunsKeepTheirText) {
  const Bytes doc = docx_with_body(
      "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>\n      Tiêu đề\n    </w:t></w:r><w:r><w:t xml:space=\"preserve\"> phụ</w:t></w:r>"
      "<w:r><w:t>\n  cuối\n</w:t></w:r></w:p>");
  auto out = save_ops(doc, R"([["ins",0,17," chính"]])");  // after "Tiêu đề phụ"
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string xml = part(*out, "word/document.xml");
  EXPECT_NE(xml.find("<w:r><w:rPr><w:b/></w:rPr><w:t>\n      Tiêu đề\n    </w:t></w:r>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<w:r><w:t>\n  cuối\n</w:t></w:r>"), std::string::npos) << xml;

  // pandoc's reference document: a word typed into a paragraph leaves every other run and part as it was.
  zaza_test::ScratchDir dir("save76-ws");
  const std::string ref = (dir.path / "reference.docx").string();
  zaza_test::run("pandoc --print-default-data-file reference.docx > '" + ref + "' 2>/dev/null");
  const Bytes pandoc = read_file(ref);
  ASSERT_FALSE(pandoc.empty()) << "pandoc wrote no reference document";
  auto edited = save_ops(pandoc, R"([["ins",0,0,"Zaza "],["ins",6,0,"Sửa "]])");
  ASSERT_TRUE(edited.ok()) << edited.error();
  EXPECT_EQ(changed(pandoc, *edited), std::set<std::string>{"word/document.xml"});

  const auto seen = read_docx_back({doc, *out, pandoc, *edited}, dir.path);
  for (const auto& s : seen) EXPECT_EQ(s.xmllint, "");
  // python3-docx reads the text elements as written: the untouched runs give what they gave.
  EXPECT_EQ(seen[1].python, "Normal|\n      Tiêu đề\n     phụ chính\n  cuối\n\n") << seen[1].python;
  // Line by line, the pandoc paragraphs but the two edited ones read the same.
  auto lines = [](const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < s.size();) {
      const std::size_t lf = s.find('\n', at);
      out.push_back(s.substr(at, lf - at));
      if (lf == std::string::npos) break;
      at = lf + 1;
    }
    return out;
  };
  EXPECT_EQ(seen[3].python.size(), seen[2].python.size() + std::string("Zaza Sửa ").size());
  EXPECT_NE(seen[3].python.find("Zaza "), std::string::npos);
  EXPECT_EQ(lines(seen[2].office).size(), lines(seen[3].office).size());
  // LibreOffice drops the edge white space of the untouched elements, as the editor showed them.
  EXPECT_NE(seen[1].office.find("Tiêu đề phụ chínhcuối"), std::string::npos) << seen[1].office;
}
