// The remaining routes through the application's router, in-process: one table of requests with
// their statuses and bodies, then the flows that need state (new documents, fonts, drafts), the
// spelling route with and without dictionaries, and the new documents read by real peers
// (python3-docx, LibreOffice, poppler).
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <tuple>
#include <string>
#include <vector>

#include "docx/loader.hpp"
#include "docx/body.hpp"
#include "edit/texts.hpp"
#include "httpd/doc_session.hpp"
#include "httpd/other_routes.hpp"
#include "httpd/router.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/zip/zip.hpp"
#include "command.hpp"

namespace router_other_routes_test {

using zaza_test::run;

namespace fs = std::filesystem;
namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using nlohmann::json;

namespace {

// Page images use the embedded faces only; drafts go to a folder of the test's own.
const bool kEnv = [] {
  // This runs while the file's globals are initialised, before main and so before any test can
  // make the router load fonts. The final 1 overrides values already in the environment; the bool
  // exists only to give the initialiser somewhere to run.
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  return true;
}();

// A file that cannot be opened gives empty bytes rather than an error, so a caller that depends on
// the content must check for that or compare it with something known.
Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
std::string text_of(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Calls the router directly, without a socket. The session lives as long as the App, so a document
// opened by one call is the one later calls work on, and a test that needs a fresh start makes a
// new App.
struct App {
  zaza_vezuzo::Session session;
  const h::Router& router = h::app_router();
  h::Resp call(std::string_view method, std::string_view path, std::string_view query = "",
               std::string_view body = "") {
    // The body goes in as pointer and length, so uploads with NUL bytes arrive whole. It is not
    // copied here; the caller's string has to live until handle returns, which it does even when
    // it is a temporary in the call.
    h::Request req{method, path, query, "", {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    return router.handle(req, session);
  }
};

// With exceptions turned off, a body that is not JSON gives a discarded value, for which
// is_array() is false.
json parse(const h::Resp& r) { return json::parse(r.body_text(), nullptr, false); }

}  // namespace

// Gives each test its own folder and points the draft store at a subfolder of it. The variable
// belongs to the whole process, so SetUp sets it again for every test; a test may therefore
// redirect it without restoring it.
class OtherRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, which is why this is a writable array
    // and not a pointer to a literal.
    char tmpl[] = "/tmp/zaza-routes-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    setenv("ZAZA_AUTOSAVE_DIR", (root_ / "drafts").c_str(), 1);
  }
  void TearDown() override {
    // With an error code, remove_all reports a failure instead of throwing out of the teardown.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root_;
};

namespace {

// How a body is checked: exactly, by its beginning, or not at all.
enum class Match { Exact, Prefix, Any };
struct Row {
  std::string method, path, query, body;
  int status;
  std::string type;
  Match match;
  std::string expected;
};
const std::string kJson = "application/json; charset=utf-8";
const std::string kText = "text/plain; charset=utf-8";

// Sends the rows in order to one App, so a row may rely on a document opened by an earlier one.
// Status and content type are checked for each row whatever its match. The checks are EXPECTs, so
// one wrong row does not hide the results of those after it.
void run_rows(App& app, const std::vector<Row>& rows) {
  for (const Row& r : rows) {
    const h::Resp resp = app.call(r.method, r.path, r.query, r.body);
    const std::string what = r.method + " " + r.path + "?" + r.query + " " + r.body.substr(0, 60);
    EXPECT_EQ(resp.status, r.status) << what << " → " << resp.body_text().substr(0, 200);
    EXPECT_EQ(resp.content_type, r.type) << what;
    if (r.match == Match::Exact) EXPECT_EQ(resp.body_text(), r.expected) << what;
    if (r.match == Match::Prefix) EXPECT_TRUE(resp.body_text().starts_with(r.expected)) << what << " → " << resp.body_text().substr(0, 200);
  }
}

// One request answered by the router in a fresh process with the given environment, for routes
// that depend on process-wide state loaded once (the spelling dictionaries): "status\nbody".
std::string probe(const std::string& env, const std::string& path, const std::string& body) {
  // The body reaches the probe through a file on its standard input, which spares it from shell
  // quoting. The process id in the name keeps test processes running side by side from overwriting
  // each other's input.
  const fs::path in = fs::temp_directory_path() / ("zaza-probe-" + std::to_string(getpid()) + ".json");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(in, std::ios::binary) << body;
  // The environment stands unquoted before the command, so the shell reads it as assignments for
  // that one process. Its values must therefore hold no spaces or shell characters.
  const std::string cmd = env + " '" + ZAZA_ROUTE_PROBE + "' POST " + path + " < '" + in.string() + "'";
  std::string out = run(cmd);
  fs::remove(in);
  return out;
}

std::string words_body(const std::vector<std::string>& words) { return json{{"words", words}}.dump(); }

}  // namespace

// Covers answers that need little preparation, with refusals and successes side by side. A format
// name is echoed in the error, with JSON escaping, and "../blank.docx" is treated as an unknown
// name. The "total" of a font upload counts all entries, including those that are not strings. A
// draft id that looks like a path gets the same 404 as an unknown one, and deleting a draft that
// does not exist succeeds.
TEST_F(OtherRoutes, RequestTable) {
  App app;
  // %7C decodes to "|", so the kind has the "labels|" prefix that an accepted row also has,
  // followed by 1500 characters, and it still gets the unknown template answer.
  const std::string long_kind = "labels%7C" + std::string(1500, 'x');
  const std::vector<Row> rows = {
      // New documents.
      {"GET", "/new-blank", "fmt=odt", "", 400, kJson, Match::Exact, R"({"error":"blank odt template missing"})"},
      {"GET", "/new-blank", "fmt=%22x", "", 400, kJson, Match::Exact, R"({"error":"blank \"x template missing"})"},
      {"GET", "/new-blank", "fmt=../blank.docx", "", 400, kJson, Match::Prefix, R"({"error":"blank ../blank.docx)"},
      {"GET", "/new-blank", "", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Tài liệu mới.docx")"},
      {"GET", "/new-blank", "fmt=docx", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Tài liệu mới.docx")"},
      {"GET", "/new-blank", "x=1&fmt=%64ocx", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Tài liệu mới.docx")"},
      {"GET", "/new-blank", "fmt", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Tài liệu mới.docx")"},
      // A blank workbook and a blank deck open their sessions.
      {"GET", "/new-blank", "fmt=xlsx", "", 200, kJson, Match::Prefix, R"({"format":"xlsx","name":"Bảng tính mới.xlsx",)"},
      {"GET", "/new-blank", "fmt=pptx", "", 200, kJson, Match::Prefix, R"({"format":"pptx","name":"Bài trình chiếu mới.pptx",)"},
      {"GET", "/new-template", "kind=labels%7CA%7C3%7C8", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Nhãn.docx")"},
      {"GET", "/new-template", "kind=envelope%7CTo%7CFrom", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Phong bì.docx")"},
      {"GET", "/new-template", "kind=congvan", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Công văn.docx")"},
      {"GET", "/new-template", "a=b&kind=quyetdinh", "", 200, kJson, Match::Prefix, R"({"format":"docx","name":"Quyết định.docx")"},
      {"GET", "/new-template", "kind=CongVan", "", 400, kJson, Match::Exact, R"({"error":"unknown template"})"},
      {"GET", "/new-template", "kind=quyetdinh%7Cx", "", 400, kJson, Match::Exact, R"({"error":"unknown template"})"},
      {"GET", "/new-template", "", "", 400, kJson, Match::Exact, R"({"error":"unknown template"})"},
      {"GET", "/new-template", "kind=" + long_kind, "", 400, kJson, Match::Exact, R"({"error":"unknown template"})"},
      // Document texts of an upload.
      {"POST", "/docx-text", "", "", 400, kJson, Match::Exact, R"({"error":"empty or too large"})"},
      {"POST", "/docx-text", "", "just some text", 422, kJson, Match::Exact, R"({"error":"không đọc được tài liệu"})"},
      {"POST", "/docx-text", "", "PK\x03\x04 broken", 422, kJson, Match::Exact, R"({"error":"không đọc được tài liệu"})"},
      // Fonts.
      {"POST", "/upload-fonts", "", "[]", 400, kJson, Match::Exact, R"({"ok":false,"error":"no fonts"})"},
      {"POST", "/upload-fonts", "", "{}", 400, kJson, Match::Exact, R"({"ok":false,"error":"no fonts"})"},
      {"POST", "/upload-fonts", "a=1", "", 400, kJson, Match::Exact, R"({"ok":false,"error":"no fonts"})"},
      {"POST", "/upload-fonts", "", R"([5,"***",null])", 200, kJson, Match::Exact, R"({"ok":true,"wrote":0,"total":3})"},
      {"POST", "/upload-fonts", "", R"(["bm90IGEgZm9udCBhdCBhbGw="])", 200, kJson, Match::Exact, R"({"ok":true,"wrote":0,"total":1})"},
      {"GET", "/system-fonts", "", "", 200, kJson, Match::Prefix, R"({"fonts":[)"},
      {"GET", "/font-pack/Carlito-bold.ttf", "", "", 404, kText, Match::Exact, "not in pack"},
      {"GET", "/font-pack/BeVietnamPro-Regular.ttf", "", "", 404, kText, Match::Exact, "not in pack"},
      // Drafts.
      {"POST", "/autosave", "", R"({"id":"a","title":"   "})", 200, kJson, Match::Exact, R"({"ok":false,"skipped":"blank"})"},
      {"POST", "/autosave", "id=%20&title=T", "", 200, kJson, Match::Exact, R"({"ok":false,"skipped":"blank"})"},
      {"GET", "/autosave/list", "", "", 200, kJson, Match::Exact, "[]"},
      {"GET", "/autosave/open", "id=nothing", "", 404, kText, Match::Exact, "no such draft"},
      {"GET", "/autosave/open", "id=..%2F..%2Fetc%2Fpasswd", "", 404, kText, Match::Exact, "no such draft"},
      {"GET", "/autosave/open", "", "", 404, kText, Match::Exact, "no such draft"},
      {"POST", "/autosave/delete", "", R"({"id":"nothing"})", 200, kJson, Match::Exact, R"({"ok":true})"},
      {"POST", "/autosave/delete", "id=x", "", 200, kJson, Match::Exact, R"({"ok":true})"},
      // The A4 document the rows above opened, unrestricted.
      {"GET", "/docx-info", "", "", 200, kJson, Match::Prefix, R"({"protect":null,"evenodd":false,"page":{"w":2480,"h":3508,)"},
      {"GET", "/docx-styles", "", "", 200, kJson, Match::Exact, "[]"},
      {"POST", "/xlsx-to-csv", "", "PK", 422, kJson, Match::Exact, R"({"error":"không đọc được bảng tính"})"},
  };
  // Right after start-up there is no document to keep a draft of, nor to describe.
  run_rows(app, {{"POST", "/autosave", "", R"({"id":"a","title":"T"})", 200, kJson, Match::Exact,
                  R"({"ok":false,"skipped":"nobytes"})"},
                 {"GET", "/docx-info", "", "", 409, kJson, Match::Exact, R"({"error":"no docx loaded"})"}});
  // The order of these rows matters. The list of drafts is empty because the autosaves before it
  // were all skipped. The /docx-info row describes the last document that was opened, the A4
  // quyetdinh form, since the refused requests after it leave the session alone; with the envelope
  // opened last the page size would differ.
  run_rows(app, rows);
}

TEST_F(OtherRoutes, BlankDocumentsAreSmallPackagesOfTheirKind) {
  App app;
  // Reads every entry as well as listing the names, so a damaged part fails here too. When the
  // archive does not open, the list comes back empty and the caller's comparison reports it.
  auto entries = [&](const std::string& ext) {
    const h::Resp r = app.call("GET", "/public/blank." + ext);
    EXPECT_EQ(r.status, 200) << ext;
    std::vector<std::string> names;
    auto archive = zaza::zip::Archive::open(r.body);
    if (!archive) return names;
    for (const auto& e : archive->entries()) {
      EXPECT_TRUE(archive->read(e).ok()) << e.name;
      names.push_back(e.name);
    }
    return names;
  };
  // The document has no styles, settings or fonts: what is made from it carries direct formats.
  EXPECT_EQ(entries("docx"), (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/document.xml"}));
  // The workbook and the deck are checked only for the parts named here, unlike the document,
  // whose full list and order are fixed above.
  const auto xlsx = entries("xlsx");
  EXPECT_NE(std::find(xlsx.begin(), xlsx.end(), "xl/workbook.xml"), xlsx.end());
  const auto pptx = entries("pptx");
  EXPECT_NE(std::find(pptx.begin(), pptx.end(), "ppt/presentation.xml"), pptx.end());
  EXPECT_NE(std::find(pptx.begin(), pptx.end(), "ppt/slides/slide1.xml"), pptx.end());
}

TEST_F(OtherRoutes, FontPackServesTheEmbeddedFaces) {
  App app;
  const h::Resp r = app.call("GET", "/font-pack/Carlito-Bold.ttf");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "font/ttf");
  // The pack must hold the same bytes as the installed Carlito package, so this test needs that
  // package at this path.
  EXPECT_EQ(r.body, read_file("/usr/share/fonts/truetype/crosextra/Carlito-Bold.ttf"));
  const json list = parse(app.call("GET", "/font-pack.json"))["fonts"];
  // Each name in the list must be one the pack route accepts as written; the route matches case,
  // as the Carlito-bold row of the request table shows.
  for (const json& name : list) {
    EXPECT_EQ(app.call("GET", "/font-pack/" + name.get<std::string>()).status, 200) << name;
  }
}

TEST_F(OtherRoutes, SystemFontsListsFamilies) {
  App app;
  const json fonts = parse(app.call("GET", "/system-fonts"))["fonts"];
  // Asserted first, because the search below only makes sense over an array.
  ASSERT_TRUE(fonts.is_array());
  EXPECT_NE(std::find(fonts.begin(), fonts.end(), "Times New Roman"), fonts.end());
}

TEST_F(OtherRoutes, UploadFontsRegistersOnlyFontsAndDropsPageImages) {
  const Bytes mono = read_file("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
  ASSERT_FALSE(mono.empty()) << "fonts-liberation2 is needed";
  const std::string b64 = zaza::base::base64_encode(mono);
  App app;
  // Opening a blank document leaves the image of page 1 in the session, which gives the font
  // upload something to drop. The next line makes sure of it; without that, the later check for a
  // dropped image would prove nothing.
  ASSERT_EQ(app.call("GET", "/new-blank").status, 200);
  ASSERT_TRUE(app.session.lock()->page_png.at(0).has_value());
  // Three entries, of which one is a font: the number and the string that is not base64 are passed
  // over without failing the request, hence wrote 1 of total 3.
  h::Resp r = app.call("POST", "/upload-fonts", "", json::array({b64, 5, "not base64 ***"}).dump());
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body_text(), R"({"ok":true,"wrote":1,"total":3})");
  {
    // The inner block ends the lock before the next call, which works on the same session and
    // could otherwise wait for it forever.
    auto s = app.session.lock();
    // The slot stays while its image goes, so the page count survives the upload and the request
    // for page 1 below can draw it again with the new font.
    EXPECT_EQ(s->page_png.size(), 1u);
    EXPECT_FALSE(s->page_png[0].has_value());
  }
  EXPECT_EQ(app.call("GET", "/page/1").status, 200);
  // A request may carry only so many fonts.
  const json many(std::vector<std::string>(h::kMaxUploadFonts + 6, b64));
  r = app.call("POST", "/upload-fonts", "", many.dump());
  // Entries beyond the limit are not registered but still count in the total: wrote is the limit
  // and total is the limit plus 6. The request as a whole still succeeds.
  EXPECT_EQ(r.body_text(), "{\"ok\":true,\"wrote\":" + std::to_string(h::kMaxUploadFonts) +
                               ",\"total\":" + std::to_string(h::kMaxUploadFonts + 6) + "}");
  // A truncated font is refused.
  const Bytes cut(mono.begin(), mono.begin() + 12);
  // Twelve bytes are just the fixed header of a TrueType file, without the table directory that
  // follows it, so a correct signature alone does not make an upload count as a font.
  r = app.call("POST", "/upload-fonts", "", json::array({zaza::base::base64_encode(cut)}).dump());
  EXPECT_EQ(r.body_text(), R"({"ok":true,"wrote":0,"total":1})");
}

TEST_F(OtherRoutes, SpellWithDictionaries) {
  const std::string dicts = "ZAZA_DICTS=/usr/share/hunspell/en_US.aff:/usr/share/hunspell/vi_VN.aff";
  // A word is fine if either dictionary knows it, so Vietnamese and English words mix freely. The
  // empty string, the 64-letter word and the two containing a space or a no-break space are not
  // reported as bad although no dictionary would list them.
  const std::vector<std::string> words = {"xin", "chào", "thế", "giới", "hello", "helo", "", std::string(64, 'q'),
                                          "a b", "x\xC2\xA0y", "chàoo", "Hà", "Nội"};
  const std::string first = probe(dicts, "/spell", words_body(words));
  ASSERT_TRUE(first.starts_with("200\n")) << first;
  // The probe prints the status, a newline and then the body; skipping four characters drops
  // "200\n".
  const json j = json::parse(first.substr(4));
  EXPECT_EQ(j["available"], true);
  std::vector<std::string> bad;
  for (const json& b : j["bad"]) bad.push_back(b["w"]);
  EXPECT_EQ(bad, (std::vector<std::string>{"helo", "chàoo"}));
  // Bad words come back in the order they were sent, so index 0 is "helo", and "s" holds its
  // suggestions.
  const json& helo = j["bad"][0]["s"];
  EXPECT_NE(std::find(helo.begin(), helo.end(), "hello"), helo.end()) << helo;
  // Only the first 20000 kept words are checked.
  std::vector<std::string> many(19999, "xin");
  // This is word 20000, the last one checked, and the next is word 20001, which must not appear in
  // the answer. The repeated "xin" counts each time: if repeats were merged first, both
  // misspellings would fall under the limit and be reported.
  many.push_back("qqqzzv");
  many.push_back("wwwzzv");
  const std::string capped = probe(dicts, "/spell", words_body(many));
  ASSERT_TRUE(capped.starts_with("200\n")) << capped;
  const json c = json::parse(capped.substr(4))["bad"];
  ASSERT_EQ(c.size(), 1u) << c;
  EXPECT_EQ(c[0]["w"], "qqqzzv");
  // A body without "words" is treated as an empty list, not as a bad request.
  EXPECT_EQ(probe(dicts, "/spell", "{}"), "200\n" R"({"available":true,"bad":[]})");
}

// The misspelt "helo" is not reported here, so an empty list alone does not mean the text is
// right; "available" tells the two situations apart.
TEST_F(OtherRoutes, SpellWithoutDictionaries) {
  EXPECT_EQ(probe("ZAZA_DICTS=/nonexistent-zaza.aff", "/spell", words_body({"helo"})),
            "200\n" R"({"available":false,"bad":[]})");
}

TEST_F(OtherRoutes, DocxTextGivesTheParagraphTexts) {
  App app;
  // Counts the documents compared, so that an empty or moved fixture folder fails the test instead
  // of passing with nothing checked.
  int seen = 0;
  for (const auto& e : fs::directory_iterator(fs::path(ZAZA_FIXTURES) / "docx")) {
    if (e.path().extension() != ".docx") continue;
    const Bytes file = read_file(e.path());
    const h::Resp r = app.call("POST", "/docx-text", "", text_of(file));
    ASSERT_EQ(r.status, 200) << e.path();
    const auto doc = dadedi_zod::docx::load_doc(file, dadedi_zod::docx::kModeBody);
    // The expected text is computed from the same file with the loader itself, so the route is
    // held to the loader's result and fixtures can be added without writing expectations for them.
    EXPECT_EQ(r.body_text(), dadedi_zod::docx::texts_json(dadedi_zod::docx::para_texts(doc.body))) << e.path();
    EXPECT_FALSE(parse(r).empty()) << e.path();
    ++seen;
  }
  EXPECT_GE(seen, 3);
  // The texts of a new form, as written.
  ASSERT_EQ(app.call("GET", "/new-template", "kind=giaymoi").status, 200);
  const h::Resp texts = app.call("POST", "/docx-text", "", text_of(app.call("GET", "/doc-bytes").body));
  const json t = parse(texts);
  ASSERT_TRUE(t.is_array());
  EXPECT_EQ(t[0], "TÊN CQ, TC CHỦ QUẢN");
  EXPECT_NE(std::find(t.begin(), t.end(), "GIẤY MỜI"), t.end());
  EXPECT_EQ(t.back(), "Họ và tên");
}

// Follows drafts through saving, listing, opening and deletion, with each step relying on the
// store left by the one before. Whether a save counts as changed depends on the document's bytes:
// posting draft-1 again with another title or snippet answers changed false and leaves its entry
// in the list as it was.
TEST_F(OtherRoutes, DraftsOfTheOpenDocument) {
  App app;
  ASSERT_EQ(app.call("GET", "/new-template", "kind=baocao").status, 200);
  const Bytes doc = app.call("GET", "/doc-bytes").body;
  const std::vector<Row> rows = {
      {"POST", "/autosave", "", R"({"id":" draft-1 ","title":" Báo cáo ","snippet":"Tóm tắt"})", 200, kJson, Match::Exact,
       R"({"ok":true,"changed":true})"},
      {"POST", "/autosave", "id=draft-1&title=B%C3%A1o%20c%C3%A1o&snippet=x", "", 200, kJson, Match::Exact,
       R"({"ok":true,"changed":false})"},
      {"POST", "/autosave", "id=2024&title=2024", "", 200, kJson, Match::Exact, R"({"ok":true,"changed":true})"},
      {"POST", "/autosave", "", R"({"id":"draft-1","title":"T","ops":[]})", 200, kJson, Match::Exact,
       R"({"ok":true,"changed":false})"},
  };
  // The first row stores the draft with spaces trimmed from its id and title. The second posts the
  // same bytes under that id through the query string, and the last adds an empty list of edits,
  // which changes nothing either.
  run_rows(app, rows);
  // The edits the page holds are baked into the draft, as a save does.
  run_rows(app, {{"POST", "/autosave", "", R"({"id":"edited","title":"T","ops":[["ins",0,0,"Xin "]]})", 200, kJson,
                  Match::Exact, R"({"ok":true,"changed":true})"}});
  // The draft is read back through the text route, which shows that the insertion at paragraph 0,
  // offset 0 reached the stored file and not just the answer.
  const json edited = parse(app.call("POST", "/docx-text", "", text_of(app.call("GET", "/autosave/open", "id=edited").body)));
  ASSERT_TRUE(edited.is_array() && !edited.empty()) << edited;
  EXPECT_EQ(edited[0], "Xin TÊN CQ, TC CHỦ QUẢN");
  // Removing this draft leaves exactly two, which the size and the positions checked below depend
  // on.
  ASSERT_EQ(app.call("POST", "/autosave/delete", "", R"({"id":"edited"})").status, 200);
  const json list = parse(app.call("GET", "/autosave/list"));
  ASSERT_EQ(list.size(), 2u);
  // draft-1 comes second although it was posted again after 2024: a save that changes nothing does
  // not move a draft forward. Title and snippet are still those of its first save.
  EXPECT_EQ(list[1]["id"], "draft-1");
  EXPECT_EQ(list[1]["title"], "Báo cáo");
  EXPECT_EQ(list[1]["snippet"], "Tóm tắt");
  EXPECT_EQ(list[1]["fmt"], "docx");
  EXPECT_EQ(list[0]["id"], "2024");
  const h::Resp opened = app.call("GET", "/autosave/open", "id=draft-1");
  EXPECT_EQ(opened.status, 200);
  EXPECT_EQ(opened.content_type, "application/octet-stream");
  // With no edits to apply, the draft holds the open document byte for byte.
  EXPECT_EQ(opened.body, doc);
  // Deletion trims the id in the same way as saving, so " draft-1 " removes draft-1.
  run_rows(app, {{"POST", "/autosave/delete", "", R"({"id":" draft-1 "})", 200, kJson, Match::Exact, R"({"ok":true})"},
                 {"GET", "/autosave/open", "id=draft-1", "", 404, kText, Match::Exact, "no such draft"}});
  EXPECT_EQ(parse(app.call("GET", "/autosave/list")).size(), 1u);

  // A converted .doc view holds DOCX bytes: its draft is a .docx, so it opens again.
  const Bytes blank = app.call("GET", "/public/blank.docx").body;
  // The session is named cu.doc and has format "doc", with the DOCX bytes for the view and the
  // original's bytes passed separately. The draft must be made from the former.
  ASSERT_EQ(h::install_docx_session(app.session, "cu.doc", "doc", blank, Bytes{'D', 'O', 'C'}).status, 200);
  run_rows(app, {{"POST", "/autosave", "", R"({"id":"legacy","title":"Cũ"})", 200, kJson, Match::Exact,
                  R"({"ok":true,"changed":true})"}});
  EXPECT_TRUE(fs::exists(root_ / "drafts" / "legacy.docx"));
  EXPECT_EQ(app.call("GET", "/autosave/open", "id=legacy").body, blank);

  // A store that cannot be written answers an error, not a success.
  fs::create_directories(root_ / "drafts" / "index.json.blocker");
  // The store now points below legacy.docx, a regular file, so no folder can be created there
  // whatever rights the test runs with. This works because the routes read the variable on each
  // request, and the next SetUp replaces it.
  setenv("ZAZA_AUTOSAVE_DIR", (root_ / "drafts" / "legacy.docx" / "sub").c_str(), 1);
  run_rows(app, {{"POST", "/autosave", "", R"({"id":"legacy","title":"Cũ"})", 500, kJson, Match::Prefix,
                  R"({"ok":false,"error":"not saved: write draft: )"},
                 {"POST", "/autosave/delete", "", R"({"id":"legacy"})", 500, kJson, Match::Prefix,
                  R"({"ok":false,"error":"write index: )"}});
}

namespace {

// Encodes every byte that is not a letter or digit, so "|" becomes %7C and "Ô", the bytes C3 94,
// becomes %C3%94. The loop variable is unsigned because isalnum must not be given negative values
// and the shift has to yield an index from 0 to 15.
std::string url_encode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A word's box as poppler prints it, with y growing downwards from the top of the page: y0 is the
// top edge and y1 the bottom.
struct Word {
  double x0, y0, x1, y1;
  std::string text;
};
// The words of page 1 with their boxes in points, from poppler's pdftotext -bbox.
std::vector<Word> words_of(const fs::path& pdf) {
  // Errors are discarded, so a PDF that is absent or unreadable gives no words; a caller has to
  // check for that before it looks at positions.
  const std::string html = run("pdftotext -f 1 -l 1 -bbox '" + pdf.string() + "' - 2>/dev/null");
  std::vector<Word> out;
  const std::regex re(R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
  for (std::sregex_iterator it(html.begin(), html.end(), re), end; it != end; ++it) {
    out.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  }
  return out;
}

}  // namespace

// Every new document read by real peers: python3-docx opens each one with its page setup,
// openpyxl the blank workbook, and LibreOffice lays each out on the page size and inside the
// margins they define (one conversion call for all, measured with poppler).
TEST_F(OtherRoutes, NewDocumentsOpenInPeers) {
  App app;
  const fs::path dir = root_ / "peer";
  fs::create_directories(dir);
  // Pairs of file name and kind. The labels are 3 across and 8 down. In the envelope "\\n" is a
  // backslash and an n, not a newline, and separates the lines of an address; python3-docx later
  // counts 4 paragraphs, two for each address.
  const std::vector<std::pair<std::string, std::string>> kinds = {
      {"congvan", "congvan"},   {"quyetdinh", "quyetdinh"}, {"totrinh", "totrinh"},
      {"baocao", "baocao"},     {"thongbao", "thongbao"},   {"giaymoi", "giaymoi"},
      {"labels", "labels|Anh Ba|3|8"}, {"envelope", "envelope|Ông Nguyễn Văn A\\nHà Nội|Công ty B\\nQuận 1"}};
  // Each template replaces the session's document, so its bytes are fetched and written before the
  // next one is requested.
  for (const auto& [file, kind] : kinds) {
    ASSERT_EQ(app.call("GET", "/new-template", "kind=" + url_encode(kind)).status, 200) << kind;
    std::ofstream(dir / (file + ".docx"), std::ios::binary) << text_of(app.call("GET", "/doc-bytes").body);
  }
  for (const char* ext : {"docx", "xlsx", "pptx"}) {
    const h::Resp r = app.call("GET", std::string("/public/blank.") + ext);
    ASSERT_EQ(r.status, 200) << ext;
    std::ofstream(dir / (std::string("blank.") + ext), std::ios::binary) << text_of(r.body);
  }

  // python3-docx gives lengths in EMU, and 914400 EMU or 1440 twips make an inch, so dividing by
  // 635 gives twips. Error output is merged in, so a Python traceback shows up in the failure
  // message.
  const std::string py = run(
      "cd '" + dir.string() + "' && /usr/bin/python3 -c \"\n"
      "import glob, docx, openpyxl\n"
      "for f in sorted(glob.glob('*.docx')):\n"
      "    d = docx.Document(f); s = d.sections[0]\n"
      "    print(f, len(d.paragraphs), len(d.tables), s.page_width // 635, s.page_height // 635,\n"
      "          s.left_margin // 635, s.top_margin // 635, s.right_margin // 635, s.bottom_margin // 635)\n"
      "print('xlsx', openpyxl.load_workbook('blank.xlsx').sheetnames)\n\" 2>&1");
  // After the name come the counts of paragraphs and tables, the page width and height, then the
  // left, top, right and bottom margins, all in twips; 11906 by 16838 is A4.
  const std::vector<std::string> expected_py = {
      "baocao.docx 7 2 11906 16838 1701 1134 850 1134",   "blank.docx 1 0 11906 16838 1701 1134 850 1134",
      "congvan.docx 5 2 11906 16838 1701 1134 850 1134",  "envelope.docx 4 0 12474 6237 567 567 567 567",
      "giaymoi.docx 7 2 11906 16838 1701 1134 850 1134",  "labels.docx 1 1 11906 16838 300 600 300 600",
      "quyetdinh.docx 11 2 11906 16838 1701 1134 850 1134", "thongbao.docx 7 2 11906 16838 1701 1134 850 1134",
      "totrinh.docx 7 2 11906 16838 1701 1134 850 1134",  "xlsx ['Sheet1']"};
  // The newline is part of the search, so a last number that merely begins with the expected
  // digits does not match.
  for (const std::string& line : expected_py) EXPECT_NE(py.find(line + "\n"), std::string::npos) << line << "\n" << py;

  const fs::path pdf = root_ / "pdf";
  // A profile folder of the test's own keeps this run apart from a LibreOffice already open on the
  // machine and from the user's settings.
  std::string cmd = "cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" + (root_ / "lo").string() +
                    " --headless --convert-to pdf --outdir '" + pdf.string() + "'";
  for (const auto& [file, kind] : kinds) cmd += " " + file + ".docx";
  // Both blank files convert to blank.pdf, and the one written later replaces the other. The deck
  // stands last because the size checked further down is that of its slide.
  cmd += " blank.docx blank.pptx >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << "LibreOffice (libreoffice-writer-nogui, libreoffice-impress-nogui) is needed";

  // Values that cannot be read stay zero, so a failed conversion shows as a wrong size or page
  // count. The output is kept in a named string because the match results point into it.
  auto info = [&](const std::string& name) {
    const std::string out = run("pdfinfo '" + (pdf / (name + ".pdf")).string() + "' 2>&1");
    std::smatch m;
    std::regex size(R"(Page size:\s+([\d.]+) x ([\d.]+) pts)"), pages(R"(Pages:\s+(\d+))");
    double w = 0, hgt = 0;
    int n = 0;
    if (std::regex_search(out, m, size)) w = std::stod(m[1]), hgt = std::stod(m[2]);
    if (std::regex_search(out, m, pages)) n = std::stoi(m[1]);
    return std::tuple<double, double, int>{w, hgt, n};
  };
  for (const auto& [file, kind] : kinds) {
    auto [w, hgt, n] = info(file);
    const bool envelope = file == "envelope";
    EXPECT_NEAR(w, envelope ? 623.7 : 595.3, 0.5) << file;      // 12474 or 11906 twips
    EXPECT_NEAR(hgt, envelope ? 311.85 : 841.9, 0.5) << file;   // 6237 or 16838 twips
    // Each form has to fit on a single sheet; text pushed over the edge would add a second page.
    EXPECT_EQ(n, 1) << file;
  }
  auto [bw, bh, bn] = info("blank");
  EXPECT_NEAR(bw, 960, 0.5);  // the slide: 16:9 at 13.333 inches
  EXPECT_NEAR(bh, 540, 0.5);
  EXPECT_EQ(bn, 1);

  // Text lies inside the margins: a form's left and top margins are 85 and 56.7 points.
  const auto form = words_of(pdf / "quyetdinh.pdf");
  ASSERT_FALSE(form.empty());
  // Starting far beyond any page lets the first word set both minimums. The limits below come from
  // the margins in twips, 20 to a point: 1701 / 20 is 85.05 and 1134 / 20 is 56.7.
  double left = 1e9, top = 1e9;
  for (const Word& w : form) left = std::min(left, w.x0), top = std::min(top, w.y0);
  EXPECT_GE(left, 85.0 - 6);  // a table cell's text may start at the margin less its padding
  EXPECT_LE(left, 85.0 + 8);
  EXPECT_GE(top, 56.7 - 1);  // a word's box is the font's, which may rise a little above the line
  EXPECT_LE(top, 56.7 + 20);

  // 24 labels on one page, within 15 points of the sheet's sides and 30 of its top and bottom.
  const auto labels = words_of(pdf / "labels.pdf");
  // "Anh" occurs once in the label text, so counting it counts the labels: 3 × 8 = 24.
  EXPECT_EQ(std::count_if(labels.begin(), labels.end(), [](const Word& w) { return w.text == "Anh"; }), 24);
  for (const Word& w : labels) {
    // The limits are the label sheet's own margins, 300 twips or 15 points at the sides and 600
    // twips or 30 points at top and bottom. The right and bottom limits are taken from the A4 size
    // of 595.3 by 841.9.
    EXPECT_GE(w.x0, 15.0);
    EXPECT_LE(w.x1, 595.3 - 15);
    EXPECT_GE(w.y0, 30.0);
    EXPECT_LE(w.y1, 841.9 - 30);
  }

  // The envelope: sender at the top left margin (28.35 points), recipient 283.5 points further
  // right and 72 points lower.
  const auto env = words_of(pdf / "envelope.pdf");
  // Takes the first word with exactly this text. An absent word comes back with coordinates of -1,
  // which fail the checks below instead of reading past the end of the list.
  auto find = [&](const std::string& t) {
    auto it = std::find_if(env.begin(), env.end(), [&](const Word& w) { return w.text == t; });
    return it == env.end() ? Word{-1, -1, -1, -1, ""} : *it;
  };
  // These are the first words of the two addresses, so each left edge is where its block begins.
  // The envelope's margins are 567 twips, and 567 / 20 gives the 28.35 points used here.
  const Word sender = find("Công"), recipient = find("Ông");
  EXPECT_NEAR(sender.x0, 28.35, 2.0);
  EXPECT_GE(sender.y0, 28.35 - 1);
  EXPECT_LE(sender.y0, 28.35 + 8);
  EXPECT_NEAR(recipient.x0, 28.35 + 283.5, 2.0);
  EXPECT_GT(recipient.y0, sender.y0 + 72);
}

}  // namespace router_other_routes_test
