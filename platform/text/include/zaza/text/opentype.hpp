// A small OpenType reader over raw font bytes: faces of a collection, the table directory, and
// the few fields of head, hhea, OS/2 and name that font registration and line-height ratios need.
// Every offset and count read from the file is checked against its length.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zaza::text::ot {

// Upper bound on the faces of one collection file that are looked at.
inline constexpr std::uint32_t kMaxFaces = 1024;

// Number of faces: the TrueType Collection count (capped and bounds-checked) or 1 for a single
// font; 0 when the bytes are not an OpenType font or collection.
std::uint32_t face_count(std::span<const std::uint8_t> bytes);

// The bytes of table `tag` of face `index`, or nothing when absent or out of bounds.
std::optional<std::span<const std::uint8_t>> table(std::span<const std::uint8_t> bytes,
                                                   std::uint32_t index, std::string_view tag);

// The broad design of a face, for choosing a stand-in of the same look when a face lacks a
// letter. Unknown when the font says nothing usable.
enum class FaceKind : std::uint8_t { unknown, serif, sans, mono };

struct FaceInfo {
  std::string family;             // name id 1, English or else the first available
  std::string typographic_family; // name id 16 (empty when absent)
  std::uint16_t units_per_em = 0;
  std::uint16_t weight = 400;
  bool italic = false;
  bool has_os2 = false, has_hhea = false;
  std::uint16_t fs_selection = 0;
  std::int16_t typo_ascender = 0, typo_descender = 0, typo_line_gap = 0;
  std::uint16_t win_ascent = 0, win_descent = 0;
  std::int16_t hhea_ascender = 0, hhea_descender = 0, hhea_line_gap = 0;
  FaceKind kind = FaceKind::unknown;
};

// Reads the face's head (required), hhea, OS/2, post and name tables; nothing without a usable
// head.
std::optional<FaceInfo> face_info(std::span<const std::uint8_t> bytes, std::uint32_t index);

// One name of the naming table, English or else the first available language; empty if none.
std::string name(std::span<const std::uint8_t> bytes, std::uint32_t index, std::uint16_t name_id);

}  // namespace zaza::text::ot
