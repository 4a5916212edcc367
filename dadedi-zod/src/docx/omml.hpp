// Office Math (m:oMath) as linear text: fractions as a/b, scripts as raised or lowered text,
// radicals with their sign, delimiters with their brackets, matrices as [a, b; c, d]. The body
// reader turns every segment into one run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dadedi_zod::omml {

// One element of an equation as read.
struct Node {
  std::string name;  // qualified, as written ("m:sSub", "w:rPr")
  std::string text;  // character data directly inside an m:t; empty elsewhere
  std::vector<Node> children;
  std::optional<std::string> val;  // m:val as written
};

// Vertical positions of a segment.
inline constexpr std::int8_t kBaseline = 0, kSuper = 1, kSub = -1;

// A piece of linear text and its vertical position. A list never holds empty texts nor two
// neighbours with the same position.
using Seg = std::pair<std::string, std::int8_t>;
using Segs = std::vector<Seg>;

// The segments of an equation's content (what lies inside m:oMath); malformed XML gives the
// segments of what was read before the fault.
Segs linearize(std::string_view xml);

Segs lin(const Node& node, std::int8_t pos);
void push(Segs& out, std::string_view text, std::int8_t pos);
void extend(Segs& out, const Segs& more);
// Appends `inner` in parentheses when it holds two or more characters.
void grouped(Segs& out, const Segs& inner, std::int8_t pos);
// The m:val of the child `child` of the first child named `prop`.
std::optional<std::string> prop_val(const std::vector<Node>& children, std::string_view prop, std::string_view child);
// The raw m:val attribute of a start tag's attribute region.
std::optional<std::string> mval(std::string_view attrs);

}  // namespace dadedi_zod::omml
