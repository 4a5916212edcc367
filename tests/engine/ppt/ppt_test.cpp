// Legacy PowerPoint text: record rules over streams built in memory, the slide list joined with
// the slide containers, LibreOffice-written .ppt files of decks written here, and catppt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "ppt/ppt.hpp"
#include "ppt_files.hpp"
#include "readers.hpp"
#include "zaza/zip/zip.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ppt_files;
using dadedi_zod::ppt::extract_ppt_slides;
using Texts = std::vector<std::string>;

// Keeps the output alone and drops the rest of the result, so a program that fails or is not
// installed shows up here as empty or missing output. The callers have to check for that
// themselves.
std::string run(const std::string& cmd) { return pdf_readers::run(cmd).out; }

// Scratch directory that lives as long as the test's local variable. Declare it before anything
// that works on its files, since the destructor deletes the whole tree.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp writes the chosen name over the six X's in place, so this has to be a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/zaza-ppt-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    // The files stay for inspection when the current test has failed so far, or when ZAZA_KEEP is
    // set to any value, even an empty one.
    if (!::testing::Test::HasFailure() && !std::getenv("ZAZA_KEEP")) fs::remove_all(path);
  }
};

// The stream is a temporary, so it is flushed and closed at the semicolon. The outside programs
// started afterwards therefore see the complete file.
void write(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// catppt's text of a file, one entry per slide (it ends every slide with a form feed).
Texts catppt(const fs::path& file) {
  // UTF-8 output lets the result be compared byte for byte with the literals in this file, and
  // messages on stderr are kept out of the text. The path stands in single quotes, so it must not
  // contain one.
  const std::string out = run("catppt -d utf-8 '" + file.string() + "' 2>/dev/null | cat");
  Texts slides;
  std::size_t from = 0;
  // "a\n\fb\n\f" gives "a\n" from 0 to 2, moves on to 3, gives "b\n" and ends at 6. Two form feeds
  // in a row give an empty entry, which keeps the index equal to the slide's place.
  for (std::size_t ff; (ff = out.find('\f', from)) != std::string::npos; from = ff + 1) slides.push_back(out.substr(from, ff - from));
  // Text after the last form feed still counts as a slide; output that ends with a form feed adds
  // nothing here.
  if (from < out.size()) slides.push_back(out.substr(from));
  return slides;
}

// One slide container per text list, no slide list: the record rules alone.
Bytes slides_only(const std::vector<Bytes>& containers) { return compound(cat(containers)); }

// Each row is a whole file with the entries it must give. A failing row is reported by name and
// the rows after it still run.
TEST(PptText, RecordRules) {
  struct Case {
    std::string name;
    Bytes file;
    Texts expect;
  };
  Bytes deep = chars("deep");
  Bytes deepest = chars("too deep");
  // These two loops stand on either side of the depth limit. Counting the slide container, the
  // text of "deep" lies under 25 containers and is read, while that of "deepest" lies under 26 and
  // is left out without disturbing its neighbour.
  for (int k = 0; k < 24; ++k) deep = box(0xF004, {deep});
  for (int k = 0; k < 25; ++k) deepest = box(0xF004, {deepest});
  Bytes cut = box(1006, {chars("kept")});
  // Bytes 4 to 7 of a record header hold the length, low byte first, so setting byte 7 makes it at
  // least 0x7F000000, about 2.1 billion. The atom inside is whole, and its text must still come
  // out.
  cut[7] = 0x7F;  // the slide's length runs far past the end of the stream
  // Each atom's text is followed by one line feed, which explains the last "\n" of the expected
  // entries. In the "controls" row 0x0B becomes a line feed, the tab and the line feed stay, and
  // 0x01 and 0x1F vanish. Byte 0x81 has no Windows-1252 character and comes out as U+0081, the
  // bytes C2 81.
  const std::vector<Case> cases = {
      {"two atoms, a carriage return", slides_only({box(1006, {chars("Title"), chars("Line1\rLine2")})}),
       {"Title\nLine1\nLine2\n"}},
      {"Windows-1252 bytes", slides_only({box(1006, {bytes_atom("\x80 \x81 \x93ok\x94 \xE9")})}),
       {"€ \xC2\x81 “ok” é\n"}},
      // A pair of UTF-16 units is one character; only a lone half becomes U+FFFD.
      {"surrogates", slides_only({box(1006, {units({'a', 0xD83D, 0xDE00, 'b', 0xDC00, 'c'})})}), {"a😀b\uFFFDc\n"}},
      {"controls", slides_only({box(1006, {units({'a', 0x0B, 'b', 0x01, '\t', 'c', 0x1F, '\n'})})}), {"a\nb\tc\n\n"}},
      {"slides without text give no entry",
       slides_only({box(1006, {rec(1007, Bytes(24, 0))}), box(1006, {chars("Second")}), box(1006, {chars("  ")})}),
       {"Second\n"}},
      {"text outside any slide", compound(cat({box(1016, {chars("Master words")}), box(1006, {rec(1007, Bytes(24, 0))})})),
       {"Master words\n"}},
      {"nesting limit", slides_only({box(1006, {deep, deepest})}), {"deep\n"}},
      {"a record cut at the end", compound(cat({box(1006, {chars("first")}), cut})), {"first\n", "kept\n"}},
      {"no compound file", Bytes{'P', 'K', 3, 4}, {}},
      {"no PowerPoint stream", [] {
         // A well-formed compound file whose one stream has another name: the reader must answer
         // with an empty list, just as it does for bytes that are no compound file at all.
         zaza::cfb::Writer w(3);
         (void)w.add_stream("WordDocument", Bytes(600, 0));
         return *w.finish();
       }(),
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_ppt_slides(c.file), c.expect) << c.name;
}

// Checks the two ways list entries find their containers, by persist directory and by stream
// order, and uses catppt as an independent witness for the list's part of the text.
TEST(PptText, SlideListAndSlideContainers) {
  // Placeholder text stands in the slide list, other text in the slides' containers, which lie in
  // the stream in the reverse order: the persist directory pairs them.
  const Bytes file = powerpoint({chars("Tiêu đề một"), bytes_atom("Second title")},
                                {{chars("Hộp chữ riêng")}, {}});
  // The second slide has no shapes of its own, so its entry must be the list text alone and must
  // not pick up the first slide's box.
  const Texts ours = extract_ppt_slides(file);
  ASSERT_EQ(ours, (Texts{"Tiêu đề một\nHộp chữ riêng\n", "Second title\n"}));

  // catppt reads the slide list and never the slides' drawings: each of its slides is the start
  // of ours, and what follows is the text of the slide's own shapes.
  TempDir tmp;
  write(tmp.path / "pp.ppt", file);
  const Texts theirs = catppt(tmp.path / "pp.ppt");
  // This stops the test before theirs is indexed. The check above fixes ours at two entries, so
  // two from catppt are enough for the loop below.
  ASSERT_GE(theirs.size(), 2u) << "catppt gave nothing";
  EXPECT_EQ(theirs[0], "Tiêu đề một\n");
  EXPECT_EQ(theirs[1], "Second title\n");
  // Compares a prefix as long as catppt's text: for the first slide "Tiêu đề một\n" must open our
  // "Tiêu đề một\nHộp chữ riêng\n".
  for (std::size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i].substr(0, theirs[i].size()), theirs[i]) << i;

  // A writer that copies the placeholder text into the drawing as well still shows it once.
  EXPECT_EQ(extract_ppt_slides(powerpoint({chars("Title")}, {{chars("Title"), chars("Title")}})),
            (Texts{"Title\nTitle\n"}));

  // Without a persist directory the containers pair with the list in stream order.
  const Bytes plain = compound(cat({box(1000, {box(4080, {persist_atom(7), chars("One"), persist_atom(8), chars("Two")})}),
                                    slide({chars("box one")}), slide({chars("box two")})}));
  // Nothing resolves the references 7 and 8 here, so "box one" joins "One" just because its
  // container comes first in the stream.
  EXPECT_EQ(extract_ppt_slides(plain), (Texts{"One\nbox one\n", "Two\nbox two\n"}));
}

// A presentation package for LibreOffice: title and body placeholders and a text box per slide.
Bytes deck(const std::vector<std::vector<std::string>>& slides) {
  // Every root element that uses the a:, r: or p: prefixes needs these declarations, so the string
  // is pasted into each slide, layout, master and presentation part.
  const std::string ns = "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
                         "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // Builds a relationship part from triples of id, last word of the type, and target. Targets are
  // relative to the folder of the part they belong to, hence "../slideLayouts/..." from a slide
  // but "slides/..." from the presentation.
  auto rels = [&](const std::vector<std::array<std::string, 3>>& items) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
                      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, type, target] : items) {
      out += "<Relationship Id=\"" + id + "\" Type=\"" + rel + type + "\" Target=\"" + target + "\"/>";
    }
    return out + "</Relationships>";
  };
  // An empty ph makes a plain text box, otherwise the shape is a placeholder. All shapes share the
  // left edge and a height of 1143000 EMU, so the caller's y values of 457200, 1800000 and 5000000
  // keep them from overlapping.
  auto sp = [](int id, const std::string& ph, std::int64_t y, const std::vector<std::string>& paras) {
    std::string out = "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::to_string(id) + "\" name=\"s" + std::to_string(id) +
                      "\"/><p:cNvSpPr/><p:nvPr>" + ph + "</p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x=\"457200\" y=\"" +
                      std::to_string(y) + "\"/><a:ext cx=\"8229600\" cy=\"1143000\"/></a:xfrm><a:prstGeom prst=\"rect\">"
                      "<a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>";
    // The text goes into the XML as it is, so callers pass it already escaped, as "&lt;tags&gt;"
    // below.
    for (const std::string& p : paras) out += "<a:p><a:r><a:rPr lang=\"vi-VN\"/><a:t>" + p + "</a:t></a:r></a:p>";
    return out + "</p:txBody></p:sp>";
  };
  auto tree = [](const std::string& shapes) {
    return "<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
           "<p:grpSpPr/>" + shapes + "</p:spTree></p:cSld>";
  };
  // Master and layout carry the same title and idx 1 placeholders as the slides, so the slides'
  // shapes have something to inherit from. Their "T" and "B" must not turn up in the extracted
  // text.
  const std::string placeholders = sp(2, "<p:ph type=\"title\"/>", 457200, {"T"}) + sp(3, "<p:ph idx=\"1\"/>", 1800000, {"B"});
  // The Types element stays open here: the loop adds one Override per slide, and the closing tag
  // comes when the part is written.
  std::string types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/"
                      "package/2006/content-types\"><Default Extension=\"rels\" ContentType=\"application/"
                      "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                      "<Override PartName=\"/ppt/presentation.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
                      "presentationml.presentation.main+xml\"/><Override PartName=\"/ppt/slideMasters/slideMaster1.xml\" "
                      "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/>"
                      "<Override PartName=\"/ppt/slideLayouts/slideLayout1.xml\" ContentType=\"application/"
                      "vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/>";
  std::string list;
  // The master takes rId1 and the slides count from rId10, so the ids cannot clash however many
  // slides there are.
  std::vector<std::array<std::string, 3>> pres_rels = {{"rId1", "slideMaster", "slideMasters/slideMaster1.xml"}};
  zaza::zip::Writer w;
  // For i = 0 this writes slide1.xml, lists it under slide id 256 and points both the list entry
  // and the relationship at rId10. The two ids must agree or the slide is lost.
  for (std::size_t i = 0; i < slides.size(); ++i) {
    const std::string n = std::to_string(i + 1);
    const auto& t = slides[i];
    // Each slide needs at least one string, its title. With more, the last is the text box and
    // those between are body paragraphs: four strings give a body of two, two strings a body of
    // none.
    std::string shapes = sp(2, "<p:ph type=\"title\"/>", 457200, {t[0]});
    if (t.size() > 1) shapes += sp(3, "<p:ph idx=\"1\"/>", 1800000, std::vector<std::string>(t.begin() + 1, t.end() - 1));
    if (t.size() > 1) shapes += sp(4, "", 5000000, {t.back()});
    (void)w.add("ppt/slides/slide" + n + ".xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sld " + ns + ">" + tree(shapes) + "</p:sld>",
                zaza::zip::Method::Deflated);
    (void)w.add("ppt/slides/_rels/slide" + n + ".xml.rels", rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}}),
                zaza::zip::Method::Deflated);
    types += "<Override PartName=\"/ppt/slides/slide" + n + ".xml\" ContentType=\"application/vnd.openxmlformats-"
             "officedocument.presentationml.slide+xml\"/>";
    list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"rId" + std::to_string(10 + i) + "\"/>";
    pres_rels.push_back({"rId" + std::to_string(10 + i), "slide", "slides/slide" + n + ".xml"});
  }
  (void)w.add("[Content_Types].xml", types + "</Types>", zaza::zip::Method::Deflated);
  (void)w.add("_rels/.rels", rels({{"rId1", "officeDocument", "ppt/presentation.xml"}}), zaza::zip::Method::Deflated);
  (void)w.add("ppt/presentation.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:presentation " + ns +
                  "><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rId1\"/></p:sldMasterIdLst><p:sldIdLst>" + list +
                  "</p:sldIdLst><p:sldSz cx=\"9144000\" cy=\"6858000\"/><p:notesSz cx=\"6858000\" cy=\"9144000\"/></p:presentation>",
              zaza::zip::Method::Deflated);
  (void)w.add("ppt/_rels/presentation.xml.rels", rels(pres_rels), zaza::zip::Method::Deflated);
  (void)w.add("ppt/slideMasters/slideMaster1.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sldMaster " + ns + ">" + tree(placeholders) +
                  "<p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" accent1=\"accent1\" accent2=\"accent2\" "
                  "accent3=\"accent3\" accent4=\"accent4\" accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" "
                  "folHlink=\"folHlink\"/><p:sldLayoutIdLst><p:sldLayoutId id=\"2147483649\" r:id=\"rId1\"/>"
                  "</p:sldLayoutIdLst></p:sldMaster>",
              zaza::zip::Method::Deflated);
  (void)w.add("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels({{"rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"}}),
              zaza::zip::Method::Deflated);
  (void)w.add("ppt/slideLayouts/slideLayout1.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><p:sldLayout " + ns + ">" + tree(placeholders) + "</p:sldLayout>",
              zaza::zip::Method::Deflated);
  (void)w.add("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels({{"rId1", "slideMaster", "../slideMasters/slideMaster1.xml"}}),
              zaza::zip::Method::Deflated);
  return *w.finish();
}

// Goes the whole way from a package built here through LibreOffice's own .ppt writer back to text,
// so the expected strings come from the input and not from the file under test.
TEST(PptText, LibreOfficeWrittenFiles) {
  // Each slide: title, body paragraphs, text box. LibreOffice writes all of it into the slide
  // containers and leaves the slide list without text.
  const std::vector<std::vector<std::vector<std::string>>> decks = {
      {{"Xin chào Việt Nam", "Dòng một", "Dòng hai", "Hộp chữ riêng"}, {"Trang hai — ưu tiên"}, {"Ba", "Ý chính", "Ghi chú"}},
      {{"Only slide", "&lt;tags&gt; &amp; 100%", "Điều 1."}},
  };
  TempDir tmp;
  // HOME inside the scratch directory gives LibreOffice a fresh profile and leaves the user's
  // alone, and the timeout of 600 seconds ends a conversion that hangs.
  std::string cmd = "cd '" + tmp.path.string() + "' && HOME='" + tmp.path.string() +
                    "' timeout 600 soffice --headless --norestore --convert-to ppt --outdir ppt";
  // All decks go onto one command line, so LibreOffice starts once.
  for (std::size_t d = 0; d < decks.size(); ++d) {
    write(tmp.path / ("deck" + std::to_string(d) + ".pptx"), deck(decks[d]));
    cmd += " deck" + std::to_string(d) + ".pptx";
  }
  run(cmd + " >/dev/null 2>&1");
  for (std::size_t d = 0; d < decks.size(); ++d) {
    const fs::path file = tmp.path / "ppt" / ("deck" + std::to_string(d) + ".ppt");
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration. A file that
    // could not be opened gives no bytes, which the next check reports.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_FALSE(bytes.empty()) << "LibreOffice wrote no " << file;
    Texts expect;
    for (const auto& s : decks[d]) {
      std::string t;
      // A copy, because the entities are replaced in place while decks must stay as it was.
      for (std::string p : s) {
        // The ampersand comes last: undone first, it would turn "&amp;lt;" into "&lt;" and then
        // wrongly into "<".
        for (auto [from, to] : {std::pair<std::string, std::string>{"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}}) {
          for (std::size_t at; (at = p.find(from)) != std::string::npos;) p.replace(at, from.size(), to);
        }
        t += p + "\n";
      }
      expect.push_back(t);
    }
    // The body's paragraphs are one atom whose paragraphs end in carriage returns: the same lines.
    EXPECT_EQ(extract_ppt_slides(bytes), expect) << file;
    // Whatever catppt finds (it reads only the slide list, empty here) is on the same slide of ours.
    const Texts theirs = catppt(file);
    const Texts ours = extract_ppt_slides(bytes);
    // catppt may give fewer entries than there are slides, or none, so the loop stops at the
    // shorter list and then proves nothing more.
    for (std::size_t i = 0; i < theirs.size() && i < ours.size(); ++i) {
      // Walks the lines: for "a\nb" it takes 0 to 1, then 2 to 3, and stops at 4. Without a final
      // line feed, find gives npos and min brings it back to the end of the text.
      for (std::size_t b = 0, e; b < theirs[i].size(); b = e + 1) {
        e = std::min(theirs[i].find('\n', b), theirs[i].size());
        const std::string line = theirs[i].substr(b, e - b);
        // An empty line is found in any text and would test nothing.
        if (!line.empty()) {
          EXPECT_NE(ours[i].find(line), std::string::npos) << line;
        }
      }
    }
  }
}

}  // namespace
