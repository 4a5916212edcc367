// The body reader's drawings: DrawingML pictures and charts (inline and anchored), text boxes
// with their content read by a nested reader, groups and canvases, VML shapes, lines and
// pictures. A drawing element is read here as a whole with a reader of its own over its span;
// text-box properties are found by plain text search near the content, as Word writes them.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "chart/chart.hpp"
#include "chart/chartml.hpp"
#include "docx/body.hpp"
#include "docx/body_reader.hpp"
#include "docx/drawing.hpp"
#include "docx/picture.hpp"
#include "docx/read_util.hpp"
#include "layout/fonts.hpp"
#include "layout/shapes.hpp"
#include "output/raster.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::docx {
namespace body {
namespace {

namespace xml = zaza::xml;
using util::attr;
using util::num_f32;

constexpr float kEmuPerPx = 3048.0f;  // 914400 EMU an inch, 300 px an inch
// Pixels per point: 300 px an inch over 72 pt an inch, so a VML length of 36 pt becomes 150 px.
constexpr float kPtPx = 4.1666665f;
// Nested text boxes re-enter the reader; deeper nesting than this is not read.
constexpr int kMaxDepth = 8;
// Counted per thread rather than in a reader, because a text box's content goes through
// parse_blocks_mode, whose parameters carry no depth. Reader::read_drawing raises it and its Leave
// guard lowers it.
thread_local int DRAWING_DEPTH = 0;

float emu_px(float emu) { return emu / 914400.0f * 300.0f; }

// A number with XML white space around it. Absent, unreadable and non-finite input all give
// nothing, so callers can put their default in value_or.
std::optional<float> num(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  std::string_view v = *s;
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t' || v.front() == '\n' || v.front() == '\r')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\n' || v.back() == '\r')) v.remove_suffix(1);
  auto d = zaza::base::parse_f64(v);
  if (!d || !std::isfinite(*d)) return std::nullopt;
  const float f = static_cast<float>(*d);
  // Checked again after narrowing: a value that is finite as a double can still lie outside the
  // range of a float.
  return std::isfinite(f) ? std::optional<float>(f) : std::nullopt;
}

std::optional<float> attr_num(const xml::Event& ev, std::string_view name) { return num_f32(attr(ev, name)); }

// A raw attribute value as written.
std::optional<std::string_view> raw(const xml::Event& ev, std::string_view name) {
  auto a = ev.attr(name);
  if (!a) return std::nullopt;
  return a->raw;
}

// '#' characters skipped, then exactly six hexadecimal digits.
std::optional<Rgb> hex_colour(std::optional<std::string_view> s) {
  if (!s) return std::nullopt;
  std::string_view v = *s;
  while (!v.empty() && v.front() == '#') v.remove_prefix(1);
  return util::hex6(std::string(v));
}

// "key:value" of a VML style, the value ending in "pt".
std::optional<float> style_pt(std::string_view style, std::string_view key) {
  // Walks the pieces between semicolons. The last piece sets j to the size, so i becomes size + 1
  // and the loop ends, which is why the test is <= and not <.
  for (std::size_t i = 0; i <= style.size();) {
    std::size_t j = style.find(';', i);
    if (j == std::string_view::npos) j = style.size();
    std::string_view piece = style.substr(i, j - i);
    while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
    while (!piece.empty() && piece.back() == ' ') piece.remove_suffix(1);
    // The first piece that begins with the key decides. With the key "height",
    // "width:36pt;height:18pt" gives 18; a value in another unit gives nothing and the search does
    // not go on.
    if (piece.starts_with(key)) {
      std::string_view v = piece.substr(key.size());
      while (!v.empty() && v.front() == ':') v.remove_prefix(1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      if (!v.ends_with("pt")) return std::nullopt;
      return num(v.substr(0, v.size() - 2));
    }
    i = j + 1;
  }
  return std::nullopt;
}

// Splits "x,y" at the first comma. With pt set both halves must end in "pt", so "10pt,20.5pt"
// gives {10, 20.5}; without it the halves are plain numbers. One bad half makes the whole pair
// fail.
std::optional<std::pair<float, float>> pair_of(std::optional<std::string_view> s, bool pt) {
  if (!s) return std::nullopt;
  const std::size_t comma = s->find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::string_view a = s->substr(0, comma), b = s->substr(comma + 1);
  const auto part = [pt](std::string_view v) -> std::optional<float> {
    while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
    while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
    if (pt) {
      if (!v.ends_with("pt")) return std::nullopt;
      v.remove_suffix(2);
    }
    return num(v);
  };
  auto x = part(a), y = part(b);
  if (!x || !y) return std::nullopt;
  return std::pair<float, float>{*x, *y};
}

// All three settings must stand in the style, written without spaces. The VML shapes and lines
// below rely on this: they turn their margins and end points straight into distances from the
// page's corner.
bool positioned_on_page(std::string_view style) {
  return style.find("position:absolute") != std::string_view::npos &&
         style.find("mso-position-horizontal-relative:page") != std::string_view::npos &&
         style.find("mso-position-vertical-relative:page") != std::string_view::npos;
}

// The text after `pattern` up to the next '"' (or the end).
std::optional<std::string_view> after(std::string_view text, std::string_view pattern) {
  const std::size_t at = text.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view v = text.substr(at + pattern.size());
  return v.substr(0, v.find('"'));
}

// At most n bytes that end just before `at`, cut short at the start of the text: at 500 with n
// 2000 gives the first 500 bytes. The window can begin in the middle of a tag, so callers look for
// a full tag opening in it.
std::string_view back_window(std::string_view text, std::size_t at, std::size_t n) {
  const std::size_t from = at > n ? at - n : 0;
  return text.substr(from, at - from);
}

// The shape before a text box's content: from its last "<wps:wsp" within 2000 bytes back.
std::string_view shape_before(std::string_view text, std::size_t content_start) {
  std::string_view shape = back_window(text, content_start, 2000);
  if (const std::size_t wsp = shape.rfind("<wps:wsp"); wsp != std::string_view::npos) shape = shape.substr(wsp);
  return shape;
}

// The last preset geometry in the text wins, being the nearest one before the content; a shape
// that names none counts as a rectangle.
std::uint8_t preset_of(std::string_view shape) {
  const std::size_t g = shape.rfind("<a:prstGeom prst=\"");
  if (g == std::string_view::npos) return kShapeRect;
  return shape_geom_code(after(shape.substr(g), "<a:prstGeom prst=\"").value_or(""));
}

// A group's own size (ext) and the coordinate space of its children (ch origin and ch extent). The
// scale is ext over ch extent; zero child extents mean there is no usable transform, and
// on_text_box then passes none on.
struct Transform {
  float ext_cx = 0, ext_cy = 0, ch_x = 0, ch_y = 0, ch_cx = 0, ch_cy = 0;
};

// Everything one drawing element sets while it is read.
struct Drawing {
  bool anchored = false;
  float dist_t = 0, dist_b = 0, dist_l = 0, dist_r = 0;
  // The display size in pixels, 0 when unknown. on_blip and on_chart set it back to 0 once they
  // have used it, so a later picture does not inherit the size of an earlier one.
  float ext_w = 0, ext_h = 0;
  float x = 0, y = 0;
  bool h_page = false, v_page = false;
  bool wrap_around = false, wrap_top_bottom = false;
  std::string alt;
  // Which axis the open position element sets. wp:align and wp:posOffset occur for both axes and
  // are told apart by this alone.
  int in_pos = 0;  // 1 positionH, 2 positionV
  bool in_pos_offset = false;
  std::string pos_text;
  // What the position counts from (relativeFrom) and its alignment there (wp:align), by axis.
  std::string rel_h, rel_v, align_h, align_v;
  bool in_align = false;
  std::string align_text;
  std::uint32_t group_depth = 0;
  Transform group;
  bool in_grp_sppr = false, in_sppr = false;
  // The current shape's offset and size in the child units of its group; text_box turns them into
  // pixels.
  float sh_x = 0, sh_y = 0, sh_cx = 0, sh_cy = 0;
  // The size of the last v:shape in pixels, held for the v:imagedata that follows and cleared once
  // that has been read.
  float vml_w = 0, vml_h = 0;

  // Starts a new anchor or inline drawing from defaults. The group state survives, since
  // group_depth is counted down by the end tags of groups opened earlier and must stay in step
  // with them.
  void reset(bool anchor) {
    const std::uint32_t depth = group_depth;
    const Transform g = group;
    *this = Drawing{};
    anchored = anchor;
    group_depth = depth;
    group = g;
  }
};

// An anchored drawing w × h placed on the page: what its position counts from and its alignment
// there become a position from the page's corner (h_page, v_page) or from the column and the
// paragraph, as the layout takes them. Offsets from the column and the paragraph, and drawings
// read without a page, keep their offsets as they are.
void place_on_page(Drawing& d, const PageGeom& g, float w, float h) {
  const float page_w = static_cast<float>(g.page_w), page_h = static_cast<float>(g.page_h);
  // The frame [from, from + size) an axis counts in; `page` when it is a frame of the page.
  struct Frame {
    float from = 0, size = 0;
    bool page = false;
  };
  // An alignment wins over the offset. On a page 2550 px wide, a centred drawing of 600 px starts
  // at (2550 - 600) / 2 = 975, and a right-aligned one at 1950.
  auto aligned = [](const Frame& f, const std::string& align, float extent, float offset) {
    if (align.empty()) return f.from + offset;
    if (align == "center") return f.from + (f.size - extent) / 2;
    if (align == "right" || align == "bottom" || align == "outside") return f.from + f.size - extent;
    return f.from;  // left, top, inside
  };
  const std::string& rh = d.rel_h;
  // Names not tested below keep this frame. Its origin is 0 but its size is the text width, so
  // with a page of 2550 px and margins of 300, a right-aligned drawing of 450 px gets 1950 - 450 =
  // 1500 from the column's left edge.
  Frame fx{0, page_w - g.margin_left - g.margin_right, false};  // the column: the layout adds its x
  if (rh == "page") fx = {0, page_w, true};
  else if (rh == "leftMargin" || rh == "insideMargin") fx = {0, g.margin_left, true};
  else if (rh == "rightMargin" || rh == "outsideMargin") fx = {page_w - g.margin_right, g.margin_right, true};
  d.x = aligned(fx, d.align_h, w, d.x);
  d.h_page = fx.page;

  const std::string& rv = d.rel_v;
  Frame fy{0, 0, false};  // the paragraph (or line): the layout adds its top
  if (rv == "page") fy = {0, page_h, true};
  else if (rv == "margin" || rv == "insideMargin" || rv == "outsideMargin") {
    fy = {g.margin_top, page_h - g.margin_top - g.margin_bottom, true};
  } else if (rv == "topMargin") {
    fy = {0, g.margin_top, true};
  } else if (rv == "bottomMargin") {
    fy = {page_h - g.margin_bottom, g.margin_bottom, true};
  }
  // The paragraph's frame has no height to align in, so an aligned drawing goes to its top (0);
  // only an unaligned one keeps its offset.
  d.y = fy.page ? aligned(fy, d.align_v, h, d.y) : (d.align_v.empty() ? d.y : 0.0f);
  d.v_page = fy.page;
}

// The first of the three attributes that is more than white space, from the most descriptive to
// the least; empty when none is.
std::string alt_text(const xml::Event& ev) {
  for (std::string_view name : {"descr", "title", "name"}) {
    auto v = attr(ev, name);
    if (v && v->find_first_not_of(" \t\r\n") != std::string::npos) return *v;
  }
  return {};
}

// The id of the last "<wp:docPr id=" in the text; 0 when missing or unreadable.
std::uint32_t docpr_id(std::string_view text) {
  constexpr std::string_view kPat = "<wp:docPr id=\"";
  const std::size_t at = text.rfind(kPat);
  if (at == std::string_view::npos) return 0;
  auto v = zaza::base::parse_u64(after(text.substr(at), kPat).value_or(""));
  return v && *v <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*v) : 0;
}

// A relationship target as a package path. A leading slash counts from the package root, other
// targets from word/: both "/word/media/a.png" and "media/a.png" become "word/media/a.png".
std::string part_name(std::string_view target) {
  if (target.starts_with("/")) {
    while (target.starts_with("/")) target.remove_prefix(1);
    return std::string(target);
  }
  return "word/" + std::string(target);
}

}  // namespace

}  // namespace body

// Follows the relationship id to the chart part, parses it with the document's theme colours and
// draws it to pixels. Each failure on the way gives nothing, and on_chart then shows a
// placeholder.
std::optional<Render> render_docx_chart(std::string_view rel_id, const PartCtx& ctx, float w, float h) {
  if (!ctx.rels) return std::nullopt;
  auto it = ctx.rels->find(std::string(rel_id));
  if (it == ctx.rels->end()) return std::nullopt;
  auto chart_xml = zip_entry(ctx.package, body::part_name(it->second));
  if (!chart_xml) return std::nullopt;
  // A missing theme part is not a failure: the chart is read with the theme that empty text gives.
  const std::string theme_xml = zip_entry(ctx.package, "word/theme/theme1.xml").value_or(std::string());
  const chartml::ChartTheme theme = chartml::chart_theme(theme_xml);
  auto spec = chartml::parse_chart(*chart_xml, theme);
  if (!spec) return std::nullopt;
  // The raster has whole pixels, at most 3000 a side, while on_chart still shows it at the full
  // size: a chart 4000 px wide is drawn at 3000 and displayed at 4000.
  const float pw = std::trunc(zaza::base::clamp_lo_hi(w, 1.0f, 3000.0f));
  const float ph = std::trunc(zaza::base::clamp_lo_hi(h, 1.0f, 3000.0f));
  // Written as a negated >= so that a NaN size is refused along with one under 8 px.
  if (!(pw >= 8) || !(ph >= 8)) return std::nullopt;
  return render_blocks_at(chart::render(*spec, 0, 0, pw, ph), static_cast<std::uint32_t>(pw),
                          static_cast<std::uint32_t>(ph));
}

// Renders blocks as a document of their own, with empty header and footer, on a page of exactly w
// × h.
std::optional<Render> render_blocks_at(const std::vector<Block>& blocks, std::uint32_t w, std::uint32_t h) {
  // The parts hold pointers to this and to `blocks`, so both must stay alive until
  // render_doc_parts returns.
  const std::vector<Block> none;
  DocParts parts;
  parts.body = &blocks;
  parts.header = &none;
  parts.footer = &none;
  PageGeom geom;
  geom.page_w = w;
  geom.page_h = h;
  geom.border_from = 2;
  auto r = render_doc_parts(parts, geom);
  if (!r) return std::nullopt;
  return std::move(r).value();
}

namespace body {

namespace {

// The start and end handlers both use this test, which keeps vml_depth balanced. A name added here
// must be counted on both sides.
bool is_vml_shape(std::string_view n) {
  return n == "v:shape" || n == "v:rect" || n == "v:roundrect" || n == "v:oval" || n == "v:line" ||
         n == "v:polyline" || n == "v:arc" || n == "v:curve";
}

void left_out(limits::Omitted what) { limits::note_omitted(what); }

// One drawing region being read: the drawing state and what the walk over its events keeps
// beside it. Pictures and charts go into the paragraph; text boxes, canvases and VML shapes go
// to the reader.
struct DrawingWalk {
  Reader& rd;
  std::string_view region;
  std::size_t base;         // the region's offset in the part
  std::uint64_t text_pos;   // where the paragraph's text stands: the anchor of a picture
  xml::Reader r;
  Drawing d;
  // Open elements inside a branch being skipped, the branch itself included; 0 while reading
  // normally.
  std::uint64_t skip_depth = 0;
  // What is left out of the page is counted for the load notice: a DrawingML shape without a
  // text box, a VML drawing that gives no picture, text box or path.
  bool wsp_has_text = false;
  // Open VML shapes. Going from 0 to 1 clears vml_shown and going from 1 to 0 settles the notice,
  // so nested shapes are counted as one.
  int vml_depth = 0;
  bool vml_shown = false;
  struct Ac {
    bool taken = false;
  };
  // One entry for each open mc:AlternateContent, innermost last; `taken` is set once one of its
  // choices has been entered.
  std::vector<Ac> ac;

  void run();
  void on_end(std::string_view n);
  void on_text(std::string_view text);
  void on_alternate(std::string_view local, bool is_start);
  // False when the region ends early (a text box that does not close).
  bool on_element(const xml::Event& e, bool is_start, bool is_empty);
  bool on_placement(const xml::Event& e, bool is_start);
  bool on_shape_geometry(const xml::Event& e, bool is_start);
  void on_blip(const xml::Event& e);
  void on_chart(const xml::Event& e);
  bool on_text_box(const xml::Event& e);
  void on_vml_shape(const xml::Event& e, bool is_empty);
  void on_vml_image(const xml::Event& e);
  void vml_done();
  void add_picture(const std::vector<std::uint8_t>& bytes, float w, float h);
  void add_image(Picture pic, float disp_w, float disp_h);
  std::optional<std::vector<std::uint8_t>> media(std::optional<std::string_view> id) const;
};

// Skipping is handled before everything else, so nothing in a skipped branch reaches the drawing
// state. Elements then update that state or, for pictures, charts and text boxes, use what has
// been gathered so far.
void DrawingWalk::run() {
  while (auto ev = r.next()) {
    const bool is_start = ev->kind == xml::Kind::Start, is_empty = ev->kind == xml::Kind::Empty;
    if (skip_depth > 0) {
      // Empty elements leave the count alone because no end event follows them. From 1 at the
      // branch itself, a child takes it to 2 and back, and the branch's own end tag brings it to
      // 0, so the end of the surrounding AlternateContent is seen as usual.
      if (is_start) ++skip_depth;
      else if (ev->kind == xml::Kind::End) --skip_depth;
      continue;
    }
    if (ev->kind == xml::Kind::End) {
      on_end(ev->name);
      continue;
    }
    if (ev->kind == xml::Kind::Text) {
      on_text(ev->text);
      continue;
    }
    if (!is_start && !is_empty) continue;
    if (auto local = mc_local(ev->name)) {
      on_alternate(*local, is_start);
      continue;
    }
    if (!on_element(*ev, is_start, is_empty)) break;
  }
}

void DrawingWalk::on_end(std::string_view n) {
  if (n == "wp:positionH" || n == "wp:positionV") d.in_pos = 0;
  else if (n == "wp:align") {
    // The axis is still known here, because in_pos is cleared only when the position element
    // around wp:align closes.
    if (d.in_align) (d.in_pos == 1 ? d.align_h : d.align_v) = d.align_text;
    d.in_align = false;
  }
  else if (n == "wp:posOffset") {
    if (d.anchored && d.in_pos_offset) {
      // An unreadable offset leaves the coordinate as it was; 914400 EMU becomes 300 px.
      if (auto v = num(d.pos_text)) (d.in_pos == 1 ? d.x : d.y) = emu_px(*v);
    }
    d.in_pos_offset = false;
  } else if (n == "wpg:wgp" || n == "wpc:wpc") {
    if (d.group_depth > 0) --d.group_depth;
  } else if (n == "wpg:grpSpPr") {
    d.in_grp_sppr = false;
  } else if (n == "wps:spPr") {
    d.in_sppr = false;
  } else if (n == "wps:wsp") {
    // Can be judged only at the end of the shape, once its w:txbx element has had the chance to
    // appear.
    if (!wsp_has_text) left_out(limits::Omitted::ShapeWithoutText);
  } else if (is_vml_shape(n)) {
    vml_done();
  } else if (mc_local(n) == "AlternateContent" && !ac.empty()) {
    ac.pop_back();
  }
}

void DrawingWalk::on_text(std::string_view text) {
  // The text may arrive in several events, so it is gathered and read at the end tag. The two
  // limits keep it small: at most 63 + 64 = 127 bytes, whatever the document holds.
  if (d.in_pos_offset && d.pos_text.size() < 64) d.pos_text.append(text.substr(0, 64));
  if (d.in_align && d.align_text.size() < 32) d.align_text.append(text.substr(0, 32));
}

// The first mc:Choice of an mc:AlternateContent is read; the other branches are skipped.
void DrawingWalk::on_alternate(std::string_view local, bool is_start) {
  // An empty branch has no end tag. Setting skip_depth for it would swallow the elements that
  // follow.
  if (!is_start) return;
  if (local == "AlternateContent") {
    // The entry is popped at the matching end tag in on_end; nested alternates thus choose their
    // branches independently.
    ac.emplace_back();
  } else if (local == "Choice" && (ac.empty() || !ac.back().taken)) {
    if (!ac.empty()) ac.back().taken = true;
  } else {
    // Later choices and fallbacks come here. The 1 stands for the branch element itself, which run
    // counts back to 0 at its end tag.
    skip_depth = 1;
  }
}

// Placement and geometry elements only change the drawing state; the others consume it. The result
// is false only when on_text_box finds no end to the content.
bool DrawingWalk::on_element(const xml::Event& e, bool is_start, bool is_empty) {
  const std::string_view n = e.name;
  if (on_placement(e, is_start) || on_shape_geometry(e, is_start)) return true;
  if (n == "a:blip") on_blip(e);
  else if (n == "c:chart") on_chart(e);
  else if (n == "w:txbxContent") {
    if (is_start) return on_text_box(e);
  } else if (is_vml_shape(n)) on_vml_shape(e, is_empty);
  else if (n == "v:imagedata") on_vml_image(e);
  return true;
}

// The anchor or inline element and its extent, position, wrapping and description.
bool DrawingWalk::on_placement(const xml::Event& e, bool is_start) {
  const std::string_view n = e.name;
  if (n == "wp:anchor") {
    // The reset has to come first, since it would wipe the four distances read below.
    d.reset(true);
    d.dist_t = attr_num(e, "distT").value_or(0) / kEmuPerPx;
    d.dist_b = attr_num(e, "distB").value_or(0) / kEmuPerPx;
    d.dist_l = attr_num(e, "distL").value_or(0) / kEmuPerPx;
    d.dist_r = attr_num(e, "distR").value_or(0) / kEmuPerPx;
  } else if (n == "wp:inline") {
    d.reset(false);
  } else if (n == "wp:extent") {
    auto cx = attr_num(e, "cx"), cy = attr_num(e, "cy");
    // Only a full positive pair counts; otherwise the size stays as it was, which is 0 after a
    // reset.
    if (cx && cy && *cx > 0 && *cy > 0) {
      d.ext_w = emu_px(*cx);
      d.ext_h = emu_px(*cy);
    }
    // The position comes before the extent: now the drawing can be placed.
    if (d.anchored && rd.ctx && rd.ctx->page) place_on_page(d, *rd.ctx->page, d.ext_w, d.ext_h);
  } else if (n == "wp:positionH" || n == "wp:positionV") {
    d.in_pos = n == "wp:positionH" ? 1 : 2;
    (d.in_pos == 1 ? d.h_page : d.v_page) = attr(e, "relativeFrom") == "page";
    (d.in_pos == 1 ? d.rel_h : d.rel_v) = attr(e, "relativeFrom").value_or(std::string());
  } else if (n == "wp:align") {
    if (is_start && d.in_pos != 0) {
      d.in_align = true;
      d.align_text.clear();
    }
  } else if (n == "wp:posOffset") {
    if (is_start && d.in_pos != 0) {
      d.in_pos_offset = true;
      d.pos_text.clear();
    }
  } else if (n == "wp:wrapSquare" || n == "wp:wrapTight" || n == "wp:wrapThrough") {
    d.wrap_around = true;
  } else if (n == "wp:wrapTopAndBottom") {
    d.wrap_top_bottom = true;
  } else if (n == "wp:docPr") {
    d.alt = alt_text(e);
  } else {
    return false;
  }
  return true;
}

// Groups, canvases and shapes: the transforms that place a text box inside a group.
bool DrawingWalk::on_shape_geometry(const xml::Event& e, bool is_start) {
  const std::string_view n = e.name;
  if (n == "wpg:wgp") {
    if (is_start) {
      ++d.group_depth;
      // Each group starts with an empty transform, so one without properties does not use the
      // numbers of a group before it.
      d.group = Transform{};
    }
  } else if (n == "wpg:grpSpPr") {
    if (is_start) d.in_grp_sppr = true;
  } else if (n == "wps:spPr") {
    if (is_start) {
      d.in_sppr = true;
      // Cleared for each shape, so that one without a size of its own does not take over the
      // previous shape's; text_box then keeps the drawing's size.
      d.sh_x = d.sh_y = d.sh_cx = d.sh_cy = 0;
    }
  } else if (n == "wps:wsp") {
    wsp_has_text = false;
  } else if (n == "wps:txbx") {
    wsp_has_text = true;
  } else if (n == "a:graphicData") {
    if (attr(e, "uri").value_or("").ends_with("/diagram")) left_out(limits::Omitted::Diagram);
  } else if (n == "a:off" || n == "a:ext" || n == "a:chOff" || n == "a:chExt") {
    const bool off = n == "a:off" || n == "a:chOff";
    auto a = attr_num(e, off ? "x" : "cx"), b = attr_num(e, off ? "y" : "cy");
    // Groups and shapes use the same element names, so the open properties element decides where
    // the numbers go. A group's own a:off is not stored: the anchor already gives its place on the
    // page.
    if (d.in_grp_sppr) {
      if (n == "a:ext") d.group.ext_cx = a.value_or(0), d.group.ext_cy = b.value_or(0);
      else if (n == "a:chOff") d.group.ch_x = a.value_or(0), d.group.ch_y = b.value_or(0);
      else if (n == "a:chExt") d.group.ch_cx = a.value_or(0), d.group.ch_cy = b.value_or(0);
    } else if (d.in_sppr) {
      if (n == "a:off") d.sh_x = a.value_or(0), d.sh_y = b.value_or(0);
      else if (n == "a:ext") d.sh_cx = a.value_or(0), d.sh_cy = b.value_or(0);
    }
  } else if (n == "wpc:wpc") {
    if (is_start) {
      ++d.group_depth;
      // A canvas has no separate child space, so it gets the identity: scale 1 and origin 0. The
      // child extents of 1 also make on_text_box pass the transform on, and a shape at 304800 EMU
      // lands 100 px into the canvas.
      d.group = Transform{1, 1, 0, 0, 1, 1};
      // Pushed at the start tag, so the frame stands in the block list before the text boxes
      // inside the canvas.
      rd.canvas_frame(region, base, e.span.end, d.anchored, d.x, d.y, d.ext_w, d.ext_h, d.h_page, d.v_page);
    }
  } else {
    return false;
  }
  return true;
}

void DrawingWalk::on_blip(const xml::Event& e) {
  // Headers and footers keep their inline pictures; only anchored ones are left out there.
  if (!rd.ctx || (rd.ctx->in_header_footer && d.anchored)) {
    left_out(limits::Omitted::HeaderFooterImage);
  } else {
    // An embedded picture is preferred to a linked one. Both ids go through the part's
    // relationships and the package, so a link whose target is not in the package counts as
    // missing.
    auto id = attr(e, "r:embed");
    if (!id) id = attr(e, "r:link");
    if (!id) left_out(limits::Omitted::MissingImage);
    if (auto bytes = id ? media(*id) : std::nullopt) {
      add_picture(*bytes, d.ext_w, d.ext_h);
    } else if (id) {
      left_out(limits::Omitted::MissingImage);
    }
  }
  d.ext_w = d.ext_h = 0;
}

// A chart with a known size leaves a mark in every case: its raster, or a placeholder when it
// cannot be drawn or stands in a header or footer. Without a size nothing is added.
void DrawingWalk::on_chart(const xml::Event& e) {
  if (d.ext_w > 0 && d.ext_h > 0) {
    std::optional<Render> chart;
    if (rd.ctx && !rd.ctx->in_header_footer) {
      if (auto id = attr(e, "r:id")) chart = render_docx_chart(*id, *rd.ctx, d.ext_w, d.ext_h);
    }
    if (chart) {
      add_image(Picture{chart->width, chart->height, std::move(chart->pixels)}, d.ext_w, d.ext_h);
    } else {
      add_image(placeholder_image(), d.ext_w, d.ext_h);
    }
  }
  d.ext_w = d.ext_h = 0;
}

// A text box's content, read by the reader as a story of its own where the page can show it.
bool DrawingWalk::on_text_box(const xml::Event& e) {
  // The walk's spans count from the region, while Reader::text_box searches the whole part, hence
  // the added base.
  const std::size_t content_start = base + e.span.end;
  // Done before any of the early returns below, so the walk continues after the content and does
  // not take drawings inside the box for its own.
  auto inner = r.read_to_end();
  if (!inner) return false;
  if (vml_depth > 0) {
    left_out(limits::Omitted::VmlTextBox);
    vml_shown = true;  // counted as a text box, not again as a drawing
    return true;
  }
  if (!rd.ctx || rd.ctx->in_header_footer) {
    left_out(limits::Omitted::HeaderFooterBox);
    return true;
  }
  if (!d.anchored) {
    left_out(limits::Omitted::InlineTextBox);
    return true;
  }
  // Boxes too small to hold text are left out, but a line is drawn however thin it is.
  if ((!(d.ext_w > 4) || !(d.ext_h > 4)) && preset_of(shape_before(rd.text, content_start)) != kShapeLine) {
    return true;
  }
  Anchor at{d.x, d.y, d.ext_w, d.ext_h, d.h_page, d.v_page};
  // The wrap codes are 1 for text around the box, 2 for text above and below it, 0 for none;
  // wrapping around wins if both were seen. The distances on the next line run top, right, bottom,
  // left.
  at.wrap = d.wrap_around ? 1 : d.wrap_top_bottom ? 2 : 0;
  at.dist = {d.dist_t, d.dist_r, d.dist_b, d.dist_l};
  // The group's numbers go along only when both child extents are positive, because text_box
  // divides by them. Their order is the index order used there: group extent, child origin, child
  // extent, shape offset, shape size.
  rd.text_box(region.substr(inner->begin, inner->size()), content_start, base + inner->end, at,
              d.group_depth > 0 && d.group.ch_cx > 0 && d.group.ch_cy > 0
                  ? std::optional<std::array<float, 10>>(std::array<float, 10>{
                        d.group.ext_cx, d.group.ext_cy, d.group.ch_x, d.group.ch_y, d.group.ch_cx, d.group.ch_cy,
                        d.sh_x, d.sh_y, d.sh_cx, d.sh_cy})
                  : std::nullopt);
  return true;
}

void DrawingWalk::on_vml_shape(const xml::Event& e, bool is_empty) {
  const std::string_view n = e.name;
  if (vml_depth++ == 0) vml_shown = false;
  if (n == "v:shape") {
    const std::string_view style = raw(e, "style").value_or("");
    auto sw = style_pt(style, "width"), sh = style_pt(style, "height");
    // Both sizes must be readable in points. A shape of 36pt by 18pt gives 150 × 75 px for the
    // picture inside it.
    if (sw && sh && *sw > 0 && *sh > 0) {
      d.vml_w = *sw * 300.0f / 72.0f;
      d.vml_h = *sh * 300.0f / 72.0f;
    }
    vml_shown |= rd.vml_shape(e, style);
  } else if (n == "v:line") {
    vml_shown |= rd.vml_line(e);
  }
  // An empty element brings no end event, so its depth is taken back here instead of in on_end.
  if (is_empty) vml_done();
}

// A VML picture: an inline picture of the shape's size (or its own), whatever the drawing state.
void DrawingWalk::on_vml_image(const xml::Event& e) {
  if (!rd.ctx) {
    left_out(limits::Omitted::HeaderFooterImage);
    vml_shown = true;
  } else {
    auto id = attr(e, "r:id");
    if (!id) id = attr(e, "r:embed");
    if (!id) id = attr(e, "o:relid");
    vml_shown = true;  // a picture, drawn or counted below
    if (!id) left_out(limits::Omitted::MissingImage);
    if (auto bytes = id ? media(*id) : std::nullopt) {
      // add_image copies the current drawing state into the picture. Swapping in a default state
      // for the call drops anchor, offsets and wrapping, which makes the picture inline; the
      // description is carried over, and the second swap restores the state.
      Drawing inline_state;
      std::swap(d, inline_state);
      d.alt = inline_state.alt;
      add_picture(*bytes, inline_state.vml_w, inline_state.vml_h);
      std::swap(d, inline_state);
    } else if (id) {
      left_out(limits::Omitted::MissingImage);
    }
  }
  d.vml_w = d.vml_h = 0;
}

void DrawingWalk::vml_done() {
  // Judged as the outermost shape closes, when everything nested in it has had the chance to set
  // vml_shown.
  if (vml_depth == 1 && !vml_shown) left_out(limits::Omitted::VmlShape);
  if (vml_depth > 0) --vml_depth;
}

// A picture shown w × h; without a size, at its decoded size (a reduced picture is never
// reduced without one, so its pixel size is the file's). One that does not decode shows as a
// placeholder where it has a size.
void DrawingWalk::add_picture(const std::vector<std::uint8_t>& bytes, float w, float h) {
  const bool sized = w > 0 && h > 0;
  if (auto pic = decode_for_display(bytes, w, h)) {
    // Without a given size the file's pixels count as 96 an inch: a picture 192 px wide is shown
    // 600 px wide at 300 px an inch.
    const float dw = sized ? w : float(pic->width) * 300.0f / 96.0f;
    const float dh = sized ? h : float(pic->height) * 300.0f / 96.0f;
    add_image(std::move(*pic), dw, dh);
  } else if (sized) {
    // An undecodable picture of unknown size adds nothing, as there is no space to hold for it.
    add_image(placeholder_image(), w, h);
  }
}

// A picture or chart raster with the drawing state.
void DrawingWalk::add_image(Picture pic, float disp_w, float disp_h) {
  ParaImg img;
  img.px_w = pic.width;
  img.px_h = pic.height;
  img.pixels = std::move(pic.rgba);
  img.alt_text = d.alt;
  img.anchor = text_pos;
  img.dist_top = d.dist_t;
  img.dist_bottom = d.dist_b;
  img.dist_left = d.dist_l;
  img.dist_right = d.dist_r;
  // An inline picture has no position and stands at its anchor in the text; the page flags below
  // say what an anchored one counts from.
  if (d.anchored) img.pos = std::pair<float, float>{d.x, d.y};
  img.w = disp_w;
  img.h = disp_h;
  img.wrap_top_bottom = d.wrap_top_bottom;
  img.wrap_around = d.wrap_around;
  img.x_page = d.h_page;
  img.y_page = d.v_page;
  rd.para.d.images.push_back(std::move(img));
}

// The bytes of the part that a relationship id points to. The context must be set, which on_blip
// and on_vml_image check first; an unknown id or missing relationships give nothing.
std::optional<std::vector<std::uint8_t>> DrawingWalk::media(std::optional<std::string_view> id) const {
  if (!id || !rd.ctx->rels) return std::nullopt;
  auto it = rd.ctx->rels->find(std::string(*id));
  if (it == rd.ctx->rels->end()) return std::nullopt;
  return zip_entry_bytes(rd.ctx->package, part_name(it->second));
}

}  // namespace

void Reader::read_drawing(const xml::Event& start) {
  const std::size_t base = start.span.begin;
  // Moves the outer reader past the whole drawing before the depth test, so a drawing nested too
  // deeply is stepped over as a unit and its contents are not read as part of the paragraph.
  if (!xml.read_to_end()) return;
  const std::string_view region = text.substr(base, xml.pos() - base);
  if (DRAWING_DEPTH >= kMaxDepth) return;
  ++DRAWING_DEPTH;
  // Lowers the depth on every way out of the function, an exception included.
  struct Leave {
    ~Leave() { --DRAWING_DEPTH; }
  } leave;

  // The length of the paragraph's text so far: finished runs plus the one still open. With runs
  // "ab" and "cde" and an open "f" a picture is anchored at 6.
  const std::uint64_t text_pos =
      std::accumulate(para.runs.begin(), para.runs.end(), std::uint64_t{0},
                      [](std::uint64_t s, const RawRun& r) { return s + r.text.size(); }) +
      (cur.open ? cur.run.text.size() : 0);
  DrawingWalk walk{*this, region, base, text_pos, part_reader(region)};
  walk.run();
}

// Draws a canvas's outline as a text box that holds one empty paragraph. Only an anchored canvas
// whose wpc:whole has a line with a readable RGB colour gets a frame.
void Reader::canvas_frame(std::string_view region, std::size_t base, std::size_t at, bool anchored, float x, float y,
                          float w, float h, bool h_page, bool v_page) {
  if (!ctx || !anchored) return;
  std::string_view whole = region.substr(at);
  const std::size_t ws = whole.find("<wpc:whole");
  if (ws == std::string_view::npos) return;
  whole = whole.substr(ws);
  // Cut at the end tag so that the searches below do not reach the lines and colours of shapes
  // after it.
  whole = whole.substr(0, whole.find("</wpc:whole>"));
  const std::size_t ln = whole.find("<a:ln");
  if (ln == std::string_view::npos) return;
  std::string_view line = whole.substr(ln);
  auto colour = hex_colour(after(line, "<a:srgbClr val=\""));
  if (!colour) return;
  const float width_emu = num(after(line, "w=\"")).value_or(9525.0f);
  Para p = build_para({}, styles, para_defaults(), DirectPara{});
  p.family = map_font_family("Carlito");
  p.mark_size = 16.0f;
  p.line_mult = 1.0f;
  p.default_tab = 225.0f;
  TextBox box;
  box.blocks.push_back(Block(std::move(p)));
  // Without a width the line is 9525 EMU, or 3.125 px; a thinner one is raised to at least 1 px.
  box.line = TextBox::Line{*colour, std::max(width_emu / 914400.0f * 300.0f, 1.0f)};
  box.x = x;
  box.y = y;
  box.w = w;
  box.h = h;
  box.id = docpr_id(back_window(text, base + at, 3000));
  box.x_abs = h_page;
  box.y_abs = v_page;
  // With a page known, a box that does not count from the page counts from its paragraph.
  box.y_para = !v_page && ctx->page;
  box.autofit = true;
  push(Block(std::move(box)), {});
}

// Builds one text box from three places: the content itself, the text after it for the body
// properties, and the text before it for the shape, anchor and link. The offsets are positions in
// the whole part.
void Reader::text_box(std::string_view content, std::size_t content_start, std::size_t content_end, Anchor at,
                      std::optional<std::array<float, 10>> group) {
  float x = at.x, y = at.y, w = at.w, h = at.h;
  // 1. Geometry.
  if (group) {
    const auto& g = *group;
    // The scale from child units to the group's size. With an extent of 3048000 over 1524000 it is
    // 2: a shape at 304800 with child origin 0 moves x by 2 * 304800 / 3048 = 200 px, and a width
    // of 609600 becomes 400 px.
    const float sx = g[0] / g[4], sy = g[1] / g[5];
    x = sx * (g[6] - g[2]) / kEmuPerPx + x;
    y = sy * (g[7] - g[3]) / kEmuPerPx + y;
    if (g[8] > 0) w = sx * g[8] / kEmuPerPx;
    if (g[9] > 0) h = sy * g[9] / kEmuPerPx;
  }
  // 2. Content.
  TextBox box;
  box.blocks = parse_blocks_mode(content, defaults, styles, theme, 0, ctx);
  // A box without content is dropped here, its fill and outline included.
  if (box.blocks.empty()) return;

  // 3. Body properties after the content.
  std::string_view rest = text.substr(content_end);
  const std::size_t next = rest.find("<w:txbxContent");
  // The window stops where the next text box's content begins, which keeps properties beyond that
  // point out; with no further box, 4000 bytes are searched.
  std::string_view window = next != std::string_view::npos ? rest.substr(0, next) : rest.substr(0, 4000);
  float rotation = 0;
  if (const std::size_t bp = window.find("bodyPr"); bp != std::string_view::npos) {
    const std::string_view tag = util::element_at(window, bp);
    if (auto vert = after(tag, " vert=\"")) {
      // Only these three directions turn the box, clockwise values as +90 and vert270 as -90;
      // others leave it upright.
      rotation = *vert == "wordArtVert" || *vert == "vert" ? 90.0f : *vert == "vert270" ? -90.0f : 0.0f;
    }
    if (auto anchor = after(window.substr(bp), "anchor=\""); anchor && !anchor->empty()) {
      // The first letter is enough: 'b' is bottom (2), 'c' centre (1), anything else top (0).
      box.anchor = (*anchor)[0] == 'b' ? 2 : (*anchor)[0] == 'c' ? 1 : 0;
    }
  }

  // 4. Drawing id, stacking order and behind-text flag.
  const std::string_view back3 = back_window(text, content_start, 3000);
  box.id = docpr_id(back3);
  const std::string_view back4 = back_window(text, content_start, 4000);
  // The last anchor before the content is the one around it. With none in the window, box.z stays
  // unset.
  if (const std::size_t at = back4.rfind("<wp:anchor "); at != std::string_view::npos) {
    const std::string_view anchor = back4.substr(at);
    TextBox::Z z;
    z.order = util::num_u32(attr_after(anchor, "<wp:anchor ", "relativeHeight=\"")).value_or(0);
    auto behind = attr_after(anchor, "<wp:anchor ", "behindDoc=\"");
    z.behind = behind == "1" || behind == "true";
    box.z = z;
  }

  // 5. Hyperlink.
  if (const std::size_t at = back3.rfind("<wp:docPr "); at != std::string_view::npos && ctx && ctx->rels) {
    std::string_view docpr = back3.substr(at);
    // Ends at the graphic, so a link that belongs to something inside the drawing is not taken for
    // the link of the box.
    docpr = docpr.substr(0, docpr.find("<a:graphic"));
    if (const std::size_t link = docpr.find("<a:hlinkClick"); link != std::string_view::npos) {
      if (auto id = after(util::element_at(docpr, link), "r:id=\"")) {
        if (auto it = ctx->rels->find(std::string(*id)); it != ctx->rels->end()) box.link = it->second;
      }
    }
  }

  // 6. Shape, shadow, fill and line.
  const std::string_view shape = shape_before(text, content_start);
  box.shape = preset_of(shape);
  if (const std::size_t sh = shape.find("<a:outerShdw"); sh != std::string_view::npos) {
    std::string_view s = shape.substr(sh);
    s = s.substr(0, s.find("</a:outerShdw>"));
    const auto dist_emu = num(after(s, "dist=\""));
    const auto dir_60k = num(after(s, "dir=\""));
    // Missing values fall back to 12.5 px (38100 EMU), 45 degrees, black and an alpha of 102.
    // Directions are in 60000ths of a degree, so 2700000 is 45; alpha is in 100000ths, so 40000
    // gives 102 of 255.
    const float dist = dist_emu ? *dist_emu / kEmuPerPx : 12.5f;
    const float dir = dir_60k ? *dir_60k / 60000.0f : 45.0f;
    const Rgb c = hex_colour(after(s, "srgbClr val=\"")).value_or(Rgb{0, 0, 0});
    std::uint8_t alpha = 102;
    if (auto a = num(after(s, "<a:alpha val=\""))) {
      alpha = static_cast<std::uint8_t>(zaza::base::clamp_lo_hi(std::round(*a / 100000.0f * 255.0f), 0.0f, 255.0f));
    }
    const float rad = dir * 3.14159265f / 180.0f;
    // The distance is split into x and y offsets: 12.5 px at 45 degrees is about 8.84 px along
    // each axis.
    box.shadow = TextBox::Shadow{Rgba{c[0], c[1], c[2], alpha}, dist * std::cos(rad), dist * std::sin(rad)};
  }
  const std::size_t first_ln = shape.find("<a:ln");
  // Looks only before the first line element, because a solid fill inside a:ln is the line's
  // colour and not the shape's.
  if (const std::size_t f = shape.substr(0, first_ln).rfind("<a:solidFill>"); f != std::string_view::npos) {
    box.fill = hex_colour(after(shape.substr(f), "val=\""));
  }
  if (const std::size_t l = shape.rfind("<a:ln"); l != std::string_view::npos) {
    std::string_view line = shape.substr(l);
    line = line.substr(0, line.find("</a:ln>"));
    // A line without a width is 12700 EMU, or 1 pt. It becomes an outline only when its solid fill
    // has a readable RGB colour.
    const float width = num(after(util::element_at(line, 0), "w=\"")).value_or(12700.0f) / kEmuPerPx;
    if (const std::size_t f = line.find("<a:solidFill>"); f != std::string_view::npos) {
      if (auto c = hex_colour(after(line.substr(f), "val=\""))) box.line = TextBox::Line{*c, width};
    }
  }

  // 7. A rotated box is stored as the box before rotation about its centre.
  if (rotation != 0) {
    const float ow = w, oh = h;
    x += ow / 2 - oh / 2;
    y += oh / 2 - ow / 2;
    w = oh;
    h = ow;
  }
  box.x = x;
  box.y = y;
  box.w = w;
  box.h = h;
  box.rotation = rotation;
  box.x_abs = at.h_page;
  box.y_abs = at.v_page;
  box.y_para = !at.v_page && ctx && ctx->page;
  box.wrap = at.wrap;
  box.wrap_dist = at.dist;
  box.autofit = true;
  push(Block(std::move(box)), {});
}

// Turns a filled shape with its own path into a filled Path block on the page. True means a block
// was added; on false the caller can still count the shape as left out.
bool Reader::vml_shape(const xml::Event& e, std::string_view style) {
  if (!positioned_on_page(style)) return false;
  if (auto filled = attr(e, "filled"); filled && (*filled == "f" || *filled == "false")) return false;
  auto ml = style_pt(style, "margin-left"), mt = style_pt(style, "margin-top");
  auto sw = style_pt(style, "width"), sh = style_pt(style, "height");
  auto origin = pair_of(util::attr(e, "coordorigin"), false);
  auto size = pair_of(util::attr(e, "coordsize"), false);
  auto path = util::attr(e, "path");
  // The coordinate sizes are divisors below, so they must be positive; everything needed to place
  // the path must be there too.
  if (!ml || !mt || !sw || !sh || !origin || !size || !path || !(size->first > 0) || !(size->second > 0)) return false;
  const Rgb c = hex_colour(util::attr(e, "fillcolor")).value_or(Rgb{0, 0, 0});
  // Pixels per path unit. A shape 72pt wide with a coordsize of 21600 has fx = 300 / 21600, so a
  // point 10800 units from the origin lies 150 px right of the shape's left edge.
  const float fx = kPtPx * *sw / size->first, fy = kPtPx * *sh / size->second;
  const float ox = *ml * kPtPx, oy = *mt * kPtPx;
  auto segs = parse_vml_path(
      *path, [&](float px) { return ox + (px - origin->first) * fx; },
      [&](float py) { return oy + (py - origin->second) * fy; });
  if (!segs) return false;
  out.push_back(Block(Path{std::move(*segs), Rgba{c[0], c[1], c[2], 255}}));
  return true;
}

// Draws a line as a filled four-sided path, giving it its thickness by moving the two end points
// apart.
bool Reader::vml_line(const xml::Event& e) {
  const std::string_view style = raw(e, "style").value_or("");
  if (!positioned_on_page(style)) return false;
  // Half the thickness in pixels; this default is a line of 0.75 pt, 3.125 px. A given weight of
  // 3pt makes 12.5 / 2 = 6.25, and the full thickness is kept at 1 px or more.
  float d = 1.5625f;
  if (auto sw = raw(e, "strokeweight"); sw && sw->ends_with("pt")) {
    if (auto v = num(sw->substr(0, sw->size() - 2))) d = std::max(*v * kPtPx, 1.0f) / 2;
  }
  const Rgb c = hex_colour(raw(e, "strokecolor")).value_or(Rgb{0, 0, 0});
  auto from = pair_of(raw(e, "from"), true), to = pair_of(raw(e, "to"), true);
  if (!from || !to) return false;
  const float x1 = from->first * kPtPx, y1 = from->second * kPtPx, x2 = to->first * kPtPx, y2 = to->second * kPtPx;
  // Segment kinds as in parse_vml_path: 0 moves, 1 draws a line, 3 closes the path.
  const auto pt = [](std::uint32_t k, float x, float y) { return PathSeg{k, {x, y, 0, 0, 0, 0}}; };
  std::vector<PathSeg> segs;
  // The thickness is laid across the shorter direction, up and down for flat lines and sideways
  // for steep ones, so the four corners do not collapse onto the line itself.
  if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
    segs = {pt(0, x1, y1 - d), pt(1, x2, y2 - d), pt(1, x2, y2 + d), pt(1, x1, y1 + d), PathSeg{3, {}}};
  } else {
    segs = {pt(0, x1 - d, y1), pt(1, x2 - d, y2), pt(1, x2 + d, y2), pt(1, x1 + d, y1), PathSeg{3, {}}};
  }
  out.push_back(Block(Path{std::move(segs), Rgba{c[0], c[1], c[2], 255}}));
  return true;
}

}  // namespace body

// Reads numbers separated by spaces or commas and leaves i at the first character that is neither:
// from "10,20 30,40x" it takes four and stops at the x. No number gives an empty list; a token
// that does not parse gives nothing.
std::optional<std::vector<float>> read_nums(std::string_view s, std::size_t& i) {
  std::vector<float> out;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == ',')) ++i;
    std::size_t j = i;
    while (j < s.size() && ((s[j] >= '0' && s[j] <= '9') || s[j] == '-' || s[j] == '.')) ++j;
    if (j == i) return out;
    auto v = zaza::base::parse_f32(s.substr(i, j - i));
    if (!v) return std::nullopt;
    out.push_back(*v);
    i = j;
  }
}

// Converts the move, line and close commands of a VML path, passing each coordinate through the
// caller's mapping. The path is taken whole or not at all.
std::optional<std::vector<PathSeg>> parse_vml_path(std::string_view path, const std::function<float(float)>& map_x,
                                                   const std::function<float(float)>& map_y) {
  std::vector<PathSeg> segs;
  for (std::size_t i = 0; i < path.size();) {
    const char c = path[i];
    if (c == 'm' || c == 'l') {
      ++i;
      auto nums = read_nums(path, i);
      // Coordinates come in pairs, so an odd count rejects the path.
      if (!nums || nums->size() % 2 != 0) return std::nullopt;
      for (std::size_t k = 0; k + 1 < nums->size(); k += 2) {
        segs.push_back(PathSeg{c == 'm' ? 0u : 1u, {map_x((*nums)[k]), map_y((*nums)[k + 1]), 0, 0, 0, 0}});
        // Only the first pair after a move is used, while a line command adds a segment for every
        // pair.
        if (c == 'm') break;
      }
    } else if (c == 'x') {
      segs.push_back(PathSeg{3, {}});
      ++i;
    } else if (c == ' ' || c == ',' || c == 'e') {
      ++i;
    } else {
      // Any other command, such as a curve, rejects the path, so that a shape is not drawn with
      // parts missing.
      return std::nullopt;
    }
  }
  // A move and a single line enclose no area to fill, so at least three segments are required.
  if (segs.size() <= 2) return std::nullopt;
  return segs;
}

}  // namespace dadedi_zod::docx
