// The compound-file writer: streams are laid out one after another in whole sectors (small ones
// in the mini stream), then the mini FAT, the directory, the FAT and any DIFAT sectors. Each
// storage's children form a balanced binary tree, coloured so that it is a valid red-black tree
// (readers that check the colours accept it).
#include <algorithm>
#include <cstring>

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
  const std::size_t ss = major_ == 3 ? 512 : 4096;
  const std::size_t per_sector = ss / 4;
  const std::size_t n = nodes_.size();
  std::vector<DirOut> dir(n);

  // Sibling trees.
  std::vector<std::uint32_t> depth(n, 0);
  for (std::uint32_t i = 0; i < n; ++i) {
    if (!nodes_[i].storage || nodes_[i].children.empty()) continue;
    std::vector<std::uint32_t> ids = nodes_[i].children;
    std::stable_sort(ids.begin(), ids.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return name_less(nodes_[a].name, nodes_[b].name); });
    dir[i].child = build_tree(ids, 0, ids.size(), 0, dir, depth);
    std::uint32_t levels = 0;
    for (std::uint32_t id : ids) levels = std::max(levels, depth[id] + 1);
    if (ids.size() + 1 != (std::size_t{1} << levels)) {
      for (std::uint32_t id : ids) dir[id].red = depth[id] + 1 == levels;
    }
  }

  // Sector plan: big streams, the mini stream, the mini FAT, the directory.
  std::vector<std::uint32_t> mini_fat;
  Bytes mini_stream;
  std::size_t next = 0;  // next free sector
  std::vector<std::pair<std::size_t, std::size_t>> runs;  // [first, count) of each contiguous chain
  for (std::uint32_t i = 1; i < n; ++i) {
    const Node& node = nodes_[i];
    if (node.storage) {
      dir[i].start = 0;
      continue;
    }
    dir[i].size = node.content.size();
    if (node.content.empty()) continue;
    if (node.content.size() < kMiniStreamCutoff) {
      const std::size_t first = mini_stream.size() / kMiniSectorSize;
      const std::size_t count = ceil_div(node.content.size(), kMiniSectorSize);
      dir[i].start = static_cast<std::uint32_t>(first);
      for (std::size_t k = 0; k < count; ++k) {
        mini_fat.push_back(k + 1 == count ? kEndOfChain : static_cast<std::uint32_t>(first + k + 1));
      }
      mini_stream.insert(mini_stream.end(), node.content.begin(), node.content.end());
      mini_stream.resize((first + count) * kMiniSectorSize, 0);
    } else {
      const std::size_t count = ceil_div(node.content.size(), ss);
      dir[i].start = static_cast<std::uint32_t>(next);
      runs.emplace_back(next, count);
      next += count;
    }
  }
  const std::size_t mini_stream_first = next;
  const std::size_t mini_stream_sectors = ceil_div(mini_stream.size(), ss);
  if (mini_stream_sectors) runs.emplace_back(next, mini_stream_sectors);
  next += mini_stream_sectors;
  dir[0].start = mini_stream_sectors ? static_cast<std::uint32_t>(mini_stream_first) : kEndOfChain;
  dir[0].size = mini_stream.size();
  const std::size_t mini_fat_first = next;
  const std::size_t mini_fat_sectors = ceil_div(mini_fat.size(), per_sector);
  if (mini_fat_sectors) runs.emplace_back(next, mini_fat_sectors);
  next += mini_fat_sectors;
  const std::size_t dir_first = next;
  const std::size_t dir_sectors = ceil_div(n * kDirEntrySize, ss);
  runs.emplace_back(next, dir_sectors);
  next += dir_sectors;

  // The FAT must also describe its own sectors and the DIFAT's.
  std::size_t fat_sectors = 0, difat_sectors = 0;
  while (true) {
    const std::size_t f = ceil_div(next + fat_sectors + difat_sectors, per_sector);
    const std::size_t x = f > kHeaderDifat ? ceil_div(f - kHeaderDifat, per_sector - 1) : 0;
    if (f == fat_sectors && x == difat_sectors) break;
    fat_sectors = f;
    difat_sectors = x;
  }
  const std::size_t fat_first = next;
  const std::size_t difat_first = fat_first + fat_sectors;
  const std::size_t total = difat_first + difat_sectors;
  if (total >= kMaxRegSect || total * ss > (std::size_t{1} << 40)) return err("compound file too large");

  std::vector<std::uint32_t> fat(fat_sectors * per_sector, kFreeSect);
  for (const auto& [first, count] : runs) {
    for (std::size_t k = 0; k < count; ++k) {
      fat[first + k] = k + 1 == count ? kEndOfChain : static_cast<std::uint32_t>(first + k + 1);
    }
  }
  for (std::size_t k = 0; k < fat_sectors; ++k) fat[fat_first + k] = kFatSect;
  for (std::size_t k = 0; k < difat_sectors; ++k) fat[difat_first + k] = kDifSect;

  Bytes out((total + 1) * ss, 0);
  auto sector = [&](std::size_t s) { return out.data() + (s + 1) * ss; };

  // Header.
  std::uint8_t* h = out.data();
  std::memcpy(h, kSignature, 8);
  put16(h + 24, 0x003E);
  put16(h + 26, major_);
  put16(h + 28, 0xFFFE);
  put16(h + 30, major_ == 3 ? 9 : 12);
  put16(h + 32, 6);
  put32(h + 40, major_ == 3 ? 0 : static_cast<std::uint32_t>(dir_sectors));
  put32(h + 44, static_cast<std::uint32_t>(fat_sectors));
  put32(h + 48, static_cast<std::uint32_t>(dir_first));
  put32(h + 56, kMiniStreamCutoff);
  put32(h + 60, mini_fat_sectors ? static_cast<std::uint32_t>(mini_fat_first) : kEndOfChain);
  put32(h + 64, static_cast<std::uint32_t>(mini_fat_sectors));
  put32(h + 68, difat_sectors ? static_cast<std::uint32_t>(difat_first) : kEndOfChain);
  put32(h + 72, static_cast<std::uint32_t>(difat_sectors));
  for (std::size_t i = 0; i < kHeaderDifat; ++i) {
    put32(h + 76 + 4 * i, i < fat_sectors ? static_cast<std::uint32_t>(fat_first + i) : kFreeSect);
  }
  // DIFAT sectors: the FAT sector numbers past the header's 109, each sector ending with the next.
  for (std::size_t d = 0; d < difat_sectors; ++d) {
    std::uint8_t* p = sector(difat_first + d);
    for (std::size_t k = 0; k + 1 < per_sector; ++k) {
      const std::size_t fi = kHeaderDifat + d * (per_sector - 1) + k;
      put32(p + 4 * k, fi < fat_sectors ? static_cast<std::uint32_t>(fat_first + fi) : kFreeSect);
    }
    put32(p + 4 * (per_sector - 1), d + 1 == difat_sectors ? kEndOfChain : static_cast<std::uint32_t>(difat_first + d + 1));
  }
  for (std::size_t k = 0; k < fat.size(); ++k) put32(sector(fat_first) + 4 * k, fat[k]);
  for (std::size_t k = 0; k < mini_fat_sectors * per_sector; ++k) {
    put32(sector(mini_fat_first) + 4 * k, k < mini_fat.size() ? mini_fat[k] : kFreeSect);
  }
  if (!mini_stream.empty()) std::memcpy(sector(mini_stream_first), mini_stream.data(), mini_stream.size());
  for (std::uint32_t i = 1; i < n; ++i) {
    const Node& node = nodes_[i];
    if (!node.storage && node.content.size() >= kMiniStreamCutoff) {
      std::memcpy(sector(dir[i].start), node.content.data(), node.content.size());
    }
  }
  // Directory entries; the unused tail of the last sector holds empty entries.
  for (std::size_t i = 0; i < dir_sectors * ss / kDirEntrySize; ++i) {
    std::uint8_t* e = sector(dir_first) + i * kDirEntrySize;
    if (i >= n) {
      put32(e + 68, kNoStream);
      put32(e + 72, kNoStream);
      put32(e + 76, kNoStream);
      continue;
    }
    const Node& node = nodes_[i];
    for (std::size_t k = 0; k < node.name.size(); ++k) put16(e + 2 * k, node.name[k]);
    put16(e + 64, static_cast<std::uint16_t>((node.name.size() + 1) * 2));
    e[66] = i == 0 ? 5 : node.storage ? 1 : 2;
    e[67] = dir[i].red ? 0 : 1;
    put32(e + 68, dir[i].left);
    put32(e + 72, dir[i].right);
    put32(e + 76, dir[i].child);
    put32(e + 116, node.storage && i != 0 ? 0 : dir[i].start);
    put64(e + 120, dir[i].size);
  }

  nodes_.resize(1);
  nodes_[0].children.clear();
  return out;
}

}  // namespace zaza::cfb
