// Fonts, styles and sprms; see format.hpp.
#include "vuzudizuv/docbin/format.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "vuzudizuv/doc/encoding.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/casemap.hpp"

namespace vuzudizuv_docbin {
namespace {

using zaza::base::le16;
using zaza::base::le32;
namespace u8 = zaza::base::utf8;
using zaza::base::ascii_lower;
using namespace vuzudizuv_doc;

// Reads the font table and style sheet of a Table stream and turns property lists into the
// character, paragraph and style values of the model. each_sprm cuts a list into operations;
// apply_chain and apply_chain_para pass on those of their own group to apply_char and apply_para,
// which change the properties in place. stsh::parse keeps the raw lists of each style, and
// stylesheet replays them from the root of the base chain down to the style itself. Operations run
// in list order, so a later one overrides an earlier one.
constexpr std::size_t kMaxFonts = 1024;
constexpr std::size_t kMaxStyles = 4096;

// The operand length of a sprm whose operand starts at `at`; none when it cannot be told.
std::optional<std::size_t> operand_len(Span g, std::size_t at, std::uint16_t op) {
  // Needs at <= g.size(), or the subtraction wraps; the loop condition of each_sprm guarantees it.
  const std::size_t left = g.size() - at;
  if (op == 0xD608) {  // sprmTDefTable: a 2-byte size counting itself minus one
    if (left < 2) return std::nullopt;
    // A stored size of 11 makes an operand of 12 bytes: the size field's own 2 and 10 of data.
    return std::size_t{1} + le16(g, at);
  }
  if (op == 0xC615) {  // sprmPChgTabs: deleted and added stops after a size byte that may be 255
    if (left < 1) return std::nullopt;
    if (g[at] != 255) return std::size_t{1} + g[at];
    std::size_t p = at + 1;
    if (p >= g.size()) return std::nullopt;
    // With a size byte of 255 the length comes from the two counts: 4 bytes for a deleted stop
    // (position and tolerance), 3 for an added one (position and TBD). One deleted and two added
    // stops give 1 + 1 + 4 + 1 + 6 = 13 bytes.
    p += 1 + 4 * std::size_t{g[p]};
    if (p >= g.size()) return std::nullopt;
    p += 1 + 3 * std::size_t{g[p]};
    return p - at;
  }
  // The top three bits of the opcode select the operand size: 0x4A43 gives 2, a 2-byte operand,
  // and 0x2A3E gives 1, a single byte.
  switch (op >> 13) {
    case 0:
    case 1: return 1;
    case 2: return 2;
    case 3: return 4;
    case 4:
    case 5: return 2;
    case 6:
      if (left < 1) return std::nullopt;
      return std::size_t{1} + g[at];
    default: return 3;
  }
}

// UTF-16LE units up to the first zero unit, pairs joined, stray halves U+FFFD.
std::string utf16_name(Span b, std::size_t at, std::size_t max_units) {
  std::u16string units;
  for (std::size_t k = 0; k < max_units && at + 2 * k + 2 <= b.size(); ++k) {
    const char16_t u = le16(b, at + 2 * k);
    if (u == 0) break;
    units.push_back(u);
  }
  return u8::from_utf16(units);
}

bool only_controls(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string font_name(Span b, std::size_t at) {
  std::string name = utf16_name(b, at, 64);
  if (name.empty() || !only_controls(name)) return name;
  // An old writer's 8-bit name read as UTF-16 gives controls only.
  std::string s;
  for (std::size_t k = 0; k < 64 && at + k < b.size() && b[at + k] != 0; ++k) {
    u8::append(s, encoding::cp1252(b[at + k]));
  }
  return s;
}

std::string trimmed_lower(std::string_view name) { return ascii_lower(u8::trim_space(name)); }

// None tells the caller to leave the field alone. 0x81 flips the value in `base`, where an unset
// one counts as off, so flipping it gives true.
std::optional<bool> toggle(Span arg, std::optional<bool> base) {
  if (arg.empty()) return false;
  switch (arg[0]) {
    case 0: return false;
    case 0x80: return std::nullopt;  // unchanged
    case 0x81: return !base.value_or(false);
    default: return true;
  }
}

// Indexed by the colour number minus one, since 0 stands for no highlight and is handled by the
// caller.
constexpr std::array<Highlight, 16> kHighlights = {
    Highlight::Black,    Highlight::Blue,       Highlight::Cyan,        Highlight::Green,
    Highlight::Magenta,  Highlight::Red,        Highlight::Yellow,      Highlight::White,
    Highlight::DarkBlue, Highlight::DarkCyan,   Highlight::DarkGreen,   Highlight::DarkMagenta,
    Highlight::DarkRed,  Highlight::DarkYellow, Highlight::DarkGray,    Highlight::LightGray,
};

Underline kul(std::uint8_t v) {
  switch (v) {
    case 0: return Underline::None;
    case 2: return Underline::Words;
    case 3: return Underline::Double;
    case 4:
    case 20: return Underline::Dotted;
    case 6:
    case 23: return Underline::Thick;
    case 7:
    case 24: return Underline::Dash;
    case 9:
    case 25: return Underline::DotDash;
    case 10:
    case 26: return Underline::DotDotDash;
    case 11: return Underline::Wave;
    case 27: return Underline::WavyDouble;
    default: return Underline::Single;
  }
}

// Twentieths of a point to points, held within lo and hi: 720 becomes 36.
float twips(std::int16_t v, float lo, float hi) { return std::clamp(static_cast<float>(v) / 20.0f, lo, hi); }

// One side of a paragraph's borders (0 top, 1 left, 2 bottom, 3 right); none takes it away.
void para_border(ParaProps& p, std::size_t side, const std::optional<Border>& b) {
  // Taking away a side that was never set must not create an empty Borders record, so the
  // paragraph stays without one.
  if (!p.borders) {
    if (!b) return;
    p.borders.emplace();
  }
  std::optional<Border>* sides[4] = {&p.borders->top, &p.borders->left, &p.borders->bottom, &p.borders->right};
  *sides[side] = b;
}

constexpr std::size_t kMaxTabStops = 64;
// Stops closer than this are one position.
constexpr float kTabSame = 0.05f;

TabKind tab_kind(std::uint8_t jc) {
  switch (jc) {
    case 1: return TabKind::Center;
    case 2: return TabKind::Right;
    case 3: return TabKind::Decimal;
    case 4: return TabKind::Bar;
    default: return TabKind::Left;
  }
}

TabLeader tab_leader(std::uint8_t tlc) {
  switch (tlc) {
    case 1: return TabLeader::Dot;
    case 2: return TabLeader::Hyphen;
    case 3:
    case 4: return TabLeader::Underscore;  // the heavy line has no stop of its own
    case 5: return TabLeader::MiddleDot;
    default: return TabLeader::None;
  }
}

// sprmPChgTabsPapx and sprmPChgTabs: stops deleted at some positions, then stops added. The
// operand is cb, the deleted positions (with sprmPChgTabs their tolerances after them), then the
// added positions and one TBD byte each (jc in bits 0-2, leader in bits 3-5). A deleted position
// the list does not hold is kept as a clearing stop: it removes the stop the style gives there.
void change_tabs(ParaProps& p, Span a, bool tolerances) {
  // Byte 0 is the operand's own size, which each_sprm leaves in place, so the deleted count is at
  // 1.
  std::size_t at = 1;
  if (at >= a.size()) return;
  const std::size_t del = a[at++];
  const std::size_t del_bytes = del * (tolerances ? 4 : 2);
  if (at + del_bytes > a.size()) return;
  // The edit starts from the stops already in p, so a style's list changes what its bases laid
  // down instead of replacing it.
  std::vector<TabStop> tabs = p.tabs.value_or(std::vector<TabStop>{});
  auto pos_at = [&](std::size_t o) { return twips(static_cast<std::int16_t>(le16(a, o)), -1584, 1584); };
  for (std::size_t k = 0; k < del; ++k) {
    const float pos = pos_at(at + 2 * k);
    const float close = tolerances ? std::abs(static_cast<float>(static_cast<std::int16_t>(le16(a, at + 2 * del + 2 * k)))) / 20.0f : 0.0f;
    // The tolerance widens the match but never narrows it below kTabSame: deleting at 1440 with
    // tolerance 25 removes stops within 1.25 points of 72.
    const auto gone = std::erase_if(tabs, [&](const TabStop& t) { return std::abs(t.pos - pos) <= std::max(close, kTabSame); });
    if (gone == 0 && tabs.size() < kMaxTabStops) tabs.push_back(TabStop{pos, TabKind::Clear, TabLeader::None});
  }
  at += del_bytes;
  if (at < a.size()) {
    const std::size_t add = a[at++];
    // The TBD bytes follow all the positions, so finding the k-th of them inside the operand
    // proves that the k-th position is there too.
    for (std::size_t k = 0; k < add && at + 2 * add + k < a.size(); ++k) {
      const float pos = pos_at(at + 2 * k);
      const std::uint8_t tbd = a[at + 2 * add + k];
      // An added stop replaces what already sits at its position, a clearing stop included;
      // otherwise both would be in the list.
      std::erase_if(tabs, [&](const TabStop& t) { return std::abs(t.pos - pos) <= kTabSame; });
      if (tabs.size() < kMaxTabStops) tabs.push_back(TabStop{pos, tab_kind(tbd & 7), tab_leader((tbd >> 3) & 7)});
    }
  }
  std::stable_sort(tabs.begin(), tabs.end(), [](const TabStop& x, const TabStop& y) { return x.pos < y.pos; });
  if (tabs.empty()) {
    p.tabs.reset();
  } else {
    p.tabs = std::move(tabs);
  }
}

BorderStyle brc_style(std::uint8_t type) {
  switch (type) {
    case 2: return BorderStyle::Thick;
    case 3: return BorderStyle::Double;
    case 6: return BorderStyle::Dotted;
    case 7:
    case 22: return BorderStyle::Dashed;
    case 8:
    case 9:
    case 23: return BorderStyle::DotDash;
    case 10: return BorderStyle::Triple;
    case 20:
    case 21: return BorderStyle::Wave;
    default:
      if (type >= 11 && type <= 19) return BorderStyle::Double;  // the thick-thin families
      return BorderStyle::Single;
  }
}

}  // namespace

// Calls f for each operation in list order. The operand is a view into g and keeps its leading
// size byte where it has one, so handlers of variable-length operations must skip that byte
// themselves.
void each_sprm(Span g, const std::function<void(const Sprm&)>& f) {
  std::size_t at = 0;
  while (at + 2 <= g.size()) {
    const std::uint16_t op = le16(g, at);
    const auto len = operand_len(g, at + 2, op);
    // Without a known length the next opcode cannot be found, so the walk ends here; the
    // operations already passed to f stand.
    if (!len || *len > g.size() - (at + 2)) return;
    f(Sprm{op, g.subspan(at + 2, *len)});
    at += 2 + *len;
  }
}

Rgb ico_rgb(std::uint8_t ico) {
  static constexpr std::array<std::uint32_t, 16> kIco = {
      0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0xFFFF00, 0xFFFFFF,
      0x000080, 0x008080, 0x008000, 0x800080, 0x800000, 0x808000, 0x808080, 0xC0C0C0,
  };
  // Colour numbers start at 1: 6 reads entry 5, 0xFF0000. Outside 1 to 16 the result is a default
  // Rgb, so callers that treat 0 as automatic must test for it first.
  if (ico < 1 || ico > 16) return {};
  const std::uint32_t v = kIco[ico - 1];
  return Rgb{static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

std::optional<Border> brc80(Span b) {
  if (b.size() < 4 || le32(b, 0) == 0xFFFFFFFF) return std::nullopt;
  const std::uint8_t width = b[0], type = b[1], ico = b[2];
  // None means no border is given, while a type of 0 with a width yields a border of style Nil,
  // which states that there is no line.
  if (type == 0 && width == 0) return std::nullopt;
  Border br;
  br.style = type == 0 ? BorderStyle::Nil : type == 0xFF ? BorderStyle::Nil : brc_style(type);
  // Widths are in eighths of a point: 4 gives 0.5, and 0 is raised to the minimum of 0.25.
  br.width = std::clamp(static_cast<float>(width) / 8.0f, 0.25f, 12.0f);
  if (ico >= 1 && ico <= 16) br.colour = ico_rgb(ico);
  br.space = static_cast<float>(b[3] & 0x1F);
  return br;
}

std::optional<Border> brc(Span b) {
  if (b.size() < 8) return std::nullopt;
  // In this 8-byte form the colour comes first, in bytes 0 to 3, and width and type follow it. A
  // type of 0xFF gives none here, whereas brc80 turns it into a Nil border.
  const std::uint8_t width = b[4], type = b[5];
  if ((type == 0 && width == 0) || type == 0xFF) return std::nullopt;
  Border br;
  br.style = type == 0 ? BorderStyle::Nil : brc_style(type);
  br.width = std::clamp(static_cast<float>(width) / 8.0f, 0.25f, 12.0f);
  if (b[3] != 0xFF) br.colour = Rgb{b[0], b[1], b[2]};  // 0xFF000000: automatic
  br.space = static_cast<float>(b[6] & 0x1F);
  return br;
}

namespace stsh {

FontNames fonts(Span table, std::uint32_t fc, std::uint32_t lcb) {
  FontNames out;
  if (lcb < 2 || std::uint64_t{fc} + lcb > table.size()) return out;
  const Span b = table.subspan(fc, lcb);
  // A first word of 0xFFFF marks the layout with 2-byte entry lengths and the count at offset 4;
  // otherwise that word is the count itself and the entries have 1-byte lengths.
  if (le16(b, 0) != 0xFFFF) {
    const std::size_t count = std::min<std::size_t>(le16(b, 0), kMaxFonts);
    const std::size_t extra = lcb > 3 ? le16(b, 2) : 0;
    std::size_t at = 4;
    for (std::size_t k = 0; k < count && at < lcb; ++k) {
      const std::size_t size = std::size_t{1} + b[at];
      // The name begins 40 bytes into the entry, size byte included. An entry too short for one
      // still adds an empty name, because font operations refer to fonts by position.
      out.push_back(font_name(b.subspan(at, std::min(size, b.size() - at)), 40));
      at += size + extra;
    }
    return out;
  }
  if (lcb <= 5) return out;
  const std::size_t count = std::min<std::size_t>(le16(b, 4), kMaxFonts);
  std::size_t at = 6;
  for (std::size_t k = 0; k < count && at + 2 <= b.size(); ++k) {
    const std::size_t len = le16(b, at);
    at += 2;
    if (at + len > b.size()) break;
    out.push_back(font_name(b.subspan(at, len), 40));
    at += len;
  }
  return out;
}

// A style's position in the result is its istd. Slots that are empty or too short are therefore
// pushed as blank records; dropping one would shift the base references of the styles after it.
ReadResult<std::vector<RawStyle>> parse(Span table, std::uint32_t fc, std::uint32_t lcb) {
  if (std::uint64_t{fc} + lcb > table.size()) return ReadError{ReadError::Kind::Corrupt, "STSH outside the Table stream"};
  std::vector<RawStyle> out;
  const Span b = table.subspan(fc, lcb);
  if (lcb < 4) return out;
  const std::size_t cb_stshi = le16(b, 0);
  if (cb_stshi < 4 || lcb < cb_stshi + 2) return out;
  const std::size_t cstd = std::min<std::size_t>(le16(b, 2), kMaxStyles);
  // The fixed part of a style is 18 or 10 bytes long, and its name starts right after it.
  const std::size_t base_size = le16(b, 4) == 18 ? 18 : 10;  // cbSTDBaseInFile
  std::size_t at = cb_stshi + 2;
  for (std::size_t k = 0; k < cstd && at + 2 <= b.size(); ++k) {
    const std::size_t cb = le16(b, at);
    const std::size_t span = std::min(cb + 2, b.size() - at);
    const Span slot = b.subspan(at, span);
    at += span;
    RawStyle st;
    if (cb == 0 || span < std::min(cb >= 2 ? cb - 2 : 0, base_size) + 2) {
      out.push_back(std::move(st));
      continue;
    }
    const Span std_ = slot.subspan(2);
    std::size_t cupx = 0;
    // Too short to hold a base: treated as a paragraph style with none, 4095 being the value that
    // ends a base chain.
    if (cb < 5) {
      st.istd_base = 4095;
      st.sgc = 1;
    } else {
      // Two words each pack a 4-bit field under a 12-bit one: 0x0011 at offset 2 means kind 1
      // based on slot 1, and 0xFFF1 means kind 1 with no base.
      const std::uint8_t stk = std_[2] & 0x0F;
      st.sgc = stk <= 1 ? 1 : stk;
      st.istd_base = cb == 5 ? 4095 : static_cast<std::uint16_t>(le16(std_, 2) >> 4);
      cupx = cb >= 8 ? std::min<std::size_t>(std_[4] & 0x0F, 3) : 0;
    }
    std::size_t p = base_size;
    std::vector<Span> upx;
    if (p + 2 <= std_.size()) {
      const std::size_t cch = le16(std_, p);
      p += 2;
      if (p + 2 * cch <= std_.size()) st.name = utf16_name(std_, p, std::min<std::size_t>(cch, 256));
      // A name may hold a zero unit: it is cut there, as Word reads it.
      p += 2 * cch + 2;
      for (std::size_t u = 0; u < cupx && p + 2 <= std_.size(); ++u) {
        const std::size_t cb_upx = le16(std_, p);
        p += 2;
        // A list that runs past the slot is kept as an empty span, so that the ones read before it
        // keep their index, which decides what each list means below.
        upx.push_back(p + cb_upx <= std_.size() ? std_.subspan(p, cb_upx) : Span{});
        // Lists are padded to an even length: one of 5 bytes moves p by 6.
        p += cb_upx + (cb_upx & 1);
      }
    }
    if (st.sgc == 1 && !upx.empty()) {
      // A paragraph style has its paragraph list first, behind a 2-byte istd that is dropped, and
      // its character list second. A character style has only the latter. The bytes are copied, so
      // a RawStyle does not depend on the table span.
      if (upx[0].size() > 2) st.upx_para.assign(upx[0].begin() + 2, upx[0].end());
      if (upx.size() > 1) st.upx_char.assign(upx[1].begin(), upx[1].end());
    } else if (st.sgc == 2 && !upx.empty()) {
      st.upx_char.assign(upx[0].begin(), upx[0].end());
    }
    out.push_back(std::move(st));
  }
  return out;
}

}  // namespace stsh

CharProps char_props(Span grpprl, const FontNames& fonts, const CharProps& base) {
  CharProps p = base;
  fmt::apply_chain(p, grpprl, fonts);
  return p;
}

namespace fmt {

// `p` changes as the list runs, while `base` must hold the properties from before it. Operations
// not listed here are ignored.
void apply_char(CharProps& p, const Sprm& s, const CharProps& base, const FontNames& fonts) {
  const Span a = s.arg;
  auto set_toggle = [&](std::optional<bool>& field, const std::optional<bool>& was) {
    // Toggles compare with `base`, not with `p`: over a bold base, 0x81 gives false, and a second
    // 0x81 in the same list gives false again instead of flipping back.
    if (auto v = toggle(a, was)) field = *v;
  };
  switch (s.op) {
    case 0x0835: set_toggle(p.bold, base.bold); break;
    case 0x0836: set_toggle(p.italic, base.italic); break;
    case 0x0837: set_toggle(p.strike, base.strike); break;
    case 0x083A: set_toggle(p.small_caps, base.small_caps); break;
    case 0x083B: set_toggle(p.caps, base.caps); break;
    case 0x083C: set_toggle(p.vanish, base.vanish); break;
    case 0x2A0C:
      if (a.empty() || a[0] == 0) {
        p.highlight = Highlight::None;
      } else if (a[0] <= 16) {
        p.highlight = kHighlights[a[0] - 1];
      }
      break;
    case 0x2A3E: p.underline = a.empty() ? Underline::None : kul(a[0]); break;
    case 0x2A42:
      if (a.empty()) {
        p.color = Color{Rgb{}};
      } else if (a[0] == 0) {
        p.color = Color{};
      } else if (a[0] <= 16) {
        p.color = Color{ico_rgb(a[0])};
      }
      break;
    case 0x4845:
      if (a.size() >= 2) {
        const std::uint16_t v = le16(a, 0);
        // The operand is a signed vertical shift of which only the direction is kept: 6 is a
        // superscript, and 0xFFFA, that is -6, a subscript.
        p.vert_align = v == 0 ? VertAlign::Baseline : v < 0x8000 ? VertAlign::Superscript : VertAlign::Subscript;
      }
      break;
    case 0x4A43:
      // Sizes are stored in half points: 24 becomes 12.
      if (a.size() >= 2) p.size = std::clamp(static_cast<float>(le16(a, 0)) / 2.0f, 1.0f, 1638.0f);
      break;
    case 0x4A4F:
      // An index beyond the font list leaves the current font as it is.
      if (a.size() >= 2 && le16(a, 0) < fonts.size()) p.font = fonts[le16(a, 0)];
      break;
    case 0x6870:
      if (a.size() >= 3) p.color = Color{Rgb{a[0], a[1], a[2]}};
      break;
    case 0x8840:  // sprmCDxaSpace: letter spacing in twips
      if (a.size() >= 2) p.spacing = twips(static_cast<std::int16_t>(le16(a, 0)), -1584, 1584);
      break;
    default: break;
  }
}

void apply_para(ParaProps& p, const Sprm& s) {
  const Span a = s.arg;
  auto i16 = [&]() -> std::optional<std::int16_t> {
    if (a.size() < 2) return std::nullopt;
    return static_cast<std::int16_t>(le16(a, 0));
  };
  switch (s.op) {
    case 0x2403:
    case 0x2461:
      // The operand is cast straight to the enum, so the first five values of Justification must
      // keep the order of the file's codes; larger codes fall back to 0.
      p.justification = static_cast<Justification>(!a.empty() && a[0] < 5 ? a[0] : 0);
      break;
    case 0x2405:
    case 0x2406:
    case 0x2407:
      if (!a.empty() && a[0] != 0 && a[0] != 0x80 && a[0] != 0x81) {
        (s.op == 0x2405 ? p.keep_lines : s.op == 0x2406 ? p.keep_next : p.page_break_before) = true;
      }
      break;
    case 0x2640:
      if (!a.empty()) p.outline_lvl = std::min<std::uint8_t>(a[0], 8);
      break;
    case 0x6412: {
      const std::int16_t dya = a.size() >= 2 ? static_cast<std::int16_t>(le16(a, 0)) : 0;
      const bool mult = a.size() < 4 || le16(a, 2) != 0;
      const float mag = std::abs(static_cast<float>(dya));
      // A multiple is stored in 240ths of a line, so 360 gives 1.5 lines. Otherwise the value is
      // in twips and its sign selects the rule: 240 is at least 12 points, -240 exactly 12.
      if (mult) {
        p.line = LineSpacing{LineRule::Auto, std::clamp(mag / 240.0f, 0.1f, 20.0f)};
      } else {
        p.line = LineSpacing{dya >= 0 ? LineRule::AtLeast : LineRule::Exact, std::clamp(mag / 20.0f, 0.0f, 1584.0f)};
      }
      break;
    }
    case 0x840E:
    case 0x845D:
      if (auto v = i16()) p.ind_right = twips(*v, -1000, 1000);
      break;
    case 0x840F:
    case 0x845E:
      if (auto v = i16()) p.ind_left = twips(*v, -1000, 1000);
      break;
    case 0x8460:
      // A negative value survives the clamp and makes a hanging indent: -360 becomes -18 points.
      if (auto v = i16()) p.ind_first_line = twips(*v, -1000, 1000);
      break;
    case 0xA413:
      if (auto v = i16()) p.spacing_before = twips(*v, 0, 3168);
      break;
    case 0xA414:
      if (auto v = i16()) p.spacing_after = twips(*v, 0, 3168);
      break;
    case 0x246D:
      if (!a.empty()) p.contextual_spacing = a[0] != 0;
      break;
    case 0x6424:
    case 0x6425:
    case 0x6426:
    case 0x6427:
      // The four opcodes follow the side order of para_border: 0x6426 - 0x6424 = 2 is the bottom.
      para_border(p, s.op - 0x6424, brc80(a));
      break;
    case 0xC64E:
    case 0xC64F:
    case 0xC650:
    case 0xC651:
      // The operand starts with its size byte, which must be skipped before brc reads the colour.
      if (!a.empty()) para_border(p, s.op - 0xC64E, brc(a.subspan(1)));
      break;
    case 0xC60D: change_tabs(p, a, false); break;
    case 0xC615: change_tabs(p, a, true); break;
    default: break;
  }
}

void apply_chain(CharProps& p, Span grpprl, const FontNames& fonts) {
  // The copy is taken before the first operation so that toggles have a fixed state to flip
  // against while p is being changed.
  const CharProps base = p;
  each_sprm(grpprl, [&](const Sprm& s) {
    if (s.sgc() == 2) apply_char(p, s, base, fonts);
  });
}

void apply_chain_para(ParaProps& p, Span grpprl) {
  each_sprm(grpprl, [&](const Sprm& s) {
    if (s.sgc() == 1) apply_para(p, s);
  });
}

// `num` carries over between calls: run over the bases and then the style, it lets the style set
// the level alone and keep the list of its base. A num_id of 0 means no list, and values above
// 2046 count as 0.
void list_of(Span grpprl, std::optional<NumPr>& num) {
  each_sprm(grpprl, [&](const Sprm& s) {
    if (s.op == 0x260A) {
      if (!num) num.emplace();
      num->ilvl = s.arg.empty() ? 0 : std::min<std::uint8_t>(s.arg[0], 8);
    } else if (s.op == 0x460B) {
      const std::uint16_t ilfo = s.arg.size() >= 2 ? le16(s.arg, 0) : 0;
      if (!num) num.emplace();
      num->num_id = ilfo <= 2046 ? ilfo : 0;
    }
  });
}

// Both a style's own id and the based_on of its children come from here, so any change must keep
// giving equal names equal ids. Most names get each word capitalised ("list bullet" becomes "List
// Bullet"), while those in kFirstOnly get one capital ("Body text").
std::string style_id(std::string_view name) {
  const std::string_view t = u8::trim_space(name);
  const std::string l = ascii_lower(t);
  if (l == "title") return "Title";
  if (l == "normal") return "Normal";
  if (l == "subtitle") return "Subtitle";
  if (l == "default paragraph font") return "Default Paragraph Font";
  static constexpr std::array<std::string_view, 7> kFirstOnly = {
      "quote", "body text", "body text 2", "body text 3", "body text indent", "body text indent 2",
      "body text indent 3"};
  if (std::find(kFirstOnly.begin(), kFirstOnly.end(), l) != kFirstOnly.end()) {
    std::string out = l;
    out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
  }
  std::string out;
  bool word_start = true;
  for (std::size_t i = 0; i < t.size();) {
    // Steps by whole UTF-8 characters, so that to_upper never receives part of one.
    const std::size_t next = i + u8::decode(t, i).len;
    const std::string_view ch = t.substr(i, next - i);
    if (word_start && ch != " ") {
      out += zaza::text::to_upper(ch);
    } else {
      out += ch;
    }
    word_start = ch == " ";
    i = next;
  }
  return out;
}

// Gives 0 for anything but a plain number after the prefix: "Heading 2" and "heading +2" give 2,
// "heading 2 char" gives 0, and so does a number above 255.
std::uint8_t heading_level(std::string_view name) {
  const std::string l = trimmed_lower(name);
  if (!l.starts_with("heading ") || l.size() == 8) return 0;
  std::string_view rest = std::string_view(l).substr(8);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  unsigned v = 0;
  for (char c : rest) {
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > 255) return 0;
  }
  return static_cast<std::uint8_t>(v);
}

namespace {

// How deep a chain of bases is followed: real documents stay within a few levels, and a bound
// keeps a crafted sheet of thousands of styles from costing their square.
constexpr std::size_t kMaxBaseDepth = 16;

// The slots a style is based on, nearest first: named slots only; a loop, an empty slot or the
// depth bound ends the chain.
std::vector<std::size_t> base_chain(const std::vector<RawStyle>& raw, std::size_t i) {
  std::vector<std::size_t> out;
  // With style 5 based on 2 and 2 based on 0, the result for 5 is {2, 0}. Callers walk it
  // backwards to start at the root.
  for (std::size_t b = raw[i].istd_base; out.size() < kMaxBaseDepth && b != 4095 && b < raw.size() && b != i &&
                                         !raw[b].name.empty() && std::find(out.begin(), out.end(), b) == out.end();
       b = raw[b].istd_base) {
    out.push_back(b);
  }
  return out;
}

}  // namespace

StyleSheet stylesheet(const std::vector<RawStyle>& raw, const FontNames& fonts) {
  StyleSheet sheet = StyleSheet::empty();
  if (!fonts.empty()) sheet.run_defaults.font = fonts[0];
  sheet.run_defaults.size = 10;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const RawStyle& r = raw[i];
    // Unnamed slots are left out, so positions in sheet.styles need not equal the istd; styles are
    // linked by id instead.
    if (r.name.empty()) continue;
    Style st;
    st.id = style_id(r.name);
    switch (r.sgc) {
      case 2: st.kind = StyleKind::Character; break;
      case 3: st.kind = StyleKind::Table; break;
      case 4: st.kind = StyleKind::Numbering; break;
      default: st.kind = StyleKind::Paragraph; break;
    }
    // A base may sit in any slot, before or after the style (writers put their own heading
    // bases after the built-in slots); the whole chain is laid down from its root, so that
    // toggles flip against what the bases made.
    const auto bases = base_chain(raw, i);
    // Only the nearest base is recorded, yet st.rpr and st.ppr below receive the values of the
    // whole chain and not just the style's own differences.
    if (!bases.empty()) st.based_on = style_id(raw[bases.front()].name);
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
      // Each call takes the properties built so far as its toggle base: a bold base and a child
      // with 0x81 end up not bold.
      fmt::apply_chain(st.rpr, raw[*it].upx_char, fonts);
      fmt::apply_chain_para(st.ppr, raw[*it].upx_para);
    }
    fmt::apply_chain(st.rpr, r.upx_char, fonts);
    fmt::apply_chain_para(st.ppr, r.upx_para);
    // A paragraph style may number its paragraphs (a heading style tied to an outline list).
    if (st.kind == StyleKind::Paragraph) {
      std::optional<NumPr> num;
      for (auto it = bases.rbegin(); it != bases.rend(); ++it) fmt::list_of(raw[*it].upx_para, num);
      fmt::list_of(r.upx_para, num);
      // Checked only after the whole chain, so a style that sets list 0 drops the numbering its
      // base gave it.
      if (num && num->num_id != 0) st.ppr.num_pr = num;
    }
    const std::uint8_t level = heading_level(r.name);
    // A level set by the style or its bases wins over the one in the name. Outline levels count
    // from 0, so "heading 1" gives 0.
    if (st.kind == StyleKind::Paragraph && !st.ppr.outline_lvl && level >= 1) {
      st.ppr.outline_lvl = static_cast<std::uint8_t>(level - 1);
    }
    const std::string l = trimmed_lower(r.name);
    if (level >= 1) {
      st.name = "Heading " + std::to_string(level);
    } else if (l == "body text") {
      st.name = "Body Text";
    } else {
      st.name = st.id;
    }
    sheet.styles.push_back(std::move(st));
  }
  return sheet;
}

}  // namespace fmt

}  // namespace vuzudizuv_docbin
