// The render meta JSON (see doc_meta.hpp).
#include "doc_meta.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "edit/texts.hpp"
#include "layout/same_blocks.hpp"
#include "zaza/base/json_num.hpp"
#include "zaza/base/json_str.hpp"
#include "zaza/base/num.hpp"

namespace zaza::wasm {
namespace {

namespace dz = dadedi_zod;
using base::append_json_str;

void num(std::string& out, float v) { base::append_json_num(out, v); }
void num(std::string& out, std::uint64_t v) { out += std::to_string(v); }

// What one walk over the flat paragraphs collects.
struct Walk {
  std::string_view default_family;
  std::uint64_t para = 0;
  std::uint64_t tables = 0;
  // Off: only counted, and their fonts and list levels noted (the paragraphs a reader has).
  bool emit = true;
  std::vector<std::string> fonts;
  std::set<std::string, std::less<>> seen_fonts;
  std::string_view last_font;  // most runs have the font of the run before
  std::string runfonts, tblinfo, tblcells, numpara, heads, imgalts, notes, texts;
  std::set<std::pair<std::string, std::uint16_t>> used_levels;

  static void sep(std::string& s) {
    if (!s.empty()) s += ',';
  }

  void note_font(std::string_view family) {
    if (family.empty() || family == last_font) return;
    last_font = family;
    if (seen_fonts.contains(family)) return;
    seen_fonts.emplace(family);
    fonts.emplace_back(family);
  }

  // Fonts and list levels only.
  void note(const dz::Para& p) {
    ++para;
    for (const dz::StyledRun& r : p.runs) note_font(family_of(r));
    if (p.num) used_levels.emplace(p.num->id, p.num->level);
  }

  std::string_view family_of(const dz::StyledRun& r) const {
    if (!r.font.empty()) return r.font;
    if (!r.family.empty()) return r.family;
    return default_family;
  }

  // The signed note number a run refers to: a note made by an edit carries it, a reference read
  // from the file keeps its element in the run's XML.
  static std::optional<std::int64_t> note_of(const dz::StyledRun& r) {
    if (r.fmt.note) return *r.fmt.note;
    if (!r.fmt.raw_xml) return std::nullopt;
    const std::string_view x = *r.fmt.raw_xml;
    for (const auto& [tag, sign] : {std::pair{std::string_view("<w:footnoteReference"), 1}, {"<w:endnoteReference", -1}}) {
      const std::size_t at = x.find(tag);
      if (at == std::string_view::npos) continue;
      const std::size_t id = x.find("w:id=\"", at);
      if (id == std::string_view::npos) return std::nullopt;
      const std::string_view digits = x.substr(id + 6, x.find('"', id + 6) - (id + 6));
      const auto v = base::parse_i64(digits);
      if (!v || *v < 1) return std::nullopt;
      return *v * sign;
    }
    return std::nullopt;
  }

  void paragraph(const dz::Para& p, const std::vector<std::uint64_t>& cell) {
    if (!emit) return note(p);
    const std::uint64_t i = para++;
    std::string text;
    for (const dz::StyledRun& r : p.runs) text += r.text;
    sep(texts);
    append_json_str(texts, text);
    std::uint64_t byte = 0;
    for (const dz::StyledRun& r : p.runs) {
      if (const auto key = note_of(r); key && !r.text.empty()) {
        sep(notes);
        notes += '[' + std::to_string(i) + ',' + std::to_string(byte) + ',' + std::to_string(*key) + ']';
      }
      byte += r.text.size();
    }
    if (!p.runs.empty()) {
      sep(runfonts);
      runfonts += '[' + std::to_string(i) + ",[";
      std::uint64_t at = 0;
      for (std::size_t k = 0; k < p.runs.size(); ++k) {
        const dz::StyledRun& r = p.runs[k];
        const std::string_view fam = family_of(r);
        note_font(fam);
        if (k) runfonts += ',';
        runfonts += '[' + std::to_string(at) + ',';
        append_json_str(runfonts, fam);
        runfonts += ',';
        num(runfonts, static_cast<std::uint64_t>(std::max(0.0, std::round(static_cast<double>(r.size / dz::kPxPerHalfPt)))));
        runfonts += ']';
        at += r.text.size();
      }
      runfonts += "]]";
    }
    if (!cell.empty()) {
      sep(tblcells);
      tblcells += '[' + std::to_string(i) + ',' + std::to_string(cell[0]) + ',' + std::to_string(cell[1]) + ',' +
                  std::to_string(cell[2]) + ']';
    }
    if (p.num) {
      sep(numpara);
      numpara += '[' + std::to_string(i) + ',';
      append_json_str(numpara, p.num->id);
      numpara += ',' + std::to_string(p.num->level) + ']';
      used_levels.emplace(p.num->id, p.num->level);
    }
    if (p.heading_level > 0) {
      sep(heads);
      heads += '[' + std::to_string(i) + ',' + std::to_string(p.heading_level) + ']';
    }
    for (const dz::ParaImg& img : p.images) {
      sep(imgalts);
      imgalts += '[' + std::to_string(i) + ',';
      append_json_str(imgalts, img.alt_text);
      imgalts += ']';
    }
  }

  // A plain grid: every row has the same number of cells and no cell spans or merges.
  static bool plain(const dz::Table& t, std::uint64_t cols) {
    for (const auto& row : t.rows) {
      if (row.size() != cols) return false;
      for (const dz::Cell& c : row) {
        if (c.columns() != 1 || c.vmerge != 0) return false;
      }
    }
    return true;
  }

  void table(const dz::Table& t) {
    const std::uint64_t index = tables++;
    if (!emit) {
      for (const auto& row : t.rows) {
        for (const dz::Cell& c : row) blocks(c.blocks, {});
      }
      return;
    }
    std::uint64_t cols = 0;
    for (const auto& row : t.rows) {
      std::uint64_t n = 0;
      for (const dz::Cell& c : row) n += c.columns();
      cols = std::max(cols, n);
    }
    sep(tblinfo);
    tblinfo += '[' + std::to_string(index) + ',' + std::to_string(t.rows.size()) + ',' + std::to_string(cols) + ',' +
               (plain(t, cols) ? "1" : "0") + ']';
    for (std::uint64_t r = 0; r < t.rows.size(); ++r) {
      std::uint64_t col = 0;
      for (const dz::Cell& c : t.rows[r]) {
        blocks(c.blocks, {index, r, col});
        col += c.columns();
      }
    }
  }

  void blocks(const std::vector<dz::Block>& list, const std::vector<std::uint64_t>& cell) {
    blocks(std::span<const dz::Block>(list), cell);
  }
  void blocks(std::span<const dz::Block> list, const std::vector<std::uint64_t>& cell) {
    for (const dz::Block& b : list) {
      if (const auto* p = b.get<dz::Para>()) {
        if (!p->in_notes) paragraph(*p, cell);
      } else if (const auto* t = b.get<dz::Table>()) {
        table(*t);
      }
    }
  }
};

std::uint32_t font_id(MetaSums& s, std::string_view name) {
  if (const auto it = s.font_ids.find(name); it != s.font_ids.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(s.fonts.size());
  s.fonts.emplace_back(name);
  s.font_ids.emplace(std::string(name), id);
  return id;
}

std::uint32_t level_id(MetaSums& s, const std::pair<std::string, std::uint16_t>& level) {
  if (const auto it = s.level_ids.find(level); it != s.level_ids.end()) return it->second;
  const auto id = static_cast<std::uint32_t>(s.levels.size());
  s.levels.push_back(level);
  s.level_ids.emplace(level, id);
  return id;
}

MetaSums::Block sum_block(MetaSums& s, const dz::Block& b, std::string_view default_family) {
  Walk w;
  w.emit = false;
  w.default_family = default_family;
  w.blocks(std::span<const dz::Block>(&b, 1), {});
  MetaSums::Block out{w.para, w.tables, {}, {}};
  for (const std::string& f : w.fonts) out.fonts.push_back(font_id(s, f));
  for (const auto& level : w.used_levels) out.levels.push_back(level_id(s, level));
  return out;
}

// The fonts and list levels of the whole body, from the sums, as one walk over it notes them: the
// default family first.
void note_used(MetaSums& s, std::uint32_t default_font) {
  std::vector<char> seen(s.fonts.size(), 0), used(s.levels.size(), 0);
  seen[default_font] = 1;
  s.used_fonts.assign(1, default_font);
  for (const MetaSums::Block& b : s.blocks) {
    for (const std::uint32_t f : b.fonts) {
      if (seen[f]) continue;
      seen[f] = 1;
      s.used_fonts.push_back(f);
    }
    for (const std::uint32_t l : b.levels) used[l] = 1;
  }
  s.used_levels.clear();
  for (std::uint32_t l = 0; l < used.size(); ++l) {
    if (used[l]) s.used_levels.push_back(l);
  }
  s.used_known = true;
}

void fonts_and_levels(const MetaSums& s, Walk& w) {
  for (const std::uint32_t f : s.used_fonts) w.fonts.push_back(s.fonts[f]);
  for (const std::uint32_t l : s.used_levels) w.used_levels.insert(s.levels[l]);
}

// What "delta" tells: the paragraphs and tables before the change, those it replaced and those
// that stand in their place now.
struct Delta {
  std::uint64_t p0 = 0, p_was = 0, p_now = 0;
  std::uint64_t t0 = 0, t_was = 0, t_now = 0;
};

// The number of top-level blocks of the body `since` tells against.
std::size_t was_size(const MetaBase* since) {
  if (!since) return 0;
  if (since->edit) return since->edit->was_size();
  return since->was ? since->was->size() : 0;
}

// The top-level blocks before and after the edit that are the same in both.
dz::BodyDiff diff_of(const MetaBase& since, const std::vector<dz::Block>& body) {
  return since.edit ? dz::body_diff(*since.edit, body) : dz::body_diff(*since.was, body);
}

// The paragraphs and tables of the blocks [from, to) by their sums.
std::pair<std::uint64_t, std::uint64_t> counted(const std::vector<MetaSums::Block>& blocks, std::size_t from,
                                                std::size_t to) {
  std::uint64_t paras = 0, tables = 0;
  for (std::size_t i = from; i < to; ++i) {
    paras += blocks[i].paras;
    tables += blocks[i].tables;
  }
  return {paras, tables};
}

// Puts `mid` in place of the `gone` sums at `first`. True when the new blocks use the fonts and
// levels of those they replace, in the same order, which leaves the document's the same.
bool splice_sums(MetaSums& s, std::size_t first, std::size_t gone, std::vector<MetaSums::Block> mid) {
  const auto at = s.blocks.begin() + static_cast<std::ptrdiff_t>(first);
  bool same_use = s.used_known && gone == mid.size();
  for (std::size_t k = 0; same_use && k < mid.size(); ++k) {
    same_use = mid[k].fonts == at[static_cast<std::ptrdiff_t>(k)].fonts && mid[k].levels == at[static_cast<std::ptrdiff_t>(k)].levels;
  }
  const std::size_t common = std::min(gone, mid.size());
  std::move(mid.begin(), mid.begin() + static_cast<std::ptrdiff_t>(common), at);
  if (gone > common) s.blocks.erase(at + static_cast<std::ptrdiff_t>(common), at + static_cast<std::ptrdiff_t>(gone));
  else s.blocks.insert(at + static_cast<std::ptrdiff_t>(common), std::make_move_iterator(mid.begin() + static_cast<std::ptrdiff_t>(common)), std::make_move_iterator(mid.end()));
  return same_use;
}

// A meta told against the last one, whose sums are known: the blocks before and after the change
// are known by their sums; only the changed ones are walked.
Delta walk_change_by_sums(Walk& w, MetaSums& sums, const MetaBase& since, const std::vector<dz::Block>& body,
                          std::size_t n_was) {
  const dz::BodyDiff diff = diff_of(since, body);
  const std::size_t first = diff.first, tail = diff.tail;
  Delta d;
  std::tie(d.p0, d.t0) = counted(sums.blocks, 0, first);
  std::tie(d.p_was, d.t_was) = counted(sums.blocks, first, n_was - tail);
  std::vector<MetaSums::Block> mid;
  for (std::size_t i = first; i < body.size() - tail; ++i) mid.push_back(sum_block(sums, body[i], w.default_family));
  const bool same_use = splice_sums(sums, first, n_was - tail - first, std::move(mid));
  w.para = d.p0;
  w.tables = d.t0;
  w.blocks(std::span<const dz::Block>(body).subspan(first, body.size() - first - tail), {});
  d.p_now = w.para - d.p0;
  d.t_now = w.tables - d.t0;
  w.fonts.clear();
  w.used_levels.clear();
  if (!same_use) note_used(sums, font_id(sums, w.default_family));
  fonts_and_levels(sums, w);
  return d;
}

// A meta told against the last one without sums: the whole body is walked, only the changed
// blocks written, and the blocks the change replaced counted.
Delta walk_change(Walk& w, const MetaBase& since, const std::vector<dz::Block>& body, std::size_t n_was) {
  const dz::BodyDiff diff = diff_of(since, body);
  const std::size_t first = diff.first, tail = diff.tail;
  const std::span<const dz::Block> now(body);
  Delta d;
  w.emit = false;
  w.blocks(now.first(first), {});
  d.p0 = w.para;
  d.t0 = w.tables;
  w.emit = true;
  w.blocks(now.subspan(first, body.size() - first - tail), {});
  d.p_now = w.para - d.p0;
  d.t_now = w.tables - d.t0;
  w.emit = false;
  w.blocks(now.last(tail), {});
  Walk old;  // counts only
  old.emit = false;
  for (std::size_t i = first; i < n_was - tail; ++i) {
    const dz::Block& was = since.edit ? since.edit->was(i, body) : (*since.was)[i];
    old.blocks(std::span<const dz::Block>(&was, 1), {});
  }
  d.p_was = old.para;
  d.t_was = old.tables;
  return d;
}

void append_delta(std::string& out, std::uint32_t base, const Delta& d) {
  out += "\"delta\":{\"base\":" + std::to_string(base) + ",\"p\":[" + std::to_string(d.p0) + ',' +
         std::to_string(d.p_was) + ',' + std::to_string(d.p_now) + "],\"t\":[" + std::to_string(d.t0) + ',' +
         std::to_string(d.t_was) + ',' + std::to_string(d.t_now) + "]},";
}

// Walks the body into `w`, writing "delta" when the meta is told against the one before, and
// leaves `sums` (when given) those of `body`.
void walk_body(std::string& out, Walk& w, const std::vector<dz::Block>& body, const MetaBase* since, MetaSums* sums) {
  const std::size_t n_was = was_size(since);
  const bool told = since && (since->was || since->edit);
  if (sums && (!told || !sums->valid || sums->blocks.size() != n_was)) sums->valid = false;
  if (told) {
    const Delta d = sums && sums->valid ? walk_change_by_sums(w, *sums, *since, body, n_was)
                                        : walk_change(w, *since, body, n_was);
    append_delta(out, since->base, d);
  } else {
    w.blocks(body, {});
  }
  if (sums && !sums->valid) {
    *sums = {};
    sums->blocks.reserve(body.size());
    for (const dz::Block& b : body) sums->blocks.push_back(sum_block(*sums, b, w.default_family));
    sums->valid = true;
  }
}

// "page" (size, margins, border, title page) and "font" (the default family and size).
void append_page_setup(std::string& out, const dz::docx::LoadedDoc& doc, std::string_view default_family) {
  const dz::PageGeom& g = doc.geom;
  out += "\"page\":{\"w\":";
  num(out, std::uint64_t{g.page_w});
  out += ",\"h\":";
  num(out, std::uint64_t{g.page_h});
  for (const auto& [key, v] : {std::pair{"ml", g.margin_left}, {"mr", g.margin_right}, {"mt", g.margin_top},
                               {"mb", g.margin_bottom}}) {
    out += ",\"";
    out += key;
    out += "\":";
    num(out, v);
  }
  out += ",\"border\":";
  out += g.border_from != 2 && g.border_width > 0 ? "true" : "false";
  out += ",\"titlepg\":";
  out += doc.first_header || doc.first_footer ? "true" : "false";
  out += "},\"font\":{\"name\":";
  append_json_str(out, default_family);
  out += ",\"px\":";
  num(out, doc.defaults.size_px);
  out += '}';
}

std::string dims_json(const std::vector<PageDim>& dims) {
  std::string json;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i) json += ',';
    json += "{\"w\":" + std::to_string(dims[i].w) + ",\"h\":" + std::to_string(dims[i].h) + '}';
  }
  return json;
}

// "dims"; with sums, its text is kept from one meta to the next while the page sizes stay.
void append_dims(std::string& out, const std::vector<PageDim>& dims, MetaSums* sums) {
  out += ",\"dims\":[";
  if (!sums) {
    out += dims_json(dims);
  } else {
    if (sums->dims != dims) {
      sums->dims = dims;
      sums->dims_json = dims_json(dims);
    }
    out += sums->dims_json;
  }
  out += ']';
}

// "numdefs": the format, text and start of each list level the walk met, by "id/level".
void append_numdefs(std::string& out, const Walk& w, const dz::docx::LoadedDoc& doc) {
  out += ",\"numdefs\":{";
  bool first = true;
  for (const auto& [id, level] : w.used_levels) {
    auto def = doc.numbering.defs.find(id);
    if (def == doc.numbering.defs.end() || level >= def->second.size()) continue;
    const dz::docx::NumLvl& lvl = def->second[level];
    if (!first) out += ',';
    first = false;
    append_json_str(out, id + "/" + std::to_string(level));
    out += ":{\"fmt\":";
    append_json_str(out, lvl.num_fmt);
    out += ",\"text\":";
    append_json_str(out, lvl.lvl_text);
    out += ",\"start\":" + std::to_string(lvl.start) + '}';
  }
  out += '}';
}

// What the walk collected: fonts, run fonts, tables, lists, headings, picture texts, notes.
void append_walked(std::string& out, const Walk& w, const dz::docx::LoadedDoc& doc) {
  out += ",\"fonts\":[";
  for (std::size_t i = 0; i < w.fonts.size(); ++i) {
    if (i) out += ',';
    append_json_str(out, w.fonts[i]);
  }
  for (const auto& [key, list] : {std::pair{"runfonts", &w.runfonts}, {"tblinfo", &w.tblinfo},
                                  {"tblcells", &w.tblcells}, {"numpara", &w.numpara}}) {
    out += "],\"";
    out += key;
    out += "\":[";
    out += *list;
  }
  out += ']';
  append_numdefs(out, w, doc);
  for (const auto& [key, list] : {std::pair{"heads", &w.heads}, {"imgalts", &w.imgalts}, {"notes", &w.notes}}) {
    out += ",\"";
    out += key;
    out += "\":[";
    out += *list;
    out += ']';
  }
}

// Which pages' boxes follow: all ("gfull"), the changed ones ("gpages"), how each is spliced into
// the boxes the reader has ("gsplice") or made of them moved ("gcopy"), and the pages moved after
// them ("gmove").
void append_changed_pages(std::string& out, bool full, const std::vector<std::uint64_t>& changed,
                          const MetaBase* since) {
  out += ",\"gfull\":";
  out += full ? "1" : "0";
  out += ",\"gpages\":[";
  for (std::size_t i = 0; i < changed.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(changed[i]);
  }
  if (since && !since->splices.empty()) {
    out += "],\"gsplice\":[";
    for (std::size_t i = 0; i < since->splices.size(); ++i) {
      const BoxSplice& b = since->splices[i];
      if (i) out += ',';
      out += '[' + std::to_string(b.page) + ',' + std::to_string(b.head) + ',' + std::to_string(b.tail) + ',' +
             std::to_string(b.was) + ']';
    }
  }
  if (since && !since->copies.empty()) {
    out += "],\"gcopy\":[";
    for (std::size_t i = 0; i < since->copies.size(); ++i) {
      const BoxCopy& c = since->copies[i];
      if (i) out += ',';
      out += '[' + std::to_string(c.page) + ',' + std::to_string(c.src) + ',' + std::to_string(c.from) + ',' +
             std::to_string(c.count) + ',' + std::to_string(c.dy10) + ',' + std::to_string(c.para) + ']';
    }
  }
  if (since && since->move) {
    out += "],\"gmove\":[" + std::to_string(since->move->from) + ',' + std::to_string(since->move->page) + ',' +
           std::to_string(since->move->para);
  }
  out += ']';
}

}  // namespace

void render_meta(std::string& out, const dz::docx::LoadedDoc& doc, const std::vector<dz::Block>& body,
                 const std::vector<PageDim>& dims, std::span<const std::span<const dz::ClusterBox>> boxes, bool full,
                 const std::vector<std::uint64_t>& changed, const MetaBase* since, MetaSums* sums) {
  const std::string_view default_family =
      !doc.defaults.orig_family.empty() ? std::string_view(doc.defaults.orig_family) : doc.defaults.family;
  Walk w;
  w.default_family = default_family;
  w.note_font(default_family);
  // Most of a meta is its boxes and page sizes: room for them at once, in the storage the last
  // meta left, rather than growing by copies.
  std::size_t box_count = 0;
  for (const auto& part : boxes) box_count += part.size();
  out.clear();
  out.reserve(box_count * 96 + dims.size() * 32 + 4096);
  out += '{';
  walk_body(out, w, body, since, sums);
  append_page_setup(out, doc, default_family);
  append_dims(out, dims, sums);
  append_walked(out, w, doc);
  append_changed_pages(out, full, changed, since);
  out += ",\"geom\":";
  dz::docx::append_geom_json(out, boxes, {});
  out += ",\"text\":[";
  out += w.texts;
  out += "]}";
}

}  // namespace zaza::wasm
