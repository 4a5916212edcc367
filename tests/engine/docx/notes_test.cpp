// Note labels (order of first reference, formats, start values, custom marks, settings) and the
// VML text watermark of header parts in real packages.
#include <gtest/gtest.h>

#include <thread>

#include "docx/notes.hpp"
#include "docx_fixtures.hpp"

namespace docx_notes_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;
using docx_test::Bytes;

namespace {

// The extra text goes directly behind the tag name, so it must begin with a space, as in fn(4, "
// w:customMarkFollows=..."); otherwise it would become part of the tag name.
std::string fn(int id, const std::string& extra = "") {
  return "<w:r><w:footnoteReference" + extra + " w:id=\"" + std::to_string(id) + "\"/></w:r>";
}
// Endnotes are expected under negated ids: en(2) is found at key -2, so footnote 1 and endnote 1
// can share one map.
std::string en(int id) { return "<w:r><w:endnoteReference w:id=\"" + std::to_string(id) + "\"/></w:r>"; }

std::string header_with(const std::string& shape) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:hdr xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
         "xmlns:v=\"urn:schemas-microsoft-com:vml\"><w:p><w:r><w:pict>" +
         shape + "</w:pict></w:r></w:p></w:hdr>";
}

// The id carries the PowerPlusWaterMarkObject marker; a shape without it must be ignored. The text
// is inserted unescaped, so callers write the entities themselves.
std::string watermark_shape(const std::string& shape_attrs, const std::string& text, const std::string& fill = "") {
  return "<v:shape id=\"PowerPlusWaterMarkObject357\" o:spid=\"_x0000_s2049\" type=\"#_x0000_t136\" " + shape_attrs + ">" +
         fill + "<v:textpath style=\"font-family:&quot;Calibri&quot;\" string=\"" + text + "\"/></v:shape>";
}

}  // namespace

TEST(NoteLabels, OrderFormatsAndStarts) {
  struct Case {
    std::string doc;
    std::optional<std::string> settings;
    NoteLabels want;
  };
  const std::string sect_roman = "<w:sectPr><w:footnotePr><w:numFmt w:val=\"lowerRoman\"/><w:numStart w:val=\"3\"/></w:footnotePr></w:sectPr>";
  // Numbers follow first references: ids 2, 1, 2 give note 2 the label "1" and note 1 the label
  // "2", and the repeat uses no number. Starts of 0 and -4 both count from 1. A custom mark on a
  // later reference empties a label set earlier, as id 7 shows. The four chicago signs are doubled
  // once they run out, so the fifth note gets two asterisks.
  const std::vector<Case> cases = {
      {fn(2) + fn(1) + fn(2), std::nullopt, {{2, "1"}, {1, "2"}}},
      {fn(5) + fn(6) + sect_roman, std::nullopt, {{5, "iii"}, {6, "iv"}}},
      {fn(5) + "<w:sectPr><w:footnotePr><w:numStart w:val=\"0\"/></w:footnotePr></w:sectPr>", std::nullopt, {{5, "1"}}},
      {fn(5) + "<w:sectPr><w:footnotePr><w:numStart w:val=\"-4\"/></w:footnotePr></w:sectPr>", std::nullopt, {{5, "1"}}},
      {en(1) + en(2) + en(3), std::nullopt, {{-1, "i"}, {-2, "ii"}, {-3, "iii"}}},
      {fn(1) + en(1), std::nullopt, {{1, "1"}, {-1, "i"}}},
      // A custom mark takes no number.
      {fn(4, " w:customMarkFollows=\"1\"") + fn(7), std::nullopt, {{4, ""}, {7, "1"}}},
      {fn(7) + fn(7, " w:customMarkFollows=\"true\""), std::nullopt, {{7, ""}}},
      // Properties missing from the last section come from the settings part.
      {fn(1) + "<w:sectPr/>", "<w:settings><w:footnotePr><w:numFmt w:val=\"upperLetter\"/></w:footnotePr></w:settings>", {{1, "A"}}},
      {fn(1) + sect_roman, "<w:settings><w:footnotePr><w:numFmt w:val=\"upperLetter\"/></w:footnotePr></w:settings>", {{1, "iii"}}},
      {fn(1) + fn(2) + fn(3) + fn(4) + fn(5) + "<w:sectPr><w:footnotePr><w:numFmt w:val=\"chicago\"/></w:footnotePr></w:sectPr>",
       std::nullopt,
       {{1, "*"}, {2, "\u2020"}, {3, "\u2021"}, {4, "\u00A7"}, {5, "**"}}},
      // Only a space, '/' or '>' may follow the tag; bad ids are skipped.
      {"<w:footnoteReference\tw:id=\"1\"/><w:footnoteReference\nw:id=\"2\"/><w:footnoteReferences w:id=\"3\"/>" + fn(9) +
           "<w:footnoteReference w:id=\"x\"/><w:footnoteReference/><w:footnoteReference w:id=\"-9223372036854775808\"/>",
       std::nullopt,
       {{9, "1"}}},
      {"", std::nullopt, {}},
  };
  // The settings are passed as a view into the case, which outlives the call.
  for (const Case& c : cases) {
    EXPECT_EQ(note_labels(c.doc, c.settings ? std::optional<std::string_view>(*c.settings) : std::nullopt), c.want) << c.doc;
  }
}

TEST(NoteLabels, InstalledPerThread) {
  install_note_labels({{1, "main"}});
  // The new thread must start empty, and its own install must not reach this one. Joining here
  // makes sure "other" was installed before "main" is read again.
  std::thread([] {
    EXPECT_TRUE(installed_note_labels().empty());
    install_note_labels({{1, "other"}});
    EXPECT_EQ(note_label(1), "other");
  }).join();
  EXPECT_EQ(note_label(1), "main");
  EXPECT_EQ(note_label(2), std::nullopt);
  // Clears the labels so that later tests on this thread do not see them.
  install_note_labels({});
}

// Letters repeat instead of carrying (27 is AA), so an uncapped label for 4000000000 would need
// about 154 million letters.
TEST(NoteLabels, HugeStartStaysBounded) {
  const NoteLabels l = note_labels(fn(1) + "<w:sectPr><w:footnotePr><w:numFmt w:val=\"lowerLetter\"/><w:numStart "
                                           "w:val=\"4000000000\"/></w:footnotePr></w:sectPr>",
                                   std::nullopt);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_LE(l.at(1).size(), 1000u);
}

TEST(Watermark, FoundInHeaderParts) {
  const Bytes& tmpl = docx_test::python_docx_template();
  REQUIRE_PACKAGE(tmpl);
  struct Case {
    std::vector<std::pair<std::string, std::string>> parts;
    std::optional<std::pair<std::string, Rgb>> want;
  };
  // Opacity mixes the colour with white: red at .5 gives 0 * .5 + 255 * .5 = 127.5, rounded to
  // 128, in green and blue. 32768f means 32768 / 65536, the same half. The five-digit #12345 falls
  // back to 192, 192, 192, and an opacity of 7 leaves that unchanged. Text is trimmed and its
  // entities are decoded once, not twice.
  const std::vector<Case> cases = {
      {{{"word/header1.xml", header_with(watermark_shape("fillcolor=\"silver\" stroked=\"f\"", "CONFIDENTIAL"))}},
       std::pair<std::string, Rgb>{"CONFIDENTIAL", {192, 192, 192}}},
      {{{"word/header1.xml", header_with(watermark_shape("fillcolor=\"#FF0000\"", " DRAFT ", "<v:fill opacity=\".5\"/>"))}},
       std::pair<std::string, Rgb>{"DRAFT", {255, 128, 128}}},
      {{{"word/header2.xml", header_with(watermark_shape("fillcolor=\"#FF0000\"", "x", "<v:fill opacity=\"32768f\"/>"))}},
       std::pair<std::string, Rgb>{"x", {255, 128, 128}}},
      {{{"word/header1.xml", header_with(watermark_shape("fillcolor=\"red\"", "A &amp; &quot;B&quot;"))}},
       std::pair<std::string, Rgb>{"A & \"B\"", {255, 0, 0}}},
      {{{"word/header1.xml", header_with(watermark_shape("fillcolor=\"gray\"", "&amp;lt;"))}},
       std::pair<std::string, Rgb>{"&lt;", {128, 128, 128}}},
      {{{"word/header1.xml", header_with(watermark_shape("fillcolor=\"#12345\"", "k", "<v:fill opacity=\"7\"/>"))}},
       std::pair<std::string, Rgb>{"k", {192, 192, 192}}},
      // A shape without text, or with a blank one, is passed over for the next header part.
      {{{"word/header1.xml", header_with(watermark_shape("", "   "))},
        {"word/header2.xml", header_with("<v:shape id=\"PowerPlusWaterMarkObject1\"></v:shape>")},
        {"word/header3.xml", header_with(watermark_shape("fillcolor=\"black\"", "THIRD"))}},
       std::pair<std::string, Rgb>{"THIRD", {0, 0, 0}}},
      {{{"word/header1.xml", header_with("<v:shape><v:textpath string=\"no marker\"/></v:shape>")}}, std::nullopt},
      {{{"word/footer1.xml", header_with(watermark_shape("", "in a footer"))}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& c : cases) {
    const Bytes pkg = docx_test::with_parts(tmpl, c.parts);
    auto got = detect_watermark(pkg);
    // Both sides must agree before either is dereferenced, and the message avoids parts[0] in the
    // case that has no parts.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (c.parts.empty() ? "" : c.parts[0].second);
    if (!got) continue;
    EXPECT_EQ(std::string(got->first), c.want->first);
    EXPECT_EQ(got->second, c.want->second);
  }
  // Interned: repeated loads share one copy of the text.
  const Bytes pkg = docx_test::with_parts(tmpl, {{"word/header1.xml", header_with(watermark_shape("", "SAME"))}});
  // data() yields pointers, so this compares addresses and not text: both calls must hand out the
  // same storage.
  EXPECT_EQ(detect_watermark(pkg)->first.data(), detect_watermark(pkg)->first.data());
  EXPECT_FALSE(detect_watermark(Bytes{'n', 'o', 't', ' ', 'z', 'i', 'p'}).has_value());
}

}  // namespace docx_notes_test
