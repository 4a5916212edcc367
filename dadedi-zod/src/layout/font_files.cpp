// Reading font folders and files. The WebAssembly engine has no file system: there every folder
// is empty and every file missing.
#include "layout/font_files.hpp"
#include "zaza/base/ascii.hpp"

#include <cstdio>
#include <map>
#include <mutex>

#ifndef __EMSCRIPTEN__
#include <filesystem>
#include <sys/stat.h>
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
  auto bytes = read_file_bytes(path);
  if (!bytes) return std::nullopt;
  auto file = zaza::text::FontFile::from_bytes(std::move(*bytes));
  std::lock_guard<std::mutex> g(*lock);
  (*cache)[path] = Entry{st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, file};
  return file;
}

#endif

}  // namespace dadedi_zod
