// What the parser and the function library both read formulas with: the error literals and the
// text and number helpers. Defined with the tokenizer in calc.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "zaza/base/ascii.hpp"

namespace dadedi_zod::calc {

// ---- the error literals the library answers with ----

inline constexpr const char* kErrValue = "#VALUE!";
inline constexpr const char* kErrNum = "#NUM!";
inline constexpr const char* kErrDiv0 = "#DIV/0!";
inline constexpr const char* kErrNa = "#N/A";
inline constexpr const char* kErrRef = "#REF!";
inline constexpr const char* kErrName = "#NAME?";

// ---- text and numbers ----

// Trims Unicode White_Space at both ends.
std::string_view trim_ws(std::string_view s);
// Splits at runs of Unicode White_Space, dropping empty pieces.
std::vector<std::string_view> split_ws(std::string_view s);
// ASCII case of function names, booleans and criteria: one definition for the tree.
using zaza::base::ascii_lower;
using zaza::base::ascii_upper;
bool all_ascii_letters(std::string_view s);  // false for the empty text
// Column letters to a zero-based position (A = 0), saturating instead of wrapping.
std::uint32_t letters_to_col(std::string_view letters);
// The decimal number grammar of formulas: sign, digits, point, exponent, inf/infinity/nan.
std::optional<double> read_number(std::string_view s);

}  // namespace dadedi_zod::calc
