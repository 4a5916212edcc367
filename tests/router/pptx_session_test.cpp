// The presentation session through the router, in-process: opening LibreOffice-made decks, the
// payload, slide images, notes, "/state", "/download", the deck PDF and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "deck_pack.hpp"
#include "httpd/router.hpp"
#include "output/raster.hpp"
#include "pptx/deck.hpp"
#include "pptx/slide_page.hpp"
#include "router_app.hpp"
#include "zaza/raster/codec.hpp"

namespace router_pptx_session_test {

namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using nlohmann::json;
using router_app::App;
using router_app::read_pdf;

namespace {

Bytes fixture(const std::string& name) { return router_app::read_file(std::string(ZAZA_FIXTURES) + "/pptx/" + name); }

// The body is written with the boundary "XyZ", which the caller has to repeat in the content type.
std::string pdf_upload(const std::string& name, const Bytes& file) { return router_app::multipart(name, file); }

}  // namespace

// Follows one deck through the read routes and ends with a download, to show that none of them
// altered the package.
TEST(PptxSession, OpenGivesThePayloadAndSlideImages) {
  App app;
  const Bytes deck = fixture("lo-four-three.pptx");
  h::Resp r = app.upload("Bài giảng.pptx", deck);
  ASSERT_EQ(r.status, 200) << r.body_text();
  EXPECT_EQ(r.content_type, h::kJsonType);
  json p = json::parse(r.body_text());
  EXPECT_EQ(p["format"], "pptx");
  EXPECT_EQ(p["name"], "Bài giảng.pptx");
  EXPECT_EQ(p["editable"], true);
  EXPECT_EQ(p["lazySlides"], true);
  EXPECT_EQ(p["pageCount"], 3);
  // At 300 layout pixels per inch this is a slide of 10 by 7.5 inches.
  EXPECT_EQ(p["dims"][0], json::parse("{\"w\":3000,\"h\":2250}"));
  EXPECT_EQ(p["shapes"].size(), 3u);
  EXPECT_EQ(p["shapes"][0]["page"], 1);
  bool blue = false;
  // |= keeps a match found earlier; a plain assignment would leave the answer of the last shape.
  for (const auto& s : p["shapes"][0]["shapes"]) blue |= s["t"] == "Blue box";
  EXPECT_TRUE(blue) << p["shapes"][0].dump();
  // Kept to show that "/state" does not count as a change.
  const auto v = p["v"].get<int>();

  // "/state" answers the same payload without a new version.
  h::Resp st = app.call("GET", "/state");
  ASSERT_EQ(st.status, 200);
  EXPECT_EQ(json::parse(st.body_text())["v"], v);
  EXPECT_EQ(json::parse(st.body_text())["pageCount"], 3);

  // A number with a plus sign is accepted, and the extra "v" does not get in the way.
  h::Resp img = app.call("GET", "/pptx-page", "slide=+2&v=9");
  ASSERT_EQ(img.status, 200) << img.body_text();
  EXPECT_EQ(img.content_type, "image/png");
  auto decoded = zaza::raster::decode(img.body);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3000u);
  EXPECT_EQ(decoded->height, 2250u);
  // The route paints with the engine's slide drawing, which engine.wasm shares: same pixels.
  {
    auto parsed = dadedi_zod::pptx::parse_deck(deck);
    ASSERT_TRUE(parsed);
    // The engine counts slides from 0, so index 1 is the slide asked for above as 2.
    auto fills = dadedi_zod::pptx::slide_fills(*parsed, 1);
    ASSERT_TRUE(fills);
    auto px = dadedi_zod::rasterize(*fills, 3000, 2250);
    ASSERT_TRUE(px);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would try to print both buffers on a mismatch,
    // and each has 3000 x 2250 x 4 = 27,000,000 values.
    EXPECT_TRUE(decoded->rgba == *px) << "the slide image differs from the engine's slide drawing";
  }

  // Zero, a negative number, letters, one past the deck's three slides, a missing parameter and an
  // empty one: all get the same answer.
  for (std::string q : {"slide=0", "slide=-1", "slide=abc", "slide=4", "", "slide="}) {
    h::Resp bad = app.call("GET", "/pptx-page", q);
    EXPECT_EQ(bad.status, 400) << q;
    EXPECT_EQ(bad.body_text(), "bad slide") << q;
  }

  h::Resp notes = app.call("GET", "/pptx-notes");
  ASSERT_EQ(notes.status, 200);
  json n = json::parse(notes.body_text());
  ASSERT_EQ(n["notes"].size(), 3u);
  EXPECT_NE(n["notes"][2].get<std::string>().find("Third notes"), std::string::npos);

  h::Resp dl = app.call("GET", "/download");
  ASSERT_EQ(dl.status, 200);
  // Byte for byte the uploaded file: opening it, drawing a slide and reading the notes did not
  // repack it.
  EXPECT_EQ(dl.body, deck);
}

// Covers both kinds of refusal: a read with nothing open, and an upload that fails while another
// deck is open.
TEST(PptxSession, RefusalsLeaveTheSessionAsItWas) {
  App app;
  // Before any deck: the read routes say so.
  EXPECT_EQ(app.call("GET", "/pptx-page", "slide=1").status, 409);
  EXPECT_EQ(app.call("GET", "/pptx-notes").body_text(), "no pptx");

  ASSERT_EQ(app.upload("a.pptx", fixture("lo-wide.pptx")).status, 200);
  // A readable zip, but with no presentation part in it, so the refusal comes from the content and
  // not from the container.
  Bytes broken = deck_pack::zip({{"ppt/other.xml", "<x/>"}, {"[Content_Types].xml", "<Types/>"}});
  h::Resp r = app.upload("broken.pptx", broken);
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(json::parse(r.body_text())["error"], "không đọc được bản trình bày (gói hỏng hoặc .ppt cũ chưa hỗ trợ)");
  // The first deck is still open.
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["name"], "a.pptx");
  // The old deck still draws its last slide, so more than its name survived.
  EXPECT_EQ(app.call("GET", "/pptx-page", "slide=3").status, 200);
}

// Zero slides is a valid state that the session must be able to enter, leave and return to.
TEST(PptxSession, ADeckWithoutSlidesOpensAndTakesItsFirstSlide) {
  App app;
  deck_pack::Deck empty;
  empty.parts["[Content_Types].xml"] = "<Types></Types>";
  // The size is in units of 914,400 per inch: 12192000 by 6858000 is about 13.33 by 7.5 inches, a
  // 16:9 slide.
  h::Resp r = app.upload("mẫu.pptx", empty.bytes("<p:sldSz cx=\"12192000\" cy=\"6858000\"/>", false));
  ASSERT_EQ(r.status, 200) << r.body_text();
  json p = json::parse(r.body_text());
  EXPECT_EQ(p["pageCount"], 0);
  EXPECT_EQ(p["shapes"], json::array());
  // With no slides, even number 1 is out of range.
  EXPECT_EQ(app.call("GET", "/pptx-page", "slide=1").status, 400);
  EXPECT_EQ(app.call("GET", "/pptx-notes").body_text(), "{\"notes\":[]}");

  // There is no slide to name yet, so both positions are 0.
  h::Resp added = app.call("POST", "/pptx-slideop", "", R"({"op":"new","i":0,"j":0})");
  ASSERT_EQ(added.status, 200) << added.body_text();
  EXPECT_EQ(json::parse(added.body_text())["n"], 1);
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["pageCount"], 1);
  EXPECT_EQ(app.call("GET", "/pptx-page", "slide=1").status, 200);
  // Undo takes the deck back to none.
  ASSERT_EQ(app.call("POST", "/pptx-undo").status, 200);
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["pageCount"], 0);
}

// Nothing is opened first: "/pdf" works on the file sent with the request.
TEST(PptxSession, PdfOfAnUploadedDeck) {
  App app;
  h::Resp r = app.call("POST", "/pdf", "", pdf_upload("deck.pptx", fixture("lo-wide.pptx")),
                       "multipart/form-data; boundary=XyZ");
  ASSERT_EQ(r.status, 200) << r.body_text();
  EXPECT_EQ(r.content_type, "application/pdf");
  const std::string pdf(r.body.begin(), r.body.end());
  EXPECT_EQ(pdf.substr(0, 5), "%PDF-");
  std::size_t pages = 0;
  // Counts page objects in the raw PDF. "/Type /Page" is also the start of "/Type /Pages", the
  // page tree's node, so a match is compared over 12 characters and skipped if the "s" follows.
  // The step of 11 is the length of the searched text.
  for (std::size_t at = 0; (at = pdf.find("/Type /Page", at)) != std::string::npos; at += 11) {
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  }
  EXPECT_EQ(pages, 3u);
  const auto [qpdf, text] = read_pdf(r.body);
  EXPECT_EQ(qpdf, "ok\n");
  // Single words, so that a line break within a phrase cannot hide a match.
  for (const char* word : {"Shapes", "Blue", "Gradient", "Merged", "Gamma", "Second"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
  // The same route with bytes that are no package; the message is shorter than the one given when
  // such a file is opened.
  r = app.call("POST", "/pdf", "", pdf_upload("deck.pptx", Bytes{1, 2, 3}), "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(json::parse(r.body_text())["error"], "không đọc được bản trình bày");
}

// A new presentation's title slide: its two empty placeholders are in the shape list and take
// what is typed, in the placeholder's own size; the saved package holds the text.
TEST(PptxSession, TheBlankDecksPlaceholdersTakeText) {
  App app;
  h::Resp r = app.call("GET", "/new-blank", "fmt=pptx");
  ASSERT_EQ(r.status, 200) << r.body_text();
  json p = json::parse(r.body_text());
  ASSERT_EQ(p["shapes"].size(), 1u);
  const json shapes = p["shapes"][0]["shapes"];
  ASSERT_EQ(shapes.size(), 2u) << shapes.dump();
  // Both placeholders are listed although they are empty; without that, the page would have no
  // index to send to "/settext". 1000 layout pixels are a little over 3.3 inches.
  for (const json& s : shapes) {
    EXPECT_EQ(s["t"], "");
    EXPECT_EQ(s["al"], "c");
    EXPECT_GT(s["w"].get<double>(), 1000);
  }
  // The title comes first in the list and stands above the subtitle, so shape 0 below is the
  // title.
  EXPECT_LT(shapes[0]["y"].get<double>(), shapes[1]["y"].get<double>());

  h::Resp set = app.call("POST", "/settext", "", R"({"slide":1,"shape":0,"text":"Tiêu đề bài giảng"})");
  ASSERT_EQ(set.status, 200) << set.body_text();
  const json after = json::parse(set.body_text())["shapes"][0]["shapes"];
  // Still two shapes: the text went into the placeholder and did not add a box.
  ASSERT_EQ(after.size(), 2u) << after.dump();
  EXPECT_EQ(after[0]["t"], "Tiêu đề bài giảng");
  // 44 pt at 300 layout pixels per inch.
  EXPECT_NEAR(after[0]["sz"].get<double>(), 44.0 * 300 / 72, 0.5);
  // Typing in one placeholder leaves the other empty.
  EXPECT_EQ(after[1]["t"], "");
  set = app.call("POST", "/settext", "", R"({"slide":1,"shape":1,"text":"Phụ đề"})");
  ASSERT_EQ(set.status, 200) << set.body_text();
  EXPECT_EQ(json::parse(set.body_text())["shapes"][0]["shapes"][1]["t"], "Phụ đề");

  // Opened again from the saved package, the texts are where they were typed.
  const std::string saved(app.call("GET", "/download").body_text());
  // Goes through a full save and open, so the texts must be in the package itself and not just in
  // the session.
  h::Resp again = app.upload("lại.pptx", Bytes(saved.begin(), saved.end()));
  ASSERT_EQ(again.status, 200) << again.body_text();
  const json reopened = json::parse(again.body_text())["shapes"][0]["shapes"];
  ASSERT_EQ(reopened.size(), 2u);
  // The order is unchanged too: index 0 is still the title.
  EXPECT_EQ(reopened[0]["t"], "Tiêu đề bài giảng");
  EXPECT_EQ(reopened[1]["t"], "Phụ đề");
}

}  // namespace router_pptx_session_test
