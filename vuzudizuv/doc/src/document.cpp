// The document and its stories: creation, parts, addressing block lists by path, structural
// repair, and the shared-block plumbing (copy-on-write, revision stamps).
#include <limits>

#include <fmt/format.h>

#include "vuzudizuv/doc/model.hpp"

namespace vuzudizuv_doc {
namespace {

// Wider spans are written capped, so a table never needs more grid columns for one cell.
constexpr std::uint32_t kMaxSpan = 63;

const Table* as_table(const BlockRef& b) { return b ? std::get_if<Table>(&*b) : nullptr; }

bool ends_badly(const Cell& cell) { return cell.blocks.empty() || as_table(cell.blocks.back()); }

}  // namespace

std::atomic<std::uint64_t> REV{1};

std::uint64_t take_rev() { return REV.fetch_add(1, std::memory_order_relaxed); }

Block& make_mut(BlockRef& ref) {
  // A missing block stands for an empty paragraph rather than a crash.
  if (!ref) ref = para_block(Paragraph());
  if (ref.use_count() != 1) ref = std::make_shared<const Block>(*ref);
  // Another thread may just have dropped its handle; its reads must come before our writes.
  std::atomic_thread_fence(std::memory_order_acquire);
  // Blocks are only ever made non-const, so with one owner the const can go.
  return const_cast<Block&>(*ref);
}

BlockRef para_block(Paragraph p) { return std::make_shared<const Block>(std::move(p)); }

std::string Path::text() const {
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (i) out += '/';
    out += std::to_string(steps[i]);
  }
  return out;
}

EditError EditError::bad_offset(std::size_t offset) {
  EditError e;
  e.kind = Kind::BadOffset;
  e.offset = offset;
  return e;
}

EditError EditError::bad_path(std::string path_text) {
  EditError e;
  e.kind = Kind::BadPath;
  e.path = std::move(path_text);
  return e;
}

EditError EditError::no_such_story(Story story) {
  EditError e;
  e.kind = Kind::NoSuchStory;
  e.story = story;
  return e;
}

std::string EditError::message() const {
  switch (kind) {
    case Kind::BadOffset: return fmt::format("bad offset {}", offset);
    case Kind::BadPath: return fmt::format("bad path {}", path);
    case Kind::NoSuchStory:
      return story.kind == Story::Kind::Body ? std::string("no such story: body")
                                             : fmt::format("no such story: part {}", story.id);
  }
  return "edit error";
}

std::uint8_t InlineObject::tag() const {
  // Writer tags by alternative; the Shape's slot is decided by its text box.
  static constexpr std::uint8_t kTags[] = {2, 3, 0, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  if (const auto* shape = std::get_if<Shape>(this)) return shape->text_box ? 1 : 0;
  return kTags[index()];
}

std::string_view InlineObject::text() const {
  if (const auto* f = std::get_if<FieldWithResult>(this)) return f->result;
  if (const auto* e = std::get_if<Equation>(this)) return e->text;
  if (const auto* f = std::get_if<Foreign>(this)) return f->text;
  return {};
}

std::size_t Table::cols() const {
  std::size_t widest = grid.size();
  for (const Row& row : rows) {
    std::size_t sum = 0;
    for (const Cell& cell : row.cells) sum += std::max<std::uint32_t>(1, std::min(cell.props.grid_span, kMaxSpan));
    widest = std::max(widest, sum);
  }
  return widest;
}

Document::Document() : styles(StyleSheet::builtin()) { body.push_back(para_block(Paragraph())); }

std::uint32_t Document::add_part(PartKind kind, Blocks blocks) {
  std::uint32_t id = 1;
  if (!parts.empty()) {
    const std::uint32_t last = parts.rbegin()->first;
    if (last < std::numeric_limits<std::uint32_t>::max()) {
      id = last + 1;
    } else {
      // The ids ran out at the top: take the first free one rather than wrap onto a used id.
      while (parts.count(id)) ++id;
    }
  }
  if (blocks.empty()) blocks.push_back(para_block(Paragraph()));
  parts.emplace(id, Part{kind, std::move(blocks)});
  return id;
}

EditResult<Blocks*> Document::container_mut(Story story, const Path& path) {
  const std::size_t steps = path.steps.empty() ? 0 : path.steps.size() - 1;
  if (steps % 3 != 0) return EditError::bad_path(path.text());
  Blocks* list = &body;
  if (story.kind == Story::Kind::Part) {
    const auto it = parts.find(story.id);
    if (it == parts.end()) return EditError::no_such_story(story);
    list = &it->second.blocks;
  }
  for (std::size_t i = 0; i < steps; i += 3) {
    const std::uint32_t b = path.steps[i], r = path.steps[i + 1], c = path.steps[i + 2];
    if (b >= list->size()) return EditError::bad_path(path.text());
    const Table* seen = as_table((*list)[b]);
    if (!seen || r >= seen->rows.size() || c >= seen->rows[r].cells.size()) return EditError::bad_path(path.text());
    Table& table = std::get<Table>(make_mut((*list)[b]));
    list = &table.rows[r].cells[c].blocks;
  }
  return list;
}

void Document::ensure_nonempty() {
  if (body.empty() || as_table(body.back())) body.push_back(para_block(Paragraph()));
  // Only the top level: a nested table's cells are left as they are.
  for (BlockRef& block : body) {
    const Table* table = as_table(block);
    if (!table) continue;
    bool needs = false;
    for (const Row& row : table->rows)
      for (const Cell& cell : row.cells) needs = needs || ends_badly(cell);
    if (!needs) continue;
    Table& own = std::get<Table>(make_mut(block));
    for (Row& row : own.rows)
      for (Cell& cell : row.cells)
        if (ends_badly(cell)) cell.blocks.push_back(para_block(Paragraph()));
  }
  for (auto& [id, part] : parts)
    if (part.blocks.empty()) part.blocks.push_back(para_block(Paragraph()));
}

}  // namespace vuzudizuv_doc
