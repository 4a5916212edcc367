// The linear-format equation reader: tables of texts and the trees they give (written compactly
// by `show`), the character classes, and the limits that turn the rest of the input into text.
#include <gtest/gtest.h>


#include "vuzudizuv/doc/math_linear.hpp"
#include "zaza/base/utf8.hpp"

namespace {

using namespace vuzudizuv_doc::math;
namespace linear = vuzudizuv_doc::math_linear;

// An absent character prints as "_", so the header of a delimiter always has three places:
// opening, separator, closing. "|x|" gives d|_|(x), both bars present and no separator, and the
// unclosed "(a" gives d(__(a).
std::string ch(MChar c) { return c ? zaza::base::utf8::encode(*c) : "_"; }

// Declared ahead because the two overloads call each other: a node prints its lists and a list
// prints its nodes.
std::string show(const MList& list);

// One node: a run is its text ("'" before an upright run); structures are name(lists) with ";"
// between lists and "|" between arguments, rows or cells ("&" between cells in a matrix row).
std::string show(const MNode& node) {
  // Each branch has to be an if constexpr, since the members it names exist only in that node
  // type.
  return std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, RunNode>) {
          // Only Plain is marked. A run with any other style, size or colour prints like a default
          // one, which is why the test below also compares whole runs.
          return (n.run.sty == MathStyle::Plain ? "'" : "") + n.run.text;
        } else if constexpr (std::is_same_v<T, Fraction>) {
          // Indexed by the numeric value of the fraction kind, so the names must stay in the order
          // of the enumerators.
          static const char* kinds[] = {"frac", "skw", "lin", "nobar"};
          return std::string(kinds[static_cast<int>(n.kind)]) + "(" + show(n.num) + ";" + show(n.den) + ")";
        } else if constexpr (std::is_same_v<T, Scripts>) {
          switch (n.kind) {
            case ScriptKind::Sup: return "sup(" + show(n.base) + ";" + show(n.sup) + ")";
            case ScriptKind::Sub: return "sub(" + show(n.base) + ";" + show(n.sub) + ")";
            case ScriptKind::SubSup: return "subsup(" + show(n.base) + ";" + show(n.sub) + ";" + show(n.sup) + ")";
            // Scripts in front of their base print in reading order, base last: "_a^b▒X" gives
            // pre(a;b;X).
            default: return "pre(" + show(n.sub) + ";" + show(n.sup) + ";" + show(n.base) + ")";
          }
        } else if constexpr (std::is_same_v<T, Radical>) {
          return std::string(n.hide_degree ? "rad*(" : "rad(") + show(n.degree) + ";" + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, Nary>) {
          // "-" stands for a hidden lower limit and "^" for a hidden upper one. "∑x" has neither
          // limit and gives nary∑-^(;;x), while "∑^a^b" hides only the lower.
          return "nary" + zaza::base::utf8::encode(n.chr) + (n.sub_hide ? "-" : "") + (n.sup_hide ? "^" : "") + "(" +
                 show(n.sub) + ";" + show(n.sup) + ";" + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, Delimiter>) {
          std::string out = "d" + ch(n.beg_chr) + ch(n.sep_chr) + ch(n.end_chr) + "(";
          // Arguments are joined by "|" whatever the real separator is; that one shows only in the
          // header, as in d(|)(a|b).
          for (std::size_t i = 0; i < n.args.size(); ++i) out += (i ? "|" : "") + show(n.args[i]);
          return out + ")";
        } else if constexpr (std::is_same_v<T, Function>) {
          return "fn(" + show(n.name) + ";" + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, Limit>) {
          return std::string(n.upper ? "upp(" : "low(") + show(n.base) + ";" + show(n.lim) + ")";
        } else if constexpr (std::is_same_v<T, Accent>) {
          return "acc" + zaza::base::utf8::encode(n.chr) + "(" + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, Bar>) {
          return std::string(n.top ? "bar^(" : "bar_(") + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, Box>) {
          return "box(" + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, BorderBox>) {
          return "bbox(" + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, GroupChar>) {
          return "grp" + zaza::base::utf8::encode(n.chr) + (n.top ? "^(" : "_(") + show(n.base) + ")";
        } else if constexpr (std::is_same_v<T, EqArray>) {
          std::string out = "eq(";
          for (std::size_t i = 0; i < n.rows.size(); ++i) out += (i ? "|" : "") + show(n.rows[i]);
          return out + ")";
        } else if constexpr (std::is_same_v<T, Matrix>) {
          std::string out = "m(";
          for (std::size_t i = 0; i < n.rows.size(); ++i) {
            out += i ? "|" : "";
            for (std::size_t k = 0; k < n.rows[i].size(); ++k) out += (k ? "&" : "") + show(n.rows[i][k]);
          }
          return out + ")";
        } else {
          // Takes every kind not named above, so a new node type without a base list will not
          // compile here. "⟡z" arrives here as ph(z).
          return "ph(" + show(n.base) + ")";
        }
      },
      static_cast<const MNode::variant&>(node));
}

// The space between nodes shows where one node ends: "a+b/c" is a run and a fraction, "a+
// frac(b;c)", while "a b" comes back as the single run "ab". An empty list prints as nothing.
std::string show(const MList& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? " " : "") + show(list[i]);
  return out;
}

// The table fixes how far an operand reaches. A script takes one letter but a whole number, so
// "x^ab" leaves b outside and "x^2.5" does not split. Parentheses around a fraction's operand
// vanish, yet stay as a delimiter when they are the base of a script. An unclosed "(" still makes
// a delimiter, an unclosed "|" stays text.
TEST(LinearFormat, StructuresFromText) {
  const std::pair<const char*, const char*> cases[] = {
      {"a/b", "frac(a;b)"},
      {"a⁄b", "skw(a;b)"},
      {"a∕b", "lin(a;b)"},
      {"a¦b", "nobar(a;b)"},
      {"(a+b)/c", "frac(a+b;c)"},
      {"a+b/c", "a+ frac(b;c)"},
      {"a/b/c", "frac(frac(a;b);c)"},
      {"2x/3", "frac(2x;3)"},
      {"1/-x", "frac(1;-x)"},
      {"x^2_i", "subsup(x;i;2)"},
      {"x_i^2", "subsup(x;i;2)"},
      {"x^ab", "sup(x;a) b"},
      {"x^10", "sup(x;10)"},
      {"x^2.5", "sup(x;2.5)"},
      {"x^-1", "sup(x;-1)"},
      {"e^(i π)", "sup(e;iπ)"},
      {"(a+b)^2", "sup(d(_)(a+b);2)"},
      {"√(x+1)", "rad*(;x+1)"},
      {"∛x", "rad(3;x)"},
      {"√(n&x)", "rad(n;x)"},
      {"∑_(i=1)^n▒i", "nary∑(i=1;n;i)"},
      {"∫_0^1 x", "nary∫(0;1;) x"},
      {"∑x", "nary∑-^(;;x)"},
      {"sin x", "fn('sin;x)"},
      {"sin(x)", "fn('sin;x)"},
      {"sinx", "sinx"},
      {"sin", "'sin"},
      {"lim_(n→∞) a_n", "fn(low('lim;n→∞);sub(a;n))"},
      {"log_2 x", "fn(sub('log;2);x)"},
      {"■(a&b@c&d)", "m(a&b|c&d)"},
      {"█(x=1@y=2)", "eq(x=1|y=2)"},
      {"■", "■"},
      {"|x|", "d|_|(x)"},
      {"|x", "|x"},
      {"‖v‖", "d‖_‖(v)"},
      {"(a", "d(__(a)"},
      {"(a│b)", "d(|)(a|b)"},
      {"〖a+b〗", "d___(a+b)"},
      {"[a)", "d[__(a) )"},
      {"├[a,b)┤", "d[_)(a,b)"},
      {"├f(x)┤", "d___(f d(_)(x))"},
      {"├a│b┤", "d_|_(a|b)"},
      {"├(a", "d___(d(__(a))"},
      {"x\u0302", "acc\u0302(x)"},
      {"(a+b)\u0302", "acc\u0302(a+b)"},
      {"¯x", "bar^(x)"},
      {"▁x", "bar_(x)"},
      {"□x ▭y ⟡z", "box(x) bbox(y) ph(z)"},
      {"⏞(a+b)┴n", "upp(grp⏞^(a+b);n)"},
      {"⏟x", "grp⏟_(x)"},
      {"x┬0", "low(x;0)"},
      {"E=mc^2#", "eq(E=m sup(c;2) #)"},
      {"a b", "ab"},
      {"⬚", ""},
      {"x ^2", "x pre(;2;)"},
      {"_a^b▒X", "pre(a;b;X)"},
      // A script kind given twice: the second is not read over the first, so no text is dropped.
      {"^1^2", "pre(;1;^2)"},
      {"∑^a^b", "nary∑-(;a;^b)"},
      {"a\u2061b", "ab"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(show(linear::parse(in)), want) << in;

  // Names of functions are upright; every other run has the default formatting.
  const MList f = linear::parse("cos θ");
  // The lookups with at and std::get throw on a tree of another shape, which fails the test
  // instead of reading the wrong node.
  const auto& name = std::get<RunNode>(std::get<Function>(f.at(0)).name.at(0)).run;
  EXPECT_EQ(name.sty, MathStyle::Plain);
  const auto& arg = std::get<RunNode>(std::get<Function>(f.at(0)).base.at(0)).run;
  MRun plain;
  plain.text = "θ";
  // Comparing the whole run catches any property the reader might set besides the text.
  EXPECT_EQ(arg, plain);
  // The function in the math namespace must give the same tree as the reader itself.
  EXPECT_EQ(parse_linear("a/b"), linear::parse("a/b"));
}

TEST(LinearFormat, CharacterClasses) {
  std::size_t boundaries = 0;
  // Tries every value up to the last code point, surrogates included, adding each answer as 0 or
  // 1.
  for (char32_t c = 0; c <= 0x10FFFF; ++c) boundaries += linear::is_boundary(c);
  // The total pins the size of the class: one character added or removed changes it. Swapping one
  // for another would not, so the samples below fix members on both sides.
  EXPECT_EQ(boundaries, 250u);
  // The view leaves out the literal's terminating null, which a loop over the bare array would
  // also visit.
  for (char32_t c : std::u32string_view(U" #&)*+,-/:;<=>@]}¦±·×÷⁄\u2061→⇔∈−≤⊂⌉⌋│┤▒⟧⟩⟶⨿⩽⩾〉〗"))
    EXPECT_TRUE(linear::is_boundary(c)) << static_cast<std::uint32_t>(c);
  // Opening brackets and characters that begin a structure, such as √ and ∑, are not boundaries,
  // though closing brackets are.
  for (char32_t c : std::u32string_view(U"a0.!([{|^_∑√αℝ"))
    EXPECT_FALSE(linear::is_boundary(c)) << static_cast<std::uint32_t>(c);
}

}  // namespace
