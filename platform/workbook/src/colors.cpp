// Colours: the theme slots, tints and the legacy indexed palette, resolved to ARGB text.
#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "zaza/workbook/workbook.hpp"
#include "zaza/base/ascii.hpp"

namespace zaza::workbook {
namespace {

// The default indexed palette (entries 0..63); 64 is the system foreground, 65 the background.
constexpr std::array<std::uint32_t, 64> kIndexed = {
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00, 0xFF00FF, 0x00FFFF,
    0x800000, 0x008000, 0x000080, 0x808000, 0x800080, 0x008080, 0xC0C0C0, 0x808080,
    0x9999FF, 0x993366, 0xFFFFCC, 0xCCFFFF, 0x660066, 0xFF8080, 0x0066CC, 0xCCCCFF,
    0x000080, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0x800080, 0x800000, 0x008080, 0x0000FF,
    0x00CCFF, 0xCCFFFF, 0xCCFFCC, 0xFFFF99, 0x99CCFF, 0xFF99CC, 0xCC99FF, 0xFFCC99,
    0x3366FF, 0x33CCCC, 0x99CC00, 0xFFCC00, 0xFF9900, 0xFF6600, 0x666699, 0x969696,
    0x003366, 0x339966, 0x003300, 0x333300, 0x993300, 0x993366, 0x333399, 0x333333};

// Six hex digits of either case pass; the empty string and eight-digit ARGB text do not.
bool hex6(std::string_view s) {
  return s.size() == 6 && std::all_of(s.begin(), s.end(), [](char c) { return zaza::base::hex_digit(c) >= 0; });
}


}  // namespace

// Text that is not six hex digits, a zero tint and a tint that is not finite hand the input back
// unchanged, so its case survives; computed results are upper case. Tint 0.5 on "000000" gives
// lightness 0.5, then 127.5, which rounds to 128 and prints "808080".
std::string apply_tint(std::string_view rgb, double tint) {
  if (!hex6(rgb) || tint == 0 || !std::isfinite(tint)) return std::string(rgb);
  tint = std::max(-1.0, std::min(1.0, tint));
  double c[3];
  for (int i = 0; i < 3; ++i) c[i] = (zaza::base::hex_digit(rgb[2 * i]) * 16 + zaza::base::hex_digit(rgb[2 * i + 1])) / 255.0;
  // RGB → HLS, lightness moved toward black or white, HLS → RGB.
  const double mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  double h = 0, s = 0, l = (mx + mn) / 2;
  // Equal channels have no hue, and skipping this block for them avoids dividing by a zero spread.
  if (mx != mn) {
    const double d = mx - mn;
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    // The 6 keeps the hue from going negative: FF00FF gives (0 - 1) / 1 + 6 = 5, and 5 / 6 after
    // the division below.
    if (mx == c[0]) h = (c[1] - c[2]) / d + (c[1] < c[2] ? 6 : 0);
    else if (mx == c[1]) h = (c[2] - c[0]) / d + 2;
    else h = (c[0] - c[1]) / d + 4;
    h /= 6;
  }
  // A tint of -1 ends at black and 1 at white; hue and saturation stay as they were.
  l = tint < 0 ? l * (1 + tint) : l * (1 - tint) + tint;
  auto hue = [](double p, double q, double t) {
    // Red and blue are asked for a third of a turn away from the hue, which can leave 0..1 by less
    // than one turn, so a single wrap is enough.
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  double out[3];
  if (s == 0) {
    out[0] = out[1] = out[2] = l;
  } else {
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    out[0] = hue(p, q, h + 1.0 / 3);
    out[1] = hue(p, q, h);
    out[2] = hue(p, q, h - 1.0 / 3);
  }
  std::string res;
  for (double v : out) {
    const int b = static_cast<int>(std::lround(std::max(0.0, std::min(1.0, v)) * 255));
    res += fmt::format("{:02X}", b);
  }
  return res;
}

// An empty result means there is no colour to show: automatic, malformed, or an index outside the
// palettes. The alpha is written as FF whatever the source held.
std::optional<std::string> Workbook::argb(const Color& c) const {
  std::string rgb;
  switch (c.kind) {
    case Color::Kind::Auto: return std::nullopt;
    case Color::Kind::Rgb: {
      // The leading alpha pair is dropped without being looked at, so "80FF0000" resolves to
      // "FFFF0000".
      if (c.rgb.size() == 8 && hex6(std::string_view(c.rgb).substr(2))) rgb = c.rgb.substr(2);
      else if (hex6(c.rgb)) rgb = c.rgb;
      else return std::nullopt;
      break;
    }
    case Color::Kind::Theme: {
      // The fallback works slot by slot: one unreadable theme entry takes the standard colour
      // while its neighbours keep their own.
      if (c.index >= theme_.size() || !hex6(theme_[c.index])) {
        // No theme part: the standard Office palette.
        static constexpr std::array<std::string_view, 12> kOffice = {
            "FFFFFF", "000000", "E7E6E6", "44546A", "4472C4", "ED7D31",
            "A5A5A5", "FFC000", "5B9BD5", "70AD47", "0563C1", "954F72"};
        if (c.index >= kOffice.size()) return std::nullopt;
        rgb = kOffice[c.index];
      } else {
        rgb = theme_[c.index];
      }
      break;
    }
    case Color::Kind::Indexed: {
      // The workbook's own palette entry wins if it is six hex digits; otherwise the built-in
      // entry at the same index is used.
      if (c.index < indexed_.size() && hex6(indexed_[c.index])) rgb = indexed_[c.index];
      else if (c.index < kIndexed.size()) rgb = fmt::format("{:06X}", kIndexed[c.index]);
      else if (c.index == 64) rgb = "000000";
      else if (c.index == 65) rgb = "FFFFFF";
      else return std::nullopt;
      break;
    }
  }
  if (c.tint != 0) rgb = apply_tint(rgb, c.tint);
  return "FF" + rgb;
}

}  // namespace zaza::workbook

namespace zaza::workbook {

// This looks at the built-in palette alone, so indexes 64 and 65, which argb resolves, give
// nothing here. Index 2 gives "FFFF0000".
std::optional<std::string> default_indexed_argb(std::uint32_t index) {
  if (index >= kIndexed.size()) return std::nullopt;
  return fmt::format("FF{:06X}", kIndexed[index]);
}

}  // namespace zaza::workbook
