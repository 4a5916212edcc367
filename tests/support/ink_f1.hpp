// How much two renderings of a page agree, as ink: both pages brought to a coarse grid (50 dpi,
// where a pixel is half a millimetre), a pixel is ink when its grey is below 170, and the F1 of
// the two ink sets counts a pixel as matched when the other page has ink within two pixels of it
// (a millimetre: lines a little taller or shorter than the peer's still match down a page).
// Used to compare our page images with LibreOffice's PDF drawn by pdftoppm.
#pragma once

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace zaza_test {

struct InkPage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> ink;  // 1 where ink
};

inline constexpr int kInkGrey = 170;
inline constexpr int kInkReach = 2;  // px at 50 dpi

// An opaque RGBA page reduced by `factor` in both directions (the mean grey of each square).
inline InkPage ink_of_rgba(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t height,
                           std::uint32_t factor) {
  InkPage out;
  out.width = width / factor;
  out.height = height / factor;
  out.ink.assign(std::size_t{out.width} * out.height, 0);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    for (std::uint32_t x = 0; x < out.width; ++x) {
      std::uint64_t sum = 0;
      for (std::uint32_t dy = 0; dy < factor; ++dy) {
        const std::uint8_t* px = &rgba[((std::size_t{y} * factor + dy) * width + std::size_t{x} * factor) * 4];
        for (std::uint32_t dx = 0; dx < factor; ++dx, px += 4) sum += (299u * px[0] + 587u * px[1] + 114u * px[2]) / 1000;
      }
      out.ink[std::size_t{y} * out.width + x] = sum / (std::uint64_t{factor} * factor) < kInkGrey;
    }
  }
  return out;
}

// A binary greyscale PGM (P5, maxval 255) as pdftoppm -gray writes it.
inline std::optional<InkPage> ink_of_pgm(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  unsigned w = 0, h = 0, maxval = 0;
  if (!(in >> magic >> w >> h >> maxval) || magic != "P5" || maxval != 255) return std::nullopt;
  in.get();
  std::vector<char> grey(std::size_t{w} * h);
  if (!in.read(grey.data(), static_cast<std::streamsize>(grey.size()))) return std::nullopt;
  InkPage out{w, h, std::vector<std::uint8_t>(grey.size())};
  for (std::size_t k = 0; k < grey.size(); ++k) out.ink[k] = static_cast<unsigned char>(grey[k]) < kInkGrey;
  return out;
}

// The F1 of two pages' ink, each pixel matched within kInkReach pixels; 1 for two blank pages, 0 when
// only one has ink. Compared over the area both cover.
inline double ink_f1(const InkPage& a, const InkPage& b) {
  const std::uint32_t w = std::min(a.width, b.width), h = std::min(a.height, b.height);
  auto at = [](const InkPage& p, std::int64_t x, std::int64_t y) {
    return x >= 0 && y >= 0 && x < p.width && y < p.height && p.ink[static_cast<std::size_t>(y) * p.width + x];
  };
  auto near = [&](const InkPage& p, std::uint32_t x, std::uint32_t y) {
    for (int dy = -kInkReach; dy <= kInkReach; ++dy) {
      for (int dx = -kInkReach; dx <= kInkReach; ++dx) {
        if (at(p, std::int64_t{x} + dx, std::int64_t{y} + dy)) return true;
      }
    }
    return false;
  };
  std::uint64_t ink_a = 0, ink_b = 0, hit_a = 0, hit_b = 0;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (at(a, x, y)) ink_a += 1, hit_a += near(b, x, y);
      if (at(b, x, y)) ink_b += 1, hit_b += near(a, x, y);
    }
  }
  if (ink_a == 0 && ink_b == 0) return 1.0;
  if (ink_a == 0 || ink_b == 0) return 0.0;
  const double p = double(hit_a) / double(ink_a), r = double(hit_b) / double(ink_b);
  return p + r > 0 ? 2 * p * r / (p + r) : 0.0;
}

}  // namespace zaza_test
