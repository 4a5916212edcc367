// Fills drawn at another scale: a slide larger than its image, a page shown zoomed.
#pragma once

#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

// The fills with every coordinate, box and stroke width multiplied by `s`: a page drawn at a scale
// of its 300-dpi size.
std::vector<Fill> scaled_fills(const std::vector<Fill>& fills, float s);
// One fill scaled where it stands, as scaled_fills scales it (the outlines it holds back dropped).
void scale_fill(Fill& f, float s);

}  // namespace dadedi_zod
