// The cell format spec and its application to the model; see sheet_edit.hpp.
#include "sheet_edit/sheet_edit.hpp"

#include "zaza/base/ascii.hpp"

namespace dadedi_zod::sheet_edit {

namespace {

// Calls fn(key, value) for every non-empty piece of a spec, in order.
template <class Fn>
void each_piece(std::string_view spec, Fn fn) {
  std::size_t i = 0;
  // The bound is inclusive so that a position just past the last character still ends cleanly: an
  // empty spec or a trailing bar gives one empty piece, which is skipped, and the next step leaves
  // the loop.
  while (i <= spec.size()) {
    std::size_t bar = spec.find('|', i);
    if (bar == std::string_view::npos) bar = spec.size();
    std::string_view piece = spec.substr(i, bar - i);
    if (!piece.empty()) {
      std::size_t colon = piece.find(':');
      // The split is at the first colon, so a value may hold more of them: "numfmt:h:mm" gives the
      // key "numfmt" and the value "h:mm". A piece with no colon is all key, with an empty value.
      fn(piece.substr(0, colon), colon == std::string_view::npos ? std::string_view() : piece.substr(colon + 1));
    }
    i = bar + 1;
  }
}

}  // namespace

// Fields the spec doesn't name stay unset, which is different from false: "bold:0" asks for bold
// to be removed, while leaving bold out keeps what the cell has. Later pieces win over earlier
// ones, and unknown keys are ignored. Colours are kept as given and checked by argb_of when used.
CellFmt CellFmt::parse(std::string_view spec) {
  CellFmt f;
  each_piece(spec, [&](std::string_view k, std::string_view v) {
    const bool on = v == "1";
    if (k == "bold") f.bold = on;
    else if (k == "italic") f.italic = on;
    else if (k == "underline") f.underline = on;
    else if (k == "strike") f.strike = on;
    else if (k == "wrap") f.wrap = on;
    else if (k == "color") f.color = std::string(v);
    else if (k == "fill") f.fill = std::string(v);
    else if (k == "align") f.align = std::string(v);
    else if (k == "valign") f.valign = std::string(v);
    else if (k == "numfmt") f.numfmt = std::string(v);
    else if (k == "border") f.border = std::string(v);
  });
  return f;
}

// Puts an opaque alpha in front of the colour: "#1a2b3c" becomes "FF1A2B3C".
std::optional<std::string> argb_of(std::string_view value) {
  while (!value.empty() && value.front() == '#') value.remove_prefix(1);
  // Only six hexadecimal digits make a colour; anything else would be written into the package.
  if (value.size() != 6) return std::nullopt;
  for (char c : value) if (zaza::base::hex_digit(c) < 0) return std::nullopt;
  return "FF" + zaza::base::ascii_upper(value);
}

// A value outside the named ones is taken to be a format code already and passes through
// unchanged.
std::string numfmt_code(std::string_view value) {
  if (value == "comma") return "#,##0.00";
  if (value == "number") return "0.00";
  if (value == "percent") return "0%";
  if (value == "general") return "General";
  if (value == "currency") return "#,##0\"\xE2\x82\xAB\"";
  return std::string(value);
}

void apply_cell_spec(wb::Workbook& book, wb::Cell& cell, std::string_view spec) {
  wb::StyleChange ch;
  bool any = false;
  each_piece(spec, [&](std::string_view k, std::string_view v) {
    const bool on = v == "1";
    if (k == "bold") ch.bold = on, any = true;
    else if (k == "italic") ch.italic = on, any = true;
    else if (k == "strike") ch.strike = on, any = true;
    else if (k == "underline") ch.underline = on ? "single" : "", any = true;
    else if (k == "wrap") ch.wrap = on, any = true;
    else if (k == "color") {
      // A colour that argb_of rejects leaves `any` alone, so a spec made only of bad colours
      // doesn't touch the cell's style.
      if (auto c = argb_of(v)) ch.color = *c, any = true;
    } else if (k == "fill") {
      if (auto c = argb_of(v)) ch.fill = *c, any = true;
    } else if (k == "align") {
      ch.horizontal = v == "right" ? "right" : v == "center" ? "center" : "left";
      any = true;
    } else if (k == "valign") {
      ch.vertical = v == "top" ? "top" : v == "center" ? "center" : "bottom";
      any = true;
    } else if (k == "numfmt") {
      ch.numfmt_code = numfmt_code(v);
      any = true;
    } else if (k == "border") {
      ch.border = v == "none" ? "none" : "thin";
      any = true;
    }
  });
  if (!any) return;
  cell.style = book.derive_style(cell.style, ch);
}

}  // namespace dadedi_zod::sheet_edit
