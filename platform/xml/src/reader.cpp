// The XML pull reader: tokenising, start-tag checks, references and the open-element stack.
#include "zaza/xml/reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include <fmt/format.h>

#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza::xml {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// Name bytes: ASCII letters, '_', ':' and every byte of a multi-byte UTF-8 sequence may start a
// name; digits, '-' and '.' may follow. Non-ASCII bytes are not classified further.
constexpr std::uint8_t kStart = 1, kName = 2, kSpace = 4;
// Built at compile time, so each class test is one table lookup. A byte that may start a name
// carries kName as well, which lets skip_name() test a single bit.
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kStart | kName;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kStart | kName;
  for (int c = 0x80; c <= 0xFF; ++c) t[c] = kStart | kName;
  t['_'] = t[':'] = kStart | kName;
  for (int c = '0'; c <= '9'; ++c) t[c] = kName;
  t['-'] = t['.'] = kName;
  t[' '] = t['\t'] = t['\n'] = t['\r'] = kSpace;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

// char may be signed: without the cast, a byte from 0x80 up could give a negative index.
inline bool is_name_start(char c) { return kClass[static_cast<unsigned char>(c)] & kStart; }
inline bool is_name(char c) { return kClass[static_cast<unsigned char>(c)] & kName; }
inline bool is_space(char c) { return kClass[static_cast<unsigned char>(c)] & kSpace; }
using zaza::base::is_ascii_digit;
inline bool is_hex(char c) { return zaza::base::hex_digit(c) >= 0; }

std::size_t skip_name(std::string_view s, std::size_t i) {
  while (i < s.size() && is_name(s[i])) ++i;
  return i;
}
std::size_t skip_space(std::string_view s, std::size_t i) {
  while (i < s.size() && is_space(s[i])) ++i;
  return i;
}

std::size_t find_char(std::string_view s, char c, std::size_t from) {
  // Besides answering early, this keeps the length given to memchr from wrapping when from lies
  // past the end.
  if (from >= s.size()) return npos;
  const void* hit = std::memchr(s.data() + from, c, s.size() - from);
  return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - s.data()) : npos;
}

// First occurrence of a two- or three-byte marker at or after from.
std::size_t find_seq(std::string_view s, std::string_view marker, std::size_t from) {
  while (true) {
    std::size_t i = find_char(s, marker[0], from);
    // Too few bytes left for the whole marker ends the search, since a later hit would leave even
    // fewer.
    if (i == npos || s.size() - i < marker.size()) return npos;
    if (s.compare(i, marker.size(), marker) == 0) return i;
    // Going on by one byte catches a marker that overlaps a failed try: in "--->", "-->" fails at
    // 0 and matches at 1.
    from = i + 1;
  }
}

// The reference starting with '&' at a: the offset just past its ';' when it is well formed,
// npos when malformed, and s.size() + 1 when the text ends before it could be decided.
constexpr std::size_t kCut = npos - 1;
// Both failure values lie above any real offset, so callers test for npos and kCut before using
// the result. "&#x41;" scanned from 0 gives 6, "&#x;" gives npos as it has no digits, and "&am"
// gives kCut.
std::size_t scan_ref(std::string_view s, std::size_t a) {
  std::size_t i = a + 1;
  if (i >= s.size()) return kCut;
  if (s[i] == '#') {
    ++i;
    if (i >= s.size()) return kCut;
    bool hex = s[i] == 'x' || s[i] == 'X';
    if (hex) ++i;
    std::size_t digits = i;
    while (i < s.size() && (hex ? is_hex(s[i]) : is_ascii_digit(s[i]))) ++i;
    if (i >= s.size()) return kCut;
    if (i == digits || s[i] != ';') return npos;
    return i + 1;
  }
  if (!is_name_start(s[i])) return npos;
  i = skip_name(s, i);
  if (i >= s.size()) return kCut;
  return s[i] == ';' ? i + 1 : npos;
}

// Appends the decoded text; whitespace controls literal TAB/LF/CR turning into spaces.
bool decode_into(std::string_view raw, std::string& out, bool normalize) {
  std::size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '&') {
      std::size_t end = scan_ref(raw, i);
      if (end == npos || end == kCut) return false;
      // The length leaves out both '&' and ';': for "&amp;" at 0, end is 5 and the name is the 3
      // bytes from 1.
      auto ch = ref_char(raw.substr(i + 1, end - i - 2));
      if (!ch) return false;
      // The decoded character is never scanned again, so "&amp;lt;" comes out as "&lt;" and
      // "&#10;" stays a line feed even when normalising.
      base::utf8::append(out, *ch);
      i = end;
    } else if (normalize && (c == '\t' || c == '\n' || c == '\r')) {
      out.push_back(' ');
      i += (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
    } else {
      std::size_t j = i + 1;
      while (j < raw.size() && raw[j] != '&' &&
             !(normalize && (raw[j] == '\t' || raw[j] == '\n' || raw[j] == '\r')))
        ++j;
      out.append(raw.substr(i, j - i));
      i = j;
    }
  }
  return true;
}

}  // namespace

std::string_view prefix_of(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == npos ? std::string_view() : qname.substr(0, colon);
}

std::string_view local_of(std::string_view qname) {
  std::size_t colon = qname.find(':');
  return colon == npos ? qname : qname.substr(colon + 1);
}

std::optional<char32_t> ref_char(std::string_view name) {
  // A lone "#" is too short for this branch and matches none of the names below, so it gives
  // nothing.
  if (name.size() >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::size_t i = hex ? 2 : 1;
    if (i >= name.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (; i < name.size(); ++i) {
      char c = name[i];
      const int d = hex ? zaza::base::hex_digit(c) : is_ascii_digit(c) ? c - '0' : -1;
      if (d < 0) return std::nullopt;
      v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      if (v > 0x10FFFF) return std::nullopt;  // stops before the arithmetic could wrap
    }
    if (v == 0 || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return static_cast<char32_t>(v);
  }
  if (name == "lt") return U'<';
  if (name == "gt") return U'>';
  if (name == "amp") return U'&';
  if (name == "apos") return U'\'';
  if (name == "quot") return U'"';
  return std::nullopt;
}

std::optional<std::string_view> unescape(std::string_view raw, std::string& scratch) {
  if (raw.find('&') == npos) return raw;
  // raw must not be a view of scratch, which is emptied here before raw is read. The result lasts
  // only as long as scratch is left alone.
  scratch.clear();
  if (!decode_into(raw, scratch, false)) return std::nullopt;
  return std::string_view(scratch);
}

bool unescape_append(std::string_view raw, std::string& out) { return decode_into(raw, out, false); }

std::optional<std::string_view> Attr::value(std::string& scratch) const { return unescape(raw, scratch); }

std::optional<std::string_view> Attr::normalized(std::string& scratch) const {
  if (raw.find_first_of("&\t\n\r") == npos) return raw;
  scratch.clear();
  if (!decode_into(raw, scratch, true)) return std::nullopt;
  return std::string_view(scratch);
}

// Reads the next well-formed attribute; in a region that was not checked (lenient mode) a
// malformed attribute is stepped over so the ones after it can still be read.
void AttrIter::advance() {
  // The region of a Decl event is checked in neither mode, so the skipping below matters for
  // strict readers too.
  std::string_view s = rest_;
  std::size_t i = 0;
  while (true) {
    i = skip_space(s, i);
    if (i >= s.size()) break;
    if (!is_name_start(s[i])) {
      if (s[i] == '"' || s[i] == '\'') {  // a stray quoted value: skip it whole
        std::size_t close = find_char(s, s[i], i + 1);
        if (close == npos) break;
        i = close + 1;
      } else {
        ++i;
      }
      continue;
    }
    std::size_t name_begin = i;
    i = skip_name(s, i);
    std::string_view name = s.substr(name_begin, i - name_begin);
    i = skip_space(s, i);
    // The byte that stopped the scan is not consumed: in a b="1", a is dropped and b is then read
    // as a name of its own.
    if (i >= s.size() || s[i] != '=') continue;  // no value: skipped
    i = skip_space(s, i + 1);
    // The unquoted word is scanned again as if it were a name: for a=x b="2", x has no '=' after
    // it and is dropped, and b is still found.
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) continue;  // unquoted: skipped
    char q = s[i];
    std::size_t close = find_char(s, q, i + 1);
    if (close == npos) break;
    cur_ = Attr{name, s.substr(i + 1, close - i - 1), q};
    // operator== compares where rest_ begins, so it must move past the closing quote for each
    // attribute found.
    rest_ = s.substr(close + 1);
    done_ = false;
    return;
  }
  // This is the state of a default-made AttrIter, which Attrs::end() returns, so a range loop
  // stops here.
  rest_ = {};
  done_ = true;
}

std::optional<Attr> Attrs::find(std::string_view name) const {
  for (const Attr& a : *this) {
    if (a.name == name) return a;
  }
  return std::nullopt;
}

std::string Error::text() const { return fmt::format("{} at byte {}", message, offset); }

Reader::Reader(std::string_view text, Mode mode) : text_(text), mode_(mode) {
  if (text_.size() >= 3 && text_.compare(0, 3, "\xEF\xBB\xBF") == 0) pos_ = 3;
  // Taken after the byte order mark is skipped, so that read_pi() still accepts an XML declaration
  // straight after the mark as being at the start.
  start_ = pos_;
  next_lt_ = find_char(text_, '<', pos_);
  next_amp_ = find_char(text_, '&', pos_);
  open_.reserve(32);
}

std::string_view Reader::open_name(std::size_t i) const {
  if (i >= open_.size()) return {};
  // The stack keeps no names, only where each start tag begins; begin + 1 steps over its '<'. The
  // read text must therefore outlive the reader.
  return text_.substr(open_[i].begin + 1, open_[i].name_len);
}

// Positions of the next '<' and '&', remembered so that each byte is searched once.
std::size_t Reader::find_lt(std::size_t from) {
  // Valid only while from never goes backwards, as a '<' before the remembered one would be
  // missed. npos is the largest value, so after one fruitless search the rest is not searched
  // again.
  if (next_lt_ < from) next_lt_ = find_char(text_, '<', from);
  return next_lt_ == npos ? text_.size() : next_lt_;
}
std::size_t Reader::find_amp(std::size_t from) {
  if (next_amp_ < from) next_amp_ = find_char(text_, '&', from);
  return next_amp_ == npos ? text_.size() : next_amp_;
}

// pos_ is left where the failed construct begins. The empty result lets a reading method report
// and return in one statement.
std::optional<Event> Reader::fail(const char* message, std::size_t offset) {
  error_ = Error{message, offset};
  done_ = true;
  return std::nullopt;
}

bool Reader::bad(const char* message, std::size_t offset) {
  fail(message, offset);
  return false;
}

std::optional<Event> Reader::finish(Kind kind, std::size_t end, std::string_view name,
                                    std::string_view text) {
  // After construction pos_ moves only here, and each event begins at the old pos_, which keeps
  // the spans contiguous. All checks must come before this call.
  Event ev{kind, Span{pos_, end}, name, text};
  pos_ = end;
  return ev;
}

std::optional<Event> Reader::next() {
  if (done_) return std::nullopt;
  if (pos_ >= text_.size()) {
    done_ = true;
    // Only the innermost open element is reported: "<a><b>" fails with offset 3, the start of b.
    if (mode_ == Mode::Strict && !open_.empty()) return fail("element not closed", open_.back().begin);
    return std::nullopt;
  }
  return text_[pos_] == '<' ? read_markup() : read_text();
}

std::optional<Event> Reader::read_text() {
  const std::size_t p = pos_;
  std::size_t from = p;
  if (text_[p] == '&') {
    std::size_t end = scan_ref(text_, p);
    if (end != npos && end != kCut) {
      std::string_view name = text_.substr(p + 1, end - p - 2);
      return finish(Kind::Ref, end, name, name);
    }
    if (mode_ == Mode::Strict)
      return fail(end == kCut ? "unterminated reference" : "malformed reference", p);
    from = p + 1;  // lenient: the '&' stands for itself
  }
  while (true) {
    std::size_t lt = find_lt(from);
    std::size_t amp = find_amp(from);
    // Strict text ends at any '&' and the next call judges it. Lenient text must look ahead, since
    // an '&' that starts no reference belongs to this run: "a & b" is one Text event.
    if (amp < lt && mode_ == Mode::Lenient) {
      std::size_t end = scan_ref(text_, amp);
      if (end == npos || end == kCut) {
        from = amp + 1;
        continue;
      }
    }
    // text_[p] is neither '<' nor the start of a reference here, so e is beyond p and the event is
    // never empty.
    std::size_t e = std::min(lt, amp);
    return finish(Kind::Text, e, {}, text_.substr(p, e - p));
  }
}

std::optional<Event> Reader::read_markup() {
  const std::size_t p = pos_;
  if (p + 1 >= text_.size()) return fail("unterminated markup", p);
  char c = text_[p + 1];
  if (c == '/') return read_end();
  if (c == '!') return read_bang();
  if (c == '?') return read_pi();
  if (!is_name_start(c)) return fail("bad element name", p);
  return read_start();
}

std::optional<Event> Reader::read_start() {
  const std::size_t p = pos_;
  const std::size_t name_end = skip_name(text_, p + 1);
  std::size_t gt;
  if (mode_ == Mode::Strict) {
    if (!check_attributes(name_end, gt)) return std::nullopt;
  } else {
    // The tag ends at the first '>' outside quoted values.
    std::size_t i = name_end;
    while (true) {
      while (i < text_.size() && text_[i] != '>' && text_[i] != '"' && text_[i] != '\'') ++i;
      if (i >= text_.size()) return fail("unterminated start tag", p);
      if (text_[i] == '>') break;
      std::size_t close = find_char(text_, text_[i], i + 1);
      if (close == npos) return fail("unterminated start tag", p);
      i = close + 1;
    }
    gt = i;
  }
  std::string_view name = text_.substr(p + 1, name_end - p - 1);
  seen_element_ = true;
  // For "<a/>", name_end is 2 and gt is 3, so the byte before gt is the '/', which the region then
  // leaves out.
  if (gt > name_end && text_[gt - 1] == '/') {
    return finish(Kind::Empty, gt + 1, name, text_.substr(name_end, gt - 1 - name_end));
  }
  open_.push_back(Open{p, name_end - p - 1});
  return finish(Kind::Start, gt + 1, name, text_.substr(name_end, gt - name_end));
}

// Strict start tag: every attribute well formed, separated by white space, no '<' in values,
// well-formed references in values. Sets gt to the closing '>'.
bool Reader::check_attributes(std::size_t i, std::size_t& gt) {
  const std::size_t p = pos_;
  const std::string_view s = text_;
  while (true) {
    if (i >= s.size()) return bad("unterminated start tag", p);
    char c = s[i];
    if (c == '>') break;
    if (c == '/') {
      if (i + 1 >= s.size()) return bad("unterminated start tag", p);
      if (s[i + 1] != '>') return bad("expected '>' after '/'", i);
      // gt has to name the '>' itself, because read_start() looks one byte before it for the '/'.
      ++i;
      break;
    }
    // Control gets here right after the name or a closing quote, so this test refuses a="1"b="2".
    if (!is_space(c)) return bad("bad character in start tag", i);
    i = skip_space(s, i);
    if (i >= s.size()) return bad("unterminated start tag", p);
    c = s[i];
    if (c == '>' || c == '/') continue;
    if (!is_name_start(c)) return bad("bad attribute name", i);
    const std::size_t name_begin = i;
    i = skip_name(s, i);
    i = skip_space(s, i);
    if (i >= s.size()) return bad("unterminated start tag", p);
    if (s[i] != '=') return bad("attribute without value", name_begin);
    i = skip_space(s, i + 1);
    if (i >= s.size()) return bad("unterminated start tag", p);
    const char q = s[i];
    if (q != '"' && q != '\'') return bad("unquoted attribute value", name_begin);
    const std::size_t close = find_char(s, q, i + 1);
    if (close == npos) return bad("unterminated attribute value", p);
    const std::string_view value = s.substr(i + 1, close - i - 1);
    if (value.find('<') != npos) return bad("'<' in attribute value", name_begin);
    // scan_ref() sees the value alone, so a reference cut short by the closing quote gives kCut
    // and cannot borrow a ';' from later text.
    for (std::size_t a = value.find('&'); a != npos; a = value.find('&', a + 1)) {
      std::size_t end = scan_ref(value, a);
      if (end == npos || end == kCut) return bad("malformed reference in attribute value", i + 1 + a);
    }
    i = close + 1;
  }
  gt = i;
  return true;
}

std::optional<Event> Reader::read_end() {
  const std::size_t p = pos_;
  const std::size_t name_begin = p + 2;
  if (name_begin >= text_.size()) return fail("unterminated end tag", p);
  if (!is_name_start(text_[name_begin])) return fail("bad end tag", p);
  const std::size_t name_end = skip_name(text_, name_begin);
  const std::size_t gt = skip_space(text_, name_end);
  if (gt >= text_.size()) return fail("unterminated end tag", p);
  if (text_[gt] != '>') return fail("bad end tag", p);
  if (open_.empty()) return fail("end tag without open element", p);
  std::string_view name = text_.substr(name_begin, name_end - name_begin);
  // The test for an empty stack has to come first, or open_.size() - 1 would wrap.
  if (mode_ == Mode::Strict && name != open_name(open_.size() - 1)) return fail("mismatched end tag", p);
  open_.pop_back();
  return finish(Kind::End, gt + 1, name, {});
}

std::optional<Event> Reader::read_bang() {
  const std::size_t p = pos_;
  const std::string_view rest = text_.substr(p);
  auto starts = [&](std::string_view m) { return rest.substr(0, m.size()) == m; };
  // True when the input ends partway through a marker: "<![CD" is reported as unterminated, while
  // "<!x" is a bad declaration.
  auto cut = [&](std::string_view m) { return rest.size() < m.size() && m.substr(0, rest.size()) == rest; };

  if (starts("<!--")) {
    if (mode_ == Mode::Strict) {
      // The first "--" must be the closing one, so "<!--a--->" fails as well. Searching from p + 4
      // keeps the opening dashes out of it.
      std::size_t dd = find_seq(text_, "--", p + 4);
      if (dd == npos || dd + 2 >= text_.size()) return fail("unterminated comment", p);
      if (text_[dd + 2] != '>') return fail("'--' inside comment", p);
      return finish(Kind::Comment, dd + 3, {}, text_.substr(p + 4, dd - p - 4));
    }
    std::size_t end = find_seq(text_, "-->", p + 4);
    if (end == npos) return fail("unterminated comment", p);
    return finish(Kind::Comment, end + 3, {}, text_.substr(p + 4, end - p - 4));
  }
  if (starts("<![CDATA[")) {
    std::size_t end = find_seq(text_, "]]>", p + 9);
    if (end == npos) return fail("unterminated CDATA section", p);
    return finish(Kind::CData, end + 3, {}, text_.substr(p + 9, end - p - 9));
  }
  if (starts("<!DOCTYPE")) {
    if (mode_ == Mode::Strict && seen_element_) return fail("DOCTYPE after the first element", p);
    // Up to the first '>' outside quotes and the internal subset; comments and processing
    // instructions in the subset may hold anything.
    std::size_t i = p + 9;
    // A '>' that ends a declaration in the subset is met while bracket is 1 and passed over; only
    // one met at 0 ends the DOCTYPE.
    int bracket = 0;
    while (true) {
      if (i >= text_.size()) return fail("unterminated DOCTYPE", p);
      char c = text_[i];
      if (c == '"' || c == '\'') {
        std::size_t close = find_char(text_, c, i + 1);
        if (close == npos) return fail("unterminated DOCTYPE", p);
        i = close + 1;
      } else if (c == '[') {
        ++bracket, ++i;
      } else if (c == ']') {
        // An unmatched ']' leaves the count at 0; a negative count would keep the closing '>' from
        // being recognised.
        if (bracket > 0) --bracket;
        ++i;
      } else if (c == '<' && bracket > 0 && text_.compare(i, 4, "<!--") == 0) {
        // Without this branch an apostrophe in a comment, as in "don't", would open a quoted value
        // and hide the real end.
        std::size_t end = find_seq(text_, "-->", i + 4);
        if (end == npos) return fail("unterminated DOCTYPE", p);
        i = end + 3;
      } else if (c == '<' && bracket > 0 && text_.compare(i, 2, "<?") == 0) {
        std::size_t end = find_seq(text_, "?>", i + 2);
        if (end == npos) return fail("unterminated DOCTYPE", p);
        i = end + 2;
      } else if (c == '>' && bracket == 0) {
        break;
      } else {
        ++i;
      }
    }
    return finish(Kind::DocType, i + 1, {}, text_.substr(p + 9, i - p - 9));
  }
  if (cut("<!--") || cut("<![CDATA[") || cut("<!DOCTYPE")) return fail("unterminated markup", p);
  return fail("bad markup declaration", p);
}

std::optional<Event> Reader::read_pi() {
  const std::size_t p = pos_;
  const std::size_t target_begin = p + 2;
  if (target_begin >= text_.size()) return fail("unterminated processing instruction", p);
  if (!is_name_start(text_[target_begin])) return fail("bad processing instruction", p);
  const std::size_t target_end = skip_name(text_, target_begin);
  const std::size_t end = find_seq(text_, "?>", target_end);
  if (end == npos) return fail("unterminated processing instruction", p);
  // Refuses bytes glued to the target, as in "<?a*b?>", while "<?a?>" passes because end equals
  // target_end.
  if (end != target_end && !is_space(text_[target_end])) return fail("bad processing instruction", p);
  const std::string_view target = text_.substr(target_begin, target_end - target_begin);
  const std::string_view content = text_.substr(target_end, end - target_end);
  // '-' is a name byte, so the target of "<?xml-stylesheet ...?>" is the whole word and goes out
  // as a PI.
  if (target == "xml") {
    if (mode_ == Mode::Strict && p != start_) return fail("XML declaration not at the start", p);
    return finish(Kind::Decl, end + 2, target, content);
  }
  return finish(Kind::PI, end + 2, target, content);
}

std::optional<Span> Reader::read_to_end() {
  const std::size_t d = open_.size();
  if (d == 0 || done_) return std::nullopt;
  const std::size_t begin = pos_;
  while (auto ev = next()) {
    // Nested elements return the depth to d at the lowest, so only the End of the starting element
    // gives d - 1. For "<a><b/>x</a>" called at 3, the span is 3 to 8.
    if (ev->kind == Kind::End && open_.size() == d - 1) return Span{begin, ev->span.begin};
  }
  return std::nullopt;
}

}  // namespace zaza::xml
