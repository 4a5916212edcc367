// The presentation edit routes through the router, in-process: an edit sequence on a
// LibreOffice-made deck read back by xmllint, LibreOffice and pdftotext; undo and redo to the
// byte; legacy .ppt files opened as text pages.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "httpd/router.hpp"
#include "ppt_files.hpp"
#include "router_app.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/zip/zip.hpp"

namespace router_pptx_edit_routes_test {

namespace h = zaza_vezuzo::httpd;
namespace fs = std::filesystem;
using h::Bytes;
using nlohmann::json;
using router_app::App;

namespace {

// ZAZA_FIXTURES is a string macro set outside the code; wrapping it in std::string lets the +
// signs build the path.
Bytes fixture(const std::string& name) { return router_app::read_file(std::string(ZAZA_FIXTURES) + "/pptx/" + name); }

// A scratch directory that lives as long as the object. It stays on disk when the running test has
// already failed, or when ZAZA_KEEP is set to anything, so that the parts and the PDF can be
// looked at.
struct TempDir {
  fs::path path;
  TempDir() {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zaza-pptx-edit-XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~TempDir() {
    if (!::testing::Test::HasFailure() && !std::getenv("ZAZA_KEEP")) fs::remove_all(path);
  }
};

void write(const fs::path& p, const Bytes& b) {
  // Package entries have nested names such as "ppt/slides/slide1.xml", and ofstream does not make
  // missing directories.
  fs::create_directories(p.parent_path());
  // The stream is a temporary, closed at the end of the statement, so the bytes are on disk before
  // a shell command reads the file.
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Sends `args` as the JSON body and checks the status, 200 unless the caller expects a refusal.
// The check does not stop the test, and the parse runs with exceptions off: a body that is not
// JSON comes back as a discarded value instead of throwing.
json post(App& app, const std::string& path, const json& args, int status = 200) {
  h::Resp r = app.call("POST", path, "", args.dump());
  EXPECT_EQ(r.status, status) << path << " " << args.dump() << ": " << r.body_text();
  return json::parse(r.body_text(), nullptr, false);
}

// The status is not looked at here; callers compare or open the bytes, which is where a refusal
// would show.
Bytes download(App& app) { return app.call("GET", "/download").body; }

// The "i" of the listed shape of a slide whose text holds `text`.
std::uint64_t shape_of(const json& shapes, std::size_t slide, const std::string& text) {
  // Slides count from 1 in the routes and from 0 in the list, so `slide` must be at least 1 and no
  // more than the list's length. The first shape containing the text wins.
  for (const json& s : shapes[slide - 1]["shapes"]) {
    if (s["t"].get<std::string>().find(text) != std::string::npos) return s["i"].get<std::uint64_t>();
  }
  // ADD_FAILURE marks the test failed but lets it go on. The 0 returned after it is also a real
  // shape index, so the recorded failure is what tells the two apart.
  ADD_FAILURE() << "no shape \"" << text << "\" on slide " << slide << ": " << shapes.dump();
  return 0;
}

// An opaque, plain red picture of 64 by 48 pixels. The size matters: the first test finds the
// picture again in the exported PDF by these two numbers.
std::string png_base64() {
  std::vector<std::uint8_t> px(64 * 48 * 4);
  for (std::size_t i = 0; i < px.size(); i += 4) px[i] = 200, px[i + 1] = 40, px[i + 2] = 40, px[i + 3] = 255;
  auto png = zaza::raster::encode_png(px, 64, 48, zaza::raster::Alpha::Straight);
  return zaza::base::base64_encode(std::span<const std::uint8_t>(*png));
}

}  // namespace

// One long sequence in which each step depends on the slide order and shape list left by the step
// before; moving a step changes the numbers that the later ones must use.
TEST(PptxEditRoutes, AnEditedDeckOpensInOtherPrograms) {
  App app;
  h::Resp opened = app.upload("deck.pptx", fixture("lo-wide.pptx"));
  ASSERT_EQ(opened.status, 200) << opened.body_text();
  json shapes = json::parse(opened.body_text())["shapes"];
  std::uint64_t v = json::parse(opened.body_text())["v"];

  // Posts one edit and keeps `v` and `shapes` in step with the session. The version must rise by
  // exactly one per edit: if the deck opened with 5, the first edit answers 6 and the second 7. An
  // extra or missing call outside this helper would put all later checks off.
  auto edit = [&](const std::string& path, const json& args) {
    json r = post(app, path, args);
    EXPECT_EQ(r["ok"], true);
    EXPECT_EQ(r["v"], ++v);
    // Some replies carry no shape list; the current one is then read from "/state", so that the
    // next shape_of looks at the deck as it is now.
    shapes = r.contains("shapes") ? r["shapes"] : json::parse(app.call("GET", "/state").body_text())["shapes"];
    return r;
  };
  // shape_of runs while the arguments are being built, thus on the list from before the edit,
  // where the old title still stands.
  edit("/settext", {{"slide", 1}, {"shape", shape_of(shapes, 1, "Shapes and colours")}, {"text", "Tiêu đề mới"}});
  // The title keeps index 0 after its text changes; the edit of the copied slide further down
  // relies on that index.
  EXPECT_EQ(shape_of(shapes, 1, "Tiêu đề mới"), 0u);
  edit("/pptx-addtext", {{"slide", 2}});
  // Called for its failure report alone: the new box must be listed with its default text.
  shape_of(shapes, 2, "Văn bản");
  edit("/pptx-shapexfrm", {{"slide", 1}, {"shape", shape_of(shapes, 1, "Blue box")}, {"x", 96}, {"y", 480}, {"w", 300}, {"h", 100}});
  for (const json& s : shapes[0]["shapes"]) {
    if (s["t"] == "Blue box") {
      EXPECT_EQ(s["x"], 300.0);  // 96 px at 96 per inch: one inch, 300 layout pixels (no inset here)
    }
  }
  // The property is a name and a value joined by a colon; the colour is six hex digits without
  // "#", and the list gives it back in the same form as "c".
  edit("/pptx-setfmt", {{"slide", 1}, {"shape", shape_of(shapes, 1, "Round")}, {"prop", "color:C0392B"}});
  for (const json& s : shapes[0]["shapes"]) {
    if (s["t"] == "Round") {
      EXPECT_EQ(s["c"], "C0392B");
    }
  }
  edit("/pptx-instable", {{"slide", 2}, {"rows", 3}, {"cols", 3}});
  // 160 by 120 keeps the 4:3 proportion of the 64 by 48 source.
  edit("/pptx-inspic", {{"slide", 3}, {"wpx", 160}, {"hpx", 120}, {"ext", "png"}, {"data", png_base64()}});
  // With the slides called A, B and C, the copy goes right after its original: A, A', B, C. It
  // takes along the edits made to A so far.
  EXPECT_EQ(edit("/pptx-slideop", {{"op", "dup"}, {"i", 1}})["n"], 4);
  // Slide 2 is now the copy. Giving it a title of its own lets the PDF check tell it from the
  // original, which still says "Tiêu đề mới".
  edit("/settext", {{"slide", 2}, {"shape", 0}, {"text", "Bản sao"}});
  // The last slide goes to the front: C, A, A', B.
  EXPECT_EQ(edit("/pptx-slideop", {{"op", "move"}, {"i", 4}, {"j", 1}})["n"], 4);
  // Position 2 is the original A, which leaves C, A', B.
  EXPECT_EQ(edit("/pptx-slideop", {{"op", "del"}, {"i", 2}})["n"], 3);
  edit("/pptx-delshape", {{"slide", 1}, {"shape", shape_of(shapes, 1, "First point")}});

  // Slides now: the third (table and list, without its list, with the picture), the copy of the
  // first, the second with a table and a text box. The copy kept notes of its own.
  const json notes = json::parse(app.call("GET", "/pptx-notes").body_text())["notes"];
  // An ASSERT, because the lines below index three entries.
  ASSERT_EQ(notes.size(), 3u);
  // Notes are listed in slide order, so the third slide's notes come first after the move.
  EXPECT_NE(notes[0].get<std::string>().find("Third notes"), std::string::npos);
  EXPECT_NE(notes[1].get<std::string>().find("First notes"), std::string::npos);
  EXPECT_NE(notes[2].get<std::string>().find("Second notes"), std::string::npos);

  const Bytes deck = download(app);
  auto pkg = zaza::zip::Archive::open(deck);
  ASSERT_TRUE(pkg);
  TempDir tmp;
  std::string lint = "xmllint --noout";
  std::size_t xml_parts = 0;
  std::set<std::string> names;
  for (const auto& e : pkg->entries()) {
    names.insert(e.name);
    // Pictures and other binary parts are named in `names` but kept from xmllint, which would
    // reject them.
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    write(tmp.path / "parts" / e.name, *pkg->read(e));
    // The quotes keep the shell from reading the brackets of "[Content_Types].xml" as a pattern.
    // The paths are relative, hence the cd before the command runs.
    lint += " 'parts/" + e.name + "'";
    ++xml_parts;
  }
  // Makes sure that the check below had a real set of parts to look at.
  EXPECT_GT(xml_parts, 20u);
  // xmllint's messages are merged into the output and "ok" needs its exit code 0, so one malformed
  // part is enough to change the string.
  EXPECT_EQ(router_app::run("cd '" + tmp.path.string() + "' && " + lint + " 2>&1 && echo ok"), "ok\n");
  // The deleted first slide took its part and its notes along; nothing else went.
  EXPECT_EQ(names.count("ppt/slides/slide1.xml"), 0u);
  EXPECT_EQ(names.count("ppt/notesSlides/notesSlide1.xml"), 0u);
  // Part names do not follow slide positions: the copy was the fourth slide made and keeps number
  // 4, though it now stands second.
  EXPECT_EQ(names.count("ppt/slides/slide4.xml"), 1u);
  EXPECT_EQ(names.count("ppt/notesSlides/notesSlide4.xml"), 1u);
  EXPECT_EQ(names.count("ppt/media/image1.png"), 1u);

  write(tmp.path / "edited.pptx", deck);
  // A HOME inside the scratch directory gives LibreOffice a fresh profile, apart from the user's
  // own. The result is not checked here; a failed conversion shows below as too few pages.
  router_app::run("cd '" + tmp.path.string() + "' && HOME='" + tmp.path.string() +
                  "' timeout 600 soffice --headless --norestore --convert-to pdf edited.pptx >/dev/null 2>&1");
  const std::string text = router_app::run("pdftotext -layout '" + (tmp.path / "edited.pdf").string() + "' - 2>/dev/null");
  std::vector<std::string> pages;
  // pdftotext ends a page with a form feed. For "A\fB\f" the loop takes "A" (0 to 1), then "B" (2
  // to 3), and stops at 4, the text's length, without an empty last page. Text without a form feed
  // is taken to its end.
  for (std::size_t from = 0, ff; from < text.size(); from = ff + 1) {
    ff = std::min(text.find('\f', from), text.size());
    pages.push_back(text.substr(from, ff - from));
  }
  ASSERT_GE(pages.size(), 3u) << text;
  auto on = [&](std::size_t page, const std::string& what) { return pages[page].find(what) != std::string::npos; };
  // "Gamma" belongs to the table, which has to survive the removal of the list next to it.
  EXPECT_TRUE(on(0, "Table and list") && on(0, "Gamma")) << pages[0];
  EXPECT_FALSE(on(0, "First point")) << pages[0];
  EXPECT_TRUE(on(1, "Bản sao") && on(1, "Blue box") && on(1, "Round")) << pages[1];
  // This title was on the original, now deleted, and was overwritten on the copy.
  EXPECT_FALSE(on(1, "Tiêu đề mới")) << pages[1];
  EXPECT_TRUE(on(2, "Gradient and picture") && on(2, "Văn bản")) << pages[2];
  for (const std::string& p : pages) EXPECT_EQ(p.find("Shapes and colours"), std::string::npos);
  // The inserted picture is on the first page, next to nothing else of the kind.
  const std::string images = router_app::run("pdfimages -f 1 -l 1 -list '" + (tmp.path / "edited.pdf").string() + "' 2>/dev/null");
  // The listing gives the stored pixel size, 64 by 48, and not the 160 by 120 at which the picture
  // was placed.
  EXPECT_NE(images.find(" 64    48 "), std::string::npos) << images;
}

// states[k] is the downloaded package after k edits, so undo and redo can be held against it byte
// by byte: five edits give states 0 to 5.
TEST(PptxEditRoutes, UndoAndRedoRestoreThePackageExactly) {
  App app;
  ASSERT_EQ(app.upload("deck.pptx", fixture("lo-four-three.pptx")).status, 200);
  std::vector<Bytes> states = {download(app)};
  // A mix of shape, text, format and slide list changes, including a deleted slide whose parts
  // undo has to bring back.
  const std::vector<std::pair<std::string, json>> edits = {
      {"/pptx-addtext", {{"slide", 1}}},
      {"/settext", {{"slide", 1}, {"shape", 0}, {"text", "Một"}}},
      {"/pptx-slideop", {{"op", "dup"}, {"i", 2}}},
      {"/pptx-setfmt", {{"slide", 1}, {"shape", 0}, {"prop", "bold:1"}}},
      {"/pptx-slideop", {{"op", "del"}, {"i", 1}}},
  };
  for (const auto& [path, args] : edits) {
    post(app, path, args);
    states.push_back(download(app));
  }
  // The test reads k before lowering it: with six states the body runs for 4, 3, 2, 1, 0, and the
  // unsigned counter is not used after it passes zero.
  for (std::size_t k = states.size() - 1; k-- > 0;) {
    json r = post(app, "/pptx-undo", json::object());
    EXPECT_EQ(download(app), states[k]) << "undo to state " << k;
    EXPECT_EQ(r["n"].get<std::size_t>(), json::parse(app.call("GET", "/state").body_text())["pageCount"].get<std::size_t>());
  }
  // A refused undo must leave the redo side alone: the loop below still walks through all five
  // states.
  EXPECT_EQ(post(app, "/pptx-undo", json::object(), 500)["error"], "không còn thao tác để hoàn tác");
  for (std::size_t k = 1; k < states.size(); ++k) {
    post(app, "/pptx-redo", json::object());
    EXPECT_EQ(download(app), states[k]) << "redo to state " << k;
  }
  EXPECT_EQ(post(app, "/pptx-redo", json::object(), 500)["error"], "không còn thao tác để làm lại");

  // An edit after an undo drops what could have been redone.
  post(app, "/pptx-undo", json::object());
  post(app, "/pptx-addtext", {{"slide", 1}});
  // The undo just before had made one step available for redo, so this refusal shows that the new
  // edit cleared it.
  EXPECT_EQ(post(app, "/pptx-redo", json::object(), 500)["error"], "không còn thao tác để làm lại");

  // Sixteen packages are kept: of seventeen edits, sixteen undo.
  ASSERT_EQ(app.upload("deck.pptx", fixture("lo-four-three.pptx")).status, 200);
  // Seventeen edits less sixteen undos leave the first edit in place; the package as uploaded is
  // out of reach by then.
  Bytes after_first;
  for (int k = 0; k < 17; ++k) {
    post(app, "/pptx-addtext", {{"slide", 1}});
    if (k == 0) after_first = download(app);
  }
  for (int k = 0; k < 16; ++k) post(app, "/pptx-undo", json::object());
  EXPECT_EQ(post(app, "/pptx-undo", json::object(), 500)["error"], "không còn thao tác để hoàn tác");
  EXPECT_EQ(download(app), after_first);
}

TEST(PptxEditRoutes, LegacyPresentationsOpenAsTextPages) {
  App app;
  // Two slides: the first list holds one text for each, the second the further texts, one on the
  // first slide and none on the other.
  const Bytes file = ppt_files::powerpoint({ppt_files::chars("Tiêu đề một"), ppt_files::chars("Hai")},
                                           {{ppt_files::chars("Hộp chữ")}, {}});
  h::Resp r = app.upload("cũ.ppt", file);
  ASSERT_EQ(r.status, 200) << r.body_text();
  const json p = json::parse(r.body_text());
  EXPECT_EQ(p["format"], "ppt");
  EXPECT_EQ(p["name"], "cũ.ppt");
  EXPECT_EQ(p["editable"], false);
  EXPECT_EQ(p["tool"], "ppt [MS-PPT] legacy text view");
  EXPECT_EQ(p["pageCount"], 2);
  // These sizes are also the pixel sizes of the slide images, as checked below on slide 2.
  EXPECT_EQ(p["dims"], json::parse("[{\"w\":1280,\"h\":960},{\"w\":1280,\"h\":960}]"));
  EXPECT_EQ(p["shapes"], json::array());
  // What is not shown is said.
  EXPECT_NE(p["legacyNote"].get<std::string>().find("chỉ hiển thị chữ"), std::string::npos);
  // The whole payload is compared, version included: reading the state changes nothing.
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text()), p);

  // The document page route does not take the slides' images away.
  EXPECT_EQ(app.call("GET", "/page/1").status, 404);
  h::Resp img = app.call("GET", "/pptx-page", "slide=2");
  ASSERT_EQ(img.status, 200);
  auto decoded = zaza::raster::decode(img.body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 1280u);
  EXPECT_EQ(decoded->height, 960u);
  // The text is drawn: the page is not blank.
  bool ink = false;
  // Looks at the red value of each pixel, four bytes apart, and stops at the first dark one.
  for (std::size_t i = 0; i < decoded->rgba.size() && !ink; i += 4) ink = decoded->rgba[i] < 128;
  EXPECT_TRUE(ink);
  EXPECT_EQ(app.call("GET", "/pptx-page", "slide=3").body_text(), "bad slide");
  // New fonts drop the drawn pages; the slides are drawn again when asked for.
  ASSERT_EQ(app.call("POST", "/upload-fonts", "", "[5]").status, 200);
  h::Resp again = app.call("GET", "/pptx-page", "slide=2");
  ASSERT_EQ(again.status, 200) << again.body_text();
  // Equal bytes also show that drawing the same slide twice gives the same PNG.
  EXPECT_EQ(again.body, img.body);
  EXPECT_EQ(app.call("GET", "/pptx-notes").body_text(), "{\"notes\":[]}");
  EXPECT_EQ(app.call("POST", "/pptx-addtext", "slide=1").status, 409);
  // A legacy file is handed back as it was uploaded, not converted.
  EXPECT_EQ(download(app), file);

  // Three loose bytes, and a compound file built around a single record: both have to end in the
  // same message.
  for (const Bytes& bad : {Bytes{1, 2, 3}, ppt_files::compound(ppt_files::rec(1006, {}, 0xF))}) {
    h::Resp refused = app.upload("bad.ppt", bad);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(json::parse(refused.body_text())["error"], "không đọc được .ppt (gói hỏng hoặc được bảo vệ)");
  }
  // The refused uploads did not replace the open file.
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["name"], "cũ.ppt");

  // Its PDF export holds the pages the window shows, their text searchable.
  h::Resp pdf = app.call("POST", "/pdf", "", router_app::multipart("cũ.ppt", file), "multipart/form-data; boundary=XyZ");
  ASSERT_EQ(pdf.status, 200) << pdf.body_text();
  EXPECT_EQ(pdf.content_type, "application/pdf");
  const TempDir tmp;
  const fs::path file_pdf = tmp.path / "cu.pdf";
  std::ofstream(file_pdf, std::ios::binary).write(reinterpret_cast<const char*>(pdf.body.data()),
                                                  static_cast<std::streamsize>(pdf.body.size()));
  // qpdf's exit code is not 0 for warnings either, so "ok" means that it found nothing to report.
  EXPECT_EQ(router_app::run("qpdf --check '" + file_pdf.string() + "' >/dev/null 2>&1 && echo ok"), "ok\n");
  EXPECT_NE(router_app::run("pdfinfo '" + file_pdf.string() + "'").find("Pages:           2"), std::string::npos);
  const std::string text = router_app::run("pdftotext '" + file_pdf.string() + "' -");
  // The words come from both slides and from the extra text box.
  for (const char* words : {"Tiêu đề một", "Hộp chữ", "Hai"}) EXPECT_NE(text.find(words), std::string::npos) << text;
}

}  // namespace router_pptx_edit_routes_test
