// "/docx-bake", "/docx-insert-table", "/docx-insert-image" and "/docx-merge" through the router,
// in-process: member checks, the fixed order of the changes, the session replaced on success and
// untouched on every refusal and failure, hostile members included.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "docx/package.hpp"
#include "router_app.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/raster/codec.hpp"

namespace router_docx_bake_test {

namespace h = zaza_vezuzo::httpd;
namespace fs = std::filesystem;
using h::Bytes;
using nlohmann::json;
using router_app::read_file;

namespace {

// Read once, before the tests run, and never written again, so each session below starts from the
// same bytes. The tests count on its text: six paragraphs numbered 0 to 5, with "Chào bạn" at 0
// and "Cuối" at 5.
const Bytes kDoc = read_file(fs::path(ZAZA_FIXTURES) / "edit" / "para_and_table.docx");

// A session that already holds the fixture. It hides the base class's name inside this namespace,
// so tests that need a session without a document write router_app::App in full.
struct App : router_app::App {
  // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function and
  // cannot be used in a constructor. A failed upload is recorded and the test goes on.
  App() { EXPECT_EQ(upload("a.docx", kDoc).status, 200); }
  h::Resp post(std::string_view path, const std::string& body) { return call("POST", path, "", body, "application/json"); }
  // Returns its own string because the response is a temporary that ends with this statement;
  // callers keep the result and compare it after later requests.
  std::string state() { return std::string(call("GET", "/state").body_text()); }
  Bytes bytes() { return call("GET", "/doc-bytes").body; }
  // Reads from the document as the session would hand it out now. A part that does not exist gives
  // "", so a search for wanted text fails as a plain mismatch, and a check that some text is
  // absent also holds when the whole part is gone.
  std::string part(const std::string& name) { return dadedi_zod::docx::zip_entry(bytes(), name).value_or(""); }
};

std::string body(const h::Resp& r) { return std::string(r.body_text()); }

}  // namespace

// Two kinds of failure are kept apart. A request whose members do not pass the checks gets 400
// with one fixed text; a request that passes them but fails in an editor gets 500 with "bake: "
// and that editor's message. Both must leave the session alone.
TEST(DocxBake, MemberChecks) {
  struct Case {
    const char* what;
    std::string request;
    int status;
    std::string error;  // the whole answer for refusals; a piece of the error for failures
  };
  // The same text answers each refusal in the table, also when the member at fault is a watermark
  // or a protection kind, so it is compared whole.
  const std::string need = R"({"error":"need {ops, sect|hf}"})";
  // Built to tell a limit on characters from one on bytes: 20 one-byte letters and 40 two-byte
  // ones are exactly at the cap of 60 characters, yet would be far over it if bytes were counted.
  std::string sixty = std::string(20, 'a');
  for (int i = 0; i < 40; ++i) sixty += "ơ";  // 60 characters, 100 bytes
  // Neighbouring rows mark the edges. "header:text:left:" is 17 bytes, so 401 - 17 more make an hf
  // of 401, one over its cap. A malformed sect refuses the whole request even beside a valid hf,
  // while a malformed shapefmt or theme counts as absent and the sect beside it still goes
  // through. An empty sect or picmedia asks for nothing, but an empty watermark is a change of its
  // own: it removes the mark.
  const std::vector<Case> cases = {
      {"only ops", R"({"ops":[]})", 400, need},
      {"ops not a list", R"({"ops":{},"edits":true})", 400, need},
      {"edits alone", R"({"ops":[],"edits":true})", 200, ""},
      {"edits as text", R"({"ops":[],"edits":"true"})", 200, ""},
      {"hf with a text", R"({"ops":[],"hf":"header:text:Tiêu đề"})", 200, ""},
      {"hf one field", R"({"ops":[],"hf":"header"})", 400, need},
      {"hf unknown part", R"({"ops":[],"hf":"side:text"})", 400, need},
      {"hf of 401 bytes", R"({"ops":[],"hf":"header:text:left:)" + std::string(401 - 17, 'x') + "\"}", 400, need},
      {"hf with a line feed", R"({"ops":[],"hf":"header:text:left:a\nb"})", 400, need},
      {"sect with a dotted value", R"({"ops":[],"sect":"cols=2;gap=1.5"})", 200, ""},
      {"sect with a trailing item", R"({"ops":[],"sect":"cols=2;"})", 400, need},
      {"sect with a capital key", R"({"ops":[],"sect":"Cols=2"})", 400, need},
      {"invalid sect spoils a valid hf", R"({"ops":[],"hf":"footer","sect":"x"})", 400, need},
      {"empty sect is no sect", R"({"ops":[],"sect":"","edits":true})", 200, ""},
      {"watermark empty removes", R"({"ops":[],"watermark":""})", 200, ""},
      {"watermark of 61 characters", R"({"ops":[],"watermark":")" + std::string(61, 'a') + "\"}", 400, need},
      {"watermark of 60 characters", R"({"ops":[],"watermark":")" + sixty + "\"}", 200, ""},
      {"protect lower case", R"({"ops":[],"protect":"readonly"})", 400, need},
      {"protect", R"({"ops":[],"protect":"comments"})", 200, ""},
      {"evenodd other", R"({"ops":[],"evenodd":"yes"})", 400, need},
      {"personal false", R"({"ops":[],"personal":false})", 400, need},
      {"personal", R"({"ops":[],"personal":true})", 200, ""},
      // The object editors' members: each alone is a change, and their failures are their editors'.
      {"theme colours alone", R"({"ops":[],"theme":"xanhlam:colors"})", 200, ""},
      {"unknown theme", R"({"ops":[],"theme":"office:colors"})", 500, "bake: unknown theme office"},
      {"another word after the colon is part of the id", R"({"ops":[],"theme":"xanhlam:colours"})", 500, "bake: unknown theme xanhlam:colours"},
      {"shapefmt of a missing shape", R"({"ops":[],"shapefmt":"+3|fill=FF0000"})", 500, "bake: shape not found"},
      {"style that is no JSON", R"({"ops":[],"style":"x"})", 500, "bake: bad style spec: "},
      {"a failing later editor fails the request", R"({"ops":[],"sect":"cols=2","style":"{\"id\":\"--\"}"})", 500, "bake: style id required"},
      {"table", R"({"ops":[],"table":"{\"op\":\"merge\",\"c1\":1}"})", 200, ""},
      {"table over its cap", R"({"ops":[],"table":"{\"op\":\"merge\",\"kind\":\")" + std::string(400, 'x') + R"(\"}"})", 400, need},
      {"shape", R"({"ops":[],"shape":"{\"kind\":\"star\",\"para\":1}"})", 200, ""},
      {"picture of a paragraph without one", R"({"ops":[],"picmedia":"{\"para\":0,\"op\":\"change\"}","picdata":"AAAA"})", 500,
       "bake: picture not found in the paragraph"},
      {"empty picmedia asks nothing", R"({"ops":[],"picmedia":"","picdata":"AAAA"})", 400, need},
      {"a badly formed shapefmt is no member", R"({"ops":[],"sect":"cols=2","shapefmt":"-3|x"})", 200, ""},
      {"a theme with a space is no member", R"({"ops":[],"sect":"cols=2","theme":"office colors"})", 200, ""},
      // Editor failures name the step's message.
      {"hf text with a control character", R"({"ops":[],"hf":"header:text:left:a\u0001"})", 500,
       "bake: header/footer text holds characters XML cannot carry"},
      {"watermark with a control character", R"({"ops":[],"watermark":"a\u0007"})", 500,
       "bake: watermark text holds characters XML cannot carry"},
      {"ops that cannot be saved", R"({"ops":[["ins",0,0,"x"],["insrow",0,0,""]],"edits":true})", 500,
       "bake: table ops must precede text ops in the save sequence"},
  };
  // One session for all cases; a case that changed it gets a fresh one for the next.
  auto app_ptr = std::make_unique<App>();
  for (const Case& c : cases) {
    // Bound anew in each round, since a successful case replaces the object behind app_ptr at its
    // end and a reference kept from an earlier round would dangle.
    App& app = *app_ptr;
    const std::string before = app.state();
    const Bytes before_bytes = app.bytes();
    const h::Resp r = app.post("/docx-bake", c.request);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << body(r);
    if (c.status == 400) {
      EXPECT_EQ(body(r), c.error) << c.what;
    }
    // Only a piece is compared here, because some messages go on with detail after the part given
    // in the table, as "bake: bad style spec: " does.
    if (c.status == 500) {
      EXPECT_NE(body(r).find(c.error), std::string::npos) << c.what << ": " << body(r);
    }
    // Both views are compared: the state the client sees and the bytes a download would give. A
    // change that reached only one of them would show.
    if (c.status != 200) {
      EXPECT_EQ(app.state(), before) << c.what;
      EXPECT_EQ(app.bytes(), before_bytes) << c.what;
    } else {
      const json j = json::parse(body(r));
      EXPECT_EQ(j["ok"], true) << c.what;
      // The pending ops are empty after a bake because their effect is now part of the base
      // document; sending them again would apply them twice.
      EXPECT_EQ(j["ops"], json::array()) << c.what;
      EXPECT_EQ(j["format"], "docx");
      EXPECT_TRUE(j.contains("replayMatch") && j.contains("geom") && j.contains("dims") && j.contains("baseText")) << c.what;
      app_ptr = std::make_unique<App>();
    }
  }
  // Without a document.
  router_app::App empty;
  // The request is one that succeeds when a document is open, so the answer can only come from the
  // empty session.
  EXPECT_EQ(body(empty.call("POST", "/docx-bake", "", R"({"ops":[],"edits":true})", "application/json")), R"({"error":"no docx loaded"})");
}

TEST(DocxBake, ChangesInOrderAndTheSessionReplaced) {
  App app;
  const json before = json::parse(app.state());
  // Each member leaves its own trace in a different place of the package, and the checks below
  // look for them one by one: page setup and references in the main part, protection and even/odd
  // pages in the settings, the author in the core properties.
  const h::Resp r = app.post("/docx-bake", R"({"ops":[["ins",0,0,"Zaza "]],"sect":"orient=landscape;cols=2","hf":"footer:pagenum-of",)"
                                           R"("personal":true,"protect":"readOnly","evenodd":"on","watermark":"MẬT"})");
  ASSERT_EQ(r.status, 200) << body(r);
  const json j = json::parse(body(r));
  EXPECT_EQ(j["baseText"][0], "Zaza Chào bạn");
  // With no ops pending, the current text and the base text must agree.
  EXPECT_EQ(j["curText"], j["baseText"]);
  // The version number has to grow, since the document behind it was replaced.
  EXPECT_GT(j["v"].get<int>(), before["v"].get<int>());
  EXPECT_GT(j["dims"][0]["w"].get<int>(), j["dims"][0]["h"].get<int>());
  const std::string doc = app.part("word/document.xml");
  EXPECT_NE(doc.find("<w:cols w:num=\"2\""), std::string::npos);
  EXPECT_NE(doc.find("<w:footerReference w:type=\"default\""), std::string::npos);
  // The request asks only for a footer; the header comes from the watermark, whose text is found
  // in header1.xml below.
  EXPECT_NE(doc.find("<w:headerReference w:type=\"default\""), std::string::npos);
  EXPECT_NE(app.part("word/settings.xml").find("<w:documentProtection w:edit=\"readOnly\" w:enforcement=\"1\"/>"), std::string::npos);
  EXPECT_NE(app.part("word/settings.xml").find("<w:evenAndOddHeaders/>"), std::string::npos);
  // Removing personal data empties the creator element but leaves it in place.
  EXPECT_NE(app.part("docProps/core.xml").find("<dc:creator></dc:creator>"), std::string::npos);
  EXPECT_NE(app.part("word/footer1.xml").find("Trang "), std::string::npos);
  EXPECT_NE(app.part("word/header1.xml").find("string=\"MẬT\""), std::string::npos);
  EXPECT_EQ(json::parse(app.state())["ops"], json::array());

  // Query form, as the desktop client sends it.
  const h::Resp q = app.call("POST", "/docx-bake", "ops=%5B%5D&watermark=", "", "");
  EXPECT_EQ(q.status, 200) << body(q);
  // This request worked on the result of the first one, so the mark to remove was there. The check
  // holds whether the header stays without its mark or the part is dropped.
  EXPECT_EQ(app.part("word/header1.xml").find("PowerPlusWaterMarkObject"), std::string::npos);
}

TEST(DocxBake, InfoFollowsTheBakedDocument) {
  App app;
  // Asks the route anew on each call, so that every comparison sees the document as the latest
  // bake left it.
  auto info = [&] {
    const h::Resp r = app.call("GET", "/docx-info");
    EXPECT_EQ(r.status, 200) << body(r);
    return json::parse(body(r));
  };
  const json before = info();
  EXPECT_TRUE(before["protect"].is_null());
  EXPECT_EQ(before["evenodd"], false);
  // Twips chosen to land on whole page pixels (1440 twips = 300 px).
  ASSERT_EQ(app.post("/docx-bake", R"({"ops":[],"sect":"w=12240;h=15840;top=720;left=1440;right=2160;bottom=960",)"
                                   R"("protect":"trackedChanges","evenodd":"on"})").status, 200);
  // Twips divide by 4.8: w 12240 gives 2550, h 15840 gives 3300, top 720 gives 150, right 2160
  // gives 450 and bottom 960 gives 200. The whole object is compared, so an extra or missing
  // member fails too.
  EXPECT_EQ(info(), json::parse(R"({"protect":"trackedChanges","evenodd":true,)"
                                R"("page":{"w":2550,"h":3300,"ml":300,"mt":150,"mr":450,"mb":200},"pgborder":false})"));
  ASSERT_EQ(app.post("/docx-bake", R"({"ops":[],"protect":"none","evenodd":"off","sect":"orient=landscape;pgborder=box"})").status, 200);
  const json after = info();
  EXPECT_TRUE(after["protect"].is_null());
  EXPECT_EQ(after["evenodd"], false);
  // Landscape swaps the 2550 × 3300 page set by the bake before; the request itself names no
  // sizes.
  EXPECT_EQ(after["page"]["w"], 3300);
  EXPECT_EQ(after["page"]["h"], 2550);
  EXPECT_EQ(after["pgborder"], true);
  ASSERT_EQ(app.post("/docx-bake", R"({"ops":[],"sect":"pgborder=none"})").status, 200);
  EXPECT_EQ(info()["pgborder"], false);
}

TEST(DocxBake, InsertTable) {
  App app;
  // Leaves out rows and cols to get the default of 3 × 3. The op names paragraph 5 as numbered
  // before the table exists.
  const h::Resp r = app.post("/docx-insert-table", R"({"ops":[["ins",5,0,"Ở "]],"para":0})");
  ASSERT_EQ(r.status, 200) << body(r);
  const json j = json::parse(body(r));
  EXPECT_EQ(j["ok"], true);
  EXPECT_FALSE(j.contains("notice"));
  // Three empty rows of three cells after the first paragraph; the ops went in first.
  EXPECT_EQ(j["baseText"].size(), 6u + 9u);
  EXPECT_EQ(j["baseText"][0], "Chào bạn");
  EXPECT_EQ(j["baseText"][1], "");
  // The old paragraph 5 comes after the nine new cells, so it is now 5 + 9 = 14, and it carries
  // the inserted text.
  EXPECT_EQ(j["baseText"][14], "Ở Cuối");

  // The row count does not fit in 32 bits: it must be cut to 100 and not wrap round to some other
  // number. Sizes over the limit are reduced with a notice, not refused.
  const h::Resp big = app.post("/docx-insert-table", R"({"para":1,"rows":5000000000,"cols":70})");
  ASSERT_EQ(big.status, 200) << body(big);
  EXPECT_EQ(json::parse(body(big))["notice"], "Bảng mới có tối đa 100 hàng và 26 cột: đã chèn bảng 100 × 26.");

  // Taken after two successful inserts, so the failures below must keep those tables as well.
  const std::string before = app.state();
  struct Bad {
    std::string request;
    int status;
    std::string answer;
  };
  // A para that is no index is refused with 400 before any editing; one past the end is found by
  // the editor and gives 500. Ops that cannot be saved fail under "save: ", not "insert-table: ",
  // because they are applied first.
  for (const Bad& b : std::vector<Bad>{
           {R"({"para":-1})", 400, R"j({"error":"para must be a paragraph index (a non-negative integer)"})j"},
           {R"({"para":"2"})", 400, R"j({"error":"para must be a paragraph index (a non-negative integer)"})j"},
           {R"({"para":100000})", 500, R"({"error":"insert-table: paragraph index out of range"})"},
           {R"({"ops":[["ins",0,0,"x"],["insrow",0,0,""]]})", 500,
            R"({"error":"save: table ops must precede text ops in the save sequence"})"}}) {
    const h::Resp r2 = app.post("/docx-insert-table", b.request);
    EXPECT_EQ(r2.status, b.status) << b.request;
    EXPECT_EQ(body(r2), b.answer);
  }
  EXPECT_EQ(app.state(), before);
  router_app::App empty;
  EXPECT_EQ(empty.call("POST", "/docx-insert-table", "", "{}", "application/json").status, 409);
}

TEST(DocxBake, InsertImage) {
  // The eight signature bytes of a PNG followed by ten bytes of plain text, 18 in all. The inserts
  // below succeed with it, so they do not depend on a picture that can be decoded.
  const std::string png = zaza::base::base64_encode(std::string_view("\x89PNG\r\n\x1a\nnot really", 18));
  struct Case {
    std::string members;
    std::string want;  // a piece of the picture just inserted
  };
  App app;
  // One pixel is 9525 units. Width 0 becomes 1 pixel and 5000 becomes 2000 (19050000 / 9525);
  // height -4 becomes 150. A position needs both x and y, otherwise the picture stays inline.
  // Positions are rounded and limited: 10.6 gives 11 (104775), 12.4 gives 12 (114300), -9000 gives
  // -5000 and 99999 gives 3000.
  for (const Case& c : std::vector<Case>{
           {R"("wpx":0,"hpx":1)", "<wp:extent cx=\"9525\" cy=\"9525\"/>"},
           {R"("wpx":5000,"hpx":-4)", "<wp:extent cx=\"19050000\" cy=\"1428750\"/>"},
           {R"("x":10)", "<wp:inline"},
           {R"("x":10.6,"y":-9000)", "<wp:posOffset>104775</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>-47625000<"},
           {R"("x":99999,"y":12.4)", "<wp:posOffset>28575000</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>114300<"},
           {R"("ext":"gif","alt":"ảnh")", "name=\"image1.gif\""},
           {R"("ext":"JPG")", "name=\"image1.jpg\""},
           {R"("video":"https://youtu.be/abc")", "embed/abc"},
       }) {
    const h::Resp r = app.post("/docx-insert-image", R"({"ops":[],"para":5,"data":")" + png + "\"," + c.members + "}");
    ASSERT_EQ(r.status, 200) << c.members << ": " << body(r);
    const std::string doc = app.part("word/document.xml");
    // The session keeps the pictures of the earlier cases, so the search starts at the last
    // drawing; a match in an older one must not count.
    EXPECT_NE(doc.substr(doc.rfind("<w:drawing>")).find(c.want), std::string::npos) << c.members;
  }
  const std::string before = app.state();
  // "AAAA" is valid base64 for three bytes, which lets a request get past the data check to the
  // one under test. An ext or video that is present but empty is not the same as one left out:
  // both are refused.
  for (const auto& [request, answer] : std::vector<std::pair<std::string, std::string>>{
           {R"({"ops":[],"para":0})", R"({"error":"need {ops,para,wpx,hpx,data}"})"},
           {R"({"para":0,"data":"AAAA"})", R"({"error":"need {ops,para,wpx,hpx,data}"})"},
           {R"({"ops":[],"para":-2,"data":"AAAA"})", R"({"error":"need {ops,para,wpx,hpx,data}"})"},
           {R"({"ops":[],"para":0,"data":"@@@"})", R"({"error":"bad base64 image"})"},
           {R"({"ops":[],"para":0,"data":""})", R"({"error":"bad base64 image"})"},
           {R"({"ops":[],"para":0,"data":"AAAA","ext":"bmp"})", R"j({"error":"unsupported picture type: bmp (png, jpeg or gif)"})j"},
           {R"({"ops":[],"para":0,"data":"AAAA","ext":"webp"})", R"j({"error":"unsupported picture type: webp (png, jpeg or gif)"})j"},
           {R"({"ops":[],"para":0,"data":"AAAA","ext":""})", R"j({"error":"unsupported picture type:  (png, jpeg or gif)"})j"},
           {R"({"ops":[],"para":99,"data":"AAAA"})", R"({"error":"insert-image: paragraph index out of range"})"},
           {R"({"ops":[],"para":0,"data":"AAAA","video":""})", R"j({"error":"insert-image: video address must be http(s)"})j"},
           {R"({"ops":[],"para":0,"data":"AAAA","alt":"a\u0002"})",
            R"({"error":"insert-image: alternative text holds characters XML cannot carry"})"}}) {
    const h::Resp r = app.post("/docx-insert-image", request);
    EXPECT_EQ(body(r), answer) << request;
  }
  EXPECT_EQ(app.state(), before);
}

TEST(DocxBake, Merge) {
  App app;
  const std::string before = app.state();
  // Each inner list is the ops of one record, applied to its own copy of the open document; the
  // copies come back joined in one file.
  const h::Resp r = app.post("/docx-merge", R"({"records":[[["ins",0,0,"An: "]],[["ins",0,0,"Bình: "]],[["ins",0,0,"Chi: "]]]})");
  ASSERT_EQ(r.status, 200) << body(r);
  EXPECT_EQ(r.content_type, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  // Read from the response and not through part(), because the merged file is only returned and
  // never becomes the session's document.
  const std::string doc = dadedi_zod::docx::zip_entry(r.body, "word/document.xml").value_or("");
  for (const char* name : {"An: Chào bạn", "Bình: Chào bạn", "Chi: Chào bạn"}) EXPECT_NE(doc.find(name), std::string::npos) << name;
  EXPECT_EQ(app.state(), before);

  const std::string need = R"j({"error":"need {records: ops[][]} (1–2000)"})j";
  std::string many = R"({"records":[)";
  // 2001 empty records, one more than allowed. Each is valid by itself, so only their number can
  // cause the refusal.
  for (int i = 0; i < 2001; ++i) many += i ? ",[]" : "[]";
  many += "]}";
  for (const std::string& bad : {many, std::string(R"({"records":[]})"), std::string(R"({"records":[{}]})"),
                                 std::string(R"({"records":"x"})"), std::string("{}")}) {
    EXPECT_EQ(body(app.post("/docx-merge", bad)), need) << bad.substr(0, 40);
  }
  // The record has the right form but its ops are in an order that cannot be saved, so the merge
  // fails as a whole and returns no partial file.
  const h::Resp fail = app.post("/docx-merge", R"({"records":[[["ins",0,0,"x"],["insrow",0,0,""]]]})");
  EXPECT_EQ(body(fail), R"({"error":"merge: table ops must precede text ops in the save sequence"})");
  EXPECT_EQ(app.state(), before);
  router_app::App empty;
  EXPECT_EQ(empty.call("POST", "/docx-merge", "", R"({"records":[[]]})", "application/json").status, 409);
}

TEST(DocxBake, ObjectEditorsInTheirOrder) {
  App app;
  // A picture to work on, after the first paragraph's text.
  std::vector<std::uint8_t> rgba;
  // Four bytes a pixel, opaque red. Its size and colour both differ from the blue picture that
  // replaces it.
  for (int i = 0; i < 64 * 32; ++i) rgba.insert(rgba.end(), {200, 30, 30, 255});
  const auto png = zaza::raster::encode_png(rgba, 64, 32, zaza::raster::Alpha::Straight);
  ASSERT_TRUE(png.ok());
  ASSERT_EQ(app.post("/docx-insert-image", R"({"ops":[],"para":0,"data":")" + zaza::base::base64_encode(*png) + "\"}").status, 200);
  std::vector<std::uint8_t> blue;
  for (int i = 0; i < 8 * 8; ++i) blue.insert(blue.end(), {20, 20, 200, 255});
  const auto blue_png = zaza::raster::encode_png(blue, 8, 8, zaza::raster::Alpha::Straight);
  ASSERT_TRUE(blue_png.ok());

  // The shape inserted by "shape" is there for "shapefmt" (drawing ids go on from 6000), the
  // table style made by "style" is the one "table" applies, and the ops go in before all of them.
  const json request = {
      {"ops", json::parse(R"([["ins",0,0,"Zaza "]])")},
      {"style", R"({"id":"Lưới Zaza","type":"table","bsz":8,"name":"Lưới \"Zaza\""})"},
      {"table", R"({"op":"style","kind":"LiZaza"})"},
      {"theme", "docam"},
      {"shape", R"({"kind":"arrow","para":2,"text":"Đi"})"},
      {"shapefmt", "6001|fill=#00FF00;shadow=on"},
      {"picmedia", R"({"para":0,"op":"change"})"},
      {"picdata", zaza::base::base64_encode(*blue_png)},
  };
  // Several members are JSON text inside a JSON string; dump() does the inner escaping. It also
  // writes the keys in alphabetical order, so the order in which they are listed above never
  // reaches the route.
  const h::Resp r = app.post("/docx-bake", request.dump());
  ASSERT_EQ(r.status, 200) << body(r);
  const json j = json::parse(body(r));
  EXPECT_EQ(j["ops"], json::array());
  EXPECT_EQ(j["baseText"][0], "Zaza Chào bạn");

  const std::string styles = app.part("word/styles.xml");
  // The id keeps only its plain letters: "Lưới Zaza" loses ư, ớ and the space and becomes
  // "LiZaza", which is the name the table member has to use. The display name keeps its accents,
  // with the quotes escaped for XML.
  EXPECT_NE(styles.find(R"(<w:style w:type="table" w:customStyle="1" w:styleId="LiZaza"><w:name w:val="Lưới &quot;Zaza&quot;"/>)"),
            std::string::npos);
  const std::string doc = app.part("word/document.xml");
  EXPECT_NE(doc.find(R"(<w:tblStyle w:val="LiZaza"/>)"), std::string::npos);
  EXPECT_NE(app.part("word/theme/theme1.xml").find(R"(<a:accent1><a:srgbClr val="E84C22"/></a:accent1>)"), std::string::npos);
  const std::size_t shape = doc.find(R"(<wp:docPr id="6001" name="Shape 6001"/>)");
  // Fatal, because the searches below start at this position; they must find the fill and the
  // shadow in this shape or after it, not in something earlier.
  ASSERT_NE(shape, std::string::npos) << doc;
  EXPECT_NE(doc.find(R"(<a:prstGeom prst="rightArrow"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>)", shape),
            std::string::npos);
  EXPECT_NE(doc.find("<a:outerShdw", shape), std::string::npos);
  EXPECT_NE(doc.find(R"(r:embed="rId2000")"), std::string::npos);
  // The new picture is stored byte for byte as sent, not encoded again.
  EXPECT_EQ(dadedi_zod::docx::zip_entry_bytes(app.bytes(), "word/media/zaza_img1.png").value_or(h::Bytes{}), *blue_png);

  // The style list of the new document names the new style; without a document it is empty.
  const json list = json::parse(body(app.call("GET", "/docx-styles")));
  ASSERT_TRUE(list.is_array());
  const auto it = std::find_if(list.begin(), list.end(), [](const json& s) { return s["id"] == "LiZaza"; });
  // Must stop the test here, since the next line reads through the iterator.
  ASSERT_NE(it, list.end());
  EXPECT_EQ(*it, json::parse(R"({"custom":true,"id":"LiZaza","name":"Lưới &quot;Zaza&quot;","type":"table"})"));
  router_app::App empty;
  EXPECT_EQ(body(empty.call("GET", "/docx-styles")), "[]");
}

}  // namespace router_docx_bake_test
