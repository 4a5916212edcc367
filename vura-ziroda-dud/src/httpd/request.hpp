// Request parsing and the reply type of the app-scheme service: query parameters, percent-decoding,
// query strings as JSON objects, lenient base64 and multipart/form-data uploads. Nothing here keeps
// state or fails loudly: a missing or malformed argument comes back absent and the route decides.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zaza/base/result.hpp"

namespace zaza_vezuzo::httpd {

using Bytes = std::vector<std::uint8_t>;
// The bytes as the engine's readers take them.
inline std::span<const std::uint8_t> view(const Bytes& b) { return {b.data(), b.size()}; }

inline constexpr std::string_view kJsonType = "application/json; charset=utf-8";
inline constexpr std::string_view kTextType = "text/plain; charset=utf-8";

// The end of a body written as it is read: a long document's description carries hundreds of
// megabytes of hit boxes, which the window's reply never needs whole.
class BodyRest {
 public:
  virtual ~BodyRest() = default;
  // Appends the next part to `out`; false, appending nothing, once all was given.
  virtual bool next(Bytes& out) = 0;
  // The next part, for a writer that sends it on at once: bytes the rest holds already (kept
  // between replies, valid until the next call), or the part written into `scratch`. Nothing once
  // all was given.
  virtual std::optional<std::span<const std::uint8_t>> next_span(Bytes& scratch) {
    scratch.clear();
    if (!next(scratch)) return std::nullopt;
    return std::span<const std::uint8_t>(scratch);
  }
  // About how many bytes are left, to reserve for them.
  virtual std::size_t size_hint() const { return 0; }
};

// The answer of one route: sent with this status, one Content-Type header and the body.
struct Resp {
  std::uint16_t status = 200;
  std::string content_type;
  Bytes body;
  // When set, the body goes on with what this writes; the router completes it for callers that
  // do not send it as it is read.
  std::shared_ptr<BodyRest> rest;

  Resp() = default;
  Resp(std::uint16_t status, std::string_view content_type, Bytes body);
  static Resp json(std::uint16_t status, std::string_view json_text);
  static Resp text(std::uint16_t status, std::string_view text);

  // Writes the rest into `body`.
  void complete();

  std::string_view body_text() const {
    return {reinterpret_cast<const char*>(body.data()), body.size()};
  }
};

// A JSON error reply {"error":"<message>"} (the message escaped as a JSON string).
Resp error_json(std::uint16_t status, std::string_view message);

// The one mapping from what failed to the status a route answers with, for the routes that pass
// an engine failure on: damaged input 422, unsupported 415, over a limit 413, missing 404, our
// own fault 500. Routes whose replies are fixed by their contract keep their own statuses.
std::uint16_t status_for(zaza::base::ErrorKind kind);
// An engine failure passed on: {"error": prefix followed by the failure's text}, with the status
// its kind maps to.
Resp engine_error(std::string_view prefix, const std::string& text, zaza::base::ErrorKind kind);
template <class T>
Resp engine_error(std::string_view prefix, const zaza::base::Result<T>& failed) {
  return engine_error(prefix, failed.error(), failed.error_kind());
}

// The raw value of the first parameter called `name` (no decoding); a pair without "=" has the
// empty value.
std::optional<std::string> query_param(std::string_view query, std::string_view name);
// The parameter read as a decimal signed 64-bit integer ([+|-]digits, nothing else).
std::optional<std::int64_t> qnum(std::string_view query, std::string_view name);
// "%XX" and "+" decoded; the input unchanged when the result would not be valid UTF-8.
std::string percent_decode(std::string_view text);
// Every "key=value" pair as a member, values typed: JSON array/object, integer, finite float,
// else string. A later pair with the same key wins.
nlohmann::json query_to_json(std::string_view query);
// Lenient base64: "=" and ASCII white space skipped anywhere, length and padding not checked;
// absent on any byte outside the alphabet.
std::optional<Bytes> base64_decode(std::string_view text);

struct MultipartForm {
  std::string file_name;
  Bytes file;
  std::map<std::string, std::string> fields;
};
struct MultipartFile {
  std::string file_name;
  Bytes file;
};
// The first file part of a multipart/form-data body with the text fields; absent without a file.
std::optional<MultipartForm> multipart_form(std::string_view content_type,
                                            std::span<const std::uint8_t> body);
std::optional<MultipartFile> multipart_file(std::string_view content_type,
                                            std::span<const std::uint8_t> body);

// JSON text to a value; invalid JSON, and nesting deeper than kMaxJsonDepth (which recursive
// readers and writers could not survive), give the JSON null.
inline constexpr std::size_t kMaxJsonDepth = 512;
nlohmann::json parse_json(std::string_view text);

// Bytes as text, each maximal invalid UTF-8 subsequence replaced by U+FFFD.
std::string text_lossy(std::span<const std::uint8_t> bytes);
inline std::string text_lossy(std::string_view s) {
  return text_lossy(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace zaza_vezuzo::httpd
