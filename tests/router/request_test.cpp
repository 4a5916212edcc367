// Request helpers: query parameters, numbers, percent-decoding, query strings as JSON, lenient
// base64, multipart uploads, and their behaviour on broken input.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "httpd/request.hpp"

namespace router_request_test {

namespace h = zaza_vezuzo::httpd;
using nlohmann::json;

namespace {

// The span borrows the string's memory, so the string has to outlive the call that reads it.
// Length comes from size(), so NUL bytes inside a body are passed on rather than ending it.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
std::string str(const h::Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(QueryParam, FirstMatchRawValue) {
  // An empty string means the name is there without a value, nullopt that the name is missing;
  // "ab=1" searched for "a" must give the second, as a name has to match whole.
  struct Case { const char* query; const char* name; std::optional<std::string> want; };
  std::vector<Case> cases = {
      {"a=1&a=2", "a", "1"},
      {"flag&x=1", "flag", ""},
      {"x=a%20b+c", "x", "a%20b+c"},
      {"x=1=2", "x", "1=2"},
      {"&&x=3", "x", "3"},
      {"ab=1", "a", std::nullopt},
      {"", "a", std::nullopt},
      {"=5", "", "5"},
  };
  for (const auto& c : cases) EXPECT_EQ(h::query_param(c.query, c.name), c.want) << c.query;
}

TEST(QueryParam, Qnum) {
  struct Case { const char* value; std::optional<std::int64_t> want; };
  // The whole value has to be a decimal number: a leading zero does not mean octal, and spaces,
  // fractions and exponents give nullopt. Both ends of the 64-bit range are accepted, and one past
  // the top is refused, not wrapped.
  std::vector<Case> cases = {
      {"007", 7}, {"-3", -3}, {"+5", 5}, {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN}, {"", std::nullopt}, {"+", std::nullopt},
      {"-", std::nullopt}, {"1.5", std::nullopt}, {" 4", std::nullopt}, {"4 ", std::nullopt},
      {"1e3", std::nullopt}, {"0x10", std::nullopt}, {"9223372036854775808", std::nullopt},
  };
  for (const auto& c : cases) {
    // An empty row becomes "n=", a parameter that is present but empty; it gives the same nullopt
    // as the missing name checked after the loop.
    EXPECT_EQ(h::qnum(std::string("n=") + c.value, "n"), c.want) << c.value;
  }
  EXPECT_EQ(h::qnum("m=1", "n"), std::nullopt);
}

TEST(PercentDecode, Cases) {
  struct Case { std::string in, want; };
  // A "%" without two hex digits after it stays as it is: in "%%41" the first one is followed by
  // "%4", so it is kept, and "%41" then becomes "A". The "%00" row builds its string by count
  // because a "\0" literal would make an empty one.
  std::vector<Case> cases = {
      {"a+b%41", "a bA"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"%", "%"},
      {"%%41", "%A"},
      {"%FF", "%FF"},            // one byte 0xFF is not UTF-8: input back, undecoded
      {"a+%FF", "a+%FF"},         // "+" kept too when nothing is decoded
      {"%C3%A0+x", "\xC3\xA0 x"},
      {"%e1%BA%A1", "\xE1\xBA\xA1"},
      {"%00", std::string(1, '\0')},
  };
  for (const auto& c : cases) EXPECT_EQ(h::percent_decode(c.in), c.want) << c.in;
}

TEST(QueryToJson, TypesValues) {
  json v = h::query_to_json("n=007&f=1.50&s=1e999&b=true&e=&x");
  ASSERT_TRUE(v.is_object());
  // The type is checked apart from the value because nlohmann::json compares 7 and 7.0 as equal.
  EXPECT_TRUE(v["n"].is_number_integer());
  EXPECT_EQ(v["n"].get<std::int64_t>(), 7);
  EXPECT_TRUE(v["f"].is_number_float());
  EXPECT_EQ(v["f"].get<double>(), 1.5);
  // 1e999 is too large for a double, so the text is kept instead of an infinity.
  EXPECT_EQ(v["s"], "1e999");
  EXPECT_EQ(v["b"], "true");
  EXPECT_EQ(v["e"], "");
  EXPECT_FALSE(v.contains("x"));
  // Six parts give five keys, since "x" has no "=" and is dropped, though query_param would report
  // it as empty. Looking up a missing key with [] would have added it, so the count also shows
  // that the lookups above found theirs.
  EXPECT_EQ(v.size(), 5u);

  // The last duplicate wins here, whereas query_param returns the first.
  EXPECT_EQ(h::query_to_json("a=1&a=2")["a"], 2);
  // The value is percent-decoded to {"k":1} and only then parsed; when parsing fails, as in the
  // next check, the decoded text is the result.
  EXPECT_EQ(h::query_to_json("j=%7B%22k%22%3A1%7D")["j"], json::parse(R"({"k":1})"));
  EXPECT_EQ(h::query_to_json("j=%7Bbad")["j"], "{bad");
  EXPECT_EQ(h::query_to_json("=5")[""], 5);
  EXPECT_EQ(h::query_to_json("ops=%5B%5D")["ops"], json::array());
  EXPECT_EQ(h::query_to_json("t=hello+world")["t"], "hello world");
  EXPECT_EQ(h::query_to_json("t=-0.5e1")["t"], -5.0);
  EXPECT_EQ(h::query_to_json("t=nan")["t"], "nan");
  EXPECT_EQ(h::query_to_json("t=inf")["t"], "inf");
  EXPECT_EQ(h::query_to_json("t=null")["t"], "null");
  EXPECT_EQ(h::query_to_json("k%20=1").begin().key(), "k%20");  // keys are not decoded
  EXPECT_TRUE(h::query_to_json("").empty());
}

TEST(QueryToJson, DeepNestingStaysText) {
  std::string deep(100000, '[');
  json v = h::query_to_json("j=" + deep);
  EXPECT_EQ(v["j"], deep);
  // These brackets are balanced, so the syntax is valid and the null comes from the depth alone;
  // the shallow "[[1]]" below still parses.
  EXPECT_TRUE(h::parse_json(deep + std::string(100000, ']')).is_null());
  EXPECT_EQ(h::parse_json("[[1]]"), json::parse("[[1]]"));
  EXPECT_TRUE(h::parse_json("{\"a\":").is_null());
}

TEST(Base64, Lenient) {
  struct Case { std::string in; std::optional<std::string> want; };
  // Whitespace and "=" are skipped wherever they stand. "QQ" carries 12 bits, of which the first 8
  // make "A" and the other 4 are dropped; "Q" carries only 6, so it gives an empty result, not a
  // failure. A character outside the alphabet fails the whole input.
  std::vector<Case> cases = {
      {"QQ==", "A"},
      {"QUJD", "ABC"},
      {"Q U\r\nJ\tD", "ABC"},
      {"QQ", "A"},
      {"Q", ""},
      {"", ""},
      {"=Q=Q=", "A"},
      {"QUJ-", std::nullopt},
      {"QUJD\x80", std::nullopt},
      {"AP8A/w==", std::string("\x00\xff\x00\xff", 4)},
  };
  for (const auto& c : cases) {
    auto got = h::base64_decode(c.in);
    if (!c.want) {
      EXPECT_FALSE(got) << c.in;
    } else {
      // ASSERT leaves the test here, so an empty optional is never dereferenced below.
      ASSERT_TRUE(got) << c.in;
      EXPECT_EQ(str(*got), *c.want) << c.in;
    }
  }
}

TEST(TextLossy, ReplacesMaximalSubparts) {
  struct Case { std::string in, want; };
  const std::string r = "\xEF\xBF\xBD";
  // 0xED may only be followed by 0x80 to 0x9F, so in the surrogate row each of the three bytes is
  // replaced by itself. "a\xFF" and "b" are separate literals because the hex escape would
  // otherwise take in the "b".
  std::vector<Case> cases = {
      {"abc", "abc"},
      {"\xC3\xA0", "\xC3\xA0"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xE2\x82", r},                 // a cut three-byte sequence is one replacement
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},     // surrogates are not UTF-8
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xC0\xAF", r + r},
  };
  for (const auto& c : cases) EXPECT_EQ(h::text_lossy(c.in), c.want);
}

// A multipart body built the way browsers build them.
std::string part(const std::string& boundary, const std::string& disposition,
                 const std::string& content, const std::string& type = "") {
  std::string s = "--" + boundary + "\r\nContent-Disposition: form-data; " + disposition + "\r\n";
  if (!type.empty()) s += "Content-Type: " + type + "\r\n";
  // The last CR LF belongs to the delimiter that follows, not to the content. The caller adds the
  // closing delimiter.
  return s + "\r\n" + content + "\r\n";
}

TEST(Multipart, FileAndFields) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary.push_back(static_cast<char>(i));
  binary += "\r\n--B"; // looks like a delimiter start but is not the whole delimiter
  // Content that itself ends in CR LF must keep it: only the one CR LF that part() appends is
  // taken off.
  binary += "\r\n\r\n";
  const std::string b = "----zazaB0undary";
  std::string body = "preamble\r\n" +
                     part(b, "name=\"password\"", "123456") +
                     part(b, "name=\"file\"; filename=\"t\xE1\xBB\x87p.bin\"", binary,
                          "application/octet-stream") +
                     part(b, "name=\"password\"", "later wins") +
                     part(b, "name=\"second\"; filename=\"b.bin\"", "ignored") +
                     part(b, "name=\"bad\"", "a\xFFz") +
                     "--" + b + "--\r\n";
  auto form = h::multipart_form("multipart/form-data; boundary=" + b, bytes_of(body));
  ASSERT_TRUE(form);
  EXPECT_EQ(form->file_name, "t\xE1\xBB\x87p.bin");
  EXPECT_EQ(str(form->file), binary);
  EXPECT_EQ(form->fields.at("password"), "later wins");
  // Field text has its invalid bytes replaced, 0xFF becoming U+FFFD, while the file's bytes come
  // back unchanged.
  EXPECT_EQ(form->fields.at("bad"), "a\xEF\xBF\xBDz");
  // A part with a file name never lands among the fields, not even the second file, which is
  // passed over.
  EXPECT_FALSE(form->fields.count("second"));
  EXPECT_FALSE(form->fields.count("file"));

  auto quoted = h::multipart_form("multipart/form-data; boundary=\"" + b + "\" ", bytes_of(body));
  ASSERT_TRUE(quoted);
  EXPECT_EQ(str(quoted->file), binary);

  auto file = h::multipart_file("multipart/form-data; boundary=" + b, bytes_of(body));
  ASSERT_TRUE(file);
  EXPECT_EQ(file->file_name, form->file_name);
}

TEST(Multipart, AbsentAndEdgeCases) {
  const std::string ct = "multipart/form-data; boundary=X";
  // Only fields: absent.
  std::string fields_only = part("X", "name=\"a\"", "1") + "--X--\r\n";
  EXPECT_FALSE(h::multipart_form(ct, bytes_of(fields_only)));
  // No boundary parameter, or a body shorter than the delimiter.
  std::string one_file = part("X", "name=\"f\"; filename=\"a\"", "data") + "--X--\r\n";
  EXPECT_FALSE(h::multipart_form("multipart/form-data", bytes_of(one_file)));
  EXPECT_FALSE(h::multipart_form("", bytes_of(one_file)));
  EXPECT_FALSE(h::multipart_form(ct, bytes_of(std::string("--"))));
  // Empty content: blank line, CR LF, delimiter.
  std::string empty = "--X\r\nContent-Disposition: form-data; name=\"f\"; filename=\"e\"\r\n\r\n\r\n--X--";
  auto e = h::multipart_form(ct, bytes_of(empty));
  // An empty file still counts as found; only the missing optional means that there was none.
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->file.empty());
  // Cut off after the blank line: the content runs to the end of the body.
  std::string cut = "--X\r\nContent-Disposition: form-data; name=\"f\"; filename=\"c\"\r\n\r\nabc";
  auto c = h::multipart_form(ct, bytes_of(cut));
  ASSERT_TRUE(c);
  EXPECT_EQ(str(c->file), "abc");
  // Cut off before the blank line: not read.
  std::string cut_header = "--X\r\nContent-Disposition: form-data; name=\"f\"; filename=\"c\"\r\n";
  EXPECT_FALSE(h::multipart_form(ct, bytes_of(cut_header)));
  // A file name without its closing quote runs to the end of the header block.
  std::string open_quote = "--X\r\nContent-Disposition: form-data; filename=\"abc\r\n\r\nz\r\n--X--";
  auto o = h::multipart_form(ct, bytes_of(open_quote));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->file_name, "abc");
  EXPECT_EQ(str(o->file), "z");
}

TEST(Multipart, HostileBodiesStayFast) {
  // Near-miss delimiters everywhere and a long boundary: must finish quickly and not crash.
  std::string boundary(4000, '-');
  std::string body;
  // The delimiter has 4002 dashes and each piece 4001 before its "x", so no piece matches.
  // Comparing afresh at every position would take about 8 million steps per piece, some 16 billion
  // for all 2000.
  for (int i = 0; i < 2000; ++i) body += "--" + std::string(3999, '-') + "x";
  auto r = h::multipart_form("multipart/form-data; boundary=" + boundary, bytes_of(body));
  EXPECT_FALSE(r);
  std::string many;
  // Each of these 50000 parts is complete but has no headers, so none names a file. Searching to
  // the end of the body again for each would make the work quadratic.
  for (int i = 0; i < 50000; ++i) many += "--X\r\n\r\n";
  EXPECT_FALSE(h::multipart_form("multipart/form-data; boundary=X", bytes_of(many)));
}

// Bodies stitched from delimiter-like pieces and random bytes: never a crash, and a file found is
// always a slice of the body.
TEST(Multipart, RandomBodiesNeverCrash) {
  // The fixed seed makes a failing round repeatable, and plain remainders give the same picks with
  // every standard library.
  std::mt19937 rng(12345);
  const std::vector<std::string> pieces = {
      "--X", "--X--", "\r\n", "\r\n\r\n", "Content-Disposition: form-data; ", "name=\"",
      "filename=\"", "\"", "a", "\xff\xfe", "X", "-", "\r", "\n", std::string(1, '\0')};
  for (int round = 0; round < 20000; ++round) {
    std::string body;
    int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) body += pieces[rng() % pieces.size()];
    auto form = h::multipart_form("multipart/form-data; boundary=X", bytes_of(body));
    if (form) {
      // Finding the file in one piece shows that no bytes were joined across a gap or made up; an
      // empty file passes trivially.
      EXPECT_NE(body.find(str(form->file)), std::string::npos);
      EXPECT_LE(form->file.size(), body.size());
    }
    // The results are dropped: these calls only have to return on any bytes without crashing or
    // throwing.
    h::percent_decode(body);
    h::base64_decode(body);
    h::query_to_json(body);
    h::text_lossy(body);
  }
}

}  // namespace

// One mapping from what failed to the status of the reply.
TEST(StatusFor, EachKind) {
  using zaza::base::ErrorKind;
  const std::pair<ErrorKind, int> cases[] = {{ErrorKind::malformed, 422}, {ErrorKind::unsupported, 415},
                                            {ErrorKind::limit, 413},     {ErrorKind::not_found, 404},
                                            {ErrorKind::internal, 500}};
  // The kind is printed as its number to tell which row failed.
  for (auto [kind, status] : cases) EXPECT_EQ(h::status_for(kind), status) << static_cast<int>(kind);
}

}  // namespace router_request_test
