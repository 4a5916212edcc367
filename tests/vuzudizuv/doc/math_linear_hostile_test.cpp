// The linear-format reader at its limits: long input, deep nesting, explicit groups that run out
// of depth, and hostile or random text. The work stays bounded and every character of the input
// that is text stays in the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "vuzudizuv/doc/math_linear.hpp"
#include "zaza/base/utf8.hpp"

namespace {

using namespace vuzudizuv_doc::math;
namespace linear = vuzudizuv_doc::math_linear;

// Every character of the input that the tree keeps as text: runs, and the characters of
// delimiters and n-ary operators.
void collect(const MList& list, std::u32string& out);
void collect(const MNode& node, std::u32string& out) {
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, RunNode>) {
          for (std::size_t i = 0; i < n.run.text.size();) {
            const auto d = zaza::base::utf8::decode(n.run.text, i);
            out += d.cp;
            i += d.len;
          }
        } else if constexpr (std::is_same_v<T, Delimiter>) {
          if (n.beg_chr) out += *n.beg_chr;
          for (const auto& a : n.args) collect(a, out);
          if (n.end_chr) out += *n.end_chr;
        } else if constexpr (std::is_same_v<T, Fraction>) {
          collect(n.num, out), collect(n.den, out);
        } else if constexpr (std::is_same_v<T, Scripts>) {
          collect(n.base, out), collect(n.sub, out), collect(n.sup, out);
        } else if constexpr (std::is_same_v<T, Radical>) {
          collect(n.degree, out), collect(n.base, out);
        } else if constexpr (std::is_same_v<T, Nary>) {
          out += n.chr;
          collect(n.sub, out), collect(n.sup, out), collect(n.base, out);
        } else if constexpr (std::is_same_v<T, Function>) {
          collect(n.name, out), collect(n.base, out);
        } else if constexpr (std::is_same_v<T, Limit>) {
          collect(n.base, out), collect(n.lim, out);
        } else if constexpr (std::is_same_v<T, EqArray>) {
          for (const auto& r : n.rows) collect(r, out);
        } else if constexpr (std::is_same_v<T, Matrix>) {
          for (const auto& r : n.rows)
            for (const auto& c : r) collect(c, out);
        } else {
          collect(n.base, out);
        }
      },
      static_cast<const MNode::variant&>(node));
}
void collect(const MList& list, std::u32string& out) {
  for (const auto& n : list) collect(n, out);
}

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Levels of nodes: a list of runs is 1 deep, a fraction of runs 2.
std::size_t depth(const MList& list);
std::size_t depth(const MNode& node) {
  return 1 + std::visit(
                 [](const auto& n) -> std::size_t {
                   using T = std::decay_t<decltype(n)>;
                   std::size_t d = 0;
                   if constexpr (std::is_same_v<T, RunNode>) {
                     return 0;
                   } else if constexpr (std::is_same_v<T, Fraction>) {
                     d = std::max(depth(n.num), depth(n.den));
                   } else if constexpr (std::is_same_v<T, Scripts>) {
                     d = std::max({depth(n.base), depth(n.sub), depth(n.sup)});
                   } else if constexpr (std::is_same_v<T, Radical>) {
                     d = std::max(depth(n.degree), depth(n.base));
                   } else if constexpr (std::is_same_v<T, Nary>) {
                     d = std::max({depth(n.sub), depth(n.sup), depth(n.base)});
                   } else if constexpr (std::is_same_v<T, Delimiter>) {
                     for (const auto& a : n.args) d = std::max(d, depth(a));
                   } else if constexpr (std::is_same_v<T, Function>) {
                     d = std::max(depth(n.name), depth(n.base));
                   } else if constexpr (std::is_same_v<T, Limit>) {
                     d = std::max(depth(n.base), depth(n.lim));
                   } else if constexpr (std::is_same_v<T, EqArray>) {
                     for (const auto& r : n.rows) d = std::max(d, depth(r));
                   } else if constexpr (std::is_same_v<T, Matrix>) {
                     for (const auto& r : n.rows)
                       for (const auto& c : r) d = std::max(d, depth(c));
                   } else {
                     d = depth(n.base);
                   }
                   return d;
                 },
                 static_cast<const MNode::variant&>(node));
}
std::size_t depth(const MList& list) {
  std::size_t d = 0;
  for (const auto& n : list) d = std::max(d, depth(n));
  return d;
}

std::size_t count(std::u32string_view s, char32_t c) { return static_cast<std::size_t>(std::count(s.begin(), s.end(), c)); }

TEST(LinearFormat, LimitsKeepEveryCharacter) {
  // Input past 20000 characters is not read.
  std::string long_text(20001, 'x');
  std::u32string kept;
  collect(linear::parse(long_text), kept);
  EXPECT_EQ(kept.size(), 20000u);

  // Sixty-five nested groups: the 65th "(" and all after it are one run; no group closes.
  std::string nested = std::string(65, '(') + "x" + std::string(65, ')');
  MList tree = linear::parse(nested);
  std::size_t levels = 0;
  const MList* at = &tree;
  while (at->size() == 1 && std::holds_alternative<Delimiter>(at->front())) {
    const auto& d = std::get<Delimiter>(at->front());
    EXPECT_EQ(d.beg_chr, U'(');
    EXPECT_FALSE(d.end_chr.has_value());
    at = &d.args.at(0);
    ++levels;
  }
  EXPECT_EQ(levels, 64u);
  ASSERT_EQ(at->size(), 1u);
  EXPECT_EQ(std::get<RunNode>(at->front()).run.text, "(x" + std::string(65, ')'));

  // An explicit group whose content runs out of depth keeps its content as text.
  std::string deep_explicit = "├" + std::string(70, '(') + "y┤";
  std::u32string got;
  collect(linear::parse(deep_explicit), got);
  EXPECT_EQ(count(got, U'('), 70u);
  EXPECT_EQ(count(got, U'y'), 1u);
}

TEST(LinearFormat, HostileInputsStayBoundedAndLoseNoText) {
  std::string pairs;
  for (int i = 0; i < 10000; ++i) pairs += "├)";
  std::u32string got;
  collect(linear::parse(pairs), got);
  EXPECT_EQ(count(got, U')'), 10000u);

  std::string opens(20000, '(');
  got.clear();
  collect(linear::parse(opens), got);
  EXPECT_EQ(count(got, U'('), 20000u);

  got.clear();
  collect(linear::parse("|"), got);
  EXPECT_EQ(got, U"|");

  // Operators by the thousand: steps run out long before the input does.
  std::string scripts;
  for (int i = 0; i < 6000; ++i) scripts += "a^";
  got.clear();
  collect(linear::parse(scripts), got);
  EXPECT_EQ(count(got, U'a'), 6000u);

  // Chains of operators that each wrap the node before them: the tree stops deepening and the
  // rest stays text.
  const std::pair<std::string, char32_t> chains[] = {
      {repeat("a^", 10000), U'a'}, {repeat("a/", 10000), U'a'}, {"x" + repeat("\u0302", 10000), U'x'},
      {repeat("x┬", 10000), U'x'}, {repeat("(a^", 5000), U'a'}};
  for (const auto& [text, letter] : chains) {
    const MList tree = linear::parse(text);
    EXPECT_LE(depth(tree), 2 * linear::kMaxDepth + 2) << text.substr(0, 12);
    std::u32string kept;
    collect(tree, kept);
    std::u32string in;
    for (std::size_t i = 0; i < text.size();) {
      const auto d = zaza::base::utf8::decode(text, i);
      in += d.cp;
      i += d.len;
    }
    EXPECT_EQ(count(kept, letter), count(in, letter)) << text.substr(0, 12);
  }

  // Random text of letters, digits and the operator characters: every letter and digit stays.
  std::mt19937 rng(58);
  const std::u32string alphabet = U"ab1 2(|)[]{}^_/├┤│▒√∑■█&@#⏞┴┬¯〖〗";
  for (int round = 0; round < 50; ++round) {
    std::u32string in;
    for (int i = 0; i < 400; ++i) in += alphabet[rng() % alphabet.size()];
    std::string text;
    for (char32_t c : in) zaza::base::utf8::append(text, c);
    got.clear();
    collect(linear::parse(text), got);
    for (char32_t c : U"ab12") EXPECT_EQ(count(got, c), count(in, c)) << text;
  }
}

}  // namespace
