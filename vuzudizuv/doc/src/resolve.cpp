// The run cascade: document defaults, an optional outer layer, the paragraph style chain, the
// character style chain and the run's direct formatting, lowest first.
#include "vuzudizuv/doc/resolve.hpp"

#include <algorithm>
#include <cmath>

namespace vuzudizuv_doc::resolve {
namespace {

// Each run property is settled by overlaying optional values in a fixed order and filling the gaps
// at the end. resolve_char_in gathers the layers into one CharProps; a field set in a later layer
// replaces the earlier one, so the order of the overlays decides the result. ResolvedChar::from
// then turns the sum into concrete values, with defaults and limited ranges.
constexpr std::string_view kDefaultFont = "Aptos";
constexpr std::string_view kDefaultParaStyle = "Normal";

// The colours of the highlight names, in the order of Highlight (None has none).
constexpr Rgb kHighlightColours[] = {
    {0, 0, 0},       {0xFF, 0xFF, 0},    {0, 0xFF, 0},       {0, 0xFF, 0xFF},    {0xFF, 0, 0xFF},
    {0, 0, 0xFF},    {0xFF, 0, 0},       {0, 0, 0x80},       {0, 0x80, 0x80},    {0, 0x80, 0},
    {0x80, 0, 0x80}, {0x80, 0, 0},       {0x80, 0x80, 0},    {0x80, 0x80, 0x80}, {0xC0, 0xC0, 0xC0},
    {0, 0, 0},       {0xFF, 0xFF, 0xFF},
};

// A value limited to lo..hi; one that is not a number takes the default instead, since no range
// says where it belongs.
float clamp_or(std::optional<float> v, float if_unset, float lo, float hi) {
  const float x = v.value_or(if_unset);
  // Without this test NaN would end up as lo, because both comparisons below are false for it: a
  // NaN size would become 1 instead of 11.
  if (std::isnan(x)) return std::max(lo, std::min(if_unset, hi));
  return std::max(lo, std::min(x, hi));
}

}  // namespace

ResolvedChar ResolvedChar::from(const CharProps& p) {
  ResolvedChar r;
  r.font = p.font.value_or(std::string(kDefaultFont));
  // The complex-script values fall back on Latin ones already settled in r, so font, bold and
  // italic must be set before their twins.
  r.font_cs = p.font_cs ? *p.font_cs : r.font;
  r.hyperlink = p.hyperlink;
  r.lang = p.lang;
  r.ins = p.ins;
  r.del = p.del;
  if (p.change) r.change = p.change->revision;
  if (p.border && p.border->style != BorderStyle::Nil && p.border->width > 0) r.border = p.border;
  r.underline_color = p.underline_color;
  r.color = p.color.value_or(Color{});
  if (p.highlight && *p.highlight != Highlight::None) {
    const auto i = static_cast<std::size_t>(*p.highlight);
    // A highlight value beyond the table leaves the highlight unset instead of reading past the
    // array.
    if (i < std::size(kHighlightColours)) r.highlight = kHighlightColours[i];
  }
  r.shading = p.shading;
  r.size = clamp_or(p.size, 11, 1, 1638);
  r.spacing = clamp_or(p.spacing, 0, -100, 100);
  r.scale = clamp_or(p.scale, 100, 1, 600);
  r.position = clamp_or(p.position, 0, -800, 800);
  // An unset size_cs follows size: 14 with no twin gives 14 for both. Only when both are unset
  // does 11 apply.
  r.size_cs = clamp_or(p.size_cs ? p.size_cs : p.size, 11, 1, 1638);
  r.bold = p.bold.value_or(false);
  r.italic = p.italic.value_or(false);
  r.strike = p.strike.value_or(false);
  r.dstrike = p.dstrike.value_or(false);
  r.caps = p.caps.value_or(false);
  r.small_caps = p.small_caps.value_or(false);
  r.vanish = p.vanish.value_or(false);
  r.outline = p.outline.value_or(false);
  r.shadow = p.shadow.value_or(false);
  r.emboss = p.emboss.value_or(false);
  r.imprint = p.imprint.value_or(false);
  r.no_proof = p.no_proof.value_or(false);
  r.rtl = p.rtl.value_or(false);
  r.cs = p.cs.value_or(false);
  r.bold_cs = p.bold_cs.value_or(r.bold);
  r.italic_cs = p.italic_cs.value_or(r.italic);
  r.vert_align = p.vert_align.value_or(VertAlign::Baseline);
  r.underline = p.underline.value_or(Underline::None);
  return r;
}

ResolvedChar resolve_char_in(const StyleSheet& sheet, std::optional<std::string_view> para_style,
                             const CharProps* outer, const CharProps& run) {
  CharProps acc = sheet.run_defaults;
  if (outer) {
    CharProps layer = *outer;
    // A style named by the outer layer is not expanded; only run.style selects a character chain.
    layer.style.reset();
    acc.overlay(layer);
  }
  // Only the character half is kept, so the paragraph half starts empty. An unset style means
  // Normal, but an id the sheet lacks adds no layer and does not fall back to Normal.
  acc = styles::para_style_props_over(sheet, para_style.value_or(kDefaultParaStyle), ParaProps{}, std::move(acc))
            .second;
  if (run.style) {
    for (const Style* s : sheet.chain(*run.style)) {
      if (s->kind == StyleKind::Table || s->kind == StyleKind::Numbering) continue;
      acc.overlay(s->rpr);
    }
  }
  CharProps direct = run;
  direct.style.reset();
  // Direct formatting goes last so that it wins. With size 12 and size_cs 16 from a style, a run
  // that sets only size 14 drops the 16, and both sizes resolve to 14.
  acc.overlay(direct);
  return ResolvedChar::from(acc);
}

ResolvedChar resolve_char(const StyleSheet& sheet, std::optional<std::string_view> para_style, const CharProps& run) {
  return resolve_char_in(sheet, para_style, nullptr, run);
}

}  // namespace vuzudizuv_doc::resolve
