// Block flow: lays a list of blocks out one below the other in a column, appending fills and,
// when asked, hit boxes for the editor (render_blocks and build_fills, in block_flow.hpp); also
// measuring and the ink test.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "layout/block_flow.hpp"
#include "layout/fonts.hpp"
#include "layout/model.hpp"
#include "layout/paragraph.hpp"

namespace dadedi_zod {

// The page y of the local origin of the block being laid out; NaN when the block is laid out
// in place. Pagination sets it around blocks with page-relative pictures.
extern thread_local float BLOCK_PAGE_Y;

// A rectangle of the page that text goes around: floating boxes and pictures with square wrap.
struct WrapZone {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// While one is alive, the paragraphs that render_blocks lays out on this thread directly (not
// those of tables and text boxes) are narrowed beside each zone their lines reach. The zones are
// in the coordinates of those calls. Pagination installs the page's zones around a paragraph.
class WrapScope {
 public:
  explicit WrapScope(const std::vector<WrapZone>* zones);
  ~WrapScope();
  WrapScope(const WrapScope&) = delete;
  WrapScope& operator=(const WrapScope&) = delete;

 private:
  const std::vector<WrapZone>* previous_;
};

// Lines of the paragraphs laid out on this thread so far, nested ones included.
std::uint64_t lines_flowed();
// The layout of the last paragraph render_blocks laid out on this thread outside tables and text
// boxes (null when it had none).
const SharedParaLayout& last_para_layout();
// Whether every length of the paragraph is finite, so that it is laid out as it stands.
bool finite_para_geometry(const Para& p);

float measure_blocks_height(const std::vector<Block>& blocks, float width);
bool blocks_have_ink(std::span<const Block> blocks);

// A filled rectangle appended to the fill list.
void rect_fill(std::vector<Fill>& fills, Rgba color, bool is_rule, float x, float y, float w, float h);

}  // namespace dadedi_zod
