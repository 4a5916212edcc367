// The linear-format equation reader. Each routine takes the characters at which its expression
// ends (the stop set) and returns nodes; runs are made one character at a time and joined at the
// end. Depth and step counts are checked on entry to the recursive routines; when one runs out,
// the rest of the input becomes a single run.
#include "vuzudizuv/doc/math_linear.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "zaza/base/utf8.hpp"

namespace vuzudizuv_doc::math_linear {

using namespace math;
namespace utf8 = zaza::base::utf8;

namespace {

// Both ends are inclusive, so a single character is an entry with lo equal to hi.
struct Range {
  char32_t lo, hi;
};

// A boundary character ends an operand and marks where a numerator begins. Closing brackets are in
// the table but opening ones are not, since an opener may start an operand. "^", "_", "┬" and "┴"
// are absent too, so they reach the code that attaches scripts and limits. is_boundary() tests the
// entries one after another, so their order has no effect on the result.
constexpr Range kBoundary[] = {
    {0x20, 0x20},     {'#', '#'},       {'&', '&'},       {')', ')'},       {'*', '*'},       {'+', '+'},
    {',', ','},       {'-', '-'},       {'/', '/'},       {':', ':'},       {';', ';'},       {'<', '<'},
    {'=', '='},       {'>', '>'},       {'@', '@'},       {']', ']'},       {'}', '}'},       {0xA6, 0xA6},
    {0xB1, 0xB1},     {0xB7, 0xB7},     {0xD7, 0xD7},     {0xF7, 0xF7},     {0x2044, 0x2044}, {0x2061, 0x2061},
    {0x2190, 0x2199}, {0x219C, 0x219E}, {0x21A0, 0x21A0}, {0x21A2, 0x21A3}, {0x21A6, 0x21A6}, {0x21A9, 0x21AD},
    {0x21B0, 0x21B1}, {0x21B6, 0x21B7}, {0x21BA, 0x21C4}, {0x21C6, 0x21CC}, {0x21D0, 0x21D5}, {0x21DA, 0x21DB},
    {0x21DD, 0x21DD}, {0x2208, 0x2209}, {0x220B, 0x220C}, {0x2212, 0x2219}, {0x221D, 0x221D}, {0x2223, 0x222A},
    {0x2234, 0x2238}, {0x223A, 0x223C}, {0x2240, 0x2241}, {0x2243, 0x2245}, {0x2247, 0x2249}, {0x224D, 0x2257},
    {0x2259, 0x225A}, {0x225C, 0x2262}, {0x2264, 0x226B}, {0x226D, 0x2273}, {0x2276, 0x2277}, {0x227A, 0x227D},
    {0x2280, 0x228B}, {0x228E, 0x229B}, {0x229E, 0x22A3}, {0x22A5, 0x22A5}, {0x22A8, 0x22AA}, {0x22AC, 0x22AF},
    {0x22B2, 0x22B5}, {0x22B8, 0x22B8}, {0x22BB, 0x22BD}, {0x22C4, 0x22C6}, {0x22C8, 0x22CC}, {0x22CE, 0x22D3},
    {0x22D8, 0x22D9}, {0x22E0, 0x22E3}, {0x22E6, 0x22ED}, {0x2309, 0x2309}, {0x230B, 0x230B}, {0x2502, 0x2502},
    {0x2524, 0x2524}, {0x2592, 0x2592}, {0x27E7, 0x27E7}, {0x27E9, 0x27E9}, {0x27F5, 0x27FA}, {0x27FC, 0x27FC},
    {0x2A3F, 0x2A3F}, {0x2A7D, 0x2A7E}, {0x3009, 0x3009}, {0x3017, 0x3017},
};

// With a non-empty stop set, expr() halts at these even when the bracket is of another kind, which
// keeps an unclosed inner group from swallowing the closer of an outer one.
constexpr std::u32string_view kClosing = U")]}\u2309\u230B\u2524\u27E7\u27E9\u3009\u3017";
// The position of an opener here is the index of its closer in kPartners, so the two strings must
// keep the same length and order.
constexpr std::u32string_view kOpeners = U"([{\u2308\u230A\u27E6\u27E8\u3008\u3016";
constexpr std::u32string_view kPartners = U")]}\u2309\u230B\u27E7\u27E9\u3009\u3017";
// Brackets accepted at either end of "├…┤", whichever way they face: "├]a[┤" yields "]" and "[" as
// its delimiters.
constexpr std::u32string_view kExplicitBrackets = U"()[]{}|\u2016\u2308\u2309\u230A\u230B\u27E6\u27E7\u27E8\u27E9";
// Paired by index with kExplicitOpenerOf. A bracket missing here, such as "|" or "[", is taken as
// the closing delimiter without counting.
constexpr std::u32string_view kExplicitClosers = U")]}\u2309\u230B\u27E7\u27E9";
constexpr std::u32string_view kExplicitOpenerOf = U"([{\u2308\u230A\u27E6\u27E8";
// operand() may take a lone boundary character as a whole operand, as "+" in "a/+", but leaves
// these for the enclosing expression.
constexpr std::u32string_view kTerminators =
    U"#&)/@]}\u00A6\u2044\u2215\u2309\u230B\u2502\u2524\u2592\u27E7\u27E9\u3009\u3017";
constexpr std::u32string_view kSigns = U"+-\u00B1\u2212\u2213";
constexpr std::u32string_view kNary =
    U"\u2211\u220F\u2210\u222B\u222C\u222D\u222E\u222F\u2230\u2231\u2232\u2233\u22C0\u22C1\u22C2\u22C3\u2A00\u2A01"
    U"\u2A02\u2A04\u2A06\u2A0C";
constexpr std::u32string_view kRadicals = U"\u221A\u221B\u221C";
constexpr std::u32string_view kGroupTop = U"\u23B4\u23DC\u23DE";
constexpr std::u32string_view kGroupBottom = U"\u23B5\u23DD\u23DF";
// Characters that make the operand of a script an atom of its own.
constexpr std::u32string_view kScriptAtoms = U"[{\u00AF\u2308\u230A\u27E6\u27E8\u3008\u27E1\u2581\u2588\u25A0\u25A1\u25AD";
// The group-style fallback of "├" without its "┤".
constexpr std::u32string_view kLooseClosers = U")]}\u27E9\u2309\u230B|\u2016";

constexpr char32_t kSep = U'\u2502';         // │ separates arguments
constexpr char32_t kGroupEnd = U'\u2524';    // ┤
constexpr char32_t kGroupStart = U'\u251C';  // ├
constexpr char32_t kInvisibleOpen = U'\u3016';
constexpr char32_t kInvisibleClose = U'\u3017';
constexpr char32_t kNaryBody = U'\u2592';    // ▒
constexpr char32_t kApply = U'\u2061';
constexpr char32_t kLimitBelow = U'\u252C';  // ┬
constexpr char32_t kLimitAbove = U'\u2534';  // ┴
constexpr char32_t kMatrix = U'\u25A0';      // ■
constexpr char32_t kEqArray = U'\u2588';     // █
constexpr char32_t kPlaceholder = U'\u2B1A';

// Compared with case. word() reads at most seven letters, so adding a name longer than six also
// means raising the limit there.
constexpr std::array<std::string_view, 38> kFunctions = {
    "arccos", "arccot", "arccsc", "arcsec", "arcsin", "arctan", "arg", "cos",    "cosh",   "cot",  "coth", "csc", "csch",
    "deg",    "det",    "dim",    "exp",    "gcd",    "hom",    "inf", "ker",    "lg",     "lim",  "liminf", "limsup",
    "ln",     "log",    "max",    "min",    "mod",    "Pr",     "sec", "sech",   "sin",    "sinh", "sup",  "tan", "tanh"};
// For these names "_" builds a limit below instead of a subscript; "^" still makes an ordinary
// superscript.
constexpr std::array<std::string_view, 10> kTakesLimits = {"lim", "max", "min", "sup", "inf",
                                                            "det", "gcd", "liminf", "limsup", "Pr"};

bool in(std::u32string_view set, char32_t c) { return set.find(c) != std::u32string_view::npos; }
bool is_combining(char32_t c) { return (c >= 0x300 && c <= 0x36F) || (c >= 0x20D0 && c <= 0x20FF); }
bool is_letter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

std::string to_utf8(std::u32string_view s) {
  std::string out;
  for (const char32_t c : s) utf8::append(out, c);
  return out;
}

// The reader normally passes one character per call. Scripts, grids and radical degrees depend on
// that, because they pick out a single node as the base or compare a whole run with "@" or "&".
MNode run_of(std::string text, std::optional<MathStyle> sty = std::nullopt) {
  MRun r;
  r.text = std::move(text);
  r.sty = sty;
  return MNode(RunNode{std::move(r)});
}
MNode text(char32_t c) { return run_of(to_utf8(std::u32string_view(&c, 1))); }

void append(MList& to, MList&& from) {
  for (MNode& n : from) to.push_back(std::move(n));
}

// The pointer refers into the node, so it is good only until the node is moved or its list
// changes.
const MRun* run_in(const MNode& n) {
  const auto* r = std::get_if<RunNode>(&n);
  return r ? &r->run : nullptr;
}

// Whether every character of a run's text is a boundary character (and, when asked, not "#").
bool all_boundary(const MRun& r, bool except_hash) {
  // An empty run passes. With except_hash a "#" counts as something a script can sit on, so "#^2"
  // has "#" as its base, while for a numerator "#" is a cut like any other boundary.
  for (std::size_t i = 0; i < r.text.size();) {
    const auto d = utf8::decode(r.text, i);
    if (!is_boundary(d.cp) || (except_hash && d.cp == '#')) return false;
    i += d.len;
  }
  return true;
}

// Parentheses that only group an operand disappear: a lone "(…)" or invisible group becomes its
// content.
MList unwrap(MList list) {
  // The brackets stay when anything stands beside them, when they are of another kind, or when
  // separators split the content: "(a│b)" has two arguments and is returned as it came.
  if (list.size() == 1)
    if (auto* d = std::get_if<Delimiter>(&list[0]);
        d && d->args.size() == 1 &&
        ((d->beg_chr == U'(' && d->end_chr == U')') || (!d->beg_chr && !d->end_chr)))
      return std::move(d->args[0]);
  return list;
}

MList one(std::optional<MNode> n) {
  MList out;
  if (n) out.push_back(std::move(*n));
  return out;
}

// A superscript that follows a subscript, or the reverse, joins the same node: "x_1^2" first gives
// Sub with base x, then becomes SubSup. A repeated kind does not replace the first but wraps it,
// so "x^2^3" is a superscript 3 whose base is the node x^2. Without a base the new node gets an
// empty one.
MNode attach_script(std::optional<MNode> base, MList script, bool sup) {
  if (base)
    if (auto* s = std::get_if<Scripts>(&*base)) {
      if (s->kind == ScriptKind::Sub && sup) {
        s->kind = ScriptKind::SubSup;
        s->sup = std::move(script);
        return std::move(*base);
      }
      if (s->kind == ScriptKind::Sup && !sup) {
        s->kind = ScriptKind::SubSup;
        s->sub = std::move(script);
        return std::move(*base);
      }
    }
  Scripts s;
  s.kind = sup ? ScriptKind::Sup : ScriptKind::Sub;
  s.base = one(std::move(base));
  (sup ? s.sup : s.sub) = std::move(script);
  return MNode(std::move(s));
}

// The separator is set only for two or more arguments, and the count has to be read before args is
// moved away.
Delimiter delimiter(MChar beg, MChar end, std::vector<MList> args) {
  Delimiter d;
  d.beg_chr = beg;
  d.end_chr = end;
  d.sep_chr = args.size() >= 2 ? MChar(U'|') : std::nullopt;
  d.grow = true;
  d.args = std::move(args);
  return d;
}

// Splits a flat list into rows at "@" and, for a matrix, into cells at "&": "a&b@c&d" becomes two
// rows of two cells. This must run before clean() joins runs, since a merged "a&b" would no longer
// match. Rows may differ in length and no padding is added. In an equation array "&" stays in the
// row as text.
MNode grid(bool matrix, MList list) {
  std::vector<std::vector<MList>> rows(1, std::vector<MList>(1));
  for (MNode& n : list) {
    const MRun* r = run_in(n);
    if (r && r->text == "@") {
      rows.emplace_back(1);
    } else if (matrix && r && r->text == "&") {
      rows.back().emplace_back();
    } else {
      rows.back().back().push_back(std::move(n));
    }
  }
  if (matrix) return MNode(Matrix{std::move(rows), {}});
  EqArray eq;
  for (auto& row : rows) eq.rows.push_back(std::move(row[0]));
  return MNode(std::move(eq));
}

// Calls f once for each child list of a node, empty lists included, as const or mutable to match
// the node. reaches() and clean() both walk the tree through it, so a child list left out here
// would escape the depth check and the cleaning.
template <class Node, class F>
void map_args(Node& node, F&& f) {
  using Variant = std::conditional_t<std::is_const_v<Node>, const MNode::variant, MNode::variant>;
  std::visit(
      [&](auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, Fraction>) {
          f(n.num), f(n.den);
        } else if constexpr (std::is_same_v<T, Scripts>) {
          f(n.base), f(n.sub), f(n.sup);
        } else if constexpr (std::is_same_v<T, Radical>) {
          f(n.degree), f(n.base);
        } else if constexpr (std::is_same_v<T, Nary>) {
          f(n.sub), f(n.sup), f(n.base);
        } else if constexpr (std::is_same_v<T, Delimiter>) {
          for (auto& a : n.args) f(a);
        } else if constexpr (std::is_same_v<T, Function>) {
          f(n.name), f(n.base);
        } else if constexpr (std::is_same_v<T, Limit>) {
          f(n.base), f(n.lim);
        } else if constexpr (std::is_same_v<T, EqArray>) {
          for (auto& r : n.rows) f(r);
        } else if constexpr (std::is_same_v<T, Matrix>) {
          for (auto& row : n.rows)
            for (auto& c : row) f(c);
        } else if constexpr (!std::is_same_v<T, RunNode>) {
          // Types without a branch of their own must keep their children in one list named base. A
          // new node type with more lists needs its own branch above.
          f(n.base);
        }
      },
      static_cast<Variant&>(node));
}

// Whether a node reaches `limit` levels. Visits at most the levels above the limit, so checking
// the base of each new structure costs little.
bool reaches(const MNode& node, int limit) {
  // A node counts as one level by itself, so a plain run reaches 1 and "x^2" reaches 2. Lowering
  // the limit at each step also bounds the recursion.
  if (limit <= 1) return true;
  bool deep = false;
  map_args(node, [&](const MList& l) {
    for (const MNode& c : l)
      if (!deep && reaches(c, limit - 1)) deep = true;
  });
  return deep;
}

// A structure built around nodes that already nest this deep would exceed the depth every reader
// and writer of the tree can afford; chains like "a^b^c^…" or "a/b/c/…" nest one level per
// operator without nesting the parse.
bool too_deep(const MList& list) {
  return std::any_of(list.begin(), list.end(), [](const MNode& n) { return reaches(n, kMaxDepth); });
}

bool droppable(const MRun& r) {
  // Typed spaces are still runs of their own at this stage, so each is dropped by itself. A space
  // inside a longer run, such as one made by rest(), stays.
  if (r.text.empty() || r.text == " ") return true;
  for (std::size_t i = 0; i < r.text.size();) {
    const auto d = utf8::decode(r.text, i);
    if (d.cp != kPlaceholder) return false;
    i += d.len;
  }
  return true;
}

// Spaces and placeholders are removed before the merge so that their neighbours become adjacent:
// "a b" arrives as three runs and reaches merge_runs() as two. Spaces must survive until now
// because numerator() uses them as cuts.
MList clean(MList list) {
  MList kept;
  kept.reserve(list.size());
  for (MNode& n : list) {
    if (const MRun* r = run_in(n); r && droppable(*r)) continue;
    map_args(n, [](MList& l) { l = clean(std::move(l)); });
    kept.push_back(std::move(n));
  }
  return merge_runs(std::move(kept));
}

class P {
 public:
  P(std::u32string chars, int depth, int group_char_depth, std::uint64_t steps)
      : chars_(std::move(chars)), depth_(depth), group_char_depth_(group_char_depth), steps_(steps) {
    // Searches chars_, not chars, because the parameter has already been moved from.
    last_group_end_ = chars_.rfind(kGroupEnd);
  }

  std::uint64_t steps() const { return steps_; }

  // Reads nodes until the end, a stop character or, when stop is not empty, a closing bracket. The
  // character that halts it is left for the caller to consume. An empty stop set means the top
  // level, where a stray ")" becomes text. depth_ goes up on entry and has to come down on every
  // return path.
  MList expr(std::u32string_view stop) {
    ++depth_;
    ++steps_;
    if (over()) {
      --depth_;
      return rest();
    }
    MList list;
    while (!at_end()) {
      const char32_t c = peek();
      if (in(stop, c)) break;
      if (!stop.empty() && in(kClosing, c)) break;
      // Each turn consumes at least one character. When the budget is gone, rest() moves to the
      // end of the input, so the loops of all callers finish as well.
      if (++steps_ > kMaxSteps) {
        append(list, rest());
        break;
      }
      if (c == U' ') {
        ++pos_;
        // Kept as a run so that it separates operands: in "a b/c" the numerator is b alone.
        list.push_back(text(U' '));
      } else if (c == U'/' || c == U'\u2044' || c == U'\u2215' || c == U'\u00A6') {
        ++pos_;
        MList num = numerator(list);
        // This check comes before anything is built, so the nodes can go back into the list in
        // their old order, followed by the operator as text. In "a/b/c" the finished a/b is the
        // numerator of the second fraction, which is how the depth grows with each slash.
        if (too_deep(num)) {
          append(list, std::move(num));
          list.push_back(text(c));
          append(list, rest());
          break;
        }
        Fraction f;
        f.kind = c == U'/' ? FractionKind::Stacked
                 : c == U'\u2044' ? FractionKind::Skewed
                 : c == U'\u2215' ? FractionKind::Linear
                                  : FractionKind::NoBar;
        // Here "(a+b)/2" loses its brackets, as the group is the only node in the numerator. The
        // denominator needs no unwrap, since operand() drops its own brackets.
        f.num = unwrap(std::move(num));
        f.den = operand(stop);
        list.push_back(MNode(std::move(f)));
      } else if (c == U'^' || c == U'_') {
        const MRun* last = list.empty() ? nullptr : run_in(list.back());
        // A script at the start or straight after an operator has nothing to sit on, so it belongs
        // to what follows: "_1^2X" gives base X with 1 below and 2 above.
        if (list.empty() || (last && all_boundary(*last, true))) {
          list.push_back(prescripts(stop));
        } else if (reaches(list.back(), kMaxDepth)) {
          list.push_back(text(c));
          ++pos_;
          append(list, rest());
          break;
        } else {
          ++pos_;
          MList script = script_operand(stop);
          // The base is the last node alone, so in "ab^2" the script goes on b.
          std::optional<MNode> base = std::move(list.back());
          list.pop_back();
          list.push_back(attach_script(std::move(base), std::move(script), c == U'^'));
        }
      } else if ((is_combining(c) || c == kLimitBelow || c == kLimitAbove) && !list.empty() &&
                 reaches(list.back(), kMaxDepth)) {
        ++pos_;
        list.push_back(text(c));
        append(list, rest());
        break;
      } else if (is_combining(c)) {
        ++pos_;
        // unwrap() lets a mark typed after "(a+b)" cover a+b without the brackets. With nothing
        // before it the accent gets an empty base.
        list.push_back(MNode(Accent{c, unwrap(take_last(list))}));
      } else if (c == kApply || c == kNaryBody) {
        // nary(), prescripts() and word() consume these where they separate parts; elsewhere they
        // are skipped and leave no node.
        ++pos_;
      } else if (c == kLimitBelow || c == kLimitAbove) {
        ++pos_;
        MList lim = script_operand(stop);
        list.push_back(MNode(Limit{c == kLimitAbove, unwrap(take_last(list)), std::move(lim)}));
      } else {
        append(list, atom(stop));
      }
    }
    --depth_;
    return list;
  }

  // The whole remaining input as one run.
  MList rest() {
    MList out;
    if (pos_ < chars_.size()) out.push_back(run_of(to_utf8(std::u32string_view(chars_).substr(pos_))));
    pos_ = chars_.size();
    return out;
  }

 private:
  std::u32string chars_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  int group_char_depth_ = 0;
  std::uint64_t steps_ = 0;
  std::size_t last_group_end_ = std::u32string::npos;

  bool at_end() const { return pos_ >= chars_.size(); }
  // Gives 0 past the end and also for a NUL in the input, so the value alone does not tell the two
  // apart; at_end() does.
  char32_t peek(std::size_t ahead = 0) const { return pos_ + ahead < chars_.size() ? chars_[pos_ + ahead] : 0; }
  bool has(std::size_t ahead) const { return pos_ + ahead < chars_.size(); }
  bool over() const { return steps_ > kMaxSteps || depth_ > kMaxDepth; }

  MList take_last(MList& list) {
    MList out;
    if (!list.empty()) {
      out.push_back(std::move(list.back()));
      list.pop_back();
    }
    return out;
  }

  // The numerator of a fraction: the nodes after the last run made only of boundary characters.
  MList numerator(MList& list) {
    // For "a+b/c" the list is a, +, b: the scan from the back meets "+" and sets the cut after it,
    // leaving b. Without a boundary run the cut stays 0 and the whole list is taken. A boundary in
    // last place gives an empty numerator. Operators inside a group are not seen, because the
    // group is one node.
    std::size_t cut = 0;
    for (std::size_t i = list.size(); i > 0; --i) {
      const MRun* r = run_in(list[i - 1]);
      if (r && all_boundary(*r, false)) {
        cut = i;
        break;
      }
    }
    MList num(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(cut)), std::make_move_iterator(list.end()));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(cut), list.end());
    return num;
  }

  MNode prescripts(std::u32string_view stop) {
    Scripts s;
    s.kind = ScriptKind::Pre;
    // A second script of a kind already given is left to the enclosing expression rather than
    // replacing the first, which would drop its text.
    bool sub = false, sup = false;
    while ((peek() == U'^' && !sup) || (peek() == U'_' && !sub)) {
      const bool is_sup = peek() == U'^';
      ++pos_;
      (is_sup ? s.sup : s.sub) = script_operand(stop);
      (is_sup ? sup : sub) = true;
    }
    if (peek() == kNaryBody) ++pos_;
    s.base = operand(stop);
    return MNode(std::move(s));
  }

  // Reads one element and consumes at least one character unless the input is at its end. Apart
  // from function names, which word() completes, scripts after the element are left to the caller:
  // expr() handles them in its loop and operand() through postfix().
  MList atom(std::u32string_view stop) {
    if (at_end()) return {};
    const char32_t c = peek();
    MList out;
    if (const auto k = kOpeners.find(c); k != std::u32string_view::npos) {
      ++pos_;
      const char32_t closer[] = {kPartners[k]};
      out.push_back(MNode(group(c, std::u32string_view(closer, 1))));
    } else if (c == U'|' || c == U'\u2016') {
      ++pos_;
      // A bar has no separate closing form, so it opens a group only if the same bar occurs again
      // later; otherwise it is text.
      if (chars_.find(c, pos_) != std::u32string::npos) {
        const char32_t closer[] = {c};
        out.push_back(MNode(group(c, std::u32string_view(closer, 1))));
      } else {
        out.push_back(text(c));
      }
    } else if (c == kGroupStart) {
      ++pos_;
      // explicit_group() leaves the position untouched when it finds no match, so the fallback
      // starts at the same character.
      if (auto d = explicit_group()) out.push_back(MNode(std::move(*d)));
      else out.push_back(MNode(group(std::nullopt, kLooseClosers)));
    } else if (in(kNary, c)) {
      ++pos_;
      out.push_back(nary(c, stop));
    } else if (in(kRadicals, c)) {
      ++pos_;
      out.push_back(radical(c, stop));
    } else if (c == U'\u00AF' || c == U'\u2581') {
      ++pos_;
      out.push_back(MNode(Bar{c == U'\u00AF', operand(stop)}));
    } else if (c == U'\u25A1') {
      ++pos_;
      out.push_back(MNode(Box{operand(stop)}));
    } else if (c == U'\u25AD') {
      ++pos_;
      BorderBox b;
      b.base = operand(stop);
      out.push_back(MNode(std::move(b)));
    } else if (c == U'\u27E1') {
      ++pos_;
      Phantom ph;
      ph.base = operand(stop);
      out.push_back(MNode(std::move(ph)));
    } else if (in(kGroupTop, c) || in(kGroupBottom, c)) {
      ++pos_;
      // While this is above zero, postfix() does not take "┬" and "┴". In "⏞(a+b)┴n" the label n
      // therefore goes to the whole brace node and not to a+b inside it.
      ++group_char_depth_;
      MList base = operand(stop);
      --group_char_depth_;
      out.push_back(MNode(GroupChar{c, in(kGroupTop, c), std::move(base)}));
    } else if ((c == kMatrix || c == kEqArray) && peek(1) == U'(') {
      pos_ += 2;
      MList inner = expr(U")");
      // The closing bracket is optional; at the end of the input or before another kind of closer
      // the grid is built from what was read.
      if (peek() == U')' && !at_end()) ++pos_;
      out.push_back(grid(c == kMatrix, std::move(inner)));
    } else if (is_letter(c)) {
      return word(stop);
    } else {
      ++pos_;
      out.push_back(text(c));
    }
    return out;
  }

  MNode nary(char32_t c, std::u32string_view stop) {
    Nary n;
    n.chr = c;
    // The scripts may come in either order, once each. In "∑_(i=1)^n▒i" the lower limit is i=1,
    // the upper is n, and "▒" is skipped before the body i.
    bool sub = false, sup = false;
    while ((peek() == U'^' && !sup) || (peek() == U'_' && !sub)) {
      const bool is_sup = peek() == U'^';
      ++pos_;
      (is_sup ? n.sup : n.sub) = script_operand(stop);
      (is_sup ? sup : sub) = true;
    }
    if (peek() == kNaryBody) ++pos_;
    // A space right after the limits means an empty body; what follows it belongs to the enclosing
    // expression.
    if (!at_end() && peek() != U' ') n.base = operand(stop);
    // Hiding follows whether the operator was typed, not whether its content is empty, so "∑_"
    // keeps an empty lower limit.
    n.sub_hide = !sub;
    n.sup_hide = !sup;
    return MNode(std::move(n));
  }

  MNode radical(char32_t c, std::u32string_view stop) {
    Radical r;
    if (c == U'\u221B') r.degree.push_back(run_of("3"));
    if (c == U'\u221C') r.degree.push_back(run_of("4"));
    r.base = operand(stop);
    const auto amp = std::find_if(r.base.begin(), r.base.end(), [](const MNode& n) {
      const MRun* run = run_in(n);
      return run && run->text == "&";
    });
    // In "√(3&x)" the operand arrives without brackets as 3, &, x and is split at the first "&"
    // into degree 3 and base x. A degree given this way replaces the preset 3 or 4. The tail goes
    // through a separate list because it is moved out of r.base itself.
    if (amp != r.base.end()) {
      r.degree.assign(std::make_move_iterator(r.base.begin()), std::make_move_iterator(amp));
      MList after(std::make_move_iterator(amp + 1), std::make_move_iterator(r.base.end()));
      r.base = std::move(after);
    }
    r.hide_degree = r.degree.empty();
    return MNode(std::move(r));
  }

  // Called after the opener has been consumed. Each "│" starts another argument, "┤" ends the
  // group without a closing character, and one of closers ends it and is recorded. In a bar group
  // the bar is itself in the stop set, so the next bar closes the group instead of opening a new
  // one. At the end of the input the group stays without a closer.
  Delimiter group(MChar open, std::u32string_view closers) {
    std::u32string stop(closers);
    stop += kGroupEnd;
    stop += kSep;
    std::vector<MList> args;
    MChar closing;
    while (true) {
      args.push_back(expr(stop));
      if (at_end()) break;
      const char32_t c = peek();
      if (c == kSep) {
        ++pos_;
        if (++steps_ > kMaxSteps || depth_ >= kMaxDepth + 1) break;
        continue;
      }
      if (c == kGroupEnd) {
        ++pos_;
        break;
      }
      if (in(closers, c)) {
        ++pos_;
        closing = c;
        break;
      }
      break;  // a closing bracket of another kind stays for the enclosing expression
    }
    return delimiter(open == kInvisibleOpen ? std::nullopt : open, closing == kInvisibleClose ? std::nullopt : closing,
                     std::move(args));
  }

  std::optional<Delimiter> explicit_group() {
    // No "┤" after this point: no match, found without scanning.
    if (last_group_end_ == std::u32string::npos || last_group_end_ < pos_) return std::nullopt;
    // Counts inner "├" so that their "┤" are passed over, and stops at the one that matches the
    // group being read.
    std::size_t nest = 0, end = std::u32string::npos;
    for (std::size_t i = pos_; i < chars_.size(); ++i) {
      if (chars_[i] == kGroupStart) {
        ++nest;
      } else if (chars_[i] == kGroupEnd) {
        if (nest == 0) {
          end = i;
          break;
        }
        --nest;
      }
    }
    if (end == std::u32string::npos) return std::nullopt;
    std::u32string content = chars_.substr(pos_, end - pos_);
    pos_ = end + 1;

    MChar beg, close;
    if (!content.empty() && in(kExplicitBrackets, content.front())) {
      beg = content.front();
      content.erase(0, 1);
    }
    if (!content.empty() && in(kExplicitBrackets, content.back())) {
      const char32_t last = content.back();
      // The last bracket is the delimiter only if the content before it has no opener waiting for
      // it. In "├f(x)┤" one "(" is open, so ")" stays in the content. In "├(f(x))┤" the first "("
      // is already removed, the rest before the last ")" is balanced, and that ")" becomes the
      // delimiter.
      if (const auto k = kExplicitClosers.find(last); k != std::u32string_view::npos) {
        const std::u32string_view before(content.data(), content.size() - 1);
        const auto opened = std::count(before.begin(), before.end(), kExplicitOpenerOf[k]);
        const auto closed = std::count(before.begin(), before.end(), last);
        if (closed >= opened) {
          close = last;
          content.pop_back();
        }
      } else {
        close = last;
        content.pop_back();
      }
    }

    // The content gets a reader of its own, which cannot run past the matching "┤". It continues
    // the depth and step counts, and the steps are copied back afterwards, so nested groups draw
    // on one budget.
    P inner(std::move(content), depth_ + 1, group_char_depth_, steps_);
    std::vector<MList> args(1);
    const char32_t sep[] = {kSep};
    while (true) {
      if (inner.over()) {
        // Out of steps or depth: what is left stays as text.
        append(args.back(), inner.rest());
        break;
      }
      append(args.back(), inner.expr(std::u32string_view(sep, 1)));
      if (inner.at_end()) break;
      // expr() also halts at closing brackets here, and these have no partner at this level, so
      // they are kept as text: "a)b│c" gives the arguments a)b and c.
      const char32_t c = inner.chars_[inner.pos_++];
      if (c == kSep) args.emplace_back();
      else args.back().push_back(text(c));
    }
    steps_ = inner.steps_;
    return delimiter(beg, close, std::move(args));
  }

  // Reads a denominator, radicand, body or function argument. A bracketed operand is just that
  // group, so "1/(b)c" has the denominator b. Otherwise all elements up to the next boundary
  // belong to it, so "1/2x" has the denominator 2x.
  MList operand(std::u32string_view stop) {
    ++steps_;
    ++depth_;
    if (over()) {
      --depth_;
      return rest();
    }
    MList list;
    const char32_t c = peek();
    if (!at_end() && (c == U'(' || c == kInvisibleOpen)) {
      ++pos_;
      const char32_t closer[] = {c == U'(' ? U')' : kInvisibleClose};
      Delimiter d = group(c, std::u32string_view(closer, 1));
      // The brackets are dropped only for a single argument, and round ones only when properly
      // closed; otherwise they remain as a node.
      if (d.args.size() == 1 && (c == kInvisibleOpen || d.end_chr == U')')) list = std::move(d.args[0]);
      else list.push_back(MNode(std::move(d)));
      postfix(list, true, stop);
      --depth_;
      return list;
    }
    // Signs are boundary characters and would end the operand at once. One is accepted in front
    // when something other than a boundary follows, so "1/-2" has the denominator -2.
    if (!at_end() && in(kSigns, c) && has(1) && !is_boundary(peek(1))) {
      ++pos_;
      list.push_back(text(c));
    }
    while (!at_end() && !in(stop, peek()) && !is_boundary(peek())) {
      if (++steps_ > kMaxSteps) break;
      MList nodes = atom(stop);
      if (nodes.empty()) break;
      append(list, std::move(nodes));
      postfix(list, false, stop);
    }
    // Lets an operator stand as the operand by itself. Spaces, stop characters and terminators are
    // left, and the operand is then empty.
    if (list.empty() && !at_end() && peek() != U' ' && !in(stop, peek()) && !in(kTerminators, peek())) {
      list.push_back(text(peek()));
      ++pos_;
    }
    --depth_;
    return list;
  }

  // The base of a postfix operator: after a group the whole operand, otherwise its last node.
  std::optional<MNode> postfix_base(MList& list, bool group_mode) {
    if (list.empty()) return std::nullopt;
    // After a group the brackets are already gone, so the nodes of "(a+b)" must be gathered into
    // one Delimiter for a script to cover them all. Once that has happened the list holds one
    // node, and a second script takes it directly.
    if (!group_mode || list.size() == 1) {
      MNode n = std::move(list.back());
      list.pop_back();
      return n;
    }
    std::vector<MList> args(1);
    args[0] = std::move(list);
    list.clear();
    Delimiter d;
    d.grow = true;
    d.args = std::move(args);
    return MNode(std::move(d));
  }

  void postfix(MList& list, bool group_mode, std::u32string_view stop) {
    while (!at_end()) {
      if (++steps_ > kMaxSteps) return;
      // Too deep to build on: the operator is left to the enclosing expression.
      if (too_deep(list)) return;
      const char32_t c = peek();
      if (c == U'^' || c == U'_') {
        ++pos_;
        MList script = script_operand(stop);
        std::optional<MNode> base = postfix_base(list, group_mode);
        list.push_back(attach_script(std::move(base), std::move(script), c == U'^'));
      } else if ((c == kLimitBelow || c == kLimitAbove) && group_char_depth_ == 0) {
        ++pos_;
        MList lim = script_operand(stop);
        MList base = one(postfix_base(list, group_mode));
        list.push_back(MNode(Limit{c == kLimitAbove, std::move(base), std::move(lim)}));
      } else if (is_combining(c)) {
        ++pos_;
        MList base = unwrap(one(postfix_base(list, group_mode)));
        list.push_back(MNode(Accent{c, std::move(base)}));
      } else {
        return;
      }
    }
  }

  // Reads less than operand(): one group, one special element, one number or one character. "x^2y"
  // therefore raises 2 alone and "x^ab" raises a alone. Further scripts are left to the caller,
  // which attaches them to the finished node.
  MList script_operand(std::u32string_view stop) {
    ++steps_;
    ++depth_;
    if (over()) {
      --depth_;
      return rest();
    }
    MList out;
    if (at_end()) {
      --depth_;
      return out;
    }
    const char32_t c = peek();
    if (c == U'(' || c == kInvisibleOpen) {
      ++pos_;
      const char32_t closer[] = {c == U'(' ? U')' : kInvisibleClose};
      Delimiter d = group(c, std::u32string_view(closer, 1));
      if (d.args.size() == 1 && (c == kInvisibleOpen || d.end_chr == U')')) out = std::move(d.args[0]);
      else out.push_back(MNode(std::move(d)));
    } else if (in(kScriptAtoms, c) || in(kNary, c) || in(kRadicals, c) || in(kGroupTop, c) || in(kGroupBottom, c)) {
      out = atom(stop);
    } else if (in(kSigns, c) && has(1) && !is_boundary(peek(1))) {
      ++pos_;
      out.push_back(text(c));
      // The sign and the token after it form one script, as in "x^-1".
      append(out, script_operand(stop));
    } else if (is_digit(c)) {
      // A whole number is one script, dots included, so "x^2.5" raises 2.5.
      const std::size_t start = pos_;
      while (!at_end() && (is_digit(peek()) || peek() == U'.')) ++pos_;
      out.push_back(run_of(to_utf8(std::u32string_view(chars_).substr(start, pos_ - start))));
    } else if (is_letter(c)) {
      ++pos_;
      out.push_back(text(c));
    } else if (c == U' ' || in(stop, c) || in(kClosing, c)) {
      // an empty script; nothing consumed
    } else {
      ++pos_;
      out.push_back(text(c));
    }
    --depth_;
    return out;
  }

  MList word(std::u32string_view stop) {
    // Function names are at most six letters: a longer run of letters is no name, and is not
    // scanned to its end for every letter of it.
    std::size_t end = pos_;
    while (end < chars_.size() && end - pos_ <= 6 && is_letter(chars_[end])) ++end;
    std::string name;
    // is_letter() admits ASCII letters only, so the narrowing loses nothing.
    for (std::size_t i = pos_; i < end; ++i) name += static_cast<char>(chars_[i]);
    // The whole stretch of letters from here must be a name, so "sinx" is not sin. A miss consumes
    // one letter and the next call tries again from the following one, which is why "asin" gives a
    // and then sin.
    if (std::find(kFunctions.begin(), kFunctions.end(), name) == kFunctions.end()) {
      MList out;
      out.push_back(text(chars_[pos_++]));
      return out;
    }
    pos_ = end;
    MNode node = run_of(name, MathStyle::Plain);
    const char32_t c = peek();
    const bool limits = std::find(kTakesLimits.begin(), kTakesLimits.end(), name) != kTakesLimits.end();
    if (!at_end() && c == U'_' && limits) {
      ++pos_;
      MList lim = script_operand(stop);
      node = MNode(Limit{false, one(std::move(node)), std::move(lim)});
    } else if (!at_end() && (c == U'^' || c == U'_')) {
      ++pos_;
      node = attach_script(std::move(node), script_operand(stop), c == U'^');
      // One more script is accepted, so "log_2^3" ends up with both on the name before the
      // argument is read.
      if (!at_end() && (peek() == U'^' || peek() == U'_')) {
        const bool sup = peek() == U'^';
        ++pos_;
        node = attach_script(std::move(node), script_operand(stop), sup);
      }
    } else if (!at_end() && (c == kLimitBelow || c == kLimitAbove)) {
      ++pos_;
      MList lim = script_operand(stop);
      node = MNode(Limit{c == kLimitAbove, one(std::move(node)), std::move(lim)});
    }
    if (!at_end() && (peek() == U' ' || peek() == kApply || peek() == kNaryBody)) ++pos_;
    if (!at_end()) {
      const char32_t n = peek();
      // A boundary character means there is no argument, as in "sin = 1", except for a leading
      // sign, so "sin -x" takes -x. The name is moved into a Function only once the argument
      // proves non-empty; otherwise it is returned alone.
      if (!in(stop, n) && !in(kClosing, n) && (!is_boundary(n) || n == U'+' || n == U'-' || n == U'\u2212')) {
        MList arg = operand(stop);
        if (!arg.empty()) {
          MList out;
          out.push_back(MNode(Function{one(std::move(node)), std::move(arg)}));
          return out;
        }
      }
    }
    return one(std::move(node));
  }
};

}  // namespace

bool is_boundary(char32_t c) {
  for (const Range& r : kBoundary)
    if (c >= r.lo && c <= r.hi) return true;
  return false;
}

MList parse(std::string_view input) {
  std::u32string chars;
  // The limit counts decoded characters, not bytes, and input beyond it is not read.
  for (std::size_t i = 0; i < input.size() && chars.size() < kMaxChars;) {
    const auto d = utf8::decode(input, i);
    chars.push_back(d.cp);
    i += d.len;
  }
  P p(std::move(chars), 0, 0, 0);
  MList list = clean(p.expr({}));
  // Anything the top level left (it never stops early) would be kept as text.
  append(list, p.rest());
  const bool numbered = std::any_of(list.begin(), list.end(), [](const MNode& n) {
    const MRun* r = run_in(n);
    // clean() has joined the runs by now, so "#" is searched for inside the text. Only top-level
    // runs count; a "#" within a nested structure does not turn the result into an equation array.
    return r && r->text.find('#') != std::string::npos;
  });
  if (!numbered) return list;
  EqArray eq;
  eq.rows.push_back(std::move(list));
  MList out;
  out.push_back(MNode(std::move(eq)));
  return out;
}

}  // namespace vuzudizuv_doc::math_linear

namespace vuzudizuv_doc::math {

MList parse_linear(std::string_view text) { return math_linear::parse(text); }

}  // namespace vuzudizuv_doc::math
