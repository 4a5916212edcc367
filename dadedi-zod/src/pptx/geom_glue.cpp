// Fills, geometry and picture effects as the slide readers call them; see geom_glue.hpp.
#include "pptx/geom_glue.hpp"

#include "pptx/fills.hpp"
#include "pptx/geometry.hpp"
#include "pptx/picture.hpp"

namespace dadedi_zod::pptx::glue {
namespace {

// Adapts the calls of the slide readers to the fill, geometry and picture services and reshapes
// their results. Calls that need colours wrap the caller's ColorCtx in a resolver, which holds it
// by reference and so must not outlive it. Custom geometry that cannot be drawn comes back as an
// empty, unclosed path instead of none.
ResolveColor resolver(const ColorCtx& color) {
  return [&color](std::string_view xml, std::optional<Rgb> ph) { return color.resolve(xml, ph); };
}

}  // namespace

FillSaid fill(std::string_view props, const ColorCtx& color, std::optional<Rgb> ph) {
  const ShapeFill f = parse_fill(props, resolver(color), ph);
  switch (f.kind) {
    // The in_place builds a filled outer optional around an empty inner one; a plain nullopt would
    // empty the outer one, which means that nothing was said.
    case ShapeFill::NoFill: return FillSaid(std::in_place, std::nullopt);
    case ShapeFill::Solid: return FillSaid(std::in_place, f.color);
    default: return std::nullopt;
  }
}

bool gradient(std::string_view props, float x, float y, float w, float h, const ColorCtx& color,
              std::optional<Rgb> ph, std::vector<Block>& out) {
  return grad_stripes(props, x, y, w, h, resolver(color), ph, out);
}

std::vector<PathSeg> preset(std::optional<float> adjust, std::string_view prst, float x, float y, float w, float h) {
  return preset_path(prst, x, y, w, h, adjust);
}

CustomPath custom(std::string_view props, float x, float y, float w, float h) {
  auto p = cust_geom_path(props, x, y, w, h);
  if (!p) return {};
  return CustomPath{std::move(p->segs), p->closed};
}

Block stroke(float width, const std::vector<PathSeg>& segs, Rgba color) { return stroke_block(segs, width, color); }

void adjust_picture(Picture& pic, std::string_view blip_fill, const ColorCtx& color) {
  RgbaPicture cropped = crop_srcrect(std::move(pic.rgba), pic.w, pic.h, blip_fill);
  // The crop took the old pixels by move, so the new pixels and both sizes must be stored together
  // before the recolouring works on them.
  pic.rgba = std::move(cropped.pixels);
  pic.w = cropped.width;
  pic.h = cropped.height;
  recolor_blip(pic.rgba, blip_fill, resolver(color));
}

bool tiles(const Picture& pic, std::string_view blip_fill, std::vector<Block>& out, float x, float y, float w,
           float h) {
  return emit_tiled_blip(pic.rgba, pic.w, pic.h, blip_fill, out, x, y, w, h);
}

MediaMap bullet_media(const Package& pkg, std::string_view xml, const RelMap& rels) {
  const ReadPart read = [&pkg](std::string_view path) { return zip_bytes(pkg, path); };
  return bublip_media(read, xml, rels);
}

}  // namespace dadedi_zod::pptx::glue
