// List definitions and overrides as the model's numbering; see side.hpp.
#include <algorithm>
#include <array>

#include "vuzudizuv/docbin/side.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docbin {
namespace {

using namespace vuzudizuv_doc;
using zaza::base::le16;
using zaza::base::le32;
namespace u8 = zaza::base::utf8;

// These caps bound what counts read from the file can make the reader allocate or loop over. A
// list count above its cap rejects the whole numbering, while LFO counts and label texts are cut
// down to theirs.
constexpr std::size_t kMaxLists = 2000;
constexpr std::size_t kMaxLfos = 2000;
constexpr std::size_t kMaxXst = 64;

// One level as stored, before any formatting is applied. parse_lvl fills it and level_of turns it
// into a Level, so override levels and a list's own levels take the same path.
struct RawLvl {
  std::vector<std::uint8_t> papx;
  std::vector<std::uint8_t> chpx;
  std::vector<std::uint16_t> xst;
  std::uint32_t start = 0;
  std::uint8_t nfc = 0;
  std::uint8_t jc = 0;
  std::uint8_t flags = 0;
  std::uint8_t follow = 0;
  // 1-based positions in xst of the units that stand for level numbers; 0 matches no position.
  std::array<std::uint8_t, 9> nums{};
};

// Reads one level at `at` and returns it with its full byte length, which the caller adds to reach
// whatever follows. A result of nullopt means the level runs past the stream, so the position of
// the next one is unknown too.
std::optional<std::pair<RawLvl, std::size_t>> parse_lvl(Span t, std::size_t at) {
  if (at + 28 > t.size()) return std::nullopt;
  RawLvl l;
  // The cap also catches values with the top bit set, which would otherwise be huge unsigned
  // starts.
  l.start = std::min<std::uint32_t>(le32(t, at), 0x7FFF);
  l.nfc = t[at + 4];
  l.jc = t[at + 5] & 3;
  // The same byte as jc: its low two bits are the alignment, and level_of tests 0x04 and 0x08.
  l.flags = t[at + 5];
  std::copy(t.begin() + static_cast<std::ptrdiff_t>(at + 6), t.begin() + static_cast<std::ptrdiff_t>(at + 15), l.nums.begin());
  l.follow = t[at + 15];
  const std::size_t cb_chpx = t[at + 24], cb_papx = t[at + 25];
  std::size_t p = at + 28;
  // papx comes before chpx here, though their lengths are stored the other way round. A run that
  // does not fit is left empty, and the bounds check on the text length below then fails the
  // level.
  if (p + cb_papx <= t.size()) l.papx.assign(t.begin() + static_cast<std::ptrdiff_t>(p), t.begin() + static_cast<std::ptrdiff_t>(p + cb_papx));
  p += cb_papx;
  if (p + cb_chpx <= t.size()) l.chpx.assign(t.begin() + static_cast<std::ptrdiff_t>(p), t.begin() + static_cast<std::ptrdiff_t>(p + cb_chpx));
  p += cb_chpx;
  if (p + 2 > t.size()) return std::nullopt;
  const std::size_t cch = le16(t, p);
  const std::size_t units = std::min(cch, kMaxXst);
  if (p + 2 + 2 * units > t.size()) return std::nullopt;
  for (std::size_t k = 0; k < units; ++k) l.xst.push_back(le16(t, p + 2 + 2 * k));
  // The length uses the full cch, not the capped count, so a label longer than 64 units is still
  // stepped over whole. With 10 bytes of papx, 6 of chpx and 2 units it is 28 + 10 + 6 + 2 + 4 =
  // 50.
  return std::pair{std::move(l), 28 + cb_papx + cb_chpx + 2 + 2 * cch};
}

// Matches by substring after lowering ASCII letters, so case and any words around the family name
// do not matter.
bool symbol_font(std::string_view font) {
  std::string l(font);
  for (char& c : l) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return l.find("symbol") != std::string::npos || l.find("wingdings") != std::string::npos ||
         l.find("webdings") != std::string::npos || l.find("dingbat") != std::string::npos;
}

NumFmt num_fmt(std::uint8_t nfc) {
  switch (nfc) {
    case 1: return NumFmt::UpperRoman;
    case 2: return NumFmt::LowerRoman;
    case 3: return NumFmt::UpperLetter;
    case 4: return NumFmt::LowerLetter;
    case 5: return NumFmt::Ordinal;
    case 6: return NumFmt::CardinalText;
    case 7: return NumFmt::OrdinalText;
    case 22: return NumFmt::DecimalZero;
    case 23: return NumFmt::Bullet;
    case 255: return NumFmt::None;
    // Code 0 and every code not listed above count in plain decimal.
    default: return NumFmt::Decimal;
  }
}

// Builds the usable level. The character properties come first because the font they name decides
// how the label's units are read.
Level level_of(const RawLvl& l, std::size_t ilvl, const FontNames& fonts) {
  Level out;
  CharProps rp;
  fmt::apply_chain(rp, l.chpx, fonts);
  // Bullet glyphs sit at letter positions of symbol fonts: "o" is a circle only in such a font.
  const bool symbols = rp.font && symbol_font(*rp.font);
  // An empty number text is a level without a label (writers give the unnumbered levels of an
  // outline list so); it never becomes a bullet.
  std::string text;
  for (std::size_t i = 0; i < l.xst.size(); ++i) {
    const std::uint16_t u = l.xst[i];
    // A unit is a placeholder only if its value is 0 to 8 and nums lists its position. Units {0,
    // '.', 1} with nums {1, 3} give "%1.%2", since placeholders count levels from 1.
    if (u <= 8 && std::find(l.nums.begin(), l.nums.end(), i + 1) != l.nums.end()) {
      text += '%';
      text += static_cast<char>('1' + u);
      continue;
    }
    char32_t v = u;
    bool symbol_point = false;
    // Symbol characters may be stored in this high range whatever the font: 0xF0B7 is reduced to
    // 0xB7 and then mapped to 0x2022 below.
    if (u >= 0xF000) {
      v = u & 0x0FFF;
      symbol_point = true;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Units are converted one at a time, so each half of a surrogate pair becomes a replacement
      // character of its own.
      v = u8::kReplacement;
    }
    if (symbol_point || symbols) {
      switch (v) {
        case 0xA7: v = 0x25AA; break;
        case 0xB7: v = 0x2022; break;
        case 0x77:
        case 0x78: v = 0x25CF; break;
        case 0x6F: v = 0x25CB; break;
        default: break;
      }
    }
    u8::append(text, v);
  }
  out.text = std::move(text);
  ParaProps pp;
  fmt::apply_chain_para(pp, l.papx);
  // Without a stored indent each level steps in by 18: level index 0 gets 18, index 2 gets 54.
  out.indent = pp.ind_left ? std::clamp(*pp.ind_left, 0.0f, 1000.0f) : std::min(static_cast<float>(ilvl + 1) * 18.0f, 1000.0f);
  // A hanging indent is stored as a negative first line, so -18 gives 18, and a positive first
  // line is clamped to 0.
  out.hanging = pp.ind_first_line ? std::clamp(-*pp.ind_first_line, 0.0f, 1000.0f) : 18.0f;
  // A symbol font's bullet is drawn from Unicode now: the face would show it as a letter.
  if (symbols && rp.font) rp.font.reset();
  out.props = std::move(rp);
  out.num_fmt = num_fmt(l.nfc);
  out.start = l.start == 0 ? 1 : l.start;
  out.lvl_jc = l.jc == 1 ? Justification::Center : l.jc == 2 ? Justification::Right : Justification::Left;
  out.suff = l.follow == 1 ? 1 : l.follow == 2 ? 2 : 0;
  out.restart = (l.flags & 0x08) == 0;
  out.is_lgl = (l.flags & 0x04) != 0;
  return out;
}

}  // namespace

namespace list {

// Reads the list definitions, then their levels, then the LFOs that refer to lists by lsid. Bad or
// cut-off data never raises an error: what was read up to that point is returned.
Numbering parse(Span t, const Fib& fib, const FontNames& fonts) {
  Numbering out;
  if (fib.rg_fc_lcb.size() < 148) return out;
  const std::uint64_t fc = fib.rg_fc_lcb[146];
  if (fc + 2 > t.size()) return out;
  const std::size_t c_lst = le16(t, fc);
  if (c_lst < 1 || c_lst > kMaxLists) return out;
  struct ListDef {
    std::vector<RawLvl> levels;
    std::int32_t lsid = -1;
    std::size_t count = 9;
  };
  std::vector<ListDef> lists(c_lst);
  for (std::size_t i = 0; i < c_lst; ++i) {
    const std::uint64_t at = fc + 2 + 28 * i;
    if (at + 4 <= t.size()) lists[i].lsid = static_cast<std::int32_t>(le32(t, at));
    // A list has nine levels unless this bit marks it as having one. The count must be right, or
    // every level after it is read from the wrong place.
    if (at + 26 < t.size() && (t[at + 26] & 1)) lists[i].count = 1;
  }
  // The levels of all lists lie back to back after the 28-byte definitions, with no offsets of
  // their own. One unreadable level therefore ends the reading for all later lists as well.
  std::uint64_t at = fc + 2 + 28 * std::uint64_t{c_lst};
  bool reading = true;
  for (auto& l : lists) {
    for (std::size_t k = 0; reading && k < l.count; ++k) {
      auto lvl = parse_lvl(t, at);
      if (!lvl) {
        reading = false;
        break;
      }
      at += lvl->second;
      l.levels.push_back(std::move(lvl->first));
    }
  }
  // Each list gets an abstract, even one left without levels, so an index into lists is also an
  // index into out.abstracts. The LFO loop relies on this.
  for (std::size_t i = 0; i < lists.size(); ++i) {
    AbstractNum a;
    a.id = static_cast<std::uint32_t>(i);
    for (std::size_t k = 0; k < lists[i].levels.size(); ++k) {
      a.levels.emplace_back(static_cast<std::uint8_t>(k), level_of(lists[i].levels[k], k, fonts));
    }
    out.abstracts.push_back(std::move(a));
  }
  if (fib.rg_fc_lcb.size() <= 149 || fib.rg_fc_lcb[149] == 0) return out;
  const std::uint64_t lfo_fc = fib.rg_fc_lcb[148];
  if (lfo_fc + 4 > t.size()) return out;
  const std::size_t lfo_mac = std::min<std::uint64_t>(le32(t, lfo_fc), kMaxLfos);
  // Override data follows the 16-byte LFO records: with 3 records it starts 4 + 48 bytes after
  // lfo_fc.
  std::uint64_t data = lfo_fc + 4 + 16 * std::uint64_t{lfo_mac};
  for (std::size_t m = 0; m < lfo_mac; ++m) {
    const std::uint64_t lfo = lfo_fc + 4 + 16 * m;
    const std::int32_t lsid = lfo + 4 <= t.size() ? static_cast<std::int32_t>(le32(t, lfo)) : -1;
    const std::size_t clfolvl = lfo + 12 < t.size() ? t[lfo + 12] : 0;
    data += 4;  // the LfoData's cp
    const auto list = std::find_if(lists.begin(), lists.end(), [&](const ListDef& l) { return l.lsid == lsid; });
    std::vector<std::pair<std::uint8_t, RawLvl>> level_overrides;
    Num num;
    // The id is the LFO's 1-based position, so skipping an LFO leaves a gap and does not renumber
    // later ones.
    num.id = static_cast<std::uint32_t>(m + 1);
    bool stop = false;
    // Overrides are read even when the list is unknown, because `data` has to move past them to
    // reach the next LFO's entries.
    for (std::size_t k = 0; k < clfolvl; ++k) {
      if (data + 8 > t.size()) {
        stop = true;
        break;
      }
      const std::uint32_t start = le32(t, data);
      const std::uint8_t flags = t[data + 4];
      data += 8;
      const std::uint8_t ilvl = flags & 0x0F;
      // With this bit a whole level follows the 8-byte entry. Its length must be added even if the
      // level is then dropped.
      if (flags & 0x20) {
        auto lvl = parse_lvl(t, data);
        if (!lvl) {
          stop = true;
          break;
        }
        data += lvl->second;
        if (list != lists.end() && k < 9) level_overrides.emplace_back(ilvl, std::move(lvl->first));
      }
      if ((flags & 0x10) && list != lists.end() && k < 9) {
        num.start_overrides.emplace_back(ilvl, std::min<std::uint32_t>(start, 0x7FFF));
      }
    }
    if (list == lists.end()) {
      if (stop) break;
      continue;
    }
    const auto list_index = static_cast<std::uint32_t>(list - lists.begin());
    if (level_overrides.empty()) {
      num.abstract_id = list_index;
    } else {
      // Overrides go into a copy, so other nums that share the list keep its original levels. The
      // copy is appended, which leaves the earlier indexes valid, and its id is its own index.
      AbstractNum a = out.abstracts[list_index];
      a.id = static_cast<std::uint32_t>(out.abstracts.size());
      for (const auto& [ilvl, raw] : level_overrides) {
        if (ilvl < a.levels.size()) a.levels[ilvl].second = level_of(raw, ilvl, fonts);
      }
      num.abstract_id = a.id;
      out.abstracts.push_back(std::move(a));
    }
    out.nums.push_back(std::move(num));
    // A cut-off LFO keeps the overrides read before the break, but the next one's data cannot be
    // located.
    if (stop) break;
  }
  return out;
}

}  // namespace list

}  // namespace vuzudizuv_docbin
