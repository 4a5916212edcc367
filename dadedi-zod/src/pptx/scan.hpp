// The presentation reader's XML scanner and package access: element spans, opening tags and
// attributes found by literal search over part text (prefixes written as packages write them),
// entity unescaping, parts read as text or bytes, relationship maps, slide numbers, a:t text and
// six-digit hex colours. Nothing here keeps state; results are slices of the given text or owned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "layout/model.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::pptx {

// Byte offsets of one element: its '<', just past its opening tag, the '<' of its closing tag and
// just past that tag. A self-closing element has the last three equal.
struct ElSpan {
  std::size_t start = 0;
  std::size_t content_start = 0;
  std::size_t content_end = 0;
  std::size_t end = 0;
  std::string_view content(std::string_view xml) const {
    return xml.substr(content_start, content_end - content_start);
  }
  std::string_view whole(std::string_view xml) const { return xml.substr(start, end - start); }
};

using Package = zaza::zip::Archive;
// Relationship Id → resolved part path (no leading '/').
using RelMap = std::unordered_map<std::string, std::string>;

std::optional<ElSpan> el_span(std::string_view xml, std::string_view name, std::size_t from);
std::optional<std::string_view> el(std::string_view xml, std::string_view name);
std::optional<std::string_view> el_head(std::string_view xml, std::string_view name);
std::optional<std::string_view> attr(std::string_view text, std::string_view name);
std::string unescape(std::string_view text);

std::optional<std::string> zip_text(const Package& pkg, std::string_view path);
std::optional<std::vector<std::uint8_t>> zip_bytes(const Package& pkg, std::string_view path);
RelMap rels_of(const Package& pkg, std::string_view path);
// The relationships part of a part: "<folder>/_rels/<file>.rels".
std::string rels_path_of(std::string_view path);
// The relationship map of relationships text `xml` that belongs to the part at `path`, resolved
// as rels_of resolves them.
RelMap rels_in(std::string_view xml, std::string_view path);
std::uint32_t slide_num(std::string_view path);
void extract_a_t(std::string_view xml, std::string& out);
std::optional<Rgb> hex_rgb(std::string_view text);

// The opening tag of an element's text (from '<' up to its first '>').
inline std::string_view head_of(std::string_view whole) { return whole.substr(0, whole.find('>')); }
// An attribute read as a finite decimal number; none when missing or not a number.
std::optional<double> num_attr(std::string_view head, std::string_view name);

// The text without Unicode white space at either end.
std::string_view trim_space(std::string_view text);

// A byte range of a text: start inclusive, end exclusive.
struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
};
// The text shapes of a slide part in document order: each "<p:sp>" opening tag written without
// attributes, up to the first "</p:sp>" after it, whose markup holds an a:t opening tag ("<a:t>" or
// "<a:t "). Shapes inside groups count in document order like top-level ones. A shape's position
// in this list is the one identity that the shape list hands out and the shape edits take.
std::vector<ByteRange> text_shape_spans(std::string_view slide_xml);

// EMU to layout px (300 per inch), computed in double and stored as float. A coordinate is held
// to the range the format allows (some 750 km), so that a value a file pushed past it stays
// finite in every sum and product made of it; NaN is 0.
inline float emu_px(double emu) {
  constexpr double kMaxCoordinate = 27273042329600.0;
  if (emu != emu) emu = 0;
  if (emu < -kMaxCoordinate) emu = -kMaxCoordinate;
  if (emu > kMaxCoordinate) emu = kMaxCoordinate;
  return static_cast<float>(emu / 914400.0 * 300.0);
}

// Every element of one name in document order, each search starting after the previous
// element: `for (const ElSpan& sp : elements(xml, "a:tr"))`.
class elements {
 public:
  elements(std::string_view xml, std::string_view name) : xml_(xml), name_(name) {}
  class iterator {
   public:
    iterator() = default;
    iterator(const elements* owner) : owner_(owner) { cur_ = el_span(owner->xml_, owner->name_, 0); }
    const ElSpan& operator*() const { return *cur_; }
    iterator& operator++() {
      cur_ = el_span(owner_->xml_, owner_->name_, cur_->end);
      return *this;
    }
    bool operator!=(const iterator& o) const { return cur_.has_value() != o.cur_.has_value(); }

   private:
    const elements* owner_ = nullptr;
    std::optional<ElSpan> cur_;
  };
  iterator begin() const { return iterator(this); }
  iterator end() const { return iterator(); }

 private:
  std::string_view xml_;
  std::string_view name_;
};

// The element kinds a tree walk looks for, each found again only when the scan has moved past
// its last match, so walking all children of a tree costs one pass per name.
class NextOf {
 public:
  NextOf(std::string_view xml, std::initializer_list<std::string_view> names);
  // The earliest element at or after `from` among the names: (name index, span); none when done.
  std::optional<std::pair<std::size_t, ElSpan>> next(std::size_t from);

 private:
  std::string_view xml_;
  std::vector<std::string_view> names_;
  std::vector<std::optional<ElSpan>> cached_;
  std::vector<bool> done_;
};

}  // namespace dadedi_zod::pptx
