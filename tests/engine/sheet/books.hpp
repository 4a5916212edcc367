// The workbooks the conditional-format and overlay suites read, written by xlsxwriter in the
// test set-up (tests/engine/sheet_overlays/make_books.py) into a folder of this process.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sheet_overlays/sheet_overlays.hpp"

namespace books {

inline std::string dir() {
  static const std::string d = [] {
    const char* build = std::getenv("ZAZA_BUILD_DIR");
    std::string path = std::string(build ? build : "/tmp") + "/test-books/sheet-" + std::to_string(getpid());
    const std::string cmd = "mkdir -p '" + path + "' && /usr/bin/python3 '" + ZAZA_SOURCE_DIR +
                            "/tests/engine/sheet_overlays/make_books.py' '" + path + "'";
    if (std::system(cmd.c_str()) != 0) return std::string();
    return path;
  }();
  return d;
}

inline std::vector<std::uint8_t> file(const std::string& name) {
  std::ifstream in(dir() + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<dadedi_zod::sheet::IconRule> icons(const std::vector<std::uint8_t>& bytes, std::uint64_t sheet) {
  return dadedi_zod::sheet_overlays::iconsets_for(bytes, sheet);
}

}  // namespace books
