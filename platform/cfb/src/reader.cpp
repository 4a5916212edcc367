// The compound-file reader: every chain is walked once at open, with each sector claimed by at
// most one chain, so loops, crossings and sectors past the end are found before anything is read.
#include <algorithm>
#include <cstring>
#include <optional>

#include "format.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"

namespace zaza::cfb {
namespace {

using namespace fmt_detail;
using base::err;
using base::errf;

// Sectors held by the chains walked so far (one table for regular sectors, one for mini sectors).
class Claims {
 public:
  explicit Claims(std::size_t n) : used_(n, 0) {}
  std::size_t size() const { return used_.size(); }
  // Empty when sector n may join a chain; the reason otherwise.
  std::optional<std::string> claim(std::uint32_t n) {
    if (n >= used_.size()) return fmt::format("sector {} is past the end", n);
    if (used_[n]) return fmt::format("sector {} is used twice (a loop or crossing chains)", n);
    used_[n] = 1;
    return std::nullopt;
  }

 private:
  std::vector<std::uint8_t> used_;
};

// Follows a chain through `table`, claiming each sector, until the end mark or `want` sectors.
// With want = 0 the chain runs to its end mark.
Result<std::vector<std::uint32_t>> walk(const std::vector<std::uint32_t>& table, Claims& claims,
                                        std::uint32_t start, std::size_t want, std::string_view what) {
  std::vector<std::uint32_t> out;
  std::uint32_t n = start;
  while (true) {
    if (want != 0 && out.size() == want) break;
    if (n == kEndOfChain) {
      if (want != 0) return errf("{} chain ends after {} of {} sectors", what, out.size(), want);
      break;
    }
    if (n > kMaxRegSect) return errf("{} chain holds the mark {:#x}", what, n);
    if (auto why = claims.claim(n)) return errf("{} chain: {}", what, *why);
    out.push_back(n);
    if (want != 0 && out.size() == want) break;
    if (n >= table.size()) return errf("{} chain: sector {} has no allocation entry", what, n);
    n = table[n];
  }
  return out;
}

// Sectors that hold `size` bytes, without overflow for sizes near 2^64.
std::uint64_t sectors_for(std::uint64_t size, std::uint64_t unit) { return size / unit + (size % unit != 0); }

bool same_name(std::u16string_view a, std::string_view b_utf8) {
  const std::u16string b = base::utf8::to_utf16(b_utf8);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

}  // namespace

bool has_signature(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= 8 && std::equal(kSignature, kSignature + 8, bytes.begin());
}

struct File::Dirent {
  std::u16string name;
  std::uint8_t type = 0;
  std::uint32_t left = kNoStream, right = kNoStream, child = kNoStream;
  std::uint32_t start = 0;
  std::uint64_t size = 0;
};

// One opening of a file: the sector geometry from the header, the sectors claimed so far, and a
// step per structure read, in the order each needs the one before.
struct File::Opening {
  Opening(std::span<const std::uint8_t> b, const Limits& l, File& file) : bytes(b), h(b.data()), limits(l), f(file) {}

  std::span<const std::uint8_t> bytes;
  const std::uint8_t* h;  // the header
  const Limits& limits;
  File& f;
  std::uint32_t ss = 0;        // sector size
  std::size_t per_sector = 0;  // 32-bit words a sector
  std::size_t nsec = 0;        // sectors present in the bytes
  Claims claims{0};
  Claims mini_claims{0};
  std::vector<Dirent> dir;
  std::vector<std::uint8_t> seen;  // directory entries reached in the tree
  std::vector<std::vector<std::uint32_t>> chains;  // per entry, the root's empty

  // A sector's bytes; a last sector cut short reads zero-filled.
  std::vector<std::uint8_t> sector(std::uint32_t n) const {
    std::vector<std::uint8_t> buf(ss, 0);
    const std::size_t at = (static_cast<std::size_t>(n) + 1) * ss;
    if (at < bytes.size()) std::memcpy(buf.data(), bytes.data() + at, std::min<std::size_t>(ss, bytes.size() - at));
    return buf;
  }
  void sector_words(std::uint32_t n, std::vector<std::uint32_t>& out, std::size_t count) const {
    const auto buf = sector(n);
    for (std::size_t i = 0; i < count; ++i) out.push_back(u32(buf.data() + 4 * i));
  }

  Status geometry() {
    f.major_ = u16(h + 26);
    if (u16(h + 28) != 0xFFFE) return err("bad byte-order mark");
    const std::uint16_t shift = u16(h + 30);
    if (f.major_ == 3 && shift == 9) {
      f.sector_size_ = 512;
    } else if (f.major_ == 4 && shift == 12) {
      f.sector_size_ = 4096;
    } else {
      return errf("unsupported version {} with sector shift {}", f.major_, shift);
    }
    if (u16(h + 32) != 6) return errf("unsupported mini sector shift {}", u16(h + 32));
    ss = f.sector_size_;
    per_sector = ss / 4;
    // Sectors present in the bytes; a last sector cut short counts and reads zero-filled.
    nsec = bytes.size() <= ss ? 0 : (bytes.size() - ss + ss - 1) / ss;
    if (nsec >= kMaxRegSect) return err("file too large for a compound file");
    claims = Claims(nsec);
    return {};
  }

  // The FAT's own sectors: the header's 109, then the DIFAT chain (each of its sectors ends with
  // the number of the next one).
  Status read_fat() {
    const std::uint32_t num_fat = u32(h + 44);
    if (num_fat > nsec) return errf("{} FAT sectors declared in a file of {} sectors", num_fat, nsec);
    std::vector<std::uint32_t> fat_sectors;
    for (std::size_t i = 0; i < kHeaderDifat && fat_sectors.size() < num_fat; ++i) {
      const std::uint32_t s = u32(h + 76 + 4 * i);
      if (s <= kMaxRegSect) fat_sectors.push_back(s);
    }
    std::uint32_t difat = u32(h + 68);
    while (fat_sectors.size() < num_fat && difat != kEndOfChain && difat != kFreeSect) {
      if (difat > kMaxRegSect) return errf("DIFAT chain holds the mark {:#x}", difat);
      if (auto why = claims.claim(difat)) return err("DIFAT chain: " + *why);
      std::vector<std::uint32_t> words;
      sector_words(difat, words, per_sector);
      for (std::size_t i = 0; i + 1 < per_sector && fat_sectors.size() < num_fat; ++i) {
        if (words[i] <= kMaxRegSect) fat_sectors.push_back(words[i]);
      }
      difat = words[per_sector - 1];
    }
    f.fat_.reserve(fat_sectors.size() * per_sector);
    for (std::uint32_t s : fat_sectors) {
      if (auto why = claims.claim(s)) return err("FAT: " + *why);
      sector_words(s, f.fat_, per_sector);
    }
    return {};
  }

  Status read_directory() {
    auto dir_chain = walk(f.fat_, claims, u32(h + 48), 0, "directory");
    if (!dir_chain) return dir_chain.take_error();
    if (dir_chain->empty()) return err("empty directory");
    const std::size_t per_dir_sector = ss / kDirEntrySize;
    const std::size_t ndir = std::min<std::size_t>(dir_chain->size() * per_dir_sector, limits.max_entries);
    dir.resize(ndir);
    for (std::size_t i = 0; i < ndir; ++i) {
      const auto buf = sector((*dir_chain)[i / per_dir_sector]);
      const std::uint8_t* e = buf.data() + (i % per_dir_sector) * kDirEntrySize;
      Dirent& d = dir[i];
      std::size_t units = std::min<std::size_t>(u16(e + 64) / 2, 32);
      for (std::size_t k = 0; k < units; ++k) {
        const char16_t c = static_cast<char16_t>(u16(e + 2 * k));
        if (c == 0) break;
        d.name.push_back(c);
      }
      d.type = e[66];
      d.left = u32(e + 68);
      d.right = u32(e + 72);
      d.child = u32(e + 76);
      d.start = u32(e + 116);
      d.size = f.major_ == 3 ? u32(e + 120) : u64(e + 120);  // version 3 leaves the high half unspecified
    }
    if (dir[0].type != 5) return err("first directory entry is not the root");
    return {};
  }

  // The mini stream (held by the root) and its allocation table.
  Status read_mini() {
    const std::size_t mini_sectors_wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(sectors_for(dir[0].size, ss), nsec));
    if (dir[0].size > 0) {
      auto mini = walk(f.fat_, claims, dir[0].start, mini_sectors_wanted, "mini stream");
      if (!mini) return mini.take_error();
      f.mini_stream_ = std::move(*mini);
    }
    f.mini_stream_size_ = std::min<std::uint64_t>(dir[0].size, static_cast<std::uint64_t>(f.mini_stream_.size()) * ss);
    const std::uint32_t num_mini_fat = u32(h + 64);
    if (num_mini_fat > 0) {
      auto chain = walk(f.fat_, claims, u32(h + 60), std::min<std::size_t>(num_mini_fat, nsec), "mini FAT");
      if (!chain) return chain.take_error();
      for (std::uint32_t s : *chain) sector_words(s, f.mini_fat_, per_sector);
    }
    mini_claims = Claims(static_cast<std::size_t>(f.mini_stream_size_ / kMiniSectorSize));
    return {};
  }

  Status take(std::uint32_t id) {
    if (id == kNoStream) return {};
    if (id >= dir.size()) return errf("directory id {} out of range", id);
    if (seen[id]) return errf("directory entry {} reached twice", id);
    seen[id] = 1;
    return {};
  }

  // A stream's sector chain, or why it cannot be read (kept on the entry, the file still opens).
  std::vector<std::uint32_t> stream_chain(const Dirent& d, Entry& e) {
    e.size = d.size;
    const bool mini = d.size < kMiniStreamCutoff;
    const std::uint64_t unit = mini ? kMiniSectorSize : ss;
    const std::uint64_t want = sectors_for(d.size, unit);
    const std::uint64_t avail = mini ? mini_claims.size() : nsec;
    if (want > avail) {
      e.damage = fmt::format("stream of {} bytes is larger than the file", d.size);
    } else if (want > 0) {
      auto c = mini ? walk(f.mini_fat_, mini_claims, d.start, want, "stream")
                    : walk(f.fat_, claims, d.start, want, "stream");
      if (c) return std::move(*c);
      e.damage = c.error();
    }
    return {};
  }

  // Depth-first: the children of a storage are listed right after it, before its later siblings.
  // Each storage's children form a binary tree through left and right, walked in order with an
  // explicit stack (a crafted tree may be a list thousands long). `child` has been taken (marked
  // seen) by the caller.
  Status visit(std::uint32_t parent_entry, std::uint32_t child) {
    const std::uint32_t depth = f.entries_[parent_entry].depth + 1;
    if (depth > limits.max_depth) return errf("storages nested deeper than {}", limits.max_depth);
    std::vector<std::uint32_t> stack;
    std::uint32_t cur = child;
    while (cur != kNoStream || !stack.empty()) {
      while (cur != kNoStream) {
        stack.push_back(cur);
        const std::uint32_t l = dir[cur].left;
        if (auto st = take(l); !st) return st;
        cur = l;
      }
      const std::uint32_t id = stack.back();
      stack.pop_back();
      const Dirent& d = dir[id];
      if (d.type == 1 || d.type == 2) {
        Entry e;
        e.type = d.type == 1 ? EntryType::Storage : EntryType::Stream;
        e.name16 = d.name;
        e.name = base::utf8::from_utf16(d.name);
        e.path = f.entries_[parent_entry].path.empty() ? e.name : f.entries_[parent_entry].path + "/" + e.name;
        e.parent = parent_entry;
        e.depth = depth;
        std::vector<std::uint32_t> chain;
        if (e.is_stream()) chain = stream_chain(d, e);
        const auto index = static_cast<std::uint32_t>(f.entries_.size());
        f.entries_.push_back(std::move(e));
        chains.push_back(std::move(chain));
        if (d.type == 1 && d.child != kNoStream) {
          if (auto st = take(d.child); !st) return st;
          if (auto st = visit(index, d.child); !st) return st;
        }
      }
      const std::uint32_t r = d.right;
      if (auto st = take(r); !st) return st;
      cur = r;
    }
    return {};
  }

  Status read_tree() {
    seen.assign(dir.size(), 0);
    seen[0] = 1;
    chains.assign(1, {});
    Entry root;
    root.type = EntryType::Root;
    root.name16 = dir[0].name;
    root.name = base::utf8::from_utf16(root.name16);
    f.entries_.push_back(std::move(root));
    if (dir[0].child != kNoStream) {
      if (auto st = take(dir[0].child); !st) return st;
      if (auto st = visit(0, dir[0].child); !st) return st;
    }
    f.chains_ = std::move(chains);
    return {};
  }
};

Result<File> File::open(std::span<const std::uint8_t> bytes, const Limits& limits) {
  if (bytes.size() < kHeaderSize) return err("file too short for a compound-file header");
  if (!has_signature(bytes)) return err("no compound-file signature");
  File f;
  f.bytes_ = bytes;
  Opening o(bytes, limits, f);
  if (auto st = o.geometry(); !st) return st.take_error();
  if (auto st = o.read_fat(); !st) return st.take_error();
  if (auto st = o.read_directory(); !st) return st.take_error();
  if (auto st = o.read_mini(); !st) return st.take_error();
  if (auto st = o.read_tree(); !st) return st.take_error();
  return f;
}

const Entry* File::find(std::string_view path) const {
  std::uint32_t cur = 0;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    const Entry* next = nullptr;
    for (std::size_t i = 1; i < entries_.size(); ++i) {
      if (entries_[i].parent == cur && same_name(entries_[i].name16, part)) {
        next = &entries_[i];
        cur = static_cast<std::uint32_t>(i);
        break;
      }
    }
    if (!next) return nullptr;
    if (!path.empty() && !next->is_storage()) return nullptr;
  }
  return &entries_[cur];
}

Result<Bytes> File::read(const Entry& entry) const {
  if (&entry < entries_.data() || &entry >= entries_.data() + entries_.size()) {
    return err("entry of another compound file");
  }
  if (!entry.is_stream()) return errf("{} is not a stream", entry.path);
  if (!entry.damage.empty()) return errf("stream {} is damaged: {}", entry.path, entry.damage);
  const auto& chain = chains_[static_cast<std::size_t>(&entry - entries_.data())];
  const bool mini = entry.size < kMiniStreamCutoff;
  Bytes out;
  out.reserve(static_cast<std::size_t>(entry.size));
  const std::uint32_t unit = mini ? kMiniSectorSize : sector_size_;
  for (std::uint32_t n : chain) {
    std::uint64_t at;  // offset in the file
    if (mini) {
      const std::uint64_t in_mini = static_cast<std::uint64_t>(n) * kMiniSectorSize;
      const std::uint32_t big = mini_stream_[static_cast<std::size_t>(in_mini / sector_size_)];
      at = (static_cast<std::uint64_t>(big) + 1) * sector_size_ + in_mini % sector_size_;
    } else {
      at = (static_cast<std::uint64_t>(n) + 1) * sector_size_;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(unit, entry.size - out.size()));
    const std::size_t have = at < bytes_.size() ? static_cast<std::size_t>(std::min<std::uint64_t>(want, bytes_.size() - at)) : 0;
    out.insert(out.end(), bytes_.begin() + static_cast<std::ptrdiff_t>(at), bytes_.begin() + static_cast<std::ptrdiff_t>(at + have));
    out.resize(out.size() + (want - have), 0);  // a last sector cut short reads zero-filled
  }
  return out;
}

Result<Bytes> File::read(std::string_view path) const {
  const Entry* e = find(path);
  if (!e || !e->is_stream()) return errf("no stream {}", path);
  return read(*e);
}

}  // namespace zaza::cfb
