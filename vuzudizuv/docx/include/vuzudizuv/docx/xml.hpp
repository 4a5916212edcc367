// The XML layer of the package writer: a streaming text writer (W) that keeps no stack, the one
// escaping function, a small element tree with its serialiser, and a lenient parser for markup
// the document model carries as text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vuzudizuv_docx {

// The writer's error. Only Archive ever ends a package write; the XML kinds reach the writers that
// parse stored markup, which leave that content out.
struct DocxError {
  enum class Kind : std::uint8_t { Archive, Xml, XmlLimit };
  Kind kind = Kind::Xml;
  std::string text;
};

// A value or a DocxError.
template <class T>
class [[nodiscard]] DocxResult {
 public:
  DocxResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  DocxResult(DocxError e) : v_(std::in_place_index<1>, std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const DocxError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, DocxError> v_;
};

namespace xml {

using Attr = std::pair<std::string_view, std::string_view>;
using AttrInit = std::initializer_list<Attr>;
// An attribute list that owns its texts (built by one writer, written by another).
using AttrList = std::vector<std::pair<std::string, std::string>>;

// Element text and attribute values: tab, LF and CR as character references, the five markup
// characters as entities, other controls and U+FFFE/U+FFFF dropped.
std::string esc(std::string_view text);
void esc_append(std::string& out, std::string_view text);

class W {
 public:
  std::string out;

  void raw(std::string_view text) { out += text; }
  void attrs(AttrInit a);
  void attrs(const AttrList& a);
  void open(std::string_view name, AttrInit a = {});
  void open(std::string_view name, const AttrList& a);
  void empty(std::string_view name, AttrInit a = {});
  void empty(std::string_view name, const AttrList& a);
  void val(std::string_view name, std::string_view value);
  void leaf(std::string_view name, AttrInit a, std::string_view text);
  void close(std::string_view name);
};

struct Node;

struct El {
  std::string name;  // table prefix ":" local name, the local name alone, or "?:" local name
  AttrList attrs;
  std::vector<Node> children;

  // Appends the element and its subtree; elements deeper than 256 and names of unknown
  // namespaces are left out. No namespace declarations are produced.
  void to_xml(std::string& out) const;
};

struct Node {
  std::variant<El, std::string> v;  // an element or text (unescaped)
};

void push_text(El& el, std::string_view text);

inline constexpr std::uint64_t kMaxElements = 8'000'000;
inline constexpr std::size_t kMaxDepth = 256;

// Reads stored markup leniently (an end tag closes the innermost open element whatever its name,
// open elements are closed at the end of input, nothing after the root is read).
DocxResult<El> parse(std::span<const std::uint8_t> bytes);
DocxResult<El> parse(std::string_view text);

// The namespace declarations of every story root: the 18 story namespaces and mc:Ignorable.
const std::vector<std::pair<std::string, std::string>>& body_ns();
// The prefixes body_ns() declares.
std::vector<std::string_view> body_prefixes();

// Whether markup can be copied verbatim into a part: a strict read finds exactly one balanced
// element with nothing but white space around it, every prefix it uses is declared inside it or
// is one of `declared` (the part root's), and every character is one XML can hold.
bool is_whole_element(std::string_view text, std::span<const std::string_view> declared);

}  // namespace xml
}  // namespace vuzudizuv_docx
