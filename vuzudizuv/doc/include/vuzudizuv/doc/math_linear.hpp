// The Unicode linear format of equations (plain-text mathematics: "a/b", "x^2", "√(x+1)",
// "∑_(i=1)^n▒i", "■(a&b@c&d)") read into equation trees by recursive descent with one character
// of lookahead. Every text gives a tree: what cannot be structure becomes text. The input is read
// up to 20000 characters; beyond 64 levels of nesting or 400000 steps the rest of the input
// becomes one run, so no character is lost and the work stays bounded.
#pragma once

#include <string_view>

#include "vuzudizuv/doc/math.hpp"

namespace vuzudizuv_doc::math_linear {

inline constexpr std::size_t kMaxChars = 20000;
inline constexpr int kMaxDepth = 64;
inline constexpr std::uint64_t kMaxSteps = 400000;

math::MList parse(std::string_view text);

// Characters that end an operand: space, operators, relations, arrows and closing brackets.
bool is_boundary(char32_t c);

}  // namespace vuzudizuv_doc::math_linear
