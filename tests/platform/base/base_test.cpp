// Tests of the platform base: numbers, UTF-8 offsets, base64, hashes, JSON strings, switches.
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "zaza/base/ascii.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/json_put.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/result.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"

using namespace zaza::base;

TEST(Num, ParseF64Grammar) {
  struct Case {
    const char* text;
    bool special;
    std::optional<double> want;
  };
  const Case cases[] = {
      {"1", false, 1.0},         {"+2.5", false, 2.5},     {"-0.25", false, -0.25},
      {".5", false, 0.5},        {"5.", false, 5.0},       {"1e3", false, 1000.0},
      {"1E-2", false, 0.01},     {"1e400", false, INFINITY}, {"-1e400", false, -INFINITY},
      {"1e-400", false, 0.0},    {"", false, std::nullopt}, {"+", false, std::nullopt},
      {" 1", false, std::nullopt}, {"1 ", false, std::nullopt}, {"0x10", false, std::nullopt},
      {"1,5", false, std::nullopt}, {"++1", false, std::nullopt}, {"+-1", false, std::nullopt},
      {"e5", false, std::nullopt}, {"1e", false, std::nullopt}, {".", false, std::nullopt},
      {"inf", false, std::nullopt}, {"INF", true, INFINITY}, {"-Infinity", true, -INFINITY},
      {"infin", true, std::nullopt}, {"nan(1)", true, std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = parse_f64(c.text, NumSyntax{.allow_plus = true, .allow_special = c.special});
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.text;
    if (got) {
      EXPECT_EQ(*got, *c.want) << c.text;
    }
  }
  EXPECT_TRUE(std::isnan(*parse_f64("NaN", {.allow_special = true})));
  EXPECT_FALSE(parse_f64("+1", {.allow_plus = false}));
  EXPECT_EQ(*parse_f32("4.1666665"), 4.1666665f);
}

TEST(Num, ParseIntegers) {
  EXPECT_EQ(parse_i64("+42"), 42);
  EXPECT_EQ(parse_i64("-9223372036854775808"), INT64_MIN);
  EXPECT_FALSE(parse_i64("9223372036854775808"));
  EXPECT_FALSE(parse_i64("1.0"));
  EXPECT_FALSE(parse_i64("+-1"));
  EXPECT_FALSE(parse_i64("+1", false));
  EXPECT_FALSE(parse_u64("-1"));
  EXPECT_EQ(parse_u64("18446744073709551615"), UINT64_MAX);
}

TEST(Num, PrintingAndRounding) {
  EXPECT_EQ(fmt_shortest(0.1), "0.1");
  EXPECT_EQ(fmt_shortest(1e21), "1e+21");
  EXPECT_EQ(fmt_shortest(0.20833333f), "0.20833333");
  EXPECT_EQ(fmt_shortest(-INFINITY), "-inf");
  struct Fixed {
    double v;
    int d;
    const char* want;
  };
  const Fixed fixed[] = {{2.675, 2, "2.68"}, {1234.567, 2, "1234.57"}, {0.5, 0, "1"},
                         {-0.5, 0, "-1"},    {0.4, 0, "0"},             {-0.001, 1, "0.0"},
                         {9.999, 2, "10.00"}, {1e20, 1, "100000000000000000000.0"},
                         {0.00123, 4, "0.0012"}, {12.5, 3, "12.500"}};
  for (const Fixed& f : fixed) EXPECT_EQ(fmt_fixed(f.v, f.d), f.want) << f.v;
  EXPECT_EQ(round_half_away(-2.5), -3.0);
  EXPECT_EQ(round_half_away(2.5f), 3.0f);
  EXPECT_EQ(round_to_int<int>(NAN, -7), -7);
  EXPECT_EQ(to_int_sat<int>(1e300), INT32_MAX);
  EXPECT_EQ(to_int_sat<std::uint8_t>(-5.0), 0);
  EXPECT_EQ(clamp_lo_hi(5, 10, 1), 10);  // reversed bounds do not trap
  EXPECT_EQ(clamp_lo_hi(5, 1, 10), 5);
}

// fmt_shortest lays out the digits itself (the WebAssembly libc++ has no floating-point
// to_chars), so check that layout against the native to_chars over many values.
TEST(Num, ShortestMatchesToChars) {
  std::mt19937_64 rng(12345);
  auto check = [](auto v) {
    std::array<char, 64> buf;
    auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    ASSERT_EQ(ec, std::errc());
    EXPECT_EQ(fmt_shortest(v), std::string(buf.data(), end));
  };
  for (double v : {1.0, 100.0, 1e15, 1e16, 1e17, 123456.0, 0.001, 1e-5, 1e-7, 5e-324, 1.7976931348623157e308}) {
    check(v);
    check(-v);
  }
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) check(d);
    double scaled = static_cast<double>(rng() % 1000000) / std::pow(10.0, static_cast<double>(rng() % 12));
    check(scaled);
    std::uint32_t fbits = static_cast<std::uint32_t>(rng());
    float f;
    std::memcpy(&f, &fbits, sizeof f);
    if (std::isfinite(f)) check(f);
  }
}

namespace {

// The shortest fixed text of v rounded half away from zero a digit at a time: what the fixed
// writers must give, whichever way they take.
std::string rounded_shortest(double v, int d) {
  std::array<char, 400> buf;
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed);
  std::string text(buf.data(), end);
  const std::size_t dot = text.find('.');
  std::string whole = text.substr(0, dot);
  std::string frac = dot == std::string::npos ? "" : text.substr(dot + 1);
  const bool up = frac.size() > static_cast<std::size_t>(d) && frac[static_cast<std::size_t>(d)] >= '5';
  frac.resize(static_cast<std::size_t>(d), '0');
  std::string digits = whole + frac;
  if (up) {
    std::size_t i = digits.size();
    while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
    if (i == 0) digits.insert(digits.begin(), '1'); else ++digits[i - 1];
  }
  const std::size_t int_len = digits.size() - static_cast<std::size_t>(d);
  std::string out = digits.substr(0, int_len);
  while (out.size() > 1 && out[0] == '0') out.erase(0, 1);
  if (d > 0) out += "." + digits.substr(int_len);
  if (std::signbit(v) && out.find_first_not_of("0.") != std::string::npos) out.insert(out.begin(), '-');
  return out;
}

}  // namespace

// fmt_fixed rounds the shortest decimal text half away from zero; most values take a shortcut
// through the binary value. Checked against rounding the shortest fixed text digit by digit, on
// random values and on values built to sit on or next to a tie.
TEST(Num, FixedRoundsTheShortestText) {
  std::mt19937_64 rng(777);
  for (int i = 0; i < 200000; ++i) {
    const int d = static_cast<int>(rng() % 7);
    const double scale = std::pow(10.0, static_cast<double>(rng() % 9) - 3);
    double v = static_cast<double>(rng() % 2000000) / 1000.0 * scale;
    if (i % 3 == 0) v = (static_cast<double>(rng() % 100000) + 0.5) / std::pow(10.0, d);  // a tie, as written
    if (i % 5 == 0) v = std::nextafter(v, rng() % 2 ? INFINITY : -INFINITY);
    if (rng() % 2) v = -v;
    ASSERT_EQ(fmt_fixed(v, d), rounded_shortest(v, d)) << v << " to " << d;
  }
}

// One decimal, the form of every coordinate, has a quick way through the binary value, which
// append_fixed takes and put_json_num1 is. Whatever it writes is the rounded shortest text; ties,
// near-ties, values too large and those not finite it leaves to the exact path.
TEST(Num, OneDecimalQuickWayLeavesTiesToTheExactPath) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    const char* want;  // fmt_fixed(v, 1)
    bool quick;        // put_json_num1 writes it
  } cases[] = {{0.0, "0.0", true},           {-0.0, "0.0", true},       {-0.04, "0.0", true},
               {-0.05, "-0.1", false},       {0.25, "0.3", false},      {-0.75, "-0.8", false},
               {0.35, "0.4", false},         {1.15, "1.2", false},      {12.35, "12.4", false},
               {99.95, "100.0", false},      {-99.95, "-100.0", false}, {9.96, "10.0", true},
               {12.349, "12.3", true},       {0.05f, "0.1", false},     {2.05f, "2.0", false},
               {1e11, "100000000000.0", true}, {1.1e11, "110000000000.0", false},
               {1e20, "100000000000000000000.0", false}, {0x1p58, "288230376151711740.0", false},
               {5e-324, "0.0", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(fmt_fixed(c.v, 1), c.want) << c.v;
    std::array<char, kJsonNum1Room> buf;
    char* end = put_json_num1(buf.data(), c.v);
    EXPECT_EQ(end != nullptr, c.quick) << c.v;
    if (end) {
      EXPECT_EQ(std::string(buf.data(), end), c.want) << c.v;
    }
  }
  for (double v : {kInf, -kInf, std::nan("")}) {
    std::array<char, kJsonNum1Room> buf;
    EXPECT_EQ(put_json_num1(buf.data(), v), nullptr) << v;
    EXPECT_EQ(json_num1_tenths(v), std::nullopt) << v;
    EXPECT_EQ(json_num1_tenths(1e20), std::nullopt) << "more tenths than a count holds";
    EXPECT_EQ(json_num(v, 1), "0.0") << v;
    EXPECT_EQ(json_num(static_cast<float>(v), 1), "0.0") << v;
  }

  // Sixty-fourths hold every binary tie; the seeded values are floats as layout has them, doubles,
  // and doubles written as ties with their neighbours.
  std::vector<double> values;
  for (int k = -3200; k <= 3200; ++k) values.push_back(k / 64.0);
  std::mt19937_64 rng(4242);
  for (int k = 0; k < 100000; ++k) {
    const double x = static_cast<double>(rng() % 2000000) / 997.0 - 1000.0;
    values.push_back(static_cast<float>(x));
    values.push_back(x * std::pow(10.0, static_cast<double>(rng() % 12)));
    const double tie = (static_cast<double>(rng() % 2000000) - 1000000.0 + 0.5) / 10.0;
    values.push_back(tie);
    values.push_back(std::nextafter(tie, kInf));
    values.push_back(std::nextafter(tie, -kInf));
  }
  std::size_t quick = 0;
  for (double v : values) {
    const std::string want = rounded_shortest(v, 1);
    ASSERT_EQ(fmt_fixed(v, 1), want) << v;
    ASSERT_EQ(json_num(v, 1), want) << v;
    std::array<char, kJsonNum1Room> buf;
    if (char* end = put_json_num1(buf.data(), v)) {
      ++quick;
      ASSERT_EQ(std::string(buf.data(), end), want) << fmt::format("{:a}", v);
    }
    // The tenths are the text without its point, ties included.
    std::string digits = want;
    std::erase(digits, '.');
    const std::optional<std::int64_t> tenths = json_num1_tenths(v);
    ASSERT_TRUE(tenths.has_value()) << v;
    ASSERT_EQ(*tenths, std::stoll(digits)) << v;
  }
  // A good part of the table goes the quick way (two in five values are ties or next to one).
  EXPECT_GT(quick, values.size() / 4);
}

TEST(Utf8, BoundariesAndUtf16) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z
  EXPECT_TRUE(utf8::valid(s));
  EXPECT_FALSE(utf8::valid("\xC0\xAF"));        // overlong
  EXPECT_FALSE(utf8::valid("\xED\xA0\x80"));    // surrogate
  EXPECT_FALSE(utf8::valid("\xF0\x9F\x98"));    // truncated
  EXPECT_TRUE(utf8::is_boundary(s, 1));
  EXPECT_FALSE(utf8::is_boundary(s, 2));
  EXPECT_EQ(utf8::next_boundary(s, 4), 7u);
  EXPECT_EQ(utf8::prev_boundary(s, 4), 3u);
  EXPECT_EQ(utf8::next_boundary(s, 99), s.size());
  EXPECT_EQ(utf8::utf16_length(s), 5u);
  EXPECT_EQ(utf8::utf16_offset(s, 7), 4u);
  EXPECT_EQ(utf8::byte_offset(s, 4), 7u);
  EXPECT_EQ(utf8::byte_offset(s, 3), 3u);  // inside the pair: start of the emoji
  EXPECT_EQ(utf8::from_utf16(utf8::to_utf16(s)), s);
  EXPECT_EQ(utf8::from_utf16(u"\xD800x"), "\xEF\xBF\xBDx");
  EXPECT_EQ(utf8::decode("\xFF", 0).cp, utf8::kReplacement);
}

TEST(Utf8, TrimSpace) {
  struct Case { std::string in, out; };
  const std::vector<Case> cases = {
      {"", ""}, {" \t\n", ""}, {"  a b  ", "a b"},
      {"\xE3\x80\x80x\xC2\xA0", "x"},             // U+3000 and U+00A0 count
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},       // U+200B is not white space
      {" \x80x\x80 ", "\x80x\x80"},               // broken bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(utf8::trim_space(c.in), c.out) << c.in;
  EXPECT_TRUE(utf8::is_space(0x2029));
  EXPECT_FALSE(utf8::is_space(0x180E));
}

TEST(Base64, RoundTripAndStrictness) {
  const char* plain[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar"};
  const char* coded[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy"};
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(base64_encode(std::string_view(plain[i])), coded[i]);
    auto back = base64_decode(coded[i]);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::string(back->begin(), back->end()), plain[i]);
  }
  for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "=Zg="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

TEST(Hash, Fnv1a) {
  EXPECT_EQ(fnv1a32(""), 0x811C9DC5u);
  EXPECT_EQ(fnv1a32("a"), 0xE40C292Cu);
  EXPECT_EQ(fnv1a64(""), 0xCBF29CE484222325ull);
  EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8Cull);
  EXPECT_EQ(fnv1a64_units(u"a"), fnv1a64("a"));
}

// A page's raster is found again by this hash of its drawing: a one-bit change anywhere (the high
// bits of a word, the bytes past the last whole word) must give another hash.
TEST(Hash, WideHashTellsEveryOneBitChangeApart) {
  std::vector<std::uint8_t> bytes(23);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  const std::uint64_t base = hash64_wide(bytes);
  EXPECT_EQ(hash64_wide(bytes), base);
  EXPECT_NE(hash64_wide(bytes, 1), base);
  std::set<std::uint64_t> seen{base};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    for (int bit = 0; bit < 8; ++bit) {
      std::vector<std::uint8_t> changed = bytes;
      changed[i] ^= static_cast<std::uint8_t>(1u << bit);
      EXPECT_TRUE(seen.insert(hash64_wide(changed)).second) << "byte " << i << " bit " << bit;
    }
  }
  // Lengths count: a buffer and the same with a zero byte after it differ.
  bytes.push_back(0);
  EXPECT_NE(hash64_wide(bytes), base);
}

TEST(JsonStr, EscapesAndParsesBack) {
  EXPECT_EQ(json_str("a\"b\\c\nd\x01"), "\"a\\\"b\\\\c\\nd\\u0001\"");
  EXPECT_EQ(json_str("/é"), "\"/é\"");
  const std::string awkward[] = {std::string("\0\x1f\t\r", 4), "\"\\", "Tiếng Việt 😀", "\x7f"};
  for (const std::string& s : awkward) {
    EXPECT_EQ(nlohmann::json::parse(json_str(s)).get<std::string>(), s);
  }
}

namespace {

// A JSON string literal escaped a byte at a time, as the writers must write it.
std::string escaped_bytewise(std::string_view s) {
  std::string out = "\"";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20) out += fmt::format("\\u{:04x}", c);
    else out.push_back(ch);
  }
  return out + "\"";
}

}  // namespace

// The string writers look for the next byte to escape eight bytes at a time. Every byte value at
// every place of a word and across two, next to the bytes whose borrows or neighbours could
// confuse that search, is written as a byte-at-a-time escape writes it, by each form.
TEST(JsonStr, EveryByteAtEveryPlace) {
  std::vector<std::string> texts{"", "a", "Tiếng Việt 😀", std::string(40, '"'), std::string(41, '\\'),
                                 std::string(1000, 'w') + "\"", "\xEF\xBF\xBCimg:0\"\n", std::string(3, '\0')};
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls.push_back(static_cast<char>(c));
  texts.push_back(controls);
  for (int c = 0; c < 256; ++c) {
    for (std::size_t at = 0; at < 17; ++at) {
      std::string t(19, 'a');
      t[at] = static_cast<char>(c);
      texts.push_back(t);
    }
    for (const int next : {0x00, 0x1f, 0x20, 0x21, 0x22, 0x23, 0x5b, 0x5c, 0x5d, 0x7f, 0x80, 0xff}) {
      for (const std::size_t at : {0, 6, 7, 8, 15}) {
        std::string t(20, 'm');
        t[at] = static_cast<char>(c);
        t[at + 1] = static_cast<char>(next);
        texts.push_back(t);
      }
    }
  }
  for (const std::string& t : texts) {
    const std::string want = escaped_bytewise(t);
    ASSERT_EQ(json_str(t), want) << escaped_bytewise(t);
    std::string appended = "[";
    append_json_str(appended, t);
    ASSERT_EQ(appended, "[" + want);
    // Exactly the room promised, so that a write past it is a sanitizer's error.
    std::vector<char> buf(json_str_room(t.size()));
    char* end = put_json_str(buf.data(), t);
    ASSERT_EQ(std::string(buf.data(), end), want);
  }
  const std::string_view none;
  std::array<char, json_str_room(0)> two;
  EXPECT_EQ(std::string(two.data(), put_json_str(two.data(), none)), "\"\"");
}

TEST(JsonNum, EveryNumberParsesBack) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    int decimals;
    const char* want;
  } cases[] = {{100, 1, "100.0"}, {-2.675, 2, "-2.68"}, {0.1, -1, "0.1"}, {1e300, -1, "1e+300"},
               {kInf, 1, "0.0"},  {-kInf, -1, "0"},     {std::nan(""), 0, "0"}};
  for (const auto& c : cases) {
    const std::string text = zaza::base::json_num(c.v, c.decimals);
    EXPECT_EQ(text, c.want) << c.v;
    EXPECT_TRUE(nlohmann::json::parse(text, nullptr, false).is_number()) << text;
  }
  // A float overflowed from a file's "1e308" writes as 0, not "inf".
  EXPECT_EQ(zaza::base::json_num(static_cast<float>(1e308), 1), "0.0");
  EXPECT_EQ(zaza::base::json_num(0.1f), "0.1");
}

TEST(Trace, QuoteEscapesControlsOnly) {
  EXPECT_EQ(trace_quote("a\"b\\c\n\t\x01\x7f Việt"), "\"a\\\"b\\\\c\\n\\t\\u{1}\\u{7f} Việt\"");
}

TEST(Env, SwitchesReadAtUse) {
  unsetenv("ZAZA_TEST_SWITCH");
  EXPECT_FALSE(env_set("ZAZA_TEST_SWITCH"));
  EXPECT_EQ(env_f64("ZAZA_TEST_SWITCH", 1.5), 1.5);
  setenv("ZAZA_TEST_SWITCH", "", 1);
  EXPECT_TRUE(env_set("ZAZA_TEST_SWITCH"));  // present, even empty, means set
  EXPECT_EQ(env_f64("ZAZA_TEST_SWITCH", 1.5), 1.5);
  setenv("ZAZA_TEST_SWITCH", "2.25", 1);
  EXPECT_EQ(env_f64("ZAZA_TEST_SWITCH", 1.5), 2.25);
  EXPECT_EQ(env_i64("ZAZA_TEST_SWITCH", 7), 7);  // not an integer: default
  setenv("ZAZA_TEST_SWITCH", "off", 1);
  EXPECT_FALSE(env_flag("ZAZA_TEST_SWITCH", true));
  unsetenv("ZAZA_TEST_SWITCH");
}

TEST(ResultType, ValueOrError) {
  auto half = [](int v) -> Result<int> {
    if (v % 2) return errf("odd value {}", v);
    return v / 2;
  };
  EXPECT_EQ(*half(4), 2);
  EXPECT_FALSE(half(3));
  EXPECT_EQ(half(3).error(), "odd value 3");
  EXPECT_EQ(half(3).value_or(-1), -1);
  Status s = err("nope");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(Status{}.ok(), true);
}

// The kind travels with the error through every way a failure is passed on.
TEST(ResultType, KindTravelsWithTheError) {
  auto open = [](int v) -> Result<int> {
    if (v > 10) return errf(ErrorKind::limit, "{} is over 10", v);
    if (v < 0) return err(ErrorKind::unsupported, "negative");
    if (v == 0) return err("zero");
    return v;
  };
  auto passed_on = [&](int v) -> Status {
    auto r = open(v);
    if (!r) return r.take_error();
    return {};
  };
  EXPECT_EQ(open(11).error_kind(), ErrorKind::limit);
  EXPECT_EQ(open(11).error(), "11 is over 10");
  EXPECT_EQ(open(-1).error_kind(), ErrorKind::unsupported);
  EXPECT_EQ(open(0).error_kind(), ErrorKind::malformed) << "input errors are the default";
  EXPECT_EQ(passed_on(11).error_kind(), ErrorKind::limit);
  EXPECT_EQ(passed_on(-1).error(), "negative");
  Status moved = passed_on(12);
  Result<std::string> again = moved.take_error();
  EXPECT_EQ(again.error_kind(), ErrorKind::limit);
  EXPECT_EQ(again.error(), "12 is over 10");
}

TEST(Ascii, ClassesCaseAndHex) {
  // Bytes above 0x7F (UTF-8 letters) are never touched by ASCII case.
  EXPECT_EQ(ascii_lower("Tiếng VIỆT Ab-Z"), "tiếng viỆt ab-z");
  EXPECT_EQ(ascii_upper("đường abc"), "đườNG ABC");
  EXPECT_TRUE(ascii_iequals("General", "gENERAL"));
  EXPECT_FALSE(ascii_iequals("General", "Genera"));
  EXPECT_FALSE(ascii_iequals("Ä", "ä"));
  EXPECT_TRUE(ascii_istarts_with("FILE:///tmp", "file:"));
  EXPECT_FALSE(ascii_istarts_with("fil", "file:"));
  EXPECT_EQ(ascii_trim(" \t\r\n\v\fx y\f "), "x y");
  EXPECT_EQ(ascii_trim("\xC2\xA0x"), "\xC2\xA0x") << "no-break space is not ASCII space";
  for (int c = -128; c < 128; ++c) {
    const char ch = static_cast<char>(c);
    const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    EXPECT_EQ(is_ascii_alpha(ch), letter) << c;
    EXPECT_EQ(is_ascii_alnum(ch), letter || (ch >= '0' && ch <= '9')) << c;
    const int want = ch >= '0' && ch <= '9' ? ch - '0'
                     : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                     : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
    EXPECT_EQ(hex_digit(ch), want) << c;
  }
  EXPECT_EQ(parse_hex("FFfe00"), 0xFFFE00u);
  EXPECT_EQ(parse_hex("ffffffffffffffff"), UINT64_MAX);
  for (const char* bad : {"", "0x10", "-1", "12 ", "g", "10000000000000000"}) EXPECT_FALSE(parse_hex(bad)) << bad;
}

TEST(Le, ReadsAndAppendsLowByteFirst) {
  const std::vector<std::uint8_t> b = {0x78, 0x56, 0x34, 0x12, 0xFF, 0x01, 0x02, 0x03, 0x80};
  EXPECT_EQ(le16(b, 0), 0x5678u);
  EXPECT_EQ(le16(b, 3), 0xFF12u);
  EXPECT_EQ(le32(b, 0), 0x12345678u);
  EXPECT_EQ(le32(b, 1), 0xFF123456u);
  EXPECT_EQ(le64(b, 1), 0x80030201FF123456ull);
  std::vector<std::uint8_t> out;
  put_le16(out, 0xBEEF);
  put_le32(out, 0x12345678);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{0xEF, 0xBE, 0x78, 0x56, 0x34, 0x12}));
}

TEST(Utf8, FirstChars) {
  EXPECT_EQ(utf8::first_chars("Đường phố", 5), "Đường");
  EXPECT_EQ(utf8::first_chars("ab", 5), "ab");
  EXPECT_EQ(utf8::first_chars("ab", 0), "");
  // A character is never split, even a malformed one.
  EXPECT_EQ(utf8::first_chars("a\xE1\xBA", 2), "a\xE1");
}
