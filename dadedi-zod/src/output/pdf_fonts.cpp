// Font programs for the PDF text layer. The sfnt writing and the TrueType subsetting are ours:
// glyph ids must stay as the layout shaped them (the page content shows glyph ids directly), and
// the engine builds for WebAssembly with the shaping part of HarfBuzz only.
#include "output/pdf_fonts.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <hb.h>

#include "zaza/text/fonts.hpp"
#include "zaza/text/opentype.hpp"

namespace dadedi_zod {

namespace {

namespace ot = zaza::text::ot;
using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

std::uint16_t u16(View b, std::size_t at) { return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]); }
std::uint32_t u32(View b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
         static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
  put16(b, at, v >> 16);
  put16(b, at + 2, v & 0xFFFF);
}
void push32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

std::uint32_t checksum(View b) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < b.size(); i += 4) {
    std::uint32_t w = 0;
    for (std::size_t k = 0; k < 4; ++k) w = w << 8 | (i + k < b.size() ? b[i + k] : 0);
    sum += w;
  }
  return sum;
}

struct Table {
  std::array<char, 4> tag;
  Bytes data;
};

// A single-face OpenType file of the tables (any order given; written sorted by tag), with the
// table checksums and the head table's checksum adjustment.
Bytes write_sfnt(std::uint32_t version, std::vector<Table> tables) {
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
  const std::size_t n = tables.size();
  std::uint32_t pow2 = 1, log2 = 0;
  while (pow2 * 2 <= n) pow2 *= 2, ++log2;
  Bytes out(12 + 16 * n, 0);
  put32(out, 0, version);
  put16(out, 4, static_cast<std::uint32_t>(n));
  put16(out, 6, pow2 * 16);
  put16(out, 8, log2);
  put16(out, 10, static_cast<std::uint32_t>(n * 16 - pow2 * 16));
  std::size_t head_at = 0;
  for (std::size_t k = 0; k < n; ++k) {
    Table& t = tables[k];
    const std::size_t rec = 12 + 16 * k;
    if (std::string_view(t.tag.data(), 4) == "head" && t.data.size() >= 12) {
      put32(t.data, 8, 0);
      head_at = out.size();
    }
    for (int c = 0; c < 4; ++c) out[rec + c] = static_cast<std::uint8_t>(t.tag[c]);
    put32(out, rec + 4, checksum(t.data));
    put32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
    put32(out, rec + 12, static_cast<std::uint32_t>(t.data.size()));
    out.insert(out.end(), t.data.begin(), t.data.end());
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }
  if (head_at) put32(out, head_at + 8, 0xB1B0AFBAu - checksum(out));
  return out;
}

std::optional<Bytes> copy_table(View data, std::uint32_t index, std::string_view tag) {
  const auto t = ot::table(data, index, tag);
  if (!t) return std::nullopt;
  return Bytes(t->begin(), t->end());
}

// The byte range of glyph g in glyf, from loca; nothing when loca does not hold it in bounds.
std::optional<std::pair<std::size_t, std::size_t>> glyph_range(View loca, View glyf, bool long_loca, std::uint32_t g) {
  std::size_t start = 0, end = 0;
  if (long_loca) {
    if ((g + 2) * std::size_t{4} > loca.size()) return std::nullopt;
    start = u32(loca, g * 4);
    end = u32(loca, g * 4 + 4);
  } else {
    if ((g + 2) * std::size_t{2} > loca.size()) return std::nullopt;
    start = std::size_t{u16(loca, g * 2)} * 2;
    end = std::size_t{u16(loca, g * 2 + 2)} * 2;
  }
  if (start > end || end > glyf.size()) return std::nullopt;
  return std::pair{start, end};
}

// The glyph ids a composite glyph is built from (empty for a simple glyph).
std::vector<std::uint16_t> components(View glyph) {
  std::vector<std::uint16_t> out;
  if (glyph.size() < 10 || static_cast<std::int16_t>(u16(glyph, 0)) >= 0) return out;
  std::size_t at = 10;
  for (int guard = 0; guard < 1024 && at + 4 <= glyph.size(); ++guard) {
    const std::uint16_t flags = u16(glyph, at);
    out.push_back(u16(glyph, at + 2));
    at += 4 + ((flags & 0x1) ? 4 : 2);
    if (flags & 0x8) at += 2;
    else if (flags & 0x40) at += 4;
    else if (flags & 0x80) at += 8;
    if (!(flags & 0x20)) break;
  }
  return out;
}

std::optional<FontProgram> truetype_subset(View data, std::uint32_t index, std::span<const std::uint16_t> used) {
  auto head = copy_table(data, index, "head");
  const auto maxp = ot::table(data, index, "maxp");
  const auto loca = ot::table(data, index, "loca");
  const auto glyf = ot::table(data, index, "glyf");
  if (!head || head->size() < 54 || !maxp || maxp->size() < 6 || !loca || !glyf) return std::nullopt;
  const std::uint32_t count = u16(*maxp, 4);
  const bool long_loca = u16(*head, 50) != 0;

  std::vector<bool> keep(count, false);
  std::vector<std::uint16_t> todo(used.begin(), used.end());
  todo.push_back(0);
  while (!todo.empty()) {
    const std::uint16_t g = todo.back();
    todo.pop_back();
    if (g >= count || keep[g]) continue;
    keep[g] = true;
    if (const auto r = glyph_range(*loca, *glyf, long_loca, g)) {
      for (const std::uint16_t c : components(glyf->subspan(r->first, r->second - r->first))) todo.push_back(c);
    }
  }

  Bytes new_glyf, new_loca;
  new_loca.reserve((count + 1) * 4);
  for (std::uint32_t g = 0; g < count; ++g) {
    push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    if (!keep[g]) continue;
    if (const auto r = glyph_range(*loca, *glyf, long_loca, g)) {
      new_glyf.insert(new_glyf.end(), glyf->begin() + r->first, glyf->begin() + r->second);
      new_glyf.resize((new_glyf.size() + 3) & ~std::size_t{3}, 0);
    }
  }
  push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
  put16(*head, 50, 1);

  std::vector<Table> tables;
  tables.push_back({{'h', 'e', 'a', 'd'}, std::move(*head)});
  tables.push_back({{'l', 'o', 'c', 'a'}, std::move(new_loca)});
  tables.push_back({{'g', 'l', 'y', 'f'}, std::move(new_glyf)});
  for (const std::string_view tag : {"hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep"}) {
    if (auto t = copy_table(data, index, tag)) tables.push_back({{tag[0], tag[1], tag[2], tag[3]}, std::move(*t)});
  }
  return FontProgram{write_sfnt(0x00010000, std::move(tables)), false, true};
}

std::optional<FontProgram> cff_face(View data, std::uint32_t index) {
  std::vector<Table> tables;
  for (const std::string_view tag : {"CFF ", "head", "hhea", "hmtx", "maxp", "OS/2", "cmap", "name", "post"}) {
    if (auto t = copy_table(data, index, tag)) tables.push_back({{tag[0], tag[1], tag[2], tag[3]}, std::move(*t)});
  }
  return FontProgram{write_sfnt(0x4F54544F, std::move(tables)), true, false};
}

}  // namespace

std::optional<FontProgram> pdf_font_program(View data, std::uint32_t index, std::span<const std::uint16_t> used) {
  if (index >= ot::face_count(data)) return std::nullopt;
  if (ot::table(data, index, "glyf")) return truetype_subset(data, index, used);
  if (ot::table(data, index, "CFF ")) return cff_face(data, index);
  return std::nullopt;
}

std::optional<FaceMetrics> pdf_face_metrics(View data, std::uint32_t index) {
  if (index >= ot::face_count(data)) return std::nullopt;
  using namespace zaza::text;
  const HbBlob blob(hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  const HbFace face(hb_face_create(blob.get(), index));
  const HbFont font(hb_font_create(face.get()));
  FaceMetrics m;
  m.units_per_em = ot::table(data, index, "head") ? static_cast<float>(hb_face_get_upem(face.get())) : 1000.0f;
  const unsigned glyphs = std::min(hb_face_get_glyph_count(face.get()), 65536u);
  m.advances.resize(glyphs);
  // The font's scale is its units per em, so advances come unscaled.
  for (unsigned g = 0; g < glyphs; ++g) m.advances[g] = static_cast<float>(hb_font_get_glyph_h_advance(font.get(), g));
  hb_set_t* set = hb_set_create();
  hb_face_collect_unicodes(face.get(), set);
  for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(set, &cp);) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(font.get(), cp, &g) && g < 65536) m.cmap.emplace_back(cp, static_cast<std::uint16_t>(g));
  }
  hb_set_destroy(set);
  return m;
}

}  // namespace dadedi_zod
