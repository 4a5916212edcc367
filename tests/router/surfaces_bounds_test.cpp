// Bounded work on presentations, workbooks, macro projects and edits, through the router
// in-process: the crafted files of hostile_packages.hpp open cut short with their notice or are
// refused with a message, every answer is JSON a reader accepts, every part an edit writes passes
// a strict XML reader (xmllint), and the work is bounded by counting allocations, memory held at
// once, answer sizes and the engine's own work counters, never by a clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "alloc_count.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docxedit/mail_merge.hpp"
#include "edit/ops.hpp"
#include "edit/texts.hpp"
#include "doc_files.hpp"
#include "hostile_docs.hpp"
#include "hostile_packages.hpp"
#include "httpd/router.hpp"
#include "layout/limits.hpp"
#include "offcrypto/vba.hpp"
#include "router_app.hpp"
#include "vuzudizuv/docbin/read.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/zip/zip.hpp"

namespace router_surfaces_bounds_test {

namespace {

namespace h = zaza_vezuzo::httpd;
namespace limits = dadedi_zod::limits;
namespace hp = hostile_packages;
namespace hd = hostile_docs;
namespace fs = std::filesystem;
using alloc_count::Cost;
using h::Bytes;
using nlohmann::json;

constexpr std::uint64_t kMiB = 1ull << 20;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
// Under the sanitizers the crafted files keep their shape at sizes that still pass the cap each
// case checks; the native suite builds them at the size of the reproducer.
constexpr std::size_t sized(std::size_t full, std::size_t sanitized) { return kSanitized ? sanitized : full; }

struct App : router_app::App {
  Cost cost;
  h::Resp measured(std::string_view method, std::string_view path, std::string_view query = "", std::string_view body = "",
                   std::string_view content_type = "") {
    const alloc_count::Meter meter;
    h::Resp r = call(method, path, query, body, content_type);
    cost = meter.stop();
    return r;
  }
  h::Resp open(const std::string& name, const Bytes& file) {
    return measured("POST", "/render", "", router_app::multipart(name, file), "multipart/form-data; boundary=XyZ");
  }
  h::Resp post(std::string_view path, const json& body) { return measured("POST", path, "", body.dump()); }
};

json parse(const h::Resp& r) { return json::parse(r.body_text(), nullptr, false); }

// The parts of a package that a strict XML reader refuses, by name.
std::vector<std::string> broken_parts(const Bytes& package) {
  std::vector<std::string> broken;
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return {"(not a package)"};
  const fs::path file = fs::temp_directory_path() / ("zaza-surfaces-" + std::to_string(::getpid()) + ".xml");
  for (const auto& e : archive->entries()) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    auto bytes = archive->read(e);
    if (!bytes) {
      broken.push_back(e.name);
      continue;
    }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    if (std::system(("xmllint --noout '" + file.string() + "' 2>/dev/null").c_str()) != 0) broken.push_back(e.name);
  }
  fs::remove(file);
  return broken;
}

std::string part_text(const Bytes& package, const std::string& name) {
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return {};
  auto bytes = archive->read(name);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// ---- presentations ----------------------------------------------------------------------------

// Run sizes and positions past a float's range were written as "inf": the page could not read
// the answer of any route that lists the shapes.
TEST(DeckBounds, OverflowingNumbersKeepEveryAnswerJson) {
  App app;
  const h::Resp opened = app.open("tran.pptx", hp::overflowing_numbers());
  ASSERT_EQ(opened.status, 200) << opened.body_text().substr(0, 300);
  const json p = parse(opened);
  ASSERT_TRUE(p.is_object()) << opened.body_text().substr(0, 600);
  ASSERT_EQ(p["shapes"][0]["shapes"].size(), 2u);
  for (const json& shape : p["shapes"][0]["shapes"]) {
    for (const char* key : {"x", "y", "w", "h", "sz"}) EXPECT_TRUE(shape[key].is_number()) << shape.dump();
  }
  EXPECT_TRUE(parse(app.call("GET", "/state")).is_object());
  const h::Resp set = app.post("/settext", {{"slide", 1}, {"shape", 1}, {"text", "mới"}});
  ASSERT_EQ(set.status, 200) << set.body_text().substr(0, 300);
  EXPECT_TRUE(parse(set).is_object()) << set.body_text().substr(0, 300);
  EXPECT_EQ(app.call("GET", "/pptx-page", "slide=1").status, 200);
}

struct DeckCase {
  const char* name;
  Bytes (*make)();
  std::uint32_t cuts;            // what the notice must name
  std::uint64_t pages;           // slides shown
  std::uint64_t max_peak_mib;    // memory held at once by the opening
  std::uint64_t max_answer_mib;  // the opening's answer
};

void PrintTo(const DeckCase& c, std::ostream* os) { *os << c.name; }

const DeckCase kDecks[] = {
    {"many_shapes", [] { return hp::many_shapes(sized(100'000, limits::kMaxSlideShapes + 100)); }, limits::kCutShapes, 1, 900, 24},
    {"long_shape_text", [] { return hp::long_shape_text(sized(16'000'000, 1'000'000)); }, limits::kCutShapeText, 1, 300, 4},
    {"slide_listed", [] { return hp::slide_listed(sized(20'000, limits::kMaxSlides + 10)); }, limits::kCutSlides,
     limits::kMaxSlides, 900, 8},
    {"inflated_part", [] { return hp::inflated_slide(limits::kMaxPartBytes + 1); }, limits::kCutPartSize, 2, 100, 1},
};

class DeckOpens : public testing::TestWithParam<DeckCase> {};

TEST_P(DeckOpens, CutShortWithItsNoticeWithinItsBudget) {
  const DeckCase& c = GetParam();
  App app;
  const h::Resp r = app.open(std::string(c.name) + ".pptx", c.make());
  ASSERT_EQ(r.status, 200) << r.body_text().substr(0, 300);
  const json p = parse(r);
  ASSERT_TRUE(p.is_object());
  EXPECT_EQ(p["pageCount"], c.pages);
  EXPECT_EQ(p.value("notice", ""), limits::deck_notice_text(c.cuts));
  EXPECT_LE(app.cost.peak, c.max_peak_mib * kMiB) << "peak " << app.cost.peak / kMiB << " MiB";
  EXPECT_LE(r.body.size(), c.max_answer_mib * kMiB) << r.body.size();
  // The first slide is drawn; the deck stays editable (its edits work on the package).
  const h::Resp page = app.measured("GET", "/pptx-page", "slide=1");
  EXPECT_EQ(page.status, 200);
  EXPECT_LE(app.cost.peak, c.max_peak_mib * kMiB) << "page peak " << app.cost.peak / kMiB << " MiB";
  std::printf("[ cost     ] %s: answer %zu bytes, page peak %llu MiB\n", c.name, r.body.size(),
              static_cast<unsigned long long>(app.cost.peak / kMiB));
}

INSTANTIATE_TEST_SUITE_P(Crafted, DeckOpens, testing::ValuesIn(kDecks),
                         [](const testing::TestParamInfo<DeckCase>& i) { return std::string(i.param.name); });

// A slide may be 56 inches a side; it is drawn smaller than the largest page rather than at
// 16,800 pixels a side.
TEST(DeckBounds, LargeSlideIsDrawnWithinThePageCap) {
  App app;
  ASSERT_EQ(app.open("wide.pptx", hp::slide_of_inches(56, 4)).status, 200);
  const h::Resp page = app.measured("GET", "/pptx-page", "slide=1");
  ASSERT_EQ(page.status, 200);
  ASSERT_GE(page.body.size(), 24u);
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t(page.body[at]) << 24 | std::uint32_t(page.body[at + 1]) << 16 | std::uint32_t(page.body[at + 2]) << 8 |
           page.body[at + 3];
  };
  const std::uint32_t w = be32(16), h = be32(20);
  EXPECT_LE(w, limits::kMaxPageSide);
  EXPECT_GE(w, limits::kMaxPageSide - 1);
  EXPECT_NEAR(static_cast<double>(w) / h, 14.0, 0.05);
  EXPECT_LE(app.cost.peak, 400 * kMiB) << app.cost.peak / kMiB;
}

// ---- workbooks --------------------------------------------------------------------------------

// A cell's text is cut at the format's 32,767 characters when read: the tile stays small, the
// window says so, and the workbook is shown but not edited (a save would write the cut text).
TEST(SheetBounds, LongCellTextIsCutAndTheWorkbookShownReadOnly) {
  App app;
  const h::Resp r = app.open("dai.xlsx", hp::long_cell_text(sized(20'000'000, 1'000'000)));
  ASSERT_EQ(r.status, 200) << r.body_text().substr(0, 300);
  const json p = parse(r);
  EXPECT_EQ(p["editable"], false);
  EXPECT_NE(p.value("notice", "").find("32.767 ký tự"), std::string::npos) << p.value("notice", "");
  const json cell = parse(app.call("GET", "/xlsx-cell", "r=1&c=1"));
  EXPECT_EQ(zaza::base::utf8::utf16_length(cell["value"].get<std::string>()), 32767u);
  EXPECT_EQ(parse(app.call("GET", "/xlsx-cell", "r=1&c=2"))["value"], "ngắn");
  const h::Resp tile = app.measured("GET", "/xlsx-tile", "r0=1&c0=1&r1=20&c1=5");
  EXPECT_EQ(tile.status, 200);
  EXPECT_LE(app.cost.peak, 300 * kMiB) << app.cost.peak / kMiB;
  const h::Resp edit = app.post("/setcell", {{"c", 3}, {"r", 1}, {"value", "x"}});
  EXPECT_EQ(edit.status, 409);
  EXPECT_NE(parse(edit).value("error", "").find("không sửa được"), std::string::npos);
}

// ---- text written into XML --------------------------------------------------------------------

// Characters XML cannot hold never reach a part: a cell typed with U+FFFE and U+FFFF keeps the
// rest of its text, a number format or a sheet name holding one is refused with its message,
// and every part of the downloaded workbook passes a strict reader.
TEST(XmlSafeText, WorkbookEditsWriteOnlyWhatXmlHolds) {
  App app;
  ASSERT_EQ(app.open("f.xlsx", router_app::workbook_fixture("formats.xlsx")).status, 200);
  EXPECT_EQ(app.post("/setcell", {{"c", 1}, {"r", 1}, {"value", "a\xEF\xBF\xBE" "b\xEF\xBF\xBF" "c\x01"}}).status, 200);
  EXPECT_EQ(parse(app.call("GET", "/xlsx-cell", "r=1&c=1"))["value"], "abc");
  struct Refused {
    const char* path;
    json body;
    int status;
  };
  const Refused refused[] = {
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"fmt", "numfmt:0.00\x01"}}, 400},
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"fmt", "numfmt:0\xEF\xBF\xBF"}}, 400},
      {"/xlsx-sheetop", {{"op", "add"}, {"name", std::string(32, 'x')}}, 400},
      {"/xlsx-sheetop", {{"op", "add"}, {"name", "Trang\xEF\xBF\xBE"}}, 400},
      {"/xlsx-sheetop", {{"op", "add"}, {"name", "tab\there"}}, 400},
      {"/xlsx-sheetop", {{"op", "add"}, {"name", "a/b"}}, 400},
      {"/xlsx-sheetop", {{"op", "add"}, {"name", "formats"}}, 409},
  };
  for (const Refused& r : refused) {
    const h::Resp got = app.post(r.path, r.body);
    EXPECT_EQ(got.status, r.status) << r.path << " " << r.body.dump() << " → " << got.body_text();
  }
  // Thirty-one characters, none of them ASCII, is a name the format allows.
  const std::string name31 = hd::repeat("Đ", 31);
  EXPECT_EQ(app.post("/xlsx-sheetop", {{"op", "add"}, {"name", name31}}).status, 200);
  EXPECT_EQ(parse(app.call("GET", "/state"))["extent"]["sheets"].back(), name31);
  EXPECT_EQ(broken_parts(app.call("GET", "/download").body), std::vector<std::string>{});
}

TEST(XmlSafeText, TemplatesAndSlideTextWriteOnlyWhatXmlHolds) {
  App app;
  // An envelope and labels whose fields hold controls, U+FFFE and U+FFFF.
  for (const char* kind : {"envelope|Ng%C6%B0%E1%BB%9Di%01nh%E1%BA%ADn%EF%BF%BE|G%E1%BB%ADi%1B%EF%BF%BF",
                           "labels|D%C3%B2ng%08m%E1%BB%99t%5CnD%C3%B2ng%EF%BF%BEhai|2|3"}) {
    const h::Resp r = app.call("GET", "/new-template", std::string("kind=") + kind);
    ASSERT_EQ(r.status, 200) << kind << ": " << r.body_text().substr(0, 300);
    const Bytes package = app.call("GET", "/download").body;
    EXPECT_EQ(broken_parts(package), std::vector<std::string>{}) << kind;
    const std::string doc = part_text(package, "word/document.xml");
    EXPECT_TRUE(doc.find("Người") != std::string::npos || doc.find("Dòng") != std::string::npos) << kind;
  }
  ASSERT_EQ(app.open("s.pptx", hp::one_slide(deck_pack::text_shape("cũ"))).status, 200);
  ASSERT_EQ(app.post("/settext", {{"slide", 1}, {"shape", 0}, {"text", "mới\x02\xEF\xBF\xBE!"}}).status, 200);
  const Bytes deck = app.call("GET", "/download").body;
  EXPECT_EQ(broken_parts(deck), std::vector<std::string>{});
  EXPECT_NE(part_text(deck, "ppt/slides/slide1.xml").find("mới!"), std::string::npos);
}

// ---- documents --------------------------------------------------------------------------------

// A document whose body holds no paragraph: what is typed into it is shown and saved.
TEST(EmptyDocument, TypedTextIsShownAndSaved) {
  hd::Parts parts;
  parts.raw_document = hd::document_xml("");
  App app;
  const h::Resp opened = app.open("rong.docx", hd::package(parts));
  ASSERT_EQ(opened.status, 200) << opened.body_text().substr(0, 300);
  EXPECT_EQ(parse(opened)["baseText"], json::parse(R"([""])"));
  const json ops = json::parse(R"([["ins",0,0,"Xin chào"]])");
  const h::Resp edited = app.post("/edit", {{"ops", ops}});
  ASSERT_EQ(edited.status, 200);
  EXPECT_EQ(parse(edited)["curText"], json::parse(R"(["Xin chào"])"));
  const h::Resp saved = app.post("/save", {{"ops", ops}});
  ASSERT_EQ(saved.status, 200) << saved.body_text().substr(0, 300);
  EXPECT_NE(part_text(saved.body, "word/document.xml").find("Xin chào"), std::string::npos);
  EXPECT_EQ(broken_parts(saved.body), std::vector<std::string>{});
}

// A large insert makes one long paragraph running over many pages. It is laid out once, not once
// to place it and again for each look at it while breaking it across the pages, and what the work
// and the answer take grows with the inserted text, not faster.
TEST(EditBounds, LargeInsertIsLaidOutOnceAndAnsweredInProportion) {
  struct Work {
    std::uint64_t layouts = 0, answer = 0, peak = 0, chars = 0;
  };
  const auto insert = [](std::size_t words) {
    App app;
    EXPECT_EQ(app.open("e.docx", hd::body_package(hd::para("đầu"))).status, 200);
    const std::string text = hd::prose(words);
    const json ops = json::array({json::array({"ins", 0, 0, text})});
    const std::uint64_t before = limits::paragraph_layouts();
    const h::Resp r = app.post("/edit", {{"ops", ops}});
    Work w{limits::paragraph_layouts() - before, r.body.size(), app.cost.peak, zaza::base::utf8::utf16_length(text)};
    EXPECT_EQ(r.status, 200);
    const json p = parse(r);
    // Nothing of it is lost, and it runs over pages.
    EXPECT_EQ(p["curText"], json::array({text + "đầu"}));
    EXPECT_GT(p.value("pageCount", 0), 3);
    return w;
  };
  const Work small = insert(sized(20'000, 4'000)), large = insert(sized(80'000, 16'000));
  for (const Work& w : {small, large}) {
    EXPECT_EQ(w.layouts, 1u);
    // The editor's geometry is a box for each character, some tens of bytes of JSON.
    EXPECT_LE(w.answer, 100 * w.chars) << w.answer << " bytes for " << w.chars << " characters";
  }
  EXPECT_LE(large.peak, 5 * small.peak) << small.peak / kMiB << " MiB, then " << large.peak / kMiB;
}

// A mail merge certain to pass the 64 MB of a document part is refused before any copy is built:
// the work is that of reading the template once, whatever the number of records.
TEST(MergeBounds, CertainOverflowIsRefusedBeforeAnyCopyIsBuilt) {
  App app;
  ASSERT_EQ(app.open("thu.docx", hd::body_package(hd::repeat(hd::para(hd::prose(50)), 700))).status, 200);
  json records = json::array();
  for (int i = 0; i < 2000; ++i) records.push_back(json::parse(R"([["ins",0,0,"Kính gửi "]])"));
  const h::Resp r = app.post("/docx-merge", {{"records", records}});
  EXPECT_EQ(r.status, 413) << r.body_text();
  EXPECT_NE(parse(r).value("error", "").find("64 MB"), std::string::npos) << r.body_text();
  EXPECT_LE(app.cost.peak, 64 * kMiB) << app.cost.peak / kMiB;
  // A merge that fits is built.
  records.erase(records.begin() + 3, records.end());
  const h::Resp fits = app.post("/docx-merge", {{"records", records}});
  EXPECT_EQ(fits.status, 200) << fits.body_text().substr(0, 200);
}

// ---- legacy .doc files ------------------------------------------------------------------------

// A .doc of a few hundred kilobytes once held the process for minutes: a row of 150,000 cells, a
// piece table reading one block twice, text and paragraphs far past what a page can show. Each
// now opens cut short at the reader's cap with the notice naming it; the description is JSON and
// the converted package well-formed XML with no row wider than Word's 63 cells.
TEST(DocBounds, CraftedDocOpensCutShortWithItsNotice) {
  namespace df = doc_files;
  namespace caps = vuzudizuv_docbin::caps;
  struct Case {
    const char* name;
    std::function<Bytes()> make;
    std::string notice;
  };
  const Case cases[] = {
      {"one block read twice", [] { return df::reread_block(sized(600'000, 50'000), 2); }, "đọc lại cùng một đoạn dữ liệu"},
      {"a row of 150,000 cells", [] { return df::cells_in_one_row(sized(150'000, caps::kMaxCells + 10)); },
       "hơn 30.000 ô bảng"},
      {"50,000 rows", [] { return df::table_rows(sized(50'000, caps::kMaxRows + 10), 1); }, "hơn 10.000 hàng bảng"},
      {"4 million characters", [] { return df::long_text(sized(4'000'000, caps::kMaxChars + 5'000)); },
       "hơn 1.000.000 ký tự"},
      {"a million paragraph marks", [] { return df::paragraph_marks(sized(1'000'000, caps::kMaxParagraphs + 10)); },
       "hơn 100.000 đoạn văn"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App app;
    const h::Resp r = app.open("cu.doc", c.make());
    ASSERT_EQ(r.status, 200) << r.body_text().substr(0, 300);
    // The whole answer is read, its arrays (the hit boxes, tens of megabytes) not kept.
    const json p = json::parse(
        r.body_text(), [](int depth, json::parse_event_t e, json&) {
          return depth == 0 || (e != json::parse_event_t::object_start && e != json::parse_event_t::array_start);
        },
        false);
    ASSERT_TRUE(p.is_object()) << r.body_text().substr(0, 300);
    EXPECT_EQ(p["viewOnly"], true);
    EXPECT_EQ(p["legacyFormatted"], true) << p.value("legacyNote", "");
    const std::string notice = p.value("loadNotice", "");
    EXPECT_TRUE(notice.starts_with("Tài liệu .doc chỉ được hiển thị một phần: ")) << notice;
    EXPECT_NE(notice.find(c.notice), std::string::npos) << notice;
    EXPECT_LE(app.cost.peak, 1024 * kMiB) << app.cost.peak / kMiB << " MiB";
    const h::Resp docx = app.call("GET", "/doc-bytes");
    ASSERT_EQ(docx.status, 200);
    EXPECT_EQ(broken_parts(docx.body), std::vector<std::string>{});
    const std::string xml = part_text(docx.body, "word/document.xml");
    // Rows end where the next begins: the .doc's tables are never nested.
    for (std::size_t row = 0, end = xml.find("</w:tr>"); end != std::string::npos; row = end, end = xml.find("</w:tr>", end + 1)) {
      std::size_t cells = 0;
      for (std::size_t at = xml.find("<w:tc>", row); at < end; at = xml.find("<w:tc>", at + 1)) ++cells;
      ASSERT_LE(cells, caps::kMaxRowCells);
    }
  }
}

// Records that each insert a long text into a short template: the copies' text alone passes the
// cap, so the merge is refused before one is built (a build allocates per paragraph, run and
// part of every copy; the refusal only reads the request and the template).
TEST(MergeBounds, InsertedTextPastTheCapIsRefusedBeforeAnyCopyIsBuilt) {
  App app;
  ASSERT_EQ(app.open("thu.docx", hd::body_package(hd::para("Kính gửi") + hd::para(hd::prose(20)))).status, 200);
  const std::string text(34'000, 'x');
  json records = json::array();
  for (int i = 0; i < 2000; ++i) records.push_back(json::array({json::array({"ins", 0, 0, text + std::to_string(i)})}));
  const h::Resp r = app.post("/docx-merge", {{"records", records}});
  EXPECT_EQ(r.status, 413) << r.body_text().substr(0, 300);
  EXPECT_NE(parse(r).value("error", "").find("64 MB"), std::string::npos) << r.body_text().substr(0, 300);
  // Reading the request is some 20 allocations a record; each copy built costs some 350 more.
  EXPECT_LE(app.cost.allocs, 100'000u);
  // The same records, a few of them, are merged, their text in the copies.
  records.erase(records.begin() + 3, records.end());
  const h::Resp fits = app.post("/docx-merge", {{"records", records}});
  ASSERT_EQ(fits.status, 200) << fits.body_text().substr(0, 200);
  EXPECT_NE(part_text(fits.body, "word/document.xml").find(text + "2"), std::string::npos);
}

// A letter whose every paragraph holds a field, merged as the window merges it (each field deleted
// and the record's value inserted in its place): every paragraph is written again in each copy,
// and what it surely keeps (its text, less the fields, with the values) passes the cap, so the
// merge is refused before one copy is built.
TEST(MergeBounds, FieldsInEveryParagraphAreRefusedBeforeAnyCopyIsBuilt) {
  const std::string field = "«Họ_tên»";
  std::vector<std::string> texts;
  for (int i = 0; i < 10; ++i) texts.push_back("Kính gửi " + field + ", " + hd::prose(600, static_cast<std::size_t>(i)));
  std::string body;
  for (const std::string& t : texts) body += hd::para(t);
  App app;
  ASSERT_EQ(app.open("thu.docx", hd::body_package(body)).status, 200);
  const std::size_t at = std::string_view("Kính gửi ").size();
  json records = json::array();
  for (int r = 0; r < 2000; ++r) {
    json ops = json::array();
    for (std::size_t p = 0; p < texts.size(); ++p) {
      ops.push_back(json::array({"del", p, at, std::to_string(field.size())}));
      ops.push_back(json::array({"ins", p, at, "Nguyễn Thị Ánh Tuyết " + std::to_string(r)}));
    }
    records.push_back(std::move(ops));
  }
  const h::Resp r = app.post("/docx-merge", {{"records", records}});
  EXPECT_EQ(r.status, 413) << r.body_text().substr(0, 300);
  EXPECT_NE(parse(r).value("error", "").find("lớn quá 64 MB"), std::string::npos) << r.body_text().substr(0, 300);
  // Reading the request takes some 190 allocations a record; building the copies took some 500
  // more a copy before they were found too large.
  EXPECT_LE(app.cost.allocs, 700'000u) << app.cost.allocs;
  // A few of the same records are merged, each copy with its values.
  records.erase(records.begin() + 3, records.end());
  const h::Resp fits = app.post("/docx-merge", {{"records", records}});
  ASSERT_EQ(fits.status, 200) << fits.body_text().substr(0, 200);
  const std::string doc = part_text(fits.body, "word/document.xml");
  EXPECT_NE(doc.find("Kính gửi Nguyễn Thị Ánh Tuyết 2, "), std::string::npos);
  EXPECT_EQ(doc.find(field), std::string::npos);
}

// The least size that refuses a merge before it is built is never more than what the merge writes,
// on real templates and crafted ones (list labels, notes, tables, tabs and breaks) and on records of
// every kind: the window's, edits in the list label, past the end, of characters a save drops or
// writes otherwise, deletions past the end, formatting.
TEST(MergeBounds, LeastSizeIsNeverMoreThanTheMergeWrites) {
  namespace dx = dadedi_zod::docx;
  struct Template {
    const char* name;
    Bytes bytes;
  };
  auto fixture = [](const char* name) {
    std::ifstream in(fs::path(ZAZA_FIXTURES) / "docx" / name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), {});
  };
  const Template templates[] = {
      {"letter", fixture("lo_business_letter_template.docx")},
      {"agenda", fixture("lo_agenda_template.docx")},
      {"sections", fixture("lo_page_and_section_breaks.docx")},
      {"headings", hd::styled_headings(40)},
      {"notes", hd::many_footnotes(15)},
      {"table", hd::long_table(12)},
      {"tabs", hd::body_package("<w:p><w:r><w:t>một</w:t><w:tab/><w:t>hai</w:t><w:br/><w:t>ba &amp; bốn</w:t></w:r></w:p>" +
                                hd::para(hd::prose(80)))},
  };
  // Ops for each paragraph of the given texts.
  using Kind = std::function<json(std::size_t p, const std::string& text)>;
  const std::pair<const char*, Kind> kinds[] = {
      {"window", [](std::size_t p, const std::string& t) {
         const std::size_t mid = zaza::base::utf8::prev_boundary(t, t.size() / 2);
         return json::array({json::array({"del", p, mid, "3"}), json::array({"ins", p, mid, "Nguyễn Văn Ân <&> "})});
       }},
      {"ends", [](std::size_t p, const std::string& t) {
         return json::array({json::array({"ins", p, 0, "đầu "}), json::array({"ins", p, t.size() + 4, "cuối"}),
                             json::array({"ins", p, t.size() + 50, "ngoài"})});
       }},
      {"odd characters", [](std::size_t p, const std::string& t) {
         return json::array({json::array({"ins", p, t.size(), "\x01\x02\t\n\r\xEE\x80\x80\xEF\xBF\xBEx"})});
       }},
      {"long deletion", [](std::size_t p, const std::string&) {
         return json::array({json::array({"del", p, 1, "100000"}), json::array({"ins", p, 1, "còn lại"})});
       }},
      {"formatting", [](std::size_t p, const std::string& t) {
         return json::array({json::array({"fmt", p, 0, std::to_string(t.size()) + ",note,1"}),
                             json::array({"ins", p, 0, "chú thích"})});
       }},
  };
  for (const Template& tpl : templates) {
    ASSERT_FALSE(tpl.bytes.empty()) << tpl.name;
    const std::vector<std::string> texts = dx::para_texts(dx::load_doc(tpl.bytes, dx::kModeBody).body);
    for (const auto& [kind, ops_for] : kinds) {
      SCOPED_TRACE(std::string(tpl.name) + ", " + kind);
      std::vector<std::string> records;
      for (int r = 0; r < 3; ++r) {
        json ops = json::array();
        for (std::size_t p = 0; p < texts.size(); ++p) {
          for (const json& op : ops_for(p, texts[p])) ops.push_back(op);
        }
        records.push_back(dx::ops_json_to_tsv(ops));
      }
      auto merged = dx::mail_merge_docx(tpl.bytes, records);
      ASSERT_TRUE(merged.ok()) << merged.error();
      const std::string doc = part_text(*merged, "word/document.xml");
      const std::size_t open = doc.find("<w:body>") + 8, close = doc.rfind("</w:body>");
      const std::size_t section = doc.rfind("<w:sectPr", close);
      const std::size_t bodies = (section != std::string::npos && section > open ? section : close) - open;
      const std::uint64_t least = dx::merge_least_bytes(tpl.bytes, records);
      EXPECT_LE(least, bodies);
      EXPECT_GT(least, 0u);
    }
  }
}

// ---- macro projects ---------------------------------------------------------------------------

// Every byte that looks like the start of a container once cost a decompression to the end of
// the stream: ten times the false starts is now about ten times the work.
TEST(MacroBounds, FalseStartsCostLinearWork) {
  auto work_for = [](std::size_t false_starts) {
    App app;
    EXPECT_EQ(app.open("macro.docm", hp::macro_document(false_starts)).status, 200);
    const std::uint64_t before = dadedi_zod::vba::decompress_work();
    const h::Resp r = app.call("GET", "/vba");
    const json p = parse(r);
    EXPECT_EQ(p["modules"].size(), 1u) << r.body_text().substr(0, 300);
    return dadedi_zod::vba::decompress_work() - before;
  };
  const std::uint64_t small = work_for(sized(10'000, 1'000)), large = work_for(sized(100'000, 10'000));
  EXPECT_LE(large, 11 * small) << small << " then " << large;
}

}  // namespace

}  // namespace router_surfaces_bounds_test
