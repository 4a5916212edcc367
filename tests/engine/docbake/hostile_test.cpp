// The document-level editors on hostile input: specs and texts that try to put markup or
// characters XML cannot hold into a part, and damaged or crafted packages. Every case ends in an
// error or a package, bounded in work, and text a spec smuggles in never reaches a part.
#include <gtest/gtest.h>

#include "docxedit/headers_footers.hpp"
#include "docxedit/insertions.hpp"
#include "docxedit/mail_merge.hpp"
#include "docxedit/section_props.hpp"
#include "docxedit/watermark_protection.hpp"
#include "save_util.hpp"

namespace docbake_hostile_test {

using namespace save_test;
using namespace dadedi_zod::docx;

namespace {

const std::string kDoc =
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p/><w:sectPr/></w:body></w:document>";

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Every editor once on the package; their results (or errors) are not looked at beyond not
// crashing, which the sanitizer build checks.
void run_all(const Bytes& pkg) {
  const Bytes png{1, 2, 3};
  (void)set_section_docx(pkg, "w=1;orient=landscape;cols=3;titlepg=1;pgborder=x;pnstart=2;fnstart=1;lnnum=2;valign=center;bg=00ff00");
  (void)apply_hf_spec(pkg, "footer:pagenum-nd30");
  (void)apply_hf_spec(pkg, "header-even:text:left:a\tb");
  (void)apply_hf_spec(pkg, "header:remove");
  (void)set_watermark_docx(pkg, "W");
  (void)set_watermark_docx(pkg, "");
  (void)set_protection_docx(pkg, "forms");
  (void)set_protection_docx(pkg, "none");
  (void)set_even_odd_docx(pkg, true);
  (void)set_even_odd_docx(pkg, false);
  (void)clear_personal_info(pkg);
  (void)set_main_content_type(pkg, true);
  (void)insert_table_docx(pkg, 0, 2, 2);
  (void)insert_image_docx_at(pkg, 0, 4294967295u, 4294967295u, png, "png", "", PicPos{4294967295u, -2147483647});
  (void)make_video_docx(pkg, 0, "https://x", 1, 1);
  (void)mail_merge_docx(pkg, {"", ""});
}

}  // namespace

TEST(DocbakeHostile, SpecsCannotSmuggleMarkup) {
  const std::string base = set_section_xml(kDoc, "");
  for (const std::string& spec : {std::string("w=1\"/><evil/>;pnfmt=<x/>;fnfmt=\"><y/>;lnrestart=<z/>;valign=<q/>"),
                                  std::string("\x01\x02=\x03;=;;;===;w;\xff\xfe=1"), repeat("junk;", 2u << 20),
                                  repeat("cols=999999999999999999999;", 1000)}) {
    const std::string out = set_section_xml(kDoc, spec);
    EXPECT_EQ(out.find("evil"), std::string::npos);
    EXPECT_EQ(out.find("<x/>"), std::string::npos);
    EXPECT_EQ(out.find("<y/>"), std::string::npos);
    EXPECT_EQ(out.find("<z/>"), std::string::npos);
    EXPECT_EQ(out.find("<q/>"), std::string::npos);
    if (spec.starts_with("junk") || spec.starts_with("\x01")) {
      EXPECT_EQ(out, base);
    }
  }
  // Counts that do not fit are left alone (cols) or held (lnnum).
  EXPECT_NE(set_section_xml(kDoc, "cols=99999999999999999999").find("<w:cols w:num=\"1\""), std::string::npos);
  EXPECT_NE(set_section_xml(kDoc, "lnnum=99999999999999999999999").find("w:countBy=\"100\""), std::string::npos);

  const Bytes pkg = docx_with_body("<w:p/><w:sectPr/>");
  std::string ctl = "header:text:left:ok";
  for (char c : {'\x00', '\x01', '\x1f', '\x0b'}) {
    EXPECT_FALSE(apply_hf_spec(pkg, ctl + c).ok()) << static_cast<int>(c);
    EXPECT_FALSE(set_watermark_docx(pkg, std::string("a") + c).ok()) << static_cast<int>(c);
    EXPECT_FALSE(insert_image_docx_at(pkg, 0, 1, 1, Bytes{1}, "png", std::string("a") + c, std::nullopt).ok());
    EXPECT_FALSE(make_video_docx(pkg, 0, std::string("https://a") + c, 1, 1).ok());
  }
  EXPECT_FALSE(apply_hf_spec(pkg, "header:text:left:" + std::string("\xc3\x28", 2)).ok());  // not UTF-8
  // A 10 MB text that would be well formed is a header like any other; one bad byte at its end
  // is still found.
  EXPECT_FALSE(set_watermark_docx(pkg, std::string(10u << 20, 'a') + '\x02').ok());
  const auto big = apply_hf_spec(pkg, "header:text:left:" + std::string(10u << 20, 'b'));
  ASSERT_TRUE(big.ok()) << big.error();
  EXPECT_EQ(part(*big, "word/header1.xml").size() > (10u << 20), true);
  // Markup in a picture extension or a video address is refused or escaped.
  EXPECT_FALSE(insert_image_docx_at(pkg, 0, 1, 1, Bytes{1}, "png\"/><x", "", std::nullopt).ok());
  const auto pic = insert_image_docx_at(pkg, 0, 1, 1, Bytes{1}, "png", "\"/><x/>", std::nullopt);
  ASSERT_TRUE(pic.ok());
  EXPECT_EQ(part(*pic, "word/document.xml").find("<x/>"), std::string::npos);
  const auto vid = make_video_docx(*pic, 0, "https://a/\"><x/>&", 1, 1);
  ASSERT_TRUE(vid.ok()) << vid.error();
  EXPECT_EQ(part(*vid, "word/document.xml").find("<x/>"), std::string::npos);
  EXPECT_EQ(part(*vid, "word/_rels/document.xml.rels").find("<x/>"), std::string::npos);
}

TEST(DocbakeHostile, DamagedPackages) {
  const std::vector<std::pair<const char*, Bytes>> packages = {
      {"not a zip", Bytes{'P', 'K', 3, 4, 0, 0}},
      {"empty zip", make_package({})},
      {"no body", make_package({{"word/document.xml", "<w:document/>"}, {"[Content_Types].xml", "<Types></Types>"}})},
      {"unclosed section", docx_with_body("<w:p/><w:sectPr><w:pgSz w:w=\"1\"")},
      {"section cut in its tag", docx_with_body("<w:p/><w:sectPr")},
      {"many unclosed tracked changes", docx_with_body(repeat("<w:sectPrChange><w:sectPr>", 100000))},
      {"many sections", docx_with_body(repeat("<w:p><w:pPr><w:sectPr/></w:pPr></w:p>", 50000) + "<w:sectPr/>")},
      {"reference without end", docx_with_body("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"</w:sectPr>")},
      {"rels and types without ends",
       docx_with_body("<w:p/><w:sectPr/>", {{"word/_rels/document.xml.rels", "<Relationships>"}, {"[Content_Types].xml", "<Types>"}})},
      {"settings without ends", docx_with_body("<w:p/>", {{"word/settings.xml", "<w:settings"}})},
      {"a header full of markers",
       docx_with_body("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>",
                      {{"word/_rels/document.xml.rels",
                        "<Relationships><Relationship Id=\"rId1\" Type=\"x/header\" Target=\"header1.xml\"/></Relationships>"},
                       {"word/header1.xml", "<w:hdr>" + repeat("<w:p><w:r>PowerPlusWaterMarkObject</w:r></w:p>PowerPlusWaterMarkObject<w:r>", 20000) + "</w:hdr>"}})},
      {"a header reference to the document itself",
       docx_with_body("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>",
                      {{"word/_rels/document.xml.rels",
                        "<Relationships><Relationship Id=\"rId1\" Type=\"x/header\" Target=\"/word/document.xml\"/></Relationships>"}})},
      {"properties without ends", docx_with_body("<w:p/>", {{"docProps/core.xml", "<dc:creator>x"}, {"docProps/app.xml", "<Company"}})},
  };
  for (const auto& [what, pkg] : packages) {
    SCOPED_TRACE(what);
    run_all(pkg);
  }
  // What the checks say for the plainly broken ones.
  EXPECT_FALSE(set_section_docx(Bytes{'P', 'K', 3, 4, 0, 0}, "").ok());
  EXPECT_EQ(set_watermark_docx(make_package({}), "x").error(), "no document.xml");
  const Bytes no_end = docx_with_body("<w:p/><w:sectPr/>", {{"word/_rels/document.xml.rels", "<Relationships>"}});
  EXPECT_EQ(apply_hf_spec(no_end, "header").error(), "bad rels");
  EXPECT_EQ(set_protection_docx(docx_with_body("<w:p/>", {{"word/settings.xml", "<w:settings"}}), "forms").error(), "bad settings.xml");
  // A header reference that leads to the main part itself: the document is never written over.
  const Bytes self = packages[11].second;
  for (const auto& r : {set_watermark_docx(self, "x"), apply_hf_spec(self, "header:text:left:x")}) {
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_NE(part(*r, "word/document.xml").find("<w:body>"), std::string::npos);
  }
}

}  // namespace docbake_hostile_test
