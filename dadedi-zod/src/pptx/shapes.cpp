// Shape trees to blocks; see shapes.hpp.
#include "pptx/shapes.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "layout/fonts.hpp"
#include "layout/limits.hpp"
#include "pptx/frames.hpp"
#include "pptx/geom_glue.hpp"
#include "pptx/picture.hpp"
#include "pptx/scan.hpp"
#include "pptx/text_body.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {
namespace {

constexpr double kPi = 3.14159265358979323846;

// None when the attribute is missing, is no number or does not fit in 32 bits; a larger value is
// not cut down.
std::optional<std::uint32_t> u32_attr(std::string_view head, std::string_view name) {
  auto v = attr(head, name);
  if (!v) return std::nullopt;
  auto n = zaza::base::parse_u64(*v, true);
  if (!n || *n > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

bool on(std::optional<std::string_view> v) { return v && (*v == "1" || *v == "true"); }

void rotate_point(float& x, float& y, float cx, float cy, double c, double s) {
  // Both offsets are taken before x is overwritten, since the new y needs the old x. With y
  // growing downwards a quarter turn (c = 0, s = 1) takes (10, 0) about the origin to (0, 10),
  // clockwise on the screen.
  const double dx = x - cx, dy = y - cy;
  x = static_cast<float>(cx + c * dx - s * dy);
  y = static_cast<float>(cy + s * dx + c * dy);
}

// Every block appended since `first` turned by `deg` about (cx, cy).
void rotate_blocks(std::vector<Block>& out, std::size_t first, float cx, float cy, float deg) {
  const double a = deg * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  for (std::size_t i = first; i < out.size(); ++i) {
    if (Path* p = out[i].get<Path>()) {
      for (PathSeg& seg : p->segs) {
        // Kind 2 carries three points, kind 3 none and the other kinds one; the rest of pts is not
        // part of the segment and is left alone.
        const int n = seg.kind == 2 ? 3 : seg.kind == 3 ? 0 : 1;
        for (int k = 0; k < n; ++k) rotate_point(seg.pts[2 * k], seg.pts[2 * k + 1], cx, cy, c, s);
      }
    } else if (TextBox* t = out[i].get<TextBox>()) {
      // A text box keeps its width and height: only its centre moves round, and the turn is added
      // to the box's own rotation.
      float mx = t->x + t->w / 2, my = t->y + t->h / 2;
      rotate_point(mx, my, cx, cy, c, s);
      t->x = mx - t->w / 2;
      t->y = my - t->h / 2;
      t->rotation += deg;
    }
  }
}

// Maps the group's child coordinates onto the box the group takes in its parent, walks the
// children with that mapping, then turns what they appended. Groups within groups turn first, as
// their walk returns first. Without an a:xfrm the children keep the parent's placement.
void group_blocks(std::string_view content, const DeckCtx& ctx, const MediaMap& media, std::vector<Block>& out,
                  Placement at) {
  auto gpr = el(content, "p:grpSpPr");
  std::optional<ElSpan> xf = gpr ? el_span(*gpr, "a:xfrm", 0) : std::nullopt;
  if (!xf) {
    walk_tree(content, ctx, media, out, at);
    return;
  }
  const std::string_view xfrm_whole = xf->whole(*gpr);
  const std::string_view xfrm_head = xfrm_whole.substr(0, xfrm_whole.find('>'));
  const std::string_view x = xf->content(*gpr);
  auto px = [&](std::string_view el_name, std::string_view a, double def) -> double {
    auto h = el_head(x, el_name);
    if (!h) return def;
    auto d = num_attr(*h, a);
    return d ? emu_px(*d) : def;
  };
  const double off_x = px("a:off", "x", 0), off_y = px("a:off", "y", 0);
  const double ext_x = px("a:ext", "cx", 1), ext_y = px("a:ext", "cy", 1);
  const double ch_x = px("a:chOff", "x", 0), ch_y = px("a:chOff", "y", 0);
  // Without a child extent the group's own extent is used, so the scale towards the parent stays
  // 1.
  const double che_x = px("a:chExt", "cx", ext_x), che_y = px("a:chExt", "cy", ext_y);
  const auto rot_raw = attr(xfrm_head, "rot");
  auto rotf = rot_raw ? zaza::base::parse_f32(*rot_raw) : std::nullopt;
  const float rot = rotf ? *rotf / 60000.0f : 0.0f;
  const float atx = static_cast<float>(at.ox + at.sx * off_x), aty = static_cast<float>(at.oy + at.sy * off_y);
  Placement child;
  // Under an identity parent, offset 100, extent 200, child offset 50 and child extent 400 give
  // scale 0.5 and origin 100 - 0.5 * 50 = 75. A child at 50 lands on 100, and one at 450 on 300,
  // the group's right edge. A child extent near zero keeps the parent's scale instead of dividing
  // by it.
  child.sx = std::fabs(che_x) > 0.01 ? static_cast<float>(at.sx * (ext_x / che_x)) : at.sx;
  child.sy = std::fabs(che_y) > 0.01 ? static_cast<float>(at.sy * (ext_y / che_y)) : at.sy;
  child.ox = static_cast<float>(atx - child.sx * ch_x);
  child.oy = static_cast<float>(aty - child.sy * ch_y);
  // `out` already holds blocks drawn before this group; the turn must begin after them.
  const std::size_t first = out.size();
  walk_tree(content, ctx, media, out, child);
  // The file gives the angle in 1/60000 degree, so "5400000" is 90. A turn of a quarter degree or
  // less is ignored.
  if (std::fabs(rot) > 0.25f) {
    rotate_blocks(out, first, static_cast<float>(atx + at.sx * ext_x / 2), static_cast<float>(aty + at.sy * ext_y / 2),
                  rot);
  }
}

// The branch of an mc:AlternateContent that is drawn: the first Choice whose requirements this
// reader understands, else the Fallback; never both.
std::optional<std::string_view> alternate_branch(std::string_view content) {
  std::size_t from = 0;
  while (auto ch = el_span(content, "mc:Choice", from)) {
    from = ch->end;
    const std::string_view whole = ch->whole(content);
    const std::string_view head = whole.substr(0, whole.find('>'));
    const std::string_view req = attr(head, "Requires").value_or("");
    // A Choice that states no requirements is passed over. "p a" is accepted, while one other
    // prefix in the list rules the Choice out; doubled blanks give empty pieces, which do not
    // count.
    bool ok = !req.empty();
    for (std::size_t b = 0; b < req.size();) {
      std::size_t e = req.find(' ', b);
      if (e == std::string_view::npos) e = req.size();
      const std::string_view p = req.substr(b, e - b);
      if (!p.empty() && p != "p" && p != "a" && p != "r") ok = false;
      b = e + 1;
    }
    if (ok) return ch->content(content);
  }
  if (auto fb = el(content, "mc:Fallback")) return fb;
  return std::nullopt;
}

// The colours a shape's p:style offers. They are kept apart from the shape's own because
// read_fill_and_line applies them only in some cases.
struct Style {
  std::optional<Rgba> fill, line;
  bool fill_idx_positive = false;
};

Style style_of(std::string_view xml, const ColorCtx& color) {
  Style s;
  auto st = el(xml, "p:style");
  if (!st) return s;
  if (auto fr = el_span(*st, "a:fillRef", 0)) {
    // The colour is kept even for index 0; the flag below tells the caller whether the reference
    // was a positive one.
    s.fill = color.resolve(fr->content(*st), std::nullopt);
    const std::string_view whole = fr->whole(*st);
    if (auto idx = u32_attr(whole.substr(0, whole.find('>')), "idx")) s.fill_idx_positive = *idx != 0;
  }
  if (auto lr = el(*st, "a:lnRef")) s.line = color.resolve(*lr, std::nullopt);
  return s;
}

// Drops the alpha, as the resolvers take the style's colour as plain RGB.
std::optional<Rgb> rgb_of(const std::optional<Rgba>& c) {
  if (!c) return std::nullopt;
  return Rgb{(*c)[0], (*c)[1], (*c)[2]};
}

// The presets that are lines and have no area. The list decides whether the style's outline
// applies without an a:ln and whether arrowheads are drawn.
bool is_line_preset(std::string_view p) {
  return p == "line" || p == "straightConnector1" || p == "bentConnector2" || p == "bentConnector3";
}

// Drawn and blank lengths in multiples of the line width. A name not listed here, "dash" included,
// gets four on and three off.
std::vector<std::pair<float, float>> dash_pairs(std::string_view v) {
  if (v == "dot" || v == "sysDot") return {{1, 2}};
  if (v == "lgDash") return {{8, 3}};
  if (v == "dashDot" || v == "sysDashDot") return {{4, 3}, {1, 3}};
  if (v == "lgDashDot") return {{8, 3}, {1, 3}};
  if (v == "lgDashDotDot" || v == "sysDashDotDot") return {{8, 3}, {1, 3}, {1, 3}};
  return {{4, 3}};
}

// (nx, ny) points across the line and is half its width long. The corners run along one side and
// back along the other, so the band does not cross itself.
void quad(std::vector<PathSeg>& segs, float ax, float ay, float bx, float by, float nx, float ny) {
  segs.push_back({0, {ax + nx, ay + ny}});
  segs.push_back({1, {bx + nx, by + ny}});
  segs.push_back({1, {bx - nx, by - ny}});
  segs.push_back({1, {ax - nx, ay - ny}});
  segs.push_back({3, {}});
}

// Quads of a dash pattern along the diagonal (x0, y0) → (x1, y1); at most this many dashes.
constexpr std::uint32_t kMaxDashes = 100000;
std::vector<PathSeg> dash_quads(float x0, float y0, float x1, float y1, float t,
                                const std::vector<std::pair<float, float>>& pattern) {
  std::vector<PathSeg> segs;
  const float dx = x1 - x0, dy = y1 - y0;
  // The lower limit keeps the division below defined when both ends fall together.
  const float len = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
  const float ux = dx / len, uy = dy / len;
  const float nx = -uy * t / 2, ny = ux * t / 2;
  float pos = 0;
  // The pattern must not be empty, because k is taken modulo its size. With length 20, width 2 and
  // {4, 3}, the first dash covers 0 to 8, the gap runs to 14, and the second dash is cut from 8 to
  // 6 at the line's end.
  for (std::uint32_t k = 0; pos < len && k < kMaxDashes; ++k) {
    const auto [on_len, off_len] = pattern[k % pattern.size()];
    const float l = std::min(on_len * t, len - pos);
    if (l > 0) quad(segs, x0 + ux * pos, y0 + uy * pos, x0 + ux * (pos + l), y0 + uy * (pos + l), nx, ny);
    pos += (on_len + off_len) * t;
  }
  return segs;
}

void push_path(std::vector<Block>& out, std::vector<PathSeg> segs, Rgba color) {
  if (segs.empty()) return;
  Path p;
  p.segs = std::move(segs);
  p.color = color;
  out.push_back(std::move(p));
}

// A missing reference, an id without media and a picture that cannot be used all give none, so
// nothing is drawn for it. Each use of a picture is decoded and charged to the deck's budget anew.
std::optional<glue::Picture> decode_blip(std::string_view xml, const MediaMap& media) {
  auto blip = el_head(xml, "a:blip");
  if (!blip) return std::nullopt;
  auto embed = attr(*blip, "r:embed");
  if (!embed) return std::nullopt;
  auto it = media.find(std::string(*embed));
  if (it == media.end()) return std::nullopt;
  auto img = decode_picture(it->second);
  if (!img) return std::nullopt;
  return glue::Picture{std::move(img->pixels), img->width, img->height};
}

void draw_picture(std::string_view blip_scope, std::string_view blip_fill, const DeckCtx& ctx, const MediaMap& media,
                  std::vector<Block>& out, const Xfrm& box) {
  auto pic = decode_blip(blip_scope, media);
  if (!pic) return;
  // Adjusted before the tiling test, so tiled and stretched pictures start from the same pixels.
  // Only a picture that was not tiled is moved into the stretched box.
  glue::adjust_picture(*pic, blip_fill, ctx.color);
  if (glue::tiles(*pic, blip_fill, out, box.x, box.y, box.w, box.h)) return;
  out.push_back(picture_block(std::move(pic->rgba), pic->w, pic->h, box.x, box.y, box.w, box.h));
}

std::optional<float> inset(const std::vector<std::string_view>& chain, std::string_view name) {
  for (std::string_view head : chain) {
    if (auto v = attr(head, name)) {
      auto d = zaza::base::parse_f64(*v);
      // The first entry that names the inset decides: an unusable value ends the search instead of
      // passing it to the next entry.
      if (!d || !std::isfinite(*d)) return std::nullopt;
      return emu_px(*d);
    }
  }
  return std::nullopt;
}

// The chain runs from the shape to its layout's and master's placeholder, so the nearest one that
// states the attribute wins.
std::optional<std::string_view> chain_value(const std::vector<std::string_view>& chain, std::string_view name) {
  for (std::string_view head : chain) {
    if (auto v = attr(head, name)) return v;
  }
  return std::nullopt;
}

// The position of the shape whose content is `xml` among the slide part's text shapes; none for
// shapes of other parts (master, layout, diagram drawings) and for shapes no edit counts.
std::optional<std::uint32_t> text_shape_index(const DeckCtx& ctx, std::string_view xml) {
  // std::less orders pointers into different buffers, for which the built-in < gives no specified
  // result; `xml` may well come from another part.
  const std::less<const char*> before;
  const char* base = ctx.slide_xml.data();
  if (ctx.slide_xml.empty() || before(xml.data(), base) || !before(xml.data(), base + ctx.slide_xml.size())) {
    return std::nullopt;
  }
  const std::size_t at = static_cast<std::size_t>(xml.data() - base);
  // upper_bound finds the first shape that starts after `at`, so the one before it is the only one
  // that can hold `at`. This needs the list ordered and free of overlap, as text_shape_spans
  // builds it.
  auto it = std::upper_bound(ctx.text_shapes.begin(), ctx.text_shapes.end(), at,
                             [](std::size_t v, const ByteRange& r) { return v < r.start; });
  if (it == ctx.text_shapes.begin()) return std::nullopt;
  --it;
  // The position lies between two listed shapes, so it belongs to one that the list leaves out.
  if (at >= it->end) return std::nullopt;
  return static_cast<std::uint32_t>(it - ctx.text_shapes.begin());
}

}  // namespace

// All four of x, y, cx and cy are needed. A partial a:xfrm gives none, which makes placed_box turn
// to the placeholder instead of mixing two sources.
std::optional<Xfrm> parse_xfrm(std::string_view sp_pr) {
  auto xs = el_span(sp_pr, "a:xfrm", 0);
  if (!xs) return std::nullopt;
  const std::string_view content = xs->content(sp_pr);
  const std::string_view whole = xs->whole(sp_pr);
  const std::string_view head = whole.substr(0, whole.find('>'));
  auto off = el_head(content, "a:off");
  auto ext = el_head(content, "a:ext");
  if (!off || !ext) return std::nullopt;
  auto x = num_attr(*off, "x"), y = num_attr(*off, "y"), cx = num_attr(*ext, "cx"), cy = num_attr(*ext, "cy");
  if (!x || !y || !cx || !cy) return std::nullopt;
  Xfrm f;
  f.x = emu_px(*x);
  f.y = emu_px(*y);
  f.w = emu_px(*cx);
  f.h = emu_px(*cy);
  if (auto r = attr(head, "rot")) {
    if (auto v = zaza::base::parse_f32(*r)) f.rot = *v / 60000.0f;
  }
  f.flip_h = on(attr(head, "flipH"));
  f.flip_v = on(attr(head, "flipV"));
  return f;
}

// Mirrors and turns the segments in place about the centre of the box. The points must already be
// in layout px, as the presets and custom paths are built for the box before they come here.
void xform_segs(std::span<PathSeg> segs, const Xfrm& box) {
  const bool turn = !(std::fabs(box.rot) <= 0.25f);
  if (!turn && !box.flip_h && !box.flip_v) return;
  const float cx = box.x + box.w / 2, cy = box.y + box.h / 2;
  const double a = (turn ? box.rot : 0.0f) * kPi / 180.0, c = std::cos(a), s = std::sin(a);
  for (PathSeg& seg : segs) {
    const int n = seg.kind == 2 ? 3 : seg.kind == 3 ? 0 : 1;
    for (int k = 0; k < n; ++k) {
      float dx = seg.pts[2 * k] - cx, dy = seg.pts[2 * k + 1] - cy;
      // The flips come before the turn, since the order changes the result. In a box from 0 to
      // 100, flip_h takes x = 10 to an offset of -40, then 40, hence 90.
      if (box.flip_h) dx = -dx;
      if (box.flip_v) dy = -dy;
      seg.pts[2 * k] = static_cast<float>(cx + c * dx - s * dy);
      seg.pts[2 * k + 1] = static_cast<float>(cy + s * dx + c * dy);
    }
  }
}

// Charges one drawing element to the deck and to the slide. A refused element raises neither count
// but records the cut; without a budget there is no limit.
bool take_shape() {
  limits::ReadBudget* budget = limits::current_budget();
  if (!budget) return true;
  if (budget->shapes >= limits::kMaxShapes || budget->slide_shapes >= limits::kMaxSlideShapes) {
    budget->cuts |= limits::kCutShapes;
    return false;
  }
  ++budget->shapes;
  ++budget->slide_shapes;
  return true;
}

void walk_tree(std::string_view xml, const DeckCtx& ctx, const MediaMap& media, std::vector<Block>& out,
               Placement at) {
  // ctx.depth is shared by the whole recursion, so groups and the branches of alternate content
  // count towards the same limit.
  if (ctx.depth >= kMaxGroupDepth) {
    limits::note_cut(limits::kCutNesting);
    return;
  }
  ++ctx.depth;
  NextOf next(xml, {"p:sp", "p:pic", "p:cxnSp", "p:grpSp", "p:graphicFrame", "mc:AlternateContent"});
  std::size_t from = 0;
  while (auto hit = next.next(from)) {
    // Skips the whole element with its children: the shapes of a group are drawn by that group's
    // own walk and must not be found here a second time.
    from = hit->second.end;
    // Leaves by break and not by return, so that the depth is lowered again below.
    if (!take_shape()) break;
    const std::string_view content = hit->second.content(xml);
    // The case numbers are positions in the list of names given to NextOf above; the two must be
    // changed together.
    switch (hit->first) {
      case 0:
      case 2: shape_blocks(content, false, ctx, media, out, at); break;
      case 1: shape_blocks(content, true, ctx, media, out, at); break;
      case 3: group_blocks(content, ctx, media, out, at); break;
      case 4: graphic_frame_blocks(content, ctx, media, out, at); break;
      default:
        if (auto branch = alternate_branch(content)) walk_tree(*branch, ctx, media, out, at);
        break;
    }
  }
  --ctx.depth;
}

namespace {

// A shape's placeholder: its type ("body" when not given) and the layout's and master's
// placeholders it inherits from.
struct PhLink {
  // Kept apart from the two pointers, which can both be null for a real placeholder that has no
  // counterpart.
  bool is_ph = false;
  std::string type;
  // These point into the placeholder lists of the DeckCtx, so a link is valid only while those
  // lists stay unchanged.
  const PhShape* layout = nullptr;
  const PhShape* master = nullptr;
};

// The layout placeholder of the same idx, else of the same type; the master's of the same type
// (a centred title takes the master's title).
PhLink placeholder_of(std::string_view xml, const DeckCtx& ctx) {
  PhLink out;
  const auto ph = el_head(xml, "p:ph");
  if (!ph) return out;
  out.is_ph = true;
  auto t = attr(*ph, "type");
  out.type = t ? std::string(*t) : "body";
  if (auto idx = attr(*ph, "idx")) {
    for (const PhShape& p : ctx.layout_ph) {
      // The idx is compared as text, exactly as written. The first match wins, and the type is
      // looked at only when no idx matches.
      if (p.idx && *p.idx == *idx) {
        out.layout = &p;
        break;
      }
    }
  }
  if (!out.layout) {
    for (const PhShape& p : ctx.layout_ph) {
      if (p.ph_type == out.type) {
        out.layout = &p;
        break;
      }
    }
  }
  for (const PhShape& p : ctx.master_ph) {
    if (p.ph_type == out.type || (out.type == "ctrTitle" && p.ph_type == "title")) {
      out.master = &p;
      break;
    }
  }
  return out;
}

// The shape's box: its own a:xfrm, else its placeholder's, placed by `at` and at least half a
// pixel each way; nothing when none is given.
std::optional<Xfrm> placed_box(std::string_view sp_pr, const PhLink& ph, Placement at) {
  // The box comes whole from one source, so an inherited one brings its rotation and flips along.
  // The turn of a group is not applied here; rotate_blocks adds it after the children are drawn.
  std::optional<Xfrm> xf = parse_xfrm(sp_pr);
  if (!xf && ph.layout) xf = ph.layout->xfrm;
  if (!xf && ph.master) xf = ph.master->xfrm;
  if (!xf) return std::nullopt;
  Xfrm box = *xf;
  box.x = at.ox + at.sx * xf->x;
  box.y = at.oy + at.sy * xf->y;
  box.w = at.sx * xf->w;
  box.h = at.sy * xf->h;
  if (std::min(box.w, box.h) < 0.5f) {
    box.w = std::max(box.w, 0.5f);
    box.h = std::max(box.h, 0.5f);
  }
  return box;
}

// What a shape's geometry is drawn with: its box, preset and first adjust value, custom path,
// fill and outline.
struct ShapeLook {
  // A view into the part's text. The spans kept for the shape, such as `ln`, are offsets into this
  // view and not into the part.
  std::string_view sp_pr;
  Xfrm box;
  std::string prst = "rect";
  std::optional<float> adjust;
  bool has_cust = false;
  glue::CustomPath cust;
  std::optional<Rgba> fill;
  std::optional<Rgba> line;
  // 9525 EMU, since 9525 / 914400 * 300 = 3.125. It stays in force when the outline states no
  // width.
  float line_w = 3.125f;
  std::optional<ElSpan> ln;  // the a:ln of the shape's properties
};

void read_preset(ShapeLook& s) {
  auto pg = el_span(s.sp_pr, "a:prstGeom", 0);
  if (!pg) return;
  const std::string_view whole = pg->whole(s.sp_pr);
  if (auto p = attr(whole.substr(0, whole.find('>')), "prst")) s.prst = std::string(*p);
  if (auto av = el(pg->content(s.sp_pr), "a:avLst")) {
    if (auto gd = el_head(*av, "a:gd")) {
      // Only a literal "val n" formula is read: "val 16667" gives 0.16667. Other formulas leave
      // the adjust value unset.
      if (auto f = attr(*gd, "fmla"); f && f->substr(0, 4) == "val ") {
        if (auto v = zaza::base::parse_f32(f->substr(4))) s.adjust = *v / 100000.0f;
      }
    }
  }
}

// The fill and outline: the shape's own, else its style's where the style applies (not to
// pictures, and to placeholders only through a positive fill reference).
void read_fill_and_line(ShapeLook& s, const Style& style, bool is_picture, bool is_ph, const ColorCtx& color) {
  // An answer from the shape's own properties ends the matter; the style is asked only when they
  // give none.
  if (auto said = glue::fill(s.sp_pr, color, rgb_of(style.fill))) {
    s.fill = *said;
  } else if (!is_picture && style.fill && (style.fill_idx_positive || !is_ph)) {
    s.fill = style.fill;
  }
  s.ln = el_span(s.sp_pr, "a:ln", 0);
  if (s.ln) {
    const std::string_view ln_content = s.ln->content(s.sp_pr);
    const std::string_view ln_whole = s.ln->whole(s.sp_pr);
    // An explicit a:noFill leaves the line empty, so the style's outline does not come back in.
    if (!el_span(ln_content, "a:noFill", 0)) {
      if (auto w = num_attr(ln_whole.substr(0, ln_whole.find('>')), "w")) s.line_w = emu_px(*w);
      if (auto solid = el(ln_content, "a:solidFill")) s.line = color.resolve(*solid, rgb_of(style.line));
      // An a:ln that yields no solid colour still takes the style's colour, together with the
      // width read above.
      if (!s.line) s.line = style.line;
    }
  } else if (is_line_preset(s.prst)) {
    // A line has no area to show, so it takes the style's colour even where the reference index is
    // not positive.
    s.line = style.line;
  } else if (!is_ph && !is_picture && style.fill_idx_positive) {
    s.line = style.line;
  }
}

// An a:outerShdw as the shape's outline filled in the shadow colour, moved by its distance and
// direction; drawn first, under everything else of the shape.
void draw_shadow(const ShapeLook& s, const ColorCtx& color, std::vector<Block>& out) {
  auto eff = el(s.sp_pr, "a:effectLst");
  if (!eff) return;
  auto sh = el_span(*eff, "a:outerShdw", 0);
  if (!sh) return;
  const Xfrm& box = s.box;
  const std::string_view whole = sh->whole(*eff);
  const std::string_view head = whole.substr(0, whole.find('>'));
  const std::string_view content = sh->content(*eff);
  auto dist = num_attr(head, "dist");
  const float d = dist ? emu_px(*dist) : 3.0f;
  auto dir_raw = attr(head, "dir");
  auto dirf = dir_raw ? zaza::base::parse_f32(*dir_raw) : std::nullopt;
  // The direction is in 1/60000 degree: "2700000" is 45 degrees, which moves a shadow at distance
  // 10 by about 7.07 to the right and 7.07 down.
  const double dir = (dirf ? *dirf : 0.0f) / 60000.0 * kPi / 180.0;
  Rgba c = color.resolve(content, std::nullopt).value_or(Rgba{0, 0, 0, 255});
  // Stands when the colour has no a:alpha; "40000" gives 102. It replaces whatever alpha the
  // resolved colour had.
  std::uint8_t alpha = 90;
  if (auto ah = el_head(content, "a:alpha")) {
    if (auto v = num_attr(*ah, "val")) {
      alpha = static_cast<std::uint8_t>(zaza::base::clamp_lo_hi(std::round(*v / 100000.0 * 255), 0.0, 255.0));
    }
  }
  c[3] = alpha;
  std::vector<PathSeg> segs =
      !s.cust.segs.empty() ? s.cust.segs : glue::preset(s.adjust, s.prst, box.x, box.y, box.w, box.h);
  // The turn comes before the shift, so the shadow falls in the stated direction and does not
  // swing round with the shape.
  xform_segs(segs, box);
  const float mx = static_cast<float>(d * std::cos(dir)), my = static_cast<float>(d * std::sin(dir));
  for (PathSeg& seg : segs) {
    const int n = seg.kind == 2 ? 3 : seg.kind == 3 ? 0 : 1;
    for (int k = 0; k < n; ++k) seg.pts[2 * k] += mx, seg.pts[2 * k + 1] += my;
  }
  push_path(out, std::move(segs), c);
}

// The outline of a preset shape: a line or connector as a band along it (dashed when asked), any
// other preset as the band between its outline and the outline inset by the line's width.
void draw_preset_outline(const ShapeLook& s, std::vector<Block>& out) {
  const Xfrm& box = s.box;
  const std::string& prst = s.prst;
  const float t = std::max(s.line_w, 1.0f);
  std::string_view dash = "solid";
  if (s.ln) {
    if (auto pd = el_head(s.ln->content(s.sp_pr), "a:prstDash")) dash = attr(*pd, "val").value_or("solid");
  }
  const bool dashed = dash != "solid";
  std::vector<PathSeg> segs;
  const float x0 = box.x, y0 = box.y, x1 = box.x + box.w, y1 = box.y + box.h;
  if (prst == "line" || prst == "straightConnector1") {
    if (dashed) {
      segs = dash_quads(x0, y0, x1, y1, t, dash_pairs(dash));
    } else {
      const float len = std::max(std::sqrt(box.w * box.w + box.h * box.h), 0.01f);
      // The vector across the line, half the width long: a box of 30 by 40 with t = 4 has length
      // 50 and gives (-1.6, 1.2), whose length is 2.
      quad(segs, x0, y0, x1, y1, -box.h / len * t / 2, box.w / len * t / 2);
    }
  } else if (prst == "bentConnector2" || prst == "bentConnector3") {
    if (dashed) {
      segs = dash_quads(x0, y0, x1, y1, t, dash_pairs(dash));
    } else {
      std::vector<PathSeg> poly;
      if (prst == "bentConnector2") {
        poly = {{0, {x0, y0}}, {1, {x1, y0}}, {1, {x1, y1}}};
      } else {
        // The middle leg of the connector stands at half the box's width.
        const float mx = box.x + box.w / 2;
        poly = {{0, {x0, y0}}, {1, {mx, y0}}, {1, {mx, y1}}, {1, {x1, y1}}};
      }
      std::vector<PathSeg> placed = poly;
      xform_segs(placed, box);
      // The stroke goes out directly and `segs` stays empty, so the shared ending below adds
      // nothing more.
      out.push_back(glue::stroke(s.line_w, placed, *s.line));
    }
  } else {
    segs = glue::preset(s.adjust, prst, box.x, box.y, box.w, box.h);
    // Inset by t on every side: 100 by 60 with t = 4 leaves 92 by 52. For an outline thicker than
    // half the shape the inner size stops at 0 instead of turning negative.
    auto inner = glue::preset(s.adjust, prst, box.x + t, box.y + t, std::max(box.w - 2 * t, 0.0f),
                              std::max(box.h - 2 * t, 0.0f));
    xform_segs(segs, box);
    // The inner outline turns with the shape too, so the band keeps its width when rotated.
    xform_segs(inner, box);
    segs.insert(segs.end(), inner.begin(), inner.end());
    push_path(out, std::move(segs), *s.line);
    // The band is already out; the emptied list keeps the shared ending from drawing it twice.
    segs.clear();
  }
  if (!segs.empty()) {
    // Lines were built along the box's first diagonal without regard to flips. Here flip_h or
    // flip_v brings them onto the other one.
    xform_segs(segs, box);
    push_path(out, std::move(segs), *s.line);
  }
}

// The fill and outline of the shape's geometry: its custom path when it has one, else its
// preset (an unturned rectangle-like preset may take a gradient in place of its fill).
void draw_geometry(const ShapeLook& s, const Style& style, const ColorCtx& color, std::vector<Block>& out) {
  const Xfrm& box = s.box;
  if (s.has_cust && !s.cust.segs.empty()) {
    std::vector<PathSeg> segs = s.cust.segs;
    xform_segs(segs, box);
    // An open custom path gets no fill, even when the shape has a colour for it.
    if (s.cust.closed && s.fill) push_path(out, segs, *s.fill);
    if (s.line) out.push_back(glue::stroke(s.line_w, segs, *s.line));
    return;
  }
  std::optional<Rgba> fill = s.fill;
  const std::string& prst = s.prst;
  // The gradient call takes only an upright box and no angle, so a turned or mirrored shape keeps
  // its plain fill.
  if (box.rot == 0 && !box.flip_h && !box.flip_v &&
      (prst == "rect" || prst == "roundRect" || prst == "snip1Rect" || prst == "round1Rect" ||
       prst == "round2SameRect" || prst == "flowChartProcess")) {
    // Works on a copy from which the outline, text and geometry are removed, so that a gradient
    // inside the a:ln is not taken for the shape's fill.
    std::string props(s.sp_pr);
    for (std::string_view name : {"a:ln", "p:txBody", "a:prstGeom", "a:custGeom"}) {
      while (auto sp = el_span(props, name, 0)) props.erase(sp->start, sp->end - sp->start);
    }
    // Once the gradient is drawn the plain fill is dropped, as it would be painted over it.
    if (glue::gradient(props, box.x, box.y, box.w, box.h, color, rgb_of(style.fill), out)) fill.reset();
  }
  if (fill) {
    std::vector<PathSeg> segs = glue::preset(s.adjust, prst, box.x, box.y, box.w, box.h);
    xform_segs(segs, box);
    push_path(out, std::move(segs), *fill);
  }
  if (s.line) draw_preset_outline(s, out);
}

// Arrowheads of lines and connectors, where the a:ln asks for them.
void draw_arrowheads(const ShapeLook& s, std::vector<Block>& out) {
  const Xfrm& box = s.box;
  std::vector<PathSeg> ends = {{0, {box.x, box.y}}, {1, {box.x + box.w, box.y + box.h}}};
  // The end points go through the same flips and turn as the line, so the arrowheads sit on its
  // drawn ends.
  xform_segs(ends, box);
  const float sx = ends[0].pts[0], sy = ends[0].pts[1], ex = ends[1].pts[0], ey = ends[1].pts[1];
  const std::string_view ln_content = s.ln->content(s.sp_pr);
  auto head_type = [&](std::string_view name) {
    auto h = el_head(ln_content, name);
    if (!h) return false;
    auto t = attr(*h, "type");
    return t && *t != "none";
  };
  auto arrow = [&](float tx, float ty, float fx, float fy) {
    // Three line widths, but at least 6: a width of 3.125 gives 9.375 and a width of 1 gives 6.
    // The triangle is as wide at its base as it is long.
    const float size = std::max(3 * s.line_w, 6.0f);
    const float dx = tx - fx, dy = ty - fy;
    const float d = std::max(std::sqrt(dx * dx + dy * dy), 0.01f);
    const float ux = dx / d, uy = dy / d;
    const float bx = tx - size * ux, by = ty - size * uy;
    const float mx = -uy * size / 2, my = ux * size / 2;
    push_path(out, {{0, {tx, ty}}, {1, {bx + mx, by + my}}, {1, {bx - mx, by - my}}, {3, {}}}, *s.line);
  };
  // a:tailEnd belongs to the point where the line finishes and a:headEnd to the one where it
  // starts.
  if (head_type("a:tailEnd")) arrow(ex, ey, sx, sy);
  if (head_type("a:headEnd")) arrow(sx, sy, ex, ey);
}

// The shape's text as a text box inside its insets, turned for vertical text; the body
// properties and list styles chain from the shape to its placeholders and the master's styles.
void shape_text(std::string_view xml, const PhLink& ph, const Xfrm& box, const DeckCtx& ctx, const MediaMap& media,
                std::vector<Block>& out) {
  auto body = el(xml, "p:txBody");
  // An empty placeholder of the slide (a new deck's title) draws nothing but stays a text box: the
  // editor lists it so that the user can type into it.
  if (!body || (body->find("<a:t>") == std::string_view::npos && !(ph.is_ph && text_shape_index(ctx, xml)))) return;
  const PhShape* lph = ph.layout;
  const PhShape* mph = ph.master;
  const std::string_view own_bpr = el_head(*body, "a:bodyPr").value_or(std::string_view());
  // Nearest first: the shape's own properties, then the layout's, then the master's. Missing ones
  // are empty texts, in which no attribute is found.
  const std::vector<std::string_view> chain = {own_bpr, lph ? std::string_view(lph->body_pr) : std::string_view(),
                                               mph ? std::string_view(mph->body_pr) : std::string_view()};
  const std::string_view anchor = chain_value(chain, "anchor").value_or("");
  const std::uint8_t anchor_code = anchor == "b" ? 2 : anchor == "ctr" ? 1 : 0;
  auto ins = [&](std::string_view name, float def) {
    for (std::string_view head : chain) {
      // The first entry that states the inset settles it; if its value is unusable the default
      // applies and not the next entry's value.
      if (attr(head, name)) return inset({head}, name).value_or(def);
    }
    return def;
  };
  // The defaults are layout px: 30 is 91440 EMU and 15 is 45720 EMU.
  const float l_ins = ins("lIns", 30), t_ins = ins("tIns", 15), r_ins = ins("rIns", 30), b_ins = ins("bIns", 15);
  bool autofit = false;
  float font_scale = 1, reduction = 0;
  if (auto na = el_head(*body, "a:normAutofit")) {
    autofit = true;
    // Both values are in 1/100000, so "90000" scales the font by 0.9.
    if (auto v = num_attr(*na, "fontScale")) font_scale = static_cast<float>(*v / 100000.0);
    if (auto v = num_attr(*na, "lnSpcReduction")) reduction = static_cast<float>(*v / 100000.0);
  }
  // Selects the master's text style: a shape that is no placeholder takes "other", and a
  // placeholder that is no title takes "body".
  std::string_view cls = !ph.is_ph ? "other" : (ph.type == "title" || ph.type == "ctrTitle") ? "title" : "body";
  std::string_view master_style;
  if (auto it = ctx.tx_styles.find(std::string(cls)); it != ctx.tx_styles.end()) master_style = it->second;
  TextCtx tctx;
  tctx.lst_styles = {el(*body, "a:lstStyle").value_or(std::string_view()),
                     lph ? std::string_view(lph->lst_style) : std::string_view(),
                     mph ? std::string_view(mph->lst_style) : std::string_view(), master_style};
  // In step with lst_styles above: each map belongs to the part its style came from, as a
  // relationship id means something only within its own part. The master's map stands twice
  // because its placeholder and its text styles share one part.
  tctx.media = {&media, ctx.layout_media, ctx.master_media, ctx.master_media};
  tctx.color = &ctx.color;
  tctx.theme = ctx.color.theme;
  tctx.slide_no = ctx.slide_no;
  tctx.font_scale = font_scale;
  tctx.line_reduction = reduction;
  std::vector<Block> paras = parse_txbody(*body, tctx);
  if (paras.empty()) return;
  const std::string_view vert = chain_value(chain, "vert").value_or("");
  const float dir = (vert == "vert" || vert == "wordArtVert" || vert == "wordArtVertRtl") ? 90.0f
                    : vert == "vert270"                                                  ? -90.0f
                                                                                         : 0.0f;
  // Insets can be larger than the shape; the lower limit of 8 leaves the text some room to be laid
  // out in.
  const float iw = std::max(box.w - l_ins - r_ins, 8.0f), ih = std::max(box.h - t_ins - b_ins, 8.0f);
  TextBox tb;
  tb.blocks = std::move(paras);
  if (dir == 0) {
    tb.x = box.x + l_ins;
    tb.y = box.y + t_ins;
    tb.w = iw;
    tb.h = ih;
  } else {
    // For vertical text the sides are swapped about the shape's centre. A shape of 100 by 300 at
    // the origin with default insets has iw = 40 and ih = 270, so the box is 270 by 40 at (-85,
    // 130); the quarter turn then makes it 40 wide and 270 high.
    tb.x = box.x + box.w / 2 - ih / 2;
    tb.y = box.y + box.h / 2 - iw / 2;
    tb.w = ih;
    tb.h = iw;
  }
  // The turn for vertical text and the shape's own add up; a surrounding group adds its turn
  // later.
  tb.rotation = dir + box.rot;
  tb.x_abs = tb.y_abs = true;
  tb.autofit = autofit;
  tb.anchor = anchor_code;
  // Works by address, so `xml` must still be a slice of ctx.slide_xml; a copy of the text would
  // get no index.
  tb.shape_index = text_shape_index(ctx, xml);
  out.push_back(std::move(tb));
}

}  // namespace

// Gathers the look of the shape first and then appends blocks in painting order: shadow, geometry,
// arrowheads, picture, text. A shape without a box of its own or from a placeholder is left out
// altogether, its text included.
void shape_blocks(std::string_view xml, bool is_picture, const DeckCtx& ctx, const MediaMap& media,
                  std::vector<Block>& out, Placement at) {
  ShapeLook look;
  look.sp_pr = el(xml, "p:spPr").value_or(std::string_view());
  const PhLink ph = placeholder_of(xml, ctx);
  const std::optional<Xfrm> box = placed_box(look.sp_pr, ph, at);
  if (!box) return;
  look.box = *box;
  // Must come before read_fill_and_line, which asks for the preset's name to decide whether the
  // style's outline applies.
  read_preset(look);
  const Style style = style_of(xml, ctx.color);
  read_fill_and_line(look, style, is_picture, ph.is_ph, ctx.color);
  look.has_cust = el_span(look.sp_pr, "a:custGeom", 0).has_value();
  if (look.has_cust) look.cust = glue::custom(look.sp_pr, look.box.x, look.box.y, look.box.w, look.box.h);

  // A shape with neither a fill nor a custom path, such as a bare text box, casts no shadow here.
  if (!is_picture && (look.fill || look.has_cust)) draw_shadow(look, ctx.color, out);
  draw_geometry(look, style, ctx.color, out);
  // draw_arrowheads reads both `ln` and `line` without testing them, so this condition is its
  // precondition.
  if (look.ln && look.line && is_line_preset(look.prst)) draw_arrowheads(look, out);

  if (is_picture) {
    const std::string_view bf = el(xml, "p:blipFill").value_or(std::string_view());
    // The a:blip is looked up in the whole picture element, while the adjustments and the tiling
    // are read from its p:blipFill. A picture carries no text of its own, hence the return.
    draw_picture(xml, bf, ctx, media, out, look.box);
    return;
  }
  if (auto bf = el(look.sp_pr, "a:blipFill")) draw_picture(*bf, *bf, ctx, media, out, look.box);
  shape_text(xml, ph, look.box, ctx, media, out);
}

}  // namespace dadedi_zod::pptx
