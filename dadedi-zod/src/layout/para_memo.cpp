// The paragraph layout memo; see para_memo.hpp.
#include "layout/para_memo.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

#include "zaza/base/env.hpp"

namespace dadedi_zod {

namespace {

// Keeps finished paragraph layouts under a key made of the bytes their layout reads, and hands
// them out as shared pointers. A lookup first binds the memo to the caller's fonts and switches,
// then tries the young entries, the old ones and the thread's held layout, and only then lays the
// paragraph out. The scopes work through the thread's two pointers below. A LayoutContext copies
// the active memo when it is made, so a ParaMemoScope must be in place before the context.
thread_local ParaMemo* ACTIVE = nullptr;
thread_local HeldLayoutScope* HELD = nullptr;

// The environment switches that paragraph layout and line breaking read.
constexpr const char* kSwitches[] = {"ZAZA_LMULT", "ZAZA_JSHRINK", "ZAZA_JK",     "ZAZA_LINE_MODE",
                                     "ZAZA_KP",    "ZAZA_KP_OFF",  "ZAZA_KP_RHO", "ZAZA_KP_STR",
                                     "ZAZA_KP_SHR", "ZAZA_KP_RMAX", "ZAZA_KP_MODE", "ZAZA_KP_SIGPX"};

// The newline is added for an unset switch too, so a switch reported as set reads differently from
// one that is not.
std::string read_switches() {
  std::string out;
  for (const char* name : kSwitches) {
    if (auto v = zaza::base::env_text(name)) {
      out += name;
      out += '=';
      out += *v;
    }
    out += '\n';
  }
  return out;
}

// The key is the bytes of every value the layout reads, each of fixed size or length-prefixed,
// so two keys are equal exactly when the values are. Every paragraph of a document makes its key
// at every layout, so the bytes go into storage sized once for the paragraph.
class Key {
 public:
  // Resized rather than reserved, because put copies straight into the string; used_ tells how
  // much of it is real.
  explicit Key(std::size_t expected) { bytes_.resize(expected); }
  void put(const void* p, std::size_t n) {
    // used_ never exceeds the size, so the subtraction cannot wrap. With 200 bytes, 190 used and
    // 20 to add, the storage grows to max(400, 210) = 400.
    if (n > bytes_.size() - used_) bytes_.resize(std::max(bytes_.size() * 2, used_ + n));
    std::memcpy(bytes_.data() + used_, p, n);
    used_ += n;
  }
  // Cuts off the unused tail, which would otherwise become part of the key.
  std::string take() && {
    bytes_.resize(used_);
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
};

// About the size of a paragraph's key.
std::size_t expected_key_size(const Para& p) {
  // Only an estimate: a low one costs a regrowth, never a wrong key.
  std::size_t n = 192 + p.family.size() + p.tabs.size() * 16 + p.images.size() * 32;
  for (const StyledRun& r : p.runs) n += 128 + r.text.size() + r.font.size() + r.family.size();
  return n;
}

template <class T>
void add(Key& k, const T& v) {
  // A type such as std::string would put its pointer in the key instead of its text. Floats
  // compare by their bytes, so 0.0 and -0.0 make different keys, which costs at most a miss.
  static_assert(std::is_trivially_copyable_v<T>);
  k.put(&v, sizeof(T));
}

void add_text(Key& k, std::string_view s) {
  // Without the length, "ab" then "c" would give the same bytes as "a" then "bc".
  add(k, static_cast<std::uint64_t>(s.size()));
  k.put(s.data(), s.size());
}

template <class T>
void add_opt(Key& k, const std::optional<T>& v) {
  add(k, v.has_value());
  if (v) add(k, *v);
}

void add_run(Key& k, const Para& para, const StyledRun& r) {
  add_text(k, r.text);
  add_text(k, r.font);
  add_text(k, r.family);
  const DirectFmt& f = r.fmt;
  add(k, f.caps);
  add(k, f.effects);
  add(k, f.dstrike);
  // Only the presence and kind of a revision go in, which is what run_brush takes from it.
  add(k, f.revision.has_value());
  if (f.revision) add(k, f.revision->kind);
  add(k, f.underline_style.has_value());
  if (f.underline_style) add_text(k, *f.underline_style);
  add_opt(k, f.char_border);
  add_opt(k, r.background);
  add(k, r.size);
  add(k, r.spacing);
  add(k, r.baseline_shift);
  add(k, r.stroke_color);
  add(k, r.color);
  add(k, r.vert);
  add(k, std::array<bool, 5>{r.bold, r.italic, r.underline, r.strike, r.small_caps});
  // The ratio comes from the font tables of the process, which a font folder can change.
  add(k, run_line_ratio(para, r));
}

void add_para(Key& k, const Para& p) {
  add(k, static_cast<std::uint64_t>(p.runs.size()));
  for (const StyledRun& r : p.runs) add_run(k, p, r);
  add(k, static_cast<std::uint64_t>(p.tabs.size()));
  for (const TabStop& t : p.tabs) {
    add(k, t.pos);
    add(k, t.align);
    add(k, t.leader);
  }
  add(k, static_cast<std::uint64_t>(p.images.size()));
  for (const ParaImg& img : p.images) {
    add(k, img.anchor);
    add(k, img.pos.has_value());
    if (img.pos) add(k, std::array<float, 2>{img.pos->first, img.pos->second});
    add(k, img.w);
    add(k, img.h);
  }
  add_text(k, p.family);
  add(k, p.line_height.has_value());
  if (p.line_height) {
    add(k, p.line_height->value);
    add(k, p.line_height->rule);
  }
  add(k, std::array<float, 11>{p.space_before, p.space_after, p.line_mult, p.indent_left, p.indent_right,
                               p.indent_first, p.mark_size, p.line_ratio, p.default_tab, 0.0f, 0.0f});
  add(k, p.style_hash);
  add(k, p.label_len);
  add(k, std::array<bool, 16>{p.tab_flag, p.kerning, p.rtl, p.distribute, p.contextual, p.compat15, p.no_leading,
                              p.is_list, p.space_additive, p.keep_next, p.keep_lines, p.widow_control,
                              p.page_break_before, p.column_break_before, p.in_notes, p.autospace_before});
  add(k, p.align);
}

std::uint64_t layout_bytes(const ParaLayout* pl) {
  // The base cost also applies to a null layout, so remembered paragraphs without a layout still
  // count against the budget.
  std::uint64_t n = 256;
  if (!pl) return n;
  const zaza::text::Layout& l = pl->layout;
  n += l.text.capacity() + pl->brushes.capacity() * sizeof(Brush);
  for (const zaza::text::TextStyle& s : l.styles) {
    n += sizeof s;
    for (const std::string& f : s.families) n += sizeof f + f.capacity();
  }
  n += l.runs.capacity() * sizeof(zaza::text::GlyphRun) + l.clusters.capacity() * sizeof(zaza::text::Cluster) +
       l.glyphs.capacity() * sizeof(zaza::text::Glyph) + l.boxes.capacity() * sizeof(zaza::text::InlineBox) +
       l.box_offsets.capacity() * 4 + l.items.capacity() * sizeof(zaza::text::Item) +
       l.files.capacity() * 16 + l.forced_breaks.capacity() * 8;
  for (const zaza::text::Line& line : l.lines) n += sizeof line + line.items.capacity() * sizeof(zaza::text::LineItem);
  // And the hit boxes that placing it keeps (about one a cluster).
  n += l.clusters.size() * (sizeof(ClusterBox) + 16);
  return n;
}

bool same_fonts(const FontContext& a, const FontContext& b) {
  if (a.face_count() != b.face_count() || a.file_count() != b.file_count()) return false;
  for (std::size_t i = 0; i < a.face_count(); ++i) {
    // Faces are compared by address and in order. The memo's own copy of the fonts keeps its faces
    // alive, so a new face cannot turn up at an old address.
    if (&a.face(i) != &b.face(i)) return false;
  }
  return true;
}

}  // namespace

LayoutContext::LayoutContext() : memo(ACTIVE) {}

ParaMemo::ParaMemo(std::uint64_t max_bytes) : max_bytes_(max_bytes) {}

void ParaMemo::clear() {
  young_.clear();
  old_.clear();
  young_bytes_ = old_bytes_ = 0;
}

void ParaMemo::bind(const FontContext& fonts, const std::string& switches) {
  if (fonts_ && same_fonts(*fonts_, fonts) && switches_ == switches) return;
  clear();
  fonts_ = fonts;
  switches_ = switches;
  // Makes every context that noted the earlier epoch bind again at its next lookup.
  ++epoch_;
}

bool ParaMemo::put(std::string& key, Entry& entry) {
  // The key counts too: each generation stays within half the budget.
  const std::uint64_t cost = entry.bytes + key.size();
  // Refused before anything is moved, so the caller can still use the key and entry. With the
  // default 48 MiB, the limit is 24 MiB.
  if (cost > max_bytes_ / 2) return false;
  // With a 24 MiB half, 20 MiB young and a cost of 5 MiB, the 20 MiB become the old generation,
  // the former old entries go, and the young start again at 5 MiB.
  if (young_bytes_ + cost > max_bytes_ / 2) {
    old_ = std::move(young_);
    old_bytes_ = young_bytes_;
    young_.clear();
    young_bytes_ = 0;
  }
  young_bytes_ += cost;
  young_.emplace(std::move(key), std::move(entry));
  return true;
}

SharedParaLayout ParaMemo::layout(const FontContext& fonts, LayoutContext& ctx, const Para& para, float width,
                                  MakeParaLayout make) {
  if (ctx.memo_fonts != &fonts || ctx.memo_epoch != epoch_) {
    if (ctx.memo_fonts == nullptr) ctx.memo_switches = read_switches();
    bind(fonts, ctx.memo_switches);
    ctx.memo_fonts = &fonts;
    // Read after bind, which may just have raised the epoch.
    ctx.memo_epoch = epoch_;
  }
  std::string key = para_layout_key(para, width);
  if (auto it = young_.find(key); it != young_.end()) {
    ++hits_;
    return it->second.layout;
  }
  if (auto it = old_.find(key); it != old_.end()) {
    ++hits_;
    Entry entry = std::move(it->second);
    // Takes off the same cost that put charged, while the key is still there to measure.
    old_bytes_ -= entry.bytes + it->first.size();
    old_.erase(it);
    // Copied out first, since put moves the entry away. Moving it to the young generation saves it
    // from the next turn.
    SharedParaLayout out = entry.layout;
    put(key, entry);
    return out;
  }
  if (SharedParaLayout held = HeldLayoutScope::find(key)) {
    ++hits_;
    return held;
  }
  ++misses_;
  std::optional<ParaLayout> fresh = make(fonts, ctx, para, width);
  // A null result is remembered as well, so such a paragraph is not laid out again.
  SharedParaLayout made = fresh ? std::make_shared<const ParaLayout>(std::move(*fresh)) : nullptr;
  Entry entry{made, layout_bytes(made.get())};
  // The key is still whole here because put moves it only when it succeeds. A null layout is not
  // held, as find could not tell it from a miss.
  if (!put(key, entry) && made) HeldLayoutScope::hold(std::move(key), made);
  return made;
}

// Scopes form a stack through previous_, so they must end in the reverse order of their making.
HeldLayoutScope::HeldLayoutScope() : previous_(HELD) { HELD = this; }
HeldLayoutScope::~HeldLayoutScope() { HELD = previous_; }

SharedParaLayout HeldLayoutScope::find(const std::string& key) {
  // Only the innermost scope is searched; a layout held by an outer one is not found until the
  // inner scope ends.
  if (!HELD || !HELD->layout_ || HELD->key_ != key) return nullptr;
  return HELD->layout_;
}

void HeldLayoutScope::hold(std::string key, SharedParaLayout layout) {
  if (!HELD) return;
  // There is one slot, so this lets go of the layout held before; callers that share it keep it
  // alive.
  HELD->key_ = std::move(key);
  HELD->layout_ = std::move(layout);
}

std::string para_layout_key(const Para& para, float width) {
  Key key(expected_key_size(para));
  add(key, width);
  add_para(key, para);
  return std::move(key).take();
}

ParaMemo* active_para_memo() { return ACTIVE; }

// Only the address is kept, so the memo must outlive the scope and the contexts made within it.
ParaMemoScope::ParaMemoScope(ParaMemo& memo) : previous_(ACTIVE) { ACTIVE = &memo; }
ParaMemoScope::~ParaMemoScope() { ACTIVE = previous_; }

}  // namespace dadedi_zod
