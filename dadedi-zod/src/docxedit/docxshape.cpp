// Shape insertion; see docxshape.hpp. The shape format editor is in docxshape_fmt.cpp.
#include "docxedit/docxshape.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include <fmt/format.h>

#include "docx/ooxml.hpp"
#include "docx/wml_names.hpp"
#include "docxedit/partedit.hpp"
#include "docxedit/edit_request.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"

namespace dadedi_zod::docxshape {
namespace {

using edit_request::Need;

// Builds the WordprocessingML run for a floating shape, text box, WordArt or drawing canvas and
// appends it to a paragraph of the document part. A JSON request becomes a spec, whose kind
// selects the preset geometry, default size and styling group. The head and tail strings wrap both
// forms of graphic, and the finished run goes in just before the paragraph's own closing tag. Only
// the main document part is rewritten.
constexpr std::uint64_t kEmuPerPx = 9525;
constexpr std::uint32_t kMaxSidePx = 2000;
// Lower bound for a canvas side given in the request; the other kinds have only the upper bound.
constexpr std::uint32_t kMinCanvasPx = 48;
constexpr std::uint64_t kFirstDrawingId = 6000;

// The group decides the styling. Plain shapes and text boxes can have a fill, a line has neither
// fill nor text, WordArt has neither fill nor outline but large bold text, and a canvas is built
// by a function of its own.
enum class Group : std::uint8_t { plain, line, textbox, wordart, canvas };

struct Kind {
  std::string_view prst;
  // Default size in pixels, used for a side that the request leaves at 0.
  std::uint32_t w, h;
  std::string_view name;
  Group group;
};

// Names are compared exactly, including case. A name not in the table gives a plain rectangle, not
// an error.
Kind kind_of(std::string_view k) {
  struct Row {
    std::string_view names[2];
    Kind kind;
  };
  static constexpr Row kRows[] = {
      {{"roundRect", "roundedRectangle"}, {"roundRect", 144, 96, "Shape", Group::plain}},
      {{"ellipse", "oval"}, {"ellipse", 144, 96, "Shape", Group::plain}},
      {{"triangle", ""}, {"triangle", 144, 96, "Shape", Group::plain}},
      {{"diamond", ""}, {"diamond", 144, 96, "Shape", Group::plain}},
      {{"star", "star5"}, {"star5", 144, 96, "Shape", Group::plain}},
      {{"arrow", "rightArrow"}, {"rightArrow", 144, 96, "Shape", Group::plain}},
      {{"line", ""}, {"line", 240, 1, "Shape", Group::line}},
      {{"textbox", ""}, {"rect", 240, 96, "Text Box", Group::textbox}},
      {{"wordart", ""}, {"rect", 360, 90, "WordArt", Group::wordart}},
      {{"canvas", ""}, {"", 576, 288, "Canvas", Group::canvas}},
  };
  for (const Row& r : kRows) {
    // The empty test is needed because rows without an alias hold an empty second name; an empty
    // kind would otherwise match the triangle row.
    if (!k.empty() && (k == r.names[0] || k == r.names[1])) return r.kind;
  }
  return Kind{"rect", 144, 96, "Shape", Group::plain};
}

// A colour member: absent, or given (trimmed) and then usable or not.
std::optional<std::optional<std::string>> colour_member(const std::optional<std::string>& v) {
  // The outer optional tells whether the member was given, the inner one whether it names a
  // colour. Absent leads to the default colour, while "none" has too few hex digits and so leads
  // to no fill or no outline.
  if (!v) return std::nullopt;
  return hex6(zaza::base::utf8::trim_space(*v));
}

std::string solid_rgb(std::string_view rgb) { return fmt::format("<a:solidFill><a:srgbClr val=\"{}\"/></a:solidFill>", rgb); }

std::string text_paras(const ShapeSpec& s, const Kind& k) {
  // Blank text, and a line whatever its text, gets one empty paragraph, so the text box content is
  // not left without one.
  if (zaza::base::utf8::trim_space(s.text).empty() || k.group == Group::line) return "<w:p/>";
  const float pt = zaza::base::clamp_lo_hi(s.size.value_or(k.group == Group::wordart ? 36.0f : 12.0f), 6.0f, 200.0f);
  // The size attributes count half points, so 10.5 pt is written as 21.
  const auto half_points = zaza::base::round_to_int<std::int64_t>(static_cast<double>(pt) * 2.0);
  // An unusable colour falls back to the default just like an absent one, unlike fill and line,
  // where it switches the paint off.
  const std::string colour = hex6(s.color.value_or("")).value_or(k.group == Group::wordart ? "2F5496" : "000000");
  const bool bold = s.bold || k.group == Group::wordart;
  const std::string_view jc = k.group == Group::textbox ? "left" : "center";
  std::string out;
  std::string_view rest = s.text;
  // Each line becomes a paragraph. "a\n\nb" gives three, the middle one with empty text, while a
  // final newline adds none because nothing is left after it.
  while (!rest.empty()) {
    const std::size_t lf = rest.find('\n');
    std::string_view line = rest.substr(0, lf);
    // Only a carriage return that belongs to a CR LF pair is dropped.
    if (lf != npos && line.ends_with('\r')) line.remove_suffix(1);
    out += fmt::format(
        "<w:p><w:pPr><w:jc w:val=\"{}\"/></w:pPr><w:r><w:rPr>{}<w:color w:val=\"{}\"/><w:sz w:val=\"{}\"/><w:szCs w:val=\"{}\"/></w:rPr>"
        "<w:t xml:space=\"preserve\">{}</w:t></w:r></w:p>",
        jc, bold ? "<w:b/>" : "", colour, half_points, half_points, docx::xml_escape(line));
    rest = lf == npos ? std::string_view() : rest.substr(lf + 1);
  }
  return out;
}

// Opens the run, drawing, anchor and graphic elements, which kAnchorTail closes, so the two must
// change together. The shape floats at offset zero from its column and paragraph with square
// wrapping. The wp and a prefixes are declared here, so the document need not declare them. The
// name is not escaped and must be plain text, as the names in this file are.
std::string anchor_head(std::uint64_t cx, std::uint64_t cy, std::uint64_t id, std::string_view name) {
  return fmt::format(
      "<w:r><w:drawing><wp:anchor xmlns:wp=\"{}\" distT=\"45720\" distB=\"45720\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" "
      "relativeHeight=\"251659264\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/>"
      "<wp:positionH relativeFrom=\"column\"><wp:posOffset>0</wp:posOffset></wp:positionH>"
      "<wp:positionV relativeFrom=\"paragraph\"><wp:posOffset>0</wp:posOffset></wp:positionV>"
      "<wp:extent cx=\"{}\" cy=\"{}\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapSquare wrapText=\"bothSides\"/>"
      "<wp:docPr id=\"{}\" name=\"{} {}\"/><wp:cNvGraphicFramePr/><a:graphic xmlns:a=\"{}\">",
      docx::wml::kNsWp, cx, cy, id, name, id, ooxml::kDrawingMainNs);
}
constexpr std::string_view kAnchorTail = "</a:graphic></wp:anchor></w:drawing></w:r>";

std::string canvas_run_xml(const ShapeSpec& s, std::uint64_t id) {
  auto side = [](std::uint32_t v, std::uint64_t fallback) {
    // 0 means the default, 576 by 288 pixels (6 by 3 inches); other values are held to 48 to 2000
    // pixels. A width of 10 thus becomes 48 * 9525 = 457200 EMU.
    return v == 0 ? fallback : zaza::base::clamp_lo_hi(v, kMinCanvasPx, kMaxSidePx) * kEmuPerPx;
  };
  return anchor_head(side(s.w, 5486400), side(s.h, 2743200), id, "Canvas") +
         fmt::format("<a:graphicData uri=\"{0}\"><wpc:wpc xmlns:wpc=\"{0}\"><wpc:bg/><wpc:whole><a:ln w=\"9525\">{1}</a:ln></wpc:whole>"
                     "</wpc:wpc></a:graphicData>",
                     docx::wml::kNsWpc, solid_rgb("A6A6A6")) +
         std::string(kAnchorTail);
}

// The id of a new drawing: 6000 plus the drawings already there, or one above the largest id in
// use when that is higher, so that the new id is never one the document already has.
std::uint64_t drawing_id(std::string_view doc) {
  std::uint64_t count = 0, largest = 0;
  std::set<std::uint64_t> used;
  // Drawings are counted even when their id is missing or unreadable; only readable ids enter the
  // set and the maximum.
  for (std::size_t at = doc.find("<wp:docPr"); at != npos; at = doc.find("<wp:docPr", at + 1)) {
    ++count;
    if (const auto v = docx::attr_in_tag(doc, at, "id")) {
      if (const auto n = zaza::base::parse_u64(*v, false)) {
        largest = std::max(largest, *n);
        used.insert(*n);
      }
    }
  }
  // Three drawings with ids 1 to 3 give max(6003, 4) = 6003. One drawing with id 7000 gives
  // max(6001, 7001) = 7001.
  const std::uint64_t id = std::max(kFirstDrawingId + count, used.empty() ? 0 : largest + 1);
  if (id <= std::numeric_limits<std::uint32_t>::max()) return id;
  // Ids are 32-bit: past the top, the first free one from 6000 up.
  std::uint64_t free = kFirstDrawingId;
  while (used.count(free)) ++free;
  // The search ends because the set is finite.
  return free;
}

bool space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::optional<std::string> hex6(std::string_view colour) {
  while (colour.starts_with('#')) colour.remove_prefix(1);
  std::string out;
  for (char c : colour) {
    // Characters that are not hex digits are skipped, not refused, so "#1a 2b 3c" gives "1A2B3C".
    if (zaza::base::hex_digit(c) >= 0) out.push_back(zaza::base::ascii_upper(c));
    if (out.size() > 6) return std::nullopt;
  }
  // Exactly six digits are required: the short form "#fff" and eight digits with alpha both give
  // nothing.
  if (out.size() != 6) return std::nullopt;
  return out;
}

// Fill, line, size and colour stay optional in the spec because absent and given-but-unusable are
// treated differently later. A width or height of 0 stands for the default of the kind. Errors are
// checked once, after all members are read.
Result<ShapeSpec> ShapeSpec::read(const nlohmann::json& value) {
  edit_request::Record r(value, "struct ShapeSpec", {"kind", "text", "w", "h", "fill", "line", "size", "color", "bold"});
  constexpr std::uint64_t u32 = std::numeric_limits<std::uint32_t>::max();
  ShapeSpec s;
  s.kind = r.text("kind", Need::required).value_or("");
  s.text = r.text("text", Need::defaulted).value_or("");
  s.w = static_cast<std::uint32_t>(r.uint("w", Need::defaulted, u32).value_or(0));
  s.h = static_cast<std::uint32_t>(r.uint("h", Need::defaulted, u32).value_or(0));
  s.fill = r.text("fill", Need::optional);
  s.line = r.text("line", Need::optional);
  if (auto v = r.number("size", Need::optional)) s.size = static_cast<float>(*v);
  s.color = r.text("color", Need::optional);
  s.bold = r.boolean("bold", Need::defaulted).value_or(false);
  if (r.error()) return *r.error();
  return s;
}

// Builds the run for the kinds other than canvas, whose table row has no preset geometry. The text
// is escaped here, but characters that XML cannot hold must have been refused before, as
// insert_shape_docx does.
std::string shape_run_xml(const ShapeSpec& s, std::uint64_t id) {
  const Kind k = kind_of(s.kind);
  // At 96 pixels per inch a pixel is 9525 EMU, so the default width of 144 pixels becomes 1371600
  // EMU, or 1.5 inches. Given sides are capped at 2000 pixels.
  const std::uint64_t cx = (s.w ? std::min(s.w, kMaxSidePx) : k.w) * kEmuPerPx;
  const std::uint64_t cy = (s.h ? std::min(s.h, kMaxSidePx) : k.h) * kEmuPerPx;

  std::optional<std::string> fill;
  if (k.group == Group::plain || k.group == Group::textbox) {
    const auto given = colour_member(s.fill);
    // An unusable fill empties the optional, which is written as noFill below; an absent one takes
    // the default. Lines and WordArt skip this block and so have no fill.
    fill = given ? *given : std::optional<std::string>(k.group == Group::textbox ? "FFFFFF" : "DAE3F3");
  }
  std::optional<std::string> line;
  if (k.group != Group::wordart) {
    const auto given = colour_member(s.line);
    line = given ? *given : std::optional<std::string>("2F5496");
  }
  const std::string fill_xml = fill ? solid_rgb(*fill) : "<a:noFill/>";
  // Widths are in EMU, 12700 to the point: 1.5 pt for the line shape and 1 pt for other outlines.
  const std::string line_xml =
      line ? fmt::format("<a:ln w=\"{}\">{}</a:ln>", k.prst == "line" ? 19050 : 12700, solid_rgb(*line)) : "<a:ln><a:noFill/></a:ln>";

  return anchor_head(cx, cy, id, k.name) +
         fmt::format("<a:graphicData uri=\"{0}\"><wps:wsp xmlns:wps=\"{0}\"><wps:cNvSpPr{1}/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
                     "<a:ext cx=\"{2}\" cy=\"{3}\"/></a:xfrm><a:prstGeom prst=\"{4}\"><a:avLst/></a:prstGeom>{5}{6}</wps:spPr>"
                     "<wps:txbx><w:txbxContent>{7}</w:txbxContent></wps:txbx>"
                     "<wps:bodyPr rot=\"0\" vert=\"horz\" wrap=\"square\" lIns=\"91440\" tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" "
                     "anchor=\"{8}\" anchorCtr=\"0\"><a:noAutofit/></wps:bodyPr></wps:wsp></a:graphicData>",
                     docx::wml::kNsWps, k.group == Group::textbox ? " txBox=\"1\"" : "", cx, cy, k.prst, fill_xml, line_xml,
                     text_paras(s, k), k.group == Group::textbox ? "t" : "ctr") +
         std::string(kAnchorTail);
}

Result<Bytes> insert_shape_docx(ByteView package, std::uint64_t para, std::string_view request) {
  auto value = edit_request::parse(request);
  if (!value) return zaza::base::err("bad shape spec: " + value.error());
  auto spec = ShapeSpec::read(*value);
  if (!spec) return zaza::base::err("bad shape spec: " + spec.error());
  // Escaping cannot make control characters legal in XML, so the text is refused before the
  // document is touched.
  if (!docx::xml_text_ok(spec->text)) return zaza::base::err("shape text holds characters XML cannot carry");
  auto doc = docx::zip_entry(package, "word/document.xml");
  if (!doc) return zaza::base::err("no document.xml");
  const std::vector<docx::Span> spans = docx::scan_para_spans(*doc);
  if (para >= spans.size()) return zaza::base::err("paragraph index out of range");
  // Taken from the document before the insertion, so that the new drawing is not counted itself.
  const std::uint64_t id = drawing_id(*doc);
  const std::string run = kind_of(spec->kind).group == Group::canvas ? canvas_run_xml(*spec, id) : shape_run_xml(*spec, id);

  const docx::Span span = spans[para];
  const std::string_view p = std::string_view(*doc).substr(span.start, span.end - span.start);
  // The last closing tag is the paragraph's own; earlier ones may belong to paragraphs nested in a
  // text box.
  if (const std::size_t close = p.rfind("</w:p>"); close != npos) {
    doc->insert(span.start + close, run);
  } else {
    std::string_view trimmed = p;
    while (!trimmed.empty() && space(trimmed.back())) trimmed.remove_suffix(1);
    // Without a closing tag the paragraph has to be self-closing.
    if (!trimmed.ends_with("/>")) return zaza::base::err("paragraph has no close");
    // Turns "<w:p/>" into "<w:p>", the run and "</w:p>", keeping any attributes. Only the end of
    // the view was trimmed, so its length still counts from span.start.
    doc->replace(span.start + trimmed.size() - 2, 2, ">" + run + "</w:p>");
  }
  const std::vector<std::pair<std::string, Bytes>> parts{{"word/document.xml", Bytes(doc->begin(), doc->end())}};
  return docx::replace_zip_entries(package, parts);
}

// Takes the paragraph index from the same JSON object that describes the shape, then hands the
// unparsed text on. A missing, negative or non-integer index means paragraph 0.
Result<Bytes> insert_shape_from_json(ByteView package, std::string_view request) {
  auto value = edit_request::parse(request);
  if (!value) return zaza::base::err("bad shape spec: " + value.error());
  std::uint64_t para = 0;
  if (value->is_object()) {
    if (const auto it = value->find("para"); it != value->end()) {
      // The unsigned test comes first so that values beyond the signed 64-bit range are read
      // correctly.
      if (it->is_number_unsigned()) para = it->get<std::uint64_t>();
      else if (it->is_number_integer() && it->get<std::int64_t>() >= 0) para = static_cast<std::uint64_t>(it->get<std::int64_t>());
    }
  }
  return insert_shape_docx(package, para, request);
}

}  // namespace dadedi_zod::docxshape
