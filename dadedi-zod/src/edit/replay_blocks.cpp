// The chunked body of an op replay; see replay_blocks.hpp.
#include "edit/replay_blocks.hpp"

#include <algorithm>
#include <iterator>
#include <type_traits>

namespace dadedi_zod::docx {

namespace {

// Chunks start this long and are split in two at twice the length.
constexpr std::size_t kChunk = 128;

// A list of blocks reallocates by moving them only when a move cannot throw; otherwise it copies
// every paragraph it holds.
static_assert(std::is_nothrow_move_constructible_v<Block>);

// The chunk holding item `index`, given the items before each chunk followed by the total.
std::optional<std::size_t> chunk_of(const std::vector<std::uint64_t>& before, std::uint64_t index) {
  if (before.size() < 2 || index >= before.back()) return std::nullopt;
  const auto it = std::upper_bound(before.begin(), before.end() - 1, index);
  return static_cast<std::size_t>(it - before.begin()) - 1;
}

}  // namespace

std::uint64_t count_indexed_paras(const std::vector<Block>& blocks, int depth) {
  if (depth > kReplayMaxDepth) return 0;
  std::uint64_t n = 0;
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      n += p->in_notes ? 0 : 1;
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& c : row) n += count_indexed_paras(c.blocks, depth + 1);
      }
    }
  }
  return n;
}

std::uint64_t count_tables(const std::vector<Block>& blocks, int depth) {
  if (depth > kReplayMaxDepth) return 0;
  std::uint64_t n = 0;
  for (const Block& b : blocks) {
    const Table* t = b.get<Table>();
    if (!t) continue;
    ++n;
    for (const auto& row : t->rows) {
      for (const Cell& c : row) n += count_tables(c.blocks, depth + 1);
    }
  }
  return n;
}

ChunkedBlocks::ChunkedBlocks(std::vector<Block>& blocks, BodyEdit* edit) : edit_(edit) {
  for (std::size_t i = 0; i < blocks.size(); i += kChunk) {
    Chunk c;
    const std::size_t end = std::min(blocks.size(), i + kChunk);
    c.blocks.reserve(end - i);
    std::move(blocks.begin() + static_cast<std::ptrdiff_t>(i), blocks.begin() + static_cast<std::ptrdiff_t>(end),
              std::back_inserter(c.blocks));
    recount(c);
    chunks_.push_back(std::move(c));
  }
  if (chunks_.empty()) chunks_.emplace_back();
  blocks.clear();
}

std::vector<Block>& ChunkedBlocks::blocks(std::size_t chunk) {
  Chunk& c = chunks_[chunk];
  if (edit_ && c.touch == Touch::kNo) {
    c.before = c.blocks;
    c.touch = Touch::kCopied;
  }
  return c.blocks;
}

void ChunkedBlocks::give_back(std::vector<Block>& blocks) {
  if (edit_) {
    // The blocks before the first changed chunk and after the last are those taken; between
    // them, the changed chunks' blocks as they were and the unchanged chunks' blocks.
    *edit_ = {};
    const auto changed = [](const Chunk& c) { return c.touch != Touch::kNo; };
    const auto first = std::find_if(chunks_.begin(), chunks_.end(), changed);
    // Nothing changed: every block is the same.
    const auto last = first == chunks_.end() ? first : std::find_if(chunks_.rbegin(), chunks_.rend(), changed).base();
    for (auto c = chunks_.begin(); c != first; ++c) edit_->head += c->blocks.size();
    for (auto c = last; c < chunks_.end(); ++c) edit_->tail += c->blocks.size();
    for (auto c = first; c < last; ++c) {
      if (c->touch == Touch::kCopied) std::move(c->before.begin(), c->before.end(), std::back_inserter(edit_->before));
      else if (c->touch == Touch::kNo) edit_->before.insert(edit_->before.end(), c->blocks.begin(), c->blocks.end());
    }
  }
  blocks.clear();
  std::size_t n = 0;
  for (const Chunk& c : chunks_) n += c.blocks.size();
  blocks.reserve(n);
  for (Chunk& c : chunks_) std::move(c.blocks.begin(), c.blocks.end(), std::back_inserter(blocks));
  chunks_.clear();
  stale_ = true;
}

void ChunkedBlocks::recount(Chunk& chunk) {
  chunk.paras = count_indexed_paras(chunk.blocks);
  chunk.tables = count_tables(chunk.blocks);
}

void ChunkedBlocks::prefixes() {
  if (!stale_) return;
  para_before_.assign(chunks_.size(), 0);
  table_before_.assign(chunks_.size(), 0);
  std::uint64_t p = 0, t = 0;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    para_before_[i] = p;
    table_before_[i] = t;
    p += chunks_[i].paras;
    t += chunks_[i].tables;
  }
  para_before_.push_back(p);
  table_before_.push_back(t);
  stale_ = false;
}

std::optional<ChunkedBlocks::At> ChunkedBlocks::para(std::uint64_t index) {
  prefixes();
  auto c = chunk_of(para_before_, index);
  if (!c) return std::nullopt;
  return At{*c, index - para_before_[*c]};
}

std::optional<ChunkedBlocks::At> ChunkedBlocks::table(std::uint64_t index) {
  prefixes();
  auto c = chunk_of(table_before_, index);
  if (!c) return std::nullopt;
  return At{*c, index - table_before_[*c]};
}

void ChunkedBlocks::changed(std::size_t c) {
  stale_ = true;
  if (c >= chunks_.size()) return;
  Chunk& chunk = chunks_[c];
  if (chunk.blocks.size() <= 2 * kChunk) {
    recount(chunk);
    return;
  }
  Chunk tail;
  if (chunk.touch != Touch::kNo) tail.touch = Touch::kSplitOff;
  const auto half = chunk.blocks.begin() + static_cast<std::ptrdiff_t>(chunk.blocks.size() / 2);
  std::move(half, chunk.blocks.end(), std::back_inserter(tail.blocks));
  chunk.blocks.erase(half, chunk.blocks.end());
  recount(chunk);
  recount(tail);
  chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
}

}  // namespace dadedi_zod::docx
