// The request queue in front of the application's router: requests are answered one at a time,
// in arrival order, on the queue's own thread and never on the thread that submits them and
// takes the answers (the window's main loop); a queued "/edit" that a newer "/edit" follows is
// answered as superseded without being replayed, while one already running is answered in full.
// In the window, the embedded files are answered on a worker of their own while a document
// request is still at work, the command line's file opened ahead of the page among them.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "prepared_open.hpp"
#include "request_queue.hpp"
#include "router_app.hpp"

namespace router_request_queue_test {

namespace h = zaza_vezuzo::httpd;
using nlohmann::json;
using zaza_vezuzo::PreparedOpen;
using zaza_vezuzo::QueuedRequest;
using zaza_vezuzo::RequestQueue;
using zaza_vezuzo::WindowRequests;

namespace {

// Stands in for the main loop: tasks posted from any thread run on the test's thread.
class Loop {
 public:
  void post(std::function<void()> task) {
    {
      std::lock_guard lock(mu_);
      tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
  }
  // Runs posted tasks until `done` holds.
  void run_until(const std::function<bool()>& done) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return !tasks_.empty(); });
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  // The same, giving up once no task has come for `quiet`; whether `done` holds.
  bool run_until(const std::function<bool()>& done, std::chrono::milliseconds quiet) {
    while (!done()) {
      std::function<void()> task;
      {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, quiet, [this] { return !tasks_.empty(); })) return false;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
};

// Holds one request (counted from 0 in the order they reach the routes) until opened, so the
// ones behind it queue up.
class Gate {
 public:
  explicit Gate(int held) : held_(held) {}
  void pass(int index) {
    std::unique_lock lock(mu_);
    if (index == held_) cv_.wait(lock, [this] { return open_; });
  }
  void open() {
    {
      std::lock_guard lock(mu_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int held_;
  bool open_ = false;
};

struct Served {
  std::string path;
  std::thread::id thread;
};

// The application's router behind a queue, with what each route saw and each answer in the order
// the loop received them.
struct Fixture {
  explicit Fixture(int held) : gate(held) {}
  zaza_vezuzo::Session session;
  Loop loop;
  Gate gate;
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<Served> served;  // in the order the routes ran
  std::vector<std::pair<std::string, h::Resp>> answers;
  RequestQueue queue{[this](const h::Request& req) {
                       int index;
                       {
                         std::lock_guard lock(mu);
                         index = static_cast<int>(served.size());
                         served.push_back({std::string(req.path), std::this_thread::get_id()});
                       }
                       arrived.notify_all();
                       gate.pass(index);
                       return h::app_router().handle(req, session);
                     },
                     [this](std::function<void()> t) { loop.post(std::move(t)); }};

  void submit(std::string method, std::string path, std::string query = "", std::string body = "") {
    QueuedRequest req{std::move(method), path, std::move(query), "", h::Bytes(body.begin(), body.end())};
    queue.submit(std::move(req), [this, path](h::Resp r) { answers.emplace_back(path, std::move(r)); });
  }
  void edit(const std::string& text) {
    submit("POST", "/edit", "", json{{"ops", json::array({json::array({"ins", 0, 0, text})})}}.dump());
  }
  void wait_for(std::size_t n) { loop.run_until([&] { return answers.size() >= n; }); }
  void wait_arrived(std::size_t n) {
    std::unique_lock lock(mu);
    arrived.wait(lock, [&] { return served.size() >= n; });
  }
};

json body_json(const h::Resp& r) { return json::parse(r.body_text(), nullptr, false); }

TEST(RequestQueue, AnswersInOrderOffTheLoopAndSupersedesQueuedEdits) {
  Fixture f(0);
  f.submit("GET", "/new-blank", "fmt=docx");  // held at the gate
  f.edit("Một");
  f.submit("GET", "/state");
  f.edit("Hai");
  f.submit("GET", "/page/1");
  f.edit("Ba");
  f.gate.open();
  f.wait_for(6);

  std::vector<std::string> order;
  for (const auto& [path, r] : f.answers) order.push_back(path);
  // The two older edits are answered at once, when the newer one arrives; the rest in order.
  EXPECT_EQ(order, (std::vector<std::string>{"/edit", "/edit", "/new-blank", "/state", "/page/1", "/edit"}));
  for (int i : {0, 1}) {
    EXPECT_EQ(f.answers[i].second.status, 200);
    EXPECT_EQ(body_json(f.answers[i].second), json({{"superseded", true}}));
  }
  // The superseded edits were never replayed: "/state" still shows the blank document.
  EXPECT_EQ(body_json(f.answers[3].second)["curText"], json::array({""}));
  EXPECT_EQ(f.answers[4].second.content_type, "image/png");
  json last = body_json(f.answers[5].second);
  EXPECT_EQ(last["curText"], json::array({"Ba"}));
  EXPECT_EQ(last["ops"], json::array({json::array({"ins", 0, 0, "Ba"})}));

  ASSERT_EQ(f.served.size(), 4u);
  std::vector<std::string> ran;
  for (const Served& s : f.served) {
    ran.push_back(s.path);
    EXPECT_NE(s.thread, std::this_thread::get_id()) << s.path << " ran on the loop's thread";
    EXPECT_EQ(s.thread, f.served[0].thread) << "one worker answers every request";
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"/new-blank", "/state", "/page/1", "/edit"}));
}

TEST(RequestQueue, AnEditAlreadyRunningIsAnsweredInFull) {
  Fixture f(1);
  f.submit("GET", "/new-blank", "fmt=docx");
  f.edit("Một");
  f.wait_arrived(2);  // the first edit has left the queue and waits at the gate
  f.edit("Hai");
  f.gate.open();
  f.wait_for(3);
  ASSERT_EQ(f.answers.size(), 3u);
  EXPECT_EQ(body_json(f.answers[1].second)["curText"], json::array({"Một"}));
  EXPECT_EQ(body_json(f.answers[2].second)["curText"], json::array({"Hai"}));
}

TEST(WindowRequests, ThePagesOwnFilesAreAnsweredWhileADocumentRequestIsAtWork) {
  zaza_vezuzo::Session session;
  Loop loop;
  Gate gate(0);  // "/new-blank" holds the document worker
  std::mutex mu;
  std::vector<Served> served;
  std::vector<std::pair<std::string, h::Resp>> answers;
  WindowRequests requests{h::app_router(),
                          [&](const h::Request& req) {
                            {
                              std::lock_guard lock(mu);
                              served.push_back({std::string(req.path), std::this_thread::get_id()});
                            }
                            if (req.path == "/new-blank") gate.pass(0);
                            return h::app_router().handle(req, session);
                          },
                          [&](std::function<void()> t) { loop.post(std::move(t)); }};
  auto submit = [&](std::string path, std::string query = "") {
    requests.submit(QueuedRequest{"GET", path, std::move(query), "", {}},
                    [&answers, path](h::Resp r) { answers.emplace_back(path, std::move(r)); });
  };
  submit("/new-blank", "fmt=docx");
  submit("/state");
  submit("/client.js");
  submit("/font-pack.json");                   // names the document's faces: the session's
  submit("/font-pack/LiberationSans-Bold.ttf");
  submit("/font-pack/Nowhere-Sans.ttf");      // a document's own face would come from the session
  submit("/engine.wasm");
  submit("/doc-0a1b");

  // The new document is still held; the start page, the script, the embedded face and the
  // module come all the same.
  ASSERT_TRUE(loop.run_until([&] { return answers.size() >= 4; }, std::chrono::seconds(20)))
      << "the page's own files waited behind the document request";
  std::map<std::string, std::string> files;
  for (const auto& [path, r] : answers) {
    EXPECT_EQ(r.status, 200) << path;
    files[path] = r.content_type;
  }
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"/client.js", "text/javascript; charset=utf-8"},
                                                        {"/doc-0a1b", "text/html; charset=utf-8"},
                                                        {"/engine.wasm", "application/wasm"},
                                                        {"/font-pack/LiberationSans-Bold.ttf", "font/ttf"}}));

  gate.open();
  loop.run_until([&] { return answers.size() >= 8; });
  std::vector<std::string> documents;
  for (std::size_t i = 4; i < answers.size(); ++i) documents.push_back(answers[i].first);
  // The document requests in the order they came.
  EXPECT_EQ(documents, (std::vector<std::string>{"/new-blank", "/state", "/font-pack.json", "/font-pack/Nowhere-Sans.ttf"}));
  EXPECT_EQ(body_json(answers[5].second)["curText"], json::array({""}));
  EXPECT_EQ(answers[7].second.status, 404);

  std::lock_guard lock(mu);
  std::map<std::string, std::thread::id> thread_of;
  for (const Served& s : served) {
    EXPECT_NE(s.thread, std::this_thread::get_id()) << s.path << " ran on the loop's thread";
    thread_of[s.path] = s.thread;
  }
  EXPECT_NE(thread_of["/client.js"], thread_of["/new-blank"]);
  EXPECT_EQ(thread_of["/client.js"], thread_of["/engine.wasm"]);
  EXPECT_EQ(thread_of["/state"], thread_of["/new-blank"]);
  EXPECT_EQ(thread_of["/font-pack/Nowhere-Sans.ttf"], thread_of["/new-blank"]);
}

}  // namespace

TEST(WindowRequests, TheCommandLinesFileOpensAheadWhileThePagesOwnFilesCome) {
  const router_app::Bytes docx = router_app::read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  ASSERT_FALSE(docx.empty()) << "python3-docx is needed";
  router_app::App plain;
  const json empty_state = body_json(plain.call("GET", "/state"));
  const json opened_plain = body_json(plain.upload("báo cáo.docx", docx));

  zaza_vezuzo::Session session;
  Loop loop;
  Gate gate(0);  // the open made ahead holds the document worker
  PreparedOpen prepared;
  // As the shell wires them: only the document queue consults the open made ahead.
  WindowRequests requests{h::app_router(),
                          [&](const h::Request& req) { return h::app_router().handle(req, session); },
                          [&](const h::Request& req) {
                            if (req.query.starts_with("zaza-prepared-open")) gate.pass(0);
                            if (auto r = prepared.answer(req, h::app_router(), session)) return std::move(*r);
                            return h::app_router().handle(req, session);
                          },
                          [&](std::function<void()> t) { loop.post(std::move(t)); }};
  std::vector<std::pair<std::string, h::Resp>> answers;
  auto submit = [&](QueuedRequest req) {
    std::string path = req.path;
    requests.submit(std::move(req), [&answers, path](h::Resp r) { answers.emplace_back(path, std::move(r)); });
  };
  submit(PreparedOpen::upload("báo cáo.docx", docx));
  for (const char* path : {"/", "/client.js", "/worker.js", "/engine.wasm"}) submit(QueuedRequest{"GET", path, "", "", {}});
  ASSERT_TRUE(loop.run_until([&] { return answers.size() >= 4; }, std::chrono::seconds(20)))
      << "the page's own files waited behind the file opened ahead";
  for (const auto& [path, r] : answers) EXPECT_EQ(r.status, 200) << path;

  // The page then asks what is open and uploads the file the shell handed it.
  submit(QueuedRequest{"GET", "/state", "", "", {}});
  const std::string form = router_app::multipart("báo cáo.docx", docx, "");
  submit(QueuedRequest{"POST", "/render", "", "multipart/form-data; boundary=XyZ", h::Bytes(form.begin(), form.end())});
  gate.open();
  loop.run_until([&] { return answers.size() >= 7; });
  ASSERT_EQ(answers.size(), 7u);
  EXPECT_EQ(answers[4].first, "/render");
  EXPECT_EQ(body_json(answers[4].second), json({{"prepared", true}}));
  EXPECT_EQ(answers[5].first, "/state");
  EXPECT_EQ(body_json(answers[5].second), empty_state) << "the page saw the file before it uploaded it";
  EXPECT_EQ(answers[6].first, "/render");
  json opened = body_json(answers[6].second);
  EXPECT_EQ(opened["name"], opened_plain["name"]);
  EXPECT_EQ(opened["pageCount"], opened_plain["pageCount"]);
  EXPECT_EQ(opened["baseText"], opened_plain["baseText"]);
  EXPECT_FALSE(prepared.waiting());
}

}  // namespace router_request_queue_test
