// Dispatch by method and path over the fixed route table, the JSON-argument rule, and the spine's
// own routes (start page, embedded files, refusals of the online-only routes, build information,
// font pack).
#include "httpd/router.hpp"

#include <algorithm>
#include <array>
#include <exception>

#include "httpd/asset.hpp"
#include "httpd/build_info.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/json_str.hpp"

namespace zaza_vezuzo::httpd {

// Asks whether this row serves a requested path. Exact entries must equal the whole path, and
// prefixes accept whatever follows them, nothing included.
bool Router::Row::matches(std::string_view path) const {
  if (page_shell && is_page_shell(path)) return true;
  for (auto p : exact) if (path == p) return true;
  for (auto p : prefix) if (path.starts_with(p)) return true;
  return false;
}

// Asks whether the path is one of the row's entries as written, which is how Router::set finds its
// row. With the prefix "/xlsx-", a path "/xlsx-a" matches but is not listed. The page-shell row
// lists nothing, so set cannot replace its handler.
bool Router::Row::lists(std::string_view path) const {
  return std::find(exact.begin(), exact.end(), path) != exact.end() ||
         std::find(prefix.begin(), prefix.end(), path) != prefix.end();
}

namespace {

// Serves both as the list sent by "/font-pack.json" and as the test for which "/font-pack/" names
// are embedded files. The count is part of the type: removing a name without lowering it would
// leave an empty name at the end.
constexpr std::array<std::string_view, 16> kFontPack = {
    "LiberationSerif-Regular.ttf", "LiberationSerif-Bold.ttf", "LiberationSerif-Italic.ttf",
    "LiberationSerif-BoldItalic.ttf", "LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf",
    "LiberationSans-Italic.ttf", "LiberationSans-BoldItalic.ttf", "Carlito-Regular.ttf",
    "Carlito-Bold.ttf", "Carlito-Italic.ttf", "Carlito-BoldItalic.ttf", "Caladea-Regular.ttf",
    "Caladea-Bold.ttf", "Caladea-Italic.ttf", "Caladea-BoldItalic.ttf"};

// "/doc-", "/sheet-" or "/slide-" followed by four or more hexadecimal digits and nothing else.
bool is_document_address(std::string_view path) {
  // "/doc-12ab" is one, "/doc-12a" is too short, and "/doc-bytes" fails on its "y", which leaves
  // that path to its own route.
  for (std::string_view head : {"/doc-", "/sheet-", "/slide-"}) {
    if (!path.starts_with(head)) continue;
    std::string_view tail = path.substr(head.size());
    return tail.size() >= 4 && std::all_of(tail.begin(), tail.end(), [](char c) { return zaza::base::hex_digit(c) >= 0; });
  }
  return false;
}

// Every ".." removed in one left-to-right pass.
std::string strip_dotdot(std::string_view s) {
  // A run of dots shrinks to one dot or none, so the result holds no ".." that the removal itself
  // put together: "..." gives "." and "a/../b" gives "a//b".
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '.' && i + 1 < s.size() && s[i + 1] == '.') {
      ++i;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

Resp not_found() { return Resp::text(404, "not found"); }

// Unlike error_json, this reply also carries "ok":false, and its status is fixed at 503.
Resp refusal(std::string_view message) {
  std::string body = "{\"ok\":false,\"error\":";
  zaza::base::append_json_str(body, message);
  body += '}';
  return Resp::json(503, body);
}

// An exception may carry an empty text, so a fixed one takes its place.
Resp internal_error(std::string_view what) {
  return error_json(500, what.empty() ? std::string_view("internal error") : what);
}

}  // namespace

// "/doc" and its like are compared whole, so "/doc.docx" does not match here. That matters because
// the shell row stands first in the GET table and would take any path accepted here.
bool is_page_shell(std::string_view path) {
  return path == "/" || path == "/app" || path == "/doc" || path == "/sheet" ||
         path == "/slide" || path.starts_with("/app/") || is_document_address(path);
}

AddressParts split_address(std::string_view uri) {
  // The fragment is cut first, as a "?" inside it would otherwise start a query. The query goes
  // next, so a colon or slash in it cannot be taken for part of the scheme.
  if (std::size_t hash = uri.find('#'); hash != std::string_view::npos) uri = uri.substr(0, hash);
  std::string_view query;
  if (std::size_t q = uri.find('?'); q != std::string_view::npos) {
    query = uri.substr(q + 1);
    uri = uri.substr(0, q);
  }
  // Skip "scheme://authority"; what is left is the path.
  if (std::size_t colon = uri.find(':'); colon != std::string_view::npos &&
                                         uri.find('/') > colon) {
    uri = uri.substr(colon + 1);
    if (uri.starts_with("//")) {
      uri = uri.substr(2);
      std::size_t slash = uri.find('/');
      uri = slash == std::string_view::npos ? std::string_view{} : uri.substr(slash);
    }
  }
  AddressParts parts{std::string(uri), std::string(query)};
  if (parts.path.empty()) parts.path = "/";
  return parts;
}

// Returns the header whole or nothing at all; Router::handle compares the sizes to see which. An
// empty header therefore passes.
std::string_view clean_content_type(std::string_view header) {
  for (char c : header) {
    // Plain char may be signed, and bytes from 80 up would then compare as negative.
    auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return {};
  }
  return header;
}

Resp body_refused(std::string_view why) { return error_json(400, why); }

// Builds the whole route table. A row without a handler holds a place that Router::set fills
// later, and it answers 404 until then. The order of rows counts, as the first match wins.
Router::Router(AssetSource assets) : assets_(std::move(assets)) {
  // The handler keeps name and missing as views, so callers must pass literals or text that
  // outlives the router.
  auto serve = [assets = assets_](std::string_view name, std::string_view missing, std::uint16_t status) {
    return [assets, name, missing, status](const Request&, Session&) {
      if (auto r = assets(name)) return std::move(*r);
      return Resp::text(status, missing);
    };
  };
  auto row = [](std::vector<std::string_view> exact, std::vector<std::string_view> prefix = {}) {
    Row r;
    r.exact = std::move(exact);
    r.prefix = std::move(prefix);
    return r;
  };

  // Marks the rows whose replies come from the embedded files for every path they match;
  // embedded_only reads it.
  auto always = [](std::string_view) { return true; };

  Row shell;
  shell.page_shell = true;
  shell.handler = serve("index.html", "index.html missing", 500);
  shell.embedded = always;
  get_.push_back(std::move(shell));

  Row scripts = row({"/client.js", "/worker.js", "/script-worker.js"});
  scripts.handler = [assets = assets_](const Request& req, Session&) {
    std::string_view name = req.path.substr(1);
    if (auto r = assets(name)) return std::move(*r);
    return Resp::text(404, std::string(name) + " missing");
  };
  scripts.embedded = always;
  get_.push_back(std::move(scripts));
  // The embedded files under a folder ("public/"), by the rest of the path.
  auto folder = [assets = assets_](std::string folder_name) {
    return [assets, folder_name](const Request& req, Session&) {
      // The extra 1 is the leading slash: "/chunks/a.js" loses 8 characters, and the file asked
      // for is "chunks/a.js".
      std::string name = folder_name + strip_dotdot(req.path.substr(folder_name.size() + 1));
      if (auto r = assets(name)) return std::move(*r);
      return not_found();
    };
  };
  // The parts of the client it loads when first needed.
  get_.push_back(row({}, {"/chunks/"}));
  get_.back().handler = folder("chunks/");
  get_.back().embedded = always;
  get_.push_back(row({"/engine.wasm"}));
  get_.back().handler = serve("engine.wasm", "engine.wasm missing", 404);
  get_.back().embedded = always;
  get_.push_back(row({"/quickjs.wasm"}));
  get_.back().handler = serve("quickjs.wasm", "quickjs.wasm missing", 404);
  get_.back().embedded = always;
  get_.push_back(row({}, {"/public/"}));
  get_.back().handler = folder("public/");
  get_.back().embedded = always;
  // Gets no handler here. Each back() refers to the row pushed last, so a row put between a push
  // and its back() lines would take the wrong handler.
  get_.push_back(row({"/system-fonts"}));
  get_.push_back(row({"/quickjs-async.wasm"}));
  get_.back().handler = serve("quickjs-async.wasm", "quickjs-async.wasm missing", 404);
  get_.back().embedded = always;
  get_.push_back(row({"/font-pack.json"}));
  // The embedded faces, then the other fonts the open document's pages are drawn in.
  get_.back().handler = [](const Request&, Session& session) {
    std::string body = "{\"fonts\":[";
    for (std::size_t i = 0; i < kFontPack.size(); ++i) {
      if (i) body += ',';
      zaza::base::append_json_str(body, kFontPack[i]);
    }
    {
      // Locked only while the document's fonts are read; the block ends before the reply is built.
      auto s = session.lock();
      for (const AppState::DocFont& f : s->doc_fonts) {
        // No test for a first element is needed, since the pack before it is not empty.
        body += ',';
        zaza::base::append_json_str(body, f.name);
      }
    }
    body += "]}";
    return Resp::json(200, body);
  };
  get_.push_back(row({}, {"/font-pack/"}));
  get_.back().handler = [assets = assets_](const Request& req, Session& session) {
    // 11 is the length of "/font-pack/".
    std::string_view name = req.path.substr(11);
    if (std::find(kFontPack.begin(), kFontPack.end(), name) == kFontPack.end()) {
      auto s = session.lock();
      for (const AppState::DocFont& f : s->doc_fonts) {
        // The bytes are copied into the reply while the lock is held, so the document may change
        // its fonts afterwards.
        if (f.name == name) return Resp(200, "font/ttf", Bytes(f.bytes->begin(), f.bytes->end()));
      }
      return Resp::text(404, "not in pack");
    }
    if (auto r = assets("font-pack/" + std::string(name))) return std::move(*r);
    return Resp::text(404, "font missing");
  };
  // The document's own faces come from the session.
  get_.back().embedded = [](std::string_view path) {
    // Has to stay the same test as in the handler, or embedded_only would be wrong about names
    // that need the session.
    return std::find(kFontPack.begin(), kFontPack.end(), path.substr(11)) != kFontPack.end();
  };
  get_.push_back(row({}, {"/xlsx-"}));
  get_.push_back(row({"/pptx-page", "/pptx-notes"}));
  get_.push_back(row({}, {"/page/"}));
  get_.push_back(row({"/doc-bytes", "/doc.docx"}));
  get_.push_back(row({"/download"}));
  get_.push_back(row({"/vba"}));
  get_.push_back(row({"/version"}));
  get_.back().handler = [](const Request&, Session&) {
    return Resp::json(200, build_info_json());
  };
  get_.push_back(row({"/state"}));
  get_.push_back(row({"/new-blank"}));
  get_.push_back(row({"/docx-info"}));
  get_.push_back(row({"/docx-styles"}));
  get_.push_back(row({"/new-template"}));
  get_.push_back(row({"/autosave/list"}));
  get_.push_back(row({"/autosave/open"}));

  post_.push_back(row({"/fetch-image"}));
  post_.back().handler = [](const Request&, Session&) {
    return refusal("ảnh trực tuyến chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)");
  };
  post_.push_back(row({"/broker-fetch"}));
  post_.back().handler = [](const Request&, Session&) {
    return refusal("zaza.net.fetch chỉ khả dụng trên dịch vụ trực tuyến (bản offline không có máy chủ trung gian)");
  };
  // "/xlsx-to-csv" must be added before the "/xlsx-" row below, whose prefix would otherwise catch
  // it first.
  for (std::string_view p : {"/upload-fonts", "/autosave", "/autosave/delete", "/xlsx-to-csv"}) {
    post_.push_back(row({p}));
  }
  // One handler serves "/setcell" and the POST paths under "/xlsx-", so it has to tell them apart
  // by the path itself. The next row does the same for "/settext" and "/pptx-".
  post_.push_back(row({"/setcell"}, {"/xlsx-"}));
  post_.push_back(row({"/settext"}, {"/pptx-"}));
  for (std::string_view p : {"/render", "/docx-insert-table", "/docx-insert-image", "/docx-bake",
                             "/docx-text", "/docx-merge", "/spell", "/pdf", "/edit", "/save"}) {
    post_.push_back(row({p}));
  }
}

zaza::base::Status Router::set(std::string_view method, std::string_view path, Handler handler) {
  std::vector<Row>* table = method == "GET" ? &get_ : method == "POST" ? &post_ : nullptr;
  if (table) {
    for (Row& r : *table) {
      // The handler belongs to the row, not to the path: setting one listed path sets it for all
      // the others in the row, and a later call for a sibling replaces it. The embedded mark stays
      // as it was.
      if (r.lists(path)) {
        r.handler = std::move(handler);
        return {};
      }
    }
  }
  // Other methods than GET and POST, and paths no row lists, end here with nothing changed.
  return zaza::base::errf("no route {} {} in the table", method, path);
}

// dispatch looks at these only when no table row matches, so a test route cannot take over a table
// path, not even one whose row has no handler.
void Router::add_test_route(std::string_view method, std::string_view path, Handler handler) {
  extra_.push_back({std::string(method), std::string(path), std::move(handler)});
}

// The first matching row wins. Methods other than GET and POST have no table and give nullptr.
const Router::Row* Router::row_for(const Request& req) const {
  const std::vector<Row>* table =
      req.method == "GET" ? &get_ : req.method == "POST" ? &post_ : nullptr;
  if (table) {
    for (const Row& r : *table) {
      if (r.matches(req.path)) return &r;
    }
  }
  return nullptr;
}

// Tells whether a request can be answered without the session: true for
// "/font-pack/Carlito-Bold.ttf", false for a font of the open document. Rows without the mark,
// such as "/version", count as false.
bool Router::embedded_only(const Request& req) const {
  const Row* r = row_for(req);
  return r && r->handler && r->embedded && r->embedded(req.path);
}

Resp Router::dispatch(const Request& req, Session& session) const {
  // A matching row without a handler ends in 404 here and does not go on to the test routes.
  if (const Row* r = row_for(req)) return r->handler ? r->handler(req, session) : not_found();
  for (const Extra& e : extra_) {
    if (e.method == req.method && e.path == req.path) return e.handler(req, session);
  }
  return not_found();
}

Resp Router::handle(const Request& req, Session& session) const {
  try {
    Resp r = dispatch(req, session);
    // Done inside the try, so a fault while the rest is written also becomes a 500. A request that
    // streams gets the rest unwritten and has to read it itself.
    if (!req.streams) r.complete();
    // What the scheme and HTTP can carry; a route that breaks this is a fault of that route.
    if (r.status < 100 || r.status > 999) return internal_error("route answered an invalid status");
    // An unclean type comes back empty, so the sizes differ.
    if (clean_content_type(r.content_type).size() != r.content_type.size()) {
      return internal_error("route answered an invalid content type");
    }
    return r;
  } catch (const std::exception& e) {
    return internal_error(e.what());
  } catch (...) {
    // Something other than a std::exception was thrown and has no text to pass on.
    return internal_error({});
  }
}

const Router& app_router() {
  // Built once, on first use; the language makes that initialization thread-safe. The router is
  // const afterwards, so handlers have to be set inside install_routes.
  static const Router router = [] {
    Router r(&asset);
    install_routes(r);
    return r;
  }();
  return router;
}

Resp handle(const Request& req, Session& session) { return app_router().handle(req, session); }

JsonArgs JsonArgs::from(const Request& req) {
  JsonArgs a;
  // A body wins over the query, which counts only when the body is empty. With both empty, the
  // empty text parses to the JSON null and no argument is found.
  if (!req.body.empty() || req.query.empty()) {
    a.value_ = parse_json(std::string_view(reinterpret_cast<const char*>(req.body.data()),
                                           req.body.size()));
  } else {
    a.value_ = query_to_json(req.query);
    a.from_query_ = true;
    // Kept as it came, because text needs the values before they were typed.
    a.query_ = std::string(req.query);
  }
  return a;
}

const nlohmann::json* JsonArgs::member(std::string_view name) const {
  // Arrays, plain values and the null of a failed parse have no members. The pointer refers into
  // value_ and is valid only as long as these arguments are.
  if (!value_.is_object()) return nullptr;
  auto it = value_.find(name);
  return it == value_.end() ? nullptr : &*it;
}

std::optional<std::string> JsonArgs::text(std::string_view name) const {
  // The object may hold a number where the text is wanted: "k=007" is typed as an integer there,
  // while this gives "007". From a body only a JSON string counts, so {"k":7} gives nothing.
  if (from_query_) {
    // The last pair wins, as in the object; its text before any typing.
    std::optional<std::string> found;
    std::size_t start = 0;
    std::string_view q = query_;
    // Equality is allowed because a trailing "&" puts start at the end; the pair is then empty and
    // the loop breaks.
    while (start <= q.size()) {
      std::size_t amp = q.find('&', start);
      std::string_view pair = q.substr(start, amp == std::string_view::npos ? amp : amp - start);
      std::size_t eq = pair.find('=');
      if (eq != std::string_view::npos && pair.substr(0, eq) == name) {
        found = percent_decode(pair.substr(eq + 1));
      }
      if (amp == std::string_view::npos) break;
      start = amp + 1;
    }
    return found;
  }
  const nlohmann::json* m = member(name);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

bool JsonArgs::flag(std::string_view name) const {
  const nlohmann::json* m = member(name);
  if (!m) return false;
  // The string form is needed for queries, where query_to_json leaves true as text. A number 1
  // does not count as set.
  return (m->is_boolean() && m->get<bool>()) || (m->is_string() && m->get_ref<const std::string&>() == "true");
}

std::optional<std::uint64_t> JsonArgs::uint(std::string_view name) const {
  const nlohmann::json* m = member(name);
  if (!m) return std::nullopt;
  // Both kinds of integer occur: the parser stores non-negative numbers of a body as unsigned,
  // while query_to_json stores signed ones. Negative numbers, fractions and digits in a JSON
  // string give nothing.
  if (m->is_number_unsigned()) return m->get<std::uint64_t>();
  if (m->is_number_integer()) {
    auto v = m->get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

}  // namespace zaza_vezuzo::httpd
