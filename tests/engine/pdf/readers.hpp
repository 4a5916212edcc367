// Shared by the PDF suites: running a real reader (qpdf, poppler) and keeping its status and
// output for the failure message.
#pragma once

#include <cstdio>
#include <string>

namespace pdf_readers {

struct Cmd {
  int status;
  std::string out;
};

// Runs a shell command with standard error joined to the output.
inline Cmd run(const std::string& cmd) {
  Cmd r{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

}  // namespace pdf_readers
