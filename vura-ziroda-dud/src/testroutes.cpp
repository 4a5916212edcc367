// The echo route of the tests; see testroutes.hpp.
#include "testroutes.hpp"

#include <fmt/format.h>

#include "httpd/asset.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/json_str.hpp"

namespace zaza_vezuzo::httpd {
namespace {

// Views the bytes in place as characters for the hash, without a copy. The result is zero-padded
// to eight lowercase digits, so 0x1a2b gives "00001a2b" and an expected value must keep its
// leading zeros.
std::string fnv_hex(std::span<const std::uint8_t> b) {
  return fmt::format("{:08x}", zaza::base::fnv1a32(
      std::string_view(reinterpret_cast<const char*>(b.data()), b.size())));
}

Resp echo(const Request& req, Session&) {
  using zaza::base::append_json_str;
  std::string out = "{\"method\":";
  append_json_str(out, text_lossy(req.method));
  out += ",\"path\":";
  append_json_str(out, text_lossy(req.path));
  out += ",\"query\":";
  append_json_str(out, text_lossy(req.query));
  out += ",\"contentType\":";
  append_json_str(out, req.content_type);
  out += fmt::format(",\"bodyBytes\":{},\"bodyFnv\":\"{}\"", req.body.size(), fnv_hex(req.body));

  JsonArgs args = JsonArgs::from(req);
  out += ",\"argsFromQuery\":";
  out += args.from_query() ? "true" : "false";
  out += ",\"args\":";
  // The replace handler turns invalid UTF-8 in a string into U+FFFD; the default strict handler
  // would throw instead of answering.
  out += args.value().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  out += ",\"texts\":{";
  // Arrays and scalars leave "texts" empty; without this check items() would list array elements
  // under their indexes.
  if (args.value().is_object()) {
    bool first = true;
    for (const auto& [k, v] : args.value().items()) {
      if (auto t = args.text(k)) {
        // The comma depends on what was written, not on position: when the first member has no
        // text and is skipped, the second still starts the object without a comma.
        if (!first) out += ',';
        first = false;
        append_json_str(out, k);
        out += ':';
        append_json_str(out, *t);
      }
    }
  }
  out += "},\"multipart\":";
  if (auto form = multipart_form(req.content_type, req.body)) {
    out += "{\"fileName\":";
    append_json_str(out, form->file_name);
    // In the format string "{{" stands for one brace, so two objects are open after this line: the
    // upload and its fields. The plain "}}" after the loop closes both.
    out += fmt::format(",\"fileBytes\":{},\"fileFnv\":\"{}\",\"fields\":{{", form->file.size(),
                       fnv_hex(form->file));
    bool first = true;
    for (const auto& [k, v] : form->fields) {
      if (!first) out += ',';
      first = false;
      append_json_str(out, k);
      out += ':';
      append_json_str(out, v);
    }
    out += "}}";
  } else {
    out += "null";
  }
  out += '}';
  return Resp::json(200, out);
}

// A worker that sends a Blob and a FormData body from inside the worker.
constexpr std::string_view kWorker = R"JS(self.onmessage = async (e) => {
  const out = { shimmed: self.__zazaShimmed === true };
  try {
    const data = new Uint8Array(e.data.bytes);
    out.blob = await (await fetch('/__test/echo', { method: 'POST', body: new Blob([data]) })).json();
    const fd = new FormData();
    fd.append('file', new File([data], 'w.bin'));
    fd.append('k', 'v');
    out.form = await (await fetch('/__test/echo', { method: 'POST', body: fd })).json();
  } catch (err) {
    out.error = String(err);
  }
  postMessage(out);
};
)JS";

}  // namespace

void add_test_routes(Router& router) {
  router.add_test_route("POST", kEchoPath, echo);
  router.add_test_route("GET", kEchoPath, echo);
  router.add_test_route("GET", "/__test/worker.js", [](const Request&, Session&) {
    return Resp(200, "text/javascript; charset=utf-8", Bytes(kWorker.begin(), kWorker.end()));
  });
}

const Router& test_router() {
  // Built on the first call and then shared; C++ makes this initialization run once even when
  // threads race to it. The router is const afterwards, so routes must be added inside the lambda.
  static const Router router = [] {
    Router r(&asset);
    install_routes(r);
    add_test_routes(r);
    return r;
  }();
  return router;
}

}  // namespace zaza_vezuzo::httpd
