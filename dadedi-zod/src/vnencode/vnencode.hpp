// Vietnamese text typed before Unicode, in 8-bit fonts whose glyphs sit at byte positions of their
// own: TCVN3 (the ".Vn" fonts of the ABC family), VNI (the "VNI-" fonts) and VISCII. A Word
// document stores such text as ordinary 8-bit text, so it arrives as Windows-1252 gibberish
// ("Céng hoµ x· héi"); this module turns the bytes back into Unicode. It decodes only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace dadedi_zod::vnencode {

enum class VnEncoding : std::uint8_t { Tcvn3, Vni, Viscii };

// "Tcvn3", "Vni" or "Viscii", as traces print them.
std::string_view debug_name(VnEncoding encoding);

// The bytes as UTF-8 text. A letter written as two bytes (a base letter and a mark) is looked up
// before the single byte at every position; bytes no table maps read as Windows-1252 for
// 0x80..0x9F and as Latin-1 otherwise.
std::string decode(VnEncoding encoding, std::span<const std::uint8_t> bytes);

// `decode` with the encoding named exactly "tcvn3", "vni" or "viscii"; any other name gives none.
std::optional<std::string> decode_named(std::string_view name, std::span<const std::uint8_t> bytes);

// The encoding a font name implies: "VNI-…" is VNI; ".Vn…", "VnTime…" and "VnArial…" are TCVN3
// (ASCII letters in any case, nothing trimmed). No font name implies VISCII.
std::optional<VnEncoding> encoding_for_font(std::string_view font);

// The encoding the font name implies, else a guess between TCVN3 and VNI from how the decoded
// text scores as Vietnamese letters; none when the guess is not confident.
std::optional<VnEncoding> detect(std::span<const std::uint8_t> bytes, std::optional<std::string_view> font);

}  // namespace dadedi_zod::vnencode
