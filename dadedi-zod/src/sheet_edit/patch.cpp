// Style and merge patches spliced into the package's XML as text; see sheet_edit.hpp.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "sheet_edit/sheet_edit.hpp"
#include "zaza/base/num.hpp"
#include "zaza/zip/zip.hpp"
#include "zaza/xml/escape.hpp"

namespace dadedi_zod::sheet_edit {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// Folds a missing attribute and one that doesn't parse as a number into the same empty result, so
// callers test once.
std::optional<std::uint64_t> unum(std::optional<std::string> s) {
  if (!s) return std::nullopt;
  return zaza::base::parse_u64(*s, true);
}

// Copies the part's bytes into a string, so the result can be edited or kept independently of the
// archive.
std::optional<std::string> entry(const zaza::zip::Archive& a, std::string_view name) {
  auto b = a.read(name);
  if (!b) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(b->data()), b->size());
}

// Sets (or adds) one attribute of a start tag; the value is escaped.
std::string set_attr(std::string_view tag, std::string_view name, std::string_view value) {
  // The leading space makes the key match a whole attribute name: " s=\"" is not found inside a
  // longer name that merely ends in s.
  const std::string key = " " + std::string(name) + "=\"";
  std::size_t at = tag.find(key);
  if (at != npos) {
    std::size_t vs = at + key.size(), ve = tag.find('"', vs);
    if (ve != npos) return std::string(tag.substr(0, vs)) + xml_escape_attr(value) + std::string(tag.substr(ve));
  }
  // With no such attribute, the new one goes just before ">" or "/>", so the tag keeps its form:
  // "<alignment/>" given wrapText 1 becomes "<alignment wrapText="1"/>".
  std::size_t close = tag.size();
  if (close && tag[close - 1] == '>') --close;
  if (close && tag[close - 1] == '/') --close;
  return std::string(tag.substr(0, close)) + key + xml_escape_attr(value) + "\"" + std::string(tag.substr(close));
}

// Returns the offset of the next start tag with exactly this name. The character after the name is
// checked because many names here are prefixes of others: "font" must not stop at "<fonts", nor
// "c" at "<cols". End tags don't match, since they begin with "</".
std::size_t find_el(std::string_view text, std::string_view name, std::size_t from = 0) {
  const std::string open = "<" + std::string(name);
  while ((from = text.find(open, from)) != npos) {
    std::size_t after = from + open.size();
    if (after < text.size() && (text[after] == ' ' || text[after] == '/' || text[after] == '>')) return from;
    ++from;
  }
  return npos;
}

// Rebuilds the package with the given parts replaced (appended last, deflated, 1980 time).
PatchResult rebuild(std::span<const std::uint8_t> package, const std::vector<std::pair<std::string, std::string>>& parts) {
  auto a = zaza::zip::Archive::open(package);
  if (!a) return zaza::base::err(a.error());
  zaza::zip::Writer w;
  // Parts that aren't replaced are copied raw, without being unpacked and packed again. A replaced
  // part is skipped here and written below, so its name occurs once in the result; a name the
  // package lacked is simply added.
  for (const auto& e : a->entries()) {
    bool replaced = false;
    for (const auto& [name, text] : parts) replaced = replaced || name == e.name;
    if (replaced) continue;
    if (auto st = w.copy_raw(*a, e); !st) return zaza::base::err(st.error());
  }
  for (const auto& [name, text] : parts) {
    if (auto st = w.add(name, text, zaza::zip::Method::Deflated, zaza::zip::DosTime{}); !st) return zaza::base::err(st.error());
  }
  auto out = w.finish();
  if (!out) return zaza::base::err(out.error());
  return std::move(*out);
}

// The s attribute of a cell's start tag set to `index`, its other attributes kept.
std::string restyled_tag(std::string_view tag, std::uint32_t index) {
  const bool self_closing = tag.size() >= 2 && tag[tag.size() - 2] == '/';
  // Drops the leading "<c" and the final ">". A slash left over from a self-closing tag is trimmed
  // from the last token below and put back at the end.
  std::string_view old = tag.substr(2, tag.size() - 3);
  std::string out = "<c";
  std::size_t i = 0;
  while (i < old.size()) {
    while (i < old.size() && (old[i] == ' ' || old[i] == '\t' || old[i] == '\n' || old[i] == '\r')) ++i;
    std::size_t j = i;
    while (j < old.size() && old[j] != ' ' && old[j] != '\t' && old[j] != '\n' && old[j] != '\r') ++j;
    std::string_view tok = old.substr(i, j - i);
    while (!tok.empty() && tok.back() == '/') tok.remove_suffix(1);
    // The old s attribute is left out and the new one written last, so there is exactly one: <c
    // r="B2" s="3" t="s"/> with index 7 becomes <c r="B2" t="s" s="7"/>. The test is on "s=" at
    // the start of a token, so t="s" stays.
    if (!tok.empty() && !tok.starts_with("s=")) out += " " + std::string(tok);
    i = j;
  }
  out += " s=\"" + std::to_string(index) + "\"";
  out += self_closing ? "/>" : ">";
  return out;
}

// Elements that come after <mergeCells> in a worksheet.
constexpr std::string_view kAfterMerges[] = {
    "phoneticPr", "conditionalFormatting", "dataValidations", "hyperlinks", "printOptions", "pageMargins",
    "pageSetup", "headerFooter", "rowBreaks", "colBreaks", "customProperties", "cellWatches", "ignoredErrors",
    "smartTags", "drawing", "legacyDrawing", "legacyDrawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst"};

}  // namespace

// Columns and rows count from 1. Column letters have no zero digit, hence the decrement before
// each division: 28 becomes 27, giving B and leaving 1, which becomes 0 and gives A, so the result
// is "AB".
std::string a1_ref(std::uint32_t col, std::uint32_t row) {
  std::string letters;
  while (col > 0) {
    --col;
    letters.insert(letters.begin(), static_cast<char>('A' + col % 26));
    col /= 26;
  }
  return letters + std::to_string(row);
}

// Reads the first match in the text, so callers pass a single start tag rather than a stretch of
// the document. The value is returned as written, with entities left undecoded.
std::optional<std::string> tag_attr(std::string_view text, std::string_view name) {
  const std::string key = " " + std::string(name) + "=\"";
  std::size_t at = text.find(key);
  if (at == npos) return std::nullopt;
  at += key.size();
  std::size_t end = text.find('"', at);
  return std::string(text.substr(at, end == npos ? npos : end - at));
}

std::string xml_escape_attr(std::string_view text) { return zaza::xml::escaped(text, true); }

// Counts from 0 and returns the start tag alone, without children or end tag. Callers that need
// the body, such as ensure_cell_xf_f, find it themselves.
std::optional<std::string> nth_element(std::string_view text, std::string_view name, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t i = 0;; ++i) {
    std::size_t at = find_el(text, name, from);
    if (at == npos) return std::nullopt;
    std::size_t gt = text.find('>', at);
    if (gt == npos) return std::nullopt;
    if (i == n) return std::string(text.substr(at, gt + 1 - at));
    from = gt + 1;
  }
}

// Unlike nth_element, this returns the whole element with its children, because rebuild_font edits
// them. The search resumes after each end tag, so nothing inside a font is counted.
std::optional<std::string> nth_font(std::string_view fonts, std::size_t n) {
  std::size_t from = 0;
  for (std::size_t i = 0;; ++i) {
    std::size_t at = find_el(fonts, "font", from);
    if (at == npos) return std::nullopt;
    std::size_t gt = fonts.find('>', at);
    if (gt == npos) return std::nullopt;
    std::size_t end;
    if (fonts[gt - 1] == '/') {
      end = gt + 1;
    } else {
      std::size_t close = fonts.find("</font>", gt);
      if (close == npos) return std::nullopt;
      end = close + 7;
    }
    if (i == n) return std::string(fonts.substr(at, end - at));
    from = end;
  }
}

// Adds an element at the end of a counted container and returns the new text with the element's
// index. Indexes start at 0, so the old count is the index of the new entry: with count="3" the
// element gets 3 and the count becomes 4. Appending leaves every index already used by cells or
// formats valid. A missing or unreadable count fails, since no index could be given.
std::optional<std::pair<std::string, std::uint32_t>> append_counted(std::string_view styles, std::string_view name, std::string_view element) {
  std::size_t at = find_el(styles, name);
  if (at == npos) return std::nullopt;
  std::size_t gt = styles.find('>', at);
  if (gt == npos) return std::nullopt;
  std::string tag(styles.substr(at, gt + 1 - at));
  auto count = unum(tag_attr(tag, "count"));
  if (!count || *count >= UINT32_MAX) return std::nullopt;
  std::string out(styles.substr(0, at));
  std::string content;
  if (tag.size() >= 2 && tag[tag.size() - 2] == '/') {
    // An empty container written self-closing opens up.
    tag = tag.substr(0, tag.size() - 2) + ">";
    out += set_attr(tag, "count", std::to_string(*count + 1));
    out += std::string(element) + "</" + std::string(name) + ">";
    out += styles.substr(gt + 1);
    return std::pair{out, static_cast<std::uint32_t>(*count)};
  }
  std::size_t close = styles.find("</" + std::string(name) + ">", gt);
  if (close == npos) return std::nullopt;
  out += set_attr(tag, "count", std::to_string(*count + 1));
  out += styles.substr(gt + 1, close - gt - 1);
  out += element;
  out += styles.substr(close);
  return std::pair{out, static_cast<std::uint32_t>(*count)};
}

std::uint32_t cell_style_idx(std::string_view sheet, std::uint32_t col, std::uint32_t row) {
  // The closing quote is part of the search, so A1 doesn't match A10.
  std::size_t at = sheet.find("<c r=\"" + a1_ref(col, row) + "\"");
  if (at == npos) return 0;
  std::size_t gt = sheet.find('>', at);
  auto s = unum(tag_attr(sheet.substr(at, gt == npos ? npos : gt + 1 - at), "s"));
  // An absent cell, an absent s attribute and an unreadable one all give format 0, the index a
  // cell has when it names none.
  return s && *s <= UINT32_MAX ? static_cast<std::uint32_t>(*s) : 0;
}

std::optional<std::string> set_cell_style(std::string_view sheet, std::uint32_t col, std::uint32_t row, std::uint32_t index) {
  std::size_t at = sheet.find("<c r=\"" + a1_ref(col, row) + "\"");
  // A cell without an element still needs one to carry a format.
  if (at == npos) return set_cell_styled_empty(sheet, col, row, index);
  std::size_t gt = sheet.find('>', at);
  if (gt == npos) return std::nullopt;
  return std::string(sheet.substr(0, at)) + restyled_tag(sheet.substr(at, gt + 1 - at), index) + std::string(sheet.substr(gt + 1));
}

std::optional<std::string> set_cell_styled_empty(std::string_view sheet, std::uint32_t col, std::uint32_t row, std::uint32_t index) {
  // The cell has only a reference and a format, no value, so it shows as an empty styled cell.
  const std::string cell = "<c r=\"" + a1_ref(col, row) + "\" s=\"" + std::to_string(index) + "\"/>";
  std::size_t at = sheet.find("<row r=\"" + std::to_string(row) + "\"");
  if (at == npos) {
    // No row yet: a new one, among the rows in row order.
    std::size_t sd = find_el(sheet, "sheetData");
    if (sd == npos) return std::nullopt;
    std::size_t sd_gt = sheet.find('>', sd);
    if (sd_gt == npos) return std::nullopt;
    const std::string row_xml = "<row r=\"" + std::to_string(row) + "\">" + cell + "</row>";
    // A sheet with no rows may write its container self-closing; it has to be opened before a row
    // can go inside.
    if (sheet[sd_gt - 1] == '/') {
      return std::string(sheet.substr(0, sd_gt - 1)) + ">" + row_xml + "</sheetData>" + std::string(sheet.substr(sd_gt + 1));
    }
    std::size_t end = sheet.find("</sheetData>", sd_gt);
    if (end == npos) return std::nullopt;
    // With no row of a higher number, the new row goes last, just before the end tag.
    std::size_t pos = end;
    for (std::size_t r = find_el(sheet, "row", sd_gt); r != npos && r < end; r = find_el(sheet, "row", r + 1)) {
      std::size_t gt = sheet.find('>', r);
      auto n = unum(tag_attr(sheet.substr(r, gt == npos ? npos : gt + 1 - r), "r"));
      if (n && *n > row) {
        pos = r;
        break;
      }
    }
    return std::string(sheet.substr(0, pos)) + row_xml + std::string(sheet.substr(pos));
  }
  std::size_t gt = sheet.find('>', at);
  if (gt == npos) return std::nullopt;
  if (sheet[gt - 1] == '/') {
    // The "/>" is cut off and the row opened around the new cell. The spans hint goes too, as it
    // was written for a row without this cell.
    std::string head = strip_spans(sheet.substr(at, gt - 1 - at));
    return std::string(sheet.substr(0, at)) + head + ">" + cell + "</row>" + std::string(sheet.substr(gt + 1));
  }
  std::size_t end = sheet.find("</row>", gt);
  if (end == npos) return std::nullopt;
  // Cells stay in column order: the new one goes before the first cell to its right.
  std::size_t pos = end;
  for (std::size_t c = find_el(sheet, "c", gt); c != npos && c < end; c = find_el(sheet, "c", c + 1)) {
    std::size_t cg = sheet.find('>', c);
    auto ref = tag_attr(sheet.substr(c, cg == npos ? npos : cg + 1 - c), "r");
    if (!ref) continue;
    // Reads the column back from the letters, the reverse of a1_ref: "AB12" gives 1, then 1 * 26 +
    // 2 = 28, and stops at the digit. The bound on ccol keeps a long run of letters from
    // overflowing.
    std::size_t k = 0;
    std::uint32_t ccol = 0;
    while (k < ref->size() && (*ref)[k] >= 'A' && (*ref)[k] <= 'Z' && ccol < 100000) ccol = ccol * 26 + ((*ref)[k++] - 'A' + 1);
    if (ccol > col) {
      pos = c;
      break;
    }
  }
  return std::string(sheet.substr(0, pos)) + cell + std::string(sheet.substr(pos));
}

// spans is an optional hint about which columns a row uses. Dropping it is valid, while a stale
// one could contradict the cells.
std::string strip_spans(std::string_view row_tag) {
  std::size_t at = row_tag.find(" spans=\"");
  if (at == npos) return std::string(row_tag);
  std::size_t q = row_tag.find('"', at + 8);
  if (q == npos) return std::string(row_tag);
  return std::string(row_tag.substr(0, at)) + std::string(row_tag.substr(q + 1));
}

// Removes each self-closing spelling of the bold element, including those with attributes such as
// <b val="1"/>. The space in the last pattern keeps names that only begin with b from matching.
std::string strip_bold(std::string_view font) {
  std::string s(font);
  for (std::string_view t : {"<b/>", "<b />"}) {
    for (std::size_t at; (at = s.find(t)) != npos;) s.erase(at, t.size());
  }
  for (std::size_t at; (at = s.find("<b ")) != npos;) {
    std::size_t end = s.find("/>", at);
    if (end == npos) break;
    s.erase(at, end + 2 - at);
  }
  return s;
}

// Returns a copy of the font with the requested properties changed and the rest, such as size and
// name, kept. A property that is set to either value is first stripped, and only a true one is put
// back. For example, <font><b/><sz val="11"/></font> with bold set to false becomes <font><sz
// val="11"/></font>.
std::string rebuild_font(std::string_view font, const CellFmt& fmt) {
  std::string s(font);
  // An empty font element opens up, so the new properties land inside it.
  if (s.ends_with("/>") && s.find('>') == s.size() - 1) s = s.substr(0, s.size() - 2) + "></font>";
  auto strip = [&](std::initializer_list<std::string_view> whole, std::string_view open) {
    for (std::string_view t : whole) {
      for (std::size_t at; (at = s.find(t)) != npos;) s.erase(at, t.size());
    }
    for (std::size_t at; (at = s.find(open)) != npos;) {
      std::size_t end = s.find("/>", at);
      if (end == npos) break;
      s.erase(at, end + 2 - at);
    }
  };
  if (fmt.bold) s = strip_bold(s);
  if (fmt.italic) strip({"<i/>", "<i />"}, "<i ");
  if (fmt.underline) strip({"<u/>", "<u />"}, "<u ");
  if (fmt.strike) strip({"<strike/>", "<strike />"}, "<strike ");
  // A colour that doesn't parse counts as not requested, so the font's old colour stays instead of
  // being stripped with nothing to replace it.
  std::optional<std::string> color = fmt.color ? argb_of(*fmt.color) : std::nullopt;
  if (color) strip({}, "<color ");
  std::string ins;
  if (fmt.bold.value_or(false)) ins += "<b/>";
  if (fmt.italic.value_or(false)) ins += "<i/>";
  if (fmt.underline.value_or(false)) ins += "<u/>";
  if (fmt.strike.value_or(false)) ins += "<strike/>";
  if (color) ins += "<color rgb=\"" + *color + "\"/>";
  // The new properties go right after the font's start tag, ahead of those kept.
  std::size_t gt = s.find('>');
  if (gt == npos) return s + ins;
  return s.substr(0, gt + 1) + ins + s.substr(gt + 1);
}

// Finds or adds a number format for this code and returns the styles text with its id. The search
// uses the escaped code, since that is how it stands in the XML. Reusing an equal code keeps
// repeated edits from piling up duplicates.
std::optional<std::pair<std::string, std::uint32_t>> ensure_custom_numfmt(std::string_view styles, std::string_view code) {
  const std::string esc = xml_escape_attr(code);
  const std::string needle = "formatCode=\"" + esc + "\"";
  if (std::size_t at = styles.find(needle); at != npos) {
    std::size_t start = styles.rfind("<numFmt", at);
    if (start == npos) start = at;
    std::size_t end = std::min(styles.size(), at + needle.size() + 7);
    if (auto id = unum(tag_attr(styles.substr(start, end - start), "numFmtId")); id && *id <= UINT32_MAX) {
      return std::pair{std::string(styles), static_cast<std::uint32_t>(*id)};
    }
  }
  // Ids below 164 are left to the built-in formats. The search for a free one covers the whole
  // styles text, so an id that only a cell format refers to is also passed over. If 164 and 165
  // occur, the new format gets 166.
  std::uint32_t id = 164;
  while (styles.find("numFmtId=\"" + std::to_string(id) + "\"") != npos) ++id;
  const std::string element = "<numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"" + esc + "\"/>";
  if (std::size_t at = find_el(styles, "numFmts"); at != npos) {
    std::size_t gt = styles.find('>', at);
    if (gt == npos) return std::nullopt;
    std::string tag(styles.substr(at, gt + 1 - at));
    // A self-closing container is opened and its count set to 1 for its single entry.
    if (tag.ends_with("/>")) {
      std::string open = set_attr(tag.substr(0, tag.size() - 2) + ">", "count", "1");
      return std::pair{std::string(styles.substr(0, at)) + open + element + "</numFmts>" + std::string(styles.substr(gt + 1)), id};
    }
    // The count of this container is raised, whatever other elements hold.
    const std::uint64_t n = unum(tag_attr(tag, "count")).value_or(0);
    std::string out = std::string(styles.substr(0, at)) + set_attr(tag, "count", std::to_string(n + 1)) + element +
                      std::string(styles.substr(gt + 1));
    return std::pair{out, id};
  }
  // Without a numFmts container one is created directly before fonts, because the schema puts
  // number formats first in the style sheet.
  if (std::size_t at = find_el(styles, "fonts"); at != npos) {
    return std::pair{std::string(styles.substr(0, at)) + "<numFmts count=\"1\">" + element + "</numFmts>" + std::string(styles.substr(at)), id};
  }
  return std::nullopt;
}

// The four named formats have built-in ids, so the styles text comes back unchanged. "currency"
// has no case here and goes through numfmt_code to become a custom format, as does a literal code.
std::optional<std::pair<std::string, std::uint32_t>> resolve_numfmt(std::string_view styles, std::string_view value) {
  if (value == "comma") return std::pair{std::string(styles), 4u};
  if (value == "number") return std::pair{std::string(styles), 2u};
  if (value == "percent") return std::pair{std::string(styles), 9u};
  if (value == "general") return std::pair{std::string(styles), 0u};
  return ensure_custom_numfmt(styles, numfmt_code(value));
}

// Derives a new cell format from format `current` and appends it, returning the new styles text
// and index. The base format isn't altered, since other cells may share it. Fonts, fills and
// borders are handled alike: a new entry is appended to its container, then the copied format is
// pointed at it. The work is done on a local copy, so on failure the caller's text is unchanged.
std::optional<std::pair<std::string, std::uint32_t>> ensure_cell_xf_f(std::string_view styles_in, std::uint32_t current, const CellFmt& fmt) {
  std::string styles(styles_in);
  std::size_t at = find_el(styles, "cellXfs");
  if (at == npos) return std::nullopt;
  std::size_t gt = styles.find('>', at);
  std::size_t close = styles.find("</cellXfs>", at);
  if (gt == npos || close == npos) return std::nullopt;
  auto count = unum(tag_attr(styles.substr(at, gt + 1 - at), "count"));
  if (!count) return std::nullopt;
  // An index past the end falls back to the last format: with a count of 5, a current of 9 uses 4.
  // The zero case is kept apart because subtracting 1 from it would wrap around.
  const std::uint64_t n = *count == 0 ? 0 : std::min<std::uint64_t>(current, *count - 1);
  // The base format is copied whole (its alignment, protection and apply flags stay); only the
  // attributes the requested format changes are replaced.
  std::string_view content = std::string_view(styles).substr(gt + 1, close - gt - 1);
  auto head = nth_element(content, "xf", n);
  if (!head) return std::nullopt;
  // The tag and its children are copied out of `content` here because `styles` is reassigned
  // further down, after which that view no longer refers to live text.
  std::string base = *head;
  std::string children;
  if (!base.ends_with("/>")) {
    std::size_t start = 0;
    // Walks to the same element that nth_element returned, this time to get its offset, so that
    // its children can be cut out after the start tag.
    for (std::size_t i = 0; i <= n; ++i) start = find_el(content, "xf", i ? start + 1 : 0);
    std::size_t body = start + base.size();
    std::size_t end = content.find("</xf>", body);
    if (end == npos) return std::nullopt;
    children = std::string(content.substr(body, end - body));
  } else {
    // From here on `base` is always an open tag, so attributes are added the same way in both
    // cases. The last step closes it to suit its children.
    base = base.substr(0, base.size() - 2) + ">";
  }
  auto id_of = [&](std::string_view name) { return tag_attr(base, name).value_or("0"); };
  std::string font_id = id_of("fontId");
  std::optional<std::string> color = fmt.color ? argb_of(*fmt.color) : std::nullopt;
  // The test is whether a property is set, not whether it is true, since turning bold off needs a
  // new font as much as turning it on.
  if (fmt.bold || fmt.italic || fmt.underline || fmt.strike || color) {
    std::size_t f = find_el(styles, "fonts");
    if (f == npos) return std::nullopt;
    std::size_t fg = styles.find('>', f), fc = styles.find("</fonts>", f);
    if (fg == npos || fc == npos) return std::nullopt;
    auto font = nth_font(std::string_view(styles).substr(fg + 1, fc - fg - 1), zaza::base::parse_u64(font_id).value_or(0));
    if (!font) return std::nullopt;
    auto r = append_counted(styles, "fonts", rebuild_font(*font, fmt));
    if (!r) return std::nullopt;
    styles = std::move(r->first);
    // The apply flag goes with the index, stating that the format's own font is to be used and not
    // that of its parent style. The fill, number format, border and alignment steps follow the
    // same pattern.
    base = set_attr(set_attr(base, "fontId", std::to_string(r->second)), "applyFont", "1");
  }
  if (fmt.fill) {
    // A bad fill colour is passed over without failing, so the other changes in the spec still
    // take effect.
    if (auto c = argb_of(*fmt.fill)) {
      auto r = append_counted(styles, "fills", "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + *c + "\"/><bgColor indexed=\"64\"/></patternFill></fill>");
      if (!r) return std::nullopt;
      styles = std::move(r->first);
      base = set_attr(set_attr(base, "fillId", std::to_string(r->second)), "applyFill", "1");
    }
  }
  if (fmt.numfmt) {
    auto r = resolve_numfmt(styles, *fmt.numfmt);
    if (!r) return std::nullopt;
    styles = std::move(r->first);
    base = set_attr(set_attr(base, "numFmtId", std::to_string(r->second)), "applyNumberFormat", "1");
  }
  if (fmt.border) {
    std::string el = "<border><left/><right/><top/><bottom/><diagonal/></border>";
    // Anything but "none" draws thin black lines on all four sides, matching how apply_cell_spec
    // reads the value.
    if (*fmt.border != "none") {
      el = "<border>";
      for (std::string_view side : {"left", "right", "top", "bottom"}) {
        el += "<" + std::string(side) + " style=\"thin\"><color rgb=\"FF000000\"/></" + std::string(side) + ">";
      }
      el += "<diagonal/></border>";
    }
    auto r = append_counted(styles, "borders", el);
    if (!r) return std::nullopt;
    styles = std::move(r->first);
    base = set_attr(set_attr(base, "borderId", std::to_string(r->second)), "applyBorder", "1");
  }
  if (fmt.align || fmt.valign || fmt.wrap) {
    // The existing alignment is kept and changed, its values checked against the known ones.
    std::string align = "<alignment/>";
    std::size_t a = find_el(children, "alignment");
    // Stays npos when the existing alignment has no end; it is then not replaced, and a fresh one
    // is built instead.
    std::size_t a_end = npos;
    if (a != npos) {
      std::size_t ag = children.find('>', a);
      if (ag != npos && children[ag - 1] == '/') {
        a_end = ag + 1;
      } else if (ag != npos) {
        std::size_t ac = children.find("</alignment>", ag);
        a_end = ac == npos ? npos : ac + 12;
      }
      if (a_end != npos) align = children.substr(a, a_end - a);
    }
    std::string tag = align.substr(0, align.find('>') + 1);
    // The tag is brought to self-closing form, as the range replaced below includes any separate
    // end tag.
    if (!tag.ends_with("/>")) tag = tag.substr(0, tag.size() - 1) + "/>";
    if (fmt.align) tag = set_attr(tag, "horizontal", *fmt.align == "right" ? "right" : *fmt.align == "center" ? "center" : "left");
    if (fmt.valign) tag = set_attr(tag, "vertical", *fmt.valign == "top" ? "top" : *fmt.valign == "center" ? "center" : "bottom");
    if (fmt.wrap) tag = set_attr(tag, "wrapText", *fmt.wrap ? "1" : "0");
    // The changed alignment takes the place of the old one. A new one goes first among the
    // children, because the schema puts alignment before protection.
    if (a != npos && a_end != npos) children.replace(a, a_end - a, tag);
    else children.insert(0, tag);
    base = set_attr(base, "applyAlignment", "1");
  }
  // `base` ends in ">", so a format without children is closed by swapping that for "/>".
  std::string xf = children.empty() ? base.substr(0, base.size() - 1) + "/>" : base + children + "</xf>";
  return append_counted(styles, "cellXfs", xf);
}

// Turns a sheet's position, counted from 0 in workbook order, into the name of its part. It
// follows the package's own links: the root relationships name the workbook part, the workbook's
// sheet element gives a relationship id, and the workbook's relationships map that id to a target.
// Part names can't be derived from the position, since sheets may be reordered or renamed inside
// the package.
std::optional<std::string> sheet_path_for_idx(std::span<const std::uint8_t> package, std::size_t sheet) {
  auto a = zaza::zip::Archive::open(package);
  if (!a) return std::nullopt;
  // Used when the root relationships are absent or don't name the main document.
  std::string wb_part = "xl/workbook.xml";
  if (auto root = entry(*a, "_rels/.rels")) {
    std::size_t at = root->find("/officeDocument\"");
    if (at != npos) {
      std::size_t open = root->rfind("<Relationship", at), gt = root->find('>', at);
      if (open != npos && gt != npos) {
        if (auto t = tag_attr(root->substr(open, gt + 1 - open), "Target")) wb_part = t->starts_with('/') ? t->substr(1) : *t;
      }
    }
  }
  auto wbx = entry(*a, wb_part);
  if (!wbx) return std::nullopt;
  auto tag = nth_element(*wbx, "sheet", sheet);
  if (!tag) return std::nullopt;
  std::optional<std::string> rid = tag_attr(*tag, "r:id");
  if (!rid) return std::nullopt;
  // The relationships of a part lie in a _rels folder beside it: for "xl/workbook.xml" the
  // directory is "xl/", the file "workbook.xml", and the part read is
  // "xl/_rels/workbook.xml.rels". A workbook at the package root gives an empty directory.
  const std::string dir = wb_part.substr(0, wb_part.rfind('/') + 1);
  const std::string file = wb_part.substr(dir.size());
  auto rels = entry(*a, dir + "_rels/" + file + ".rels");
  if (!rels) return std::nullopt;
  for (std::size_t from = 0;;) {
    std::size_t at = find_el(*rels, "Relationship", from);
    if (at == npos) return std::nullopt;
    std::size_t gt = rels->find('>', at);
    if (gt == npos) return std::nullopt;
    std::string_view t = std::string_view(*rels).substr(at, gt + 1 - at);
    if (tag_attr(t, "Id") == rid) {
      auto target = tag_attr(t, "Target");
      if (!target) return std::nullopt;
      // A target with a leading slash counts from the package root, and entry names carry no such
      // slash. Other targets are relative to the workbook's directory.
      if (target->starts_with('/')) return target->substr(1);
      std::string path = dir + *target;
      // Resolve "../" steps.
      for (std::size_t up; (up = path.find("/../")) != npos;) {
        // Each round removes one folder together with the step that leaves it: in
        // "xl/../data/s.xml" no slash comes before "xl", so the first six characters go and
        // "data/s.xml" remains.
        std::size_t prev = path.rfind('/', up == 0 ? 0 : up - 1);
        path.erase(prev == npos ? 0 : prev + 1, up + 4 - (prev == npos ? 0 : prev + 1));
      }
      return path;
    }
    from = gt + 1;
  }
}

namespace {

// The format index a cell start tag points at (0 when it has none).
std::uint32_t style_of_tag(std::string_view tag) {
  auto s = unum(tag_attr(tag, "s"));
  return s && *s <= UINT32_MAX ? static_cast<std::uint32_t>(*s) : 0;
}

// The number in a row's r attribute or the column of a cell's, else the one after `prev` (both
// may be left out, and then count on from the element before).
std::uint64_t row_number(std::string_view tag, std::uint64_t prev) {
  auto r = unum(tag_attr(tag, "r"));
  return r ? *r : prev + 1;
}
std::uint64_t col_number(std::string_view tag, std::uint64_t prev) {
  auto ref = tag_attr(tag, "r");
  if (!ref) return prev + 1;
  // The bound stops a long run of letters from overflowing the column.
  std::uint64_t col = 0;
  for (std::size_t k = 0; k < ref->size() && (*ref)[k] >= 'A' && (*ref)[k] <= 'Z' && col < 100000; ++k) col = col * 26 + ((*ref)[k] - 'A' + 1);
  return col;
}

// One pass over a sheet part: cells that exist get the s attribute, missing ones are added as
// empty styled cells, and missing rows as rows, each in its order. The formats are added to
// `styles` as the cells need them.
struct FmtPass {
  // The targets are viewed, not copied, and the keys of `made` view their spec text, so both must
  // outlive the pass.
  std::span<const FmtCell> cells;
  // The caller's styles text, replaced by a longer one each time a format is added. After a failed
  // pass it may hold formats that no cell uses, so it should be written only when run succeeds.
  std::string& styles;
  const std::string& in;
  // Cells in row and column order; a cell named twice takes its specs in the order given.
  std::vector<std::size_t> order;
  // One new format per distinct (format the cell had, spec), however many cells share it: a range
  // adds a handful of formats, not one per cell.
  std::map<std::pair<std::uint32_t, std::string_view>, std::uint32_t> made;
  // Set only when a format couldn't be made; otherwise failure() words the error from the cell at
  // `k`.
  std::optional<std::string> failed;
  std::string out;
  std::size_t k = 0;  // the next cell of `order` to place

  // `cells` is declared before `order`, so it is ready when `order` takes its size from it.
  FmtPass(std::span<const FmtCell> targets, std::string& styles_xml, const std::string& sheet_xml)
      : cells(targets), styles(styles_xml), in(sheet_xml), order(cells.size()) {
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // The sort must be stable: equal cells compare as equal, and their given order decides which
    // spec is applied last.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
      return cells[x].row != cells[y].row ? cells[x].row < cells[y].row : cells[x].col < cells[y].col;
    });
    out.reserve(in.size() + cells.size() * 24);
  }

  const FmtCell& next() const { return cells[order[k]]; }
  bool next_in_row(std::uint64_t row) const { return k < order.size() && next().row == row; }

  // The format of cell k, which had `current`, after every spec given for it (k moves to its last).
  std::optional<std::uint32_t> restyle(std::uint32_t current) {
    const FmtCell& first = next();
    for (;;) {
      const FmtCell& c = next();
      auto key = std::pair{current, std::string_view(c.spec)};
      // Keyed by the format before the change, so two cells with the same spec but different
      // formats each keep their other properties.
      if (auto it = made.find(key); it != made.end()) {
        current = it->second;
      } else {
        auto xf = ensure_cell_xf_f(styles, current, CellFmt::parse(c.spec));
        if (!xf) {
          failed = fmt::format("styles surgery failed at {},{}", c.col, c.row);
          return std::nullopt;
        }
        styles = std::move(xf->first);
        made.emplace(key, xf->second);
        current = xf->second;
      }
      if (k + 1 == order.size() || cells[order[k + 1]].row != first.row || cells[order[k + 1]].col != first.col) return current;
      ++k;
    }
  }

  // The cells of `row` that `in` has no element for, from `k` up to (not including) column
  // `before`.
  bool add_missing(std::uint64_t row, std::uint64_t before) {
    while (next_in_row(row) && next().col < before) {
      const FmtCell& c = next();
      // A cell with no element starts from format 0.
      auto index = restyle(0);
      if (!index) return false;
      out += "<c r=\"" + a1_ref(c.col, c.row) + "\" s=\"" + std::to_string(*index) + "\"/>";
      ++k;
    }
    return true;
  }

  // The target rows before `row` that `in` has no element for.
  bool add_rows_before(std::uint64_t row) {
    while (k < order.size() && next().row < row) {
      const std::uint32_t r = next().row;
      out += "<row r=\"" + std::to_string(r) + "\">";
      // The unbounded column takes in every target of this row, which moves `k` to a later row and
      // lets the loop end.
      if (!add_missing(r, UINT64_MAX)) return false;
      out += "</row>";
    }
    return true;
  }

  PatchResult failure() const {
    if (failed) return zaza::base::err(*failed);
    // With no cells to style, only a sheet part cut short fails.
    if (order.empty()) return zaza::base::err("cannot style cells: the sheet data is cut short");
    // `k` may already be past the last target when the text turns out to be cut short, so it is
    // held to a valid entry for the message.
    const FmtCell& c = cells[order[std::min(k, order.size() - 1)]];
    return zaza::base::errf("cannot style cell {},{}", c.col, c.row);
  }

  // The cells of a row element with cells to style, from after its start tag `rgt` to its end
  // tag at `close`.
  bool row_cells(std::uint64_t row, std::size_t rgt, std::size_t close) {
    // Marks the start of input not yet copied. Each round copies up to a cell, handles the cell
    // and moves this past it, so text between cells is carried over unchanged.
    std::size_t cpos = rgt + 1;
    std::uint64_t prev_col = 0;
    for (std::size_t c = find_el(in, "c", cpos); c != npos && c < close; c = find_el(in, "c", cpos)) {
      const std::size_t cgt = in.find('>', c);
      if (cgt == npos || cgt > close) return false;
      const std::string_view tag = std::string_view(in).substr(c, cgt + 1 - c);
      const std::uint64_t col = col_number(tag, prev_col);
      prev_col = col;
      std::size_t cell_end = cgt + 1;
      // A cell with content extends to its end tag, so its value and formula are copied along with
      // it.
      if (in[cgt - 1] != '/') {
        cell_end = in.find("</c>", cgt);
        if (cell_end == npos || cell_end > close) return false;
        cell_end += 4;
      }
      out += std::string_view(in).substr(cpos, c - cpos);
      // Targets left of this cell are written before it, which keeps the row in column order and
      // leaves `k` at this column or beyond.
      if (!add_missing(row, col)) return false;
      if (next_in_row(row) && next().col == col) {
        auto index = restyle(style_of_tag(tag));
        if (!index) return false;
        ++k;
        out += restyled_tag(tag, *index);
        // Only the start tag is rewritten; the cell's content follows as it was.
        out += std::string_view(in).substr(cgt + 1, cell_end - cgt - 1);
      } else {
        out += std::string_view(in).substr(c, cell_end - c);
      }
      cpos = cell_end;
    }
    out += std::string_view(in).substr(cpos, close - cpos);
    return true;
  }

  // The row element at `r` (its start tag ending at `rgt`) and the rows before it; `pos` moves
  // past it.
  bool row_element(std::size_t r, std::size_t rgt, std::uint64_t row, std::size_t end, std::size_t& pos) {
    const std::string_view row_tag = std::string_view(in).substr(r, rgt + 1 - r);
    const bool empty_row = in[rgt - 1] == '/';
    // For a self-closing row, `close` is simply the end of the tag, and the body is skipped below.
    const std::size_t close = empty_row ? rgt + 1 : in.find("</row>", rgt);
    if (close == npos || close > end) return false;
    const std::size_t row_end = empty_row ? close : close + 6;
    // Text between the rows comes out before any added rows, so the order of the input is kept.
    out += std::string_view(in).substr(pos, r - pos);
    if (!add_rows_before(row)) return false;
    pos = row_end;
    // A row with no targets is copied verbatim, without looking at its cells.
    if (!next_in_row(row)) {
      out += std::string_view(in).substr(r, row_end - r);
      return true;
    }
    // Cells are added to this row: its spans hint may no longer cover them.
    out += strip_spans(row_tag.substr(0, row_tag.size() - (empty_row ? 2 : 1)));
    out += '>';
    if (!empty_row && !row_cells(row, rgt, close)) return false;
    // Targets to the right of the last existing cell, or all of them if the row was empty.
    if (!add_missing(row, UINT64_MAX)) return false;
    out += "</row>";
    return true;
  }

  // The whole part, its <sheetData> start tag ending at `sd_gt`.
  bool run(std::size_t sd_gt) {
    if (in[sd_gt - 1] == '/') {
      out += in.substr(0, sd_gt - 1);
      out += '>';
      if (!add_rows_before(UINT64_MAX)) return false;
      out += "</sheetData>";
      out += std::string_view(in).substr(sd_gt + 1);
      return true;
    }
    const std::size_t end = in.find("</sheetData>", sd_gt);
    if (end == npos) return false;
    out += std::string_view(in).substr(0, sd_gt + 1);
    std::size_t pos = sd_gt + 1;
    std::uint64_t prev_row = 0;
    // row_element moves `pos` past the whole row, so the next search doesn't look inside it.
    for (std::size_t r = find_el(in, "row", pos); r != npos && r < end; r = find_el(in, "row", pos)) {
      const std::size_t rgt = in.find('>', r);
      if (rgt == npos || rgt > end) return false;
      const std::uint64_t row = row_number(std::string_view(in).substr(r, rgt + 1 - r), prev_row);
      prev_row = row;
      if (!row_element(r, rgt, row, end, pos)) return false;
    }
    out += std::string_view(in).substr(pos, end - pos);
    // Targets below the last existing row are added here, while the sheet data is still open.
    if (!add_rows_before(UINT64_MAX)) return false;
    out += std::string_view(in).substr(end);
    return true;
  }
};

}  // namespace

// Applies the specs to one sheet and returns a new package; the input isn't modified. The pass
// fills its own output and extends the local styles text, and neither reaches a package unless the
// whole pass succeeds.
PatchResult save_xlsx_fmt(std::span<const std::uint8_t> package, std::size_t sheet, std::span<const FmtCell> cells) {
  auto path = sheet_path_for_idx(package, sheet);
  if (!path) return zaza::base::err("cannot resolve sheet path");
  auto a = zaza::zip::Archive::open(package);
  if (!a) return zaza::base::err(a.error());
  auto sheet_xml = entry(*a, *path);
  if (!sheet_xml) return zaza::base::err("sheet xml missing");
  auto styles = entry(*a, "xl/styles.xml");
  if (!styles) return zaza::base::err("styles.xml missing");
  FmtPass pass(cells, *styles, *sheet_xml);
  const std::string& in = *sheet_xml;
  std::size_t sd = find_el(in, "sheetData");
  std::size_t sd_gt = sd == npos ? npos : in.find('>', sd);
  // Without sheet data there is nowhere to put a cell. That is an error only if cells were asked
  // for; otherwise the package is rebuilt with its parts unchanged.
  if (sd_gt == npos) return cells.empty() ? rebuild(package, {}) : pass.failure();
  if (!pass.run(sd_gt)) return pass.failure();
  // Both parts are replaced together, because the sheet's new indexes refer to formats that exist
  // only in the new styles text.
  return rebuild(package, {{*path, std::move(pass.out)}, {"xl/styles.xml", std::move(*styles)}});
}

// Adds one merged range to a sheet and returns the new package. The values of the cells under the
// range are left as they are.
PatchResult add_merge_xml(std::span<const std::uint8_t> package, std::size_t sheet, std::string_view range) {
  auto path = sheet_path_for_idx(package, sheet);
  if (!path) return zaza::base::err("cannot resolve sheet path");
  auto a = zaza::zip::Archive::open(package);
  if (!a) return zaza::base::err(a.error());
  auto xml = entry(*a, *path);
  if (!xml) return zaza::base::err("sheet xml missing");
  const std::string element = "<mergeCell ref=\"" + xml_escape_attr(range) + "\"/>";
  std::string& s = *xml;
  if (std::size_t at = find_el(s, "mergeCells"); at != npos) {
    std::size_t gt = s.find('>', at);
    if (gt == npos) return zaza::base::err("bad mergeCells");
    std::string tag = s.substr(at, gt + 1 - at);
    const std::uint64_t n = unum(tag_attr(tag, "count")).value_or(0);
    std::string counted = set_attr(tag, "count", std::to_string(n + 1));
    // An empty container in self-closing form is opened around the new element; otherwise the
    // element goes first, right after the start tag.
    if (counted.ends_with("/>")) {
      s.replace(at, tag.size(), counted.substr(0, counted.size() - 2) + ">" + element + "</mergeCells>");
    } else {
      s.replace(at, tag.size(), counted + element);
    }
  } else {
    std::size_t sd = s.find("</sheetData>");
    if (sd == npos) return zaza::base::err("no </sheetData> anchor");
    // The new element goes where the schema wants it: before the first element that follows
    // merged ranges (conditional formats, validations, hyperlinks, page setup, drawings …).
    std::size_t place = s.rfind("</");
    // npos is the largest value, so names that don't occur leave the minimum alone. The starting
    // value is the last end tag in the text, which serves when none of them follows the sheet
    // data.
    for (std::string_view el : kAfterMerges) place = std::min(place, find_el(s, el, sd));
    if (place == npos || place < sd) return zaza::base::err("no </sheetData> anchor");
    s.insert(place, "<mergeCells count=\"1\">" + element + "</mergeCells>");
  }
  return rebuild(package, {{*path, std::move(s)}});
}

}  // namespace dadedi_zod::sheet_edit
