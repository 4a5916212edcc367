// Sections, header stories, notes, bookmarks and tracked-change authors; see side.hpp.
#include <algorithm>

#include "vuzudizuv/docbin/side.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docbin {
namespace {

using namespace vuzudizuv_doc;
using zaza::base::le16;
using zaza::base::le32;
namespace u8 = zaza::base::utf8;

// Decodes the side structures of a binary Word document from raw bytes: section ends and page
// properties, header story ranges, note ranges, bookmark marks and revision author names. The
// parsers find their structures through offset and length pairs of the FIB and read them from the
// table stream; section properties also need the main stream, where their sprm lists lie. Input
// that does not fit its bounds gives an empty or shorter list, or default properties. The parsers
// share no state, so they can run in any order.
constexpr std::size_t kMaxSections = 1024;
constexpr std::size_t kMaxHeaderCps = 6151;
constexpr std::size_t kMaxPlc = 10'000;
constexpr std::size_t kMaxBookmarks = 10'000;
constexpr std::size_t kMaxBookmarkName = 40;

// A pair as its (fc, lcb) when the FIB has it at all and it lies inside the table stream.
std::optional<FcLcb> pair_in(const Fib& fib, FcLcbPair which, Span table) { return fib.pair(which, table.size()); }

// Twips to points, held to 0 to 1584: 1440 gives 72, and a negative value gives 0.
float length(std::int16_t v) { return std::clamp(static_cast<float>(v) / 20.0f, 0.0f, 1584.0f); }

// The units of an STTB string as text, each unit one character (a surrogate half is U+FFFD).
std::string units_text(Span b, std::size_t at, std::size_t n) {
  std::string s;
  for (std::size_t k = 0; k < n; ++k) {
    // No bounds check here: the caller must have made sure that 2 * n bytes from at lie inside b.
    const char32_t u = le16(b, at + 2 * k);
    u8::append(s, u >= 0xD800 && u <= 0xDFFF ? u8::kReplacement : u);
  }
  return s;
}

}  // namespace

namespace sections {

std::vector<Section> parse(Span word, Span table, const Fib& fib) {
  std::vector<Section> out;
  const auto p = pair_in(fib, FcLcbPair::PlcfSed, table);
  // n sections take n + 1 CPs of 4 bytes and n descriptors of 12, so 36 bytes hold two sections
  // and a length off that pattern is refused.
  if (!p || p->lcb < 4 || (p->lcb - 4) % 16 != 0) return out;
  const Span plc = table.subspan(p->fc, p->lcb);
  const std::size_t n = std::min<std::size_t>((p->lcb - 4) / 16, kMaxSections);
  const std::size_t all = (p->lcb - 4) / 16;
  for (std::size_t i = 0; i < n; ++i) {
    Section s;
    s.end_cp = le32(plc, 4 * (i + 1));
    // Descriptors start after all the CPs, so the offset needs the uncapped count. With two
    // sections they start at byte 12, and the second is at 24.
    const std::size_t sed = 4 * (all + 1) + 12 * i;
    // The fallback offset fails the bounds check below, so the section is still listed, with
    // default properties.
    const std::uint32_t fc_sepx = sed + 6 <= plc.size() ? le32(plc, sed + 2) : 0xFFFFFFFF;
    SectionProps& sp = s.props;
    sp.section_type = 0;
    bool orientation = false;
    // Widened to 64 bits, since 0xFFFFFFFF + 2 would wrap to 1 and pass.
    if (std::uint64_t{fc_sepx} + 2 <= word.size()) {
      const std::size_t cb = le16(word, fc_sepx);
      if (cb >= 2 && std::uint64_t{fc_sepx} + 2 + cb <= word.size()) {
        each_sprm(word.subspan(fc_sepx + 2, cb), [&](const Sprm& m) {
          const Span a = m.arg;
          if (a.empty()) return;
          const std::int16_t v = a.size() >= 2 ? static_cast<std::int16_t>(le16(a, 0)) : 0;
          const bool two = a.size() >= 2;
          switch (m.op) {
            case 0x3009:
              // the model's continuous is 1, nextColumn 4 and nextPage 0
              sp.section_type = a[0] == 0 ? 1 : a[0] == 1 ? 4 : 0;
              break;
            case 0x300A: sp.title_pg = a[0] != 0; break;
            case 0x301D:
              sp.landscape = a[0] == 2;  // 1 portrait, 2 landscape
              orientation = true;
              break;
            case 0x500B:
              // The operand is the number of columns less one: 0 gives one column, and 43 or more
              // gives 44.
              if (two) sp.cols_num = std::min<std::uint32_t>(static_cast<std::uint32_t>(le16(a, 0)) + 1, 44);
              break;
            case 0x9023: if (two) sp.margin_top = length(v); break;
            case 0x9024: if (two) sp.margin_bottom = length(v); break;
            case 0xB017: if (two) sp.header_distance = length(v); break;
            case 0xB018: if (two) sp.footer_distance = length(v); break;
            // The floor keeps a zero or negative operand from giving a page without width.
            case 0xB01F: if (two) sp.page_width = std::max(7.2f, length(v)); break;
            case 0xB020: if (two) sp.page_height = std::max(7.2f, length(v)); break;
            case 0xB021: if (two) sp.margin_left = length(v); break;
            case 0xB022: if (two) sp.margin_right = length(v); break;
            case 0xB025: if (two) sp.gutter = length(v); break;
            case 0x501C:  // sprmSPgnStart97: the first page number, when the section restarts them
              if (two && v > 0) sp.pg_num_start = static_cast<std::uint32_t>(v);
              break;
            default: break;
          }
        });
      }
    }
    // Runs after all sprms, as width and height may come in either order. An explicit orientation
    // wins, and a square page keeps the default.
    if (!orientation && sp.page_width != sp.page_height) sp.landscape = sp.page_width > sp.page_height;
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> header_stories(Span table, const Fib& fib) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  const auto p = pair_in(fib, FcLcbPair::PlcfHdd, table);
  if (!p) return out;
  const std::size_t n = std::min<std::size_t>(p->lcb / 4, kMaxHeaderCps);
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const std::uint32_t a = le32(table, p->fc + 4 * j), b = le32(table, p->fc + 4 * j + 4);
    // A story that ends before it starts becomes an empty range instead of being dropped, so later
    // stories keep their index.
    out.emplace_back(a, std::max(a, b));
  }
  return out;
}

}  // namespace sections

namespace notes {

std::optional<std::vector<std::uint32_t>> plc_of(Span table, std::uint32_t fc, std::uint32_t lcb, std::uint32_t cb_data) {
  // The minimum length also keeps the unsigned subtraction below from wrapping.
  if (lcb == 0 || std::uint64_t{fc} + lcb > table.size() || lcb < 4 || lcb < 2 * std::uint64_t{cb_data} + 4) {
    return std::nullopt;
  }
  const std::size_t n = (lcb - cb_data) / (cb_data + 4);
  if (n > kMaxPlc) return std::nullopt;
  std::vector<std::uint32_t> cps;
  // The length test matters when cb_data is 0: 12 bytes give n = 3, yet only three CPs exist. With
  // cb_data 2, 16 bytes give n = 2 and three CPs.
  for (std::size_t k = 0; k <= n && 4 * k + 4 <= lcb; ++k) cps.push_back(le32(table, fc + 4 * k));
  return cps;
}

std::vector<Note> parse_notes(Span table, const Fib& fib, FcLcbPair ref, FcLcbPair text) {
  std::vector<Note> out;
  const auto r = pair_in(fib, ref, table);
  const auto t = pair_in(fib, text, table);
  if (!r || !t) return out;
  const auto refs = plc_of(table, r->fc, r->lcb, 2);
  const auto txt = plc_of(table, t->fc, t->lcb, 0);
  if (!refs || !txt || txt->size() < 2) return out;
  // The reference PLC holds n + 1 CPs for n notes; its last is no reference.
  const std::size_t n = refs->size() - 1;
  for (std::size_t i = 0; i < n && i + 1 < txt->size(); ++i) {
    // Notes with empty or reversed text are left out, so an index in the result need not be the
    // note's index in the PLC.
    if ((*txt)[i] < (*txt)[i + 1]) out.push_back(Note{(*refs)[i], (*txt)[i], (*txt)[i + 1]});
  }
  return out;
}

std::vector<std::pair<std::uint32_t, Mark>> parse_bookmarks(Span table, const Fib& fib) {
  std::vector<std::pair<std::uint32_t, Mark>> out;
  std::vector<std::string> names;
  if (const auto p = pair_in(fib, FcLcbPair::SttbfBkmk, table); p && p->lcb > 5) {
    const Span b = table.subspan(p->fc, p->lcb);
    const std::size_t count = le16(b, 2);
    if (count > kMaxBookmarks) return out;
    std::size_t at = 6;
    for (std::size_t k = 0; k < count && at + 2 <= b.size(); ++k) {
      const std::size_t cch = le16(b, at);
      at += 2;
      if (at + 2 * cch > b.size()) {
        // Names pair with starts by index; one that overruns the table discards them all, and no
        // bookmarks result.
        names.clear();
        break;
      }
      names.push_back(units_text(b, at, std::min(cch, kMaxBookmarkName)));
      // Skips the full stored length, even where only the first 40 units were kept.
      at += 2 * cch;
    }
  }
  const auto f = pair_in(fib, FcLcbPair::PlcfBkf, table);
  const auto l = pair_in(fib, FcLcbPair::PlcfBkl, table);
  if (!f || !l) return out;
  const auto starts = plc_of(table, f->fc, f->lcb, 4);
  const auto ends = plc_of(table, l->fc, l->lcb, 0);
  if (!starts || !ends || starts->empty() || ends->empty()) return out;
  const std::size_t count = std::min({names.size(), starts->size() - 1, kMaxBookmarks});
  // Each start's FBKF names its end: nested bookmarks end in another order than they start.
  const std::size_t fbkf_at = f->fc + 4 * starts->size();
  for (std::size_t j = 0; j < count; ++j) {
    std::size_t end_index = j;
    if (fbkf_at + 4 * j + 2 <= std::uint64_t{f->fc} + f->lcb) end_index = le16(table, fbkf_at + 4 * j);
    // The last CP only closes the PLC: with three end CPs, the valid indexes are 0 and 1.
    if (end_index + 1 >= ends->size()) continue;
    const std::uint32_t start = (*starts)[j], end = (*ends)[end_index];
    if (end < start || names[j].empty()) continue;
    out.emplace_back(start, Mark{names[j], true});
    out.emplace_back(end, Mark{names[j], false});
  }
  // At the same CP starts go before ends, so an empty bookmark opens before it closes; other ties
  // keep the order of the starts PLC.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return a.second.start && !b.second.start;
  });
  return out;
}

std::vector<std::string> revision_authors(Span table, const Fib& fib) {
  std::vector<std::string> out;
  // SttbfRMark: extended strings, one per author.
  const std::size_t k = 51;
  // Pairs lie flat as offset then length, so pair 51 is at 102 and 103 and needs 104 values.
  if (fib.rg_fc_lcb.size() < 2 * k + 2) return out;
  const std::uint32_t fc = fib.rg_fc_lcb[2 * k], lcb = fib.rg_fc_lcb[2 * k + 1];
  if (lcb < 6 || std::uint64_t{fc} + lcb > table.size()) return out;
  const Span b = table.subspan(fc, lcb);
  if (le16(b, 0) != 0xFFFF) return out;
  const std::size_t count = std::min<std::size_t>(le16(b, 2), kMaxBookmarks);
  const std::size_t extra = le16(b, 4);
  std::size_t at = 6;
  for (std::size_t i = 0; i < count && at + 2 <= b.size(); ++i) {
    const std::size_t cch = le16(b, at);
    at += 2;
    // A truncated string ends the list, but the authors already read keep their indexes.
    if (at + 2 * cch > b.size()) break;
    out.push_back(units_text(b, at, std::min<std::size_t>(cch, 255)));
    // Each string is followed by extra bytes of data: three units with extra 2 advance by 8.
    at += 2 * cch + extra;
  }
  return out;
}

}  // namespace notes

}  // namespace vuzudizuv_docbin
