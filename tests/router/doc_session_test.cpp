// The document session through the router, in-process: "/render" of real DOCX packages and of
// everything else, the session description, page images and their cache, "/edit", "/state" and
// the byte routes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "doc_files.hpp"
#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docx/package.hpp"
#include "layout/fonts.hpp"
#include "output/page_set.hpp"
#include "output/pages.hpp"
#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"
#include "router_app.hpp"
#include "window_ops.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/raster/codec.hpp"
#include "zaza/zip/zip.hpp"

namespace router_doc_session_test {

namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using nlohmann::json;
using router_app::App;
using router_app::multipart;
using router_app::read_file;

namespace {

// python3-docx's default package (US Letter) with the given body.
Bytes letter_docx(const std::string& body, const std::string& sect =
                      R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1800" )"
                      R"(w:bottom="1440" w:left="1800" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr>)") {
  static const Bytes base = read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  if (base.empty()) return {};
  std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                    R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)" +
                    body + sect + "</w:body></w:document>";
  std::vector<std::pair<std::string, Bytes>> parts{{"word/document.xml", Bytes(xml.begin(), xml.end())}};
  auto out = dadedi_zod::docx::replace_zip_entries(base, parts);
  return out ? std::move(*out) : Bytes{};
}

std::string para(const std::string& text) { return "<w:p><w:r><w:t xml:space=\"preserve\">" + text + "</w:t></w:r></w:p>"; }
const std::string kPageBreak = R"(<w:p><w:r><w:br w:type="page"/></w:r></w:p>)";

// Two pages: two paragraphs, a page break, one more.
Bytes two_pages() { return letter_docx(para("Xin chào thế giới") + para("Second line") + kPageBreak + para("Page two")); }

#define REQUIRE_TEMPLATE(bytes) \
  if ((bytes).empty()) GTEST_FAIL() << "python3-docx template not installed"

json parse(const h::Resp& r) { return json::parse(r.body_text(), nullptr, false); }

zaza::raster::Image png(const h::Resp& r) {
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "image/png");
  auto img = zaza::raster::decode(r.body);
  EXPECT_TRUE(img.ok()) << (img.ok() ? "" : img.error());
  return img.ok() ? std::move(*img) : zaza::raster::Image{};
}

// The first and last rows of a page image with a dark pixel (both -1 when none has one).
std::pair<int, int> inked_rows(const zaza::raster::Image& img) {
  int first = -1, last = -1;
  for (std::uint32_t y = 0; y < img.height; ++y) {
    for (std::uint32_t x = 0; x < img.width; ++x) {
      if (img.rgba[(std::size_t{y} * img.width + x) * 4] < 128) {
        if (first < 0) first = static_cast<int>(y);
        last = static_cast<int>(y);
        break;
      }
    }
  }
  return {first, last};
}

TEST(DocSession, RenderLetterDocxGivesThePayloadAndPageOne) {
  const Bytes docx = two_pages();
  REQUIRE_TEMPLATE(docx);
  App app;
  h::Resp r = app.upload("thư\\mới.docx", docx);
  ASSERT_EQ(r.status, 200) << r.body_text();
  EXPECT_EQ(r.content_type, "application/json; charset=utf-8");
  const json p = parse(r);
  // Members in their order, each once.
  const std::vector<std::string> order = {"format", "name", "viewOnly", "tool", "pageCount", "dims", "v",
                                          "geom", "baseText", "curText", "ops", "replayMatch"};
  std::size_t at = 0;
  for (const auto& m : order) {
    std::size_t found = r.body_text().find("\"" + m + "\":", at);
    ASSERT_NE(found, std::string_view::npos) << m;
    at = found;
  }
  EXPECT_EQ(p["format"], "docx");
  EXPECT_EQ(p["name"], "thư\\mới.docx");
  EXPECT_EQ(p["viewOnly"], false);
  EXPECT_EQ(p["tool"], "docx (dadedi-zod, native)");
  EXPECT_EQ(p["pageCount"], 2);
  EXPECT_EQ(p["dims"], json::parse(R"([{"w":2550,"h":3300},{"w":2550,"h":3300}])"));
  EXPECT_EQ(p["v"], 1);
  EXPECT_EQ(p["baseText"], json::parse(R"(["Xin chào thế giới","Second line","","Page two"])"));
  EXPECT_EQ(p["curText"], p["baseText"]);
  EXPECT_EQ(p["ops"], json::array());
  EXPECT_EQ(p["replayMatch"], true);
  ASSERT_TRUE(p["geom"].is_object());
  EXPECT_FALSE(p["geom"]["boxes"].empty());
  EXPECT_TRUE(p["geom"]["typos"].empty());

  zaza::raster::Image page1 = png(app.call("GET", "/page/1"));
  EXPECT_EQ(page1.width, 2550u);
  EXPECT_EQ(page1.height, 3300u);
  // Text is drawn: some pixel of the page is not white.
  bool inked = false;
  for (std::size_t i = 0; i < page1.rgba.size() && !inked; i += 4) inked = page1.rgba[i] < 128;
  EXPECT_TRUE(inked);

  // One image whatever the suffix; page 2 is rasterised on demand and differs.
  const h::Resp one = app.call("GET", "/page/1");
  for (const char* path : {"/page/1.png", "/page/1.png.png", "/page/+1", "/page/01"}) {
    h::Resp again = app.call("GET", path, "v=7");
    EXPECT_EQ(again.status, 200) << path;
    EXPECT_EQ(again.body, one.body) << path;
  }
  const h::Resp two = app.call("GET", "/page/2");
  EXPECT_EQ(png(two).height, 3300u);
  EXPECT_NE(two.body, one.body);
  EXPECT_EQ(app.call("GET", "/page/2.png").body, two.body);

  // A view showing the pages smaller asks for its width: the page drawn at that width, the height
  // in proportion, its text where the whole page has it. A width that is not below the page's,
  // or no number, gives the whole page.
  for (const auto& [path, whole] : {std::pair{"/page/1", one}, std::pair{"/page/2", two}}) {
    const zaza::raster::Image small = png(app.call("GET", path, "v=1&w=816"));
    EXPECT_EQ(small.width, 816u) << path;
    EXPECT_EQ(small.height, 1056u) << path;
    const auto [top, bottom] = inked_rows(small);
    const auto [whole_top, whole_bottom] = inked_rows(png(whole));
    ASSERT_GE(top, 0) << path;
    EXPECT_NEAR(top, whole_top * 816.0 / 2550.0, 3.0) << path;
    EXPECT_NEAR(bottom, whole_bottom * 816.0 / 2550.0, 3.0) << path;
  }
  for (const char* query : {"w=2550", "w=99999", "w=0", "w=-816", "w=x", "w="}) {
    EXPECT_EQ(app.call("GET", "/page/1", query).body, one.body) << query;
  }
  EXPECT_EQ(app.call("GET", "/page/3", "w=816").status, 404);
  for (const char* path : {"/page/0", "/page/x", "/page/3", "/page/", "/page/-1", "/page/1.PNG", "/page/1x",
                           "/page/99999999999999999999"}) {
    h::Resp miss = app.call("GET", path);
    EXPECT_EQ(miss.status, 404) << path;
    EXPECT_EQ(miss.body_text(), "no such page") << path;
    EXPECT_EQ(miss.content_type, "text/plain; charset=utf-8");
  }
}

TEST(DocSession, EditStateAndPages) {
  const Bytes docx = two_pages();
  REQUIRE_TEMPLATE(docx);
  App app;
  const json opened = parse(app.upload("a.docx", docx));
  const h::Resp page1 = app.call("GET", "/page/1");
  const h::Resp page2 = app.call("GET", "/page/2");

  // "/state" and an "/edit" with the same (empty) op list answer the same payload without a render.
  const h::Resp state = app.call("GET", "/state");
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(parse(state), opened);
  const h::Resp same = app.edit("[]");
  EXPECT_EQ(same.status, 200);
  EXPECT_EQ(same.body, state.body);

  // A changed op list: a new version, the edit on page 1, base texts kept.
  const std::string ops = R"([["ins",0,0,"Mới: "],["ins",3,0,{"b":1,"a":2}]])";
  const h::Resp edited = app.edit(ops);
  ASSERT_EQ(edited.status, 200) << edited.body_text();
  const json e = parse(edited);
  EXPECT_EQ(e["v"], 2);
  EXPECT_EQ(e["baseText"], opened["baseText"]);
  EXPECT_EQ(e["curText"][0], "Mới: Xin chào thế giới");
  EXPECT_EQ(e["replayMatch"], true);
  // The op list is kept compact, object members in key order.
  EXPECT_NE(edited.body_text().find(R"("ops":[["ins",0,0,"Mới: "],["ins",3,0,{"a":2,"b":1}]])"), std::string_view::npos);
  EXPECT_EQ(parse(app.call("GET", "/state")), e);
  const h::Resp page1_edited = app.call("GET", "/page/1");
  EXPECT_EQ(png(page1_edited).width, 2550u);
  EXPECT_NE(page1_edited.body, page1.body);
  // The stored layout does not show the edited page 1: asked smaller, it comes whole; page 2 is
  // the stored document's and comes at the width asked.
  EXPECT_EQ(app.call("GET", "/page/1", "w=816").body, page1_edited.body);
  EXPECT_EQ(png(app.call("GET", "/page/2", "w=816")).width, 816u);
  // Later pages show the stored document: this edit changed only page 1 anyway.
  EXPECT_EQ(app.call("GET", "/page/2").body, page2.body);

  // The same list again, in the query string as the desktop client sends it: no render.
  const h::Resp via_query = app.call("POST", "/edit", "ops=" + std::string(
      "%5B%5B%22ins%22%2C0%2C0%2C%22M%E1%BB%9Bi%3A+%22%5D%2C%5B%22ins%22%2C3%2C0%2C%7B%22b%22%3A1%2C%22a%22%3A2%7D%5D%5D"));
  EXPECT_EQ(via_query.status, 200);
  EXPECT_EQ(parse(via_query)["v"], 2);

  // Back to no ops: a render again, and page 1 as opened.
  EXPECT_EQ(parse(app.edit("[]"))["v"], 3);
  EXPECT_EQ(app.call("GET", "/page/1").body, page1.body);

  for (const char* bad : {"", "{}", R"({"ops":"x"})", R"({"ops":{}})", "not json"}) {
    h::Resp r = app.call("POST", "/edit", "", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_EQ(r.body_text(), R"({"error":"no ops"})") << bad;
  }
}

// A report of about eight pages: headings kept with the paragraph after them, paragraphs of one to
// four lines, a table, and a page break near the end.
Bytes report_docx(const std::string& sect = R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" )"
                                            R"(w:right="1800" w:bottom="1440" w:left="1800" w:header="720" )"
                                            R"(w:footer="720" w:gutter="0"/></w:sectPr>)") {
  const std::string words =
      "Người Việt Nam có truyền thống hiếu học, và những bài học đầu tiên được viết bằng chữ quốc ngữ trong các "
      "trường làng của mọi miền đất nước, từ đồng bằng đến miền núi xa xôi. ";
  std::string body;
  for (int k = 0; k < 64; ++k) {
    if (k % 8 == 0) {
      body += R"(<w:p><w:pPr><w:keepNext/><w:spacing w:before="360" w:after="120"/></w:pPr><w:r><w:rPr><w:b/>)"
              R"(<w:sz w:val="32"/></w:rPr><w:t>Mục )" + std::to_string(k / 8) + "</w:t></w:r></w:p>";
    }
    std::string text = "Đoạn " + std::to_string(k) + ": ";
    for (int r = 0; r <= k % 4; ++r) text += words;
    body += para(text);
    if (k == 44) {
      body += R"(<w:tbl><w:tblPr><w:tblW w:w="0" w:type="auto"/></w:tblPr><w:tblGrid><w:gridCol w:w="4000"/>)"
              R"(<w:gridCol w:w="4000"/></w:tblGrid>)";
      for (int r = 0; r < 4; ++r) {
        body += "<w:tr>";
        for (int c = 0; c < 2; ++c) {
          body += R"(<w:tc><w:tcPr><w:tcW w:w="4000" w:type="dxa"/></w:tcPr>)" +
                  para("Hàng " + std::to_string(r) + " ô " + std::to_string(c)) + "</w:tc>";
        }
        body += "</w:tr>";
      }
      body += "</w:tbl>";
    }
    if (k == 56) body += kPageBreak;
  }
  return letter_docx(body, sect);
}

// The reply without its version, which counts the session's renders.
std::string without_version(std::string_view body) {
  std::string out(body);
  const std::size_t at = out.find(",\"v\":");
  const std::size_t end = out.find(',', at + 1);
  return at == std::string::npos ? out : out.erase(at, end - at);
}

// Flat index of the paragraph whose text starts with `start`, in a description.
std::int64_t para_index(const json& p, const std::string& start) {
  const json& texts = p["curText"];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].get<std::string>().starts_with(start)) return static_cast<std::int64_t>(i);
  }
  ADD_FAILURE() << start;
  return 0;
}

// Page of the first hit box of paragraph `index`.
std::uint64_t page_of(const json& p, std::int64_t index) {
  for (const json& b : p["geom"]["boxes"]) {
    if (b["p"] == index) return b["pg"];
  }
  ADD_FAILURE() << index;
  return 0;
}

// An "/edit" takes up the layout of the one before it: after each edit of a table of them, whose
// op lists grow as the window sends them, the reply, page 1 and the later pages are those of a
// fresh session given the same list, and only the pages the edit reaches were laid out again
// (counted), with the paragraphs it did not change taken from the memo.
TEST(DocSession, EditsLayOutOnlyWhatTheyChange) {
  const Bytes docx = report_docx();
  REQUIRE_TEMPLATE(docx);
  App app;
  const json opened = parse(app.upload("r.docx", docx));
  const std::uint64_t total = opened["pageCount"];
  ASSERT_GE(total, 7u);
  // Where the page break leaves the flow as it was: no edit before it lays out pages past it.
  ASSERT_GT(page_of(opened, para_index(opened, "Đoạn 57:")), 3u);
  constexpr std::uint64_t kToBreak = 0;  // as many pages as up to the page break

  // Each op names its paragraph as the document stands before it.
  json cur = opened;
  const auto at = [&cur](const std::string& start) { return para_index(cur, start); };
  struct Case {
    const char* name;
    std::function<json()> op;
    std::uint64_t most_pages;  // kToBreak: up to the page break
    std::uint64_t most_paras;  // paragraphs shaped
  };
  const std::vector<Case> cases = {
      {"a letter", [&] { return json{"ins", at("Đoạn 21:"), 3, "a"}; }, 2, 1},
      {"a letter on page 1", [&] { return json{"ins", at("Đoạn 1:"), 0, "Ư"}; }, 2, 1},
      {"a letter after a keep-with-next heading", [&] { return json{"ins", at("Đoạn 24:"), 5, "b"}; }, 2, 1},
      {"a keep-with-next heading grown to two lines",
       [&] { return json{"ins", at("Mục 2"), 5, " và một tên mục rất dài để tiêu đề này chiếm đúng hai dòng trên trang"}; },
       kToBreak, 1},
      {"Enter", [&] { return json{"splitp", at("Đoạn 18:"), 12}; }, kToBreak, 2},
      {"a paragraph's text deleted", [&] { return json{"del", at("Đoạn 30:"), 0, "100000"}; }, kToBreak, 1},
      {"... and the paragraph with it", [&] { return json{"joinp", at("Đoạn 29:"), 0}; }, kToBreak, 1},
      {"a page break before", [&] { return json{"pp", at("Đoạn 12:"), 0, "pgbb=1"}; }, kToBreak, 1},
      {"a table row", [&] { return json{"insrow", 0, 2}; }, kToBreak, 4},
  };
  // The first edit lays the document out whole; a letter typed and taken back shows page 1 as
  // the stored document's layout paints it.
  const Bytes page1 = app.call("GET", "/page/1").body;
  json ops = json::array({json{"ins", at("Đoạn 1:"), 0, "x"}, json{"del", at("Đoạn 1:"), 0, "1"}});
  const h::Resp first = app.edit(ops.dump());
  ASSERT_EQ(first.status, 200);
  cur = parse(first);
  EXPECT_EQ(cur["curText"], opened["curText"]);
  EXPECT_EQ(app.call("GET", "/page/1").body, page1);
  ASSERT_TRUE(h::last_edit_count(*app.session.lock()));
  EXPECT_FALSE(h::last_edit_count(*app.session.lock())->resumed);
  EXPECT_EQ(h::last_edit_count(*app.session.lock())->pages, total);

  for (const Case& c : cases) {
    // The window sends table ops before text ops.
    const json op = c.op();
    if (op[0] == "insrow") ops.insert(ops.begin(), op);
    else ops.push_back(op);
    const h::Resp edited = app.edit(ops.dump());
    ASSERT_EQ(edited.status, 200) << c.name << edited.body_text();
    cur = parse(edited);
    const auto count = h::last_edit_count(*app.session.lock());
    ASSERT_TRUE(count) << c.name;
    App fresh;
    ASSERT_EQ(fresh.upload("r.docx", docx).status, 200);
    const h::Resp want = fresh.edit(ops.dump());
    ASSERT_EQ(want.status, 200);
    EXPECT_EQ(without_version(edited.body_text()), without_version(want.body_text())) << c.name;
    EXPECT_EQ(app.call("GET", "/page/1").body, fresh.call("GET", "/page/1").body) << c.name;
    EXPECT_TRUE(count->resumed) << c.name;
    // The pass meets the previous layout at the page after the break at the latest.
    const std::uint64_t after_break = page_of(cur, para_index(cur, "Đoạn 57:"));
    const std::uint64_t most = c.most_pages == kToBreak ? after_break + 1 - count->first : c.most_pages;
    EXPECT_LE(count->pages, most) << c.name << " from page " << count->first;
    EXPECT_GE(count->pages, 1u) << c.name;
    EXPECT_LE(count->paras, c.most_paras) << c.name;
  }
  // The later pages (of the stored document), what is saved and what is printed: the same bytes.
  App fresh;
  ASSERT_EQ(fresh.upload("r.docx", docx).status, 200);
  const std::uint64_t pages = parse(fresh.edit(ops.dump()))["pageCount"];
  for (std::uint64_t k : {std::uint64_t{2}, pages}) {
    const std::string path = "/page/" + std::to_string(k);
    EXPECT_EQ(app.call("GET", path).body, fresh.call("GET", path).body) << path;
  }
  const std::string args = json{{"ops", ops}}.dump();
  for (const char* route : {"/save", "/pdf"}) {
    const h::Resp a = app.call("POST", route, "", args, "application/json");
    ASSERT_EQ(a.status, 200) << route << a.body_text();
    EXPECT_EQ(a.body, fresh.call("POST", route, "", args, "application/json").body) << route;
  }

  // A section change baked into the package makes a new document: the next edit lays it out
  // whole, as a fresh session of the baked package does.
  const h::Resp baked = app.call("POST", "/docx-bake", "", json{{"ops", ops}, {"sect", "left=2600;right=2600"}}.dump(),
                                 "application/json");
  ASSERT_EQ(baked.status, 200) << baked.body_text();
  const Bytes package = app.call("GET", "/doc-bytes").body;
  const json after = json::array({json{"ins", 3, 2, "z"}});
  const h::Resp edited = app.edit(after.dump());
  ASSERT_EQ(edited.status, 200);
  EXPECT_FALSE(h::last_edit_count(*app.session.lock())->resumed);
  App again;
  ASSERT_EQ(again.upload("r.docx", package).status, 200);
  EXPECT_EQ(without_version(edited.body_text()), without_version(again.edit(after.dump()).body_text()));
  EXPECT_EQ(app.call("GET", "/page/1").body, again.call("GET", "/page/1").body);
  // An op list back to none renders the stored document; the edit after it starts afresh.
  ASSERT_EQ(app.edit("[]").status, 200);
  EXPECT_FALSE(h::last_edit_count(*app.session.lock()));
}

// "/edit" after typing as the window sends it: a letter, a letter that wraps its line, an Enter and
// a page of pasted paragraphs, on page 1, in the middle and on the last page of a report. Each
// reply is the one a fresh session gives for the same op list, byte for byte, as are page 1 and
// what is saved.
TEST(DocSession, TypingRepliesAreThoseOfAFreshSession) {
  const Bytes docx = report_docx();
  REQUIRE_TEMPLATE(docx);
  App app;
  const json opened = parse(app.upload("r.docx", docx));
  const auto base = opened["curText"].get<std::vector<std::string>>();
  std::vector<std::string> cur = base;
  std::string page;
  for (int k = 0; k < 8; ++k) page += "Dòng dán thứ " + std::to_string(k) + " của một trang văn bản được dán vào giữa tài liệu này. ";
  struct Edit {
    const char* name;
    std::function<void(std::size_t para, std::size_t at)> apply;
  };
  const std::vector<Edit> edits = {
      {"a letter", [&](std::size_t p, std::size_t at) { cur[p].insert(at, "ư"); }},
      {"a letter that wraps its line",
       [&](std::size_t p, std::size_t at) { cur[p].insert(at, "ưwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww"); }},
      {"Enter",
       [&](std::size_t p, std::size_t at) {
         cur.insert(cur.begin() + static_cast<std::ptrdiff_t>(p) + 1, cur[p].substr(at));
         cur[p].resize(at);
       }},
      {"a page pasted",
       [&](std::size_t p, std::size_t at) {
         const std::string rest = cur[p].substr(at);
         cur[p] = cur[p].substr(0, at) + page;
         std::vector<std::string> added(5, page);
         added.back() += rest;
         cur.insert(cur.begin() + static_cast<std::ptrdiff_t>(p) + 1, added.begin(), added.end());
       }},
  };
  bool some_resumed = false;
  // The last place is a table cell: an edit there changes the table's block.
  for (const char* where : {"Đoạn 2:", "Đoạn 33:", "Đoạn 61:", "Hàng 2 ô 1"}) {
    for (const Edit& e : edits) {
      std::size_t p = 0;
      while (p < cur.size() && !cur[p].starts_with(where)) ++p;
      ASSERT_LT(p, cur.size()) << where;
      e.apply(p, std::string_view(where).size());
      const json ops = router_app::window_ops(base, cur);
      const h::Resp edited = app.edit(ops.dump());
      ASSERT_EQ(edited.status, 200) << e.name << " at " << where;
      const auto count = h::last_edit_count(*app.session.lock());
      ASSERT_TRUE(count);
      some_resumed = some_resumed || count->resumed;
      // An Enter on page 1 moves the paragraphs after it by one: the boxes of the pages after it
      // keep their JSON, moved.
      if (where == std::string_view("Đoạn 2:") && e.name == std::string_view("Enter")) {
        EXPECT_GT(count->json_kept, 0u);
      }
      EXPECT_EQ(parse(edited)["curText"].get<std::vector<std::string>>(), cur) << e.name << " at " << where;
      App fresh;
      ASSERT_EQ(fresh.upload("r.docx", docx).status, 200);
      const h::Resp want = fresh.edit(ops.dump());
      ASSERT_EQ(want.status, 200);
      EXPECT_EQ(without_version(edited.body_text()), without_version(want.body_text())) << e.name << " at " << where;
      EXPECT_EQ(app.call("GET", "/page/1").body, fresh.call("GET", "/page/1").body) << e.name << " at " << where;
    }
  }
  EXPECT_TRUE(some_resumed);
  App fresh;
  ASSERT_EQ(fresh.upload("r.docx", docx).status, 200);
  const std::string args = json{{"ops", router_app::window_ops(base, cur)}}.dump();
  const h::Resp saved = app.call("POST", "/save", "", args, "application/json");
  ASSERT_EQ(saved.status, 200) << saved.body_text();
  EXPECT_EQ(saved.body, fresh.call("POST", "/save", "", args, "application/json").body);
}

// Layouts that cannot be taken up (a section in two columns balances its blocks, so an edit may
// move what comes before it) are made whole at every edit, and still match a fresh session.
TEST(DocSession, EditsOfColumnSectionsAreLaidOutWhole) {
  const Bytes docx = report_docx(R"(<w:sectPr><w:pgSz w:w="12240" w:h="15840"/><w:pgMar w:top="1440" w:right="1440" )"
                                 R"(w:bottom="1440" w:left="1440" w:header="720" w:footer="720" w:gutter="0"/>)"
                                 R"(<w:cols w:num="2" w:space="720"/></w:sectPr>)");
  REQUIRE_TEMPLATE(docx);
  App app;
  const json opened = parse(app.upload("c.docx", docx));
  json ops = json::array();
  for (const json& op : {json{"ins", para_index(opened, "Đoạn 9:"), 2, "q"}, json{"splitp", para_index(opened, "Đoạn 20:"), 9}}) {
    ops.push_back(op);
    const h::Resp edited = app.edit(ops.dump());
    ASSERT_EQ(edited.status, 200);
    EXPECT_FALSE(h::last_edit_count(*app.session.lock())->resumed);
    App fresh;
    ASSERT_EQ(fresh.upload("c.docx", docx).status, 200);
    EXPECT_EQ(without_version(edited.body_text()), without_version(fresh.edit(ops.dump()).body_text())) << op;
    EXPECT_EQ(app.call("GET", "/page/1").body, fresh.call("GET", "/page/1").body) << op;
  }
}

// The window sends a description's hit boxes as they are read: the reply holds its own boxes, so
// opening or editing another document before it is read does not change what it writes, and the
// bytes are those of a reply written whole.
TEST(DocSession, DescriptionReadAfterTheSessionMovedOn) {
  const Bytes a = two_pages();
  const Bytes b = letter_docx(para("Một tài liệu khác") + para("Hai dòng"));
  REQUIRE_TEMPLATE(a);
  App whole;
  const h::Resp want_a = whole.upload("a.docx", a);
  ASSERT_EQ(want_a.status, 200);
  EXPECT_EQ(want_a.rest, nullptr);

  App app;
  auto streamed = [&app](std::string_view method, std::string_view path, const std::string& body,
                         std::string_view type) {
    h::Request req{method, path, "", type, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    req.streams = true;
    return app.router.handle(req, app.session);
  };
  h::Resp opened = streamed("POST", "/render", multipart("a.docx", a), "multipart/form-data; boundary=XyZ");
  ASSERT_EQ(opened.status, 200);
  ASSERT_NE(opened.rest, nullptr);
  EXPECT_LT(opened.body.size(), want_a.body.size());
  h::Resp state = streamed("GET", "/state", "", "");

  ASSERT_EQ(app.upload("b.docx", b).status, 200);
  h::Resp edited = streamed("POST", "/edit", R"({"ops":[["ins",0,0,"x"]]})", "");
  ASSERT_EQ(edited.status, 200);
  ASSERT_NE(edited.rest, nullptr);

  opened.complete();
  state.complete();
  EXPECT_EQ(opened.rest, nullptr);
  EXPECT_EQ(opened.body_text(), want_a.body_text());
  EXPECT_EQ(state.body_text(), want_a.body_text());
  edited.complete();
  const std::string after_edit(app.call("GET", "/state").body_text());
  EXPECT_EQ(edited.body_text(), after_edit);
  EXPECT_EQ(parse(edited)["curText"][0], "xMột tài liệu khác");

  // Read as the window's socket writer takes its parts (the kept JSON of the boxes handed over
  // without a copy), after an edit that moved every box it holds to a later paragraph.
  h::Resp kept = streamed("GET", "/state", "", "");
  ASSERT_NE(kept.rest, nullptr);
  ASSERT_EQ(app.edit(R"([["splitp",0,0,"0"],["ins",1,0,"x"]])").status, 200);
  std::string sent = std::string(kept.body_text());
  h::Bytes scratch;
  while (const auto part = kept.rest->next_span(scratch)) sent.append(reinterpret_cast<const char*>(part->data()), part->size());
  EXPECT_EQ(sent, after_edit);
  EXPECT_EQ(parse(app.call("GET", "/state"))["curText"][1], "xMột tài liệu khác");
}

// A reply still being sent when an Enter moves the pieces of JSON it is made of sends the layout it
// was asked for: the Enter moves its own copies, not the pieces the reply reads.
TEST(DocSession, ReplyBeingSentKeepsItsPiecesWhenAnEnterMovesThem) {
  const Bytes docx = report_docx();
  REQUIRE_TEMPLATE(docx);
  App app;
  const json opened = parse(app.upload("r.docx", docx));
  const auto base = opened["curText"].get<std::vector<std::string>>();
  std::vector<std::string> cur = base;
  // A letter first, so that the description is the edit's own pieces.
  cur[0].insert(0, "x");
  ASSERT_EQ(app.edit(router_app::window_ops(base, cur).dump()).status, 200);
  const std::string before(app.call("GET", "/state").body_text());

  h::Request req{"GET", "/state", "", "", {}};
  req.streams = true;
  h::Resp kept = app.router.handle(req, app.session);
  ASSERT_EQ(kept.status, 200);
  ASSERT_NE(kept.rest, nullptr);
  std::string sent(kept.body_text());
  h::Bytes scratch;
  // Part of it read, as a socket writer that the page has not caught up with.
  if (const auto part = kept.rest->next_span(scratch)) sent.append(reinterpret_cast<const char*>(part->data()), part->size());

  std::size_t p = 0;
  while (p < cur.size() && !cur[p].starts_with("Đoạn 2:")) ++p;
  ASSERT_LT(p, cur.size());
  cur.insert(cur.begin() + static_cast<std::ptrdiff_t>(p) + 1, cur[p].substr(7));
  cur[p].resize(7);
  ASSERT_EQ(app.edit(router_app::window_ops(base, cur).dump()).status, 200);
  const auto count = h::last_edit_count(*app.session.lock());
  ASSERT_TRUE(count);
  EXPECT_GT(count->json_kept, 0u);

  while (const auto part = kept.rest->next_span(scratch)) sent.append(reinterpret_cast<const char*>(part->data()), part->size());
  EXPECT_EQ(sent, before);
  EXPECT_EQ(parse(app.call("GET", "/state"))["curText"].get<std::vector<std::string>>(), cur);
}

TEST(DocSession, EmptySessionAndByteRoutes) {
  App app;
  h::Resp state = app.call("GET", "/state");
  EXPECT_EQ(state.status, 200);
  EXPECT_EQ(state.body_text(),
            R"J({"format":"","name":"","viewOnly":false,"tool":"docx (dadedi-zod, native)","pageCount":0,"dims":[],)J"
            R"("v":0,"geom":[],"baseText":[],"curText":[],"ops":[],"replayMatch":false})");
  for (const char* path : {"/doc-bytes", "/doc.docx", "/download"}) {
    h::Resp r = app.call("GET", path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body_text(), "no document") << path;
  }
  EXPECT_EQ(app.call("GET", "/page/1").body_text(), "no such page");
  h::Resp e = app.edit("[]");
  EXPECT_EQ(e.status, 409);
  EXPECT_EQ(e.body_text(), R"({"error":"no docx loaded"})");

  const Bytes docx = two_pages();
  REQUIRE_TEMPLATE(docx);
  ASSERT_EQ(app.upload("b.docx", docx).status, 200);
  for (const char* path : {"/doc-bytes", "/doc.docx", "/download"}) {
    h::Resp r = app.call("GET", path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.content_type, "application/octet-stream") << path;
    EXPECT_EQ(r.body, docx) << path;
  }
}

TEST(DocSession, UploadKinds) {
  const Bytes docx = letter_docx(para("một"));
  REQUIRE_TEMPLATE(docx);
  const Bytes cfb = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1, 0, 0, 0, 0};
  const std::string kBrokenCfb =
      R"J({"error":"không mở được tệp được bảo vệ: tệp bị hỏng hoặc không phải tài liệu có mật khẩu )J"
      R"J((not a CFB container: file too short for a compound-file header)"})J";
  const std::string pdf_text = "%PDF-1.7\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";
  const Bytes pdf(pdf_text.begin(), pdf_text.end());
  const Bytes png_bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0};
  // A workbook package: what decides is the part it holds.
  zaza::zip::Writer w;
  ASSERT_TRUE(w.add("xl/workbook.xml", std::string_view("<workbook/>"), zaza::zip::Method::Deflated));
  const Bytes workbook = *w.finish();

  struct Case {
    const char* name;
    Bytes bytes;
    std::string password;
    int status;
    std::string body;  // exact, or the expected "format" and "name" as format|name
  };
  std::vector<Case> cases = {
      {"notes", docx, "", 200, "docx|notes"},
      {"", docx, "", 200, "docx|document.docx"},
      {"Thư.DOCX", docx, "secret", 200, "docx|Thư.DOCX"},  // a password is ignored for a plain package
      {"report.PDF", pdf, "", 415,
       R"({"error":"không mở được loại tệp này: chỉ mở được tệp .docx, .xlsx, .pptx, .doc và .ppt"})"},
      {"ảnh.png", png_bytes, "", 415,
       R"({"error":"không mở được loại tệp này: chỉ mở được tệp .docx, .xlsx, .pptx, .doc và .ppt"})"},
      {"", Bytes{1, 2, 3}, "", 415,
       R"({"error":"không mở được loại tệp này: chỉ mở được tệp .docx, .xlsx, .pptx, .doc và .ppt"})"},
      {"broken.docx", Bytes{'P', 'K', 3, 4, 9}, "", 422,
       R"({"error":"không đọc được tệp: không phải tài liệu Word (.docx) hợp lệ"})"},
      {"old.xls", Bytes{1}, "", 415,
       R"({"error":"zaza Vezuzo chưa mở được .xls (định dạng cũ) — sẽ hỗ trợ sớm","comingSoon":true})"},
      {"old.doc", cfb, "", 415, R"J({"error":"không đọc được nội dung tệp .doc cũ (Word 97-2003)"})J"},
      // A compound file too short to be one is refused before any password is asked for
      // (protected packages that open are in protected_test.cpp).
      {"khoá.docx", cfb, "", 422, kBrokenCfb},
      {"khoá", cfb, "", 422, kBrokenCfb},
      {"khoá.xlsx", cfb, "123", 422, kBrokenCfb},
      // A workbook part without sheets, a package that is no deck, or a legacy presentation
      // without readable text opens nothing.
      {"bang.xlsx", workbook, "", 500, R"({"error":"bảng tính không có trang nào"})"},
      {"bang", workbook, "", 500, R"({"error":"bảng tính không có trang nào"})"},
      {"deck.pptx", Bytes{1}, "", 500,
       R"J({"error":"không đọc được bản trình bày (gói hỏng hoặc .ppt cũ chưa hỗ trợ)"})J"},
      {"old.ppt", Bytes{1}, "", 500, R"J({"error":"không đọc được .ppt (gói hỏng hoặc được bảo vệ)"})J"},
  };
  for (const Case& c : cases) {
    App app;
    h::Resp r = app.upload(c.name, c.bytes, c.password);
    EXPECT_EQ(r.status, c.status) << c.name;
    if (c.status == 200 && c.body.find('|') != std::string::npos) {
      json p = parse(r);
      EXPECT_EQ(p["format"].get<std::string>() + "|" + p["name"].get<std::string>(), c.body) << c.name;
    } else {
      EXPECT_EQ(r.body_text(), c.body) << c.name;
    }
    // A refused upload opens nothing.
    if (c.status != 200 || c.body.starts_with("{\"need")) {
      EXPECT_EQ(parse(app.call("GET", "/state"))["format"], "") << c.name;
    }
  }

  App app;
  h::Resp none = app.call("POST", "/render", "", multipart("", {}, "", false), "multipart/form-data; boundary=XyZ");
  EXPECT_EQ(none.status, 400);
  EXPECT_EQ(none.body_text(), R"({"error":"no file"})");
  EXPECT_EQ(app.call("POST", "/render", "", multipart("a.docx", docx), "multipart/form-data").body_text(),
            R"({"error":"no file"})");
}

// A page size from the file that no canvas can hold is refused as over a limit, and the open
// document stays.
TEST(DocSession, OversizedPageIsRefused) {
  const Bytes docx = letter_docx(para("ok"));
  REQUIRE_TEMPLATE(docx);
  App app;
  ASSERT_EQ(app.upload("ok.docx", docx).status, 200);
  const h::Resp before = app.call("GET", "/state");
  // 15000 px wide (past 48 inches), 12000 × 12600 px (past 150 million pixels), and a size no
  // canvas takes at all.
  for (const char* size : {R"(w:w="72000" w:h="15840")", R"(w:w="57600" w:h="60480")", R"(w:w="9999999" w:h="9999999")"}) {
    const Bytes huge = letter_docx(para("huge"), std::string("<w:sectPr><w:pgSz ") + size + "/></w:sectPr>");
    h::Resp r = app.upload("huge.docx", huge);
    EXPECT_EQ(r.status, 413) << size << ": a page past the canvas limit is over a limit, not damaged";
    EXPECT_TRUE(parse(r)["error"].get<std::string>().starts_with("không hiển thị được tài liệu (page ")) << r.body_text();
    EXPECT_EQ(app.call("GET", "/state").body, before.body) << size;
  }
  EXPECT_EQ(png(app.call("GET", "/page/1")).width, 2550u);
}

// Another kind of session must not find the previous document's page images.
TEST(DocSession, PagesEndWithTheDocumentSession) {
  const Bytes docx = two_pages();
  REQUIRE_TEMPLATE(docx);
  App app;
  ASSERT_EQ(app.upload("a.docx", docx).status, 200);
  ASSERT_EQ(app.call("GET", "/page/1").status, 200);
  {
    auto s = app.session.lock();
    s->kind = "xlsx";  // as a spreadsheet opener leaves it
    s->xlsx.emplace();
  }
  for (const char* path : {"/page/1", "/page/2"}) EXPECT_EQ(app.call("GET", path).status, 404) << path;
  auto s = app.session.lock();
  EXPECT_TRUE(s->page_png.empty());
  EXPECT_FALSE(s->page_geom);
}

// Thirty small pages (two inches square), each naming itself.
Bytes thirty_pages(const std::string& word) {
  std::string body;
  for (int k = 1; k <= 30; ++k) {
    if (k > 1) body += kPageBreak;
    body += para(word + " trang " + std::to_string(k)) + para("Dòng thứ hai của trang " + std::to_string(k));
  }
  return letter_docx(body, R"(<w:sectPr><w:pgSz w:w="2880" w:h="2880"/><w:pgMar w:top="360" w:right="360" )"
                           R"(w:bottom="360" w:left="360" w:header="180" w:footer="180" w:gutter="0"/></w:sectPr>)");
}

// The pages of the stored document as the engine paints them without the session.
std::vector<dadedi_zod::Render> engine_pages(const Bytes& docx) {
  namespace docx_ns = dadedi_zod::docx;
  docx_ns::LoadedDoc doc = docx_ns::load_doc(docx, docx_ns::kModeBody);
  auto pages = dadedi_zod::render_doc_pages(docx_ns::doc_parts(doc), doc.geom);
  EXPECT_TRUE(pages.ok());
  return pages.ok() ? std::move(*pages) : std::vector<dadedi_zod::Render>{};
}

std::size_t kept_images(const zaza_vezuzo::AppState& s) {
  std::size_t n = 0;
  for (const auto& slot : s.page_png) n += slot.has_value();
  return n;
}

TEST(DocSession, PagesComeFromOneLayoutOfTheStoredDocument) {
  const Bytes a = thirty_pages("Alpha"), b = thirty_pages("Beta");
  REQUIRE_TEMPLATE(a);
  App app;
  ASSERT_EQ(app.upload("a.docx", a).status, 200);
  const auto want = engine_pages(a);
  ASSERT_EQ(want.size(), 30u);
  std::shared_ptr<dadedi_zod::PageSet> layout = app.session.lock()->doc_pages;
  ASSERT_TRUE(layout);
  // Every page, in order as the window asks: the engine's pixels, from the one layout, with only a
  // bounded number of images kept however far the walk goes.
  std::vector<Bytes> served;
  for (int k = 1; k <= 30; ++k) {
    const h::Resp r = app.call("GET", "/page/" + std::to_string(k));
    const auto img = png(r);
    EXPECT_EQ(img.rgba, want[static_cast<std::size_t>(k - 1)].pixels) << "page " << k;
    served.push_back(r.body);
    auto s = app.session.lock();
    EXPECT_EQ(s->doc_pages, layout) << "page " << k;
    EXPECT_LE(kept_images(*s), 17u) << "page " << k;
    EXPECT_LE(s->doc_pages->pending(), dadedi_zod::PageSet::kKeptAhead) << "page " << k;
  }
  // A page let go is painted again, the same.
  EXPECT_EQ(app.call("GET", "/page/2").body, served[1]);

  // An op list leaves the stored document and its layout as they were: page 1 shows the ops, the
  // other pages the stored document.
  ASSERT_EQ(app.edit(R"([["ins",0,0,"Mới "],["ins",2,0,"Mới "]])").status, 200);
  EXPECT_EQ(app.session.lock()->doc_pages, layout);
  EXPECT_NE(app.call("GET", "/page/1").body, served[0]);
  EXPECT_EQ(app.call("GET", "/page/2").body, served[1]);

  // Another document: a new layout, its own pages.
  ASSERT_EQ(app.upload("b.docx", b).status, 200);
  const auto want_b = engine_pages(b);
  EXPECT_NE(app.session.lock()->doc_pages, layout);
  for (int k : {2, 17, 30}) {
    EXPECT_EQ(png(app.call("GET", "/page/" + std::to_string(k))).rgba, want_b[static_cast<std::size_t>(k - 1)].pixels)
        << "page " << k;
  }
  // The first document opened again: its pages, from a layout of its own.
  ASSERT_EQ(app.upload("a.docx", a).status, 200);
  EXPECT_EQ(app.call("GET", "/page/2").body, served[1]);

  // A font registered since the layout: pages are laid out again, as fonts may differ now.
  layout = app.session.lock()->doc_pages;
  const Bytes mono = read_file("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
  ASSERT_FALSE(mono.empty()) << "fonts-liberation2 is needed";
  ASSERT_NE(dadedi_zod::register_device_font(mono), 0u);
  EXPECT_EQ(app.call("GET", "/page/5").body, served[4]);
  EXPECT_NE(app.session.lock()->doc_pages, layout);
}

// An edit paints no picture of page 1 (the engine worker draws the window's pages; painting and
// compressing the whole page at every edit of page 1 held the keys typed meanwhile back): it is
// painted when asked for, shows the edit as a fresh session's does, and an edit further on keeps
// it.
TEST(DocSession, PageOnePaintedWhenAskedNotAtEachEdit) {
  const Bytes a = thirty_pages("Alpha");
  REQUIRE_TEMPLATE(a);
  App app;
  const h::Resp opened = app.upload("a.docx", a);
  ASSERT_EQ(opened.status, 200);
  const Bytes before = app.call("GET", "/page/1").body;
  const json texts = parse(opened)["curText"];
  std::size_t later = 0;
  while (later < texts.size() && texts[later] != "Alpha trang 20") ++later;
  ASSERT_LT(later, texts.size());

  const json first = json::array({json{"ins", 0, 0, "Mới "}});
  ASSERT_EQ(app.edit(first.dump()).status, 200);
  EXPECT_EQ(kept_images(*app.session.lock()), 0u);
  const Bytes edited = app.call("GET", "/page/1").body;
  EXPECT_NE(edited, before);
  App fresh;
  ASSERT_EQ(fresh.upload("a.docx", a).status, 200);
  ASSERT_EQ(fresh.edit(first.dump()).status, 200);
  EXPECT_EQ(edited, fresh.call("GET", "/page/1").body);

  json both = first;
  both.push_back(json{"ins", later, 0, "x"});
  ASSERT_EQ(app.edit(both.dump()).status, 200);
  EXPECT_EQ(kept_images(*app.session.lock()), 1u);
  EXPECT_EQ(app.call("GET", "/page/1").body, edited);
}

// A legacy .doc opens read-only as its text, with the note that says so; the page shows it, the
// download gives the .doc back, and what cannot be shown is refused with the reason.
TEST(DocSession, LegacyDocOpensAsText) {
  namespace df = doc_files;
  const Bytes tcvn3 = df::doc({.pieces = {df::bytes8(df::kTcvn3)}, .fonts = {"Arial", ".VnTime"}});
  App app;
  const h::Resp r = app.upload("báo cáo.doc", tcvn3);
  ASSERT_EQ(r.status, 200) << r.body_text();
  const json p = parse(r);
  EXPECT_EQ(p["format"], "doc");
  EXPECT_EQ(p["name"], "báo cáo.doc");
  EXPECT_EQ(p["viewOnly"], true);
  EXPECT_EQ(p["legacyView"], true);
  EXPECT_EQ(p["legacyFormatted"], false);
  EXPECT_EQ(p["legacyNote"], "Định dạng .doc cũ (Word 97-2003) — chỉ hiển thị nội dung văn bản, chưa có định dạng gốc. "
                             "Chỉ xem, không sửa.");
  EXPECT_EQ(p["baseText"], json::parse(R"(["Cộng hoà xã hội chủ nghĩa Việt Nam","Độc lập - Tự do - Hạnh phúc",)"
                                       R"("Báo cáo tổng kết năm học của trường",""])"));
  EXPECT_EQ(p["pageCount"], 1);
  // A4 at 300 pixels per inch.
  EXPECT_EQ(p["dims"][0], json::parse(R"({"w":2480,"h":3508})"));
  const zaza::raster::Image page = png(app.call("GET", "/page/1"));
  EXPECT_EQ(page.width, 2480u);
  EXPECT_EQ(app.call("GET", "/download").body, tcvn3);
  EXPECT_EQ(app.edit(R"([["ins",0,0,"x"]])").status, 409);
  // Known by its streams when the name has no extension.
  EXPECT_EQ(parse(App().upload("baocao", tcvn3))["format"], "doc");

  struct Case {
    const char* name;
    Bytes bytes;
    std::string body;
  };
  const std::vector<Case> refused = {
      {"khoá.doc", df::doc({.pieces = {df::bytes8("secret")}, .encrypted = true}),
       R"J({"error":"tệp .doc cũ (Word 97-2003) này được bảo vệ bằng mật khẩu: chưa mở được tệp .doc có mật khẩu (not supported)"})J"},
      {"hỏng.doc", df::doc({.pieces = {df::bytes8("text")}, .clx = df::Bytes{0x03}}),
       R"J({"error":"không đọc được nội dung tệp .doc cũ (Word 97-2003)"})J"},
  };
  for (const Case& c : refused) {
    App fresh;
    const h::Resp no = fresh.upload(c.name, c.bytes);
    EXPECT_EQ(no.status, 415) << c.name;
    EXPECT_EQ(no.body_text(), c.body) << c.name;
    EXPECT_EQ(parse(fresh.call("GET", "/state"))["format"], "") << c.name;
  }
}

// A .doc read with its formatting opens as such; the note says what the conversion left out.
TEST(DocSession, LegacyDocOpensFormatted) {
  namespace df = doc_files;
  struct Case {
    std::string text;
    std::string note_end;
  };
  const std::vector<Case> cases = {
      {"Quyết định số 12\r", "Chỉ xem, không sửa."},
      // A drawn object (0x08) is not carried over: the user is told.
      {"Sơ đồ \x08 tổ chức\r", "Chỉ xem, không sửa. Chưa hiển thị được: 1 hình ảnh."},
  };
  for (const Case& c : cases) {
    App app;
    const h::Resp r = app.upload("quyết định.doc", df::doc({.pieces = {df::text16(c.text)}}));
    ASSERT_EQ(r.status, 200) << r.body_text();
    const json p = parse(r);
    EXPECT_EQ(p["legacyFormatted"], true);
    EXPECT_TRUE(p["legacyNote"].get<std::string>().starts_with("Định dạng .doc cũ (Word 97-2003) — đã chuyển đổi"));
    EXPECT_TRUE(p["legacyNote"].get<std::string>().ends_with(c.note_end)) << p["legacyNote"];
  }
}

// The window exports an open .doc by sending its file to "/pdf": the PDF holds the pages the
// window shows, qpdf passes it and pdftotext reads its words; the JSON form, as for an open
// document, gives the same; a .doc that needs a password is refused with the reason.
TEST(DocSession, LegacyDocExportsPdf) {
  namespace df = doc_files;
  const Bytes doc = df::doc({.pieces = {df::text16("Quyết định về việc ban hành quy chế\rĐiều 1. Phạm vi áp dụng\r")}});
  App app;
  ASSERT_EQ(app.upload("quyết định.doc", doc).status, 200);
  const std::string form = "multipart/form-data; boundary=XyZ";
  const h::Resp r = app.call("POST", "/pdf", "", multipart("quyết định.doc", doc), form);
  ASSERT_EQ(r.status, 200) << r.body_text();
  EXPECT_EQ(r.content_type, "application/pdf");
  const auto [qpdf, text] = router_app::read_pdf(r.body);
  EXPECT_EQ(qpdf, "ok\n");
  for (const char* word : {"Quyết", "định", "ban", "hành", "Điều", "Phạm", "dụng"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word << " in " << text;
  }
  const h::Resp by_json = app.call("POST", "/pdf", "", R"({"ops":[]})", "application/json");
  ASSERT_EQ(by_json.status, 200) << by_json.body_text();
  EXPECT_EQ(router_app::read_pdf(by_json.body).second, text);
  const h::Resp locked =
      app.call("POST", "/pdf", "", multipart("khoá.doc", df::doc({.pieces = {df::bytes8("secret")}, .encrypted = true})), form);
  EXPECT_EQ(locked.status, 415);
  EXPECT_EQ(locked.body_text(), R"J({"error":"tệp .doc cũ (Word 97-2003) này được bảo vệ bằng mật khẩu: chưa xuất được PDF"})J");
}

TEST(DocSession, ReplaceAndDerivedPayloads) {
  const Bytes docx = two_pages();
  REQUIRE_TEMPLATE(docx);
  App app;
  ASSERT_EQ(app.upload("a.docx", docx).status, 200);
  ASSERT_EQ(app.edit(R"([["ins",0,0,"x"]])").status, 200);
  auto s = app.session.lock();
  h::Resp r = h::replace_docx_document(*s, letter_docx(para("Một") + para("Hai")));
  EXPECT_EQ(r.status, 200);
  const json p = parse(r);
  EXPECT_TRUE(r.body_text().starts_with(R"({"ok":true,"format":"docx","name":"a.docx",)")) << r.body_text();
  EXPECT_EQ(p["v"], 3);
  EXPECT_EQ(p["pageCount"], 1);
  EXPECT_EQ(p["baseText"], json::parse(R"(["Một","Hai"])"));
  EXPECT_EQ(p["curText"], p["baseText"]);
  EXPECT_EQ(p["ops"], json::array());

  std::string legacy = h::legacy_payload(*s, false);
  EXPECT_TRUE(legacy.ends_with(
      R"(,"replayMatch":true,"legacyView":true,"legacyFormatted":false,"legacyNote":"Định dạng .doc cũ )"
      R"((Word 97-2003) — chỉ hiển thị nội dung văn bản, chưa có định dạng gốc. Chỉ xem, không sửa."})"))
      << legacy;
  EXPECT_NE(h::legacy_payload(*s, true).find(
                R"("legacyFormatted":true,"legacyNote":"Định dạng .doc cũ (Word 97-2003) — đã chuyển đổi để xem kèm )"
                R"(định dạng; bố cục có thể khác bản gốc đôi chút. Chỉ xem, không sửa."})"),
            std::string::npos);
  // A .doc view reads as view-only and is refused by the edit routes.
  s->kind = "doc";
  EXPECT_NE(h::session_payload(*s).find(R"("viewOnly":true)"), std::string::npos);
}

// The pack also holds the fonts the open document's pages are drawn in besides the embedded
// faces (here an uploaded font that a run in Courier New takes), so the page's engine lays the
// document out in those faces too.
TEST(DocSession, FontPackCarriesTheDocumentsOtherFaces) {
  const Bytes mono = read_file("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf");
  ASSERT_FALSE(mono.empty()) << "fonts-liberation2 is needed";
  const Bytes base = read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  ASSERT_FALSE(base.empty()) << "python3-docx is needed";
  App app;
  ASSERT_EQ(app.call("POST", "/upload-fonts", "", json::array({zaza::base::base64_encode(mono)}).dump()).status, 200);
  const std::string doc =
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:rPr>"
      "<w:rFonts w:ascii=\"Courier New\" w:hAnsi=\"Courier New\"/></w:rPr><w:t>mono 123</w:t></w:r></w:p></w:body>"
      "</w:document>";
  const std::vector<std::pair<std::string, Bytes>> parts = {{"word/document.xml", Bytes(doc.begin(), doc.end())}};
  auto pkg = dadedi_zod::docx::replace_zip_entries(base, parts);
  ASSERT_TRUE(pkg.ok());
  ASSERT_EQ(app.upload("mono.docx", *pkg).status, 200);
  std::vector<std::string> extra;
  // The parsed list is held: a range over a member of a temporary would outlive it.
  const json pack = parse(app.call("GET", "/font-pack.json"));
  for (const json& name : pack["fonts"]) {
    if (name.get<std::string>().starts_with("doc-")) extra.push_back(name);
  }
  ASSERT_EQ(extra.size(), 1u);
  const h::Resp r = app.call("GET", "/font-pack/" + extra[0]);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "font/ttf");
  EXPECT_EQ(r.body, mono);
  // A document in the embedded faces alone adds none.
  ASSERT_EQ(app.upload("plain.docx", base).status, 200);
  const json plain_pack = parse(app.call("GET", "/font-pack.json"));
  for (const json& name : plain_pack["fonts"]) {
    EXPECT_FALSE(name.get<std::string>().starts_with("doc-")) << name;
  }
  EXPECT_EQ(app.call("GET", "/font-pack/" + extra[0]).status, 404);
}

TEST(DocSession, OpsToText) {
  struct Case { const char* ops; std::string tsv; };
  const std::vector<Case> cases = {
      {R"([["ins",3,5,"a\tb"]])", "ins\t3\t5\ta\\tb\n"},
      {R"([["fmt",-1,2.5]])", "fmt\t-1\t0\t\n"},
      {R"(["ins",["x"],[]])", "x\t0\t0\t\n\t0\t0\t\n"},
      {R"([["p",1,2,{"b":1,"a":"\\\n"}],[1,2,3,4,5]])", "p\t1\t2\t{\"a\":\"\\\\\\\\\\\\n\",\"b\":1}\n\t2\t3\t4\n"},
      {R"([["k",9223372036854775808,1]])", "k\t0\t1\t\n"},
      {"[]", ""},
      {"{}", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(h::ops_json_to_tsv(json::parse(c.ops)), c.tsv) << c.ops;
}

}  // namespace

}  // namespace router_doc_session_test
