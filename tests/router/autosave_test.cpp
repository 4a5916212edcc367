// The autosave store on a real folder: drafts written, listed, opened byte for byte and deleted;
// the index format; two writing processes; a process killed between writing a temporary file and
// renaming it; a crafted index that names files outside the folder; failed writes; the caps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpd/autosave.hpp"

namespace router_autosave_test {

namespace fs = std::filesystem;
namespace as = zaza_vezuzo::httpd::autosave;
using nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void put(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }
Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

// Every test gets its own folder: <tmp>/drafts is the store, <tmp> itself holds the canary.
class Autosave : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zaza-autosave-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    store_ = root_ / "drafts";
    setenv("ZAZA_AUTOSAVE_DIR", store_.c_str(), 1);
    as::set_step_hook_for_tests(nullptr);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  std::vector<json> index() { return as::read_index(); }
  std::vector<std::string> temp_files() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(store_, ec)) {
      const std::string n = e.path().filename().string();
      if (n.ends_with(".tmp")) out.push_back(n);
    }
    return out;
  }
  fs::path root_, store_;
};

namespace {

// Bytes that a text-mode or truncating writer would damage: every byte value, NULs, CR LF.
Bytes every_byte(std::size_t repeat) {
  Bytes b;
  for (std::size_t r = 0; r < repeat; ++r) {
    for (int i = 0; i < 256; ++i) b.push_back(static_cast<std::uint8_t>(i));
  }
  b.push_back('\r');
  b.push_back('\n');
  return b;
}

int wait_child(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(Autosave, HashAndIds) {
  EXPECT_EQ(as::content_hash(bytes_of("abc")), 5378393838603134665ull);
  EXPECT_NE(as::content_hash(bytes_of("abd")), as::content_hash(bytes_of("abc")));
  EXPECT_NE(as::content_hash(every_byte(3)), as::content_hash(every_byte(2)));
  struct Case { std::string in, out; };
  const std::vector<Case> cases = {
      {"a/b c.d", "abcd"}, {std::string(70, 'x'), std::string(64, 'x')}, {"../../.ssh/id_rsa", "sshid_rsa"},
      {"Tài-liệu_1", "Ti-liu_1"}, {"", ""}, {"///", ""}};
  for (const auto& c : cases) EXPECT_EQ(as::reduce_id(c.in), c.out) << c.in;
}

TEST_F(Autosave, FolderFromTheEnvironment) {
  EXPECT_EQ(as::dir(), store_);
  const std::string home = getenv("HOME") ? getenv("HOME") : "";
  const char* xdg = getenv("XDG_DATA_HOME");
  const std::string xdg_saved = xdg ? xdg : "";
  unsetenv("ZAZA_AUTOSAVE_DIR");
  setenv("XDG_DATA_HOME", "/x/data", 1);
  EXPECT_EQ(as::dir(), fs::path("/x/data/ZazaVezuzo/autosave"));
  setenv("XDG_DATA_HOME", "relative/data", 1);  // not absolute: ignored
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(as::dir(), fs::path("/home/u/.local/share/ZazaVezuzo/autosave"));
  unsetenv("XDG_DATA_HOME");
  unsetenv("HOME");
  EXPECT_EQ(as::dir().filename(), "autosave");
  EXPECT_EQ(as::dir().parent_path().filename(), "ZazaVezuzo");
  setenv("HOME", home.c_str(), 1);
  if (xdg) setenv("XDG_DATA_HOME", xdg_saved.c_str(), 1);
}

TEST_F(Autosave, WriteListOpenDelete) {
  const Bytes first = every_byte(40);
  auto r = as::upsert("doc-1", "Báo cáo", "Xin chào · dòng hai", "docx", first);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(*r);
  EXPECT_EQ(slurp(store_ / "doc-1.docx"), std::string(first.begin(), first.end()));
  const std::string text = slurp(store_ / "index.json");
  const std::string head = R"([{"file":"doc-1.docx","fmt":"docx","h":)" + std::to_string(as::content_hash(first)) +
                           R"(,"id":"doc-1","size":)" + std::to_string(first.size()) +
                           R"(,"snippet":"Xin chào · dòng hai","title":"Báo cáo","ts":)";
  EXPECT_TRUE(text.starts_with(head)) << text;
  EXPECT_TRUE(text.ends_with("}]")) << text;
  const std::uint64_t ts = index()[0]["ts"];

  // The same bytes again: nothing is written, the time stays.
  r = as::upsert("doc-1", "Báo cáo", "x", "docx", first);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(*r);
  EXPECT_EQ(slurp(store_ / "index.json"), text);
  EXPECT_EQ(as::open("doc-1"), first);
  EXPECT_EQ(as::open("doc/-1"), first);  // the id is reduced the same way on every call

  ASSERT_TRUE(as::upsert("other", "Khác", "", "xlsx", bytes_of("PK-other")).ok());
  // New bytes for the first draft: written again and moved to the end.
  const Bytes second = every_byte(3);
  ASSERT_TRUE(*as::upsert("doc-1", "Báo cáo 2", "", "docx", second));
  auto idx = index();
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx[0]["id"], "other");
  EXPECT_EQ(idx[1]["id"], "doc-1");
  EXPECT_EQ(idx[1]["h"], as::content_hash(second));
  EXPECT_EQ(idx[1]["size"], second.size());
  EXPECT_GE(idx[1]["ts"].get<std::uint64_t>(), ts);
  EXPECT_EQ(as::open("doc-1"), second);

  ASSERT_TRUE(as::delete_draft("doc-1").ok());
  EXPECT_FALSE(fs::exists(store_ / "doc-1.docx"));
  EXPECT_FALSE(as::open("doc-1"));
  ASSERT_EQ(index().size(), 1u);
  ASSERT_TRUE(as::delete_draft("nothing-here").ok());
  EXPECT_EQ(index().size(), 1u);
  EXPECT_EQ(as::open("other"), bytes_of("PK-other"));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Autosave, ListIsNewestFirstAndSurvivesForeignElements) {
  std::vector<json> idx = {
      json{{"id", "a"}, {"fmt", "docx"}, {"ts", 5}}, json("not a draft"),
      json{{"id", "b"}, {"fmt", "docx"}, {"ts", 9}}, json{{"id", "c"}, {"fmt", "docx"}, {"ts", 5}},
      json{{"id", "d"}, {"fmt", "docx"}, {"ts", "late"}}};
  ASSERT_TRUE(as::write_index(idx).ok());
  const json list = json::parse(as::list_json());
  std::vector<std::string> order;
  for (const json& e : list) order.push_back(e.is_object() ? e["id"].get<std::string>() : e.dump());
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a", "c", "\"not a draft\"", "d"}));

  for (const std::string broken : {"{}", "[{\"id\":", "", "null"}) {
    put(store_ / "index.json", broken);
    EXPECT_EQ(as::list_json(), "[]") << broken;
  }
  ASSERT_TRUE(as::upsert("n", "t", "s", "docx", bytes_of("x")).ok());
  EXPECT_EQ(index().size(), 1u);
  EXPECT_EQ(as::open("n"), bytes_of("x"));
  // A draft file removed by hand: open finds nothing, list still shows it, the next save writes it.
  fs::remove(store_ / "n.docx");
  EXPECT_FALSE(as::open("n"));
  EXPECT_EQ(index().size(), 1u);
  EXPECT_TRUE(*as::upsert("n", "t", "s", "docx", bytes_of("x")));
  EXPECT_EQ(as::open("n"), bytes_of("x"));
}

TEST_F(Autosave, CraftedIndexCannotTouchFilesOutsideTheFolder) {
  const fs::path canary = root_ / "canary.docx";
  put(canary, "do not touch");
  fs::create_directories(store_);
  put(store_ / "index.json",
      R"([{"id":"x","fmt":"docx","file":"../canary.docx"},)"
      R"({"id":"y","fmt":"../canary","file":"y.docx"},)"
      R"({"id":"../canary","fmt":"docx","file":"../canary.docx"},)"
      R"({"id":"z","fmt":"docx","file":"z.docx"}])");
  // A link planted under a draft's name is not followed either.
  fs::create_symlink(canary, store_ / "z.docx");
  for (const char* id : {"x", "y", "../canary", "z", "..%2Fcanary"}) {
    EXPECT_FALSE(as::open(id)) << id;
  }
  for (const char* id : {"x", "y", "../canary", "z"}) EXPECT_TRUE(as::delete_draft(id).ok()) << id;
  EXPECT_EQ(slurp(canary), "do not touch");
  EXPECT_FALSE(fs::exists(fs::symlink_status(store_ / "z.docx")));  // the link itself went
  // Only the element whose id no request can name stays, untouched.
  ASSERT_EQ(index().size(), 1u);
  EXPECT_EQ(index()[0]["id"], "../canary");
  // Formats are checked when saving too.
  EXPECT_EQ(as::upsert("x", "t", "", "../../canary", bytes_of("1")).error(), "bad format");
  EXPECT_EQ(as::upsert("x", "t", "", "DOCX", bytes_of("1")).error(), "bad format");
  EXPECT_EQ(as::upsert("/..", "t", "", "docx", bytes_of("1")).error(), "bad id");
  EXPECT_EQ(slurp(canary), "do not touch");
}

TEST_F(Autosave, TwoWritersKeepBothDrafts) {
  auto writer = [](char tag) {
    for (int i = 0; i < 20; ++i) {
      const std::string id = std::string(1, tag) + std::to_string(i);
      if (!as::upsert(id, "t", "", "docx", bytes_of(id + "-content")).ok()) _exit(1);
    }
    _exit(0);
  };
  const pid_t a = fork();
  if (a == 0) writer('a');
  const pid_t b = fork();
  if (b == 0) writer('b');
  EXPECT_EQ(wait_child(a), 0);
  EXPECT_EQ(wait_child(b), 0);
  EXPECT_EQ(index().size(), 40u);
  for (char tag : {'a', 'b'}) {
    for (int i = 0; i < 20; ++i) {
      const std::string id = std::string(1, tag) + std::to_string(i);
      EXPECT_EQ(as::open(id), bytes_of(id + "-content")) << id;
    }
  }
  EXPECT_TRUE(temp_files().empty());
}

namespace {
std::string CRASH_AT;
void crash_at(std::string_view file_name) {
  if (file_name == CRASH_AT) _exit(7);
}
}  // namespace

TEST_F(Autosave, CrashAfterTheTemporaryFileKeepsThePreviousState) {
  ASSERT_TRUE(as::upsert("one", "Một", "", "docx", bytes_of("first version")).ok());
  const std::string before = slurp(store_ / "index.json");

  // Killed after the new index is written aside, before it replaces the old one.
  pid_t pid = fork();
  if (pid == 0) {
    CRASH_AT = "index.json";
    as::set_step_hook_for_tests(crash_at);
    (void)as::upsert("two", "Hai", "", "docx", bytes_of("second draft"));
    _exit(0);
  }
  ASSERT_EQ(wait_child(pid), 7);
  EXPECT_EQ(slurp(store_ / "index.json"), before);
  EXPECT_EQ(as::open("one"), bytes_of("first version"));
  EXPECT_FALSE(as::open("two"));
  EXPECT_EQ(temp_files().size(), 1u);

  // Killed while the draft itself is being replaced: the previous draft stays whole.
  pid = fork();
  if (pid == 0) {
    CRASH_AT = "one.docx";
    as::set_step_hook_for_tests(crash_at);
    (void)as::upsert("one", "Một", "", "docx", bytes_of("third version, longer than the first"));
    _exit(0);
  }
  ASSERT_EQ(wait_child(pid), 7);
  EXPECT_EQ(as::open("one"), bytes_of("first version"));
  EXPECT_EQ(slurp(store_ / "index.json"), before);

  // The next save clears what the dead writers left.
  ASSERT_TRUE(as::upsert("three", "Ba", "", "docx", bytes_of("3")).ok());
  EXPECT_TRUE(temp_files().empty());
  EXPECT_EQ(index().size(), 2u);
}

TEST_F(Autosave, FailedWritesAreErrors) {
  fs::create_directories(root_);
  put(root_ / "plain-file", "x");
  setenv("ZAZA_AUTOSAVE_DIR", (root_ / "plain-file" / "drafts").c_str(), 1);
  auto r = as::upsert("a", "t", "", "docx", bytes_of("1"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("write draft: ")) << r.error();
  auto d = as::delete_draft("a");
  ASSERT_FALSE(d.ok());
  EXPECT_TRUE(d.error().starts_with("write index: ")) << d.error();
  EXPECT_EQ(as::list_json(), "[]");
  EXPECT_FALSE(as::open("a"));

  // The folder exists but the index cannot replace what is there: the save says so.
  setenv("ZAZA_AUTOSAVE_DIR", store_.c_str(), 1);
  fs::create_directories(store_ / "index.json");
  r = as::upsert("a", "t", "", "docx", bytes_of("1"));
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("write index: ")) << r.error();
  // The draft the index could not list is not left behind (as on a full disk).
  EXPECT_FALSE(fs::exists(store_ / "a.docx"));
  EXPECT_TRUE(temp_files().empty());
}

TEST_F(Autosave, OldestDraftsMakeRoomAndFormatChangesLeaveNoFile) {
  std::vector<json> idx;
  fs::create_directories(store_);
  for (std::size_t i = 0; i < as::kMaxDrafts; ++i) {
    const std::string id = "d" + std::to_string(i);
    idx.push_back(json{{"id", id}, {"fmt", "docx"}, {"file", id + ".docx"}, {"ts", 1000 + i}});
    put(store_ / (id + ".docx"), id);
  }
  ASSERT_TRUE(as::write_index(idx).ok());
  ASSERT_TRUE(*as::upsert("fresh", "t", "", "docx", bytes_of("new")));
  EXPECT_EQ(index().size(), as::kMaxDrafts);
  EXPECT_FALSE(as::open("d0"));
  EXPECT_FALSE(fs::exists(store_ / "d0.docx"));
  EXPECT_EQ(as::open("d1"), bytes_of("d1"));
  EXPECT_EQ(as::open("fresh"), bytes_of("new"));

  ASSERT_TRUE(*as::upsert("d5", "t", "", "xlsx", bytes_of("sheet")));
  EXPECT_FALSE(fs::exists(store_ / "d5.docx"));
  EXPECT_EQ(as::open("d5"), bytes_of("sheet"));
  EXPECT_EQ(index().size(), as::kMaxDrafts);
}

}  // namespace router_autosave_test
