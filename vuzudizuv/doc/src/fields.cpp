// Field scanning and repair: marks are matched innermost first within one block list, and the
// ones left without a partner are removed from the last to the first.
#include "vuzudizuv/doc/fields.hpp"

#include <algorithm>

#include "cells.hpp"
#include "vuzudizuv/doc/text.hpp"

namespace vuzudizuv_doc {
namespace fields {
namespace {

struct OpenField {
  const FieldBegin* begin;
  Pos pos;
};

void scan_paragraph(Story story, const Paragraph& p, const std::vector<std::uint32_t>& path,
                    std::vector<OpenField>& open, Scan& out) {
  std::size_t k = 0;
  for (std::size_t i = p.text.find(kObjectAnchor); i != std::string::npos;
       i = p.text.find(kObjectAnchor, i + kObjectAnchor.size()), ++k) {
    if (k >= p.objects.size()) break;  // the remaining anchors are plain text
    const InlineObject& obj = p.objects[k];
    if (const auto* begin = std::get_if<FieldBegin>(&obj)) {
      open.push_back(OpenField{begin, Pos{Path{path}, story, i}});
    } else if (std::holds_alternative<FieldEnd>(obj)) {
      if (open.empty()) {
        out.unmatched.emplace_back(Path{path}, i);
        continue;
      }
      OpenField f = std::move(open.back());
      open.pop_back();
      out.ranges.push_back(FieldRange{f.begin->instr, f.begin->lock, std::move(f.pos), Path{path}, i, open.size()});
    }
  }
}

void scan(Story story, const Blocks& blocks, std::vector<std::uint32_t>& path, std::size_t depth, Scan& out) {
  if (depth > kMaxBlockDepth) return;
  std::vector<OpenField> open;
  for (std::size_t j = 0; j < blocks.size(); ++j) {
    if (!blocks[j]) continue;
    path.push_back(detail::path_step(j));
    if (const auto* table = std::get_if<Table>(&*blocks[j])) {
      detail::for_each_cell(*table, path, [&](const Blocks& cell) { scan(story, cell, path, depth + 1, out); });
    } else {
      scan_paragraph(story, std::get<Paragraph>(*blocks[j]), path, open, out);
    }
    path.pop_back();
  }
  for (OpenField& f : open) out.unmatched.emplace_back(std::move(f.pos.path), f.pos.offset);
}

}  // namespace

Scan scan_story(Story story, const Blocks& blocks) {
  Scan out;
  std::vector<std::uint32_t> path;
  scan(story, blocks, path, 0, out);
  std::stable_sort(out.ranges.begin(), out.ranges.end(), [](const FieldRange& a, const FieldRange& b) {
    return std::tie(a.start.path, a.start.offset) < std::tie(b.start.path, b.start.offset);
  });
  return out;
}

}  // namespace fields

namespace {

// The body first, then every part in id order.
template <class Doc, class F>
bool for_each_story(Doc& doc, F&& f) {
  if (f(Story::body(), doc.body)) return true;
  for (auto& [id, part] : doc.parts)
    if (f(Story::part(id), part.blocks)) return true;
  return false;
}

}  // namespace

bool Document::has_unbalanced_field_ranges() const {
  return for_each_story(*this, [](Story story, const Blocks& blocks) {
    return !fields::scan_story(story, blocks).unmatched.empty();
  });
}

namespace {

// Removes the anchors at the given offsets (ascending) with their objects in one pass, as
// deleting them one by one from the last would, but in time linear in the paragraph: a story may
// hold a hundred thousand stray marks. Offsets that do not start an anchor are left alone.
std::size_t remove_anchors(Paragraph& p, const std::vector<std::size_t>& offsets) {
  const std::size_t n = kObjectAnchor.size();
  std::vector<std::size_t> cut;
  std::vector<bool> drop(p.objects.size(), false);
  std::size_t k = 0, j = 0;
  for (std::size_t i = p.text.find(kObjectAnchor); i != std::string::npos && j < offsets.size();
       i = p.text.find(kObjectAnchor, i + n), ++k) {
    while (j < offsets.size() && offsets[j] < i) ++j;
    if (j < offsets.size() && offsets[j] == i) {
      cut.push_back(i);
      if (k < drop.size()) drop[k] = true;
      ++j;
    }
  }
  if (cut.empty()) return 0;
  // An emptied paragraph keeps the look of its first character.
  if (cut.size() * n == p.text.size()) {
    const auto first = std::find_if(p.runs.begin(), p.runs.end(), [](const Run& r) { return r.len > 0; });
    if (first != p.runs.end()) p.mark = first->props;
  }
  std::string text;
  text.reserve(p.text.size() - cut.size() * n);
  std::size_t from = 0;
  for (std::size_t c : cut) {
    text.append(p.text, from, c - from);
    from = c + n;
  }
  text.append(p.text, from, std::string::npos);
  std::vector<InlineObject> objects;
  objects.reserve(p.objects.size());
  for (std::size_t i = 0; i < p.objects.size(); ++i)
    if (!drop[i]) objects.push_back(std::move(p.objects[i]));
  std::uint64_t s = 0;
  std::size_t c = 0;
  for (Run& run : p.runs) {
    const std::uint64_t e = s + std::min<std::uint64_t>(run.len, UINT64_MAX - s);
    while (c < cut.size() && cut[c] + n <= s) ++c;
    std::uint64_t removed = 0;
    for (std::size_t d = c; d < cut.size() && cut[d] < e; ++d)
      removed += std::min<std::uint64_t>(e, cut[d] + n) - std::max<std::uint64_t>(s, cut[d]);
    run.len -= removed;
    s = e;
  }
  p.text = std::move(text);
  p.objects = std::move(objects);
  p.normalize();
  p.rev = take_rev();
  return cut.size();
}

}  // namespace

std::size_t Document::balance_field_ranges() {
  std::vector<std::pair<Story, Blocks*>> stories;
  for_each_story(*this, [&](Story story, Blocks& blocks) {
    stories.emplace_back(story, &blocks);
    return false;
  });
  std::size_t removed = 0;
  for (const auto& [story, blocks] : stories) {
    auto unmatched = fields::scan_story(story, *blocks).unmatched;
    std::sort(unmatched.begin(), unmatched.end());
    // One pass per paragraph over all of its unmatched marks.
    for (std::size_t i = 0; i < unmatched.size();) {
      const Path& path = unmatched[i].first;
      std::vector<std::size_t> offsets;
      std::size_t j = i;
      for (; j < unmatched.size() && unmatched[j].first == path; ++j) offsets.push_back(unmatched[j].second);
      auto list = container_mut(story, path);
      if (list && !path.steps.empty()) {
        Blocks& blocks_here = *list.value();
        const std::uint32_t last = path.steps.back();
        if (last < blocks_here.size() && blocks_here[last])
          if (auto* p = std::get_if<Paragraph>(&make_mut(blocks_here[last]))) removed += remove_anchors(*p, offsets);
      }
      i = j;
    }
  }
  return removed;
}

}  // namespace vuzudizuv_doc
