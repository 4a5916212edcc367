// A folder of files made once for every test process that asks for the same thing: CTest runs each
// GoogleTest test in a process of its own, so a suite's fixture made by LibreOffice (tens of seconds
// a conversion) would otherwise be made again by each of its tests. The folder is named after a
// hash of everything its contents depend on (the caller's key, which holds the inputs' bytes and
// the commands, and the installed packages), so a changed input or an upgraded peer makes a new
// one; a make that fails leaves nothing behind and the next process tries again.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>

namespace zaza_test {

// The bytes of a file, empty when it cannot be read: part of a key.
inline std::string file_text(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// 64-bit FNV-1a: the name of a folder, not a defence against crafted input.
inline std::uint64_t key_hash(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
  return h;
}

// Returns the folder for NAME and KEY, calling MAKE(folder) to fill it when no process has yet.
// MAKE returns an error text (empty on success); on an error the folder is removed and the text
// comes back in ERROR. Processes asking at once wait for the one making it (a file lock, released by
// the kernel when that process dies, and every make is bounded by its commands' own timeouts).
inline std::filesystem::path shared_dir(const std::string& name, const std::string& key,
                                        const std::function<std::string(const std::filesystem::path&)>& make,
                                        std::string& error) {
  namespace fs = std::filesystem;
  const char* build = std::getenv("ZAZA_BUILD_DIR");
  const fs::path root = build && *build ? fs::path(build) / "test-shared" : fs::temp_directory_path() / "zaza-test-shared";
  std::error_code ec;
  fs::create_directories(root, ec);
  // The packages' state stands for the peers' versions (LibreOffice, python3-docx, …).
  std::string full = key;
  if (fs::exists("/var/lib/dpkg/status", ec)) {
    full += "|dpkg " + std::to_string(fs::file_size("/var/lib/dpkg/status", ec)) + " " +
            std::to_string(fs::last_write_time("/var/lib/dpkg/status", ec).time_since_epoch().count());
  }
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(key_hash(full)));
  const fs::path dir = root / (name + "-" + hex);
  const fs::path done = dir / ".complete";
  if (fs::exists(done, ec)) return dir;

  const std::string lock_path = dir.string() + ".lock";
  const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (lock >= 0) ::flock(lock, LOCK_EX);
  if (!fs::exists(done, ec)) {
    fs::remove_all(dir, ec);
    const fs::path making = dir.string() + ".making-" + std::to_string(::getpid());
    fs::remove_all(making, ec);
    fs::create_directories(making, ec);
    error = make(making);
    if (error.empty()) {
      std::ofstream(making / ".complete") << full.size() << "\n";
      fs::rename(making, dir, ec);
      if (ec) error = dir.string() + ": " + ec.message();
    }
    if (!error.empty()) fs::remove_all(making, ec);
  }
  if (lock >= 0) ::close(lock);  // releases the lock
  return dir;
}

}  // namespace zaza_test
