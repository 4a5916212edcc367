// Compound files (OLE2 structured storage): a reader over bytes in memory and a writer that
// builds a new file in memory.
//
// We wrote this container ourselves on purpose: password-protected packages, VBA projects and
// legacy documents arrive from anywhere, and every sector chain of such a file is an invitation
// to loop or to read past the end. The reader checks everything when the file is opened:
// - the header (signature, byte order, sector sizes of version 3 or 4) and that every sector
//   number it follows lies inside the bytes (a last sector cut short reads as zero-filled);
// - the DIFAT, FAT, directory, mini FAT and mini stream chains: a chain that loops, points past
//   the file or into a sector another chain already holds is an error and the file does not open;
// - the directory tree: ids out of range, entries reached twice and trees deeper than
//   `Limits::max_depth` are errors; at most `Limits::max_entries` entries are read;
// - every stream's chain, at open: one that loops, ends early, points past the file or crosses
//   another stream's sectors marks that stream damaged (reading it is an error) while the rest
//   of the file stays readable.
// A stream never reads more bytes than its chain holds, so no declared size can make the reader
// allocate more than the file's own size.
//
// No threads, no files, no exceptions across the API: the code also builds for WebAssembly.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::cfb {

using base::Result;
using base::Status;
using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// True when the bytes begin with the eight-byte compound-file signature.
bool has_signature(std::span<const std::uint8_t> bytes);

struct Limits {
  std::uint32_t max_entries = 1u << 16;  // directory entries read (a real file has dozens)
  std::uint32_t max_depth = 64;          // nesting of storages
};

enum class EntryType : std::uint8_t { Storage = 1, Stream = 2, Root = 5 };

struct Entry {
  std::u16string name16;  // as stored
  std::string name;       // UTF-8; lone surrogates become U+FFFD
  std::string path;       // names from the root joined by '/' ("" for the root itself)
  EntryType type = EntryType::Stream;
  std::uint64_t size = 0;  // streams: the byte length (checked against the chain at open)
  std::uint32_t parent = 0;  // index into entries(); the root is its own parent
  std::uint32_t depth = 0;   // 0 for the root, 1 for its children, ...
  std::string damage;        // why the stream cannot be read; empty when it can

  bool is_stream() const { return type == EntryType::Stream; }
  bool is_storage() const { return type != EntryType::Stream; }
};

// An opened compound file. Like zip::Archive it keeps a VIEW of the bytes: they must outlive
// the File. Reading is const and keeps no state.
class File {
 public:
  static Result<File> open(std::span<const std::uint8_t> bytes, const Limits& limits = {});
  static Result<File> open(std::vector<std::uint8_t>&&, const Limits& = {}) = delete;

  std::uint16_t major_version() const { return major_; }
  // All entries reachable from the root, the root first, then depth first, each storage's
  // children in the stored tree order.
  const std::vector<Entry>& entries() const { return entries_; }
  // The entry at a '/'-separated path of names ("EncryptionInfo", "VBA/dir"), compared the way
  // compound files compare names (case-insensitively for ASCII letters). Nothing when absent.
  const Entry* find(std::string_view path) const;
  // The whole content of a stream.
  Result<Bytes> read(const Entry& entry) const;
  // find + read; "no stream <path>" when there is none.
  Result<Bytes> read(std::string_view path) const;

 private:
  struct Dirent;
  struct Opening;

  std::span<const std::uint8_t> bytes_;
  std::uint16_t major_ = 3;
  std::uint32_t sector_size_ = 512;
  std::uint32_t mini_cutoff_ = 4096;
  std::vector<std::uint32_t> fat_;
  std::vector<std::uint32_t> mini_fat_;
  std::vector<std::uint32_t> mini_stream_;  // sectors of the mini stream, in order
  std::uint64_t mini_stream_size_ = 0;
  std::vector<Entry> entries_;
  // The sectors (mini sectors for streams under the cutoff) of each entry, parallel to entries_.
  std::vector<std::vector<std::uint32_t>> chains_;
};

// Builds a compound file in memory. Storages must be added before what they hold; paths are
// '/'-separated names of at most 31 UTF-16 units, unique within their storage. Class ids and
// times are left zero.
class Writer {
 public:
  // Major version 3 (512-byte sectors) or 4 (4096-byte sectors).
  explicit Writer(std::uint16_t major_version = 4);

  Status add_storage(std::string_view path);
  Status add_stream(std::string_view path, std::span<const std::uint8_t> content);
  // The file; the Writer is empty again afterwards.
  Result<Bytes> finish();

 private:
  struct Node {
    std::u16string name;
    bool storage = false;
    Bytes content;
    std::uint32_t parent = 0;
    std::vector<std::uint32_t> children;
  };
  Result<std::uint32_t> add(std::string_view path, bool storage);

  std::uint16_t major_;
  std::vector<Node> nodes_;  // 0 is the root
};

}  // namespace zaza::cfb
