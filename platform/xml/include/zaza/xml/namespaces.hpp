// Namespace scoping over the pull reader's events: which URI a prefix is bound to at the current
// element. The reader itself matches names as written; readers that must treat any prefix bound
// to a known URI alike (stored markup that other programs wrote) keep one of these beside it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zaza/xml/reader.hpp"

namespace zaza::xml {

inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNamespace = "http://www.w3.org/2000/xmlns/";

class Namespaces {
 public:
  // A Start or Empty event opens a scope with the element's "xmlns" and "xmlns:p" attributes
  // (values decoded and normalised; kept as written when they cannot be decoded). Call leave()
  // at the element's End event, and right after an Empty element has been handled.
  void enter(const Event& ev);
  void leave();
  std::size_t depth() const { return marks_.size(); }

  // The URI bound to a prefix in the current scope; the empty prefix asks for the default
  // namespace. "xml" and "xmlns" are bound from the start. Nothing when the prefix is not
  // declared, or was undeclared with an empty value.
  std::optional<std::string_view> uri(std::string_view prefix) const;
  // An element name: an unprefixed one is in the default namespace.
  std::optional<std::string_view> element_uri(std::string_view qname) const { return uri(prefix_of(qname)); }
  // An attribute name: an unprefixed one is in no namespace.
  std::optional<std::string_view> attribute_uri(std::string_view qname) const;

 private:
  struct Binding {
    std::string_view prefix;
    std::string_view raw;         // the value as written, when decoding changed nothing
    std::size_t arena_off = 0;    // else its decoded form in arena_
    std::size_t arena_len = 0;
    bool in_arena = false;
  };
  struct Mark {
    std::size_t bindings;
    std::size_t arena;
  };
  std::vector<Binding> bindings_;
  std::vector<Mark> marks_;
  std::string arena_;
  std::string scratch_;
};

}  // namespace zaza::xml
