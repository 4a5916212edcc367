// Saving the edited document; see save.hpp.
#include "edit/save.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

#include "docx/comments.hpp"
#include "docx/loader.hpp"
#include "docx/numbering.hpp"
#include "docx/para.hpp"
#include "docx/wml_names.hpp"
#include "docxedit/docxstyles.hpp"
#include "edit/notes_save.hpp"
#include "edit/ops.hpp"
#include "edit/serialize.hpp"
#include "edit/style_defs.hpp"
#include "edit/tableops.hpp"
#include "zaza/base/ascii.hpp"

namespace dadedi_zod::docx {
namespace {

namespace ds = docxstyles;
using U64 = std::uint64_t;

constexpr int kMaxDepth = 256;
constexpr std::string_view kTableKinds[] = {"cellfmt", "insrow", "delrow", "inscol", "delcol", "tblfmt"};

struct Walked {
  const Para* para = nullptr;
  char break_before = 0;  // 'p' or 'c' when a page or column break block stands right before it
};

void walk_into(const std::vector<Block>& blocks, std::vector<Walked>& out, int depth) {
  if (depth > kMaxDepth) return;
  char brk = 0;
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      if (!p->in_notes) out.push_back(Walked{p, brk});
      brk = 0;
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& c : row) walk_into(c.blocks, out, depth + 1);
      }
      brk = 0;
    } else if (b.get<PageBreak>()) {
      brk = 'p';
    } else if (b.get<ColumnBreak>()) {
      brk = 'c';
    }
  }
}

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> f;
  for (int i = 0; i < 3; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) break;
    f.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  f.push_back(line);
  return f;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return out;
}

struct Entry {
  std::uint32_t span = kNoSpan;
  bool is_new = false;
  bool dirty = false;
};

// Adds `xmlns:{prefix}` to the root element when the rewritten text uses the prefix and the
// root does not declare it (a bare document without the math namespace, say).
void ensure_ns(std::string& xml, std::string_view prefix, std::string_view uri) {
  if (xml.find("<" + std::string(prefix) + ":") == std::string::npos &&
      xml.find(" " + std::string(prefix) + ":id=") == std::string::npos) {
    return;
  }
  std::size_t lt = 0;
  while ((lt = xml.find('<', lt)) != std::string::npos && lt + 1 < xml.size() && (xml[lt + 1] == '?' || xml[lt + 1] == '!')) ++lt;
  if (lt == std::string::npos) return;
  const std::size_t gt = xml.find('>', lt);
  if (gt == std::string::npos) return;
  if (std::string_view(xml).substr(lt, gt - lt).find("xmlns:" + std::string(prefix) + "=") != std::string_view::npos) return;
  const std::size_t at = xml[gt - 1] == '/' ? gt - 1 : gt;
  xml.insert(at, fmt::format(" xmlns:{}=\"{}\"", prefix, uri));
}

// The pPr of a span as the n-th of several paragraphs written for it: only the last one keeps the
// section properties, so one section end never becomes several.
std::string ppr_without_sect(std::string ppr) {
  if (ppr.empty()) return ppr;
  ds::Split s = ds::split_element(ppr);
  ds::set_child(s.content, "sectPr", "", {});
  return s.start + s.content + s.end;
}

void put_numbering(PartEdits& parts, const std::string& defs) {
  auto num = parts.get("word/numbering.xml");
  if (!num) {
    parts.put("word/numbering.xml", std::string(wml::kXmlDecl) + "<w:numbering xmlns:w=\"" + std::string(wml::kNsMain) + "\">" +
                                        defs + "</w:numbering>");
  } else {
    // Abstract definitions must precede every w:num: each kind goes to its own place.
    std::string abs, nums;
    for (std::size_t at = 0; at < defs.size();) {
      const std::size_t a = defs.find("<w:num w:numId=", at);
      abs += defs.substr(at, a - at);
      if (a == std::string::npos) break;
      const std::size_t e = defs.find("</w:num>", a) + 8;
      nums += defs.substr(a, e - a);
      at = e;
    }
    std::size_t first_num = std::string::npos;
    for (std::size_t at = num->find("<w:num"); at != std::string::npos; at = num->find("<w:num", at + 1)) {
      const char c = at + 6 < num->size() ? (*num)[at + 6] : '\0';
      if (c == ' ' || c == '>' || c == '/') {
        first_num = at;
        break;
      }
    }
    const std::size_t close = num->find("</w:numbering>");
    if (close == std::string::npos) return;
    num->insert(close, nums);
    num->insert(first_num == std::string::npos || first_num > close ? close : first_num, abs);
    parts.put("word/numbering.xml", std::move(*num));
  }
  if (auto ct = parts.get("[Content_Types].xml"); ct && ct->find("word/numbering.xml") == std::string::npos) {
    if (std::size_t at = ct->find("</Types>"); at != std::string::npos) {
      ct->insert(at, fmt::format("<Override PartName=\"/word/numbering.xml\" ContentType=\"{}\"/>", wml::kCtNumbering));
      parts.put("[Content_Types].xml", std::move(*ct));
    }
  }
  std::string rels = document_rels(parts);
  if (rels.find("/numbering\"") == std::string::npos && rels.find("numbering.xml") == std::string::npos) {
    if (std::size_t at = rels.find("</Relationships>"); at != std::string::npos) {
      rels.insert(at, fmt::format("<Relationship Id=\"rId{}\" Type=\"{}\" Target=\"numbering.xml\"/>", free_rel_number(rels, 900),
                                  wml::kRelNumbering));
      parts.put("word/_rels/document.xml.rels", std::move(rels));
    }
  }
}

// Spans of `xml` as a list sorted by start, and for each the start of the innermost table cell
// holding it (or none).
struct CellOf {
  U64 start = 0, end = 0;
};
std::vector<std::optional<CellOf>> cells_of(std::string_view xml, const std::vector<Span>& spans) {
  std::vector<std::optional<CellOf>> out(spans.size());
  for (const TblXml& t : scan_table_spans(xml)) {
    for (const RowXml& r : t.rows) {
      for (const Span& c : r.cells) {
        auto lo = std::lower_bound(spans.begin(), spans.end(), c.start, [](const Span& s, U64 v) { return s.start < v; });
        for (auto it = lo; it != spans.end() && it->end <= c.end; ++it) {
          auto& slot = out[static_cast<std::size_t>(it - spans.begin())];
          if (!slot || slot->start < c.start) slot = CellOf{c.start, c.end};
        }
      }
    }
  }
  return out;
}

// The first tracked-change id above every revision id the part already holds: a package saved
// before (or a bake) keeps its marks, so ids counted from the fixed start would repeat theirs.
std::uint32_t first_free_rev_id(std::string_view xml, std::uint32_t from) {
  static constexpr std::string_view kRevisionTags[] = {
      "w:ins",          "w:del",          "w:moveFrom",      "w:moveTo",         "w:rPrChange",      "w:pPrChange",
      "w:sectPrChange", "w:tblPrChange",  "w:trPrChange",    "w:tcPrChange",     "w:tblGridChange",  "w:numberingChange",
      "w:cellIns",      "w:cellDel",      "w:cellMerge",     "w:tblPrExChange",  "w:moveFromRangeStart", "w:moveToRangeStart"};
  std::uint64_t next = from;
  for (std::size_t lt = xml.find('<'); lt != std::string_view::npos; lt = xml.find('<', lt + 1)) {
    std::size_t e = lt + 1;
    while (e < xml.size() && xml[e] != ' ' && xml[e] != '>' && xml[e] != '/' && xml[e] != '\t' && xml[e] != '\n' &&
           xml[e] != '\r') {
      ++e;
    }
    const std::string_view name = xml.substr(lt + 1, e - lt - 1);
    if (std::find(std::begin(kRevisionTags), std::end(kRevisionTags), name) == std::end(kRevisionTags)) continue;
    const std::size_t gt = xml.find('>', e);
    const std::string_view tag = xml.substr(e, gt == std::string_view::npos ? std::string_view::npos : gt - e);
    const std::size_t id = tag.find(" w:id=\"");
    if (id == std::string_view::npos) continue;
    const std::string_view digits = tag.substr(id + 7, tag.find('"', id + 7) - (id + 7));
    if (auto v = parse_udec(digits); v && *v >= next && *v < 0xFFFFFFFFull) next = *v + 1;
  }
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(next, 0xFFFFFFFFull));
}

// ---- the steps of a save ----

// The op stream split in two: the table ops, which are applied to the XML first, and the text
// ops, which must all follow them.
struct Stream {
  std::vector<TableOp> table_ops;
  std::string text_ops;
};

Result<Stream> read_stream(std::string_view ops) {
  Stream st;
  bool seen_text = false;
  for (std::string_view line : split_lines(ops)) {
    const std::vector<std::string_view> f = split_fields(line);
    if (std::find(std::begin(kTableKinds), std::end(kTableKinds), f[0]) != std::end(kTableKinds)) {
      if (seen_text) return zaza::base::err("table ops must precede text ops in the save sequence");
      if (f.size() < 3) continue;
      const auto t = parse_udec(f[1]), at = parse_udec(f[2]);
      if (!t || !at) continue;
      st.table_ops.push_back(TableOp{std::string(f[0]), *t, *at, f.size() > 3 ? unescape_payload(f[3]) : std::string()});
      continue;
    }
    if (zaza::base::ascii_trim(line).empty()) continue;
    st.text_ops.append(line);
    st.text_ops.push_back('\n');
    seen_text = true;
  }
  return st;
}

// The XML the paragraphs are written into, and the origin map: for each paragraph of the walk
// before the text ops, the span it comes from.
struct Origin {
  std::string xml;
  std::vector<Entry> map;
};

// None: nothing to save, the package is kept as it is.
Result<std::optional<Origin>> choose_origin(std::string_view doc_xml, const Stream& st, std::uint64_t base_count,
                                            const std::vector<std::uint32_t>* para_spans) {
  Origin o;
  const bool by_spans = para_spans && st.table_ops.empty();
  if (by_spans) {
    const std::vector<Span> spans0 = scan_para_spans(doc_xml);
    if (st.text_ops.empty() && spans0.size() != base_count) return std::optional<Origin>();
    if (para_spans->size() != base_count) {
      return zaza::base::errf("span scanner found {} paragraphs but the walk has {} — refusing to save (would corrupt)",
                              para_spans->size(), base_count);
    }
    o.xml = std::string(doc_xml);
    for (std::uint32_t s : *para_spans) o.map.push_back(Entry{s < spans0.size() ? s : kNoSpan, false, false});
    return std::optional<Origin>(std::move(o));
  }
  const U64 count0 = scan_para_spans(doc_xml).size();
  if (st.table_ops.empty() && st.text_ops.empty() && count0 != base_count) return std::optional<Origin>();
  if (!st.table_ops.empty()) {
    if (count0 != base_count) {
      return zaza::base::errf("span scanner found {} paragraphs but the walk has {} — refusing to save (would corrupt)", count0,
                              base_count);
    }
    auto next = apply_table_ops_xml(doc_xml, st.table_ops);
    if (!next) return next.take_error();
    o.xml = std::move(*next);
    base_count = scan_para_spans(o.xml).size();
  } else {
    o.xml = std::string(doc_xml);
  }
  const U64 count = scan_para_spans(o.xml).size();
  if (count != base_count) {
    return zaza::base::errf("span scanner found {} paragraphs but the walk has {} — refusing to save (would corrupt)", count,
                            base_count);
  }
  for (U64 i = 0; i < count; ++i) o.map.push_back(Entry{static_cast<std::uint32_t>(i), false, false});
  return std::optional<Origin>(std::move(o));
}

// Replays the paragraph ops on the origin map: edited paragraphs become dirty, split ones add
// new entries, joined ones leave and mark their span touched.
void replay_on_map(std::string_view ops, std::vector<Entry>& map, std::vector<bool>& touched) {
  for (std::string_view line : split_lines(ops)) {
    const std::vector<std::string_view> f = split_fields(line);
    if (f.size() < 3) continue;
    const auto p = parse_udec(f[1]);
    if (!p) continue;
    const std::string_view kind = f[0];
    if (kind == "joinp") {
      if (*p < map.size() && *p + 1 < map.size()) {
        map[*p].dirty = true;
        const Entry gone = map[*p + 1];
        map.erase(map.begin() + static_cast<std::ptrdiff_t>(*p + 1));
        if (gone.span != kNoSpan) touched[gone.span] = true;
      }
    } else if (kind == "splitp") {
      if (*p < map.size()) {
        map[*p].dirty = true;
        map.insert(map.begin() + static_cast<std::ptrdiff_t>(*p + 1), Entry{map[*p].span, true, true});
      }
    } else if (kind == "notedef" || kind == "cmtdef" || kind == "cmtdone") {
      // definitions, not paragraph edits
    } else if (*p < map.size()) {
      map[*p].dirty = true;
    }
  }
}

// Which spans are written again, and which lost every paragraph (in span order).
struct Plan {
  std::vector<bool> rewrite;
  std::vector<U64> dropped;
};

Result<Plan> plan_rewrite(const std::vector<Entry>& map, const std::vector<bool>& touched, std::size_t span_count) {
  Plan plan;
  std::vector<U64> remaining(span_count, 0);
  plan.rewrite.assign(span_count, false);
  for (const Entry& e : map) {
    if (e.span == kNoSpan) continue;
    ++remaining[e.span];
    if (e.dirty || e.is_new) plan.rewrite[e.span] = true;
  }
  for (std::size_t s = 0; s < span_count; ++s) {
    if (touched[s]) plan.rewrite[s] = true;
    if (touched[s] && remaining[s] == 0) plan.dropped.push_back(s);
  }
  for (std::size_t k = 0; k < map.size(); ++k) {
    if (map[k].span == kNoSpan && (map[k].dirty || map[k].is_new)) {
      return zaza::base::errf("paragraph {} has no place in word/document.xml — refusing to save", k);
    }
  }
  return plan;
}

// What the writing of paragraphs shares: the comment ranges by walk index, the first free
// revision id, and a relationship id for every web address a run links to.
CommentCtx shared_context(std::string_view xml, std::string_view doc_xml, const std::vector<Walked>& walked,
                          std::string_view rels) {
  CommentCtx ctx;
  ctx.next_rev_id = first_free_rev_id(xml, ctx.next_rev_id);
  ctx.source = doc_xml;
  for (std::size_t k = 0; k < walked.size(); ++k) {
    for (const StyledRun& r : walked[k].para->runs) {
      for (const std::int32_t id : run_comments(r.fmt)) {
        auto [it, fresh] = ctx.ranges.try_emplace(id, k, k);
        if (!fresh) it->second.second = k;
      }
    }
  }
  std::uint32_t n = 980;
  for (const Walked& w : walked) {
    for (const StyledRun& r : w.para->runs) {
      if (!r.fmt.href || !r.fmt.href->starts_with("url:")) continue;
      const std::string addr = r.fmt.href->substr(4);
      if (ctx.links.count(addr)) continue;
      while (rels.find(fmt::format("Id=\"rId{}\"", n)) != std::string::npos) ++n;
      ctx.links.emplace(addr, fmt::format("rId{}", n));
      ++n;
    }
  }
  return ctx;
}

// The new word/document.xml: spans left alone are copied, rewritten spans are replaced by their
// paragraphs' XML, dropped spans are cut. The style ids the new paragraphs name are collected.
std::string rebuild_document(const std::string& xml, const std::vector<Span>& spans, const std::vector<Entry>& map,
                             const std::vector<Walked>& walked, const Plan& plan, CommentCtx& ctx,
                             std::vector<std::string>& written_styles) {
  const std::vector<U64>& dropped = plan.dropped;
  const std::vector<bool>& rewrite = plan.rewrite;
  std::string out;
  out.reserve(xml.size() + 4096);
  U64 cursor = 0;
  std::size_t di = 0;
  std::vector<bool> is_dropped(spans.size(), false);
  for (U64 d : dropped) is_dropped[d] = true;
  const std::vector<std::optional<CellOf>> cell = dropped.empty() ? std::vector<std::optional<CellOf>>() : cells_of(xml, spans);
  auto cell_survives = [&](U64 d) {
    if (!cell[d]) return true;
    for (std::size_t s = 0; s < spans.size(); ++s) {
      if (!is_dropped[s] && cell[s] && cell[s]->start >= cell[d]->start && spans[s].end <= cell[d]->end) return true;
    }
    return false;
  };
  auto skip_dropped_before = [&](U64 limit) {
    while (di < dropped.size() && dropped[di] < limit) {
      const Span& d = spans[dropped[di]];
      if (d.start >= cursor) {
        out.append(xml, cursor, d.start - cursor);
        // A cell keeps one paragraph, or it is no valid cell.
        if (!cell_survives(dropped[di])) out += "<w:p/>";
        cursor = d.end;
      }
      ++di;
    }
  };
  std::uint32_t group = kNoSpan;
  for (std::size_t k = 0; k < map.size(); ++k) {
    const Entry& e = map[k];
    const std::uint32_t s = e.span;
    if (s == kNoSpan) continue;
    const std::string_view span_text = std::string_view(xml).substr(spans[s].start, spans[s].end - spans[s].start);
    if (s != group) {
      group = s;
      skip_dropped_before(s);
      if (spans[s].start < cursor) continue;
      if (!rewrite[s]) {
        out.append(xml, cursor, spans[s].end - cursor);
        cursor = spans[s].end;
        continue;
      }
      out.append(xml, cursor, spans[s].start - cursor);
      cursor = spans[s].end;
    } else if (!rewrite[s]) {
      continue;
    } else if (walked[k].break_before && !e.is_new && out.ends_with("</w:p>")) {
      // The paragraphs of one span were split at a hard break: the break goes back between them.
      out.insert(out.size() - 6, walked[k].break_before == 'c' ? "<w:r><w:br w:type=\"column\"/></w:r>"
                                                                : "<w:r><w:br w:type=\"page\"/></w:r>");
    }
    const bool last_of_group = k + 1 >= map.size() || map[k + 1].span != s;
    std::string ppr = ppr_of_span(span_text);
    if (!last_of_group) ppr = ppr_without_sect(std::move(ppr));
    const std::size_t para_at = out.size();
    out += para_to_xml_c(*walked[k].para, ppr, ctx, k);
    collect_style_ids(std::string_view(out).substr(para_at), written_styles);
  }
  skip_dropped_before(spans.size());
  out.append(xml, std::min<U64>(cursor, xml.size()), std::string::npos);
  ensure_ns(out, "m", wml::kNsMath);
  ensure_ns(out, "r", wml::kNsR);
  return out;
}

// Hyperlink relationships go in first, so that every later relationship id steers clear of them.
void add_link_rels(PartEdits& parts, std::string rels, const std::map<std::string, std::string>& links) {
  if (links.empty()) return;
  std::string add;
  for (const auto& [addr, id] : links) {
    add += fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"{}\" TargetMode=\"External\"/>", id, wml::kRelHyperlink,
                       xml_text(addr, true));
  }
  if (std::size_t at = rels.find("</Relationships>"); at != std::string::npos) {
    rels.insert(at, add);
    parts.put("word/_rels/document.xml.rels", std::move(rels));
  }
}

// Numbering definitions of the synthetic list ids that edited paragraphs use and the package
// does not define yet.
void add_synthetic_numbering(PartEdits& parts, ByteView package, const std::vector<Walked>& walked) {
  std::vector<std::string> ids;
  for (const Walked& w : walked) {
    const Para& p = *w.para;
    if (!(p.edited & kEditNumbering) || !p.num || !synthetic_levels(p.num->id)) continue;
    if (std::find(ids.begin(), ids.end(), p.num->id) == ids.end()) ids.push_back(p.num->id);
  }
  if (ids.empty()) return;
  const std::string existing = zip_entry(package, "word/numbering.xml").value_or(std::string());
  std::string defs;
  for (const std::string& id : ids) {
    if (existing.find("w:numId=\"" + id + "\"") == std::string::npos) defs += synthetic_num_xml(id);
  }
  if (!defs.empty()) put_numbering(parts, defs);
}

// Comments of the opened file whose anchors the saved body no longer holds (deleted in the
// editor, or their text deleted) lose their definitions, and so do the answers to them, which
// the editor showed and deleted as part of the comment. Their left-over anchors leave `out`;
// the file ids of every comment gone are returned.
std::set<std::int64_t> drop_lost_comments(ByteView package, std::string_view doc_xml, std::string& out) {
  std::set<std::int64_t> gone;
  const std::set<std::int64_t> before = comment_anchor_ids(doc_xml);
  if (before.empty()) return gone;
  const std::set<std::int64_t> after = comment_anchor_ids(out);
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::inserter(gone, gone.end()));
  if (gone.empty()) return gone;
  const std::vector<CommentInfo> read = read_comments(package);
  for (bool grew = true; grew;) {
    grew = false;
    for (const CommentInfo& c : read) {
      if (c.parent && gone.count(file_comment_id(*c.parent)) && gone.insert(file_comment_id(c.id)).second) grew = true;
    }
  }
  strip_comment_anchors(out, gone);
  return gone;
}

// Comments and notes that some saved run still refers to, from their definitions in the stream.
struct Defs {
  std::vector<CommentDef> comments;
  std::vector<NoteDef> notes;
};

Defs referred_defs(std::string_view ops, const std::vector<Walked>& walked, const CommentCtx& ctx) {
  const std::vector<std::string_view> lines = split_lines(ops);
  Defs defs;
  std::set<std::int32_t> note_ids;
  for (const Walked& w : walked) {
    for (const StyledRun& r : w.para->runs) {
      if (r.fmt.note) note_ids.insert(*r.fmt.note);
    }
  }
  for (std::string_view line : lines) {
    const std::vector<std::string_view> f = split_fields(line);
    if (f.size() < 4) continue;
    if (f[0] == "cmtdef") {
      auto d = CommentDef::parse(unescape_payload(f[3]));
      if (!d || d->id > 0x7FFFFFFFu || !ctx.ranges.count(static_cast<std::int32_t>(d->id))) continue;
      const std::string id = std::to_string(d->id);
      for (std::string_view l2 : lines) {
        const std::vector<std::string_view> g = split_fields(l2);
        if (g.size() >= 4 && g[0] == "cmtdone" && g[3] == id) d->done = true;
      }
      defs.comments.push_back(std::move(*d));
    } else if (f[0] == "notedef") {
      auto d = NoteDef::parse(unescape_payload(f[3]));
      if (d && note_ids.count(d->id)) defs.notes.push_back(std::move(*d));
    }
  }
  return defs;
}

// One package: every untouched part copied raw in its order, the changed parts, and the main
// document last.
Result<Bytes> write_package(ByteView package, const PartEdits& parts, const std::string& out) {
  std::vector<std::pair<std::string, ByteView>> list;
  for (const auto& [name, text] : parts.changed()) {
    list.emplace_back(name, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  list.emplace_back("word/document.xml", ByteView(reinterpret_cast<const std::uint8_t*>(out.data()), out.size()));
  return replace_zip_parts(package, list);
}

}  // namespace

void walk(const std::vector<Block>& blocks, std::vector<const Para*>& out) {
  std::vector<Walked> w;
  walk_into(blocks, w, 0);
  for (const Walked& x : w) out.push_back(x.para);
}

Result<Bytes> save_docx(ByteView package, std::string_view doc_xml, std::string_view ops, const std::vector<Block>& blocks,
                        std::uint64_t base_count, const std::vector<std::uint32_t>* para_spans) {
  auto stream = read_stream(ops);
  if (!stream) return stream.take_error();
  auto origin = choose_origin(doc_xml, *stream, base_count, para_spans);
  if (!origin) return origin.take_error();
  if (!*origin) return Bytes(package.begin(), package.end());
  const std::string& xml = (*origin)->xml;
  std::vector<Entry>& map = (*origin)->map;
  const std::vector<Span> spans = scan_para_spans(xml);

  std::vector<bool> touched(spans.size(), false);
  replay_on_map(stream->table_ops.empty() ? ops : std::string_view(stream->text_ops), map, touched);
  std::vector<Walked> walked;
  walk_into(blocks, walked, 0);
  if (walked.size() != map.size()) {
    return zaza::base::errf("origin map has {} entries but final walk has {} paragraphs — refusing to save", map.size(),
                            walked.size());
  }
  auto plan = plan_rewrite(map, touched, spans.size());
  if (!plan) return plan.take_error();

  PartEdits parts(package);
  std::string rels = document_rels(parts);
  CommentCtx ctx = shared_context(xml, doc_xml, walked, rels);
  std::vector<std::string> written_styles;  // named by the paragraphs written anew
  std::string out = rebuild_document(xml, spans, map, walked, *plan, ctx, written_styles);

  add_link_rels(parts, std::move(rels), ctx.links);
  add_synthetic_numbering(parts, package, walked);
  const std::set<std::int64_t> gone = drop_lost_comments(package, doc_xml, out);
  const Defs defs = referred_defs(ops, walked, ctx);
  if (!defs.comments.empty()) {
    if (auto st = add_comments(parts, defs.comments); !st) return st.take_error();
  }
  remove_comments(parts, gone);
  if (!defs.notes.empty()) {
    if (auto st = add_notes(parts, defs.notes); !st) return st.take_error();
  }
  add_builtin_styles(parts, written_styles);
  return write_package(package, parts, out);
}

}  // namespace dadedi_zod::docx
