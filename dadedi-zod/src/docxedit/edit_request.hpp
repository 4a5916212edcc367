// Edit requests of the DOCX object editors read from JSON as records: an object whose members are
// looked up by name, or an array holding the members in declaration order. A record reports a
// member given twice, a required member that is missing and a member of the wrong type or out of
// its range; members of other names are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "zaza/base/result.hpp"

namespace dadedi_zod::edit_request {

using zaza::base::Result;

// A JSON text as one value; only white space may follow it. The message of a text that is not
// JSON names the place of the fault; an object whose own members repeat a name is refused with
// "duplicate field `name`".
Result<nlohmann::json> parse(std::string_view text);

// How a member may be missing: `required` makes the record unreadable, `defaulted` gives the
// member's default, `optional` also takes a JSON null for absent.
enum class Need : std::uint8_t { required, defaulted, optional };

// The members of one record. Each getter gives nothing for a member that is absent (or null when
// optional) and, for a member that cannot be read, records the first error and gives nothing;
// check `error()` once all members are read.
class Record {
 public:
  // `type` names the record in messages ("struct MediaSpec"); `fields` are the member names in
  // declaration order (the positions of the array form).
  Record(const nlohmann::json& value, std::string_view type, std::initializer_list<std::string_view> fields);

  std::optional<std::string> text(std::string_view name, Need need);
  std::optional<bool> boolean(std::string_view name, Need need);
  // A JSON integer from 0 to `max`.
  std::optional<std::uint64_t> uint(std::string_view name, Need need, std::uint64_t max);
  // A JSON integer from `min` to `max`.
  std::optional<std::int64_t> sint(std::string_view name, Need need, std::int64_t min, std::int64_t max);
  // Any JSON number.
  std::optional<double> number(std::string_view name, Need need);

  const std::optional<zaza::base::Error>& error() const { return error_; }

 private:
  const nlohmann::json* member(std::string_view name, Need need);
  void fail(std::string text);

  const nlohmann::json& value_;
  std::string type_;
  std::vector<std::string_view> fields_;
  std::optional<zaza::base::Error> error_;
};

}  // namespace dadedi_zod::edit_request
