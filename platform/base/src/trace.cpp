// One write per trace line so that lines of different threads never interleave.
#include "zaza/base/trace.hpp"

#ifndef __EMSCRIPTEN__
#include <unistd.h>

#include <string>

namespace zaza::base {

void trace_line(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  const char* p = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(2, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace zaza::base
#endif
