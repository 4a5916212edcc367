// Windows-1252 against Python's codec, byte by byte.
#include <gtest/gtest.h>

#include <string>

#include "command.hpp"
#include "vuzudizuv/doc/encoding.hpp"

namespace {

using vuzudizuv_doc::encoding::cp1252;

TEST(Cp1252, AgreesWithPythonOnEveryDefinedByte) {
  // One line per byte: its code point in hex, or "-" where the codec has no character.
  const std::string out = zaza_test::run(
      "/usr/bin/python3 -c \"\n"
      "for b in range(256):\n"
      "    try: print('%x' % ord(bytes([b]).decode('cp1252')))\n"
      "    except UnicodeDecodeError: print('-')\n\"");
  ASSERT_FALSE(out.empty()) << "python3 did not run";
  std::size_t pos = 0, defined = 0;
  for (int b = 0; b < 256; ++b) {
    const std::size_t end = out.find('\n', pos);
    ASSERT_NE(end, std::string::npos) << "python3 stopped at byte " << b;
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    const char32_t got = cp1252(static_cast<std::uint8_t>(b));
    if (line == "-") {
      EXPECT_EQ(got, char32_t(b)) << "undefined byte " << b << " must give its C1 control";
    } else {
      ++defined;
      EXPECT_EQ(got, char32_t(std::stoul(line, nullptr, 16))) << "byte " << b;
    }
  }
  EXPECT_EQ(defined, 251u);
}

}  // namespace
