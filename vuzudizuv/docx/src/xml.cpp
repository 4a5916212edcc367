// The package writer's XML layer: escaping, the streaming writer W, the element tree and its
// serialiser, and the lenient parser that turns markup stored as text back into a tree.
#include "vuzudizuv/docx/xml.hpp"

#include <array>
#include <optional>

#include "vuzudizuv/docx/consts.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/xml/namespaces.hpp"
#include "zaza/xml/reader.hpp"

namespace vuzudizuv_docx::xml {

namespace utf8 = zaza::base::utf8;
using namespace consts;

namespace {

// The URI is the lookup key and the prefix the result, so a prefix may stand in two rows: "w" is
// paired with both kNsW and kNsStrictW.
struct NsRow {
  std::string_view prefix;
  std::string_view uri;
};

// Story namespaces (the first 18, also what body_ns declares), package and property namespaces,
// then the Strict names of six story namespaces, searched in this order.
constexpr std::array<NsRow, 34> kNamespaces{{
    {"w", kNsW},          {"r", kNsR},         {"wp", kNsWp},           {"a", kNsA},         {"c", kNsC},
    {"pic", kNsPic},      {"mc", kNsMc},       {"w14", kNsW14},         {"w15", kNsW15},     {"wp14", kNsWp14},
    {"wps", kNsWps},      {"wpg", kNsWpg},     {"dgm", kNsDgm},         {"dsp", kNsDsp},     {"m", kNsM},
    {"v", kNsV},          {"o", kNsO},         {"w10", kNsW10},         {"rel", kNsRel},     {"ct", kNsCt},
    {"cp", kNsCp},        {"dc", kNsDc},       {"dcterms", kNsDcterms}, {"xsi", kNsXsi},     {"xml", kNsXml},
    {"ep", kNsEp},        {"op", kNsOp},       {"vt", kNsVt},           {"w", kNsStrictW},   {"r", kNsStrictR},
    {"wp", kNsStrictWp},  {"a", kNsStrictA},   {"pic", kNsStrictPic},   {"m", kNsStrictM},
}};

// Linear search by exact URI. Strict and ordinary URIs of a story namespace give the same prefix,
// so code that reads the tree meets one spelling, such as "w:p", for both.
std::optional<std::string_view> table_prefix(std::string_view uri) {
  for (const NsRow& row : kNamespaces)
    if (row.uri == uri) return row.prefix;
  return std::nullopt;
}

// Only the value is escaped; the name goes out as given, so it must already be a well-formed XML
// name.
void write_attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  esc_append(out, value);
  out += '"';
}

// Valid text is copied unchanged. Otherwise each sequence is decoded and encoded again, which
// turns malformed bytes into U+FFFD, so the result is always valid UTF-8.
std::string lossy(std::string_view s) {
  if (utf8::valid(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    utf8::append(out, d.cp);
    i += d.len;
  }
  return out;
}

// A name as the tree keeps it: the table's prefix for a known namespace, "?" for an unknown one,
// the local name alone without a namespace.
std::string tree_name(std::optional<std::string_view> uri, std::string_view qname) {
  // The prefix the source used is thrown away: an element x:p whose x is bound to kNsW becomes
  // "w:p".
  std::string local = lossy(zaza::xml::local_of(qname));
  if (!uri || uri->empty()) return local;
  const auto prefix = table_prefix(*uri);
  std::string out(prefix ? *prefix : std::string_view("?"));
  out += ':';
  out += local;
  return out;
}

DocxError xml_error(std::string text) { return DocxError{DocxError::Kind::Xml, std::move(text)}; }
DocxError limit_error(std::string text) { return DocxError{DocxError::Kind::XmlLimit, std::move(text)}; }

// The characters XML 1.0 allows: tab, line feed and carriage return below 0x20, then everything up
// to 0x10FFFF but surrogates, U+FFFE and U+FFFF.
bool xml_char(char32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c >= 0xD800 && c <= 0xDFFF) return false;
  return c != 0xFFFE && c != 0xFFFF && c <= 0x10FFFF;
}

}  // namespace

// Serves attribute values and element text alike. Tab, line feed and carriage return become
// character references because a parser would otherwise normalise them in attribute values to
// spaces. Other control characters are dropped, as XML 1.0 cannot hold them even as references:
// the bytes 'a', 0x01, '<' give "a&lt;".
void esc_append(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      ++i;
      switch (b) {
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&apos;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default:
          if (b >= 0x20) out += static_cast<char>(b);
      }
      continue;
    }
    const auto d = utf8::decode(s, i);
    // Malformed bytes decode as U+FFFD, which XML holds; U+FFFE and U+FFFF it cannot.
    if (d.cp != 0xFFFE && d.cp != 0xFFFF) {
      // The length tells a malformed byte from a real U+FFFD, which takes three bytes in UTF-8 and
      // is copied through like other text.
      if (d.cp == utf8::kReplacement && d.len == 1) utf8::append(out, d.cp);
      else out.append(s.substr(i, d.len));
    }
    i += d.len;
  }
}

std::string esc(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  esc_append(out, text);
  return out;
}

void W::attrs(AttrInit a) {
  for (const auto& [n, v] : a) write_attr(out, n, v);
}
void W::attrs(const AttrList& a) {
  for (const auto& [n, v] : a) write_attr(out, n, v);
}
// Nothing is remembered about the open element, so the caller must pair each open with a close of
// the same name, in nesting order.
void W::open(std::string_view name, AttrInit a) {
  out += '<';
  out += name;
  attrs(a);
  out += '>';
}
void W::open(std::string_view name, const AttrList& a) {
  out += '<';
  out += name;
  attrs(a);
  out += '>';
}
void W::empty(std::string_view name, AttrInit a) {
  out += '<';
  out += name;
  attrs(a);
  out += "/>";
}
void W::empty(std::string_view name, const AttrList& a) {
  out += '<';
  out += name;
  attrs(a);
  out += "/>";
}
void W::val(std::string_view name, std::string_view value) { empty(name, {{"w:val", value}}); }
// Empty text still gives a start and an end tag, not the self-closed form that empty() writes.
void W::leaf(std::string_view name, AttrInit a, std::string_view text) {
  open(name, a);
  esc_append(out, text);
  close(name);
}
void W::close(std::string_view name) {
  out += "</";
  out += name;
  out += '>';
}

namespace {
// An element in an unknown namespace is left out with its whole subtree, since "?" is no usable
// prefix; so is anything nested deeper than kMaxDepth, counting the root as 0. No xmlns
// declarations are added, so the output relies on the enclosing part to declare the table's
// prefixes.
void el_to_xml(const El& el, std::string& out, std::size_t depth) {
  if (depth > kMaxDepth || el.name.starts_with("?:")) return;
  out += '<';
  out += el.name;
  for (const auto& [n, v] : el.attrs)
    if (!n.starts_with("?:")) write_attr(out, n, v);
  if (el.children.empty()) {
    out += "/>";
    return;
  }
  out += '>';
  for (const Node& c : el.children) {
    if (const auto* t = std::get_if<std::string>(&c.v)) esc_append(out, *t);
    else el_to_xml(std::get<El>(c.v), out, depth + 1);
  }
  out += "</";
  out += el.name;
  out += '>';
}
}  // namespace

void El::to_xml(std::string& out) const { el_to_xml(*this, out, 0); }

// Joins neighbouring text, so character data that the reader delivers in pieces ends up as one
// node: "a", a reference to "&" and "b" become the single child "a&b".
void push_text(El& el, std::string_view text) {
  if (!el.children.empty())
    if (auto* t = std::get_if<std::string>(&el.children.back().v)) {
      *t += text;
      return;
    }
  el.children.push_back(Node{std::string(text)});
}

DocxResult<El> parse(std::span<const std::uint8_t> bytes) {
  std::string text;
  // UTF-16 is recognised by its byte order mark alone; input without one is taken as UTF-8,
  // whatever its XML declaration says.
  if (bytes.size() >= 2 && ((bytes[0] == 0xFE && bytes[1] == 0xFF) || (bytes[0] == 0xFF && bytes[1] == 0xFE))) {
    const bool be = bytes[0] == 0xFE;
    std::u16string units;
    units.reserve(bytes.size() / 2);
    // Starts behind the mark and drops an odd last byte. FE FF 00 3C is big-endian and gives the
    // one unit 0x003C, '<'.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
      units.push_back(be ? static_cast<char16_t>((bytes[i] << 8) | bytes[i + 1])
                         : static_cast<char16_t>((bytes[i + 1] << 8) | bytes[i]));
    text = utf8::from_utf16(units);
  } else {
    std::size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    text.assign(reinterpret_cast<const char*>(bytes.data()) + skip, bytes.size() - skip);
  }

  zaza::xml::Reader reader(text, zaza::xml::Mode::Lenient);
  zaza::xml::Namespaces ns;
  // The elements still open, innermost last. Each is moved into its parent when it ends, which
  // keeps children in document order.
  std::vector<El> stack;
  std::optional<El> root;
  std::uint64_t count = 0;
  std::string scratch;

  auto attach = [&](El el) {
    if (!stack.empty()) stack.back().children.push_back(Node{std::move(el)});
    else if (!root) root = std::move(el);
  };
  // Must run after ns.enter, so that declarations on the element itself apply to its own name and
  // attributes. The xmlns attributes are left out because the names already carry the table's
  // prefixes.
  auto build = [&](const zaza::xml::Event& ev) {
    El el;
    el.name = tree_name(ns.element_uri(ev.name), ev.name);
    for (const zaza::xml::Attr& a : ev.attrs()) {
      if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
      std::string name;
      if (a.prefix().empty()) name = lossy(a.name);
      else name = tree_name(ns.uri(a.prefix()), a.name);
      // The value is copied into the element at once because scratch is reused for the next
      // attribute. When normalizing gives no value, the raw text is kept with its malformed bytes
      // replaced.
      const auto v = a.normalized(scratch);
      el.attrs.emplace_back(std::move(name), v ? std::string(*v) : lossy(a.raw));
    }
    return el;
  };

  while (true) {
    const auto ev = reader.next();
    if (!ev) {
      if (reader.error()) return xml_error(reader.error()->text());
      break;
    }
    switch (ev->kind) {
      case zaza::xml::Kind::Start:
      case zaza::xml::Kind::Empty: {
        if (++count > kMaxElements) return limit_error("too many XML elements");
        // An empty element is not pushed and so passes here with kMaxDepth elements open; it then
        // sits at depth kMaxDepth, the last one el_to_xml still writes.
        if (ev->kind == zaza::xml::Kind::Start && stack.size() >= kMaxDepth) return limit_error("XML nesting too deep");
        ns.enter(*ev);
        El el = build(*ev);
        if (ev->kind == zaza::xml::Kind::Start) {
          stack.push_back(std::move(el));
        } else {
          // No End event follows an empty element, so its namespace scope is closed here.
          ns.leave();
          attach(std::move(el));
        }
        break;
      }
      case zaza::xml::Kind::End: {
        if (stack.empty()) break;  // the reader refuses this already
        El el = std::move(stack.back());
        stack.pop_back();
        ns.leave();
        attach(std::move(el));
        break;
      }
      case zaza::xml::Kind::Text:
        // Malformed UTF-8 in plain text fails the parse, while in a CDATA section it is replaced.
        if (!utf8::valid(ev->text)) return xml_error("invalid utf-8 in text");
        if (!stack.empty()) push_text(stack.back(), ev->text);
        break;
      case zaza::xml::Kind::CData:
        if (!stack.empty()) push_text(stack.back(), lossy(ev->text));
        break;
      case zaza::xml::Kind::Ref: {
        if (!utf8::valid(ev->name)) return xml_error("invalid utf-8 in a reference");
        const auto c = ev->ref();
        // A reference that yields no character is dropped without an error.
        if (c && !stack.empty()) push_text(stack.back(), utf8::encode(*c));
        break;
      }
      default:
        break;
    }
    // Stops at the end of the root, so whatever follows it is not read and cannot cause an error.
    if (root && stack.empty()) return std::move(*root);
  }
  // Input that ended without a reader error but with elements open is closed from the inside out:
  // with a and b open, b moves into a, then a becomes the root.
  while (!stack.empty()) {
    El el = std::move(stack.back());
    stack.pop_back();
    attach(std::move(el));
  }
  if (root) return std::move(*root);
  return xml_error("no root element");
}

DocxResult<El> parse(std::string_view text) {
  return parse(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

const std::vector<std::pair<std::string, std::string>>& body_ns() {
  static const std::vector<std::pair<std::string, std::string>> list = [] {
    std::vector<std::pair<std::string, std::string>> out;
    // The 18 must match the leading story rows of kNamespaces and the count in body_prefixes. The
    // prefixes listed in mc:Ignorable have to be declared, and all three are among these rows.
    for (std::size_t i = 0; i < 18; ++i)
      out.emplace_back("xmlns:" + std::string(kNamespaces[i].prefix), std::string(kNamespaces[i].uri));
    out.emplace_back("mc:Ignorable", "w14 w15 wp14");
    return out;
  }();
  return list;
}

std::vector<std::string_view> body_prefixes() {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < 18; ++i) out.push_back(kNamespaces[i].prefix);
  return out;
}

// Tells whether the text can be placed as it stands inside a part that declares the given
// prefixes: exactly one element, strictly well-formed, with every prefix bound by the text itself
// or listed in declared.
bool is_whole_element(std::string_view text, std::span<const std::string_view> declared) {
  if (!utf8::valid(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = utf8::decode(text, i);
    if (!xml_char(d.cp)) return false;
    i += d.len;
  }
  zaza::xml::Reader reader(text, zaza::xml::Mode::Strict);
  zaza::xml::Namespaces ns;
  int elements_done = 0;
  auto known = [&](std::string_view prefix) {
    if (prefix.empty() || ns.uri(prefix)) return true;
    for (std::string_view d : declared)
      if (d == prefix) return true;
    return false;
  };
  while (const auto ev = reader.next()) {
    // The reader's depth already reflects the event. A top-level End or Empty also sees depth 0,
    // so both are excepted; for "<a/> x" the text is what counts as outside.
    const bool outside = reader.depth() == 0 && ev->kind != zaza::xml::Kind::End && ev->kind != zaza::xml::Kind::Empty;
    switch (ev->kind) {
      case zaza::xml::Kind::Start:
      case zaza::xml::Kind::Empty: {
        // A Start has already counted itself, so the top level is depth 1 for it and 0 for an
        // Empty. In "<a/><b/>" the second element finds elements_done at 1 and is refused.
        const bool top = ev->kind == zaza::xml::Kind::Empty ? reader.depth() == 0 : reader.depth() == 1;
        if (top && elements_done++ > 0) return false;
        ns.enter(*ev);
        if (!known(ev->prefix())) return false;
        for (const zaza::xml::Attr& a : ev->attrs()) {
          if (a.name == "xmlns" || a.name.starts_with("xmlns:")) continue;
          if (!known(a.prefix())) return false;
        }
        if (ev->kind == zaza::xml::Kind::Empty) ns.leave();
        break;
      }
      case zaza::xml::Kind::End:
        ns.leave();
        break;
      case zaza::xml::Kind::Text:
        if (outside)
          for (char c : ev->text)
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
        break;
      case zaza::xml::Kind::Ref: {
        if (outside) return false;
        // The character check above saw only the reference's spelling; "&#1;" passes it and is
        // refused here by its value.
        const auto c = ev->ref();
        if (!c || !xml_char(*c)) return false;
        break;
      }
      case zaza::xml::Kind::CData:
        if (outside) return false;
        break;
      default:
        // A comment or processing instruction inside the element is harmless; around it, or a
        // declaration or DOCTYPE anywhere, would not fit inside a part.
        if (outside || ev->kind == zaza::xml::Kind::Decl || ev->kind == zaza::xml::Kind::DocType) return false;
    }
  }
  // The loop also ends on a reader error, hence the first test. Text without any element fails the
  // count, and the final parse applies the kMaxElements and kMaxDepth limits, which the strict
  // pass does not check.
  return !reader.error() && elements_done == 1 && parse(text).ok();
}

}  // namespace vuzudizuv_docx::xml
