// The function library's text functions, the number formats of TEXT and DOLLAR, ROMAN, ARABIC
// and ADDRESS. Positions and lengths count Unicode characters; case mapping is ICU's full
// mapping in the root locale (ICU common only, so this also builds for WebAssembly).
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "calc/calc_fns.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/casemap.hpp"

namespace dadedi_zod::calc {

namespace utf8 = zaza::base::utf8;
using zaza::base::err;

namespace {

// A text result longer than this is refused: REPT("x", 10^12) must not try to allocate.
constexpr std::size_t kMaxTextBytes = std::size_t{1} << 24;
// The most decimals TEXT and DOLLAR write.
constexpr std::int64_t kMaxDecimals = 65535;

// Full Unicode upper- or lower-case mapping; the text unchanged if ICU cannot map it.
std::string map_case(std::string_view s, bool to_upper) {
  return to_upper ? zaza::text::to_upper(s) : zaza::text::to_lower(s);
}

// Advances by the decoded length of a character, so "é" counts once although it takes two bytes.
std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); i += utf8::decode(s, i).len) ++n;
  return n;
}

// The byte offset after the first n characters (the end when the text is shorter).
std::size_t skip_chars(std::string_view s, std::uint64_t n, std::size_t from = 0) {
  // `from` and the result are both byte offsets into the whole of `s`, not distances, so fn_mid
  // and fn_replace can pass one result in as the start of the next walk. A huge n simply stops at
  // the end of the text.
  std::size_t i = from;
  while (n > 0 && i < s.size()) i += utf8::decode(s, i).len, --n;
  return i;
}

// Inserts "," every three digits from the right of a run of integer digits.
std::string group(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits is still to come: "1234567" gets one
    // before the 2 and one before the 5, giving "1,234,567". The i > 0 test keeps "123456" from
    // starting with a comma.
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

// |x| rounded to `decimals` places, halves away from zero; past the range where 10^decimals
// or the product is finite the value already has no more binary digits to round.
double round_places(double x, std::int64_t decimals) {
  // A negative `decimals` rounds to the left of the point: 1234 at -2 gives f = 0.01, v = 12.34,
  // then 12 / 0.01 = 1200.
  double f = std::pow(10.0, static_cast<double>(decimals));
  double v = x * f;
  // At -400 decimals the power underflows to 0 and the value rounds to 0; at 400 it overflows and
  // x comes back unchanged. Without this test the division below could yield infinity or NaN.
  if (!std::isfinite(f) || !std::isfinite(v) || f == 0) return decimals < 0 && f == 0 ? 0.0 : x;
  return zaza::base::round_half_away(v) / f;
}

}  // namespace

// ---- helpers ----

std::string col_letters(std::uint64_t col) {
  // `col` is zero-based, and the letters have no zero digit, hence the - 1 on each carry: 25 is
  // "Z", and 26 gives 'A', carries 26 / 26 - 1 = 0 and gives 'A' again, so "AA". The letters come
  // out last first and are reversed at the end.
  std::string out;
  for (;;) {
    out.push_back(static_cast<char>('A' + col % 26));
    if (col < 26) break;
    col = col / 26 - 1;
  }
  return std::string(out.rbegin(), out.rend());
}

// Takes four things from the format: a '%' anywhere, the first '.', the count of '0' and '#' after
// it, and a ',' before it. Other characters have no effect. So 1234.5 under "#,##0.00" gives
// "1,234.50", and 0.256 under "0%" becomes 25.6 and then "26%".
Result<std::string> text_number_format(double x, std::string_view format) {
  bool percent = format.find('%') != std::string_view::npos;
  std::size_t point = format.find('.');
  std::int64_t decimals = 0;
  if (point != std::string_view::npos)
    for (char c : format.substr(point + 1)) decimals += (c == '0' || c == '#') ? 1 : 0;
  if (decimals > kMaxDecimals) return err(kErrValue);
  // Without a point, substr(0, npos) covers the whole format, so "#,##0" still turns grouping on.
  bool grouping = format.substr(0, point).find(',') != std::string_view::npos;
  double value = percent ? x * 100 : x;
  // Tested after the percent scaling, because x * 100 can overflow even when x is finite.
  if (!std::isfinite(value)) return err("#NUM!");
  // Rounding comes before formatting so that halves go away from zero, 2.5 under "0" becoming 3,
  // instead of being settled by the formatter. It works on the absolute value; the sign is put
  // back below.
  double v = round_places(std::fabs(value), decimals);
  std::string plain = fmt::format("{:.{}f}", v, static_cast<int>(decimals));
  std::size_t dot = plain.find('.');
  std::string_view int_digits = std::string_view(plain).substr(0, dot);
  std::string out = value < 0 ? "-" : "";
  out += grouping ? group(int_digits) : std::string(int_digits);
  if (dot != std::string::npos) out += plain.substr(dot);
  if (percent) out.push_back('%');
  return out;
}

// Shared body of LEFT and RIGHT; a missing count means one character. The count is in characters,
// and skip_chars turns it into a byte offset so that a multi-byte character is not split.
Value text_slice(std::span<const Expr> args, const Resolver& r, bool from_right) {
  auto t = arg_text(args, 0, r);
  if (!t) return error_of(t);
  std::uint64_t n = 1;
  if (args.size() >= 2) {
    auto c = arg_num(args, 1, r);
    if (!c) return error_of(c);
    n = count_of(*c);
  }
  if (!from_right) return Value::text(t->substr(0, skip_chars(*t, n)));
  std::size_t len = char_count(*t);
  // Must come before the subtraction below: both numbers are unsigned, and len - n would wrap
  // around for n > len.
  if (n >= len) return Value::text(*t);
  // The last n characters begin after the first len - n: for "héllo" and 2, three characters (four
  // bytes) are skipped and "lo" remains.
  return Value::text(t->substr(skip_chars(*t, len - n)));
}

// ---- text functions ----

Value fn_concat(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto vals = flatten(args, r);
  if (!vals) return error_of(vals);
  std::string out;
  for (const Value& v : *vals) {
    auto t = v.as_text();
    if (!t) return error_of(t);
    out += *t;
    // Checked after each piece, so the text can pass the limit by no more than the piece just
    // added.
    if (out.size() > kMaxTextBytes) return fail(kErrValue);
  }
  return Value::text(std::move(out));
}

// Joins the flattened values from the third argument on. With the ignore flag set, both empty
// cells and values whose text is empty are dropped together with their delimiter.
Value fn_textjoin(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto delim = arg_text(args, 0, r);
  if (!delim) return error_of(delim);
  if (args.size() < 2) return fail(kErrValue);
  // A flag that does not read as a boolean counts as true, and its error is not passed on.
  bool ignore = eval_expr(args[1], r).as_bool().value_or(true);
  auto vals = flatten(args.subspan(2), r);
  if (!vals) return error_of(vals);
  std::string out;
  bool first = true;
  for (const Value& v : *vals) {
    if (ignore && v.is_empty()) continue;
    auto t = v.as_text();
    if (!t) return error_of(t);
    if (ignore && t->empty()) continue;
    // Tests `first` rather than out.empty(): when empty texts are kept, "" followed by "a" must
    // give ",a", and `out` is still empty when the "a" arrives.
    if (!first) out += *delim;
    out += *t;
    first = false;
    if (out.size() > kMaxTextBytes) return fail(kErrValue);
  }
  return Value::text(std::move(out));
}

Value fn_len(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto t = arg_text(args, 0, r);
  if (!t) return error_of(t);
  return Value::num(static_cast<double>(char_count(*t)));
}

// The name must arrive in upper case; anything other than "RIGHT" is cut from the left.
Value fn_left_right(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  return text_slice(args, r, name == "RIGHT");
}

Value fn_mid(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto t = arg_text(args, 0, r);
  if (!t) return error_of(t);
  auto s = arg_num(args, 1, r);
  if (!s) return error_of(s);
  auto n = arg_num(args, 2, r);
  if (!n) return error_of(n);
  std::uint64_t start = count_of(*s);
  // Character 1 is the first, and a start of 0 is treated like 1. For "abcdef", 3, 2 this gives b
  // = 2 and e = 4, hence "cd". A start past the end leaves b at the text's size, and the result is
  // empty.
  std::size_t b = skip_chars(*t, start == 0 ? 0 : start - 1);
  std::size_t e = skip_chars(*t, count_of(*n), b);
  return Value::text(t->substr(b, e - b));
}

Value fn_find(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto needle = arg_text(args, 0, r);
  if (!needle) return error_of(needle);
  auto hay = arg_text(args, 1, r);
  if (!hay) return error_of(hay);
  std::string n = *needle, h = *hay;
  // FIND compares bytes as they are; SEARCH ignores case by lower-casing both texts first, so
  // everything below works on the mapped copies.
  if (name == "SEARCH") n = map_case(n, false), h = map_case(h, false);
  // The optional start position (a character number, 1 for the first) must lie in the text.
  std::uint64_t start = 1;
  if (args.size() >= 3) {
    auto s = arg_num(args, 2, r);
    if (!s) return error_of(s);
    start = count_of(*s);
    // An explicit start is checked before the empty needle is looked at, so in an empty text even
    // a start of 1 is an error.
    if (start < 1 || start > char_count(h)) return fail(kErrValue);
  }
  if (n.empty()) return Value::num(static_cast<double>(start));
  // The search runs on byte offsets, and the answer is counted in characters from the beginning of
  // the text, not from the start position. For "l" in "héllo" from 4, the search begins at byte 4,
  // matches there, and the three characters before it give 4.
  std::size_t at = h.find(n, skip_chars(h, start - 1));
  if (at == std::string::npos) return fail(kErrValue);
  return Value::num(static_cast<double>(char_count(std::string_view(h).substr(0, at)) + 1));
}

Value fn_substitute(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto text = arg_text(args, 0, r);
  if (!text) return error_of(text);
  auto old = arg_text(args, 1, r);
  if (!old) return error_of(old);
  auto repl = arg_text(args, 2, r);
  if (!repl) return error_of(repl);
  std::uint64_t instance = 0;  // 0: every occurrence
  if (args.size() >= 4) {
    auto k = arg_num(args, 3, r);
    if (!k) return error_of(k);
    // Tested on the number itself, because an instance of 0 means every occurrence in the loop
    // below.
    if (*k < 1) return fail(kErrValue);
    instance = count_of(*k);
  }
  // An empty search text would match at `pos` without moving it forward, and the loop would not
  // advance.
  if (old->empty()) return Value::text(*text);
  std::string out;
  std::size_t pos = 0;
  std::uint64_t seen = 0;
  for (;;) {
    // The search runs over the original text, so replacements are not searched again and matches
    // do not overlap: "aaa" with "aa" replaced by "b" matches at 0, goes on from 2, and ends as
    // "ba".
    std::size_t at = text->find(*old, pos);
    if (at == std::string::npos) break;
    ++seen;
    out.append(*text, pos, at - pos);
    out += (instance == 0 || seen == instance) ? *repl : *old;
    pos = at + old->size();
    if (out.size() > kMaxTextBytes) return fail(kErrValue);
    if (instance != 0 && seen == instance) break;
  }
  out.append(*text, pos);
  return Value::text(std::move(out));
}

Value fn_replace(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto text = arg_text(args, 0, r);
  if (!text) return error_of(text);
  auto s = arg_num(args, 1, r);
  if (!s) return error_of(s);
  auto n = arg_num(args, 2, r);
  if (!n) return error_of(n);
  auto repl = arg_text(args, 3, r);
  if (!repl) return error_of(repl);
  std::uint64_t start = count_of(*s);
  // Start and count work as in fn_mid. For "abcdef", 2, 3, "X", b is 1 and e is 4, giving "aXef";
  // a count of 0 makes b and e equal and inserts the text.
  std::size_t b = skip_chars(*text, start == 0 ? 0 : start - 1);
  std::size_t e = skip_chars(*text, count_of(*n), b);
  return Value::text(text->substr(0, b) + *repl + text->substr(e));
}

Value fn_rept(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto text = arg_text(args, 0, r);
  if (!text) return error_of(text);
  auto c = arg_num(args, 1, r);
  if (!c) return error_of(c);
  std::uint64_t n = count_of(*c);
  // Must precede the limit test, which divides by the text's size.
  if (text->empty() || n == 0) return Value::text("");
  // Divides instead of multiplying, since size * n could overflow and slip under the limit. Past
  // this line the product is at most kMaxTextBytes.
  if (n > kMaxTextBytes / text->size()) return fail(kErrValue);
  std::string out;
  out.reserve(text->size() * n);
  for (std::uint64_t i = 0; i < n; ++i) out += *text;
  return Value::text(std::move(out));
}

Value fn_trim(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto text = arg_text(args, 0, r);
  if (!text) return error_of(text);
  std::string out;
  for (std::string_view piece : split_ws(*text)) {
    // The space goes in front of a piece once something has been written, so the result has none
    // at its ends.
    if (!out.empty()) out.push_back(' ');
    out += piece;
  }
  return Value::text(std::move(out));
}

Value fn_clean(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto text = arg_text(args, 0, r);
  if (!text) return error_of(text);
  std::string out;
  // Drops the control bytes below 0x20, tabs and line breaks included. The cast matters where char
  // is signed: bytes of multi-byte UTF-8 characters would be negative and be dropped too.
  for (char c : *text)
    if (static_cast<unsigned char>(c) >= 0x20) out.push_back(c);
  return Value::text(std::move(out));
}

// The name must arrive in upper case; any name but "UPPER" gives lower case.
Value fn_case(std::string_view name, std::span<const Expr> args, const Resolver& r) {
  auto text = arg_text(args, 0, r);
  if (!text) return error_of(text);
  return Value::text(map_case(*text, name == "UPPER"));
}

// Upper-cases a letter that follows a non-letter or starts the text, and lower-cases the others.
// Digits and apostrophes end a word, so "it's 2nd" becomes "It'S 2Nd".
Value fn_proper(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto text = arg_text(args, 0, r);
  if (!text) return error_of(text);
  std::string_view s = *text;
  std::string out;
  bool in_word = false;
  for (std::size_t i = 0; i < s.size();) {
    auto d = utf8::decode(s, i);
    std::string_view ch = s.substr(i, d.len);
    i += d.len;
    bool ascii_letter = (d.cp >= 'A' && d.cp <= 'Z') || (d.cp >= 'a' && d.cp <= 'z');
    // ASCII is settled by the ranges above. U+00AA is the first alphabetic character beyond them,
    // so lower code points need no property lookup.
    bool letter = ascii_letter || (d.cp >= 0xAA && d.cp != utf8::kReplacement &&
                                   u_hasBinaryProperty(static_cast<UChar32>(d.cp), UCHAR_ALPHABETIC));
    if (!letter) {
      out += ch;
      in_word = false;
      continue;
    }
    out += map_case(ch, !in_word);
    in_word = true;
  }
  return Value::text(std::move(out));
}

Value fn_exact(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto a = arg_text(args, 0, r);
  if (!a) return error_of(a);
  auto b = arg_text(args, 1, r);
  if (!b) return error_of(b);
  // Compares bytes: case counts, and an accented letter stored as one character differs from the
  // same letter stored with a combining accent.
  return Value::boolean(*a == *b);
}

Value fn_char(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  auto cp = zaza::base::to_int_sat<std::uint32_t>(*x);
  // Surrogates and numbers above 0x10FFFF are not characters that UTF-8 can encode.
  if (cp >= 0x110000 || (cp >= 0xD800 && cp <= 0xDFFF)) return fail(kErrValue);
  return Value::text(utf8::encode(static_cast<char32_t>(cp)));
}

Value fn_code(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto t = arg_text(args, 0, r);
  if (!t) return error_of(t);
  // Must come before the decode, which needs a character at offset 0.
  if (t->empty()) return fail(kErrValue);
  return Value::num(static_cast<double>(utf8::decode(*t, 0).cp));
}

Value fn_value(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto t = arg_text(args, 0, r);
  if (!t) return error_of(t);
  // Goes through a text value to use its own conversion to a number. Whatever the reason for a
  // failure, the result is kErrValue.
  auto n = Value::text(*t).as_num();
  if (!n) return fail(kErrValue);
  return Value::num(*n);
}

Value fn_text(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  auto f = arg_text(args, 1, r);
  if (!f) return error_of(f);
  auto s = text_number_format(*x, *f);
  if (!s) return error_of(s);
  return Value::text(std::move(*s));
}

// Two decimals unless told otherwise, grouped digits, and parentheses instead of a minus sign:
// -1234.5 gives "($1,234.50)". Negative decimals round to the left of the point, so 1234 at -2
// gives "$1,200".
Value fn_dollar(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  std::int64_t decimals = 2;
  if (args.size() >= 2) {
    auto d = arg_num(args, 1, r);
    if (!d) return error_of(d);
    decimals = zaza::base::to_int_sat<std::int32_t>(*d);
  }
  if (decimals > kMaxDecimals) return fail(kErrValue);
  if (!std::isfinite(*x)) return fail("#NUM!");
  // The sign is put back after rounding so that the test at the end sees the rounded value: -0.001
  // becomes -0.0, which is not below zero, and prints "$0.00" without parentheses.
  double v = std::copysign(round_places(std::fabs(*x), decimals), *x);
  std::string digits;
  // There are no decimals to write here, and a negative count could not serve as a format
  // precision.
  if (decimals <= 0) {
    digits = fmt::format("{}", zaza::base::to_int_sat<std::int64_t>(std::fabs(v)));
  } else {
    digits = fmt::format("{:.{}f}", std::fabs(v), static_cast<int>(decimals));
  }
  std::size_t dot = digits.find('.');
  std::string body = "$" + group(std::string_view(digits).substr(0, dot));
  if (dot != std::string::npos) body += digits.substr(dot);
  return Value::text(v < 0 ? "(" + body + ")" : body);
}

Value fn_roman(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto x = arg_num(args, 0, r);
  if (!x) return error_of(x);
  // Written as a negated range so that NaN is refused as well. The range applies before
  // truncation: 3999.5 is an error, while 3.7 is written as 3.
  if (!(*x >= 1 && *x <= 3999)) return fail(kErrValue);
  auto n = static_cast<int>(std::trunc(*x));
  // One constant text; each numeral is a slice of one or two letters of it.
  constexpr std::string_view kLetters = "MCMDCDCXCLXLXIXVIVI";
  // `at` and `len` pick the slice of kLetters: {900, 1, 2} is the two letters from offset 1, "CM".
  struct Numeral {
    int value;
    std::size_t at, len;
  };
  static constexpr Numeral kTable[] = {{1000, 0, 1}, {900, 1, 2}, {500, 3, 1}, {400, 4, 2},
                                      {100, 6, 1},  {90, 7, 2},  {50, 9, 1},  {40, 10, 2},
                                      {10, 12, 1},  {9, 13, 2},  {5, 15, 1},  {4, 16, 2},
                                      {1, 18, 1}};
  std::string out;
  // Takes the largest numeral that still fits, which needs the table in descending order with the
  // subtractive pairs in place: 1994 gives M, CM, XC, IV.
  for (const Numeral& e : kTable)
    while (n >= e.value) out += kLetters.substr(e.at, e.len), n -= e.value;
  return Value::text(std::move(out));
}

Value fn_arabic(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto t = arg_text(args, 0, r);
  if (!t) return error_of(t);
  std::string_view s = trim_ws(*t);
  // The value of one numeral letter in either case; 0 marks a character that is not one.
  auto worth = [](char c) -> int {
    switch (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) {
      case 'M': return 1000;
      case 'D': return 500;
      case 'C': return 100;
      case 'L': return 50;
      case 'X': return 10;
      case 'V': return 5;
      case 'I': return 1;
      default: return 0;
    }
  };
  // An empty text adds nothing and gives 0.
  double sum = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    int w = worth(s[i]);
    if (w == 0) return fail(kErrValue);
    int next = i + 1 < s.size() ? worth(s[i + 1]) : 0;
    // A letter before a larger one is subtracted: "XIV" is 10 - 1 + 5 = 14. The order of the
    // letters is not checked, so "IC" gives 99.
    sum += next > w ? -w : w;
  }
  return Value::num(sum);
}

Value fn_address(std::string_view, std::span<const Expr> args, const Resolver& r) {
  auto rn = arg_num(args, 0, r);
  if (!rn) return error_of(rn);
  auto cn = arg_num(args, 1, r);
  if (!cn) return error_of(cn);
  std::int64_t row = whole(*rn), col = whole(*cn);
  // Rows and columns count from 1, while col_letters counts from 0; the test also keeps col - 1
  // from going negative before the unsigned cast below.
  if (row < 1 || col < 1) return fail(kErrValue);
  std::int64_t abs_num = 1;
  if (args.size() >= 3) {
    // An argument that does not read as a number leaves the default of 1 and reports no error.
    if (auto a = eval_expr(args[2], r).as_num()) abs_num = whole(*a);
  }
  std::string letters = col_letters(static_cast<std::uint64_t>(col - 1));
  std::string digits = fmt::format("{}", row);
  std::string addr;
  // For row 2, column 3: 2 gives "C$2", 3 gives "$C2", 4 gives "C2", and other numbers give
  // "$C$2".
  switch (abs_num) {
    case 2: addr = letters + "$" + digits; break;
    case 3: addr = "$" + letters + digits; break;
    case 4: addr = letters + digits; break;
    default: addr = "$" + letters + "$" + digits; break;
  }
  if (args.size() >= 5) {
    auto sheet = arg_text(args, 4, r);
    if (!sheet) return error_of(sheet);
    if (!sheet->empty()) addr = *sheet + "!" + addr;
  }
  return Value::text(std::move(addr));
}

}  // namespace dadedi_zod::calc
