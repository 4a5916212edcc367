// ZIP reader and writer over zlib: central-directory parsing with hostile-input checks, entry
// reads with size and CRC checks, raw entry copies and new stored or deflated entries.
#include "zaza/zip/zip.hpp"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <numeric>

#include <zlib.h>

namespace zaza::zip {

using base::err;
using base::errf;

namespace {

// Signatures are compared as little-endian 32-bit numbers, so 0x04034b50 sits in the bytes as 50
// 4B 03 04, the letters "PK" followed by 3 and 4.
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kZip64EndSig = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSig = 0x07064b50;
constexpr std::uint32_t kDescriptorSig = 0x08074b50;

// Lengths of the fixed part of each record. Names, extra fields and comments follow it and have to
// be added separately.
constexpr std::size_t kLocalLen = 30;
constexpr std::size_t kCentralLen = 46;
constexpr std::size_t kEndLen = 22;
constexpr std::size_t kZip64LocatorLen = 20;
constexpr std::size_t kZip64EndLen = 56;
constexpr std::uint16_t kZip64ExtraId = 0x0001;

constexpr std::uint64_t kPlainMaxEntries = 0xFFFF;
// A plain archive stores sizes and offsets in 32 bits; all-ones means "see the ZIP64 field".
constexpr std::uint64_t kPlainLimit = 0xFFFFFFFF;

constexpr std::uint16_t kFlagEncrypted = 1u << 0;
constexpr std::uint16_t kFlagDescriptor = 1u << 3;
constexpr std::uint16_t kFlagUtf8 = 1u << 11;

// The high byte names the host system and the low byte the format version: (3 << 8) | 20 is
// 0x0314.
constexpr std::uint16_t kMadeByUnix20 = (3u << 8) | 20;
// On Unix-made entries the file mode occupies the upper 16 bits of the external attributes: octal
// 0100644 is 0x81A4, giving 0x81A40000.
constexpr std::uint32_t kRegularFile644 = 0100644u << 16;
constexpr int kDeflateLevel = 6;

// These readers do no bounds check; the caller must have proved that 2, 4 or 8 bytes exist at p.
std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  // Each byte is widened before shifting, because a byte promoted to int and shifted by 24 could
  // reach the sign bit.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | (std::uint64_t(u32(p + 4)) << 32); }

// Keeps only the low 16 bits of v. put32 relies on that, and other callers must have checked the
// range of lengths and counts beforehand.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
void put_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> b) {
  out.insert(out.end(), b.begin(), b.end());
}
void put_bytes(std::vector<std::uint8_t>& out, std::string_view s) {
  out.insert(out.end(), s.begin(), s.end());
}
// Overwrites four bytes already written, low byte first like put32; `at + 4` must not exceed the
// size.
void patch32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = std::uint8_t(v >> (8 * i));
}

// zlib counts in 32-bit units; larger buffers go through in chunks.
unsigned chunk(std::uint64_t n) { return unsigned(std::min<std::uint64_t>(n, UINT_MAX)); }

// crc32_z takes a size_t length, so this needs no chunking. Empty content gives 0.
std::uint32_t crc_of(std::span<const std::uint8_t> data) {
  return std::uint32_t(crc32_z(0, data.data(), data.size()));
}

// The z_stream itself lives on the stack; the deleter only releases what zlib allocated behind it.
// The unique_ptr is made after a successful init, so each early return cleans up exactly once.
struct InflateEnd {
  void operator()(z_stream* z) const { inflateEnd(z); }
};
struct DeflateEnd {
  void operator()(z_stream* z) const { deflateEnd(z); }
};

// The ZIP64 values of a central record: each present only when its 32-bit field is all ones, in
// the fixed order uncompressed size, compressed size, local header offset, disk number.
Status read_zip64_extra(std::span<const std::uint8_t> extra, std::uint64_t& size,
                        std::uint64_t& csize, std::uint64_t& offset, std::uint32_t& disk) {
  std::size_t i = 0;
  // Each block is a 2-byte id, a 2-byte length and that many bytes. Since len is checked before i
  // advances, i never passes the end and the unsigned subtraction cannot wrap.
  while (extra.size() - i >= 4) {
    std::uint16_t id = u16(&extra[i]);
    std::size_t len = u16(&extra[i + 2]);
    if (len > extra.size() - i - 4) break;
    if (id == kZip64ExtraId) {
      const std::uint8_t* p = &extra[i + 4];
      std::size_t left = len;
      // Takes the next 8 bytes of the block, or leaves v alone and returns false when fewer
      // remain.
      auto take64 = [&](std::uint64_t& v) {
        if (left < 8) return false;
        v = u64(p);
        p += 8;
        left -= 8;
        return true;
      };
      // The order of these tests is the order of the values in the block. With size and offset all
      // ones but csize 100, the first 8 bytes become the size, the next 8 the offset, and csize
      // stays 100.
      if (size == kPlainLimit && !take64(size)) return err("short zip64 field");
      if (csize == kPlainLimit && !take64(csize)) return err("short zip64 field");
      if (offset == kPlainLimit && !take64(offset)) return err("short zip64 field");
      // The disk number is a 16-bit field in the record, so its marker is 0xFFFF, yet its ZIP64
      // replacement is 4 bytes wide.
      if (disk == 0xFFFF) {
        if (left < 4) return err("short zip64 field");
        disk = u32(p);
      }
      // The first ZIP64 block decides; later ones are not looked at.
      return {};
    }
    i += 4 + len;
  }
  // Reached when a field was all ones but no ZIP64 block was found before the list ended or became
  // malformed. The marker value must not pass for a real size or offset.
  return err("missing zip64 field");
}

// An extra-field block list without its ZIP64 blocks, which a plain archive must not carry;
// everything else, malformed tails included, is kept as it was.
std::vector<std::uint8_t> without_zip64(std::span<const std::uint8_t> extra) {
  std::vector<std::uint8_t> out;
  std::size_t i = 0;
  while (i < extra.size()) {
    if (extra.size() - i >= 4) {
      std::size_t len = u16(&extra[i + 2]);
      if (len <= extra.size() - i - 4) {
        if (u16(&extra[i]) != kZip64ExtraId) {
          // Copies the 4-byte block header together with its payload. A 9-byte block followed by a
          // 20-byte ZIP64 block shrinks from 29 bytes to 9; the result is never longer than the
          // input, so its length still fits 16 bits.
          out.insert(out.end(), extra.begin() + i, extra.begin() + i + 4 + len);
        }
        i += 4 + len;
        continue;
      }
    }
    // Fewer than 4 bytes are left, or the length points past the end, so block borders are unknown
    // from here on and the rest is taken whole.
    out.insert(out.end(), extra.begin() + i, extra.end());
    break;
  }
  return out;
}

// The end-of-central-directory record: the last signature whose comment fits in the bytes. It
// lies within the last 22 + 65,535 bytes (the comment length is 16 bits).
std::optional<std::size_t> find_end(std::span<const std::uint8_t> b) {
  if (b.size() < kEndLen) return std::nullopt;
  // For 100,000 bytes the last possible position is 99,978 and the lowest one searched is 99,978 -
  // 65,535 = 34,443. Smaller inputs are searched down to 0.
  std::size_t lowest = b.size() - kEndLen > 0xFFFF ? b.size() - kEndLen - 0xFFFF : 0;
  // Starts one above the last position because the condition compares first and then decrements.
  // This way the unsigned counter can test position 0 and still stop.
  for (std::size_t pos = b.size() - kEndLen + 1; pos-- > lowest;) {
    // The one-byte test skips most positions cheaply. Bytes left over after the comment are
    // accepted, as the comparison is <= and not ==.
    if (b[pos] == 'P' && u32(&b[pos]) == kEndSig && pos + kEndLen + u16(&b[pos + 20]) <= b.size())
      return pos;
  }
  return std::nullopt;
}

std::string shown(std::string_view name) {
  // Names go into error texts; keep hostile ones short.
  return name.size() > 200 ? std::string(name.substr(0, 200)) + "..." : std::string(name);
}

}  // namespace

std::optional<DosTime> DosTime::make(int year, int month, int day, int hour, int minute,
                                     int second) {
  // February has 29 here so that the table lookup lets a leap day through; the leap-year test
  // below then decides.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1980 || year > 2107 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] ||
      hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    return std::nullopt;
  // The century rule matters within the range: 2000 is a leap year, 2100 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (month == 2 && day == 29 && !leap) return std::nullopt;
  // Date bits are year since 1980, month, day (7, 4, 5 bits); time bits are hour, minute, half
  // seconds (5, 6, 5). For 2024-02-29 13:45:31 the date is 22528 + 64 + 29 = 22621 and the time is
  // 26624 + 1440 + 15 = 28079, which reads back as second 30.
  return DosTime{std::uint16_t(((year - 1980) << 9) | (month << 5) | day),
                 std::uint16_t((hour << 11) | (minute << 5) | (second / 2))};
}

bool looks_like_zip(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 4) return false;
  std::uint32_t sig = u32(bytes.data());
  // An empty archive consists of the end record alone, so that signature counts only when all 22
  // bytes are there.
  return sig == kLocalSig || (sig == kEndSig && bytes.size() >= kEndLen);
}

// Works from the end of the bytes backwards: end record, optional ZIP64 records, central
// directory, then the local header each central record points at. Every step relies on bounds
// proved by the one before, so the checks must keep their order. Any failure rejects the whole
// archive.
Result<Archive> Archive::open(std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto end_pos = find_end(bytes);
  if (!end_pos) return err("not a zip archive (no end of central directory)");
  const std::uint8_t* e = bytes.data() + *end_pos;
  // Held in 64 bits so that the ZIP64 record can replace the same variables.
  std::uint64_t disk = u16(e + 4), cd_disk = u16(e + 6), count_here = u16(e + 8);
  std::uint64_t count = u16(e + 10), cd_size = u32(e + 12), cd_offset = u32(e + 16);
  std::uint64_t cd_limit = *end_pos;  // the central directory ends before this
  bool zip64 = false;

  // The ZIP64 locator has a fixed place directly before the end record, so one look there tells
  // whether the archive is ZIP64.
  if (*end_pos >= kZip64LocatorLen && u32(e - kZip64LocatorLen) == kZip64LocatorSig) {
    const std::uint8_t* loc = e - kZip64LocatorLen;
    std::uint64_t loc_pos = *end_pos - kZip64LocatorLen;
    std::uint64_t rec_pos = u64(loc + 8);
    if (u32(loc + 16) > 1) return err(zaza::base::ErrorKind::unsupported, "multi-disk zip archives are not supported");
    // rec_pos is an arbitrary 64-bit number from the input. Testing it against loc_pos first keeps
    // the subtraction from wrapping, and the 56 bytes read below then lie before the locator.
    if (rec_pos > loc_pos || loc_pos - rec_pos < kZip64EndLen)
      return err("zip64 end record outside the archive");
    const std::uint8_t* r = bytes.data() + rec_pos;
    if (u32(r) != kZip64EndSig) return err("bad zip64 end record");
    disk = u32(r + 16);
    cd_disk = u32(r + 20);
    count_here = u64(r + 24);
    count = u64(r + 32);
    cd_size = u64(r + 40);
    cd_offset = u64(r + 48);
    // The directory must now end before the ZIP64 record, which itself precedes the end record.
    cd_limit = rec_pos;
    zip64 = true;
  }
  if (disk != 0 || cd_disk != 0 || count_here != count)
    return err(zaza::base::ErrorKind::unsupported, "multi-disk zip archives are not supported");
  // Written as a subtraction because cd_offset + cd_size could wrap: offset 100 with size 2^64 -
  // 50 would add up to 50 and look valid.
  if (cd_offset > cd_limit || cd_size > cd_limit - cd_offset)
    return err("central directory outside the archive");
  std::uint64_t max_entries =
      zip64 ? limits.max_entries : std::min(limits.max_entries, kPlainMaxEntries);
  if (count > max_entries) return errf(zaza::base::ErrorKind::limit, "too many zip entries ({}, at most {})", count, max_entries);
  // This must come before the reserve below, so that the count cannot ask for more memory than the
  // input justifies. A directory of 460 bytes allows at most 10 records.
  if (count > cd_size / kCentralLen)
    return errf("zip entry count {} does not fit a central directory of {} bytes", count, cd_size);

  Archive a;
  a.bytes_ = bytes;
  a.entries_.reserve(count);
  std::uint64_t inflated_total = 0;
  std::uint64_t p = cd_offset;
  const std::uint64_t cd_end = cd_offset + cd_size;
  for (std::uint64_t i = 0; i < count; ++i) {
    // p only advances by lengths already compared with cd_end, so this difference never wraps.
    if (cd_end - p < kCentralLen || u32(&bytes[p]) != kCentralSig)
      return errf("bad central directory record {}", i);
    const std::uint8_t* c = &bytes[p];
    std::size_t name_len = u16(c + 28), extra_len = u16(c + 30), comment_len = u16(c + 32);
    if (cd_end - p < kCentralLen + name_len + extra_len + comment_len)
      return errf("truncated central directory record {}", i);
    Entry en;
    en.name.assign(reinterpret_cast<const char*>(c + kCentralLen), name_len);
    en.flags = u16(c + 8);
    en.method = Method(u16(c + 10));
    en.modified = DosTime{u16(c + 14), u16(c + 12)};
    en.crc32 = u32(c + 16);
    en.compressed_size = u32(c + 20);
    en.size = u32(c + 24);
    en.local_offset = u32(c + 42);
    en.central_offset = p;
    std::uint32_t disk_start = u16(c + 34);
    // The extra field is parsed only when some field holds its marker. The call replaces just the
    // marked values, so ordinary ones stay as read.
    if (en.size == kPlainLimit || en.compressed_size == kPlainLimit ||
        en.local_offset == kPlainLimit || disk_start == 0xFFFF) {
      Status z = read_zip64_extra({c + kCentralLen + name_len, extra_len}, en.size,
                                  en.compressed_size, en.local_offset, disk_start);
      if (!z) return errf("{} of zip entry {}", z.error(), shown(en.name));
    }
    if (disk_start != 0) return err(zaza::base::ErrorKind::unsupported, "multi-disk zip archives are not supported");

    auto who = [&] { return shown(en.name); };
    bool encrypted = en.flags & kFlagEncrypted;
    // Encrypted entries are exempt, since encryption can add bytes of its own to the stored data.
    if (en.method == Method::Stored && !encrypted && en.compressed_size != en.size)
      return errf("stored zip entry {} declares {} bytes but holds {}", who(), en.size,
                  en.compressed_size);
    if (en.method == Method::Deflated) {
      // Deflate cannot expand beyond about 1032:1; a larger claim is a lie, and the claimed size
      // is what a read allocates.
      if (en.compressed_size < en.size / std::max<std::uint32_t>(limits.max_ratio, 1))
        return errf("zip entry {} declares {} bytes from only {} compressed", who(), en.size,
                    en.compressed_size);
      // inflated_total never exceeds the limit, so the subtraction gives the budget still left,
      // and adding en.size afterwards cannot overflow.
      if (en.size > limits.max_total_inflated - inflated_total)
        return errf(zaza::base::ErrorKind::limit, "zip archive inflates to more than {} bytes (at entry {})",
                    limits.max_total_inflated, who());
      inflated_total += en.size;
    }

    std::uint64_t lo = en.local_offset;
    if (lo > cd_offset || cd_offset - lo < kLocalLen || u32(&bytes[lo]) != kLocalSig)
      return errf("bad local header of zip entry {}", who());
    std::size_t local_name_len = u16(&bytes[lo + 26]), local_extra_len = u16(&bytes[lo + 28]);
    // The data start depends on the local header's own lengths, because its extra field may differ
    // in length from the central one.
    en.data_offset = lo + kLocalLen + local_name_len + local_extra_len;
    if (en.data_offset > cd_offset)
      return errf("local header of zip entry {} runs into the central directory", who());
    // Readers that go by local headers and readers that go by the central directory must see the
    // same name for the same data.
    if (std::string_view(reinterpret_cast<const char*>(&bytes[lo + kLocalLen]), local_name_len) !=
        en.name)
      return errf("local header of zip entry {} names another entry", who());
    // data_offset is already known to be at most cd_offset. Together with this test it makes the
    // subspan calls in read and copy_raw valid without further checks.
    if (en.compressed_size > cd_offset - en.data_offset)
      return errf("data of zip entry {} runs past its bounds", who());

    // en is moved from here, so the step below uses the saved lengths instead of its name.
    a.entries_.push_back(std::move(en));
    p += kCentralLen + name_len + extra_len + comment_len;
  }

  // Every entry's header and data must have bytes of their own.
  std::vector<std::uint32_t> by_offset(a.entries_.size());
  std::iota(by_offset.begin(), by_offset.end(), 0u);
  // Once sorted by offset, comparing neighbours is enough: if each entry ends before the next
  // begins, no two can overlap.
  std::sort(by_offset.begin(), by_offset.end(), [&](std::uint32_t x, std::uint32_t y) {
    return a.entries_[x].local_offset < a.entries_[y].local_offset;
  });
  for (std::size_t k = 1; k < by_offset.size(); ++k) {
    const Entry& prev = a.entries_[by_offset[k - 1]];
    const Entry& next = a.entries_[by_offset[k]];
    // An entry at 0 with data_offset 35 and 100 compressed bytes ends at 135, so the next may
    // start at 135 but not at 134. Gaps are allowed, for example for data descriptors. Two records
    // sharing one local header fail here, and the sum cannot overflow as both parts are bounded by
    // cd_offset.
    if (next.local_offset < prev.data_offset + prev.compressed_size)
      return errf("zip entries {} and {} overlap", shown(prev.name), shown(next.name));
  }

  // Indexes rather than pointers, so a copied or moved Archive keeps a valid table.
  a.by_name_.resize(a.entries_.size());
  std::iota(a.by_name_.begin(), a.by_name_.end(), 0u);
  // The stable sort keeps equal names in directory order, which is what lets find return the first
  // duplicate.
  std::stable_sort(a.by_name_.begin(), a.by_name_.end(), [&](std::uint32_t x, std::uint32_t y) {
    return a.entries_[x].name < a.entries_[y].name;
  });
  return a;
}

// Binary search over by_name_. The pointer returned refers into entries_, so it lasts no longer
// than this Archive's table.
const Entry* Archive::find(std::string_view name) const {
  auto it = std::lower_bound(
      by_name_.begin(), by_name_.end(), name,
      [&](std::uint32_t i, std::string_view n) { return std::string_view(entries_[i].name) < n; });
  if (it == by_name_.end() || entries_[*it].name != name) return nullptr;
  return &entries_[*it];
}

const Entry* Archive::own(const Entry& entry) const {
  // Central records lie in increasing order, so the table is sorted by central offset.
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), entry.central_offset,
                       [](const Entry& e, std::uint64_t off) { return e.central_offset < off; });
  // The offset identifies a record within one archive; the name comparison also turns away most
  // entries of another archive that happen to share an offset. Callers then use the returned
  // record, so sizes altered in a caller's copy of the Entry have no effect.
  if (it == entries_.end() || it->central_offset != entry.central_offset || it->name != entry.name)
    return nullptr;
  return &*it;
}

Result<std::vector<std::uint8_t>> Archive::read(std::string_view name) const {
  const Entry* e = find(name);
  if (!e) return errf(zaza::base::ErrorKind::not_found, "no zip entry {}", shown(name));
  return read(*e);
}

Result<std::vector<std::uint8_t>> Archive::read(const Entry& entry) const {
  const Entry* e = own(entry);
  if (!e) return errf("zip entry {} is not from this archive", shown(entry.name));
  const std::string who = shown(e->name);
  if (e->flags & kFlagEncrypted) return errf(zaza::base::ErrorKind::unsupported, "zip entry {} is encrypted", who);
  std::span<const std::uint8_t> data = bytes_.subspan(e->data_offset, e->compressed_size);
  std::vector<std::uint8_t> out;

  if (e->method == Method::Stored) {
    out.assign(data.begin(), data.end());
  } else if (e->method == Method::Deflated && e->size == 0 && e->compressed_size == 0) {
    // Some writers store an empty deflated entry without even the empty deflate block.
  } else if (e->method == Method::Deflated) {
    // Bounded by the checks of open(), but the cap may exceed a 32-bit address space.
    if (e->size > out.max_size()) return errf(zaza::base::ErrorKind::limit, "zip entry {} is too large to read", who);
    // The buffer gets the declared size up front and never grows; the loop fills it and treats
    // output beyond it as an error.
    out.resize(std::size_t(e->size));
    z_stream zs{};
    // Negative window bits select raw deflate, since ZIP data has no zlib header or trailer.
    if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) return err(zaza::base::ErrorKind::internal, "cannot start inflating");
    std::unique_ptr<z_stream, InflateEnd> guard(&zs);
    std::uint64_t in_pos = 0, out_pos = 0;
    std::uint8_t probe = 0;
    for (;;) {
      // With the declared size filled, one more byte of output means the entry lied.
      bool probing = out_pos == out.size();
      unsigned in_avail = chunk(data.size() - in_pos);
      unsigned out_avail = probing ? 1u : chunk(out.size() - out_pos);
      // zlib's next_in is not const by default, but inflate does not write to its input. Pointers
      // and counts are set anew on each turn because one turn covers at most UINT_MAX bytes per
      // side.
      zs.next_in = const_cast<Bytef*>(data.data() + in_pos);
      zs.avail_in = in_avail;
      zs.next_out = probing ? &probe : out.data() + out_pos;
      zs.avail_out = out_avail;
      int rc = inflate(&zs, Z_NO_FLUSH);
      unsigned consumed = in_avail - zs.avail_in, produced = out_avail - zs.avail_out;
      in_pos += consumed;
      if (probing && produced > 0)
        return errf("zip entry {} inflates to more than its declared {} bytes", who, e->size);
      // The probe byte is not part of the content, so out_pos moves only for output that landed in
      // the buffer.
      if (!probing) out_pos += produced;
      if (rc == Z_STREAM_END) break;
      if (rc == Z_MEM_ERROR) return err(zaza::base::ErrorKind::limit, "out of memory while inflating");
      // Z_BUF_ERROR only means that this call made no progress, which the next test sorts out.
      if (rc != Z_OK && rc != Z_BUF_ERROR) return errf("corrupt deflate data in zip entry {}", who);
      // Without this exit, truncated data would loop forever, as each further call would consume
      // and produce nothing.
      if (consumed == 0 && produced == 0) {
        if (in_pos == data.size()) return errf("deflate data of zip entry {} ends early", who);
        return errf("corrupt deflate data in zip entry {}", who);
      }
    }
    // The stream may end before the buffer is full; the remainder would be zeros from the resize,
    // not content.
    if (out_pos != e->size)
      return errf("zip entry {} inflates to {} bytes, declared {}", who, out_pos, e->size);
  } else {
    return errf(zaza::base::ErrorKind::unsupported, "zip entry {} uses unsupported compression method {}", who,
                static_cast<unsigned>(e->method));
  }
  // Covers all branches, including the skipped empty deflated entry, whose recorded CRC must
  // therefore be 0.
  if (crc_of(out) != e->crc32) return errf("crc mismatch in zip entry {}", who);
  return out;
}

Status Writer::check_name(std::string_view name) const {
  if (name.empty()) return err("empty zip entry name");
  if (name.size() > 0xFFFF) return err("zip entry name too long");
  // The end record holds the count in 16 bits: with 65,535 names present, the next is refused.
  if (names_.size() >= kPlainMaxEntries) return err(zaza::base::ErrorKind::limit, "too many zip entries (at most 65535)");
  if (names_.count(std::string(name))) return errf("duplicate zip entry {}", shown(name));
  return {};
}

// All checks come before the first byte is written, so an error return leaves out_, central_ and
// names_ as they were.
Status Writer::copy_raw(const Archive& from, const Entry& entry) {
  const Entry* e = from.own(entry);
  if (!e) return errf("zip entry {} is not from this archive", shown(entry.name));
  if (Status s = check_name(e->name); !s) return s;
  // The comparison is >= because 0xFFFFFFFF itself is the ZIP64 marker and cannot stand for a real
  // size.
  if (e->compressed_size >= kPlainLimit || e->size >= kPlainLimit)
    return errf(zaza::base::ErrorKind::limit, "zip entry {} is too large for a plain zip archive", shown(e->name));

  std::span<const std::uint8_t> b = from.bytes_;
  const std::uint8_t* c = &b[e->central_offset];
  std::size_t name_len = u16(c + 28), extra_len = u16(c + 30), comment_len = u16(c + 32);
  std::span<const std::uint8_t> central_extra(c + kCentralLen + name_len, extra_len);
  std::span<const std::uint8_t> comment(c + kCentralLen + name_len + extra_len, comment_len);
  const std::uint8_t* l = &b[e->local_offset];
  std::span<const std::uint8_t> local_extra(l + kLocalLen + u16(l + 26), u16(l + 28));
  std::span<const std::uint8_t> data = b.subspan(e->data_offset, e->compressed_size);

  std::vector<std::uint8_t> lx = without_zip64(local_extra), cx = without_zip64(central_extra);
  bool descriptor = e->flags & kFlagDescriptor;
  std::uint64_t offset = out_.size();
  // The 16 is the data descriptor written below: signature, CRC and two sizes of 4 bytes each.
  std::uint64_t grows = kLocalLen + name_len + lx.size() + data.size() + (descriptor ? 16 : 0);
  if (offset + grows >= kPlainLimit) return err(zaza::base::ErrorKind::limit, "zip archive too large for a plain zip (4 GiB)");

  // Both headers carry the central directory's values, so the copy agrees with itself even
  // where the old local header did not.
  std::uint16_t version_needed = u16(c + 6);
  out_.reserve(out_.size() + grows);
  put32(out_, kLocalSig);
  put16(out_, version_needed);
  put16(out_, e->flags);
  put16(out_, std::uint16_t(e->method));
  put16(out_, e->modified.time);
  put16(out_, e->modified.date);
  // With bit 3 the sizes and CRC follow the data; the local header leaves them zero.
  put32(out_, descriptor ? 0 : e->crc32);
  put32(out_, descriptor ? 0 : std::uint32_t(e->compressed_size));
  put32(out_, descriptor ? 0 : std::uint32_t(e->size));
  put16(out_, std::uint32_t(name_len));
  put16(out_, std::uint32_t(lx.size()));
  put_bytes(out_, e->name);
  put_bytes(out_, lx);
  put_bytes(out_, data);
  // The descriptor is built from the central values, with signature and 32-bit sizes, instead of
  // being copied from the source bytes. The flag taken over above announces it, so the two must
  // stay together.
  if (descriptor) {
    put32(out_, kDescriptorSig);
    put32(out_, e->crc32);
    put32(out_, std::uint32_t(e->compressed_size));
    put32(out_, std::uint32_t(e->size));
  }

  put32(central_, kCentralSig);
  put16(central_, u16(c + 4));  // version made by
  put16(central_, version_needed);
  put16(central_, e->flags);
  put16(central_, std::uint16_t(e->method));
  put16(central_, e->modified.time);
  put16(central_, e->modified.date);
  put32(central_, e->crc32);
  put32(central_, std::uint32_t(e->compressed_size));
  put32(central_, std::uint32_t(e->size));
  put16(central_, std::uint32_t(name_len));
  put16(central_, std::uint32_t(cx.size()));
  put16(central_, std::uint32_t(comment_len));
  put16(central_, 0);            // disk
  put16(central_, u16(c + 36));  // internal attributes
  put32(central_, u32(c + 38));  // external attributes
  // The entry's new position in this output. It is the one value that has to differ from the
  // source record even when everything else is kept.
  put32(central_, std::uint32_t(offset));
  put_bytes(central_, e->name);
  put_bytes(central_, cx);
  put_bytes(central_, comment);
  names_.insert(e->name);
  return {};
}

Status Writer::add(std::string_view name, std::string_view content, Method method,
                   DosTime modified) {
  return add(name, std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()),
             method, modified);
}

// Writes the local header and data straight into out_ and cuts out_ back to `offset` on failure.
// The central record and the name are added only after the last check, so a failed call leaves no
// trace of the entry.
Status Writer::add(std::string_view name, std::span<const std::uint8_t> content, Method method,
                   DosTime modified) {
  if (method != Method::Stored && method != Method::Deflated)
    return errf("cannot write zip compression method {}", static_cast<unsigned>(method));
  if (Status s = check_name(name); !s) return s;
  if (content.size() >= kPlainLimit)
    return errf(zaza::base::ErrorKind::limit, "zip entry {} is too large for a plain zip archive", shown(name));
  const std::uint64_t offset = out_.size();
  if (offset + kLocalLen + name.size() >= kPlainLimit)
    return err(zaza::base::ErrorKind::limit, "zip archive too large for a plain zip (4 GiB)");

  // Any byte above 0x7F sets bit 11, which declares the name to be UTF-8, so callers must pass
  // such names in that encoding.
  bool ascii = std::all_of(name.begin(), name.end(), [](char ch) { return (ch & 0x80) == 0; });
  std::uint16_t flags = ascii ? 0 : kFlagUtf8;
  std::uint16_t version_needed = method == Method::Deflated ? 20 : 10;
  std::uint32_t crc = crc_of(content);

  put32(out_, kLocalSig);
  put16(out_, version_needed);
  put16(out_, flags);
  put16(out_, std::uint16_t(method));
  put16(out_, modified.time);
  put16(out_, modified.date);
  put32(out_, crc);
  // Kept as an index, since out_ may reallocate while the data is appended.
  const std::size_t sizes_at = out_.size();
  put32(out_, 0);  // compressed size, patched below
  put32(out_, std::uint32_t(content.size()));
  put16(out_, std::uint32_t(name.size()));
  put16(out_, 0);
  put_bytes(out_, name);
  const std::size_t data_at = out_.size();

  if (method == Method::Stored) {
    put_bytes(out_, content);
  } else {
    z_stream zs{};
    if (deflateInit2(&zs, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      out_.resize(offset);
      return err(zaza::base::ErrorKind::internal, "cannot start deflating");
    }
    std::unique_ptr<z_stream, DeflateEnd> guard(&zs);
    // Room is made from zlib's own worst-case estimate, so compression can normally finish without
    // growing the buffer.
    out_.resize(data_at + std::max<std::uint64_t>(deflateBound(&zs, uLong(content.size())), 64));
    std::uint64_t in_pos = 0, out_pos = data_at;
    for (;;) {
      // Growing may move the buffer, which is why next_out is computed from out_.data() again on
      // every turn.
      if (out_pos == out_.size()) out_.resize(out_.size() + out_.size() / 2 + 4096);
      unsigned in_avail = chunk(content.size() - in_pos);
      unsigned out_avail = chunk(out_.size() - out_pos);
      zs.next_in = const_cast<Bytef*>(content.data() + in_pos);
      zs.avail_in = in_avail;
      zs.next_out = out_.data() + out_pos;
      zs.avail_out = out_avail;
      // Z_FINISH may be given only once all remaining input is on offer. From then on the
      // remainder always fits one chunk, so `last` stays true until the stream ends, as zlib
      // requires. Empty content is last at once and still yields a short deflate stream.
      bool last = in_pos + in_avail == content.size();
      int rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
      in_pos += in_avail - zs.avail_in;
      out_pos += out_avail - zs.avail_out;
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) {
        out_.resize(offset);
        return errf("cannot deflate zip entry {}", shown(name));
      }
    }
    // Drops the unused tail, so that the size of out_ marks the end of the data for the length
    // computed next.
    out_.resize(out_pos);
  }
  const std::uint64_t compressed = out_.size() - data_at;
  if (out_.size() >= kPlainLimit) {
    out_.resize(offset);
    return err(zaza::base::ErrorKind::limit, "zip archive too large for a plain zip (4 GiB)");
  }
  patch32(out_, sizes_at, std::uint32_t(compressed));

  put32(central_, kCentralSig);
  put16(central_, kMadeByUnix20);
  put16(central_, version_needed);
  put16(central_, flags);
  put16(central_, std::uint16_t(method));
  put16(central_, modified.time);
  put16(central_, modified.date);
  put32(central_, crc);
  put32(central_, std::uint32_t(compressed));
  put32(central_, std::uint32_t(content.size()));
  put16(central_, std::uint32_t(name.size()));
  put16(central_, 0);  // extra
  put16(central_, 0);  // comment
  put16(central_, 0);  // disk
  put16(central_, 0);  // internal attributes
  put32(central_, kRegularFile644);
  put32(central_, std::uint32_t(offset));
  put_bytes(central_, name);
  names_.insert(std::string(name));
  return {};
}

// The size check precedes the move, so on error the entries collected so far are still in place.
Result<std::vector<std::uint8_t>> Writer::finish() {
  const std::uint64_t cd_offset = out_.size(), cd_size = central_.size();
  // With the 22-byte end record included in the sum, the directory's offset and size both stay
  // below the all-ones marker.
  if (cd_offset + cd_size + kEndLen > kPlainLimit)
    return err(zaza::base::ErrorKind::limit, "zip archive too large for a plain zip (4 GiB)");
  std::vector<std::uint8_t> out = std::move(out_);
  out.reserve(cd_offset + cd_size + kEndLen);
  put_bytes(out, central_);
  put32(out, kEndSig);
  put16(out, 0);  // this disk
  put16(out, 0);  // disk of the central directory
  put16(out, std::uint32_t(names_.size()));
  put16(out, std::uint32_t(names_.size()));
  put32(out, std::uint32_t(cd_size));
  put32(out, std::uint32_t(cd_offset));
  put16(out, 0);  // comment length
  // A moved-from vector has no guaranteed content, so it is cleared explicitly before the Writer
  // is used again.
  out_.clear();
  central_.clear();
  names_.clear();
  return out;
}

// Source "a/b/c.xml" with target "../d/e.png" starts from the folder segments a, b; ".." removes
// b, then d and e.png are added, giving "a/d/e.png". A source without a slash means the root. The
// result has no leading or trailing slash and may be empty.
std::string resolve_target(std::string_view source, std::string_view target) {
  std::vector<std::string_view> segs;
  auto walk = [&](std::string_view path) {
    // The bound is inclusive so that an empty path or one ending in '/' yields a last empty
    // segment, which is skipped like those between doubled slashes.
    for (std::size_t b = 0; b <= path.size();) {
      const std::size_t e = std::min(path.find('/', b), path.size());
      const std::string_view s = path.substr(b, e - b);
      if (s == "..") {
        // At the root there is nothing to remove, so surplus ".." steps are dropped rather than
        // reported.
        if (!segs.empty()) segs.pop_back();
      } else if (!s.empty() && s != ".") {
        segs.push_back(s);
      }
      b = e + 1;
    }
  };
  if (target.empty() || target[0] != '/') {
    const std::size_t slash = source.rfind('/');
    if (slash != std::string_view::npos) walk(source.substr(0, slash));
  }
  walk(target);
  std::string out;
  for (std::string_view s : segs) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

}  // namespace zaza::zip
