// Plain text, word and paragraph counts of block lists, and the text-box nesting guard.
#include "vuzudizuv/doc/text.hpp"

#include <algorithm>

#include <unicode/uchar.h>

#include "cells.hpp"

#include "zaza/base/utf8.hpp"

namespace vuzudizuv_doc {
namespace {

// Boxes open within each other, and boxes admitted inside one outermost box.
constexpr std::size_t kMaxOpenBoxes = 4;
// The outermost box is not counted, and the count starts again with the next outermost one.
constexpr std::uint64_t kMaxNestedBoxes = 64;

// U+FFFC, the object replacement character, parts words as white space does.
bool separates_words(char32_t c) { return c == 0xFFFC || u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE); }

bool counts_as_word(char32_t c) {
  const auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// A cell's text on one line of its row.
std::string cell_text(const Cell& cell, std::size_t depth) {
  std::string s;
  text_of(cell.blocks, s, depth);
  while (!s.empty() && s.back() == '\n') s.pop_back();
  // Trailing newlines are gone by now, so only breaks between the cell's paragraphs or nested rows
  // turn into spaces.
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

}  // namespace

// Appends to out and recurses through cell_text, one level deeper per table; blocks below
// kMaxBlockDepth add nothing. A row with cells "a" and "b" gives "a", a tab, "b" and a newline.
void text_of(const Blocks& blocks, std::string& out, std::size_t depth) {
  if (depth > kMaxBlockDepth) return;
  for (const BlockRef& block : blocks) {
    if (!block) continue;
    if (const auto* p = std::get_if<Paragraph>(&*block)) {
      out += p->plain_text();
      out += '\n';
      continue;
    }
    for (const Row& row : std::get<Table>(*block).rows) {
      for (std::size_t c = 0; c < row.cells.size(); ++c) {
        if (c) out += '\t';
        out += cell_text(row.cells[c], depth + 1);
      }
      out += '\n';
    }
  }
}

// A piece between separators counts once if it holds a letter or number: "a - 3" gives 2, since
// the dash alone is no word.
std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  bool in_piece = false, has_word_char = false;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = zaza::base::utf8::decode(text, i);
    i += d.len;
    if (separates_words(d.cp)) {
      if (in_piece && has_word_char) ++words;
      in_piece = has_word_char = false;
      continue;
    }
    in_piece = true;
    has_word_char = has_word_char || counts_as_word(d.cp);
  }
  // The last piece has no separator after it to count it.
  if (in_piece && has_word_char) ++words;
  return words;
}

// Collects the path of each paragraph, in block order. The one path vector is shared by the
// recursion, so every push is matched by a pop. Null blocks are skipped but keep their index, so
// later steps still match positions in the list.
void walk(const Blocks& blocks, std::vector<std::uint32_t>& path, std::vector<Path>& out, std::size_t depth) {
  if (depth > kMaxBlockDepth) return;
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    if (!blocks[j]) continue;
    path.push_back(detail::path_step(j));
    if (const auto* table = std::get_if<Table>(&*blocks[j])) {
      detail::for_each_cell(*table, path, [&](const Blocks& cell) { walk(cell, path, out, depth + 1); });
    } else {
      out.push_back(Path{path});
    }
    path.pop_back();
  }
}

std::size_t Document::word_count() const {
  std::string text;
  text_of(body, text, 0);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  return count_words(text);
}

// Paragraphs inside table cells count; the table itself does not.
std::size_t Document::paragraph_count() const {
  std::vector<std::uint32_t> path;
  std::vector<Path> paths;
  walk(body, path, paths, 0);
  return paths.size();
}

// Refuses a box that is already open, which stops a box from containing itself, and a fifth open
// level. A refusal changes nothing, so leave belongs only after a true result.
bool BoxBudget::enter(std::uint32_t key) {
  if (std::find(open.begin(), open.end(), key) != open.end()) return false;
  if (open.size() >= kMaxOpenBoxes) return false;
  if (open.empty()) {
    nested = 0;
  } else if (nested >= kMaxNestedBoxes) {
    return false;
  } else {
    // Leaving a box does not lower this count, so siblings use it up too: after 64 inner boxes the
    // next is refused until the outermost one closes.
    ++nested;
  }
  ++total;
  open.push_back(key);
  return true;
}

void BoxBudget::leave() {
  if (!open.empty()) open.pop_back();
}

}  // namespace vuzudizuv_doc
