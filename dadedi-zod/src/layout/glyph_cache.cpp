// The glyph outline cache and compact pages; see glyph_cache.hpp.
#include "layout/glyph_cache.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "layout/shapes.hpp"
#include "zaza/text/layout.hpp"

namespace dadedi_zod {

namespace {

// The cache is emptied when its outlines pass this many bytes; pages that hold outlines keep
// them alive by their own references.
constexpr std::uint64_t kCacheBytes = 64ull << 20;

// The bits of a float (std::bit_cast is missing from the WebAssembly build's library).
std::uint32_t bits(float v) {
  std::uint32_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

struct Key {
  std::uint64_t font_key;
  std::uint32_t face, glyph, size_bits;
  bool operator==(const Key&) const = default;
};
struct KeyHash {
  std::size_t operator()(const Key& k) const {
    std::uint64_t h = k.font_key * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(k.glyph) << 32 | k.size_bits) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    h ^= k.face + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h);
  }
};

struct OutlineCache {
  std::shared_mutex lock;
  std::unordered_map<Key, std::shared_ptr<const GlyphOutline>, KeyHash> map;
  std::uint64_t bytes = 0;
};
// Never destroyed: pages painted ahead may still be drawing outlines while the process exits.
OutlineCache& OUTLINES() {
  static OutlineCache* c = new OutlineCache;
  return *c;
}

Key key_of(std::uint64_t font_key, std::uint32_t face, std::uint32_t glyph, float size) {
  return Key{font_key, face, glyph, bits(size)};
}

// A small table per thread in front of the shared cache: a page repeats a few dozen letters, and
// each look into the shared cache costs a lock and two reference counts. A slot may outlive the
// shared cache's entry; the outline of a key never changes, so it stays right.
struct FrontSlot {
  Key key{};
  std::shared_ptr<const GlyphOutline> outline;
};
constexpr int kFrontBits = 9;
thread_local std::array<FrontSlot, std::size_t{1} << kFrontBits> FRONT;

FrontSlot& front_slot(const Key& k) {
  const std::uint64_t mix = (k.font_key ^ (static_cast<std::uint64_t>(k.glyph) << 32 | k.size_bits) ^
                             (static_cast<std::uint64_t>(k.face) << 20)) * 0x9E3779B97F4A7C15ull;
  return FRONT[static_cast<std::size_t>(mix >> (64 - kFrontBits))];
}

// The outline of `k` if it was made, else an empty pointer; valid until the next look-up on this
// thread.
const std::shared_ptr<const GlyphOutline>& find_outline(const Key& k) {
  FrontSlot& slot = front_slot(k);
  if (slot.outline && slot.key == k) return slot.outline;
  std::shared_ptr<const GlyphOutline> found;
  {
    OutlineCache& c = OUTLINES();
    std::shared_lock r(c.lock);
    auto it = c.map.find(k);
    if (it != c.map.end()) found = it->second;
  }
  if (!found) {
    static const std::shared_ptr<const GlyphOutline> kNone;
    return kNone;
  }
  slot.key = k;
  slot.outline = std::move(found);
  return slot.outline;
}

// The outline placed at (ox, oy), then moved down by each move in turn: the same float additions,
// in the same order, that made the segments it stands for.
void draw(const GlyphOutline& o, float ox, float oy, const float* move_dy, std::uint8_t moves,
          std::vector<Seg>& out) {
  for (const Seg& c : o.segs) {
    Seg s;
    s.kind = c.kind;
    const int n = seg_points(c.kind);
    for (int p = 0; p < n; ++p) {
      s.pts[2 * p] = ox + c.pts[2 * p];
      float y = oy + c.pts[2 * p + 1];
      for (std::uint8_t m = 0; m < moves; ++m) y += move_dy[m];
      s.pts[2 * p + 1] = y;
    }
    out.push_back(s);
  }
}

// Whether draw() would give `have` bit for bit, without writing the segments.
bool draws_the_same(const GlyphOutline& o, float ox, float oy, const float* move_dy, std::uint8_t moves,
                    const Seg* have) {
  for (const Seg& c : o.segs) {
    if (have->kind != c.kind) return false;
    const int n = seg_points(c.kind);
    for (int p = 0; p < n; ++p) {
      float y = oy + c.pts[2 * p + 1];
      for (std::uint8_t m = 0; m < moves; ++m) y += move_dy[m];
      if (bits(ox + c.pts[2 * p]) != bits(have->pts[2 * p]) || bits(y) != bits(have->pts[2 * p + 1])) return false;
    }
    for (int i = 2 * n; i < 6; ++i) {
      if (bits(have->pts[i]) != 0) return false;
    }
    ++have;
  }
  return true;
}

bool same_moves(const GlyphMeta& a, const GlyphMeta& b) {
  if (a.moves != b.moves) return false;
  for (std::uint8_t m = 0; m < a.moves; ++m) {
    if (bits(a.move_dy[m]) != bits(b.move_dy[m])) return false;
  }
  return true;
}

}  // namespace

const std::shared_ptr<const GlyphOutline>& cached_outline(const zaza::text::Face& face, std::uint64_t font_key,
                                                          std::uint32_t glyph, float size) {
  const Key k = key_of(font_key, face.index, glyph, size);
  if (const auto& hit = find_outline(k)) return hit;
  auto made = std::make_shared<GlyphOutline>();
  for (const auto& os : zaza::text::glyph_outline(face, glyph, size, 0, 0)) {
    Seg s;
    s.kind = os.kind;
    const int n = seg_points(os.kind);
    for (int i = 0; i < 2 * n; ++i) s.pts[i] = os.pts[i];
    made->segs.push_back(s);
  }
  FrontSlot& slot = front_slot(k);
  slot.key = k;
  OutlineCache& c = OUTLINES();
  std::unique_lock w(c.lock);
  if (auto it = c.map.find(k); it != c.map.end()) {
    slot.outline = it->second;
    return slot.outline;
  }
  const std::uint64_t cost = made->segs.size() * sizeof(Seg) + 96;
  if (c.bytes + cost > kCacheBytes) {
    c.map.clear();
    c.bytes = 0;
  }
  c.bytes += cost;
  c.map.emplace(k, made);
  slot.outline = std::move(made);
  return slot.outline;
}

std::uint64_t cached_outline_count() {
  OutlineCache& c = OUTLINES();
  std::shared_lock r(c.lock);
  return c.map.size();
}

void compact_fills(std::vector<Fill>& fills) {
  std::unordered_map<const GlyphOutline*, std::uint32_t> index_of;
  // Gathered here and copied out at their count: a whole document's pages are kept in this form,
  // and vectors grown by doubling would leave up to half of them unused.
  std::vector<LazyGlyphs::Run> runs;
  std::vector<std::uint16_t> outline_of;
  std::vector<float> xs;
  for (Fill& f : fills) {
    if (f.glyphs.empty() || f.lazy) continue;
    std::vector<Seg> kept;
    auto lazy = std::make_shared<LazyGlyphs>();
    runs.clear();
    outline_of.clear();
    xs.clear();
    const GlyphMeta* first = nullptr;  // whose moves the fill's left-out glyphs share
    std::uint32_t next = 0;            // first segment not yet kept or left out
    for (const GlyphMeta& g : f.glyphs) {
      if (g.moves == kMovesLost || g.seg_start < next || g.seg_end > f.segs.size() || g.seg_start >= g.seg_end) {
        continue;
      }
      if (first && !same_moves(*first, g)) continue;
      const auto& outline = find_outline(key_of(g.font_key, g.face, g.glyph, g.size));
      if (!outline || outline->segs.size() != g.seg_end - g.seg_start) continue;
      if (!draws_the_same(*outline, g.ox, g.oy, g.move_dy.data(), g.moves, f.segs.data() + g.seg_start)) continue;
      auto found = index_of.find(outline.get());
      if (found == index_of.end()) {
        // A glyph's outline index is 16 bits; past that many outlines in one fill the glyph keeps
        // its segments.
        if (lazy->outlines.size() > std::numeric_limits<std::uint16_t>::max()) continue;
        found = index_of.emplace(outline.get(), static_cast<std::uint32_t>(lazy->outlines.size())).first;
        lazy->outlines.push_back(outline);
      }
      if (!first) {
        first = &g;
        lazy->move_dy = g.move_dy;
        lazy->moves = g.moves;
      }
      kept.insert(kept.end(), f.segs.begin() + next, f.segs.begin() + g.seg_start);
      const auto at = static_cast<std::uint32_t>(kept.size());
      // The same baseline bit for bit, so the glyphs are drawn from the very same numbers.
      if (runs.empty() || runs.back().at != at || std::memcmp(&runs.back().oy, &g.oy, sizeof g.oy) != 0) {
        runs.push_back({at, 0, g.oy});
      }
      ++runs.back().count;
      outline_of.push_back(static_cast<std::uint16_t>(found->second));
      xs.push_back(g.ox);
      next = g.seg_end;
    }
    index_of.clear();
    if (runs.empty()) continue;
    lazy->runs.assign(runs.begin(), runs.end());
    lazy->outline_of.assign(outline_of.begin(), outline_of.end());
    lazy->ox.assign(xs.begin(), xs.end());
    kept.insert(kept.end(), f.segs.begin() + next, f.segs.end());
    f.segs = std::move(kept);
    f.segs.shrink_to_fit();
    for (const GlyphMeta& g : f.glyphs) {
      if (std::find(lazy->fonts.begin(), lazy->fonts.end(), g.font_key) == lazy->fonts.end()) {
        lazy->fonts.push_back(g.font_key);
      }
    }
    f.lazy = std::move(lazy);
    std::vector<GlyphMeta>().swap(f.glyphs);
    // Only the records pointed into the characters.
    f.glyph_text.reset();
  }
}

const std::vector<Seg>& full_segs(const Fill& f, std::vector<Seg>& scratch) {
  if (!f.lazy) return f.segs;
  const LazyGlyphs& l = *f.lazy;
  scratch.clear();
  std::size_t next = 0;
  std::size_t k = 0;  // the next glyph
  const std::size_t glyphs = std::min(l.outline_of.size(), l.ox.size());
  for (const LazyGlyphs::Run& r : l.runs) {
    const std::size_t at = std::clamp<std::size_t>(r.at, next, f.segs.size());
    scratch.insert(scratch.end(), f.segs.begin() + static_cast<std::ptrdiff_t>(next),
                   f.segs.begin() + static_cast<std::ptrdiff_t>(at));
    next = at;
    for (std::uint32_t i = 0; i < r.count && k < glyphs; ++i, ++k) {
      if (l.outline_of[k] < l.outlines.size()) draw(*l.outlines[l.outline_of[k]], l.ox[k], r.oy, l.move_dy.data(), l.moves, scratch);
    }
  }
  scratch.insert(scratch.end(), f.segs.begin() + static_cast<std::ptrdiff_t>(next), f.segs.end());
  return scratch;
}

void expand_fill(Fill& f) {
  if (!f.lazy) return;
  std::vector<Seg> all;
  full_segs(f, all);
  f.segs = std::move(all);
  f.lazy.reset();
}

}  // namespace dadedi_zod
