// The router: page-shell paths, embedded files, refusals, unknown routes, the JSON-argument rule,
// route registration, failures of routes, and the session lock's reset after a failed route.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "httpd/asset.hpp"
#include "httpd/router.hpp"
#include "testroutes.hpp"

namespace router_test {

namespace h = zaza_vezuzo::httpd;
using nlohmann::json;

namespace {

// A fixed set of embedded files, so each test says what exists.
h::AssetSource files(std::map<std::string, std::string> m) {
  // The map moves into the returned closure, so the source owns its files and outlives the call. A
  // name that is absent gives nullopt, which leaves the choice of status to the router: the tests
  // below see 404 for a file and 500 for the start page.
  return [m = std::move(m)](std::string_view name) -> std::optional<h::Resp> {
    // The map compares std::string keys without a transparent comparator, so the view has to
    // become a string for the lookup.
    auto it = m.find(std::string(name));
    if (it == m.end()) return std::nullopt;
    return h::Resp(200, h::content_type_for(name), h::Bytes(it->second.begin(), it->second.end()));
  };
}

// Calls a router as a function and keeps one session between calls, so what one route leaves in
// the session is there for the next. The router is held by reference and must outlive this object.
struct Call {
  const h::Router& router;
  zaza_vezuzo::Session session;
  h::Resp operator()(std::string_view method, std::string_view path, std::string_view query = "",
                     std::string_view body = "", std::string_view content_type = "") {
    // The request takes the body as a pointer and a length, so embedded NULs and bytes that are
    // not UTF-8 arrive unchanged. The caller's text has to live until handle returns, which
    // temporaries in the call expression do.
    h::Request req{method, path, query, content_type,
                   {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    return router.handle(req, session);
  }
};

const std::string kIndex = "<!doctype html><title>start</title>";

TEST(Router, PageShellPaths) {
  h::Router r(files({{"index.html", kIndex}}));
  Call call{r, {}};
  // After "/doc-", "/sheet-" or "/slide-" comes a run of hex digits in either case: four pass
  // ("0a1B") and so do sixteen. "/app/" takes whatever follows it.
  for (const char* p : {"/", "/app", "/doc", "/sheet", "/slide", "/app/", "/app/anything/else",
                        "/doc-0a1B", "/sheet-ffff", "/slide-0123456789abcdef"}) {
    h::Resp resp = call("GET", p);
    EXPECT_EQ(resp.status, 200) << p;
    EXPECT_EQ(resp.content_type, "text/html; charset=utf-8") << p;
    EXPECT_EQ(resp.body_text(), kIndex) << p;
  }
  // Near misses: "0a1" is one digit short, "0a1x" has four characters but x is not hex, and
  // "12345g" fails on its last one. "/app2" lacks the slash after "/app", and "/%61pp" shows that
  // escapes are not decoded before matching.
  for (const char* p : {"/doc-0a1", "/doc-0a1x", "/index.html", "/App", "/doc-", "/docs",
                        "/sheet-12345g", "/app2", "/%61pp", "//"}) {
    h::Resp resp = call("GET", p);
    EXPECT_EQ(resp.status, 404) << p;
    EXPECT_EQ(resp.body_text(), "not found") << p;
    EXPECT_EQ(resp.content_type, "text/plain; charset=utf-8");
  }
  // Without a start page, a path that does match answers 500 and not 404, which tells an
  // incomplete set of files from a wrong address.
  h::Router bare(files({}));
  Call none{bare, {}};
  EXPECT_EQ(none("GET", "/doc-abcd").status, 500);
  EXPECT_EQ(none("GET", "/").body_text(), "index.html missing");
}

TEST(Router, EmbeddedFiles) {
  // The length is given for the wasm bytes because they begin with a NUL: built from the bare
  // literal, the string would be empty.
  h::Router r(files({{"client.js", "js"}, {"public/blank.docx", "PK"}, {"engine.wasm", std::string("\0asm", 4)},
                     {"public/a/b.css", "css"}, {"font-pack/Carlito-Bold.ttf", "ttf"}}));
  Call call{r, {}};
  struct Case { const char* path; int status; const char* type; const char* body; };
  // Three kinds of miss are told apart. A file with a route of its own is named in the message;
  // under "/public/" the answer is a plain "not found"; a font is "not in pack" when its exact,
  // case-sensitive name is not listed, and "font missing" when it is listed but not embedded.
  // Public names lose their ".." before the lookup, so "..blank.docx" finds "blank.docx".
  std::vector<Case> cases = {
      {"/client.js", 200, "text/javascript; charset=utf-8", "js"},
      {"/worker.js", 404, "text/plain; charset=utf-8", "worker.js missing"},
      {"/script-worker.js", 404, "text/plain; charset=utf-8", "script-worker.js missing"},
      {"/quickjs.wasm", 404, "text/plain; charset=utf-8", "quickjs.wasm missing"},
      {"/quickjs-async.wasm", 404, "text/plain; charset=utf-8", "quickjs-async.wasm missing"},
      {"/public/..blank.docx", 200, "application/octet-stream", "PK"},
      {"/public/blank.docx", 200, "application/octet-stream", "PK"},
      {"/public/a/../b.css", 404, "text/plain; charset=utf-8", "not found"},  // "a//b.css"
      {"/public/a/b.css", 200, "text/css; charset=utf-8", "css"},
      {"/public/nothing.bin", 404, "text/plain; charset=utf-8", "not found"},
      {"/font-pack/Carlito-Bold.ttf", 200, "font/ttf", "ttf"},
      {"/font-pack/Carlito-bold.ttf", 404, "text/plain; charset=utf-8", "not in pack"},
      {"/font-pack/Caladea-Bold.ttf", 404, "text/plain; charset=utf-8", "font missing"},
  };
  for (const auto& c : cases) {
    h::Resp resp = call("GET", c.path);
    EXPECT_EQ(resp.status, c.status) << c.path;
    EXPECT_EQ(resp.content_type, c.type) << c.path;
    EXPECT_EQ(resp.body_text(), c.body) << c.path;
  }
  // Checked outside the table because its body starts with a NUL, where a const char* expectation
  // would end at once. The size of 4 shows that the whole file came back.
  EXPECT_EQ(call("GET", "/engine.wasm").content_type, "application/wasm");
  EXPECT_EQ(call("GET", "/engine.wasm").body.size(), 4u);
}

TEST(Router, ContentTypeByExtension) {
  struct Case { const char* name; const char* type; };
  // The text after the last dot decides, so "a.tar.js" is a script. The match is case-sensitive
  // ("a.JS" falls through), and a name with no dot has no extension, even when it is "js" itself.
  // Whatever is not in the table is sent as plain bytes.
  std::vector<Case> cases = {
      {"a.js", "text/javascript; charset=utf-8"}, {"a.css", "text/css; charset=utf-8"},
      {"a.png", "image/png"}, {"a.svg", "image/svg+xml"}, {"a.ttf", "font/ttf"},
      {"a.html", "text/html; charset=utf-8"}, {"a.wasm", "application/wasm"},
      {"a.json", "application/json; charset=utf-8"}, {"a.woff2", "font/woff2"},
      {"a.tar.js", "text/javascript; charset=utf-8"}, {"a.JS", "application/octet-stream"},
      {"js", "application/octet-stream"}, {"a.docx", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(h::content_type_for(c.name), c.type) << c.name;
}

TEST(Router, RefusalsAndUnknownRoutes) {
  h::Router r(files({{"index.html", kIndex}}));
  Call call{r, {}};
  const std::string image =
      R"J({"ok":false,"error":"ảnh trực tuyến chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)"})J";
  const std::string broker =
      R"J({"ok":false,"error":"zaza.net.fetch chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)"})J";
  // An empty body, a JSON one and one that is not UTF-8 get the same refusal, so the answer does
  // not depend on what was sent.
  for (const char* body : {"", "{\"url\":\"x\"}", "\xff\xfe garbage"}) {
    h::Resp a = call("POST", "/fetch-image", "u=1", body, "application/json");
    EXPECT_EQ(a.status, 503);
    EXPECT_EQ(a.content_type, "application/json; charset=utf-8");
    EXPECT_EQ(a.body_text(), image);
    h::Resp b = call("POST", "/broker-fetch", "", body);
    EXPECT_EQ(b.status, 503);
    EXPECT_EQ(b.body_text(), broker);
  }
  struct Case { const char* method; const char* path; };
  // Methods are compared exactly, so "get" and HEAD do not reach the GET routes. A known path
  // under the wrong method is 404 like an unknown one, and a trailing slash makes another path
  // ("/version/").
  std::vector<Case> cases = {
      {"HEAD", "/"}, {"PUT", "/save"}, {"get", "/"}, {"OPTIONS", "/version"},
      {"GET", "/fetch-image"}, {"POST", "/"}, {"POST", "/version"},
      {"POST", "/api/docs"}, {"GET", "/s/abc"}, {"POST", "/sync"}, {"GET", "/pdf-preview"},
      {"GET", "/healthz"}, {"GET", "/privacy"}, {"GET", "/version/"},
      // Rows whose handlers have not landed yet answer as unknown routes.
      {"POST", "/render"}, {"POST", "/xlsx-to-csv"}, {"GET", "/xlsx-tile"}, {"POST", "/setcell"},
      {"GET", "/page/1"}, {"GET", "/state"}, {"POST", "/save"},
  };
  for (const auto& c : cases) {
    h::Resp resp = call(c.method, c.path);
    EXPECT_EQ(resp.status, 404) << c.method << " " << c.path;
    EXPECT_EQ(resp.body_text(), "not found") << c.method << " " << c.path;
  }
}

TEST(Router, BuiltInJsonRoutes) {
  h::Router r(files({}));
  Call call{r, {}};
  h::Resp v = call("GET", "/version");
  EXPECT_EQ(v.status, 200);
  // The build's own information: its commit, local changes, commit count and date, in that order.
  json j = json::parse(v.body_text());
  // Either the word "unknown" or exactly twelve lowercase hex digits.
  const std::string commit = j["commit"];
  EXPECT_TRUE(commit == "unknown" || (commit.size() == 12 && commit.find_first_not_of("0123456789abcdef") ==
                                                                  std::string::npos)) << commit;
  EXPECT_TRUE(j["dirty"].is_boolean());
  EXPECT_TRUE(j["seq"].is_number_unsigned());
  // The count has to be positive only when the commit is known; a build without one may report 0.
  if (commit != "unknown") EXPECT_GT(j["seq"].get<std::uint64_t>(), 0u);
  EXPECT_TRUE(std::string(j["built"]).starts_with("zaza office 20")) << j["built"];
  // The order of members is checked on the raw text, since the parsed object sorts its keys and
  // would hide a change of order.
  EXPECT_TRUE(v.body_text().starts_with(R"({"commit":")" + commit + R"(","dirty":)"));
  EXPECT_NE(v.body_text().find(R"(,"seq":)"), std::string::npos);
  h::Resp fp = call("GET", "/font-pack.json");
  json fonts = json::parse(fp.body_text())["fonts"];
  // The list is answered although this router has no embedded files. Its first and last names pin
  // both the order and the ends.
  ASSERT_EQ(fonts.size(), 16u);
  EXPECT_EQ(fonts[0], "LiberationSerif-Regular.ttf");
  EXPECT_EQ(fonts[15], "Caladea-BoldItalic.ttf");
}

TEST(Router, RegistrationFollowsTheTable) {
  h::Router r(files({}));
  // Each handler answers its tag and the path it was given, so a body such as "xlsx /xlsx-setfmt"
  // shows both which handler ran and that it saw the requested path, not the registered one.
  auto tag = [](std::string t) {
    return [t](const h::Request& req, zaza_vezuzo::Session&) {
      return h::Resp::text(200, t + " " + std::string(req.path));
    };
  };
  ASSERT_TRUE(r.set("POST", "/xlsx-to-csv", tag("csv")).ok());
  ASSERT_TRUE(r.set("POST", "/xlsx-", tag("xlsx")).ok());
  ASSERT_TRUE(r.set("POST", "/settext", tag("pptx")).ok());
  ASSERT_TRUE(r.set("GET", "/doc.docx", tag("bytes")).ok());
  ASSERT_TRUE(r.set("GET", "/page/", tag("page")).ok());
  // A handler is accepted only for a method and path the table holds: the first two name a known
  // path with the wrong method, the third a path that is not there.
  EXPECT_FALSE(r.set("GET", "/render", tag("x")).ok());
  EXPECT_FALSE(r.set("PUT", "/save", tag("x")).ok());
  EXPECT_FALSE(r.set("POST", "/nowhere", tag("x")).ok());
  Call call{r, {}};
  EXPECT_EQ(call("POST", "/xlsx-to-csv").body_text(), "csv /xlsx-to-csv");  // before the prefix
  EXPECT_EQ(call("POST", "/xlsx-setfmt").body_text(), "xlsx /xlsx-setfmt");
  // One registration can serve several paths: the handler set for "/settext" also answers
  // "/pptx-slide", and the one for "/doc.docx" also answers "/doc-bytes".
  EXPECT_EQ(call("POST", "/pptx-slide").body_text(), "pptx /pptx-slide");
  EXPECT_EQ(call("POST", "/settext").body_text(), "pptx /settext");
  EXPECT_EQ(call("GET", "/doc-bytes").body_text(), "bytes /doc-bytes");
  EXPECT_EQ(call("GET", "/page/2.png").body_text(), "page /page/2.png");
  // The row is the prefix "/page/", slash included, so the bare "/page" does not match it.
  EXPECT_EQ(call("GET", "/page").status, 404);
}

TEST(Router, JsonArgumentRule) {
  h::Router r(files({}));
  h::add_test_routes(r);
  Call call{r, {}};
  auto echo = [&](std::string_view query, std::string_view body) {
    // The status is checked with EXPECT because a fatal assertion cannot be used in a function
    // that returns a value.
    h::Resp resp = call("POST", h::kEchoPath, query, body, "application/json");
    EXPECT_EQ(resp.status, 200);
    return json::parse(resp.body_text());
  };
  // The same op list from the body and from the query string.
  EXPECT_EQ(echo("", R"({"ops":[]})")["args"], echo("ops=%5B%5D", "")["args"]);
  EXPECT_EQ(echo("ops=%5B%5D", "")["argsFromQuery"], true);
  // A body wins over the query; an empty query reads the (empty) body as JSON: null.
  EXPECT_EQ(echo("a=1", R"({"b":2})")["args"], json::parse(R"({"b":2})"));
  EXPECT_TRUE(echo("", "")["args"].is_null());
  EXPECT_TRUE(echo("", "{not json")["args"].is_null());
  // This is well-formed JSON, but nested 200,000 arrays deep; it is read as null, just like text
  // that does not parse.
  EXPECT_TRUE(echo("", std::string(200000, '[') + std::string(200000, ']'))["args"].is_null());
  // Text members accept the raw query text: digits, booleans and JSON stay text.
  json q = echo("text=2024&password=123456&title=%7Bx%7D&flag=true&n=007&sp=a+b", "");
  // The same query value has two readings: in the argument object 2024 is a number, while the text
  // reading keeps the characters. A password of digits depends on the second.
  EXPECT_EQ(q["args"]["text"], 2024);
  EXPECT_EQ(q["texts"]["text"], "2024");
  EXPECT_EQ(q["texts"]["password"], "123456");
  EXPECT_EQ(q["texts"]["title"], "{x}");
  // Read as a number, this would lose its leading zeros.
  EXPECT_EQ(q["texts"]["n"], "007");
  EXPECT_EQ(q["texts"]["sp"], "a b");
  // From a body, text members are read only from JSON strings.
  json b = echo("", R"({"text":"2024","n":7})");
  EXPECT_EQ(b["texts"], json::parse(R"({"text":"2024"})"));
}

TEST(Router, JsonArgsAccessors) {
  // The request only views its query and body; the literals passed below outlive the arguments
  // made from them.
  auto args = [](std::string_view query, std::string_view body) {
    h::Request req{"POST", "/x", query, "",
                   {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    return h::JsonArgs::from(req);
  };
  h::JsonArgs q = args("b=true&c=false&u=5&neg=-1&f=1.5&t=x&t=y", "");
  EXPECT_TRUE(q.flag("b"));
  EXPECT_FALSE(q.flag("c"));
  EXPECT_FALSE(q.flag("missing"));
  EXPECT_EQ(q.uint("u"), 5u);
  // A negative number or a fraction gives no value; it is neither wrapped nor cut to a whole
  // number.
  EXPECT_EQ(q.uint("neg"), std::nullopt);
  EXPECT_EQ(q.uint("f"), std::nullopt);
  EXPECT_EQ(q.text("t"), "y");  // the last pair, as in the object
  EXPECT_EQ(q.text("missing"), std::nullopt);
  h::JsonArgs b = args("", R"({"b":true,"u":18446744073709551615,"t":"s","n":null})");
  EXPECT_TRUE(b.flag("b"));
  // The largest 64-bit value survives exactly; a pass through a double would round it up to 2^64.
  EXPECT_EQ(b.uint("u"), UINT64_MAX);
  EXPECT_EQ(b.text("t"), "s");
  EXPECT_EQ(b.text("n"), std::nullopt);
  h::JsonArgs arr = args("", "[1,2]");
  // Members are looked up by name in objects only, so "0" does not index the array, though the
  // array itself stays readable through value().
  EXPECT_EQ(arr.member("0"), nullptr);
  EXPECT_TRUE(arr.value().is_array());
}

TEST(Router, FailingRoutesAnswer500AndResetTheSession) {
  h::Router r(files({}));
  ASSERT_TRUE(r.set("POST", "/render", [](const h::Request&, zaza_vezuzo::Session& s) -> h::Resp {
    // The lock is held when the exception leaves the route; that is what marks the session for a
    // reset.
    auto lock = s.lock();
    throw std::runtime_error("boom \"quoted\"");
  }).ok());
  ASSERT_TRUE(r.set("POST", "/edit", [](const h::Request&, zaza_vezuzo::Session&) -> h::Resp {
    // Not a std::exception, so it carries no message and needs a catch of its own kind to become a
    // 500.
    throw 42;
  }).ok());
  ASSERT_TRUE(r.set("GET", "/state", [](const h::Request&, zaza_vezuzo::Session& s) {
    auto lock = s.lock();
    return h::Resp::text(200, "fine");
  }).ok());
  ASSERT_TRUE(r.set("POST", "/save", [](const h::Request&, zaza_vezuzo::Session&) {
    // A line break in a content type would start a second header, so the router answers 500 in
    // place of this response.
    return h::Resp(200, "text/plain\r\nX-Injected: 1", {});
  }).ok());
  ASSERT_TRUE(r.set("POST", "/spell", [](const h::Request&, zaza_vezuzo::Session&) {
    // A status has three digits; 1000 is answered as 500 too.
    return h::Resp(1000, "text/plain", {});
  }).ok());
  Call call{r, {}};
  // These two routes fail without taking the session lock, so they leave nothing to reset.
  EXPECT_EQ(call("POST", "/save").status, 500);
  EXPECT_EQ(call("POST", "/spell").status, 500);
  h::Resp a = call("POST", "/render");
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(a.content_type, "application/json; charset=utf-8");
  // Parsing the answer proves that the quotes in the exception's message were escaped.
  EXPECT_EQ(json::parse(a.body_text())["error"], "boom \"quoted\"");
  EXPECT_EQ(call("POST", "/edit").status, 500);
  // Nothing is reset at the moment of failure. The reset comes with the next lock, which "/state"
  // takes, so this check has to stand before that call and the opposite one after it.
  EXPECT_FALSE(call.session.was_reset());
  EXPECT_EQ(call("GET", "/state").body_text(), "fine");  // the process goes on
  EXPECT_TRUE(call.session.was_reset());
}

TEST(Router, AddressAndHeaderCleaning) {
  struct Case { const char* uri; const char* path; const char* query; };
  // Scheme, host and port are dropped, and an empty path becomes "/". The first "?" starts the
  // query and later ones belong to it ("a=1?b=2"); "#" and what follows is cut off. Escapes stay
  // as written, which the router's matching relies on.
  std::vector<Case> cases = {
      {"app://localhost/", "/", ""},
      {"app://localhost", "/", ""},
      {"app://localhost?x=1", "/", "x=1"},
      {"app://localhost/page/1?a=1?b=2", "/page/1", "a=1?b=2"},
      {"app://localhost/doc-abcd#frag", "/doc-abcd", ""},
      {"app://localhost/%41/b?q#f", "/%41/b", "q"},
      {"http://127.0.0.1:8080/x?y", "/x", "y"},
      {"/plain/path?z=1", "/plain/path", "z=1"},
  };
  for (const auto& c : cases) {
    h::AddressParts p = h::split_address(c.uri);
    EXPECT_EQ(p.path, c.path) << c.uri;
    EXPECT_EQ(p.query, c.query) << c.uri;
  }
  // A tab is kept, but one byte outside ASCII or a NUL empties the whole value; nothing is partly
  // cleaned. An empty type then matches no multipart upload.
  EXPECT_EQ(h::clean_content_type("multipart/form-data; boundary=x\tY"),
            "multipart/form-data; boundary=x\tY");
  EXPECT_EQ(h::clean_content_type("multipart/form-data; boundary=\xC3\xA9"), "");
  // The explicit length carries the NUL into the view, which would otherwise end after "a".
  EXPECT_EQ(h::clean_content_type(std::string_view("a\0b", 3)), "");
  EXPECT_EQ(h::body_refused("too large").status, 400);
}

TEST(Router, AppRouterServesTheEmbeddedStartPage) {
  zaza_vezuzo::Session session;
  h::Request req{"GET", "/", "", "", {}};
  h::Resp resp = h::handle(req, session);
  EXPECT_EQ(resp.status, 200);
  EXPECT_EQ(resp.content_type, "text/html; charset=utf-8");
  // Looks for the file input's id, so the page served is the real start page and not merely some
  // HTML.
  EXPECT_NE(resp.body_text().find("id=\"file\""), std::string_view::npos);
  h::Resp client = h::handle(h::Request{"GET", "/client.js", "", "", {}}, session);
  EXPECT_NE(client.body_text().find("__zazaOpenLocalFile"), std::string_view::npos);
  h::Request echo{"POST", h::kEchoPath, "", "", {}};
  EXPECT_EQ(h::handle(echo, session).status, 404);  // no test routes in the application
}

// What may be answered beside a document request at work: only what the embedded files answer
// alone, never a route that reads or changes the session.
TEST(Router, EmbeddedOnlyRequests) {
  // This router has the test routes registered, so the "/__test/" row is asked of a router that
  // knows such paths.
  const h::Router& r = zaza_vezuzo::httpd::test_router();
  struct Case { const char* method; const char* path; bool embedded; };
  // Method and path decide together: a file's path counts for GET alone, and an unknown path is
  // never embedded. Carlito is in the pack, so its face can be answered without the session, while
  // Arial is not and could come from the open document.
  std::vector<Case> cases = {
      {"GET", "/", true}, {"GET", "/doc-0a1b", true}, {"GET", "/app/x", true},
      {"GET", "/client.js", true}, {"GET", "/worker.js", true}, {"GET", "/script-worker.js", true},
      {"GET", "/engine.wasm", true}, {"GET", "/quickjs.wasm", true}, {"GET", "/quickjs-async.wasm", true},
      {"GET", "/public/blank.docx", true}, {"GET", "/font-pack/Carlito-Bold.ttf", true},
      // A face of the open document, and the list that names them, come from the session.
      {"GET", "/font-pack/Arial.ttf", false}, {"GET", "/font-pack.json", false},
      {"POST", "/client.js", false}, {"POST", "/", false}, {"HEAD", "/engine.wasm", false},
      {"GET", "/state", false}, {"GET", "/page/1", false}, {"GET", "/system-fonts", false},
      {"GET", "/version", false}, {"POST", "/render", false}, {"POST", "/edit", false},
      {"GET", "/__test/worker.js", false}, {"GET", "/nowhere", false},
  };
  for (const auto& c : cases) {
    // The question is put without a session and without running the route, so it can be asked
    // while another request holds the lock.
    EXPECT_EQ(r.embedded_only(h::Request{c.method, c.path, "", "", {}}), c.embedded) << c.method << " " << c.path;
  }
}

}  // namespace

}  // namespace router_test
