// The style editor and the style list: new and changed styles, parents, deletion with its
// references, style sets, and the list the style gallery reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "docxedit/docxstyles_edit.hpp"
#include "docxedit/edit_request.hpp"
#include "objedit_util.hpp"

namespace objedit_styles_test {

using namespace objedit_test;
namespace ds = dadedi_zod::docxstyles;

namespace {

// Left without its end tag on purpose of use: tests add their own styles and close it, and Errors
// uses it alone as a styles part that never ends.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:styles xmlns:w=\"x\">";
// One style for each situation the editor meets: a default parent, a child with full spacing and
// indent, a character style, a style written as one empty element, and a numbering style.
const std::string kStyles =
    kHead +
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/><w:qFormat/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"heading 1\"/><w:basedOn w:val=\"Normal\"/>"
    "<w:pPr><w:spacing w:before=\"240\" w:after=\"60\" w:line=\"276\" w:lineRule=\"auto\" w:beforeAutospacing=\"1\"/><w:ind w:left=\"10\"/></w:pPr>"
    "<w:rPr><w:b/><w:sz w:val=\"32\"/></w:rPr></w:style>"
    "<w:style w:type=\"character\" w:styleId=\"Strong\"><w:name w:val=\"Strong\"/><w:rPr><w:b/></w:rPr></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Empty\"/>"
    "<w:style w:type=\"numbering\" w:styleId=\"NoList\"><w:name w:val=\"No List\"/></w:style></w:styles>";

// The element of style `id` in a styles text.
std::string style_of(const std::string& styles, const std::string& id) {
  // Gives an empty string when the id is not there, which the deletion tests rely on. The style
  // needs an end tag of its own: for the self-closing "Empty" in kStyles the search would run on
  // to the end of the next style.
  const std::size_t key = styles.find("w:styleId=\"" + id + "\"");
  if (key == std::string::npos) return "";
  // The space after the name keeps the search from stopping at the w:styles root element.
  const std::size_t start = styles.rfind("<w:style ", key);
  const std::size_t end = styles.find("</w:style>", key);
  return styles.substr(start, end + 10 - start);
}

// Takes the request through its three stages, reading the JSON, checking the fields and editing
// the text, without a package around it. Each stage reports its own error, and an empty string
// comes back on failure, so the caller's comparison fails as well.
std::string apply_spec(const std::string& styles, const std::string& request) {
  auto v = dadedi_zod::edit_request::parse(request);
  EXPECT_TRUE(v.ok()) << v.error();
  if (!v) return "";
  auto spec = ds::StyleSpec::read(*v);
  EXPECT_TRUE(spec.ok()) << spec.error();
  if (!spec) return "";
  auto out = ds::apply_style_xml(styles, *spec);
  EXPECT_TRUE(out.ok()) << request << ": " << out.error();
  return out ? *out : "";
}

// The six borders of a table with the same attributes, in the order the editor writes them. The
// order counts, because the tests compare whole elements.
std::string sides(const std::string& attrs) {
  std::string out;
  for (const char* s : {"top", "left", "bottom", "right", "insideH", "insideV"}) out += "<w:" + std::string(s) + " " + attrs + "/>";
  return out;
}

Bytes package_with(const std::string& styles, const std::string& body) {
  return save_test::docx_with_body(body, {{"word/styles.xml", styles}});
}

}  // namespace

// Each spec is applied to the same kStyles and the whole resulting element is compared, which also
// fixes the order of the properties and shows that nothing else was added or lost.
TEST(StyleEditor, NewAndChangedStyles) {
  struct Case {
    // The id is the one expected after cleaning, which may differ from the one in the spec.
    std::string spec, id, element;
  };
  // Ids keep only ASCII letters and digits: "Tiêu đề 1" becomes "Tiu1", and "Heading-1" is the
  // same style as "Heading1". A border size of 0 means no border. A negative first-line indent
  // becomes a hanging one, so -360 gives 360. The colour "auto", a colour that is not six digits,
  // an empty font and a blank name are ignored. An indent of 0 removes the old one.
  const std::vector<Case> cases = {
      // A new paragraph style is named by its id and shown in the gallery.
      {R"({"id":"Tiêu đề 1"})", "Tiu1", R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="Tiu1"><w:name w:val="Tiu1"/><w:qFormat/></w:style>)"},
      // A new table style gets no gallery mark; border sizes are held to 96.
      {R"({"id":"Luoi","type":"table","bsz":200})", "Luoi",
       R"(<w:style w:type="table" w:customStyle="1" w:styleId="Luoi"><w:name w:val="Luoi"/><w:tblPr><w:tblBorders>)" +
           sides(R"(w:val="single" w:sz="96" w:space="0" w:color="auto")") + "</w:tblBorders></w:tblPr></w:style>"},
      {R"({"id":"Khung","type":"table","bsz":0})", "Khung",
       R"(<w:style w:type="table" w:customStyle="1" w:styleId="Khung"><w:name w:val="Khung"/><w:tblPr><w:tblBorders>)" +
           sides(R"(w:val="nil")") + "</w:tblBorders></w:tblPr></w:style>"},
      // A new character style takes no paragraph properties; sizes are held to 2..3276.
      {R"({"id":"Nhan","type":"character","jc":"center","sz":1,"color":"#ff0000","b":false})", "Nhan",
       R"(<w:style w:type="character" w:customStyle="1" w:styleId="Nhan"><w:name w:val="Nhan"/><w:qFormat/>)"
       R"(<w:rPr><w:b w:val="0"/><w:color w:val="FF0000"/><w:sz w:val="2"/><w:szCs w:val="2"/></w:rPr></w:style>)"},
      // Values held to their ranges, a hanging indent, and names and fonts escaped in attributes.
      {R"({"id":"P","sz":5000,"color":"auto","before":-5,"line":0,"first":-360,"ind":720,"jc":"justify",)"
       R"("font":"  Times <New> \"R\" & Co ","name":"Đoạn \"đẹp\" <1>","u":true,"i":true})",
       "P",
       R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="P"><w:name w:val="Đoạn &quot;đẹp&quot; &lt;1&gt;"/><w:qFormat/>)"
       R"(<w:pPr><w:spacing w:before="0" w:line="1" w:lineRule="auto"/><w:ind w:left="720" w:hanging="360"/><w:jc w:val="both"/></w:pPr>)"
       R"(<w:rPr><w:rFonts w:ascii="Times &lt;New&gt; &quot;R&quot; &amp; Co" w:hAnsi="Times &lt;New&gt; &quot;R&quot; &amp; Co" )"
       R"(w:cs="Times &lt;New&gt; &quot;R&quot; &amp; Co"/><w:i/><w:sz w:val="3276"/><w:szCs w:val="3276"/><w:u w:val="single"/></w:rPr></w:style>)"},
      // Changing a style keeps its start tag; a new spacing keeps the old before, line and rule only.
      {R"({"id":"Heading1","after":120,"ind":0,"first":0})", "Heading1",
       R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/>)"
       R"(<w:pPr><w:spacing w:before="240" w:after="120" w:line="276" w:lineRule="auto"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"},
      // A character spec still edits the paragraph properties of a paragraph style...
      {R"({"id":"Heading1","type":"character","jc":"right","next":"Normal","color":"12345"})", "Heading1",
       R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:basedOn w:val="Normal"/><w:next w:val="Normal"/>)"
       R"(<w:pPr><w:spacing w:before="240" w:after="60" w:line="276" w:lineRule="auto" w:beforeAutospacing="1"/><w:ind w:left="10"/>)"
       R"(<w:jc w:val="right"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"},
      // ... but a character style takes none.
      {R"({"id":"Strong","jc":"right","i":true,"name":"  "})", "Strong",
       R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:rPr><w:b/><w:i/></w:rPr></w:style>)"},
      // Parents: the style itself, nothing, or a style whose chain comes back here are no parent.
      {R"({"id":"Heading1","based":"Heading-1"})", "Heading1",
       R"(<w:style w:type="paragraph" w:styleId="Heading1"><w:name w:val="heading 1"/><w:pPr><w:spacing w:before="240" w:after="60" )"
       R"(w:line="276" w:lineRule="auto" w:beforeAutospacing="1"/><w:ind w:left="10"/></w:pPr><w:rPr><w:b/><w:sz w:val="32"/></w:rPr></w:style>)"},
      {R"({"id":"Normal","based":"Heading1"})", "Normal",
       R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/><w:qFormat/></w:style>)"},
      {R"({"id":"Strong","based":"Heading1","font":""})", "Strong",
       R"(<w:style w:type="character" w:styleId="Strong"><w:name w:val="Strong"/><w:basedOn w:val="Heading1"/><w:rPr><w:b/></w:rPr></w:style>)"},
      // A style written as one empty element opens to take its new content.
      {R"({"id":"Empty","b":true})", "Empty", R"(<w:style w:type="paragraph" w:styleId="Empty"><w:rPr><w:b/></w:rPr></w:style>)"},
  };
  for (const Case& c : cases) {
    const std::string out = apply_spec(kStyles, c.spec);
    // For a changed style this also shows that the type given in the spec does not replace the
    // type the style already has.
    EXPECT_EQ(style_of(out, c.id), c.element) << c.spec;
    // A new style must be written before the end tag of the root, so the text still has to end
    // with it.
    EXPECT_TRUE(out.ends_with("</w:styles>")) << c.spec;
  }
  // A spec that asks nothing of an existing style leaves the text byte for byte.
  EXPECT_EQ(apply_spec(kStyles, R"({"op":"set","id":"Heading1"})"), kStyles);
  // Deleting a style that is not there changes nothing.
  EXPECT_EQ(apply_spec(kStyles, R"({"op":"delete","id":"Missing"})"), kStyles);
}

// Checks the walk up the chain of parents that comes before a new parent is written. It must end
// even when the chain never does.
TEST(StyleEditor, ParentLoopsAreNotWritten) {
  // A loop above the new parent that does not pass the style ends the walk: the parent is kept.
  const std::string looped = kHead +
                             "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:basedOn w:val=\"B\"/></w:style>"
                             "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:basedOn w:val=\"A\"/></w:style>"
                             "<w:style w:type=\"paragraph\" w:styleId=\"C\"/></w:styles>";
  // The walk goes from A to B and back to A. C is not on that path, so A is a valid parent for it;
  // without a stop at a style already seen the walk would not end.
  EXPECT_NE(style_of(apply_spec(looped, R"({"id":"C","based":"A"})"), "C").find("<w:basedOn w:val=\"A\"/>"), std::string::npos);
  // Three styles deep, the loop is still found.
  const std::string chain = kHead +
                            "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:basedOn w:val=\"B\"/></w:style>"
                            "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:basedOn w:val=\"C\"/></w:style>"
                            "<w:style w:type=\"paragraph\" w:styleId=\"C\"><w:basedOn w:val=\"X\"/></w:style></w:styles>";
  // From A the walk goes to B and then to C, the style being changed, so A is refused. The old
  // parent X is not kept either: the style ends with no parent at all.
  EXPECT_EQ(style_of(apply_spec(chain, R"({"id":"C","based":"A"})"), "C"), R"(<w:style w:type="paragraph" w:styleId="C"></w:style>)");
}

// Covers faults in the request first, then packages that lack a part the editor needs.
TEST(StyleEditor, Errors) {
  const Bytes pkg = package_with(kStyles, "<w:p/>");
  struct Case {
    std::string spec, error;
  };
  // An id of signs alone is empty after cleaning, so it counts as missing. Columns count from 1:
  // in the first parse fault the spec takes 10 characters and a space, which puts the stray letter
  // at column 12. In a set, one bad entry fails the whole call, even after good ones, and is
  // reported as a bad spec.
  const std::vector<Case> cases = {
      {R"({"id":"---"})", "style id required"},
      {R"({"op":"set"})", "bad style spec: missing field `id`"},
      {R"({"id":"a","b":true,"id":"b"})", "bad style spec: duplicate field `id`"},
      {R"({"id":"a","sz":"12"})", "bad style spec: invalid type: string, expected an unsigned integer for `sz`"},
      {R"({"id":"a","sz":-1})", "bad style spec: invalid value for `sz`: expected an integer from 0 to 4294967295"},
      {R"({"id":"a","before":2.5})", "bad style spec: invalid type: floating point number, expected an integer for `before`"},
      {R"({"id":"a","b":1})", "bad style spec: invalid type: number, expected a boolean for `b`"},
      {R"("Heading1")", "bad style spec: invalid type: string, expected struct StyleSpec"},
      // The reader's own words follow the place of the fault.
      {R"({"id":"a"} x)", "bad style spec: parse error at line 1, column 12: …"},
      {R"( [{"id":"a"},)", "bad style set: parse error at line 1, column 14: …"},
      {R"([{"id":"a"},{"id":"b"},{"id":"?"}])", "style id required"},
      {R"([{"id":"a"},7])", "bad style spec: invalid type: number, expected struct StyleSpec"},
  };
  for (const Case& c : cases) {
    auto r = ds::apply_style_docx(pkg, c.spec);
    ASSERT_FALSE(r.ok()) << c.spec;
    // An expected text that ends with the ellipsis is compared only up to it, because the rest is
    // the JSON library's own wording.
    if (c.error.ends_with("…")) {
      // The ellipsis takes 3 bytes in UTF-8, so that many are cut off.
      EXPECT_TRUE(r.error().starts_with(c.error.substr(0, c.error.size() - 3))) << r.error();
    } else {
      EXPECT_EQ(r.error(), c.error) << c.spec;
    }
  }
  // Array form of a spec; null members count as absent.
  const Bytes arr = ok(ds::apply_style_docx(pkg, R"([["set","Arr",null,"character"]])"));
  EXPECT_NE(save_test::part(arr, "word/styles.xml").find(R"(<w:style w:type="character" w:customStyle="1" w:styleId="Arr">)"), std::string::npos);

  // The packages differ from here on, so the helper takes one and gives only the error text.
  auto fails = [](const Bytes& p, const std::string& spec) { return ds::apply_style_docx(p, spec).error(); };
  EXPECT_EQ(fails(save_test::docx_with_body("<w:p/>"), R"({"id":"a"})"), "no styles.xml");
  // New styles go in front of the end tag of the root; without it there is no place to write them.
  EXPECT_EQ(fails(package_with(kHead, "<w:p/>"), R"({"id":"a"})"), "no </w:styles>");
  // A deletion also rewrites the references in the document, so it needs that part as well as the
  // styles.
  EXPECT_EQ(fails(save_test::make_package({{"word/styles.xml", kStyles}}), R"({"op":"delete","id":"Strong"})"), "no document.xml");
  // An empty package gives the same error as one without the styles part.
  EXPECT_EQ(fails({}, R"({"id":"a"})"), "no styles.xml");
}

// The same id is used by a paragraph, a run and a table, and each kind of reference is treated in
// its own way: the first two are removed, and the table turns to TableGrid.
TEST(StyleEditor, DeleteRewritesReferences) {
  const std::string body =
      "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:rPr><w:rStyle w:val=\"Heading1\"/></w:rPr><w:t>x</w:t></w:r></w:p>"
      "<w:tbl><w:tblPr><w:tblStyle w:val=\"Heading1\"/></w:tblPr></w:tbl><w:p><w:pPr><w:pStyle w:val=\"Heading1\" /></w:pPr></w:p>";
  const Bytes pkg = package_with(kStyles, body);
  // The second id is cleaned to "Heading1" before use, so both the style and its references must
  // be found by the cleaned form.
  for (const char* id : {"Heading1", "Heading-1!"}) {
    const Bytes out = ok(ds::apply_style_docx(pkg, std::string(R"({"op":"delete","id":")") + id + "\"}"));
    EXPECT_EQ(style_of(save_test::part(out, "word/styles.xml"), "Heading1"), "");
    const std::string doc = save_test::part(out, "word/document.xml");
    // Counts the exact form without a space before the slash; the form with a space is checked
    // separately below.
    EXPECT_EQ(count(doc, "<w:pStyle w:val=\"Heading1\"/>"), 0u);
    EXPECT_EQ(count(doc, "<w:rStyle"), 0u);
    EXPECT_NE(doc.find("<w:tblStyle w:val=\"TableGrid\"/>"), std::string::npos);
    EXPECT_NE(doc.find("<w:pStyle w:val=\"Heading1\" />"), std::string::npos) << "another form is left";
  }
  // A style that is not there: the styles stay, the references still go.
  const Bytes none = ok(ds::apply_style_docx(package_with(kHead + "</w:styles>", body), R"({"op":"delete","id":"Heading1"})"));
  EXPECT_EQ(save_test::part(none, "word/styles.xml"), kHead + "</w:styles>");
  EXPECT_EQ(count(save_test::part(none, "word/document.xml"), "<w:rStyle"), 0u);
}

// A set takes at most 40 specs. Those after that are dropped without an error.
TEST(StyleEditor, SetsApplyFortyInOrder) {
  const Bytes pkg = package_with(kStyles, "<w:p/>");
  std::string set = "[";
  // Makes 41 specs, S0 to S40, with a comma before each one but the first.
  for (int i = 0; i < 41; ++i) set += (i ? "," : "") + std::string(R"({"id":"S)") + std::to_string(i) + "\"}";
  set += "]";
  const std::string styles = save_test::part(ok(ds::apply_style_docx(pkg, set)), "word/styles.xml");
  // S39 is the fortieth spec and the last to be applied; S40 is the first to be dropped.
  EXPECT_NE(styles.find("w:styleId=\"S39\""), std::string::npos);
  EXPECT_EQ(styles.find("w:styleId=\"S40\""), std::string::npos);
  // Later specs see what earlier ones made; an empty set changes nothing.
  const Bytes two = ok(ds::apply_style_docx(pkg, R"([{"id":"T","name":"Một"},{"id":"T","b":true},{"op":"delete","id":"Strong"}])"));
  EXPECT_EQ(style_of(save_test::part(two, "word/styles.xml"), "T"),
            R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="T"><w:name w:val="Một"/><w:qFormat/><w:rPr><w:b/></w:rPr></w:style>)");
  EXPECT_EQ(style_of(save_test::part(two, "word/styles.xml"), "Strong"), "");
  // The package itself must come back equal, not only its styles, and the spaces around the
  // brackets do not matter.
  EXPECT_EQ(ok(ds::apply_style_docx(pkg, " [ ] ")), pkg);
}

// Covers which styles are listed, and how missing or odd values come out in the JSON.
TEST(StyleList, ListsWhatTheGalleryShows) {
  const std::string styles =
      kHead +
      R"(<w:style w:type="paragraph" w:customStyle="1" w:styleId="Tieu"><w:name w:val="A &amp; B"/><w:basedOn/>)"
      R"(<w:pPr><w:jc w:val="center"/><w:spacing w:after="+120" w:before="x" w:line="-3"/></w:pPr>)"
      R"(<w:rPr><w:rFonts w:ascii="Arial"/><w:b w:val="0"/><w:i/><w:color w:val="FF0000"/><w:sz w:val="+24"/></w:rPr></w:style>)"
      R"(<w:style w:type="character" w:styleId="Strong"><w:rPr><w:b w:val="false"/><w:sz w:val="-2"/></w:rPr></w:style>)"
      R"(<w:style w:type="table" w:styleId="Solo"/><w:style w:styleId="NoType"><w:name w:val="n"/></w:style>)"
      R"(<w:style w:type="numbering" w:styleId="NoList"><w:name w:val="No List"/></w:style><w:docDefaults/></w:styles>)";
  // Keys come in alphabetical order. Numbers may carry a sign, so "+120" gives 120 and a line of
  // -3 stays, but "x" and a size of -2 are left out. A switch without a value is on; "0" and
  // "false" are off. A parent element without a value gives an empty "based", while a style
  // without that element has no such key. Solo, NoType and NoList are not listed.
  EXPECT_EQ(ds::list_styles_json(package_with(styles, "<w:p/>")),
            R"([{"after":120,"b":false,"based":"","color":"FF0000","custom":true,"font":"Arial","i":true,"id":"Tieu",)"
            R"("jc":"center","line":-3,"name":"A &amp; B","sz":24,"type":"paragraph"},)"
            R"({"b":false,"custom":false,"id":"Strong","name":"","type":"character"}])");
  // A missing styles part, a styles text cut off in its first tag and an empty package all give an
  // empty list, where the editor would report an error.
  EXPECT_EQ(ds::list_styles_json(save_test::docx_with_body("<w:p/>")), "[]");
  EXPECT_EQ(ds::list_styles_json(package_with("<w:styles", "<w:p/>")), "[]");
  EXPECT_EQ(ds::list_styles_json({}), "[]");
}

}  // namespace objedit_styles_test
