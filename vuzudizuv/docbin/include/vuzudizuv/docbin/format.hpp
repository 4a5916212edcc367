// Fonts, styles and property modifiers of a Word 97–2003 document: the font table, the style
// sheet, the one rule every grpprl is stepped through by, and the character and paragraph sprms
// the reader maps onto the document model.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vuzudizuv/doc/props.hpp"
#include "vuzudizuv/doc/styles.hpp"
#include "vuzudizuv/docbin/error.hpp"

namespace vuzudizuv_docbin {

using Span = std::span<const std::uint8_t>;
using FontNames = std::vector<std::string>;

// One property modifier: its opcode and its operand bytes.
struct Sprm {
  std::uint16_t op = 0;
  Span arg;

  // 1 paragraph, 2 character, 3 picture, 4 section, 5 table.
  std::uint8_t sgc() const { return static_cast<std::uint8_t>((op >> 10) & 7); }
};

// Calls `f` for every sprm of the grpprl, in order; stops where an operand no longer fits.
void each_sprm(Span grpprl, const std::function<void(const Sprm&)>& f);

// The colour of an Ico (1..16); black for any other value.
vuzudizuv_doc::Rgb ico_rgb(std::uint8_t ico);

// A border as the older sprms give it (BRC80: width in eighths of a point, type, Ico, space) and
// as the newer ones do (BRC: colour, width, type, space); none for no border.
std::optional<vuzudizuv_doc::Border> brc80(Span b);
std::optional<vuzudizuv_doc::Border> brc(Span b);

struct RawStyle {
  std::string name;
  std::vector<std::uint8_t> upx_para;  // without the leading istd
  std::vector<std::uint8_t> upx_char;
  std::uint16_t istd_base = 0;  // 4095: none
  std::uint8_t sgc = 0;         // 1 paragraph, 2 character, 3 table, 4 numbering
};

namespace stsh {

// The font names of the SttbfFfn at fc, lcb bytes long (at most 1,024); none when it is absent.
FontNames fonts(Span table, std::uint32_t fc, std::uint32_t lcb);
// The styles of the STSH, by istd.
ReadResult<std::vector<RawStyle>> parse(Span table, std::uint32_t fc, std::uint32_t lcb);

}  // namespace stsh

// The character properties of a CHPX laid over `base`.
vuzudizuv_doc::CharProps char_props(Span grpprl, const FontNames& fonts, const vuzudizuv_doc::CharProps& base);

namespace fmt {

void apply_char(vuzudizuv_doc::CharProps& p, const Sprm& s, const vuzudizuv_doc::CharProps& base,
                const FontNames& fonts);
void apply_para(vuzudizuv_doc::ParaProps& p, const Sprm& s);
// The character (paragraph) sprms of a grpprl; toggles flip against the properties as they were.
void apply_chain(vuzudizuv_doc::CharProps& p, Span grpprl, const FontNames& fonts);
void apply_chain_para(vuzudizuv_doc::ParaProps& p, Span grpprl);

// The list a grpprl puts its paragraph in (sprmPIlfo, sprmPIlvl) laid over `num`: list 0 is no
// list, which takes the numbering a style gives away.
void list_of(Span grpprl, std::optional<vuzudizuv_doc::NumPr>& num);

vuzudizuv_doc::StyleSheet stylesheet(const std::vector<RawStyle>& raw, const FontNames& fonts);
// The style id a style name is written under ("heading 1" → "Heading 1").
std::string style_id(std::string_view name);
// 1.. for a heading style's name, 0 for any other.
std::uint8_t heading_level(std::string_view name);

}  // namespace fmt

}  // namespace vuzudizuv_docbin
