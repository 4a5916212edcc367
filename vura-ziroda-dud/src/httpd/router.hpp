// The router of the app scheme: one table of routes by method and path, the argument rule of the
// JSON routes, and the entry point `handle` that turns every request into one reply. Routes are
// filled in by registering handlers against the fixed table; a route without a handler yet
// answers 404 "not found".
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "httpd/request.hpp"
#include "session.hpp"
#include "zaza/base/result.hpp"

namespace zaza_vezuzo::httpd {

// Largest request body the adapters accept; larger ones get 400 before anything is allocated.
inline constexpr std::size_t kMaxBodyBytes = 256u << 20;

// One request as the router sees it; the adapter owns the bytes.
struct Request {
  std::string_view method;
  std::string_view path;          // without the query; "/" when empty
  std::string_view query;         // after the first "?", without it
  std::string_view content_type;  // empty unless every byte is a tab or visible ASCII
  std::span<const std::uint8_t> body;
  // The caller sends a reply's `rest` as it is read (the window); others get whole bodies.
  bool streams = false;
  // Opened ahead of its page (the window's file of the command line), whose view shows pages at
  // this many device pixels per CSS pixel: a document's page 1 is painted only at the width that
  // view asks for, and nothing is painted ahead, so the open leaves the processors to the web
  // view's start. 0 for every other request.
  std::uint32_t ahead_scale = 0;
};

// The parts of an app-scheme address ("app://localhost/path?query#frag").
struct AddressParts {
  std::string path;
  std::string query;
};
AddressParts split_address(std::string_view uri);
// The Content-Type header as the router takes it: kept only when every byte is a tab or 0x20..0x7E.
std::string_view clean_content_type(std::string_view header);
// The reply to a body over kMaxBodyBytes (or one that could not be read).
Resp body_refused(std::string_view why);

using Handler = std::function<Resp(const Request&, Session&)>;
// An embedded file by name ("index.html", "public/blank.docx"), or nothing.
using AssetSource = std::function<std::optional<Resp>(std::string_view)>;

class Router {
 public:
  // The full route table; the spine's own routes (pages, embedded files, refusals, build
  // information, font pack) are built in, every other row waits for its handler.
  explicit Router(AssetSource assets);

  // Gives the row that lists `path` for `method` (as written in the table: "/render", "/xlsx-",
  // "/setcell", "/page/") its handler. Fails on a method and path that the table does not have.
  zaza::base::Status set(std::string_view method, std::string_view path, Handler handler);
  // A route outside the table, matched exactly after it; only test builds add these.
  void add_test_route(std::string_view method, std::string_view path, Handler handler);

  // Never fails: unknown routes answer 404, a route that throws answers 500.
  Resp handle(const Request& req, Session& session) const;
  // True when `req` is answered from the embedded files alone (the start page, the scripts,
  // engine.wasm, "/public/", the font pack's own faces): no document, no session lock, so it may
  // be answered beside a document request still at work.
  bool embedded_only(const Request& req) const;

 private:
  struct Row {
    std::vector<std::string_view> exact;
    std::vector<std::string_view> prefix;
    bool page_shell = false;
    Handler handler;  // empty until the route's handler lands: 404 "not found"
    // Set on the rows that answer a path from the embedded files alone.
    std::function<bool(std::string_view path)> embedded;
    bool matches(std::string_view path) const;
    bool lists(std::string_view path) const;
  };
  std::vector<Row> get_, post_;
  struct Extra {
    std::string method, path;
    Handler handler;
  };
  std::vector<Extra> extra_;
  AssetSource assets_;
  const Row* row_for(const Request& req) const;
  Resp dispatch(const Request& req, Session& session) const;
};

// The router the application and the testserver answer with: every handler built so far.
const Router& app_router();
// Adds the routes of each session area (documents, spreadsheets, presentations, the rest) to a
// router; one line per area.
void install_routes(Router& router);
// `app_router().handle(...)`.
Resp handle(const Request& req, Session& session);

// True for the paths that answer with the start page ("/", "/doc-0a1B", "/app/x", ...).
bool is_page_shell(std::string_view path);

// The arguments of a JSON route: the body when it is not empty or the query is empty, else the
// query string as an object. Text members also accept the raw query text, so a title "2024" or
// a password "123456" sent through the query stays text.
class JsonArgs {
 public:
  static JsonArgs from(const Request& req);

  const nlohmann::json& value() const { return value_; }
  bool from_query() const { return from_query_; }
  // The member, or nullptr when absent or the value is not an object.
  const nlohmann::json* member(std::string_view name) const;
  // A JSON string member; from the query string, the member's decoded text whatever its type.
  std::optional<std::string> text(std::string_view name) const;
  // JSON true or the text "true".
  bool flag(std::string_view name) const;
  // A non-negative JSON integer.
  std::optional<std::uint64_t> uint(std::string_view name) const;

 private:
  nlohmann::json value_;
  bool from_query_ = false;
  std::string query_;
};

}  // namespace zaza_vezuzo::httpd
