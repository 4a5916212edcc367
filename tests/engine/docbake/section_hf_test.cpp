// Section properties and headers and footers on small packages built in memory: the section text
// each spec leaves, the parts, relationships and references a header or footer change writes,
// and the even/odd switch of the settings.
#include <gtest/gtest.h>

#include "docxedit/headers_footers.hpp"
#include "docxedit/section_props.hpp"
#include "save_util.hpp"

namespace docbake_section_hf_test {

using namespace save_test;
using namespace dadedi_zod::docx;

namespace {

// Margins expected in a section that had none: 1440 twentieths of a point, one inch, on each side
// and 720 for header and footer. Results are compared as exact text, so attribute order matters
// here too.
constexpr const char* kMar720 =
    "<w:pgMar w:top=\"1440\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>";
// The default page, 12240 by 15840 twentieths of a point (8.5 by 11 inches), with the margins
// straight after it as the schema orders them. kMar720 is constexpr, so it is ready before this
// string is built at start-up.
const std::string kLetter = std::string("<w:pgSz w:w=\"12240\" w:h=\"15840\"/>") + kMar720;

// Puts the section text last in the body, after one empty paragraph, which is where the closing
// section belongs. An empty argument gives a body with no section at all.
std::string doc_with(const std::string& sect) {
  return "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p/>" + sect +
         "</w:body></w:document>";
}

// The section that closes the body of a document text.
std::string closing_section(const std::string& doc) {
  // Takes the first section start and the last body end, so it suits documents whose paragraphs
  // hold no section break of their own. A section nested in a tracked change starts later than the
  // one around it and comes back as part of it.
  const std::size_t at = doc.find("<w:sectPr");
  const std::size_t end = doc.rfind("</w:body>");
  // Keeps substr away from a missing or reversed range; the marker text then shows up as the
  // actual value in the failed comparison.
  if (at == std::string::npos || end == std::string::npos || end < at) return "(none)";
  return doc.substr(at, end - at);
}

// Unwraps a result so that calls can be nested. EXPECT is used because ASSERT needs a function
// returning void; after a failure the test goes on with empty bytes, and the checks that follow
// may fail as well.
Bytes ok(const zaza::base::Result<Bytes>& r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r ? *r : Bytes{};
}

}  // namespace

// Each row runs one spec on one section and compares the whole section text, so a stray, lost or
// misplaced element fails the row just as a wrong value does.
TEST(Section, SpecsOnTheClosingSection) {
  // The closing section before the change, the spec applied to it, and the exact section expected
  // afterwards; the first field names the row in a failure message.
  struct Case {
    const char* what;
    std::string in, spec, want;
  };
  // A4 in twentieths of a point, with margins unlike the defaults, so that a row using it shows
  // existing sizes being kept rather than replaced.
  const std::string a4 =
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\" w:code=\"9\"/><w:pgMar w:top=\"1134\" w:right=\"850\" w:bottom=\"1134\" "
      "w:left=\"1701\" w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>";
  // Missing page size and margins are filled in whatever the spec asks, so kLetter appears in most
  // results. Numbers are held to a range: cols=0 gives 1, cols=30 gives 12, lnnum=500 gives 100.
  // In the bad-number row top=-20 is accepted, while left=-5, h=x and right=99999999999 leave the
  // defaults. Landscape swaps 12240 by 15840 to 15840 by 12240, but a page already landscape is
  // not swapped back. Spaces around keys and values are ignored, and the first orient wins over
  // the second.
  const std::vector<Case> cases = {
      {"empty spec drops the paper code, keeps sizes", a4, "",
       "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/><w:pgMar w:top=\"1134\" w:right=\"850\" w:bottom=\"1134\" w:left=\"1701\" "
       "w:header=\"708\" w:footer=\"708\" w:gutter=\"0\"/></w:sectPr>"},
      {"no section gets the default one", "", "", "<w:sectPr>" + kLetter + "</w:sectPr>"},
      {"self-closing section is opened", "<w:sectPr w:rsidR=\"00AB12\" />", "", "<w:sectPr w:rsidR=\"00AB12\">" + kLetter + "</w:sectPr>"},
      {"landscape swaps", "<w:sectPr>" + kLetter + "</w:sectPr>", "orient=landscape",
       "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>" + std::string(kMar720) + "</w:sectPr>"},
      {"landscape on landscape changes nothing",
       "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>" + std::string(kMar720) + "</w:sectPr>",
       " orient = landscape ; orient=portrait",
       "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>" + std::string(kMar720) + "</w:sectPr>"},
      {"cols 0 is one column", "<w:sectPr/>", "cols=0", "<w:sectPr>" + kLetter + "<w:cols w:num=\"1\" w:space=\"720\"/></w:sectPr>"},
      {"cols 30 is twelve", "<w:sectPr/>", "cols=30;colspace=360",
       "<w:sectPr>" + kLetter + "<w:cols w:num=\"12\" w:space=\"360\"/></w:sectPr>"},
      {"colspace alone changes nothing", "<w:sectPr><w:cols w:num=\"2\" w:space=\"100\"/></w:sectPr>", "colspace=999",
       "<w:sectPr>" + kLetter + "<w:cols w:num=\"2\" w:space=\"100\"/></w:sectPr>"},
      {"lnnum 500 counts by 100", "<w:sectPr/>", "lnnum=500;lnrestart=newSection;lndist=200",
       "<w:sectPr>" + kLetter + "<w:lnNumType w:countBy=\"100\" w:restart=\"newSection\" w:distance=\"200\"/></w:sectPr>"},
      {"lnnum 0 removes", "<w:sectPr><w:lnNumType w:countBy=\"5\"/></w:sectPr>", "lnnum=0", "<w:sectPr>" + kLetter + "</w:sectPr>"},
      {"lnnum letters leave it", "<w:sectPr><w:lnNumType w:countBy=\"5\"/></w:sectPr>", "lnnum=abc",
       "<w:sectPr>" + kLetter + "<w:lnNumType w:countBy=\"5\"/></w:sectPr>"},
      {"pnstart 0 alone only removes", "<w:sectPr><w:pgNumType w:start=\"3\"/></w:sectPr>", "pnstart=0", "<w:sectPr>" + kLetter + "</w:sectPr>"},
      {"page numbers in roman from 5", "<w:sectPr/>", "pnfmt=lowerRoman;pnstart=5",
       "<w:sectPr>" + kLetter + "<w:pgNumType w:fmt=\"lowerRoman\" w:start=\"5\"/></w:sectPr>"},
      {"note numbering before the page size", "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId9\"/></w:sectPr>",
       "enfmt=lowerRoman;fnstart=3;fnfmt=bogus",
       "<w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId9\"/><w:footnotePr><w:numStart w:val=\"3\"/></w:footnotePr>"
       "<w:endnotePr><w:numFmt w:val=\"lowerRoman\"/></w:endnotePr>" +
           kLetter + "</w:sectPr>"},
      {"titlepg 1 replaces an element that switched it off", "<w:sectPr><w:titlePg w:val=\"0\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>",
       "titlepg=1", "<w:sectPr>" + kLetter + "<w:titlePg/><w:docGrid w:linePitch=\"360\"/></w:sectPr>"},
      {"titlepg 0 removes", "<w:sectPr><w:titlePg/></w:sectPr>", "titlepg=0", "<w:sectPr>" + kLetter + "</w:sectPr>"},
      {"border, columns, valign in schema order", "<w:sectPr><w:docGrid w:linePitch=\"360\"/></w:sectPr>",
       "valign=center;pgborder=box;cols=2;titlepg=1",
       "<w:sectPr>" + kLetter +
           "<w:pgBorders w:offsetFrom=\"page\"><w:top w:val=\"single\" w:sz=\"6\" w:space=\"24\" w:color=\"auto\"/>"
           "<w:left w:val=\"single\" w:sz=\"6\" w:space=\"24\" w:color=\"auto\"/><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"24\" "
           "w:color=\"auto\"/><w:right w:val=\"single\" w:sz=\"6\" w:space=\"24\" w:color=\"auto\"/></w:pgBorders>"
           "<w:cols w:num=\"2\" w:space=\"720\"/><w:vAlign w:val=\"center\"/><w:titlePg/><w:docGrid w:linePitch=\"360\"/></w:sectPr>"},
      {"pgborder none and valign top remove", "<w:sectPr><w:pgBorders><w:top w:val=\"single\"/></w:pgBorders><w:vAlign w:val=\"both\"/></w:sectPr>",
       "pgborder=none;valign=top", "<w:sectPr>" + kLetter + "</w:sectPr>"},
      {"first occurrence of a key counts; bad numbers are absent", "<w:sectPr/>", "w=1000;w=2000;h=x;top=-20;left=-5;right=99999999999",
       "<w:sectPr><w:pgSz w:w=\"1000\" w:h=\"15840\"/><w:pgMar w:top=\"-20\" w:right=\"1440\" w:bottom=\"1440\" w:left=\"1440\" "
       "w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/></w:sectPr>"},
      {"the earlier state of a tracked change is not edited",
       "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:sectPrChange w:id=\"1\"><w:sectPr><w:cols w:num=\"3\"/></w:sectPr></w:sectPrChange></w:sectPr>",
       "cols=2",
       "<w:sectPr>" + kLetter +
           "<w:cols w:num=\"2\" w:space=\"720\"/><w:sectPrChange w:id=\"1\"><w:sectPr><w:cols w:num=\"3\"/></w:sectPr></w:sectPrChange></w:sectPr>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closing_section(set_section_xml(doc_with(c.in), c.spec)), c.want) << c.what;
  }
  // A section break inside an earlier paragraph is left alone.
  const std::string two = "<w:document><w:body><w:p><w:pPr><w:sectPr><w:cols w:num=\"3\"/></w:sectPr></w:pPr></w:p><w:sectPr/></w:body></w:document>";
  // Searches the whole text because closing_section would return the paragraph's break here, that
  // being the first section in the document.
  EXPECT_NE(set_section_xml(two, "cols=2").find("<w:pPr><w:sectPr><w:cols w:num=\"3\"/></w:sectPr></w:pPr>"), std::string::npos);
}

// The page background lies outside the section, as a child of the document element, so it is
// checked at package level through set_section_docx.
TEST(Section, BackgroundAndPackage) {
  const Bytes pkg = docx_with_body("<w:p/><w:sectPr/>");
  struct Case {
    std::string spec;
    std::string want;  // the background element, or "" for none
  };
  // Lower-case hex digits come out in upper case, the first of two bg keys counts, and a spec
  // without bg adds no background.
  for (const Case& c : std::vector<Case>{{"bg=1f4e79", "<w:background w:color=\"1F4E79\"/>"},
                                         {"bg=1f4e79;bg=ff0000", "<w:background w:color=\"1F4E79\"/>"},
                                         {"cols=2", ""}}) {
    const std::string xml = part(ok(set_section_docx(pkg, c.spec)), "word/document.xml");
    const std::size_t at = xml.find("<w:background");
    // Cuts out the element from its start through its closing mark; the 2 is the length of that
    // mark. When nothing was found the empty string is chosen and substr is not evaluated.
    EXPECT_EQ(at == std::string::npos ? "" : xml.substr(at, xml.find("/>", at) + 2 - at), c.want) << c.spec;
    if (!c.want.empty()) {
      // The schema puts the background before the body, so its position matters as well as its
      // presence.
      EXPECT_LT(at, xml.find("<w:body"));
    }
  }
  const Bytes coloured = ok(set_section_docx(pkg, "bg=1f4e79"));
  // The word none removes an existing colour, whereas a spec that does not mention bg, as on the
  // next line, must leave it in place.
  EXPECT_EQ(part(ok(set_section_docx(coloured, "bg=none")), "word/document.xml").find("<w:background"), std::string::npos);
  EXPECT_NE(part(ok(set_section_docx(coloured, "cols=1")), "word/document.xml").find("1F4E79"), std::string::npos);
  // Every part but the document is copied as it was.
  const Bytes out = ok(set_section_docx(pkg, "orient=landscape"));
  EXPECT_EQ(part(out, "[Content_Types].xml"), part(pkg, "[Content_Types].xml"));
  // A readable package without the main part gives a named error; for bytes that are no zip,
  // below, just the failure is checked and not its wording.
  EXPECT_EQ(set_section_docx(make_package({{"a.xml", "<a/>"}}), "").error(), "no document.xml");
  const Bytes junk{'n', 'o', 't', ' ', 'z', 'i', 'p'};
  EXPECT_FALSE(set_section_docx(junk, "").ok());
}

TEST(HeadersFooters, Paragraphs) {
  // Tabs in the text become tab runs, and the paragraph gets a centre stop at 4680 and a right
  // stop at 9360. That fits the default page: 12240 less two margins of 1440 is 9360, and half of
  // it is 4680. The pieces between the tabs are escaped for XML.
  EXPECT_EQ(text_para("A\tB & <C>\tD", "right"),
            "<w:p><w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"4680\"/><w:tab w:val=\"right\" w:pos=\"9360\"/></w:tabs>"
            "<w:jc w:val=\"right\"/></w:pPr><w:r><w:t xml:space=\"preserve\">A</w:t></w:r><w:r><w:tab/></w:r>"
            "<w:r><w:t xml:space=\"preserve\">B &amp; &lt;C&gt;</w:t></w:r><w:r><w:tab/></w:r><w:r><w:t xml:space=\"preserve\">D</w:t></w:r></w:p>");
  // Without a tab in the text no tab stops are written, and empty text still yields one run with
  // an empty text element.
  EXPECT_EQ(text_para("", "left"), "<w:p><w:pPr><w:jc w:val=\"left\"/></w:pPr><w:r><w:t xml:space=\"preserve\"></w:t></w:r></w:p>");
  // A complex field in its required order: begin, instruction, separate, stored result, end. The 1
  // is the result shown until a program recalculates the field.
  const std::string runs =
      "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText xml:space=\"preserve\"> PAGE </w:instrText></w:r>"
      "<w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>1</w:t></w:r><w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
  EXPECT_EQ(page_number_para("center", false), "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr>" + runs + "</w:p>");
  // With the total, the same page field stands between the word and the slash, and a second field
  // for the page count follows.
  const std::string with_total = page_number_para("right", true);
  EXPECT_NE(with_total.find("<w:t xml:space=\"preserve\">Trang </w:t></w:r>" + runs + "<w:r><w:t xml:space=\"preserve\"> / </w:t>"),
            std::string::npos);
  EXPECT_NE(with_total.find(" NUMPAGES "), std::string::npos);
}

TEST(HeadersFooters, SpecsMakeAndReuseParts) {
  const Bytes pkg = docx_with_body("<w:p><w:r><w:t>x</w:t></w:r></w:p><w:sectPr/>");
  // A single field: a centred page number in a new default footer.
  const Bytes f = ok(apply_hf_spec(pkg, "footer"));
  const std::string doc = part(f, "word/document.xml");
  // New relationship ids start at rId900 here, and the reference goes in as the section's first
  // child, ahead of the page size, as the schema demands.
  EXPECT_NE(doc.find("<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId900\"/>"), std::string::npos);
  // The r:id attribute is well formed only when its prefix is bound, so the document must carry
  // this namespace once a reference is written.
  EXPECT_NE(doc.find("xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\""), std::string::npos);
  EXPECT_EQ(part(f, "word/footer1.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:ftr "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
                page_number_para("center", false) + "</w:ftr>");
  // The relationship target is relative to the word folder, while the content type entry below
  // names the part by its absolute path. Both are needed for the footer to be found and
  // recognised.
  EXPECT_NE(part(f, "word/_rels/document.xml.rels")
                .find("<Relationship Id=\"rId900\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/footer\" "
                      "Target=\"footer1.xml\"/>"),
            std::string::npos);
  EXPECT_NE(part(f, "[Content_Types].xml")
                .find("<Override PartName=\"/word/footer1.xml\" "
                      "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.footer+xml\"/>"),
            std::string::npos);

  // Set twice: the same part is overwritten, no second relationship or reference.
  const Bytes h1 = ok(apply_hf_spec(pkg, "header:text:right:Một\tHai: ba\tBốn"));
  const Bytes h2 = ok(apply_hf_spec(h1, "header:text:center:Khác"));
  EXPECT_EQ(part(h2, "word/_rels/document.xml.rels"), part(h1, "word/_rels/document.xml.rels"));
  const std::string d2 = part(h2, "word/document.xml");
  // Equal first and last positions mean that no second reference was added.
  EXPECT_EQ(d2.find("<w:headerReference"), d2.rfind("<w:headerReference"));
  EXPECT_NE(part(h2, "word/header1.xml").find(">Khác<"), std::string::npos);
  EXPECT_NE(part(h1, "word/header1.xml").find(">Hai: ba<"), std::string::npos);

  // pagenum-nd30: centred whatever the alignment, an empty first-page footer and titlePg.
  const Bytes nd = ok(apply_hf_spec(pkg, "footer:pagenum-nd30:right"));
  const std::string nd_doc = part(nd, "word/document.xml");
  // The default footer is made first and takes rId900 and footer1; the first-page footer takes
  // rId901 and footer2, yet its reference stands before the other.
  EXPECT_NE(nd_doc.find("<w:footerReference w:type=\"first\" r:id=\"rId901\"/><w:footerReference w:type=\"default\" r:id=\"rId900\"/>"),
            std::string::npos);
  // Without titlePg a first-page footer is ignored, and the number would show on page one too.
  EXPECT_NE(nd_doc.find("<w:titlePg/></w:sectPr>"), std::string::npos);
  EXPECT_NE(part(nd, "word/footer1.xml").find("<w:jc w:val=\"center\"/>"), std::string::npos);
  // The first-page footer holds one empty paragraph, because a footer part needs block content
  // even when it shows nothing.
  EXPECT_NE(part(nd, "word/footer2.xml").find("><w:p/></w:ftr>"), std::string::npos);
  // ... and on a section whose first page was switched off, the switch is replaced.
  const Bytes off = docx_with_body("<w:p/><w:sectPr><w:titlePg w:val=\"0\"/></w:sectPr>");
  const std::string off_doc = part(ok(apply_hf_spec(off, "footer:pagenum-nd30")), "word/document.xml");
  EXPECT_EQ(off_doc.find("w:val=\"0\""), std::string::npos);
  EXPECT_NE(off_doc.find("<w:titlePg/>"), std::string::npos);

  // Even pages: the part and the settings switch (a new settings part with its relationship).
  const Bytes ev = ok(apply_hf_spec(pkg, "header-even:pagenum-of:left"));
  EXPECT_NE(part(ev, "word/document.xml").find("<w:headerReference w:type=\"even\""), std::string::npos);
  // Even-page headers have no effect until the settings switch is on, so the header change must
  // turn it on as well.
  EXPECT_TRUE(even_odd_on(ev));
  EXPECT_NE(part(ev, "word/settings.xml").find("<w:settings xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                               "<w:evenAndOddHeaders/></w:settings>"),
            std::string::npos);
  // The settings relationship has an id outside the rId900 series, so it does not use up a number
  // meant for headers and footers.
  EXPECT_NE(part(ev, "word/_rels/document.xml.rels").find("Id=\"rIdS1\""), std::string::npos);
  EXPECT_NE(part(ev, "[Content_Types].xml").find("PartName=\"/word/settings.xml\""), std::string::npos);
  // Removing an even header keeps the switch.
  const Bytes ev_gone = ok(apply_hf_spec(ev, "header-even:remove"));
  EXPECT_EQ(part(ev_gone, "word/document.xml").find("<w:headerReference"), std::string::npos);
  // The switch covers the whole document, headers and footers alike, so removing one even header
  // is no reason to turn it off.
  EXPECT_TRUE(even_odd_on(ev_gone));
}

TEST(HeadersFooters, NumbersAndRemovals) {
  // rId900 taken and a header1 part without a relationship: rId901 and header2.
  const std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId900\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/></Relationships>";
  // Ids and part names are chosen apart from each other: the id must avoid those in the
  // relationships, and the file name those in the package, even a part nothing refers to.
  const Bytes pkg = docx_with_body("<w:p/><w:sectPr/>", {{"word/_rels/document.xml.rels", rels}, {"word/header1.xml", "<w:hdr/>"}});
  const Bytes out = ok(apply_hf_spec(pkg, "header:text:left:x"));
  EXPECT_NE(part(out, "word/document.xml").find("r:id=\"rId901\""), std::string::npos);
  EXPECT_NE(part(out, "word/header2.xml").find("<w:hdr"), std::string::npos);
  // The unreferenced part keeps its content; overwriting it would destroy data that the change was
  // not asked to touch.
  EXPECT_EQ(part(out, "word/header1.xml"), "<w:hdr/>");

  // Removing a header that is not there: same content; without relationships the empty
  // relationships part is added; without a section the default one.
  const Bytes with_rels = docx_with_body("<w:p/><w:sectPr/>", {{"word/_rels/document.xml.rels", rels}});
  // Removal with nothing to remove must not fail, and the three parts that a header change can
  // write keep their text.
  const Bytes same = ok(apply_hf_spec(with_rels, "header:remove"));
  for (const char* name : {"word/document.xml", "word/_rels/document.xml.rels", "[Content_Types].xml"}) {
    EXPECT_EQ(part(same, name), part(with_rels, name)) << name;
  }
  const Bytes bare = docx_with_body("<w:p/>");
  const Bytes added = ok(apply_hf_spec(bare, "header:remove"));
  EXPECT_EQ(part(added, "word/_rels/document.xml.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"></Relationships>");
  EXPECT_NE(part(added, "word/document.xml").find("<w:sectPr>" + kLetter + "</w:sectPr></w:body>"), std::string::npos);

  // A reference whose relationship is of another kind is not followed: styles.xml stays.
  const Bytes odd = docx_with_body("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId900\"/></w:sectPr>",
                                   {{"word/_rels/document.xml.rels", rels}, {"word/styles.xml", "<w:styles/>"}});
  const Bytes fixed = ok(apply_hf_spec(odd, "header:text:left:y"));
  EXPECT_EQ(part(fixed, "word/styles.xml"), "<w:styles/>");
  const std::string fixed_doc = part(fixed, "word/document.xml");
  // The mismatched reference is replaced instead of joined by a second one: rId900 disappears from
  // the document and a fresh rId901 takes over. Following it would have written header markup into
  // styles.xml.
  EXPECT_EQ(fixed_doc.find("rId900"), std::string::npos);
  EXPECT_NE(fixed_doc.find("<w:headerReference w:type=\"default\" r:id=\"rId901\"/>"), std::string::npos);

  // A reference written with an end tag is removed whole, and nothing after it.
  const Bytes long_ref = docx_with_body(
      "<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"></w:headerReference><w:pgSz w:w=\"1\"/></w:sectPr>");
  // Dropping just the start tag would leave a stray end tag, and cutting too far would take the
  // page size with it; the exact section text rules out both.
  EXPECT_NE(part(ok(apply_hf_spec(long_ref, "header:remove")), "word/document.xml").find("<w:sectPr><w:pgSz w:w=\"1\"/></w:sectPr>"),
            std::string::npos);

  // A spec that must be refused and the exact message expected for it.
  struct Bad {
    std::string spec, error;
  };
  // The nd30 mode is refused for even footers. A bare "footer" falls back to a default mode, but
  // "footer::" gives an empty one, which is unknown, hence the message ending in a space. In the
  // last row the hex escape stops at z, which is no hex digit, so the text holds the control
  // character 1 followed by z.
  for (const Bad& b : std::vector<Bad>{{"footer-even:pagenum-nd30", "unknown header/footer mode pagenum-nd30"},
                                       {"footer:page", "unknown header/footer mode page"},
                                       {"footer::", "unknown header/footer mode "},
                                       {"side:text:left:x", "which must be header|footer"},
                                       {"header:text:left:a\x01z", "header/footer text holds characters XML cannot carry"}}) {
    EXPECT_EQ(apply_hf_spec(pkg, b.spec).error(), b.error) << b.spec;
  }
  EXPECT_EQ(apply_hf_spec(make_package({{"x", "y"}}), "header").error(), "no document.xml");
}

TEST(HeadersFooters, EvenOddSwitch) {
  // Builds a package whose settings hold a zoom element followed by the given children, so a test
  // can place the switch among neighbours.
  auto settings = [](const std::string& children) {
    return docx_with_body("<w:p/>", {{"word/settings.xml", "<?xml version=\"1.0\"?>\n<w:settings xmlns:w=\"x\"><w:zoom w:percent=\"100\"/>" +
                                                             children + "</w:settings>"}});
  };
  // The element is present but its value is 0, which must read as off; looking for the element
  // name alone would give the wrong answer.
  const Bytes zero = settings("<w:defaultTabStop w:val=\"720\"/><w:evenAndOddHeaders w:val=\"0\"/><w:compat/>");
  EXPECT_FALSE(even_odd_on(zero));
  const Bytes on = ok(set_even_odd_docx(zero, true));
  // The new switch stands where the old one did, between its neighbours, because the schema fixes
  // the order of settings elements.
  EXPECT_NE(part(on, "word/settings.xml").find("<w:defaultTabStop w:val=\"720\"/><w:evenAndOddHeaders/><w:compat/>"), std::string::npos);
  EXPECT_TRUE(even_odd_on(on));
  const Bytes off = ok(set_even_odd_docx(on, false));
  // Switching off removes the element altogether instead of writing it back with a 0.
  EXPECT_EQ(part(off, "word/settings.xml").find("evenAndOdd"), std::string::npos);
  // Already as asked: the very same bytes.
  const Bytes none = settings("");
  EXPECT_EQ(ok(set_even_odd_docx(none, false)), none);
  // With no settings part the switch is already off, so none is created. Comparing two separately
  // built packages relies on docx_with_body giving the same bytes each time.
  EXPECT_EQ(ok(set_even_odd_docx(docx_with_body("<w:p/>"), false)), docx_with_body("<w:p/>"));
  // A self-closed settings root is reported as an error, unlike a self-closing section, which is
  // opened and filled.
  EXPECT_EQ(set_even_odd_docx(docx_with_body("<w:p/>", {{"word/settings.xml", "<w:settings/>"}}), true).error(), "bad settings.xml");
}

}  // namespace docbake_section_hf_test
