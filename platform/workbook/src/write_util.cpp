// Text helpers of the write side; see write_util.hpp.
#include "write_util.hpp"

#include <algorithm>

#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/xml/escape.hpp"

namespace zaza::workbook::wr {

namespace {

// Bytes from 0x80 up count as name characters, so a name with UTF-8 letters is read as one run and
// no reference is looked for in its middle. The cast matters because plain char may be signed,
// which would make those bytes negative.
bool is_name_char(char c) { return zaza::base::is_ascii_alpha(c) || zaza::base::is_ascii_digit(c) || c == '_' || c == '.' || static_cast<unsigned char>(c) >= 0x80; }

constexpr char kHex[] = "0123456789ABCDEF";

// The last valid number on the moved axis, inclusive: move_index rejects what lies beyond it, and
// move_span clips to it.
std::uint32_t limit(bool rows) { return rows ? kMaxRows : kMaxCols; }

// One cell reference [$]letters[$]digits read at i; its parts.
struct RefAt {
  // Offset in the formula just past the last digit, where the caller goes on reading.
  std::size_t end = 0;
  // Whether a "$" stood before the letters and before the digits; write_ref puts the signs back
  // from these.
  bool col_abs = false, row_abs = false;
  std::uint32_t col = 0, row = 0;
};
// Scans greedily from i, then judges the whole run, so a partial match is not returned. The
// letters and digits are collected without their "$", so "$B$7" is parsed as "B7".
std::optional<RefAt> read_ref(std::string_view f, std::size_t i) {
  RefAt r;
  std::size_t j = i;
  if (j < f.size() && f[j] == '$') r.col_abs = true, ++j;
  const std::size_t ls = j;
  while (j < f.size() && zaza::base::is_ascii_alpha(f[j])) ++j;
  const std::size_t le = j;
  if (j < f.size() && f[j] == '$') r.row_abs = true, ++j;
  const std::size_t ds = j;
  while (j < f.size() && zaza::base::is_ascii_digit(f[j])) ++j;
  // A cell needs one to three letters and at least one digit; this turns away plain words and
  // whole-column forms such as "A:A".
  if (le == ls || le - ls > 3 || j == ds) return std::nullopt;
  // What follows can still show that this is no cell: in "LOG10(" the letters and digits look like
  // one, but the bracket makes it a function, and "!" makes it a sheet name.
  if (j < f.size() && (is_name_char(f[j]) || f[j] == '(' || f[j] == '!')) return std::nullopt;
  auto cr = parse_cell_ref(std::string(f.substr(ls, le - ls)) + std::string(f.substr(ds, j - ds)));
  if (!cr) return std::nullopt;
  r.col = cr->first;
  r.row = cr->second;
  r.end = j;
  return r;
}

// Takes the "$" signs from r but the position from the arguments: "$B$7" written with column 2 and
// row 9 gives "$B$9".
std::string write_ref(const RefAt& r, std::uint32_t col, std::uint32_t row) {
  std::string out;
  if (r.col_abs) out += '$';
  out += col_letters(col);
  if (r.row_abs) out += '$';
  out += std::to_string(row);
  return out;
}

}  // namespace

// Text is appended to what out already holds. ASCII is handled byte by byte, longer sequences as a
// whole, so a character is not split between the two paths.
void append_escaped(std::string& out, std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const char ch = text[i];
    const auto u = static_cast<unsigned char>(ch);
    if (u >= 0x80) {
      // Beyond ASCII, what XML cannot hold (U+FFFE, U+FFFF, bytes that are not UTF-8) goes
      // through the common escaper, which drops or replaces it.
      const std::size_t len = base::utf8::decode(text, i).len;
      xml::append_escaped(out, text.substr(i, len), true);
      i += len;
      continue;
    }
    ++i;
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Tab, line feed and carriage return are legal in XML and pass unchanged. Byte 0x0B
        // becomes "_x000B_": the fixed "_x00", then the high digit 0, the low digit B and the
        // closing "_".
        if (u < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') {
          // The format's own escape keeps a control character that XML cannot hold.
          out += "_x00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
          out += '_';
        } else {
          out += ch;
        }
    }
  }
}

std::string escaped(std::string_view text) {
  std::string out;
  append_escaped(out, text);
  return out;
}

// The value comes back as it stands in the tag, with its escapes still in place.
std::optional<std::string> tag_value(std::string_view tag, std::string_view name) {
  // The leading blank makes the name match as a whole: without it, looking for "r" would also hit
  // the end of a longer name such as "xr".
  const std::string key = " " + std::string(name) + "=\"";
  std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::nullopt;
  at += key.size();
  std::size_t end = tag.find('"', at);
  return std::string(tag.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
}

// The other attributes keep their text and order. The value is inserted verbatim, so a raw quote
// in it would end the attribute early.
std::string tag_set(std::string_view tag, std::string_view name, std::string_view value) {
  const std::string key = " " + std::string(name) + "=\"";
  std::size_t at = tag.find(key);
  if (at != std::string_view::npos) {
    std::size_t vs = at + key.size();
    std::size_t ve = tag.find('"', vs);
    if (ve != std::string_view::npos) {
      return std::string(tag.substr(0, vs)) + std::string(value) + std::string(tag.substr(ve));
    }
  }
  // Steps back over ">" and then "/", so an addition to "<row/>" lands before the slash. The key
  // brings its own leading blank as separator.
  std::size_t close = tag.size();
  if (close > 0 && tag[close - 1] == '>') --close;
  if (close > 0 && tag[close - 1] == '/') --close;
  return std::string(tag.substr(0, close)) + key + std::string(value) + "\"" + std::string(tag.substr(close));
}

// Cuts from the blank before the name through the closing quote, so '<row r="3" ht="15">' without
// r becomes '<row ht="15">' with no double blank. A tag without the attribute is returned
// unchanged.
std::string tag_drop(std::string_view tag, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  std::size_t at = tag.find(key);
  if (at == std::string_view::npos) return std::string(tag);
  std::size_t ve = tag.find('"', at + key.size());
  if (ve == std::string_view::npos) return std::string(tag);
  return std::string(tag.substr(0, at)) + std::string(tag.substr(ve + 1));
}

std::size_t find_tag(std::string_view text, std::string_view name, std::size_t from) {
  const std::string open = "<" + std::string(name);
  while (from < text.size()) {
    std::size_t at = text.find(open, from);
    if (at == std::string_view::npos) return std::string_view::npos;
    std::size_t after = at + open.size();
    // The character after the name must end it, otherwise "col" would match "<cols" and "formula"
    // would match "<formula1". On such a hit the search resumes one character further on.
    if (after < text.size() && (text[after] == ' ' || text[after] == '/' || text[after] == '>' ||
                                text[after] == '\t' || text[after] == '\n' || text[after] == '\r')) {
      return at;
    }
    from = at + 1;
  }
  return std::string_view::npos;
}

// `at` must point at the element's "<", as find_tag returns it. A self-closing element ends at its
// own ">"; otherwise the first matching end tag after it counts.
std::size_t element_end(std::string_view text, std::size_t at, std::string_view name) {
  std::size_t gt = text.find('>', at);
  if (gt == std::string_view::npos) return std::string_view::npos;
  if (text[gt - 1] == '/') return gt + 1;
  // Elements of these kinds do not nest in themselves.
  const std::string close = "</" + std::string(name) + ">";
  std::size_t end = text.find(close, gt);
  return end == std::string_view::npos ? end : end + close.size();
}

std::size_t literal_end(std::string_view f, std::size_t quote) {
  std::size_t j = quote + 1;
  while (j < f.size()) {
    // A doubled quote is tested first, since its first half would otherwise pass for the closing
    // one. For "a""b" with its opening quote at 0, the pair at 2 and 3 is skipped and the result
    // is 6.
    if (f[j] == '"' && j + 1 < f.size() && f[j + 1] == '"') j += 2;
    else if (f[j] == '"') return j + 1;
    else ++j;
  }
  return f.size();
}

// Numbers before m.at stay. Inserting 2 at 5 turns 5 into 7; removing 2 at 5 loses 5 and 6 and
// turns 7 into 5.
std::optional<std::uint32_t> move_index(const Move& m, std::uint32_t index) {
  if (index < m.at) return index;
  if (m.delta > 0) {
    // Added in 64 bits so that a large insertion cannot wrap round before it is compared with the
    // limit.
    std::int64_t v = static_cast<std::int64_t>(index) + m.delta;
    if (v > limit(m.rows)) return std::nullopt;  // pushed off the grid
    return static_cast<std::uint32_t>(v);
  }
  const std::int64_t removed_end = static_cast<std::int64_t>(m.at) - m.delta;  // first kept after
  if (index < removed_end) return std::nullopt;
  return static_cast<std::uint32_t>(index + m.delta);
}

// Differs from moving both ends with move_index: a span survives as long as part of it does.
// Inserting 2 at 5 stretches 3 to 6 into 3 to 8.
std::optional<std::pair<std::uint32_t, std::uint32_t>> move_span(const Move& m, std::uint32_t first, std::uint32_t last) {
  if (first > last) std::swap(first, last);
  if (m.delta > 0) {
    auto a = move_index(m, first);
    if (!a) return std::nullopt;
    auto b = move_index(m, last);
    // A last end pushed off the grid is clipped to the edge, because the start is still on it.
    return std::pair{*a, b ? *b : limit(m.rows)};
  }
  const std::int64_t removed_end = static_cast<std::int64_t>(m.at) - m.delta;
  std::int64_t a = first, b = last;
  // The span vanishes when both ends lie in the removed block. Past this test at least one end
  // survives, which keeps the adjusted ends in order.
  if (a >= m.at && b < removed_end) return std::nullopt;
  // A start inside the removed block goes to the first number kept after it, an end inside goes to
  // the last one before it. Removing 2 at 5 makes 4 to 6 into 4 to 4, and 6 to 9 into 5 to 7.
  if (a >= removed_end) a += m.delta;
  else if (a >= m.at) a = m.at;
  if (b >= removed_end) b += m.delta;
  else if (b >= m.at) b = static_cast<std::int64_t>(m.at) - 1;
  return std::pair{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b)};
}

std::optional<std::string> move_range(const Move& m, std::string_view range) {
  std::size_t colon = range.find(':');
  auto a = parse_cell_ref(range.substr(0, colon));
  // A single cell is moved as a span whose two ends are equal, so both forms share the code below.
  auto b = colon == std::string_view::npos ? a : parse_cell_ref(range.substr(colon + 1));
  if (!a || !b) return std::string(range);  // not ours to judge (whole rows or columns)
  std::uint32_t c0 = a->first, r0 = a->second, c1 = b->first, r1 = b->second;
  if (m.rows) {
    auto s = move_span(m, r0, r1);
    if (!s) return std::nullopt;
    r0 = s->first, r1 = s->second;
  } else {
    auto s = move_span(m, c0, c1);
    if (!s) return std::nullopt;
    c0 = s->first, c1 = s->second;
  }
  // move_span orders the ends of the moved axis, but the other axis keeps its order as read, so
  // the corners are sorted here: "C3:A1" is written with A1's corner first.
  std::string out = col_letters(std::min(c0, c1)) + std::to_string(std::min(r0, r1));
  if (colon != std::string_view::npos) out += ":" + col_letters(std::max(c0, c1)) + std::to_string(std::max(r0, r1));
  return out;
}

std::string move_sqref(const Move& m, std::string_view sqref) {
  std::string out;
  std::size_t i = 0;
  while (i < sqref.size()) {
    std::size_t sp = sqref.find(' ', i);
    if (sp == std::string_view::npos) sp = sqref.size();
    std::string_view one = sqref.substr(i, sp - i);
    // Repeated blanks give empty pieces, which are skipped. The result is empty when no range
    // survives.
    if (!one.empty()) {
      if (auto moved = move_range(m, one)) {
        if (!out.empty()) out += ' ';
        out += *moved;
      }
    }
    i = sp + 1;
  }
  return out;
}

// One pass over the text: literals, names and operators are copied, and references to `target` are
// rewritten. Inserting 2 rows at 5 on the formula's own sheet turns SUM(A3:A6)*LOG10(B5) into
// SUM(A3:A8)*LOG10(B7).
std::string move_formula(std::string_view f, std::string_view own, std::string_view target, const Move& m) {
  std::string out;
  out.reserve(f.size() + 8);
  std::size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    // Literals are copied first and whole, since text such as "A5" inside quotes is not a
    // reference.
    if (c == '"') {
      const std::size_t end = literal_end(f, i);
      out.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    // An optional sheet name ('quoted' or plain, followed by "!"), then a reference or a range.
    std::string sheet(own);
    // i stays at the start of the piece, sheet name included, while j marks where the reference
    // itself should begin; the text between them is the prefix.
    std::size_t j = i;
    bool named = false;
    if (c == '\'') {
      std::string name;
      std::size_t k = i + 1;
      while (k < f.size()) {
        if (f[k] == '\'' && k + 1 < f.size() && f[k + 1] == '\'') name += '\'', k += 2;
        else if (f[k] == '\'') break;
        else name += f[k++];
      }
      // The name is collected with doubled quotes reduced to one, so 'It''s'! compares as It's,
      // while the output reuses the original spelling. A quoted run without "!" after it is copied
      // as it is.
      if (k + 1 < f.size() && f[k] == '\'' && f[k + 1] == '!') {
        sheet = name;
        j = k + 2;
        named = true;
      } else {
        out.append(f.substr(i, std::min(k + 1, f.size()) - i));
        i = k + 1;
        continue;
      }
    } else if (i == 0 || !is_name_char(f[i - 1])) {
      std::size_t k = i;
      while (k < f.size() && is_name_char(f[k])) ++k;
      if (k > i && k < f.size() && f[k] == '!') {
        sheet = std::string(f.substr(i, k - i));
        j = k + 1;
        named = true;
      }
    } else {
      // The previous character belongs to a name, so no reference can start here; the character is
      // copied alone.
      out += c;
      ++i;
      continue;
    }
    auto a = read_ref(f, j);
    if (!a) {
      // A sheet name followed by something other than a cell, such as a defined name: the prefix
      // is copied and reading goes on behind it.
      if (named) {
        out.append(f.substr(i, j - i));
        i = j;
        continue;
      }
      // Not a reference: copy the name whole so its tail is not read as one.
      std::size_t k = i + (c == '$' ? 1 : 0);
      while (k < f.size() && (is_name_char(f[k]) || f[k] == '$')) ++k;
      // Operators and brackets are no name characters, so k would stay at i and the loop would not
      // end without this step.
      k = std::max(k, i + 1);
      out.append(f.substr(i, k - i));
      i = k;
      continue;
    }
    std::optional<RefAt> b;
    // When no cell follows the colon, as in A1:INDEX(...), the first cell is moved alone and the
    // colon is copied on the next pass.
    if (a->end < f.size() && f[a->end] == ':') b = read_ref(f, a->end + 1);
    const std::size_t end = b ? b->end : a->end;
    const std::string prefix(f.substr(i, j - i));
    // A reference to another sheet is copied whole, range included, since the move does not touch
    // it.
    if (sheet != target) {
      out.append(f.substr(i, end - i));
      i = end;
      continue;
    }
    const RefAt& last = b ? *b : *a;
    std::uint32_t c0 = a->col, r0 = a->row, c1 = last.col, r1 = last.row;
    bool gone = false;
    if (b) {
      // The corners are ordered first; only the axis that moves is replaced, the other keeps its
      // numbers.
      auto s = m.rows ? move_span(m, std::min(r0, r1), std::max(r0, r1)) : move_span(m, std::min(c0, c1), std::max(c0, c1));
      if (!s) gone = true;
      else if (m.rows) r0 = s->first, r1 = s->second;
      else c0 = s->first, c1 = s->second;
    } else {
      auto v = move_index(m, m.rows ? r0 : c0);
      if (!v) gone = true;
      else if (m.rows) r0 = r1 = *v;
      else c0 = c1 = *v;
    }
    if (gone) {
      // The sheet prefix stays in front of the error, as in Sheet1!#REF!.
      out += prefix + "#REF!";
    } else {
      out += prefix + write_ref(*a, c0, r0);
      if (b) out += ":" + write_ref(*b, c1, r1);
    }
    i = end;
  }
  return out;
}

namespace {

// Replaces the value of one attribute in every start tag of an element through `fn` (value in,
// new value or none to drop the element's attribute value as empty).
template <class Fn>
std::string map_attr(std::string_view xml, std::string_view element, std::string_view attr, Fn fn) {
  std::string out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = find_tag(xml, element, from);
    if (at == std::string_view::npos) break;
    std::size_t gt = xml.find('>', at);
    if (gt == std::string_view::npos) break;
    std::string_view tag = xml.substr(at, gt + 1 - at);
    out.append(xml.substr(from, at - from));
    // Tags without the attribute are copied unchanged; the attribute is not added to them.
    if (auto v = tag_value(tag, attr)) out += tag_set(tag, attr, fn(*v));
    else out.append(tag);
    from = gt + 1;
  }
  // Whatever was not consumed is copied, so an unclosed tag that ends the loop early loses no
  // text.
  out.append(xml.substr(from));
  return out;
}

// Moves the text of every <NAME>…</NAME> (formulas of rules and validations).
std::string map_text(std::string_view xml, std::string_view element, std::string_view sheet, const Move& m) {
  std::string out;
  std::size_t from = 0;
  const std::string close = "</" + std::string(element) + ">";
  for (;;) {
    std::size_t at = find_tag(xml, element, from);
    if (at == std::string_view::npos) break;
    std::size_t gt = xml.find('>', at);
    // A self-closing element has no text to move and is copied with what precedes it. With no ">"
    // left, the rest is copied and the next search ends the loop.
    if (gt == std::string_view::npos || xml[gt - 1] == '/') {
      out.append(xml.substr(from, (gt == std::string_view::npos ? xml.size() : gt + 1) - from));
      from = gt == std::string_view::npos ? xml.size() : gt + 1;
      continue;
    }
    std::size_t end = xml.find(close, gt);
    if (end == std::string_view::npos) break;
    out.append(xml.substr(from, gt + 1 - from));
    // The text is escaped XML; references hold no escaped characters, so it is moved as it is.
    out += move_formula(xml.substr(gt + 1, end - gt - 1), sheet, sheet, m);
    // Resumes at the end tag, which is then copied along with the following stretch.
    from = end;
  }
  out.append(xml.substr(from));
  return out;
}

}  // namespace

// Applies one move, so a caller with several must run them in the order they were made: each
// result is the input of the next. Every pass rewrites the whole text, and a reference must be
// reached by just one of them or it would shift twice.
std::string move_part_xml(std::string_view xml, std::string_view sheet_name, const Move& m) {
  std::string s(xml);
  auto sq = [&](const std::string& v) { return move_sqref(m, v); };
  for (std::string_view el : {"conditionalFormatting", "dataValidation", "selection", "protectedRange", "ignoredError"}) {
    s = map_attr(s, el, "sqref", sq);
  }
  // These hold a single range in "ref", which the list mover treats as a list of one.
  for (std::string_view el : {"hyperlink", "autoFilter", "mergeCell"}) s = map_attr(s, el, "ref", sq);
  // The sheet is passed as both owner and target, so references without a sheet name move and
  // those naming another sheet stay.
  for (std::string_view el : {"formula", "formula1", "formula2", "xm:f"}) s = map_text(s, el, sheet_name, m);
  // The x14 extensions keep their ranges as element text.
  {
    std::string out;
    std::size_t from = 0;
    for (;;) {
      std::size_t at = s.find("<xm:sqref>", from);
      if (at == std::string::npos) break;
      std::size_t end = s.find("</xm:sqref>", at);
      if (end == std::string::npos) break;
      // 10 is the length of "<xm:sqref>", so the start tag is copied and the list begins right
      // behind it.
      out.append(s, from, at + 10 - from);
      out += move_sqref(m, std::string_view(s).substr(at + 10, end - at - 10));
      from = end;
    }
    out.append(s, from);
    s = std::move(out);
  }
  // A row move leaves column records as they are.
  if (!m.rows) {
    // Column records: spans move like columns; a record whose columns were all removed goes.
    std::string out;
    std::size_t from = 0;
    for (;;) {
      std::size_t at = find_tag(s, "col", from);
      if (at == std::string::npos) break;
      std::size_t gt = s.find('>', at);
      if (gt == std::string::npos) break;
      std::string_view tag = std::string_view(s).substr(at, gt + 1 - at);
      out.append(s, from, at - from);
      auto mn = tag_value(tag, "min"), mx = tag_value(tag, "max");
      std::optional<std::uint64_t> a, b;
      if (mn) a = base::parse_u64(*mn);
      if (mx) b = base::parse_u64(*mx);
      // Checked in 64 bits before the casts below, so neither number is cut short. A record with
      // missing, reversed or out-of-range numbers is copied unchanged.
      if (a.has_value() && b.has_value() && *a >= 1 && *b <= kMaxCols && *a <= *b) {
        auto span = move_span(m, static_cast<std::uint32_t>(*a), static_cast<std::uint32_t>(*b));
        // A record for columns 2 to 4 becomes 2 to 5 when one column is inserted at 3; its other
        // attributes, such as the width, now cover the new column too.
        if (span) out += tag_set(tag_set(tag, "min", std::to_string(span->first)), "max", std::to_string(span->second));
        // else: dropped
      } else {
        out.append(tag);
      }
      from = gt + 1;
    }
    out.append(s, from);
    // s is replaced only after the loop, because `tag` is a view into it.
    s = std::move(out);
  }
  return s;
}

}  // namespace zaza::workbook::wr
