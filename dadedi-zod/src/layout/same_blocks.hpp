// Whether two blocks, or two page setups, are the same in every value they hold: what lets a
// layout of an edited document take up the layout made before the edit for the blocks the edit
// did not touch. Values layout does not read are compared too, so equal means equal.
#pragma once

#include "layout/model.hpp"

namespace dadedi_zod {

bool same_block(const Block& a, const Block& b);
bool same_blocks(const std::vector<Block>& a, const std::vector<Block>& b);
bool same_geom(const PageGeom& a, const PageGeom& b);

}  // namespace dadedi_zod
