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

  // Styles: 0 is the default; span k is style k + 1. Default features come first so a range
  // can override them.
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

  std::vector<char32_t> cps;
  std::vector<std::uint32_t> cp_pos;
  for (std::uint32_t i = 0; i < n;) {
    auto d = utf8::decode(text, i);
    cps.push_back(d.cp);
    cp_pos.push_back(i);
    i += static_cast<std::uint32_t>(d.len);
  }

  // Inline boxes: character index to byte offset.
  for (const InlineBox& b : L.boxes) {
    L.box_offsets.push_back(b.index < cp_pos.size() ? cp_pos[b.index] : n);
  }

  std::vector<std::uint8_t> levels = byte_levels(text, cps, cp_pos, in.rtl);
  std::vector<std::uint32_t> gb = boundaries(UBRK_CHARACTER, text);
  std::vector<std::uint32_t> lb = boundaries(UBRK_LINE, text);
  if (gb.empty() || gb.back() != n) {  // ICU unavailable: one cluster per code point
    gb = cp_pos;
    gb.push_back(n);
  }
  std::vector<bool> line_break(n + 1, false);
  for (std::uint32_t p : lb) {
    if (p > 0 && p <= n) line_break[p] = true;
  }
  std::vector<bool> grapheme_start(n + 1, false);
  for (std::uint32_t p : gb) {
    if (p <= n) grapheme_start[p] = true;
  }

  // Resolved font list per style.
  std::vector<std::vector<const Face*>> lists(L.styles.size());
  for (std::size_t s = 0; s < L.styles.size(); ++s) {
    for (const std::string& fam : L.styles[s].families) {
      const Face* f = fonts.match(fam, L.styles[s].weight, L.styles[s].italic);
      if (f && std::find(lists[s].begin(), lists[s].end(), f) == lists[s].end()) lists[s].push_back(f);
    }
  }
  std::unordered_map<std::uint64_t, const Face*> single_cache;
  auto pick_face = [&](std::uint32_t style, std::span<const char32_t> chars) -> const Face* {
    std::vector<char32_t> need;
    for (char32_t c : chars) {
      if (!coverage_exempt(c)) need.push_back(c);
    }
    const auto& list = lists[style];
    if (need.empty()) return list.empty() ? nullptr : list.front();
    std::uint64_t key = (std::uint64_t{style} << 32) | need[0];
    if (need.size() == 1) {
      if (auto it = single_cache.find(key); it != single_cache.end()) return it->second;
    }
    auto has_all = [&](const Face* f) {
      return std::all_of(need.begin(), need.end(), [&](char32_t c) { return f->has_char(c); });
    };
    // A letter the first face lacks comes from a face of the same kind (a serif for a serif
    // face) before the list's faces of another kind: a sans letter inside serif words is
    // visibly wrong, and wider, so lines break early.
    const ot::FaceKind kind = list.empty() ? ot::FaceKind::unknown : list.front()->info.kind;
    const Face* found = nullptr;
    for (const Face* f : list) {
      if ((kind == ot::FaceKind::unknown || f->info.kind == kind) && has_all(f)) {
        found = f;
        break;
      }
    }
    if (!found) found = fonts.fallback_of_kind(kind, need, L.styles[style].weight, L.styles[style].italic);
    if (!found) {
      for (const Face* f : list) {
        if (has_all(f)) {
          found = f;
          break;
        }
      }
    }
    if (!found) found = fonts.fallback_for(need);
    if (!found) {  // no font has the whole cluster: keep it together in the one with its base
      for (const Face* f : list) {
        if (f->has_char(need[0])) {
          found = f;
          break;
        }
      }
    }
    if (!found) found = list.empty() ? nullptr : list.front();
    if (need.size() == 1) single_cache.emplace(key, found);
    return found;
  };

  hb_unicode_funcs_t* ufuncs = hb_unicode_funcs_get_default();
  std::vector<Grapheme> gs;
  {
    std::uint32_t ci = 0;
    for (std::size_t k = 0; k + 1 < gb.size(); ++k) {
      Grapheme g{gb[k], gb[k + 1], ci, ci, 0, 0, HB_SCRIPT_COMMON, nullptr};
      while (ci < cps.size() && cp_pos[ci] < g.end) ++ci;
      g.cp_end = ci;
      if (g.start >= g.end) continue;
      g.style = style_of[g.start];
      g.level = levels[g.start];
      for (std::uint32_t c = g.cp_first; c < g.cp_end; ++c) {
        hb_script_t sc = hb_unicode_script(ufuncs, cps[c]);
        if (sc != HB_SCRIPT_COMMON && sc != HB_SCRIPT_INHERITED && sc != HB_SCRIPT_UNKNOWN) {
          g.script = sc;
          break;
        }
      }
      g.face = pick_face(g.style, std::span<const char32_t>(cps.data() + g.cp_first, g.cp_end - g.cp_first));
      gs.push_back(g);
    }
    // Common and inherited characters take the script of the text before them (or after, at
    // the start), so punctuation does not split a run.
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
  }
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
  L.glyphs.reserve(L.glyphs.size() + cps.size());
  HbBuffer buf(hb_buffer_create());
  std::vector<const FontFile*> used;
  std::size_t gi = 0;
  while (gi < gs.size()) {
    std::size_t gj = gi + 1;
    while (gj < gs.size() && gs[gj].style == gs[gi].style && gs[gj].face == gs[gi].face &&
           gs[gj].level == gs[gi].level && gs[gj].script == gs[gi].script && !box_cut[gs[gj].start]) {
      ++gj;
    }
    const std::uint32_t r0 = gs[gi].start, r1 = gs[gj - 1].end;
    const TextStyle& st = L.styles[gs[gi].style];
    GlyphRun run;
    run.face = gs[gi].face;
    run.size = st.size;
    run.style = gs[gi].style;
    run.level = gs[gi].level;
    run.text_start = r0;
    run.text_end = r1;
    run.cluster_start = static_cast<std::uint32_t>(L.clusters.size());
    const std::uint32_t run_index = static_cast<std::uint32_t>(L.runs.size());

    std::vector<hb_glyph_info_t> infos;
    std::vector<hb_glyph_position_t> poss;
    float scale = 0;
    if (run.face) {
      scale = st.size / run.face->units_per_em();
      Face::Extents e = run.face->extents();
      run.ascent = e.ascent * scale;
      run.descent = e.descent * scale;
      run.leading = e.line_gap * scale;
      run.synthetic_bold = st.weight >= 600 && run.face->info.weight < 600;
      run.synthetic_italic = st.italic && !run.face->info.italic;
      if (std::find(used.begin(), used.end(), run.face->file) == used.end()) {
        used.push_back(run.face->file);
        L.files.push_back(run.face->file->shared_from_this());
      }
      hb_buffer_clear_contents(buf.get());
      hb_buffer_add_utf8(buf.get(), shape_text.data(), static_cast<int>(n), r0, static_cast<int>(r1 - r0));
      hb_buffer_set_direction(buf.get(), (run.level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      hb_buffer_set_script(buf.get(), gs[gi].script);
      hb_buffer_set_cluster_level(buf.get(), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
      std::vector<hb_feature_t> feats;
      for (const Feature& f : st.features) {
        feats.push_back(hb_feature_t{HB_TAG(f.tag[0], f.tag[1], f.tag[2], f.tag[3]), f.value,
                                     HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END});
      }
      hb_shape(run.face->hb_font.get(), buf.get(), feats.data(), static_cast<unsigned>(feats.size()));
      unsigned count = 0;
      hb_glyph_info_t* gi_p = hb_buffer_get_glyph_infos(buf.get(), &count);
      hb_glyph_position_t* gp_p = hb_buffer_get_glyph_positions(buf.get(), &count);
      infos.assign(gi_p, gi_p + count);
      poss.assign(gp_p, gp_p + count);
    }

    // Groups of glyphs sharing a cluster value, in logical order.
    struct Group {
      std::uint32_t start;
      std::uint32_t a, b;  // glyph range in shaping order
    };
    std::vector<Group> groups;
    for (std::uint32_t k = 0; k < infos.size();) {
      std::uint32_t e = k + 1;
      while (e < infos.size() && infos[e].cluster == infos[k].cluster) ++e;
      groups.push_back(Group{infos[k].cluster, k, e});
      k = e;
    }
    if (run.level & 1) std::reverse(groups.begin(), groups.end());
    // A group that starts inside a grapheme (or out of order) joins the one before it.
    std::vector<Group> units;
    for (const Group& g : groups) {
      if (!units.empty() && (!grapheme_start[g.start] || g.start <= units.back().start)) {
        units.back().a = std::min(units.back().a, g.a);
        units.back().b = std::max(units.back().b, g.b);
      } else {
        units.push_back(g);
      }
    }
    if (units.empty()) {
      // Nothing shaped (no font at all): glyph-less clusters keep offsets usable.
      for (std::size_t k = gi; k < gj; ++k) units.push_back(Group{gs[k].start, 0, 0});
    } else if (units.front().start != r0) {
      units.front().start = r0;
    }

    for (std::size_t u = 0; u < units.size(); ++u) {
      const std::uint32_t u0 = units[u].start;
      const std::uint32_t u1 = u + 1 < units.size() ? units[u + 1].start : r1;
      const std::uint32_t glyph_start = static_cast<std::uint32_t>(L.glyphs.size());
      float adv = 0;
      for (std::uint32_t k = units[u].a; k < units[u].b; ++k) {
        Glyph g;
        g.id = infos[k].codepoint;
        g.x_offset = static_cast<float>(poss[k].x_offset) * scale;
        g.y_offset = static_cast<float>(poss[k].y_offset) * scale;
        g.advance = static_cast<float>(poss[k].x_advance) * scale;
        adv += g.advance;
        L.glyphs.push_back(g);
      }
      const std::uint32_t glyph_count = static_cast<std::uint32_t>(L.glyphs.size()) - glyph_start;
      // Graphemes of this unit: more than one means a ligature over several clusters.
      std::vector<std::uint32_t> parts;
      for (std::uint32_t p = u0; p < u1; ++p) {
        if (grapheme_start[p]) parts.push_back(p);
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
        c.break_before = line_break[parts[k]];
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
    run.cluster_end = static_cast<std::uint32_t>(L.clusters.size());
    L.runs.push_back(run);
    gi = gj;
  }

  // Items in logical order: each box goes before the text at its offset.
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
