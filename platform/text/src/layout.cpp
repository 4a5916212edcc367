// Itemising, shaping and cluster building of one paragraph.
#include "zaza/text/layout.hpp"

#include <algorithm>
#include <unordered_map>

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include "zaza/base/utf8.hpp"

namespace zaza::text {
namespace {

namespace utf8 = zaza::base::utf8;

void close_utext(UText* t) { utext_close(t); }
using UTextHandle = Handle<UText, close_utext>;
using UBrk = Handle<UBreakIterator, ubrk_close>;
using UBiDiHandle = Handle<UBiDi, ubidi_close>;

// Break iterators are costly to open; each thread keeps one of each kind and points it at
// the text of the moment.
UBreakIterator* iterator(UBreakIteratorType kind) {
  thread_local UBrk chars, lines;
  UBrk& slot = kind == UBRK_CHARACTER ? chars : lines;
  if (!slot) {
    UErrorCode st = U_ZERO_ERROR;
    slot.reset(ubrk_open(kind, "", nullptr, 0, &st));
    if (U_FAILURE(st)) slot.reset();
  }
  return slot.get();
}

// Byte offsets (ascending, the text end included) at which the iterator finds boundaries.
std::vector<std::uint32_t> boundaries(UBreakIteratorType kind, const std::string& text) {
  std::vector<std::uint32_t> out;
  UErrorCode st = U_ZERO_ERROR;
  UTextHandle ut(utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &st));
  UBreakIterator* bi = iterator(kind);
  if (U_FAILURE(st) || !bi) return out;
  ubrk_setUText(bi, ut.get(), &st);
  if (U_FAILURE(st)) return out;
  for (int32_t p = ubrk_first(bi); p != UBRK_DONE; p = ubrk_next(bi)) out.push_back(std::uint32_t(p));
  // Point the cached iterator away from the text that is about to go.
  static const char empty[1] = {0};
  UTextHandle none(utext_openUTF8(nullptr, empty, 0, &st));
  ubrk_setUText(bi, none.get(), &st);
  return out;
}

Whitespace whitespace_of(char32_t c) {
  switch (c) {
    case 0x20: case 0x1680: case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004:
    case 0x2005: case 0x2006: case 0x2008: case 0x2009: case 0x200A: case 0x205F: case 0x3000:
      return Whitespace::Space;
    case 0xA0: case 0x2007: case 0x202F:
      return Whitespace::NoBreakSpace;
    case 0x09:
      return Whitespace::Tab;
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
      return Whitespace::Newline;
    default:
      return Whitespace::None;
  }
}

// Characters a font need not have for a cluster to be drawn in it: controls and invisible
// format characters, which shaping hides or the layout gives no glyph.
bool coverage_exempt(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0xAD || c == 0x34F ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool needs_bidi(const std::vector<char32_t>& cps) {
  for (char32_t c : cps) {
    switch (u_charDirection(static_cast<UChar32>(c))) {
      case U_RIGHT_TO_LEFT: case U_RIGHT_TO_LEFT_ARABIC: case U_ARABIC_NUMBER:
      case U_RIGHT_TO_LEFT_EMBEDDING: case U_RIGHT_TO_LEFT_OVERRIDE: case U_RIGHT_TO_LEFT_ISOLATE:
      case U_LEFT_TO_RIGHT_EMBEDDING: case U_LEFT_TO_RIGHT_OVERRIDE: case U_LEFT_TO_RIGHT_ISOLATE:
      case U_FIRST_STRONG_ISOLATE:
        return true;
      default:
        break;
    }
  }
  return false;
}

// Bidi level of every byte of the text.
std::vector<std::uint8_t> byte_levels(const std::string& text, const std::vector<char32_t>& cps,
                                      const std::vector<std::uint32_t>& cp_pos, bool rtl) {
  std::vector<std::uint8_t> levels(text.size(), rtl ? 1 : 0);
  if (text.empty() || (!rtl && !needs_bidi(cps))) return levels;
  std::u16string u16;
  std::vector<std::uint32_t> unit_of_cp;
  unit_of_cp.reserve(cps.size());
  for (char32_t c : cps) {
    unit_of_cp.push_back(static_cast<std::uint32_t>(u16.size()));
    if (c >= 0x10000) {
      u16.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      u16.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      u16.push_back(static_cast<char16_t>(c));
    }
  }
  if (u16.size() > 0x7FFFFFFF) return levels;
  UErrorCode st = U_ZERO_ERROR;
  UBiDiHandle bidi(ubidi_openSized(static_cast<int32_t>(u16.size()), 0, &st));
  if (U_FAILURE(st)) return levels;
  ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()),
                rtl ? 1 : 0, nullptr, &st);
  if (U_FAILURE(st)) return levels;
  const UBiDiLevel* lv = ubidi_getLevels(bidi.get(), &st);
  if (U_FAILURE(st) || !lv) return levels;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    std::uint32_t end = i + 1 < cps.size() ? cp_pos[i + 1] : static_cast<std::uint32_t>(text.size());
    std::fill(levels.begin() + cp_pos[i], levels.begin() + end, lv[unit_of_cp[i]]);
  }
  return levels;
}

struct Grapheme {
  std::uint32_t start, end;    // bytes
  std::uint32_t cp_first, cp_end;  // code point indices
  std::uint32_t style;
  std::uint8_t level;
  hb_script_t script;
  const Face* face;
};

// What shaping reads of the text, worked out once per layout: code points and their byte
// offsets, bidi levels, and the grapheme and line-break positions.
struct TextScan {
  std::uint32_t n = 0;  // bytes taken of the text
  std::vector<char32_t> cps;
  std::vector<std::uint32_t> cp_pos;
  std::vector<std::uint8_t> levels;    // per byte
  std::vector<std::uint32_t> gb;       // grapheme boundaries, the end included
  std::vector<bool> line_break;        // per byte offset, n included
  std::vector<bool> grapheme_start;    // per byte offset, n included
};

TextScan scan_text(const std::string& text, std::uint32_t n, bool rtl) {
  TextScan s;
  s.n = n;
  for (std::uint32_t i = 0; i < n;) {
    auto d = utf8::decode(text, i);
    s.cps.push_back(d.cp);
    s.cp_pos.push_back(i);
    i += static_cast<std::uint32_t>(d.len);
  }
  s.levels = byte_levels(text, s.cps, s.cp_pos, rtl);
  s.gb = boundaries(UBRK_CHARACTER, text);
  std::vector<std::uint32_t> lb = boundaries(UBRK_LINE, text);
  if (s.gb.empty() || s.gb.back() != n) {  // ICU unavailable: one cluster per code point
    s.gb = s.cp_pos;
    s.gb.push_back(n);
  }
  s.line_break.assign(n + 1, false);
  for (std::uint32_t p : lb) {
    if (p > 0 && p <= n) s.line_break[p] = true;
  }
  s.grapheme_start.assign(n + 1, false);
  for (std::uint32_t p : s.gb) {
    if (p <= n) s.grapheme_start[p] = true;
  }
  return s;
}

// Styles: 0 is the default; span k is style k + 1. Default features come first so a range can
// override them. Returns the style of each byte.
std::vector<std::uint32_t> add_styles(Layout& L, const LayoutInput& in, std::uint32_t n) {
  auto with_defaults = [&](TextStyle s) {
    std::vector<Feature> f = in.default_features;
    f.insert(f.end(), s.features.begin(), s.features.end());
    s.features = std::move(f);
    return s;
  };
  L.styles.push_back(with_defaults(in.default_style));
  std::vector<std::uint32_t> style_of(n, 0);
  for (std::size_t k = 0; k < in.spans.size(); ++k) {
    L.styles.push_back(with_defaults(in.spans[k].style));
    std::size_t a = std::min<std::size_t>(in.spans[k].start, n);
    std::size_t b = std::min<std::size_t>(in.spans[k].end, n);
    for (std::size_t i = a; i < b; ++i) style_of[i] = static_cast<std::uint32_t>(k + 1);
  }
  return style_of;
}

// The face each cluster is shaped with: the first of its style's faces that has all its
// characters, with fallbacks; single characters are remembered.
class FacePicker {
 public:
  FacePicker(const FontCollection& fonts, const std::vector<TextStyle>& styles) : fonts_(fonts), styles_(styles) {
    lists_.resize(styles.size());
    for (std::size_t s = 0; s < styles.size(); ++s) {
      for (const std::string& fam : styles[s].families) {
        const Face* f = fonts.match(fam, styles[s].weight, styles[s].italic);
        if (f && std::find(lists_[s].begin(), lists_[s].end(), f) == lists_[s].end()) lists_[s].push_back(f);
      }
    }
  }

  const Face* pick(std::uint32_t style, std::span<const char32_t> chars) {
    // One list for all the paragraph's graphemes rather than an allocation each.
    std::vector<char32_t>& need = need_;
    need.clear();
    for (char32_t c : chars) {
      if (!coverage_exempt(c)) need.push_back(c);
    }
    const auto& list = lists_[style];
    if (need.empty()) return list.empty() ? nullptr : list.front();
    std::uint64_t key = (std::uint64_t{style} << 32) | need[0];
    if (need.size() == 1) {
      if (auto it = single_cache_.find(key); it != single_cache_.end()) return it->second;
    }
    const Face* found = find(style, need);
    if (need.size() == 1) single_cache_.emplace(key, found);
    return found;
  }

 private:
  const Face* find(std::uint32_t style, const std::vector<char32_t>& need) const {
    const auto& list = lists_[style];
    auto has_all = [&](const Face* f) {
      return std::all_of(need.begin(), need.end(), [&](char32_t c) { return f->has_char(c); });
    };
    // A letter the first face lacks comes from a face of the same kind (a serif for a serif
    // face) before the list's faces of another kind: a sans letter inside serif words is
    // visibly wrong, and wider, so lines break early.
    const ot::FaceKind kind = list.empty() ? ot::FaceKind::unknown : list.front()->info.kind;
    for (const Face* f : list) {
      if ((kind == ot::FaceKind::unknown || f->info.kind == kind) && has_all(f)) return f;
    }
    if (const Face* f = fonts_.fallback_of_kind(kind, need, styles_[style].weight, styles_[style].italic)) return f;
    for (const Face* f : list) {
      if (has_all(f)) return f;
    }
    if (const Face* f = fonts_.fallback_for(need)) return f;
    // No font has the whole cluster: keep it together in the one with its base.
    for (const Face* f : list) {
      if (f->has_char(need[0])) return f;
    }
    return list.empty() ? nullptr : list.front();
  }

  const FontCollection& fonts_;
  const std::vector<TextStyle>& styles_;
  std::vector<std::vector<const Face*>> lists_;  // resolved faces per style
  std::unordered_map<std::uint64_t, const Face*> single_cache_;
  std::vector<char32_t> need_;
};

// The graphemes with their style, level, script and face. Common and inherited characters take
// the script of the text before them (or after, at the start), so punctuation does not split a
// run.
std::vector<Grapheme> graphemes(const TextScan& s, const std::vector<std::uint32_t>& style_of, FacePicker& faces) {
  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  std::vector<Grapheme> gs;
  std::uint32_t ci = 0;
  for (std::size_t k = 0; k + 1 < s.gb.size(); ++k) {
    Grapheme g{s.gb[k], s.gb[k + 1], ci, ci, 0, 0, HB_SCRIPT_COMMON, nullptr};
    while (ci < s.cps.size() && s.cp_pos[ci] < g.end) ++ci;
    g.cp_end = ci;
    if (g.start >= g.end) continue;
    g.style = style_of[g.start];
    g.level = s.levels[g.start];
    for (std::uint32_t c = g.cp_first; c < g.cp_end; ++c) {
      hb_script_t sc = hb_unicode_script(ufuncs, s.cps[c]);
      if (sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED && sc != HB_SCRIPT_UNKNOWN) {
        g.script = sc;
        break;
      }
    }
    g.face = faces.pick(g.style, std::span<const char32_t>(s.cps.data() + g.cp_first, g.cp_end - g.cp_first));
    gs.push_back(g);
  }
  hb_script_t last = HB_SCRIPT_COMMON;
  for (Grapheme& g : gs) {
    if (g.script == HB_SCRIPT_COMMON) g.script = last;
    else last = g.script;
  }
  hb_script_t next = HB_SCRIPT_COMMON;
  for (auto it = gs.rbegin(); it != gs.rend(); ++it) {
    if (it->script == HB_SCRIPT_COMMON) it->script = next;
    else next = it->script;
  }
  return gs;
}

// The glyphs HarfBuzz gives one run, and the scale from font units to the run's size.
struct Shaped {
  std::vector<hb_glyph_info_t> infos;
  std::vector<hb_glyph_position_t> poss;
  float scale = 0;
};

// The run's metrics from its face (the face's file kept by the layout) and its glyphs; nothing
// shaped without a face.
Shaped shape_run(Layout& L, GlyphRun& run, const TextStyle& st, hb_script_t script, hb_buffer_t* buf,
                 const std::string& shape_text, std::vector<const FontFile*>& used) {
  Shaped out;
  if (!run.face) return out;
  out.scale = st.size / run.face->units_per_em();
  Face::Extents e = run.face->extents();
  run.ascent = e.ascent * out.scale;
  run.descent = e.descent * out.scale;
  run.leading = e.line_gap * out.scale;
  run.synthetic_bold = st.weight >= 600 && run.face->info.weight < 600;
  run.synthetic_italic = st.italic && !run.face->info.italic;
  if (std::find(used.begin(), used.end(), run.face->file) == used.end()) {
    used.push_back(run.face->file);
    L.files.push_back(run.face->file->shared_from_this());
  }
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(shape_text.size(), 0x7FFFFFFF));
  hb_buffer_clear_contents(buf);
  hb_buffer_add_utf8(buf, shape_text.data(), static_cast<int>(n), run.text_start,
                     static_cast<int>(run.text_end - run.text_start));
  hb_buffer_set_direction(buf, (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buf, script);
  hb_buffer_set_cluster_level(buf, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
  std::vector<hb_feature_t> feats;
  for (const Feature& f : st.features) {
    feats.push_back(hb_feature_t{HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value, HB_FEATURE_GLOBAL_START,
                                 HB_FEATURE_GLOBAL_END});
  }
  hb_shape(run.face->hb_font.get(), buf, feats.data(), static_cast<unsigned>(feats.size()));
  unsigned count = 0;
  hb_glyph_info_t* gi_p = hb_buffer_get_glyph_infos(buf, &count);
  hb_glyph_position_t* gp_p = hb_buffer_get_glyph_positions(buf, &count);
  out.infos.assign(gi_p, gi_p + count);
  out.poss.assign(gp_p, gp_p + count);
  return out;
}

// Glyphs sharing a cluster value: the byte they start at and their range in shaping order.
struct GlyphGroup {
  std::uint32_t start;
  std::uint32_t a, b;
};

// The units of a run in logical order: groups of glyphs sharing a cluster value, a group that
// starts inside a grapheme (or out of order) joined to the one before it. Without glyphs (no
// font at all), one glyph-less unit a grapheme keeps offsets usable.
std::vector<GlyphGroup> cluster_units(const Shaped& sh, const GlyphRun& run, const TextScan& s,
                                      std::span<const Grapheme> run_graphemes) {
  const auto& infos = sh.infos;
  std::vector<GlyphGroup> groups;
  for (std::uint32_t k = 0; k < infos.size();) {
    std::uint32_t e = k + 1;
    while (e < infos.size() && infos[e].cluster == infos[k].cluster) ++e;
    groups.push_back(GlyphGroup{infos[k].cluster, k, e});
    k = e;
  }
  if (run.level & 1) std::reverse(groups.begin(), groups.end());
  std::vector<GlyphGroup> units;
  for (const GlyphGroup& g : groups) {
    if (!units.empty() && (!s.grapheme_start[g.start] || g.start <= units.back().start)) {
      units.back().a = std::min(units.back().a, g.a);
      units.back().b = std::max(units.back().b, g.b);
    } else {
      units.push_back(g);
    }
  }
  if (units.empty()) {
    for (const Grapheme& g : run_graphemes) units.push_back(GlyphGroup{g.start, 0, 0});
  } else if (units.front().start != run.text_start) {
    units.front().start = run.text_start;
  }
  return units;
}

// One unit's glyphs, and its clusters [u0, u1): one a grapheme, a ligature's advance shared
// between them. Newlines and other controls but the tab take no room; letter spacing goes after
// every cluster that does.
void add_unit(Layout& L, const GlyphGroup& unit, std::uint32_t u1, const Shaped& sh, const TextStyle& st,
              const TextScan& s, std::uint32_t run_index, std::vector<std::uint32_t>& parts) {
  const std::string& text = L.text;
  const std::uint32_t u0 = unit.start;
  const std::uint32_t glyph_start = static_cast<std::uint32_t>(L.glyphs.size());
  float adv = 0;
  for (std::uint32_t k = unit.a; k < unit.b; ++k) {
    Glyph g;
    g.id = sh.infos[k].codepoint;
    g.x_offset = static_cast<float>(sh.poss[k].x_offset) * sh.scale;
    g.y_offset = static_cast<float>(sh.poss[k].y_offset) * sh.scale;
    g.advance = static_cast<float>(sh.poss[k].x_advance) * sh.scale;
    adv += g.advance;
    L.glyphs.push_back(g);
  }
  const std::uint32_t glyph_count = static_cast<std::uint32_t>(L.glyphs.size()) - glyph_start;
  // Graphemes of this unit: more than one means a ligature over several clusters (`parts` is
  // the caller's, reused from unit to unit).
  parts.clear();
  for (std::uint32_t p = u0; p < u1; ++p) {
    if (s.grapheme_start[p]) parts.push_back(p);
  }
  if (parts.empty()) parts.push_back(u0);
  const float share = adv / static_cast<float>(parts.size());
  char32_t first_cp = utf8::decode(text, u0).cp;
  Whitespace ws = whitespace_of(first_cp);
  bool silent = ws == Whitespace::Newline || (first_cp < 0x20 && ws != Whitespace::Tab);
  for (std::size_t k = 0; k < parts.size(); ++k) {
    Cluster c;
    c.text_start = parts[k];
    c.text_len = (k + 1 < parts.size() ? parts[k + 1] : u1) - parts[k];
    c.run = run_index;
    c.ws = k == 0 ? ws : whitespace_of(utf8::decode(text, parts[k]).cp);
    c.break_before = s.line_break[parts[k]];
    c.advance = parts.size() == 1 ? adv : share;
    if (k == 0) {
      c.glyph_start = glyph_start;
      c.glyph_count = glyph_count;
      c.ligature_start = parts.size() > 1;
    } else {
      c.glyph_start = glyph_start + glyph_count;
      c.ligature_cont = true;
    }
    if (silent) c.advance = 0;
    L.clusters.push_back(c);
  }
  if (silent) {
    for (std::uint32_t k = glyph_start; k < glyph_start + glyph_count; ++k) L.glyphs[k].advance = 0;
  }
  if (st.letter_spacing != 0 && !silent) {
    std::uint32_t first = static_cast<std::uint32_t>(L.clusters.size() - parts.size());
    for (std::uint32_t k = first; k < L.clusters.size(); ++k) L.clusters[k].advance += st.letter_spacing;
    if (glyph_count) L.glyphs[glyph_start + glyph_count - 1].advance += st.letter_spacing * float(parts.size());
  }
}

// Items in logical order: each box goes before the text at its offset.
void order_items(Layout& L) {
  std::vector<std::uint32_t> box_order(L.boxes.size());
  for (std::uint32_t i = 0; i < box_order.size(); ++i) box_order[i] = i;
  std::stable_sort(box_order.begin(), box_order.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return L.box_offsets[a] < L.box_offsets[b]; });
  std::size_t bi = 0;
  for (std::uint32_t r = 0; r < L.runs.size(); ++r) {
    while (bi < box_order.size() && L.box_offsets[box_order[bi]] <= L.runs[r].text_start) {
      L.items.push_back(Item{ItemKind::Box, box_order[bi++]});
    }
    L.items.push_back(Item{ItemKind::Run, r});
  }
  while (bi < box_order.size()) L.items.push_back(Item{ItemKind::Box, box_order[bi++]});
}

}  // namespace

void Layout::add_advance(std::uint32_t c, float delta) {
  Cluster& cl = clusters[c];
  cl.advance += delta;
  if (cl.glyph_count) glyphs[cl.glyph_start + cl.glyph_count - 1].advance += delta;
}

Layout build_layout(const FontCollection& fonts, const LayoutInput& in) {
  Layout L;
  L.text = in.text;
  L.rtl = in.rtl;
  L.boxes = in.boxes;
  const std::string& text = L.text;
  const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(text.size(), 0x7FFFFFFF));

  const std::vector<std::uint32_t> style_of = add_styles(L, in, n);
  const TextScan scan = scan_text(text, n, in.rtl);
  // Inline boxes: character index to byte offset.
  for (const InlineBox& b : L.boxes) {
    L.box_offsets.push_back(b.index < scan.cp_pos.size() ? scan.cp_pos[b.index] : n);
  }
  FacePicker faces(fonts, L.styles);
  const std::vector<Grapheme> gs = graphemes(scan, style_of, faces);
  std::vector<bool> box_cut(n + 1, false);
  for (std::uint32_t off : L.box_offsets) box_cut[off] = true;

  // Text for shaping: controls become spaces (fonts seldom map them), byte offsets unchanged.
  std::string shape_text = text;
  for (char& c : shape_text) {
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }

  // About one cluster a grapheme and one glyph a code point: a long paragraph's vectors are sized
  // once instead of copied as they grow.
  L.clusters.reserve(L.clusters.size() + gs.size());
  L.glyphs.reserve(L.glyphs.size() + scan.cps.size());
  HbBuffer buf(hb_buffer_create());
  std::vector<const FontFile*> used;
  std::vector<std::uint32_t> parts;
  std::size_t gi = 0;
  while (gi < gs.size()) {
    // A run: graphemes of one style, face, level and script, not crossing an inline box.
    std::size_t gj = gi + 1;
    while (gj < gs.size() && gs[gj].style == gs[gi].style && gs[gj].face == gs[gi].face &&
           gs[gj].level == gs[gi].level && gs[gj].script == gs[gi].script && !box_cut[gs[gj].start]) {
      ++gj;
    }
    const TextStyle& st = L.styles[gs[gi].style];
    GlyphRun run;
    run.face = gs[gi].face;
    run.size = st.size;
    run.style = gs[gi].style;
    run.level = gs[gi].level;
    run.text_start = gs[gi].start;
    run.text_end = gs[gj - 1].end;
    run.cluster_start = static_cast<std::uint32_t>(L.clusters.size());
    const std::uint32_t run_index = static_cast<std::uint32_t>(L.runs.size());
    const Shaped sh = shape_run(L, run, st, gs[gi].script, buf.get(), shape_text, used);
    const std::vector<GlyphGroup> units =
        cluster_units(sh, run, scan, std::span<const Grapheme>(gs.data() + gi, gj - gi));
    for (std::size_t u = 0; u < units.size(); ++u) {
      add_unit(L, units[u], u + 1 < units.size() ? units[u + 1].start : run.text_end, sh, st, scan, run_index, parts);
    }
    run.cluster_end = static_cast<std::uint32_t>(L.clusters.size());
    L.runs.push_back(run);
    gi = gj;
  }
  order_items(L);
  return L;
}

std::vector<std::uint32_t> reorder_visual(std::span<const std::uint8_t> levels) {
  std::vector<std::uint32_t> out(levels.size());
  for (std::uint32_t i = 0; i < out.size(); ++i) out[i] = i;
  if (levels.size() < 2 || levels.size() > 0x7FFFFFFF) return out;
  std::vector<int32_t> map(levels.size());
  ubidi_reorderVisual(reinterpret_cast<const UBiDiLevel*>(levels.data()), static_cast<int32_t>(levels.size()),
                      map.data());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint32_t>(map[i]);
  return out;
}

}  // namespace zaza::text
