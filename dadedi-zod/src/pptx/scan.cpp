// The presentation XML scanner and package access; see scan.hpp.
#include "pptx/scan.hpp"

#include <cmath>

#include "layout/limits.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/xml/reader.hpp"

namespace dadedi_zod::pptx {
namespace {

constexpr std::size_t npos = std::string_view::npos;

// What may follow an element name. It keeps a search for "<p:sp" from stopping at "<p:spPr", while
// '/' still lets "<a:t/>" through.
bool is_delim(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>'; }

// The next "<name" at or after `from` that is the whole name (followed by a delimiter).
std::size_t find_open(std::string_view xml, std::string_view pat, std::size_t from) {
  while (true) {
    const std::size_t at = xml.find(pat, from);
    if (at == npos) return npos;
    const std::size_t after = at + pat.size();
    // A name that ends exactly at the end of the text does not count as a match, since its tag
    // cannot be complete.
    if (after < xml.size() && is_delim(xml[after])) return at;
    from = after;
  }
}

}  // namespace

// Finds the first element of this name at or after `from` and balances nested elements of the same
// name by depth. For "<g><g></g></g>" the span is start 0, content_start 3, content_end 10, end
// 14. An opening tag without '>' or an element that is never closed gives none.
std::optional<ElSpan> el_span(std::string_view xml, std::string_view name, std::size_t from) {
  if (from > xml.size()) return std::nullopt;
  std::string open = "<";
  open += name;
  std::string close = "</";
  close += name;
  close += '>';
  const std::size_t start = find_open(xml, open, from);
  if (start == npos) return std::nullopt;
  const std::size_t gt = xml.find('>', start + open.size());
  if (gt == npos) return std::nullopt;
  // A self-closing element ends with its own tag: the content is empty, and a caller that
  // continues at `end` still moves past it.
  if (xml[gt - 1] == '/') return ElSpan{start, gt + 1, gt + 1, gt + 1};
  std::size_t depth = 1;
  std::size_t pos = gt + 1;
  // Both searches are remembered until the scan passes them, so deep nesting stays linear.
  std::size_t next_open = npos, next_close = npos;
  bool open_valid = false, close_valid = false;
  while (true) {
    if (!close_valid || next_close < pos) {
      next_close = xml.find(close, pos);
      close_valid = true;
    }
    if (next_close == npos) return std::nullopt;
    if (!open_valid || (next_open != npos && next_open < pos)) {
      next_open = xml.find(open, pos);
      open_valid = true;
    }
    if (next_open != npos && next_open < next_close) {
      pos = next_open + open.size();
      // A longer name that merely begins alike leaves the depth alone; pos is already past it, so
      // the next round searches on from there.
      if (pos >= xml.size() || !is_delim(xml[pos])) continue;
      const std::size_t tag_end = xml.find('>', pos);
      if (tag_end == npos) return std::nullopt;
      // A nested self-closing element has no closing tag to lower the depth again, so it must not
      // raise it.
      if (xml[tag_end - 1] != '/') ++depth;
      continue;
    }
    --depth;
    pos = next_close + close.size();
    if (depth == 0) return ElSpan{start, gt + 1, next_close, pos};
  }
}

// The inner text of the first such element. A self-closing one gives an empty text rather than
// none, so callers can tell an empty element from a missing one.
std::optional<std::string_view> el(std::string_view xml, std::string_view name) {
  auto s = el_span(xml, name, 0);
  if (!s) return std::nullopt;
  return s->content(xml);
}

// Needs no closing tag, so it serves self-closing elements as well. The returned text stops before
// '>', and for those it ends in '/'.
std::optional<std::string_view> el_head(std::string_view xml, std::string_view name) {
  std::string open = "<";
  open += name;
  const std::size_t start = find_open(xml, open, 0);
  if (start == npos) return std::nullopt;
  const std::size_t gt = xml.find('>', start);
  if (gt == npos) return std::nullopt;
  return xml.substr(start, gt - start);
}

// The value is a slice of `text` just as written, with entities still in place; it lives no longer
// than that text.
std::optional<std::string_view> attr(std::string_view text, std::string_view name) {
  std::string pat(name);
  pat += "=\"";
  const std::size_t at = text.find(pat);
  if (at == npos) return std::nullopt;
  const std::size_t from = at + pat.size();
  const std::size_t q = text.find('"', from);
  if (q == npos) return std::nullopt;
  return text.substr(from, q - from);
}

std::string unescape(std::string_view text) {
  if (text.find('&') == npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t semi = text.find(';', i + 1);
    bool done = false;
    if (semi != npos) {
      const std::string_view ref = text.substr(i + 1, semi - i - 1);
      if (const std::optional<char32_t> ch = zaza::xml::ref_char(ref)) {
        zaza::base::utf8::append(out, *ch);
        done = true;
      }
    }
    if (done) {
      // Scanning resumes after the semicolon, so the output of one reference is not read as the
      // start of another: "&amp;lt;" becomes "&lt;" and not "<".
      i = semi + 1;
    } else {
      // An '&' that starts no known reference is kept as it is, and the characters after it are
      // read as ordinary text.
      out += '&';
      ++i;
    }
  }
  return out;
}

std::optional<std::vector<std::uint8_t>> zip_bytes(const Package& pkg, std::string_view path) {
  const zaza::zip::Entry* entry = pkg.find(path);
  if (!entry) return std::nullopt;
  // A part is read whole and a slide's parts are read again for every slide that uses them: one
  // that inflates past the cap is treated as missing, and the reading says so.
  if (entry->size > limits::kMaxPartBytes) {
    limits::note_cut(limits::kCutPartSize);
    return std::nullopt;
  }
  auto bytes = pkg.read(*entry);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

std::optional<std::string> zip_text(const Package& pkg, std::string_view path) {
  auto bytes = zip_bytes(pkg, path);
  if (!bytes) return std::nullopt;
  std::string text(bytes->begin(), bytes->end());
  // Text that is not valid UTF-8 is refused whole, so callers see the same result as for a missing
  // part.
  if (!zaza::base::utf8::valid(text)) return std::nullopt;
  return text;
}

// "ppt/slides/slide1.xml" gives "ppt/slides/_rels/slide1.xml.rels".
std::string rels_path_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view folder = slash == npos ? std::string_view() : path.substr(0, slash);
  const std::string_view file = slash == npos ? path : path.substr(slash + 1);
  std::string rels_path(folder);
  rels_path += "/_rels/";
  rels_path += file;
  rels_path += ".rels";
  return rels_path;
}

// Targets are resolved against the folder of `path`: for "ppt/slides/slide1.xml",
// "../media/image1.png" drops "slides" and gives "ppt/media/image1.png". Relationships without an
// Id or a Target are left out, and for a repeated Id the last one stays.
RelMap rels_in(std::string_view xml, std::string_view path) {
  RelMap map;
  const std::size_t slash = path.rfind('/');
  const std::string_view folder = slash == npos ? std::string_view() : path.substr(0, slash);
  std::vector<std::string_view> segs;
  for (std::size_t b = 0; b <= folder.size() && !folder.empty();) {
    std::size_t e = folder.find('/', b);
    if (e == npos) e = folder.size();
    segs.push_back(folder.substr(b, e - b));
    b = e + 1;
  }
  std::size_t from = 0;
  while (auto sp = el_span(xml, "Relationship", from)) {
    from = sp->end;
    const std::string_view whole = sp->whole(xml);
    const std::string_view head = whole.substr(0, whole.find('>'));
    auto id = attr(head, "Id");
    auto target = attr(head, "Target");
    if (!id || !target) continue;
    std::string_view t = *target;
    // A fresh copy for each relationship, because every "../" removes a folder from it.
    std::vector<std::string_view> s = segs;
    while (t.substr(0, 3) == "../") {
      // More "../" than there are folders does not fail; the surplus steps are dropped.
      if (!s.empty()) s.pop_back();
      t.remove_prefix(3);
    }
    std::string resolved;
    // A target that begins with '/' counts from the root of the package, so the folder plays no
    // part and the slashes are taken off.
    if (!target->empty() && (*target)[0] == '/') {
      std::string_view abs = *target;
      while (!abs.empty() && abs[0] == '/') abs.remove_prefix(1);
      resolved = abs;
    } else {
      for (std::size_t k = 0; k < s.size(); ++k) {
        if (k) resolved += '/';
        resolved += s[k];
      }
      resolved += '/';
      resolved += t;
    }
    map[std::string(*id)] = std::move(resolved);
  }
  return map;
}

// A part without a readable relationships part gives an empty map, so each later lookup simply
// finds nothing.
RelMap rels_of(const Package& pkg, std::string_view path) {
  auto xml = zip_text(pkg, rels_path_of(path));
  if (!xml) return {};
  return rels_in(*xml, path);
}

// "ppt/slides/slide12.xml" gives 12. A path that leaves anything but digits, or no digits at all,
// gives 0xFFFFFFFF.
std::uint32_t slide_num(std::string_view path) {
  constexpr std::string_view pre = "ppt/slides/slide", suf = ".xml";
  while (path.substr(0, pre.size()) == pre) path.remove_prefix(pre.size());
  while (path.size() >= suf.size() && path.substr(path.size() - suf.size()) == suf) path.remove_suffix(suf.size());
  if (path.empty()) return 0xFFFFFFFFu;
  std::uint64_t v = 0;
  for (char c : path) {
    if (c < '0' || c > '9') return 0xFFFFFFFFu;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Tested after every digit, so the 64-bit value cannot overflow however long the digits run.
    if (v > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(v);
}

// Appends to `out` without clearing it, with a newline after each run of text. A run that is never
// closed ends the scan and keeps what was already added.
void extract_a_t(std::string_view xml, std::string& out) {
  std::size_t from = 0;
  while (true) {
    const std::size_t a = xml.find("<a:t>", from);
    if (a == npos) return;
    const std::size_t b = xml.find("</a:t>", a + 5);
    if (b == npos) return;
    out += unescape(xml.substr(a + 5, b - a - 5));
    out += '\n';
    from = b + 6;
  }
}

// Reads the first six characters and ignores the rest: "FF8000" gives 255, 128, 0. A shorter text
// or a character that is no hex digit gives none.
std::optional<Rgb> hex_rgb(std::string_view text) {
  if (text.size() < 6) return std::nullopt;
  constexpr auto hv = zaza::base::hex_digit;
  Rgb out{};
  for (int i = 0; i < 3; ++i) {
    const int h = hv(text[2 * i]), l = hv(text[2 * i + 1]);
    if (h < 0 || l < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(h * 16 + l);
  }
  return out;
}

namespace {

// The code point of the character s[i, n) (n = its end); non-space beyond the BMP.
char32_t code_at(std::string_view s, std::size_t i, std::size_t n) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  const std::size_t len = n - i;
  if (len == 1) return b0;
  // The bytes C2 A0 give (2 << 6) | 0x20 = 0xA0, the no-break space.
  if (len == 2) return static_cast<char32_t>(((b0 & 0x1F) << 6) | (s[i + 1] & 0x3F));
  if (len == 3) return static_cast<char32_t>(((b0 & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
  return 0x10000;
}

}  // namespace

std::optional<double> num_attr(std::string_view head, std::string_view name) {
  auto v = attr(head, name);
  if (!v) return std::nullopt;
  auto d = zaza::base::parse_f64(*v);
  // A value that is not finite counts as missing, so callers take their default instead of
  // carrying infinity into coordinates.
  if (!d || !std::isfinite(*d)) return std::nullopt;
  return d;
}

std::string_view trim_space(std::string_view s) {
  namespace u = zaza::base::utf8;
  std::size_t b = 0;
  while (b < s.size()) {
    const std::size_t n = u::next_boundary(s, b + 1);
    if (!u::is_space(code_at(s, b, n))) break;
    b = n;
  }
  std::size_t e = s.size();
  // The bound is b and not 0: a text of nothing but white space was used up by the first loop and
  // comes out empty.
  while (e > b) {
    const std::size_t p = u::prev_boundary(s, e - 1);
    if (!u::is_space(code_at(s, p, e))) break;
    e = p;
  }
  return s.substr(b, e - b);
}

std::vector<ByteRange> text_shape_spans(std::string_view xml) {
  std::vector<ByteRange> out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t open = xml.find("<p:sp>", pos);
    if (open == npos) break;
    const std::size_t close = xml.find("</p:sp>", open);
    if (close == npos) break;
    const std::size_t end = close + 7;
    const std::string_view markup = xml.substr(open, end - open);
    // An empty placeholder (a new deck's title) takes text too: it counts before anything is typed.
    const bool empty_placeholder = markup.find("<p:ph") != npos && markup.find("<p:txBody") != npos;
    // A shape that fails this test takes no number, so a position in the list can be lower than
    // the shape's place among all the p:sp elements.
    if (markup.find("<a:t>") != npos || markup.find("<a:t ") != npos || empty_placeholder) out.push_back({open, end});
    // Searching on from the end keeps the spans ordered and free of overlap, which the binary
    // search in text_shape_index relies on.
    pos = end;
  }
  return out;
}

// The order of the names matters to callers, because next() reports a match by its index here. The
// text and the names are held as views and must outlive this object.
NextOf::NextOf(std::string_view xml, std::initializer_list<std::string_view> names)
    : xml_(xml), names_(names), cached_(names_.size()), done_(names_.size(), false) {}

// `from` must not go back between calls. A cached match is kept as long as it starts at or after
// `from`, so an element before it would not be noticed.
std::optional<std::pair<std::size_t, ElSpan>> NextOf::next(std::size_t from) {
  std::optional<std::pair<std::size_t, ElSpan>> best;
  for (std::size_t k = 0; k < names_.size(); ++k) {
    if (done_[k]) continue;
    if (!cached_[k] || cached_[k]->start < from) {
      cached_[k] = el_span(xml_, names_[k], from);
      if (!cached_[k]) {
        // With `from` only growing, a name that was not found once cannot turn up later, so it is
        // not searched for again.
        done_[k] = true;
        continue;
      }
    }
    // Of an element and one nested in it, the outer starts earlier and wins. When the caller moves
    // past its end, cached matches inside it are searched afresh.
    if (!best || cached_[k]->start < best->second.start) best = std::make_pair(k, *cached_[k]);
  }
  return best;
}

}  // namespace dadedi_zod::pptx
