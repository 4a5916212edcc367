// Whether two blocks, or two page setups, are the same in every value they hold: what lets a
// layout of an edited document take up the layout made before the edit for the blocks the edit
// did not touch. Values layout does not read are compared too, so equal means equal.
#pragma once

#include <cstddef>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod {

bool same_block(const Block& a, const Block& b);
bool same_blocks(const std::vector<Block>& a, const std::vector<Block>& b);
bool same_geom(const PageGeom& a, const PageGeom& b);

// How a body after an edit stands to the body before it, without keeping that whole body: the
// first `head` and the last `tail` blocks of the two are the same (the edit did not reach them),
// and `before` holds the blocks of the body before between them.
struct BodyEdit {
  std::size_t head = 0, tail = 0;
  std::vector<Block> before;

  std::size_t was_size() const { return head + before.size() + tail; }
  // Block i of the body before the edit; `now` is the body after it.
  const Block& was(std::size_t i, const std::vector<Block>& now) const;
};

// Where two bodies differ: the blocks before `first` are the same in both, and so are the last
// `tail` blocks of each (first + tail never exceeds the shorter body).
struct BodyDiff {
  std::size_t first = 0, tail = 0;
};
BodyDiff body_diff(const std::vector<Block>& was, const std::vector<Block>& now);
// The same from an edit, comparing only the blocks it may have changed.
BodyDiff body_diff(const BodyEdit& edit, const std::vector<Block>& now);

}  // namespace dadedi_zod
