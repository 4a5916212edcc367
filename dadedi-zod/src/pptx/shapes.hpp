// Shape trees to blocks: every shape of a slide, layout, master, group or diagram tree turned
// into filled paths (shadow, fill, gradient, outline, dashes, arrowheads) and text boxes (picture,
// text body), with group transforms and placeholder positions inherited from layout and master.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "layout/model.hpp"
#include "pptx/deck_ctx.hpp"

namespace dadedi_zod::pptx {

// Group nesting beyond this is not walked: a hostile tree cannot exhaust the stack.
inline constexpr std::uint32_t kMaxGroupDepth = 64;

// Counts one more shape of the deck being read against limits::kMaxShapes; false (and the cut
// noted) when the deck holds no more.
bool take_shape();

void walk_tree(std::string_view xml, const DeckCtx& ctx, const MediaMap& media, std::vector<Block>& out,
               Placement at);
void shape_blocks(std::string_view xml, bool is_picture, const DeckCtx& ctx, const MediaMap& media,
                  std::vector<Block>& out, Placement at);
std::optional<Xfrm> parse_xfrm(std::string_view sp_pr);
void xform_segs(std::span<PathSeg> segs, const Xfrm& box);

}  // namespace dadedi_zod::pptx
