// The one place where the shape, background and table readers call fills, gradients, preset and
// custom geometry, outlines and picture effects, so that each of those services is wired once.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "layout/model.hpp"
#include "pptx/deck_ctx.hpp"
#include "pptx/scan.hpp"
#include "pptx/theme.hpp"

namespace dadedi_zod::pptx::glue {

// Outer none: nothing said; inner none: no fill; else one flat colour.
using FillSaid = std::optional<std::optional<Rgba>>;
FillSaid fill(std::string_view props, const ColorCtx& color, std::optional<Rgb> ph);
bool gradient(std::string_view props, float x, float y, float w, float h, const ColorCtx& color,
              std::optional<Rgb> ph, std::vector<Block>& out);
std::vector<PathSeg> preset(std::optional<float> adjust, std::string_view prst, float x, float y, float w, float h);
struct CustomPath {
  std::vector<PathSeg> segs;
  bool closed = false;
};
CustomPath custom(std::string_view props, float x, float y, float w, float h);
// The outline of the segments as a band of the width, in the colour.
Block stroke(float width, const std::vector<PathSeg>& segs, Rgba color);

struct Picture {
  std::vector<std::uint8_t> rgba;
  std::uint32_t w = 0, h = 0;
};
// Crop and recolour as the blip fill says.
void adjust_picture(Picture& pic, std::string_view blip_fill, const ColorCtx& color);
// True when the picture was laid as tiles over the box.
bool tiles(const Picture& pic, std::string_view blip_fill, std::vector<Block>& out, float x, float y, float w,
           float h);
MediaMap bullet_media(const Package& pkg, std::string_view xml, const RelMap& rels);

}  // namespace dadedi_zod::pptx::glue
