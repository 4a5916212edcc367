// Small readers shared by the DOCX import's XML readers: decoded attribute values, switches,
// numbers and the unit conversions into layout px. Internal to the docx module.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "layout/model.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/xml/reader.hpp"

namespace dadedi_zod::docx::util {

// The decoded value of an attribute (as written when it holds no reference); nothing when the
// attribute is absent or its value cannot be decoded.
inline std::optional<std::string> attr(const zaza::xml::Event& ev, std::string_view name) {
  auto a = ev.attr(name);
  if (!a) return std::nullopt;
  std::string scratch;
  auto v = a->value(scratch);
  if (!v) return std::nullopt;
  return std::string(*v);
}

// A decimal number as a 32-bit float; nothing for non-numbers (NaN and infinities never pass).
inline std::optional<float> num_f32(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  auto v = zaza::base::parse_f64(*s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  float f = static_cast<float>(*v);
  if (!std::isfinite(f)) return std::nullopt;
  return f;
}

inline std::optional<std::uint32_t> num_u32(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  auto v = zaza::base::parse_u64(*s);
  if (!v || *v > 0xFFFFFFFFull) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

// On/off switches: no value means on; "false" and "0" mean off; anything else on.
inline bool on_off(const std::optional<std::string>& val) { return !val || (*val != "false" && *val != "0"); }
// An on/off element (w:b, w:bidi, …): its w:val.
inline bool val_on(const zaza::xml::Event& ev) { return on_off(attr(ev, "w:val")); }

// Exactly six hexadecimal digits, each pair a byte.
inline std::optional<Rgb> hex6(const std::optional<std::string>& s) {
  if (!s || s->size() != 6) return std::nullopt;
  Rgb out{};
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    for (int j = 0; j < 2; ++j) {
      char c = (*s)[static_cast<std::size_t>(i * 2 + j)];
      const int d = zaza::base::hex_digit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
  }
  return out;
}

inline float twips_px(float tw) { return tw * kPxPerTwip; }
inline float half_pt_px(float hp) { return hp * 300.0f / 144.0f; }
inline float eighth_pt_px(float e) { return e * 300.0f / 576.0f; }

// A font size from half-points, held to 12.5..625 px (1 to 300 pt).
inline float size_from_half_pt(float hp) { return zaza::base::clamp_lo_hi(half_pt_px(hp), 12.5f, 625.0f); }

// A border width in eighths of a point (w:sz) as px, at least 1 px; 1 px when absent.
inline float border_width(const zaza::xml::Event& ev) {
  auto sz = num_f32(attr(ev, "w:sz"));
  return sz ? std::max(eighth_pt_px(*sz), 1.0f) : 1.0f;
}

// One border side (w:top of w:pBdr, w:tcBorders, ...): nothing for "nil" and "none"; black when
// no colour is given.
inline Border border_line(const zaza::xml::Event& ev) {
  auto val = attr(ev, "w:val");
  if (val && (*val == "nil" || *val == "none")) return std::nullopt;
  return BorderLine{hex6(attr(ev, "w:color")).value_or(Rgb{0, 0, 0}), border_width(ev)};
}

// The index of a paragraph border side in Borders (top, left, bottom, right); -1 for the others.
inline int border_side_index(std::string_view name) {
  if (name == "w:top") return 0;
  if (name == "w:left") return 1;
  if (name == "w:bottom") return 2;
  if (name == "w:right") return 3;
  return -1;
}

// The sides of w:tblBorders that draw a table's lines.
inline bool is_table_side(std::string_view name) {
  return name == "w:top" || name == "w:left" || name == "w:start" || name == "w:bottom" || name == "w:right" ||
         name == "w:end" || name == "w:insideH" || name == "w:insideV";
}

// One w:tab of w:tabs: nothing without a readable position.
inline std::optional<TabStop> tab_stop(const zaza::xml::Event& ev) {
  auto pos = num_f32(attr(ev, "w:pos"));
  if (!pos) return std::nullopt;
  auto leader = attr(ev, "w:leader");
  return TabStop{twips_px(*pos), tab_align_code(attr(ev, "w:val").value_or("")),
                 static_cast<std::uint8_t>(leader && *leader != "none" ? 1 : 0)};
}

// One row of an element table: an element name and how reading it changes its targets. The
// readers keep their properties in such tables, in the order the schema lists the elements, so
// each reads like the format's own list.
template <class... Targets>
struct ElementRow {
  std::string_view name;
  void (*read)(const zaza::xml::Event&, Targets...);
};

// The row of a table for an element name, or nothing. The tables are short: a scan in order
// costs what the chain of comparisons it replaces did.
template <class Row, std::size_t N>
constexpr const Row* find_row(const Row (&table)[N], std::string_view name) {
  for (const Row& row : table) {
    if (row.name == name) return &row;
  }
  return nullptr;
}

// Space before or after "auto" (14 pt).
inline constexpr float kAutoSpacePx = 58.333332f;

// Plain text search in part XML: the value after `pattern` (name, '=', '"') inside `element`, up
// to the next '"' or the element's end.
inline std::optional<std::string_view> value_in(std::string_view element, std::string_view pattern) {
  std::size_t at = element.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = element.substr(at + pattern.size());
  return rest.substr(0, rest.find('"'));
}

// The start tag beginning at `at`, up to (not including) its '>' or the end of the text.
inline std::string_view element_at(std::string_view text, std::size_t at) {
  std::size_t gt = text.find('>', at);
  return text.substr(at, gt == std::string_view::npos ? std::string_view::npos : gt - at);
}

}  // namespace dadedi_zod::docx::util
