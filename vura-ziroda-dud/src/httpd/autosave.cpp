// The autosave store; see autosave.hpp.
//
// File names come only from the reduced id and a checked format, never from "index.json": the
// index is a file anyone can edit, and a "file" member such as "../../.ssh/id_rsa" must not make
// opening or deleting a draft reach outside the folder.
#include "httpd/autosave.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <system_error>
#include <utility>

#include "httpd/request.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza_vezuzo::httpd::autosave {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using zaza::base::err;
using zaza::base::Status;

// Keeps each draft as a file of its own beside a JSON index, in one folder per user. write_index,
// upsert and delete_draft first make the folder, then hold FolderLock while they change anything.
// read_index, open and list_json take no lock: write_atomic replaces files by rename, so a reader
// meets a whole old file or a whole new one. upsert writes the draft before the index and removes
// outdated files last, so an interruption leaves an unlisted file rather than an entry without its
// file.
constexpr std::string_view kIndexName = "index.json";
// With the format limit below, a draft's file name is at most 64 + 1 + 10 = 75 bytes, so the
// temporary name with its pid stays well under the usual 255-byte limit.
constexpr std::size_t kMaxIdChars = 64;
constexpr std::size_t kMaxFormatChars = 10;

// Called by write_atomic between the flush and the rename; null means no call. Atomic, because it
// may be set while another thread writes.
std::atomic<StepHook> STEP_HOOK{nullptr};

std::string reason(int e) { return std::generic_category().message(e); }

// SipHash-1-3, fed in pieces so that a large draft is never copied to prefix its length.
class SipHash13 {
 public:
  void update(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) {
      // Bytes fill the word from the low end: the third byte (total_ == 2) is shifted by 16 bits.
      // A part-filled word stays for the next call, so the split into pieces does not change the
      // hash.
      word_ |= static_cast<std::uint64_t>(b) << (8 * (total_ % 8));
      ++total_;
      if (total_ % 8 == 0) {
        absorb(word_);
        word_ = 0;
      }
    }
  }
  std::uint64_t finish() {
    // The last word holds the 0 to 7 bytes left over, with the low byte of the length on top:
    // after 10 bytes, two leftovers in the low 16 bits and 10 in the top byte. This changes the
    // state, so finish() is good for one call per object.
    absorb(word_ | (static_cast<std::uint64_t>(total_ & 0xFF) << 56));
    v2_ ^= 0xFF;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  // b must stay within 1 to 63, since a shift by 64 is undefined; round() uses 13 to 32.
  static std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
  void round() {
    v0_ += v1_; v1_ = rotl(v1_, 13); v1_ ^= v0_; v0_ = rotl(v0_, 32);
    v2_ += v3_; v3_ = rotl(v3_, 16); v3_ ^= v2_;
    v0_ += v3_; v3_ = rotl(v3_, 21); v3_ ^= v0_;
    v2_ += v1_; v1_ = rotl(v1_, 17); v1_ ^= v2_; v2_ = rotl(v2_, 32);
  }
  void absorb(std::uint64_t m) {
    v3_ ^= m;
    round();
    v0_ ^= m;
  }
  // The key is zero, so the state starts at the algorithm's constants.
  std::uint64_t v0_ = 0x736f6d6570736575ull, v1_ = 0x646f72616e646f6dull;
  std::uint64_t v2_ = 0x6c7967656e657261ull, v3_ = 0x7465646279746573ull;
  std::uint64_t word_ = 0, total_ = 0;
};

// No dot, slash or capital can get through, so a format cannot add a path component or a second
// extension to the file name.
bool valid_format(std::string_view f) {
  return !f.empty() && f.size() <= kMaxFormatChars &&
         std::all_of(f.begin(), f.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// A draft's file name: "<reduced id>.<format>".
std::string draft_file(const std::string& rid, std::string_view format) { return rid + "." + std::string(format); }

// rid must already be reduced. An index element whose id holds other characters therefore matches
// no draft. The type is checked before get_ref, which throws on a mismatch.
bool is_draft_of(const json& e, const std::string& rid) {
  if (!e.is_object()) return false;
  auto it = e.find("id");
  return it != e.end() && it->is_string() && it->get_ref<const std::string&>() == rid;
}

// The file of an index element, from its id and format checked anew; nothing for a crafted one.
std::optional<std::string> file_of(const json& e) {
  if (!e.is_object()) return std::nullopt;
  auto id = e.find("id");
  auto fmt = e.find("fmt");
  if (id == e.end() || fmt == e.end() || !id->is_string() || !fmt->is_string()) return std::nullopt;
  const std::string rid = reduce_id(id->get_ref<const std::string&>());
  // An id that reduction would change is refused, not repaired: "../a" would become "a" and point
  // at another draft's file.
  if (rid.empty() || rid != id->get_ref<const std::string&>()) return std::nullopt;
  if (!valid_format(fmt->get_ref<const std::string&>())) return std::nullopt;
  return draft_file(rid, fmt->get_ref<const std::string&>());
}

std::uint64_t ts_of(const json& e) {
  if (!e.is_object()) return 0;
  auto it = e.find("ts");
  // A missing, negative or fractional time counts as 0, so such an entry is listed last and
  // evicted first.
  return it != e.end() && it->is_number_unsigned() ? it->get<std::uint64_t>() : 0;
}

std::uint64_t now_ms() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::string cut_label(std::string_view s) {
  if (s.size() <= kMaxLabelBytes) return std::string(s);
  // Cutting at a fixed byte could split a UTF-8 character, so the cut moves back to a character
  // boundary.
  return std::string(s.substr(0, zaza::base::utf8::prev_boundary(s, kMaxLabelBytes)));
}

std::optional<Bytes> read_file(const fs::path& path, std::uint64_t cap) {
  // Not through a link: a planted "abc.docx" link must not make a draft of another file.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<Bytes> out;
  // The checks use the open descriptor, so they concern the very file that is read, even if the
  // name is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= cap) {
    Bytes bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    // All or nothing: a read error or a file that shrank gives no result instead of a truncated
    // draft. An empty file gives empty Bytes, which is not the same as nothing.
    if (got == bytes.size()) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

bool file_has_size(const fs::path& path, std::uint64_t size) {
  struct stat st {};
  // lstat does not follow links, which matches read_file: a link in place of the draft does not
  // count as the draft.
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) == size;
}

// The folder with its parents; the folder itself private to the user, since drafts are documents.
Status make_folder(const fs::path& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return {};
  // The error is not looked at here, because mkdir below fails and reports the reason if a parent
  // is missing.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  // EEXIST is accepted since another process may have made the folder after the check above; the
  // next line still refuses a plain file of that name.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return err(reason(errno));
  if (!fs::is_directory(folder, ec)) return err("not a folder");
  return {};
}

// The exclusive lock of the folder, held for a whole read-change-write of the index.
class FolderLock {
 public:
  static zaza::base::Result<FolderLock> take(const fs::path& folder) {
    FolderLock lock;
    // The lock has a file of its own because index.json is replaced by rename: a lock on it would
    // stay with the old file while the next writer locks the new one.
    lock.fd_ = ::open((folder / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock.fd_ < 0) return err(reason(errno));
    // Waits without a time limit. flock belongs to this open(), so two threads of one process
    // exclude each other as well, and a thread that takes the lock twice blocks itself.
    while (::flock(lock.fd_, LOCK_EX) != 0) {
      if (errno != EINTR) return err(reason(errno));
    }
    return lock;
  }
  // The source is left with -1; otherwise its destructor would close the descriptor and release
  // the lock while the new object still counts on it.
  FolderLock(FolderLock&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  FolderLock() = default;
  int fd_ = -1;
};

std::string temp_name(std::string_view target) {
  // For example ".index.json.4321.tmp". It lies in the target's folder, because rename cannot
  // cross file systems.
  return "." + std::string(target) + "." + std::to_string(::getpid()) + ".tmp";
}

// ".<index.json or a draft file>.<pid>.tmp": what a writer that died mid-write leaves behind.
bool is_temp_name(std::string_view n) {
  if (!n.starts_with('.') || !n.ends_with(".tmp")) return false;
  // Takes off the leading dot and the four characters of ".tmp": ".abc.docx.4321.tmp" has 18
  // characters and leaves the 13 of "abc.docx.4321". For ".tmp" alone the count wraps round and
  // leaves "tmp", which the dot check refuses.
  n = n.substr(1, n.size() - 5);
  const std::size_t dot = n.rfind('.');
  // An empty pid is refused here, since all_of is true for an empty range.
  if (dot == std::string_view::npos || dot + 1 == n.size()) return false;
  const std::string_view pid = n.substr(dot + 1);
  if (!std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  const std::string_view target = n.substr(0, dot);
  if (target == kIndexName) return true;
  const std::size_t fdot = target.rfind('.');
  // The rest must be a name draft_file could have made, so a user's own hidden .tmp file is not
  // deleted.
  return fdot != std::string_view::npos && fdot > 0 && reduce_id(target.substr(0, fdot)) == target.substr(0, fdot) &&
         valid_format(target.substr(fdot + 1));
}

// Under the folder lock no other writer is mid-write, so every temporary file found is stale.
void remove_stale_temps(const fs::path& folder) {
  std::error_code ec;
  // Cleaning is best effort: an error ends the loop and the save goes on.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (is_temp_name(name)) ::unlink(it->path().c_str());
  }
}

// Temporary file, flushed, renamed over the target, folder flushed: the target is always either
// the old file or the new one, never a torn mix.
Status write_atomic(const fs::path& folder, std::string_view target, std::span<const std::uint8_t> bytes) {
  const fs::path tmp = folder / temp_name(target);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return err(reason(errno));
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno; it is reported as EIO so that the loop cannot spin.
      failure = n < 0 ? errno : EIO;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  // Must come before the rename: otherwise the new name could reach the disk before the data, and
  // a power cut would leave an empty or partial target.
  if (!failure && ::fsync(fd) != 0) failure = errno;
  if (::close(fd) != 0 && !failure) failure = errno;
  if (!failure) {
    if (StepHook hook = STEP_HOOK.load()) hook(target);
    if (::rename(tmp.c_str(), (folder / std::string(target)).c_str()) != 0) failure = errno;
  }
  if (failure) {
    ::unlink(tmp.c_str());
    return err(reason(failure));
  }
  // Makes the rename itself last through a power cut. Errors are passed over, as the new file is
  // already in place.
  if (const int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return {};
}

// The replace handler puts U+FFFD for invalid UTF-8 in a title or a hand-edited index, where the
// default handler would throw.
std::string dump(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

std::vector<json> read_index_at(const fs::path& folder) {
  auto bytes = read_file(folder / std::string(kIndexName), kMaxIndexBytes);
  // A missing, oversized or non-array index reads as empty; the next write then replaces it, and
  // drafts it used to list stay on disk unlisted.
  if (!bytes) return {};
  json v = parse_json(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  if (!v.is_array()) return {};
  return std::vector<json>(std::make_move_iterator(v.begin()), std::make_move_iterator(v.end()));
}

Status write_index_at(const fs::path& folder, const std::vector<json>& index) {
  const std::string text = dump(json(index));
  return write_atomic(folder, kIndexName,
                      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Drops the oldest drafts (never the one at `keep`) until at most kMaxDrafts remain; gives their files.
std::vector<std::string> evict_oldest(std::vector<json>& index, std::size_t keep) {
  std::vector<std::string> files;
  // Elements without a string id are neither counted nor evicted; they stay in the index as they
  // are.
  auto count = [&] {
    return static_cast<std::size_t>(std::count_if(index.begin(), index.end(), [](const json& e) {
      return e.is_object() && e.contains("id") && e["id"].is_string();
    }));
  };
  while (count() > kMaxDrafts) {
    std::optional<std::size_t> oldest;
    for (std::size_t i = 0; i < index.size(); ++i) {
      if (i == keep || !index[i].is_object() || !index[i].contains("id") || !index[i]["id"].is_string()) continue;
      // The strict comparison picks the earlier element when times are equal.
      if (!oldest || ts_of(index[i]) < ts_of(index[*oldest])) oldest = i;
    }
    if (!oldest) break;
    // An element that file_of refuses is still dropped from the index, but no file is named for
    // deletion.
    if (auto f = file_of(index[*oldest])) files.push_back(*f);
    index.erase(index.begin() + static_cast<std::ptrdiff_t>(*oldest));
    // Erasing an earlier element shifts the kept one down: with keep at 5 and element 2 erased, it
    // is now at 4.
    if (*oldest < keep) --keep;
  }
  return files;
}

}  // namespace

fs::path dir() {
  using zaza::base::env_text;
  using zaza::base::utf8::valid;
  // Taken as it is, without the subfolders added below. The environment is read on each call, so a
  // change takes effect at the next operation.
  if (auto d = env_text("ZAZA_AUTOSAVE_DIR"); d && !d->empty() && valid(*d)) return fs::path(*d);
  fs::path base;
  // The XDG rules say to ignore a relative path. With HOME as "/home/u" and no usable
  // XDG_DATA_HOME the result is "/home/u/.local/share/ZazaVezuzo/autosave".
  if (auto x = env_text("XDG_DATA_HOME"); x && valid(*x) && fs::path(*x).is_absolute()) {
    base = *x;
  } else if (auto home = env_text("HOME"); home && !home->empty() && valid(*home)) {
    base = fs::path(*home) / ".local" / "share";
  } else {
    std::error_code ec;
    base = fs::temp_directory_path(ec);
    if (ec) base = "/tmp";
  }
  return base / "ZazaVezuzo" / "autosave";
}

// Characters outside the set are dropped, so "../a b" gives "ab" and different ids can name the
// same draft. Reducing a result again changes nothing, which file_of and is_temp_name rely on.
std::string reduce_id(std::string_view id) {
  std::string out;
  for (char c : id) {
    if (out.size() == kMaxIdChars) break;
    if (zaza::base::is_ascii_alnum(c) || c == '-' || c == '_') {
      out.push_back(c);
    }
  }
  return out;
}

std::uint64_t content_hash(std::span<const std::uint8_t> bytes) {
  SipHash13 h;
  std::uint8_t len[8];
  const std::uint64_t n = bytes.size();
  // The length goes in as eight bytes, lowest first, whatever the machine's byte order. The hash
  // is stored in the index; a change to this scheme would make unchanged drafts be written once
  // more.
  for (int i = 0; i < 8; ++i) len[i] = static_cast<std::uint8_t>(n >> (8 * i));
  h.update(len);
  h.update(bytes);
  return h.finish();
}

std::vector<json> read_index() { return read_index_at(dir()); }

Status write_index(const std::vector<json>& index) {
  const fs::path folder = dir();
  if (auto st = make_folder(folder); !st) return st;
  // Takes the lock itself, so it must not be called with the lock held; upsert and delete_draft
  // use write_index_at instead.
  auto lock = FolderLock::take(folder);
  if (!lock) return lock.take_error();
  return write_index_at(folder, index);
}

// Gives true when the draft was written and false when the stored one already matches. The
// arguments are checked before anything on disk is touched.
zaza::base::Result<bool> upsert(std::string_view id, std::string_view title, std::string_view snippet,
                                std::string_view format, std::span<const std::uint8_t> bytes) {
  const std::string rid = reduce_id(id);
  if (rid.empty()) return err("bad id");
  if (!valid_format(format)) return err("bad format");
  if (bytes.size() > kMaxDraftBytes) return err("draft too large");
  const fs::path folder = dir();
  if (auto st = make_folder(folder); !st) return err("write draft: " + st.error());
  auto lock = FolderLock::take(folder);
  if (!lock) return err("write draft: " + lock.error());
  remove_stale_temps(folder);

  const std::uint64_t hash = content_hash(bytes);
  const std::string name = draft_file(rid, format);
  std::vector<json> index = read_index_at(folder);
  auto first = std::find_if(index.begin(), index.end(), [&](const json& e) { return is_draft_of(e, rid); });
  if (first != index.end()) {
    auto h = first->find("h");
    auto fmt = first->find("fmt");
    const bool same = h != first->end() && h->is_number_unsigned() && h->get<std::uint64_t>() == hash &&
                      fmt != first->end() && fmt->is_string() && fmt->get_ref<const std::string&>() == format;
    // The file is checked too: a draft removed by hand is written again, not reported as kept.
    if (same && file_has_size(folder / name, bytes.size())) return false;
  }

  // A new draft file that the index then fails to list (a full disk) would stay on disk, listed
  // nowhere and never cleaned: it is removed again. A file that was there keeps its new bytes.
  struct stat before {};
  const bool fresh = ::lstat((folder / name).c_str(), &before) != 0;
  if (auto st = write_atomic(folder, name, bytes); !st) return err("write draft: " + st.error());
  std::vector<std::string> stale;  // the same draft's files under another format
  for (const json& e : index) {
    if (!is_draft_of(e, rid)) continue;
    // If "abc" was saved as docx and now comes as odt, "abc.docx" is noted here. It is not removed
    // yet, because the index on disk still lists it.
    if (auto f = file_of(e); f && *f != name) stale.push_back(*f);
  }
  std::erase_if(index, [&](const json& e) { return is_draft_of(e, rid); });
  json entry = json::object();
  entry["file"] = name;
  entry["fmt"] = std::string(format);
  entry["h"] = hash;
  entry["id"] = rid;
  entry["size"] = static_cast<std::uint64_t>(bytes.size());
  entry["snippet"] = cut_label(snippet);
  entry["title"] = cut_label(title);
  entry["ts"] = now_ms();
  index.push_back(std::move(entry));
  // The new entry is the last element and is the one protected from eviction.
  for (std::string& f : evict_oldest(index, index.size() - 1)) stale.push_back(std::move(f));
  if (auto st = write_index_at(folder, index); !st) {
    if (fresh) ::unlink((folder / name).c_str());
    return err("write index: " + st.error());
  }
  // Reached only after the new index is in place; had its write failed, the old index would still
  // need these files.
  for (const std::string& f : stale) ::unlink((folder / f).c_str());
  return true;
}

std::optional<Bytes> open(std::string_view id) {
  const std::string rid = reduce_id(id);
  if (rid.empty()) return std::nullopt;
  const fs::path folder = dir();
  // No lock is taken, so a draft removed after the index was read simply gives nothing.
  for (const json& e : read_index_at(folder)) {
    if (!is_draft_of(e, rid)) continue;
    auto f = file_of(e);
    if (!f) return std::nullopt;
    return read_file(folder / *f, kMaxDraftBytes);
  }
  return std::nullopt;
}

Status delete_draft(std::string_view id) {
  const std::string rid = reduce_id(id);
  const fs::path folder = dir();
  if (auto st = make_folder(folder); !st) return err("write index: " + st.error());
  auto lock = FolderLock::take(folder);
  if (!lock) return err("write index: " + lock.error());
  std::vector<json> index = read_index_at(folder);
  for (const json& e : index) {
    if (!is_draft_of(e, rid)) continue;
    if (auto f = file_of(e)) ::unlink((folder / *f).c_str());
  }
  // Duplicate entries of the draft go as well. Deleting an unknown id succeeds and writes the
  // index back with the other entries.
  std::erase_if(index, [&](const json& e) { return is_draft_of(e, rid); });
  if (auto st = write_index_at(folder, index); !st) return err("write index: " + st.error());
  return {};
}

std::string list_json() {
  std::vector<json> index = read_index();
  // Newest first; the stable sort keeps index order for equal times.
  std::stable_sort(index.begin(), index.end(), [](const json& a, const json& b) { return ts_of(a) > ts_of(b); });
  try {
    return dump(json(std::move(index)));
  } catch (...) {
    return "[]";
  }
}

void set_step_hook_for_tests(StepHook hook) { STEP_HOOK.store(hook); }

}  // namespace zaza_vezuzo::httpd::autosave
