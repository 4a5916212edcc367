// The body during an op replay. Inserting into one long block list moves its whole tail, and
// finding paragraph n walks every block before it, so tens of thousands of splits cost the square
// of the body. The replay holds the top-level blocks in short chunks, with the paragraphs and
// tables of each counted: an op costs one chunk and a binary search over the counts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/model.hpp"
#include "layout/same_blocks.hpp"

namespace dadedi_zod::docx {

// Nested tables deeper than this are not entered by the replay's walks (they recurse).
inline constexpr int kReplayMaxDepth = 256;

// Paragraphs with a flat index (not the notes) in a block list, depth-first through table cells,
// and tables, nested ones too: what the replay's walks count.
std::uint64_t count_indexed_paras(const std::vector<Block>& blocks, int depth = 0);
std::uint64_t count_tables(const std::vector<Block>& blocks, int depth = 0);

class ChunkedBlocks {
 public:
  // Takes the blocks out of `blocks`; give_back puts them (changed) back. With `edit`, keeps
  // each chunk as it was before it is first changed, and give_back tells there how the blocks
  // given back stand to those taken.
  explicit ChunkedBlocks(std::vector<Block>& blocks, BodyEdit* edit = nullptr);
  void give_back(std::vector<Block>& blocks);

  struct At {
    std::size_t chunk = 0;
    std::uint64_t local = 0;  // the index within the chunk's blocks
  };
  // The chunk that holds flat paragraph (table) `index`; nothing past the end.
  std::optional<At> para(std::uint64_t index);
  std::optional<At> table(std::uint64_t index);
  // The blocks of a chunk, to change.
  std::vector<Block>& blocks(std::size_t chunk);
  // After chunk `c` changed its paragraphs or tables: counted again, split when it grew long.
  void changed(std::size_t c);

 private:
  // Of a chunk while an edit is told: not changed yet, changed (and `before` holds its blocks as
  // they were), or split off a changed chunk (whose `before` holds its blocks as they were).
  enum class Touch : std::uint8_t { kNo, kCopied, kSplitOff };
  struct Chunk {
    std::vector<Block> blocks;
    std::uint64_t paras = 0, tables = 0;
    Touch touch = Touch::kNo;
    std::vector<Block> before;
  };
  void recount(Chunk& chunk);
  void prefixes();

  std::vector<Chunk> chunks_;
  // Paragraphs (tables) before each chunk; rebuilt after a change.
  std::vector<std::uint64_t> para_before_, table_before_;
  bool stale_ = true;
  BodyEdit* edit_ = nullptr;
};

}  // namespace dadedi_zod::docx
