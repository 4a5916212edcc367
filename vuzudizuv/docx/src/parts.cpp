// The document-level parts (styles, numbering, settings, theme) and the document properties.
#include <cmath>

#include <fmt/format.h>

#include "vuzudizuv/docx/consts.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/ascii.hpp"

namespace vuzudizuv_docx::write {

using namespace vuzudizuv_doc;
using props::num;
using props::twips;

namespace {

// Renders the styles, numbering, settings, theme and property parts, each as one complete XML
// string. Every part function fills a writer of its own and moves the text out at the end, so they
// share no mutable state and can run in any order. open_root starts the three parts in the main
// word-processing namespaces, while the theme and the property parts declare their own roots. The
// format fixes the order of child elements, so the order of statements is part of the output
// contract. Character, paragraph and border details are delegated to the props functions.
void open_root(xml::W& w, std::string_view name) {
  w.raw(kXmlDecl);
  w.open(name, xml::body_ns());
}

void style_xml(xml::W& w, std::string_view type, const CharProps& rpr, const std::optional<Rgb>& shading,
               const std::optional<Borders>& borders) {
  const bool formatting = !rpr.formatting().is_empty();
  // With no formatting, shading or borders the element is left out entirely, so styles_xml can
  // call this for each table region without checking first.
  if (!formatting && !shading && !borders) return;
  w.open("w:tblStylePr", {{"w:type", type}});
  if (formatting) {
    w.open("w:rPr");
    props::rpr_inner(w, rpr);
    w.close("w:rPr");
  }
  if (borders || shading) {
    w.open("w:tcPr");
    // Inside w:tcPr the borders have to come before the shading.
    if (borders) props::borders(w, "w:tcBorders", *borders, "w:insideH");
    if (shading) w.empty("w:shd", {{"w:val", "clear"}, {"w:color", "auto"}, {"w:fill", shading->hex()}});
    w.close("w:tcPr");
  }
  w.close("w:tblStylePr");
}

}  // namespace

// Gives built-in styles the lowercase names that Word uses for them, so that they are recognised
// as built-in. Names that match nothing are returned unchanged.
std::string style_written_name(const Style& s) {
  static constexpr std::pair<std::string_view, std::string_view> table[] = {
      {"Caption", "caption"},
      {"Header", "header"},
      {"Footer", "footer"},
      {"Footnote Text", "footnote text"},
      {"Footnote Reference", "footnote reference"},
      {"Endnote Text", "endnote text"},
      {"Endnote Reference", "endnote reference"},
      {"Annotation Text", "annotation text"},
      {"Annotation Reference", "annotation reference"},
      {"Annotation Subject", "annotation subject"},
      {"Table of Figures", "table of figures"},
      {"Normal Indent", "normal indent"},
      {"Line Number", "line number"},
      {"Page Number", "page number"},
      {"Index Heading", "index heading"},
      {"Envelope Address", "envelope address"},
      {"Envelope Return", "envelope return"},
      {"TOA Heading", "toa heading"},
      {"Table of Authorities", "table of authorities"},
  };
  // A style without a name is written under its id, and that id goes through the same matching.
  const std::string& name = s.name.empty() ? s.id : s.name;
  // Letter case is ignored in this table, so "FOOTER" also becomes "footer".
  for (const auto& [stored, written] : table)
    if (zaza::base::ascii_iequals(name, stored)) return std::string(written);
  auto numbered = [&](std::string_view prefix, std::string_view lower) -> std::optional<std::string> {
    // Accepts the exact prefix followed by one digit and nothing more. "Heading 1" becomes
    // "heading 1", while "Heading 10" fails the length test and stays as it is.
    if (name.size() == prefix.size() + 1 && name.starts_with(prefix) && zaza::base::is_ascii_digit(name.back()))
      return std::string(lower) + name.back();
    return std::nullopt;
  };
  if (auto n = numbered("Heading ", "heading ")) return *n;
  if (auto n = numbered("TOC ", "toc ")) return *n;
  if (auto n = numbered("Index ", "index ")) return *n;
  return name;
}

std::string styles_xml(const StyleSheet& sheet) {
  xml::W w;
  open_root(w, "w:styles");
  // The wrappers are written even if both sets of defaults turn out empty. Run defaults come
  // before paragraph defaults, as the schema demands.
  w.raw("<w:docDefaults><w:rPrDefault><w:rPr>");
  props::rpr_inner(w, sheet.run_defaults);
  w.raw("</w:rPr></w:rPrDefault><w:pPrDefault><w:pPr>");
  // The last two arguments switch off the drop-cap frame and the numbering change, which belong to
  // real paragraphs and not to defaults or styles.
  props::ppr_inner(w, sheet.para_defaults, false, nullptr);
  w.raw("</w:pPr></w:pPrDefault></w:docDefaults>");
  for (const Style& s : sheet.styles) {
    static constexpr std::string_view types[] = {"paragraph", "character", "table", "numbering"};
    const auto k = static_cast<std::size_t>(s.kind);
    // The kind is used as an index into the names, so the table must follow the order of
    // StyleKind. A value outside the four is written as a paragraph style.
    xml::AttrList a{{"w:type", std::string(types[k < 4 ? k : 0])}, {"w:styleId", s.id}};
    // Kind and id must both match, with exact letter case: a character style whose id is "Normal"
    // does not become a default.
    const bool is_default = (s.kind == StyleKind::Paragraph && s.id == "Normal") ||
                            (s.kind == StyleKind::Character && s.id == "DefaultParagraphFont") ||
                            (s.kind == StyleKind::Table && s.id == "TableNormal") ||
                            (s.kind == StyleKind::Numbering && s.id == "NoList");
    if (is_default) a.emplace_back("w:default", "1");
    if (!s.builtin) a.emplace_back("w:customStyle", "1");
    w.open("w:style", a);
    w.val("w:name", style_written_name(s));
    if (s.based_on) w.val("w:basedOn", *s.based_on);
    if (s.next) w.val("w:next", *s.next);
    if (s.link) w.val("w:link", *s.link);
    if (s.ui_priority) w.val("w:uiPriority", num(*s.ui_priority));
    // The two elements go together: the style stays out of the lists until the document uses it,
    // and then it appears.
    if (s.semi_hidden) {
      w.empty("w:semiHidden");
      w.empty("w:unhideWhenUsed");
    }
    if (s.q_format) w.empty("w:qFormat");
    // Character styles carry no paragraph properties, and numbering styles are written without run
    // properties below, even when the model holds some.
    if (s.kind != StyleKind::Character && !s.ppr.is_empty()) {
      w.open("w:pPr");
      props::ppr_inner(w, s.ppr, false, nullptr);
      w.close("w:pPr");
    }
    if (s.kind != StyleKind::Numbering && !s.rpr.formatting().is_empty()) {
      w.open("w:rPr");
      props::rpr_inner(w, s.rpr);
      w.close("w:rPr");
    }
    if (s.table_parts) {
      const TableStyleParts& t = *s.table_parts;
      if (t.table_borders || t.cell_margins || t.row_band_size) {
        w.open("w:tblPr");
        if (t.row_band_size) {
          // The band size is held between 1 and 1000 rows, so a stored 0 is written as 1.
          std::uint32_t n = *t.row_band_size;
          if (n == 0) n = 1;
          if (n > 1000) n = 1000;
          w.val("w:tblStyleRowBandSize", num(n));
        }
        if (t.table_borders) props::borders(w, "w:tblBorders", *t.table_borders, "w:insideH");
        if (t.cell_margins) props::margins(w, "w:tblCellMar", *t.cell_margins);
        w.close("w:tblPr");
      }
      // Works on a copy, because the separate top border of the last row has to be merged in. If
      // last_row_borders has its own top, that one stays; if it lacks one, last_row_top fills it.
      // With only last_row_top set, the result is a border set holding just a top line.
      std::optional<Borders> last_row = t.last_row_borders;
      if (!last_row) {
        if (t.last_row_top) {
          last_row.emplace();
          last_row->top = t.last_row_top;
        }
      } else if (!last_row->top) {
        last_row->top = t.last_row_top;
      }
      // The whole-table region passes empty run properties and no borders, so it appears only when
      // it has shading. The table borders were already written in w:tblPr above.
      style_xml(w, "wholeTable", CharProps{}, t.whole_table_shading, std::nullopt);
      style_xml(w, "firstRow", t.first_row_rpr, t.first_row_shading, t.first_row_borders);
      style_xml(w, "lastRow", t.last_row_rpr, t.last_row_shading, last_row);
      style_xml(w, "firstCol", t.first_col_rpr, t.first_col_shading, t.first_col_borders);
      style_xml(w, "lastCol", t.last_col_rpr, t.last_col_shading, t.last_col_borders);
      style_xml(w, "band1Vert", t.band1_vert_rpr, t.band1_vert_shading, t.band1_vert_borders);
      style_xml(w, "band1Horz", t.band1_horz_rpr, t.band1_horz_shading, t.band1_horz_borders);
    }
    w.close("w:style");
  }
  w.close("w:styles");
  return std::move(w.out);
}

// Writes one list level, both for abstract definitions and for overrides in a single list. The
// caller chooses the level number k and must keep it between 0 and 8.
void write_level(xml::W& w, std::size_t k, const Level& l) {
  w.open("w:lvl", {{"w:ilvl", num(static_cast<std::int64_t>(k))}});
  w.val("w:start", num(l.start));
  w.val("w:numFmt", props::num_fmt_name(l.num_fmt));
  // A value of 0 means that the level never restarts. A restart level from 1 to 9 is written as it
  // is. In any other case the element is omitted, which leaves the standard behaviour of
  // restarting after a higher level.
  if (!l.restart) w.val("w:lvlRestart", "0");
  else if (l.restart_level && *l.restart_level >= 1 && *l.restart_level <= 9) w.val("w:lvlRestart", num(*l.restart_level));
  if (l.style) w.val("w:pStyle", *l.style);
  if (l.is_lgl) w.empty("w:isLgl");
  // For suff 0 nothing is written, because a tab after the number is the default.
  if (l.suff == 1) w.val("w:suff", "space");
  else if (l.suff >= 2) w.val("w:suff", "nothing");
  w.val("w:lvlText", l.text);
  w.val("w:lvlJc", props::jc_name(l.lvl_jc));
  w.open("w:pPr");
  // A tab position that is infinite or not a number is dropped instead of being written as a
  // made-up position.
  if (l.tab && std::isfinite(*l.tab)) {
    w.open("w:tabs");
    w.empty("w:tab", {{"w:val", "num"}, {"w:pos", num(twips(*l.tab, -1584, 1584))}});
    w.close("w:tabs");
  }
  // A negative hanging value means a first-line indent. It is written with the sign turned, since
  // the two attributes exclude each other: -18 points becomes a w:firstLine of 360 twips.
  if (l.hanging >= 0) w.empty("w:ind", {{"w:left", num(twips(l.indent))}, {"w:hanging", num(twips(l.hanging))}});
  else w.empty("w:ind", {{"w:left", num(twips(l.indent))}, {"w:firstLine", num(twips(-l.hanging))}});
  w.close("w:pPr");
  props::rpr(w, l.props);
  w.close("w:lvl");
}

std::string numbering_xml(const Numbering& numbering) {
  xml::W w;
  open_root(w, "w:numbering");
  // All abstract definitions must come before the first w:num, because the schema orders them so
  // and the lists refer back to their ids.
  for (const AbstractNum& an : numbering.abstracts) {
    w.open("w:abstractNum", {{"w:abstractNumId", num(an.id)}});
    w.val("w:multiLevelType", an.levels.size() <= 1 ? "singleLevel" : "multilevel");
    if (an.name) w.val("w:name", *an.name);
    // The position in the vector supplies the level number, and whatever follows the ninth level
    // is not written.
    for (std::size_t k = 0; k < an.levels.size() && k < 9; ++k) write_level(w, k, an.levels[k].second);
    w.close("w:abstractNum");
  }
  for (const Num& n : numbering.nums) {
    w.open("w:num", {{"w:numId", num(n.id)}});
    w.val("w:abstractNumId", num(n.abstract_id));
    // Walking the levels in order, instead of the stored overrides, yields at most one
    // w:lvlOverride per level, in ascending order, with start and level overrides combined.
    for (std::uint8_t k = 0; k < 9; ++k) {
      // Levels above 8 are folded into 8. If the list holds overrides for 8 and for 9, both count
      // as level 8 and the one stored first is used.
      auto level_of = [](std::uint8_t l) { return l > 8 ? std::uint8_t{8} : l; };
      const std::pair<std::uint8_t, std::uint32_t>* start = nullptr;
      for (const auto& s : n.start_overrides)
        if (level_of(s.first) == k) {
          start = &s;
          break;
        }
      const std::pair<std::uint8_t, Level>* level = nullptr;
      for (const auto& l : n.level_overrides)
        if (level_of(l.first) == k) {
          level = &l;
          break;
        }
      if (!start && !level) continue;
      w.open("w:lvlOverride", {{"w:ilvl", num(k)}});
      // When both are present, the start override has to precede the level definition.
      if (start) w.val("w:startOverride", num(start->second));
      if (level) write_level(w, k, level->second);
      w.close("w:lvlOverride");
    }
    w.close("w:num");
  }
  w.close("w:numbering");
  return std::move(w.out);
}

// The two flags tell whether the document has footnote and endnote parts. They decide whether the
// special notes are referred to from here.
std::string settings_xml(const Settings& s, bool footnotes, bool endnotes) {
  xml::W w;
  open_root(w, "w:settings");
  w.empty("w:zoom", {{"w:percent", "100"}});
  if (s.background) w.empty("w:displayBackgroundShape");
  if (s.mirror_margins) w.empty("w:mirrorMargins");
  if (s.track_revisions) w.empty("w:trackRevisions");
  if (s.protection) w.empty("w:documentProtection", {{"w:edit", *s.protection}, {"w:enforcement", "1"}});
  // The lower limit of one point keeps the default tab distance from becoming zero.
  w.val("w:defaultTabStop", num(twips(s.default_tab_stop, 1, 1584)));
  if (s.auto_hyphenation) w.empty("w:autoHyphenation");
  if (s.even_and_odd_headers) w.empty("w:evenAndOddHeaders");
  // A grid step within 0.01 of 9 points equals the format's default and is left out, as is a value
  // that is not finite. A step of 12 points is written.
  if (std::isfinite(s.grid_h) && std::fabs(s.grid_h - 9) > 0.01f)
    w.val("w:drawingGridHorizontalSpacing", num(twips(s.grid_h, 0.5f, 1584)));
  if (std::isfinite(s.grid_v) && std::fabs(s.grid_v - 9) > 0.01f)
    w.val("w:drawingGridVerticalSpacing", num(twips(s.grid_v, 0.5f, 1584)));
  w.val("w:characterSpacingControl", "doNotCompress");
  w.open("w:footnotePr");
  w.val("w:numFmt", props::num_fmt_name(s.footnote_num_fmt));
  // These are references to notes with the ids -1 and 0, so the footnotes part has to contain
  // them. The same holds for the endnotes below.
  if (footnotes) w.raw("<w:footnote w:id=\"-1\"/><w:footnote w:id=\"0\"/>");
  w.close("w:footnotePr");
  w.open("w:endnotePr");
  w.val("w:numFmt", props::num_fmt_name(s.endnote_num_fmt));
  if (endnotes) w.raw("<w:endnote w:id=\"-1\"/><w:endnote w:id=\"0\"/>");
  w.close("w:endnotePr");
  // Anything below 12 becomes 11 and anything above 15 becomes 15: 0 gives 11, 14 stays 14, and 16
  // gives 15.
  const std::uint32_t compat = s.compat_mode < 12 ? 11 : s.compat_mode > 15 ? 15 : s.compat_mode;
  w.open("w:compat");
  w.empty("w:compatSetting", {{"w:name", "compatibilityMode"}, {"w:uri", consts::kCompatUri}, {"w:val", num(compat)}});
  w.close("w:compat");
  // Math properties follow w:compat in the schema, so this call has to stay after it.
  if (s.math_props) math::math_pr(w, *s.math_props);
  w.close("w:settings");
  return std::move(w.out);
}

std::string theme_xml(const Settings& s) {
  // An empty name is replaced, because the same text names the theme and its colour, font and
  // format schemes.
  const std::string name = s.theme_name.empty() ? "Vivuz" : s.theme_name;
  static constexpr std::string_view slots[] = {"a:dk1",     "a:lt1",     "a:dk2",     "a:lt2",     "a:accent1", "a:accent2",
                                               "a:accent3", "a:accent4", "a:accent5", "a:accent6", "a:hlink",   "a:folHlink"};
  xml::W w;
  w.raw(kXmlDecl);
  w.open("a:theme", {{"xmlns:a", consts::kNsA}, {"name", name}});
  w.open("a:themeElements");
  w.open("a:clrScheme", {{"name", name}});
  // theme_colors is read by position and must follow the order of slots: index 0 is a:dk1, and
  // index 11 is a:folHlink.
  for (std::size_t i = 0; i < 12; ++i) {
    w.open(slots[i]);
    w.empty("a:srgbClr", {{"val", s.theme_colors[i].hex()}});
    w.close(slots[i]);
  }
  w.close("a:clrScheme");
  w.open("a:fontScheme", {{"name", name}});
  // The pairs hold pointers to the two font names in s, so the names are not copied. The empty
  // a:ea and a:cs elements are required children of each font group.
  for (const auto& [el, face] : {std::pair<std::string_view, const std::string*>{"a:majorFont", &s.major_font},
                                 std::pair<std::string_view, const std::string*>{"a:minorFont", &s.minor_font}}) {
    w.open(el);
    w.empty("a:latin", {{"typeface", *face}});
    w.empty("a:ea", {{"typeface", ""}});
    w.empty("a:cs", {{"typeface", ""}});
    w.close(el);
  }
  w.close("a:fontScheme");
  // phClr is a placeholder that is replaced by the colour of the shape using the style.
  constexpr std::string_view ph = "<a:solidFill><a:schemeClr val=\"phClr\"/></a:solidFill>";
  w.open("a:fmtScheme", {{"name", name}});
  w.open("a:fillStyleLst");
  // The schema asks for at least three entries in each of the four style lists, so the loops here
  // and below must not be shortened.
  for (int i = 0; i < 3; ++i) w.raw(ph);
  w.close("a:fillStyleLst");
  w.open("a:lnStyleLst");
  for (std::string_view width : {"6350", "12700", "19050"}) {
    w.open("a:ln", {{"w", width}, {"cap", "flat"}, {"cmpd", "sng"}, {"algn", "ctr"}});
    w.raw(ph);
    w.raw("<a:prstDash val=\"solid\"/><a:miter lim=\"800000\"/>");
    w.close("a:ln");
  }
  w.close("a:lnStyleLst");
  w.open("a:effectStyleLst");
  for (int i = 0; i < 3; ++i) w.raw("<a:effectStyle><a:effectLst/></a:effectStyle>");
  w.close("a:effectStyleLst");
  w.open("a:bgFillStyleLst");
  for (int i = 0; i < 3; ++i) w.raw(ph);
  w.close("a:bgFillStyleLst");
  w.close("a:fmtScheme");
  w.close("a:themeElements");
  w.raw("<a:objectDefaults/><a:extraClrSchemeLst/>");
  w.close("a:theme");
  return std::move(w.out);
}

std::string core_xml(const CoreProps& c) {
  xml::W w;
  w.raw(kXmlDecl);
  w.open("cp:coreProperties", {{"xmlns:cp", consts::kNsCp},
                               {"xmlns:dc", consts::kNsDc},
                               {"xmlns:dcterms", consts::kNsDcterms},
                               {"xmlns:dcmitype", consts::kNsDcmitype},
                               {"xmlns:xsi", consts::kNsXsi}});
  // Empty strings are treated as absent, so no empty property elements are written.
  auto text = [&](std::string_view el, const std::string& v) {
    if (!v.empty()) w.leaf(el, {}, v);
  };
  text("dc:title", c.title);
  text("dc:subject", c.subject);
  text("dc:creator", c.creator);
  text("cp:keywords", c.keywords);
  text("dc:description", c.description);
  text("cp:lastModifiedBy", c.last_modified_by);
  text("cp:category", c.category);
  // Revision 0 stands for no revision and is left out.
  if (c.revision != 0) w.leaf("cp:revision", {}, num(c.revision));
  // The xsi:type attribute declares the W3C date format. The string is inserted as it comes, so
  // whoever fills CoreProps must supply it in that form.
  if (!c.created.empty()) w.leaf("dcterms:created", {{"xsi:type", "dcterms:W3CDTF"}}, c.created);
  if (!c.modified.empty()) w.leaf("dcterms:modified", {{"xsi:type", "dcterms:W3CDTF"}}, c.modified);
  w.close("cp:coreProperties");
  return std::move(w.out);
}

std::string app_xml(const Document& doc) {
  xml::W w;
  w.raw(kXmlDecl);
  w.open("Properties", {{"xmlns", consts::kNsEp}, {"xmlns:vt", consts::kNsVt}});
  w.leaf("Application", {}, "VuzuDizuv");
  // Both counts are taken from the document at the moment of writing and not from stored
  // properties.
  w.leaf("Words", {}, num(static_cast<std::int64_t>(doc.word_count())));
  w.leaf("Paragraphs", {}, num(static_cast<std::int64_t>(doc.paragraph_count())));
  w.leaf("DocSecurity", {}, "0");
  w.close("Properties");
  return std::move(w.out);
}

std::string custom_xml(const std::vector<CustomProp>& list) {
  static constexpr std::string_view kinds[] = {"lpwstr", "lpstr", "bstr", "i1",  "i2",      "i4",   "i8",   "int",
                                               "ui1",    "ui2",   "ui4",  "ui8", "uint",    "r4",   "r8",   "cy",
                                               "decimal", "bool", "date", "filetime", "error", "clsid"};
  // Lists the prefix that raw values may use. It has to match the prefix declared on the root
  // element below.
  static const std::vector<std::string_view> declared = {"vt"};
  xml::W w;
  w.raw(kXmlDecl);
  w.open("Properties", {{"xmlns", consts::kNsOp}, {"xmlns:vt", consts::kNsVt}});
  // Property ids start at 2, because the format reserves 0 and 1.
  std::uint32_t pid = 2;
  for (const CustomProp& p : list) {
    if (p.name.empty()) continue;
    // The id is taken before a raw value is checked, so a refused value leaves a gap: of three
    // properties with the second refused, the others get 2 and 4. Ids need to be unique, not
    // consecutive.
    const std::string id = num(pid++);
    if (p.kind == "raw") {
      // Ready-made markup is copied only when it is one whole element with every prefix declared;
      // anything else could break or rewrite the part.
      if (!xml::is_whole_element(p.value, declared)) continue;
      w.open("property", {{"fmtid", consts::kCustomFmtid}, {"pid", id}, {"name", p.name}});
      w.raw(p.value);
      w.close("property");
      continue;
    }
    // A kind missing from the table is written as lpwstr, so the value survives as plain text and
    // the kind never becomes an arbitrary element name.
    std::string_view kind = "lpwstr";
    for (std::string_view k : kinds)
      if (k == p.kind) kind = k;
    w.open("property", {{"fmtid", consts::kCustomFmtid}, {"pid", id}, {"name", p.name}});
    w.leaf(fmt::format("vt:{}", kind), {}, p.value);
    w.close("property");
  }
  w.close("Properties");
  return std::move(w.out);
}

}  // namespace vuzudizuv_docx::write
