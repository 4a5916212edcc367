// Replay of an edit-op stream on the body blocks of a freshly loaded document: the preview
// that is laid out after every edit, and the edited blocks a save and a mail merge start from.
// Changes are recorded in each paragraph's `edited` bits and each run's direct flag.
#pragma once

#include <cstdint>
#include <map>
#include <string>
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
// What a replay keeps for the next over the same blocks. The page lists the ops that split, join
// or change tables first; every op after those changes the one paragraph it addresses. Kept: those
// first ops, and each paragraph the others reach as it stood before them, with where it is.
struct ReplayKeep {
  struct Op {
    std::string kind;
    std::uint64_t para = 0, at = 0;
    std::string payload;
    bool operator==(const Op&) const = default;
  };
  struct Kept {
    Para para;
    std::size_t top = 0;      // the top-level block that holds it
    std::uint64_t local = 0;  // its flat index within that block
    std::vector<Op> ops;      // the list's ops on it
  };
  // False when the list did not put its splits, joins and table ops first.
  bool valid = false;
  std::vector<Op> structure;
  std::map<std::uint64_t, Kept> paras;  // by flat paragraph index
};
// apply_ops_tsv, keeping in `keep` what reapply_ops_tsv takes up.
void apply_ops_tsv(std::vector<Block>& blocks, std::string_view ops, ReplayKeep& keep);
// `blocks` hold the list `keep` was kept from; makes them hold `now`, telling the change in `edit`.
// When `now` splits, joins and changes tables as that list did, before its other ops, only the
// paragraphs whose ops differ are made again, from the paragraphs kept. False, and the blocks and
// `keep` untouched, otherwise.
bool reapply_ops_tsv(std::vector<Block>& blocks, ReplayKeep& keep, std::string_view now, BodyEdit& edit);
// After the lines `added` were replayed at the end of the list `keep` was kept from: `keep` goes
// on serving while the list has only splits, joins and table ops, and is dropped otherwise.
void keep_after_append(ReplayKeep& keep, std::string_view added);

// "ins" and "del" on one paragraph; every other kind is ignored.
void apply_op(Para& para, std::string_view kind, std::uint64_t at, std::string_view payload);
// One "fmt" key over the byte range [at, at + len) of the paragraph text.
void apply_fmt(Para& para, std::uint64_t at, std::uint64_t len, std::string_view key, std::string_view value);
// The cell a row or column insert adds in place of the model cell: its properties and one
// empty copy of its first paragraph.
Cell empty_cell_like(const Cell& cell);

}  // namespace dadedi_zod::docx
