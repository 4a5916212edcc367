// The file of the command line opened while the window and its web view start: the shell queues
// its upload ahead of everything else, so the document is read and laid out during the seconds
// the web process takes to start, and the page's own upload of the same file (it is handed the
// bytes as any opened file) is answered with what that open gave. Until the page asks, the
// session looks empty to it, so the page opens the file through its one road, as it would
// otherwise. Kept apart from GTK so tests need no display. Used on the request queue's thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "httpd/request.hpp"
#include "httpd/router.hpp"
#include "request_queue.hpp"
#include "session.hpp"

namespace zaza_vezuzo {

class PreparedOpen {
 public:
  // The upload of file `name` with `bytes` as the page sends it; queued first, it is answered
  // through `answer` below. `scale`: the device pixels per CSS pixel of the window's screen, for
  // page 1's image at the size the page will ask for (httpd::Request::ahead_scale).
  static QueuedRequest upload(const std::string& name, const httpd::Bytes& bytes, std::uint32_t scale = 1);

  // Answers `req` where the prepared open decides it: the prepared upload itself (opened into
  // `session`, its answer kept), the page's "/state" while the open waits for the page (an empty
  // session's), and the page's upload of the same file (the kept answer). Absent for every other
  // request, which the router answers on `session`; one that opens or changes a document before
  // the page took the prepared one first gives the session back empty.
  std::optional<httpd::Resp> answer(const httpd::Request& req, const httpd::Router& router, Session& session);

  // Whether an open waits for the page's upload.
  bool waiting() const { return kept_.has_value(); }

 private:
  std::string name_;
  httpd::Bytes bytes_;
  std::optional<httpd::Resp> kept_;
  Session empty_;  // never opened into: what "/state" says before anything is open
};

}  // namespace zaza_vezuzo
