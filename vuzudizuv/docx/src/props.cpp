// The property elements (w:rPr, w:pPr, w:tblPr, w:trPr, w:tcPr and their groups), children in
// schema order. Lengths are f32 points, clamped before they are converted.
#include <cmath>

#include <fmt/format.h>

#include "vuzudizuv/docx/write.hpp"

namespace vuzudizuv_docx::write::props {

using namespace vuzudizuv_doc;

// Writes character, paragraph, table, row and cell properties to the writer passed in, keeping no
// state between calls. The functions ending in _inner write only the children, so their callers
// open and close the surrounding element. Measurements are brought into range first: conv gives 0
// for NaN, pulls infinities to the nearer limit, then multiplies and rounds halves away from zero,
// so 12.25 points at two units per point becomes 25. Enum values serve as table indexes, and a
// value past the end of its table falls back to the first name.
std::int64_t conv(float pt, float lo, float hi, float mul) {
  if (std::isnan(pt)) return 0;
  if (pt > hi) pt = hi;
  if (pt < lo) pt = lo;
  const float r = std::round(pt * mul);
  if (!std::isfinite(r)) return 0;
  return static_cast<std::int64_t>(r);
}

std::string num(std::int64_t v) { return fmt::format("{}", v); }

// The table must follow the order of NumFmt. List levels and the note settings share these names,
// so a change here affects both.
std::string_view num_fmt_name(NumFmt f) {
  static constexpr std::string_view names[] = {"decimal",      "upperRoman",  "lowerRoman",  "upperLetter",
                                               "lowerLetter",  "ordinal",     "cardinalText", "ordinalText",
                                               "decimalZero",  "bullet",      "none"};
  const auto i = static_cast<std::size_t>(f);
  return i < std::size(names) ? names[i] : names[0];
}

// "both" is the format's word for justified text. The table must keep the order of Justification.
std::string_view jc_name(Justification j) {
  static constexpr std::string_view names[] = {"left", "center", "right", "both", "distribute"};
  const auto i = static_cast<std::size_t>(j);
  return i < std::size(names) ? names[i] : names[0];
}

namespace {

// Keeps three states apart. An unset flag writes nothing and lets the style decide, true writes
// the bare element, and false writes an explicit 0 that switches off what a style has turned on.
void toggle(xml::W& w, std::string_view name, const std::optional<bool>& v) {
  if (!v) return;
  if (*v) w.empty(name);
  else w.val(name, "0");
}

void shd(xml::W& w, const Rgb& c) { w.empty("w:shd", {{"w:val", "clear"}, {"w:color", "auto"}, {"w:fill", c.hex()}}); }

std::string_view underline_name(Underline u) {
  static constexpr std::string_view names[] = {"none", "single", "words",      "double", "thick",     "dotted",
                                               "dash", "dotDash", "dotDotDash", "wave",   "wavyDouble"};
  const auto i = static_cast<std::size_t>(u);
  return i < std::size(names) ? names[i] : names[0];
}

std::string_view highlight_name(Highlight h) {
  static constexpr std::string_view names[] = {"none",      "yellow",     "green",       "cyan",     "magenta",  "blue",
                                               "red",       "darkBlue",   "darkCyan",    "darkGreen", "darkMagenta",
                                               "darkRed",   "darkYellow", "darkGray",    "lightGray", "black",    "white"};
  const auto i = static_cast<std::size_t>(h);
  return i < std::size(names) ? names[i] : names[0];
}

std::string half_points_size(float pt) {
  // NaN is caught before conv, which would turn it into 0. The smallest size written is 2
  // half-points, or one point, and 10.5 points becomes 21.
  if (std::isnan(pt)) return "2";
  std::int64_t v = conv(pt, 1, 1638, 2);
  if (v < 2) v = 2;
  return num(v);
}

// Every value other than 1 and 2 anchors to the text.
std::string_view anchor_name(std::uint8_t a) { return a == 1 ? "margin" : a == 2 ? "page" : "text"; }

}  // namespace

void rpr(xml::W& w, const CharProps& p) {
  if (p.formatting().is_empty()) return;
  w.open("w:rPr");
  rpr_inner(w, p);
  w.close("w:rPr");
}

void rpr_inner(xml::W& w, const CharProps& p) {
  if (p.style) w.val("w:rStyle", *p.style);
  if (p.font || p.font_cs) {
    xml::AttrList a;
    // One font name fills both the ascii and hAnsi slots, while the complex-script font stays
    // separate. If only one of the two is set, the other attributes are omitted and keep coming
    // from the style.
    if (p.font) {
      a.emplace_back("w:ascii", *p.font);
      a.emplace_back("w:hAnsi", *p.font);
    }
    if (p.font_cs) a.emplace_back("w:cs", *p.font_cs);
    w.empty("w:rFonts", a);
  }
  toggle(w, "w:b", p.bold);
  // Complex-script text follows the ordinary flag unless it has its own. The test asks whether
  // bold_cs is set, not whether it is true, so an explicit false still overrides a true bold.
  // Italic works the same way.
  toggle(w, "w:bCs", p.bold_cs ? p.bold_cs : p.bold);
  toggle(w, "w:i", p.italic);
  toggle(w, "w:iCs", p.italic_cs ? p.italic_cs : p.italic);
  toggle(w, "w:caps", p.caps);
  toggle(w, "w:smallCaps", p.small_caps);
  toggle(w, "w:strike", p.strike);
  toggle(w, "w:dstrike", p.dstrike);
  toggle(w, "w:outline", p.outline);
  toggle(w, "w:shadow", p.shadow);
  toggle(w, "w:emboss", p.emboss);
  toggle(w, "w:imprint", p.imprint);
  toggle(w, "w:noProof", p.no_proof);
  toggle(w, "w:vanish", p.vanish);
  // A colour that is set but has no rgb value is written as auto. This differs from an unset
  // colour, because it overrides the one inherited from a style.
  if (p.color) w.val("w:color", p.color->rgb ? p.color->rgb->hex() : "auto");
  if (p.spacing) w.val("w:spacing", num(twips(*p.spacing, -1584, 1584)));
  // The units differ by element: w:w is a plain percentage, while w:kern and w:position count
  // half-points. A position of 3 points is therefore written as 6.
  if (p.scale) w.val("w:w", num(conv(*p.scale, 1, 600, 1)));
  if (p.kern) w.val("w:kern", num(conv(*p.kern, 0, 1638, 2)));
  if (p.position) w.val("w:position", num(conv(*p.position, -1584, 1584, 2)));
  if (p.size) w.val("w:sz", half_points_size(*p.size));
  // The complex-script size falls back to the normal one, so setting size alone changes both
  // scripts.
  if (p.size_cs || p.size) w.val("w:szCs", half_points_size(p.size_cs ? *p.size_cs : *p.size));
  if (p.highlight) w.val("w:highlight", highlight_name(*p.highlight));
  if (p.underline) {
    // The underline colour is an attribute of w:u, so a colour without an underline writes
    // nothing.
    if (p.underline_color)
      w.empty("w:u", {{"w:val", underline_name(*p.underline)}, {"w:color", p.underline_color->hex()}});
    else
      w.val("w:u", underline_name(*p.underline));
  }
  if (p.border) border_el(w, "w:bdr", *p.border);
  if (p.shading) shd(w, *p.shading);
  if (p.vert_align) {
    static constexpr std::string_view names[] = {"baseline", "superscript", "subscript"};
    const auto i = static_cast<std::size_t>(*p.vert_align);
    w.val("w:vertAlign", i < 3 ? names[i] : names[0]);
  }
  toggle(w, "w:rtl", p.rtl);
  toggle(w, "w:cs", p.cs);
  if (p.lang || p.lang_bidi) {
    xml::AttrList a;
    if (p.lang) a.emplace_back("w:val", *p.lang);
    if (p.lang_bidi) a.emplace_back("w:bidi", *p.lang_bidi);
    w.empty("w:lang", a);
  }
}

// frame permits the drop-cap frame, and num_change carries the attributes of a tracked numbering
// change or is null. Styles and defaults pass false and null.
void ppr_inner(xml::W& w, const ParaProps& p, bool frame, const xml::AttrList* num_change) {
  if (p.style) w.val("w:pStyle", *p.style);
  toggle(w, "w:keepNext", p.keep_next);
  toggle(w, "w:keepLines", p.keep_lines);
  toggle(w, "w:pageBreakBefore", p.page_break_before);
  // A drop cap of 0 lines writes no frame, and the height is limited to 10 lines.
  if (frame && p.drop_cap && *p.drop_cap >= 1)
    w.empty("w:framePr", {{"w:dropCap", "drop"},
                          {"w:lines", num(std::min<int>(*p.drop_cap, 10))},
                          {"w:wrap", "around"},
                          {"w:vAnchor", "text"},
                          {"w:hAnchor", "text"}});
  toggle(w, "w:widowControl", p.widow_control);
  if (p.num_pr) {
    w.open("w:numPr");
    // Levels run from 0 to 8, so a deeper one is written as 8.
    w.val("w:ilvl", num(std::min<int>(p.num_pr->ilvl, 8)));
    w.val("w:numId", num(p.num_pr->num_id));
    // The tracked change belongs inside w:numPr, after the level and the list id, so it is written
    // only for paragraphs that have numbering.
    if (num_change) w.empty("w:numberingChange", *num_change);
    w.close("w:numPr");
  }
  toggle(w, "w:suppressLineNumbers", p.suppress_line_numbers);
  if (p.borders) borders(w, "w:pBdr", *p.borders, "w:between");
  if (p.shading) shd(w, *p.shading);
  if (p.tabs && !p.tabs->empty()) {
    static constexpr std::string_view kinds[] = {"left", "center", "right", "decimal", "bar", "clear"};
    static constexpr std::string_view leaders[] = {"none", "dot", "hyphen", "underscore", "middleDot"};
    w.open("w:tabs");
    std::size_t n = 0;
    for (const TabStop& t : *p.tabs) {
      // The count is tested before it grows, so 64 stops are written and the 65th ends the loop.
      if (n++ == 64) break;
      const auto k = static_cast<std::size_t>(t.kind);
      const auto l = static_cast<std::size_t>(t.leader);
      xml::AttrList a{{"w:val", std::string(kinds[k < 6 ? k : 0])}};
      // A leader of none is the default and is omitted, and so is a value outside the table.
      if (l != 0 && l < 5) a.emplace_back("w:leader", leaders[l]);
      a.emplace_back("w:pos", num(twips(t.pos)));
      w.empty("w:tab", a);
    }
    w.close("w:tabs");
  }
  toggle(w, "w:suppressAutoHyphens", p.suppress_auto_hyphens);
  toggle(w, "w:kinsoku", p.kinsoku);
  toggle(w, "w:wordWrap", p.word_wrap);
  toggle(w, "w:overflowPunct", p.overflow_punct);
  toggle(w, "w:topLinePunct", p.top_line_punct);
  toggle(w, "w:autoSpaceDE", p.auto_space_de);
  toggle(w, "w:autoSpaceDN", p.auto_space_dn);
  toggle(w, "w:bidi", p.bidi);
  if (p.spacing_before || p.spacing_after || p.line) {
    xml::AttrList a;
    if (p.spacing_before) a.emplace_back("w:before", num(twips(*p.spacing_before, 0, 14400)));
    if (p.spacing_after) a.emplace_back("w:after", num(twips(*p.spacing_after, 0, 14400)));
    if (p.line) {
      if (p.line->rule == LineRule::Auto) {
        // With the auto rule the value is a multiple of the line height, and 240 units make one
        // line: 1.5 becomes 360.
        a.emplace_back("w:line", num(conv(p.line->value, 0.06f, 132, 240)));
        a.emplace_back("w:lineRule", "auto");
      } else {
        // For the fixed rules the value is a height in points. A negative one is written without
        // its sign.
        a.emplace_back("w:line", num(twips(std::fabs(p.line->value), 0, 14400)));
        a.emplace_back("w:lineRule", p.line->rule == LineRule::AtLeast ? "atLeast" : "exact");
      }
    }
    w.empty("w:spacing", a);
  }
  if (p.ind_left || p.ind_right || p.ind_first_line) {
    xml::AttrList a;
    if (p.ind_left) a.emplace_back("w:left", num(twips(*p.ind_left)));
    if (p.ind_right) a.emplace_back("w:right", num(twips(*p.ind_right)));
    if (p.ind_first_line) {
      const float v = *p.ind_first_line;
      // The attribute name carries the sign, as both attributes hold positive numbers. A value of
      // -18 is written as a w:hanging of 360.
      a.emplace_back(v < 0 ? "w:hanging" : "w:firstLine", num(twips(std::fabs(v), 0, 14400)));
    }
    w.empty("w:ind", a);
  }
  toggle(w, "w:contextualSpacing", p.contextual_spacing);
  if (p.justification) w.val("w:jc", jc_name(*p.justification));
  if (p.outline_lvl) w.val("w:outlineLvl", num(std::min<int>(*p.outline_lvl, 9)));
}

// The change record needs both the attributes from the caller and the earlier properties stored in
// p; if either is missing, only the current ones appear.
void tblpr(xml::W& w, const TableProps& p, const xml::AttrList* change) {
  w.open("w:tblPr");
  tblpr_inner(w, p);
  if (change && p.change) {
    open_change(w, "w:tblPrChange", *change);
    w.open("w:tblPr");
    // The earlier properties go through the inner function, which does not look at change, so a
    // record cannot nest another one. The schema wants the record last inside w:tblPr.
    tblpr_inner(w, p.change->props);
    w.close("w:tblPr");
    w.close("w:tblPrChange");
  }
  w.close("w:tblPr");
}

void tblpr_inner(xml::W& w, const TableProps& p) {
  if (p.style) w.val("w:tblStyle", *p.style);
  if (p.float_) {
    const TableFloat& f = *p.float_;
    // The four distances are read in the order left, right, top, bottom, which differs from the
    // order that margins uses.
    const auto d = f.dist_from_text();
    static constexpr std::string_view xs[] = {"left", "center", "right", "inside", "outside"};
    static constexpr std::string_view ys[] = {"top", "center", "bottom", "inside", "outside"};
    xml::AttrList a{{"w:leftFromText", num(twips(d[0], 0, 1584))},
                    {"w:rightFromText", num(twips(d[1], 0, 1584))},
                    {"w:topFromText", num(twips(d[2], 0, 1584))},
                    {"w:bottomFromText", num(twips(d[3], 0, 1584))},
                    {"w:vertAnchor", std::string(anchor_name(f.vert_anchor))},
                    {"w:horzAnchor", std::string(anchor_name(f.horz_anchor))}};
    // A spec from 0 to 4 selects a named alignment, and a larger one means that the numeric
    // position counts. The two are not written together.
    if (f.x_spec < 5) a.emplace_back("w:tblpXSpec", xs[f.x_spec]);
    else a.emplace_back("w:tblpX", num(twips(f.x)));
    if (f.y_spec < 5) a.emplace_back("w:tblpYSpec", ys[f.y_spec]);
    else a.emplace_back("w:tblpY", num(twips(f.y)));
    w.empty("w:tblpPr", a);
    // Only an explicit false is written. An unset overlap and a true one both leave the default,
    // which allows overlapping.
    if (f.overlap && !*f.overlap) w.val("w:tblOverlap", "never");
  }
  // A percentage takes precedence over a fixed width. It is stored in fiftieths of a percent, so
  // 50 becomes 2500.
  if (p.width_pct) w.empty("w:tblW", {{"w:w", num(conv(*p.width_pct, 0, 1000, 50))}, {"w:type", "pct"}});
  else if (p.width) w.empty("w:tblW", {{"w:w", num(twips(*p.width, 0, 14400))}, {"w:type", "dxa"}});
  else w.empty("w:tblW", {{"w:w", "0"}, {"w:type", "auto"}});
  if (p.justification) {
    const auto j = *p.justification;
    // Tables know only three alignments here, so justified and distributed are written as left.
    w.val("w:jc", j == Justification::Center ? "center" : j == Justification::Right ? "right" : "left");
  }
  if (p.ind) w.empty("w:tblInd", {{"w:w", num(twips(*p.ind))}, {"w:type", "dxa"}});
  if (p.borders) borders(w, "w:tblBorders", *p.borders, "w:insideH");
  if (p.shading) shd(w, *p.shading);
  if (p.layout_fixed) w.empty("w:tblLayout", {{"w:type", "fixed"}});
  if (p.cell_margins) margins(w, "w:tblCellMar", *p.cell_margins);
  // The two banding bits are inverted, since they record that banding is off. First row, first
  // column and row bands on, with the rest off, give 0x20 + 0x80 + 0x400, written as 04A0. The
  // attributes below repeat the same flags and must agree with the mask.
  unsigned mask = (p.first_row ? 0x20 : 0) | (p.last_row ? 0x40 : 0) | (p.first_column ? 0x80 : 0) |
                  (p.last_column ? 0x100 : 0) | (p.h_band ? 0 : 0x200) | (p.v_band ? 0 : 0x400);
  w.empty("w:tblLook", {{"w:val", fmt::format("{:04X}", mask)},
                        {"w:firstRow", p.first_row ? "1" : "0"},
                        {"w:lastRow", p.last_row ? "1" : "0"},
                        {"w:firstColumn", p.first_column ? "1" : "0"},
                        {"w:lastColumn", p.last_column ? "1" : "0"},
                        {"w:noHBand", p.h_band ? "0" : "1"},
                        {"w:noVBand", p.v_band ? "0" : "1"}});
  if (p.caption) w.val("w:tblCaption", *p.caption);
}

void trpr_inner(xml::W& w, const RowProps& p) {
  if (p.cant_split) w.empty("w:cantSplit");
  if (p.height) {
    // Any rule other than the two named ones is written as auto. The sign of the height is
    // dropped.
    const std::string_view rule =
        p.height_rule == LineRule::AtLeast ? "atLeast" : p.height_rule == LineRule::Exact ? "exact" : "auto";
    w.empty("w:trHeight", {{"w:val", num(twips(std::fabs(*p.height), 0, 14400))}, {"w:hRule", rule}});
  }
  if (p.tbl_header) w.empty("w:tblHeader");
}

void tcpr_inner(xml::W& w, const CellProps& p) {
  // Here the fixed width comes first and the percentage second, the reverse of tables, and the
  // percentage stops at 100 instead of 1000.
  if (p.width) w.empty("w:tcW", {{"w:w", num(twips(*p.width, 0, 14400))}, {"w:type", "dxa"}});
  else if (p.width_pct) w.empty("w:tcW", {{"w:w", num(conv(*p.width_pct, 0, 100, 50))}, {"w:type", "pct"}});
  else w.empty("w:tcW", {{"w:w", "0"}, {"w:type", "auto"}});
  // A span of 0 or 1 is an ordinary cell and writes nothing. Larger spans are limited to 63.
  if (p.grid_span > 1) w.val("w:gridSpan", num(std::min<std::uint32_t>(p.grid_span, 63)));
  // 1 starts a vertical merge and 2 continues it. A w:vMerge without a value means continue, so
  // the second form needs no attribute.
  if (p.v_merge == 1) w.val("w:vMerge", "restart");
  else if (p.v_merge == 2) w.empty("w:vMerge");
  if (p.borders) borders(w, "w:tcBorders", *p.borders, "w:insideH");
  if (p.shading) shd(w, *p.shading);
  if (p.no_wrap) w.empty("w:noWrap");
  if (p.margins) margins(w, "w:tcMar", *p.margins);
  if (p.text_direction == 1) w.val("w:textDirection", "tbRl");
  else if (p.text_direction == 2) w.val("w:textDirection", "btLr");
  // Top alignment is the default and is therefore not written.
  if (p.v_align == VAlign::Center) w.val("w:vAlign", "center");
  else if (p.v_align == VAlign::Bottom) w.val("w:vAlign", "bottom");
}

// inner names the element for the inside horizontal line: paragraphs pass "w:between", tables and
// cells "w:insideH". Only the latter also allows the inside vertical line, because paragraph
// borders have no such element.
void borders(xml::W& w, std::string_view name, const Borders& b, std::string_view inner, xml::AttrInit start_attrs) {
  w.open(name, start_attrs);
  if (b.top) border_el(w, "w:top", *b.top);
  if (b.left) border_el(w, "w:left", *b.left);
  if (b.bottom) border_el(w, "w:bottom", *b.bottom);
  if (b.right) border_el(w, "w:right", *b.right);
  if (!inner.empty() && b.inside_h) border_el(w, inner, *b.inside_h);
  if (inner == "w:insideH" && b.inside_v) border_el(w, "w:insideV", *b.inside_v);
  w.close(name);
}

// The array is ordered top, left, bottom, right. All four edges are written, so a zero margin is
// stated explicitly and not inherited.
void margins(xml::W& w, std::string_view name, const std::array<float, 4>& m) {
  static constexpr std::string_view edges[] = {"w:top", "w:left", "w:bottom", "w:right"};
  w.open(name);
  for (std::size_t i = 0; i < 4; ++i) w.empty(edges[i], {{"w:w", num(twips(m[i], 0, 1584))}, {"w:type", "dxa"}});
  w.close(name);
}

void border_el(xml::W& w, std::string_view name, const Border& b) {
  static constexpr std::string_view styles[] = {"nil",   "single", "double",  "dotted", "dashed",
                                                "thick", "triple", "dotDash", "wave"};
  const auto s = static_cast<std::size_t>(b.style);
  // Border widths count eighths of a point, so 0.5 becomes 4 and the limit of 12 points gives 96.
  // The space is in whole points up to 31. An unknown style is written as nil, and a missing
  // colour as auto.
  w.empty(name, {{"w:val", styles[s < 9 ? s : 0]},
                 {"w:sz", num(conv(b.width, 0, 12, 8))},
                 {"w:space", num(conv(b.space, 0, 31, 1))},
                 {"w:color", b.colour ? b.colour->hex() : "auto"}});
}

// Only opens the element. The caller writes the earlier properties into it and closes it under the
// same name, as tblpr does.
void open_change(xml::W& w, std::string_view name, const xml::AttrList& attrs) { w.open(name, attrs); }

}  // namespace vuzudizuv_docx::write::props
