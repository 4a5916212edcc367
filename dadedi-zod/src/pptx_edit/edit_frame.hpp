// What the presentation edits share inside the module: the package rebuild with parts dropped
// and added, the slide list of ppt/presentation.xml, reading the slide a request addresses, the
// text escaping of request values and a walk over an element's child elements.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pptx_edit/pptx_edit.hpp"

namespace dadedi_zod::pptx_edit::detail {

inline constexpr auto npos = std::string_view::npos;
using zaza::base::Error;
using zaza::base::ErrorKind;

inline constexpr std::string_view kPresentation = "ppt/presentation.xml";
inline constexpr std::string_view kPresentationRels = "ppt/_rels/presentation.xml.rels";
inline constexpr std::string_view kContentTypes = "[Content_Types].xml";

// A part written by a rebuild: deflated, or stored (pictures, which do not compress).
struct NewPart {
  std::string name;
  std::string content;
  bool stored = false;
};

// Every entry of `pkg` copied raw in its order except those named in `drop` or in `add`, then the
// parts of `add` in their order.
Result<Bytes> rebuild(const zaza::zip::Archive& pkg, const std::vector<std::string>& drop,
                      const std::vector<NewPart>& add);

// The slide list: where "<p:sldIdLst" starts, where its content lies, where "</p:sldIdLst>" ends,
// and each p:sldId element as written (child elements kept whole).
struct SlideList {
  std::size_t start = 0;
  std::size_t inner_start = 0;
  std::size_t inner_end = 0;
  std::size_t end = 0;
  std::string open_tag;
  std::vector<std::string> items;
};
Result<SlideList> read_slide_list(std::string_view presentation);
// "slide index N out of range 1..=C" unless 1 ≤ n ≤ count.
std::optional<Error> check_index(std::uint64_t n, std::size_t count);
// The part path that a p:sldId element names through the presentation's relationships.
Result<std::string> slide_path_of(const zaza::zip::Archive& pkg, std::string_view sld_id);

// The slide part a request addresses, read as text.
struct SlideXml {
  std::string path;
  std::string xml;
};
Result<SlideXml> read_slide(const zaza::zip::Archive& pkg, std::uint64_t slide);

// Text from a request as element content: & < > escaped, and the characters XML 1.0 cannot hold
// (controls other than tab, line feed and carriage return; U+FFFE, U+FFFF) left out, so the part
// stays well-formed.
std::string xml_text(std::string_view text);

// One child element of an element's content: its name and its byte range there.
struct Child {
  std::string_view name;
  std::size_t start = 0;
  std::size_t end = 0;
};
// The child elements of element content, in order; text between them is skipped. Stops at the
// first child that does not close.
std::vector<Child> children(std::string_view content);

// Every `Relationship` element of relationships text with its Id, Type and Target as written.
struct RelEntry {
  std::size_t start = 0, end = 0;
  std::string_view id, type, target;
};
std::vector<RelEntry> relationships(std::string_view rels);
// The first number from `from` up that no `prefix` + number + '"' in the text uses (prefix as
// Id="rId or id="). One pass over the text, so many ids cost no more than a long text.
std::uint64_t first_free_number(std::string_view text, std::string_view prefix, std::uint64_t from);

// Relationships text that can take one more element before its "</Relationships>": a
// self-closing <Relationships .../> is opened first. Nothing when it has no such element.
std::optional<std::string> open_rels(std::string rels);

}  // namespace dadedi_zod::pptx_edit::detail
