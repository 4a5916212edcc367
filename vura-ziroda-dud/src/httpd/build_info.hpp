// What "/version" tells about this build: the commit it was built from, whether the sources had
// local changes, the number of commits, and the build date and type. The values are written at
// build time (cmake/build_info.cmake).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zaza_vezuzo::httpd {

struct BuildInfo {
  std::string_view commit;  // abbreviated commit hash, "unknown" outside a git checkout
  bool dirty = false;       // tracked files differed from the commit
  std::uint64_t seq = 0;    // number of commits up to this one
  std::string_view date;    // build date, UTC, YYYY-MM-DD
  std::string_view type;    // build type (RelWithDebInfo, Debug, ...)
};

BuildInfo build_info();
// {"commit":...,"dirty":...,"seq":...,"built":...}, no white space.
std::string build_info_json();

}  // namespace zaza_vezuzo::httpd
