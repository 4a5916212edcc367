// The worker that answers the app scheme's requests in order; see request_queue.hpp.
#include "request_queue.hpp"

#include <utility>
#include <vector>

namespace zaza_vezuzo {

bool is_edit(const QueuedRequest& req) { return req.method == "POST" && req.path == "/edit"; }

httpd::Resp superseded_edit() { return httpd::Resp::json(200, "{\"superseded\":true}"); }

RequestQueue::RequestQueue(Answer answer, Post post)
    : answer_(std::move(answer)), post_(std::move(post)), worker_([this] { run(); }) {}

RequestQueue::~RequestQueue() {
  {
    // Setting the flag under the mutex keeps the worker from missing the wake-up between testing
    // its condition and going to sleep.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void RequestQueue::submit(QueuedRequest req, Reply reply) {
  // Replies are gathered under the lock but posted after it is released, so post_ is not called
  // from here with mu_ held.
  std::vector<Reply> moot;
  {
    std::lock_guard lock(mu_);
    // Only waiting edits are dropped, as a running one has left jobs_. With "/edit", "/spell"
    // queued, a new "/edit" leaves "/spell", "/edit".
    if (is_edit(req)) {
      for (auto it = jobs_.begin(); it != jobs_.end();) {
        if (is_edit(it->req)) {
          moot.push_back(std::move(it->reply));
          it = jobs_.erase(it);
        } else {
          ++it;
        }
      }
    }
    jobs_.push_back({std::move(req), std::move(reply)});
  }
  wake_.notify_one();
  for (Reply& r : moot) post_([r = std::move(r)] { r(superseded_edit()); });
}

void RequestQueue::run() {
  while (true) {
    Job job;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Tested before taking a job, so stopping wins over a filled queue.
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // The router never throws; every failure is already an answer.
    httpd::Resp resp = answer_(job.req.view());
    post_([reply = std::move(job.reply), resp = std::move(resp)]() mutable { reply(std::move(resp)); });
  }
}

// Members initialise in declaration order, documents_ first, so it copies post and files_ may then
// move it.
WindowRequests::WindowRequests(const httpd::Router& router, RequestQueue::Answer files, RequestQueue::Answer documents,
                               RequestQueue::Post post)
    : router_(router), documents_(std::move(documents), post), files_(std::move(files), post) {}

void WindowRequests::submit(QueuedRequest req, RequestQueue::Reply reply) {
  // The view borrows from req, so the queue is chosen before req is moved.
  RequestQueue& queue = router_.embedded_only(req.view()) ? files_ : documents_;
  queue.submit(std::move(req), std::move(reply));
}

}  // namespace zaza_vezuzo
