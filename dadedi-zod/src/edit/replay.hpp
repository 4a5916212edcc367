// Replay of an edit-op stream on the body blocks of a freshly loaded document: the preview
// that is laid out after every edit, and the edited blocks a save and a mail merge start from.
// Changes are recorded in each paragraph's `edited` bits and each run's direct flag.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "layout/model.hpp"
#include "layout/same_blocks.hpp"

namespace dadedi_zod::docx {

// Applies every readable op in order; unreadable lines, unknown kinds, indexes that find nothing
// and values that do not parse change nothing. Never fails.
void apply_ops_tsv(std::vector<Block>& blocks, std::string_view ops);
// The same, telling in `edit` how the blocks after stand to those before: what lets a layout of
// the blocks after compare only what the ops changed.
void apply_ops_tsv(std::vector<Block>& blocks, std::string_view ops, BodyEdit& edit);
// `blocks` hold the ops `was` replayed on `base`; makes them hold `now` replayed on it, telling
// the change in `edit`. When neither list splits, joins or changes a table, every op changes its
// own paragraph alone: a paragraph whose ops are the same in both lists stays as it is, the others
// are made again from the base's paragraph. False, and the blocks untouched, otherwise.
bool reapply_ops_tsv(std::vector<Block>& blocks, const std::vector<Block>& base, std::string_view was,
                     std::string_view now, BodyEdit& edit);

// "ins" and "del" on one paragraph; every other kind is ignored.
void apply_op(Para& para, std::string_view kind, std::uint64_t at, std::string_view payload);
// One "fmt" key over the byte range [at, at + len) of the paragraph text.
void apply_fmt(Para& para, std::uint64_t at, std::uint64_t len, std::string_view key, std::string_view value);
// The cell a row or column insert adds in place of the model cell: its properties and one
// empty copy of its first paragraph.
Cell empty_cell_like(const Cell& cell);

}  // namespace dadedi_zod::docx
