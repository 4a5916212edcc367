// The web client's files as the application embeds them (the bundle of scripts/build-web): each
// served with its type through the router, the page naming the scripts and style sheet it loads.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "httpd/asset.hpp"
#include "httpd/router.hpp"
#include "session.hpp"

namespace router_asset_test {

namespace h = zaza_vezuzo::httpd;

namespace {

h::Resp get(std::string_view path) {
  zaza_vezuzo::Session session;
  h::Request req{"GET", path, "", "", {}};
  return h::app_router().handle(req, session);
}

TEST(Assets, TheBundleIsServed) {
  struct Case { const char* path; const char* type; };
  std::vector<Case> cases = {
      {"/", "text/html; charset=utf-8"},
      {"/client.js", "text/javascript; charset=utf-8"},
      {"/worker.js", "text/javascript; charset=utf-8"},
      {"/script-worker.js", "text/javascript; charset=utf-8"},
      {"/public/client.css", "text/css; charset=utf-8"},
      {"/public/fonts/be-vietnam-pro-vietnamese-400-normal.woff2", "font/woff2"},
      {"/public/fonts/baloo-2-latin-800-normal.woff2", "font/woff2"},
      {"/public/fonts/carlito-vietnamese-700-italic.woff2", "font/woff2"},
      {"/quickjs.wasm", "application/wasm"},
      {"/quickjs-async.wasm", "application/wasm"},
      {"/public/blank.docx", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    h::Resp r = get(c.path);
    ASSERT_EQ(r.status, 200) << c.path << " (is the web client built? scripts/build-web)";
    EXPECT_EQ(r.content_type, c.type) << c.path;
    EXPECT_GT(r.body.size(), 100u) << c.path;
  }
  for (const char* wasm : {"/quickjs.wasm", "/quickjs-async.wasm"}) {
    h::Resp r = get(wasm);
    EXPECT_EQ(std::string(r.body_text().substr(0, 4)), std::string("\0asm", 4)) << wasm;
  }
  h::Resp index = get("/");
  std::string page(index.body_text());
  EXPECT_NE(page.find("<html lang=\"vi\">"), std::string::npos);
  EXPECT_NE(page.find("<script type=\"module\" src=\"/client.js\"></script>"), std::string::npos);
  EXPECT_NE(page.find("href=\"/public/client.css\""), std::string::npos);
  EXPECT_EQ(get("/public/fonts/none.woff2").status, 404);
  EXPECT_EQ(get("/public/fonts").status, 404);
}

// The client's parts loaded on first use: every script the client or a part imports by a relative
// path (dynamically, with names, or for its effects alone) is served as a script from the chunks
// folder, and no path climbs out of it.
TEST(Assets, EveryPartTheClientImportsIsServed) {
  const std::regex relative(R"re((?:import ?\(?|from ?)"\./(?:chunks/)?([A-Za-z0-9_-]+\.js)")re");
  std::set<std::string> seen;
  std::vector<std::string> todo = {"/client.js"};
  while (!todo.empty()) {
    const std::string path = todo.back();
    todo.pop_back();
    h::Resp r = get(path);
    ASSERT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, "text/javascript; charset=utf-8") << path;
    const std::string text(r.body_text());
    for (std::sregex_iterator it(text.begin(), text.end(), relative), end; it != end; ++it) {
      const std::string part = "/chunks/" + (*it)[1].str();
      if (seen.insert(part).second) todo.push_back(part);
    }
  }
  EXPECT_FALSE(seen.empty()) << "the client loads no part on first use";
  EXPECT_EQ(get("/chunks/../client.js").status, 404);
  EXPECT_EQ(get("/chunks/none.js").status, 404);
}

}  // namespace

}  // namespace router_asset_test
