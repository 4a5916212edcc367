// DrawingML text bodies to paragraph blocks: level styles inherited along a chain of list-style
// texts, run properties, bullets, picture bullets, automatic numbers and the autofit scale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "layout/model.hpp"
#include "pptx/deck_ctx.hpp"
#include "pptx/theme.hpp"

namespace dadedi_zod::pptx {

struct TextCtx {
  std::vector<std::string_view> lst_styles;
  std::vector<const MediaMap*> media;  // one per entry of lst_styles (null: none)
  const ColorCtx* color = nullptr;
  const Theme* theme = nullptr;
  std::uint32_t slide_no = 1;
  float font_scale = 1;
  float line_reduction = 0;
};

std::vector<Block> parse_txbody(std::string_view xml, const TextCtx& ctx);
std::optional<std::string_view> chain_attr(const std::vector<std::string_view>& lst_styles, std::uint32_t level,
                                           std::string_view child, std::string_view name);
std::string autonum_label(std::uint32_t n);

}  // namespace dadedi_zod::pptx
