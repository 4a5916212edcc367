// Written packages in the hands of real readers: every part through xmllint, python3-docx reading
// texts, formatting, styles, cells, sections, headers, footers and properties (and refusing the
// three other flavours by their content type), LibreOffice converting all flavours in one start
// with pdftotext finding the model's text, and the project's own import reading the samples back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>

#include "../../engine/save/save_util.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docx/omml.hpp"
#include "util.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docx_peer_test {

namespace {

using namespace docx_test;
using save_test::TempDir;
using save_test::fs::path;
using zaza_test::run;

// An absolute path keeps another python3 earlier on PATH, such as one in a virtual environment
// without python-docx, from being run instead.
constexpr const char* kPython = "/usr/bin/python3";

// Text without any white space, so line breaks of a page and tab fills do not matter.
std::string squeeze(std::string_view s) {
  // Decodes whole characters, so white space outside ASCII is dropped too, along with U+FFFC,
  // which stands for an inline object. Both sides of a comparison have to go through here: "Quý
  // một" becomes "Quýmột" and would not be found in unsqueezed text.
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = zaza::base::utf8::decode(s, i);
    if (!zaza::base::utf8::is_space(d.cp) && d.cp != 0xFFFC) out.append(s.substr(i, d.len));
    i += d.len;
  }
  return out;
}

// The texts a reader shows of a story, table cells included: each stretch of a paragraph between
// two inline objects (note marks and field results differ between readers), without the deleted
// runs when `deleted` is off.
void story_texts(const Blocks& blocks, bool deleted, std::vector<std::string>& out) {
  // Callers look up each collected piece on its own, so a piece must be text that a reader shows
  // without a gap. Empty pieces are pushed as well, for instance for an empty paragraph; they
  // check nothing, because a search for an empty string succeeds at once.
  for (const auto& b : blocks) {
    if (const auto* p = std::get_if<Paragraph>(b.get())) {
      std::string cur;
      std::size_t pos = 0;
      for (const auto& r : p->runs) {
        const std::string_view t = std::string_view(p->text).substr(pos, r.len);
        // Runs hold only a length, so the offset into the paragraph text is the sum of the runs
        // before. It has to move on before the deleted run is skipped, or the later runs would be
        // cut from the wrong place.
        pos += r.len;
        if (r.props.del && !deleted) {
          // A skipped run ends the stretch, so the text before it and the text after it are not
          // joined into one expected piece. The exchange also leaves cur empty for the next
          // stretch.
          out.push_back(std::exchange(cur, {}));
          continue;
        }
        for (std::size_t i = 0; i < t.size();) {
          if (t.substr(i).starts_with(kObjectAnchor)) {
            out.push_back(std::exchange(cur, {}));
            i += kObjectAnchor.size();
          } else {
            // Copied byte by byte; the bytes of a longer character still end up together, because
            // only a full anchor breaks the stretch.
            cur += t[i++];
          }
        }
      }
      out.push_back(cur);
    } else {
      // A block that is not a paragraph must be a table, since std::get throws on any other kind.
      // Tables inside cells are reached by the recursion.
      for (const auto& r : std::get<Table>(*b).rows)
        for (const auto& c : r.cells) story_texts(c.blocks, deleted, out);
    }
  }
}

// What a printed page shows: the body, then the notes it refers to.
std::vector<std::string> printed_texts(const Document& doc, bool deleted = true) {
  // References are followed from the top-level paragraphs of the body only, not from paragraphs in
  // table cells. A reference whose id has no entry in doc.parts throws out of at().
  std::vector<std::string> out;
  story_texts(doc.body, deleted, out);
  for (const auto& b : doc.body)
    if (const auto* p = std::get_if<Paragraph>(b.get()))
      for (const auto& o : p->objects)
        if (const auto* n = std::get_if<NoteRef>(&o)) story_texts(doc.parts.at(n->id).blocks, deleted, out);
  return out;
}

void loaded_texts(const std::vector<dadedi_zod::Block>& blocks, std::string& out) {
  // Run texts are appended with nothing between them, so a piece that the import has split over
  // several runs can still be found as one substring. Blocks that are neither paragraph nor table
  // add nothing.
  for (const auto& b : blocks) {
    if (const auto* p = b.get<dadedi_zod::Para>()) {
      for (const auto& r : p->runs) out += r.text;
    } else if (const auto* t = b.get<dadedi_zod::Table>()) {
      for (const auto& row : t->rows)
        for (const auto& c : row) loaded_texts(c.blocks, out);
    }
  }
}

// The text must equal a whole run of a top-level paragraph; part of a run or a run in a table cell
// does not count. The result points into the given blocks, so they have to outlive it, and it is
// null when there is no match.
const dadedi_zod::StyledRun* find_run(const std::vector<dadedi_zod::Block>& blocks, std::string_view text) {
  for (const auto& b : blocks)
    if (const auto* p = b.get<dadedi_zod::Para>())
      for (const auto& r : p->runs)
        if (r.text == text) return &r;
  return nullptr;
}

// Returns a reference into the given list. An unknown name throws, so a renamed sample stops the
// test instead of passing unnoticed.
const docx_samples::Sample& sample(const std::vector<docx_samples::Sample>& all, std::string_view name) {
  for (const auto& s : all)
    if (s.name == name) return s;
  throw std::runtime_error("no sample");
}

// The script goes to the shell between single quotes, so it must not contain one itself; its
// strings use double quotes. It prints one JSON object keyed by file path, and a file that
// python-docx refuses gets an "error" entry while the others are still read. A header linked to
// the previous section comes out as null, unlike an empty one. The "nested" list is flat, with one
// number for each cell, row after row.
constexpr const char* kReadScript = R"PY(
import docx, json, sys
out = {}
for path in sys.argv[1:]:
    try:
        d = docx.Document(path)
    except Exception as e:
        out[path] = {"error": str(e)}
        continue
    def hf(h):
        return None if h.is_linked_to_previous else "".join(p.text for p in h.paragraphs)
    runs = []
    for p in d.paragraphs:
        for r in p.runs:
            runs.append({"text": r.text, "bold": r.bold, "italic": r.italic,
                         "size": r.font.size.pt if r.font.size else None,
                         "color": str(r.font.color.rgb) if r.font.color and r.font.color.rgb else None})
    out[path] = {
        "paras": [p.text for p in d.paragraphs],
        "styles": [p.style.name for p in d.paragraphs],
        "runs": runs,
        "tables": [[[c.text for c in row.cells] for row in t.rows] for t in d.tables],
        "nested": [len(c.tables) for t in d.tables for row in t.rows for c in row.cells],
        "sections": [{"w": s.page_width, "h": s.page_height, "landscape": s.orientation == 1,
                      "header": hf(s.header), "first": hf(s.first_page_header), "even": hf(s.even_page_header),
                      "footer": hf(s.footer)} for s in d.sections],
        "inline": [{"type": int(s.type), "cx": s.width, "cy": s.height} for s in d.inline_shapes],
        "core": {"title": d.core_properties.title, "author": d.core_properties.author,
                 "revision": d.core_properties.revision},
    }
print(json.dumps(out))
)PY";

// The packages are written once for the whole suite, and the tests then share them and the
// temporary folder. Tests that add files there need names of their own, because the outside tools
// find the packages by path.
class DocxPeer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new TempDir;
    all_ = new std::vector<docx_samples::Sample>(docx_samples::samples());
    for (const auto& s : *all_) {
      const path p = tmp_->path / (s.name + ".docx");
      save_test::write_file(p, write_ok(s.doc));
      // Pushed in the order of the samples, so files_[i] belongs to (*all_)[i]; the LibreOffice
      // and import tests depend on that pairing.
      files_.push_back(p);
    }
    const Document& notes = sample(*all_, "chu-thich").doc;
    for (const auto& [flavor, ext] : {std::pair{wr::Flavor::MacroDocument, ".docm"}, std::pair{wr::Flavor::Template, ".dotx"},
                                      std::pair{wr::Flavor::MacroTemplate, ".dotm"}}) {
      const path p = tmp_->path / (std::string("flavour") + ext);
      save_test::write_file(p, write_ok(notes, flavor));
      // The order of these three matters: the python-docx test matches them by index with its list
      // of content types.
      flavours_.push_back(p);
    }
    // The drawing, equation and chart samples in the other flavours, for the XML checks.
    for (const char* name : {"hinh-ve", "cong-thuc", "bieu-do"})
      for (const auto& [flavor, ext] : {std::pair{wr::Flavor::MacroDocument, ".docm"}, std::pair{wr::Flavor::Template, ".dotx"},
                                        std::pair{wr::Flavor::MacroTemplate, ".dotm"}}) {
        const path p = tmp_->path / (std::string(name) + ext);
        save_test::write_file(p, write_ok(sample(*all_, name).doc, flavor));
        // Kept in a list of their own because the python-docx and LibreOffice tests walk flavours_
        // and expect only the notes sample there.
        more_flavours_.push_back(p);
      }
  }
  static void TearDownTestSuite() {
    delete tmp_;
    delete all_;
  }
  // Pointers let the samples be built when the suite starts and freed when it ends, not during
  // static initialisation.
  static inline TempDir* tmp_ = nullptr;
  static inline std::vector<docx_samples::Sample>* all_ = nullptr;
  static inline std::vector<path> files_, flavours_, more_flavours_;
};

TEST_F(DocxPeer, EveryPartPassesXmllint) {
  std::vector<path> xml;
  for (const auto* list : {&files_, &flavours_, &more_flavours_})
    for (const path& p : *list) {
      const auto got = save_test::extract_xml(save_test::read_file(p), tmp_->path, p.stem().string() + "-");
      xml.insert(xml.end(), got.begin(), got.end());
    }
  // Guards against an empty pass: if the extraction found next to nothing, xmllint would have
  // nothing to complain about and the next check would succeed.
  ASSERT_GT(xml.size(), 50u);
  EXPECT_EQ(save_test::xmllint(xml), "");
}

TEST_F(DocxPeer, PythonDocxReadsTheSamplesAndRefusesTheOtherFlavours) {
  // One Python process reads all the files, so the interpreter and the library are loaded just
  // once.
  std::string cmd = std::string(kPython) + " -c '" + kReadScript + "'";
  for (const auto* list : {&files_, &flavours_})
    for (const path& p : *list) cmd += " '" + p.string() + "'";
  // Error output is merged in, so a traceback makes the text invalid JSON and is then shown by the
  // failed assertion. Any warning on stderr fails the test in the same way.
  const std::string raw = run(cmd + " 2>&1");
  // With exceptions turned off, bad input gives a discarded value, which has to be ruled out
  // before js is used.
  const auto js = nlohmann::json::parse(raw, nullptr, false);
  ASSERT_FALSE(js.is_discarded()) << raw;
  // The auto return type makes this a copy of the entry, not a reference into js. A path that is
  // not in the output throws.
  auto of = [&](const char* name) { return js.at((tmp_->path / (std::string(name) + ".docx")).string()); };

  const auto text = of("van-ban");
  EXPECT_EQ(text["paras"][0], "Báo cáo tổng kết năm 2026");
  EXPECT_EQ(text["styles"][0], "Heading 1");
  // The runs are searched instead of indexed, so splitting a paragraph into more runs does no
  // harm. Each flag needs its text and its formatting on the same run; formatting that is not set
  // directly arrives as null and does not equal true.
  bool bold = false, italic = false, red = false;
  for (const auto& r : text["runs"]) {
    bold |= r["text"] == "chữ đậm" && r["bold"] == true;
    italic |= r["text"] == "chữ nghiêng" && r["italic"] == true;
    red |= r["text"] == "chữ màu đỏ cỡ 16" && r["color"] == "C00000" && r["size"] == 16.0;
  }
  EXPECT_TRUE(bold && italic && red) << text["runs"].dump();
  // python-docx gives a tab as \t and a line break as \n within the paragraph text.
  EXPECT_EQ(text["paras"][3], "Gạch chân kép\tchữ gạch ngang\nDòng mới trong cùng đoạn.");
  EXPECT_EQ(text["core"]["title"], "Báo cáo tổng kết");
  EXPECT_EQ(text["core"]["author"], "Nguyễn Văn An");
  EXPECT_EQ(text["core"]["revision"], 3);

  const auto table = of("bang");
  ASSERT_EQ(table["tables"].size(), 1u);
  // python-docx repeats a merged cell at each grid position it covers, so both positions of a
  // merge must show the same text.
  const auto& cells = table["tables"][0];
  EXPECT_EQ(cells[0][0], "Họ và tên");
  EXPECT_EQ(cells[0][1], "Họ và tên") << "merged across";
  EXPECT_EQ(cells[1][3], "Gộp dọc");
  EXPECT_EQ(cells[2][3], "Gộp dọc") << "merged down";
  EXPECT_EQ(cells[3][3], "63");
  // The index counts through the flat list: in a grid of four columns, entry 12 is row 3, column
  // 0.
  EXPECT_EQ(table["nested"][12], 1) << table["nested"].dump();

  const auto lists = of("danh-sach");
  EXPECT_EQ(std::count(lists["styles"].begin(), lists["styles"].end(), "List Paragraph"), 6);

  // This has to be a copy. The entry returned by of() is a temporary, and a reference to its
  // "sections" would dangle after this line.
  const auto sections = of("muc")["sections"];
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0]["w"], 7560310);  // 595.3 pt
  EXPECT_EQ(sections[0]["landscape"], false);
  // 841.9 pt times 12700 EMU is 10692130: on the landscape page the long side of A4 is the width.
  EXPECT_EQ(sections[1]["w"], 10692130);
  EXPECT_EQ(sections[1]["landscape"], true);
  EXPECT_EQ(sections[0]["header"], "Đầu trang lẻ");
  EXPECT_EQ(sections[0]["first"], "Đầu trang đầu tiên");
  EXPECT_EQ(sections[0]["even"], "Đầu trang chẵn");
  EXPECT_EQ(sections[0]["footer"], "Trang 1");

  const auto notes = of("chu-thich");
  // python-docx lists only paragraphs directly in the body, so those wrapped in a content control
  // do not appear and the first entry is the first heading.
  EXPECT_EQ(notes["paras"].back(), "Kết thúc.");
  EXPECT_EQ(notes["paras"][0], "Chương một") << "the table of contents sits in its content control";
  EXPECT_EQ(notes["styles"][0], "Heading 1");

  // Pictures in line, by their type and size in EMU; the shapes after them are drawings of
  // another kind.
  const auto drawings = of("hinh-ve")["inline"];
  ASSERT_GE(drawings.size(), 2u) << drawings.dump();
  EXPECT_EQ(drawings[0], (nlohmann::json{{"type", 3}, {"cx", 80 * 12700}, {"cy", 40 * 12700}}));
  EXPECT_EQ(drawings[1], (nlohmann::json{{"type", 3}, {"cx", 40 * 12700}, {"cy", 40 * 12700}}));
  // Type 3 is python-docx's value for an embedded picture, so just the first two inline objects
  // may have it.
  for (std::size_t i = 2; i < drawings.size(); ++i) EXPECT_NE(drawings[i]["type"], 3) << drawings.dump();

  // In the order of flavours_. python-docx names the content type it met in its error message,
  // which shows that the file was refused for its flavour and not for some other damage.
  const char* types[] = {"application/vnd.ms-word.document.macroEnabled.main+xml",
                         "application/vnd.openxmlformats-officedocument.wordprocessingml.template.main+xml",
                         "application/vnd.ms-word.template.macroEnabledTemplate.main+xml"};
  for (std::size_t i = 0; i < flavours_.size(); ++i) {
    const auto r = js.at(flavours_[i].string());
    ASSERT_TRUE(r.contains("error")) << flavours_[i];
    EXPECT_NE(r["error"].get<std::string>().find(types[i]), std::string::npos) << r.dump();
  }
}

TEST_F(DocxPeer, LibreOfficeConvertsEveryFlavour) {
  const path out = tmp_->path / "pdf";
  // LibreOffice keeps its profile under HOME. Pointing that at the temporary folder leaves the
  // user's own profile alone and avoids its lock when an instance is already running.
  std::string cmd = "HOME='" + tmp_->path.string() + "' soffice --headless --convert-to pdf --outdir '" + out.string() + "'";
  for (const auto* list : {&files_, &flavours_})
    for (const path& p : *list) cmd += " '" + p.string() + "'";
  // The output is not looked at; a failed conversion shows up as a missing PDF.
  run(cmd + " 2>&1");
  auto pdf_text = [&](const path& file) {
    const path pdf = out / (file.stem().string() + ".pdf");
    // An ASSERT cannot stand in a lambda that returns a value. After a missing PDF the error text
    // of pdftotext is returned instead, so the searches that follow fail too.
    EXPECT_TRUE(save_test::fs::exists(pdf)) << pdf;
    return squeeze(run("pdftotext -raw '" + pdf.string() + "' - 2>&1"));
  };
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const std::string shown = pdf_text(files_[i]);
    // Tracked deletions are included here by the default argument, so the printed page has to show
    // them.
    for (const std::string& t : printed_texts((*all_)[i].doc))
      EXPECT_NE(shown.find(squeeze(t)), std::string::npos) << (*all_)[i].name << ": " << t;
  }
  // Every picture is drawn, the floating one and the one in a group too: the images of the
  // sample's sizes (shapes with effects come out as images of other sizes).
  std::multiset<std::string> sizes;
  const std::string list = run("pdfimages -list '" + (out / "hinh-ve.pdf").string() + "' 2>&1");
  // Takes the width and height of rows whose type is "image", which leaves out the header lines
  // and the soft masks. A row starting "1 0 image 40 20" is stored as "40x20".
  const std::regex row(R"(^\s*\d+\s+\d+\s+image\s+(\d+)\s+(\d+)\s)");
  std::istringstream lines(list);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, row)) sizes.insert(m[1].str() + "x" + m[2].str());
  }
  // The counts are exact, so a picture drawn twice fails just as a missing one does.
  EXPECT_EQ(sizes.count("40x20"), 1u) << list;
  EXPECT_EQ(sizes.count("20x20"), 1u) << list;
  EXPECT_EQ(sizes.count("16x16"), 2u) << list;
  EXPECT_EQ(sizes.count("8x8"), 0u) << list;

  // Both frames of the carried chart are drawn, with their category labels.
  const std::string charts = pdf_text(tmp_->path / "bieu-do.docx");
  // The label is squeezed like the page text it is sought in. Each search resumes one byte after
  // the last hit, so the loop moves on and ends.
  std::size_t labels = 0;
  for (auto at = charts.find(squeeze("Quý một")); at != std::string::npos; at = charts.find(squeeze("Quý một"), at + 1)) ++labels;
  EXPECT_EQ(labels, 2u) << charts;

  const std::string notes = squeeze("Ghi chú cuối văn bản.");
  for (const path& f : flavours_) EXPECT_NE(pdf_text(f).find(notes), std::string::npos) << f;
}

TEST_F(DocxPeer, TheProjectsImportReadsTheSamplesBack) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const auto& s = (*all_)[i];
    const Pkg bytes = save_test::read_file(files_[i]);
    const auto loaded = dadedi_zod::docx::load_doc(bytes, dadedi_zod::docx::kModeBody);
    // Only the body is gathered, so the notes that printed_texts adds must also have been placed
    // among the body blocks by the import.
    std::string got;
    loaded_texts(loaded.body, got);
    got = squeeze(got);
    // The import shows tracked deletions as deleted: their text is not among the runs.
    for (const std::string& t : printed_texts(s.doc, false))
      EXPECT_NE(got.find(squeeze(t)), std::string::npos) << s.name << ": " << t;
    if (s.name == "van-ban") {
      // These lookups succeed only if the import keeps each formatted phrase as a run of its own.
      const auto* b = find_run(loaded.body, "chữ đậm");
      const auto* red = find_run(loaded.body, "chữ màu đỏ cỡ 16");
      ASSERT_TRUE(b && red);
      EXPECT_TRUE(b->bold);
      EXPECT_FALSE(b->italic);
      ASSERT_TRUE(red->fmt.color.has_value());
      EXPECT_EQ((*red->fmt.color)[0], 0xC0);
      // Sizes are in pixels at 300 dpi: 16 pt times 300 / 72 is about 66.67.
      EXPECT_FLOAT_EQ(red->size, 16.0f * 300 / 72);
    } else if (s.name == "bang") {
      // The table nested in one of the cells is not part of this count.
      EXPECT_EQ(loaded.tables, 1u);
    } else if (s.name == "muc") {
      std::string first, even, plain;
      // Both are tested before they are dereferenced below; the plain header is a direct member
      // and needs no test.
      ASSERT_TRUE(loaded.first_header && loaded.even_header);
      loaded_texts(*loaded.first_header, first);
      loaded_texts(*loaded.even_header, even);
      loaded_texts(loaded.header, plain);
      EXPECT_EQ(first, "Đầu trang đầu tiên");
      EXPECT_EQ(even, "Đầu trang chẵn");
      EXPECT_EQ(plain, "Đầu trang lẻ");
      // The last section: A4 portrait in two columns, one-inch margins (300 px at 300 dpi).
      EXPECT_NEAR(loaded.geom.page_w, 595.3 * 300 / 72, 1.0);
      // 595.3 pt is about 2480.4 px and 841.9 pt about 3507.9 px; the tolerance of one pixel
      // leaves room for rounding.
      EXPECT_NEAR(loaded.geom.page_h, 841.9 * 300 / 72, 1.0);
      EXPECT_NEAR(loaded.geom.margin_left, 300, 0.5);
    } else if (s.name == "hinh-ve") {
      // The import draws the pictures, each with its own pixels: two in line, one floating.
      std::vector<const dadedi_zod::ParaImg*> images;
      for (const auto& b : loaded.body)
        if (const auto* p = b.template get<dadedi_zod::Para>())
          for (const auto& im : p->images) images.push_back(&im);
      ASSERT_GE(images.size(), 3u);
      // Expected for each picture: its size in its own pixels, the colour of its first pixel, and
      // whether it floats.
      const struct {
        std::uint32_t w, h;
        std::uint8_t r, g, b;
        bool floating;
      } want[] = {{40, 20, 0xD0, 0x20, 0x20, false}, {20, 20, 0x20, 0x40, 0xD0, false}, {16, 16, 0x20, 0xA0, 0x40, true}};
      for (std::size_t k = 0; k < 3; ++k) {
        const auto& im = *images[k];
        EXPECT_EQ(im.px_w, want[k].w) << k;
        EXPECT_EQ(im.px_h, want[k].h) << k;
        // Makes sure that one whole pixel of four bytes is there before its first three are copied
        // for the comparison.
        ASSERT_GE(im.pixels.size(), 4u);
        EXPECT_EQ(std::vector<std::uint8_t>(im.pixels.begin(), im.pixels.begin() + 3),
                  (std::vector<std::uint8_t>{want[k].r, want[k].g, want[k].b}))
            << k;
        EXPECT_EQ(im.pos.has_value(), want[k].floating) << k;
      }
      // The size on the page is separate from the size of the source: this picture has 16 pixels
      // across but is drawn 60 pt wide, which is 250 px.
      EXPECT_NEAR(images[2]->w, 60.0f * 300 / 72, 1.0f);
    } else if (s.name == "bieu-do") {
      // Each chart frame is drawn as a picture of its own.
      std::size_t charts = 0;
      for (const auto& b : loaded.body)
        if (const auto* p = b.template get<dadedi_zod::Para>()) charts += p->images.size();
      EXPECT_EQ(charts, 2u);
    } else if (s.name == "chu-thich") {
      // One paragraph marked as coming from the notes is enough; the texts themselves were already
      // looked for above.
      bool in_notes = false;
      for (const auto& b : loaded.body)
        if (const auto* p = b.template get<dadedi_zod::Para>(); p && p->in_notes) in_notes = true;
      EXPECT_TRUE(in_notes);
      EXPECT_NE(got.find(squeeze("Chú thích thứ hai.")), std::string::npos);
    }
  }
}

}  // namespace

namespace {

// ASCII letters and digits of a text, in order.
std::string alnum(std::string_view s) {
  // Spaces, operators and brackets may be written differently in two linear forms of an equation,
  // so only letters and digits are compared. The cast is needed because std::isalnum is undefined
  // for negative char values, which the bytes of non-ASCII characters can be.
  std::string out;
  for (const char c : s)
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  return out;
}

TEST_F(DocxPeer, PandocAndTheProjectsReaderReadTheEquations) {
  const path file = tmp_->path / "cong-thuc.docx";
  // With stderr merged in, a pandoc error is printed with the first expected formula that is not
  // found.
  const std::string latex = run("pandoc -f docx -t latex '" + file.string() + "' 2>&1");
  for (const char* want : {"\\frac{a}{b}", "x_{i}^{2}", "\\sum_{i = 1}^{n}i", "\\sqrt{x + 1}", "\\sin x", "|x|",
                           "\\begin{matrix}", "\\frac{a + b}{c}", "e^{i\\pi}", "\\sqrt[3]{x}"})
    EXPECT_NE(latex.find(want), std::string::npos) << want << "\n" << latex;

  // The project's own math reader keeps every letter and digit of every equation, in order.
  const std::string body = parts(save_test::read_file(file)).at("word/document.xml");
  const auto& texts = docx_samples::equation_texts();
  // Equation k in the document is compared with text k, so both must be in the same order. The
  // search position only moves forward, and no equation is used twice.
  std::size_t pos = 0;
  for (const std::string& t : texts) {
    // The closing bracket is part of the search text, so an <m:oMathPara> wrapper does not match;
    // an m:oMath tag with attributes would not match either.
    const std::size_t open = body.find("<m:oMath>", pos);
    ASSERT_NE(open, std::string::npos) << t;
    const std::size_t close = body.find("</m:oMath>", open);
    pos = close;
    std::string read;
    // 9 is the length of "<m:oMath>". With open at 100 and close at 150, the 41 characters from
    // 109 to 149 are passed on, without either tag.
    for (const auto& [text, where] : dadedi_zod::omml::linearize(body.substr(open + 9, close - open - 9))) read += text;
    EXPECT_EQ(alnum(read), alnum(t)) << t << " read as " << read;
  }
}

}  // namespace

namespace {

TEST_F(DocxPeer, TheVbaProjectReachesMacroPackagesOnly) {
  // A real VBA project (python3-xlsxwriter's example) carried through the raw parts.
  const path project = "/usr/share/doc/python3-xlsxwriter/examples/vbaProject.bin";
  // Without the example file the test fails; it is not skipped.
  ASSERT_TRUE(save_test::fs::exists(project)) << "python3-xlsxwriter's example project is missing";
  const Pkg bytes = save_test::read_file(project);
  // A copy, so that the added part does not end up in the sample shared with the other tests.
  Document doc = sample(*all_, "van-ban").doc;
  doc.raw_parts["word/vbaProject.bin"] = std::make_shared<const std::vector<std::uint8_t>>(bytes);
  for (const auto& [flavor, ext] : {std::pair{wr::Flavor::MacroDocument, ".docm"}, std::pair{wr::Flavor::MacroTemplate, ".dotm"},
                                    std::pair{wr::Flavor::Document, ".docx"}}) {
    const path p = tmp_->path / (std::string("macro") + ext);
    save_test::write_file(p, write_ok(doc, flavor));
    const std::string listed = run("gsf-vba-dump '" + p.string() + "' 2>&1");
    // The same document, VBA part included, is written in the plain flavour, where both the dump
    // and the list of parts must show no trace of it.
    if (flavor == wr::Flavor::Document) {
      EXPECT_EQ(listed.find("<module"), std::string::npos) << listed;
      EXPECT_FALSE(parts(save_test::read_file(p)).count("word/vbaProject.bin"));
    } else {
      // The project comes from a spreadsheet, hence the module name. Finding it in a Word package
      // shows that the part was carried over as it was.
      EXPECT_NE(listed.find("<module name=\"ThisWorkbook\">"), std::string::npos) << ext << ": " << listed;
      EXPECT_NE(listed.find("Attribute VB_Name"), std::string::npos) << ext;
      // parts() gives the content as a string, so the original bytes are turned into one and
      // compared in full.
      EXPECT_EQ(parts(save_test::read_file(p)).at("word/vbaProject.bin"), std::string(bytes.begin(), bytes.end()));
    }
  }
}

}  // namespace

}  // namespace vuzudizuv_docx_peer_test
