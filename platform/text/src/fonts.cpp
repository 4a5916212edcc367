// The font collection: faces by family, weight/slant matching and last-resort fallback.
#include "zaza/text/fonts.hpp"
#include "zaza/base/ascii.hpp"

#include <algorithm>
#include <cstdlib>

namespace zaza::text {

// Turns font bytes into faces with ready HarfBuzz fonts and chooses among them. Each FontFile
// factory first settles who holds the bytes, then load builds the faces. FontCollection::add
// indexes those faces by raw pointer and keeps the file reference that keeps them valid. Lookups
// either score the faces of one family or walk all faces in registration order, so the order of
// add calls decides which of several suitable fallbacks is used.
bool Face::has_char(char32_t cp) const {
  hb_codepoint_t g = 0;
  return hb_font_get_nominal_glyph(hb_font.get(), cp, &g) != 0;
}

Face::Extents Face::extents() const {
  hb_font_extents_t e{};
  hb_font_get_h_extents(hb_font.get(), &e);
  // HarfBuzz gives the descender as negative below the baseline; the sign is flipped, so -200
  // becomes 200.
  return Extents{static_cast<float>(e.ascender), static_cast<float>(-e.descender),
                 static_cast<float>(e.line_gap)};
}

std::shared_ptr<const FontFile> FontFile::from_static(std::span<const std::uint8_t> bytes) {
  std::shared_ptr<FontFile> f(new FontFile());
  f->bytes_ = bytes;
  f->load();
  return f;
}

std::shared_ptr<const FontFile> FontFile::from_bytes(std::vector<std::uint8_t> bytes) {
  std::shared_ptr<FontFile> f(new FontFile());
  f->owned_ = std::move(bytes);
  // Taken after the move, so the span points into the vector this object keeps.
  f->bytes_ = f->owned_;
  f->load();
  return f;
}

std::shared_ptr<const FontFile> FontFile::from_shared(std::shared_ptr<const void> owner,
                                                      std::span<const std::uint8_t> bytes) {
  std::shared_ptr<FontFile> f(new FontFile());
  f->owner_ = std::move(owner);
  f->bytes_ = bytes;
  f->load();
  return f;
}

void FontFile::load() {
  if (bytes_.size() > 0xFFFFFFFFu) return;  // HarfBuzz blobs are 32-bit
  // The blob refers to the bytes without copying them and has no destroy callback; owned_, owner_
  // or static storage must outlast it.
  blob_.reset(hb_blob_create(reinterpret_cast<const char*>(bytes_.data()),
                             static_cast<unsigned>(bytes_.size()), HB_MEMORY_MODE_READONLY,
                             nullptr, nullptr));
  std::uint32_t n = ot::face_count(bytes_);
  for (std::uint32_t i = 0; i < n; ++i) {
    auto info = ot::face_info(bytes_, i);
    // A skipped face still uses up its number: Face::index is the position in the file, not in
    // faces_.
    if (!info || info->units_per_em == 0) continue;
    auto face = std::make_unique<Face>();
    // A plain back pointer, since a shared one would make the file own itself and never be freed.
    face->file = this;
    face->index = i;
    face->info = std::move(*info);
    face->hb_face.reset(hb_face_create(blob_.get(), i));
    hb_face_set_upem(face->hb_face.get(), face->info.units_per_em);
    face->hb_font.reset(hb_font_create(face->hb_face.get()));
    // Font units: results are scaled by size / units-per-em in float by the callers.
    hb_font_set_scale(face->hb_font.get(), face->info.units_per_em, face->info.units_per_em);
    // Must follow the scale call, because HarfBuzz ignores setters on an immutable font.
    hb_font_make_immutable(face->hb_font.get());
    faces_.push_back(std::move(face));
  }
}

std::size_t FontCollection::add(std::shared_ptr<const FontFile> file) {
  if (!file || file->faces().empty()) return 0;
  for (const auto& f : file->faces()) {
    faces_.push_back(f.get());
    std::string keys[2] = {zaza::base::ascii_lower(f->info.family), zaza::base::ascii_lower(f->info.typographic_family)};
    for (int k = 0; k < 2; ++k) {
      // Equal names would list the face twice under one key; differing ones, such as "Foo Light"
      // and "Foo", make it findable by both.
      if (keys[k].empty() || (k == 1 && keys[1] == keys[0])) continue;
      by_family_[keys[k]].push_back(f.get());
    }
  }
  // Read before the move below empties the pointer.
  std::size_t n = file->faces().size();
  files_.push_back(std::move(file));
  return n;
}

std::size_t FontCollection::add_bytes(std::span<const std::uint8_t> bytes) {
  return add(FontFile::from_bytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
}

const Face* FontCollection::match(std::string_view family, int weight, bool italic) const {
  auto it = by_family_.find(zaza::base::ascii_lower(family));
  if (it == by_family_.end()) return nullptr;
  const Face* best = nullptr;
  int best_score = 0;
  for (const Face* f : it->second) {
    // Slant outweighs weight; among weights, the heavier of two equal distances wins for bold
    // requests and the lighter for normal ones, as in CSS font matching.
    int dw = std::abs(int(f->info.weight) - weight) * 2;
    // Doubling the distance leaves room for a tie-break of 1. Asked for 500, faces of 400 and 600
    // score 200 and 201, so 400 wins; asked for 700, faces of 600 and 800 score 201 and 200, so
    // 800 wins.
    if (weight >= 600 ? f->info.weight < weight : f->info.weight > weight) dw += 1;
    int score = (f->info.italic != italic ? 10000 : 0) + dw;
    // Strictly less, so on an equal score the face registered first stays.
    if (!best || score < best_score) {
      best = f;
      best_score = score;
    }
  }
  return best;
}

bool FontCollection::has_family(std::string_view family) const {
  return by_family_.count(zaza::base::ascii_lower(family)) != 0;
}

namespace {
bool has_all(const Face& f, std::span<const char32_t> chars) {
  // True for an empty list, in which case fallback_for returns the first registered face.
  return std::all_of(chars.begin(), chars.end(), [&](char32_t c) { return f.has_char(c); });
}
}  // namespace

const Face* FontCollection::fallback_for(std::span<const char32_t> chars) const {
  for (const Face* f : faces_) {
    if (has_all(*f, chars)) return f;
  }
  return nullptr;
}

const Face* FontCollection::fallback_of_kind(ot::FaceKind kind, std::span<const char32_t> chars,
                                             int weight, bool italic) const {
  if (kind == ot::FaceKind::unknown) return nullptr;
  for (const Face* f : faces_) {
    if (f->info.kind != kind || !has_all(*f, chars)) continue;
    // The family's face for the run's weight and slant, when it has the letters too.
    const Face* styled = match(f->info.family, weight, italic);
    // The styled face may lack a character or be of another kind, and match gives null for a face
    // without a family name; f, already checked, then stands in.
    return styled && styled->info.kind == kind && has_all(*styled, chars) ? styled : f;
  }
  return nullptr;
}

std::vector<std::string> FontCollection::families() const {
  std::vector<std::string> out;
  for (const Face* f : faces_) {
    for (const std::string* n : {&f->info.typographic_family, &f->info.family}) {
      if (!n->empty()) out.push_back(*n);
    }
  }
  // unique drops only neighbouring duplicates, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace zaza::text
