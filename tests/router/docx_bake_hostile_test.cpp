// "/docx-bake" with hostile members: texts of 10 MB, control characters, markup in values, text
// that is not JSON, and a late change that fails. Every request is answered with an error and the
// session keeps its document.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "router_app.hpp"

namespace router_docx_bake_hostile_test {

namespace h = zaza_vezuzo::httpd;
using router_app::read_file;

TEST(DocxBakeHostile, MembersChangeNothing) {
  router_app::App app;
  ASSERT_EQ(app.upload("a.docx", read_file(std::filesystem::path(ZAZA_FIXTURES) / "edit" / "para_and_table.docx")).status, 200);
  auto state = [&] { return std::string(app.call("GET", "/state").body_text()); };
  auto bytes = [&] { return app.call("GET", "/doc-bytes").body; };
  const std::string before = state();
  const h::Bytes before_bytes = bytes();
  const std::string ten_mb(10u << 20, 'a');
  for (const std::string& req : std::vector<std::string>{
           R"({"ops":[],"sect":")" + ten_mb + "\"}",                    // no "=": not a spec
           R"({"ops":[],"sect":"cols=2\u0001"})",                      // a control character
           R"({"ops":[],"sect":"w=1\"/><x"})",                         // markup in a value
           R"({"ops":[],"hf":"header:text:left:)" + ten_mb + "\"}",     // over 400 bytes
           R"({"ops":[],"watermark":")" + ten_mb + "\"}",               // over 60 characters
           R"({"ops":[],"watermark":"a\u000db"})",                     // a carriage return
           R"({"ops":[],"watermark":"\ud800"})",                       // a lone surrogate: not JSON text we read
           R"({"ops":[],"hf":"header:text:left:\u0000"})",             // NUL in the text
           R"({"ops":[],"watermark":"\uffff"})",                       // a non-character XML cannot hold
           R"({"ops":[],"sect":"cols=2","evenodd":"on","protect":"forms","watermark":"\u0008"})",  // a late step fails
           // The object editors' members: over their caps, unreadable, or failing after others.
           R"({"ops":[],"style":")" + std::string(16001, 'a') + "\"}",
           R"({"ops":[],"style":"{\"id\":\"a\",\"name\":\")" + ten_mb + "\"}\"}",
           R"({"ops":[],"table":"{\"op\":\"merge\",\"kind\":\")" + std::string(400, '<') + "\"}\"}",
           R"({"ops":[],"table":"{\"op\":\"merge\",\"r1\":99}"})",
           R"({"ops":[],"theme":"docam<x>"})",
           R"({"ops":[],"shape":"{\"kind\":\"rect\",\"text\":\"\\u0001\"}"})",
           R"({"ops":[],"shapefmt":"4294967296|fill=FF0000"})",
           R"({"ops":[],"shapefmt":"1|fill=\"/><x"})",
           R"({"ops":[],"picmedia":"{\"para\":0,\"op\":\"change\"}","picdata":"@@@@"})",
           R"({"ops":[],"picmedia":")" + std::string(301, ' ') + "\"}",
           R"({"ops":[],"style":"{\"id\":\"Ok\"}","table":"{\"op\":\"style\",\"kind\":\"Ok\"}","theme":"docam","shape":"{\"kind\":\"star\"}",)"
           R"("shapefmt":"6000|link=7a7a"})",
       }) {
    const h::Resp r = app.call("POST", "/docx-bake", "", req, "application/json");
    EXPECT_TRUE(r.status == 400 || r.status == 500) << r.status << " " << req.substr(0, 60);
    EXPECT_NE(r.body_text().find("\"error\""), std::string::npos);
  }
  // The insertion and merge routes likewise.
  for (const auto& [path, req] : std::vector<std::pair<std::string, std::string>>{
           {"/docx-insert-image", R"({"ops":[],"para":0,"data":")" + std::string(10u << 20, '@') + "\"}"},
           {"/docx-insert-image", R"({"ops":[],"para":18446744073709551615,"data":"AAAA"})"},
           {"/docx-insert-image", R"({"ops":[],"para":0,"data":"AAAA","alt":")" + ten_mb + "\u0001\"}"},
           {"/docx-insert-image", R"j({"ops":[],"para":0,"data":"AAAA","video":"javascript:alert(1)"})j"},
           {"/docx-insert-table", R"({"para":18446744073709551615,"rows":4294967295,"cols":4294967295})"},
           {"/docx-merge", R"({"records":[[["ins",0,0,"x"]],[["ins",0,0,"y"],["insrow",0,0,""]]]})"},
           {"/docx-merge", R"({"records":[)" + std::string(2001, '[') + std::string(2001, ']') + "]}"},
       }) {
    const h::Resp r = app.call("POST", path, "", req, "application/json");
    EXPECT_TRUE(r.status == 400 || r.status == 500) << r.status << " " << path << " " << req.substr(0, 60);
  }
  // Every prefix of a table request: nothing asked, or a spec that cannot be read.
  const std::string spec = R"({\"op\":\"delete\"})";
  for (std::size_t n = 0; n < spec.size(); ++n) {
    if (n > 0 && spec[n - 1] == '\\') continue;  // not a JSON string
    const h::Resp r = app.call("POST", "/docx-bake", "", R"({"ops":[],"table":")" + spec.substr(0, n) + "\"}", "application/json");
    EXPECT_TRUE(r.status == 400 || (r.status == 500 && r.body_text().find("bake: bad table spec: ") != std::string_view::npos))
        << r.status << " " << spec.substr(0, n) << " " << r.body_text();
  }
  EXPECT_EQ(state(), before);
  EXPECT_EQ(bytes(), before_bytes);
}

}  // namespace router_docx_bake_hostile_test
