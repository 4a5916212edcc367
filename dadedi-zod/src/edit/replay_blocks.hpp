// The body during an op replay. Inserting into one long block list moves its whole tail, and
// finding paragraph n walks every block before it, so tens of thousands of splits cost the square
// of the body. The replay holds the top-level blocks in short chunks, with the paragraphs and
// tables of each counted: an op costs one chunk and a binary search over the counts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "layout/model.hpp"

namespace dadedi_zod::docx {

// Nested tables deeper than this are not entered by the replay's walks (they recurse).
inline constexpr int kReplayMaxDepth = 256;

// Paragraphs with a flat index (not the notes) in a block list, depth-first through table cells,
// and tables, nested ones too: what the replay's walks count.
std::uint64_t count_indexed_paras(const std::vector<Block>& blocks, int depth = 0);
std::uint64_t count_tables(const std::vector<Block>& blocks, int depth = 0);

class ChunkedBlocks {
 public:
  // Takes the blocks out of `blocks`; give_back puts them (changed) back.
  explicit ChunkedBlocks(std::vector<Block>& blocks);
  void give_back(std::vector<Block>& blocks);

  struct At {
    std::size_t chunk = 0;
    std::uint64_t local = 0;  // the index within the chunk's blocks
  };
  // The chunk that holds flat paragraph (table) `index`; nothing past the end.
  std::optional<At> para(std::uint64_t index);
  std::optional<At> table(std::uint64_t index);
  std::vector<Block>& blocks(std::size_t chunk) { return chunks_[chunk].blocks; }
  // After chunk `c` changed its paragraphs or tables: counted again, split when it grew long.
  void changed(std::size_t c);

 private:
  struct Chunk {
    std::vector<Block> blocks;
    std::uint64_t paras = 0, tables = 0;
  };
  void recount(Chunk& chunk);
  void prefixes();

  std::vector<Chunk> chunks_;
  // Paragraphs (tables) before each chunk; rebuilt after a change.
  std::vector<std::uint64_t> para_before_, table_before_;
  bool stale_ = true;
};

}  // namespace dadedi_zod::docx
