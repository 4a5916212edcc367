// The presentation edit routes with missing, wrong-typed and absurd arguments: every refusal
// answers its text and leaves the package, the version and the undo stack as they were.
#include <gtest/gtest.h>

#include "deck_pack.hpp"
#include "httpd/router.hpp"
#include "router_app.hpp"
#include "zaza/zip/zip.hpp"

namespace router_pptx_edit_routes_hostile_test {

namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using nlohmann::json;
using router_app::App;

namespace {

Bytes small_deck() {
  deck_pack::Deck d;
  d.parts["[Content_Types].xml"] =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  d.add("slide1.xml", deck_pack::slide(deck_pack::text_shape("One")));
  d.add("slide2.xml", deck_pack::slide(deck_pack::text_shape("Two")));
  return d.bytes();
}

struct Refusal {
  std::string path;
  std::string query;  // sent as the query string with an empty body, as the desktop client does
  std::string body;   // sent as the body when not empty
  int status;
  std::string error;
};

}  // namespace

TEST(PptxEditRoutesHostile, RefusalsChangeNothing) {
  App app;
  // Without a presentation every edit route answers 409, whatever its arguments.
  for (const char* path : {"/settext", "/pptx-addtext", "/pptx-undo", "/pptx-slideop", "/pptx-nothing"}) {
    h::Resp r = app.call("POST", path, "slide=1&shape=0");
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.body_text(), "{\"error\":\"no pptx loaded\"}") << path;
  }
  ASSERT_EQ(app.upload("d.pptx", small_deck()).status, 200);
  const Bytes before = app.call("GET", "/download").body;
  const json state = json::parse(app.call("GET", "/state").body_text());

  const std::string big_text = "{\"slide\":1,\"shape\":0,\"text\":\"" + std::string(10u << 20, 'x') + "\"}";
  const std::vector<Refusal> cases = {
      {"/settext", "shape=0&text=a", "", 400, "need {slide,shape,text}"},
      {"/settext", "slide=-1&shape=0", "", 400, "need {slide,shape,text}"},
      {"/settext", "slide=1.5&shape=0", "", 400, "need {slide,shape,text}"},
      {"/settext", "", "{\"slide\":\"1\",\"shape\":0}", 400, "need {slide,shape,text}"},
      {"/settext", "", "not json", 400, "need {slide,shape,text}"},
      {"/settext", "", big_text, 400, "need {slide,shape,text}"},
      {"/settext", "slide=1000000000&shape=0", "", 400, "slide index 1000000000 out of range 1..=2"},
      {"/settext", "slide=18446744073709551615&shape=0", "", 400, "need {slide,shape,text}"},
      {"/settext", "slide=1&shape=1", "", 400, "no text shape 1 on slide 1"},
      {"/pptx-addtext", "slide=0", "", 400, "slide index 0 out of range 1..=2"},
      {"/pptx-addtext", "slide=abc", "", 400, "need {slide}"},
      {"/pptx-delshape", "slide=1", "", 400, "need {slide,shape}"},
      {"/pptx-delshape", "slide=2&shape=5", "", 400, "no shape 5"},
      {"/pptx-shapexfrm", "slide=1", "", 400, "need {slide,shape,x,y,w,h}"},
      {"/pptx-shapexfrm", "slide=1&shape=0&x=1000000000000000000", "", 400, "need {slide,shape,x,y,w,h}"},
      {"/pptx-shapexfrm", "slide=1&shape=9&x=1", "", 400, "no text shape 9"},
      {"/pptx-setfmt", "shape=0&prop=bold:1", "", 400, "need {slide,shape,prop}"},
      {"/pptx-setfmt", "slide=1&shape=0&prop=color:12345Z", "", 400, "bad colour 12345Z"},
      {"/pptx-setfmt", "", "{\"slide\":1,\"shape\":0,\"prop\":\"color:00FF00\\\"/><x a=\\\"\"}", 400,
       "bad colour 00FF00\"/><x a=\""},
      {"/pptx-instable", "rows=3", "", 400, "need {slide}"},
      {"/pptx-instable", "slide=3", "", 400, "slide index 3 out of range 1..=2"},
      {"/pptx-inspic", "slide=1&data=%%%", "", 400, "bad base64 image"},
      {"/pptx-inspic", "slide=1&wpx=1000000000000", "", 400, "need {slide}"},
      {"/pptx-inspic", "slide=1&ext=png%22%2F%3E", "", 400, "bad picture extension"},
      {"/pptx-slideop", "op=copy&i=1", "", 400, "need {op,i}"},
      {"/pptx-slideop", "op=del", "", 400, "need {op,i}"},
      {"/pptx-slideop", "op=move&i=1&j=3", "", 400, "move target out of range"},
      {"/pptx-slideop", "op=dup&i=1000000000", "", 400, "slide index 1000000000 out of range 1..=2"},
      {"/pptx-undo", "", "", 500, "không còn thao tác để hoàn tác"},
      {"/pptx-redo", "", "", 500, "không còn thao tác để làm lại"},
  };
  for (const Refusal& c : cases) {
    h::Resp r = c.body.empty() ? app.call("POST", c.path, c.query) : app.call("POST", c.path, "", c.body);
    EXPECT_EQ(r.status, c.status) << c.path << "?" << c.query << c.body.substr(0, 80);
    EXPECT_EQ(json::parse(r.body_text())["error"], c.error) << c.path << "?" << c.query << c.body.substr(0, 80);
  }
  EXPECT_EQ(app.call("POST", "/pptx-nothing", "slide=1").status, 404);
  EXPECT_EQ(app.call("GET", "/download").body, before);
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text()), state);
  // Nothing reached the undo stack.
  EXPECT_EQ(app.call("POST", "/pptx-undo").status, 500);
}

TEST(PptxEditRoutesHostile, ArgumentForms) {
  App app;
  ASSERT_EQ(app.upload("d.pptx", small_deck()).status, 200);
  // The desktop client sends members as a query string and no body.
  h::Resp r = app.call("POST", "/pptx-addtext", "slide=2");
  ASSERT_EQ(r.status, 200) << r.body_text();
  json p = json::parse(r.body_text());
  EXPECT_EQ(p["slide"], 2);
  EXPECT_EQ(p["shapes"][1]["shapes"].size(), 2u);
  // Line breaks become spaces; the text "2024" stays text.
  r = app.call("POST", "/settext", "", "{\"slide\":1,\"shape\":0,\"text\":\"a\\r\\nb\"}");
  EXPECT_EQ(json::parse(r.body_text())["shapes"][0]["shapes"][0]["t"], "a  b");
  r = app.call("POST", "/settext", "slide=2&shape=0&text=2024");
  EXPECT_EQ(json::parse(r.body_text())["shapes"][1]["shapes"][0]["t"], "2024");
  // A fractional coordinate counts as 0, a negative one stands; zero sizes become one pixel.
  r = app.call("POST", "/pptx-shapexfrm", "", "{\"slide\":1,\"shape\":0,\"x\":10.5,\"y\":-20,\"w\":0,\"h\":30}");
  ASSERT_EQ(r.status, 200) << r.body_text();
  const Bytes deck = app.call("GET", "/download").body;
  auto pkg = zaza::zip::Archive::open(deck);
  ASSERT_TRUE(pkg);
  const auto slide = pkg->read("ppt/slides/slide1.xml");
  EXPECT_NE(std::string(slide->begin(), slide->end())
                .find("<a:xfrm><a:off x=\"0\" y=\"-190500\"/><a:ext cx=\"9525\" cy=\"285750\"/></a:xfrm>"),
            std::string::npos);
  // Rows 0 gives one row, no rows two.
  r = app.call("POST", "/pptx-instable", "slide=1&rows=0");
  EXPECT_EQ(r.status, 200);
  r = app.call("POST", "/pptx-slideop", "op=new&i=2");
  EXPECT_EQ(json::parse(r.body_text())["n"], 3);
  // A picture with no data is an empty picture: stored, and the deck still reads.
  r = app.call("POST", "/pptx-inspic", "slide=1");
  EXPECT_EQ(r.status, 200) << r.body_text();
}

}  // namespace router_pptx_edit_routes_hostile_test
