// Theme presets (a new theme part, an existing one changed, theme-coloured runs recoloured) and
// picture media operations (replace, compress, background removal, blur, pencil, mosaic), on
// small packages with real pictures made by the codecs.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "docxedit/docxmedia.hpp"
#include "docxedit/docxtheme.hpp"
#include "objedit_util.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/raster/image.hpp"

namespace objedit_theme_media_test {

using namespace objedit_test;
namespace th = dadedi_zod::docxtheme;
namespace md = dadedi_zod::docxmedia;
namespace raster = zaza::raster;
using raster::Image;

namespace {

// Declares png but not jpeg, so a test that puts in a JPEG can see the missing type being added,
// and one that puts in a PNG can do without.
const std::string kTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";

// Copies byte for byte by iterators, so picture data with zero bytes keeps its full length in a
// string and back.
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Each oddity here serves a check: dk2 has an attribute on its start tag, the major Latin face has
// a panose attribute, the minor one is closed by an end tag instead of in its own tag, and accent2
// to accent6 are missing.
const std::string kTheme =
    "<a:theme xmlns:a=\"x\" name=\"Office\"><a:themeElements><a:clrScheme name=\"Office\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
    "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2 foo=\"1\"><a:srgbClr val=\"44546A\"/></a:dk2><a:lt2><a:srgbClr val=\"E7E6E6\"/></a:lt2>"
    "<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1><a:hlink><a:srgbClr val=\"0563C1\"/></a:hlink></a:clrScheme>"
    "<a:fontScheme name=\"Office\"><a:majorFont><a:latin typeface=\"Calibri Light\" panose=\"020F0302020204030204\"/><a:ea typeface=\"\"/></a:majorFont>"
    "<a:minorFont><a:latin typeface=\"Calibri\"></a:latin><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>";

}  // namespace

TEST(Theme, NewThemePart) {
  const Bytes pkg = save_test::docx_with_body("<w:p/>");
  // The last argument limits the change to the colours. Without a theme part there is nothing to
  // keep the fonts of, so a whole theme is still written, here with Calibri Light and Calibri.
  const Bytes out = ok(th::set_theme_docx(pkg, "xanhlam", true));
  const std::string theme = save_test::part(out, "word/theme/theme1.xml");
  EXPECT_TRUE(theme.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<a:theme "
                                "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" name=\"zAza\"><a:themeElements>"
                                "<a:clrScheme name=\"zAza\"><a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"
                                "<a:lt1><a:sysClr val=\"window\" lastClr=\"FFFFFF\"/></a:lt1><a:dk2><a:srgbClr val=\"17406D\"/></a:dk2>"))
      << theme;
  for (const char* piece : {"<a:accent6><a:srgbClr val=\"A5C249\"/></a:accent6><a:hlink><a:srgbClr val=\"F49100\"/></a:hlink>"
                            "<a:folHlink><a:srgbClr val=\"85DFD0\"/></a:folHlink></a:clrScheme>",
                            "<a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:majorFont>"
                            "<a:minorFont><a:latin typeface=\"Calibri\"/>",
                            "<a:lnStyleLst><a:ln w=\"6350\"><a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill></a:ln>",
                            "</a:fmtScheme></a:themeElements><a:objectDefaults/><a:extraClrSchemeLst/></a:theme>"}) {
    EXPECT_NE(theme.find(piece), std::string::npos) << piece;
  }
  EXPECT_NE(save_test::part(out, "[Content_Types].xml")
                .find("<Override PartName=\"/word/theme/theme1.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/></Types>"),
            std::string::npos);
  // The package had no relationships for the document, so the part is made from nothing. Its
  // target is relative to the word folder, unlike the part name in the content types, which starts
  // at the root.
  EXPECT_EQ(save_test::part(out, "word/_rels/document.xml.rels"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
            "<Relationship Id=\"rIdTheme1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" "
            "Target=\"theme/theme1.xml\"/></Relationships>");
  // The whole theme with its own fonts; a relationship to a theme elsewhere is not doubled, and a
  // taken id is not reused.
  const std::string rels = kRelsHead + "<Relationship Id=\"rIdTheme1\" Type=\"x/relationships/theme\" Target=\"other.xml\"/></Relationships>";
  const Bytes other = ok(th::set_theme_docx(save_test::docx_with_body("<w:p/>", {{"word/_rels/document.xml.rels", rels}}), "docam", false));
  // The relationship is recognised by its type, not by its target: other.xml already fills the
  // role, so the list must come back unchanged.
  EXPECT_EQ(save_test::part(other, "word/_rels/document.xml.rels"), rels);
  EXPECT_NE(save_test::part(other, "word/theme/theme1.xml").find("<a:majorFont><a:latin typeface=\"Arial\"/>"), std::string::npos);
  const std::string taken = kRelsHead + "<Relationship Id=\"rIdTheme1\" Type=\"x/styles\" Target=\"s.xml\"/></Relationships>";
  const Bytes retitled = ok(th::set_theme_docx(save_test::docx_with_body("<w:p/>", {{"word/_rels/document.xml.rels", taken}}), "docam", false));
  EXPECT_NE(save_test::part(retitled, "word/_rels/document.xml.rels").find("Id=\"rIdTheme2\""), std::string::npos);

  // New entries go in before the closing tag. "<Types>" has none and "<Relationships/>" closes
  // itself, so neither offers a place, and both are reported as bad rather than written back
  // broken.
  for (const auto& [p, error] : std::vector<std::pair<Bytes, std::string>>{
           {save_test::make_package({{"word/document.xml", "<w:document/>"}}), "no [Content_Types].xml"},
           {save_test::docx_with_body("<w:p/>", {{"[Content_Types].xml", "<Types>"}}), "bad [Content_Types].xml"},
           {save_test::docx_with_body("<w:p/>", {{"word/_rels/document.xml.rels", "<Relationships/>"}}), "bad rels"},
       }) {
    EXPECT_EQ(th::set_theme_docx(p, "vezuzo", false).error(), error);
  }
  // Preset ids must match whole and in case: vezuzo is known, but Vezuzo and vezuzo:x are not. The
  // error repeats the id as given.
  for (const char* id : {"Vezuzo", "vezuzo:x", "", "office"}) {
    EXPECT_EQ(th::set_theme_docx(pkg, id, false).error(), "unknown theme " + std::string(id));
  }
}

TEST(Theme, ExistingThemeAndRecolouredRuns) {
  // Four colours: one with a value, theme colour and shade, whose value is worked out anew; one
  // without a value, which gains one; one naming accent9, which no theme has; and one without a
  // theme colour. The last two must stay as they are.
  const std::string colours =
      "<w:p><w:r><w:rPr><w:color w:val=\"000000\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/></w:rPr></w:r>"
      "<w:r><w:rPr><w:color w:themeColor=\"accent2\"/></w:rPr></w:r><w:r><w:rPr><w:color w:val=\"123456\" w:themeColor=\"accent9\"/>"
      "<w:color w:val=\"123456\"/></w:rPr></w:r></w:p>";
  // The tint is written with a plus sign and a leading zero, and still has to read as hex 99. That
  // is 0.6, which moves 44546A towards white and gives 8496B0.
  const std::string header = "<w:hdr><w:p><w:r><w:rPr><w:color w:val=\"1\" w:themeColor=\"text2\" w:themeTint=\"+099\"/></w:rPr></w:r></w:p></w:hdr>";
  // Comments aren't among the parts that are recoloured, so this accent1 keeps its value of 1.
  const std::string comments = "<w:comments><w:color w:val=\"1\" w:themeColor=\"accent1\"/></w:comments>";
  const Bytes pkg = save_test::docx_with_body(colours, {{"word/theme/theme1.xml", kTheme}, {"word/header1.xml", header}, {"word/comments.xml", comments}});

  const Bytes out = ok(th::set_theme_docx(pkg, "vezuzo", false));
  const std::string theme = save_test::part(out, "word/theme/theme1.xml");
  EXPECT_NE(theme.find("<a:dk2 foo=\"1\"><a:srgbClr val=\"44546A\"/></a:dk2>"), std::string::npos) << "a start tag with attributes is not found";
  EXPECT_NE(theme.find("<a:accent1><a:srgbClr val=\"4472C4\"/></a:accent1>"), std::string::npos);
  EXPECT_NE(theme.find("<a:dk1><a:sysClr val=\"windowText\" lastClr=\"000000\"/></a:dk1>"), std::string::npos);
  // The Latin face is replaced as a whole element, so the old panose, which described the old
  // font, goes with it.
  EXPECT_NE(theme.find("<a:majorFont><a:latin typeface=\"Calibri Light\"/><a:ea typeface=\"\"/></a:majorFont>"), std::string::npos);
  // A Latin face written with an end tag is replaced through its end; the faces after it stay.
  EXPECT_NE(theme.find("<a:minorFont><a:latin typeface=\"Calibri\"/><a:ea typeface=\"\"/><a:cs typeface=\"\"/></a:minorFont>"), std::string::npos);
  const std::string doc = save_test::part(out, "word/document.xml");
  EXPECT_NE(doc.find("<w:color w:val=\"2F5496\" w:themeColor=\"accent1\" w:themeShade=\"BF\"/>"), std::string::npos) << doc;
  // The theme part in this package has no accent2, so ED7D31 can only come from the preset itself,
  // not from reading the changed theme back.
  EXPECT_NE(doc.find("<w:color w:val=\"ED7D31\" w:themeColor=\"accent2\"/>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<w:color w:val=\"123456\" w:themeColor=\"accent9\"/><w:color w:val=\"123456\"/>"), std::string::npos);
  EXPECT_NE(save_test::part(out, "word/header1.xml").find("w:val=\"8496B0\""), std::string::npos) << save_test::part(out, "word/header1.xml");
  EXPECT_EQ(save_test::part(out, "word/comments.xml"), comments);

  // Only colours this time: accent1 and hlink take the preset's values, while the major font keeps
  // even its panose attribute.
  const std::string docam = save_test::part(ok(th::set_theme_docx(pkg, "docam", true)), "word/theme/theme1.xml");
  EXPECT_NE(docam.find("<a:accent1><a:srgbClr val=\"E84C22\"/></a:accent1>"), std::string::npos);
  EXPECT_NE(docam.find("<a:hlink><a:srgbClr val=\"CC9900\"/></a:hlink>"), std::string::npos);
  EXPECT_NE(docam.find("<a:latin typeface=\"Calibri Light\" panose=\"020F0302020204030204\"/>"), std::string::npos) << "colours only";
  EXPECT_NE(save_test::part(ok(th::set_theme_docx(pkg, "docam", false)), "word/theme/theme1.xml").find("<a:minorFont><a:latin typeface=\"Arial\"/><a:ea"),
            std::string::npos);
  // Untouched parts are copied as they were.
  EXPECT_EQ(save_test::part(ok(th::set_theme_docx(save_test::docx_with_body("<w:p/>", {{"word/theme/theme1.xml", kTheme}}), "docam", true)),
                            "word/document.xml"),
            save_test::part(save_test::docx_with_body("<w:p/>"), "word/document.xml"));
}

TEST(Theme, ShadesAndTints) {
  struct Case {
    std::string rgb;
    std::optional<std::uint8_t> shade, tint;
    std::string want;
  };
  // Shade and tint work on lightness, as parts of 255. White shaded by 0x80 has lightness 128 /
  // 255, so each channel is 128, hex 80. Black tinted by 0x99 gets 1 - 0.6 = 0.4, or 102, which
  // falls just short and is cut to 101, hex 65. With both given the shade comes first: ED7D31 goes
  // from about 0.56 to 0.28 and then up to 0.64, the lightness of F09455; the other order would
  // end near 0.39. A channel that doesn't read counts as 0.
  for (const Case& c : std::vector<Case>{
           {"4472C4", 0xBF, std::nullopt, "2F5496"},
           // Channels are cut, not rounded: one can come out one below.
           {"4472C4", std::nullopt, std::nullopt, "4472C3"},
           {"000000", std::nullopt, 0x99, "656565"},
           {"FFFFFF", 0x80, std::nullopt, "808080"},
           {"ED7D31", 0x80, 0x80, "F09455"},
           {"zz00FF", std::nullopt, std::nullopt, "0000FF"},
       }) {
    EXPECT_EQ(th::theme_shade(c.rgb, c.shade, c.tint), c.want) << c.rgb;
  }
}

namespace {

Image solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> px) {
  Image img{w, h, {}};
  for (std::uint32_t i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), px.begin(), px.end());
  return img;
}
Image noise(std::uint32_t w, std::uint32_t h, unsigned seed) {
  // The output of mt19937 is fixed by the C++ standard, so a seed gives the same picture on every
  // platform. Noise hardly compresses, which the compress tests rely on. Alpha is random too.
  std::mt19937 rng(seed);
  Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (auto& b : img.rgba) b = static_cast<std::uint8_t>(rng());
  return img;
}
Bytes png(const Image& img) { return ok(md::encode(img, false)); }
Bytes jpeg(const Image& img, int quality = 85) {
  // JPEG holds no alpha, so the pixels are cut from four bytes to three before encoding.
  auto b = raster::encode_jpeg(raster::drop_alpha(img.rgba), img.width, img.height, quality);
  EXPECT_TRUE(b.ok());
  return b ? *b : Bytes{};
}

// A document whose paragraph 1 holds a picture of the given bytes (relationship rId5), shown at
// cx × cy EMU, with more parts as given.
Bytes picture_doc(const Bytes& media, const std::string& media_name, const std::string& blip = "<a:blip r:embed=\"rId5\"/>",
                  std::string extent = "<wp:extent cx=\"1828800\" cy=\"1371600\"/>", std::vector<std::pair<std::string, std::string>> more = {}) {
  // Paragraph 0 has only text, so para 1 in the specs is not simply the default. Paragraph 2 shows
  // the same relationship again, to prove that changing one picture leaves the other alone.
  const std::string body = "<w:p><w:r><w:t>Ảnh</w:t></w:r></w:p><w:p><w:r><w:drawing><wp:inline>" + extent +
                           "<wp:docPr id=\"1\" name=\"p\"/><a:graphic><a:graphicData><pic:pic><pic:blipFill>" + blip +
                           "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p>"
                           "<w:p><w:r><w:drawing><a:blip r:embed=\"rId5\"/></w:drawing></w:r></w:p>";
  // The target starts at the package root and has a "." step in it, so the path must be resolved
  // before it matches the part name word/media/ and the file.
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml", kTypes},
      {"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rId5\" Type=\"x/image\" Target=\"/word/./media/" + media_name + "\"/></Relationships>"},
      {"word/media/" + media_name, text(media)}};
  // A part given in more replaces the one of the same name instead of being added, so the package
  // never holds two entries with one name.
  for (auto& p : more) {
    auto same = std::find_if(parts.begin(), parts.end(), [&](const auto& q) { return q.first == p.first; });
    if (same != parts.end()) same->second = std::move(p.second);
    else parts.push_back(std::move(p));
  }
  return save_test::docx_with_body(body, parts);
}

// extra follows the op directly and has to start with a comma.
std::string spec(const std::string& op, const std::string& extra = "") { return R"({"para":1,"op":")" + op + "\"" + extra + "}"; }

// The picture the drawing of paragraph 1 now shows.
Bytes shown(const Bytes& pkg) {
  // Takes the first blip of the document that is written with r:embed as its first attribute, so
  // the picture asked about must come before the others. 17 and the 8 below are the lengths of the
  // texts searched for.
  const std::string doc = save_test::part(pkg, "word/document.xml");
  const std::size_t at = doc.find("<a:blip r:embed=\"") + 17;
  const std::string rid = doc.substr(at, doc.find('"', at) - at);
  const std::string rels = save_test::part(pkg, "word/_rels/document.xml.rels");
  const std::size_t r = rels.find("Id=\"" + rid + "\"");
  // Goes back to the start of the element before looking for Target, so the attributes may come in
  // either order.
  const std::size_t t = rels.find("Target=\"", rels.rfind('<', r)) + 8;
  const std::string target = rels.substr(t, rels.find('"', t) - t);
  return dadedi_zod::docx::zip_entry_bytes(pkg, "word/" + target.substr(target.rfind("media/"))).value_or(Bytes{});
}

Image decoded(const Bytes& b) {
  auto img = raster::decode(b);
  // A failed decoding gives an empty picture, whose size then fails the caller's checks too,
  // instead of reading a result that isn't there.
  EXPECT_TRUE(img.ok()) << img.error();
  return img ? *img : Image{};
}

}  // namespace

TEST(PictureMedia, ChangeWritesANewPartAndRelationship) {
  const Bytes red = png(solid(4, 4, {255, 0, 0, 255}));
  const Bytes pkg = picture_doc(red, "image1.png");
  // The content types know no jpeg yet, so this change has to add one along with the part and the
  // relationship.
  const Bytes blue = jpeg(solid(8, 8, {0, 0, 255, 255}));
  const Bytes one = ok(md::media_op_docx(pkg, spec("change"), blue));
  // A replacement is stored as it was given, without being decoded and encoded again.
  EXPECT_EQ(shown(one), blue);
  const std::string types = save_test::part(one, "[Content_Types].xml");
  EXPECT_NE(types.find("<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/><Default Extension=\"rels\""), std::string::npos);
  EXPECT_NE(save_test::part(one, "word/_rels/document.xml.rels")
                .find("<Relationship Id=\"rId2000\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                      "Target=\"media/zaza_img1.jpeg\"/></Relationships>"),
            std::string::npos);
  // Only that blip changes; the old part and its relationship stay.
  const std::string doc = save_test::part(one, "word/document.xml");
  // Two blips used rId5 before; the one left is that of paragraph 2, which is also why the old
  // part can't be removed.
  EXPECT_EQ(count(doc, "r:embed=\"rId5\""), 1u);
  EXPECT_TRUE(dadedi_zod::docx::zip_entry_bytes(one, "word/media/image1.png").has_value());
  // A second change reuses the content type and takes the next free names.
  const Bytes two = ok(md::media_op_docx(one, spec("change"), blue));
  EXPECT_TRUE(dadedi_zod::docx::zip_entry_bytes(two, "word/media/zaza_img2.jpeg").has_value());
  EXPECT_NE(save_test::part(two, "word/document.xml").find("r:embed=\"rId2001\""), std::string::npos);
  EXPECT_EQ(count(save_test::part(two, "[Content_Types].xml"), "Extension=\"jpeg\""), 1u);
  // Names and ids in use are passed over.
  const Bytes busy = save_test::make_package(
      {{"[Content_Types].xml", kTypes},
       {"word/document.xml", save_test::part(picture_doc(red, "x.png", "<a:blip r:embed=\"rId2000\"/>"), "word/document.xml")},
       {"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rId2000\" Type=\"x\" Target=\"media/zaza_img1.png\"/></Relationships>"},
       {"word/media/zaza_img1.png", text(red)}});
  const Bytes three = ok(md::media_op_docx(busy, spec("change"), red));
  EXPECT_TRUE(dadedi_zod::docx::zip_entry_bytes(three, "word/media/zaza_img2.png").has_value());
  EXPECT_NE(save_test::part(three, "word/document.xml").find("r:embed=\"rId2001\""), std::string::npos);
}

TEST(PictureMedia, CompressToTheShownResolution) {
  struct Case {
    std::string extra;
    std::uint32_t w, h;
  };
  const Bytes big = png(noise(1000, 800, 1));
  // The picture is shown at 1828800 × 1371600 EMU, and 914400 make an inch, so 2 × 1.5 inches.
  // Without a ppi the result of 300 × 225 means 150 per inch. 500 comes down to 330, giving 660 ×
  // 495, and 10 goes up to 72, giving 144 × 108. The shape follows the shown size, 4:3, and not
  // the 5:4 of the pixels.
  for (const Case& c : std::vector<Case>{{"", 300, 225}, {R"(,"ppi":500)", 660, 495}, {R"(,"ppi":10)", 144, 108}}) {
    const Bytes out = ok(md::media_op_docx(picture_doc(big, "image1.png"), spec("compress", c.extra), std::nullopt));
    const Image img = decoded(shown(out));
    EXPECT_EQ(img.width, c.w) << c.extra;
    EXPECT_EQ(img.height, c.h) << c.extra;
  }
  // Without an extent the size is 1828800 × 1371600 EMU; a JPEG stays a JPEG.
  const Bytes photo = jpeg(noise(1000, 800, 2), 100);
  const Bytes jp = ok(md::media_op_docx(picture_doc(photo, "image1.jpeg", "<a:blip r:embed=\"rId5\"/>", ""), spec("compress"), std::nullopt));
  EXPECT_TRUE(dadedi_zod::docx::zip_entry_bytes(jp, "word/media/zaza_img1.jpeg").has_value());
  EXPECT_EQ(decoded(shown(jp)).width, 300u);
  // Narrower than the target in one direction: only encoded again, and kept when not smaller.
  const Bytes tall = png(noise(200, 4000, 3));
  const Bytes tall_pkg = picture_doc(tall, "image1.png");
  EXPECT_EQ(ok(md::media_op_docx(tall_pkg, spec("compress"), std::nullopt)), tall_pkg);
}

TEST(PictureMedia, Errors) {
  const Bytes red = png(solid(4, 4, {255, 0, 0, 255}));
  const Bytes pkg = picture_doc(red, "image1.png");
  struct Case {
    Bytes package;
    std::string spec;
    std::optional<Bytes> picture;
    std::string error;
  };
  // The length is given because the text has zero bytes, at the first of which a plain conversion
  // from a literal would stop.
  const Bytes emf = bytes(std::string("\x01\x00\x00\x00 EMF", 8));
  // The rows follow the way from the spec to the pixels: reading the spec, finding the paragraph
  // and picture, following the relationship to the media, then the format. Only change needs
  // picture data, and blur, pencil and mosaic work on the media in the package, so these have to
  // read it: a missing part, an EMF and a broken PNG fail in three different ways.
  for (const Case& c : std::vector<Case>{
           {pkg, R"({"para":1})", std::nullopt, "bad picture spec: missing field `op`"},
           {pkg, R"("change")", std::nullopt, "bad picture spec: invalid type: string, expected struct MediaSpec"},
           {pkg, R"({"para":-1,"op":"change"})", std::nullopt, "bad picture spec: invalid value for `para`: expected an integer from 0 to 18446744073709551615"},
           {save_test::make_package({{"a", "b"}}), spec("change"), red, "no document.xml"},
           {pkg, R"({"para":3,"op":"change"})", red, "paragraph index out of range"},
           {pkg, spec("change", R"(,"k":1)"), red, "picture not found in the paragraph"},
           {picture_doc(red, "image1.png", "<a:blip r:link=\"rId5\"/>"), spec("change"), red, "linked picture (no embedded media)"},
           {picture_doc(red, "image1.png", "<a:blip r:embed=\"rId6\"/>"), spec("change"), red, "picture relationship missing"},
           {picture_doc(red, "image1.png", "<a:blip r:embed=\"rId5\"/>", "", {{"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rId5\"/></Relationships>"}}),
            spec("change"), red, "picture target missing"},
           {pkg, spec("change"), std::nullopt, "no picture data"},
           {pkg, spec("change"), bytes("<svg/>"), "unsupported picture format (PNG, JPEG, GIF or BMP)"},
           {picture_doc(red, "other.png", "<a:blip r:embed=\"rId5\"/>", "", {{"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rId5\" Target=\"media/gone.png\"/></Relationships>"}}),
            spec("blur"), std::nullopt, "picture media missing"},
           {picture_doc(emf, "image1.emf"), spec("pencil"), std::nullopt, "this picture's format can't be edited (EMF/WMF/TIFF)"},
           {picture_doc(bytes("\x89PNG broken"), "image1.png"), spec("mosaic"), std::nullopt, "(codec)"},
           {pkg, spec("frob"), red, "unknown picture op frob"},
       }) {
    // The span only refers to the bytes in the case, which lives until the end of this pass of the
    // loop.
    auto r = md::media_op_docx(c.package, c.spec, c.picture ? std::optional<std::span<const std::uint8_t>>(*c.picture) : std::nullopt);
    // ASSERT ends the test here, since a success has no error text for the lines below to read.
    ASSERT_FALSE(r.ok()) << c.spec << " " << c.error;
    // The text for this row comes from the decoder, so only its presence is checked and not its
    // words.
    if (c.error == "(codec)") EXPECT_FALSE(r.error().empty());
    else EXPECT_EQ(r.error(), c.error) << c.spec;
  }
  // Without content types.
  const Bytes no_types = save_test::make_package({{"word/document.xml", save_test::part(pkg, "word/document.xml")},
                                                  {"word/_rels/document.xml.rels", save_test::part(pkg, "word/_rels/document.xml.rels")},
                                                  {"word/media/image1.png", text(red)}});
  // The document, relationship and old media are all in place, so it is the new part's type that
  // has nowhere to go.
  EXPECT_EQ(md::media_op_docx(no_types, spec("change"), red).error(), "no [Content_Types].xml");
  // An EMF picture can still be replaced.
  EXPECT_TRUE(md::media_op_docx(picture_doc(emf, "image1.emf"), spec("change"), red).ok());
}

TEST(PictureMedia, Effects) {
  // The background: the most frequent border colour, where it reaches the border.
  Image img = solid(20, 20, {250, 250, 250, 255});
  auto put = [](Image& i, std::uint32_t x, std::uint32_t y, std::array<std::uint8_t, 4> px) {
    std::copy(px.begin(), px.end(), i.rgba.begin() + (static_cast<std::size_t>(y) * i.width + x) * 4);
  };
  // A red frame one pixel wide, from 5 to 14 each way, closes off a white inside. The fill starts
  // at the border of the picture and must not get past it.
  for (std::uint32_t y = 5; y < 15; ++y)
    for (std::uint32_t x = 5; x < 15; ++x) put(img, x, y, y == 5 || y == 14 || x == 5 || x == 14 ? std::array<std::uint8_t, 4>{200, 0, 0, 255}
                                                                                                  : std::array<std::uint8_t, 4>{255, 255, 255, 255});
  // One blue corner lies on the border too, but is far outnumbered there and so must not be chosen
  // as the background.
  put(img, 0, 0, {0, 0, 255, 255});
  // remove_background changes the picture in place, so the package check below needs this copy
  // with its background still there.
  const Image before = img;
  md::remove_background(img);
  auto alpha = [](const Image& i, std::uint32_t x, std::uint32_t y) { return i.rgba[(static_cast<std::size_t>(y) * i.width + x) * 4 + 3]; };
  EXPECT_EQ(alpha(img, 1, 1), 0);
  EXPECT_EQ(alpha(img, 19, 19), 0);
  EXPECT_EQ(alpha(img, 0, 0), 255) << "another colour stays";
  EXPECT_EQ(alpha(img, 5, 5), 255) << "the frame stops the fill";
  EXPECT_EQ(alpha(img, 10, 10), 255) << "the same colour inside the frame is not reached";
  // Only two pixels wide: a picture this small is left as it is, alpha included.
  Image thin = noise(2, 10, 4);
  const Image thin_before = thin;
  md::remove_background(thin);
  EXPECT_EQ(thin.rgba, thin_before.rgba);
  // Through the package: a JPEG source comes back as PNG.
  const Bytes out = ok(md::media_op_docx(picture_doc(jpeg(before), "image1.jpeg"), spec("removebg"), std::nullopt));
  EXPECT_TRUE(dadedi_zod::docx::zip_entry_bytes(out, "word/media/zaza_img1.png").has_value());
  // JPEG has no alpha, so the result can't stay in the source format. It also shifts colours a
  // little, which is why this looks at one background pixel away from the blue corner instead of
  // comparing whole pictures.
  EXPECT_EQ(alpha(decoded(shown(out)), 2, 2), 0);

  // Pencil: a flat picture has no edges; alpha is kept.
  Image flat = solid(7, 5, {30, 60, 90, 128});
  md::artistic(flat, "pencil");
  EXPECT_EQ(flat.rgba, solid(7, 5, {255, 255, 255, 128}).rgba);
  // Columns 0 and 1 are black and 2 and 3 white. In the middle row, column 1 touches the step and
  // must turn black, while column 0 has only black around it and turns white like any flat area.
  Image edge = solid(4, 3, {0, 0, 0, 255});
  for (std::uint32_t y = 0; y < 3; ++y) put(edge, 2, y, {255, 255, 255, 255}), put(edge, 3, y, {255, 255, 255, 255});
  md::artistic(edge, "pencil");
  EXPECT_EQ(edge.rgba[(1 * 4 + 1) * 4], 0) << "a strong edge is black";
  EXPECT_EQ(edge.rgba[(1 * 4 + 0) * 4], 255);

  // Mosaic: cells of 3r (r = 2 up to 359 pixels a side), the last ones smaller.
  Image grad{100, 100, {}};
  // Red equals x and green equals y, so the red of a cell is the mean of its columns, easy to work
  // out by hand.
  for (std::uint32_t y = 0; y < 100; ++y)
    for (std::uint32_t x = 0; x < 100; ++x) grad.rgba.insert(grad.rgba.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0, 255});
  md::artistic(grad, "mosaic");
  // Row 0 only, where the offset of a pixel is simply x * 4.
  auto red_at = [&](std::uint32_t x) { return grad.rgba[x * 4]; };
  EXPECT_EQ(red_at(0), 2);   // mean of 0..5
  EXPECT_EQ(red_at(5), 2);
  EXPECT_EQ(red_at(6), 8);   // mean of 6..11
  // Cells are 6 wide and 16 of them cover 96 columns, so the last has 4. Its mean must be over
  // those 4 alone: (96 + 97 + 98 + 99) / 4 = 97.5, cut to 97.
  EXPECT_EQ(red_at(99), 97);  // mean of 96..99

  // Blur: two passes of the clipped box mean, against the plain sums.
  const Image src = noise(37, 23, 5);
  // The reference sums every window afresh, slow but plain, so that a faster way of blurring can
  // be held against it. It reads from in and writes to out; writing into the source would let
  // blurred pixels feed into later windows.
  auto box = [](const Image& in, int r) {
    Image out = in;
    const int w = static_cast<int>(in.width), h = static_cast<int>(in.height);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int c = 0; c < 4; ++c) {
          // n counts the pixels really inside the picture, so edges are not darkened: with r = 2 a
          // corner has 9 pixels to average and not 25.
          unsigned sum = 0, n = 0;
          for (int yy = std::max(0, y - r); yy <= std::min(h - 1, y + r); ++yy)
            for (int xx = std::max(0, x - r); xx <= std::min(w - 1, x + r); ++xx, ++n) sum += in.rgba[(yy * w + xx) * 4 + c];
          // The division cuts the remainder, and it does so after each pass. The test compares
          // exact bytes, so rounding only once at the end would not match.
          out.rgba[(y * w + x) * 4 + c] = static_cast<std::uint8_t>(sum / n);
        }
    return out;
  };
  Image blurred = src;
  md::artistic(blurred, "blur");
  EXPECT_EQ(blurred.rgba, box(box(src, 2), 2).rgba);
  // 600 × 3 is blurred with r = 5, so the short side doesn't set the radius. With only 3 rows,
  // each window reaches past the top and the bottom at once and takes in the full height.
  Image wide = noise(600, 3, 6);
  const Image wide_src = wide;
  md::artistic(wide, "blur");
  EXPECT_EQ(wide.rgba, box(box(wide_src, 5), 5).rgba);
  Image same = src;
  // An effect name that isn't known changes nothing here, while media_op_docx reports an unknown
  // op as an error.
  md::artistic(same, "sepia");
  EXPECT_EQ(same.rgba, src.rgba);
}

}  // namespace objedit_theme_media_test
