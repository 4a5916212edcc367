// List numbering: reading numbering.xml, the synthetic lists and the label counters.
#include "docx/numbering.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "docx/part_text.hpp"
#include "docx/read_util.hpp"
#include "layout/limits.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docx {
namespace {

namespace xml = zaza::xml;
namespace utf8 = zaza::base::utf8;
using util::attr;

// A repeated-letter or thousands run longer than this only comes from a hostile start value;
// a label that long would be megabytes per paragraph.
constexpr std::uint32_t kMaxRepeat = 1000;

std::vector<NumLvl> default_levels() { return std::vector<NumLvl>(kListLevels); }

// Bullets of Word's bullet library in the two symbol fonts, by their code in the font (written
// as the code itself or in the private-use page U+F0xx): the same shape as a Unicode character,
// which the text fonts and the fallback faces can draw.
struct SymbolBullet {
  char32_t code;
  const char* shown;
};
constexpr SymbolBullet kWingdingsBullets[] = {
    {0x6E, "\u25A0"}, {0x71, "\u2751"}, {0x75, "\u25C6"}, {0x76, "\u2756"},
    {0xA7, "\u25AA"}, {0xA8, "\u25FB"}, {0xD8, "\u27A2"}, {0xFC, "\u2714"},
};
constexpr SymbolBullet kSymbolBullets[] = {{0xA8, "\u2666"}, {0xAE, "\u2192"}, {0xDE, "\u21D2"}};

bool is_private_use(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// The code a symbol font gives the character: its low byte when written as U+F020..U+F0FF or
// as a Latin-1 character.
std::optional<char32_t> symbol_code(char32_t c) {
  if (c >= 0xF020 && c <= 0xF0FF) return c - 0xF000;
  if (c >= 0x20 && c <= 0xFF) return c;
  return std::nullopt;
}

std::string bullet_label(const NumLvl& lvl) {
  char32_t first = 0x2022;
  if (!lvl.lvl_text.empty()) first = utf8::decode(lvl.lvl_text, 0).cp;
  const std::string font = zaza::base::ascii_lower(lvl.font);
  const bool wingding = font.find("wingding") != std::string::npos;
  const bool symbol = (font.find("symbol") != std::string::npos && font.find("noto") == std::string::npos) || wingding;
  switch (first) {
    case U'-': case 0x2013: case 0x2014: return "-";
    case U'o': case 0x25CB: case 0x25E6: return "o";
    case U'l': case 0xF06C: return wingding ? "\u25CF" : symbol ? "\u2022" : "";
    case 0x00B7: case 0x2022: return "\u2022";
    default: break;
  }
  std::string own;
  utf8::append(own, first);
  if (symbol) {
    // A code of the font: its shape when it is a known bullet, else the round bullet. A
    // character beyond the codes (a font named for its symbols, such as Segoe UI Symbol, holds
    // Unicode symbols) is itself.
    const std::string_view name = utf8::trim_space(font);
    const auto code = symbol_code(first);
    if (!code) return is_private_use(first) ? "\u2022" : own;
    const auto find = [&](const auto& table) -> const char* {
      for (const SymbolBullet& b : table) {
        if (b.code == *code) return b.shown;
      }
      return nullptr;
    };
    const char* shown = name == "wingdings" ? find(kWingdingsBullets) : name == "symbol" ? find(kSymbolBullets) : nullptr;
    return shown ? shown : "\u2022";
  }
  // A text font: the character stands for itself (➢, ✓, *), except white space (no visible
  // bullet) and a private-use code meant for a symbol font whose name the level lost.
  if (is_private_use(first)) return "\u2022";
  if (first < 0x20 || utf8::is_space(first) || first == 0x200B) return "";
  return own;
}

// Synthetic lists: level 0 of each kind.
struct Kind {
  const char* fmt;
  const char* text;
};
constexpr Kind kDecimalDot{"decimal", "%1."};
constexpr Kind kNumberedKinds[6] = {
    {"decimal", "%1."}, {"decimal", "%1)"}, {"upperRoman", "%1."},
    {"upperLetter", "%1."}, {"lowerLetter", "%1)"}, {"lowerRoman", "%1."},
};
constexpr const char* kBullets[6] = {"\u25CB", "\u25AA", "\u25C6", "\u27A2", "\u2713", "\u2013"};

std::array<SyntheticLevel, kListLevels> numbered(Kind k, std::uint32_t start) {
  std::array<SyntheticLevel, kListLevels> out;
  out[0] = SyntheticLevel{k.fmt, k.text, start, std::nullopt};
  for (std::size_t lv = 1; lv < kListLevels; ++lv) {
    std::string text;
    for (std::size_t j = 1; j <= lv + 1; ++j) text += "%" + std::to_string(j) + ".";
    out[lv] = SyntheticLevel{"decimal", std::move(text), 1, std::nullopt};
  }
  return out;
}

std::array<SyntheticLevel, kListLevels> bulleted(const char* glyph) {
  std::array<SyntheticLevel, kListLevels> out;
  out.fill(SyntheticLevel{"bullet", glyph, 1, std::string(glyph)});
  return out;
}

std::optional<std::array<SyntheticLevel, kListLevels>> synthetic_for(std::uint64_t id) {
  if (id == 8001) return numbered(kNumberedKinds[0], 1);
  if (id == 8002) return bulleted("\u2022");
  if (id >= 8003 && id <= 8007) return numbered(kNumberedKinds[id - 8002], 1);
  if (id >= 8011 && id <= 8016) return bulleted(kBullets[id - 8011]);
  if (id >= 8100 && id <= 8199) return numbered(kDecimalDot, 1);
  if (id >= 8201 && id <= 8299) return numbered(kDecimalDot, static_cast<std::uint32_t>(id - 8200));
  if (id >= 9000 && id <= 9599) return numbered(kNumberedKinds[(id - 9000) / 100], 1);
  return std::nullopt;
}

std::vector<NumLvl> to_levels(const std::array<SyntheticLevel, kListLevels>& syn) {
  std::vector<NumLvl> out(kListLevels);
  for (std::size_t k = 0; k < kListLevels; ++k) {
    out[k].num_fmt = syn[k].num_fmt;
    out[k].lvl_text = syn[k].lvl_text;
    out[k].start = syn[k].start;
    out[k].left_px = static_cast<float>((k + 1) * 720) * kPxPerTwip;
    out[k].hanging = 360.0f * kPxPerTwip;
  }
  return out;
}

// The properties of one w:lvl (its own children and those of its w:pPr and w:rPr, flattened).
using LevelRow = util::ElementRow<NumLvl&>;
namespace lvl {

void start(const xml::Event& ev, NumLvl& lv) { lv.start = util::num_u32(attr(ev, "w:val")).value_or(1); }
void format(const xml::Event& ev, NumLvl& lv) { lv.num_fmt = attr(ev, "w:val").value_or(std::string()); }
void suffix(const xml::Event& ev, NumLvl& lv) {
  const auto v = attr(ev, "w:val");
  lv.suffix = v == "space" ? " " : v == "nothing" ? "" : "\t";
}
void text(const xml::Event& ev, NumLvl& lv) { lv.lvl_text = attr(ev, "w:val").value_or(std::string()); }
void jc(const xml::Event& ev, NumLvl& lv) { lv.jc = attr(ev, "w:val"); }
void indents(const xml::Event& ev, NumLvl& lv) {
  auto px = [&](const char* a) -> std::optional<float> {
    auto v = util::num_f32(attr(ev, a));
    return v ? std::optional<float>(util::twips_px(*v)) : std::nullopt;
  };
  lv.left_px = ev.attr("w:left") ? px("w:left") : px("w:start");
  lv.hanging = px("w:hanging");
}
void font(const xml::Event& ev, NumLvl& lv) {
  if (auto a = attr(ev, "w:ascii")) lv.font = *a;
}
void size(const xml::Event& ev, NumLvl& lv) {
  auto v = util::num_f32(attr(ev, "w:val"));
  lv.size_px = v ? std::optional<float>(util::size_from_half_pt(*v)) : std::nullopt;
}

}  // namespace lvl

constexpr LevelRow kLevelProps[] = {
    {"w:start", lvl::start},
    {"w:numFmt", lvl::format},
    {"w:suff", lvl::suffix},
    {"w:lvlText", lvl::text},
    {"w:jc", lvl::jc},  // in the level's w:pPr: the alignment of its paragraphs
    {"w:ind", lvl::indents},
    {"w:rFonts", lvl::font},
    {"w:sz", lvl::size},
};

std::int32_t start_of(const NumLvl& lvl) {
  std::uint32_t s = std::max<std::uint32_t>(lvl.start, 1);
  return static_cast<std::int32_t>(std::min<std::uint32_t>(s, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

std::string roman(std::uint32_t n) {
  static constexpr std::pair<std::uint32_t, const char*> kPairs[] = {
      {1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"}, {90, "XC"}, {50, "L"},
      {40, "XL"},  {10, "X"},   {9, "IX"},  {5, "V"},    {4, "IV"},  {1, "I"}};
  std::string out;
  if (n / 1000 > kMaxRepeat) n = kMaxRepeat * 1000 + n % 1000;
  for (auto [v, s] : kPairs) {
    while (n >= v) {
      out += s;
      n -= v;
    }
  }
  return out;
}

std::string fmt_num(std::uint32_t n, std::string_view f) {
  if (f == "none") return "";
  if (f == "lowerRoman" || f == "upperRoman") {
    std::string r = roman(n);
    if (f == "lowerRoman") r = zaza::base::ascii_lower(r);
    return r;
  }
  if (f == "lowerLetter" || f == "upperLetter") {
    if (n == 0) return "";
    const std::uint32_t m = n - 1;
    const char base = f == "lowerLetter" ? 'a' : 'A';
    return std::string(std::min(m / 26 + 1, kMaxRepeat), static_cast<char>(base + m % 26));
  }
  return std::to_string(n);
}

std::optional<std::array<SyntheticLevel, kListLevels>> synthetic_levels(std::string_view list_id) {
  auto id = zaza::base::parse_u64(list_id);
  if (!id) return std::nullopt;
  return synthetic_for(*id);
}

void inject_synthetic_defs(std::unordered_map<std::string, std::vector<NumLvl>>& defs) {
  // Built once: every load adds the same ~800 lists, and building their level texts anew each
  // time would cost more than reading a typical numbering part.
  static const std::vector<std::pair<std::string, std::vector<NumLvl>>> kAll = [] {
    std::vector<std::pair<std::string, std::vector<NumLvl>>> all;
    for (auto [lo, hi] : {std::pair{8001, 8007}, {8011, 8016}, {8100, 8199}, {8201, 8299}, {9000, 9599}}) {
      for (int id = lo; id <= hi; ++id) {
        if (auto syn = synthetic_for(static_cast<std::uint64_t>(id))) all.emplace_back(std::to_string(id), to_levels(*syn));
      }
    }
    return all;
  }();
  defs.reserve(defs.size() + kAll.size());
  for (const auto& [id, levels] : kAll) defs.try_emplace(id, levels);
}

Numbering parse_numbering(ByteView package) {
  Numbering out;
  std::string text = read_xml_part(package, "word/numbering.xml").value_or(std::string());
  std::unordered_map<std::string, std::vector<NumLvl>> abstracts;
  std::optional<std::string> abstract_id;
  std::vector<NumLvl> levels;
  // The selected w:lvl; kListLevels and above select nothing (none before the first w:lvl).
  std::size_t level = kListLevels;
  std::optional<std::string> num_id;
  std::uint32_t override_level = 0;
  std::vector<std::pair<std::string, std::string>> pairs;  // numId → abstractNumId
  struct StartOverride {
    std::string num_id;
    std::uint32_t level;
    std::uint32_t start;
  };
  std::vector<StartOverride> overrides;

  auto reader = part_reader(text);
  while (auto ev = reader.next()) {
    const std::string_view n = ev->name;
    if (ev->kind == xml::Kind::End) {
      if (n == "w:abstractNum") {
        if (abstract_id) abstracts.insert_or_assign(*abstract_id, std::move(levels));
        abstract_id.reset();
        level = kListLevels;
      }
      continue;
    }
    if (ev->kind != xml::Kind::Start && ev->kind != xml::Kind::Empty) continue;
    if (n == "w:abstractNum") {
      abstract_id = attr(*ev, "w:abstractNumId");
      levels = default_levels();
      level = kListLevels;
      if (ev->kind == xml::Kind::Empty) {
        if (abstract_id) abstracts.insert_or_assign(*abstract_id, std::move(levels));
        abstract_id.reset();
      }
      continue;
    }
    if (n == "w:num") {
      num_id = attr(*ev, "w:numId");
      continue;
    }
    if (n == "w:abstractNumId") {
      auto v = attr(*ev, "w:val");
      if (num_id && v) pairs.emplace_back(*num_id, *v);
      continue;
    }
    if (n == "w:lvlOverride") {
      override_level = util::num_u32(attr(*ev, "w:ilvl")).value_or(0);
      continue;
    }
    if (n == "w:startOverride") {
      auto v = util::num_u32(attr(*ev, "w:val"));
      if (num_id && v) overrides.push_back({*num_id, override_level, *v});
      continue;
    }
    if (!abstract_id) continue;
    if (n == "w:lvl") {
      level = util::num_u32(attr(*ev, "w:ilvl")).value_or(0);
      continue;
    }
    if (level >= kListLevels) continue;
    if (const LevelRow* row = util::find_row(kLevelProps, n)) row->read(*ev, levels[level]);
  }

  for (const auto& [nid, aid] : pairs) {
    auto it = abstracts.find(aid);
    if (it == abstracts.end()) continue;
    std::vector<NumLvl> copy = it->second;
    for (const StartOverride& o : overrides) {
      if (o.num_id == nid && o.level < kListLevels) copy[o.level].start = o.start;
    }
    out.defs.insert_or_assign(nid, std::move(copy));
  }
  inject_synthetic_defs(out.defs);
  return out;
}

std::optional<NumLabel> Numbering::next_label(std::string_view num_id, std::uint32_t level) {
  auto def = defs.find(std::string(num_id));
  if (def == defs.end() || level >= def->second.size()) return std::nullopt;
  const std::vector<NumLvl>& lvls = def->second;
  auto& cs = counters[def->first];
  if (cs.empty()) cs.assign(std::max(kListLevels, lvls.size()), 0);

  for (std::size_t k = 0; k < level; ++k) {
    if (cs[k] == 0) cs[k] = start_of(lvls[k]);
  }
  std::int32_t& c = cs[level];
  if (c == 0) c = start_of(lvls[level]);
  else if (c < std::numeric_limits<std::int32_t>::max()) ++c;
  for (std::size_t k = level + 1; k < cs.size(); ++k) cs[k] = 0;

  const NumLvl& lvl = lvls[level];
  if (lvl.num_fmt == "bullet") return NumLabel{bullet_label(lvl), lvl};

  // One pass over the level text: each %1..%9 becomes its level's number, and the label stops at
  // kMaxLabelBytes (a level text of thousands of placeholders would otherwise be megabytes).
  std::array<std::optional<std::string>, 9> pieces;
  std::string label;
  const std::string_view text = lvl.lvl_text;
  std::size_t i = 0;
  for (; i < text.size() && label.size() < limits::kMaxLabelBytes; ++i) {
    if (text[i] != '%' || i + 1 >= text.size() || text[i + 1] < '1' || text[i + 1] > '9') {
      // Whole characters, so that stopping at the cap never leaves the first bytes of one.
      const std::size_t n = std::max<std::size_t>(1, zaza::base::utf8::decode(text, i).len);
      label.append(text.substr(i, n));
      i += n - 1;
      continue;
    }
    const std::size_t k = static_cast<std::size_t>(text[i + 1] - '1');
    if (!pieces[k]) {
      const std::uint32_t value = k < cs.size() ? static_cast<std::uint32_t>(std::max<std::int32_t>(cs[k], 1)) : 1;
      const std::string_view f = k < lvls.size() ? std::string_view(lvls[k].num_fmt) : std::string_view("decimal");
      pieces[k] = fmt_num(value, f);
    }
    label += *pieces[k];
    ++i;
  }
  if (i < text.size() || label.size() > limits::kMaxLabelBytes) {
    label.resize(zaza::base::utf8::prev_boundary(label, std::min(label.size(), limits::kMaxLabelBytes)));
    limits::note_cut(limits::kCutLabel);
  }
  return NumLabel{std::move(label), lvl};
}

}  // namespace dadedi_zod::docx
