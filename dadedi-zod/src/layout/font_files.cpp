// Reading font folders and files. The WebAssembly engine has no file system: there every folder
// is empty and every file missing.
#include "layout/font_files.hpp"
#include "zaza/base/ascii.hpp"

#include <cstdio>
#include <map>
#include <mutex>

#ifndef __EMSCRIPTEN__
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

namespace dadedi_zod {
namespace {

// Font files beyond this size are not read (HarfBuzz blobs are 32-bit; real fonts are far smaller).
constexpr std::uint64_t kMaxFontFile = 1ull << 30;
constexpr std::uint32_t kMaxDepth = 5;

std::string lower_ext(const std::string& name) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return zaza::base::ascii_lower(std::string_view(name).substr(dot + 1));
}

}  // namespace

#ifdef __EMSCRIPTEN__

void walk_font_dir(std::string_view, std::uint32_t, std::initializer_list<std::string_view>,
                   const std::function<void(const std::string&)>&) {}
std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string&) { return std::nullopt; }
std::optional<std::shared_ptr<const zaza::text::FontFile>> load_font_file(const std::string&) { return std::nullopt; }

#else

void walk_font_dir(std::string_view folder, std::uint32_t depth, std::initializer_list<std::string_view> exts,
                   const std::function<void(const std::string&)>& on_file) {
  namespace fs = std::filesystem;
  if (depth >= kMaxDepth) return;
  std::error_code ec;
  fs::directory_iterator it(fs::path(std::string(folder)), ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    std::error_code e2;
    const fs::directory_entry& entry = *it;
    if (entry.is_directory(e2)) {
      walk_font_dir(entry.path().string(), depth + 1, exts, on_file);
      continue;
    }
    if (e2) continue;
    std::string ext = lower_ext(entry.path().filename().string());
    for (std::string_view x : exts) {
      if (ext == x) {
        on_file(entry.path().string());
        break;
      }
    }
  }
}

std::optional<std::vector<std::uint8_t>> read_file_bytes(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> owned(f, std::fclose);
  struct stat st {};
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFontFile) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
  if (!bytes.empty() && std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) return std::nullopt;
  return bytes;
}

namespace {

// The file mapped read-only; null when it cannot be (then it is read instead).
std::shared_ptr<const zaza::text::FontFile> mapped_font_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  void* at = MAP_FAILED;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      static_cast<std::uint64_t>(st.st_size) <= kMaxFontFile) {
    at = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
  }
  close(fd);
  if (at == MAP_FAILED) return nullptr;
  const auto size = static_cast<std::size_t>(st.st_size);
  std::shared_ptr<const void> owner(at, [size](const void* p) { munmap(const_cast<void*>(p), size); });
  return zaza::text::FontFile::from_shared(std::move(owner), {static_cast<const std::uint8_t*>(at), size});
}

}  // namespace

std::optional<std::shared_ptr<const zaza::text::FontFile>> load_font_file(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  struct Entry {
    std::int64_t size, mtime_s, mtime_ns;
    std::shared_ptr<const zaza::text::FontFile> file;
  };
  static auto* cache = new std::map<std::string, Entry>();
  static auto* lock = new std::mutex();
  {
    std::lock_guard<std::mutex> g(*lock);
    auto it = cache->find(path);
    if (it != cache->end() && it->second.size == st.st_size && it->second.mtime_s == st.st_mtim.tv_sec &&
        it->second.mtime_ns == st.st_mtim.tv_nsec) {
      return it->second.file;
    }
  }
  // Mapped, not read: the system's fonts are indexed at start from a few pages of each file (its
  // names and metrics), and only the glyphs a document uses are ever read from disk.
  auto file = mapped_font_file(path);
  if (!file) {
    auto bytes = read_file_bytes(path);
    if (!bytes) return std::nullopt;
    file = zaza::text::FontFile::from_bytes(std::move(*bytes));
  }
  std::lock_guard<std::mutex> g(*lock);
  (*cache)[path] = Entry{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, file};
  return file;
}

#endif

}  // namespace dadedi_zod
