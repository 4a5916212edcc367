// Layering and inspection of character and paragraph properties: what the style cascade and the
// property writers need of them.
#include "vuzudizuv/doc/props.hpp"

#include <tuple>

namespace vuzudizuv_doc {
namespace {

// The fields that overlay lays over one another, in record order (change records excluded).
constexpr auto kCharLayers = std::make_tuple(
    &CharProps::style, &CharProps::font, &CharProps::size, &CharProps::bold, &CharProps::italic,
    &CharProps::underline, &CharProps::underline_color, &CharProps::strike, &CharProps::dstrike,
    &CharProps::color, &CharProps::highlight, &CharProps::shading, &CharProps::border,
    &CharProps::vert_align, &CharProps::caps, &CharProps::small_caps, &CharProps::vanish,
    &CharProps::spacing, &CharProps::scale, &CharProps::position, &CharProps::kern,
    &CharProps::outline, &CharProps::shadow, &CharProps::emboss, &CharProps::imprint,
    &CharProps::lang, &CharProps::no_proof, &CharProps::rtl, &CharProps::cs, &CharProps::font_cs,
    &CharProps::size_cs, &CharProps::bold_cs, &CharProps::italic_cs, &CharProps::lang_bidi,
    &CharProps::hyperlink, &CharProps::ins, &CharProps::del);

constexpr auto kParaLayers = std::make_tuple(
    &ParaProps::style, &ParaProps::justification, &ParaProps::ind_left, &ParaProps::ind_right,
    &ParaProps::ind_first_line, &ParaProps::spacing_before, &ParaProps::spacing_after,
    &ParaProps::line, &ParaProps::contextual_spacing, &ParaProps::keep_next,
    &ParaProps::keep_lines, &ParaProps::page_break_before, &ParaProps::widow_control,
    &ParaProps::outline_lvl, &ParaProps::num_pr, &ParaProps::tabs, &ParaProps::shading,
    &ParaProps::borders, &ParaProps::suppress_auto_hyphens, &ParaProps::suppress_line_numbers,
    &ParaProps::bidi, &ParaProps::drop_cap, &ParaProps::kinsoku, &ParaProps::word_wrap,
    &ParaProps::overflow_punct, &ParaProps::top_line_punct, &ParaProps::auto_space_de,
    &ParaProps::auto_space_dn);

template <class R, class Fields>
void lay_over(R& self, const R& other, const Fields& fields) {
  std::apply([&](auto... field) { ((other.*field ? void(self.*field = other.*field) : void()), ...); },
             fields);
}

}  // namespace

std::string Rgb::hex() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out(6, '0');
  const std::uint8_t bytes[3] = {r, g, b};
  for (int i = 0; i < 3; ++i) {
    out[2 * i] = kDigits[bytes[i] >> 4];
    out[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  return out;
}

void CharProps::overlay(const CharProps& other) {
  lay_over(*this, other, kCharLayers);
  if (other.change) change = other.change;
  // A new Latin value withdraws the older complex-script one, so the writer's rule that an unset
  // twin follows its Latin value applies again.
  if (other.size && !other.size_cs) size_cs.reset();
  if (other.bold && !other.bold_cs) bold_cs.reset();
  if (other.italic && !other.italic_cs) italic_cs.reset();
}

bool CharProps::is_empty() const { return *this == CharProps{}; }

CharProps CharProps::formatting() const {
  CharProps out = *this;
  out.hyperlink.reset();
  out.ins.reset();
  out.del.reset();
  out.change.reset();
  return out;
}

void ParaProps::overlay(const ParaProps& other) { lay_over(*this, other, kParaLayers); }

bool ParaProps::is_empty() const { return *this == ParaProps{}; }

}  // namespace vuzudizuv_doc
