// The file of the window's command line opened ahead of the page: the shell's own upload goes
// first, the page's "/state" sees an empty session until the page uploads the same file, which
// gets that open's answer; anything else opened first leaves nothing of the prepared file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "prepared_open.hpp"
#include "router_app.hpp"

namespace router_prepared_open_test {

namespace h = zaza_vezuzo::httpd;
using nlohmann::json;
using router_app::Bytes;
using zaza_vezuzo::PreparedOpen;
using zaza_vezuzo::QueuedRequest;

namespace {

const Bytes& docx() {
  static const Bytes b = router_app::read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  return b;
}

// The application as the window runs it: the prepared open in front of the router.
struct Window {
  zaza_vezuzo::Session session;
  PreparedOpen prepared;
  h::Resp send(const QueuedRequest& q) {
    h::Request req = q.view();
    if (auto r = prepared.answer(req, h::app_router(), session)) return std::move(*r);
    return h::app_router().handle(req, session);
  }
  h::Resp call(std::string method, std::string path, std::string body = "", std::string type = "", std::string query = "") {
    return send(QueuedRequest{std::move(method), std::move(path), std::move(query), std::move(type),
                              Bytes(body.begin(), body.end())});
  }
  // The page's upload, as its form encoder writes it.
  h::Resp upload(const std::string& name, const Bytes& file, const std::string& password = "") {
    return call("POST", "/render", router_app::multipart(name, file, password), "multipart/form-data; boundary=XyZ");
  }
  json state() { return json::parse(std::string(call("GET", "/state").body_text())); }
};

}  // namespace

TEST(PreparedOpen, ThePagesUploadOfTheSameFileTakesTheOpenMadeAhead) {
  ASSERT_FALSE(docx().empty()) << "python3-docx is needed";
  router_app::App plain;
  const json empty_state = json::parse(std::string(plain.call("GET", "/state").body_text()));
  const json opened_plain = json::parse(std::string(plain.upload("báo \"cáo\".docx", docx()).body_text()));

  Window w;
  EXPECT_EQ(w.send(PreparedOpen::upload("báo \"cáo\".docx", docx())).status, 200);
  EXPECT_TRUE(w.prepared.waiting());
  // Until the page asks, it sees what it would without the open made ahead.
  EXPECT_EQ(w.state(), empty_state);
  EXPECT_EQ(w.call("GET", "/system-fonts").status, 200);
  EXPECT_TRUE(w.prepared.waiting());

  h::Resp opened = w.upload("báo \"cáo\".docx", docx());
  ASSERT_EQ(opened.status, 200);
  EXPECT_FALSE(w.prepared.waiting());
  json p = json::parse(std::string(opened.body_text()));
  EXPECT_EQ(p["name"], opened_plain["name"]);
  EXPECT_EQ(p["pageCount"], opened_plain["pageCount"]);
  EXPECT_EQ(p["baseText"], opened_plain["baseText"]);
  // From now on the session is the page's document: its state and its page image.
  EXPECT_EQ(w.state()["pageCount"], opened_plain["pageCount"]);
  h::Resp page = w.call("GET", "/page/1");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(std::string(page.body.begin(), page.body.begin() + 4), "\x89PNG");
  // A second upload of the same file is opened again, as any upload is.
  EXPECT_EQ(w.upload("báo \"cáo\".docx", docx()).status, 200);
}

// Opened ahead, page 1 is painted only at the width the page's canvas asks for (the screen's scale
// at 100 %) and nothing is painted ahead: every page image the page then gets, at that width or
// any other, is the one an ordinary open gives, also once the document was opened again.
TEST(PreparedOpen, PageImagesAreThoseOfAnOrdinaryOpen) {
  ASSERT_FALSE(docx().empty()) << "python3-docx is needed";
  router_app::App plain;
  const json opened = json::parse(std::string(plain.upload("a.docx", docx()).body_text()));
  const double page_w = opened["dims"][0]["w"].get<double>();
  auto png = [](h::Resp r) {
    EXPECT_EQ(r.status, 200);
    return r.body;
  };
  for (std::uint32_t scale : {1u, 2u}) {
    SCOPED_TRACE(scale);
    const std::string canvas = "v=1&w=" + std::to_string(std::lround(page_w * 96 / 300 * scale));
    Window w;
    w.send(PreparedOpen::upload("a.docx", docx(), scale));
    ASSERT_EQ(w.upload("a.docx", docx()).status, 200);
    const std::vector<std::string> asks = {canvas, canvas, "w=500", "", canvas};
    for (const std::string& q : asks) {
      EXPECT_EQ(png(w.call("GET", "/page/1", "", "", q)), png(plain.call("GET", "/page/1", q))) << q;
    }

    Window again;
    again.send(PreparedOpen::upload("a.docx", docx(), scale));
    ASSERT_EQ(again.upload("a.docx", docx()).status, 200);
    ASSERT_EQ(again.upload("a.docx", docx()).status, 200);
    EXPECT_EQ(png(again.call("GET", "/page/1", "", "", canvas)), png(plain.call("GET", "/page/1", canvas)));
  }
}

TEST(PreparedOpen, SomethingElseOpenedFirstLeavesNothingOfThePreparedFile) {
  ASSERT_FALSE(docx().empty()) << "python3-docx is needed";
  Bytes other = {'P', 'K', 3, 4, 'x', 'y'};  // another file's bytes (a damaged one)
  const std::vector<std::pair<const char*, std::function<void(Window&)>>> cases = {
      {"another file", [&](Window& w) { w.upload("khác.docx", other); }},
      {"the same name with other bytes", [&](Window& w) { w.upload("a.docx", other); }},
      {"a new blank document", [](Window& w) { EXPECT_EQ(w.call("GET", "/new-blank", "", "", "fmt=docx").status, 200); }},
      {"an edit", [](Window& w) { w.call("POST", "/edit", "{\"ops\":[]}", "application/json"); }},
  };
  for (const auto& [what, first] : cases) {
    SCOPED_TRACE(what);
    Window w;
    w.send(PreparedOpen::upload("a.docx", docx()));
    first(w);
    EXPECT_FALSE(w.prepared.waiting());
    EXPECT_NE(w.state().value("name", ""), "a.docx");
    // No page of the prepared file is served either.
    if (std::string(what) != "a new blank document") {
      EXPECT_NE(w.call("GET", "/page/1").status, 200);
    }
  }
}

TEST(PreparedOpen, RefusalsReachThePageAsTheyWouldHave) {
  // A damaged package: the page's upload gets the refusal, and nothing is open.
  Bytes damaged = {'P', 'K', 3, 4, 'x', 'y'};
  router_app::App plain;
  h::Resp refused_plain = plain.upload("hỏng.docx", damaged);
  Window w;
  w.send(PreparedOpen::upload("hỏng.docx", damaged));
  h::Resp refused = w.upload("hỏng.docx", damaged);
  EXPECT_EQ(refused.status, refused_plain.status);
  EXPECT_EQ(refused.body_text(), refused_plain.body_text());
  EXPECT_EQ(w.state(), json::parse(std::string(plain.call("GET", "/state").body_text())));

  // The same file with a password: not the upload made ahead, which is let go.
  Window p;
  p.send(PreparedOpen::upload("a.docx", docx()));
  EXPECT_EQ(p.upload("a.docx", docx(), "mật khẩu").status, 200);
  EXPECT_FALSE(p.prepared.waiting());
}

}  // namespace router_prepared_open_test
