// Edit requests read as records; see edit_request.hpp.
#include "docxedit/edit_request.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

namespace dadedi_zod::edit_request {
namespace {

// The reader's message without its "[json.exception.parse_error.101] " tag.
std::string reader_message(const char* what) {
  std::string_view m(what);
  if (m.starts_with('[')) {
    if (const std::size_t close = m.find("] "); close != std::string_view::npos) m.remove_prefix(close + 2);
  }
  return std::string(m);
}

}  // namespace

// Syntax errors arrive as exceptions and become error results here. A repeated name is only noted
// during parsing and reported afterwards, so a syntax error later in the text takes precedence
// over it.
Result<nlohmann::json> parse(std::string_view text) {
  // The names of the members of each open object, innermost last: only the record's own
  // members (the outermost object) are checked, nested values are not records.
  std::vector<std::set<std::string>> open;
  std::optional<std::string> repeated;
  const nlohmann::json::parser_callback_t check = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using E = nlohmann::json::parse_event_t;
    // The depth of `open` tells which object a key belongs to. In {"a":1,"b":{"a":2}} the second
    // "a" is met at depth 2 and is not compared with the first.
    if (event == E::object_start) open.emplace_back();
    else if (event == E::object_end && !open.empty()) open.pop_back();
    else if (event == E::key && open.size() == 1 && !repeated && parsed.is_string()) {
      if (!open.back().insert(parsed.get<std::string>()).second) repeated = parsed.get<std::string>();
    }
    // Returning true keeps each value: the callback only watches and filters nothing out.
    return true;
  };
  try {
    nlohmann::json v = nlohmann::json::parse(text.begin(), text.end(), check);
    if (repeated) return zaza::base::errf("duplicate field `{}`", *repeated);
    return v;
  } catch (const nlohmann::json::exception& e) {
    return zaza::base::err(reader_message(e.what()));
  }
}

// value_ is a reference, so the JSON value must outlive the record. The field names are held as
// views and need storage that lives as long, such as string literals.
Record::Record(const nlohmann::json& value, std::string_view type, std::initializer_list<std::string_view> fields)
    : value_(value), type_(type), fields_(fields) {
  if (!value.is_object() && !value.is_array()) {
    fail(fmt::format("invalid type: {}, expected {}", value.type_name(), type_));
  } else if (value.is_array() && value.size() > fields_.size()) {
    fail(fmt::format("invalid length {}, expected {} with at most {} elements", value.size(), type_, fields_.size()));
  }
}

void Record::fail(std::string text) {
  // The first error wins. Later calls change nothing, so a caller can read the members in a row
  // and check once.
  if (!error_) error_ = zaza::base::err(std::move(text));
}

// Common lookup of the getters. Once an error is recorded it gives nothing, which stops further
// reading.
const nlohmann::json* Record::member(std::string_view name, Need need) {
  if (error_) return nullptr;
  const nlohmann::json* v = nullptr;
  if (value_.is_object()) {
    const auto it = value_.find(std::string(name));
    if (it != value_.end()) v = &*it;
  } else if (value_.is_array()) {
    // A name that is not in fields_ gives the position fields_.size(). The constructor refuses
    // longer arrays, so that position is past the end and the member counts as absent.
    const auto at = static_cast<std::size_t>(std::find(fields_.begin(), fields_.end(), name) - fields_.begin());
    if (at < value_.size()) v = &value_[at];
  }
  // Null counts as absent only for an optional member. For a required or defaulted one the null is
  // returned, and the getter then refuses it as a wrong type.
  if (!v || (v->is_null() && need == Need::optional)) {
    if (need == Need::required) fail(fmt::format("missing field `{}`", name));
    return nullptr;
  }
  return v;
}

std::optional<std::string> Record::text(std::string_view name, Need need) {
  const nlohmann::json* v = member(name, need);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    fail(fmt::format("invalid type: {}, expected a string for `{}`", v->type_name(), name));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<bool> Record::boolean(std::string_view name, Need need) {
  const nlohmann::json* v = member(name, need);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) {
    fail(fmt::format("invalid type: {}, expected a boolean for `{}`", v->type_name(), name));
    return std::nullopt;
  }
  return v->get<bool>();
}

std::optional<std::uint64_t> Record::uint(std::string_view name, Need need, std::uint64_t max) {
  const nlohmann::json* v = member(name, need);
  if (!v) return std::nullopt;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() <= max) return v->get<std::uint64_t>();
  // The parser stores non-negative integers as unsigned, but a value built in code may hold them
  // as signed. The test for >= 0 has to come before the cast, or -1 would turn into a huge number.
  if (v->is_number_integer() && v->get<std::int64_t>() >= 0 && static_cast<std::uint64_t>(v->get<std::int64_t>()) <= max) {
    return static_cast<std::uint64_t>(v->get<std::int64_t>());
  }
  if (v->is_number_integer()) {
    fail(fmt::format("invalid value for `{}`: expected an integer from 0 to {}", name, max));
  } else {
    // A number with a fraction part lands here even when it is whole, such as 1.0, because the
    // parser stores it as floating point.
    fail(fmt::format("invalid type: {}{}, expected an unsigned integer for `{}`", v->is_number_float() ? "floating point " : "",
                     v->type_name(), name));
  }
  return std::nullopt;
}

std::optional<std::int64_t> Record::sint(std::string_view name, Need need, std::int64_t min, std::int64_t max) {
  const nlohmann::json* v = member(name, need);
  if (!v) return std::nullopt;
  if (v->is_number_integer()) {
    if (v->is_number_unsigned()) {
      const std::uint64_t u = v->get<std::uint64_t>();
      // max is tested for its sign first, since casting a negative max to unsigned would let
      // almost any value through.
      if (max >= 0 && u <= static_cast<std::uint64_t>(max)) return static_cast<std::int64_t>(u);
    } else {
      const std::int64_t s = v->get<std::int64_t>();
      if (s >= min && s <= max) return s;
    }
    fail(fmt::format("invalid value for `{}`: expected an integer from {} to {}", name, min, max));
    return std::nullopt;
  }
  fail(fmt::format("invalid type: {}{}, expected an integer for `{}`", v->is_number_float() ? "floating point " : "", v->type_name(),
                   name));
  return std::nullopt;
}

std::optional<double> Record::number(std::string_view name, Need need) {
  const nlohmann::json* v = member(name, need);
  if (!v) return std::nullopt;
  if (!v->is_number()) {
    fail(fmt::format("invalid type: {}, expected a number for `{}`", v->type_name(), name));
    return std::nullopt;
  }
  // Integers are accepted and converted too; beyond 2^53 the result may be rounded.
  return v->get<double>();
}

}  // namespace dadedi_zod::edit_request
