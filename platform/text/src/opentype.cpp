// Written by us: a bounds-checked reader of the OpenType header fields that registration needs,
// without building a shaping face for every file scanned.
#include "zaza/text/opentype.hpp"

#include <algorithm>

#include "zaza/base/utf8.hpp"

namespace zaza::text::ot {
namespace {

using Bytes = std::span<const std::uint8_t>;

// Reads a few tables of an sfnt font, or of one face in a collection, straight from the file's
// bytes and condenses them into names, metrics, weight, slant and a rough kind. face_info drives
// the work: it fetches head, hhea and OS/2 through table, the family names through name, then
// passes the partly filled result to face_kind. Table lookups go through face_offset, which turns
// a face index into the position of its directory. Nothing is cached, so each lookup walks the
// directory again.
std::optional<std::uint16_t> u16(Bytes b, std::size_t at) {
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return static_cast<std::uint16_t>((b[at] << 8) | b[at + 1]);
}
std::optional<std::uint32_t> u32(Bytes b, std::size_t at) {
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) |
         (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}
std::int16_t s16(Bytes b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at).value_or(0)); }

bool is_ttc(Bytes b) { return b.size() >= 12 && b[0] == 't' && b[1] == 't' && b[2] == 'c' && b[3] == 'f'; }

bool is_sfnt(Bytes b, std::size_t at) {
  auto v = u32(b, at);
  if (!v) return false;
  return *v == 0x00010000u || *v == 0x4F54544Fu /*OTTO*/ || *v == 0x74727565u /*true*/;
}

// Offset of the table directory of face `index`.
std::optional<std::size_t> face_offset(Bytes b, std::uint32_t index) {
  if (is_ttc(b)) {
    if (index >= face_count(b)) return std::nullopt;
    // The offsets follow the 12-byte header, so face 2 is read at byte 20. The value counts from
    // the start of the file, and is_sfnt then refuses one that leads to anything but a table
    // directory.
    auto off = u32(b, 12 + std::size_t{index} * 4);
    if (!off || !is_sfnt(b, *off)) return std::nullopt;
    return *off;
  }
  if (index != 0 || !is_sfnt(b, 0)) return std::nullopt;
  return 0;
}

std::string decode_name(Bytes s, std::uint16_t platform) {
  std::string out;
  if (platform == 0 || platform == 3) {  // UTF-16BE
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
      char32_t u = static_cast<char32_t>((s[i] << 8) | s[i + 1]);
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the extra step skips the low
      // half. A high half without its partner becomes one replacement character, and the unit
      // after it is still decoded on its own.
      if (u >= 0xD800 && u <= 0xDBFF && i + 3 < s.size()) {
        char32_t lo = static_cast<char32_t>((s[i + 2] << 8) | s[i + 3]);
        if (lo >= 0xDC00 && lo <= 0xDFFF) {
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        } else {
          u = base::utf8::kReplacement;
        }
      } else if (u >= 0xD800 && u <= 0xDFFF) {
        u = base::utf8::kReplacement;
      }
      base::utf8::append(out, u);
    }
  } else {  // Macintosh names: read the bytes as Latin-1, which is right for ASCII names
    for (std::uint8_t c : s) base::utf8::append(out, c);
  }
  return out;
}

// Matches whole words between spaces, case included: "Mono" is found in "DejaVu Sans Mono" but not
// in "Monotype", where a "t" follows it.
bool has_word(std::string_view name, std::string_view word) {
  for (std::size_t at = name.find(word); at != std::string_view::npos; at = name.find(word, at + 1)) {
    bool starts = at == 0 || name[at - 1] == ' ';
    bool ends = at + word.size() == name.size() || name[at + word.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

// From the post table's fixed-pitch flag, the OS/2 PANOSE digits (Latin text: proportion 9 is
// monospaced; serif styles 2-10 have serifs, 11-15 are sans, flared and rounded) or IBM family
// class, and last the words of the family name.
FaceKind face_kind(Bytes b, std::uint32_t index, const FaceInfo& f, std::optional<Bytes> os2) {
  if (auto post = table(b, index, "post"); post && u32(*post, 12).value_or(0) != 0) return FaceKind::mono;
  if (os2 && os2->size() >= 42) {
    std::uint8_t family_type = (*os2)[32], serif_style = (*os2)[33], proportion = (*os2)[35];
    if (family_type == 2) {
      // Tested before the serif styles, since a monospaced face may have serifs too and should
      // still count as mono.
      if (proportion == 9) return FaceKind::mono;
      if (serif_style >= 2 && serif_style <= 10) return FaceKind::serif;
      if (serif_style >= 11 && serif_style <= 15) return FaceKind::sans;
    }
    // Byte 30 is the high half of the 16-bit family class; the low half, a subclass, is ignored.
    // This is reached when PANOSE settled nothing, for example when its digits are all 0.
    int family_class = (*os2)[30];
    if ((family_class >= 1 && family_class <= 5) || family_class == 7) return FaceKind::serif;
    if (family_class == 8) return FaceKind::sans;
  }
  const std::string& n = f.typographic_family.empty() ? f.family : f.typographic_family;
  // The order decides names holding several words: "DejaVu Sans Mono" is mono, and a name ending
  // in "Sans Serif" is sans.
  if (has_word(n, "Mono")) return FaceKind::mono;
  if (has_word(n, "Sans")) return FaceKind::sans;
  if (has_word(n, "Serif")) return FaceKind::serif;
  return FaceKind::unknown;
}

}  // namespace

std::uint32_t face_count(Bytes b) {
  if (is_ttc(b)) {
    auto n = u32(b, 8);
    if (!n) return 0;
    // The stored count is capped by the offsets that fit: a 32-byte file has room for (32 - 12) /
    // 4 = 5, so a claimed 1000 yields at most 5. The subtraction cannot wrap because is_ttc
    // requires 12 bytes.
    std::uint64_t fit = (b.size() - 12) / 4;
    std::uint64_t count = std::min<std::uint64_t>({*n, fit, kMaxFaces});
    return static_cast<std::uint32_t>(count);
  }
  return is_sfnt(b, 0) ? 1 : 0;
}

std::optional<Bytes> table(Bytes b, std::uint32_t index, std::string_view tag) {
  if (tag.size() != 4) return std::nullopt;
  auto dir = face_offset(b, index);
  if (!dir) return std::nullopt;
  auto n = u16(b, *dir + 4);
  if (!n) return std::nullopt;
  for (std::uint32_t i = 0; i < *n; ++i) {
    std::size_t rec = *dir + 12 + std::size_t{i} * 16;
    if (rec + 16 > b.size()) return std::nullopt;
    if (b[rec] != std::uint8_t(tag[0]) || b[rec + 1] != std::uint8_t(tag[1]) ||
        b[rec + 2] != std::uint8_t(tag[2]) || b[rec + 3] != std::uint8_t(tag[3])) {
      continue;
    }
    std::uint32_t off = *u32(b, rec + 8), len = *u32(b, rec + 12);
    // Compared by subtraction so that a huge length cannot overflow a sum. Table offsets count
    // from the start of the file, not from the face's directory, hence the subspan of the whole of
    // b.
    if (off > b.size() || b.size() - off < len) return std::nullopt;
    return b.subspan(off, len);
  }
  return std::nullopt;
}

std::string name(Bytes b, std::uint32_t index, std::uint16_t name_id) {
  auto t = table(b, index, "name");
  if (!t) return {};
  Bytes n = *t;
  auto count = u16(n, 2), storage = u16(n, 4);
  if (!count || !storage) return {};
  // Preference: Windows English (US), Mac English, any Unicode, any Windows English, first.
  int best_rank = 99;
  std::optional<std::size_t> best;
  for (std::uint32_t i = 0; i < *count; ++i) {
    std::size_t rec = 6 + std::size_t{i} * 12;
    if (rec + 12 > n.size()) break;
    std::uint16_t platform = *u16(n, rec), lang = *u16(n, rec + 4), id = *u16(n, rec + 6);
    if (id != name_id) continue;
    int rank = 4;
    if (platform == 3 && lang == 0x0409) rank = 0;
    else if (platform == 1 && lang == 0) rank = 1;
    else if (platform == 0) rank = 2;
    else if (platform == 3 && (lang & 0xFF) == 0x09) rank = 3;
    // The strict comparison keeps the earliest record among equals. British English on Windows
    // (0x0809) has low byte 09 and so ranks 3, behind any Unicode record.
    if (rank < best_rank) {
      best_rank = rank;
      best = rec;
    }
  }
  if (!best) return {};
  std::uint16_t platform = *u16(n, *best), len = *u16(n, *best + 8), off = *u16(n, *best + 10);
  std::size_t start = std::size_t{*storage} + off;
  if (start > n.size() || n.size() - start < len) return {};
  return decode_name(n.subspan(start, len), platform);
}

std::optional<FaceInfo> face_info(Bytes b, std::uint32_t index) {
  auto head = table(b, index, "head");
  if (!head || head->size() < 54) return std::nullopt;
  FaceInfo f;
  f.units_per_em = *u16(*head, 18);
  std::uint16_t mac_style = *u16(*head, 44);
  f.weight = (mac_style & 1) ? 700 : 400;
  f.italic = (mac_style & 2) != 0;
  if (auto hhea = table(b, index, "hhea"); hhea && hhea->size() >= 36) {
    f.has_hhea = true;
    f.hhea_ascender = s16(*hhea, 4);
    f.hhea_descender = s16(*hhea, 6);
    f.hhea_line_gap = s16(*hhea, 8);
  }
  auto os2 = table(b, index, "OS/2");
  // 78 bytes reach through win_descent, the last field read here. A shorter table leaves has_os2
  // unset but is still passed to face_kind, which needs just 42.
  if (os2 && os2->size() >= 78) {
    f.has_os2 = true;
    std::uint16_t w = *u16(*os2, 4);
    // A weight in range overrides the 700 or 400 guessed from the head flags; a stored 0 leaves
    // that guess standing.
    if (w >= 1 && w <= 1000) f.weight = w;
    f.fs_selection = *u16(*os2, 62);
    f.italic = f.italic || (f.fs_selection & 1) || (f.fs_selection & 0x200);
    f.typo_ascender = s16(*os2, 68);
    f.typo_descender = s16(*os2, 70);
    f.typo_line_gap = s16(*os2, 72);
    f.win_ascent = *u16(*os2, 74);
    f.win_descent = *u16(*os2, 76);
  }
  // Both names must be set before face_kind runs, as it falls back on their words.
  f.family = name(b, index, 1);
  f.typographic_family = name(b, index, 16);
  f.kind = face_kind(b, index, f, os2);
  return f;
}

}  // namespace zaza::text::ot
