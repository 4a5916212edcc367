// Golden-image comparison shared by the rendering suites: the render is compared with
// tests/fixtures/golden/<name> (rewritten when ZAZA_UPDATE_GOLDEN is set).
#pragma once

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "output/raster.hpp"
#include "zaza/raster/codec.hpp"

namespace golden {

// At most 0.5% of the pixels may differ by more than 16 in a channel, so rasteriser rounding of
// edge pixels does not fail the test.
inline void check(const dadedi_zod::Render& r, const std::string& name) {
  const std::string path = std::string(ZAZA_FIXTURES) + "/golden/" + name;
  auto png = dadedi_zod::rgba_to_png(r.pixels, r.width, r.height);
  ASSERT_TRUE(png);
  if (std::getenv("ZAZA_UPDATE_GOLDEN")) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  }
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << "missing golden " << path;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto decoded = zaza::raster::decode(bytes);
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->width, r.width);
  ASSERT_EQ(decoded->height, r.height);
  std::size_t off = 0;
  for (std::size_t i = 0; i < r.pixels.size(); i += 4) {
    int d = 0;
    for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(int(r.pixels[i + c]) - int(decoded->rgba[i + c])));
    off += d > 16;
  }
  EXPECT_LE(off, r.pixels.size() / 4 / 200) << name;
}

}  // namespace golden
