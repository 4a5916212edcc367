// The checks the PDF suites make with real readers: a folder of their own, texts compared word
// for word, pdffonts rows, qpdf's verdict, pdftotext, and a page drawn by pdftoppm against pixels.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "readers.hpp"
#include "zaza/raster/codec.hpp"

namespace pdf_readers {

namespace fs = std::filesystem;

inline std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// A folder of its own under the temporary folder, removed at the end.
class Dir {
 public:
  Dir() : path_(fs::temp_directory_path() / fmt::format("zaza-pdf-test-{}-{}", getpid(), counter()++)) {
    fs::create_directories(path_);
  }
  ~Dir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  fs::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
    const fs::path f = path_ / name;
    std::ofstream(f, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return f;
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  fs::path path_;
};

// NFC with runs of whitespace made one space, so texts compare word for word.
inline std::string words(const std::string& s) {
  UErrorCode e = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(e);
  std::string norm;
  nfc->normalize(icu::UnicodeString::fromUTF8(s), e).toUTF8String(norm);
  std::string out;
  for (const char c : norm) {
    const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
    if (space) {
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Each expected text appears in the extracted text, after the one before it.
inline void expect_in_order(const std::string& extracted, const std::vector<std::string>& texts) {
  const std::string have = words(extracted);
  std::size_t at = 0;
  for (const auto& t : texts) {
    const std::string want = words(t);
    const auto found = have.find(want, at);
    ASSERT_NE(found, std::string::npos) << "missing or out of order: " << want << "\nin: " << have;
    at = found + want.size();
  }
}

// pdffonts rows: every font embedded with a ToUnicode map; gives the rows.
inline std::vector<std::string> font_rows(const fs::path& pdf) {
  const Cmd c = run("pdffonts " + pdf.string());
  EXPECT_EQ(c.status, 0) << c.out;
  std::vector<std::string> rows;
  std::istringstream in(c.out);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (n++ < 2 || line.empty()) continue;
    rows.push_back(line);
    // name type encoding emb sub uni object ID
    std::istringstream cols(line);
    std::vector<std::string> v;
    for (std::string w; cols >> w;) v.push_back(w);
    EXPECT_GE(v.size(), 7u) << line;
    if (v.size() >= 7) {
      EXPECT_EQ(v[v.size() - 5], "yes") << "embedded: " << line;
      EXPECT_EQ(v[v.size() - 3], "yes") << "ToUnicode: " << line;
    }
  }
  return rows;
}

inline void expect_valid(const fs::path& pdf) {
  const Cmd check = run("qpdf --check " + pdf.string());
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("No syntax or stream encoding errors found"), std::string::npos) << check.out;
}

inline std::string pdftotext(const fs::path& pdf, int page = 0) {
  const std::string range = page ? fmt::format("-f {0} -l {0} ", page) : std::string();
  const Cmd t = run(fmt::format("pdftotext -enc UTF-8 {}{} -", range, pdf.string()));
  EXPECT_EQ(t.status, 0) << t.out;
  return t.out;
}

// Mean channel difference (0..255) and share of channels off by more than half between page
// `page` (from 0) of the PDF drawn by pdftoppm at 300 per inch and the given RGBA pixels.
inline std::pair<double, double> compare_page(const Dir& dir, const fs::path& pdf, std::uint64_t page,
                                              const std::vector<std::uint8_t>& ours, std::uint32_t width,
                                              std::uint32_t height) {
  const fs::path stem = dir.path() / fmt::format("ppm{}", page);
  const Cmd ppm = run(fmt::format("pdftoppm -r 300 -f {} -l {} -singlefile -png {} {}", page + 1, page + 1,
                                  pdf.string(), stem.string()));
  EXPECT_EQ(ppm.status, 0) << ppm.out;
  auto theirs = zaza::raster::decode(read_file(stem.string() + ".png"));
  EXPECT_TRUE(theirs);
  if (!theirs) return {255, 1};
  EXPECT_EQ(theirs->width, width);
  EXPECT_EQ(theirs->height, height);
  if (theirs->width != width || theirs->height != height || ours.size() != theirs->rgba.size()) return {255, 1};
  std::uint64_t sum = 0, far = 0;
  for (std::size_t i = 0; i < ours.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      const int d = std::abs(int(ours[i + c]) - int(theirs->rgba[i + c]));
      sum += d;
      far += d > 128;
    }
  }
  const double channels = ours.size() / 4.0 * 3;
  return {sum / channels, far / channels};
}

}  // namespace pdf_readers
