// The standard output of a shell command: how the suites ask the real readers of our outputs
// (qpdf, pdftotext, pdfinfo, python3-docx, openpyxl, Gnumeric) what they see. Empty when the
// command cannot be started.
#pragma once

#include <cstdio>
#include <string>

namespace zaza_test {

inline std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

}  // namespace zaza_test
