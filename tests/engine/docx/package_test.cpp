// Package helpers: part reads, rebuilds checked by unzip/zipinfo, span scanners, attribute reads,
// escaping, JSON literals, small decoders and the relationships reader.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "docx/package.hpp"
#include "docx_fixtures.hpp"
#include "zaza/zip/zip.hpp"

namespace docx_package_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// A newline at the end of the text adds no empty last line, so the line count matches what the
// tool printed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The per-entry lines of `unzip -v` (length, method, size, ratio, date, time, CRC, name).
std::vector<std::string> unzip_v_entries(const std::string& path) {
  auto out = docx_test::run("unzip -v '" + path + "'");
  // A failed command is reported here, but the helper goes on with empty output and returns no
  // entries, so the caller's size check fails as well.
  EXPECT_TRUE(out.has_value());
  std::vector<std::string> entries;
  for (const std::string& l : lines_of(out.value_or(""))) {
    // Keeps the entry rows and drops the title, ruler and total lines, which name no compression
    // method.
    if (l.size() > 60 && (l.find("Defl:") != std::string::npos || l.find("Stored") != std::string::npos)) entries.push_back(l);
  }
  return entries;
}

// unzip puts two spaces between the CRC and the name, so the name begins right after the last
// pair. This holds as long as the name itself contains no double space.
std::string name_of(const std::string& unzip_line) { return unzip_line.substr(unzip_line.rfind("  ") + 2); }

// Spans are half-open byte ranges. The result is a view into xml, which must outlive it.
std::string_view text_of(std::string_view xml, const Span& s) { return xml.substr(s.start, s.end - s.start); }

}  // namespace

TEST(ZipEntry, ReadsPartsAndRefusesWhatIsNotThere) {
  const Bytes& pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  auto doc = zip_entry(pkg, "word/document.xml");
  ASSERT_TRUE(doc.has_value());
  EXPECT_NE(doc->find("<w:body"), std::string::npos);
  EXPECT_FALSE(zip_entry(pkg, "word/nothing.xml"));
  EXPECT_FALSE(zip_entry(pkg, "/word/document.xml"));  // exact names only
  EXPECT_FALSE(zip_entry(pkg, "WORD/document.xml"));

  const Bytes not_zip = {'n', 'o', 't', ' ', 'a', ' ', 'z', 'i', 'p'};
  EXPECT_FALSE(zip_entry(not_zip, "word/document.xml"));
  EXPECT_FALSE(zip_entry_bytes(not_zip, "word/document.xml"));

  // E9 at the end of the text is an incomplete UTF-8 sequence. The text reader must refuse the
  // part, while the byte reader must return the same four bytes unchanged.
  const std::string latin1 = "caf\xE9";  // not UTF-8
  Bytes with_bad = docx_test::with_parts(pkg, {{"word/bad.txt", latin1}});
  EXPECT_FALSE(zip_entry(with_bad, "word/bad.txt"));
  auto raw = zip_entry_bytes(with_bad, "word/bad.txt");
  ASSERT_TRUE(raw.has_value());
  EXPECT_EQ(std::string(raw->begin(), raw->end()), latin1);
}

TEST(ReplaceZipParts, CopiesUntouchedEntriesRawAndAppendsNewOnes) {
  const Bytes& pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  const std::string new_doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
      "<w:body><w:p><w:r><w:t>Xin chào</w:t></w:r></w:p></w:body></w:document>";
  // A PNG signature followed by filler. It gives the rebuild a part that should be stored as it
  // is, next to an XML part that should be deflated.
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 1, 2, 3, 4, 5, 6, 7, 8};
  // The first name exists in the package and the second does not, so one call covers both
  // replacing and adding.
  const std::vector<std::pair<std::string, Bytes>> parts = {
      {"word/document.xml", Bytes(new_doc.begin(), new_doc.end())}, {"word/media/x.png", png}};
  auto rebuilt = replace_zip_entries(pkg, parts);
  ASSERT_TRUE(rebuilt.ok()) << rebuilt.error();

  // Borrowed and owned forms give the same bytes.
  const std::vector<std::pair<std::string, ByteView>> borrowed = {{parts[0].first, parts[0].second},
                                                                    {parts[1].first, parts[1].second}};
  // The views point into parts, which stays alive until after this call.
  auto again = replace_zip_parts(pkg, borrowed);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again, *rebuilt);

  const std::string before_path = docx_test::temp_path("before.docx");
  const std::string after_path = docx_test::temp_path("after.docx");
  docx_test::write_file(before_path, pkg);
  docx_test::write_file(after_path, *rebuilt);

  // unzip reads every entry and compares its CRC, which a listing alone would not do.
  auto test = docx_test::run("unzip -t '" + after_path + "'");
  ASSERT_TRUE(test.has_value()) << "unzip -t failed";
  EXPECT_NE(test->find("No errors detected"), std::string::npos);

  std::vector<std::string> before = unzip_v_entries(before_path);
  std::vector<std::string> after = unzip_v_entries(after_path);
  // Only the image adds an entry; the replaced document must not appear twice.
  ASSERT_EQ(after.size(), before.size() + 1);
  std::vector<std::string> kept;
  for (const std::string& l : before) {
    // The replaced document is left out, since its size, date and CRC are meant to change.
    if (name_of(l) != "word/document.xml") kept.push_back(l);
  }
  // Untouched entries: same order, method, sizes, date, CRC.
  ASSERT_EQ(kept.size(), after.size() - 2);
  // Whole listing rows are compared, so a change in method, size, date or CRC shows up as a
  // difference in text.
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(after[i], kept[i]);
  // A replaced part loses its old place: the written parts come after the untouched ones, in the
  // order they were passed.
  EXPECT_EQ(name_of(after[after.size() - 2]), "word/document.xml");
  EXPECT_EQ(name_of(after.back()), "word/media/x.png");

  auto info = docx_test::run("zipinfo '" + after_path + "'");
  ASSERT_TRUE(info.has_value());
  std::vector<std::string> info_lines = lines_of(*info);
  auto line_for = [&](const std::string& name) {
    for (const std::string& l : info_lines) {
      // The space before the name forces a match of the whole name, so a longer path with the same
      // ending is not taken for it.
      if (l.size() > name.size() && l.ends_with(" " + name)) return l;
    }
    return std::string();
  };
  // zipinfo prints defN for deflated and stor for stored entries. The date is the earliest one a
  // zip entry can hold; a fixed stamp instead of the current time keeps two rebuilds byte for byte
  // equal.
  EXPECT_NE(line_for("word/document.xml").find(" defN 80-Jan-01 00:00 "), std::string::npos) << line_for("word/document.xml");
  EXPECT_NE(line_for("word/media/x.png").find(" stor 80-Jan-01 00:00 "), std::string::npos) << line_for("word/media/x.png");

  auto content = docx_test::run("unzip -p '" + after_path + "' word/document.xml");
  EXPECT_EQ(content.value_or(""), new_doc);
  // A real reader opens the rebuilt package and finds the new body.
  auto text = docx_test::run("/usr/bin/python3 -c 'import docx,sys; print(docx.Document(sys.argv[1]).paragraphs[0].text)' '" +
                             after_path + "'");
  // print adds the newline. If the command gives no result, the fallback text makes the comparison
  // fail with a readable cause.
  EXPECT_EQ(text.value_or("python-docx failed"), "Xin chào\n");
  std::remove(before_path.c_str());
  std::remove(after_path.c_str());
}

TEST(ReplaceZipParts, RawCopyKeepsEntryBytesAndAnEmptyListKeepsTheOrder) {
  const Bytes& pkg = docx_test::pandoc_reference();
  REQUIRE_PACKAGE(pkg);
  auto same = replace_zip_parts(pkg, {});
  ASSERT_TRUE(same.ok());
  auto a = zaza::zip::Archive::open(pkg);
  auto b = zaza::zip::Archive::open(*same);
  ASSERT_TRUE(a.ok() && b.ok());
  // A size mismatch ends the test here, which keeps the index into the second archive within range
  // in the loop below.
  ASSERT_EQ(a->entries().size(), b->entries().size());
  for (std::size_t i = 0; i < a->entries().size(); ++i) {
    const auto& ea = a->entries()[i];
    const auto& eb = b->entries()[i];
    EXPECT_EQ(ea.name, eb.name);
    EXPECT_EQ(ea.method, eb.method);
    EXPECT_EQ(ea.crc32, eb.crc32);
    EXPECT_EQ(ea.compressed_size, eb.compressed_size);
    EXPECT_EQ(ea.modified, eb.modified);
    // Compares the compressed bytes themselves. Equal CRC values alone would also hold if the
    // content had been unpacked and compressed again with another result.
    auto ra = a->bytes().subspan(ea.data_offset, ea.compressed_size);
    auto rb = b->bytes().subspan(eb.data_offset, eb.compressed_size);
    EXPECT_TRUE(std::equal(ra.begin(), ra.end(), rb.begin(), rb.end())) << ea.name;
  }
}

TEST(ReplaceZipParts, ReportsTheArchiveError) {
  // A buffer that is no archive must come back as a result with an error message, even with
  // nothing to replace.
  const Bytes junk(100, 'x');
  auto r = replace_zip_parts(junk, {});
  ASSERT_FALSE(r.ok());
  EXPECT_FALSE(r.error().empty());

  const Bytes& pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  const Bytes one = {'a'};
  // The same name twice cannot be written into one archive.
  const std::vector<std::pair<std::string, ByteView>> dup = {{"word/a.xml", one}, {"word/a.xml", one}};
  auto d = replace_zip_parts(pkg, dup);
  EXPECT_FALSE(d.ok());
  EXPECT_FALSE(d.error().empty());
}

TEST(ScanParaSpans, CountsBodyAndCellParagraphsButNotTextBoxes) {
  // Ten paragraphs stand outside the text box, but one of them holds just a section break and
  // another a break with blank text. Neither shows anything, so both are skipped, while a break
  // with "shown" or an entity beside it counts. The two box paragraphs belong to the one around
  // them.
  const std::string body =
      "<w:document><w:body>"
      "<w:p><w:r><w:t>one</w:t></w:r></w:p>"
      "<w:p><w:r><w:t>two</w:t></w:r></w:p>"
      "<w:tbl><w:tr><w:tc><w:p><w:r><w:t>cell</w:t></w:r></w:p></w:tc></w:tr></w:tbl>"
      "<w:p><w:r><w:drawing><wps:txbx><w:txbxContent>"
      "<w:p><w:r><w:t>box 1</w:t></w:r></w:p><w:p><w:r><w:t>box 2</w:t></w:r></w:p>"
      "</w:txbxContent></wps:txbx></w:drawing></w:r></w:p>"
      "<w:p/>"
      "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>"
      "<w:p><w:pPr><w:sectPr><w:cols/></w:sectPr></w:pPr><w:r><w:t>shown</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t> \t</w:t></w:r></w:p>"
      "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:t>&amp;</w:t></w:r></w:p>"
      "<w:sectPr/></w:body></w:document>";
  // Expected are one, two, cell, the paragraph around the box, the empty one, "shown" and the
  // entity: seven spans in document order.
  std::vector<Span> spans = scan_para_spans(body);
  std::vector<std::string_view> texts;
  for (const Span& s : spans) texts.push_back(text_of(body, s));
  ASSERT_EQ(texts.size(), 7u);
  EXPECT_EQ(texts[0], "<w:p><w:r><w:t>one</w:t></w:r></w:p>");
  EXPECT_EQ(texts[1], "<w:p><w:r><w:t>two</w:t></w:r></w:p>");
  EXPECT_EQ(texts[2], "<w:p><w:r><w:t>cell</w:t></w:r></w:p>");
  EXPECT_TRUE(texts[3].starts_with("<w:p><w:r><w:drawing>"));
  // The span must run to the outer end tag. Stopping at the first one found would cut it off
  // inside the text box.
  EXPECT_TRUE(texts[3].ends_with("</w:drawing></w:r></w:p>"));
  // A self-closing paragraph without a section break still counts, although it has no content.
  EXPECT_EQ(texts[4], "<w:p/>");
  EXPECT_NE(texts[5].find("shown"), std::string_view::npos);
  EXPECT_NE(texts[6].find("&amp;"), std::string_view::npos);  // a reference is visible text
}

TEST(ScanParaSpans, StopsAtTheFirstParseErrorWithWhatItFound) {
  const std::string cut = "<w:body><w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:x></w:p>";
  // The wrong end tag falls inside the second paragraph, so just the finished first one is
  // returned.
  ASSERT_EQ(scan_para_spans(cut).size(), 1u);
  // A paragraph that never closes has no end and yields no span.
  EXPECT_EQ(scan_para_spans("<w:body><w:p>unterminated").size(), 0u);
  EXPECT_TRUE(scan_para_spans("").empty());
}

TEST(ScanParaSpans, MatchesParagraphsOfARealDocument) {
  const Bytes& pkg = docx_test::pandoc_reference();
  REQUIRE_PACKAGE(pkg);
  auto doc = zip_entry(pkg, "word/document.xml");
  ASSERT_TRUE(doc.has_value());
  std::vector<Span> spans = scan_para_spans(*doc);
  ASSERT_FALSE(spans.empty());
  // Counts the start tags with a plain text search. The bracket and the space are searched for
  // separately, since "<w:p" alone would also match tags such as w:pPr.
  std::size_t tags = 0;
  for (std::size_t at = 0; (at = doc->find("<w:p>", at)) != std::string::npos; ++at) ++tags;
  for (std::size_t at = 0; (at = doc->find("<w:p ", at)) != std::string::npos; ++at) ++tags;
  // The scan may find fewer, because it leaves out paragraphs in text boxes and those that hold
  // just a section break.
  EXPECT_LE(spans.size(), tags);
  for (const Span& s : spans) {
    EXPECT_TRUE(text_of(*doc, s).starts_with("<w:p"));
    EXPECT_TRUE(text_of(*doc, s).ends_with("</w:p>") || text_of(*doc, s).ends_with("/>"));
  }
}

TEST(ScanTableSpans, NestedTablesGridChangesAndTruncation) {
  const std::string nested = "<w:tbl><w:tblPr/><w:tr><w:tc><w:p/></w:tc><w:tc><w:p/></w:tc></w:tr></w:tbl>";
  // The first grid has columns of 100 and 200 and a recorded older grid with one of 300. The
  // second cell of the first row holds a whole table between two paragraphs.
  const std::string xml =
      "<w:body><w:tbl><w:tblGrid><w:gridCol w:w=\"100\"/><w:gridCol w:w=\"200\"/>"
      "<w:tblGridChange><w:tblGrid><w:gridCol w:w=\"300\"/></w:tblGrid></w:tblGridChange></w:tblGrid>"
      "<w:tr><w:tc><w:p/></w:tc><w:tc><w:p/>" + nested + "<w:p/></w:tc></w:tr>"
      "<w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl></w:body>";
  std::vector<TblXml> t = scan_table_spans(xml);
  // The outer table comes first because it opens first, and the nested one has an entry of its
  // own.
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(xml.substr(t[0].start, 6), "<w:tbl");
  // The end is one past the closing tag, which is where the body's end tag begins.
  EXPECT_EQ(t[0].end, xml.find("</w:body>"));
  // The 300 column belongs to the older grid and must not be counted as a third.
  ASSERT_EQ(t[0].grid.size(), 2u);
  EXPECT_EQ(text_of(xml, t[0].grid[0]), "<w:gridCol w:w=\"100\"/>");
  EXPECT_EQ(text_of(xml, t[0].grid[1]), "<w:gridCol w:w=\"200\"/>");
  ASSERT_EQ(t[0].rows.size(), 2u);
  // The nested table has two cells as well; they must not be added to the row that surrounds them.
  ASSERT_EQ(t[0].rows[0].cells.size(), 2u);
  EXPECT_EQ(text_of(xml, t[0].rows[0].cells[0]), "<w:tc><w:p/></w:tc>");
  EXPECT_NE(text_of(xml, t[0].rows[0].cells[1]).find(nested), std::string_view::npos);
  EXPECT_EQ(t[0].rows[1].cells.size(), 1u);
  // A row keeps its start and end beside its cells, so a Span is built from them for the helper.
  EXPECT_EQ(text_of(xml, Span{t[0].rows[1].start, t[0].rows[1].end}), "<w:tr><w:tc><w:p/></w:tc></w:tr>");
  EXPECT_EQ(text_of(xml, Span{t[1].start, t[1].end}), nested);
  EXPECT_EQ(t[1].rows.size(), 1u);
  EXPECT_EQ(t[1].rows[0].cells.size(), 2u);

  // Cut inside the second row: the table is found, its finished row kept, its end 0.
  std::string cut = xml.substr(0, xml.find("<w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>") + 12);
  std::vector<TblXml> partial = scan_table_spans(cut);
  ASSERT_EQ(partial.size(), 2u);
  // An end of 0 marks a table that was never closed. Code that slices by start and end has to
  // check for it first.
  EXPECT_EQ(partial[0].end, 0u);
  EXPECT_EQ(partial[0].rows.size(), 1u);
  // The nested table was closed before the cut, so its end is known.
  EXPECT_NE(partial[1].end, 0u);
}

TEST(AttrAfter, ReadsTheFirstOccurrenceOnly) {
  struct Case {
    std::string text, tag, attr;
    std::optional<std::string> want;
  };
  // The attribute pattern includes the equals sign and the opening quote. Just the first matching
  // tag is searched: in the second case w:space stands on a later w:cols and is not found. The
  // literal before 24 is split because a hex escape takes every hex digit that follows, and 24
  // would become part of A0.
  const std::vector<Case> cases = {
      {"<w:cols w:num=\"2\" w:space=\"720\"/>", "<w:cols", "w:space=\"", "720"},
      {"<w:cols w:num=\"2\"/><w:cols w:space=\"720\"/>", "<w:cols", "w:space=\"", std::nullopt},
      {"<w:x/>", "<w:cols", "w:space=\"", std::nullopt},
      {"<w:cols w:space=\"720\"", "<w:cols", "w:space=\"", std::nullopt},       // no '>'
      {"<w:sz w:val=\"\"/>", "<w:sz", "w:val=\"", ""},                          // empty is a value
      {"<w:sz w:val=\" \xC2\xA0" "24\t\"/>", "<w:sz", "w:val=\"", "24"},      // Unicode trimming
      {"<a:latin typeface=\"Cambria\" />", "<a:latin", "typeface=\"", "Cambria"},
      {"<w:t w:val=\"abc>", "<w:t", "w:val=\"", "abc"},                         // no closing quote: up to '>'
      {"<w:t>w:val=\"1\"", "<w:t", "w:val=\"", std::nullopt},                  // the pattern must lie before '>'
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attr_after(c.text, c.tag, c.attr), c.want) << c.text;
  }
}

TEST(Escaping, ContentAndAttributeValues) {
  // In element content the quotes may stay as they are; only the attribute form below replaces the
  // double quote, which would end the value.
  EXPECT_EQ(xml_escape("a & b < c > d \"q\" 'a'"), "a &amp; b &lt; c &gt; d \"q\" 'a'");
  EXPECT_EQ(xml_escape_attr("a & b < c > d \"q\""), "a &amp; b &lt; c &gt; d &quot;q&quot;");
  // An entity already in the text is escaped again, so a value must be escaped exactly once.
  EXPECT_EQ(xml_escape("&amp;"), "&amp;amp;");
}

TEST(JsonStr, EscapesAndParsesBack) {
  EXPECT_EQ(json_str("q\"b\\n\n\x01"), "\"q\\\"b\\\\n\\n\\u0001\"");
  EXPECT_EQ(json_str("a/b"), "\"a/b\"");
  // The length 10 is given for the text with a NUL inside, since the constructor would otherwise
  // stop after "nul".
  const std::vector<std::string> awkward = {
      "",
      std::string("nul\0inside", 10),
      "\x01\x02\x1f\x7f",
      "quote \" backslash \\ slash / tab \t cr \r lf \n",
      "Tiếng Việt có dấu",
      "emoji \xF0\x9F\x98\x80 and U+FFFF \xEF\xBF\xBF",
      "</script><!--",
  };
  for (const std::string& s : awkward) {
    const std::string lit = json_str(s);
    // With exceptions switched off, a bad literal gives a discarded value, which the next line
    // reports together with the text.
    auto parsed = nlohmann::json::parse(lit, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << lit;
    EXPECT_EQ(parsed.get<std::string>(), s);
    // The bytes are read as unsigned, because with a signed char those of UTF-8 text would be
    // negative and fail the comparison.
    for (unsigned char c : lit) EXPECT_GE(c, 0x20) << lit;  // no raw controls
  }
}

TEST(SmallDecoders, HexRgb) {
  struct Case {
    std::string text;
    std::optional<Rgb> want;
  };
  // Six characters are required. One leading plus is accepted as part of them, so +0000F is 0000F,
  // or 15 in blue, while a minus or a second plus is refused.
  const std::vector<Case> cases = {
      {"FF0000", Rgb{255, 0, 0}}, {"00ff80", Rgb{0, 255, 128}}, {"+0000F", Rgb{0, 0, 15}},
      {"-0000F", std::nullopt},   {"FFFF", std::nullopt},       {"FF00001", std::nullopt},
      {"GG0000", std::nullopt},   {"auto", std::nullopt},       {"", std::nullopt},
      {"++000F", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(hex_rgb(c.text), c.want) << c.text;
}

TEST(ParseRelsPart, ReadsARealPartAndTheAwkwardOnes) {
  const Bytes& pkg = docx_test::python_docx_template();
  REQUIRE_PACKAGE(pkg);
  RelMap real = parse_rels_part(pkg, "word/_rels/document.xml.rels");
  ASSERT_FALSE(real.empty());
  bool has_styles = false;
  // The ids in a real part are not fixed, so the search goes by target.
  for (const auto& [id, target] : real) has_styles = has_styles || target == "styles.xml";
  EXPECT_TRUE(has_styles);
  EXPECT_TRUE(parse_rels_part(pkg, "word/_rels/none.rels").empty());

  // Covers both ways to close an element, a prefixed name that is ignored, an entry without
  // Target, and an id used twice. The stray space in the end of rId6 breaks the XML there.
  const std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Target=\"/word/header1.xml\"/>"
      "<Relationship Id=\"rId2\" Target=\"media/a&amp;b.png\"></Relationship>"
      "<r:Relationship Id=\"rId3\" Target=\"ignored.xml\"/>"
      "<Relationship Id=\"rId4\"/>"
      "<Relationship Id=\"rId1\" Target=\"footer1.xml\"/>"
      "<Relationship Id=\"rId5\" Target=\"x.xml\"/>"
      "<Relationship Id=\"rId6\" Target=\"after-error.xml\"/ >"
      "<Relationship Id=\"rId7\" Target=\"never.xml\"/>"
      "</Relationships>";
  Bytes p = docx_test::with_parts(pkg, {{"word/_rels/test.rels", rels}});
  RelMap m = parse_rels_part(p, "word/_rels/test.rels");
  // Left over are rId1, rId2 and rId5. The size is checked before the lookups below, because
  // operator[] would add an empty entry for a missing id.
  EXPECT_EQ(m.size(), 3u);
  EXPECT_EQ(m["rId1"], "footer1.xml");  // a later Id replaces an earlier one
  EXPECT_EQ(m["rId2"], "media/a&b.png");
  // This is the last entry before the fault, so reading did continue past the incomplete and
  // repeated ones.
  EXPECT_EQ(m["rId5"], "x.xml");
  // count looks an id up without inserting it, which operator[] would do.
  EXPECT_EQ(m.count("rId3"), 0u);
  EXPECT_EQ(m.count("rId7"), 0u);  // reading stopped at the malformed tag
}

}  // namespace docx_package_test
