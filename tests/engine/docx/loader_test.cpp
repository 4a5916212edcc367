// The document loader on real packages: pandoc's text against pandoc's own plain reading, notes,
// headers and footers, settings, page geometry with the watermark, the last section's columns,
// paragraph counts against the span scanner, and a corpus of real files.
#include <gtest/gtest.h>

#include <set>

#include "docx/loader.hpp"
#include "docx/notes.hpp"
#include "docx_fixtures.hpp"

namespace docx_loader_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// The r prefix is declared beside w because the section properties in these tests name their
// header and footer parts by r:id. The document, header, footer, notes and settings roots share
// this string.
const char* kW = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                 "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";

// The body is pasted in as markup, not escaped, so callers must pass well-formed XML. A w:sectPr
// for the last section goes at the very end of the string, since the format keeps it as the last
// child of w:body.
std::string document(const std::string& body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document ") + kW + "><w:body>" + body +
         "</w:body></w:document>";
}
// One paragraph with one run. The text isn't escaped either, so it must hold no & or <; xml:space
// keeps blanks at its ends.
std::string p(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }

std::string rels(const std::vector<std::pair<std::string, std::string>>& id_target) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                  "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const auto& [id, target] : id_target) {
    // Each relationship gets the header type, even the one that points at a footer part. The
    // footer is still expected to load, so these tests rely on parts being found by Id and Target
    // and not by Type.
    s += "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/header\" "
         "Target=\"" + target + "\"/>";
  }
  return s + "</Relationships>";
}

// Joins the runs as they stand, so a list label or a note mark is part of the result. Checks such
// as "b1a2" and the label substrings depend on that.
std::string text_of(const Para& q) {
  std::string s;
  for (const StyledRun& r : q.runs) s += r.text;
  return s;
}

std::string collapse(std::string_view s) {
  std::string out;
  bool space = false;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      // A blank is only remembered here and written when the next visible character comes. Leading
      // blanks are dropped because out is still empty, trailing ones because nothing follows: "  a
      // \t b " gives "a b". Only ASCII blanks count, so multi-byte characters pass through byte by
      // byte unchanged.
      space = !out.empty();
      continue;
    }
    if (space) out.push_back(' ');
    space = false;
    out.push_back(c);
  }
  return out;
}

// Paragraph texts as a reader sees them: without list labels and note reference marks.
std::string visible_text(const Para& q) {
  std::string s;
  for (const StyledRun& r : q.runs) {
    // Raw XML alone doesn't mean a formula, since note references carry it too; the search for
    // "oMath" tells them apart. Without it the raised 2 of a formula would be taken for a note
    // mark and "x2" would come out as "x".
    const bool math = r.fmt.raw_xml && r.fmt.raw_xml->find("oMath") != std::string::npos;
    const bool note_mark = r.vert == 1 && !math && !r.fmt.no_save;
    if (!note_mark) s += r.text;
  }
  // label_len counts bytes from the start of the paragraph's text, so the label is cut before
  // blanks are collapsed. The min is needed because dropped note marks can leave fewer bytes than
  // label_len, and substr throws when its start lies past the end.
  return collapse(std::string_view(s).substr(std::min<std::size_t>(q.label_len, s.size())));
}

// Body paragraphs come first, table cells included, then the top-level note paragraphs. That is
// the order in which pandoc's plain text gives them, so the two lists can be compared item by
// item. Paragraphs in a table inside a note are not collected. The pointers point into d, which
// must outlive them.
std::vector<const Para*> all_paragraphs(const LoadedDoc& d) {
  std::vector<const Para*> out = body_paragraphs(d.body);
  for (const Block& b : d.body) {
    if (const Para* q = b.get<Para>(); q && q->in_notes) out.push_back(q);
  }
  return out;
}

// Looks at top-level blocks only, so text inside a table is not found, and returns the first
// paragraph that contains the needle. The result points into blocks and is null when nothing
// matches.
const Para* find_para(const std::vector<Block>& blocks, std::string_view needle) {
  for (const Block& b : blocks) {
    if (const Para* q = b.get<Para>(); q && text_of(*q).find(needle) != std::string::npos) return q;
  }
  return nullptr;
}

}  // namespace

TEST(LoadDoc, PandocTextsMatchPandocsOwnReading) {
  const std::string md =
      "# Tiêu đề chính\n\nĐoạn văn có [một liên kết](https://example.com) và chú thích[^1] rồi thêm[^2].\n\n"
      "1. Mục một\n2. Mục hai\n    1. Mục con\n3. Mục ba\n\n| Cột A | Cột B |\n|-------|-------|\n| a1    | b1    |\n| a2    | b2    |\n\n"
      "Công thức $x^2 + \\frac{a+b}{c}$ ở giữa.\n\n$$\\sqrt{x+1}$$\n\n[^1]: Chú thích thứ nhất.\n[^2]: Chú thích thứ hai.\n";
  const Bytes pkg = docx_test::pandoc_docx(md, "plain");
  REQUIRE_PACKAGE(pkg);
  const std::string plain = docx_test::pandoc_plain(pkg, "plain");
  ASSERT_FALSE(plain.empty());

  // pandoc's lines without list markers, note markers, table rules and TeX it left as TeX; a
  // table row gives its cells (apart by runs of three or more blanks).
  std::vector<std::string> want;
  std::size_t from = 0;
  while (from < plain.size()) {
    std::size_t nl = plain.find('\n', from);
    if (nl == std::string::npos) nl = plain.size();
    std::string line = plain.substr(from, nl - from);
    from = nl + 1;
    // Lines with a dollar sign hold TeX and are compared separately through the math list. The
    // second test drops blank lines as well as table rules, because both have no character other
    // than blanks and dashes.
    if (line.find('$') != std::string::npos || line.find_first_not_of(" -") == std::string::npos) continue;
    // Bracketed note markers go one at a time: "[1] Chú thích" becomes " Chú thích". The loop ends
    // when no opening bracket is left or the first one has no closing bracket after it.
    for (std::size_t b; (b = line.find('[')) != std::string::npos && line.find(']', b) != std::string::npos;) {
      line.erase(b, line.find(']', b) - b + 1);
    }
    const std::size_t lead = line.find_first_not_of(' ');
    const std::size_t dot = line.find(". ", lead);
    // A list number is at most two bytes before ". ", counted from the first visible character.
    // For "    1. Mục con" lead is 4 and dot is 5, so everything up to the dot is erased. The
    // limit keeps a full stop later in a sentence from being taken for a marker.
    if (dot != std::string::npos && dot > lead && dot - lead <= 2) line.erase(0, dot + 1);
    std::size_t a = 0;
    while (a < line.size()) {
      // Cells are split at three blanks or more. In "  a1      b1" the two leading blanks are no
      // gap; the first gap starts at 4, which gives "a1", and the next cell starts at 10. A line
      // without a gap gives one entry.
      std::size_t gap = line.find("   ", a);
      if (gap == std::string::npos) gap = line.size();
      const std::string cell = collapse(line.substr(a, gap - a));
      if (!cell.empty()) want.push_back(cell);
      a = line.find_first_not_of(' ', gap);
      if (a == std::string::npos) break;
    }
  }
  // Checked before the comparison, so that a change in how pandoc lays out its text shows up as a
  // wrong count together with the text itself.
  ASSERT_EQ(want.size(), 14u) << plain;  // heading, paragraph, four items, six cells, two notes

  const LoadedDoc d = load_doc(pkg, 1);
  std::vector<std::string> got;
  std::vector<std::string> math;
  for (const Para* q : all_paragraphs(d)) {
    const bool has_math = std::any_of(q->runs.begin(), q->runs.end(), [](const StyledRun& r) {
      return r.fmt.raw_xml && r.fmt.raw_xml->find("oMath") != std::string::npos;  // note references are kept runs too
    });
    const std::string t = visible_text(*q);
    // The grey separator before the notes has no text and falls out here, as do other empty
    // paragraphs; pandoc's side has no entry for them either.
    if (has_math) math.push_back(t);
    else if (!t.empty()) got.push_back(t);
  }
  EXPECT_EQ(got, want) << plain;
  EXPECT_EQ(math, (std::vector<std::string>{"Công thức x2+(a+b)/c ở giữa.", "\u221A(x+1)"}));

  // List labels in reading order, the nested item on its own level.
  std::vector<std::string> labels;
  for (const Para* q : body_paragraphs(d.body)) {
    if (q->label_len > 0) labels.push_back(text_of(*q).substr(0, q->label_len));
  }
  // The nested item counts from 1 on its own level and the outer list goes on with 3 after it. The
  // tab after the number is part of the label and is counted in label_len.
  EXPECT_EQ(labels, (std::vector<std::string>{"1.\t", "2.\t", "1.\t", "3.\t"}));
  // The notes follow a grey separator; marks come from the note labels.
  const Para* sep = nullptr;
  for (const Block& b : d.body) {
    // The separator carries the id -99 in place of a note's id. It is also marked in_notes, so
    // tests that want real notes ask for a note_id above 0.
    if (const Para* q = b.get<Para>(); q && q->note_id == -99) sep = q;
  }
  ASSERT_NE(sep, nullptr);
  EXPECT_TRUE(sep->in_notes);
  ASSERT_TRUE(sep->border_top.has_value());
  EXPECT_EQ(sep->border_top->color, (Rgb{0x80, 0x80, 0x80}));
  const Para* note = find_para(d.body, "Chú thích thứ hai.");
  ASSERT_NE(note, nullptr);
  EXPECT_TRUE(note->in_notes);
  EXPECT_EQ(note->runs.at(0).text, "2");  // the note has its own reference mark: no space after
  EXPECT_EQ(note->runs.at(0).vert, 1);
  EXPECT_EQ(d.tables, 1u);
  EXPECT_EQ(d.header.size(), 0u);
  EXPECT_FALSE(d.first_header.has_value());
}

TEST(LoadDoc, FieldsDeletionsNestedTablesAndNoteOrder) {
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  // The PAGE field has a stored result, 4, which must not reach the text: one \x01 byte stands in
  // its place. The two note references are in the order 2, 1, so that labels by order of reference
  // differ from the ids. The inner table is followed by an empty paragraph, which is the cell's
  // third block.
  const std::string body =
      "<w:p><w:r><w:t>Trang </w:t></w:r><w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
      "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r><w:r><w:t>4</w:t></w:r><w:r><w:fldChar "
      "w:fldCharType=\"end\"/></w:r><w:del w:id=\"1\" w:author=\"x\"><w:r><w:delText>xoá</w:delText></w:r></w:del></w:p>"
      "<w:p><w:r><w:t>b</w:t><w:footnoteReference w:id=\"2\"/><w:t>a</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>"
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"4000\"/></w:tblGrid><w:tr><w:tc>" + p("outer") +
      "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc>" + p("inner") +
      "</w:tc></w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>";
  // The part mixes cases: a separator and a continuation separator, a plain note, a note whose run
  // has no paragraph around it, and one whose id is not a number. The second and the last of the
  // entries to be skipped hold text, so reading them would also raise the character total checked
  // below.
  const std::string notes =
      std::string("<w:footnotes ") + kW + "><w:footnote w:type=\"separator\" w:id=\"-1\"><w:p><w:r><w:separator/></w:r></w:p></w:footnote>"
      "<w:footnote w:type=\"continuationSeparator\" w:id=\"0\"><w:p><w:r><w:t>cont</w:t></w:r></w:p></w:footnote>"
      "<w:footnote w:id=\"1\"><w:p><w:r><w:t>note one</w:t></w:r></w:p></w:footnote>"
      "<w:footnote w:id=\"2\"><w:r><w:t>note two without paragraph</w:t></w:r></w:footnote>"
      "<w:footnote w:id=\"x\"><w:p><w:r><w:t>bad id</w:t></w:r></w:p></w:footnote></w:footnotes>";
  const LoadedDoc d = load_doc(docx_test::with_parts(tmpl, {{"word/document.xml", document(body)}, {"word/footnotes.xml", notes}}), 1);

  const Para* page = find_para(d.body, "Trang");
  ASSERT_NE(page, nullptr);
  // The deleted word is read, marked as deleted by its author.
  EXPECT_EQ(text_of(*page), "Trang \x01xo\xc3\xa1");
  ASSERT_TRUE(page->runs.back().fmt.revision.has_value());
  EXPECT_EQ(page->runs.back().fmt.revision->kind, 'd');
  EXPECT_EQ(page->runs.back().fmt.revision->author, "x");
  const Para* refs = find_para(d.body, "b");
  ASSERT_NE(refs, nullptr);
  EXPECT_EQ(text_of(*refs), "b1a2");  // referenced 2, 1: labelled 1, 2
  // This call takes no document: the labels are state that loading leaves behind outside d. It is
  // asked here, before the template is loaded further down.
  EXPECT_EQ(installed_note_labels(), (NoteLabels{{2, "1"}, {1, "2"}}));

  const Table* outer = nullptr;
  // Keeps the first table and passes over later ones, such as those a note could bring.
  for (const Block& b : d.body) outer = outer ? outer : b.get<Table>();
  ASSERT_NE(outer, nullptr);
  const auto& cell = outer->rows.at(0).at(0).blocks;
  ASSERT_EQ(cell.size(), 3u);
  EXPECT_EQ(text_of(*cell[0].get<Para>()), "outer");
  ASSERT_NE(cell[1].get<Table>(), nullptr);
  EXPECT_EQ(text_of(*cell[1].get<Table>()->rows.at(0).at(0).blocks.at(0).get<Para>()), "inner");

  // Notes in part order with their marks: "2 " for id 1, "1 " for id 2; bad ids and separators skipped.
  std::vector<std::string> noted;
  for (const Block& b : d.body) {
    if (const Para* q = b.get<Para>(); q && q->in_notes && q->note_id > 0) noted.push_back(std::to_string(q->note_id) + ":" + text_of(*q));
  }
  EXPECT_EQ(noted, (std::vector<std::string>{"1:2 note one", "2:1 note two without paragraph"}));
  // Twips become pixels at 300 to the inch, 1440 twips to the inch, rounded to the nearest: 11906
  // gives 2480.4 and so 2480, 16838 gives 3507.9 and so 3508.
  EXPECT_EQ(d.geom.page_w, 2480u);
  EXPECT_EQ(d.geom.page_h, 3508u);
  // The table nested in the cell is not counted; only the outer one is.
  EXPECT_EQ(d.tables, 1u);
  EXPECT_EQ(d.chars, count_chars(d.body));
  // "Trang \x01xoá", "b1a2", "outer", "inner", then the notes "2 note one" and "1 note two without paragraph".
  EXPECT_EQ(d.chars, 10u + 4u + 5u + 5u + 10u + 28u);

  // The unchanged template is a Letter page: 8.5 by 11 inches at 300 pixels to the inch is 2550 by
  // 3300, and its left margin of 1.25 inches is 375.
  const LoadedDoc letter = load_doc(tmpl, 1);
  EXPECT_EQ(letter.geom.page_w, 2550u);
  EXPECT_EQ(letter.geom.page_h, 3300u);
  EXPECT_FLOAT_EQ(letter.geom.margin_left, 375.0f);
}

// Paragraphs inside a note's table belong to the note too: the body's flat paragraph index
// (what edit ops address) must never reach into the notes.
TEST(LoadDoc, NoteTablesBelongToTheNote) {
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  const std::string body = "<w:p><w:r><w:t>x</w:t><w:footnoteReference w:id=\"1\"/></w:r></w:p>";
  const std::string notes = std::string("<w:footnotes ") + kW + "><w:footnote w:id=\"1\">" + p("note") +
                            "<w:tbl><w:tblGrid><w:gridCol w:w=\"2000\"/></w:tblGrid><w:tr><w:tc>" + p("in cell") +
                            "</w:tc></w:tr></w:tbl></w:footnote></w:footnotes>";
  const LoadedDoc d = load_doc(docx_test::with_parts(tmpl, {{"word/document.xml", document(body)}, {"word/footnotes.xml", notes}}), 1);
  // Without this flag the test would pass with no table in the body at all, since the checks sit
  // inside the loop.
  bool seen_cell = false;
  for (const Block& b : d.body) {
    if (const Table* t = b.get<Table>()) {
      for (const Block& inner : t->rows.at(0).at(0).blocks) {
        const Para* q = inner.get<Para>();
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->in_notes);
        EXPECT_EQ(q->note_id, 1);
        seen_cell = true;
      }
    }
  }
  EXPECT_TRUE(seen_cell);
}

TEST(LoadDoc, HeadersFootersAndWatermark) {
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  // root is the element's local name, "hdr" or "ftr". The v prefix is declared here because the
  // watermark shape uses it; extra is markup put after the text paragraph.
  auto hdr = [](const std::string& root, const std::string& text, const std::string& extra = "") {
    return "<w:" + root + " " + kW + " xmlns:v=\"urn:schemas-microsoft-com:vml\">" + p(text) + extra + "</w:" + root + ">";
  };
  const std::string watermark =
      "<w:p><w:r><w:pict><v:shape id=\"PowerPlusWaterMarkObject1\" fillcolor=\"silver\"><v:textpath string=\"MẬT\"/></v:shape>"
      "</w:pict></w:r></w:p>";
  const std::string sect =
      "<w:sectPr><w:headerReference w:type=\"first\" r:id=\"rF\"/><w:headerReference w:type=\"default\" r:id=\"rD\"/>"
      "<w:headerReference w:type=\"even\" r:id=\"rE\"/><w:footerReference w:type=\"default\" r:id=\"rFt\"/><w:titlePg/>"
      "<w:pgMar w:top=\"1440\" w:header=\"360\"/><w:cols w:num=\"3\" w:space=\"360\"><w:col w:w=\"2000\" w:space=\"100\"/>"
      "<w:col w:w=\"2000\"/><w:col w:w=\"2000\" w:space=\"200\"/></w:cols></w:sectPr>";
  // The targets cover both ways to name a part: "/word/header1.xml" from the package root, the
  // others relative to word/. The first-page header lies in a folder of its own and has its own
  // relationships file, whose target is not among these parts. The document must stay the first
  // entry, because the switched-off case below replaces it by index.
  const std::vector<std::pair<std::string, std::string>> parts = {
      {"word/document.xml", document(p("body") + sect)},
      {"word/_rels/document.xml.rels",
       rels({{"rD", "/word/header1.xml"}, {"rF", "sub/first.xml"}, {"rE", "header3.xml"}, {"rFt", "footer1.xml"}})},
      {"word/header1.xml", hdr("hdr", "default header", watermark)},
      {"word/sub/first.xml", hdr("hdr", "first header")},
      {"word/sub/_rels/first.xml.rels", rels({{"rX", "x.png"}})},
      {"word/header3.xml", hdr("hdr", "even header")},
      {"word/footer1.xml",
       hdr("ftr", "Trang", "<w:p><w:pPr><w:numPr><w:numId w:val=\"8001\"/></w:numPr></w:pPr><w:r><w:t>no label</w:t></w:r></w:p>")},
      {"word/settings.xml", std::string("<w:settings ") + kW +
                                "><w:evenAndOddHeaders/><w:defaultTabStop w:val=\"360\"/><w:compat><w:compatSetting "
                                "w:name=\"compatibilityMode\" w:uri=\"http://schemas.microsoft.com/office/word\" w:val=\"15\"/>"
                                "</w:compat><w:noLeading/></w:settings>"},
  };
  const LoadedDoc d = load_doc(docx_test::with_parts(tmpl, parts), 1);
  ASSERT_NE(find_para(d.header, "default header"), nullptr);
  ASSERT_TRUE(d.first_header.has_value());
  EXPECT_NE(find_para(*d.first_header, "first header"), nullptr);
  ASSERT_TRUE(d.even_header.has_value());
  EXPECT_NE(find_para(*d.even_header, "even header"), nullptr);
  EXPECT_NE(find_para(d.footer, "Trang"), nullptr);
  const Para* unlabelled = find_para(d.footer, "no label");
  ASSERT_NE(unlabelled, nullptr);
  EXPECT_EQ(unlabelled->label_len, 0u);  // no list labels in headers and footers
  // A different first page without a first-page footer has none (not the default one).
  ASSERT_TRUE(d.first_footer.has_value());
  EXPECT_TRUE(d.first_footer->empty());
  // An even page without a footer of its own is left unset, while the first page above gets an
  // empty list. Code that reads the two must tell "no value" from "empty".
  EXPECT_FALSE(d.even_footer.has_value());
  // 360 twips are a quarter of an inch, 75 pixels. The distance is kept in two places, and both
  // must agree.
  EXPECT_FLOAT_EQ(d.header_dist, 75.0f);
  EXPECT_FLOAT_EQ(d.geom.header_dist, 75.0f);

  ASSERT_TRUE(d.geom.watermark.has_value());
  EXPECT_EQ(d.geom.watermark->first, "MẬT");
  EXPECT_EQ(d.geom.watermark->second, (Rgb{192, 192, 192}));

  EXPECT_FLOAT_EQ(d.defaults.tab_interval_px, 75.0f);
  EXPECT_TRUE(d.defaults.modern_compat);
  EXPECT_TRUE(d.defaults.no_leading);
  EXPECT_TRUE(find_para(d.body, "body")->compat15);

  // The last section's columns end the body in body mode: three widths, the last space wins.
  const Columns* cols = d.body.back().get<Columns>();
  ASSERT_NE(cols, nullptr);
  EXPECT_EQ(cols->count, 3);
  EXPECT_EQ(cols->widths, (std::vector<float>{2000 * kPxPerTwip, 2000 * kPxPerTwip, 2000 * kPxPerTwip}));
  // The columns give spaces of 100, none and 200, and w:cols itself gives 360. The gap is the 200
  // of the last column.
  EXPECT_FLOAT_EQ(cols->gap, 200 * kPxPerTwip);
  // Only the mode argument differs from the load above: with 0 the same package ends without a
  // Columns block.
  EXPECT_EQ(load_doc(docx_test::with_parts(tmpl, parts), 0).body.back().get<Columns>(), nullptr);

  // A first page switched off has no first-page variants.
  auto off = parts;
  // 12 is the length of "<w:titlePg/>". The reference to the first-page header stays in the
  // section, so the checks below show that w:titlePg alone decides whether the variants are
  // loaded.
  off[0].second = document(p("body") + std::string(sect).replace(sect.find("<w:titlePg/>"), 12, "<w:titlePg w:val=\"0\"/>"));
  const LoadedDoc o = load_doc(docx_test::with_parts(tmpl, off), 1);
  EXPECT_FALSE(o.first_header.has_value());
  EXPECT_FALSE(o.first_footer.has_value());
}

TEST(LoadDoc, SettingsColumnsAndTableIndents) {
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  auto with = [&](const std::string& body, const std::string& settings = "") {
    std::vector<std::pair<std::string, std::string>> parts = {{"word/document.xml", document(body)}};
    // The settings part is written only when a case gives settings; otherwise the template's
    // package is left as it is in that respect.
    if (!settings.empty()) parts.emplace_back("word/settings.xml", std::string("<w:settings ") + kW + ">" + settings + "</w:settings>");
    return load_doc(docx_test::with_parts(tmpl, parts), 1);
  };
  // The pointer leads into the document passed in. A temporary lives only to the end of its
  // expression, so a result used across several statements needs a named document, like two below.
  auto cols_of = [](const LoadedDoc& d) { return d.body.empty() ? nullptr : d.body.back().get<Columns>(); };
  // A single column is the same as none, so no Columns block is added.
  EXPECT_EQ(cols_of(with(p("x") + "<w:sectPr><w:cols w:num=\"1\"/></w:sectPr>")), nullptr);
  // Two widths for three columns don't fit together: the widths are dropped and the count of 3
  // stays.
  const LoadedDoc two = with(p("x") + "<w:sectPr><w:cols w:num=\"3\"><w:col w:w=\"100\"/><w:col w:w=\"100\"/></w:cols></w:sectPr>");
  ASSERT_NE(cols_of(two), nullptr);
  EXPECT_TRUE(cols_of(two)->widths.empty());
  EXPECT_EQ(cols_of(two)->count, 3);
  // With no w:space given, the gap is half an inch, 720 twips or 150 pixels.
  EXPECT_FLOAT_EQ(cols_of(with(p("x") + "<w:sectPr><w:cols w:num=\"2\"/></w:sectPr>"))->gap, 150.0f);

  struct Compat {
    std::string settings;
    bool modern, no_leading;
  };
  // The cases: mode 14 is below the modern one; "+15" is read as 15; a setting without a value
  // leaves the mode old; "0" and "false" both switch noLeading off. A tab stop of 0 is not taken,
  // and the interval stays at 150 pixels as in the cases that give none.
  for (const Compat& c : std::vector<Compat>{
           {"<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:val=\"14\"/></w:compat>", false, false},
           {"<w:compat><w:compatSetting w:name=\"compatibilityMode\" w:val=\"+15\"/></w:compat><w:noLeading w:val=\"0\"/>", true, false},
           {"<w:compat><w:compatSetting w:name=\"compatibilityMode\"/></w:compat><w:noLeading w:val=\"false\"/>", false, false},
           {"<w:defaultTabStop w:val=\"0\"/>", false, false}}) {
    const LoadedDoc d = with(p("x"), c.settings);
    EXPECT_EQ(d.defaults.modern_compat, c.modern) << c.settings;
    EXPECT_EQ(d.defaults.no_leading, c.no_leading) << c.settings;
    EXPECT_FLOAT_EQ(d.defaults.tab_interval_px, 150.0f) << c.settings;
  }

  // A table pushed past the page edge by its indent starts at the margin instead.
  auto table = [](int indent_twips) {
    return "<w:tbl><w:tblPr><w:tblInd w:w=\"" + std::to_string(indent_twips) +
           "\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"480\"/></w:tblGrid><w:tr><w:tc>" + p("c") + "</w:tc></w:tr></w:tbl>";
  };
  // The page is 2976 twips wide with a left margin of 2400, which leaves 576 for a table of 480.
  // An indent of 240 would end at 3120, past the edge, and becomes 0. An indent of 48 ends at 2928
  // and is kept as 10 pixels. The negative one moves the table into the margin and is kept as -50.
  const std::string page = "<w:sectPr><w:pgSz w:w=\"2976\" w:h=\"2880\"/><w:pgMar w:left=\"2400\"/></w:sectPr>";
  for (auto [indent, want] : std::vector<std::pair<int, float>>{{240, 0.0f}, {0, 0.0f}, {-240, -50.0f}, {48, 10.0f}}) {
    const LoadedDoc d = with(table(indent) + page);
    ASSERT_NE(d.body.at(0).get<Table>(), nullptr);
    EXPECT_FLOAT_EQ(d.body[0].get<Table>()->indent, want) << indent;
  }
}

TEST(LoadDoc, ParagraphCountsAgreeWithTheSpanScanner) {
  std::vector<std::pair<std::string, Bytes>> docs = {
      {"python-docx", docx_test::python_docx_template()},
      {"pandoc reference", docx_test::pandoc_reference()},
      {"lo breaks", docx_test::fixture("lo_page_and_section_breaks.docx")},
      {"lo letter", docx_test::fixture("lo_business_letter_template.docx")},
      {"lo agenda", docx_test::fixture("lo_agenda_template.docx")},
      {"pandoc breaks", docx_test::pandoc_docx("# A\n\nb\n\n```{=openxml}\n<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>\n"
                                               "<w:p><w:pPr><w:sectPr/></w:pPr></w:p>\n```\n\n| x |\n|---|\n| y |\n",
                                               "breaks")},
  };
  for (const auto& [name, pkg] : docs) {
    if (pkg.empty()) continue;
    const LoadedDoc d = load_doc(pkg, 1);
    const auto paras = body_paragraphs(d.body);
    // para_spans runs parallel to body_paragraphs: entry i is the index of the scanner's span that
    // paragraph i was read from.
    ASSERT_EQ(d.para_spans.size(), paras.size()) << name;
    // Every span is read as one paragraph, or as several where a hard break splits it
    // (LibreOffice ends a paragraph with its page break: the paragraph mark goes to the next page).
    std::vector<std::uint32_t> distinct;
    for (std::uint32_t i : d.para_spans) {
      ASSERT_NE(i, kNoSpan) << name;
      // Only neighbours are merged, so a span index that came back later would be listed twice and
      // fail the checks below. Those ask for exactly 0, 1, 2 and so on, with no span left out or
      // out of order.
      if (distinct.empty() || distinct.back() != i) distinct.push_back(i);
    }
    ASSERT_EQ(distinct.size(), d.span_count) << name;
    for (std::size_t i = 0; i < distinct.size(); ++i) EXPECT_EQ(distinct[i], i) << name;
    if (name != "lo breaks") {
      EXPECT_EQ(paras.size(), d.span_count) << name;
    }
  }
  const LoadedDoc lo = load_doc(docx_test::fixture("lo_page_and_section_breaks.docx"), 1);
  // This file has exactly one paragraph split by its page break, hence one paragraph more than
  // there are spans.
  EXPECT_EQ(body_paragraphs(lo.body).size(), lo.span_count + 1);

  // A paragraph split at a hard page break: two paragraphs for one span, and the mapping says so.
  const Bytes split = docx_test::pandoc_docx(
      "a\n\n```{=openxml}\n<w:p><w:r><w:t>before</w:t><w:br w:type=\"page\"/><w:t>after</w:t></w:r></w:p>\n"
      "<w:p><w:pPr><w:sectPr/></w:pPr><w:r><w:tab/></w:r></w:p>\n```\n\nz\n",
      "split");
  REQUIRE_PACKAGE(split);
  const LoadedDoc d = load_doc(split, 1);
  const auto paras = body_paragraphs(d.body);
  std::vector<std::string> texts;
  for (const Para* q : paras) texts.push_back(text_of(*q));
  EXPECT_EQ(texts, (std::vector<std::string>{"a", "before", "after", "\t", "z"}));
  EXPECT_EQ(d.span_count, 3u);  // the tab-only section paragraph is no span to the scanner
  // "a" is span 0, "before" and "after" both come from span 1, the tab paragraph has none, and "z"
  // is span 2. Five paragraphs thus stand against three spans.
  EXPECT_EQ(d.para_spans, (std::vector<std::uint32_t>{0, 1, 1, kNoSpan, 2}));
}

TEST(LoadDoc, RealFilesLoad) {
  std::vector<std::pair<std::string, Bytes>> corpus = {
      {"python-docx", docx_test::python_docx_template()},
      {"pandoc reference", docx_test::pandoc_reference()},
      {"lo breaks", docx_test::fixture("lo_page_and_section_breaks.docx")},
      {"lo letter", docx_test::fixture("lo_business_letter_template.docx")},
      {"lo agenda", docx_test::fixture("lo_agenda_template.docx")},
  };
  for (const auto& [name, pkg] : corpus) {
    if (pkg.empty()) {
      // A missing file fails the test here, while the count test passes over it; the loop goes on
      // so that the other files are still checked.
      ADD_FAILURE() << name << " missing";
      continue;
    }
    const LoadedDoc d = load_doc(pkg, 1);
    EXPECT_FALSE(d.doc_xml.empty()) << name;
    EXPECT_GT(d.geom.page_w, 1000u) << name;
    EXPECT_GT(d.geom.page_h, 1000u) << name;
    if (name != "python-docx") {  // that one is empty
      EXPECT_FALSE(body_paragraphs(d.body).empty()) << name;
    }
  }
  const LoadedDoc lo = load_doc(docx_test::fixture("lo_page_and_section_breaks.docx"), 1);
  std::set<std::string> kinds;
  for (const Block& b : lo.body) {
    if (b.get<PageBreak>()) kinds.insert("page break");
    if (b.get<Columns>()) kinds.insert("columns");
    if (b.get<Table>()) kinds.insert("table");
    if (const Para* q = b.get<Para>(); q && q->in_notes) kinds.insert("notes");
  }
  // The sets must be equal, so this one file has to yield each of the four kinds at the top level
  // of its body.
  EXPECT_EQ(kinds, (std::set<std::string>{"page break", "columns", "table", "notes"}));
}

TEST(LoadDoc, CountChars) {
  Para a;
  a.runs.push_back(StyledRun{});
  a.runs[0].text = "Việt\x01";
  Table t;
  t.rows = {{Cell{}}};
  t.rows[0][0].blocks.push_back(Block(a));
  const std::vector<Block> blocks = {Block(a), Block(t), Block(PageBreak{}), Block(Columns{})};
  // "Việt\x01" is seven bytes but five characters, the placeholder byte included. It is counted
  // once in the body and once in the table cell, which makes 10; the page break and the columns
  // add nothing.
  EXPECT_EQ(count_chars(blocks), 10u);
}

}  // namespace docx_loader_test
