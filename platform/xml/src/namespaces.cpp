// Namespace scopes: a stack of prefix bindings, cut back at each element end.
#include "zaza/xml/namespaces.hpp"

namespace zaza::xml {

void Namespaces::enter(const Event& ev) {
  // The mark records both sizes before this element adds anything, and is pushed even for other
  // event kinds, so that each enter() has exactly one leave() to undo it.
  marks_.push_back(Mark{bindings_.size(), arena_.size()});
  if (ev.kind != Kind::Start && ev.kind != Kind::Empty) return;
  for (const Attr& a : ev.attrs()) {
    std::string_view prefix;
    if (a.name == "xmlns") {
      prefix = {};
    } else if (a.name.starts_with("xmlns:")) {
      prefix = a.name.substr(6);
      if (prefix.empty()) continue;  // "xmlns:" alone binds nothing
    } else {
      continue;
    }
    Binding b{prefix, a.raw};
    auto value = a.normalized(scratch_);
    // normalized() hands back raw itself when nothing needed decoding, so comparing pointers tells
    // whether a copy is needed. scratch_ is overwritten by later attributes, hence the arena;
    // offsets survive its reallocation where views would not.
    if (value && value->data() != a.raw.data()) {
      b.in_arena = true;
      b.arena_off = arena_.size();
      b.arena_len = value->size();
      arena_.append(*value);
    }
    bindings_.push_back(b);
  }
}

void Namespaces::leave() {
  if (marks_.empty()) return;
  bindings_.resize(marks_.back().bindings);
  arena_.resize(marks_.back().arena);
  marks_.pop_back();
}

std::optional<std::string_view> Namespaces::uri(std::string_view prefix) const {
  for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
    if (it->prefix != prefix) continue;
    std::string_view u = it->in_arena ? std::string_view(arena_).substr(it->arena_off, it->arena_len) : it->raw;
    // An empty value stops the search, so xmlns="" hides an outer default namespace instead of
    // falling through to it.
    if (u.empty()) return std::nullopt;
    return u;
  }
  if (prefix == "xml") return kXmlNamespace;
  if (prefix == "xmlns") return kXmlnsNamespace;
  return std::nullopt;
}

std::optional<std::string_view> Namespaces::attribute_uri(std::string_view qname) const {
  if (qname == "xmlns") return kXmlnsNamespace;
  std::string_view prefix = prefix_of(qname);
  if (prefix.empty()) return std::nullopt;
  return uri(prefix);
}

}  // namespace zaza::xml
