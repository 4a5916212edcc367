// The object editors fed hostile requests and packages: every prefix of a valid request, values
// of 100 KB, quotes and angle brackets meant to break out of attributes, deep JSON, damaged
// packages and pictures that declare huge sizes. Each answers its error or writes well-formed
// parts that carry no smuggled markup; nothing reads out of bounds (run under ASan and UBSan).
#include <gtest/gtest.h>

#include <functional>

#include "docxedit/docxmedia.hpp"
#include "docxedit/docxshape.hpp"
#include "docxedit/docxstyles_edit.hpp"
#include "docxedit/docxtable.hpp"
#include "docxedit/docxtheme.hpp"
#include "objedit_util.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/xml/reader.hpp"
#include "zaza/zip/zip.hpp"

namespace objedit_hostile_test {

using namespace objedit_test;

namespace {

using Editor = std::function<zaza::base::Result<Bytes>(const Bytes&, const std::string&)>;

// Every XML part of the package reads to its end in the strict reader, and none holds markup
// named "evil" (what the hostile values try to smuggle in).
void expect_clean(const Bytes& package, const std::string& what) {
  // A failed ASSERT leaves only this helper, not the calling test, so the caller goes on with its
  // next case; `what` names the case in the message.
  auto archive = zaza::zip::Archive::open(package);
  ASSERT_TRUE(archive.ok()) << what;
  for (const auto& e : archive->entries()) {
    // The content types part ends in .xml and is checked too; pictures are skipped, as they are
    // not XML.
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    const auto bytes = archive->read(e);
    ASSERT_TRUE(bytes.ok()) << what << " " << e.name;
    const std::string text(bytes->begin(), bytes->end());
    zaza::xml::Reader r(text, zaza::xml::Mode::Strict);
    // The body is empty because only how the reading ends matters: next() stops at the end and at
    // an error alike, and error() below tells the two apart.
    while (r.next()) {
    }
    EXPECT_FALSE(r.error().has_value()) << what << ": " << e.name << " is not well formed";
    // An escaped value holds "&lt;evil" and does not match; only a raw angle bracket does.
    EXPECT_EQ(text.find("<evil"), std::string::npos) << what << ": " << e.name;
    // The hostile value ends in evil="1 with its quote left open, so this matches when the quote
    // that closes the written attribute completes it, that is, when the value's own quotes were
    // not escaped.
    EXPECT_EQ(text.find(" evil=\"1\""), std::string::npos) << what << ": " << e.name;
  }
}

// A 16 × 16 opaque red PNG. If encoding fails the result is empty, not an error.
Bytes red_png() {
  std::vector<std::uint8_t> rgba;
  for (int i = 0; i < 16 * 16; ++i) rgba.insert(rgba.end(), {220, 20, 20, 255});
  return zaza::raster::encode_png(rgba, 16, 16, zaza::raster::Alpha::Straight).value_or(Bytes{});
}

// Only the xml extension and the main document are declared here; png and the styles part are not.
const std::string kTypes =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";

// A document with a styled paragraph, a table, a shape (id 6000) and a picture (rId5).
Bytes document() {
  const std::string shape =
      "<w:r><w:drawing><wp:anchor relativeHeight=\"5\" behindDoc=\"0\"><wp:extent cx=\"952500\" cy=\"952500\"/><wp:docPr id=\"6000\" name=\"s\"/>"
      "<a:graphic><a:graphicData><wps:wsp><wps:spPr><a:ln w=\"9525\"><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill></a:ln></wps:spPr>"
      "<wps:txbx><w:txbxContent><w:p/></w:txbxContent></wps:txbx><wps:bodyPr/></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing></w:r>";
  const std::string picture =
      "<w:r><w:drawing><wp:inline><wp:extent cx=\"952500\" cy=\"952500\"/><wp:docPr id=\"1\" name=\"p\"/><a:graphic><a:graphicData><pic:pic>"
      "<pic:blipFill><a:blip r:embed=\"rId5\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
  // Counted in document order, the heading is paragraph 0, the four cells hold 1 to 4, and the
  // paragraph with the shape and the picture is 5, the index the picture requests use. Adding a
  // paragraph before it would break those requests.
  const std::string body = "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/></w:pPr><w:r><w:t>a\tb</w:t></w:r></w:p>" +
                           table({cell("b") + cell("a"), cell("d") + cell("c")}, 2) + "<w:p>" + shape + picture + "</w:p>";
  return save_test::docx_with_body(
      body, {{"[Content_Types].xml", kTypes},
             {"word/styles.xml", "<w:styles xmlns:w=\"x\"><w:style w:type=\"paragraph\" w:styleId=\"Heading1\"><w:name w:val=\"h\"/></w:style></w:styles>"},
             {"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rId5\" Type=\"x\" Target=\"media/image1.png\"/></Relationships>"},
             {"word/media/image1.png", [] {
                // Built from iterators, not as a C string, so the zero bytes inside the PNG stay
                // in the part.
                const Bytes b = red_png();
                return std::string(b.begin(), b.end());
              }()}});
}

// One editor behind a common signature, so that the tests can run the same loop over each of them.
struct Named {
  std::string name;
  Editor edit;
  std::string valid;   // a request that succeeds
  std::string prefix;  // the start of the error of a request that cannot be read
};

// The lambdas hide the editors' differing arguments behind Editor. DamagedPackagesAndPictures
// counts on four entries here: a fifth means raising its factor of 12.
std::vector<Named> editors() {
  namespace ds = dadedi_zod::docxstyles;
  namespace dt = dadedi_zod::docxtable;
  namespace sh = dadedi_zod::docxshape;
  namespace md = dadedi_zod::docxmedia;
  // Captured by copy below: the lambda outlives this function, so a reference would dangle. The
  // span it passes points into the lambda's own copy.
  const Bytes picture = red_png();
  return {
      {"style", [](const Bytes& p, const std::string& s) { return ds::apply_style_docx(p, s); },
       R"({"op":"set","id":"Heading1","name":"Tiêu đề","font":"Arial","sz":28,"b":true,"jc":"center","before":120})", "bad style spec: "},
      {"table", [](const Bytes& p, const std::string& s) { return dt::table_struct_docx(p, s); },
       R"({"op":"merge","ti":0,"row":0,"col":0,"r1":1,"c1":1})", "bad table spec: "},
      {"shape", [](const Bytes& p, const std::string& s) { return sh::insert_shape_from_json(p, s); },
       R"({"kind":"textbox","text":"Hộp","para":0,"fill":"#FF0000","size":14})", "bad shape spec: "},
      {"picmedia", [picture](const Bytes& p, const std::string& s) { return md::media_op_docx(p, s, std::span<const std::uint8_t>(picture)); },
       R"({"para":5,"k":0,"op":"change"})", "bad picture spec: "},
  };
}

}  // namespace

TEST(ObjectEditorsHostile, EveryPrefixOfARequest) {
  const Bytes pkg = document();
  for (const Named& e : editors()) {
    // The whole request has to succeed first; otherwise the refusals below could come from
    // something other than the cut.
    expect_clean(ok(e.edit(pkg, e.valid)), e.name);
    // Stops short of the full length. Each request is a JSON object whose last character is its
    // closing brace, so every shorter prefix, the empty one included, is incomplete. Some cuts
    // also fall inside a multi-byte letter of the Vietnamese text.
    for (std::size_t n = 0; n < e.valid.size(); ++n) {
      auto r = e.edit(pkg, e.valid.substr(0, n));
      ASSERT_FALSE(r.ok()) << e.name << " " << e.valid.substr(0, n);
      EXPECT_TRUE(r.error().starts_with(e.prefix)) << e.name << " " << e.valid.substr(0, n) << ": " << r.error();
    }
  }
  // Op strings and theme ids: every prefix is read as it stands.
  const std::string fmt = "fill=00FF00;line=none;lw=25400;shadow=on;vert=vert270;valign=b;z=front;link=68747470733a2f2f7a617a612e766e";
  // Here the full string is included, and a prefix may well succeed. If it does, the package must
  // be well formed; if not, the refused link is the one error accepted.
  for (std::size_t n = 0; n <= fmt.size(); ++n) {
    auto r = dadedi_zod::docxshape::set_shape_fmt_docx(pkg, 6000, fmt.substr(0, n));
    if (r) expect_clean(*r, fmt.substr(0, n));
    else EXPECT_EQ(r.error(), "link must be an http(s) or mailto address") << fmt.substr(0, n);
  }
  // Cuts of 0 to 9 characters; only the 6 of "vezuzo" make a known id, so neither a shorter piece
  // nor a longer string may pass for it.
  for (std::size_t n = 0; n < 10; ++n) {
    EXPECT_EQ(dadedi_zod::docxtheme::set_theme_docx(pkg, std::string("vezuzo2007").substr(0, n), false).ok(), n == 6) << n;
  }
}

TEST(ObjectEditorsHostile, LongValuesAndMarkup) {
  const Bytes pkg = document();
  // Starts by closing an attribute and its element, carries an entity that is already escaped and
  // a single quote, and ends inside an open attribute.
  const std::string evil = "\"/><evil/><x a=\"&amp;<evil>' evil=\"1";
  // The markup follows the filler, so it tests the tail of a long value and not just its start.
  const std::string big = std::string(100 * 1024, 'x') + evil;
  // dump() escapes the quotes for JSON, so after parsing the editor sees these values exactly as
  // written here.
  const nlohmann::json s = {{"id", evil + "Id"}, {"name", big}, {"font", evil}, {"based", evil}, {"next", big}, {"color", evil}, {"jc", evil}};
  expect_clean(ok(dadedi_zod::docxstyles::apply_style_docx(pkg, s.dump())), "style");
  // The same id three times in one set must still succeed and leave well-formed parts.
  expect_clean(ok(dadedi_zod::docxstyles::apply_style_docx(pkg, nlohmann::json::array({s, s, s}).dump())), "style set");
  expect_clean(ok(dadedi_zod::docxtable::table_struct_docx(pkg, nlohmann::json{{"op", "style"}, {"kind", big}}.dump())), "table style");
  expect_clean(ok(dadedi_zod::docxtable::table_struct_docx(pkg, nlohmann::json{{"op", "quick"}, {"kind", big}}.dump())), "quick");
  expect_clean(ok(dadedi_zod::docxshape::insert_shape_from_json(
                   pkg, nlohmann::json{{"kind", evil}, {"text", big + "\n" + evil}, {"fill", evil}, {"line", big}, {"color", evil}}.dump())),
               "shape");
  // The value holds a ';' of its own, in "&amp;", the character that separates ops. The lw number
  // has 20 digits and exceeds 64 bits. Each string must still be accepted.
  for (const std::string& ops : {"fill=" + big, "line=" + evil + ";lw=99999999999999999999", "valign=" + evil + ";vert=" + big,
                                 "z=" + evil, "fill=#" + evil + ";line=#" + evil}) {
    // The label is cut to 30 characters because some of these strings exceed 100 KB.
    expect_clean(ok(dadedi_zod::docxshape::set_shape_fmt_docx(pkg, 6000, ops)), ops.substr(0, 30));
  }
  EXPECT_FALSE(dadedi_zod::docxshape::set_shape_fmt_docx(pkg, 6000, "link=" + std::string(100 * 1024, 'a')).ok());
  // Names that must match a known one are refused, unlike the free values above, and the error
  // repeats the name whole.
  EXPECT_EQ(dadedi_zod::docxtheme::set_theme_docx(pkg, big, false).error(), "unknown theme " + big);
  EXPECT_EQ(dadedi_zod::docxmedia::media_op_docx(pkg, nlohmann::json{{"para", 5}, {"op", big}}.dump(), std::nullopt).error(),
            "unknown picture op " + big);
  // Deep JSON and long sets.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The brackets balance, so depth is the point: 100000 levels must come back as an error and not
  // exhaust the stack.
  EXPECT_FALSE(dadedi_zod::docxstyles::apply_style_docx(pkg, deep).ok());
  EXPECT_FALSE(dadedi_zod::docxtable::table_struct_docx(pkg, deep).ok());
  std::string many = "[";
  // All 5000 entries share one id, so this is a long set and a repeated style at once.
  for (int i = 0; i < 5000; ++i) many += i ? R"(,{"id":"S"})" : R"({"id":"S"})";
  expect_clean(ok(dadedi_zod::docxstyles::apply_style_docx(pkg, many + "]")), "many");
}

// Text to table multiplies: every row gets as many cells as the widest paragraph has pieces.
// 2000 tabs in one paragraph and 2000 more paragraphs (50 KB of XML) would make four million cells
// (300 MB); such a table is refused, a wide or a long one alone is made.
TEST(ObjectEditorsHostile, TextToTableIsHeldToASize) {
  // One text and 2000 tabs make 2001 pieces. With the 2000 empty paragraphs below there are 2001
  // rows, so 2001 × 2001 = 4,004,001 cells.
  std::string tabs = "<w:p><w:r><w:t>a</w:t></w:r>";
  for (int i = 0; i < 2000; ++i) tabs += "<w:r><w:tab/></w:r>";
  tabs += "</w:p>";
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "<w:p/>";
  struct Case {
    std::string body;
    // Counted from 0: 2001 paragraphs end at 2000, and the single one of tabs at 0.
    int last;  // the last paragraph of the range
    bool made;
  };
  for (const Case& c : {Case{tabs + lines, 2000, false}, Case{tabs, 0, true}, Case{"<w:p/>" + lines, 2000, true}}) {
    const Bytes pkg = save_test::docx_with_body(c.body, {{"[Content_Types].xml", kTypes}});
    auto r = dadedi_zod::docxtable::table_struct_docx(pkg, nlohmann::json{{"op", "fromtext"}, {"r1", c.last}}.dump());
    if (c.made) {
      expect_clean(ok(r), "text to table");
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), "convert text to table: too many cells");
      // The kind tells a size limit from a request that is merely wrong.
      EXPECT_EQ(r.error_kind(), zaza::base::ErrorKind::limit);
    }
  }
}

TEST(ObjectEditorsHostile, DamagedPackagesAndPictures) {
  const Bytes good = document();
  const std::string doc = save_test::part(good, "word/document.xml");
  // An empty file, a bare zip signature, and the first half of a real package, which lacks the
  // directory a zip keeps at its end.
  std::vector<Bytes> packages = {{}, {'P', 'K', 3, 4, 'x'}, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2))};
  for (std::size_t cut : {doc.size() / 3, doc.size() / 2, doc.size() - 20}) {
    // The archive itself is whole and only the parts inside break off, so the damage reaches the
    // code that reads the XML.
    packages.push_back(save_test::make_package({{"[Content_Types].xml", kTypes}, {"word/document.xml", doc.substr(0, cut)},
                                                {"word/styles.xml", "<w:styles><w:style w:styleId=\"Heading1\"><w:style"},
                                                {"word/theme/theme1.xml", "<a:theme><a:accent1><a:majorFont><a:latin "},
                                                {"word/_rels/document.xml.rels", "<Relationships><Relationship Id=\"rId5\""}}));
  }
  // Counts calls that either succeed or fail with a message. Both outcomes are accepted, since
  // what matters is that each call returns; error() is read only after a failure.
  std::size_t answered = 0;
  for (const Bytes& p : packages) {
    for (const Named& e : editors()) {
      auto r = e.edit(p, e.valid);
      answered += r.ok() || !r.error().empty();
    }
    for (const char* ops : {"fill=FF0000;z=back;link=68747470733a2f2f61", "vert=vert"}) {
      auto r = dadedi_zod::docxshape::set_shape_fmt_docx(p, 6000, ops);
      answered += r.ok() || !r.error().empty();
    }
    auto t = dadedi_zod::docxtheme::set_theme_docx(p, "docam", false);
    answered += t.ok() || !t.error().empty();
    for (const char* spec : {R"({"op":"sort","header":true})", R"({"op":"splitcol","row":1,"col":1})", R"({"op":"totext"})",
                             R"({"op":"fromtext","r1":1})", R"({"op":"quick","para":2})"}) {
      auto r = dadedi_zod::docxtable::table_struct_docx(p, spec);
      answered += r.ok() || !r.error().empty();
    }
  }
  // Per package: 4 editors, 2 format strings, 1 theme and 5 table requests make 12; with 6
  // packages, 72.
  EXPECT_EQ(answered, packages.size() * 12);

  // A picture that declares 60000 × 60000 pixels is refused by the decoder before any pixel is
  // allocated; one with damaged data fails with the codec's words.
  Bytes huge = red_png();
  // The width starts at byte 16, after the 8-byte signature and the chunk's 4-byte length and
  // 4-byte type. It is big-endian: 0xEA60 is 234 × 256 + 96 = 60000.
  huge[16] = 0, huge[17] = 0, huge[18] = 0xEA, huge[19] = 0x60;  // IHDR width
  huge[20] = 0, huge[21] = 0, huge[22] = 0xEA, huge[23] = 0x60;  // IHDR height
  // The extent's cx is the largest unsigned 64-bit number, one too large for a signed one.
  const std::string body = "<w:p><w:r><w:drawing><wp:extent cx=\"18446744073709551615\" cy=\"1\"/><a:blip r:embed=\"rId5\"/></w:drawing></w:r></w:p>";
  // After the huge picture come bare openings of a PNG, a BMP and a JPEG, all stored under the
  // same .png name.
  for (const Bytes& media : {huge, Bytes{0x89, 'P', 'N', 'G'}, Bytes{'B', 'M'}, Bytes{0xFF, 0xD8, 0xFF, 0}}) {
    const Bytes p = save_test::docx_with_body(
        body, {{"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rId5\" Target=\"media/a.png\"/></Relationships>"},
               {"word/media/a.png", std::string(media.begin(), media.end())}});
    for (const char* op : {"compress", "removebg", "blur", "pencil", "mosaic"}) {
      auto r = dadedi_zod::docxmedia::media_op_docx(p, std::string(R"({"para":0,"op":")") + op + "\"}", std::nullopt);
      // Success is not accepted here, unlike with the damaged packages: all 4 pictures must fail
      // under all 5 ops.
      EXPECT_FALSE(r.ok()) << op;
      EXPECT_FALSE(r.error().empty()) << op;
    }
  }
}

}  // namespace objedit_hostile_test
