// Paragraph and run serialisation for saving; see serialize.hpp.
#include "edit/serialize.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "docx/para.hpp"
#include "docxedit/docxstyles.hpp"
#include "zaza/base/hash.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/xml/escape.hpp"

namespace dadedi_zod::docx {
namespace {

namespace ds = docxstyles;
namespace utf8 = zaza::base::utf8;
using U64 = std::uint64_t;

// rpr_edited writes no w:color for a run in exactly this colour, so such a run takes its colour
// from the styles instead of carrying a fixed one.
constexpr Rgb kDefaultTextColor{20, 22, 28};

std::string hex6(const Rgb& c) { return fmt::format("{:02X}{:02X}{:02X}", c[0], c[1], c[2]); }

// ---- merge_ppr helpers: only direct children of the pPr count --------------------------------

// The text of the first direct child named `name`, or empty.
std::string_view child_text(std::string_view kids, std::string_view name) {
  // What comes back is the whole element with its tags, as a view into `kids`; it must be copied
  // before `kids` is changed.
  for (const ds::Child& c : ds::children(kids)) {
    if (c.name == name) return kids.substr(c.start, c.end - c.start);
  }
  return {};
}

// ` name="value"` copied as written from an element's start tag, or nothing.
std::string copy_attr(std::string_view el, std::string_view name) {
  // The search stops at the first `>`, so an attribute of a nested element is never picked up. The
  // leading space keeps the name from matching the tail of a longer one, and it stays in the
  // result, so that several results can be joined directly, as in ` w:before="120" w:after="0"`.
  const std::size_t gt = el.find('>');
  const std::string_view tag = el.substr(0, gt);
  const std::string pat = " " + std::string(name) + "=\"";
  const std::size_t at = tag.find(pat);
  if (at == std::string_view::npos) return {};
  const std::size_t q = tag.find('"', at + pat.size());
  if (q == std::string_view::npos) return {};
  return std::string(tag.substr(at, q + 1 - at));
}

// ---- run bodies --------------------------------------------------------------------------

constexpr std::string_view kPageField[2] = {" PAGE ", " NUMPAGES "};

// One TAB- and LF-free piece: text elements, with the page marks written as the fields they
// stand for.
void piece_xml(std::string& out, std::string_view piece) {
  std::string text;
  // Plain text gathers in `text` and must be flushed before a field is written, or the text ahead
  // of a page mark would land behind it. xml:space="preserve" keeps blanks at either end of the
  // piece.
  auto flush = [&] {
    if (text.empty()) return;
    out += "<w:t xml:space=\"preserve\">";
    out += xml_text(text, false);
    out += "</w:t>";
    text.clear();
  };
  for (std::size_t i = 0; i < piece.size();) {
    const auto d = utf8::decode(piece, i);
    if (d.cp == kPageNumberMark || d.cp == kPageCountMark) {
      flush();
      // A complex field with its begin, instruction, separator, a placeholder result of 1 and its
      // end, all inside the run being written. rev_wrap finds the text and instruction tags by
      // their exact spelling, so a change to the spelling here has to be made there too.
      out += "<w:fldChar w:fldCharType=\"begin\"/><w:instrText xml:space=\"preserve\">";
      out += kPageField[d.cp == kPageCountMark ? 1 : 0];
      out += "</w:instrText><w:fldChar w:fldCharType=\"separate\"/><w:t>1</w:t><w:fldChar w:fldCharType=\"end\"/>";
    } else {
      text.append(piece.substr(i, d.len));
    }
    i += d.len;
  }
  if (!text.empty()) flush();
}

// LF becomes w:br and TAB becomes w:tab, each written between the pieces it separates. "a\tb\nc"
// gives the text a, a tab, the text b, a break and the text c.
std::string body_xml(std::string_view text) {
  std::string out;
  bool first_line = true;
  while (true) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!first_line) out += "<w:br/>";
    first_line = false;
    if (line.find('\t') == std::string_view::npos) {
      // An empty line without tabs still gets an empty text element, while an empty piece beside a
      // tab writes nothing, so a lone TAB gives just w:tab.
      if (line.empty()) out += "<w:t xml:space=\"preserve\"></w:t>";
      else piece_xml(out, line);
    } else {
      bool first = true;
      while (true) {
        const std::size_t tab = line.find('\t');
        if (!first) out += "<w:tab/>";
        first = false;
        piece_xml(out, line.substr(0, tab));
        // The loop has to end before the prefix is removed: npos + 1 wraps to 0, which would
        // remove nothing and repeat the same piece for ever. The line loop ends in the same way.
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
      }
    }
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

// Three states: 1 switches the property on, 0 switches it off explicitly against a style that sets
// it, and another value writes nothing, which leaves the choice to the style.
void tri(std::string& out, std::string_view name, std::uint8_t v) {
  if (v == 1) out += fmt::format("<w:{}/>", name);
  else if (v == 0) out += fmt::format("<w:{} w:val=\"0\"/>", name);
}

// Writes just the properties recorded as set on the run itself. What is unset stays out of the
// XML, so the styles go on supplying it; rpr_edited, in contrast, writes the run's resolved look.
std::string rpr_direct(const DirectFmt& f) {
  std::string o;
  if (f.rstyle) o += "<w:rStyle w:val=\"" + xml_text(*f.rstyle, true) + "\"/>";
  if (f.font) {
    const std::string n = xml_text(*f.font, true);
    o += fmt::format("<w:rFonts w:ascii=\"{0}\" w:hAnsi=\"{0}\" w:cs=\"{0}\"/>", n);
  }
  tri(o, "b", f.b);
  tri(o, "i", f.i);
  tri(o, "smallCaps", f.small_caps);
  tri(o, "caps", f.caps);
  tri(o, "strike", f.strike);
  tri(o, "dstrike", f.dstrike);
  o += fx_xml(f.effects, f.effects_off);
  if (f.color) o += "<w:color w:val=\"" + hex6(*f.color) + "\"/>";
  if (f.spacing_tw) o += fmt::format("<w:spacing w:val=\"{}\"/>", *f.spacing_tw);
  if (f.size_hp) o += fmt::format("<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/>", *f.size_hp);
  if (f.u == 0) o += "<w:u w:val=\"none\"/>";
  else if (f.u == 1) o += "<w:u w:val=\"" + xml_text(f.underline_style.value_or("single"), true) + "\"/>";
  if (f.has_vert) o += f.vert > 0 ? "<w:vertAlign w:val=\"superscript\"/>" : "<w:vertAlign w:val=\"subscript\"/>";
  if (f.highlight) o += "<w:highlight w:val=\"" + xml_text(*f.highlight, true) + "\"/>";
  if (f.char_border) o += "<w:bdr w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"" + hex6(*f.char_border) + "\"/>";
  if (f.shading) o += "<w:shd w:val=\"clear\" w:fill=\"" + hex6(*f.shading) + "\"/>";
  if (f.position_hp) o += fmt::format("<w:position w:val=\"{}\"/>", *f.position_hp);
  if (f.lang) o += "<w:lang" + *f.lang + "/>";
  return o;
}

// For runs marked `direct`: the values come mostly from the run as it is shown, not from what its
// source stated. Bold, italic and underline are written even when off, because a style could
// otherwise switch them back on; the remaining properties are taken from `fmt`.
std::string rpr_edited(const StyledRun& r) {
  const DirectFmt& f = r.fmt;
  std::string o;
  if (f.rstyle) o += "<w:rStyle w:val=\"" + xml_text(*f.rstyle, true) + "\"/>";
  // A substitute layout family is the machine's choice, not the document's: never written.
  if (!r.font.empty()) {
    const std::string n = xml_text(r.font, true);
    o += fmt::format("<w:rFonts w:ascii=\"{0}\" w:hAnsi=\"{0}\" w:cs=\"{0}\"/>", n);
  }
  o += r.bold ? "<w:b/>" : "<w:b w:val=\"0\"/>";
  o += r.italic ? "<w:i/>" : "<w:i w:val=\"0\"/>";
  if (r.small_caps) o += "<w:smallCaps/>";
  if (f.caps == 1) o += "<w:caps/>";
  if (r.strike) o += "<w:strike/>";
  if (f.dstrike == 1) o += "<w:dstrike/>";
  o += fx_xml(f.effects, f.effects_off);
  if (r.color != kDefaultTextColor) o += "<w:color w:val=\"" + hex6(r.color) + "\"/>";
  if (std::fabs(r.spacing) > 0.01f) o += fmt::format("<w:spacing w:val=\"{}\"/>", px_to_twips(r.spacing));
  if (r.size > 0.0f) {
    // w:sz counts half points, 144 to the inch, and the layout has 300 px to the inch: a size of
    // 50 px gives 50 * 144 / 300 = 24, which is 12 pt.
    o += fmt::format("<w:sz w:val=\"{0}\"/><w:szCs w:val=\"{0}\"/>",
                     zaza::base::round_to_int<std::int64_t>(static_cast<double>(r.size * 144.0f / 300.0f)));
  }
  if (r.underline) o += "<w:u w:val=\"" + xml_text(f.underline_style.value_or("single"), true) + "\"/>";
  else o += "<w:u w:val=\"none\"/>";
  if (f.char_border) o += "<w:bdr w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"" + hex6(*f.char_border) + "\"/>";
  if (f.lang) o += "<w:lang" + *f.lang + "/>";
  if (r.vert != 0) o += r.vert > 0 ? "<w:vertAlign w:val=\"superscript\"/>" : "<w:vertAlign w:val=\"subscript\"/>";
  if (f.highlight) o += "<w:highlight w:val=\"" + xml_text(*f.highlight, true) + "\"/>";
  if (f.shading) o += "<w:shd w:val=\"clear\" w:fill=\"" + hex6(*f.shading) + "\"/>";
  if (f.position_hp) o += fmt::format("<w:position w:val=\"{}\"/>", *f.position_hp);
  return o;
}

bool only_note_marks(std::string_view t) {
  // An empty text is no reference, so the caller never takes it for one; a single character other
  // than the mark is enough to make the answer false.
  if (t.empty()) return false;
  for (std::size_t i = 0; i < t.size();) {
    const auto d = utf8::decode(t, i);
    if (d.cp != kNoteRefMark) return false;
    i += d.len;
  }
  return true;
}

std::uint32_t bookmark_id(std::string_view name) {
  // The id comes from the name alone, so the start and end tags agree without a shared counter. It
  // lies between 50000 and 949999, below the 970000 where the revision ids of CommentCtx begin.
  return static_cast<std::uint32_t>(zaza::base::fnv1a64(name) % 900000u + 50000u);
}

// Kept markup is written right after the paragraph properties; a comment reference must sit in a run.
std::string lead_item(const std::string& xml) {
  if (xml.starts_with("<w:commentReference")) return "<w:r>" + xml + "</w:r>";
  return xml;
}

}  // namespace

std::int64_t px_to_twips(float px) {
  return zaza::base::round_to_int<std::int64_t>(static_cast<double>(px / kPxPerTwip));
}

std::string xml_text(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto d = utf8::decode(text, i);
    const char32_t c = d.cp;
    // The decoder reports U+FFFD both for malformed bytes and for a real U+FFFD in the text; the
    // length and the bytes tell them apart. A real one passes on to the ordinary copy at the end.
    if (c == utf8::kReplacement && !(d.len == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) {
      out += "\xEF\xBF\xBD";
    } else if (!zaza::xml::is_xml_char(c) || c == '\r') {
      // dropped: XML cannot hold it (a carriage return would read back as a line feed)
    } else if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"' && attribute) {
      out += "&quot;";
    } else if (attribute && (c == '\t' || c == '\n')) {
      // An XML parser turns a raw tab or line feed inside an attribute value into a space, so both
      // are written as character references there. In element text they stay as they are.
      out += c == '\t' ? "&#9;" : "&#10;";
    } else {
      out.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  return out;
}

std::vector<std::int32_t> run_comments(const DirectFmt& f) {
  std::vector<std::int32_t> out;
  if (f.comment) out.push_back(*f.comment);
  for (const std::int32_t c : f.more_comments) {
    if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
  return out;
}

bool has_comment(const DirectFmt& f, std::int32_t id) {
  return f.comment == id || std::find(f.more_comments.begin(), f.more_comments.end(), id) != f.more_comments.end();
}

std::string ppr_of_span(std::string_view para_xml) {
  const ds::Split p = ds::split_element(para_xml);
  const std::vector<ds::Child> kids = ds::children(p.content);
  // Only a pPr in first place counts, which is where WordprocessingML puts it. A paragraph that
  // starts with anything else is treated as having no properties of its own.
  if (kids.empty() || kids.front().name != "pPr") return {};
  return std::string(std::string_view(p.content).substr(kids.front().start, kids.front().end - kids.front().start));
}

std::string fx_xml(std::uint8_t on, std::uint8_t off) {
  static constexpr std::pair<std::uint8_t, std::string_view> kFx[] = {
      {kFxOutline, "outline"}, {kFxShadow, "shadow"}, {kFxEmboss, "emboss"}, {kFxImprint, "imprint"}, {kFxHidden, "vanish"}};
  std::string o;
  for (const auto& [bit, name] : kFx) {
    // The on bit wins when both masks hold the same effect; an effect in neither mask is left to
    // the style.
    if (on & bit) o += fmt::format("<w:{}/>", name);
    else if (off & bit) o += fmt::format("<w:{} w:val=\"0\"/>", name);
  }
  return o;
}

// Works on the inner XML of the source pPr: for each edited bit the old child is removed and a new
// one is inserted ahead of the children that must follow it, since the schema fixes their order.
// Children without an edited bit keep their source text.
std::string merge_ppr(const Para& p, std::string_view src) {
  std::string open = "<w:pPr>", kids;
  const std::size_t gt = src.find('>');
  // An empty source or a self-closing `<w:pPr/>` has no children to keep, so the merge starts from
  // a bare element. Otherwise the start tag is kept with its attributes.
  if (!src.empty() && gt != std::string_view::npos && src[gt - 1] != '/') {
    open = std::string(src.substr(0, gt + 1));
    std::size_t close = src.rfind("</w:pPr>");
    if (close == std::string_view::npos || close < gt + 1) close = src.size();
    kids = std::string(src.substr(gt + 1, close - gt - 1));
  }
  const std::uint16_t m = p.edited;

  // This runs before the collected properties are inserted, because they use w:tabs as their first
  // landmark and have to end up ahead of the new tabs. Removal comes first even when the model has
  // no tab stops left: that is how clearing them reaches the file.
  if (m & kEditTabs) {
    ds::remove_child(kids, "tabs");
    if (!p.tabs.empty()) {
      std::string t = "<w:tabs>";
      for (const TabStop& s : p.tabs) {
        t += fmt::format("<w:tab w:val=\"{}\"{} w:pos=\"{}\"/>", s.align == 2 ? "right" : s.align == 1 ? "center" : "left",
                         s.leader != 0 ? " w:leader=\"dot\"" : "", px_to_twips(s.pos));
      }
      t += "</w:tabs>";
      ds::insert_before_any(kids, {"spacing", "ind", "jc", "contextualSpacing", "rPr", "sectPr"}, t);
    }
  }
  // Flags, borders and shading are gathered in the order the schema wants and inserted as one
  // block, so they cannot end up out of order among themselves.
  std::string collected;
  if (m & kEditFlags) {
    for (std::string_view n : {"keepNext", "keepLines", "pageBreakBefore", "widowControl"}) ds::remove_child(kids, n);
    if (p.keep_next) collected += "<w:keepNext/>";
    if (p.keep_lines) collected += "<w:keepLines/>";
    if (p.page_break_before) collected += "<w:pageBreakBefore/>";
    // Widow control is on by default in WordprocessingML, so only the off state needs an element.
    if (!p.widow_control) collected += "<w:widowControl w:val=\"0\"/>";
  }
  if (m & kEditBorders) {
    ds::remove_child(kids, "pBdr");
    const std::pair<const Border*, std::string_view> sides[] = {
        {&p.border_top, "top"}, {&p.border_left, "left"}, {&p.border_bottom, "bottom"}, {&p.border_right, "right"}};
    std::string b;
    for (const auto& [side, name] : sides) {
      if (*side) b += fmt::format("<w:{} w:val=\"single\" w:sz=\"4\" w:space=\"1\" w:color=\"{}\"/>", name, hex6((*side)->color));
    }
    if (!b.empty()) collected += "<w:pBdr>" + b + "</w:pBdr>";
  }
  if (m & kEditShading) {
    ds::remove_child(kids, "shd");
    if (p.shading) collected += "<w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"" + hex6(*p.shading) + "\"/>";
  }
  if (!collected.empty()) {
    ds::insert_before_any(kids, {"tabs", "suppressAutoHyphens", "spacing", "ind", "contextualSpacing", "jc", "rPr", "sectPr", "pPrChange"},
                  collected);
  }
  if (m & kEditRtl) {
    ds::remove_child(kids, "bidi");
    if (p.rtl) {
      ds::insert_before_any(kids, {"adjustRightInd", "snapToGrid", "spacing", "ind", "contextualSpacing", "mirrorIndents",
                           "suppressOverlap", "jc", "textDirection", "textAlignment", "rPr", "sectPr", "pPrChange"},
                    "<w:bidi/>");
    }
  }
  std::string tail;
  if (m & (kEditLineSpacing | kEditSpacing)) {
    // One w:spacing element holds both the paragraph gaps and the line height. When only one of
    // them was edited, the other pair is copied from the old element, which therefore has to be
    // read before it is removed.
    const std::string old(child_text(kids, "spacing"));
    std::string attrs;
    if (m & kEditSpacing) {
      attrs += fmt::format(" w:before=\"{}\" w:after=\"{}\"", px_to_twips(p.space_before), px_to_twips(p.space_after));
    } else {
      attrs += copy_attr(old, "w:before") + copy_attr(old, "w:after");
    }
    if (m & kEditLineSpacing) {
      // With the rule "auto" the line height counts 240ths of a line, so a multiplier of 1.5 is
      // written as 360.
      attrs += fmt::format(" w:line=\"{}\" w:lineRule=\"auto\"",
                           zaza::base::round_to_int<std::int64_t>(static_cast<double>(p.line_mult * 240.0f)));
    } else {
      attrs += copy_attr(old, "w:line") + copy_attr(old, "w:lineRule");
    }
    ds::remove_child(kids, "spacing");
    tail += "<w:spacing" + attrs + "/>";
  }
  if (m & (kEditIndent | kEditIndents)) {
    ds::remove_child(kids, "ind");
    std::string a;
    if (const auto l = px_to_twips(p.indent_left); l > 0) a += fmt::format(" w:left=\"{}\"", l);
    if (const auto r = px_to_twips(p.indent_right); r > 0) a += fmt::format(" w:right=\"{}\"", r);
    // The model keeps one signed first-line indent, but the file has two attributes that take
    // positive values: -360 twips becomes w:hanging="360" and 360 becomes w:firstLine="360".
    const auto f = px_to_twips(p.indent_first);
    if (f < 0) a += fmt::format(" w:hanging=\"{}\"", -f);
    else if (f > 0) a += fmt::format(" w:firstLine=\"{}\"", f);
    if (!a.empty()) tail += "<w:ind" + a + "/>";
  }
  if (m & kEditNumbering) {
    ds::remove_child(kids, "numPr");
    if (p.num) {
      const std::string np = fmt::format("<w:numPr><w:ilvl w:val=\"{}\"/><w:numId w:val=\"{}\"/></w:numPr>", p.num->level,
                                         xml_text(p.num->id, true));
      // The numbering goes right after w:pStyle, or to the very front without one. The offsets are
      // taken after the old w:numPr is gone, so they fit the text they are used on.
      std::size_t at = 0;
      for (const ds::Child& c : ds::children(kids)) {
        if (c.name == "pStyle") {
          at = c.end;
          break;
        }
      }
      kids.insert(at, np);
    }
  }
  if (m & kEditAlign) {
    ds::remove_child(kids, "jc");
    const std::string_view v = p.align == 1 ? "center"
                               : (p.align == 2 || p.align == 5) ? "right"
                               : p.align == 3 ? (p.distribute ? "distribute" : "both")
                                              : "left";
    tail += fmt::format("<w:jc w:val=\"{}\"/>", v);
  }
  // This comes after the numbering step: inserting at 0 puts the new w:pStyle ahead of a w:numPr
  // that was placed at the front. The old outline level goes with the old style; heading level 1
  // is written as outline level 0.
  if ((m & kEditStyle) && p.style_override) {
    ds::remove_child(kids, "pStyle");
    ds::remove_child(kids, "outlineLvl");
    kids.insert(0, "<w:pStyle w:val=\"" + xml_text(*p.style_override, true) + "\"/>");
    if (p.heading_level != 0) {
      ds::insert_before_any(kids, {"divId", "cnfStyle", "rPr", "sectPr", "pPrChange"},
                    fmt::format("<w:outlineLvl w:val=\"{}\"/>", p.heading_level - 1));
    }
  }
  // Spacing, indent and alignment go in together, in that order. If the alignment was not edited,
  // the source w:jc is still in place and serves as a landmark.
  if (!tail.empty()) ds::insert_before_any(kids, {"jc", "contextualSpacing", "rPr", "sectPr", "pPrChange"}, tail);
  return open + kids + "</w:pPr>";
}

std::string run_to_xml(const StyledRun& r, std::size_t skip) {
  const DirectFmt& f = r.fmt;
  // `skip` is clamped to the text and moved on to a character boundary, so the cut never falls
  // inside a UTF-8 sequence.
  const std::string_view text = std::string_view(r.text).substr(utf8::next_boundary(r.text, std::min(skip, r.text.size())));
  // A kept run whose text the user deleted is gone: its XML must not bring it back.
  if (f.raw_xml) return r.text.empty() ? std::string() : *f.raw_xml;
  if (f.no_save || f.list_label || text.empty()) return {};
  // A note reference typed right after an equation may carry the equation's flag: it is still a
  // reference, never equation text.
  if (f.note && only_note_marks(text)) {
    // The sign of the note number picks the kind: 3 is footnote 3 and -3 is endnote 3, with the id
    // written without its sign.
    const bool foot = *f.note > 0;
    return fmt::format("<w:r><w:rPr><w:rStyle w:val=\"{}\"/><w:vertAlign w:val=\"superscript\"/></w:rPr><w:{} w:id=\"{}\"/></w:r>",
                       foot ? "FootnoteReference" : "EndnoteReference", foot ? "footnoteReference" : "endnoteReference",
                       std::abs(static_cast<std::int64_t>(*f.note)));
  }
  if (f.math) return "<m:oMath><m:r><m:t xml:space=\"preserve\">" + xml_text(text, false) + "</m:t></m:r></m:oMath>";
  const std::string props = f.direct ? rpr_edited(r) : rpr_direct(f);
  std::string out = "<w:r>";
  if (!props.empty()) out += "<w:rPr>" + props + "</w:rPr>";
  out += body_xml(text);
  out += "</w:r>";
  return out;
}

namespace {

std::string rev_attrs(const DirectFmt::Revision& rev, CommentCtx& ctx) {
  // Each call uses up one id from the context shared by the whole save, so the order of calls
  // decides which element gets the lower number.
  std::string a = fmt::format("w:id=\"{}\" w:author=\"{}\"", ctx.next_rev_id++, xml_text(rev.author, true));
  if (!rev.date.empty()) a += " w:date=\"" + xml_text(rev.date, true) + "\"";
  return a;
}

}  // namespace

std::string rev_wrap(std::string xml, const StyledRun& r, CommentCtx& ctx) {
  if (!r.fmt.revision || xml.empty()) return xml;
  const DirectFmt::Revision& rev = *r.fmt.revision;
  // Deleted inserted text: the insertion holds the deletion, and takes the smaller id.
  const bool under = rev.kind == 'd' && r.fmt.insertion;
  const std::string ins = under ? rev_attrs(*r.fmt.insertion, ctx) : std::string();
  const std::string a = rev_attrs(rev, ctx);
  if (rev.kind == 'd') {
    // Deleted text and field instructions have their own element names, so the tags of the
    // finished run are renamed. Text typed by the user cannot match, since xml_text has escaped
    // its `<`. For a deleted insertion the first ids are 970000 for w:ins and 970001 for the w:del
    // inside it.
    xml = ds::replace_all(xml, "<w:t xml:space=\"preserve\">", "<w:delText xml:space=\"preserve\">");
    xml = ds::replace_all(xml, "<w:t>", "<w:delText>");
    xml = ds::replace_all(xml, "</w:t>", "</w:delText>");
    xml = ds::replace_all(xml, "<w:instrText ", "<w:delInstrText ");
    xml = ds::replace_all(xml, "</w:instrText>", "</w:delInstrText>");
    xml = "<w:del " + a + ">" + xml + "</w:del>";
    return under ? "<w:ins " + ins + ">" + xml + "</w:ins>" : xml;
  }
  return "<w:ins " + a + ">" + xml + "</w:ins>";
}

namespace {

// The source element of a run left as read (its text the same, no edit formatted it), or the
// empty text: such a run is written back byte for byte, white space and all.
std::string_view source_run(const StyledRun& r, const CommentCtx& ctx) {
  const DirectFmt& f = r.fmt;
  // The bounds are checked before the substr below, and kept or suppressed runs are left to
  // run_to_xml, which has its own rules for them.
  if (f.src_hash == 0 || f.raw_xml || f.no_save || f.list_label || f.src_end <= f.src_start || f.src_end > ctx.source.size()) {
    return {};
  }
  // Changed text no longer fits the hash taken from the source, and the run is then built anew
  // from the model.
  if (source_text_hash(r.text) != f.src_hash) return {};
  const std::string_view x = ctx.source.substr(f.src_start, f.src_end - f.src_start);
  if (!x.starts_with("<w:r") || !x.ends_with("</w:r>")) return {};
  return x;
}

}  // namespace

// Writes the properties, the kept lead markup, a column break and then the runs piece by piece,
// opening and closing bookmarks, links, fields and comment ranges as the pieces change. `walk`
// must use the same numbering as `ctx.ranges`, since it decides whether a comment starts or ends
// in this paragraph.
std::string para_to_xml_c(const Para& p, std::string_view src_ppr, CommentCtx& ctx, std::uint64_t walk) {
  std::string out = "<w:p>";
  out += p.edited == 0 ? std::string(src_ppr) : merge_ppr(p, src_ppr);
  for (const std::string& x : p.lead_xml) out += lead_item(x);
  if (p.column_break_before) out += "<w:r><w:br w:type=\"column\"/></w:r>";

  // The reader's label run is never written (run_to_xml drops it), wherever edits moved it; only
  // a paragraph without one counts leading bytes as its label.
  const bool has_label = std::any_of(p.runs.begin(), p.runs.end(), [](const StyledRun& r) { return r.fmt.list_label; });
  U64 skip = has_label ? 0 : p.label_len;
  // Numbering was set on a paragraph whose label is still plain text: everything up to the first
  // tab is dropped, as w:numPr now produces it. The runs are joined because the label may span
  // several. "1." followed by "\tText" gives a skip of 3: the first run uses up 2, the second
  // drops its tab and writes "Text".
  if (!has_label && (p.edited & kEditNumbering) && skip == 0 && p.num) {
    std::string all;
    for (const StyledRun& r : p.runs) all += r.text;
    const std::size_t tab = all.find('\t');
    skip = tab == std::string::npos ? 0 : tab + 1;
  }

  std::vector<std::pair<U64, const std::string*>> anchors;
  anchors.reserve(p.objects.size());
  for (const auto& [off, xml] : p.objects) anchors.emplace_back(off, &xml);
  // Objects are met in offset order below; the stable sort keeps those at the same offset in their
  // stored order.
  std::stable_sort(anchors.begin(), anchors.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t next_anchor = 0;

  // Pieces: each run cut at every anchor offset strictly inside it on a character boundary.
  struct Piece {
    const StyledRun* run;
    StyledRun cut;  // used when the run was cut
    bool is_cut = false;
    U64 pos = 0;
    const StyledRun& get() const { return is_cut ? cut : *run; }
  };
  std::vector<Piece> pieces;
  U64 pos = 0;
  for (const StyledRun& r : p.runs) {
    const U64 len = r.text.size();
    std::vector<U64> cuts;
    for (const auto& a : anchors) {
      // For a run at 10 with 5 bytes, an anchor at 12 cuts it into pieces at 10 and 12. Anchors at
      // 10 or 15 need no cut, as they fall between pieces, and an anchor inside a character makes
      // none: its object waits for the next piece.
      if (a.first > pos && a.first < pos + len && utf8::is_boundary(r.text, a.first - pos) &&
          (cuts.empty() || cuts.back() != a.first - pos)) {
        cuts.push_back(a.first - pos);
      }
    }
    if (cuts.empty()) {
      pieces.push_back(Piece{&r, {}, false, pos});
    } else {
      U64 from = 0;
      // The run's end is added as the last cut, so the loop also produces the piece behind the
      // final anchor.
      cuts.push_back(len);
      for (U64 c : cuts) {
        Piece pc{&r, r, true, pos + from};
        pc.cut.text = r.text.substr(from, c - from);
        pieces.push_back(std::move(pc));
        from = c;
      }
    }
    pos += len;
  }

  std::optional<std::string> bm, href, fld;
  std::set<std::int32_t> met;
  auto close_fld = [&] {
    if (fld) out += "</w:fldSimple>";
    fld.reset();
  };
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const StyledRun& r = pieces[i].get();
    const U64 at = pieces[i].pos;
    const bool empty = r.text.empty();
    // An empty piece counts as having no bookmark, link or field, so it opens none and closes
    // those still open.
    const std::optional<std::string> pbm = empty ? std::nullopt : r.fmt.bookmark;
    const std::optional<std::string> phref = empty ? std::nullopt : r.fmt.href;
    const std::optional<std::string> pfld = empty ? std::nullopt : r.fmt.field;
    while (next_anchor < anchors.size() && anchors[next_anchor].first <= at) out += *anchors[next_anchor++].second;
    // Neighbouring pieces with an equal field share one element. Due objects have been written by
    // now, so an object at the border stays inside the element that is about to close.
    if (fld && pfld != fld) close_fld();
    if (bm && pbm != bm) {
      out += fmt::format("<w:bookmarkEnd w:id=\"{}\"/>", bookmark_id(*bm));
      bm.reset();
    }
    if (pbm && pbm != bm) {
      out += fmt::format("<w:bookmarkStart w:id=\"{}\" w:name=\"{}\"/>", bookmark_id(*pbm), xml_text(*pbm, true));
      bm = pbm;
    }
    if (phref != href) {
      // A field lies inside the link, so it must close before the link does; the check further
      // down opens it again if the piece still belongs to it.
      close_fld();
      if (href) out += "</w:hyperlink>";
      href = phref;
      if (href) {
        // A link is stored in one of two forms: "url:" with an address, which is looked up for its
        // relationship id, or the ready attribute text of the source element, which is written
        // unchanged.
        if (href->starts_with("url:")) {
          auto it = ctx.links.find(href->substr(4));
          out += "<w:hyperlink r:id=\"" + (it == ctx.links.end() ? std::string() : it->second) + "\" w:history=\"1\">";
        } else {
          out += "<w:hyperlink " + *href + ">";
        }
      }
    }
    if (pfld && pfld != fld) {
      out += "<w:fldSimple w:instr=\" " + xml_text(*pfld, true) + " \">";
      fld = pfld;
    }
    // The piece's comments in the order their ranges opened: starts outer first, ends inner first.
    const std::vector<std::int32_t> cmts = run_comments(r.fmt);
    for (const std::int32_t cmt : cmts) {
      if (met.count(cmt)) continue;
      // The comment is marked as met even when its range began in an earlier paragraph, so that
      // the start is considered once per paragraph.
      met.insert(cmt);
      auto it = ctx.ranges.find(cmt);
      if (it != ctx.ranges.end() && it->second.first == walk) out += fmt::format("<w:commentRangeStart w:id=\"{}\"/>", file_comment_id(cmt));
    }
    if (skip < r.text.size()) {
      // The source bytes are usable only when nothing is skipped; with a skip pending they would
      // bring the label text back.
      const std::string_view kept = skip == 0 ? source_run(r, ctx) : std::string_view();
      out += rev_wrap(kept.empty() ? run_to_xml(r, skip) : std::string(kept), r, ctx);
      skip = 0;
    } else {
      skip -= r.text.size();
    }
    for (auto c = cmts.rbegin(); c != cmts.rend(); ++c) {
      const std::int32_t cmt = *c;
      bool later = false;
      // The end goes behind the last piece that carries the comment, so pieces in between without
      // it stay inside the range. The reference run follows the end and ties the range to the
      // comment's content.
      for (std::size_t j = i + 1; j < pieces.size() && !later; ++j) later = has_comment(pieces[j].get().fmt, cmt);
      auto it = ctx.ranges.find(cmt);
      if (!later && it != ctx.ranges.end() && it->second.second == walk) {
        out += fmt::format("<w:commentRangeEnd w:id=\"{0}\"/><w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>"
                           "<w:commentReference w:id=\"{0}\"/></w:r>",
                           file_comment_id(cmt));
      }
    }
  }
  // Closing order matters here too: field, link, then bookmark. Objects anchored at or beyond the
  // end of the text have met no later piece and are written last, so none is lost.
  close_fld();
  if (href) out += "</w:hyperlink>";
  if (bm) out += fmt::format("<w:bookmarkEnd w:id=\"{}\"/>", bookmark_id(*bm));
  while (next_anchor < anchors.size()) out += *anchors[next_anchor++].second;
  out += "</w:p>";
  return out;
}

}  // namespace dadedi_zod::docx
