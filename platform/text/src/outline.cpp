// Glyph outlines drawn through HarfBuzz into px segments with y pointing down.
#include "zaza/text/layout.hpp"

namespace zaza::text {
namespace {

// Turns a glyph's outline into a flat list of segments placed at a given origin. glyph_outline
// sets up a Pen over its local vector, and HarfBuzz calls the functions below with that Pen as
// their data, each appending one segment. Codes 0 to 4 stand for move, line, quadratic, cubic and
// close; control points come before the end point and unused slots stay 0. At size 16 with 1000
// units per em the scale is 0.016, so a point 700 units up from y = 100 lands at 88.8.
struct Pen {
  std::vector<OutlineSeg>* out;
  float scale, x, y;
  float px(float v) const { return x + v * scale; }
  float py(float v) const { return y - v * scale; }
};

void move_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* p = static_cast<Pen*>(d);
  p->out->push_back(OutlineSeg{0, {p->px(x), p->py(y), 0, 0, 0, 0}});
}
void line_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float x, float y, void*) {
  auto* p = static_cast<Pen*>(d);
  p->out->push_back(OutlineSeg{1, {p->px(x), p->py(y), 0, 0, 0, 0}});
}
void quad_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float cx, float cy, float x, float y, void*) {
  auto* p = static_cast<Pen*>(d);
  p->out->push_back(OutlineSeg{2, {p->px(cx), p->py(cy), p->px(x), p->py(y), 0, 0}});
}
void cubic_to(hb_draw_funcs_t*, void* d, hb_draw_state_t*, float c1x, float c1y, float c2x, float c2y,
              float x, float y, void*) {
  auto* p = static_cast<Pen*>(d);
  p->out->push_back(OutlineSeg{3, {p->px(c1x), p->py(c1y), p->px(c2x), p->py(c2y), p->px(x), p->py(y)}});
}
void close_path(hb_draw_funcs_t*, void* d, hb_draw_state_t*, void*) {
  static_cast<Pen*>(d)->out->push_back(OutlineSeg{4, {0, 0, 0, 0, 0, 0}});
}

using HbDrawFuncs = Handle<hb_draw_funcs_t, hb_draw_funcs_destroy>;

hb_draw_funcs_t* draw_funcs() {
  // Built once, on the first call, and made immutable so that later calls can share it. The static
  // keeps ownership; callers must not destroy the pointer they get.
  static HbDrawFuncs funcs = [] {
    HbDrawFuncs f(hb_draw_funcs_create());
    hb_draw_funcs_set_move_to_func(f.get(), move_to, nullptr, nullptr);
    hb_draw_funcs_set_line_to_func(f.get(), line_to, nullptr, nullptr);
    hb_draw_funcs_set_quadratic_to_func(f.get(), quad_to, nullptr, nullptr);
    hb_draw_funcs_set_cubic_to_func(f.get(), cubic_to, nullptr, nullptr);
    hb_draw_funcs_set_close_path_func(f.get(), close_path, nullptr, nullptr);
    hb_draw_funcs_make_immutable(f.get());
    return f;
  }();
  return funcs.get();
}

}  // namespace

std::vector<OutlineSeg> glyph_outline(const Face& face, std::uint32_t glyph, float size, float x, float y) {
  std::vector<OutlineSeg> out;
  Pen pen{&out, size / face.units_per_em(), x, y};
  // The Pen and the vector need to live just for this call, because the callbacks run before it
  // returns.
  hb_font_get_glyph_shape(face.hb_font.get(), glyph, draw_funcs(), &pen);
  return out;
}

}  // namespace zaza::text
