// Replay of the edit-op stream on loaded body blocks: text edits with UTF-8 boundary rules,
// paragraph split and join, run formatting by splitting runs, paragraph properties, and table
// structure and cell formatting.
#include "edit/replay.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include <unicode/uchar.h>

#include "docx/package.hpp"
#include "docx/para.hpp"
#include "docxedit/docximg.hpp"
#include "docxedit/docxtblfmt.hpp"
#include "edit/cellfmt.hpp"
#include "edit/ops.hpp"
#include "edit/replay_blocks.hpp"
#include "layout/fonts.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docx {

namespace {

namespace utf8 = zaza::base::utf8;
using U64 = std::uint64_t;

// The text colour of a run an op creates.
constexpr Rgb kOpRunColor{20, 22, 28};
// Nested tables deeper than this are not entered (the walks recurse).
constexpr int kMaxDepth = kReplayMaxDepth;

U64 sat_add(U64 a, U64 b) { return a > std::numeric_limits<U64>::max() - b ? std::numeric_limits<U64>::max() : a + b; }

U64 text_len(const Para& p) {
  U64 n = 0;
  for (const StyledRun& r : p.runs) n += r.text.size();
  return n;
}

// ---- walks -------------------------------------------------------------------------------

struct ParaAt {
  std::vector<Block>* list = nullptr;
  std::size_t index = 0;
  Para& para() const { return *(*list)[index].get<Para>(); }
};

bool find_para(std::vector<Block>& blocks, U64 target, U64& counter, ParaAt& out, int depth) {
  if (depth > kMaxDepth) return false;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    Block& b = blocks[i];
    if (Para* p = b.get<Para>()) {
      // The notes the loader appends after the body have no flat index.
      if (p->in_notes) continue;
      if (counter == target) {
        out = ParaAt{&blocks, i};
        return true;
      }
      ++counter;
    } else if (Table* t = b.get<Table>()) {
      for (auto& row : t->rows) {
        for (Cell& c : row) {
          if (find_para(c.blocks, target, counter, out, depth + 1)) return true;
        }
      }
    }
  }
  return false;
}

std::optional<ParaAt> walk_paras_mut(std::vector<Block>& blocks, U64 index) {
  U64 counter = 0;
  ParaAt at;
  if (find_para(blocks, index, counter, at, 0)) return at;
  return std::nullopt;
}

Table* find_table(std::vector<Block>& blocks, U64 target, U64& counter, int depth) {
  if (depth > kMaxDepth) return nullptr;
  for (Block& b : blocks) {
    Table* t = b.get<Table>();
    if (!t) continue;
    if (counter == target) return t;
    ++counter;
    for (auto& row : t->rows) {
      for (Cell& c : row) {
        if (Table* inner = find_table(c.blocks, target, counter, depth + 1)) return inner;
      }
    }
  }
  return nullptr;
}

Table* with_table(std::vector<Block>& blocks, U64 index) {
  U64 counter = 0;
  return find_table(blocks, index, counter, 0);
}

// ---- small parsers -----------------------------------------------------------------------

// A decimal number, held to the float range; the words for infinity and not-a-number, and
// overflowing exponents, are not numbers, so no layout value becomes infinite.
std::optional<float> decimal(std::string_view s) {
  auto v = zaza::base::parse_f64(s);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return static_cast<float>(std::clamp(*v, -3.0e38, 3.0e38));
}

std::optional<std::int32_t> signed32(std::string_view s) {
  auto v = zaza::base::parse_i64(s);
  if (!v || *v < std::numeric_limits<std::int32_t>::min() || *v > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*v);
}



bool all_of_bytes(std::string_view s, bool (*ok)(char)) { return std::all_of(s.begin(), s.end(), ok); }

// Forty characters, as the bookmark dialog counts them: a Vietnamese name takes more bytes than letters.
constexpr std::size_t kBookmarkChars = 40;

bool bookmark_name(std::string_view s) {
  if (s.empty()) return false;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < s.size(); ++chars) {
    if (chars == kBookmarkChars) return false;
    const auto d = utf8::decode(s, i);
    const char32_t c = d.cp;
    const bool ok = c == '_' || (c < 0x80 ? zaza::base::is_ascii_alnum(static_cast<char>(c))
                                          : c != utf8::kReplacement && (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
                                                                        u_isdigit(static_cast<UChar32>(c))));
    if (!ok) return false;
    i += d.len;
  }
  return true;
}

// ---- text ops ----------------------------------------------------------------------------

StyledRun default_run(const Para& p) {
  StyledRun r;
  r.family = p.family;
  r.size = p.mark_size;
  r.color = kOpRunColor;
  return r;
}

// A run that typed text may join: one a save writes from its text.
bool takes_typing(const StyledRun& r) { return !r.fmt.list_label && !r.fmt.no_save && !r.fmt.raw_xml; }

void ins_text(Para& p, U64 at, std::string_view t) {
  if (p.runs.empty()) p.runs.push_back(default_run(p));
  if (at > text_len(p) || t.empty()) return;
  for (auto& [off, xml] : p.objects) {
    if (off >= at) off = sat_add(off, t.size());
  }
  for (ParaImg& im : p.images) {
    if (im.anchor >= at) im.anchor = sat_add(im.anchor, t.size());
  }
  U64 pos = 0;
  for (std::size_t k = 0; k < p.runs.size(); ++k) {
    StyledRun& r = p.runs[k];
    const U64 end = pos + r.text.size();
    if ((r.fmt.list_label || r.fmt.no_save) && end >= at) {
      // The list label (and the later runs of an equation) are display text, never saved: typed
      // text never joins them. At the label's end it starts the paragraph's own text; before it
      // (or inside it) it is a run of its own, formatted like that text, and the label stays whole
      // around it.
      if (at == end && k + 1 < p.runs.size() && takes_typing(p.runs[k + 1])) {
        p.runs[k + 1].text.insert(0, t);
        return;
      }
      StyledRun typed = default_run(p);
      for (std::size_t j = k + 1; j < p.runs.size(); ++j) {
        if (takes_typing(p.runs[j])) {
          typed = p.runs[j];
          break;
        }
      }
      typed.fmt.note.reset();
      typed.text = std::string(t);
      const std::size_t cut = utf8::next_boundary(r.text, at - pos);
      auto next = p.runs.begin() + static_cast<std::ptrdiff_t>(k + 1);
      if (cut == 0) {
        p.runs.insert(next - 1, std::move(typed));
      } else if (cut >= r.text.size()) {
        p.runs.insert(next, std::move(typed));
      } else {
        StyledRun tail = r;
        tail.text = r.text.substr(cut);
        r.text.resize(cut);
        next = p.runs.insert(next, std::move(typed));
        p.runs.insert(next + 1, std::move(tail));
      }
      return;
    }
    if (end >= at) {
      // Text typed right after a run kept as read (a note reference, an equation) would vanish
      // into that run's XML on saving: it goes into the next run, or a plain run of its own.
      if (r.fmt.raw_xml && at == end && end > pos) {
        if (k + 1 < p.runs.size() && takes_typing(p.runs[k + 1])) {
          p.runs[k + 1].text.insert(0, t);
        } else {
          StyledRun plain = r;
          plain.fmt.raw_xml.reset();
          plain.fmt.rstyle.reset();
          plain.fmt.has_vert = false;
          plain.fmt.vert = 0;
          plain.vert = 0;
          plain.text = std::string(t);
          p.runs.insert(p.runs.begin() + static_cast<std::ptrdiff_t>(k + 1), std::move(plain));
        }
        return;
      }
      r.text.insert(utf8::next_boundary(r.text, at - pos), t);
      return;
    }
    pos = end;
  }
}

void del_text(Para& p, U64 at, std::string_view payload) {
  const U64 len = text_len(p);
  if (at > len) return;
  const U64 n = payload.empty() ? 1 : parse_udec(payload).value_or(1);
  const U64 stop = sat_add(at, n);
  const U64 end = std::min(len, stop);
  auto shift = [&](U64& off) {
    if (off >= stop) off -= n;
    else if (off > at) off = at;
  };
  for (auto& [off, xml] : p.objects) shift(off);
  for (ParaImg& im : p.images) shift(im.anchor);
  U64 pos = 0;
  for (StyledRun& r : p.runs) {
    const U64 rs = pos, re = pos + r.text.size();
    pos = re;
    const U64 s = std::max(at, rs), e = std::min(end, re);
    if (s >= e) continue;
    const std::size_t ls = utf8::next_boundary(r.text, s - rs);
    const std::size_t le = utf8::next_boundary(r.text, e - rs);
    if (ls < le) r.text.erase(ls, le - ls);
  }
}

// ---- paragraph split and join ------------------------------------------------------------

void split_para_walk(std::vector<Block>& blocks, U64 index, U64 at) {
  auto loc = walk_paras_mut(blocks, index);
  if (!loc) return;
  Para& p = loc->para();
  const U64 len = text_len(p);

  // Copy the properties without the content the new paragraph does not take (pictures can be big).
  std::vector<StyledRun> runs = std::move(p.runs);
  std::vector<std::string> lead = std::move(p.lead_xml);
  auto objects = std::move(p.objects);
  std::vector<ParaImg> images = std::move(p.images);
  p.runs.clear();
  p.lead_xml.clear();
  p.objects.clear();
  p.images.clear();
  Para np = p;
  np.label_len = 0;
  p.runs = std::move(runs);
  p.lead_xml = std::move(lead);

  if (at < len) {
    U64 pos = 0;
    for (std::size_t k = 0; k < p.runs.size(); ++k) {
      StyledRun& r = p.runs[k];
      const U64 end = pos + r.text.size();
      if (end < at) {
        pos = end;
        continue;
      }
      const std::size_t local = utf8::next_boundary(r.text, at - pos);
      if (local < r.text.size()) {
        StyledRun tail = r;
        tail.text = r.text.substr(local);
        r.text.resize(local);
        np.runs.push_back(std::move(tail));
      }
      for (std::size_t j = k + 1; j < p.runs.size(); ++j) np.runs.push_back(std::move(p.runs[j]));
      p.runs.resize(k + 1);
      break;
    }
  }
  p.label_len = std::min(p.label_len, at);
  for (auto& o : objects) {
    if (o.first >= at) np.objects.emplace_back(o.first - at, std::move(o.second));
    else p.objects.push_back(std::move(o));
  }
  for (ParaImg& im : images) {
    if (im.anchor >= at) {
      im.anchor -= at;
      np.images.push_back(std::move(im));
    } else {
      p.images.push_back(std::move(im));
    }
  }
  loc->list->insert(loc->list->begin() + static_cast<std::ptrdiff_t>(loc->index) + 1, Block(std::move(np)));
}

std::optional<Para> remove_para_walk(std::vector<Block>& blocks, U64 index) {
  auto loc = walk_paras_mut(blocks, index);
  if (!loc) return std::nullopt;
  Para out = std::move(loc->para());
  loc->list->erase(loc->list->begin() + static_cast<std::ptrdiff_t>(loc->index));
  return out;
}

// The paragraph after `p` joins it: its content is appended, its properties go.
void join_into(Para& p, std::optional<Para> next) {
  const U64 len = text_len(p);
  for (auto& o : next->objects) p.objects.emplace_back(sat_add(o.first, len), std::move(o.second));
  for (ParaImg& im : next->images) {
    im.anchor = sat_add(im.anchor, len);
    p.images.push_back(std::move(im));
  }
  for (StyledRun& r : next->runs) p.runs.push_back(std::move(r));
  for (std::string& x : next->lead_xml) p.lead_xml.push_back(std::move(x));
}

// ---- run formatting ----------------------------------------------------------------------

bool fmt_switch(std::string_view v) { return v == "1"; }
std::uint8_t tri(bool on) { return on ? 1 : 0; }

// One switch of the effects byte: set when on, recorded as switched off otherwise.
void set_effect(DirectFmt& f, std::uint8_t bit, bool on) {
  if (on) {
    f.effects |= bit;
    f.effects_off &= static_cast<std::uint8_t>(~bit);
  } else {
    f.effects &= static_cast<std::uint8_t>(~bit);
    f.effects_off |= bit;
  }
}

// A comment id of an op: the model keeps them as signed 32-bit values, larger ids cannot be stored.
std::optional<std::int32_t> comment_id(std::string_view value) {
  const auto v = parse_udec(value);
  return v && *v != 0 && *v <= static_cast<U64>(std::numeric_limits<std::int32_t>::max())
             ? std::optional<std::int32_t>(static_cast<std::int32_t>(*v))
             : std::nullopt;
}

// A revision mark, kind|author|date; anything else is none.
std::optional<DirectFmt::Revision> revision_mark(std::string_view value) {
  const std::size_t b1 = value.find('|');
  const std::string_view kind = value.substr(0, b1);
  if (b1 == std::string_view::npos || (kind != "i" && kind != "d")) return std::nullopt;
  const std::string_view rest = value.substr(b1 + 1);
  const std::size_t b2 = rest.find('|');
  const std::string_view author = rest.substr(0, b2);
  const std::string_view date = b2 == std::string_view::npos ? std::string_view() : rest.substr(b2 + 1);
  return DirectFmt::Revision{std::string(utf8::first_chars(author, 120)), kind[0], std::string(utf8::first_chars(date, 30))};
}

// The run keys of the format op: what each does to the run as shown and to its direct format
// as saved, and whether it counts as a formatting edit (marks, links and ids do not).
struct RunKey {
  std::string_view key;
  void (*set)(StyledRun& r, DirectFmt& f, std::string_view value, bool on);
  bool edits = true;
};

constexpr RunKey kRunKeys[] = {
    {"b", [](StyledRun& r, DirectFmt& f, std::string_view, bool on) { r.bold = on; f.b = tri(on); }},
    {"i", [](StyledRun& r, DirectFmt& f, std::string_view, bool on) { r.italic = on; f.i = tri(on); }},
    {"u", [](StyledRun& r, DirectFmt& f, std::string_view, bool on) { r.underline = on; f.u = tri(on); }},
    {"strike", [](StyledRun& r, DirectFmt& f, std::string_view, bool on) { r.strike = on; f.strike = tri(on); }},
    {"dstrike",
     [](StyledRun& r, DirectFmt& f, std::string_view, bool on) {
       f.dstrike = tri(on);
       if (on) {
         r.strike = false;
         f.strike = 0;
       }
     }},
    {"smallcaps",
     [](StyledRun& r, DirectFmt& f, std::string_view, bool on) { r.small_caps = on; f.small_caps = tri(on); }},
    {"caps", [](StyledRun&, DirectFmt& f, std::string_view, bool on) { f.caps = tri(on); }},
    {"outline", [](StyledRun&, DirectFmt& f, std::string_view, bool on) { set_effect(f, kFxOutline, on); }},
    {"shadow", [](StyledRun&, DirectFmt& f, std::string_view, bool on) { set_effect(f, kFxShadow, on); }},
    {"emboss", [](StyledRun&, DirectFmt& f, std::string_view, bool on) { set_effect(f, kFxEmboss, on); }},
    {"imprint", [](StyledRun&, DirectFmt& f, std::string_view, bool on) { set_effect(f, kFxImprint, on); }},
    {"hidden", [](StyledRun&, DirectFmt& f, std::string_view, bool on) { set_effect(f, kFxHidden, on); }},
    {"math", [](StyledRun&, DirectFmt& f, std::string_view, bool on) { f.math = on; }},
    {"sz",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       if (auto v = signed32(value); v && *v >= 1) {
         r.size = static_cast<float>(*v) * 300.0f / 144.0f;
         f.size_hp = static_cast<std::uint32_t>(*v);
       }
     }},
    {"cs",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       if (auto v = signed32(value)) {
         const std::int32_t c = zaza::base::clamp_lo_hi(*v, -1584, 1584);
         r.spacing = static_cast<float>(c) * kPxPerTwip;
         f.spacing_tw = c != 0 ? std::optional<std::int32_t>(c) : std::nullopt;
       }
     }},
    {"pos",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       if (auto v = signed32(value)) {
         const std::int32_t c = zaza::base::clamp_lo_hi(*v, -3168, 3168);
         r.baseline_shift = static_cast<float>(c) * 300.0f / 144.0f;
         f.position_hp = c != 0 ? std::optional<std::int32_t>(c) : std::nullopt;
       }
     }},
    {"vert",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       const auto v = zaza::base::parse_i64(value);
       const std::int8_t s = v && *v >= -128 && *v <= 127 ? (*v > 0 ? 1 : *v < 0 ? -1 : 0) : 0;
       r.vert = s;
       f.has_vert = s != 0;
       f.vert = s;
     }},
    {"color",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       if (auto rgb = hex_rgb(value)) {
         r.color = *rgb;
         f.color = rgb;
       }
     }},
    {"shd",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       f.shading = hex_rgb(value);
       if (!f.highlight) r.background = f.shading;
     }},
    {"hl",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       if (value == "none" || value.empty()) {
         f.highlight.reset();
         r.background = f.shading;
       } else if (auto rgb = highlight_rgb(value)) {
         f.highlight = std::string(value);
         r.background = rgb;
       }
     }},
    {"cbdr", [](StyledRun&, DirectFmt& f, std::string_view value, bool) { f.char_border = hex_rgb(value); }},
    {"font",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       if (!value.empty()) {
         r.font = std::string(value);
         r.family = map_font_family(value);
         f.font = std::string(value);
       }
     }},
    {"rstyle",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       const bool ok = !value.empty() && value.size() <= 40 && all_of_bytes(value, zaza::base::is_ascii_alnum);
       f.rstyle = ok ? std::optional<std::string>(value) : std::nullopt;
     },
     false},
    {"ustyle",
     [](StyledRun& r, DirectFmt& f, std::string_view value, bool) {
       if (value == "none") {
         r.underline = false;
         f.u = 0;
         f.underline_style.reset();
       } else {
         r.underline = true;
         f.u = 1;
         f.underline_style =
             value == "thick" || value == "double" ? std::optional<std::string>(value) : std::nullopt;
       }
     }},
    {"lang",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       const bool ok = !value.empty() && value.size() <= 19 &&
                       all_of_bytes(value, [](char c) { return zaza::base::is_ascii_alnum(c) || c == '-'; });
       f.lang = ok ? std::optional<std::string>(" w:val=\"" + std::string(value) + "\"") : std::nullopt;
     },
     false},
    {"bm",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       f.bookmark = bookmark_name(value) ? std::optional<std::string>(value) : std::nullopt;
     },
     false},
    {"href",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       f.href = !value.empty() ? std::optional<std::string>("url:" + std::string(value)) : std::nullopt;
     },
     false},
    {"fld",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       f.field = !value.empty() && value.size() <= 120 ? std::optional<std::string>(value) : std::nullopt;
     },
     false},
    {"cmt", [](StyledRun&, DirectFmt& f, std::string_view value, bool) { f.comment = comment_id(value); }, false},
    {"note",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       const auto v = signed32(value);
       f.note = v && *v != 0 ? v : std::nullopt;
     },
     false},
    {"rev", [](StyledRun&, DirectFmt& f, std::string_view value, bool) { f.revision = revision_mark(value); }, false},
    // The insertion under a deletion of inserted text.
    {"revi",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       f.insertion = revision_mark(value);
       if (f.insertion && f.insertion->kind != 'i') f.insertion.reset();
     },
     false},
    // The run's other comments: ids separated by spaces ("0" or nothing: none).
    {"cmtx",
     [](StyledRun&, DirectFmt& f, std::string_view value, bool) {
       f.more_comments.clear();
       while (!value.empty() && f.more_comments.size() < 64) {
         const std::size_t sp = value.find(' ');
         const auto v = comment_id(value.substr(0, sp));
         if (v && std::find(f.more_comments.begin(), f.more_comments.end(), *v) == f.more_comments.end()) f.more_comments.push_back(*v);
         value = sp == std::string_view::npos ? std::string_view() : value.substr(sp + 1);
       }
     },
     false},
};

// Sets one key on a run (the middle part of a formatted range). An unknown key changes nothing
// but still counts as an edit of the run's format.
void set_key(StyledRun& r, std::string_view key, std::string_view value) {
  DirectFmt& f = r.fmt;
  const auto* k = std::find_if(std::begin(kRunKeys), std::end(kRunKeys), [&](const RunKey& e) { return e.key == key; });
  if (k != std::end(kRunKeys)) k->set(r, f, value, fmt_switch(value));
  if (k == std::end(kRunKeys) || k->edits) f.direct = true;
  // Formatted by an edit: a save writes the run from the model, not its source element.
  f.src_hash = 0;
}

void fmt_op(Para& p, U64 at, std::string_view payload) {
  const std::size_t c1 = payload.find(',');
  if (c1 == std::string_view::npos) return;
  const std::size_t c2 = payload.find(',', c1 + 1);
  if (c2 == std::string_view::npos) return;
  const auto len = parse_udec(payload.substr(0, c1));
  if (!len) return;
  apply_fmt(p, at, *len, payload.substr(c1 + 1, c2 - c1 - 1), payload.substr(c2 + 1));
}

// ---- paragraph properties ----------------------------------------------------------------

void set_border(Border& b, Rgb color) { b = BorderLine{color, kEditBorderWidth}; }

void pp_item(Para& p, std::string_view key, std::string_view value) {
  if (key == "before" || key == "after") {
    auto v = decimal(value);
    if (!v) return;
    const float c = zaza::base::clamp_lo_hi(*v, 0.0f, 2000.0f);
    (key == "before" ? p.space_before : p.space_after) = c;
    p.edited |= kEditSpacing;
  } else if (key == "first") {
    auto v = decimal(value);
    if (!v) return;
    p.indent_first = *v;
    p.edited |= kEditIndents;
  } else if (key == "indr") {
    auto v = decimal(value);
    if (!v) return;
    p.indent_right = std::max(*v, 0.0f);
    p.edited |= kEditIndents;
  } else if (key == "shd") {
    p.shading = hex_rgb(value);
    p.edited |= kEditShading;
  } else if (key == "bdr") {
    const std::size_t comma = value.find(',');
    const std::string_view side = value.substr(0, comma);
    const Rgb color = comma == std::string_view::npos ? Rgb{0, 0, 0} : hex_rgb(value.substr(comma + 1)).value_or(Rgb{0, 0, 0});
    if (side == "top") set_border(p.border_top, color);
    else if (side == "left") set_border(p.border_left, color);
    else if (side == "bottom") set_border(p.border_bottom, color);
    else if (side == "right") set_border(p.border_right, color);
    else if (side == "none") p.border_top = p.border_left = p.border_bottom = p.border_right = std::nullopt;
    else {
      set_border(p.border_top, color);
      set_border(p.border_left, color);
      set_border(p.border_bottom, color);
      set_border(p.border_right, color);
    }
    p.edited |= kEditBorders;
  } else if (key == "keep" || key == "lines" || key == "pgbb" || key == "colbr") {
    const bool on = value == "1";
    (key == "keep" ? p.keep_next : key == "lines" ? p.keep_lines : key == "pgbb" ? p.page_break_before : p.column_break_before) = on;
    p.edited |= kEditFlags;
  } else if (key == "widow") {
    p.widow_control = value != "0";
    p.edited |= kEditFlags;
  } else if (key == "bidi") {
    p.rtl = value == "1";
    p.edited |= kEditRtl;
  }
}

void pp_op(Para& p, std::string_view payload) {
  while (true) {
    const std::size_t semi = payload.find(';');
    const std::string_view item = payload.substr(0, semi);
    if (const std::size_t eq = item.find('='); eq != std::string_view::npos) {
      pp_item(p, zaza::base::ascii_trim(item.substr(0, eq)), zaza::base::ascii_trim(item.substr(eq + 1)));
    }
    if (semi == std::string_view::npos) break;
    payload.remove_prefix(semi + 1);
  }
}

void jc_op(Para& p, std::string_view v) {
  p.align = v == "center" ? 1 : v == "right" ? 2 : (v == "both" || v == "justify" || v == "distribute") ? 3 : 0;
  p.distribute = v == "distribute";
  p.edited |= kEditAlign;
}

void ind_op(Para& p, std::string_view v) {
  auto d = decimal(v);
  if (!d) return;
  p.indent_left = std::max(*d, 0.0f);
  p.edited |= kEditIndent;
}

void spc_op(Para& p, std::string_view v) {
  auto d = decimal(v);
  if (!d || !(*d > 0.0f)) return;
  p.line_mult = *d;
  p.line_height.reset();  // the multiple applies, no fixed line height
  p.edited |= kEditLineSpacing;
}

void tab_op(Para& p, std::string_view v) {
  constexpr std::string_view kAdd = "add:";
  if (v.substr(0, kAdd.size()) == kAdd) {
    std::string_view rest = v.substr(kAdd.size());
    std::string_view parts[3];
    for (std::string_view& part : parts) {
      const std::size_t colon = rest.find(':');
      part = rest.substr(0, colon);
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    TabStop stop;
    stop.pos = decimal(parts[0]).value_or(0.0f);
    stop.align = parts[1] == "right" ? 2 : parts[1] == "center" ? 1 : 0;
    stop.leader = parts[2] == "dot" ? 1 : 0;
    merge_tab_stop(p.tabs, stop);
  } else {
    p.tabs.clear();
  }
  p.edited |= kEditTabs;
}

void numpr_op(Para& p, std::string_view v) {
  constexpr std::string_view kSet = "set:";
  if (v.substr(0, kSet.size()) == kSet) {
    const std::string_view rest = v.substr(kSet.size());
    const std::size_t colon = rest.find(':');
    std::uint16_t level = 0;
    if (colon != std::string_view::npos) {
      const U64 v = parse_udec(rest.substr(colon + 1)).value_or(0);
      level = static_cast<std::uint16_t>(v <= 0xFFFF ? v : 0);
    }
    p.num = NumRef{std::string(rest.substr(0, colon)), level};
    p.num_set = true;
  } else {
    p.num.reset();
    p.num_set = false;
  }
  p.edited |= kEditNumbering;
}

void pstyle_op(Para& p, std::string_view v) {
  const std::string_view id = utf8::first_chars(v, 40);
  if (id.empty()) return;
  p.style_override = std::string(id);
  std::uint8_t level = 0;
  if (id == "Title") {
    level = 1;
  } else if (id.substr(0, 7) == "Heading") {
    if (auto n = parse_udec(id.substr(7)); n && *n <= 255) level = static_cast<std::uint8_t>(std::clamp<U64>(*n, 1, 6));
  }
  p.heading_level = level;
  p.edited |= kEditStyle;
}

// ---- tables ------------------------------------------------------------------------------

bool merged(const Table& t) {
  for (const auto& row : t.rows) {
    for (const Cell& c : row) {
      if (c.span > 1 || c.vmerge != 0) return true;
    }
  }
  return false;
}

void insrow(Table& t, U64 r) {
  const U64 n = t.rows.size();
  if (n == 0) return;
  const U64 tr = std::min(r, n - 1);
  std::vector<Cell> row;
  row.reserve(t.rows[tr].size());
  for (const Cell& c : t.rows[tr]) row.push_back(empty_cell_like(c));
  t.rows.insert(t.rows.begin() + static_cast<std::ptrdiff_t>(std::min(r, n)), std::move(row));
  if (const U64 h = t.row_heights.size(); h > 0) {
    const float copy = t.row_heights[std::min(tr, h - 1)];
    t.row_heights.insert(t.row_heights.begin() + static_cast<std::ptrdiff_t>(std::min(r, h)), copy);
  }
  if (const U64 f = t.tag.size(); r <= f) {
    const std::uint8_t flag = tr < f ? t.tag[tr] : 0;
    t.tag.insert(t.tag.begin() + static_cast<std::ptrdiff_t>(r), flag);
  }
  if (tr < t.header_rows) ++t.header_rows;
}

void delrow(Table& t, U64 r) {
  const U64 n = t.rows.size();
  if (r >= n || n <= 1) return;
  t.rows.erase(t.rows.begin() + static_cast<std::ptrdiff_t>(r));
  if (r < t.row_heights.size()) t.row_heights.erase(t.row_heights.begin() + static_cast<std::ptrdiff_t>(r));
  if (r < t.tag.size()) t.tag.erase(t.tag.begin() + static_cast<std::ptrdiff_t>(r));
  if (r < t.header_rows) --t.header_rows;
}

void inscol(Table& t, U64 c) {
  if (merged(t)) return;
  const U64 w = t.col_widths.size();
  if (w == 0) return;
  const U64 tc = std::min(c, w - 1);
  for (auto& row : t.rows) {
    if (row.size() <= tc) continue;
    Cell cell = empty_cell_like(row[tc]);
    row.insert(row.begin() + static_cast<std::ptrdiff_t>(std::min<U64>(c, row.size())), std::move(cell));
  }
  const float width = t.col_widths[tc];
  t.col_widths.insert(t.col_widths.begin() + static_cast<std::ptrdiff_t>(std::min(c, w)), width);
}

void delcol(Table& t, U64 c) {
  if (merged(t)) return;
  const U64 w = t.col_widths.size();
  if (w <= 1 || c >= w) return;
  for (auto& row : t.rows) {
    if (row.size() > c) row.erase(row.begin() + static_cast<std::ptrdiff_t>(c));
  }
  t.col_widths.erase(t.col_widths.begin() + static_cast<std::ptrdiff_t>(c));
}

void cellfmt(Table& t, U64 r, std::string_view payload) {
  const CellFmt f = parse_cellfmt(payload);
  if (r >= t.rows.size() || f.cell >= t.rows[r].size()) return;
  Cell& cell = t.rows[r][f.cell];
  if (f.shd != CellFmt::Shd::NotGiven) {
    cell.shading = f.shd == CellFmt::Shd::Color ? std::optional<Rgb>(f.shd_color) : std::nullopt;
  }
  if (f.valign_given) cell.valign = f.valign;
  if (f.dir_given) cell.text_dir = f.dir;
  if (f.bdr) {
    Border* sides[4] = {&cell.border_top, &cell.border_left, &cell.border_bottom, &cell.border_right};
    for (int i = 0; i < 4; ++i) {
      *sides[i] = (*f.bdr)[i] ? Border(BorderLine{Rgb{0, 0, 0}, kEditBorderWidth}) : std::nullopt;
    }
  }
}

}  // namespace

// ---- public ------------------------------------------------------------------------------

void apply_op(Para& para, std::string_view kind, std::uint64_t at, std::string_view payload) {
  if (kind == "ins") ins_text(para, at, payload);
  else if (kind == "del") del_text(para, at, payload);
}

void apply_fmt(Para& p, std::uint64_t at, std::uint64_t len, std::string_view key, std::string_view value) {
  const U64 total = text_len(p);
  if (len == 0 || at >= total) return;
  const U64 end = std::min(total, sat_add(at, len));
  std::vector<StyledRun> out;
  out.reserve(p.runs.size() + 2);
  U64 pos = 0;
  for (StyledRun& r : p.runs) {
    const U64 rs = pos, re = pos + r.text.size();
    pos = re;
    // The list label the reader puts first is display text: formatting never reaches it.
    if (rs >= end || re <= at || r.fmt.raw_xml || r.fmt.no_save || r.fmt.list_label) {
      out.push_back(std::move(r));
      continue;
    }
    const std::size_t s = utf8::next_boundary(r.text, std::max(at, rs) - rs);
    const std::size_t e = utf8::next_boundary(r.text, std::min(end, re) - rs);
    if (s > 0) {
      StyledRun head = r;
      head.text.resize(s);
      out.push_back(std::move(head));
    }
    if (e > s) {
      StyledRun mid = r;
      mid.text = r.text.substr(s, e - s);
      set_key(mid, key, value);
      out.push_back(std::move(mid));
    }
    if (e < r.text.size()) {
      r.text.erase(0, e);
      out.push_back(std::move(r));
    }
  }
  p.runs = std::move(out);
}

Cell empty_cell_like(const Cell& cell) {
  // Whole copies keep every property, including ones added to the model later.
  Cell out = cell;
  out.blocks.clear();
  Para para;
  for (const Block& b : cell.blocks) {
    if (const Para* p = b.get<Para>()) {
      para = *p;
      break;
    }
  }
  // A cell that lost its paragraph (a join can take it) still gets one empty paragraph.
  para.runs.clear();
  para.lead_xml.clear();
  para.objects.clear();
  para.images.clear();
  para.num.reset();
  para.label_len = 0;
  out.blocks.push_back(Block(std::move(para)));
  return out;
}

namespace {

// The ops on a table, addressed by the table's index; the rest address a paragraph.
using TableOpFn = void (*)(Table& t, U64 at, std::string_view payload);
constexpr std::pair<std::string_view, TableOpFn> kTableOps[] = {
    {"insrow", [](Table& t, U64 at, std::string_view) { insrow(t, at); }},
    {"delrow", [](Table& t, U64 at, std::string_view) { delrow(t, at); }},
    {"inscol", [](Table& t, U64 at, std::string_view) { inscol(t, at); }},
    {"delcol", [](Table& t, U64 at, std::string_view) { delcol(t, at); }},
    {"cellfmt", [](Table& t, U64 at, std::string_view v) { cellfmt(t, at, v); }},
    {"tblfmt", [](Table& t, U64 at, std::string_view v) { docxtblfmt::apply(t, at, docxtblfmt::parse(v)); }},
};

// The paragraph ops with their own readers; any other kind goes to apply_op.
using ParaOp = void (*)(Para& p, U64 at, std::string_view payload);
constexpr std::pair<std::string_view, ParaOp> kParaOps[] = {
    {"jc", [](Para& p, U64, std::string_view v) { jc_op(p, v); }},
    {"pp", [](Para& p, U64, std::string_view v) { pp_op(p, v); }},
    {"fmt", [](Para& p, U64 at, std::string_view v) { fmt_op(p, at, v); }},
    {"ind", [](Para& p, U64, std::string_view v) { ind_op(p, v); }},
    {"spc", [](Para& p, U64, std::string_view v) { spc_op(p, v); }},
    {"tab", [](Para& p, U64, std::string_view v) { tab_op(p, v); }},
    {"numpr", [](Para& p, U64, std::string_view v) { numpr_op(p, v); }},
    {"pstyle", [](Para& p, U64, std::string_view v) { pstyle_op(p, v); }},
    {"imgfmt", [](Para& p, U64 at, std::string_view v) { docximg::apply(p, at, docximg::parse(v)); }},
};

template <class Op, std::size_t N>
Op find_op(const std::pair<std::string_view, Op> (&table)[N], std::string_view kind) {
  for (const auto& [name, op] : table)
    if (name == kind) return op;
  return nullptr;
}

void apply_para_op(Para& p, std::string_view kind, U64 at, std::string_view payload) {
  if (const ParaOp para_op = find_op(kParaOps, kind)) para_op(p, at, payload);
  else apply_op(p, kind, at, payload);
}

void apply_lines(std::vector<Block>& body, std::span<const OpLine> ops, BodyEdit* edit) {
  ChunkedBlocks chunks(body, edit);
  for (const OpLine& op : ops) {
    const std::string_view k = op.kind;
    const std::string_view v = op.payload;
    if (k == "splitp") {
      const auto at = chunks.para(op.para);
      if (!at) continue;
      split_para_walk(chunks.blocks(at->chunk), at->local, op.at);
      chunks.changed(at->chunk);
    } else if (k == "joinp") {
      if (op.para == std::numeric_limits<U64>::max()) continue;
      const auto first = chunks.para(op.para), second = chunks.para(op.para + 1);
      if (!first || !second) continue;
      // The second comes after the first, so taking it out leaves the first where it was.
      auto next = remove_para_walk(chunks.blocks(second->chunk), second->local);
      if (!next) continue;
      if (auto loc = walk_paras_mut(chunks.blocks(first->chunk), first->local)) join_into(loc->para(), std::move(next));
      chunks.changed(second->chunk);
      chunks.changed(first->chunk);
    } else if (const TableOpFn table_op = find_op(kTableOps, k)) {
      const auto at = chunks.table(op.para);
      if (!at) continue;
      Table* t = with_table(chunks.blocks(at->chunk), at->local);
      if (!t) continue;
      table_op(*t, op.at, v);
      chunks.changed(at->chunk);  // rows and columns carry paragraphs
    } else {
      const auto at = chunks.para(op.para);
      if (!at) continue;
      auto loc = walk_paras_mut(chunks.blocks(at->chunk), at->local);
      if (!loc) continue;
      apply_para_op(loc->para(), op.kind, op.at, op.payload);
    }
  }
  chunks.give_back(body);
}

// Splits, joins and table ops move paragraphs or change what a paragraph index finds; every
// other op changes the one paragraph it addresses.
bool moves_paras(const OpLine& op) {
  return op.kind == "splitp" || op.kind == "joinp" || find_op(kTableOps, op.kind) != nullptr;
}

// An op list as the page makes it: the ops that move paragraphs, then the others by the
// paragraph they address (in list order). Nothing when an op that moves paragraphs comes after
// another op.
struct Layered {
  std::vector<ReplayKeep::Op> structure;
  std::span<const OpLine> structure_lines;
  std::map<U64, std::vector<ReplayKeep::Op>> by_para;
};

ReplayKeep::Op owned(const OpLine& op) { return {std::string(op.kind), op.para, op.at, op.payload}; }

std::optional<Layered> layered(const std::vector<OpLine>& ops) {
  Layered out;
  std::size_t i = 0;
  while (i < ops.size() && moves_paras(ops[i])) out.structure.push_back(owned(ops[i++]));
  out.structure_lines = std::span<const OpLine>(ops.data(), i);
  for (; i < ops.size(); ++i) {
    if (moves_paras(ops[i])) return std::nullopt;
    out.by_para[ops[i].para].push_back(owned(ops[i]));
  }
  return out;
}

// Where each of the flat paragraphs `wanted` (ascending) is: its top-level block and its flat
// index within that block. One walk over the top-level blocks; paragraphs past the end are left out.
std::map<U64, std::pair<std::size_t, U64>> locate(const std::vector<Block>& blocks, const std::vector<U64>& wanted) {
  std::map<U64, std::pair<std::size_t, U64>> out;
  auto want = wanted.begin();
  U64 before = 0;
  for (std::size_t t = 0; t < blocks.size() && want != wanted.end(); ++t) {
    U64 n = 0;
    if (const Para* p = blocks[t].get<Para>()) {
      n = p->in_notes ? 0 : 1;
    } else if (const Table* tbl = blocks[t].get<Table>()) {
      // As the walks count: a table's cells are one level down.
      for (const auto& row : tbl->rows) {
        for (const Cell& c : row) n += count_indexed_paras(c.blocks, 1);
      }
    }
    while (want != wanted.end() && *want < before + n) {
      out.emplace(*want, std::pair{t, *want - before});
      ++want;
    }
    before += n;
  }
  return out;
}

// The paragraph at flat index `local` within top-level block `block`.
Para* para_in(Block& block, U64 local) {
  if (Para* p = block.get<Para>()) return local == 0 && !p->in_notes ? p : nullptr;
  Table* t = block.get<Table>();
  if (!t) return nullptr;
  U64 counter = 0;
  ParaAt at;
  for (auto& row : t->rows) {
    for (Cell& c : row) {
      if (find_para(c.blocks, local, counter, at, 1)) return &at.para();
    }
  }
  return nullptr;
}

void apply_all(Para& p, const std::vector<ReplayKeep::Op>& ops) {
  for (const ReplayKeep::Op& op : ops) apply_para_op(p, op.kind, op.at, op.payload);
}

// Keeps, for each paragraph of `wanted` not kept yet, the paragraph as it stands and where.
void keep_paras(ReplayKeep& keep, std::vector<Block>& blocks, const std::vector<U64>& wanted) {
  std::vector<U64> missing;
  for (const U64 q : wanted) {
    if (!keep.paras.contains(q)) missing.push_back(q);
  }
  std::sort(missing.begin(), missing.end());
  for (const auto& [q, at] : locate(blocks, missing)) {
    if (const Para* p = para_in(blocks[at.first], at.second)) keep.paras.emplace(q, ReplayKeep::Kept{*p, at.first, at.second, {}});
  }
}

// A list that splits one top-level paragraph into more than the last list did: its splits, where
// the paragraph stands, and that block as it was before it took them.
struct AddedSplit {
  U64 para = 0;
  std::vector<ReplayKeep::Op> splits;  // in list order, each on a part of the paragraph
  std::size_t top = 0;
  Block was;
  std::size_t added() const { return splits.size(); }
};

// The splits `now` adds to `was`, when that is all it changes: `now` is `was` with "splitp" ops put
// in at one place, each on the paragraph the first splits or on a part the ones before it made of
// it, and every op after them splits or joins paragraphs after that one (their indexes as many
// more as the splits add). An Enter adds one; a paste of several paragraphs one per paragraph.
// Such splits give the same paragraphs when made after all the others, on the paragraph as they
// left it.
std::optional<AddedSplit> added_split(const std::vector<ReplayKeep::Op>& was, const std::vector<ReplayKeep::Op>& now) {
  if (now.size() <= was.size()) return std::nullopt;
  const std::size_t m = now.size() - was.size();
  std::size_t k = 0;
  while (k < was.size() && was[k] == now[k]) ++k;
  const U64 q = now[k].para;
  if (q == std::numeric_limits<U64>::max() || q > std::numeric_limits<U64>::max() - m - 1) return std::nullopt;
  AddedSplit out;
  out.para = q;
  for (std::size_t i = 0; i < m; ++i) {
    const ReplayKeep::Op& op = now[k + i];
    // The parts made so far are paragraphs q to q + i.
    if (op.kind != "splitp" || op.para < q || op.para > q + i) return std::nullopt;
    out.splits.push_back(op);
  }
  for (std::size_t j = k; j < was.size(); ++j) {
    const ReplayKeep::Op& a = was[j];
    const ReplayKeep::Op& b = now[j + m];
    if ((a.kind != "splitp" && a.kind != "joinp") || a.para <= q || a.para > std::numeric_limits<U64>::max() - m - 1 ||
        b.kind != a.kind || b.para != a.para + m || b.at != a.at || b.payload != a.payload) {
      return std::nullopt;
    }
  }
  return out;
}

// Makes `blocks` and `keep` take the splits: their paragraph, as the structural ops left it, split
// into parts; the paragraphs kept after it as many indexes and blocks further on. False, with
// nothing changed, when the paragraph is not a top-level one.
bool take_split(std::vector<Block>& blocks, ReplayKeep& keep, AddedSplit& split) {
  const U64 q = split.para;
  const std::size_t m = split.added();
  const auto at = locate(blocks, {q});
  const auto found = at.find(q);
  if (found == at.end() || found->second.second != 0) return false;
  const std::size_t top = found->second.first;
  const Para* body_para = blocks[top].get<Para>();
  if (!body_para) return false;
  // A paragraph no op of the last list reached stands as the structural ops left it.
  const auto kept_q = keep.paras.find(q);
  std::vector<Block> parts{Block(kept_q != keep.paras.end() ? kept_q->second.para : *body_para)};
  for (const ReplayKeep::Op& op : split.splits) split_para_walk(parts, op.para - q, op.at);
  if (parts.size() != m + 1) return false;
  split.top = top;
  split.was = blocks[top];
  std::map<std::uint64_t, ReplayKeep::Kept> moved;
  for (auto& [p, kept] : keep.paras) {
    if (p == q) continue;
    if (kept.top > top) kept.top += m;
    moved.emplace(p > q ? p + m : p, std::move(kept));
  }
  std::vector<ReplayKeep::Op> ops_q = kept_q != keep.paras.end() ? kept_q->second.ops : std::vector<ReplayKeep::Op>();
  moved.emplace(q, ReplayKeep::Kept{*parts[0].get<Para>(), top, 0, std::move(ops_q)});
  for (std::size_t i = 1; i <= m; ++i) moved.emplace(q + i, ReplayKeep::Kept{*parts[i].get<Para>(), top + i, 0, {}});
  keep.paras = std::move(moved);
  blocks[top] = std::move(parts[0]);
  blocks.insert(blocks.begin() + static_cast<std::ptrdiff_t>(top) + 1, std::make_move_iterator(parts.begin() + 1),
                std::make_move_iterator(parts.end()));
  return true;
}

}  // namespace

void apply_ops_tsv(std::vector<Block>& body, std::string_view ops, ReplayKeep& keep) {
  keep = {};
  const std::vector<OpLine> lines = read_op_lines(ops);
  auto layers = layered(lines);
  if (!layers) {
    apply_lines(body, lines, nullptr);
    return;
  }
  if (!layers->structure_lines.empty()) apply_lines(body, layers->structure_lines, nullptr);
  keep.valid = true;
  keep.structure = std::move(layers->structure);
  std::vector<U64> wanted;
  for (const auto& [q, para_ops] : layers->by_para) wanted.push_back(q);
  keep_paras(keep, body, wanted);
  for (auto& [q, kept] : keep.paras) {
    kept.ops = std::move(layers->by_para[q]);
    if (Para* p = para_in(body[kept.top], kept.local)) apply_all(*p, kept.ops);
  }
}

bool reapply_ops_tsv(std::vector<Block>& blocks, ReplayKeep& keep, std::string_view now, BodyEdit& edit) {
  if (!keep.valid) return false;
  const std::vector<OpLine> lines = read_op_lines(now);
  auto layers = layered(lines);
  if (!layers) return false;
  // An Enter or a paste: the blocks take the splits added, and the parts are made again below.
  std::optional<AddedSplit> split;
  if (layers->structure != keep.structure) {
    split = added_split(keep.structure, layers->structure);
    if (!split || !take_split(blocks, keep, *split)) return false;
  }
  // The paragraphs whose ops differ between the lists; a paragraph the last list did not reach is
  // as the structural ops left it.
  std::vector<U64> redo;
  if (split) {
    for (std::size_t i = 0; i <= split->added(); ++i) redo.push_back(split->para + i);
  }
  for (const auto& [q, para_ops] : layers->by_para) {
    const auto it = keep.paras.find(q);
    if (it == keep.paras.end() || it->second.ops != para_ops) redo.push_back(q);
  }
  for (const auto& [q, kept] : keep.paras) {
    if (!kept.ops.empty() && !layers->by_para.contains(q)) redo.push_back(q);
  }
  std::sort(redo.begin(), redo.end());
  redo.erase(std::unique(redo.begin(), redo.end()), redo.end());
  keep_paras(keep, blocks, redo);
  std::vector<std::size_t> tops;
  for (const U64 q : redo) {
    if (const auto it = keep.paras.find(q); it != keep.paras.end()) tops.push_back(it->second.top);
  }
  std::sort(tops.begin(), tops.end());
  edit = {};
  if (split) {
    // The blocks before the splits as they were: block `top` before it took them, and the blocks
    // after it that they made are new.
    const std::size_t top = split->top;
    const std::size_t made = split->added();
    edit.head = std::min(tops.front(), top);
    const std::size_t last = std::max(tops.back(), top + made);
    edit.tail = blocks.size() - last - 1;
    edit.before.assign(blocks.begin() + static_cast<std::ptrdiff_t>(edit.head),
                       blocks.begin() + static_cast<std::ptrdiff_t>(top));
    edit.before.push_back(std::move(split->was));
    edit.before.insert(edit.before.end(), blocks.begin() + static_cast<std::ptrdiff_t>(top + made) + 1,
                       blocks.begin() + static_cast<std::ptrdiff_t>(last) + 1);
  } else if (tops.empty()) {
    edit.head = blocks.size();
  } else {
    edit.head = tops.front();
    edit.tail = blocks.size() - tops.back() - 1;
    edit.before.assign(blocks.begin() + static_cast<std::ptrdiff_t>(tops.front()),
                       blocks.begin() + static_cast<std::ptrdiff_t>(tops.back()) + 1);
  }
  keep.structure = std::move(layers->structure);
  for (const U64 q : redo) {
    const auto it = keep.paras.find(q);
    if (it == keep.paras.end()) continue;
    ReplayKeep::Kept& kept = it->second;
    auto ops = layers->by_para.find(q);
    kept.ops = ops == layers->by_para.end() ? std::vector<ReplayKeep::Op>() : std::move(ops->second);
    Para* p = para_in(blocks[kept.top], kept.local);
    if (!p) continue;
    *p = kept.para;
    apply_all(*p, kept.ops);
  }
  return true;
}

void keep_after_append(ReplayKeep& keep, std::string_view added) {
  if (!keep.valid) return;
  const bool texts = std::any_of(keep.paras.begin(), keep.paras.end(), [](const auto& k) { return !k.second.ops.empty(); });
  const std::vector<OpLine> lines = read_op_lines(added);
  if (texts || !std::all_of(lines.begin(), lines.end(), [](const OpLine& op) { return moves_paras(op); })) {
    keep = {};
    return;
  }
  // The paragraphs kept stood before these ops moved them.
  keep.paras.clear();
  for (const OpLine& op : lines) keep.structure.push_back(owned(op));
}

void apply_ops_tsv(std::vector<Block>& body, std::string_view ops) { apply_lines(body, read_op_lines(ops), nullptr); }

void apply_ops_tsv(std::vector<Block>& body, std::string_view ops, BodyEdit& edit) {
  apply_lines(body, read_op_lines(ops), &edit);
}

}  // namespace dadedi_zod::docx
