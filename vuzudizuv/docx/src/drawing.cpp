// Drawings: the DrawingML building blocks (lengths in EMU, transforms, freeform geometry,
// effects), the anchor of a picture, frame, shape or group, and the drawing runs themselves.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "vuzudizuv/docx/consts.hpp"
#include "vuzudizuv/docx/write.hpp"

namespace vuzudizuv_docx::write {

using namespace vuzudizuv_doc;
using props::num;

namespace story {
namespace {

// At 12700 EMU per point this is 182,880,000 EMU. emu() applies the limit in both directions,
// emu_len() only upwards.
constexpr float kMaxPt = 14400;  // 200 inches: the largest length or position written
constexpr double kEmuPerPt = 12700;
// Paths past the first 256 of a freeform, and points past the first 5000 of a path, are dropped
// without a warning: the outline is cut short, the shape is still written.
constexpr std::size_t kMaxPaths = 256;
constexpr std::size_t kMaxPoints = 5000;

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. The cast is defined only for values
// that fit 64 bits, which is why emu() and emu_len() settle NaN and clamp before they call this.
std::int64_t round_away(double v) { return static_cast<std::int64_t>(std::round(v)); }

// A float product rounded half away from zero, as DrawingML percentages and angles are computed.
std::int64_t round_f32(float v) { return static_cast<std::int64_t>(std::round(v)); }

// std::clamp would hand NaN back unchanged, because every comparison with it is false. Infinities
// need no case of their own; they end at lo or hi.
float clamp_nan0(float v, float lo, float hi) {
  if (std::isnan(v)) return 0;
  return std::clamp(v, lo, hi);
}

void colour(xml::W& w, const Rgb& c, float transparency) {
  const float t = clamp_nan0(transparency, 0, 100);
  w.open("a:srgbClr", {{"val", c.hex()}});
  // The alpha value is opacity in thousandths of a percent, so transparency is turned round: 30
  // gives (100 - 30) * 1000 = 70000. A NaN transparency counts as 0 and gives full opacity.
  w.empty("a:alpha", {{"val", num(round_f32((100.0f - t) * 1000.0f))}});
  w.close("a:srgbClr");
}

// The side a shadow is anchored at: the one opposite to its offset (y grows downwards).
std::string_view shadow_align(const Shadow& s) {
  // Offsets within 0.01 count as none, so a tiny remainder on one axis does not tip the side. An
  // offset of (3, 3) picks column 0 and row 0, "tl"; (0, -3) picks column 1 and row 2, "b".
  const auto [dx, dy] = s.offset();
  const int col = dx > 0.01f ? 0 : dx < -0.01f ? 2 : 1;
  const int row = dy > 0.01f ? 0 : dy < -0.01f ? 2 : 1;
  static constexpr std::string_view table[3][3] = {{"tl", "t", "tr"}, {"l", "ctr", "r"}, {"bl", "b", "br"}};
  return table[row][col];
}

}  // namespace

// For positions, which may be negative: -1.5 pt gives -19050. NaN becomes 0, and the product is
// taken in double so that large values keep their last digits.
std::int64_t emu(float pt) {
  if (std::isnan(pt)) return 0;
  return round_away(static_cast<double>(std::clamp(pt, -kMaxPt, kMaxPt)) * kEmuPerPt);
}

// For extents and widths, which DrawingML does not allow below zero: a negative length is written
// as 0, not as its absolute value.
std::int64_t emu_len(float pt) {
  if (std::isnan(pt) || pt < 0) return 0;
  return round_away(static_cast<double>(std::min(pt, kMaxPt)) * kEmuPerPt);
}

xml::AttrList spin_attrs(const vuzudizuv_geom::Spin& s) {
  xml::AttrList out;
  const double d = vuzudizuv_geom::normalize_degrees(s.degrees);
  // Angles are in 60000ths of a degree, so 45 gives 2700000 and a full turn is 21600000. The
  // remainder is needed even after normalizing: 359.999999 rounds up to 21600000, which must
  // become 0.
  const std::int64_t r = round_away(d * 60000) % 21600000;
  // Values equal to the defaults are left out, so an unturned, unflipped drawing gets an empty
  // list and a plain a:xfrm.
  if (r != 0) out.emplace_back("rot", num(r));
  if (s.flip_h) out.emplace_back("flipH", "1");
  if (s.flip_v) out.emplace_back("flipV", "1");
  return out;
}

// The offset goes through emu() and may be negative, the size through emu_len() and may not. The
// schema wants a:off before a:ext.
void xfrm(xml::W& w, const vuzudizuv_geom::Spin& s, float x, float y, float width, float height) {
  w.open("a:xfrm", spin_attrs(s));
  w.empty("a:off", {{"x", num(emu(x))}, {"y", num(emu(y))}});
  w.empty("a:ext", {{"cx", num(emu_len(width))}, {"cy", num(emu_len(height))}});
  w.close("a:xfrm");
}

void cust_geom(xml::W& w, const Freeform& g, float width, float height) {
  // This is the coordinate space of the points, not the drawn size. A freeform 100 wide in a shape
  // 200 wide is stretched to double; without a positive size of its own it takes the shape's, and
  // the points are then plain shape coordinates.
  const std::string pw = num(emu_len(g.width > 0 ? g.width : width));
  const std::string ph = num(emu_len(g.height > 0 ? g.height : height));
  w.open("a:custGeom");
  w.empty("a:avLst");
  w.empty("a:gdLst");
  w.empty("a:ahLst");
  w.empty("a:cxnLst");
  // Here "r" and "b" are the built-in guides for the right and bottom edge, so the text rectangle
  // covers the whole shape. The empty lists above and this element have a fixed order before
  // a:pathLst.
  w.empty("a:rect", {{"l", "0"}, {"t", "0"}, {"r", "r"}, {"b", "b"}});
  w.open("a:pathLst");
  const std::size_t paths = std::min(g.paths.size(), kMaxPaths);
  for (std::size_t i = 0; i < paths; ++i) {
    const FreeformPath& path = g.paths[i];
    // Ink strokes and open outlines are lines only; a closed outline of a plain freeform is filled.
    if (!g.tool && path.closed) w.open("a:path", {{"w", pw}, {"h", ph}});
    else w.open("a:path", {{"w", pw}, {"h", ph}, {"fill", "none"}});
    const std::size_t points = std::min(path.points.size(), kMaxPoints);
    // Writes one path command with its single point. The points use the same EMU conversion as pw
    // and ph, which keeps both on one scale; coordinates left of or above the origin stay
    // negative.
    auto point = [&](std::string_view el, std::size_t k) {
      w.open(el);
      w.empty("a:pt", {{"x", num(emu(path.points[k].first))}, {"y", num(emu(path.points[k].second))}});
      w.close(el);
    };
    // A path has to begin with a move, which sets the current point; the later points draw lines
    // from it.
    for (std::size_t k = 0; k < points; ++k) point(k == 0 ? "a:moveTo" : "a:lnTo", k);
    // A lone point would draw nothing; a line back to itself makes it a dot.
    if (points == 1) point("a:lnTo", 0);
    if (path.closed) w.empty("a:close");
    w.close("a:path");
  }
  w.close("a:pathLst");
  w.close("a:custGeom");
}

void effect_list(xml::W& w, const ShapeEffects& effects) {
  // The tests below run on the sanitized copy, not on the values passed in. A glow or soft edge
  // without a positive radius counts as absent, and when nothing remains the function returns
  // before it opens an empty list.
  const ShapeEffects e = effects.sanitized();
  const bool glow = e.glow && e.glow->radius > 0;
  const bool soft = e.soft_edge && e.soft_edge->radius > 0;
  if (!glow && !soft && !e.shadow) return;
  w.open("a:effectLst");
  if (glow) {
    w.open("a:glow", {{"rad", num(emu(e.glow->radius))}});
    colour(w, e.glow->colour, e.glow->transparency);
    w.close("a:glow");
  }
  if (e.shadow) {
    const Shadow& s = *e.shadow;
    // The direction is in 60000ths of a degree, so 45 gives 2700000. The alignment comes from the
    // offset and names the side opposite to where the shadow falls.
    w.open("a:outerShdw", {{"blurRad", num(emu(s.blur))},
                           {"dist", num(emu(s.distance))},
                           {"dir", num(round_f32(s.direction * 60000.0f))},
                           {"algn", shadow_align(s)},
                           {"rotWithShape", s.rot_with_shape ? "1" : "0"}});
    colour(w, s.colour, s.transparency);
    w.close("a:outerShdw");
  }
  // The soft edge comes last because the schema fixes the order glow, outer shadow, soft edge.
  if (soft) w.empty("a:softEdge", {{"rad", num(emu(e.soft_edge->radius))}});
  w.close("a:effectLst");
}

}  // namespace story

namespace {

using story::emu;
using story::emu_len;

// Members after the first 1000 are left out of the group; the group itself is still written.
constexpr std::size_t kMaxGroupMembers = 1000;

// Codes start at 1 and share their numbering with v_relative(). Codes 6 and 7 are the top and
// bottom margin there and have no horizontal meaning, so they give "column", as do 0 and codes
// above 10.
std::string_view h_relative(std::uint8_t v) {
  static constexpr std::string_view t[] = {"margin",  "page",   "column",       "leftMargin",    "rightMargin",
                                           "column",  "column", "insideMargin", "outsideMargin", "character"};
  return v >= 1 && v <= 10 ? t[v - 1] : "column";
}

// The counterpart of h_relative() with one more code, 11 for "line". Codes that make sense only
// horizontally, such as 4 and 5 for the left and right margin, fall back to "paragraph".
std::string_view v_relative(std::uint8_t v) {
  static constexpr std::string_view t[] = {"margin",       "page",          "paragraph",    "paragraph",
                                           "paragraph",    "topMargin",     "bottomMargin", "insideMargin",
                                           "outsideMargin", "paragraph",    "line"};
  return v >= 1 && v <= 11 ? t[v - 1] : "paragraph";
}

void position(xml::W& w, std::string_view el, std::string_view relative, std::uint8_t align, float offset, bool vertical) {
  static constexpr std::string_view h[] = {"left", "center", "right", "inside", "outside"};
  static constexpr std::string_view v[] = {"top", "center", "bottom", "inside", "outside"};
  w.open(el, {{"relativeFrom", relative}});
  // The schema takes either an alignment or an offset, not both. Values 0 to 4 name an alignment,
  // so 2 is "right" horizontally and "bottom" vertically; any higher value means that the offset
  // counts.
  if (align < 5) w.leaf("wp:align", {}, vertical ? v[align] : h[align]);
  else w.leaf("wp:posOffset", {}, num(emu(offset)));
  w.close(el);
}

// The polygon's coordinates run over a fixed 21600 by 21600 square stretched over the drawing,
// whatever its size. This one follows the full rectangle, so tight and through wrapping go round
// the bounding box. Both wrap elements require a polygon.
void wrap_polygon(xml::W& w) {
  w.open("wp:wrapPolygon", {{"edited", "0"}});
  w.empty("wp:start", {{"x", "0"}, {"y", "0"}});
  w.empty("wp:lineTo", {{"x", "0"}, {"y", "21600"}});
  w.empty("wp:lineTo", {{"x", "21600"}, {"y", "21600"}});
  w.empty("wp:lineTo", {{"x", "21600"}, {"y", "0"}});
  w.empty("wp:lineTo", {{"x", "0"}, {"y", "0"}});
  w.close("wp:wrapPolygon");
}

std::string_view tool_name(InkTool t) {
  switch (t) {
    case InkTool::Pencil: return "Pencil";
    case InkTool::Highlighter: return "Highlighter";
    default: return "Pen";
  }
}

// The tool of an ink drawing: a freeform shape whose geometry names one.
std::optional<InkTool> ink_tool(const Shape& s) {
  if (s.kind == 10 && s.geometry && s.geometry->tool) return s.geometry->tool;
  return std::nullopt;
}

// The id makes the name distinct: a pencil stroke with id 7 becomes "Ink Pencil 7", another shape
// "Shape 7".
std::string shape_name(const Shape& s, std::string_view id) {
  if (const auto tool = ink_tool(s)) return fmt::format("Ink {} {}", tool_name(*tool), id);
  return fmt::format("Shape {}", id);
}

// Kind 9 is the text box and is drawn as a rectangle. Kind 10 is the freeform, which wsp() sends
// here only when it has no geometry.
std::string_view preset(std::uint8_t kind) {
  static constexpr std::string_view t[] = {"rect", "roundRect", "ellipse", "triangle", "diamond", "line",
                                           "rightArrow", "star5", "heart", "rect", "rect"};
  return kind <= 10 ? t[kind] : "rect";
}

// Leaves two elements open. Each call needs a graphic_close() after the content, since the writer
// keeps no stack that could close them.
void graphic_open(xml::W& w, std::string_view uri) {
  w.open("a:graphic");
  w.open("a:graphicData", {{"uri", uri}});
}

void graphic_close(xml::W& w) {
  w.close("a:graphicData");
  w.close("a:graphic");
}

}  // namespace

// Opens wp:inline or wp:anchor and writes its children up to wp:docPr, in the order the schema
// fixes. The outer element stays open: the caller adds the frame properties and the graphic, then
// closes it by the same test on f.wrap.
void Writer::drawing_open(xml::W& w, const Float& f, std::string_view id, std::string_view name, std::string_view descr,
                          float width, float height) {
  const std::string cx = num(emu_len(width)), cy = num(emu_len(height));
  if (f.wrap == 0) {
    w.open("wp:inline", {{"distT", "0"}, {"distB", "0"}, {"distL", "0"}, {"distR", "0"}});
  } else {
    // Distances to the text are held between 0 and 1584 pt, which is 20,116,800 EMU. NaN is
    // replaced first because the clamp would let it through.
    auto dist = [](float pt) { return num(emu_len(std::isnan(pt) ? 0.0f : std::clamp(pt, 0.0f, 1584.0f))); };
    // Counts up once per anchored drawing, so a later one is stacked above an earlier one. Inline
    // drawings take no number.
    ++relative_height;
    w.open("wp:anchor", {{"distT", dist(f.dist_t)},
                         {"distB", dist(f.dist_b)},
                         {"distL", dist(f.dist_lr)},
                         {"distR", dist(f.dist_lr)},
                         {"simplePos", "0"},
                         {"relativeHeight", num(relative_height)},
                         {"behindDoc", f.wrap == 5 ? "1" : "0"},
                         {"locked", "0"},
                         {"layoutInCell", "1"},
                         {"allowOverlap", "1"}});
    // The schema demands this element even though the simplePos attribute of 0 says that it is not
    // used.
    w.empty("wp:simplePos", {{"x", "0"}, {"y", "0"}});
    position(w, "wp:positionH", h_relative(f.h_relative_from), f.h_align, f.h_offset, false);
    position(w, "wp:positionV", v_relative(f.v_relative_from), f.v_align, f.v_offset, true);
  }
  w.empty("wp:extent", {{"cx", cx}, {"cy", cy}});
  // Room for the effects, and for the corners a turned drawing sticks out with.
  const Rect4 ee = f.effect_extent_limited();
  const auto [ph, pv] = f.spin_pad(width, height);
  // The padding is added equally to opposite sides, because a drawing turns about its centre and
  // its corners stick out by the same amount on both.
  w.empty("wp:effectExtent", {{"l", num(emu(ee[0] + ph))},
                              {"t", num(emu(ee[1] + pv))},
                              {"r", num(emu(ee[2] + ph))},
                              {"b", num(emu(ee[3] + pv))}});
  // Inline drawings have no wrap element. Code 5 and unknown codes share wrapNone; what sets 5
  // apart is the behindDoc attribute written above.
  switch (f.wrap) {
    case 0: break;
    case 1: w.empty("wp:wrapSquare", {{"wrapText", "bothSides"}}); break;
    case 2:
      w.open("wp:wrapTight", {{"wrapText", "bothSides"}});
      wrap_polygon(w);
      w.close("wp:wrapTight");
      break;
    case 3:
      w.open("wp:wrapThrough", {{"wrapText", "bothSides"}});
      wrap_polygon(w);
      w.close("wp:wrapThrough");
      break;
    case 4: w.empty("wp:wrapTopAndBottom"); break;
    default: w.empty("wp:wrapNone"); break;
  }
  w.empty("wp:docPr", {{"id", id}, {"name", name}, {"descr", descr}});
}

// Writes one picture, either alone at (0, 0) or as a group member at its place in the group. The
// caller has already looked up the file name in media, so the image is known to exist by then.
void Writer::pic(xml::W& w, const InlineObject& obj, std::string_view file, PartRels& rels, float x, float y) {
  const auto* p = std::get_if<Picture>(&obj);
  if (!p) return;
  const std::string rid = rels.add(consts::kRelImage, "media/" + std::string(file), false);
  // The file name, not the key: a key that needed filtering names no file of the package.
  used_media.insert(std::string(file));
  w.open("pic:pic");
  w.open("pic:nvPicPr");
  w.empty("pic:cNvPr", {{"id", "0"}, {"name", file}, {"descr", p->descr}});
  w.open("pic:cNvPicPr");
  w.empty("a:picLocks", {{"noChangeAspect", "1"}, {"noChangeArrowheads", "1"}});
  w.close("pic:cNvPicPr");
  w.close("pic:nvPicPr");
  w.open("pic:blipFill");
  w.empty("a:blip", {{"r:embed", rid}});
  // Without a side above zero no a:srcRect is written, so a crop made up of negative or NaN values
  // counts as none.
  if (std::any_of(p->crop.begin(), p->crop.end(), [](float c) { return c > 0; })) {
    xml::AttrList a;
    static constexpr std::string_view sides[] = {"l", "t", "r", "b"};
    for (std::size_t i = 0; i < 4; ++i) {
      // Crops are fractions of the image and are written in thousandths of a percent: 0.25 becomes
      // 25000. Sides that are NaN or out of range are corrected one by one, leaving the others as
      // they are.
      const float c = std::isnan(p->crop[i]) ? 0.0f : std::clamp(p->crop[i], 0.0f, 1.0f);
      a.emplace_back(std::string(sides[i]), num(static_cast<std::int64_t>(std::round(c * 100000.0f))));
    }
    w.empty("a:srcRect", a);
  }
  w.open("a:stretch");
  w.empty("a:fillRect");
  w.close("a:stretch");
  w.close("pic:blipFill");
  w.open("pic:spPr", {{"bwMode", "auto"}});
  story::xfrm(w, p->float_.spin(), x, y, p->width, p->height);
  w.open("a:prstGeom", {{"prst", "rect"}});
  w.empty("a:avLst");
  w.close("a:prstGeom");
  w.close("pic:spPr");
  w.close("pic:pic");
}

// Writes a shape, alone or as a group member. The depth is handed on with one added when the
// shape's text box is written, as that text can hold drawings again.
void Writer::wsp(xml::W& w, const InlineObject& obj, std::optional<std::string_view> id, PartRels& rels, std::size_t depth,
                 float x, float y) {
  const auto* s = std::get_if<Shape>(&obj);
  if (!s) return;
  // Ink differs from other shapes in four ways: its name, no fill, round line caps and round
  // joins.
  const auto tool = ink_tool(*s);
  w.open("wps:wsp");
  // Group members carry their id here. A shape on its own passes no id, because its wp:docPr
  // already has it.
  if (id) w.empty("wps:cNvPr", {{"id", *id}, {"name", shape_name(*s, *id)}});
  if (s->kind == 9) w.empty("wps:cNvSpPr", {{"txBox", "1"}});
  else w.empty("wps:cNvSpPr");
  w.open("wps:spPr");
  story::xfrm(w, s->float_.spin(), x, y, s->width, s->height);
  if (s->kind == 10 && s->geometry) {
    story::cust_geom(w, *s->geometry, s->width, s->height);
  } else {
    w.open("a:prstGeom", {{"prst", preset(s->kind)}});
    w.empty("a:avLst");
    w.close("a:prstGeom");
  }
  // Ink stays unfilled even when the shape has a fill colour. The absence is written out as
  // a:noFill.
  if (!tool && s->fill) {
    w.open("a:solidFill");
    w.empty("a:srgbClr", {{"val", s->fill->hex()}});
    w.close("a:solidFill");
  } else {
    w.empty("a:noFill");
  }
  if (!s->line) {
    w.open("a:ln");
    w.empty("a:noFill");
    w.close("a:ln");
  } else {
    // Limits the width to 0 to 100 pt, at most 1,270,000 EMU; NaN counts as 0.
    const float lw = std::isnan(s->line_width) ? 0.0f : std::clamp(s->line_width, 0.0f, 100.0f);
    if (tool) w.open("a:ln", {{"w", num(emu_len(lw))}, {"cap", "rnd"}});
    else w.open("a:ln", {{"w", num(emu_len(lw))}});
    // Opacity comes from the geometry, whether or not it names a tool. A value of 0.5 gives an
    // alpha of 50000; 1, anything above it and NaN all fail the test below and give the plain
    // colour.
    const float opacity = s->geometry ? s->geometry->opacity : 1.0f;
    w.open("a:solidFill");
    if (opacity < 1) {
      w.open("a:srgbClr", {{"val", s->line->hex()}});
      w.empty("a:alpha", {{"val", num(static_cast<std::int64_t>(std::round(std::clamp(opacity, 0.0f, 1.0f) * 100000.0f)))}});
      w.close("a:srgbClr");
    } else {
      w.empty("a:srgbClr", {{"val", s->line->hex()}});
    }
    w.close("a:solidFill");
    if (tool) w.empty("a:round");
    w.close("a:ln");
  }
  // Effects follow the outline because the schema orders these properties as transform, geometry,
  // fill, line, effects.
  story::effect_list(w, s->effects);
  w.close("wps:spPr");
  if (s->text_box) {
    // The text is left out, and the shape kept, when the part is missing, is not a text box, or
    // boxes.enter() refuses it. That call stands last in the condition because each success must
    // be matched by the boxes.leave() below.
    const auto part = doc.parts.find(*s->text_box);
    if (part != doc.parts.end() && part->second.kind == PartKind::TextBox && boxes.enter(*s->text_box)) {
      w.open("wps:txbx");
      w.open("w:txbxContent");
      blocks(w, part->second.blocks, rels, false, depth + 1);
      w.close("w:txbxContent");
      w.close("wps:txbx");
      boxes.leave();
    }
  }
  // Required by the schema even when the shape has no text, and placed after the text box.
  w.empty("wps:bodyPr");
  w.close("wps:wsp");
}

void Writer::drawing_run(xml::W& w, const InlineObject& obj, const CharProps& props, PartRels& rels, std::size_t depth) {
  // A picture whose image the package does not hold, and a frame without markup, leave no run.
  const std::string* file = nullptr;
  // Whatever can fail is settled before the run is opened, since text already appended to the
  // writer is not taken back. The markup of a frame is kept here until its place in the run is
  // reached.
  std::optional<std::string> frame;
  if (const auto* p = std::get_if<Picture>(&obj)) {
    // An embedded object (an OLE object with its preview, say) is its own markup.
    if (p->embedded)
      if (auto markup = embedded_xml(*p->embedded, rels, ObjectSize{p->width, p->height, &p->float_})) {
        // The object's markup goes straight into the run with no w:drawing around it, as it brings
        // its own container.
        rev_open(w, props);
        w.open("w:r");
        rpr(w, props);
        w.raw(*markup);
        w.close("w:r");
        rev_close(w, props);
        return;
      }
    // Also reached when the markup of an embedded object was refused; the preview image is then
    // written as an ordinary picture.
    const auto it = media.find(p->media);
    if (it == media.end()) return;
    file = &it->second;
  } else if (const auto* g = std::get_if<GraphicFrame>(&obj)) {
    if (!g->graphic || !g->graphic->embedded) return;
    // The null float keeps resize_object() away from the frame's markup: position, size and
    // rotation are written by drawing_open() below.
    frame = embedded_xml(*g->graphic->embedded, rels, ObjectSize{g->width, g->height, nullptr});
    if (!frame) return;
  }

  rev_open(w, props);
  w.open("w:r");
  rpr(w, props);
  w.open("w:drawing");
  // The counter is shared with group members and with resize_object(), which renumbers copied
  // markup, so ids handed out from it do not repeat.
  const std::string id = num(++drawing_id);
  const Float* f = nullptr;
  if (const auto* p = std::get_if<Picture>(&obj)) {
    f = &p->float_;
    drawing_open(w, *f, id, "Picture " + id, p->descr, p->width, p->height);
    w.empty("wp:cNvGraphicFramePr");
    graphic_open(w, consts::kNsPic);
    pic(w, obj, *file, rels, 0, 0);
    graphic_close(w);
  } else if (const auto* g = std::get_if<GraphicFrame>(&obj)) {
    f = &g->float_;
    drawing_open(w, *f, id, (g->graphic->diagram ? "Diagram " : "Chart ") + id, g->descr, g->width, g->height);
    w.empty("wp:cNvGraphicFramePr");
    w.raw(*frame);
  } else if (const auto* s = std::get_if<Shape>(&obj)) {
    f = &s->float_;
    // Works on a copy because the document is read-only here. Each side takes the larger of the
    // stored extent and what the effects need: stored 2 and needed 5 gives 5. A stored value that
    // is not finite counts as 0.
    Float grown = s->float_;
    const Rect4 fx = s->effects.extent();
    for (std::size_t i = 0; i < 4; ++i)
      grown.effect_extent[i] = std::max(std::isfinite(grown.effect_extent[i]) ? grown.effect_extent[i] : 0.0f, fx[i]);
    drawing_open(w, grown, id, shape_name(*s, id), "", s->width, s->height);
    w.empty("wp:cNvGraphicFramePr");
    graphic_open(w, consts::kNsWps);
    wsp(w, obj, std::nullopt, rels, depth, 0, 0);
    graphic_close(w);
  } else if (const auto* g = std::get_if<Group>(&obj)) {
    f = &g->float_;
    drawing_open(w, *f, id, "Group " + id, "", g->width, g->height);
    w.empty("wp:cNvGraphicFramePr");
    graphic_open(w, consts::kNsWpg);
    w.open("wpg:wgp");
    w.empty("wpg:cNvGrpSpPr");
    w.open("wpg:grpSpPr");
    // The child offset and extent define the members' own coordinate space. With a child width of
    // 200 in a group 100 wide, members are drawn at half size. The group's offset is zero because
    // the anchor already places it.
    w.open("a:xfrm", story::spin_attrs(g->float_.spin()));
    w.empty("a:off", {{"x", "0"}, {"y", "0"}});
    w.empty("a:ext", {{"cx", num(emu_len(g->width))}, {"cy", num(emu_len(g->height))}});
    w.empty("a:chOff", {{"x", "0"}, {"y", "0"}});
    w.empty("a:chExt", {{"cx", num(emu_len(g->child_width))}, {"cy", num(emu_len(g->child_height))}});
    w.close("a:xfrm");
    w.close("wpg:grpSpPr");
    const std::size_t members = std::min(g->children.size(), kMaxGroupMembers);
    for (std::size_t i = 0; i < members; ++i) {
      const GroupChild& c = g->children[i];
      // A member whose image is missing is skipped alone and the rest of the group is written.
      // Members that are neither pictures nor shapes produce nothing.
      if (const auto* p = std::get_if<Picture>(&c.object)) {
        const auto it = media.find(p->media);
        if (it != media.end()) pic(w, c.object, it->second, rels, c.x, c.y);
      } else if (std::holds_alternative<Shape>(c.object)) {
        const std::string member_id = num(++drawing_id);
        wsp(w, c.object, member_id, rels, depth, c.x, c.y);
      }
    }
    w.close("wpg:wgp");
    graphic_close(w);
  }
  // Has to repeat the choice drawing_open() made, or the end tag would not match. The shape branch
  // passes a changed copy there, but its wrap value is the same as in the original.
  w.close(f && f->wrap != 0 ? "wp:anchor" : "wp:inline");
  w.close("w:drawing");
  w.close("w:r");
  rev_close(w, props);
}

}  // namespace vuzudizuv_docx::write
