// The element toolkit the DOCX editors share: list the direct children of an XML fragment, read
// or split one element, and put a child at the place its container's content model requires,
// taken from a fixed schema-order list. Plain text scanning, not an XML parser: names are matched
// by local name, entities are not decoded, attribute values are not looked into.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dadedi_zod::docxstyles {

struct Child {
  std::size_t start = 0;  // the element's '<'
  std::size_t end = 0;    // just past its last byte
  std::string name;       // local name (after the last ':')
};

using Order = std::span<const std::string_view>;

extern const std::string_view STYLE_ORDER[22];
extern const std::string_view TBL_BORDERS_ORDER[6];
extern const std::string_view TBL_PR_ORDER[18];
extern const std::string_view P_PR_ORDER[36];
extern const std::string_view R_PR_ORDER[39];
extern const std::string_view TC_PR_ORDER[13];
extern const std::string_view TR_PR_ORDER[15];

// Direct child elements of the fragment, in order; comments, end tags and declarations are not
// listed, nested elements never.
std::vector<Child> children(std::string_view fragment);
// The content of the first direct child named `name`; empty when missing or self-closing.
std::string child_body(std::string_view fragment, std::string_view name);

struct Split {
  std::string start, content, end;
};
// One element as start tag, content and end tag; a self-closing element opens as "<name>".
Split split_element(std::string_view element);

// Removes the first direct child named `name`; then, when `xml` is not empty, inserts it before
// the first child that ranks after it in `order` (an unlisted name ranks after every listed one).
void set_child(std::string& container, std::string_view name, std::string_view xml, Order order);
// Edits the content of the first direct child named `name`, creating it ("<w:name>") at its
// place by `order` or removing it when the content ends empty; an edit that changes nothing
// leaves the container byte for byte.
void with_child(std::string& container, std::string_view name, Order order,
                const std::function<void(std::string&)>& edit);

// Removes the first direct child named `name` (nothing when there is none).
void remove_child(std::string& container, std::string_view name);
// Inserts `xml` before the first direct child whose name is one of `names`, else at the end.
void insert_before_any(std::string& container, std::initializer_list<std::string_view> names, std::string_view xml);
// Every occurrence of `from` (not empty) replaced by `to`, left to right.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace dadedi_zod::docxstyles
