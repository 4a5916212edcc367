// Section properties: header and footer references (naming their parts), page and column layout,
// and a tracked change of the section.
#include "vuzudizuv/docx/consts.hpp"
#include "vuzudizuv/docx/write.hpp"

namespace vuzudizuv_docx::write {

using namespace vuzudizuv_doc;
using props::num;
using props::twips;

// Each reference needs three things in step: an entry in hdr_ftr_parts that gives the part a file
// name, a relationship to that file in rels, and the element carrying the relationship's id. The
// references come first, then the layout from sectpr_body, then the tracked change.
void Writer::sectpr(xml::W& w, const SectionProps& s, PartRels& rels) {
  static constexpr std::string_view slots[] = {"default", "first", "even"};
  w.open("w:sectPr");
  for (const bool footer : {false, true}) {
    const auto& ids = footer ? s.footers : s.headers;
    for (std::size_t k = 0; k < 3; ++k) {
      // An unset slot, an id that doc.parts lacks, or a part that is neither a header nor a footer
      // gives no reference, and the section is still written.
      if (!ids[k]) continue;
      const auto part = doc.parts.find(*ids[k]);
      if (part == doc.parts.end() || (part->second.kind != PartKind::Header && part->second.kind != PartKind::Footer))
        continue;
      std::string file;
      std::size_t same_kind = 0;
      // The scan looks for a file already named for this part in the same role and counts the
      // entries of that role. A part used by several sections therefore keeps one file, while a
      // part used both as header and as footer gets one file for each role.
      for (const HdrFtrPart& e : hdr_ftr_parts) {
        if (e.footer != footer) continue;
        ++same_kind;
        if (e.part == *ids[k] && file.empty()) file = e.file;
      }
      if (file.empty()) {
        // The number is one past the entries of the same role: with two headers and one footer
        // listed, a new header becomes header3.xml and a new footer footer2.xml. Removing entries
        // from hdr_ftr_parts would make names collide.
        file = std::string(footer ? "footer" : "header") + num(static_cast<std::int64_t>(same_kind + 1)) + ".xml";
        hdr_ftr_parts.push_back(HdrFtrPart{file, *ids[k], footer});
      }
      const std::string id = rels.add(footer ? consts::kRelFooter : consts::kRelHeader, file, false);
      w.empty(footer ? "w:footerReference" : "w:headerReference", {{"w:type", slots[k]}, {"r:id", id}});
    }
  }
  sectpr_body(w, s);
  // The earlier properties go through sectpr_body alone, so the nested w:sectPr holds layout but
  // no header or footer references.
  if (s.change) {
    props::open_change(w, "w:sectPrChange", change_attrs(s.change->revision));
    w.open("w:sectPr");
    sectpr_body(w, s.change->props);
    w.close("w:sectPr");
    w.close("w:sectPrChange");
  }
  w.close("w:sectPr");
}

void sectpr_body(xml::W& w, const SectionProps& s) {
  static constexpr std::string_view types[] = {"nextPage", "continuous", "evenPage", "oddPage", "nextColumn"};
  // A section type outside the table falls back to nextPage, which keeps the index in bounds.
  w.val("w:type", types[s.section_type < 5 ? s.section_type : 0]);
  if (s.landscape)
    w.empty("w:pgSz", {{"w:w", num(twips(s.page_width, 36, 14400))},
                       {"w:h", num(twips(s.page_height, 36, 14400))},
                       {"w:orient", "landscape"}});
  else
    w.empty("w:pgSz", {{"w:w", num(twips(s.page_width, 36, 14400))}, {"w:h", num(twips(s.page_height, 36, 14400))}});
  // Top and bottom use the default range of twips because the format lets these two be signed; the
  // other distances are given a lower bound of 0.
  w.empty("w:pgMar", {{"w:top", num(twips(s.margin_top))},
                      {"w:right", num(twips(s.margin_right, 0, 14400))},
                      {"w:bottom", num(twips(s.margin_bottom))},
                      {"w:left", num(twips(s.margin_left, 0, 14400))},
                      {"w:header", num(twips(s.header_distance, 0, 14400))},
                      {"w:footer", num(twips(s.footer_distance, 0, 14400))},
                      {"w:gutter", num(twips(s.gutter, 0, 14400))}});
  if (s.borders) props::borders(w, "w:pgBorders", *s.borders, "", {{"w:offsetFrom", "text"}});
  if (s.line_numbering) {
    static constexpr std::string_view restarts[] = {"newPage", "newSection", "continuous"};
    const LineNumbering& ln = *s.line_numbering;
    const std::uint32_t count = ln.count_by == 0 ? 1 : std::min<std::uint32_t>(ln.count_by, 100);
    // The stored start is written less one, with 0 kept at 0 so the unsigned subtraction cannot
    // wrap: 1 gives 0, 5 gives 4.
    const std::uint32_t start = std::min<std::uint32_t>(ln.start == 0 ? 0 : ln.start - 1, 32767);
    xml::AttrList a{{"w:countBy", num(count)},
                    {"w:start", num(start)},
                    {"w:restart", std::string(restarts[ln.restart < 3 ? ln.restart : 0])}};
    if (ln.distance > 0) a.emplace_back("w:distance", num(twips(ln.distance, 0, 14400)));
    w.empty("w:lnNumType", a);
  }
  // Plain decimal numbering without a start value needs no element. A start value alone still
  // writes the format beside it.
  if (s.pg_num_start || s.pg_num_fmt != NumFmt::Decimal) {
    xml::AttrList a{{"w:fmt", std::string(props::num_fmt_name(s.pg_num_fmt))}};
    if (s.pg_num_start) a.emplace_back("w:start", num(*s.pg_num_start));
    w.empty("w:pgNumType", a);
  }
  const std::uint32_t cols = s.cols_num == 0 ? 1 : std::min<std::uint32_t>(s.cols_num, 45);
  xml::AttrList a{{"w:space", num(twips(s.cols_space, 0, 14400))}, {"w:num", num(cols)}};
  if (s.cols_sep) a.emplace_back("w:sep", "1");
  // Individual widths are written when their number equals the clamped column count. With cols_num
  // 50 the count is 45, so a list of 50 widths is passed over and the columns come out equal.
  if (!s.columns.empty() && s.columns.size() == cols) {
    a.emplace_back("w:equalWidth", "0");
    w.open("w:cols", a);
    for (const auto& [width, space] : s.columns)
      w.empty("w:col", {{"w:w", num(twips(width, 0, 14400))}, {"w:space", num(twips(space, 0, 14400))}});
    w.close("w:cols");
  } else {
    w.empty("w:cols", a);
  }
  // Any alignment other than Top and Center is written as bottom; Top is left to the format's
  // default.
  if (s.v_align == VAlign::Center) w.val("w:vAlign", "center");
  else if (s.v_align != VAlign::Top) w.val("w:vAlign", "bottom");
  if (s.title_pg) w.empty("w:titlePg");
  if (s.bidi) w.empty("w:bidi");
}

}  // namespace vuzudizuv_docx::write
