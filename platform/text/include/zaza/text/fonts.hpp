// The font collection of the rich-text layer: font files registered from memory, their faces
// found by family name and matched by weight and slant. Font bytes and the shaping faces made
// from them are immutable and shared: copying a collection copies references, never bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <hb.h>

#include "zaza/text/opentype.hpp"

namespace zaza::text {

template <class T, void (*Destroy)(T*)>
struct HandleDeleter {
  void operator()(T* p) const { Destroy(p); }
};
template <class T, void (*Destroy)(T*)>
using Handle = std::unique_ptr<T, HandleDeleter<T, Destroy>>;
using HbBlob = Handle<hb_blob_t, hb_blob_destroy>;
using HbFace = Handle<hb_face_t, hb_face_destroy>;
using HbFont = Handle<hb_font_t, hb_font_destroy>;
using HbBuffer = Handle<hb_buffer_t, hb_buffer_destroy>;

class FontFile;

// One face of a font file, with its shaping font at a scale of one unit per font unit.
struct Face {
  const FontFile* file = nullptr;  // owner; kept alive by the collection's references
  std::uint32_t index = 0;         // face index in the file
  ot::FaceInfo info;
  HbFace hb_face;
  HbFont hb_font;

  float units_per_em() const { return info.units_per_em ? info.units_per_em : 1000.0f; }
  bool has_char(char32_t cp) const;
  // Ascender, descender (positive below the baseline) and line gap in font units, chosen as
  // the shaper chooses them (typographic metrics when the face asks for them, else hhea).
  struct Extents {
    float ascent = 0, descent = 0, line_gap = 0;
  };
  Extents extents() const;
};

// Immutable bytes of one font file and its faces. Static bytes (fonts compiled into the
// executable) are referenced, not copied.
class FontFile : public std::enable_shared_from_this<FontFile> {
 public:
  static std::shared_ptr<const FontFile> from_static(std::span<const std::uint8_t> bytes);
  static std::shared_ptr<const FontFile> from_bytes(std::vector<std::uint8_t> bytes);
  // Bytes held by `owner` (a mapped file, say), which lives as long as the font file.
  static std::shared_ptr<const FontFile> from_shared(std::shared_ptr<const void> owner,
                                                     std::span<const std::uint8_t> bytes);

  std::span<const std::uint8_t> bytes() const { return bytes_; }
  const std::vector<std::unique_ptr<Face>>& faces() const { return faces_; }

  FontFile(const FontFile&) = delete;
  FontFile& operator=(const FontFile&) = delete;

 private:
  FontFile() = default;
  void load();

  std::vector<std::uint8_t> owned_;
  std::shared_ptr<const void> owner_;
  std::span<const std::uint8_t> bytes_;
  HbBlob blob_;
  std::vector<std::unique_ptr<Face>> faces_;
};

class FontCollection {
 public:
  // Registers every usable face of the file (faces without a head table are skipped) under
  // its family and typographic family names; gives the number of faces added.
  std::size_t add(std::shared_ptr<const FontFile> file);
  // Convenience: registers a copy of the bytes.
  std::size_t add_bytes(std::span<const std::uint8_t> bytes);

  // The face of `family` (ASCII case ignored) closest to the weight and slant; null when the
  // family is not registered.
  const Face* match(std::string_view family, int weight, bool italic) const;
  bool has_family(std::string_view family) const;
  // The first registered face that has every character, for characters no listed family has.
  const Face* fallback_for(std::span<const char32_t> chars) const;
  // The first registered family of the given kind that has every character, in its face closest
  // to the weight and slant; null when none has them or the kind is unknown.
  const Face* fallback_of_kind(ot::FaceKind kind, std::span<const char32_t> chars, int weight,
                               bool italic) const;

  std::size_t face_count() const { return faces_.size(); }
  const Face& face(std::size_t i) const { return *faces_[i]; }
  std::size_t file_count() const { return files_.size(); }
  // The registered family names as written in the fonts, first spelling of each, sorted.
  std::vector<std::string> families() const;

 private:
  std::vector<std::shared_ptr<const FontFile>> files_;
  std::vector<const Face*> faces_;
  std::unordered_map<std::string, std::vector<const Face*>> by_family_;  // lower-cased key
};

}  // namespace zaza::text
