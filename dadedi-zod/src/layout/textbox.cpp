// Text boxes and shapes: content laid out on a page the size of the box, shrink to fit, anchor,
// placement, shadow, fill, outline and rotation about the box centre.
#include "layout/textbox.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "layout/block_flow.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/trace.hpp"

namespace dadedi_zod {

namespace {

// Below this magnitude a rotation is treated as none.
constexpr float kMinRotation = 0.25f;
// A box that is not clipped lays its content out on a page at least this high.
constexpr std::uint32_t kUnclippedPageH = 200000;

std::uint32_t page_side(float v) { return std::max<std::uint32_t>(zaza::base::round_to_int<std::uint32_t>(v), 4); }

std::vector<Fill> lay_out(const std::vector<Block>& blocks, const PageGeom& geom) {
  DocParts parts;
  parts.body = &blocks;
  return build_fills(parts, geom);
}

// The lowest y the content reaches: every segment point and picture box bottom, at least 0.
float content_bottom(const std::vector<Fill>& fills) {
  float bottom = 0;
  for (const Fill& f : fills) {
    for (const Seg& s : f.segs) {
      for (int k = 0; k < seg_points(s.kind); ++k) bottom = std::max(bottom, s.pts[2 * k + 1]);
    }
    if (f.image) bottom = std::max(bottom, f.box_y + f.box_h);
  }
  return bottom;
}

Fill shape_fill(std::uint8_t shape, float x, float y, float w, float h, Rgba color) {
  Fill f;
  f.segs = shape_path(shape, x, y, w, h);
  f.color = color;
  return f;
}

// A rule rectangle between two corners.
Fill strip(float x1, float y1, float x2, float y2, Rgba color) {
  Fill f;
  f.segs = {Seg{0, {x1, y1, 0, 0, 0, 0}}, Seg{1, {x2, y1, 0, 0, 0, 0}}, Seg{1, {x2, y2, 0, 0, 0, 0}},
            Seg{1, {x1, y2, 0, 0, 0, 0}}, Seg{4, {}}};
  f.color = color;
  f.is_rule = true;
  return f;
}

void scale_para(Para& p, float f) {
  for (StyledRun& r : p.runs) {
    r.size *= f;
    r.spacing *= f;
  }
  p.space_before *= f;
  p.space_after *= f;
  p.indent_left *= f;
  p.indent_right *= f;
  p.indent_first *= f;
  p.mark_size *= f;
  p.default_tab *= f;
  if (p.line_height) p.line_height->value *= f;
  for (ParaImg& img : p.images) {
    img.w *= f;
    img.h *= f;
  }
}

}  // namespace

void scale_blocks_px(std::vector<Block>& blocks, float factor) {
  for (Block& b : blocks) {
    if (Para* p = b.get<Para>()) {
      scale_para(*p, factor);
    } else if (Table* t = b.get<Table>()) {
      for (float& w : t->col_widths) w *= factor;
      for (float& h : t->row_heights) h *= factor;
      t->cell_margin_h *= factor;
      t->cell_margin_top *= factor;
      t->cell_margin_bottom *= factor;
      for (auto& row : t->rows) {
        for (Cell& cell : row) scale_blocks_px(cell.blocks, factor);
      }
    }
  }
}

std::vector<Fill> textbox_fills(const TextBox& box, float origin_x, float origin_y) {
  const float w = box.w, h = box.h;
  // A box with no size (or no number for one) draws nothing, not even its fill; a line is drawn
  // however thin it is (a horizontal one has almost no height).
  const bool line = box.shape == kShapeLine && w >= 0 && h >= 0 && w + h >= 1;
  if (!((w >= 4 && h >= 4) || line) || !std::isfinite(w) || !std::isfinite(h) || box.blocks.empty()) return {};

  PageGeom geom;
  geom.page_w = page_side(w);
  geom.page_h = page_side(h);
  if (!box.clip_to_box) geom.page_h = std::max(geom.page_h, kUnclippedPageH);
  std::vector<Fill> content = lay_out(box.blocks, geom);

  float bottom = content_bottom(content);
  if (box.autofit) {
    const bool shrink = bottom > 1.02f * h;
    zaza::base::trace("ZAZA_PPTX_DBG", "autofit box h={} content max_y={} -> {}", h, bottom, shrink ? "SHRINK" : "fits");
    if (shrink) {
      const float factor = std::min(std::max(h / bottom * 0.98f, 0.25f), 1.0f);
      std::vector<Block> scaled = box.blocks;
      scale_blocks_px(scaled, factor);
      content = lay_out(scaled, geom);
      bottom = content_bottom(content);
    }
  }

  const float x0 = box.x_abs ? box.x : origin_x + box.x;
  const float y0 = box.y_abs ? box.y : origin_y + box.y;
  float offset = 0;
  if (box.anchor != 0) {
    float free = h - bottom;
    if (box.clip_to_box) free = std::max(free, 0.0f);
    offset = box.anchor == 1 ? free / 2 : free;
  }
  move_fills(content, x0, y0 + offset);

  std::vector<Fill> out;
  out.reserve(content.size() + 6);
  if (box.shadow && box.fill) {
    out.push_back(shape_fill(box.shape, x0 + box.shadow->dx, y0 + box.shadow->dy, w, h, box.shadow->color));
  }
  if (box.fill && box.shape != kShapeLine) out.push_back(shape_fill(box.shape, x0, y0, w, h, opaque(*box.fill)));
  std::move(content.begin(), content.end(), std::back_inserter(out));
  if (box.line) {
    const Rgba color = opaque(box.line->color);
    const float lw = box.line->width;
    if (box.shape == kShapeRect) {
      // Strips centred on each edge, exactly the line width; corners are not extended.
      out.push_back(strip(x0, y0 - lw / 2, x0 + w, y0 + lw / 2, color));
      out.push_back(strip(x0 + w - lw / 2, y0, x0 + w + lw / 2, y0 + h, color));
      out.push_back(strip(x0, y0 + h - lw / 2, x0 + w, y0 + h + lw / 2, color));
      out.push_back(strip(x0 - lw / 2, y0, x0 + lw / 2, y0 + h, color));
    } else {
      Fill f = shape_fill(box.shape, x0, y0, w, h, color);
      f.stroke = std::isnan(lw) ? 1.0f : std::max(lw, 1.0f);
      out.push_back(std::move(f));
    }
  }
  if (std::fabs(box.rotation) > kMinRotation) rotate_fills_about(out, x0 + w / 2, y0 + h / 2, box.rotation);
  return out;
}

}  // namespace dadedi_zod
