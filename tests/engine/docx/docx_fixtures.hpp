// Real packages for the DOCX import tests: python3-docx's default template and pandoc's reference
// document, read or generated at test time (never committed), plus a way to swap parts in them.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "docx/package.hpp"

namespace docx_test {

using Bytes = std::vector<std::uint8_t>;

inline std::optional<Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Standard output of a shell command, or nothing when it fails.
inline std::optional<std::string> run(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[4096];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  if (pclose(p) != 0) return std::nullopt;
  return out;
}

inline const char* kPythonDocxTemplate = "/usr/lib/python3/dist-packages/docx/templates/default.docx";

inline const Bytes& python_docx_template() {
  static const Bytes bytes = read_file(kPythonDocxTemplate).value_or(Bytes{});
  return bytes;
}

inline const Bytes& pandoc_reference() {
  static const Bytes bytes = [] {
    auto out = run("pandoc --print-default-data-file reference.docx 2>/dev/null");
    return out ? Bytes(out->begin(), out->end()) : Bytes{};
  }();
  return bytes;
}

#define REQUIRE_PACKAGE(bytes)                                  \
  if ((bytes).empty()) GTEST_FAIL() << "package tool not installed"

// The package with the given parts replaced or added (through the code under test).
inline Bytes with_parts(const Bytes& package, std::vector<std::pair<std::string, std::string>> parts) {
  std::vector<std::pair<std::string, Bytes>> owned;
  for (auto& [name, text] : parts) owned.emplace_back(name, Bytes(text.begin(), text.end()));
  auto out = dadedi_zod::docx::replace_zip_entries(package, owned);
  EXPECT_TRUE(out.ok()) << out.error();
  return out.ok() ? std::move(out).value() : Bytes{};
}

inline std::string temp_path(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/zaza-docx-test-" + std::to_string(::getpid()) + "-" + name;
}

inline void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A DOCX that pandoc makes of the markdown text; empty when pandoc is missing or fails.
inline Bytes pandoc_docx(const std::string& markdown, const std::string& name) {
  const std::string md = temp_path(name + ".md"), out = temp_path(name + ".docx");
  write_file(md, Bytes(markdown.begin(), markdown.end()));
  auto ok = run("pandoc -f markdown -t docx -o '" + out + "' '" + md + "' 2>/dev/null");
  Bytes bytes = ok ? read_file(out).value_or(Bytes{}) : Bytes{};
  std::remove(md.c_str());
  std::remove(out.c_str());
  return bytes;
}

// pandoc's own plain-text reading of a DOCX, one paragraph per line.
inline std::string pandoc_plain(const Bytes& docx, const std::string& name) {
  const std::string in = temp_path(name + "-plain.docx");
  write_file(in, docx);
  auto out = run("pandoc -f docx -t plain --wrap=none '" + in + "' 2>/dev/null");
  std::remove(in.c_str());
  return out.value_or("");
}

// Layout values (line-height ratios, font families) from the embedded faces only, so that
// results do not depend on the fonts of the machine.
inline void embedded_fonts_only() {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
}

// A committed fixture file of this suite (tests/fixtures/docx).
inline Bytes fixture(const std::string& name) {
  return read_file(std::string(ZAZA_FIXTURES) + "/docx/" + name).value_or(Bytes{});
}

}  // namespace docx_test
