// Pixel conversions between straight and premultiplied RGBA and RGB, and the triangle-filter
// resize.
#include "zaza/raster/image.hpp"

#include <algorithm>
#include <cmath>
#include <deque>

#include "sizing.hpp"

namespace zaza::raster {

namespace {

std::uint8_t div255(unsigned v) {
  return static_cast<std::uint8_t>((v + 127) / 255);
}

// The taps of one axis: for output pixel i, weights[offset[i] .. offset[i + 1]) apply to the
// source pixels first[i], first[i] + 1, ...
struct Taps {
  std::vector<std::uint32_t> first;
  std::vector<std::size_t> offset;
  std::vector<float> weights;
};

// A triangle of radius max(scale, 1) source pixels around each output pixel's centre: plain
// linear interpolation when enlarging, an average over the covered pixels when shrinking.
Taps make_taps(std::uint32_t src, std::uint32_t dst) {
  Taps t;
  t.first.resize(dst);
  t.offset.resize(dst + 1);
  const double scale = static_cast<double>(src) / dst;
  const double support = std::max(scale, 1.0);
  for (std::uint32_t i = 0; i < dst; ++i) {
    const double centre = (i + 0.5) * scale;
    const double lo = std::max(0.0, std::floor(centre - support));
    const double hi = std::min(static_cast<double>(src), std::ceil(centre + support));
    t.offset[i] = t.weights.size();
    auto first = static_cast<std::uint32_t>(lo);
    double sum = 0;
    const std::size_t start = t.weights.size();
    for (auto j = first; j < static_cast<std::uint32_t>(hi); ++j) {
      const double d = std::abs((j + 0.5 - centre) / support);
      const double w = d < 1 ? 1 - d : 0;
      t.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    if (sum > 0) {
      for (std::size_t k = start; k < t.weights.size(); ++k) t.weights[k] /= static_cast<float>(sum);
    } else {  // cannot happen with the radius above; the nearest pixel keeps it safe anyway
      t.weights.resize(start);
      first = std::min(static_cast<std::uint32_t>(centre), src - 1);
      t.weights.push_back(1.0f);
    }
    t.first[i] = first;
  }
  t.offset[dst] = t.weights.size();
  return t;
}

// Resizes 4-channel rows (alpha-weighted or premultiplied values), handing out one output row
// at a time; memory stays a few rows, not a whole picture.
template <class Out>
void resize_rows(std::span<const std::uint8_t> src, std::uint32_t w, std::uint32_t h, std::uint32_t nw,
                 std::uint32_t nh, bool straight, Out&& out_row) {
  const Taps tx = make_taps(w, nw);
  const Taps ty = make_taps(h, nh);
  std::vector<float> acc(static_cast<std::size_t>(nw) * 4);
  auto horizontal = [&](std::uint32_t y) {
    std::vector<float> row(static_cast<std::size_t>(nw) * 4, 0.0f);
    const std::uint8_t* s = src.data() + static_cast<std::size_t>(y) * w * 4;
    for (std::uint32_t i = 0; i < nw; ++i) {
      float r = 0, g = 0, b = 0, a = 0;
      std::uint32_t x = tx.first[i];
      for (std::size_t k = tx.offset[i]; k < tx.offset[i + 1]; ++k, ++x) {
        const std::uint8_t* p = s + static_cast<std::size_t>(x) * 4;
        const float wk = tx.weights[k];
        // Straight colours are weighted by their alpha so transparent pixels add no colour.
        const float m = straight ? wk * p[3] / 255.0f : wk;
        r += m * p[0];
        g += m * p[1];
        b += m * p[2];
        a += wk * p[3];
      }
      float* o = row.data() + static_cast<std::size_t>(i) * 4;
      o[0] = r;
      o[1] = g;
      o[2] = b;
      o[3] = a;
    }
    return row;
  };
  if (h >= nh) {
    // Shrinking (or keeping) the height: each source row is resized once and added into the few
    // output rows whose taps reach it, so only those rows are held, however wide the picture.
    std::deque<std::vector<float>> open;  // output rows open_first, open_first + 1, ...
    std::uint32_t open_first = 0, next = 0;
    for (std::uint32_t y = 0; y < h && open_first < nh; ++y) {
      while (next < nh && ty.first[next] <= y) {
        open.emplace_back(acc.size(), 0.0f);
        ++next;
      }
      const std::vector<float> row = horizontal(y);
      for (std::uint32_t j = open_first; j < next; ++j) {
        const std::size_t k = ty.offset[j] + (y - ty.first[j]);
        if (k >= ty.offset[j + 1]) continue;
        const float wk = ty.weights[k];
        std::vector<float>& a = open[j - open_first];
        for (std::size_t c = 0; c < a.size(); ++c) a[c] += wk * row[c];
      }
      // Rows whose last tap was this source row are complete.
      while (open_first < next &&
             ty.first[open_first] + (ty.offset[open_first + 1] - ty.offset[open_first]) <= y + 1) {
        out_row(open_first, open.front());
        open.pop_front();
        ++open_first;
      }
    }
    return;
  }
  // Enlarging the height: each output row reads a few consecutive source rows, kept resized in
  // a small cache that slides down the picture.
  std::deque<std::vector<float>> cache;
  std::uint32_t cache_first = 0;
  for (std::uint32_t j = 0; j < nh; ++j) {
    const std::uint32_t first = ty.first[j];
    const auto count = static_cast<std::uint32_t>(ty.offset[j + 1] - ty.offset[j]);
    while (!cache.empty() && cache_first < first) {
      cache.pop_front();
      ++cache_first;
    }
    if (cache.empty()) cache_first = first;
    while (cache_first + cache.size() < first + count) {
      cache.push_back(horizontal(cache_first + static_cast<std::uint32_t>(cache.size())));
    }
    std::fill(acc.begin(), acc.end(), 0.0f);
    for (std::uint32_t k = 0; k < count; ++k) {
      const float wk = ty.weights[ty.offset[j] + k];
      const std::vector<float>& row = cache[first + k - cache_first];
      for (std::size_t c = 0; c < acc.size(); ++c) acc[c] += wk * row[c];
    }
    out_row(j, acc);
  }
}

std::uint8_t to_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<std::uint8_t>(v + 0.5f);
}

}  // namespace

void premultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) rgba[i + c] = div255(rgba[i + c] * a);
  }
}

void demultiply(std::span<std::uint8_t> rgba) {
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    if (a == 255) continue;
    for (int c = 0; c < 3; ++c) {
      rgba[i + c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min(255u, (rgba[i + c] * 255u + a / 2) / a));
    }
  }
}

std::vector<std::uint8_t> drop_alpha(std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    rgb.insert(rgb.end(), rgba.begin() + static_cast<std::ptrdiff_t>(i),
               rgba.begin() + static_cast<std::ptrdiff_t>(i) + 3);
  }
  return rgb;
}

std::vector<std::uint8_t> on_white(std::span<const std::uint8_t> rgba, Alpha alpha) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      const unsigned v = alpha == Alpha::Premultiplied ? rgba[i + c] : div255(rgba[i + c] * a);
      rgb.push_back(static_cast<std::uint8_t>(std::min(255u, v + 255 - a)));
    }
  }
  return rgb;
}

Result<Image> resize(const Image& src, std::uint32_t width, std::uint32_t height) {
  if (src.width == 0 || src.height == 0 ||
      src.rgba.size() != static_cast<std::uint64_t>(src.width) * src.height * 4) {
    return base::err("resize: bad source image");
  }
  if (width == 0 || height == 0) return base::err("resize: empty target size");
  if (!detail::within_image_caps(width, height)) return detail::too_large("resize", width, height);
  Image out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  resize_rows(src.rgba, src.width, src.height, width, height, true,
              [&](std::uint32_t y, const std::vector<float>& acc) {
                std::uint8_t* o = out.rgba.data() + static_cast<std::size_t>(y) * width * 4;
                for (std::size_t i = 0; i < acc.size(); i += 4) {
                  const float a = acc[i + 3];
                  const std::uint8_t ab = to_byte(a);
                  o[i + 3] = ab;
                  for (int c = 0; c < 3; ++c) o[i + c] = ab == 0 ? 0 : to_byte(acc[i + c] * 255.0f / a);
                }
              });
  return out;
}

namespace detail {

std::vector<std::uint8_t> resize_premultiplied(std::span<const std::uint8_t> rgba, std::uint32_t w,
                                               std::uint32_t h, std::uint32_t new_w, std::uint32_t new_h) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(new_w) * new_h * 4);
  resize_rows(rgba, w, h, new_w, new_h, false, [&](std::uint32_t y, const std::vector<float>& acc) {
    std::uint8_t* o = out.data() + static_cast<std::size_t>(y) * new_w * 4;
    for (std::size_t i = 0; i < acc.size(); i += 4) {
      const std::uint8_t a = to_byte(acc[i + 3]);
      o[i + 3] = a;
      for (int c = 0; c < 3; ++c) o[i + c] = std::min(a, to_byte(acc[i + c]));
    }
  });
  return out;
}

}  // namespace detail

}  // namespace zaza::raster
