// Presentation themes and colour resolution; see theme.hpp.
#include "pptx/theme.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "pptx/scan.hpp"
#include "zaza/base/num.hpp"

namespace dadedi_zod::pptx {
namespace {

// Reads a theme's scheme colours and its two Latin fonts, and turns DrawingML colour elements into
// RGBA. parse_theme fills the Theme; ColorCtx::resolve picks the first colour element in a piece
// of XML, finds its base colour, going through ColorCtx::scheme for theme colours, then applies
// shade, tint, lightness and alpha. Channels are rounded to 8 bits after each colour step, so the
// order of the steps affects the result.
constexpr std::array<std::string_view, 12> kSchemeNames = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2",
                                                           "accent3", "accent4", "accent5", "accent6",
                                                           "hlink", "folHlink"};

// A missing font element, a:latin or typeface leads to Calibri, so the caller need not handle
// failure.
std::string latin_of(std::string_view xml, std::string_view font_el) {
  auto font = el(xml, font_el);
  if (!font) return "Calibri";
  auto latin = el_head(*font, "a:latin");
  if (!latin) return "Calibri";
  auto face = attr(*latin, "typeface");
  if (!face) return "Calibri";
  return std::string(*face);
}

std::uint8_t chan(float v) {
  const float r = std::round(v);
  // Written as a negated test so that NaN also gives 0; casting NaN or an out-of-range float to an
  // integer is undefined.
  if (!(r > 0)) return 0;
  if (r >= 255) return 255;
  return static_cast<std::uint8_t>(r);
}

// The modifier factor: val / 100000, or none when missing or unparsable.
std::optional<float> modifier(std::string_view content, std::string_view name) {
  auto head = el_head(content, name);
  if (!head) return std::nullopt;
  auto v = attr(*head, "val");
  if (!v) return std::nullopt;
  auto d = zaza::base::parse_f64(*v);
  if (!d) return std::nullopt;
  return static_cast<float>(*d / 100000.0);
}

// One channel of the usual HSL to RGB conversion. t is the hue as a fraction of a turn, shifted by
// a third for red and blue, so a single wrap brings it back into 0 to 1.
float hue_channel(float p, float q, float t) {
  if (t < 0) t += 1;
  if (t > 1) t -= 1;
  if (t < 1.0f / 6) return p + (q - p) * 6 * t;
  if (t < 0.5f) return q;
  if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
  return p;
}

// Converts to HSL, changes only the lightness and converts back. Black with a factor of 0.5 and an
// offset of 0.5 gets lightness 0.5 and becomes the grey 128.
Rgb with_lightness(Rgb c, std::optional<float> mod, std::optional<float> off) {
  const float r = c[0] / 255.0f, g = c[1] / 255.0f, b = c[2] / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const float l = (mx + mn) / 2;
  const float d = mx - mn;
  float h = 0, s = 0;
  // A grey has no hue, and its d would be a divisor near zero, so h and s stay 0.
  if (std::fabs(d) >= 0.000001f) {
    s = l > 0.5f ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  float nl = l * mod.value_or(1.0f) + off.value_or(0.0f);
  nl = zaza::base::clamp_lo_hi(nl, 0.0f, 1.0f);
  if (s < 0.000001f) {
    const std::uint8_t v = chan(nl * 255);
    return {v, v, v};
  }
  const float q = nl < 0.5f ? nl * (1 + s) : nl + s - nl * s;
  const float p = 2 * nl - q;
  return {chan(hue_channel(p, q, h + 1.0f / 3) * 255), chan(hue_channel(p, q, h) * 255),
          chan(hue_channel(p, q, h - 1.0f / 3) * 255)};
}

// A preset name outside this short list gives black.
Rgb preset_color(std::string_view v) {
  if (v == "red") return {255, 0, 0};
  if (v == "blue") return {0, 0, 255};
  if (v == "white") return {255, 255, 255};
  if (v == "yellow") return {255, 255, 0};
  if (v == "gray" || v == "grey") return {128, 128, 128};
  if (v == "green") return {0, 128, 0};
  return {0, 0, 0};
}

}  // namespace

Rgb over_white(Rgba c) {
  const float a = c[3] / 255.0f;
  Rgb out{};
  // Alpha 0 gives white and 255 the colour itself; black at alpha 51 (0.2) gives 204.
  for (int i = 0; i < 3; ++i) out[i] = chan((1 - a) * 255 + c[i] * a);
  return out;
}

Theme parse_theme(std::string_view xml) {
  Theme t;
  if (auto scheme = el(xml, "a:clrScheme")) {
    for (std::string_view name : kSchemeNames) {
      std::string tag = "a:";
      tag += name;
      auto body = el(*scheme, tag);
      if (!body) continue;
      std::optional<Rgb> c;
      if (auto srgb = el_head(*body, "a:srgbClr"); srgb && attr(*srgb, "val")) {
        c = hex_rgb(*attr(*srgb, "val"));
      } else if (auto sys = el_head(*body, "a:sysClr")) {
        if (auto last = attr(*sys, "lastClr")) c = hex_rgb(*last);
      }
      // An entry that is present but unreadable becomes black for dk1 and dk2 and white for the
      // others, accents included. One that is absent is not stored, and ColorCtx::scheme then
      // gives black for it.
      if (!c) c = name.substr(0, 2) == "dk" ? Rgb{0, 0, 0} : Rgb{255, 255, 255};
      t.colors[std::string(name)] = *c;
    }
  }
  t.major = latin_of(xml, "a:majorFont");
  t.minor = latin_of(xml, "a:minorFont");
  return t;
}

// The colour map is applied first, turning names such as tx1 into theme names such as dk1. A name
// it lacks is looked up as it stands.
Rgb ColorCtx::scheme(std::string_view name) const {
  std::string key(name);
  if (clr_map) {
    if (auto it = clr_map->find(key); it != clr_map->end()) key = it->second;
  }
  if (theme) {
    if (auto it = theme->colors.find(key); it != theme->colors.end()) return it->second;
  }
  return {0, 0, 0};
}

std::optional<Rgba> ColorCtx::resolve(std::string_view xml, std::optional<Rgb> ph) const {
  std::optional<ElSpan> best;
  for (std::string_view name : {"a:srgbClr", "a:schemeClr", "a:sysClr", "a:prstClr"}) {
    auto sp = el_span(xml, name, 0);
    // The element that starts earliest in the XML wins, whatever its place in the list of names.
    if (sp && (!best || sp->start < best->start)) best = sp;
  }
  if (!best) return std::nullopt;
  const std::string_view whole = best->whole(xml);
  const std::string_view head = whole.substr(0, whole.find('>'));
  const std::string_view content = best->content(xml);
  Rgb c{};
  if (head.substr(0, 10) == "<a:srgbClr") {
    auto v = attr(head, "val");
    if (!v) return std::nullopt;
    auto rgb = hex_rgb(*v);
    if (!rgb) return std::nullopt;
    c = *rgb;
  } else if (head.substr(0, 12) == "<a:schemeClr") {
    auto v = attr(head, "val");
    if (!v) return std::nullopt;
    // phClr stands for a colour supplied by the caller; without one a mid grey is used.
    if (*v == "phClr") c = ph.value_or(Rgb{127, 127, 127});
    else c = scheme(*v);
  } else if (head.substr(0, 9) == "<a:sysClr") {
    auto last = attr(head, "lastClr");
    c = last ? hex_rgb(*last).value_or(Rgb{0, 0, 0}) : Rgb{0, 0, 0};
  } else {
    auto v = attr(head, "val");
    if (!v) return std::nullopt;
    c = preset_color(*v);
  }
  if (auto s = modifier(content, "a:shade")) {
    // Shade moves towards black: 0.5 turns 200 into 100.
    for (auto& ch : c) ch = chan(ch * *s);
  }
  if (auto t = modifier(content, "a:tint")) {
    // Tint mixes with white: 0.4 turns 100 into 40 + 153 = 193.
    for (auto& ch : c) ch = chan(ch * *t + (1 - *t) * 255);
  }
  const auto mod = modifier(content, "a:lumMod");
  const auto off = modifier(content, "a:lumOff");
  if (mod || off) c = with_lightness(c, mod, off);
  std::uint8_t alpha = 255;
  if (auto a = modifier(content, "a:alpha")) alpha = chan(*a * 255);
  return Rgba{c[0], c[1], c[2], alpha};
}

}  // namespace dadedi_zod::pptx
