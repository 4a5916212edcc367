// The model's edits: cells, typed input, derived styles, merges, row and column moves, new sheets.
#include <algorithm>
#include <cmath>

#include "write_util.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/workbook/numfmt.hpp"
#include "zaza/workbook/workbook.hpp"
#include "zaza/xml/escape.hpp"
#include "zaza/zip/zip.hpp"

namespace zaza::workbook {

// --- cells ---

Cell& Sheet::cell_mut(std::uint32_t col, std::uint32_t row) {
  // The cells are kept sorted by row, then column, and the lower bound is both the place to look
  // and the place to insert, so the order holds. An insert can move the cells in memory:
  // references from earlier calls must not be used after this one.
  auto it = std::lower_bound(cells.begin(), cells.end(), std::pair{row, col}, [](const Cell& c, const std::pair<std::uint32_t, std::uint32_t>& k) {
    return c.row != k.first ? c.row < k.first : c.col < k.second;
  });
  // Set even when the cell already exists, because the caller gets a reference it can write
  // through.
  edited = true;
  if (it != cells.end() && it->row == row && it->col == col) return *it;
  Cell c;
  c.col = col;
  c.row = row;
  // A new cell takes the format of its row or column, as spreadsheets do; none here.
  it = cells.insert(it, c);
  // The extents only grow here; move_cells is where they are counted afresh.
  max_col = std::max(max_col, col);
  max_row = std::max(max_row, row);
  return *it;
}

// A cell that already has a formula keeps its slot and the text there is replaced; otherwise a new
// slot is appended and the cell gets its index. The cell must belong to this sheet, since the
// index means nothing in another one.
void Sheet::set_formula(Cell& c, std::string formula) {
  edited = true;
  if (c.formula != kNoFormula && c.formula < formulas.size()) {
    formulas[c.formula] = std::move(formula);
    // The new text is an ordinary formula, so the array entry stored under this slot has to go.
    array_formulas.erase(c.formula);
    return;
  }
  c.formula = static_cast<std::uint32_t>(formulas.size());
  formulas.push_back(std::move(formula));
}

void Sheet::clear_formula(Cell& c) {
  edited = true;
  // The entry is keyed by the cell's slot, so it must be erased before the slot number is
  // overwritten.
  array_formulas.erase(c.formula);
  c.formula = kNoFormula;  // the text stays in the table; the writer writes only referenced ones
}

// Each call appends a string, even if an equal one is in the table. The value is reset first so
// that no number from an earlier value remains; the cell's formula is not touched.
void Sheet::set_text(Cell& c, std::string text) {
  edited = true;
  c.value = CellValue{};
  c.value.kind = ValueKind::Text;
  c.value.str = static_cast<std::uint32_t>(strings.size());
  strings.push_back(RichText{std::move(text), {}});
}

void Sheet::set_error(Cell& c, std::string code) {
  // An error keeps its code in the string table just as text does. The kind is changed afterwards
  // because set_text sets it to Text.
  set_text(c, std::move(code));
  c.value.kind = ValueKind::Error;
}

// --- typed input ---

namespace {

// The spelling here is the one stored: guess compares without regard to case, so "#n/a" becomes
// "#N/A".
constexpr std::string_view kErrors[] = {"#NULL!", "#DIV/0!", "#VALUE!", "#REF!", "#NAME?", "#NUM!", "#N/A", "#GETTING_DATA"};

using base::ascii_iequals;

// True when writing the number back would not give the text: leading zeros of the integer part
// ("00123", "-012"), or more than 15 significant digits (phone and account numbers).
bool number_would_change(std::string_view s) {
  // The sign is skipped so that "-012" is seen to start with a zero. A single zero is fine, so
  // "0.5" passes.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t int_start = i;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  if (i - int_start >= 2 && s[int_start] == '0') return true;
  // The exponent is cut off because its digits say nothing about precision: "1e10" has one
  // significant digit.
  std::size_t mant_end = s.find_first_of("eE", int_start);
  std::string_view mant = s.substr(int_start, mant_end == std::string_view::npos ? std::string_view::npos : mant_end - int_start);
  std::string digits;
  for (char ch : mant) if (ch >= '0' && ch <= '9') digits += ch;
  std::size_t first = digits.find_first_not_of('0');
  // Only zeros, as in "0.000", means no significant digits to lose.
  if (first == std::string::npos) return false;
  std::size_t last = digits.size();
  // Zeros at the end are dropped only after a decimal point. "1.50000000000000000" counts two
  // digits and stays a number, while "1200000000000000000" counts all 19 and is kept as text.
  if (mant.find('.') != std::string_view::npos) {
    while (last > first + 1 && digits[last - 1] == '0') --last;
  }
  return last - first > 15;
}

// Gives a number only if it is finite and its digits would survive being stored; anything else is
// left for the later steps of guess.
std::optional<double> plain_number(std::string_view s) {
  auto v = base::parse_f64(s);
  if (!v || !std::isfinite(*v) || number_would_change(s)) return std::nullopt;
  return v;
}

bool days_valid(std::int64_t y, std::int64_t m, std::int64_t d) {
  // February has 29 here and the leap test below takes the day away again. The month is checked
  // before it is used as an index.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1900 || y > 9999 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1]) return false;
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return !(m == 2 && d == 29 && !leap);
}

// Serial day of a date in the 1900 system (with its fictitious 1900-02-29 counted).
double serial_of(std::int64_t y, std::int64_t m, std::int64_t d) {
  // Days from 1899-12-30, then the 1900 leap-year slot for dates before March 1900.
  auto days_from_civil = [](std::int64_t yy, std::int64_t mm, std::int64_t dd) {
    // Years are counted from March, so that the leap day falls at the end of the year and the
    // month lengths follow one formula.
    yy -= mm <= 2;
    const std::int64_t era = (yy >= 0 ? yy : yy - 399) / 400;
    const std::int64_t yoe = yy - era * 400;
    const std::int64_t doy = (153 * (mm + (mm > 2 ? -3 : 9)) + 2) / 5 + dd - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years have 146097 days. The last constant puts day 0 at 1970-01-01 and cancels out when
    // two results are subtracted.
    return era * 146097 + doe - 719468;
  };
  std::int64_t serial = days_from_civil(y, m, d) - days_from_civil(1899, 12, 30);
  // 1900-03-01 is 61 days after the start and stays 61; 1900-02-28 is 60 and becomes 59. Serial 60
  // is left for the day that never existed, and 1900-01-01 gets serial 1.
  if (serial < 61) serial -= 1;
  return static_cast<double>(serial);
}

// d/m/yyyy (the Vietnamese order), d-m-yyyy, or yyyy-mm-dd.
std::optional<std::pair<double, std::string>> date_of(std::string_view s) {
  // The three digit groups are collected first, and their lengths then decide the order.
  // "5/3/2024" has lengths 1, 1 and 4, so it is 5 March 2024, serial 45356 with format dd/mm/yyyy.
  std::int64_t part[3] = {0, 0, 0};
  std::size_t len[3] = {0, 0, 0};
  char sep = 0;
  int n = 0;
  for (char ch : s) {
    if (ch >= '0' && ch <= '9') {
      // Four digits at most per group keep the sums small and reject longer numbers early.
      if (n > 2 || len[n] >= 4) return std::nullopt;
      part[n] = part[n] * 10 + (ch - '0');
      ++len[n];
    } else if ((ch == '/' || ch == '-') && (sep == 0 || sep == ch) && n < 2 && len[n] > 0) {
      // The first separator fixes the one to follow, so "5/3-2024" is refused, as is a separator
      // with no digits before it.
      sep = ch;
      ++n;
    } else {
      return std::nullopt;
    }
  }
  if (n != 2 || len[2] == 0) return std::nullopt;
  // Year first is accepted only with dashes: "2024-3-5" is a date, while "2024/3/5" matches
  // neither form and ends up as text.
  if (len[0] == 4 && sep == '-' && len[1] <= 2 && len[2] <= 2) {
    if (!days_valid(part[0], part[1], part[2])) return std::nullopt;
    return std::pair{serial_of(part[0], part[1], part[2]), std::string("yyyy-mm-dd")};
  }
  if (len[0] <= 2 && len[1] <= 2 && len[2] == 4) {
    if (!days_valid(part[2], part[1], part[0])) return std::nullopt;
    return std::pair{serial_of(part[2], part[1], part[0]), std::string("dd/mm/yyyy")};
  }
  return std::nullopt;
}

}  // namespace

// The tests run from the strictest form to the loosest, and text is what is left when none fits.
// Empty input returns the default Guess. Nothing is stored; set_typed applies the result.
Guess Workbook::guess(std::string_view text) {
  Guess g;
  if (text.empty()) return g;
  if (ascii_iequals(text, "TRUE") || ascii_iequals(text, "FALSE")) {
    g.value.kind = ValueKind::Bool;
    g.value.number = ascii_iequals(text, "TRUE") ? 1 : 0;
    return g;
  }
  for (std::string_view e : kErrors) {
    if (ascii_iequals(text, e)) {
      g.value.kind = ValueKind::Error;
      g.text = std::string(e);
      return g;
    }
  }
  if (auto v = plain_number(text)) {
    g.value.kind = ValueKind::Number;
    g.value.number = *v;
    return g;
  }
  // The number before the sign is divided by 100, and a decimal point chooses the format: "12%"
  // gives 0.12 with "0%", "12.5%" gives 0.125 with "0.00%". A lone "%" is too short and stays
  // text.
  if (text.size() >= 2 && text.back() == '%') {
    if (auto v = plain_number(text.substr(0, text.size() - 1))) {
      g.value.kind = ValueKind::Number;
      g.value.number = *v / 100;
      g.format = text.find('.') == std::string_view::npos ? "0%" : "0.00%";
      return g;
    }
  }
  // Dates come after plain numbers, so digits without separators are never taken for a date.
  if (auto d = date_of(text)) {
    g.value.kind = ValueKind::Number;
    g.value.number = d->first;
    g.format = d->second;
    return g;
  }
  g.value.kind = ValueKind::Text;
  g.text = std::string(text);
  return g;
}

// The cell must be one of this sheet, because text and errors go into the sheet's own string
// table. Only the value and possibly the style change; a formula on the cell is left alone.
void Workbook::set_typed(Sheet& sheet, Cell& cell, std::string_view text) {
  Guess g = guess(text);
  sheet.edited = true;
  switch (g.value.kind) {
    case ValueKind::Text: sheet.set_text(cell, std::move(g.text)); break;
    case ValueKind::Error: sheet.set_error(cell, std::move(g.text)); break;
    default: cell.value = g.value; break;
  }
  // A format guessed from the text is used only when the cell's style has no number format code of
  // its own, so a format chosen earlier survives typing.
  if (!g.format.empty() && style(cell.style).numfmt_code.empty()) {
    // Many cells typed alike share one derived format.
    const auto key = std::pair{cell.style, g.format};
    // The key holds the style before the change, so cells that start from the same style and get
    // the same format end up with the same index.
    for (const auto& [k, index] : typed_xfs_) {
      if (k == key) {
        cell.style = index;
        return;
      }
    }
    StyleChange ch;
    ch.numfmt_code = g.format;
    const std::uint32_t index = derive_style(cell.style, ch);
    // The list is searched from front to back, so its length is bounded. Once it is full, a new
    // pair still gets its style but is not remembered, and the next such cell derives another.
    if (typed_xfs_.size() < 256) typed_xfs_.emplace_back(key, index);
    cell.style = index;
  }
}

// --- styles ---

namespace {

// Writes one colour as an empty element of the given name. Only the attribute that matches the
// kind is written, so an index left in an Rgb colour has no effect.
void append_color(std::string& out, std::string_view element, const Color& c) {
  out += "<" + std::string(element);
  switch (c.kind) {
    case Color::Kind::Rgb: out += " rgb=\"" + wr::escaped(c.rgb) + "\""; break;
    case Color::Kind::Theme: out += " theme=\"" + std::to_string(c.index) + "\""; break;
    case Color::Kind::Indexed: out += " indexed=\"" + std::to_string(c.index) + "\""; break;
    case Color::Kind::Auto: out += " auto=\"1\""; break;
  }
  if (c.tint != 0) out += " tint=\"" + base::fmt_shortest(c.tint) + "\"";
  out += "/>";
}

std::string font_xml(const Font& f) {
  std::string out = "<font>";
  if (f.bold) out += "<b/>";
  if (f.italic) out += "<i/>";
  if (f.strike) out += "<strike/>";
  // Single is the default of the element, so it is written without a value; dxf_of reads it back
  // the same way.
  if (!f.underline.empty()) out += f.underline == "single" ? "<u/>" : "<u val=\"" + wr::escaped(f.underline) + "\"/>";
  if (!f.vert_align.empty()) out += "<vertAlign val=\"" + wr::escaped(f.vert_align) + "\"/>";
  if (f.size) out += "<sz val=\"" + base::fmt_shortest(*f.size) + "\"/>";
  if (f.color) append_color(out, "color", *f.color);
  if (!f.name.empty()) out += "<name val=\"" + wr::escaped(f.name) + "\"/>";
  out += "</font>";
  return out;
}

std::string fill_xml(const Fill& f) {
  // A fill without a pattern still has to take up its place in the list, since formats refer to
  // fills by position.
  if (!f.pattern) return "<fill><patternFill patternType=\"none\"/></fill>";
  std::string out = "<fill><patternFill patternType=\"" + wr::escaped(f.pattern->type.empty() ? "none" : f.pattern->type) + "\">";
  if (f.pattern->fg) append_color(out, "fgColor", *f.pattern->fg);
  if (f.pattern->bg) append_color(out, "bgColor", *f.pattern->bg);
  out += "</patternFill></fill>";
  return out;
}

std::string border_xml(const Border& b) {
  std::string out = "<border";
  if (b.diagonal_up) out += " diagonalUp=\"1\"";
  if (b.diagonal_down) out += " diagonalDown=\"1\"";
  out += ">";
  // A side that is missing, empty or "none" is written as an empty element without colour. The
  // order of the calls below is the one the format's schema asks for.
  auto side = [&](std::string_view name, const std::optional<BorderSide>& s) {
    if (!s || s->style.empty() || s->style == "none") {
      out += "<" + std::string(name) + "/>";
      return;
    }
    out += "<" + std::string(name) + " style=\"" + wr::escaped(s->style) + "\">";
    if (s->color) append_color(out, "color", *s->color);
    out += "</" + std::string(name) + ">";
  };
  side("left", b.left);
  side("right", b.right);
  side("top", b.top);
  side("bottom", b.bottom);
  side("diagonal", b.diagonal);
  out += "</border>";
  return out;
}

// Values that equal the defaults are left out, so an untouched Alignment becomes a bare
// <alignment/>.
std::string alignment_xml(const Alignment& a) {
  std::string out = "<alignment";
  if (!a.horizontal.empty()) out += " horizontal=\"" + wr::escaped(a.horizontal) + "\"";
  if (!a.vertical.empty()) out += " vertical=\"" + wr::escaped(a.vertical) + "\"";
  if (a.text_rotation) out += " textRotation=\"" + std::to_string(a.text_rotation) + "\"";
  if (a.wrap_text) out += " wrapText=\"1\"";
  if (a.indent) out += " indent=\"" + std::to_string(a.indent) + "\"";
  if (a.shrink_to_fit) out += " shrinkToFit=\"1\"";
  out += "/>";
  return out;
}

// The n-th <xf> element (whole) of the <cellXfs> container of a styles text.
std::optional<std::string> nth_cell_xf(std::string_view styles, std::uint32_t n) {
  // The search is held inside cellXfs because cellStyleXfs has xf elements too, and counting those
  // would shift every index.
  std::size_t at = wr::find_tag(styles, "cellXfs");
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t end = styles.find("</cellXfs>", at);
  if (end == std::string_view::npos) return std::nullopt;
  std::size_t from = styles.find('>', at);
  for (std::uint32_t i = 0;; ++i) {
    std::size_t x = wr::find_tag(styles, "xf", from);
    if (x == std::string_view::npos || x > end) return std::nullopt;
    // Going on from the end of the whole element, not of its start tag, keeps its children out of
    // the count. The count starts at 0.
    std::size_t xe = wr::element_end(styles, x, "xf");
    if (xe == std::string_view::npos) return std::nullopt;
    if (i == n) return std::string(styles.substr(x, xe - x));
    from = xe;
  }
}

}  // namespace

std::string Workbook::xf_xml(std::uint32_t index) const {
  // The texts in new_xfs_ belong to the last entries of xfs_. With 10 formats of which 3 are new,
  // original is 7 and index 8 is new_xfs_[1]. Both lists must therefore grow together.
  const std::size_t original = xfs_.size() - new_xfs_.size();
  if (index >= original && index < xfs_.size()) return new_xfs_[index - original];
  // The styles part is read on the first need and kept. A failed read is kept as empty text, so it
  // is not tried again and the plain format below is returned.
  if (!styles_text_) {
    std::string text;
    if (!styles_part_.empty()) {
      if (auto a = zip::Archive::open(std::span<const std::uint8_t>(bytes_->data(), bytes_->size()))) {
        if (auto b = a->read(styles_part_)) text.assign(reinterpret_cast<const char*>(b->data()), b->size());
      }
    }
    styles_text_ = std::make_shared<const std::string>(std::move(text));
  }
  if (auto x = nth_cell_xf(*styles_text_, index)) return *x;
  return "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
}

// Appends a changed copy of a format and returns its index; the base format is not altered, so
// other cells using it keep their look. When the limit is reached, base itself comes back and the
// change is not applied. Equal changes are not merged here: each call adds a format.
std::uint32_t Workbook::derive_style(std::uint32_t base, const StyleChange& ch) {
  if (xfs_.size() >= limits_.max_styles || xfs_.size() >= UINT32_MAX - 1) return base;
  if (xfs_.empty()) {
    // A package without styles: the default format comes first.
    Font def;
    def.name = "Calibri";
    def.size = 11;
    fonts_.push_back(def);
    new_fonts_.push_back(font_xml(def));
    // The format reserves the first two fills for none and gray125, so a derived fill must not
    // land on either position.
    fills_.push_back(Fill{PatternFill{"none", {}, {}}, {}});
    new_fills_.push_back(fill_xml(fills_.back()));
    fills_.push_back(Fill{PatternFill{"gray125", {}, {}}, {}});
    new_fills_.push_back(fill_xml(fills_.back()));
    borders_.push_back(Border{});
    new_borders_.push_back(border_xml(borders_.back()));
    xfs_.push_back(Xf{0, 0, 0, 0, std::nullopt});
    new_xfs_.push_back("<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>");
  }
  // A base index outside the table is treated as the default format.
  const std::uint32_t bi = base < xfs_.size() ? base : 0;
  Xf xf = xfs_[bi];
  // Working on the text of the format, not only on the Xf, carries over attributes and children
  // that the model does not hold.
  std::string tag_text = xf_xml(bi);
  // The start tag and the children of the copied format.
  std::size_t gt = tag_text.find('>');
  const bool self_closing = gt != std::string::npos && gt > 0 && tag_text[gt - 1] == '/';
  std::string head = tag_text.substr(0, gt == std::string::npos ? tag_text.size() : gt + 1);
  std::string children;
  if (!self_closing && gt != std::string::npos) {
    std::size_t close = tag_text.rfind("</xf>");
    children = tag_text.substr(gt + 1, (close == std::string::npos ? tag_text.size() : close) - gt - 1);
  }
  // The start tag is opened up so that children can be added: <xf fontId="0"/> becomes <xf
  // fontId="0">. The last step closes it again if there are none.
  if (self_closing) head = head.substr(0, head.size() - 2) + ">";

  // Fonts are shared between formats, so a change makes a new font out of the old one with just
  // the given properties replaced.
  if (ch.bold || ch.italic || ch.strike || ch.underline || ch.color) {
    Font f;
    if (xf.font && *xf.font < fonts_.size()) f = fonts_[*xf.font];
    else if (!fonts_.empty()) f = fonts_[0];
    else f.name = "Calibri", f.size = 11;
    if (ch.bold) f.bold = *ch.bold;
    if (ch.italic) f.italic = *ch.italic;
    if (ch.strike) f.strike = *ch.strike;
    if (ch.underline) f.underline = *ch.underline;
    if (ch.color) f.color = Color{Color::Kind::Rgb, *ch.color, 0, 0};
    // The index is the size before the append. The XML is made before the font is moved away, and
    // both lists get one entry.
    xf.font = static_cast<std::uint32_t>(fonts_.size());
    new_fonts_.push_back(font_xml(f));
    fonts_.push_back(std::move(f));
    head = wr::tag_set(wr::tag_set(head, "fontId", std::to_string(*xf.font)), "applyFont", "1");
  }
  if (ch.fill) {
    Fill f;
    // In a solid pattern the foreground is the colour that shows; the background is set to the
    // system foreground index, 64.
    f.pattern = PatternFill{"solid", Color{Color::Kind::Rgb, *ch.fill, 0, 0}, Color{Color::Kind::Indexed, "", 64, 0}};
    xf.fill = static_cast<std::uint32_t>(fills_.size());
    new_fills_.push_back(fill_xml(f));
    fills_.push_back(std::move(f));
    head = wr::tag_set(wr::tag_set(head, "fillId", std::to_string(*xf.fill)), "applyFill", "1");
  }
  if (ch.border) {
    // Starting from the old border keeps its diagonal; the four outer sides are all replaced by
    // the same one.
    Border b = xf.border && *xf.border < borders_.size() ? borders_[*xf.border] : Border{};
    // "none" becomes an empty style, which clears the sides and leaves them without a colour;
    // other styles are drawn in black.
    BorderSide s{*ch.border == "none" ? std::string() : *ch.border, std::nullopt};
    if (!s.style.empty()) s.color = Color{Color::Kind::Rgb, "FF000000", 0, 0};
    b.left = b.right = b.top = b.bottom = s;
    xf.border = static_cast<std::uint32_t>(borders_.size());
    new_borders_.push_back(border_xml(b));
    borders_.push_back(std::move(b));
    head = wr::tag_set(wr::tag_set(head, "borderId", std::to_string(*xf.border)), "applyBorder", "1");
  }
  if (ch.numfmt_code) {
    const std::string& code = *ch.numfmt_code;
    // An existing id is preferred: 0 for General, then the built-in formats, then the workbook's
    // own. Once id is set, the later searches change nothing.
    std::optional<std::uint32_t> id;
    if (code.empty() || code == "General") id = 0;
    for (std::uint32_t b = 1; !id && b < 50; ++b) if (builtin_format(b) == code) id = b;
    for (const auto& [fid, fcode] : numfmts_) if (!id && fcode == code) id = fid;
    if (!id) {
      // Custom ids start at 164 in this format. The new one goes above the highest in use: with
      // 164 and 170 taken it is 171.
      std::uint32_t next = 164;
      for (const auto& [fid, fcode] : numfmts_) next = std::max(next, fid + 1);
      id = next;
      numfmts_.emplace_back(next, code);
      new_numfmts_.emplace_back(next, code);
    }
    xf.numfmt = *id;
    head = wr::tag_set(wr::tag_set(head, "numFmtId", std::to_string(*id)), "applyNumberFormat", "1");
  }
  if (ch.horizontal || ch.vertical || ch.wrap) {
    // Parts of the alignment that the change does not name keep their old values.
    Alignment a = xf.alignment.value_or(Alignment{});
    if (ch.horizontal) a.horizontal = *ch.horizontal;
    if (ch.vertical) a.vertical = *ch.vertical;
    if (ch.wrap) a.wrap_text = *ch.wrap;
    xf.alignment = a;
    // The alignment is the first child of a cell format; the other children stay.
    std::size_t at = wr::find_tag(children, "alignment");
    // An existing alignment is replaced where it stands, because a format may hold only one.
    if (at != std::string::npos) {
      std::size_t end = wr::element_end(children, at, "alignment");
      children.replace(at, end == std::string::npos ? children.size() - at : end - at, alignment_xml(a));
    } else {
      children.insert(0, alignment_xml(a));
    }
    head = wr::tag_set(head, "applyAlignment", "1");
  }
  std::string xml = children.empty() ? head.substr(0, head.size() - 1) + "/>" : head + children + "</xf>";
  const auto index = static_cast<std::uint32_t>(xfs_.size());
  // The two appends belong together: xf_xml finds a new format's text by the difference of the two
  // sizes.
  xfs_.push_back(std::move(xf));
  new_xfs_.push_back(std::move(xml));
  return index;
}

// --- merges, moves, sheets ---

Status Workbook::add_merge(std::size_t i, std::string_view range) {
  // The sheet is not loaded on demand here; the caller has to do that first. The range text is
  // stored as given.
  if (!is_loaded(i)) return base::err(base::ErrorKind::internal, "sheet not loaded");
  Sheet& sh = *sheets_[i];
  if (sh.merges.size() >= limits_.max_merges) return base::err(base::ErrorKind::limit, "too many merged ranges");
  sh.merges.emplace_back(range);
  sh.edited = true;
  return {};
}

// Inserts or deletes rows or columns on one sheet. References in all sheets' formulas and in the
// names are shifted first, then everything on the target sheet that has a position. An entry whose
// position is deleted disappears.
Status Workbook::move_cells(std::string_view sheet_name, bool rows, std::uint32_t at, std::uint32_t count, bool insert) {
  std::size_t target = infos_.size();
  for (std::size_t i = 0; i < infos_.size(); ++i) if (infos_[i].name == sheet_name) target = i;
  if (target == infos_.size()) return base::err(base::ErrorKind::not_found, "no such sheet");
  const std::uint32_t lim = rows ? kMaxRows : kMaxCols;
  if (at < 1 || at > lim) return base::err("row or column out of range");
  // The count is cut to what lies between at and the edge, so at the last row a count of 5 becomes
  // 1.
  count = std::min(count, lim - at + 1);
  if (count == 0) return {};
  // Every sheet is loaded before anything is shifted, since any of them can refer to the target. A
  // load that fails therefore returns with no reference half moved.
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    if (auto st = load_sheet(i); !st) return st;
  }
  // The sign carries the direction: inserting 3 rows is 3, deleting them is -3.
  const Sheet::Move m{rows, at, insert ? static_cast<std::int64_t>(count) : -static_cast<std::int64_t>(count)};
  // Formulas of every sheet, defined names.
  for (std::size_t i = 0; i < infos_.size(); ++i) {
    Sheet& sh = *sheets_[i];
    bool changed = false;
    for (std::string& f : sh.formulas) {
      // The formula's own sheet is passed along because a reference without a sheet name means
      // that sheet, and only references to the moved sheet may shift.
      std::string moved = wr::move_formula(f, infos_[i].name, sheet_name, m);
      if (moved != f) f = std::move(moved), changed = true;
    }
    // Sheets whose formulas came out the same are not marked as edited.
    if (changed) sh.edited = true;
  }
  for (DefinedName& dn : names_) {
    // A name's address always carries its sheet; one of another sheet stays.
    std::string moved = wr::move_formula(dn.ref, "", sheet_name, m);
    if (moved != dn.ref) dn.ref = std::move(moved), names_moved_ = true;
  }
  Sheet& sh = *sheets_[target];
  sh.edited = true;
  sh.moves.push_back(m);
  // Spills are dropped rather than shifted.
  sh.spills.clear();
  std::vector<Cell> kept;
  kept.reserve(sh.cells.size());
  for (Cell c : sh.cells) {
    // No new index means the cell is gone with its row or column. Its formula text stays in the
    // table, which does no harm as cells refer to it by index.
    auto v = wr::move_index(m, rows ? c.row : c.col);
    if (!v) continue;
    (rows ? c.row : c.col) = *v;
    kept.push_back(c);
  }
  // cell_mut searches by halving, so the cells must be in row and column order when this is done.
  std::stable_sort(kept.begin(), kept.end(), [](const Cell& x, const Cell& y) { return x.row != y.row ? x.row < y.row : x.col < y.col; });
  sh.cells = std::move(kept);
  // Deleting can shrink the used area, so the extents are counted again from zero; a sheet left
  // empty ends with both at 0.
  sh.max_col = sh.max_row = 0;
  for (const Cell& c : sh.cells) sh.max_col = std::max(sh.max_col, c.col), sh.max_row = std::max(sh.max_row, c.row);
  if (rows) {
    std::vector<RowRecord> rr;
    for (RowRecord r : sh.rows) if (auto v = wr::move_index(m, r.row)) r.row = *v, rr.push_back(r);
    sh.rows = std::move(rr);
  } else {
    std::vector<ColRecord> cr;
    // A column record covers a range from min to max, so both ends are moved together and the
    // record goes only when no part of the range is left.
    for (ColRecord c : sh.cols) if (auto s = wr::move_span(m, c.min, c.max)) c.min = s->first, c.max = s->second, cr.push_back(c);
    sh.cols = std::move(cr);
  }
  std::vector<std::string> merges;
  for (const std::string& r : sh.merges) if (auto v = wr::move_range(m, r)) merges.push_back(*v);
  sh.merges = std::move(merges);
  std::vector<CondFormat> cfs;
  for (CondFormat cf : sh.cond_formats) {
    // One format can cover several ranges. It is dropped only when none of them is left; otherwise
    // the references inside its rules are shifted as well.
    cf.sqref = wr::move_sqref(m, cf.sqref);
    if (cf.sqref.empty()) continue;
    cf.xml = wr::move_part_xml(cf.xml, sheet_name, m);
    cfs.push_back(std::move(cf));
  }
  sh.cond_formats = std::move(cfs);
  std::vector<DataValidation> dvs;
  for (DataValidation dv : sh.validations) {
    dv.sqref = wr::move_sqref(m, dv.sqref);
    if (dv.sqref.empty()) continue;
    // The validation lies on the moved sheet, so that sheet is also the home of its references
    // without a sheet name.
    dv.formula1 = wr::move_formula(dv.formula1, sheet_name, sheet_name, m);
    dvs.push_back(std::move(dv));
  }
  sh.validations = std::move(dvs);
  std::vector<Hyperlink> links;
  for (Hyperlink h : sh.hyperlinks) if (auto v = wr::move_range(m, h.ref)) h.ref = *v, links.push_back(std::move(h));
  sh.hyperlinks = std::move(links);
  if (sh.auto_filter) {
    // A filter whose whole range was deleted is removed, not left pointing at other cells.
    if (auto v = wr::move_range(m, *sh.auto_filter)) sh.auto_filter = *v;
    else sh.auto_filter.reset();
  }
  std::vector<Comment> comments;
  for (Comment c : sh.comments) {
    // Comments hold their own row and column, so they are moved separately from the cells and go
    // when their row or column is deleted.
    auto v = wr::move_index(m, rows ? c.row : c.col);
    if (!v) continue;
    (rows ? c.row : c.col) = *v;
    comments.push_back(std::move(c));
  }
  sh.comments = std::move(comments);
  return {};
}

Status Workbook::add_sheet(std::string_view name) {
  // The format's rules: 1 to 31 characters (counted as other spreadsheets count them, in UTF-16
  // units), none of : \ / ? * [ ], no apostrophe at either end, and text XML can hold without
  // controls.
  if (name.empty() || !base::utf8::valid(name) || base::utf8::utf16_length(name) > kMaxSheetNameChars ||
      !xml::is_xml_safe(name)) {
    return base::err(base::ErrorKind::malformed, "bad sheet name");
  }
  if (name.find_first_of("[]:*?/\\\t\n\r") != std::string_view::npos || name.front() == '\'' || name.back() == '\'') {
    return base::err(base::ErrorKind::malformed, "bad sheet name");
  }
  // Names are compared without regard to ASCII case, so "data" is refused next to "Data".
  for (const SheetInfo& info : infos_) if (ascii_iequals(info.name, name)) return base::err("sheet name taken");
  if (infos_.size() >= limits_.max_sheets) return base::err(base::ErrorKind::limit, "too many sheets");
  SheetInfo info;
  info.name = std::string(name);
  // infos_ and sheets_ are read with the same index elsewhere, so both get their entry here, in
  // the same place at the end. All checks come before this point, so a refused name changes
  // nothing.
  infos_.push_back(std::move(info));
  auto sh = std::make_unique<Sheet>();
  sh->name = std::string(name);
  // Marked as edited from the start, even while it has no cells.
  sh->edited = true;
  sheets_.push_back(std::move(sh));
  ++added_sheets_;
  return {};
}

}  // namespace zaza::workbook
