// The app scheme's requests answered away from the window's main loop: one worker thread takes
// them in arrival order and answers them one at a time (each route takes the session lock as it
// always does), and every answer goes back through a poster that the shell points at its main
// loop, where the web view's request is finished. Typing, the caret and painting never wait for
// a route. Kept apart from GTK so tests need no display.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "httpd/request.hpp"
#include "httpd/router.hpp"

namespace zaza_vezuzo {

// One request as it arrived, owning its text and bytes until it is answered.
struct QueuedRequest {
  std::string method, path, query, content_type;
  httpd::Bytes body;
  httpd::Request view() const {
    return {method, path, query, content_type, {body.data(), body.size()}};
  }
};

// True for "POST /edit": its op list is the model's whole list, so a newer one holds every edit
// of an older one.
bool is_edit(const QueuedRequest& req);
// The answer to an "/edit" that a newer "/edit" made moot before it ran: 200
// {"superseded":true}, a soft refusal the page recognises and ignores.
httpd::Resp superseded_edit();

class RequestQueue {
 public:
  // Answers one request; runs on the worker thread.
  using Answer = std::function<httpd::Resp(const httpd::Request&)>;
  // Takes one answer; runs wherever `Post` runs its tasks.
  using Reply = std::function<void(httpd::Resp)>;
  // Hands a task to the thread that finishes requests (the shell: its main loop). Called from
  // the worker and from `submit`; must be safe from any thread.
  using Post = std::function<void(std::function<void()>)>;

  RequestQueue(Answer answer, Post post);
  // Answers nothing more: the request in progress finishes, queued ones are dropped unanswered.
  ~RequestQueue();
  RequestQueue(const RequestQueue&) = delete;
  RequestQueue& operator=(const RequestQueue&) = delete;

  // Queues the request behind the others. A queued "/edit" that this one supersedes is answered
  // at once with `superseded_edit()`.
  void submit(QueuedRequest req, Reply reply);

 private:
  struct Job {
    QueuedRequest req;
    Reply reply;
  };
  void run();

  Answer answer_;
  Post post_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<Job> jobs_;
  bool stopping_ = false;
  std::thread worker_;  // last: starts once everything above exists
};

// The window's requests on two workers: what the router answers from the embedded files alone
// (the start page, scripts, styles, the font pack, engine.wasm) on one of its own, so a long
// document request never holds back the page's own files; every other request on the document
// queue above, in arrival order. `documents` may answer differently from `files` (the shell's
// file opened ahead of the page); the embedded files never go through it, so they never wait on it.
class WindowRequests {
 public:
  WindowRequests(const httpd::Router& router, RequestQueue::Answer files, RequestQueue::Answer documents,
                 RequestQueue::Post post);
  WindowRequests(const httpd::Router& router, RequestQueue::Answer answer, RequestQueue::Post post)
      : WindowRequests(router, answer, answer, std::move(post)) {}
  void submit(QueuedRequest req, RequestQueue::Reply reply);

 private:
  const httpd::Router& router_;
  RequestQueue documents_;
  RequestQueue files_;
};

}  // namespace zaza_vezuzo
