// Values and their conversions, the tokenizer, the precedence-climbing parser, the evaluator of
// everything but function calls, comparisons, number display and the cell-address readers.
#include "calc/calc.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "calc/calc_lex.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::calc {

namespace utf8 = zaza::base::utf8;
using zaza::base::err;
using zaza::base::is_ascii_alpha;
using zaza::base::is_ascii_digit;

namespace {

// Parser recursion and tree height are bounded so that a hostile formula (thousands of nested
// parentheses, or a chain of 100,000 additions) cannot exhaust the stack while it is parsed,
// evaluated or dropped; real formulas stay far below this.
constexpr std::uint32_t kMaxDepth = 1024;


// Takes a decoded code point, not a byte, so callers run utf8::decode first. The no-break space
// U+00A0 counts as blank; the zero-width space U+200B does not, because the range stops at U+200A.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}


// Gives cmp its order between kinds: numbers lowest, then text, then booleans, then whatever is
// left. Empty shares rank 0 with numbers, so cmp compares an empty cell with a number by value, as
// 0.
int rank(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Num:
    case Value::Kind::Empty: return 0;
    case Value::Kind::Text: return 1;
    case Value::Kind::Bool: return 2;
    default: return 3;
  }
}

// Byte comparison of two texts after folding ASCII letters with `fold`; a prefix comes first.
template <class F>
std::weak_ordering cmp_folded(std::string_view a, std::string_view b, F fold) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The unsigned cast makes bytes from 0x80 up sort after ASCII whether or not plain char is
    // signed.
    auto x = static_cast<unsigned char>(fold(a[i]));
    auto y = static_cast<unsigned char>(fold(b[i]));
    if (x != y) return x < y ? std::weak_ordering::less : std::weak_ordering::greater;
  }
  // Reached when the shared part is equal, so length decides: "ab" comes before "abc".
  return a.size() <=> b.size();
}

// A higher number binds tighter. The 0 for anything else tells parse_expr to stop and leave the
// token to its caller.
int precedence(std::string_view op) {
  if (op == "=" || op == "<" || op == ">" || op == "<=" || op == ">=" || op == "<>") return 1;
  if (op == "&") return 2;
  if (op == "+" || op == "-") return 3;
  if (op == "*" || op == "/") return 4;
  if (op == "^") return 5;
  return 0;  // "%" is a suffix, never a binary operator
}

// Letters then a row number: the reading shared by parse_ref and parse_a1.
std::optional<Pos> read_a1(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_ascii_alpha(s[i])) ++i;
  // At least one letter is needed, so "12" is no address.
  if (i == 0) return std::nullopt;
  auto row = zaza::base::parse_u64(s.substr(i), true);
  // The row is read in 64 bits so that one too large for 32 bits is refused instead of cut short.
  // Row 0 must go too, as the subtraction below would wrap it round.
  if (!row || *row == 0 || *row > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  // Both parts become zero-based: "B3" gives column 1, row 2.
  return Pos{letters_to_col(s.substr(0, i)), static_cast<std::uint32_t>(*row - 1)};
}

// Drops every dollar sign wherever it stands, so "$B$3" and "B3" read as the same cell.
std::string without_dollars(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s)
    if (c != '$') out.push_back(c);
  return out;
}

// Starts inner nodes as well as leaves; for those the caller must then fill in args and depth.
Expr leaf(Expr::Kind k) {
  Expr e;
  e.kind = k;
  return e;
}

// Counts parser recursion; the destructor gives the level back.
struct DepthGuard {
  // A reference to the parser's own counter, which parse_expr and parse_unary share. One pair of
  // parentheses passes through both and so costs two levels: 511 nested pairs around a number
  // still parse, 512 do not.
  std::uint32_t& n;
  explicit DepthGuard(std::uint32_t& counter) : n(counter) { ++n; }
  ~DepthGuard() { --n; }
  bool too_deep() const { return n > kMaxDepth; }
};

// Reduces a range to the single cell a scalar context needs. With ARRAY_AT set it picks the
// element at that offset; otherwise it takes the cell in line with HERE.
Value intersect(const Expr& e, const Resolver& r) {
  if (ARRAY_AT) {
    const auto [dc, dr] = *ARRAY_AT;
    // The corners may come in any order, so the top left is worked out first. B3:A1 gives c0 = 0,
    // r0 = 0, 2 columns and 3 rows.
    const std::uint32_t c0 = std::min(e.a.first, e.b.first), r0 = std::min(e.a.second, e.b.second);
    const std::uint32_t cols = std::max(e.a.first, e.b.first) - c0 + 1, rows = std::max(e.a.second, e.b.second) - r0 + 1;
    // A dimension of size 1 repeats along the offset, while a larger one has an end. For A1:A3,
    // column offset 5 with row offset 1 still gives A2, but row offset 3 gives #N/A.
    if ((cols > 1 && dc >= cols) || (rows > 1 && dr >= rows)) return Value::error("#N/A");
    return r.cell(c0 + (cols > 1 ? dc : 0), r0 + (rows > 1 ? dr : 0));
  }
  if (!HERE) return Value::error(kErrValue);
  auto [hc, hr] = *HERE;
  auto within = [](std::uint32_t v, std::uint32_t x, std::uint32_t y) {
    return std::min(x, y) <= v && v <= std::max(x, y);
  };
  // A one-row range yields the cell in the current column: A1:D1 seen from C5 gives C1. The next
  // line does the same for a one-column range and the current row. A block of several rows and
  // columns matches neither and is an error.
  if (e.a.second == e.b.second && within(hc, e.a.first, e.b.first)) return r.cell(hc, e.a.second);
  if (e.a.first == e.b.first && within(hr, e.a.second, e.b.second)) return r.cell(e.a.first, hr);
  return Value::error(kErrValue);
}

Value binary(const Expr& e, const Resolver& r) {
  Value lv = eval_expr(e.args[0], r);
  Value rv = eval_expr(e.args[1], r);  // always both: no short-circuit
  // When both sides are errors the left one is the result.
  if (lv.is_error()) return lv;
  if (rv.is_error()) return rv;
  const std::string& op = e.text;
  // Precedence 1 is exactly the six comparison operators. Their operands go to cmp unconverted,
  // because there the kind of a value matters.
  if (precedence(op) == 1) return cmp(op, lv, rv);
  if (op == "&") {
    auto a = lv.as_text();
    if (!a) return error_of(a);
    auto b = rv.as_text();
    if (!b) return error_of(b);
    return Value::text(*a + *b);
  }
  // Arithmetic converts both sides, so numeric text, booleans and empties take part: "3"+TRUE is
  // 4.
  auto a = lv.as_num();
  if (!a) return error_of(a);
  auto b = rv.as_num();
  if (!b) return error_of(b);
  double x = *a, y = *b;
  // One character is enough here, as the two-character operators are all comparisons and have
  // already returned.
  switch (op[0]) {
    case '+': return Value::num(x + y);
    case '-': return Value::num(x - y);
    case '*': return Value::num(x * y);
    // The test comes before the division, which would otherwise give an infinity or NaN. It
    // catches negative zero as well.
    case '/': return y == 0 ? Value::error("#DIV/0!") : Value::num(x / y);
    case '^': return Value::num(std::pow(x, y));
    default: return Value::error(kErrValue);
  }
}

}  // namespace

// ---- text helpers ----

std::string_view trim_ws(std::string_view s) {
  // Returns a view into the argument, so the caller's text must outlive the result. Both ends move
  // by whole code points, since some blanks take two or three bytes in UTF-8.
  std::size_t b = 0, e = s.size();
  while (b < e) {
    auto d = utf8::decode(s, b);
    if (!is_white_space(d.cp)) break;
    b += d.len;
  }
  while (e > b) {
    std::size_t p = utf8::prev_boundary(s, e - 1);
    if (p < b) break;
    auto d = utf8::decode(s, p);
    // The sequence found must end exactly at e. If it does not, the tail is not one whole
    // character and trimming stops there.
    if (p + d.len != e || !is_white_space(d.cp)) break;
    e = p;
  }
  return s.substr(b, e - b);
}

// Runs of blanks produce no empty pieces: " a  b " gives "a" and "b". The pieces are views into
// the argument and live only as long as its text.
std::vector<std::string_view> split_ws(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0, start = 0;
  bool in_word = false;
  while (i < s.size()) {
    auto d = utf8::decode(s, i);
    bool ws = is_white_space(d.cp);
    if (ws && in_word) out.push_back(s.substr(start, i - start));
    if (!ws && !in_word) start = i;
    in_word = !ws;
    i += d.len;
  }
  // A word that reaches the end of the text has no blank after it to close it, so it is added
  // here.
  if (in_word) out.push_back(s.substr(start));
  return out;
}

bool all_ascii_letters(std::string_view s) {
  // Without this an empty text would pass, as the loop would find nothing to reject.
  if (s.empty()) return false;
  for (char c : s)
    if (!is_ascii_alpha(c)) return false;
  return true;
}

// Reads base 26 with digits from A = 1 to Z = 26, then makes the result zero-based: "AA" is 1 * 26
// + 1 = 27, so column 26. The characters are not checked, so callers must pass ASCII letters only.
// An empty run gives 0, the same as "A".
std::uint32_t letters_to_col(std::string_view letters) {
  // Saturates: a long run of letters must not wrap round onto a real column.
  std::uint64_t n = 0;
  constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
  for (char c : letters) {
    n = n * 26 + static_cast<std::uint64_t>(ascii_upper(c) - 'A' + 1);
    // Leaving the loop at the cap also keeps the next multiplication from overflowing 64 bits. A
    // capped run ends up as column 4294967294.
    if (n >= cap) {
      n = cap;
      break;
    }
  }
  return n == 0 ? 0 : static_cast<std::uint32_t>(n - 1);
}

// Blanks are not trimmed here; as_num does that before it calls.
std::optional<double> read_number(std::string_view s) {
  zaza::base::NumSyntax syntax;
  syntax.allow_plus = true;
  syntax.allow_special = true;
  return zaza::base::parse_f64(s, syntax);
}

// ---- Value ----

const Value& Value::scalar() const {
  // Static because the function returns a reference, which must stay valid after the call. A
  // non-array value returns itself, so the result otherwise lives only as long as the object it
  // was asked of.
  static const Value none;
  const Value* v = this;
  // Loops because the top-left element may itself be an array.
  while (v->is_array()) {
    const Rows& rs = v->rows();
    if (rs.empty() || rs[0].empty()) return none;
    v = &rs[0][0];
  }
  return *v;
}

Result<double> Value::as_num() const {
  const Value& v = scalar();
  switch (v.kind()) {
    case Kind::Num: return v.number();
    case Kind::Text: {
      // Text counts as a number only if all of it reads as one once trimmed: " 12 " is 12, "12 kg"
      // is an error.
      auto n = read_number(trim_ws(v.str()));
      if (!n) return err(kErrValue);
      return *n;
    }
    case Kind::Bool: return v.truth() ? 1.0 : 0.0;
    // The error text is passed on unchanged, so an #N/A in an operand is still #N/A in the result.
    case Kind::Error: return err(v.error_text());
    // Only Empty reaches this, because scalar() never returns an array.
    default: return 0.0;
  }
}

Result<bool> Value::as_bool() const {
  const Value& v = scalar();
  switch (v.kind()) {
    case Kind::Num: return v.number() != 0;  // NaN is true
    case Kind::Text: {
      // Only the two words count, in any case and without trimming. The text "1" is an error here
      // although as_num would accept it.
      std::string u = ascii_upper(v.str());
      if (u == "TRUE") return true;
      if (u == "FALSE") return false;
      return err(kErrValue);
    }
    case Kind::Bool: return v.truth();
    case Kind::Error: return err(v.error_text());
    default: return false;
  }
}

// Differs from display() only for errors: they become a failure that stops the calculation, where
// display() gives their text.
Result<std::string> Value::as_text() const {
  const Value& v = scalar();
  if (v.is_error()) return err(v.error_text());
  return v.display();
}

std::string Value::display() const {
  const Value& v = scalar();
  switch (v.kind()) {
    case Kind::Num: return fmt_num(v.number());
    case Kind::Text: return v.str();
    case Kind::Bool: return v.truth() ? "TRUE" : "FALSE";
    case Kind::Error: return v.error_text();
    default: return std::string();
  }
}

// Strict identity, unlike the "=" operator in cmp: text is case-sensitive, an empty value differs
// from 0, and arrays are compared element by element rather than by their top-left value.
bool operator==(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case Value::Kind::Num: return a.number() == b.number();
    case Value::Kind::Text: return a.str() == b.str();
    case Value::Kind::Bool: return a.truth() == b.truth();
    case Value::Kind::Error: return a.error_text() == b.error_text();
    case Value::Kind::Empty: return true;
    case Value::Kind::Array: return a.rows() == b.rows();
  }
  return false;
}

// ---- number text ----

std::string fmt_num(double x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
  // Below 1e15 a whole double fits a 64-bit integer exactly, so the cast loses nothing and the
  // text has no decimal point.
  if (x == std::trunc(x) && std::fabs(x) < 1e15) {
    if (x == 0) return "0";  // negative zero too
    return fmt::format("{}", static_cast<std::int64_t>(x));
  }
  // Ten decimals round away binary noise: 0.1 + 0.2 prints as 0.3000000000 and is then cut to 0.3.
  // Whole numbers from 1e15 up come this way too.
  std::string s = fmt::format("{:.10f}", x);
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zero-stripping loop halts at the point, so zeros of the whole part survive: 1e15 keeps all
  // fifteen of them and loses only the point.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// ---- comparisons ----

Value cmp(std::string_view op, const Value& a, const Value& b) {
  std::weak_ordering ord = std::weak_ordering::equivalent;
  int ra = rank(a), rb = rank(b);
  // Different ranks settle the order without converting anything, so 100 < "1" is TRUE and "5" = 5
  // is FALSE.
  if (ra != rb) {
    ord = ra <=> rb;
  } else if (a.is_text() && b.is_text()) {
    ord = cmp_folded(a.str(), b.str(), [](char c) { return zaza::base::ascii_upper(c); });
  } else if (a.is_bool() && b.is_bool()) {
    ord = a.truth() <=> b.truth();
  } else {
    // An empty value converts to 0 here, so an empty cell equals 0. A value that fails to convert
    // also counts as 0; binary() returns errors before it gets this far.
    double x = a.as_num().value_or(0.0), y = b.as_num().value_or(0.0);
    // NaN has no order against any number, so every operator gives an error, even "<>".
    if (std::isnan(x) || std::isnan(y)) return Value::error(kErrValue);
    ord = x < y ? std::weak_ordering::less
                : (x > y ? std::weak_ordering::greater : std::weak_ordering::equivalent);
  }
  if (op == "<") return Value::boolean(ord < 0);
  if (op == ">") return Value::boolean(ord > 0);
  if (op == "=") return Value::boolean(ord == 0);
  if (op == "<>") return Value::boolean(ord != 0);
  if (op == "<=") return Value::boolean(ord <= 0);
  if (op == ">=") return Value::boolean(ord >= 0);
  return Value::error(kErrValue);
}

// An ordering that never fails, unlike cmp: numbers first, then text, then everything else. An
// empty value is not read as 0 here and sorts after text.
std::weak_ordering cmp_val(const Value& a, const Value& b) {
  using W = std::weak_ordering;
  if (a.is_num() && b.is_num()) {
    double x = a.number(), y = b.number();
    if (x < y) return W::less;
    if (x > y) return W::greater;
    return W::equivalent;  // NaN equals every number
  }
  if (a.is_num()) return W::less;
  if (b.is_num()) return W::greater;
  // Folds to lower case where cmp folds to upper, and that shows for characters between "Z" and
  // "a" in ASCII: "_" sorts before the letters here but after them in cmp.
  if (a.is_text() && b.is_text()) return cmp_folded(a.str(), b.str(), [](char c) { return zaza::base::ascii_lower(c); });
  if (a.is_text()) return W::less;
  if (b.is_text()) return W::greater;
  if (a.is_bool() && b.is_bool()) return a.truth() <=> b.truth();
  return W::equivalent;
}

// ---- cell addresses ----

std::optional<Pos> parse_ref(std::string_view ident) { return read_a1(without_dollars(ident)); }

// Blanks around the address are allowed but dollar signs are not; parse_ref is the reverse.
std::optional<Pos> parse_a1(std::string_view text) { return read_a1(trim_ws(text)); }

std::optional<Corners> parse_addr(std::string_view text) {
  // Whatever precedes the last "!" is dropped, so the result does not say which sheet was named.
  std::size_t bang = text.rfind('!');
  if (bang != std::string_view::npos) text = text.substr(bang + 1);
  // The views below point into s, so it has to stay alive until both corners are read.
  std::string s = without_dollars(text);
  std::string_view v = s;
  std::size_t colon = v.find(':');
  // Without a colon both halves are the whole text, so "B3" gives two equal corners.
  std::string_view first = colon == std::string_view::npos ? v : v.substr(0, colon);
  std::string_view second = colon == std::string_view::npos ? v : v.substr(colon + 1);
  auto a = parse_a1(first);
  auto b = parse_a1(second);
  if (!a || !b) return std::nullopt;
  // The corners stay in the order written; users that need the top left must take the minimum
  // themselves, as intersect does.
  return Corners{*a, *b};
}

// ---- tokenizer ----

namespace {

// The error literal that begins `s`, in its canonical spelling (letters match in any case), or
// an empty view.
std::string_view error_literal_at(std::string_view s) {
  static constexpr std::string_view kLiterals[] = {"#N/A", "#REF!", "#DIV/0!", "#VALUE!",
                                                   "#NUM!", "#NAME?", "#NULL!"};
  // No literal is the beginning of another, so the order of the list does not affect the match.
  for (std::string_view lit : kLiterals) {
    if (s.size() < lit.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < lit.size() && same; ++k) {
      char a = s[k];
      if (a >= 'a' && a <= 'z') a = static_cast<char>(a - 'a' + 'A');
      same = a == lit[k];
    }
    // Returns the view of the static table rather than of the input, which gives the canonical
    // spelling and stays valid after the input is gone.
    if (same) return lit;
  }
  return {};
}

}  // namespace

// Splits the whole formula before any parsing, so one bad character fails it all. No end token is
// added; Parser::peek supplies one.
Result<std::vector<Tok>> tokenize(std::string_view s) {
  std::vector<Tok> out;
  std::size_t i = 0;
  auto push = [&](Tok::Kind k, std::string text = {}) {
    Tok t;
    t.kind = k;
    t.text = std::move(text);
    out.push_back(std::move(t));
  };
  while (i < s.size()) {
    auto d = utf8::decode(s, i);
    char c = s[i];
    if (is_white_space(d.cp)) {
      i += d.len;
      continue;
    }
    // A doubled quote stands for one quote inside the text: "a""b" becomes a"b. Each pass copies
    // up to the next quote, then either adds a quote and goes on or ends the literal.
    if (c == '"') {
      std::string lit;
      std::size_t j = i + 1;
      for (;;) {
        std::size_t q = s.find('"', j);
        // The closing quote is missing.
        if (q == std::string_view::npos) return err(kErrValue);
        lit.append(s.substr(j, q - j));
        if (q + 1 < s.size() && s[q + 1] == '"') {
          lit.push_back('"');
          j = q + 2;
          continue;
        }
        i = q + 1;
        break;
      }
      push(Tok::Kind::Str, std::move(lit));
      continue;
    }
    switch (c) {
      case '(': push(Tok::Kind::LParen); ++i; continue;
      case ')': push(Tok::Kind::RParen); ++i; continue;
      case ',': push(Tok::Kind::Comma); ++i; continue;
      case ':': push(Tok::Kind::Colon); ++i; continue;
      // The percent sign is sent as an operator too, but its precedence of 0 keeps parse_expr away
      // from it; parse_unary handles it as a suffix.
      case '%': case '&': case '*': case '+': case '-': case '/': case '=': case '^':
        push(Tok::Kind::Op, std::string(1, c));
        ++i;
        continue;
      case '<':
        // Two-character operators must be tried first, or "<=" would split into "<" and "=".
        if (i + 1 < s.size() && (s[i + 1] == '=' || s[i + 1] == '>')) {
          push(Tok::Kind::Op, std::string(s.substr(i, 2)));
          i += 2;
        } else {
          push(Tok::Kind::Op, "<");
          ++i;
        }
        continue;
      case '>':
        if (i + 1 < s.size() && s[i + 1] == '=') {
          push(Tok::Kind::Op, ">=");
          i += 2;
        } else {
          push(Tok::Kind::Op, ">");
          ++i;
        }
        continue;
      default: break;
    }
    if (is_ascii_digit(c) || c == '.') {
      std::size_t j = i;
      while (j < s.size() && (is_ascii_digit(s[j]) || s[j] == '.')) ++j;
      // The run is gathered loosely, with any number of points and an exponent that may lack
      // digits. parse_f64 then judges it as a whole, so 1.2.3 is one bad number rather than two
      // tokens.
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        ++j;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        while (j < s.size() && is_ascii_digit(s[j])) ++j;
      }
      zaza::base::NumSyntax plain;
      plain.allow_plus = false;
      auto n = zaza::base::parse_f64(s.substr(i, j - i), plain);
      if (!n) return err("#NUM!");
      Tok t;
      t.kind = Tok::Kind::Num;
      t.num = *n;
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    if (c == '#') {
      // Stored workbooks hold error literals in formulas (=IF(ISNA(A1),#N/A,A1), or #REF! left
      // by a deleted sheet); they stand for the error value itself.
      std::string_view lit = error_literal_at(s.substr(i));
      if (lit.empty()) return err("#NAME?");
      push(Tok::Kind::Err, std::string(lit));
      i += lit.size();
      continue;
    }
    // Returns the index just past the run of identifier characters starting at j, or j itself when
    // there is none. The "!" is not among them, so the callers deal with sheet names themselves.
    auto ident_end = [&](std::size_t j) {
      while (j < s.size() &&
             (is_ascii_alpha(s[j]) || is_ascii_digit(s[j]) || s[j] == '$' || s[j] == '.' || s[j] == '_'))
        ++j;
      return j;
    };
    if (c == '\'') {
      // A quoted sheet name before "!": the reference after it keeps the name, unquoted.
      std::string name;
      std::size_t j = i + 1;
      while (j < s.size()) {
        // A doubled apostrophe stands for one: 'It''s'!A1 names the sheet It's.
        if (s[j] == '\'' && j + 1 < s.size() && s[j + 1] == '\'') name += '\'', j += 2;
        else if (s[j] == '\'') break;
        else name += s[j++];
      }
      // The length test comes first and guards the two reads after it. This catches a missing
      // closing quote, a missing "!" and an empty name.
      if (j + 1 >= s.size() || s[j] != '\'' || s[j + 1] != '!' || name.empty()) return err("#NAME?");
      std::size_t k = ident_end(j + 2);
      if (k == j + 2) return err("#REF!");
      // The name may itself contain "!", which is why parse_atom splits this text at the last one.
      push(Tok::Kind::Ident, name + "!" + std::string(s.substr(j + 2, k - j - 2)));
      i = k;
      continue;
    }
    if (is_ascii_alpha(c) || c == '_' || c == '$') {
      std::size_t j = ident_end(i + 1);
      // Sheet and cell become one token, as in Data!B2. If nothing usable follows the "!", the
      // token ends before it and the next pass fails on the "!" with #NAME?.
      if (j + 1 < s.size() && s[j] == '!') {
        std::size_t k = ident_end(j + 1);
        if (k > j + 1) j = k;
      }
      push(Tok::Kind::Ident, std::string(s.substr(i, j - i)));
      i = j;
      continue;
    }
    return err("#NAME?");
  }
  return out;
}

// ---- parser ----

const Tok& Parser::peek() const {
  // One shared token stands for the end of input, so the parsing methods can look ahead without
  // testing for it.
  static const Tok end;
  return pos_ < toks_.size() ? toks_[pos_] : end;
}

Tok Parser::next() {
  Tok t = peek();
  // Advances even at the end, so pos_ can pass the number of tokens; peek allows for that.
  ++pos_;
  return t;
}

// Reads operators of at least min_prec and leaves weaker ones to the caller. In 2+3*4 the call for
// the right side of "+" gets min_prec 4, takes 3*4 whole, and the sum is 14.
Result<Expr> Parser::parse_expr(int min_prec) {
  DepthGuard guard(nesting_);
  if (guard.too_deep()) return err(kErrValue);
  auto left = parse_unary();
  if (!left) return left;
  Expr lhs = std::move(*left);
  for (;;) {
    const Tok& t = peek();
    if (t.kind != Tok::Kind::Op) break;
    int p = precedence(t.text);
    if (p == 0 || p < min_prec) break;
    std::string op = next().text;
    // Asking for p + 1 makes equal operators group to the left: 10-4-3 is 3, and 2^3^2 is (2^3)^2
    // = 64.
    auto right = parse_expr(p + 1);
    if (!right) return right;
    Expr node = leaf(Expr::Kind::Binary);
    node.text = std::move(op);
    node.depth = 1 + std::max(lhs.depth, right->depth);
    // A long chain such as 1+1+1 grows the tree in this loop without deeper parser recursion, so
    // the nesting guard cannot see it. Evaluation does recurse down the left side, hence the
    // separate limit on height.
    if (node.depth > kMaxDepth) return err(kErrValue);
    node.args.reserve(2);
    node.args.push_back(std::move(lhs));
    node.args.push_back(std::move(*right));
    lhs = std::move(node);
  }
  return lhs;
}

Result<Expr> Parser::parse_unary() {
  DepthGuard guard(nesting_);
  if (guard.too_deep()) return err(kErrValue);
  const Tok& t = peek();
  if (t.kind == Tok::Kind::Op && (t.text == "+" || t.text == "-")) {
    std::string op = next().text;
    // The sign takes its operand before any binary operator is looked at, so -2^2 is (-2)^2 = 4.
    // Calling itself allows stacked signs, as in --1.
    auto operand = parse_unary();
    if (!operand) return operand;
    Expr node = leaf(Expr::Kind::Unary);
    node.text = std::move(op);
    node.depth = operand->depth + 1;
    node.args.push_back(std::move(*operand));
    return node;
  }
  auto atom = parse_atom();
  if (!atom) return atom;
  Expr e = std::move(*atom);
  // The suffix may repeat, so 50%% is 0.005. It binds tighter than a sign or any binary operator.
  while (peek().kind == Tok::Kind::Op && peek().text == "%") {
    next();
    Expr node = leaf(Expr::Kind::Percent);
    node.text.push_back('%');  // not an assignment: that trips a false -Wrestrict in g++ 12
    node.depth = e.depth + 1;
    // Suffixes pile up in a loop, not by recursion, so the height needs its own check here.
    if (node.depth > kMaxDepth) return err(kErrValue);
    node.args.push_back(std::move(e));
    e = std::move(node);
  }
  return e;
}

Result<Expr> Parser::parse_atom() {
  Tok t = next();
  switch (t.kind) {
    case Tok::Kind::Num: {
      Expr e = leaf(Expr::Kind::Num);
      e.num = t.num;
      return e;
    }
    case Tok::Kind::Str: {
      Expr e = leaf(Expr::Kind::Str);
      e.text = std::move(t.text);
      return e;
    }
    case Tok::Kind::Err: {
      Expr e = leaf(Expr::Kind::Err);
      e.text = std::move(t.text);
      return e;
    }
    // Parentheses leave no node of their own; the grouping is kept by the shape of the tree.
    case Tok::Kind::LParen: {
      auto inner = parse_expr(0);
      if (!inner) return inner;
      if (next().kind != Tok::Kind::RParen) return err(kErrValue);
      return inner;
    }
    case Tok::Kind::Ident: {
      // Tested before cell addresses, because a function name can look like one: LOG10 followed by
      // "(" is a call, and alone it is a cell.
      if (peek().kind == Tok::Kind::LParen) {
        next();
        Expr call = leaf(Expr::Kind::Call);
        // Upper case here lets eval_call receive one spelling however the name was typed.
        call.text = ascii_upper(t.text);
        std::uint32_t deepest = 0;
        // An empty list such as F() is allowed, but a missing argument is not: in F(1,) parse_expr
        // meets the ")" and fails.
        if (peek().kind != Tok::Kind::RParen) {
          for (;;) {
            auto arg = parse_expr(0);
            if (!arg) return arg;
            deepest = std::max(deepest, arg->depth);
            call.args.push_back(std::move(*arg));
            if (peek().kind != Tok::Kind::Comma) break;
            next();
          }
        }
        if (next().kind != Tok::Kind::RParen) return err(kErrValue);
        call.depth = deepest + 1;
        return call;
      }
      std::string up = ascii_upper(t.text);
      // Only the bare word becomes a constant; TRUE() has already been taken as a call.
      if (up == "TRUE" || up == "FALSE") {
        Expr e = leaf(Expr::Kind::Bool);
        e.truth = up == "TRUE";
        return e;
      }
      // A reference may carry its sheet ("Data!B2"); the sheet name goes into `text`.
      std::string sheet;
      std::string_view cell = t.text;
      if (std::size_t bang = cell.rfind('!'); bang != std::string_view::npos) {
        sheet = std::string(cell.substr(0, bang));
        cell.remove_prefix(bang + 1);
      }
      // An address is tried before a name, so any letters followed by a valid row number, such as
      // TAX2024, read as a cell and never reach Resolver::name.
      if (auto ref = parse_ref(cell)) {
        if (peek().kind == Tok::Kind::Colon) {
          next();
          Tok second = next();
          std::optional<Pos> other;
          if (second.kind == Tok::Kind::Ident) {
            std::string_view tail = second.text;
            // A sheet repeated on the second corner is dropped, so Data!A1:Data!B2 reads like
            // Data!A1:B2.
            if (std::size_t bang = tail.rfind('!'); bang != std::string_view::npos) tail.remove_prefix(bang + 1);
            other = parse_ref(tail);
          }
          if (!other) return err("#REF!");
          Expr e = leaf(Expr::Kind::Range);
          e.a = *ref;
          e.b = *other;
          e.text = std::move(sheet);
          return e;
        }
        Expr e = leaf(Expr::Kind::Ref);
        e.a = *ref;
        e.text = std::move(sheet);
        return e;
      }
      // The spelling is kept as typed, so any folding of case is left to the resolver.
      Expr e = leaf(Expr::Kind::Name);
      e.text = std::move(t.text);
      return e;
    }
    default: return err(kErrValue);
  }
}

// ---- evaluation ----

Value eval(std::string_view formula, const Resolver& r) {
  if (!formula.empty() && formula[0] == '=') formula.remove_prefix(1);
  // A blank formula, or a lone "=", is an empty value rather than a syntax error.
  if (trim_ws(formula).empty()) return Value::empty();
  auto toks = tokenize(formula);
  if (!toks) return error_of(toks);
  Parser p(std::move(*toks));
  auto tree = p.parse_expr(0);
  if (!tree) return error_of(tree);
  // parse_expr stops quietly at a token it cannot use, so leftovers as in "1 2" or "A1)" have to
  // be caught here.
  if (!p.at_end()) return Value::error(kErrValue);
  // Must come before evaluation: eval_expr looks only at the coordinates of a reference and would
  // read Data!B2 as plain B2.
  place_sheets(*tree, r);
  return eval_expr(*tree, r);
}

// Turns a sheet name into a column offset, so that all sheets share one grid. With a base of 1000,
// Data!B2 moves from column 1 to column 1001 and its row stays the same.
void place_sheets(Expr& e, const Resolver& r) {
  if ((e.kind == Expr::Kind::Ref || e.kind == Expr::Kind::Range) && !e.text.empty()) {
    auto base = r.sheet_base(e.text);
    // The test is written as a subtraction because the sum itself could wrap round onto a real
    // column.
    if (!base || e.a.first > UINT32_MAX - *base || e.b.first > UINT32_MAX - *base) {
      // A sheet the resolver does not know is a name it cannot resolve.
      e.kind = Expr::Kind::Err;
      e.text = "#NAME?";
      return;
    }
    e.a.first += *base;
    e.b.first += *base;
    // With the name cleared a second pass leaves the node alone, so the offset cannot be added
    // twice.
    e.text.clear();
    return;
  }
  for (Expr& x : e.args) place_sheets(x, r);
}

Value eval_expr(const Expr& e, const Resolver& r) {
  switch (e.kind) {
    case Expr::Kind::Num: return Value::num(e.num);
    case Expr::Kind::Str: return Value::text(e.text);
    case Expr::Kind::Err: return Value::error(e.text);
    case Expr::Kind::Bool: return Value::boolean(e.truth);
    case Expr::Kind::Ref: return r.cell(e.a.first, e.a.second);
    case Expr::Kind::Range: return intersect(e, r);
    case Expr::Kind::Name: {
      auto c = r.name(e.text);
      if (!c) return Value::error("#NAME?");
      // As a plain value a name must cover exactly one cell; a wider one is an error here and is
      // not intersected as a written range is.
      if (c->first == c->second) return r.cell(c->first.first, c->first.second);
      return Value::error(kErrValue);
    }
    case Expr::Kind::Unary: {
      // Converts for "+" as well, so +"3" is the number 3. An array operand counts by its top-left
      // element.
      auto n = eval_expr(e.args[0], r).as_num();
      if (!n) return error_of(n);
      return Value::num(e.text == "-" ? -*n : *n);
    }
    case Expr::Kind::Percent: {
      auto n = eval_expr(e.args[0], r).as_num();
      if (!n) return error_of(n);
      return Value::num(*n / 100);
    }
    case Expr::Kind::Binary: return binary(e, r);
    // The arguments are passed on as unevaluated trees, so eval_call can see a range as a range
    // instead of one intersected cell.
    case Expr::Kind::Call: return eval_call(e.text, e.args, r);
  }
  return Value::error(kErrValue);
}

// ---- resolver defaults ----

std::optional<Corners> Resolver::name(std::string_view) const { return std::nullopt; }
std::optional<Value> Resolver::custom_fn(std::string_view, std::span<const Value>) const {
  return std::nullopt;
}
std::optional<Pos> Resolver::extent() const { return std::nullopt; }
// With this default every reference that names a sheet turns into #NAME? in place_sheets.
std::optional<std::uint32_t> Resolver::sheet_base(std::string_view) const { return std::nullopt; }
std::optional<double> Resolver::now() const { return std::nullopt; }
std::optional<double> Resolver::random() const { return std::nullopt; }

}  // namespace dadedi_zod::calc
