// Script values, their JSON text and their equality (see any.hpp). The JSON text is JSON.stringify's
// own, byte for byte, because format attributes travel in updates as that text: the short escapes
// \b \f \n \r \t, other controls and lone surrogates as lower-case \u escapes, numbers as
// Number.prototype.toString writes them.
#include "ydoc/any.hpp"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::ydoc {

namespace {

// An array index: "0" or a decimal without leading zeros, at most 2^32 - 2.
std::optional<std::uint32_t> array_index(std::u16string_view k) {
  // The largest index, 4294967294, has ten digits, so a longer key cannot be one; the cap also
  // keeps the 64-bit sum below from overflowing.
  if (k.empty() || k.size() > 10) return std::nullopt;
  if (k.size() > 1 && k[0] == u'0') return std::nullopt;
  std::uint64_t v = 0;
  for (char16_t c : k) {
    if (c < u'0' || c > u'9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - u'0');
  }
  // Ten digits can still be too large: "4294967295" gets this far and is then treated as an
  // ordinary name.
  if (v > 4294967294ull) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

void append_hex4(std::string& out, unsigned v) {
  static const char* kHex = "0123456789abcdef";
  out += "\\u";
  for (int s = 12; s >= 0; s -= 4) out += kHex[(v >> s) & 0xF];
}

void append_quoted(std::string& out, std::u16string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    switch (c) {
      // `continue` belongs to the for loop, not to the switch, so a short escape skips the general
      // code below; the other units leave through `default` and reach it.
      case u'\b': out += "\\b"; continue;
      case u'\t': out += "\\t"; continue;
      case u'\n': out += "\\n"; continue;
      case u'\f': out += "\\f"; continue;
      case u'\r': out += "\\r"; continue;
      case u'"': out += "\\\""; continue;
      case u'\\': out += "\\\\"; continue;
      default: break;
    }
    if (c < 0x20) {
      append_hex4(out, c);
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
      // = U+1F600.
      char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      zaza::base::utf8::append(out, cp);
      // The low half is used up here; without this step the next turn would write it again as a
      // lone surrogate.
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A lone surrogate has no UTF-8 form. As an escape it survives the trip, since
      // JsonReader::string() turns it back into the same single unit.
      append_hex4(out, c);
    } else {
      zaza::base::utf8::append(out, c);
    }
  }
  out += '"';
}

// A recursive-descent parser over one cursor, `at_`. Each reader starts on the first character of
// its construct and, on success, leaves the cursor just past it. A nullopt goes straight up to
// document() and ends the parse, so a failed reader need not put the cursor back. The text is held
// as a view and must outlive the reader, which serves a single document() call because the cursor
// is not reset.
class JsonReader {
 public:
  JsonReader(std::string_view s, int max_depth) : s_(s), max_depth_(max_depth) {}

  std::optional<Any> document() {
    skip_ws();
    auto v = value(0);
    if (!v) return std::nullopt;
    skip_ws();
    // Anything but white space after the value makes the whole text invalid, so "1 2" gives
    // nullopt rather than 1.
    if (at_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void skip_ws() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\n' || s_[at_] == '\r')) ++at_;
  }
  bool literal(std::string_view word) {
    // The cursor moves only on a match, which lets value() try one word after another from the
    // same place. Near the end substr() returns a shorter piece, which simply does not match.
    if (s_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  std::optional<Any> value(int depth) {
    if (at_ >= s_.size()) return std::nullopt;
    char c = s_[at_];
    if (c == '{' || c == '[') {
      // `depth` counts the containers already open, and this test bounds the recursion. With a
      // limit of 1, "[1]" is read and "[[1]]" is refused; with 0 only scalars pass.
      if (depth >= max_depth_) return std::nullopt;
      return c == '{' ? object(depth + 1) : array(depth + 1);
    }
    if (c == '"') {
      auto str = string();
      if (!str) return std::nullopt;
      return Any::string(std::move(*str));
    }
    if (literal("true")) return Any::boolean(true);
    if (literal("false")) return Any::boolean(false);
    if (literal("null")) return Any::null();
    // Whatever is left must be a number; number() refuses a character that cannot start one.
    return number();
  }

  std::optional<Any> object(int depth) {
    ++at_;
    std::vector<std::pair<std::u16string, Any>> properties;
    skip_ws();
    // The empty object is settled before the loop, so inside it a key must follow each comma and
    // {"a":1,} fails at the quote test.
    if (at_ < s_.size() && s_[at_] == '}') {
      ++at_;
      return Any::object(AnyObject{});
    }
    while (true) {
      skip_ws();
      if (at_ >= s_.size() || s_[at_] != '"') return std::nullopt;
      auto key = string();
      if (!key) return std::nullopt;
      skip_ws();
      if (at_ >= s_.size() || s_[at_] != ':') return std::nullopt;
      ++at_;
      skip_ws();
      auto v = value(depth);
      if (!v) return std::nullopt;
      // Repeated keys are gathered as they come and settled by from_properties(): {"a":1,"a":2}
      // ends with a single "a" holding 2.
      properties.emplace_back(std::move(*key), std::move(*v));
      skip_ws();
      if (at_ >= s_.size()) return std::nullopt;
      if (s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (s_[at_] != '}') return std::nullopt;
      ++at_;
      return Any::object(AnyObject::from_properties(std::move(properties)));
    }
  }

  std::optional<Any> array(int depth) {
    ++at_;
    AnyArray a;
    skip_ws();
    // As with objects, only an empty array may close here. In "[1,]" value() meets the bracket
    // after the comma, and number() rejects it.
    if (at_ < s_.size() && s_[at_] == ']') {
      ++at_;
      return Any::array(std::move(a));
    }
    while (true) {
      skip_ws();
      auto v = value(depth);
      if (!v) return std::nullopt;
      a.push_back(std::move(*v));
      skip_ws();
      if (at_ >= s_.size()) return std::nullopt;
      if (s_[at_] == ',') {
        ++at_;
        continue;
      }
      if (s_[at_] != ']') return std::nullopt;
      ++at_;
      return Any::array(std::move(a));
    }
  }

  std::optional<unsigned> hex4() {
    // string() never moves the cursor past the end, so this subtraction cannot wrap.
    if (s_.size() - at_ < 4) return std::nullopt;
    const auto v = zaza::base::parse_hex(s_.substr(at_, 4));
    if (!v) return std::nullopt;
    at_ += 4;
    return static_cast<unsigned>(*v);
  }

  // Entered with the cursor on the opening quote. Raw bytes are converted in runs between escapes;
  // a run cannot cut a UTF-8 character in two, because the quote and backslash that end it never
  // occur inside a multi-byte sequence.
  std::optional<std::u16string> string() {
    ++at_;
    std::u16string out;
    std::size_t run = at_;  // start of the raw bytes not yet copied
    auto flush = [&] { out += utf8_to_utf16(s_.substr(run, at_ - run)); };
    while (true) {
      if (at_ >= s_.size()) return std::nullopt;
      // Without the unsigned cast, bytes from 0x80 up would be negative where char is signed and
      // would fail the control-character test below.
      unsigned char c = static_cast<unsigned char>(s_[at_]);
      if (c == '"') {
        flush();
        ++at_;
        return out;
      }
      if (c < 0x20) return std::nullopt;
      if (c != '\\') {
        ++at_;
        continue;
      }
      // Copies the run before the cursor passes the backslash, so the backslash itself stays out
      // of the result.
      flush();
      ++at_;
      if (at_ >= s_.size()) return std::nullopt;
      char e = s_[at_++];
      switch (e) {
        case '"': out += u'"'; break;
        case '\\': out += u'\\'; break;
        case '/': out += u'/'; break;
        case 'b': out += u'\b'; break;
        case 'f': out += u'\f'; break;
        case 'n': out += u'\n'; break;
        case 'r': out += u'\r'; break;
        case 't': out += u'\t'; break;
        case 'u': {
          auto h = hex4();
          if (!h) return std::nullopt;
          // Each escape adds one unit with no pairing check: two escapes for a high and a low half
          // form a pair by standing side by side, and a lone half is kept as it is.
          out += static_cast<char16_t>(*h);
          break;
        }
        default: return std::nullopt;
      }
      run = at_;
    }
  }

  std::optional<Any> number() {
    std::size_t start = at_;
    if (at_ < s_.size() && s_[at_] == '-') ++at_;
    // Returns how many digits it passed, so that zero means a required digit is missing.
    auto digits = [&] {
      std::size_t d = at_;
      while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
      return at_ - d;
    };
    if (at_ >= s_.size()) return std::nullopt;
    // A leading zero ends the integer part. "01" therefore reads as 0 with "1" left over, which
    // the caller then rejects.
    if (s_[at_] == '0') {
      ++at_;
    } else if (digits() == 0) {
      return std::nullopt;
    }
    if (at_ < s_.size() && s_[at_] == '.') {
      ++at_;
      if (digits() == 0) return std::nullopt;
    }
    if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
      ++at_;
      if (at_ < s_.size() && (s_[at_] == '+' || s_[at_] == '-')) ++at_;
      if (digits() == 0) return std::nullopt;
    }
    // The grammar is checked above; out of range is Infinity or 0 as JSON.parse reads it.
    auto v = zaza::base::parse_f64(s_.substr(start, at_ - start));
    if (!v) return std::nullopt;
    return Any::number(*v);
  }

  std::string_view s_;
  std::size_t at_ = 0;
  int max_depth_;
};

}  // namespace

// Scans the entries in order; a key that is already present keeps its place and only its value
// changes.
void AnyObject::set(std::u16string key, Any value) {
  for (auto& e : entries) {
    if (e.first == key) {
      e.second = std::move(value);
      return;
    }
  }
  // Stops at the first name or larger index and inserts before it: with keys "1", "5", "x", a new
  // "3" lands between "1" and "5". This relies on the entries being in order already.
  if (auto idx = array_index(key)) {
    std::size_t i = 0;
    while (i < entries.size()) {
      auto other = array_index(entries[i].first);
      if (!other || *other > *idx) break;
      ++i;
    }
    entries.emplace(entries.begin() + static_cast<std::ptrdiff_t>(i), std::move(key), std::move(value));
    return;
  }
  entries.emplace_back(std::move(key), std::move(value));
}

AnyObject AnyObject::from_properties(std::vector<std::pair<std::u16string, Any>> properties) {
  // The first place of every key (keys are views into `properties`, whose keys stay put).
  std::unordered_map<std::u16string_view, std::size_t> place;
  std::vector<std::size_t> first;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    // `place` maps a key to its slot in `first`, not to its position in `properties`. For a
    // repeated key emplace() changes nothing and returns the earlier slot, whose property then
    // takes the later value.
    auto [it, fresh] = place.emplace(properties[i].first, first.size());
    if (fresh) first.push_back(i);
    else properties[first[it->second]].second = std::move(properties[i].second);
  }
  std::vector<std::pair<std::uint32_t, std::size_t>> indices;
  std::vector<std::size_t> names;
  for (std::size_t i : first) {
    if (auto idx = array_index(properties[i].first)) indices.emplace_back(*idx, i);
    else names.push_back(i);
  }
  // Equal indices cannot occur, as the keys are distinct by now and an index has just one
  // spelling. Keys b, 10, 2, a come out as 2, 10, b, a.
  std::sort(indices.begin(), indices.end());
  AnyObject o;
  o.entries.reserve(first.size());
  // Moving the keys out may invalidate the views held by `place`, so the map must not be consulted
  // from here on.
  for (const auto& [idx, i] : indices) o.entries.push_back(std::move(properties[i]));
  for (std::size_t i : names) o.entries.push_back(std::move(properties[i]));
  return o;
}

// The pointer leads into `entries` and holds only until the entries are next changed; nullptr
// means the key is absent, which differs from a key holding undefined.
const Any* AnyObject::find(std::u16string_view key) const {
  for (const auto& e : entries) {
    if (e.first == key) return &e.second;
  }
  return nullptr;
}

bool AnyObject::erase(std::u16string_view key) {
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->first == key) {
      // Erasing shifts the later entries down without reordering them, so the order that set()
      // depends on is kept.
      entries.erase(it);
      return true;
    }
  }
  return false;
}

bool strict_equal(const Any& a, const Any& b) {
  // Different alternatives are never equal, and this test also guarantees that the std::get below
  // finds the type it asks for.
  if (a.v.index() != b.v.index()) return false;
  return std::visit(
      [&](const auto& x) -> bool {
        using T = std::decay_t<decltype(x)>;
        const T& y = std::get<T>(b.v);
        if constexpr (std::is_same_v<T, BigInt>) {
          return x.v == y.v;
        } else if constexpr (std::is_same_v<T, double>) {
          return x == y;  // NaN != NaN, 0 == -0
        } else if constexpr (std::is_same_v<T, std::u16string> || std::is_same_v<T, bool> ||
                             std::is_same_v<T, Undefined> || std::is_same_v<T, Null>) {
          return x == y;
        } else {
          // Arrays, objects and byte arrays compare by pointer, so two copies of one Any are equal
          // while two separately built arrays with the same elements are not.
          return x.get() == y.get();
        }
      },
      a.v);
}

namespace {

// The own properties of an object-like value (object, array, byte array), as (key, value).
std::optional<std::vector<std::pair<std::u16string, Any>>> properties(const Any& a) {
  // Copies the entries, but nested arrays and objects are shared pointers, so strict_equal() still
  // sees their identity in the copy.
  if (const AnyObject* o = a.obj()) return o->entries;
  std::vector<std::pair<std::u16string, Any>> out;
  auto index_key = [](std::size_t i) {
    std::string k = std::to_string(i);
    return std::u16string(k.begin(), k.end());
  };
  if (const AnyArray* arr = a.arr()) {
    for (std::size_t i = 0; i < arr->size(); ++i) out.emplace_back(index_key(i), (*arr)[i]);
    return out;
  }
  if (auto b = std::get_if<std::shared_ptr<std::vector<std::uint8_t>>>(&a.v)) {
    for (std::size_t i = 0; i < (*b)->size(); ++i) out.emplace_back(index_key(i), Any::number((**b)[i]));
    return out;
  }
  return std::nullopt;
}

}  // namespace

// Only one level is compared: {a:1,b:2} equals {b:2,a:1}, but two separate parses of {"a":[1]}
// differ because the inner arrays are distinct. An array also equals an object with the same index
// keys, as both go through properties().
bool equal_flat(const Any& a, const Any& b) {
  if (strict_equal(a, b)) return true;
  auto pa = properties(a);
  auto pb = properties(b);
  // With equal counts and no repeated keys, finding each key of `a` in `b` is enough; the reverse
  // search is not needed.
  if (!pa || !pb || pa->size() != pb->size()) return false;
  for (const auto& [k, v] : *pa) {
    const Any* w = nullptr;
    for (const auto& e : *pb) {
      if (e.first == k) {
        w = &e.second;
        break;
      }
    }
    if (!w || !strict_equal(*w, v)) return false;
  }
  return true;
}

void append_json(std::string& out, const Any& a) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Undefined> || std::is_same_v<T, Null> || std::is_same_v<T, BigInt>) {
          out += "null";
        } else if constexpr (std::is_same_v<T, bool>) {
          out += x ? "true" : "false";
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no spelling for NaN or the infinities, so they become null.
          out += std::isfinite(x) ? zaza::base::fmt_js(x) : "null";
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          append_quoted(out, x);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<AnyArray>>) {
          out += '[';
          for (std::size_t i = 0; i < x->size(); ++i) {
            if (i) out += ',';
            append_json(out, (*x)[i]);
          }
          out += ']';
        } else if constexpr (std::is_same_v<T, std::shared_ptr<AnyObject>>) {
          out += '{';
          bool first = true;
          for (const auto& [k, v] : x->entries) {
            // The skip comes before the comma logic, so a left-out first property leaves no stray
            // comma: {a:undefined,b:1} gives {"b":1}.
            if (v.is_undefined() || std::holds_alternative<BigInt>(v.v)) continue;
            if (!first) out += ',';
            first = false;
            append_quoted(out, k);
            out += ':';
            append_json(out, v);
          }
          out += '}';
        } else {
          // A byte array is an object whose keys are its indices.
          out += '{';
          // The bytes 7 and 9 are written as {"0":7,"1":9}.
          for (std::size_t i = 0; i < x->size(); ++i) {
            if (i) out += ',';
            out += '"';
            out += std::to_string(i);
            out += "\":";
            out += std::to_string((*x)[i]);
          }
          out += '}';
        }
      },
      a.v);
}

std::string to_json(const Any& a) {
  std::string out;
  append_json(out, a);
  return out;
}

std::optional<Any> parse_json(std::string_view text, int max_depth) {
  return JsonReader(text, max_depth).document();
}

std::u16string utf8_to_utf16(std::string_view bytes) {
  // Never more units than bytes: size the result once and write through a pointer (texts are
  // mostly ASCII and Vietnamese, and this runs on every typed text and every update read).
  std::u16string out(bytes.size(), u'\0');
  // The pointer stays inside the buffer because a four-byte sequence yields two units, and every
  // other step writes one unit for at least one byte read.
  char16_t* w = out.data();
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned char b = s[i];
    if (b < 0x80) {
      *w++ = static_cast<char16_t>(b);
      ++i;
      continue;
    }
    // The decoder of the Encoding Standard: the bounds of the second byte depend on the first,
    // and a sequence cut short yields one U+FFFD for the bytes read so far.
    int need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    char32_t cp = 0;
    // C0 and C1 are left out, as they could only begin overlong forms; like stray continuation
    // bytes they fall to the last branch.
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
      cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
      // surrogate. F0 and F4 below are narrowed likewise, against overlong forms and values past
      // U+10FFFF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
      cp = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
      cp = b & 0x07;
    } else {
      *w++ = u'\uFFFD';
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    bool bad = false;
    for (int k = 0; k < need; ++k, ++j) {
      if (j >= n || s[j] < lo || s[j] > hi) {
        bad = true;
        break;
      }
      // Each continuation byte adds six bits: E1 BA BF goes 0x1, 0x7A, 0x1EBF. The narrowed bounds
      // hold for the second byte alone, hence the reset after it.
      cp = (cp << 6) | (s[j] & 0x3F);
      lo = 0x80;
      hi = 0xBF;
    }
    if (bad) {
      *w++ = u'\uFFFD';
      // Resumes at the byte that broke the sequence, not after it, so E1 BA 41 gives U+FFFD
      // followed by "A".
      i = j;
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      *w++ = static_cast<char16_t>(0xD800 + (cp >> 10));
      *w++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      *w++ = static_cast<char16_t>(cp);
    }
    i = j;
  }
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

// Must size each unit exactly as write_utf8() writes it, because callers allocate from this count
// and the writer checks no bounds.
std::size_t utf8_length(std::u16string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c < 0x80) {
      n += 1;
    } else if (c < 0x800) {
      n += 2;
    } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      n += 4;
      ++i;
    } else {
      n += 3;  // other BMP letters, and lone surrogates as U+FFFD
    }
  }
  return n;
}

// `out` needs room for utf8_length(s) bytes; no terminating zero is added.
void write_utf8(std::u16string_view s, char* out) {
  auto* w = reinterpret_cast<unsigned char*>(out);
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c < 0x80) {
      *w++ = static_cast<unsigned char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
        // The increment consumes the low half in the same expression that reads it.
        c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
      } else {
        c = 0xFFFD;
      }
    }
    // The branches write the lead byte and any middle bytes, and the shared last line writes the
    // final six bits: U+1EBF becomes E1, BA, then BF.
    if (c < 0x800) {
      *w++ = static_cast<unsigned char>(0xC0 | (c >> 6));
    } else if (c < 0x10000) {
      *w++ = static_cast<unsigned char>(0xE0 | (c >> 12));
      *w++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    } else {
      *w++ = static_cast<unsigned char>(0xF0 | (c >> 18));
      *w++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      *w++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    }
    *w++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
}

std::string utf16_to_utf8(std::u16string_view s) {
  std::string out(utf8_length(s), '\0');
  write_utf8(s, out.data());
  return out;
}


}  // namespace dadedi_zod::ydoc
