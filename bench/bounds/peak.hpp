// The process's resident peak, read from /proc: the bounds benchmarks, the session and PDF tools.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

// The resident peak so far (since the last reset), in KiB; 0 where /proc does not say.
inline long peak_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return 0;
}

// The resident peak since the last reset, in MiB; resets it.
inline long peak_mib_and_reset() {
  const long kb = peak_kib();
  std::ofstream("/proc/self/clear_refs") << "5";
  return kb / 1024;
}
