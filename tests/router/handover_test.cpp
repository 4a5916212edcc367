// The desktop shell's texts: script string literals, the hand-over script, names from paths and
// file URIs, the Downloads folder, and the worker marker.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "handover.hpp"

namespace router_handover_test {

namespace z = zaza_vezuzo;

namespace {

TEST(Handover, JsString) {
  struct Case { std::string in, want; };
  std::vector<Case> cases = {
      {"", "\"\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"t\tn\nr\r", R"("t\tn\nr\r")"},
      {"\x1b\x01\x7f", "\"\\u001b\\u0001\x7f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"Tài liệu “mới”.docx", "\"Tài liệu “mới”.docx\""},
  };
  for (const auto& c : cases) EXPECT_EQ(z::js_string(c.in), c.want);
}

// The file's bytes travel as base64 inside the script: 00 01 02 gives AAEC and the lone ff gives
// /w==. The name gets the same quoting as a script string literal. The leading
// "window.__zazaNative &&" makes the script do nothing in a page that has no such object.
TEST(Handover, OpenScript) {
  std::vector<std::uint8_t> bytes = {0, 1, 2, 0xff};
  EXPECT_EQ(z::open_file_script("a\"b\n.docx", bytes),
            "window.__zazaNative && window.__zazaNative.post({kind:'open',name:\"a\\\"b\\n.docx\","
            "data:\"AAEC/w==\"});");
  // An empty file still posts a message, with empty data, so it opens like any other.
  EXPECT_EQ(z::open_file_script("e", {}),
            "window.__zazaNative && window.__zazaNative.post({kind:'open',name:\"e\",data:\"\"});");
}

// A trailing slash is ignored, so "/tmp/dir/" is named "dir", while "/", "" and ".." have no name
// at all. A byte that is not valid UTF-8 becomes U+FFFD, the three bytes EF BF BD.
TEST(Handover, NamesFromPathsAndUris) {
  struct Case { const char* path; std::optional<std::string> name; };
  std::vector<Case> cases = {
      {"/home/u/a.docx", "a.docx"}, {"a.docx", "a.docx"}, {"/tmp/dir/", "dir"},
      {"/", std::nullopt}, {"", std::nullopt}, {"/tmp/..", std::nullopt},
      {"/tmp/bad\xff.doc", "bad\xEF\xBF\xBD.doc"},
  };
  for (const auto& c : cases) EXPECT_EQ(z::file_name_of(c.path), c.name) << c.path;
  EXPECT_EQ(z::download_name("/tmp/x/report.pdf"), "report.pdf");
  // Where file_name_of would answer nothing, download_name must still give a usable name.
  EXPECT_EQ(z::download_name(""), "tai-lieu");
  EXPECT_EQ(z::download_name("/tmp/x/"), "x");

  struct UriCase { const char* uri; std::optional<std::string> path; };
  // Only an empty host or "localhost" counts as local. Percent escapes are decoded but "+" stays a
  // plus, the scheme's case is ignored and a fragment is dropped. An escaped NUL refuses the whole
  // URI, since C file calls would cut the path there.
  std::vector<UriCase> uris = {
      {"file:///home/u/a%20b+c.docx", "/home/u/a b+c.docx"},
      {"file://localhost/tmp/x", "/tmp/x"},
      {"FILE:///tmp/x", "/tmp/x"},
      {"file:/tmp/x", "/tmp/x"},
      {"file:///tmp/t%E1%BB%87p.docx#frag", "/tmp/t\xE1\xBB\x87p.docx"},
      {"file://server/share/x", std::nullopt},
      {"file://", std::nullopt},
      {"http://localhost/x", std::nullopt},
      {"file:///tmp/a%00b", std::nullopt},
  };
  for (const auto& c : uris) EXPECT_EQ(z::local_path_from_uri(c.uri), c.path) << c.uri;
}

TEST(Handover, DownloadsFolder) {
  namespace fs = std::filesystem;
  const char* old = std::getenv("HOME");
  // The value is copied because a later setenv or unsetenv may invalidate the pointer getenv
  // returned.
  std::string saved = old ? old : "";
  fs::path home = fs::temp_directory_path() / ("zaza-handover-home-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  // HOME exists here but has no Downloads inside, so the answer is nothing rather than a path that
  // cannot be used.
  EXPECT_EQ(z::dirs_download(), std::nullopt);
  fs::create_directories(home / "Downloads");
  EXPECT_EQ(z::dirs_download(), (home / "Downloads").string());
  unsetenv("HOME");
  EXPECT_EQ(z::dirs_download(), std::nullopt);
  // If HOME was unset at the start, the unsetenv above has already put that state back.
  if (old) setenv("HOME", saved.c_str(), 1);
  fs::remove_all(home);
  EXPECT_TRUE(z::is_regular_file("/proc/self/exe"));  // a symbolic link to a file
  EXPECT_FALSE(z::is_regular_file("/tmp"));
  EXPECT_FALSE(z::is_regular_file("/nonexistent/zaza"));
}

TEST(Handover, ReadLocalFile) {
  namespace fs = std::filesystem;
  fs::path dir = fs::temp_directory_path() / ("zaza-handover-read-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::string empty = (dir / "empty.docx").string();
  { std::FILE* f = std::fopen(empty.c_str(), "wb"); std::fclose(f); }
  auto e = z::read_local_file(empty);
  // An empty file is a success holding no bytes, distinct from the error a missing file gives.
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->empty());
  std::string data = (dir / "data.bin").string();
  { std::FILE* f = std::fopen(data.c_str(), "wb"); std::fwrite("\0\1\2", 1, 3, f); std::fclose(f); }
  EXPECT_EQ(z::read_local_file(data).value(), (std::vector<std::uint8_t>{0, 1, 2}));
  auto missing = z::read_local_file((dir / "missing").string());
  ASSERT_FALSE(missing);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // system's own wording after the colon open.
  EXPECT_EQ(missing.error().rfind("could not read " + (dir / "missing").string() + ": ", 0), 0u);
  EXPECT_FALSE(z::read_local_file(dir.string()));
  fs::remove_all(dir);
}

// The whole scheme is compared, without regard to case: "application" begins with "app" and is
// still refused.
TEST(Handover, NavigationStaysInside) {
  for (const char* u : {"app://localhost/", "APP://localhost/doc-abcd", "blob:app://localhost/1",
                        "about:blank"}) {
    EXPECT_TRUE(z::navigation_allowed(u)) << u;
  }
  for (const char* u : {"http://example.invalid/", "file:///etc/passwd", "data:text/html,x",
                        "javascript:alert(1)", "application", ""}) {
    EXPECT_FALSE(z::navigation_allowed(u)) << u;
  }
}

// A scheme alone is not enough: web links need "//" and something after it, and mailto needs
// something after its colon, if only a query. A control character, such as a newline or 0x7f,
// refuses the link even when the rest is well formed.
TEST(Handover, ExternalLinksAreWebAndMailOnly) {
  for (const char* u : {"https://www.gov.vn/", "HTTP://a.vn/x?y=1", "mailto:lan@a.vn", "MailTo:?subject=x"}) {
    EXPECT_TRUE(z::external_link_allowed(u)) << u;
  }
  for (const char* u : {"file:///etc/passwd", "javascript:alert(1)", "app://localhost/", "data:text/html,x",
                        "ftp://a.vn/", "http:", "https://", "http:a.vn", "mailto:", "https://a.vn/\nx", "",
                        "smb://server/share", "https://a.vn/\x7f"}) {
    EXPECT_FALSE(z::external_link_allowed(u)) << u;
  }
}

// The marker is cut out wherever it stands and the other parameters keep their order, with no
// stray "&" left. An unknown value counts as "classic"; an empty kind means the query had no
// marker.
TEST(Handover, WorkerMarker) {
  struct Case { const char* query; const char* rest; const char* kind; };
  std::vector<Case> cases = {
      {"", "", ""},
      {"a=1", "a=1", ""},
      {"zaza-worker-shim=classic", "", "classic"},
      {"a=1&zaza-worker-shim=module", "a=1", "module"},
      {"zaza-worker-shim=module&a=1&b", "a=1&b", "module"},
      {"zaza-worker-shim=x", "", "classic"},
  };
  for (const auto& c : cases) {
    z::WorkerAsk ask = z::take_worker_marker(c.query);
    EXPECT_EQ(ask.query, c.rest) << c.query;
    EXPECT_EQ(ask.kind, c.kind) << c.query;
  }
  // A classic worker loads its own script by URL after the shim, so the source passed in does not
  // appear in the result. A module worker has its source appended to the shim, and the URL goes
  // unused.
  EXPECT_EQ(z::worker_script("classic", "S;", "'use strict';x()", "app://localhost/w.js"),
            "S;\nimportScripts(\"app://localhost/w.js\");\n");
  EXPECT_EQ(z::worker_script("module", "S;", "import a from './a.js';", "u"),
            "S;\nimport a from './a.js';");
}

}  // namespace

TEST(Handover, CommandLine) {
  using K = zaza_vezuzo::PathKind;
  struct Case {
    // Each argument comes with its kind already decided, so no case needs real files.
    std::vector<std::pair<std::string, K>> args;
    std::optional<std::string> open;
    std::string notice;
  };
  std::vector<Case> cases = {
      {{}, std::nullopt, ""},
      {{{"/d/baocao.docx", K::file}}, "/d/baocao.docx", ""},
      {{{"--opt", K::missing}, {"/d/a.docx", K::file}}, "/d/a.docx", ""},
      {{{"/d/thiếu.docx", K::missing}}, std::nullopt, "Không tìm thấy tệp: /d/thiếu.docx"},
      {{{"/d/a.docx", K::file}, {"/d", K::folder}, {"/d/b.xlsx", K::file}}, "/d/b.xlsx",
       "Đây là thư mục, không phải tệp: /d · Mỗi lần chỉ mở được một tệp: đã mở b.xlsx, bỏ qua a.docx"},
  };
  // The last file wins. In the final case a.docx is replaced by b.xlsx, and the notice joins two
  // parts with " · ": the folder by its full path, then the opened and skipped files by name only.
  for (const auto& c : cases) {
    auto got = zaza_vezuzo::read_command_line(c.args);
    EXPECT_EQ(got.open, c.open);
    EXPECT_EQ(got.notice, c.notice);
  }
  EXPECT_EQ(zaza_vezuzo::notice_script("a\"<b>"),
            "window.__zazaNative && window.__zazaNative.post({kind:'notice',text:\"a\\\"<b>\"});");
}

}  // namespace router_handover_test
