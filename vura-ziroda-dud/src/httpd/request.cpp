// Request helpers of the app-scheme service; see request.hpp.
#include "httpd/request.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza_vezuzo::httpd {
namespace {

// A view of the same bytes, not a copy, so they must outlive it.
std::string_view as_text(std::span<const std::uint8_t> b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Calls fn(key, value, has_eq) for every "&"-separated pair, empty pairs included.
template <class F>
void for_each_pair(std::string_view query, F&& fn) {
  // The first "=" splits a pair, so "a=1&&b=x=y&c" gives a with "1", an empty key, b with "x=y",
  // and c with has_eq false. An empty query still makes one call, with an empty key.
  std::size_t start = 0;
  while (true) {
    std::size_t amp = query.find('&', start);
    std::string_view pair = query.substr(start, amp == std::string_view::npos ? amp : amp - start);
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) {
      fn(pair, std::string_view{}, false);
    } else {
      fn(pair.substr(0, eq), pair.substr(eq + 1), true);
    }
    if (amp == std::string_view::npos) break;
    start = amp + 1;
  }
}

// Deepest nesting of arrays and objects in a JSON text, counted outside strings; stops early
// once past `limit`.
std::size_t json_depth(std::string_view s, std::size_t limit) {
  // Brackets are only counted, not matched by kind, as the parser judges the text afterwards:
  // [[{}]] gives 3 and ["[["] gives 1.
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (in_string) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only above zero: a surplus closing bracket would wrap the unsigned depth to a huge
      // value.
      --depth;
    }
  }
  return deepest;
}

}  // namespace

Resp::Resp(std::uint16_t st, std::string_view type, Bytes b)
    : status(st), content_type(type), body(std::move(b)) {}

void Resp::complete() {
  if (!rest) return;
  // Emptied before the loop, so a second call returns at once instead of appending again.
  const std::shared_ptr<BodyRest> r = std::move(rest);
  rest.reset();
  // The hint only saves reallocations; a wrong one does not change the body.
  body.reserve(body.size() + r->size_hint());
  while (r->next(body)) {
  }
}

// The text is copied as it stands, so the caller must pass finished, escaped JSON.
Resp Resp::json(std::uint16_t status, std::string_view json_text) {
  return Resp(status, kJsonType, Bytes(json_text.begin(), json_text.end()));
}

Resp Resp::text(std::uint16_t status, std::string_view text) {
  return Resp(status, kTextType, Bytes(text.begin(), text.end()));
}

std::uint16_t status_for(zaza::base::ErrorKind kind) {
  using zaza::base::ErrorKind;
  // Without a default label a compiler can warn when a new kind is not mapped; the return after
  // the switch catches values outside the enumeration.
  switch (kind) {
    case ErrorKind::malformed: return 422;
    case ErrorKind::unsupported: return 415;
    case ErrorKind::limit: return 413;
    case ErrorKind::not_found: return 404;
    case ErrorKind::internal: return 500;
  }
  return 500;
}

Resp error_json(std::uint16_t status, std::string_view message) {
  std::string body = "{\"error\":";
  zaza::base::append_json_str(body, message);
  body += '}';
  return Resp::json(status, body);
}

Resp engine_error(std::string_view prefix, const std::string& text, zaza::base::ErrorKind kind) {
  return error_json(status_for(kind), std::string(prefix) + text);
}

std::optional<std::string> query_param(std::string_view query, std::string_view name) {
  std::optional<std::string> found;
  for_each_pair(query, [&](std::string_view k, std::string_view v, bool) {
    // The walk cannot be stopped early, so the test on found is what makes the first pair win:
    // "a=1&a=2" gives "1", where query_to_json keeps 2.
    if (!found && k == name) found = std::string(v);
  });
  return found;
}

std::optional<std::int64_t> qnum(std::string_view query, std::string_view name) {
  auto v = query_param(query, name);
  if (!v) return std::nullopt;
  // The value is not percent-decoded, so a leading "+" is still a sign here and not a space. A
  // missing and an unreadable number look the same to the caller.
  return zaza::base::parse_i64(*v, true);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Both digits must lie inside the text. A "%4" at the end, or "%zz", is copied literally.
    if (c == '%' && i + 2 < text.size()) {
      int hi = zaza::base::hex_digit(text[i + 1]), lo = zaza::base::hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    // Only a literal "+" becomes a space; one written as "%2B" was added above and skips this
    // line, so "a%2Bb+c" gives "a+b c".
    out.push_back(c == '+' ? ' ' : c);
  }
  // Decoding is all or nothing: "a+%FF" comes back unchanged, its plus included, because FF never
  // occurs in UTF-8.
  if (!zaza::base::utf8::valid(out)) return std::string(text);
  return out;
}

nlohmann::json parse_json(std::string_view text) {
  // Measured before parsing, so the parser never meets the deeper text.
  if (json_depth(text, kMaxJsonDepth) > kMaxJsonDepth) return nullptr;
  // No callback and no exceptions: a failure comes back as a discarded value. The valid text
  // "null" gives the same JSON null, so callers cannot tell the two apart.
  nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
  if (v.is_discarded()) return nullptr;
  return v;
}

nlohmann::json query_to_json(std::string_view query) {
  nlohmann::json obj = nlohmann::json::object();
  for_each_pair(query, [&](std::string_view key, std::string_view raw, bool has_eq) {
    // Bare keys and empty pairs add no member, although query_param does report a bare key.
    if (!has_eq) return;
    std::string value = percent_decode(raw);
    nlohmann::json typed;
    if (!value.empty() && (value[0] == '[' || value[0] == '{')) {
      typed = parse_json(value);
      // The JSON null here means "did not parse": fall through to the other rules.
    }
    if (typed.is_null()) {
      // Integers are tried before floats, because a double would turn 9007199254740993 into
      // 9007199254740992. The word true stays a string, which JsonArgs::flag allows for.
      if (auto i = zaza::base::parse_i64(value, true)) {
        typed = *i;
      } else if (auto f = zaza::base::parse_f64(value); f && std::isfinite(*f)) {
        typed = *f;
      } else {
        typed = value;
      }
    }
    // Only the value was decoded; the key is stored as it came.
    obj[std::string(key)] = std::move(typed);
  });
  return obj;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  Bytes out;
  // An upper bound: 10 characters reserve 9 bytes and decode to at most 7.
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z') v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z') v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9') v = ch - '0' + 52;
    else if (ch == '+') v = 62;
    else if (ch == '/') v = 63;
    else if (ch == '=' || ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r') continue;
    else return std::nullopt;
    // At most 6 bits wait from before, so 12 are pending here; the mask keeps them all and sheds
    // only bits already written.
    acc = ((acc << 6) | static_cast<std::uint32_t>(v)) & 0xFFFFFu;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // "TWFu" runs so: T leaves 6 bits, W makes 12 and gives 77, F makes 10 and gives 97, u makes
      // 8 and gives 110 with none left.
      out.push_back(static_cast<std::uint8_t>((acc >> bits) & 0xFF));
    }
  }
  // Bits left over are dropped, so "TQ" and "TQ==" both give the single byte 77.
  return out;
}

std::string text_lossy(std::span<const std::uint8_t> b) {
  std::string out;
  out.reserve(b.size());
  std::size_t i = 0;
  while (i < b.size()) {
    std::uint8_t c = b[i];
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // How many bytes must follow the lead. The narrowed second byte refuses overlong forms (after
    // E0 and F0), surrogates (after ED) and values above U+10FFFF (after F4). E0 and ED must be
    // tested before the general three-byte case, which includes ED.
    std::size_t need;
    std::uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) need = 1;
    else if (c == 0xE0) need = 2, lo = 0xA0;
    else if (c == 0xED) need = 2, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) need = 2;
    else if (c == 0xF0) need = 3, lo = 0x90;
    else if (c == 0xF4) need = 3, hi = 0x8F;
    else if (c >= 0xF1 && c <= 0xF3) need = 3;
    else {
      zaza::base::utf8::append(out, zaza::base::utf8::kReplacement);
      ++i;
      continue;
    }
    // Take the longest valid prefix; a broken sequence is one replacement character.
    std::size_t got = 0;
    while (got < need && i + 1 + got < b.size()) {
      std::uint8_t t = b[i + 1 + got];
      // Only the first following byte has the narrowed range; later ones take the full 80 to BF.
      std::uint8_t tlo = got == 0 ? lo : 0x80, thi = got == 0 ? hi : 0xBF;
      if (t < tlo || t > thi) break;
      ++got;
    }
    if (got == need) {
      out.append(reinterpret_cast<const char*>(b.data() + i), need + 1);
    } else {
      zaza::base::utf8::append(out, zaza::base::utf8::kReplacement);
    }
    // Moves past the lead and the accepted bytes only, so the byte that broke the sequence is read
    // again as a start: E2 82 41 gives one replacement and then "A".
    i += got + 1;
  }
  return out;
}

std::optional<MultipartForm> multipart_form(std::string_view content_type,
                                            std::span<const std::uint8_t> body_bytes) {
  constexpr std::string_view kKey = "boundary=";
  std::size_t at = content_type.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view boundary = content_type.substr(at + kKey.size());
  if (std::size_t again = boundary.find(kKey); again != std::string_view::npos) {
    boundary = boundary.substr(0, again);
  }
  // Spaces go before quotes, so spaces inside the quotes remain part of the boundary.
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!boundary.empty() && is_space(boundary.front())) boundary.remove_prefix(1);
  while (!boundary.empty() && is_space(boundary.back())) boundary.remove_suffix(1);
  while (!boundary.empty() && boundary.front() == '"') boundary.remove_prefix(1);
  while (!boundary.empty() && boundary.back() == '"') boundary.remove_suffix(1);

  const std::string delim = "--" + std::string(boundary);
  std::string_view body = as_text(body_bytes);
  if (body.size() < delim.size()) return std::nullopt;

  // Boyer–Moore keeps hostile bodies (long boundaries, near-misses) linear.
  const std::boyer_moore_searcher searcher(delim.begin(), delim.end());
  // Returns an offset from the start of the body, not from `from`, which must not exceed the
  // body's size.
  auto find_delim = [&](std::size_t from) -> std::size_t {
    auto it = std::search(body.begin() + static_cast<std::ptrdiff_t>(from), body.end(), searcher);
    return it == body.end() ? std::string_view::npos : static_cast<std::size_t>(it - body.begin());
  };

  MultipartForm form;
  bool have_file = false;
  std::size_t pos = 0;
  // Each round finds a delimiter, reads the header up to the blank line and takes the content up
  // to the next delimiter. That delimiter is not consumed: pos goes back to the content's start,
  // so the next round finds it as the opening of its part.
  while (true) {
    std::size_t d = find_delim(pos);
    if (d == std::string_view::npos) break;
    std::size_t after = d + delim.size();
    // Fewer than four bytes cannot hold the blank line that ends a header. A longer tail after the
    // closing delimiter normally stops at the missing blank line below.
    if (body.size() - after < 4) break;
    std::size_t blank = body.find("\r\n\r\n", after);
    if (blank == std::string_view::npos) break;
    std::string header = text_lossy(body.substr(after, blank - after));
    std::size_t start = blank + 4;
    std::size_t end = body.size();
    if (body.size() - start >= delim.size()) {
      std::size_t next = find_delim(start);
      if (next != std::string_view::npos) end = next;
    }
    // The line break before a delimiter belongs to the delimiter. Only one is taken off, so
    // content that itself ends in a line break keeps it.
    if (end - start >= 2 && body.substr(end - 2, 2) == "\r\n") end -= 2;
    std::string_view content = body.substr(start, end - start);

    // Tested before the plain name, because name=" also occurs inside filename=" and a file part
    // would otherwise be stored as a field.
    if (std::size_t f = header.find("filename=\""); f != std::string::npos) {
      if (!have_file) {
        std::size_t s = f + 10;
        std::size_t q = header.find('"', s);
        // Without a closing quote, the rest of the header becomes the name.
        form.file_name = header.substr(s, q == std::string::npos ? std::string::npos : q - s);
        form.file.assign(content.begin(), content.end());
        have_file = true;
      }
    } else if (std::size_t n = header.find("name=\""); n != std::string::npos) {
      std::size_t s = n + 6;
      std::size_t q = header.find('"', s);
      std::string name = header.substr(s, q == std::string::npos ? std::string::npos : q - s);
      // A later field of the same name replaces the earlier one.
      form.fields[std::move(name)] = text_lossy(content);
    }
    if (body.size() - start < delim.size()) break;
    pos = start;
  }
  // Fields alone are not enough, but a file part with empty content counts as a file.
  if (!have_file) return std::nullopt;
  return form;
}

std::optional<MultipartFile> multipart_file(std::string_view content_type,
                                            std::span<const std::uint8_t> body) {
  auto form = multipart_form(content_type, body);
  if (!form) return std::nullopt;
  return MultipartFile{std::move(form->file_name), std::move(form->file)};
}

}  // namespace zaza_vezuzo::httpd
