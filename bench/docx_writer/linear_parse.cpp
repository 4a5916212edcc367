// linear_parse [RUNS]: the linear-format equation reader on the inputs that work it hardest (each
// at the 20,000-character cap) and on an ordinary equation; prints the median milliseconds of
// RUNS parses of each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "vuzudizuv/doc/math_linear.hpp"
#include "zaza/base/utf8.hpp"

namespace {

// The count is of copies, not bytes: 10,000 copies of "├)" are 20,000 characters but 40,000 bytes
// in UTF-8.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // The standard fixes the output of mt19937 for a given seed, so the random input is the same on
  // each run.
  std::mt19937 rng(58);
  // Kept as UTF-32 so that an index picks a whole character; append then encodes it as UTF-8.
  const std::u32string alphabet = U"ab1 2(|)[]{}^_/├┤│▒√∑■█&@#⏞┴┬¯〖〗";
  std::string random;
  for (int i = 0; i < 20000; ++i) zaza::base::utf8::append(random, alphabet[rng() % alphabet.size()]);
  // The repeated inputs each come to exactly 20,000 characters, for instance 19,999 openers and
  // one closer. A changed pattern needs its count adjusted to stay at the cap.
  const std::pair<const char*, std::string> inputs[] = {
      {"\"├)\" x 10000", repeat("├)", 10000)},
      {"20000 \"(\"", std::string(20000, '(')},
      {"\"├\" x 19999, \"┤\"", repeat("├", 19999) + "┤"},
      {"\"a^\" x 10000", repeat("a^", 10000)},
      {"\"|x\" x 10000", repeat("|x", 10000)},
      {"random operators", random},
      {"ordinary", "∑_(i=1)^n▒(a_i^2+b_i^2)/√(x+1) + sin x + ■(a&b@c&d)"},
  };
  for (const auto& [name, text] : inputs) {
    std::vector<double> ms;
    std::size_t nodes = 0;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      const auto out = vuzudizuv_doc::math_linear::parse(text);
      const auto t1 = std::chrono::steady_clock::now();
      // Taken after the clock has stopped, so it adds nothing to the time; the text is the same in
      // each run, and the last count is printed.
      nodes = out.size();
      ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-22s median %8.2f ms of %d parses (%zu top-level nodes)\n", name, ms[ms.size() / 2], runs, nodes);
  }
  return 0;
}
