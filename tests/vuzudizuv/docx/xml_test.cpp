// The XML layer: escaping, the writer's element forms, the lenient parser and the check that
// decides whether stored markup may be copied verbatim.
#include <gtest/gtest.h>

#include "vuzudizuv/docx/xml.hpp"

namespace vuzudizuv_docx_xml_test {

namespace {

using namespace vuzudizuv_docx;
using namespace vuzudizuv_docx::xml;

std::string to_xml(const El& el) {
  std::string out;
  el.to_xml(out);
  return out;
}

TEST(DocxXml, EscapeKeepsOnlyWhatXmlCanHold) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"a<b>&\"'", "a&lt;b&gt;&amp;&quot;&apos;"},
      {"\t\n\r", "&#9;&#10;&#13;"},
      {"x\x0c\x01y", "xy"},                   // form feed and other controls are dropped
      {"\xEF\xBF\xBF|\xEF\xBF\xBE", "|"},     // U+FFFF, U+FFFE
      {"\xF0\x9F\x98\x80 \xE1\xBA\xA1", "\xF0\x9F\x98\x80 \xE1\xBA\xA1"},  // U+1F600, ạ
      {"\xC3", "\xEF\xBF\xBD"},               // a broken sequence becomes U+FFFD, never raw bytes
  };
  for (const auto& c : cases) EXPECT_EQ(esc(c.in), c.out) << c.in;
}

TEST(DocxXml, WriterElementForms) {
  W w;
  w.leaf("dc:title", {}, "");
  w.val("w:b", "0");
  w.open("w:t", {{"xml:space", "preserve"}, {"x", ""}});
  w.close("w:t");
  w.empty("w:x", {{"a", "<\"\t"}});
  EXPECT_EQ(w.out, "<dc:title></dc:title><w:b w:val=\"0\"/><w:t xml:space=\"preserve\" x=\"\"></w:t><w:x a=\"&lt;&quot;&#9;\"/>");
}

TEST(DocxXml, ParseIsLenientAndReadsNothingAfterTheRoot) {
  const std::string wml = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  const struct {
    std::string in, out;
  } cases[] = {
      {"<a><b>x</c>y</a>", "<a><b>x</b>y</a>"},  // any end tag closes the innermost element
      {"<a><b>text", "<a><b>text</b></a>"},      // elements open at the end are closed
      {"<a/>garbage <<<", "<a/>"},
      {"<x:p xmlns:x=\"http://purl.oclc.org/ooxml/wordprocessingml/main\"/>", "<w:p/>"},  // Strict name
      {"<p xmlns=\"" + wml + "\"><r/></p>", "<w:p><w:r/></w:p>"},  // default namespace takes the table's prefix
      {"<a xmlns:q=\"urn:q\"><q:b/>t<c q:z=\"1\" y=\"2\"/></a>", "<a>t<c y=\"2\"/></a>"},  // unknown namespace left out
      {"<a> &nbsp;&#65;<![CDATA[<x>]]></a>", "<a> A&lt;x&gt;</a>"},
      {"<w:t xmlns:w=\"" + wml + "\" xml:space=\"preserve\">a\nb</w:t>", "<w:t xml:space=\"preserve\">a&#10;b</w:t>"},
      {"<a v=\"x&#10;y\tz\"/>", "<a v=\"x&#10;y z\"/>"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.in);
    ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text;
    EXPECT_EQ(to_xml(r.value()), c.out) << c.in;
  }
}

TEST(DocxXml, ParseErrors) {
  auto nested = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "<a>";
    return s;
  };
  const struct {
    std::string in;
    DocxError::Kind kind;
    std::string text;  // empty: any text
  } cases[] = {
      {"", DocxError::Kind::Xml, "no root element"},
      {"<?xml version=\"1.0\"?><!-- only a comment -->", DocxError::Kind::Xml, "no root element"},
      {"</a>", DocxError::Kind::Xml, ""},
      {"<a>\xC3(</a>", DocxError::Kind::Xml, ""},
      {nested(257), DocxError::Kind::XmlLimit, "XML nesting too deep"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.in);
    ASSERT_FALSE(r.ok()) << c.in;
    EXPECT_EQ(r.error().kind, c.kind) << c.in;
    if (!c.text.empty()) {
      EXPECT_EQ(r.error().text, c.text);
    }
  }
  EXPECT_TRUE(parse(nested(256)).ok()) << "256 open elements are allowed";
}

TEST(DocxXml, ParseReadsUtf16) {
  const std::u16string text = u"<a b=\"\u1EA1\">Vi\u1EC7t</a>";
  std::vector<std::uint8_t> le{0xFF, 0xFE}, be{0xFE, 0xFF};
  for (char16_t u : text) {
    le.push_back(u & 0xFF);
    le.push_back(u >> 8);
    be.push_back(u >> 8);
    be.push_back(u & 0xFF);
  }
  const std::string utf8 = to_xml(parse("<a b=\"\xE1\xBA\xA1\">Vi\xE1\xBB\x87t</a>").value());
  EXPECT_EQ(to_xml(parse(le).value()), utf8);
  EXPECT_EQ(to_xml(parse(be).value()), utf8);
}

TEST(DocxXml, WholeElementCheckRefusesMarkupThatWouldBreakThePart) {
  const std::vector<std::string_view> declared = {"w", "r"};
  const struct {
    std::string in;
    bool ok;
  } cases[] = {
      {"<w:r><w:t>x</w:t></w:r>", true},
      {"  <w:r/>\n", true},
      {"<q:r xmlns:q=\"urn:q\"><q:x/></q:r>", true},
      {"<w:r><w:t>x", false},           // unclosed: the lenient parser would close it
      {"<w:r/></w:p><w:p>", false},     // closes the paragraph around it
      {"<w:r/><w:r/>", false},          // two elements
      {"<w:r/>tail", false},
      {"<q:r/>", false},                // undeclared prefix
      {"<w:r q:x=\"1\"/>", false},
      {"<w:r><w:t>\x01</w:t></w:r>", false},
      {"<w:r><w:t>&#1;</w:t></w:r>", false},
      {"<w:r><w:t>\xC3</w:t></w:r>", false},
      {"<!-- c --><w:r/>", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_whole_element(c.in, declared), c.ok) << c.in;
}

}  // namespace

}  // namespace vuzudizuv_docx_xml_test
