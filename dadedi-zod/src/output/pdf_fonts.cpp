// Font programs for the PDF text layer. The sfnt writing and the TrueType subsetting are ours:
// glyph ids must stay as the layout shaped them (the page content shows glyph ids directly), and
// the engine builds for WebAssembly with the shaping part of HarfBuzz only.
#include "output/pdf_fonts.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include <fmt/format.h>
#include <hb.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "zaza/base/hash.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/fonts.hpp"
#include "zaza/text/opentype.hpp"

namespace dadedi_zod {

namespace {

namespace ot = zaza::text::ot;
using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

// Big-endian read with no bounds check, as for u32 below: the caller must already know that every
// byte read lies inside the view.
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
// Grows the buffer first, because put32 only overwrites bytes that already exist.
void push32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  put32(b, b.size() - 4, v);
}

// The OpenType table checksum: the wrapping 32-bit sum of the big-endian words. A short last word
// is filled with zero bytes, so a table gives the same sum with or without its padding. The bytes
// 01 02 03 04 05 add 0x01020304 and 0x05000000, giving 0x06020304.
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
  // Readers may look a table up by binary search, so the records must ascend by tag. The tables
  // are written in the same order.
  std::sort(tables.begin(), tables.end(), [](const Table& a, const Table& b) { return a.tag < b.tag; });
  const std::size_t n = tables.size();
  // The largest power of two not above the table count, and its exponent, give the header's binary
  // search fields. With 9 tables they are 8 and 3, so the fields become 128, 3 and 144 - 128 = 16.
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
    // The head checksum, like that of the whole file, is defined with the adjustment field at
    // zero, so the field is cleared before either sum is taken. A head table too short to hold the
    // field is written as it is.
    if (std::string_view(t.tag.data(), 4) == "head" && t.data.size() >= 12) {
      put32(t.data, 8, 0);
      head_at = out.size();
    }
    for (int c = 0; c < 4; ++c) out[rec + c] = static_cast<std::uint8_t>(t.tag[c]);
    put32(out, rec + 4, checksum(t.data));
    // The current end of the file is where this table starts. It is a multiple of 4, since the
    // header and records are and each table is padded below. The length written next is the
    // unpadded one.
    put32(out, rec + 8, static_cast<std::uint32_t>(out.size()));
    put32(out, rec + 12, static_cast<std::uint32_t>(t.data.size()));
    out.insert(out.end(), t.data.begin(), t.data.end());
    out.resize((out.size() + 3) & ~std::size_t{3}, 0);
  }
  // Must come last, since the sum covers all records and tables. Zero can mean that no head was
  // found because tables start at byte 12 or later. Writing the adjustment leaves the head
  // record's own checksum as computed with zero.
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
  // Glyph g lies between entries g and g + 1 of loca, so g + 2 entries must be present. Long
  // entries are byte offsets; short ones hold half the offset, so a stored 150 means byte 300.
  if (long_loca) {
    if ((g + 2) * std::size_t{4} > loca.size()) return std::nullopt;
    start = u32(loca, g * 4);
    end = u32(loca, g * 4 + 4);
  } else {
    if ((g + 2) * std::size_t{2} > loca.size()) return std::nullopt;
    start = std::size_t{u16(loca, g * 2)} * 2;
    end = std::size_t{u16(loca, g * 2 + 2)} * 2;
  }
  // Equal offsets pass and give an empty range, which is how a glyph without an outline, such as a
  // space, is stored.
  if (start > end || end > glyf.size()) return std::nullopt;
  return std::pair{start, end};
}

// The glyph ids a composite glyph is built from (empty for a simple glyph).
std::vector<std::uint16_t> components(View glyph) {
  std::vector<std::uint16_t> out;
  // A glyph header is 10 bytes and starts with the signed contour count, which is negative for a
  // composite.
  if (glyph.size() < 10 || static_cast<std::int16_t>(u16(glyph, 0)) >= 0) return out;
  std::size_t at = 10;
  // Each component record needs at least its flags and glyph id, 4 bytes. The guard bounds the
  // list at 1024 components whatever the flags say.
  for (int guard = 0; guard < 1024 && at + 4 <= glyph.size(); ++guard) {
    const std::uint16_t flags = u16(glyph, at);
    out.push_back(u16(glyph, at + 2));
    // The record's length depends on its flags: the two arguments take 4 bytes as words or 2 as
    // bytes, then come 2, 4 or 8 bytes for one scale, two scales or a 2x2 matrix. Flags 0x29 give
    // 4 + 4 + 2 = 10 bytes with another record behind them.
    at += 4 + ((flags & 0x1) ? 4 : 2);
    if (flags & 0x8) at += 2;
    else if (flags & 0x40) at += 4;
    else if (flags & 0x80) at += 8;
    if (!(flags & 0x20)) break;
  }
  return out;
}

// Keeps every glyph id and empties the outlines of glyphs not needed, so hmtx and the ids in the
// page content stay valid unchanged. Only glyf and loca are rebuilt; head is patched to match
// them.
std::optional<FontProgram> truetype_subset(View data, std::uint32_t index, std::span<const std::uint16_t> used) {
  auto head = copy_table(data, index, "head");
  const auto maxp = ot::table(data, index, "maxp");
  const auto loca = ot::table(data, index, "loca");
  const auto glyf = ot::table(data, index, "glyf");
  // The sizes cover the fields read below: the glyph count at byte 4 of maxp and the loca format
  // at byte 50 of head.
  if (!head || head->size() < 54 || !maxp || maxp->size() < 6 || !loca || !glyf) return std::nullopt;
  const std::uint32_t count = u16(*maxp, 4);
  const bool long_loca = u16(*head, 50) != 0;

  std::vector<bool> keep(count, false);
  std::vector<std::uint16_t> todo(used.begin(), used.end());
  // Glyph 0 is the missing-glyph shape, kept even when the text does not use it.
  todo.push_back(0);
  // Follows composites down to their parts, which may be composites too; a part left out would
  // leave a hole in an accented letter. The keep mark is set before the parts are queued, so
  // glyphs that refer to each other in a circle still end the loop.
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
    // An entry is written for dropped glyphs as well. Nothing is appended for them, so the next
    // entry repeats the offset and the glyph reads as empty.
    push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
    if (!keep[g]) continue;
    if (const auto r = glyph_range(*loca, *glyf, long_loca, g)) {
      new_glyf.insert(new_glyf.end(), glyf->begin() + r->first, glyf->begin() + r->second);
      // Padding each outline to 4 bytes keeps the glyph starts aligned. The padding falls inside
      // the glyph's loca range, behind its data.
      new_glyf.resize((new_glyf.size() + 3) & ~std::size_t{3}, 0);
    }
  }
  // The closing entry gives the last glyph its end, making count + 1 entries.
  push32(new_loca, static_cast<std::uint32_t>(new_glyf.size()));
  // The new loca has 4-byte entries whatever the source used, so head must say so or readers would
  // halve the table.
  put16(*head, 50, 1);

  std::vector<Table> tables;
  tables.push_back({{'h', 'e', 'a', 'd'}, std::move(*head)});
  tables.push_back({{'l', 'o', 'c', 'a'}, std::move(new_loca)});
  tables.push_back({{'g', 'l', 'y', 'f'}, std::move(new_glyf)});
  // The hinting tables cvt, fpgm and prep go along because the kept glyphs' instructions may
  // depend on them. A table the font does not have is skipped.
  for (const std::string_view tag : {"hhea", "hmtx", "maxp", "cvt ", "fpgm", "prep"}) {
    if (auto t = copy_table(data, index, tag)) tables.push_back({{tag[0], tag[1], tag[2], tag[3]}, std::move(*t)});
  }
  return FontProgram{write_sfnt(0x00010000, std::move(tables)), false, true};
}

// --- CFF ---

struct CffIndex {
  std::size_t start = 0, end = 0;  // the whole INDEX
  std::uint32_t count = 0;
  std::uint8_t off_size = 0;
  std::size_t data = 0;  // offsets count from the byte before the data

  // Reads entry i of the offset array, off_size bytes big-endian. Valid for i from 0 to count, the
  // last being the end of the final item; cff_index has checked that the array is in bounds.
  std::uint32_t offset(View b, std::uint32_t i) const {
    std::uint32_t v = 0;
    for (std::uint8_t k = 0; k < off_size; ++k) v = v << 8 | b[start + 3 + std::size_t{i} * off_size + k];
    return v;
  }
  // The bytes of item i, or nothing when its offsets are out of order or out of bounds.
  std::optional<std::pair<std::size_t, std::size_t>> item(View b, std::uint32_t i) const {
    // Item i ends where item i + 1 starts, so i must be below count. Offsets start at 1, and a
    // stored 0 is refused by the last test.
    const std::size_t from = data + offset(b, i), to = data + offset(b, i + 1);
    if (from > to || to > end || from < data + 1) return std::nullopt;
    return std::pair{from, to};
  }
};

std::optional<CffIndex> cff_index(View b, std::size_t at) {
  if (at + 2 > b.size()) return std::nullopt;
  CffIndex x;
  x.start = at;
  x.count = u16(b, at);
  // An empty INDEX is just its two count bytes, with no offset size or offsets, so the next
  // structure starts right behind it.
  if (x.count == 0) {
    x.end = at + 2;
    return x;
  }
  if (at + 3 > b.size()) return std::nullopt;
  x.off_size = b[at + 2];
  if (x.off_size < 1 || x.off_size > 4) return std::nullopt;
  // The array has one more offset than there are items. For one item with 1-byte offsets at
  // position 4, the array ends at 4 + 3 + 2 = 9 and data is 8, so offset 1 means byte 9.
  const std::size_t offsets_end = at + 3 + (std::size_t{x.count} + 1) * x.off_size;
  if (offsets_end > b.size()) return std::nullopt;
  x.data = offsets_end - 1;
  // Only the last offset is checked here, as it fixes the end of the INDEX. The ones before it are
  // checked by item() when used.
  const std::size_t last = x.offset(b, x.count);
  if (last < 1 || x.data + last > b.size()) return std::nullopt;
  x.end = x.data + last;
  return x;
}

// One DICT operator with the byte spans and integer values of its operands (reals count as 0).
struct DictOp {
  std::uint32_t op = 0;
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::vector<std::int64_t> values;
};

// Splits the DICT in [from, to) into operators, each with the operands that came before it. The
// spans are positions in b, which lets cff_subset rewrite an operand where it stands. Truncated
// operands and reserved bytes give nothing.
std::optional<std::vector<DictOp>> cff_dict(View b, std::size_t from, std::size_t to) {
  std::vector<DictOp> out;
  DictOp cur;
  std::size_t at = from;
  while (at < to) {
    const std::uint8_t b0 = b[at];
    std::size_t len = 1;
    std::int64_t v = 0;
    if (b0 <= 21) {
      cur.op = b0;
      if (b0 == 12) {
        if (at + 1 >= to) return std::nullopt;
        // Two-byte operators start with 12 and are numbered 1200 plus the second byte, so 12 30
        // becomes 1230 and cannot clash with a one-byte operator.
        cur.op = 1200 + b[at + 1];
        len = 2;
      }
      out.push_back(std::move(cur));
      cur = {};
      at += len;
      continue;
    }
    if (b0 == 28) {
      len = 3;
      if (at + len > to) return std::nullopt;
      v = static_cast<std::int16_t>(u16(b, at + 1));
    } else if (b0 == 29) {
      len = 5;
      if (at + len > to) return std::nullopt;
      v = static_cast<std::int32_t>(u32(b, at + 1));
    } else if (b0 == 30) {
      while (at + len < to && (b[at + len] & 0x0F) != 0x0F && (b[at + len] >> 4) != 0x0F) ++len;
      // A real number is packed in half-bytes and ends at the first half-byte 0xF. The loop stops
      // on the byte holding it, which must still lie inside the DICT and is then counted in.
      if (at + len >= to) return std::nullopt;
      ++len;
    } else if (b0 >= 32 && b0 <= 246) {
      // One byte covers -107 to 107.
      v = b0 - 139;
    } else if (b0 >= 247 && b0 <= 254) {
      len = 2;
      if (at + len > to) return std::nullopt;
      // Two bytes cover 108 to 1131 and the same range below zero: 250 124 is 3 * 256 + 124 + 108
      // = 1000, and 254 124 is -1000.
      v = b0 <= 250 ? (b0 - 247) * 256 + b[at + 1] + 108 : -(b0 - 251) * 256 - b[at + 1] - 108;
    } else {
      return std::nullopt;
    }
    cur.spans.emplace_back(at, at + len);
    cur.values.push_back(v);
    // The CFF format allows at most 48 operands before an operator.
    if (cur.spans.size() > 48) return std::nullopt;
    at += len;
  }
  return out;
}

// An operator without operands counts as absent, so callers may read values[0] of whatever is
// returned.
const DictOp* find_op(const std::vector<DictOp>& ops, std::uint32_t op) {
  for (const DictOp& o : ops) {
    if (o.op == op && !o.values.empty()) return &o;
  }
  return nullptr;
}

// Glyph g has CID g: true already, or made so by writing a one-range charset over the old one.
bool identity_charset(Bytes& cff, std::size_t at, std::uint32_t glyphs) {
  // Glyph 0 has CID 0 by definition and is not stored in a charset, so a font with fewer than two
  // glyphs has nothing to check.
  if (glyphs < 2) return true;
  if (at >= cff.size()) return false;
  const View b(cff);
  const std::uint8_t format = b[at];
  bool identity = true;
  std::size_t len = 0;
  if (format == 0) {
    // Format 0 lists a 2-byte CID for each glyph from 1 on.
    len = 1 + 2 * std::size_t{glyphs - 1};
    if (at + len > b.size()) return false;
    for (std::uint32_t g = 1; g < glyphs && identity; ++g) identity = u16(b, at + 1 + 2 * (g - 1)) == g;
  } else if (format == 1 || format == 2) {
    std::size_t p = at + 1;
    std::uint32_t g = 1;
    while (g < glyphs) {
      const std::size_t range = format == 1 ? 3 : 4;
      if (p + range > b.size()) return false;
      // A range maps consecutive glyphs to consecutive CIDs, from its first CID with `left` more
      // behind it. It keeps the identity only when that first CID equals the glyph reached so far.
      const std::uint32_t first = u16(b, p), left = format == 1 ? b[p + 2] : u16(b, p + 2);
      identity = identity && first == g;
      g += left + 1;
      p += range;
    }
    len = p - at;
  } else {
    return false;
  }
  if (identity) return true;
  // The replacement takes 5 bytes and must fit in the old charset's place, since growing would
  // shift everything behind it.
  if (len < 5) return false;
  // Format 2 with a single range: first CID 1 and glyphs - 2 more. For 100 glyphs that is 98 more,
  // so CIDs 1 to 99. Old bytes left over behind it belong to no range and are not read.
  cff[at] = 2;
  put16(cff, at + 1, 1);
  put16(cff, at + 3, glyphs - 2);
  return true;
}

// A CID-keyed CFF table with the charstrings of unused glyphs emptied; every offset behind the
// charstrings is moved by what they shrank. Nothing when the table is not CID-keyed or holds
// something this cannot move safely (the table is then embedded whole).
std::optional<Bytes> cff_subset(View b, std::span<const std::uint16_t> used) {
  if (b.size() < 4) return std::nullopt;
  // Byte 2 of the header is the header's size, where the Name INDEX starts; the Top DICT INDEX
  // follows it directly.
  const auto names = cff_index(b, b[2]);
  const auto tops = names ? cff_index(b, names->end) : std::nullopt;
  if (!tops || tops->count != 1) return std::nullopt;
  const auto top_range = tops->item(b, 0);
  if (!top_range) return std::nullopt;
  const auto top = cff_dict(b, top_range->first, top_range->second);
  // Operator 1230 (ROS) marks a CID-keyed font.
  if (!top || !find_op(*top, 1230)) return std::nullopt;
  const DictOp* cs_op = find_op(*top, 17);
  if (!cs_op || cs_op->values[0] <= 0) return std::nullopt;
  const std::size_t cs_at = static_cast<std::size_t>(cs_op->values[0]);
  const auto cs = cff_index(b, cs_at);
  if (!cs || cs->count == 0) return std::nullopt;
  const DictOp* cid_count = find_op(*top, 1234);
  // Glyph g is to have CID g, so the CID count must cover every glyph. The format's default is
  // 8720 when the operator is missing.
  if ((cid_count ? cid_count->values[0] : 8720) < cs->count) return std::nullopt;

  std::vector<bool> keep(cs->count, false);
  keep[0] = true;
  for (const std::uint16_t g : used) {
    if (g < cs->count) keep[g] = true;
  }
  // The new INDEX uses 4-byte offsets whatever the source used, so its header size depends on the
  // glyph count alone.
  Bytes index(3 + (std::size_t{cs->count} + 1) * 4, 0);
  put16(index, 0, cs->count);
  index[2] = 4;
  Bytes data;
  for (std::uint32_t g = 0; g < cs->count; ++g) {
    put32(index, 3 + std::size_t{g} * 4, static_cast<std::uint32_t>(data.size() + 1));
    const auto r = cs->item(b, g);
    if (!r) return std::nullopt;
    if (keep[g]) data.insert(data.end(), b.begin() + r->first, b.begin() + r->second);
    else data.push_back(14);  // endchar
  }
  put32(index, 3 + std::size_t{cs->count} * 4, static_cast<std::uint32_t>(data.size() + 1));
  index.insert(index.end(), data.begin(), data.end());

  // Positive when the charstrings grew, which the wider offsets can cause in a small font. It must
  // be taken after the data is appended to the index.
  const std::int64_t delta = static_cast<std::int64_t>(index.size()) - static_cast<std::int64_t>(cs->end - cs->start);
  Bytes out(b.begin(), b.begin() + cs->start);
  out.insert(out.end(), index.begin(), index.end());
  out.insert(out.end(), b.begin() + cs->end, b.end());
  // Maps a position in the source table to its place in `out`. Positions inside the old
  // charstrings have no counterpart.
  auto moved = [&](std::size_t pos) -> std::optional<std::size_t> {
    if (pos < cs->start) return pos;
    if (pos >= cs->end) return static_cast<std::size_t>(static_cast<std::int64_t>(pos) + delta);
    return std::nullopt;
  };
  // Rewrites an offset operand in place when it points behind the charstrings.
  auto patch = [&](const DictOp& op, std::size_t k) {
    const std::int64_t v = op.values[k];
    // An offset up to the start of the charstrings stays right as it is, while one pointing into
    // them cannot be kept. A real operand counts as 0 and so is never rewritten.
    if (v < static_cast<std::int64_t>(cs->end)) return v >= 0 && v <= static_cast<std::int64_t>(cs->start);
    const auto at = moved(op.spans[k].first);
    if (!at) return false;
    const std::int64_t nv = v + delta;
    const std::size_t width = op.spans[k].second - op.spans[k].first;
    // The operand must keep its width, or the DICT and everything behind it would move again. Only
    // the 5-byte and 3-byte integer forms can take a new value, written behind their prefix byte.
    // With a delta of -42000, an offset of 60000 becomes 18000.
    if (width == 5) {
      put32(out, *at + 1, static_cast<std::uint32_t>(nv));
    } else if (width == 3 && nv <= 32767) {
      put16(out, *at + 1, static_cast<std::uint32_t>(nv));
    } else {
      return false;
    }
    return true;
  };
  // The offsets of charset, FDArray and FDSelect. The one of CharStrings needs no change, because
  // the new INDEX starts where the old one did.
  for (const std::uint32_t o : {15u, 1236u, 1237u}) {
    if (const DictOp* op = find_op(*top, o); op && !patch(*op, 0)) return std::nullopt;
  }
  const DictOp* fd_op = find_op(*top, 1236);
  if (!fd_op || fd_op->values[0] < 0) return std::nullopt;
  // Read from the source table with the unpatched offset, because patch() expects operand
  // positions in b and maps them to `out` itself.
  const auto fds = cff_index(b, static_cast<std::size_t>(fd_op->values[0]));
  if (!fds) return std::nullopt;
  for (std::uint32_t k = 0; k < fds->count; ++k) {
    const auto r = fds->item(b, k);
    if (!r) return std::nullopt;
    const auto fd = cff_dict(b, r->first, r->second);
    if (!fd) return std::nullopt;
    const DictOp* priv = find_op(*fd, 18);
    // Private holds a size and an offset, and only the offset moves. Local subroutines are
    // addressed relative to their Private DICT, so they need no patch as both shift by the same
    // delta.
    if (priv && (priv->values.size() != 2 || !patch(*priv, 1))) return std::nullopt;
  }
  const DictOp* charset = find_op(*top, 15);
  if (!charset || charset->values[0] < 3) return std::nullopt;  // 0 to 2 name predefined charsets
  const auto charset_at = moved(static_cast<std::size_t>(std::max<std::int64_t>(charset->values[0], 0)));
  // Works on `out`, at the charset's new position. A failure discards the whole copy, so a
  // half-patched table is never returned.
  if (!charset_at || !identity_charset(out, *charset_at, cs->count)) return std::nullopt;
  return out;
}

std::optional<FontProgram> cff_face(View data, std::uint32_t index, std::span<const std::uint16_t> used) {
  std::vector<Table> tables;
  bool subset = false;
  for (const std::string_view tag : {"CFF ", "head", "hhea", "hmtx", "maxp", "OS/2", "cmap", "name", "post"}) {
    auto t = copy_table(data, index, tag);
    if (!t) continue;
    if (tag == "CFF ") {
      // When the CFF table cannot be cut, its full copy stays in place and the flag returned with
      // the program remains false.
      if (auto cut = cff_subset(*t, used)) {
        *t = std::move(*cut);
        subset = true;
      }
    }
    tables.push_back({{tag[0], tag[1], tag[2], tag[3]}, std::move(*t)});
  }
  // The version spells OTTO, which marks an sfnt with CFF outlines, against 0x00010000 for
  // TrueType.
  return FontProgram{write_sfnt(0x4F54544F, std::move(tables)), true, subset};
}

}  // namespace

std::optional<FontProgram> pdf_font_program(View data, std::uint32_t index, std::span<const std::uint16_t> used) {
  if (index >= ot::face_count(data)) return std::nullopt;
  // A face with a glyf table is handled as TrueType only: when its subsetting fails the result is
  // nothing, and CFF is not tried.
  if (ot::table(data, index, "glyf")) return truetype_subset(data, index, used);
  if (ot::table(data, index, "CFF ")) return cff_face(data, index, used);
  return std::nullopt;
}

std::optional<FaceMetrics> pdf_face_metrics(View data, std::uint32_t index) {
  if (index >= ot::face_count(data)) return std::nullopt;
  using namespace zaza::text;
  // The blob refers to the caller's bytes without copying them, so `data` must stay alive until
  // this function returns. The metrics hold copies and do not depend on it.
  const HbBlob blob(hb_blob_create(reinterpret_cast<const char*>(data.data()), static_cast<unsigned>(data.size()),
                                   HB_MEMORY_MODE_READONLY, nullptr, nullptr));
  const HbFace face(hb_face_create(blob.get(), index));
  const HbFont font(hb_font_create(face.get()));
  FaceMetrics m;
  m.units_per_em = ot::table(data, index, "head") ? static_cast<float>(hb_face_get_upem(face.get())) : 1000.0f;
  // Glyph ids are 16 bits wide here, so at most 65536 advances are stored.
  const unsigned glyphs = std::min(hb_face_get_glyph_count(face.get()), 65536u);
  m.advances.resize(glyphs);
  // The font's scale is its units per em, so advances come unscaled.
  for (unsigned g = 0; g < glyphs; ++g) m.advances[g] = static_cast<float>(hb_font_get_glyph_h_advance(font.get(), g));
  hb_set_t* set = hb_set_create();
  hb_face_collect_unicodes(face.get(), set);
  // Starting from the invalid value makes hb_set_next return the smallest code point first, so the
  // cmap pairs come in ascending order. Several code points may share a glyph.
  for (hb_codepoint_t cp = HB_SET_VALUE_INVALID; hb_set_next(set, &cp);) {
    hb_codepoint_t g = 0;
    if (hb_font_get_nominal_glyph(font.get(), cp, &g) && g < 65536) m.cmap.emplace_back(cp, static_cast<std::uint16_t>(g));
  }
  hb_set_destroy(set);
  if (const auto head = ot::table(data, index, "head"); head && head->size() >= 44) {
    // The box is four signed 16-bit values from byte 36: xMin, yMin, xMax, yMax.
    for (int k = 0; k < 4; ++k) m.bbox[k] = static_cast<std::int16_t>(u16(*head, 36 + 2 * k));
  }
  if (const auto hhea = ot::table(data, index, "hhea"); hhea && hhea->size() >= 8) {
    m.ascent = static_cast<std::int16_t>(u16(*hhea, 4));
    m.descent = static_cast<std::int16_t>(u16(*hhea, 6));
  }
  // Name id 6 is the PostScript name.
  m.postscript_name = ot::name(data, index, 6);
  return m;
}

std::string pdf_composed(std::string_view text) {
  // ASCII text is already in composed form, so it skips ICU.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    return std::string(text);
  }
  UErrorCode err = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(err);
  // Composing is best effort: on an ICU failure, here or below, the text comes back unchanged.
  // Otherwise e followed by U+0301 becomes the single character U+00E9.
  if (U_FAILURE(err) || !nfc) return std::string(text);
  const icu::UnicodeString src =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  const icu::UnicodeString out = nfc->normalize(src, err);
  if (U_FAILURE(err)) return std::string(text);
  std::string utf8_out;
  out.toUTF8String(utf8_out);
  return utf8_out;
}

std::string pdf_hex_utf16(std::string_view text) {
  std::string out;
  for (const char16_t u : zaza::base::utf8::to_utf16(text)) {
    // Four digits for each UTF-16 unit, so a character past U+FFFF takes eight: U+1F600 gives
    // D83DDE00.
    fmt::format_to(std::back_inserter(out), "{:04X}", static_cast<unsigned>(u));
  }
  return out;
}

std::string pdf_subset_tag(std::uint32_t font, std::span<const std::uint16_t> used) {
  std::uint64_t h = zaza::base::fnv1a64(fmt::format("F{}", font));
  // The comma keeps glyph lists apart that would otherwise run together, such as 1, 23 and 12, 3.
  // The tag depends on the order of `used`, and the same font number and list give the same tag
  // each time.
  for (const std::uint16_t g : used) h = zaza::base::fnv1a64(fmt::format("{},", g), h);
  std::string tag;
  // Writes the hash in base 26, lowest digit first, as the six capital letters a PDF subset name
  // begins with.
  for (int k = 0; k < 6; ++k, h /= 26) tag += static_cast<char>('A' + h % 26);
  return tag;
}

std::string pdf_cmap_text(const std::map<std::uint16_t, std::string>& texts) {
  std::vector<std::string> lines;
  for (const auto& [g, t] : texts) {
    // Glyphs without text get no entry. The map keeps the rest ascending by glyph id.
    if (!t.empty()) lines.push_back(fmt::format("<{:04X}> <{}>\n", g, pdf_hex_utf16(t)));
  }
  std::string sections;
  // A bfchar section may hold at most 100 entries, so 250 lines become sections of 100, 100 and
  // 50. No lines give no section.
  for (std::size_t k = 0; k < lines.size(); k += 100) {
    const std::size_t n = std::min<std::size_t>(100, lines.size() - k);
    sections += fmt::format("{} beginbfchar\n", n);
    for (std::size_t i = k; i < k + n; ++i) sections += lines[i];
    sections += "endbfchar\n";
  }
  // The codespace makes every code two bytes, matching the four-digit glyph ids on the left of
  // each entry.
  return "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n/CIDSystemInfo << /Registry (Adobe) "
         "/Ordering (UCS) /Supplement 0 >> def\n/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n1 "
         "begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n" +
         sections + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend";
}

}  // namespace dadedi_zod
