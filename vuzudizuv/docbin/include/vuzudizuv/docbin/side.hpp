// The side tables of a Word 97–2003 document read around its text: sections with their page
// setup, the header stories, footnotes and endnotes, bookmarks, list definitions, tracked-change
// authors, and the pictures of the Data stream.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "vuzudizuv/doc/model.hpp"
#include "vuzudizuv/docbin/fib.hpp"
#include "vuzudizuv/docbin/format.hpp"

namespace vuzudizuv_docbin {

struct Section {
  vuzudizuv_doc::SectionProps props;
  std::uint32_t end_cp = 0;
};

struct Note {
  std::uint32_t ref_cp = 0;
  std::uint32_t start = 0;  // within the footnote or endnote story
  std::uint32_t end = 0;
};

struct Mark {
  std::string name;
  bool start = true;
};

namespace sections {
std::vector<Section> parse(Span word, Span table, const Fib& fib);
// The (start, end) CP ranges of the header story; range 6 + 6s + j is story j of section s.
std::vector<std::pair<std::uint32_t, std::uint32_t>> header_stories(Span table, const Fib& fib);
}  // namespace sections

namespace notes {
std::optional<std::vector<std::uint32_t>> plc_of(Span table, std::uint32_t fc, std::uint32_t lcb, std::uint32_t cb_data);
std::vector<Note> parse_notes(Span table, const Fib& fib, FcLcbPair ref, FcLcbPair text);
// Bookmark starts and ends by CP, a start before an end at one CP. A start is paired with the end
// its FBKF names, so nested bookmarks keep their own ranges.
std::vector<std::pair<std::uint32_t, Mark>> parse_bookmarks(Span table, const Fib& fib);
// The authors of tracked changes, by index.
std::vector<std::string> revision_authors(Span table, const Fib& fib);
}  // namespace notes

namespace list {
vuzudizuv_doc::Numbering parse(Span table, const Fib& fib, const FontNames& fonts);
}  // namespace list

// The pictures met by the walks of one document, by their place in the Data stream.
struct Pictures {
  struct Placed {
    std::string media;
    float width = 0;
    float height = 0;
  };
  std::map<std::uint32_t, Placed> cache;
  std::map<std::string, vuzudizuv_doc::Bytes, std::less<>> media;
  std::uint64_t used = 0;
  std::uint64_t budget = 0x10000000;
  std::uint64_t dropped = 0;

  // The picture whose PICF starts at `fc` of the Data stream; none when it cannot be read or a
  // limit is reached.
  std::optional<Placed> get(Span data, std::uint32_t fc);
};

namespace media {
// Where a PNG, JPEG, GIF or BMP begins among the offsets old writers put it at.
std::optional<std::size_t> sniff(Span bytes);
std::string ext_of(Span bytes);
}  // namespace media

}  // namespace vuzudizuv_docbin
