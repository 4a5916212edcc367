// Values that travel inside CRDT updates and format attributes, with the semantics of the script
// values the other implementation holds: strings are UTF-16 (they may hold lone surrogates, as a
// script string may), numbers are doubles, objects keep the property order a script engine gives
// them, and arrays and objects have identity (two parses of the same text are not ===).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace dadedi_zod::ydoc {

struct Any;
using AnyArray = std::vector<Any>;
// Property order as a script engine keeps it: array-index keys ascending first, then the other
// keys in insertion order (set() keeps that invariant).
struct AnyObject {
  std::vector<std::pair<std::u16string, Any>> entries;
  void set(std::u16string key, Any value);
  // The object that set() gives for these properties in order (a repeated key keeps its first
  // place and its last value), built without set()'s scans: readers of updates and JSON build
  // objects of as many properties as the input holds.
  static AnyObject from_properties(std::vector<std::pair<std::u16string, Any>> properties);
  const Any* find(std::u16string_view key) const;
  bool erase(std::u16string_view key);
};

struct Undefined {
  bool operator==(const Undefined&) const = default;
};
struct Null {
  bool operator==(const Null&) const = default;
};
struct BigInt {
  std::int64_t v = 0;
};

struct Any {
  std::variant<Undefined, Null, bool, double, BigInt, std::u16string, std::shared_ptr<AnyArray>,
               std::shared_ptr<AnyObject>, std::shared_ptr<std::vector<std::uint8_t>>>
      v;

  static Any null() { return Any{Null{}}; }
  static Any boolean(bool b) { return Any{b}; }
  static Any number(double d) { return Any{d}; }
  static Any string(std::u16string s) { return Any{std::move(s)}; }
  static Any array(AnyArray a) { return Any{std::make_shared<AnyArray>(std::move(a))}; }
  static Any object(AnyObject o) { return Any{std::make_shared<AnyObject>(std::move(o))}; }
  static Any bytes(std::vector<std::uint8_t> b) {
    return Any{std::make_shared<std::vector<std::uint8_t>>(std::move(b))};
  }

  bool is_undefined() const { return std::holds_alternative<Undefined>(v); }
  bool is_null() const { return std::holds_alternative<Null>(v); }
  const std::u16string* str() const { return std::get_if<std::u16string>(&v); }
  const double* num() const { return std::get_if<double>(&v); }
  const bool* boolean_value() const { return std::get_if<bool>(&v); }
  const AnyObject* obj() const {
    auto p = std::get_if<std::shared_ptr<AnyObject>>(&v);
    return p ? p->get() : nullptr;
  }
  const AnyArray* arr() const {
    auto p = std::get_if<std::shared_ptr<AnyArray>>(&v);
    return p ? p->get() : nullptr;
  }
};

// a === b in a script: primitives by value (NaN unequal, +0 equal to -0), the rest by identity.
bool strict_equal(const Any& a, const Any& b);
// a === b, or both objects with the same keys whose values are ===.
bool equal_flat(const Any& a, const Any& b);

// JSON.stringify of the value (undefined and bigint inside an object are left out, in an array
// written null; a top-level undefined gives "null" here, since callers always need a text).
std::string to_json(const Any& a);
void append_json(std::string& out, const Any& a);
// JSON.parse; nullopt for a text that is not JSON or nests deeper than `max_depth`.
std::optional<Any> parse_json(std::string_view text, int max_depth = 64);

// UTF-8 bytes as a decoder of the web platform reads them: every maximal ill-formed subsequence
// becomes one U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);
// UTF-16 as the web platform encodes it: lone surrogates become U+FFFD. The length it takes,
// and the bytes written to a buffer of that length.
std::string utf16_to_utf8(std::u16string_view s);
std::size_t utf8_length(std::u16string_view s);
void write_utf8(std::u16string_view s, char* out);
// A script string's property-key text.
inline std::u16string key16(std::string_view utf8) { return utf8_to_utf16(utf8); }

}  // namespace dadedi_zod::ydoc
