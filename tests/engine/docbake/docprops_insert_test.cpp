// Watermark, editing restriction, personal data and template type, inserted tables, pictures and
// videos, and mail merge, on small packages built in memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docxedit/headers_footers.hpp"
#include "docxedit/insertions.hpp"
#include "docxedit/mail_merge.hpp"
#include "docxedit/watermark_protection.hpp"
#include "edit/ops.hpp"
#include "save_util.hpp"
#include "zaza/zip/zip.hpp"

namespace docbake_docprops_insert_test {

using namespace save_test;
using namespace dadedi_zod::docx;

namespace {

// Unwraps a result and marks the running test failed if it holds an error. EXPECT does not stop
// the test, so an empty package is handed on and later checks in the same test may then fail as a
// consequence; the first failure reported is the one to read.
Bytes ok(const zaza::base::Result<Bytes>& r) {
  EXPECT_TRUE(r.ok()) << r.error();
  return r ? *r : Bytes{};
}

// Counts matches by restarting the search one byte after each hit, so overlapping matches count
// too: "aa" is found twice in "aaa". The search text must not be empty, as an empty one matches at
// every position and gives the length plus one.
std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Ends inside the open Relationships element: whoever uses it appends the Relationship elements
// and the closing tag.
const std::string kRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
const std::string kHdrRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/header";

// A document whose section has a default and a first-page header, the default one with text.
Bytes two_headers() {
  // The two relationships differ on purpose: the attributes come in another order, and one target
  // is relative to word/ while the other is an absolute part name. Code that resolves headers must
  // cope with both. The second header holds a self-closed paragraph, the other form that the
  // watermark code meets.
  return docx_with_body(
      "<w:p><w:r><w:t>Thân</w:t></w:r></w:p><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId7\"/>"
      "<w:headerReference w:type=\"first\" r:id=\"rId8\"/><w:titlePg/></w:sectPr>",
      {{"word/_rels/document.xml.rels", kRelsHead + "<Relationship Target=\"header1.xml\" Type=\"" + kHdrRel + "\" Id=\"rId7\"/>" +
                                            "<Relationship Id=\"rId8\" Type=\"" + kHdrRel + "\" Target=\"/word/header2.xml\"/></Relationships>"},
       {"word/header1.xml", "<w:hdr xmlns:w=\"x\"><w:p><w:r><w:t>Đầu trang</w:t></w:r></w:p></w:hdr>"},
       {"word/header2.xml", "<w:hdr xmlns:w=\"x\"><w:p/></w:hdr>"}});
}

}  // namespace

// Sets a watermark twice and then removes it. The second call works on the output of the first, so
// it must find and replace the earlier watermark instead of adding another beside it.
TEST(Watermark, HeadersGetOneWatermarkEach) {
  const Bytes pkg = two_headers();
  const Bytes a = ok(set_watermark_docx(pkg, "MẬT"));
  const Bytes b = ok(set_watermark_docx(a, "A & <B> \"C\""));
  for (const char* name : {"word/header1.xml", "word/header2.xml"}) {
    const std::string h = part(b, name);
    EXPECT_EQ(count(h, "PowerPlusWaterMarkObject"), 1u) << name;
    // The text goes into an XML attribute, so the ampersand, the angle brackets and the double
    // quotes must all arrive escaped.
    EXPECT_NE(h.find("string=\"A &amp; &lt;B&gt; &quot;C&quot;\""), std::string::npos) << name;
    EXPECT_EQ(h.find("MẬT"), std::string::npos);
    // Both spellings of a paragraph are counted, as header2 starts with the self-closed one. Two
    // means the original paragraph plus one for the watermark; a leftover from the first call
    // would make three. Neither pattern matches "<w:pPr>".
    EXPECT_EQ(count(h, "<w:p>") + count(h, "<w:p/>"), 2u) << h;
  }
  EXPECT_NE(part(b, "word/header1.xml").find("Đầu trang"), std::string::npos);
  // The loader reads the same text back.
  const auto read_back = load_doc(b, kModeBody).geom.watermark;
  // ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(read_back.has_value());
  EXPECT_EQ(read_back->first, "A & <B> \"C\"");

  // Removing keeps the other paragraphs, and a header keeps one paragraph at least.
  const Bytes gone = ok(set_watermark_docx(b, ""));
  // Removal has to give back the original parts byte for byte, including the self-closed paragraph
  // of header2, so setting a watermark may not normalise or reformat the XML around it.
  EXPECT_EQ(part(gone, "word/header1.xml"), part(pkg, "word/header1.xml"));
  EXPECT_EQ(part(gone, "word/header2.xml"), part(pkg, "word/header2.xml"));
  EXPECT_EQ(part(gone, "word/document.xml"), part(pkg, "word/document.xml"));
}

TEST(Watermark, OnlyTheWatermarkRunGoes) {
  // A watermark in the header's text paragraph (as other programs write it), and a stray marker
  // outside any element that could hold it.
  const std::string hdr =
      "<w:hdr xmlns:w=\"x\"><w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr><w:r><w:t>Trước</w:t></w:r>"
      "<w:r><w:pict><v:shape id=\"PowerPlusWaterMarkObject357\"><v:textpath string=\"CŨ\"/></v:shape></w:pict></w:r>"
      "<w:r><w:t>Sau</w:t></w:r></w:p><!-- PowerPlusWaterMarkObject --></w:hdr>";
  // The marker name occurs twice in this header: once in a run, which can be cut out, and once in
  // an XML comment, where there is no run around it. A search for the marker has to step over the
  // second one without cutting anything or looping on it.
  const Bytes pkg = docx_with_body("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>",
                                   {{"word/_rels/document.xml.rels",
                                     kRelsHead + "<Relationship Id=\"rId1\" Type=\"" + kHdrRel + "\" Target=\"header1.xml\"/></Relationships>"},
                                    {"word/header1.xml", hdr}});
  const std::string out = part(ok(set_watermark_docx(pkg, "")), "word/header1.xml");
  // The whole part is compared, so the paragraph, its style and the text runs on both sides must
  // survive, and the stray marker stays where it was.
  EXPECT_EQ(out,
            "<w:hdr xmlns:w=\"x\"><w:p><w:pPr><w:pStyle w:val=\"Header\"/></w:pPr><w:r><w:t>Trước</w:t></w:r><w:r><w:t>Sau</w:t></w:r></w:p>"
            "<!-- PowerPlusWaterMarkObject --></w:hdr>");
  const std::string again = part(ok(set_watermark_docx(pkg, "MỚI")), "word/header1.xml");
  // The old run is gone and its neighbours now touch, which shows that the new watermark was not
  // put in the place of the old one.
  EXPECT_NE(again.find("Trước</w:t></w:r><w:r><w:t>Sau"), std::string::npos);
  EXPECT_NE(again.find("string=\"MỚI\""), std::string::npos);
  EXPECT_EQ(again.find("CŨ"), std::string::npos);
}

TEST(Watermark, NewHeaderAndRefusals) {
  const Bytes pkg = docx_with_body("<w:p/><w:sectPr/>");
  // Removing a watermark where there is no header returns the input bytes as they are; no empty
  // header is created for it.
  EXPECT_EQ(ok(set_watermark_docx(pkg, "")), pkg);
  const Bytes w = ok(set_watermark_docx(pkg, "NHÁP"));
  EXPECT_EQ(part(w, "word/header1.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:hdr "
            "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">" +
                watermark_para("NHÁP") + "</w:hdr>");
  // The section had no header reference, so one of type default is added to it, pointing to the
  // new part through a relationship id of its own.
  EXPECT_NE(part(w, "word/document.xml").find("<w:headerReference w:type=\"default\" r:id=\"rId900\"/>"), std::string::npos);
  // Control character 7 is not allowed in XML 1.0, not even as a character reference, so escaping
  // cannot help. The hex escape ends before the z, which is no hex digit. The next line does the
  // same with bytes that can never occur in UTF-8.
  EXPECT_EQ(set_watermark_docx(pkg, "a\x07z").error(), "watermark text holds characters XML cannot carry");
  EXPECT_EQ(set_watermark_docx(pkg, std::string("\xff\xfe", 2)).error(), "watermark text holds characters XML cannot carry");
  const Bytes bad = docx_with_body("<w:p/><w:sectPr><w:headerReference w:type=\"default\" r:id=\"rId1\"/></w:sectPr>",
                                   {{"word/_rels/document.xml.rels",
                                     kRelsHead + "<Relationship Id=\"rId1\" Type=\"" + kHdrRel + "\" Target=\"header1.xml\"/></Relationships>"},
                                    {"word/header1.xml", "<x/>"}});
  // The relationship resolves and the part exists, but its root is not a header element, so there
  // is nowhere to put the paragraph. The call reports this instead of writing a damaged part.
  EXPECT_EQ(set_watermark_docx(bad, "x").error(), "bad header part");
}

TEST(Protection, ModesAndSettings) {
  // Puts the given elements between two neighbours that stay fixed, so a test can check where a
  // new element lands as well as whether it exists.
  auto with_settings = [](const std::string& children) {
    return docx_with_body("<w:p/>", {{"word/settings.xml", "<w:settings xmlns:w=\"x\"><w:zoom/>" + children + "<w:defaultTabStop/></w:settings>"}});
  };
  struct Read {
    std::string element;
    std::optional<std::string> mode;
  };
  // Protection counts when enforcement is "1" or "true". A missing enforcement attribute means not
  // enforced, even with an edit mode given, while an enforced element without an edit mode reads
  // as readOnly.
  for (const Read& r : std::vector<Read>{{"<w:documentProtection w:edit=\"comments\" w:enforcement=\"1\"/>", "comments"},
                                         {"<w:documentProtection w:edit=\"comments\" w:enforcement=\"0\"/>", std::nullopt},
                                         {"<w:documentProtection w:enforcement=\"true\"/>", "readOnly"},
                                         {"<w:documentProtection w:edit=\"forms\"/>", std::nullopt},
                                         {"", std::nullopt}}) {
    EXPECT_EQ(protection_mode(with_settings(r.element)), r.mode) << r.element;
  }
  // Replacing a protection with a password hash; the new element sits in its schema place.
  const Bytes hashed = with_settings("<w:trackRevisions/><w:documentProtection w:edit=\"readOnly\" w:enforcement=\"1\" w:hash=\"abc\" w:salt=\"x\"/>");
  const Bytes forms = ok(set_protection_docx(hashed, "forms"));
  // The match covers the neighbours and the complete new element: the old hash and salt must not
  // be carried over, and the element has to stand after trackRevisions and before defaultTabStop,
  // since the settings schema fixes the order of its children.
  EXPECT_NE(part(forms, "word/settings.xml")
                .find("<w:zoom/><w:trackRevisions/><w:documentProtection w:edit=\"forms\" w:enforcement=\"1\"/><w:defaultTabStop/>"),
            std::string::npos);
  EXPECT_EQ(protection_mode(forms), "forms");
  const Bytes none = ok(set_protection_docx(forms, "none"));
  EXPECT_EQ(part(none, "word/settings.xml").find("documentProtection"), std::string::npos);
  // Removing a protection that is not there changes nothing, down to the bytes of the package.
  EXPECT_EQ(ok(set_protection_docx(none, "none")), none);

  // No settings part: "forms" makes one with rIdS1 (or the next free number).
  const Bytes bare = docx_with_body("<w:p/>", {{"word/_rels/document.xml.rels", kRelsHead + "<Relationship Id=\"rIdS1\" Type=\"t\" Target=\"x.xml\"/></Relationships>"}});
  const Bytes made = ok(set_protection_docx(bare, "forms"));
  EXPECT_NE(part(made, "word/settings.xml").find("<w:documentProtection w:edit=\"forms\" w:enforcement=\"1\"/></w:settings>"), std::string::npos);
  // rIdS1 is already taken by an unrelated relationship in this package, so the new settings part
  // must get rIdS2. Reusing an id would make the relationships part invalid.
  EXPECT_NE(part(made, "word/_rels/document.xml.rels").find("Id=\"rIdS2\""), std::string::npos);
  // "none" must not create a settings part just to record that there is no protection.
  EXPECT_EQ(ok(set_protection_docx(bare, "none")), bare);
  // Mode names are case-sensitive: "readonly" is refused although "readOnly" is a mode that the
  // element can hold.
  EXPECT_EQ(set_protection_docx(bare, "readonly").error(), "unknown protection mode readonly");
  EXPECT_EQ(set_protection_docx(Bytes{1, 2, 3}, "forms").ok(), false);
}

TEST(PersonalAndTemplate, PropertiesAndContentType) {
  const Bytes pkg = docx_with_body(
      "<w:p/>", {{"docProps/core.xml",
                  "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>T</dc:title><dc:creator>Nguyễn Văn A</dc:creator>"
                  "<cp:lastModifiedBy/></cp:coreProperties>"},
                 {"docProps/app.xml", "<Properties><Company>Công ty B</Company><Manager>C</Manager><Pages>1</Pages></Properties>"}});
  const Bytes out = ok(clear_personal_info(pkg));
  // The creator's text is emptied but its element stays, and the self-closed element is left as
  // written. The title is not personal data here and is kept.
  EXPECT_EQ(part(out, "docProps/core.xml"),
            "<cp:coreProperties xmlns:cp=\"c\" xmlns:dc=\"d\"><dc:title>T</dc:title><dc:creator></dc:creator><cp:lastModifiedBy/></cp:coreProperties>");
  EXPECT_EQ(part(out, "docProps/app.xml"), "<Properties><Company></Company><Manager></Manager><Pages>1</Pages></Properties>");
  // A package without property parts passes through unchanged, with none added.
  EXPECT_EQ(ok(clear_personal_info(docx_with_body("<w:p/>"))), docx_with_body("<w:p/>"));

  const Bytes tpl = ok(set_main_content_type(pkg, true));
  EXPECT_NE(part(tpl, "[Content_Types].xml").find("wordprocessingml.template.main+xml"), std::string::npos);
  EXPECT_EQ(part(tpl, "[Content_Types].xml").find("document.main+xml"), std::string::npos);
  // Setting the type that is already set returns the same bytes. Going to the template type and
  // back, as on the next line, restores the content types part exactly.
  EXPECT_EQ(ok(set_main_content_type(tpl, true)), tpl);
  EXPECT_EQ(part(ok(set_main_content_type(tpl, false)), "[Content_Types].xml"), part(pkg, "[Content_Types].xml"));
  EXPECT_EQ(set_main_content_type(make_package({{"a", "b"}}), true).error(), "no [Content_Types].xml");
}

TEST(Insert, Tables) {
  const Bytes pkg = docx_with_body("<w:p><w:r><w:t>Một</w:t></w:r></w:p><w:p/><w:sectPr/>");
  const std::string doc = part(ok(insert_table_docx(pkg, 0, 3, 3)), "word/document.xml");
  const std::size_t tbl = doc.find("<w:tbl>");
  EXPECT_TRUE(doc.substr(0, tbl).ends_with("<w:t>Một</w:t></w:r></w:p>"));
  // The expected column widths share one total, 9026, divided by the number of columns with the
  // remainder dropped: 9026 / 3 gives 3008. The same width must stand in the grid and in all nine
  // cells.
  EXPECT_EQ(count(doc, "<w:gridCol w:w=\"3008\"/>"), 3u);
  EXPECT_EQ(count(doc, "<w:tcW w:w=\"3008\" w:type=\"dxa\"/>"), 9u);
  struct Size {
    std::uint32_t rows, cols;
    std::size_t want_rows, want_cols;
    std::string width;
  };
  // Sizes are clamped, not refused: 0 becomes 1, rows stop at 100 and columns at 26. The width
  // follows from the clamped count, so 40 columns give 9026 / 26 = 347, not 9026 / 40.
  for (const Size& s : std::vector<Size>{{0, 0, 1, 1, "9026"}, {500, 2, 100, 2, "4513"}, {1, 40, 1, 26, "347"}}) {
    const std::string d = part(ok(insert_table_docx(pkg, 1, s.rows, s.cols)), "word/document.xml");
    EXPECT_EQ(count(d, "<w:tr>"), s.want_rows);
    EXPECT_EQ(count(d, "<w:gridCol w:w=\"" + s.width + "\"/>"), s.want_cols);
  }
  // The body has two paragraphs, with indices 0 and 1; an index equal to the count is already out
  // of range.
  EXPECT_EQ(insert_table_docx(pkg, 2, 1, 1).error(), "paragraph index out of range");
  // After the last paragraph of a cell the cell still ends with a paragraph.
  const Bytes cell = docx_with_body("<w:tbl><w:tr><w:tc><w:p><w:r><w:t>ô</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:sectPr/>");
  // The schema wants a paragraph at the end of a cell, so an empty one is added when the new table
  // would otherwise be the last thing in it.
  EXPECT_NE(part(ok(insert_table_docx(cell, 0, 1, 1)), "word/document.xml").find("</w:tbl><w:p/></w:tc>"), std::string::npos);
  // Every other part is the very same entry.
  auto entries = [](const Bytes& b) {
    std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>> out;
    auto a = zaza::zip::Archive::open(b);
    for (const auto& e : a->entries()) out.emplace_back(e.name, e.crc32, e.compressed_size);
    return out;
  };
  auto before = entries(pkg), after = entries(ok(insert_table_docx(pkg, 0, 2, 2)));
  // The rewritten document part moves to the end of the archive, so it is taken out of both lists
  // before they are compared. What remains must match in order, name, checksum and compressed
  // size, which means the other parts were not recompressed differently.
  std::erase_if(before, [](const auto& e) { return std::get<0>(e) == "word/document.xml"; });
  EXPECT_EQ(std::get<0>(after.back()), "word/document.xml");
  after.pop_back();
  EXPECT_EQ(before, after);
}

TEST(Insert, PicturesAndVideos) {
  // A PNG signature followed by three arbitrary bytes. It is no decodable picture, so insertion
  // has to work without reading the image data.
  const Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1, 2, 3};
  const Bytes pkg = docx_with_body("<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p/><w:sectPr/>", {{"word/media/image1.png", "old"}});
  const Bytes one = ok(insert_image_docx_at(pkg, 1, 0, 20, png, "png", "ảnh \"x\" & y", std::nullopt));
  // image1.png is already in the package, so the new picture takes the next number and the old one
  // is not overwritten.
  EXPECT_EQ(zip_entry_bytes(one, "word/media/image2.png"), png);
  const std::string doc = part(one, "word/document.xml");
  EXPECT_NE(doc.find("<w:p><w:r><w:drawing><wp:inline"), std::string::npos);  // the empty paragraph was opened
  // Sizes are given in pixels and written in EMU, 9525 to the pixel: the height 20 gives 190500.
  // The width 0 is raised to one pixel, hence 9525.
  EXPECT_NE(doc.find("<wp:extent cx=\"9525\" cy=\"190500\"/>"), std::string::npos);
  EXPECT_NE(doc.find("descr=\"ảnh &quot;x&quot; &amp; y\""), std::string::npos);
  EXPECT_NE(doc.find("r:embed=\"rId1000\""), std::string::npos);
  EXPECT_NE(doc.find("name=\"image2.png\""), std::string::npos);
  EXPECT_NE(part(one, "word/_rels/document.xml.rels").find("Target=\"media/image2.png\""), std::string::npos);
  EXPECT_NE(part(one, "[Content_Types].xml").find("<Default Extension=\"png\" ContentType=\"image/png\"/>"), std::string::npos);
  // A second PNG: no second Default; a JPEG gets number 1 of its own extension.
  const Bytes two = ok(insert_image_docx_at(one, 0, 10, 10, png, "png", "", PicPos{100, -20}));
  EXPECT_EQ(count(part(two, "[Content_Types].xml"), "Extension=\"png\""), 1u);
  const std::string anchored = part(two, "word/document.xml");
  // A given position makes the picture anchored instead of inline. The offsets use the same scale,
  // 100 * 9525 = 952500, and a negative one stays negative: -20 gives -190500.
  EXPECT_NE(anchored.find("<wp:positionH relativeFrom=\"page\"><wp:posOffset>952500</wp:posOffset>"), std::string::npos);
  EXPECT_NE(anchored.find("<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>-190500</wp:posOffset>"), std::string::npos);
  EXPECT_NE(anchored.find("r:embed=\"rId1001\""), std::string::npos);
  // The bytes are still those of the PNG; type and part name follow the extension passed in, not
  // the content.
  const Bytes jpg = ok(insert_image_docx_at(two, 0, 10, 10, png, "jpg", "", std::nullopt));
  EXPECT_TRUE(zip_entry_bytes(jpg, "word/media/image1.jpg").has_value());
  // An extension without a known picture type is still accepted and declared with the generic
  // binary type, as a part without a content type would make the package invalid.
  const Bytes odd = ok(insert_image_docx_at(pkg, 0, 1, 1, png, "webp", "", std::nullopt));
  EXPECT_NE(part(odd, "[Content_Types].xml").find("Extension=\"webp\" ContentType=\"application/octet-stream\""), std::string::npos);
  // The extension becomes part of a part name, so one with path characters is refused.
  EXPECT_EQ(insert_image_docx_at(pkg, 0, 1, 1, png, "../x", "", std::nullopt).error(), "bad picture extension");
  EXPECT_EQ(insert_image_docx_at(pkg, 2, 1, 1, png, "png", "", std::nullopt).error(), "paragraph index out of range");
  // The new parts come last, the picture stored.
  auto a = zaza::zip::Archive::open(jpg);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(a->entries().back().name, "word/media/image1.jpg");
  EXPECT_EQ(a->entries().back().method, zaza::zip::Method::Stored);

  // Videos: the player address, the link, the name.
  struct Video {
    std::string url, player;
  };
  // The video id ends at the next parameter: "&t=10s" and "?si=x" must not reach the player
  // address. An address from another site is used as its own player address.
  for (const Video& v : std::vector<Video>{{"https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=10s", "https://www.youtube.com/embed/dQw4w9WgXcQ"},
                                           {"https://youtu.be/abc_DEF-1?si=x", "https://www.youtube.com/embed/abc_DEF-1"},
                                           {"https://example.org/v/1", "https://example.org/v/1"}}) {
    const Bytes vid = ok(make_video_docx(one, 1, v.url, 320, 180));
    const std::string d = part(vid, "word/document.xml");
    // The description keeps the address as the user gave it, not the player address, and escaped:
    // the "&" of the first case is stored as "&amp;".
    EXPECT_NE(d.find("name=\"Video image2.png\" descr=\"" + xml_escape_attr(v.url) + "\"><a:hlinkClick"), std::string::npos) << v.url;
    // The player's HTML is itself an attribute value, so its brackets and quotes are escaped once
    // more for the XML.
    EXPECT_NE(d.find("embeddedHtml=\"&lt;iframe width=&quot;320&quot; height=&quot;180&quot; src=&quot;" + v.player + "&quot;"),
              std::string::npos)
        << v.url;
    EXPECT_NE(d.find("h=\"180\" w=\"320\"/>"), std::string::npos);
    // The r prefix is declared on the element that uses it, so the link does not depend on the
    // namespaces of the document's root.
    EXPECT_NE(d.find(" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" r:id=\"rId4000\""), std::string::npos);
    EXPECT_NE(part(vid, "word/_rels/document.xml.rels").find("Id=\"rId4000\""), std::string::npos);
    EXPECT_EQ(count(d, "descr=\"ảnh"), 1u);  // the picture's own description stays, the name's goes
  }
  EXPECT_EQ(make_video_docx(one, 1, "ftp://x/y", 1, 1).error(), "video address must be http(s)");
  EXPECT_EQ(make_video_docx(one, 0, "https://x", 1, 1).error(), "no picture in the paragraph");
  // This address has 2008 characters and a valid scheme: over-long addresses are refused with the
  // same message as a wrong scheme.
  EXPECT_EQ(make_video_docx(one, 1, "https://" + std::string(2000, 'a'), 1, 1).error(), "video address must be http(s)");
}

TEST(MailMerge, CopiesAndSeparators) {
  const std::string sect = "<w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId5\"/><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
  const Bytes pkg = docx_with_body("<w:p><w:r><w:t>Kính gửi: </w:t></w:r></w:p>" + sect);
  // Offset 13 is the end of the greeting counted in UTF-8 bytes: it has 10 characters, but "í"
  // takes two bytes and "ử" three. An offset counted in characters would land inside the text.
  auto rec = [](const std::string& name) { return ops_json_text_to_tsv("[[\"ins\",0,13,\"" + name + "\"]]"); };
  const Bytes three = ok(mail_merge_docx(pkg, {rec("An"), rec("Bình"), rec("Chi")}));
  const std::string doc = part(three, "word/document.xml");
  for (const char* name : {"Kính gửi: An", "Kính gửi: Bình", "Kính gửi: Chi"}) EXPECT_NE(doc.find(name), std::string::npos) << name;
  EXPECT_LT(doc.find("Bình"), doc.find("Chi"));
  // A separator is an empty paragraph carrying a copy of the section. The break type is inserted
  // after the footer reference and before the page size, where the schema expects it. Three
  // records need two separators; the last copy is closed by the document's own section, left
  // unchanged.
  const std::string brk = "<w:p><w:pPr><w:sectPr><w:footerReference w:type=\"default\" r:id=\"rId5\"/><w:type w:val=\"nextPage\"/>"
                          "<w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr></w:p>";
  EXPECT_EQ(count(doc, brk), 2u);
  EXPECT_NE(doc.find(sect + "</w:body>"), std::string::npos);
  EXPECT_EQ(load_doc(three, kModeBody).body.empty(), false);

  // One record with no ops: the document's own body, no separator.
  auto body_of = [](const std::string& d) { return d.substr(d.find("<w:body>")); };
  // The comparison starts at the body, so that a difference in what stands before it does not
  // matter.
  EXPECT_EQ(body_of(part(ok(mail_merge_docx(pkg, {""})), "word/document.xml")), body_of(part(pkg, "word/document.xml")));
  // A continuous section stays continuous in the separators.
  const Bytes cont = docx_with_body("<w:p/><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr>");
  const std::string c = part(ok(mail_merge_docx(cont, {"", ""})), "word/document.xml");
  EXPECT_NE(c.find("<w:p><w:pPr><w:sectPr><w:type w:val=\"continuous\"/></w:sectPr></w:pPr></w:p>"), std::string::npos);
  // No section: page breaks, and no section at the end.
  const Bytes plain = docx_with_body("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  const std::string p = part(ok(mail_merge_docx(plain, {"", "", ""})), "word/document.xml");
  EXPECT_EQ(count(p, "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"), 2u);
  EXPECT_EQ(p.find("sectPr"), std::string::npos);
  // Drawings keep ids of their own.
  const Bytes pic = docx_with_body("<w:p><w:r><w:drawing><wp:inline><wp:docPr id=\"7\" name=\"P\"/></wp:inline></w:drawing></w:r></w:p>");
  const std::string ids = part(ok(mail_merge_docx(pic, {"", "", ""})), "word/document.xml");
  // The ids of drawings have to be unique within a document, so the first copy keeps 7 and the
  // later ones continue with 8 and 9.
  EXPECT_NE(ids.find("id=\"7\""), std::string::npos);
  EXPECT_NE(ids.find("id=\"8\""), std::string::npos);
  EXPECT_NE(ids.find("id=\"9\""), std::string::npos);
}

TEST(MailMerge, Refusals) {
  const Bytes pkg = docx_with_body("<w:p><w:r><w:t>x</w:t></w:r></w:p>");
  EXPECT_EQ(mail_merge_docx(pkg, {}).error(), "no records");
  // Refused before anything is read: not even a package.
  EXPECT_EQ(mail_merge_docx(Bytes{1, 2, 3}, std::vector<std::string>(2001)).error(), "too many records (max 2000)");
  // Within one record the row insertion comes after a text insertion. The merge keeps the ordering
  // rule of a normal save and passes its error on.
  const std::string text_then_table = ops_json_text_to_tsv("[[\"ins\",0,0,\"a\"],[\"insrow\",0,0,\"\"]]");
  EXPECT_EQ(mail_merge_docx(pkg, {"", text_then_table}).error(), "table ops must precede text ops in the save sequence");
  // A record that needs a comment part of its own would point at nothing in the merged file.
  const std::string comment = ops_json_text_to_tsv(R"([["fmt",0,0,"1,cmt,4"],["cmtdef",0,0,"4|An|A||x"]])");
  const auto r = mail_merge_docx(pkg, {"", comment});
  EXPECT_FALSE(r.ok());
  // Records are numbered from 1 in the message, so the second entry of the list is "record 2".
  EXPECT_NE(r.error().find("record 2"), std::string::npos) << r.error();
}

TEST(TableOps, TablesInTextBoxesAreNotCounted) {
  // A table inside a text box comes first in the text; the editor's table 0 is the body table.
  const std::string box_table = "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>hộp</w:t></w:r></w:p></w:tc></w:tr></w:tbl>";
  const Bytes pkg = docx_with_body(
      "<w:p><w:r><w:pict><v:shape xmlns:v=\"urn:schemas-microsoft-com:vml\"><v:textbox><w:txbxContent>" + box_table +
      "<w:p/></w:txbxContent></v:textbox></v:shape></w:pict></w:r></w:p>"
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc><w:p><w:r><w:t>thân</w:t></w:r></w:p></w:tc></w:tr></w:tbl><w:p/><w:sectPr/>");
  // The operation addresses table 0. If the text box's table were counted, the row would go in
  // there and the body table would keep its single row.
  const std::string doc = part(ok(save_ops(pkg, R"([["insrow",0,1,""]])")), "word/document.xml");
  EXPECT_NE(doc.find(box_table), std::string::npos);
  // Cutting at the end of the text box leaves its own row out of the count: the two rows are the
  // original body row and the inserted one.
  EXPECT_EQ(count(doc.substr(doc.find("</w:txbxContent>")), "<w:tr>"), 2u);
}

}  // namespace docbake_docprops_insert_test
