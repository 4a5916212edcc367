// The compound-file writer: streams are laid out one after another in whole sectors (small ones
// in the mini stream), then the mini FAT, the directory, the FAT and any DIFAT sectors. Each
// storage's children form a balanced binary tree, coloured so that it is a valid red-black tree
// (readers that check the colours accept it).
#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "format.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"

namespace zaza::cfb {
namespace {

using namespace fmt_detail;
using base::err;
using base::errf;

bool name_less(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return a.size() < b.size();
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]);
  }
  return false;
}

bool name_equal(std::u16string_view a, std::u16string_view b) { return !name_less(a, b) && !name_less(b, a); }

struct DirOut {
  std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  bool red = false;
  std::uint32_t start = kEndOfChain;
  std::uint64_t size = 0;
};

// Lays sorted ids[lo, hi) out as a tree rooted at the middle; returns the root id. Depths go to
// `depth` so the caller can colour the last, partial level red.
std::uint32_t build_tree(const std::vector<std::uint32_t>& ids, std::size_t lo, std::size_t hi, std::uint32_t d,
                         std::vector<DirOut>& out, std::vector<std::uint32_t>& depth) {
  if (lo >= hi) return kNoStream;
  const std::size_t mid = lo + (hi - lo) / 2;
  const std::uint32_t id = ids[mid];
  depth[id] = d;
  out[id].left = build_tree(ids, lo, mid, d + 1, out, depth);
  out[id].right = build_tree(ids, mid + 1, hi, d + 1, out, depth);
  return id;
}

std::size_t ceil_div(std::size_t a, std::size_t b) { return (a + b - 1) / b; }

// What the layout reads of one directory entry.
struct EntryIn {
  std::u16string_view name;
  bool storage = false;
  std::span<const std::uint8_t> content;
  std::span<const std::uint32_t> children;
};

// Each storage's children as a balanced tree in name order, its last level red when it is partial.
void sibling_trees(std::span<const EntryIn> entries, std::vector<DirOut>& dir) {
  std::vector<std::uint32_t> depth(entries.size(), 0);
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].storage || entries[i].children.empty()) continue;
    std::vector<std::uint32_t> ids(entries[i].children.begin(), entries[i].children.end());
    std::stable_sort(ids.begin(), ids.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return name_less(entries[a].name, entries[b].name); });
    dir[i].child = build_tree(ids, 0, ids.size(), 0, dir, depth);
    std::uint32_t levels = 0;
    for (std::uint32_t id : ids) levels = std::max(levels, depth[id] + 1);
    if (ids.size() + 1 != (std::size_t{1} << levels)) {
      for (std::uint32_t id : ids) dir[id].red = depth[id] + 1 == levels;
    }
  }
}

// Where everything goes: big streams, the mini stream, the mini FAT, the directory, then the FAT
// and the DIFAT, in sectors of `ss` bytes.
struct SectorPlan {
  std::size_t ss = 0, per_sector = 0;
  std::vector<std::uint32_t> mini_fat;
  Bytes mini_stream;
  std::size_t next = 0;  // next free sector
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, count) of each contiguous chain
  std::size_t mini_stream_first = 0, mini_stream_sectors = 0;
  std::size_t mini_fat_first = 0, mini_fat_sectors = 0;
  std::size_t dir_first = 0, dir_sectors = 0;
  std::size_t fat_first = 0, fat_sectors = 0;
  std::size_t difat_first = 0, difat_sectors = 0;
  std::size_t total = 0;

  // A chain of `count` sectors from the next free one; its first sector.
  std::size_t take(std::size_t count) {
    const std::size_t first = next;
    if (count) runs.emplace_back(next, count);
    next += count;
    return first;
  }
};

// Each stream's place: a small one in the mini stream, a big one in sectors of its own.
void place_streams(std::span<const EntryIn> entries, std::vector<DirOut>& dir, SectorPlan& plan) {
  for (std::uint32_t i = 1; i < entries.size(); ++i) {
    const EntryIn& e = entries[i];
    if (e.storage) {
      dir[i].start = 0;
      continue;
    }
    dir[i].size = e.content.size();
    if (e.content.empty()) continue;
    if (e.content.size() < kMiniStreamCutoff) {
      const std::size_t first = plan.mini_stream.size() / kMiniSectorSize;
      const std::size_t count = ceil_div(e.content.size(), kMiniSectorSize);
      dir[i].start = static_cast<std::uint32_t>(first);
      for (std::size_t k = 0; k < count; ++k) {
        plan.mini_fat.push_back(k + 1 == count ? kEndOfChain : static_cast<std::uint32_t>(first + k + 1));
      }
      plan.mini_stream.insert(plan.mini_stream.end(), e.content.begin(), e.content.end());
      plan.mini_stream.resize((first + count) * kMiniSectorSize, 0);
    } else {
      dir[i].start = static_cast<std::uint32_t>(plan.take(ceil_div(e.content.size(), plan.ss)));
    }
  }
}

// The mini stream (the root entry's stream), the mini FAT and the directory after the streams,
// then the FAT, which must also describe its own sectors and the DIFAT's.
void place_tables(std::size_t entries, std::vector<DirOut>& dir, SectorPlan& plan) {
  plan.mini_stream_sectors = ceil_div(plan.mini_stream.size(), plan.ss);
  plan.mini_stream_first = plan.take(plan.mini_stream_sectors);
  dir[0].start = plan.mini_stream_sectors ? static_cast<std::uint32_t>(plan.mini_stream_first) : kEndOfChain;
  dir[0].size = plan.mini_stream.size();
  plan.mini_fat_sectors = ceil_div(plan.mini_fat.size(), plan.per_sector);
  plan.mini_fat_first = plan.take(plan.mini_fat_sectors);
  plan.dir_sectors = ceil_div(entries * kDirEntrySize, plan.ss);
  plan.dir_first = plan.next;
  plan.runs.emplace_back(plan.next, plan.dir_sectors);
  plan.next += plan.dir_sectors;
  while (true) {
    const std::size_t f = ceil_div(plan.next + plan.fat_sectors + plan.difat_sectors, plan.per_sector);
    const std::size_t x = f > kHeaderDifat ? ceil_div(f - kHeaderDifat, plan.per_sector - 1) : 0;
    if (f == plan.fat_sectors && x == plan.difat_sectors) break;
    plan.fat_sectors = f;
    plan.difat_sectors = x;
  }
  plan.fat_first = plan.next;
  plan.difat_first = plan.fat_first + plan.fat_sectors;
  plan.total = plan.difat_first + plan.difat_sectors;
}

std::vector<std::uint32_t> fat_of(const SectorPlan& plan) {
  std::vector<std::uint32_t> fat(plan.fat_sectors * plan.per_sector, kFreeSect);
  for (const auto& [first, count] : plan.runs) {
    for (std::size_t k = 0; k < count; ++k) {
      fat[first + k] = k + 1 == count ? kEndOfChain : static_cast<std::uint32_t>(first + k + 1);
    }
  }
  for (std::size_t k = 0; k < plan.fat_sectors; ++k) fat[plan.fat_first + k] = kFatSect;
  for (std::size_t k = 0; k < plan.difat_sectors; ++k) fat[plan.difat_first + k] = kDifSect;
  return fat;
}

// The file being written, sector by sector after its header.
struct SectorOut {
  Bytes& out;
  const SectorPlan& plan;
  std::uint8_t* sector(std::size_t s) const { return out.data() + (s + 1) * plan.ss; }
};

void write_header(std::uint8_t* h, const SectorPlan& plan, std::uint16_t major) {
  std::memcpy(h, kSignature, 8);
  put16(h + 24, 0x003E);
  put16(h + 26, major);
  put16(h + 28, 0xFFFE);
  put16(h + 30, major == 3 ? 9 : 12);
  put16(h + 32, 6);
  put32(h + 40, major == 3 ? 0 : static_cast<std::uint32_t>(plan.dir_sectors));
  put32(h + 44, static_cast<std::uint32_t>(plan.fat_sectors));
  put32(h + 48, static_cast<std::uint32_t>(plan.dir_first));
  put32(h + 56, kMiniStreamCutoff);
  put32(h + 60, plan.mini_fat_sectors ? static_cast<std::uint32_t>(plan.mini_fat_first) : kEndOfChain);
  put32(h + 64, static_cast<std::uint32_t>(plan.mini_fat_sectors));
  put32(h + 68, plan.difat_sectors ? static_cast<std::uint32_t>(plan.difat_first) : kEndOfChain);
  put32(h + 72, static_cast<std::uint32_t>(plan.difat_sectors));
  for (std::size_t i = 0; i < kHeaderDifat; ++i) {
    put32(h + 76 + 4 * i, i < plan.fat_sectors ? static_cast<std::uint32_t>(plan.fat_first + i) : kFreeSect);
  }
}

// DIFAT sectors: the FAT sector numbers past the header's 109, each sector ending with the next.
void write_difat(const SectorOut& o) {
  const SectorPlan& plan = o.plan;
  for (std::size_t d = 0; d < plan.difat_sectors; ++d) {
    std::uint8_t* p = o.sector(plan.difat_first + d);
    for (std::size_t k = 0; k + 1 < plan.per_sector; ++k) {
      const std::size_t fi = kHeaderDifat + d * (plan.per_sector - 1) + k;
      put32(p + 4 * k, fi < plan.fat_sectors ? static_cast<std::uint32_t>(plan.fat_first + fi) : kFreeSect);
    }
    put32(p + 4 * (plan.per_sector - 1),
          d + 1 == plan.difat_sectors ? kEndOfChain : static_cast<std::uint32_t>(plan.difat_first + d + 1));
  }
}

// The FAT, the mini FAT, the mini stream and the big streams.
void write_tables_and_streams(const SectorOut& o, std::span<const EntryIn> entries, const std::vector<DirOut>& dir) {
  const SectorPlan& plan = o.plan;
  const std::vector<std::uint32_t> fat = fat_of(plan);
  for (std::size_t k = 0; k < fat.size(); ++k) put32(o.sector(plan.fat_first) + 4 * k, fat[k]);
  for (std::size_t k = 0; k < plan.mini_fat_sectors * plan.per_sector; ++k) {
    put32(o.sector(plan.mini_fat_first) + 4 * k, k < plan.mini_fat.size() ? plan.mini_fat[k] : kFreeSect);
  }
  if (!plan.mini_stream.empty()) std::memcpy(o.sector(plan.mini_stream_first), plan.mini_stream.data(), plan.mini_stream.size());
  for (std::uint32_t i = 1; i < entries.size(); ++i) {
    const EntryIn& e = entries[i];
    if (!e.storage && e.content.size() >= kMiniStreamCutoff) {
      std::memcpy(o.sector(dir[i].start), e.content.data(), e.content.size());
    }
  }
}

// Directory entries; the unused tail of the last sector holds empty entries.
void write_directory(const SectorOut& o, std::span<const EntryIn> entries, const std::vector<DirOut>& dir) {
  const SectorPlan& plan = o.plan;
  for (std::size_t i = 0; i < plan.dir_sectors * plan.ss / kDirEntrySize; ++i) {
    std::uint8_t* e = o.sector(plan.dir_first) + i * kDirEntrySize;
    if (i >= entries.size()) {
      put32(e + 68, kNoStream);
      put32(e + 72, kNoStream);
      put32(e + 76, kNoStream);
      continue;
    }
    const EntryIn& entry = entries[i];
    for (std::size_t k = 0; k < entry.name.size(); ++k) put16(e + 2 * k, entry.name[k]);
    put16(e + 64, static_cast<std::uint16_t>((entry.name.size() + 1) * 2));
    e[66] = i == 0 ? 5 : entry.storage ? 1 : 2;
    e[67] = dir[i].red ? 0 : 1;
    put32(e + 68, dir[i].left);
    put32(e + 72, dir[i].right);
    put32(e + 76, dir[i].child);
    put32(e + 116, entry.storage && i != 0 ? 0 : dir[i].start);
    put64(e + 120, dir[i].size);
  }
}

}  // namespace

Writer::Writer(std::uint16_t major_version) : major_(major_version == 3 ? 3 : 4) {
  Node root;
  root.name = u"Root Entry";
  root.storage = true;
  nodes_.push_back(std::move(root));
}

Result<std::uint32_t> Writer::add(std::string_view path, bool storage) {
  std::uint32_t parent = 0;
  while (true) {
    const std::size_t slash = path.find('/');
    const std::u16string name = base::utf8::to_utf16(path.substr(0, slash));
    if (name.empty() || name.size() > 31) return errf("bad compound-file name in {}", path);
    for (char16_t c : name) {
      if (c == u'\\' || c == u':' || c == u'!') return errf("bad compound-file name in {}", path);
    }
    std::uint32_t found = kNoStream;
    for (std::uint32_t c : nodes_[parent].children) {
      if (name_equal(nodes_[c].name, name)) found = c;
    }
    if (slash == std::string_view::npos) {
      if (found != kNoStream) return errf("{} already exists", path);
      Node n;
      n.name = name;
      n.storage = storage;
      n.parent = parent;
      const auto id = static_cast<std::uint32_t>(nodes_.size());
      nodes_.push_back(std::move(n));
      nodes_[parent].children.push_back(id);
      return id;
    }
    if (found == kNoStream || !nodes_[found].storage) return errf("no storage for {}", path);
    parent = found;
    path = path.substr(slash + 1);
  }
}

Status Writer::add_storage(std::string_view path) {
  auto id = add(path, true);
  if (!id) return id.take_error();
  return {};
}

Status Writer::add_stream(std::string_view path, std::span<const std::uint8_t> content) {
  auto id = add(path, false);
  if (!id) return id.take_error();
  nodes_[*id].content.assign(content.begin(), content.end());
  return {};
}

Result<Bytes> Writer::finish() {
  std::vector<EntryIn> entries;
  entries.reserve(nodes_.size());
  for (const Node& node : nodes_) entries.push_back({node.name, node.storage, node.content, node.children});
  std::vector<DirOut> dir(entries.size());
  sibling_trees(entries, dir);
  SectorPlan plan;
  plan.ss = major_ == 3 ? 512 : 4096;
  plan.per_sector = plan.ss / 4;
  place_streams(entries, dir, plan);
  place_tables(entries.size(), dir, plan);
  if (plan.total >= kMaxRegSect || plan.total * plan.ss > (std::size_t{1} << 40)) return err("compound file too large");

  Bytes out((plan.total + 1) * plan.ss, 0);
  const SectorOut o{out, plan};
  write_header(out.data(), plan, major_);
  write_difat(o);
  write_tables_and_streams(o, entries, dir);
  write_directory(o, entries, dir);

  nodes_.resize(1);
  nodes_[0].children.clear();
  return out;
}

}  // namespace zaza::cfb
