/*
 * Builds a multipart upload by hand and later recognises it by its query, so a document can be
 * opened before the page asks. What happens next turns on kept_: the marked upload fills it, an
 * upload with the same name and bytes takes it out once, and a request that would change the
 * session discards it. A nullopt means the caller must route the request itself.
 */
#include "prepared_open.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace zaza_vezuzo {
namespace {

// Marks the shell's own upload; the page never sends this query.
constexpr std::string_view kPreparedQuery = "zaza-prepared-open";
constexpr std::string_view kBoundary = "zazaPreparedOpen7f3a9c";

// Requests that open a document into the session or change the open one.
bool changes_session(const httpd::Request& req) {
  // Only these GET paths count as changes; with another method the test is reversed, so a path
  // missing from kKeeps, such as "/edit", discards the prepared open.
  if (req.method == "GET") {
    return req.path == "/new-blank" || req.path == "/new-template" || req.path == "/autosave/open";
  }
  static constexpr std::array<std::string_view, 3> kKeeps = {"/autosave", "/autosave/delete", "/spell"};
  return std::find(kKeeps.begin(), kKeeps.end(), req.path) == kKeeps.end();
}

}  // namespace

QueuedRequest PreparedOpen::upload(const std::string& name, const httpd::Bytes& bytes, std::uint32_t scale) {
  std::string head = "--" + std::string(kBoundary) + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  // The file name as a browser writes it in the part's header.
  for (char c : name) {
    if (c == '"') head += "%22";
    else if (c == '\r') head += "%0D";
    else if (c == '\n') head += "%0A";
    else head += c;
  }
  head += "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
  const std::string tail = "\r\n--" + std::string(kBoundary) + "--\r\n";
  // A scale of 0 is sent as 1; a scale of 2 gives "zaza-prepared-open&scale=2".
  QueuedRequest req{"POST", "/render", std::string(kPreparedQuery) + "&scale=" + std::to_string(std::max<std::uint32_t>(scale, 1)),
                    "multipart/form-data; boundary=" + std::string(kBoundary), {}};
  req.body.reserve(head.size() + bytes.size() + tail.size());
  req.body.insert(req.body.end(), head.begin(), head.end());
  req.body.insert(req.body.end(), bytes.begin(), bytes.end());
  req.body.insert(req.body.end(), tail.begin(), tail.end());
  return req;
}

std::optional<httpd::Resp> PreparedOpen::answer(const httpd::Request& req, const httpd::Router& router,
                                                Session& session) {
  if (req.method == "POST" && req.path == "/render" && req.query.starts_with(kPreparedQuery)) {
    auto form = httpd::multipart_form(req.content_type, req.body);
    if (!form) return httpd::error_json(400, "no file");
    httpd::Request plain = req;
    plain.query = {};
    plain.streams = false;  // kept whole until the page asks
    const auto scale = httpd::qnum(req.query, "scale");
    // A missing scale, 0 or 9 falls back to 1, while 2 is passed on.
    plain.ahead_scale = scale && *scale > 0 && *scale <= 8 ? static_cast<std::uint32_t>(*scale) : 1;
    kept_ = router.handle(plain, session);
    // Name and bytes are the key that the page's own upload must match below.
    name_ = form->file_name;
    bytes_ = std::move(form->file);
    return httpd::Resp::json(200, "{\"prepared\":true}");
  }
  if (!kept_) return std::nullopt;
  if (req.method == "GET" && req.path == "/state") return router.handle(req, empty_);
  if (req.method == "POST" && req.path == "/render") {
    auto form = httpd::multipart_form(req.content_type, req.body);
    if (form && form->fields.empty() && form->file_name == name_ && form->file == bytes_) {
      httpd::Resp resp = std::move(*kept_);
      // Moving out of an optional leaves it engaged, so without the reset waiting() would stay
      // true.
      kept_.reset();
      bytes_ = {};
      return resp;
    }
  }
  // A "/render" that did not match also ends here and counts as a change.
  if (!changes_session(req)) return std::nullopt;
  // Something else is opened first: nothing of the prepared file stays behind it.
  kept_.reset();
  bytes_ = {};
  *session.lock() = AppState{};
  return std::nullopt;
}

}  // namespace zaza_vezuzo
