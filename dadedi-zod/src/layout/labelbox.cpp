// The label box of charts, watermarks and line numbers.
#include "layout/labelbox.hpp"

#include <utility>

#include "layout/fonts.hpp"

namespace dadedi_zod::chart {

namespace {
// The paragraph of a label lays out its empty-line height in Carlito's ratio.
constexpr std::string_view kLabelParaFamily = "Carlito";
constexpr float kLabelLineRatio = 1.2207f;
constexpr float kLabelDefaultTab = 225;
}  // namespace

Block label_box(std::string_view text, std::string font, std::uint32_t color, bool bold, std::uint8_t align,
                float size, float x, float y, float w, float h) {
  StyledRun run;
  run.text = std::string(text);
  run.family = map_font_family(font);
  run.font = std::move(font);
  run.size = size;
  run.bold = bold;
  run.color = {static_cast<std::uint8_t>(color & 0xFF), static_cast<std::uint8_t>((color >> 8) & 0xFF),
               static_cast<std::uint8_t>((color >> 16) & 0xFF)};

  Para para;
  para.runs.push_back(std::move(run));
  para.mark_size = size;
  para.family = intern(kLabelParaFamily);
  para.line_ratio = kLabelLineRatio;
  para.default_tab = kLabelDefaultTab;
  para.style_hash = 0;
  para.align = align;
  // Marks the paragraph as chart text.
  para.space_additive = true;

  TextBox box;
  box.blocks.push_back(std::move(para));
  box.x = x;
  box.y = y;
  box.w = w;
  box.h = h;
  box.x_abs = box.y_abs = true;
  return Block(std::move(box));
}

}  // namespace dadedi_zod::chart
