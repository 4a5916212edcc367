// Whole packages: archive order, relationship ids, content types, flavours, the same bytes for the
// same model, comments and notes wherever they are referenced, field repair on a copy.
#include <gtest/gtest.h>

#include <algorithm>

#include "util.hpp"
#include "zaza/base/log.hpp"

namespace vuzudizuv_docx_package_test {

namespace {

using namespace docx_test;

// Writes whole documents and inspects the resulting archives: which entries exist, in what order,
// and how they refer to each other. Tests take the package from write_ok, then use names for the
// archive order, parts for the text of an entry, and package_problems for the checks across parts.
// The models are mostly built so that one reference, comment or stored fragment is missing, broken
// or reachable only indirectly. The order that names returns is that of the archive, which the
// order checks rely on.
std::vector<std::string> names(const Pkg& package) {
  std::vector<std::string> out;
  for (const auto& [n, t] : entries(package)) out.push_back(n);
  return out;
}

TEST(DocxPackage, EmptyDocumentOrderIdsAndContentTypes) {
  Document doc;
  const Pkg pkg = write_ok(doc);
  // Even an empty model needs these nine entries. Comments, notes, numbering and custom properties
  // have no part here because nothing uses them.
  EXPECT_EQ(names(pkg), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml",
                                                  "word/_rels/document.xml.rels", "word/styles.xml", "word/settings.xml",
                                                  "word/theme/theme1.xml", "docProps/core.xml", "docProps/app.xml"}));
  const auto p = parts(pkg);
  EXPECT_EQ(p.at("word/_rels/document.xml.rels"),
            std::string(wr::kXmlDecl) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" Target=\"styles.xml\"/>"
                "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings\" "
                "Target=\"settings.xml\"/><Relationship Id=\"rId3\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme\" Target=\"theme/theme1.xml\"/>"
                "</Relationships>");
  const std::string& ct = p.at("[Content_Types].xml");
  std::vector<std::string> order;
  // The pattern is 10 characters long, so pos + 10 is where the name starts, and the next quote
  // ends it.
  for (auto pos = ct.find("PartName=\""); pos != std::string::npos; pos = ct.find("PartName=\"", pos + 1))
    order.push_back(ct.substr(pos + 10, ct.find('"', pos + 10) - pos - 10));
  // The parts are listed in archive order. The relationship files and the content type list itself
  // have no entry of their own.
  EXPECT_EQ(order, (std::vector<std::string>{"/word/document.xml", "/word/styles.xml", "/word/settings.xml",
                                             "/word/theme/theme1.xml", "/docProps/core.xml", "/docProps/app.xml"}));
  EXPECT_NE(p.at("_rels/.rels").find("Id=\"rId3\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                                     "extended-properties\" Target=\"docProps/app.xml\""),
            std::string::npos);
  // An empty body still counts as one paragraph, though it has no words.
  EXPECT_NE(p.at("docProps/app.xml").find("<Application>VuzuDizuv</Application><Words>0</Words><Paragraphs>1</Paragraphs>"),
            std::string::npos);
  EXPECT_TRUE(package_problems(pkg).empty());

  // Every entry is dated 1980-01-01 00:00 and only pictures are stored.
  auto a = zaza::zip::Archive::open(pkg);
  ASSERT_TRUE(a.ok());
  for (const auto& e : a->entries()) {
    // A default DosTime is the earliest date the zip format can hold. A fixed date is needed for
    // the same model to give the same bytes.
    EXPECT_EQ(e.modified, zaza::zip::DosTime{}) << e.name;
    EXPECT_EQ(e.method, zaza::zip::Method::Deflated) << e.name;
  }
  // The upper-case extension is deliberate: the picture must be recognised whatever the case of
  // its name.
  auto stored = wr::package::zip_entries({{"word/media/a.PNG", "x"}, {"word/document.xml", "y"}});
  ASSERT_TRUE(stored.ok());
  auto sa = zaza::zip::Archive::open(stored.value());
  EXPECT_EQ(sa->entries()[0].method, zaza::zip::Method::Stored);
  EXPECT_EQ(sa->entries()[1].method, zaza::zip::Method::Deflated);
  // Two entries with one name are refused with an Archive error; neither silently wins.
  auto dup = wr::package::zip_entries({{"a.xml", "x"}, {"a.xml", "y"}});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().kind, vuzudizuv_docx::DocxError::Kind::Archive);
}

TEST(DocxPackage, FlavoursChangeOnlyTheMainContentType) {
  const auto sample = docx_samples::samples().at(4).doc;
  const Pkg plain = write_ok(sample);
  const struct {
    wr::Flavor f;
    std::string type;
  } flavours[] = {
      {wr::Flavor::MacroDocument, "application/vnd.ms-word.document.macroEnabled.main+xml"},
      {wr::Flavor::Template, "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml"},
      {wr::Flavor::MacroTemplate, "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"},
  };
  const std::string doc_type = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";
  for (const auto& fl : flavours) {
    auto a = parts(plain), b = parts(write_ok(sample, fl.f));
    // The sizes are compared first because the loop below walks only the names in a, and would not
    // notice an extra part in b.
    ASSERT_EQ(a.size(), b.size());
    for (auto& [n, t] : a) {
      if (n == "[Content_Types].xml") continue;
      EXPECT_EQ(t, b.at(n)) << n;
    }
    std::string ct = a.at("[Content_Types].xml");
    // Swapping the one type in the plain list must give exactly the other flavour's list, which
    // proves that nothing else in it changed. If the plain type were absent, replace would throw.
    ct.replace(ct.find(doc_type), doc_type.size(), fl.type);
    EXPECT_EQ(ct, b.at("[Content_Types].xml"));
  }
}

TEST(DocxPackage, SamplesAreSoundAndWrittenTheSameTwice) {
  for (const auto& s : docx_samples::samples()) {
    // The two writes are compared as whole archives, so any order or id that varied between runs
    // would show up. The problem check then needs only one of them.
    const Pkg a = write_ok(s.doc), b = write_ok(s.doc);
    ASSERT_FALSE(a.empty()) << s.name;
    EXPECT_EQ(a, b) << s.name;
    for (const auto& problem : package_problems(a)) ADD_FAILURE() << s.name << ": " << problem;
    for (const auto f : {wr::Flavor::MacroDocument, wr::Flavor::Template, wr::Flavor::MacroTemplate})
      for (const auto& problem : package_problems(write_ok(s.doc, f)))
        ADD_FAILURE() << s.name << " " << wr::flavor_name(f) << ": " << problem;
  }
  // The notes sample: notes before comments in the archive, its document relationships in order.
  const auto notes = write_ok(docx_samples::samples().at(4).doc);
  const auto order = names(notes);
  // Gives an entry's place in the archive; a name that isn't there gives order.size(), one past
  // the last entry.
  const auto at = [&](const char* n) { return std::find(order.begin(), order.end(), n) - order.begin(); };
  EXPECT_LT(at("word/footnotes.xml"), at("word/endnotes.xml"));
  EXPECT_LT(at("word/endnotes.xml"), at("word/comments.xml"));
  EXPECT_LT(at("word/comments.xml"), at("word/commentsExtended.xml"));
  EXPECT_LT(at("word/commentsExtended.xml"), at("word/styles.xml"));
  const auto p = parts(notes);
  // The reply names its parent by paragraph id, not by comment id, and each comment has its own
  // done flag.
  EXPECT_NE(p.at("word/commentsExtended.xml").find("<w15:commentEx w15:paraId=\"10000001\" w15:done=\"0\"/><w15:commentEx "
                                                   "w15:paraId=\"10000002\" w15:paraIdParent=\"10000001\" w15:done=\"1\"/>"),
            std::string::npos);
  EXPECT_NE(p.at("word/comments.xml").find("<w:p w14:paraId=\"10000001\" w14:textId=\"77777777\">"), std::string::npos);
  // The ids -1 and 0 belong to the separator notes, so real notes are numbered from 1.
  EXPECT_NE(p.at("word/settings.xml").find("<w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/>"), std::string::npos);
}

TEST(DocxPackage, CommentsAndTheirParagraphIds) {
  Document doc;
  Table t;
  Row r;
  r.cells = {Cell{{text_para("in a cell")}, CellProps{}}};
  t.rows = {r};
  // This content has no paragraph at its top level, only one inside a cell, so there is nothing to
  // carry a paragraph id.
  const auto only_table = doc.add_part(PartKind::Footnote, {std::make_shared<const Block>(t)});
  // With two paragraphs, the test can tell which one gets the id: it must be the last.
  const auto text = doc.add_part(PartKind::Footnote, {text_para("first"), text_para("last")});
  doc.comments[5] = Comment{"", "", "", std::nullopt, only_table, false};
  doc.comments[6] = Comment{"B", "b", "2026-01-01T00:00:00Z", 5, text, false};
  doc.comments[7] = Comment{"C", "", "", std::nullopt, 999, false};  // its part is missing
  const auto p = parts(write_ok(doc));
  const std::string& comments = p.at("word/comments.xml");
  // An empty author becomes "Unknown", while an empty date and empty initials are left out as
  // attributes.
  EXPECT_NE(comments.find("<w:comment w:id=\"5\" w:author=\"Unknown\"><w:tbl>"), std::string::npos);
  EXPECT_NE(comments.find("<w:comment w:id=\"6\" w:author=\"B\" w:date=\"2026-01-01T00:00:00Z\" w:initials=\"b\"><w:p><w:r>"),
            std::string::npos);
  // The id ends in 2 although comment 5 has no id written: each comment uses up its number whether
  // or not a paragraph can carry it.
  EXPECT_NE(comments.find("<w:p w14:paraId=\"10000002\" w14:textId=\"77777777\"><w:r><w:t xml:space=\"preserve\">last"),
            std::string::npos);
  // A comment whose part can't be found is kept, with one empty paragraph as its content.
  EXPECT_NE(comments.find("<w:comment w:id=\"7\" w:author=\"C\"><w:p/></w:comment>"), std::string::npos);
  // The pattern spans the whole root element, so comment 6 is the only entry; comments 5 and 7
  // have no paragraph id to list.
  EXPECT_NE(p.at("word/commentsExtended.xml").find("<w15:commentsEx xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/"
                                                   "wordml\" xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/"
                                                   "2006\"><w15:commentEx w15:paraId=\"10000002\" w15:done=\"0\"/></w15:commentsEx>"),
            std::string::npos)
      << "the parent without a paraId gives no paraIdParent";
}

// Notes referenced only from a comment, from an endnote, or from a note of the other kind are
// written, numbered by first reference, and settings list the separators of a written part only.
TEST(DocxPackage, NotesReferencedFromAnyStoryAreWritten) {
  struct Case {
    const char* name;
    std::function<void(Document&)> build;
  };
  const Case cases[] = {
      {"footnote only from a comment",
       [](Document& d) {
         // The innermost note is added first because the part that refers to it needs its id. The
         // other two cases follow the same order.
         const auto fn = d.add_part(PartKind::Footnote, {text_para("note of a comment")});
         // The comment's content also has the kind Footnote, but only the part reached through a
         // NoteRef counts as a note.
         const auto c = d.add_part(PartKind::Footnote, {ParaBuilder().text("see").obj(NoteRef{"", fn, false}).block()});
         d.comments[1] = Comment{"A", "", "", std::nullopt, c, false};
       }},
      {"footnote only from an endnote",
       [](Document& d) {
         const auto fn = d.add_part(PartKind::Footnote, {text_para("note of an endnote")});
         const auto en = d.add_part(PartKind::Endnote, {ParaBuilder().text("end").obj(NoteRef{"", fn, false}).block()});
         d.body = {ParaBuilder().text("body").obj(NoteRef{"", en, true}).block()};
       }},
      {"endnote from a footnote from an endnote",
       [](Document& d) {
         // The chain runs from the body to an endnote, to a footnote, to a second endnote. Looking
         // once through each kind would not be enough; references have to be followed until no new
         // note turns up.
         const auto en2 = d.add_part(PartKind::Endnote, {text_para("second endnote")});
         const auto fn = d.add_part(PartKind::Footnote, {ParaBuilder().text("f").obj(NoteRef{"", en2, true}).block()});
         const auto en1 = d.add_part(PartKind::Endnote, {ParaBuilder().text("e").obj(NoteRef{"", fn, false}).block()});
         d.body = {ParaBuilder().text("body").obj(NoteRef{"", en1, true}).block()};
       }},
  };
  for (const auto& c : cases) {
    Document doc;
    c.build(doc);
    const Pkg pkg = write_ok(doc);
    for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << c.name << ": " << problem;
    const auto p = parts(pkg);
    // Checked with a fatal assertion because the lookups below would throw if the part were
    // missing.
    ASSERT_TRUE(p.count("word/footnotes.xml")) << c.name;
    // Each case has one footnote, so its id must be 1, whatever id its part has in the model. Its
    // first run must be the superscript mark that shows the number.
    EXPECT_NE(p.at("word/footnotes.xml").find("<w:footnote w:id=\"1\"><w:p><w:r><w:rPr><w:vertAlign w:val=\"superscript\"/>"
                                              "</w:rPr><w:footnoteRef/></w:r>"),
              std::string::npos)
        << c.name;
    EXPECT_NE(p.at("word/settings.xml").find("<w:footnote w:id=\"-1\"/>"), std::string::npos) << c.name;
    // The relationship belongs to the main document even when only a comment or an endnote refers
    // to the footnote.
    EXPECT_NE(p.at("word/_rels/document.xml.rels").find("Target=\"footnotes.xml\""), std::string::npos) << c.name;
  }
}

TEST(DocxPackage, BrokenStoredMarkupNeverReachesThePart) {
  Document doc;
  // The first fragment is never closed, so its fallback text is written instead. The second would
  // look balanced inside a paragraph, since it closes that one and opens another, but it is not
  // whole by itself and has no fallback. The third is copied as it stands.
  doc.body = {ParaBuilder()
                  .text("a")
                  .obj(Foreign{"docx", "<w:r><w:t>x", "kept as text"})
                  .obj(Foreign{"docx", "<w:r/></w:p><w:p>", ""})
                  .obj(Foreign{"docx", "<w:r><w:t>whole</w:t></w:r>", ""})
                  .block()};
  doc.custom = {{"broken", "raw", "<vt:lpwstr>x"}, {"fine", "raw", "<vt:lpwstr>y</vt:lpwstr>"}};
  const Pkg pkg = write_ok(doc);
  for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << problem;
  const auto p = parts(pkg);
  const std::string& body = p.at("word/document.xml");
  EXPECT_NE(body.find("<w:t xml:space=\"preserve\">kept as text</w:t>"), std::string::npos);
  EXPECT_NE(body.find("<w:r><w:t>whole</w:t></w:r>"), std::string::npos);
  EXPECT_EQ(p.at("docProps/custom.xml").find("broken"), std::string::npos);
  // The property that was left out still uses up pid 2, so the next one has 3.
  EXPECT_NE(p.at("docProps/custom.xml").find("pid=\"3\" name=\"fine\"><vt:lpwstr>y</vt:lpwstr>"), std::string::npos);
}

TEST(DocxPackage, FieldRepairWorksOnACopy) {
  Document doc;
  // The field begins in the header and never ends, so the repair has to reach parts other than the
  // body.
  const auto h = doc.add_part(PartKind::Header, {ParaBuilder().text("p ").obj(FieldBegin{"PAGE", false}).text("1").block()});
  doc.section.headers[0] = h;
  // Makes sure the model is really unbalanced before writing; otherwise the checks below would
  // prove nothing.
  ASSERT_TRUE(doc.has_unbalanced_field_ranges());
  const Pkg pkg = write_ok(doc);
  EXPECT_TRUE(doc.has_unbalanced_field_ranges()) << "the caller's document keeps its unmatched mark";
  const auto p = parts(pkg);
  // The unmatched mark is dropped with no field characters left behind, while the text after it
  // stays.
  EXPECT_EQ(p.at("word/header1.xml").find("fldChar"), std::string::npos);
  EXPECT_NE(p.at("word/header1.xml").find("1</w:t>"), std::string::npos);
  for (const auto& problem : package_problems(pkg)) ADD_FAILURE() << problem;
}

TEST(DocxPackage, VbaProjectIsLeftOutWithAWarning) {
  Document doc;
  doc.raw_parts["word/vbaProject.bin"] = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1, 2, 3});
  std::vector<std::string> seen;
  // The previous hook is kept so that it can be put back. Only warnings are collected, so messages
  // of other levels don't disturb the exact comparison below.
  auto old = zaza::base::set_log_hook([&](zaza::base::LogLevel level, std::string_view target, std::string_view message) {
    if (level == zaza::base::LogLevel::Warn) seen.push_back(std::string(target) + ": " + std::string(message));
  });
  const Pkg pkg = write_ok(doc, wr::Flavor::Template);
  // The hook holds a reference to the local seen, so it must be removed before this test returns.
  zaza::base::set_log_hook(std::move(old));
  // Comparing the whole list also requires that there is exactly one warning, and that it names
  // the flavour.
  EXPECT_EQ(seen, (std::vector<std::string>{"vuzudizuv_docx::write: docx: Template can't hold macros; the VBA project is left out"}));
  EXPECT_FALSE(parts(pkg).count("word/vbaProject.bin"));
}

}  // namespace

}  // namespace vuzudizuv_docx_package_test
