// The resident peak of the bounds benchmarks, read from /proc.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// The resident peak since the last reset, in MiB; resets it.
inline long peak_mib_and_reset() {
  long kb = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) kb = std::atol(line.c_str() + 6);
  }
  std::ofstream("/proc/self/clear_refs") << "5";
  return kb / 1024;
}
