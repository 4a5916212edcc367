// Saves through the router that keep every word: a footnote typed right after an equation keeps its
// reference and its number (in the package and in the PDF of the saved file), and text typed at the
// start of a bulleted paragraph, where the session's text begins with the label, is neither lost
// nor turned into label text. Every saved package goes through xmllint, python3-docx and
// LibreOffice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "docx/package.hpp"
#include "docx_readers.hpp"
#include "router_app.hpp"

namespace router_keep_words_test {

namespace {

namespace h = zaza_vezuzo::httpd;
using router_app::App;
using router_app::Bytes;
using nlohmann::json;
namespace fs = std::filesystem;

// A document written by python3-docx at test time with the given body statements (`d` is the
// document).
Bytes python_docx(const std::string& statements, const fs::path& dir, const std::string& name) {
  const fs::path f = dir / name;
  zaza_test::run("/usr/bin/python3 -c \"import docx,sys\nd=docx.Document()\n" + statements + "\nd.save(sys.argv[1])\" '" +
                 f.string() + "' 2>&1");
  return router_app::read_file(f.string());
}

std::string text_of(const h::Resp& r) { return std::string(r.body_text()); }

Bytes save(App& app, const std::string& ops) {
  const h::Resp r = app.call("POST", "/save", "", "{\"ops\":" + ops + "}", "application/json");
  EXPECT_EQ(r.status, 200) << r.body_text();
  return r.status == 200 ? r.body : Bytes{};
}

std::string pdf_text(const Bytes& pdf, const fs::path& dir) {
  const fs::path p = dir / "export.pdf";
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  return zaza_test::run("pdftotext -enc UTF-8 '" + p.string() + "' - 2>&1");
}

}  // namespace

// The editor types an equation, then a footnote reference right after it. The note mark may carry
// the equation's flag (the page's model gives typed text the formatting before it): either way it is
// saved as a footnote reference, and the PDF of the saved file numbers the note 1.
TEST(KeepWords, FootnoteAfterAnEquationKeepsItsReferenceAndNumber) {
  zaza_test::ScratchDir dir("save76-note");
  const Bytes doc = python_docx("d.add_paragraph('Phương trình: ')\nd.add_paragraph('Đoạn sau.')", dir.path, "eq.docx");
  ASSERT_FALSE(doc.empty());
  const std::string lead = "Phương trình: ";
  const std::string at = std::to_string(lead.size()), after = std::to_string(lead.size() + 3);
  std::vector<Bytes> saved;
  for (const std::string math_len : {"3", "6"}) {
    SCOPED_TRACE("math over " + math_len + " bytes");
    App app;
    ASSERT_EQ(app.upload("eq.docx", doc).status, 200);
    const std::string ops = "[[\"ins\",0," + at + ",\"x^2\"],[\"ins\",0," + after + ",\"\\ue000\"],[\"fmt\",0," + at + ",\"" +
                            math_len + ",math,1\"],[\"fmt\",0," + at + ",\"3,i,1\"],[\"fmt\",0," + after +
                            ",\"3,note,45968\"],[\"notedef\",0,0,\"45968|Chú thích sau phương trình\"]]";
    ASSERT_EQ(app.edit(ops).status, 200);
    const Bytes out = save(app, ops);
    const std::string xml = dadedi_zod::docx::zip_entry(out, "word/document.xml").value_or("");
    EXPECT_NE(xml.find("<w:footnoteReference w:id=\"45968\"/>"), std::string::npos) << xml;
    EXPECT_EQ(xml.find("<m:t xml:space=\"preserve\">\xEE\x80\x80"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<m:t xml:space=\"preserve\">x^2</m:t>"), std::string::npos) << xml;
    EXPECT_NE(dadedi_zod::docx::zip_entry(out, "word/footnotes.xml").value_or("").find("Chú thích sau phương trình"),
              std::string::npos);

    // The saved file opened again and exported: the note is number 1, on the page and at its foot.
    App again;
    ASSERT_EQ(again.upload("eq.docx", out).status, 200);
    const h::Resp pdf = again.call("POST", "/pdf", "", "{\"ops\":[]}", "application/json");
    ASSERT_EQ(pdf.status, 200) << pdf.body_text();
    std::string text = pdf_text(pdf.body, dir.path);
    std::erase_if(text, [](char c) { return c == ' ' || c == '\n' || c == '\f'; });
    EXPECT_EQ(text.find("45968"), std::string::npos) << text;
    EXPECT_NE(text.find("x^21Đoạnsau."), std::string::npos) << text;
    EXPECT_NE(text.find("1Chúthíchsauphươngtrình"), std::string::npos) << text;
    saved.push_back(out);
  }
  for (const auto& seen : zaza_test::read_docx_back(saved, dir.path / "readers")) {
    EXPECT_EQ(seen.xmllint, "");
    EXPECT_NE(seen.python.find("Normal|Phương trình: "), std::string::npos) << seen.python;
    EXPECT_NE(seen.office.find("Chú thích sau phương trình"), std::string::npos) << seen.office;
    EXPECT_EQ(seen.office.find("45968"), std::string::npos) << seen.office;
  }
}

// A python3-docx "List Bullet" paragraph: the session's text starts with the label "•\t", and the
// route takes offsets in it. Text typed before, inside or right after the label goes before the
// paragraph's own text; a deleted label takes no text of the paragraph with it.
TEST(KeepWords, TypingAtTheStartOfABulletedParagraphLosesNothing) {
  zaza_test::ScratchDir dir("save76-list");
  const Bytes doc = python_docx("d.add_paragraph('Mục danh sách một', style='List Bullet')", dir.path, "list.docx");
  ASSERT_FALSE(doc.empty());
  struct Case {
    const char* ops;
    const char* text;  // as python3-docx reads the saved paragraph
  };
  const Case cases[] = {
      {R"([["ins",0,0,"«SỬA»"]])", "«SỬA»Mục danh sách một"},
      {R"([["ins",0,3,"«SỬA»"]])", "«SỬA»Mục danh sách một"},
      {R"([["ins",0,4,"«SỬA»"]])", "«SỬA»Mục danh sách một"},
      {R"([["ins",0,0,"A"],["ins",0,2,"B"],["ins",0,4,"C"]])", "ACBMục danh sách một"},
      {R"([["del",0,0,"4"],["numpr",0,0,"unset"]])", "Mục danh sách một"},
  };
  std::vector<Bytes> saved;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ops);
    App app;
    const h::Resp r = app.upload("list.docx", doc);
    ASSERT_EQ(r.status, 200);
    ASSERT_NE(text_of(r).find(json("•\tMục danh sách một").dump()), std::string::npos) << text_of(r).substr(0, 400);
    ASSERT_EQ(app.edit(c.ops).status, 200);
    const Bytes out = save(app, c.ops);
    const std::string xml = dadedi_zod::docx::zip_entry(out, "word/document.xml").value_or("");
    EXPECT_EQ(xml.find("•"), std::string::npos) << "the label became text\n" << xml;
    saved.push_back(out);
  }
  const auto seen = zaza_test::read_docx_back(saved, dir.path / "readers");
  for (std::size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].ops);
    EXPECT_EQ(seen[i].xmllint, "");
    EXPECT_EQ(seen[i].python, std::string("List Bullet|") + cases[i].text + "\n");
    EXPECT_NE(seen[i].office.find(cases[i].text), std::string::npos) << seen[i].office;
  }
}

}  // namespace router_keep_words_test
