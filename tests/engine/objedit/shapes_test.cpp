// Shapes: the run written for each kind of shape request, drawing ids, where the run goes, and
// the shape format op strings (fill, outline, shadow, text direction and anchoring, stacking
// order, hyperlinks), each on a small document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <fmt/format.h>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docxedit/docxshape.hpp"
#include "layout/shapes.hpp"
#include "layout/textbox.hpp"
#include "objedit_util.hpp"

namespace objedit_shapes_test {

using namespace objedit_test;
namespace sh = dadedi_zod::docxshape;

namespace {

// The text stands in a run of its own and holds a letter outside ASCII, so IdsAndPlaces can look
// for it right before the new run and see that the shape goes after what the paragraph already
// has.
const std::string kPara = "<w:p><w:r><w:t>Chữ</w:t></w:r></w:p>";

std::string doc_xml(const Bytes& p) { return save_test::part(p, "word/document.xml"); }

// The drawing run of the shape with drawing id `id` in the document.
std::string run_of(const std::string& doc, std::uint64_t id) {
  // The closing quote belongs to the search text, so asking for 600 cannot find 6000. The id has
  // to be the first attribute of wp:docPr. An id that is not there gives an empty string, which
  // RunPerKind tests before it looks inside the run.
  const std::size_t pr = doc.find("<wp:docPr id=\"" + std::to_string(id) + "\"");
  if (pr == std::string::npos) return "";
  // Searching backwards from wp:docPr finds the nearest run start before it, so other drawings
  // earlier in the same paragraph stay out of the result.
  const std::size_t start = doc.rfind("<w:r><w:drawing>", pr);
  const std::size_t end = doc.find("</w:drawing></w:r>", pr);
  // The end tags of w:drawing and w:r are 18 characters together; adding them makes the result a
  // whole run.
  return doc.substr(start, end + 18 - start);
}

// Writes two lower-case hex digits for each byte, the form the link op takes. An address may hold
// "=" or ";", which also divide the op string, and hex keeps them apart: "ở" becomes e1bb9f.
std::string hex_of(std::string_view text) {
  std::string out;
  // Reading the bytes as unsigned keeps those of non-ASCII letters between 80 and ff, so each
  // gives exactly two digits.
  for (unsigned char c : text) out += fmt::format("{:02x}", c);
  return out;
}

// An anchored (or inline) drawing of one shape: its wps:spPr content and wps:bodyPr tag given.
std::string drawing(std::uint64_t id, const std::string& sppr, int height = 200, const std::string& body_pr = "<wps:bodyPr/>", bool anchored = true,
                    const std::string& docpr_content = "") {
  // The attributes are fewer than Word writes, but the order matters to the tests: id comes first
  // in wp:docPr for run_of, and the body properties come last in wps:wsp, where BodyAndStacking
  // looks for them.
  std::string out = "<w:r><w:drawing>";
  // Only the anchored form carries relativeHeight and behindDoc, the two attributes the z ops
  // change. For an inline drawing the height argument is not written at all.
  out += anchored ? "<wp:anchor distT=\"0\" simplePos=\"0\" relativeHeight=\"" + std::to_string(height) + "\" behindDoc=\"0\">"
                  : "<wp:inline distT=\"0\">";
  // 952500 EMU is 100 CSS pixels, at 9525 EMU to the pixel.
  out += "<wp:extent cx=\"952500\" cy=\"952500\"/>";
  const std::string pr = "<wp:docPr id=\"" + std::to_string(id) + "\" name=\"s\"";
  out += docpr_content.empty() ? pr + "/>" : pr + ">" + docpr_content + "</wp:docPr>";
  out += "<a:graphic><a:graphicData><wps:wsp><wps:spPr>" + sppr + "</wps:spPr><wps:txbx><w:txbxContent><w:p/></w:txbxContent></wps:txbx>" +
         body_pr + "</wps:wsp></a:graphicData></a:graphic>";
  out += anchored ? "</wp:anchor>" : "</wp:inline>";
  return out + "</w:drawing></w:r>";
}

std::string para_with(const std::string& runs) { return "<w:p>" + runs + "</w:p>"; }

// A link op adds a relationship to this part, so the link tests need it to be there; without it
// the op fails, as the last cases of Errors show. The only id in use is rId1, well away from the
// rId3000 that links begin at.
const std::string kRels = kRelsHead + "<Relationship Id=\"rId1\" Type=\"x\" Target=\"styles.xml\"/></Relationships>";

Bytes shape_doc(const std::string& body) { return save_test::docx_with_body(body, {{"word/_rels/document.xml.rels", kRels}}); }

// Gives only what stands between the wps:spPr tags, so FillOutlineAndShadow can compare it whole:
// a change in order, a leftover element or an extra one fails the test, where a search for a
// fragment would not.
std::string sppr_of(const std::string& doc, int id) {
  const std::string run = run_of(doc, static_cast<std::uint64_t>(id));
  const std::size_t a = run.find("<wps:spPr>"), b = run.find("</wps:spPr>");
  // 10 is the length of the wps:spPr start tag. A missing shape gives an empty string, and no
  // caller expects an empty result, so it cannot pass unseen.
  return a == std::string::npos ? "" : run.substr(a + 10, b - a - 10);
}

// Runs the op string and gives the new document text. A failure is reported together with the ops
// but does not stop the test; the empty string returned then makes the caller's own comparison
// fail too.
std::string format(const Bytes& pkg, std::uint32_t id, const std::string& ops) {
  auto r = sh::set_shape_fmt_docx(pkg, id, ops);
  EXPECT_TRUE(r.ok()) << ops << ": " << r.error();
  return r ? doc_xml(*r) : "";
}

}  // namespace

// Each request is inserted into the same untouched package, so every shape gets the first id,
// 6000, and no case depends on another.
TEST(ShapeInsert, RunPerKind) {
  const Bytes pkg = save_test::docx_with_body(kPara);
  struct Case {
    // Sizes in a request are CSS pixels, written at 9525 EMU each. A rectangle without sizes is
    // 144 by 96, so 1371600 by 914400. Large values are held to 2000: a width of 5000 gives
    // 19050000. The lower limit depends on the kind: a rounded rectangle may be 1 pixel high, but
    // a canvas asked to be 10 wide becomes 48, or 457200. A canvas width of 0 means the default,
    // 576.
    std::string request;
    // Fragments that must and must not be in the run. Adjacent literals join into one fragment, so
    // a long one also fixes the order of the elements in it.
    std::vector<std::string> has, lacks;
  };
  // The default outline, 12700 EMU or 1 point wide. A shape of kind line has the same colour at
  // 19050, which is 1.5 points.
  const std::string blue_line = R"(<a:ln w="12700"><a:solidFill><a:srgbClr val="2F5496"/></a:solidFill></a:ln>)";
  // Text size is written in half points and held between 6 and 200 points: 300 gives 400, 2 gives
  // 12, and 10.25 is 20.5 half points, rounded to 21. A fill or line colour that is empty or not
  // six digits long means none, while a null line means the default. A text colour that cannot be
  // read becomes black. WordArt ignores fill and line, a line ignores its text, and text of spaces
  // alone leaves one empty paragraph.
  const std::vector<Case> cases = {
      {R"({"kind":"rect"})",
       {R"(<wp:anchor xmlns:wp="http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing" distT="45720" distB="45720" )"
        R"(distL="114300" distR="114300" simplePos="0" relativeHeight="251659264" behindDoc="0" locked="0" layoutInCell="1" allowOverlap="1">)",
        R"(<wp:extent cx="1371600" cy="914400"/><wp:effectExtent l="0" t="0" r="0" b="0"/><wp:wrapSquare wrapText="bothSides"/>)"
        R"(<wp:docPr id="6000" name="Shape 6000"/><wp:cNvGraphicFramePr/>)",
        R"(<wps:wsp xmlns:wps="http://schemas.microsoft.com/office/word/2010/wordprocessingShape"><wps:cNvSpPr/><wps:spPr><a:xfrm>)"
        R"(<a:off x="0" y="0"/><a:ext cx="1371600" cy="914400"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>)"
        R"(<a:solidFill><a:srgbClr val="DAE3F3"/></a:solidFill>)" + blue_line + "</wps:spPr>",
        R"(<wps:txbx><w:txbxContent><w:p/></w:txbxContent></wps:txbx><wps:bodyPr rot="0" vert="horz" wrap="square" lIns="91440" )"
        R"(tIns="45720" rIns="91440" bIns="45720" anchor="ctr" anchorCtr="0"><a:noAutofit/></wps:bodyPr>)"},
       {}},
      {R"({"kind":"Rect","w":5000,"fill":" #daE3f3 "})", {R"(<wp:extent cx="19050000" cy="914400"/>)", R"(<a:srgbClr val="DAE3F3"/>)"}, {}},
      {R"({"kind":"oval","fill":"","line":""})", {R"(prst="ellipse")", "<a:noFill/><a:ln><a:noFill/></a:ln></wps:spPr>"}, {}},
      {R"({"kind":"star","fill":"12345","line":"#1234567"})", {R"(prst="star5")", "<a:noFill/><a:ln><a:noFill/></a:ln>"}, {}},
      {R"({"kind":"line","text":"không viết","line":null})",
       {R"(prst="line")", R"(<wp:extent cx="2286000" cy="9525"/>)", R"(<a:noFill/><a:ln w="19050"><a:solidFill><a:srgbClr val="2F5496"/>)",
        "<w:txbxContent><w:p/></w:txbxContent>"},
       {"không viết"}},
      {R"({"kind":"textbox","text":"a\r\nb\n"})",
       {R"(<wps:cNvSpPr txBox="1"/>)", R"(name="Text Box 6000")", R"(<a:srgbClr val="FFFFFF"/>)", R"(anchor="t")",
        R"(<w:txbxContent><w:p><w:pPr><w:jc w:val="left"/></w:pPr><w:r><w:rPr><w:color w:val="000000"/><w:sz w:val="24"/><w:szCs w:val="24"/></w:rPr>)"
        R"(<w:t xml:space="preserve">a</w:t></w:r></w:p><w:p>)",
        R"(<w:t xml:space="preserve">b</w:t></w:r></w:p></w:txbxContent>)"},
       {"\r"}},
      {R"({"kind":"wordart","text":"A","fill":"FF0000","line":"00FF00","size":300})",
       {R"(name="WordArt 6000")", "<a:noFill/><a:ln><a:noFill/></a:ln>", R"(<w:rPr><w:b/><w:color w:val="2F5496"/><w:sz w:val="400"/>)",
        R"(<w:jc w:val="center"/>)", R"(<wp:extent cx="3429000" cy="857250"/>)"},
       {"FF0000", "00FF00"}},
      {R"({"kind":"wordart","text":"A","size":2,"color":"#00ff00"})", {R"(<w:color w:val="00FF00"/><w:sz w:val="12"/>)"}, {}},
      {R"({"kind":"diamond","text":"a\n\n<b&>","size":10.25,"bold":true,"color":"xyz"})",
       {R"(<w:rPr><w:b/><w:color w:val="000000"/><w:sz w:val="21"/><w:szCs w:val="21"/></w:rPr><w:t xml:space="preserve"></w:t>)",
        R"(<w:t xml:space="preserve">&lt;b&amp;&gt;</w:t>)"},
       {}},
      {R"({"kind":"triangle","text":"   "})", {R"(prst="triangle")", "<w:txbxContent><w:p/></w:txbxContent>"}, {}},
      {R"({"kind":"arrow"})", {R"(prst="rightArrow")"}, {}},
      {R"({"kind":"roundedRectangle","h":1})", {R"(prst="roundRect")", R"(<wp:extent cx="1371600" cy="9525"/>)"}, {}},
      {R"({"kind":"canvas","w":10,"fill":"FF0000"})",
       {R"(<wp:extent cx="457200" cy="2743200"/>)", R"(name="Canvas 6000")",
        R"(<a:graphicData uri="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"><wpc:wpc )"
        R"(xmlns:wpc="http://schemas.microsoft.com/office/word/2010/wordprocessingCanvas"><wpc:bg/><wpc:whole><a:ln w="9525">)"
        R"(<a:solidFill><a:srgbClr val="A6A6A6"/></a:solidFill></a:ln></wpc:whole></wpc:wpc></a:graphicData>)"},
       {"FF0000", "wps"}},
      {R"({"kind":"canvas","w":0,"h":5000})", {R"(<wp:extent cx="5486400" cy="19050000"/>)"}, {}},
  };
  for (const Case& c : cases) {
    // The run is cut out by id first, so fragments found elsewhere in the document cannot satisfy
    // a case.
    const std::string run = run_of(doc_xml(ok(sh::insert_shape_from_json(pkg, c.request))), 6000);
    // Stops here when there is no run, since every "lacks" check would pass on an empty string.
    ASSERT_FALSE(run.empty()) << c.request;
    for (const std::string& h : c.has) EXPECT_NE(run.find(h), std::string::npos) << c.request << "\nwants " << h << "\n" << run;
    for (const std::string& l : c.lacks) EXPECT_EQ(run.find(l), std::string::npos) << c.request << " has " << l;
  }
  // A blank line in the middle is kept as a paragraph of its own, so "a", nothing and "b" make
  // three. In the table above, the newline at the very end of "a\r\nb\n" adds none.
  const std::string two = doc_xml(ok(sh::insert_shape_from_json(pkg, R"({"kind":"textbox","text":"a\n\nb"})")));
  EXPECT_EQ(count(run_of(two, 6000), "<w:p>"), 3u);
}

// Covers how the id of a new drawing is chosen and at which point of which paragraph its run is
// written.
TEST(ShapeInsert, IdsAndPlaces) {
  // Ids go on from 6000 by the drawings already there, and never repeat one in use.
  const Bytes pkg = save_test::docx_with_body(kPara + kPara);
  const Bytes one = ok(sh::insert_shape_from_json(pkg, R"({"kind":"rect"})"));
  // Insertion works on the result of the one before, so 6000 is taken here and the second shape
  // must become 6001, though it goes into another paragraph.
  const Bytes two = ok(sh::insert_shape_from_json(one, R"({"kind":"rect","para":1})"));
  EXPECT_NE(run_of(doc_xml(two), 6001).find("Shape 6001"), std::string::npos);
  // 6000 is free in this document, yet the new shape gets 6002: numbering goes on after the 6001
  // in use and does not fill the gap below it.
  const Bytes taken = save_test::docx_with_body(para_with(drawing(6001, "")));
  EXPECT_NE(doc_xml(ok(sh::insert_shape_from_json(taken, R"({"kind":"rect"})"))).find("<wp:docPr id=\"6002\" name=\"Shape 6002\"/>"),
            std::string::npos);
  // 4294967295 is the highest 32-bit value, so no id can follow it. The new shape takes 6001
  // instead, the first free one after 6000.
  const Bytes top = save_test::docx_with_body(para_with(drawing(4294967295, "") + drawing(6000, "")));
  EXPECT_NE(doc_xml(ok(sh::insert_shape_from_json(top, R"({"kind":"rect"})"))).find("<wp:docPr id=\"6001\" name=\"Shape 6001\"/>"),
            std::string::npos);

  // A paragraph written as one empty element opens; "para" other than a whole number means 0.
  const Bytes empty = save_test::docx_with_body("<w:p w:rsidR=\"1\"/> \n" + kPara);
  // A fraction form, a string and a negative number all lead to the first paragraph without an
  // error. The last request gives its fields by position, with the kind first and no paragraph.
  for (const char* request : {R"({"kind":"rect","para":1.0})", R"({"kind":"rect","para":"1"})", R"({"kind":"rect","para":-1})",
                              R"(["rect"])"}) {
    const std::string doc = doc_xml(ok(sh::insert_shape_from_json(empty, request)));
    // The attributes of the empty paragraph must survive when its tag is opened.
    EXPECT_NE(doc.find("<w:body><w:p w:rsidR=\"1\"><w:r><w:drawing>"), std::string::npos) << request;
    // The space and line break between the two paragraphs must come through unchanged.
    EXPECT_NE(doc.find("</w:drawing></w:r></w:p> \n<w:p>"), std::string::npos) << request;
  }
  // Only a whole number picks the paragraph, counted from 0, so 1 is the second one, and the run
  // goes behind its text.
  EXPECT_NE(doc_xml(ok(sh::insert_shape_from_json(empty, R"({"kind":"rect","para":1})"))).find("Chữ</w:t></w:r><w:r><w:drawing>"),
            std::string::npos);
}

// Messages are compared whole, since they name the field and the kind of fault. Not every odd
// value is refused: a negative "para" counts as 0, but a negative "w" is an error, and null is
// accepted for "line" but not for "bold".
TEST(ShapeInsert, Errors) {
  const Bytes pkg = save_test::docx_with_body(kPara);
  struct Case {
    std::string request, error;
  };
  // The cut-off request is 14 characters long, so the reader reports the end of input at column
  // 15. The document has one paragraph, so index 1 is already out of range. The escaped control
  // character is valid JSON and is refused only because XML 1.0 cannot hold it.
  for (const Case& c : std::vector<Case>{
           {R"({"text":"x"})", "bad shape spec: missing field `kind`"},
           {R"({"kind":1})", "bad shape spec: invalid type: number, expected a string for `kind`"},
           {R"({"kind":"rect","w":-1})", "bad shape spec: invalid value for `w`: expected an integer from 0 to 4294967295"},
           {R"({"kind":"rect","w":1.5})", "bad shape spec: invalid type: floating point number, expected an unsigned integer for `w`"},
           {R"({"kind":"rect","bold":null})", "bad shape spec: invalid type: null, expected a boolean for `bold`"},
           {R"({"kind":"rect","kind":"oval"})", "bad shape spec: duplicate field `kind`"},
           {R"({"kind":"rect")", "bad shape spec: parse error at line 1, column 15: syntax error while parsing object - unexpected end of input; expected '}'"},
           {R"({"kind":"rect","para":1})", "paragraph index out of range"},
           {R"({"kind":"rect","text":"a\u0001"})", "shape text holds characters XML cannot carry"},
       }) {
    auto r = sh::insert_shape_from_json(pkg, c.request);
    EXPECT_EQ(r.error(), c.error) << c.request;
  }
  EXPECT_EQ(sh::insert_shape_from_json(save_test::make_package({{"a", "b"}}), R"({"kind":"rect"})").error(), "no document.xml");
}

// Each case formats a fresh document with one shape and compares its whole shape properties, so
// parts that an op does not name must come back unchanged.
TEST(ShapeFormat, FillOutlineAndShadow) {
  // The outline holds a solid fill of its own after the gradient. A fill op must replace the
  // gradient and leave that inner fill alone, and a line op must do the opposite.
  const std::string grad = "<a:prstGeom prst=\"rect\"/><a:gradFill><a:gsLst/></a:gradFill><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill></a:ln>";
  const std::string scheme = "<a:ln w=\"9525\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:ln>";
  // The shadow that "on" writes: offset by 38100 EMU, or 3 points, in direction 2700000, which is
  // 45 degrees in units of a 60000th.
  const std::string shadow =
      "<a:effectLst><a:outerShdw blurRad=\"50800\" dist=\"38100\" dir=\"2700000\" algn=\"tl\" rotWithShape=\"0\"><a:prstClr val=\"black\">"
      "<a:alpha val=\"40000\"/></a:prstClr></a:outerShdw></a:effectLst>";
  struct Case {
    std::string before, ops, after;
  };
  // When a key comes twice the first one counts, so "shadow=off;shadow=on" removes the effects.
  // Leading "#" signs are dropped, however many. A colour is otherwise written as given, with XML
  // escapes and no check for six digits, unlike in an insert request. "lw" alone on a shape
  // without an outline writes an outline of none; a width that is not a number keeps the old 9525;
  // a new outline without a width gets 12700. Unknown values are skipped without an error.
  const std::vector<Case> cases = {
      {grad, "fill=none", "<a:prstGeom prst=\"rect\"/><a:noFill/><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill></a:ln>"},
      {"<a:solidFill><a:srgbClr val=\"1\"/></a:solidFill><a:effectLst/>", "fill=#ab\"c<;fill=00FF00",
       "<a:solidFill><a:srgbClr val=\"ab&quot;c&lt;\"/></a:solidFill><a:effectLst/>"},
      {"<a:noFill/>", "fill=", "<a:solidFill><a:srgbClr val=\"\"/></a:solidFill>"},
      // A self-closing fill goes whole, attributes and all.
      {"<a:pattFill prst=\"pct5\"/><a:ln/>", "fill=00FF00", "<a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill><a:ln/>"},
      {grad, "lw=25400", "<a:prstGeom prst=\"rect\"/><a:gradFill><a:gsLst/></a:gradFill><a:ln w=\"25400\"><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill></a:ln>"},
      {"<a:prstGeom/>", "lw=25400", "<a:prstGeom/><a:ln><a:noFill/></a:ln>"},
      {grad, "line=none;lw=25400", "<a:prstGeom prst=\"rect\"/><a:gradFill><a:gsLst/></a:gradFill><a:ln><a:noFill/></a:ln>"},
      {grad, "line=##FF0000;lw=x", "<a:prstGeom prst=\"rect\"/><a:gradFill><a:gsLst/></a:gradFill><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill></a:ln>"},
      // A theme colour stays; only the width changes.
      {scheme, "lw=25400", "<a:ln w=\"25400\"><a:solidFill><a:schemeClr val=\"accent1\"/></a:solidFill></a:ln>"},
      {"<a:ln/>", "line=00FF00", "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"00FF00\"/></a:solidFill></a:ln>"},
      {"<a:prstGeom/>", "shadow=on", "<a:prstGeom/>" + shadow},
      {"<a:prstGeom/>" + shadow, "shadow=on", "<a:prstGeom/>" + shadow},
      {"<a:prstGeom/><a:effectLst/>", "shadow=off;shadow=on", "<a:prstGeom/>"},
      {"<a:prstGeom/>", "shadow=yes;vert=up;valign=middle;z=top", "<a:prstGeom/>"},
  };
  for (const Case& c : cases) {
    const Bytes pkg = shape_doc(para_with(drawing(6000, c.before)));
    EXPECT_EQ(sppr_of(format(pkg, 6000, c.ops), 6000), c.after) << c.ops;
  }
}

// Covers the ops that change attributes instead of elements: text direction and anchoring on
// wps:bodyPr, and stacking on wp:anchor.
TEST(ShapeFormat, BodyAndStacking) {
  struct Body {
    std::string before, ops, after;
  };
  // An attribute already there is replaced in place, and a new one goes at the end of the tag,
  // whether that tag closes itself or not. Horizontal text is the default, so "vert=horz" adds
  // nothing to a tag without the attribute.
  for (const Body& b : std::vector<Body>{
           {"<wps:bodyPr/>", "vert=horz", "<wps:bodyPr/>"},
           {"<wps:bodyPr/>", "vert=vert270", "<wps:bodyPr vert=\"vert270\"/>"},
           {"<wps:bodyPr vert=\"horz\" anchor=\"t\">", "vert=vert;valign=b", "<wps:bodyPr vert=\"vert\" anchor=\"b\">"},
           {"<wps:bodyPr/>", "valign=b", "<wps:bodyPr anchor=\"b\"/>"},
           {"<wps:bodyPr rot=\"0\">", "valign=ctr", "<wps:bodyPr rot=\"0\" anchor=\"ctr\">"},
       }) {
    const std::string doc = format(shape_doc(para_with(drawing(6000, "", 200, b.before))), 6000, b.ops);
    // Adding the end tag of wps:wsp to the search ties the match to the end of the shape, where
    // the body properties stand.
    EXPECT_NE(doc.find(b.after + "</wps:wsp>"), std::string::npos) << b.ops << "\n" << doc;
  }

  // The shape at 200 among drawings at 100 and 300 (and one at 150 without them).
  auto height_after = [](const std::vector<int>& others, const std::string& ops) {
    std::string runs = drawing(6000, "", 200);
    for (std::size_t k = 0; k < others.size(); ++k) runs += drawing(7000 + k, "", others[k]);
    const std::string doc = format(shape_doc(para_with(runs)), 6000, ops);
    const std::size_t at = doc.find("relativeHeight=\"");
    // 16 is the length of the attribute name with its equals sign and opening quote; the value
    // runs from there to the next quote.
    return doc.substr(at + 16, doc.find('"', at + 16) - at - 16);
  };
  struct Z {
    std::vector<int> others;
    std::string ops, height;
  };
  // "front" goes one above the highest and "back" one below the lowest: 300 gives 301, 100 gives
  // 99. "forward" and "backward" pass only the nearest neighbour on that side, which is the same
  // drawing here. A shape already on top, or alone, keeps its 200. With another at 0 the result is
  // held at 0, since one below would be negative.
  for (const Z& z : std::vector<Z>{
           {{100, 300}, "z=front", "301"},
           {{100, 300}, "z=back", "99"},
           {{100, 300}, "z=forward", "301"},
           {{100, 300}, "z=backward", "99"},
           {{100, 150}, "z=forward", "200"},
           {{100, 150}, "z=front", "200"},
           {{}, "z=front", "200"},
           {{}, "z=back", "200"},
           {{0}, "z=back", "0"},
       }) {
    EXPECT_EQ(height_after(z.others, z.ops), z.height) << z.ops;
  }
  EXPECT_NE(format(shape_doc(para_with(drawing(6000, ""))), 6000, "z=behind").find("behindDoc=\"1\""), std::string::npos);

  // An inline drawing has no stacking order, even when an anchored one stands before it.
  const Bytes inl = shape_doc(para_with(drawing(7000, "", 100) + drawing(6000, "", 0, "<wps:bodyPr/>", false)));
  // The whole call fails here, where an unknown value such as "z=top" is only skipped.
  EXPECT_EQ(sh::set_shape_fmt_docx(inl, 6000, "z=behind").error(), "an inline shape has no z-order");
  // A drawing that holds no shape is not one, even when a shape's drawing follows it.
  const std::string picture = "<w:r><w:drawing><wp:inline><wp:docPr id=\"5\" name=\"p\"/><a:graphic><pic:pic/></a:graphic></wp:inline></w:drawing></w:r>";
  const Bytes mixed = shape_doc(para_with(picture + drawing(6000, "<a:noFill/>")));
  // The search for the shape must end with the drawing that holds id 5; going on would reach shape
  // 6000 and recolour it.
  EXPECT_EQ(sh::set_shape_fmt_docx(mixed, 5, "fill=FF0000").error(), "not a DrawingML shape");
  // The picture in front must not keep the real shape from being found and changed.
  EXPECT_EQ(sppr_of(format(mixed, 6000, "fill=FF0000"), 6000), "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill>");
}

// The steps build on each other: a link is set, replaced and then removed, each time on the
// package the step before gave.
TEST(ShapeFormat, Links) {
  const Bytes pkg = shape_doc(para_with(drawing(6000, "")));
  // Holds a quote, an ampersand and angle brackets, which must be escaped in the Target attribute,
  // and an equals sign, which must not be taken for part of the op.
  const std::string address = "https://zaza.vn/?q=\"x\"&y<1>";
  const Bytes one = ok(sh::set_shape_fmt_docx(pkg, 6000, "link=" + hex_of(address)));
  const std::string rels = save_test::part(one, "word/_rels/document.xml.rels");
  EXPECT_NE(rels.find("<Relationship Id=\"rId3000\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                      "Target=\"https://zaza.vn/?q=&quot;x&quot;&amp;y&lt;1&gt;\" TargetMode=\"External\"/></Relationships>"),
            std::string::npos)
      << rels;
  // The link element goes inside wp:docPr, which has to open from its self-closing form. It
  // declares both of its namespaces itself, so it does not depend on what the elements around it
  // declare.
  EXPECT_NE(doc_xml(one).find("<wp:docPr id=\"6000\" name=\"s\"><a:hlinkClick xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                              "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId3000\"/></wp:docPr>"),
            std::string::npos);
  // A second link replaces the first with a new relationship; "none" removes the link only.
  const Bytes two = ok(sh::set_shape_fmt_docx(one, 6000, "link=" + hex_of("mailto:a@zaza.vn")));
  EXPECT_EQ(count(doc_xml(two), "<a:hlinkClick"), 1u);
  EXPECT_NE(doc_xml(two).find("r:id=\"rId3001\""), std::string::npos);
  const Bytes none = ok(sh::set_shape_fmt_docx(two, 6000, "link=none"));
  // With the link gone, wp:docPr is back in its self-closing form, exactly as it was before the
  // first link.
  EXPECT_NE(doc_xml(none).find("<wp:docPr id=\"6000\" name=\"s\"/>"), std::string::npos);
  // The relationship itself stays in the package after its link is removed.
  EXPECT_NE(save_test::part(none, "word/_rels/document.xml.rels").find("rId3001"), std::string::npos);

  for (const std::string& bad : {hex_of("https://a").substr(1), hex_of("ftp://zaza.vn"), hex_of("HTTP://zaza.vn"), hex_of("http:/"),
                                 hex_of("http://a\x01"), hex_of("https://" + std::string(1993, 'a')), std::string("zz")}) {
    EXPECT_EQ(sh::set_shape_fmt_docx(pkg, 6000, "link=" + bad).error(), "link must be an http(s) or mailto address") << bad.substr(0, 20);
  }
  // 8 and 1992 make 2000, the longest address that is accepted.
  EXPECT_TRUE(sh::set_shape_fmt_docx(pkg, 6000, "link=" + hex_of("https://" + std::string(1992, 'a'))).ok());
  EXPECT_EQ(sh::hex_str("e1bb9f"), "ở");
  // Two good hex digits are not enough: the byte ff cannot occur in UTF-8, so there is no result.
  EXPECT_EQ(sh::hex_str("ff"), std::nullopt);
}

// Most of these packages are broken in one place each, so the error shows which step of the work
// found it.
TEST(ShapeFormat, Errors) {
  const Bytes pkg = shape_doc(para_with(drawing(6000, "")));
  EXPECT_EQ(sh::set_shape_fmt_docx(pkg, 6001, "fill=FF0000").error(), "shape not found");
  EXPECT_EQ(sh::set_shape_fmt_docx(save_test::make_package({{"a", "b"}}), 1, "").error(), "no document.xml");
  const Bytes cut = shape_doc(para_with("<w:r><w:drawing><wp:anchor><wp:docPr id=\"9\"/><wps:wsp></wp:anchor></w:drawing></w:r>"));
  // The shape never closes, and this is found even with no ops to carry out.
  EXPECT_EQ(sh::set_shape_fmt_docx(cut, 9, "").error(), "bad shape");
  const Bytes open_pr = shape_doc(para_with("<w:r><w:drawing><wp:anchor relativeHeight=\"1\"><wp:docPr id=\"9\" name=\"x\"><wps:wsp></wps:wsp></wp:anchor></w:drawing></w:r>"));
  // The wp:docPr start tag has no end tag, so there is no telling where the link to be removed
  // would end.
  EXPECT_EQ(sh::set_shape_fmt_docx(open_pr, 9, "link=none").error(), "bad docPr");
  const Bytes no_rels = save_test::docx_with_body(para_with(drawing(6000, "")));
  EXPECT_EQ(sh::set_shape_fmt_docx(no_rels, 6000, "link=" + hex_of("http://zaza.vn")).error(), "no document relationships");
  // Nothing asked: the document is written again as it was.
  EXPECT_EQ(format(pkg, 6000, "x;=;fill"), doc_xml(pkg));
}

// Follows a thin line from the insert request through loading to the fills that are painted.
TEST(ShapeInsert, ALineIsDrawnHoweverThin) {
  // Both variables are set before the document is made and loaded, and the last argument replaces
  // a value that is already there. They stay set for tests that run later in the same process.
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  // A line of the default size is 1 CSS pixel high: 3.125 layout pixels.
  const Bytes pkg = ok(sh::insert_shape_from_json(save_test::docx_with_body(kPara), R"({"kind":"line","line":"FF0000"})"));
  const dadedi_zod::docx::LoadedDoc doc = dadedi_zod::docx::load_doc(pkg, dadedi_zod::docx::kModeBody);
  // Points into doc.body, so doc has to outlive it. A block of another kind gives null and is
  // passed over.
  const dadedi_zod::TextBox* box = nullptr;
  for (const dadedi_zod::Block& b : doc.body) {
    if (const auto* t = b.get<dadedi_zod::TextBox>()) box = t;
  }
  // Stops the test when no text box was loaded, since the lines below read through the pointer.
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->shape, dadedi_zod::kShapeLine);
  // The default line is 240 CSS pixels wide, and 240 times 3.125 is 750.
  EXPECT_NEAR(box->w, 750.0f, 0.01f);
  EXPECT_NEAR(box->h, 3.125f, 0.01f);
  bool stroked = false;
  // The box is placed at the origin. One stroked fill in opaque red is enough; the red comes from
  // the request and differs from the default blue, so it shows that the asked colour was carried
  // through.
  for (const dadedi_zod::Fill& f : dadedi_zod::textbox_fills(*box, 0, 0)) {
    stroked = stroked || (f.stroke > 0 && f.color == dadedi_zod::Rgba{255, 0, 0, 255});
  }
  EXPECT_TRUE(stroked);
}

}  // namespace objedit_shapes_test
