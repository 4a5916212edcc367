// Block-model helpers: tab-stop merging, style hashes, rectangle fills and the interned-text pool.
#include "layout/model.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <ostream>
#include <unordered_set>

#include "zaza/base/hash.hpp"

namespace dadedi_zod {

std::vector<Seg> path_to_segs(const std::vector<PathSeg>& path) {
  static constexpr std::uint32_t kMap[4] = {0, 1, 3, 4};
  std::vector<Seg> out;
  out.reserve(path.size());
  for (const PathSeg& p : path) {
    // Unknown kinds are passed through unchanged rather than invented.
    out.push_back(Seg{p.kind < 4 ? kMap[p.kind] : p.kind, p.pts});
  }
  return out;
}

std::uint8_t tab_align_code(std::string_view val) {
  if (val == "right" || val == "end" || val == "decimal") return 2;
  if (val == "center") return 1;
  if (val == "clear") return kTabClear;
  return 0;
}

void merge_tab_stop(std::vector<TabStop>& stops, const TabStop& direct) {
  std::erase_if(stops, [&](const TabStop& s) { return std::fabs(s.pos - direct.pos) <= 1.0f; });
  if (direct.align != kTabClear) stops.push_back(direct);
  std::stable_sort(stops.begin(), stops.end(),
                   [](const TabStop& a, const TabStop& b) { return a.pos < b.pos; });
}

std::uint32_t style_hash(std::string_view style_id) { return zaza::base::fnv1a32(style_id); }

void set_row_height(Table& table, std::size_t row, float height) {
  if (row >= table.row_heights.size()) {
    table.row_heights.resize(std::max(row + 1, table.rows.size()), 0.0f);
  }
  table.row_heights[row] = height;
}

void append_rect(std::vector<Seg>& segs, float x, float y, float w, float h) {
  segs.push_back(Seg{0, {x, y, 0, 0, 0, 0}});
  segs.push_back(Seg{1, {x + w, y, 0, 0, 0, 0}});
  segs.push_back(Seg{1, {x + w, y + h, 0, 0, 0, 0}});
  segs.push_back(Seg{1, {x, y + h, 0, 0, 0, 0}});
  segs.push_back(Seg{4, {}});
}

Fill rect_fill(float x, float y, float w, float h, Rgba color, bool is_rule) {
  Fill f;
  append_rect(f.segs, x, y, w, h);
  f.color = color;
  f.is_rule = is_rule;
  return f;
}

std::string_view intern(std::string_view text) {
  if (text.empty()) return std::string_view("", 0);
  // Never destroyed: interned texts must outlive every static that refers to them. A holder
  // that fails while holding the lock releases it on unwinding, so the pool stays usable.
  static auto* pool = new std::unordered_set<std::string_view>();
  static auto* lock = new std::mutex();
  std::lock_guard<std::mutex> guard(*lock);
  if (auto it = pool->find(text); it != pool->end()) return *it;
  char* copy = new char[text.size()];
  std::memcpy(copy, text.data(), text.size());
  std::string_view kept(copy, text.size());
  pool->insert(kept);
  return kept;
}

std::ostream& operator<<(std::ostream& out, const ClusterText& t) { return out << t.view(); }

}  // namespace dadedi_zod
