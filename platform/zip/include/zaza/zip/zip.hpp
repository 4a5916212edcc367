// ZIP container: reads archives from memory (plain and ZIP64) and writes new plain archives that
// copy chosen entries raw and append new ones stored or deflated.
//
// We wrote this container ourselves on purpose: package rebuilds must copy untouched entries
// byte for byte (compressed data and header fields, no recompression) in their old order, and
// new entries must carry exactly the order and timestamp the caller gives. It reads hostile input:
// every count, size and offset is checked against the bytes before anything is allocated.
//
// Limits (see `Limits`; all checked when the archive is opened):
// - at most `max_entries` entries (default 1,048,576; a plain archive cannot declare more than
//   65,535), and the declared count must fit the central directory's size (46 bytes a record);
// - a deflated entry may not declare more than `max_ratio` (default 1032, the most deflate can
//   expand) times its compressed size, and a stored entry must declare equal sizes;
// - the declared sizes of all deflated entries together may not exceed `max_total_inflated`
//   (default 1 GiB). Since a read never yields more than the declared size, this bounds what
//   reading every entry can inflate, whatever the order or repetition of reads;
// - local headers and entry data must lie inside the bytes, before the central directory, and
//   must not overlap one another (overlapping entries are the trick of "zip bomb" archives).
// A read checks the inflated size against the declared one and the CRC-32 of the content.
//
// No threads, no files, no exceptions across the API: the code also builds for WebAssembly.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::zip {

using base::Result;
using base::Status;

// Compression method numbers as the format writes them; other values may appear in entries read
// (an archive can hold any method), but only these two are read and written.
enum class Method : std::uint16_t { Stored = 0, Deflated = 8 };

// An MS-DOS date and time as ZIP headers store them (two-second resolution, years 1980..2107).
// The default value is 1980-01-01 00:00:00, the earliest the format can express: package writers
// use it so that their output carries no time of writing.
struct DosTime {
  std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
  std::uint16_t time = 0;             // 00:00:00

  // A checked time; seconds are rounded down to even. Nothing for out-of-range fields.
  static std::optional<DosTime> make(int year, int month, int day, int hour, int minute,
                                     int second);
  bool operator==(const DosTime&) const = default;
};

struct Limits {
  std::uint64_t max_entries = 1u << 20;
  std::uint64_t max_total_inflated = 1ull << 30;  // declared sizes of all deflated entries
  std::uint32_t max_ratio = 1032;                 // declared size / compressed size, deflated
};

// One entry as the central directory describes it (sizes and offsets already resolved through
// ZIP64 extra fields).
struct Entry {
  std::string name;  // bytes as stored (UTF-8 or CP437; compared exactly)
  Method method = Method::Stored;
  std::uint16_t flags = 0;  // general-purpose bits (bit 0: encrypted, bit 3: descriptor)
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;  // uncompressed
  DosTime modified;
  std::uint64_t local_offset = 0;    // local header
  std::uint64_t data_offset = 0;     // first byte of the compressed data
  std::uint64_t central_offset = 0;  // central directory record

  bool is_directory() const { return !name.empty() && name.back() == '/'; }
};

// An opened archive. It keeps a VIEW of the bytes given to `open`, not a copy: the bytes must
// stay alive and unchanged while the Archive (or a Writer fed from it) is used. Copying an
// Archive copies the entry table, never the bytes. Reading is const and keeps no state, so one
// Archive may be read from several threads at once.
class Archive {
 public:
  static Result<Archive> open(std::span<const std::uint8_t> bytes, const Limits& limits = {});
  // A temporary buffer would be gone before the Archive is used.
  static Result<Archive> open(std::vector<std::uint8_t>&&, const Limits& = {}) = delete;

  // Entries in central-directory order.
  const std::vector<Entry>& entries() const { return entries_; }
  // The entry with exactly this name (case-sensitive, no leading '/'); with duplicate names the
  // first in central-directory order. Nothing when there is none.
  const Entry* find(std::string_view name) const;
  // The whole content of an entry of this archive, inflated when deflated, its size and CRC-32
  // checked. Encrypted entries and methods other than stored and deflated are errors.
  Result<std::vector<std::uint8_t>> read(const Entry& entry) const;
  // Shorthand for find + read; "no entry <name>" when missing.
  Result<std::vector<std::uint8_t>> read(std::string_view name) const;

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  friend class Writer;
  // This archive's own record of an entry (found by its central-directory offset and name), so
  // that reads and copies only ever use values checked by `open`.
  const Entry* own(const Entry& entry) const;

  std::span<const std::uint8_t> bytes_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> by_name_;  // entry indexes sorted by name, then by position
};

// A relationship target as the entry name of the part it points at: relative to the folder of
// the part `source` (a folder name ending in '/' serves too), "." and ".." steps resolved (never
// above the root), a leading '/' package-absolute. Fragments and external targets are the
// caller's to set aside.
std::string resolve_target(std::string_view source, std::string_view target);

// True when the bytes begin like a ZIP archive (a local header, or the end record of an empty
// archive). A quick sniff for callers that must tell packages from other containers; `open`
// remains the real test.
bool looks_like_zip(std::span<const std::uint8_t> bytes);

// Builds a new plain (non-ZIP64) archive in memory. Entries appear in the order of the calls.
// Names must be unique and non-empty; at most 65,535 entries and 4 GiB in all. After an error the
// Writer stays usable: the failed call has added nothing.
class Writer {
 public:
  // Copies an entry of `from` raw: its compressed bytes, method, flags, CRC, sizes, time,
  // attributes, extra fields (less any ZIP64 field) and comment are taken over unchanged, without
  // inflating or checking the data.
  Status copy_raw(const Archive& from, const Entry& entry);
  // Appends a new entry. Deflated uses zlib's level 6; new entries are regular files with
  // permissions rw-r--r-- made on Unix, with no extra fields.
  Status add(std::string_view name, std::span<const std::uint8_t> content, Method method,
             DosTime modified = {});
  Status add(std::string_view name, std::string_view content, Method method, DosTime modified = {});
  std::size_t size() const { return names_.size(); }
  // Writes the central directory and the end record and returns the archive; the Writer is
  // empty again afterwards.
  Result<std::vector<std::uint8_t>> finish();

 private:
  Status check_name(std::string_view name) const;

  std::vector<std::uint8_t> out_;      // local headers and data
  std::vector<std::uint8_t> central_;  // central directory records
  std::unordered_set<std::string> names_;
};

}  // namespace zaza::zip
