// The story writer: blocks, paragraphs with their runs, hyperlinks, tracked changes and complex
// fields, tables, the table-of-contents content control, and the inline objects that are text
// marks (fields, note references, bookmarks, comment marks, foreign run markup).
#include <fmt/format.h>

#include "vuzudizuv/docx/consts.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/base/utf8.hpp"

namespace vuzudizuv_docx::write {

using namespace vuzudizuv_doc;
namespace utf8 = zaza::base::utf8;

namespace {

// Limits the recursion from blocks to table to blocks, which adds one for each level of nested
// cells. At this depth blocks writes one empty paragraph in place of the content, so the enclosing
// cell stays valid.
constexpr std::size_t kMaxStoryDepth = 25;

// An instruction that starts a table of contents: "toc" in any case after leading white space.
bool is_toc_instr(std::string_view instr) {
  const std::string_view t = utf8::trim_space(instr);
  // trim_space also trims the end, which does not matter for a prefix test.
  return t.size() >= 3 && zaza::base::ascii_istarts_with(t, "toc");
}

// A piece is the smallest unit write_pieces handles. The obj and props pointers refer into the
// paragraph that pieces_of was given, so the pieces must not outlive it or see its runs and
// objects change.
struct Piece {
  enum class Kind : std::uint8_t { Text, Tab, Break, NoBreakHyphen, SoftHyphen, Object };
  Kind kind = Kind::Text;
  std::string text;           // Text
  std::string_view br;        // Break: "", "page" or "column"
  const InlineObject* obj = nullptr;
  const CharProps* props = nullptr;
};

// The caller has already opened the w:r. Deleted text needs w:delText, since w:t is not the
// element for text inside w:del; tabs, breaks and hyphens are the same either way.
void write_piece(xml::W& w, const Piece& pc, bool deleted) {
  switch (pc.kind) {
    case Piece::Kind::Text:
      if (!pc.text.empty()) w.leaf(deleted ? "w:delText" : "w:t", {{"xml:space", "preserve"}}, pc.text);
      break;
    case Piece::Kind::Tab: w.empty("w:tab"); break;
    case Piece::Kind::Break:
      if (pc.br.empty()) w.empty("w:br");
      else w.empty("w:br", {{"w:type", pc.br}});
      break;
    case Piece::Kind::NoBreakHyphen: w.empty("w:noBreakHyphen"); break;
    case Piece::Kind::SoftHyphen: w.empty("w:softHyphen"); break;
    // Objects write their own runs, so write_pieces hands them to Writer::object and none should
    // reach this point.
    case Piece::Kind::Object: break;
  }
}

// Null stands both for an empty reference and for a block that is a table, so callers can treat
// the two alike.
const Paragraph* as_para(const BlockRef& b) { return b ? std::get_if<Paragraph>(b.get()) : nullptr; }

}  // namespace

// Returns the index of the paragraph with the field and that of the last entry, both inclusive.
// With the field in block 2 and entries in blocks 3 to 5, k is 3 and the result is (2, 5). Only
// the first matching field counts: if no entries follow it, there is no span.
std::optional<std::pair<std::size_t, std::size_t>> toc_span(const Blocks& list) {
  std::optional<std::size_t> s;
  for (std::size_t i = 0; i < list.size() && !s; ++i) {
    const Paragraph* p = as_para(list[i]);
    // A paragraph that ends a section cannot start the span, nor continue it below, so no section
    // break ends up inside the content control.
    if (!p || p->section) continue;
    for (const InlineObject& o : p->objects)
      if (const auto* f = std::get_if<FieldWithResult>(&o); f && f->result.empty() && is_toc_instr(f->instr)) {
        s = i;
        break;
      }
  }
  if (!s || *s + 1 >= list.size()) return std::nullopt;
  std::size_t k = 0;
  for (std::size_t i = *s + 1; i < list.size(); ++i) {
    const Paragraph* p = as_para(list[i]);
    if (!p || p->section || !p->props.style) break;
    const std::string& st = *p->props.style;
    // Entries are recognised by a style id beginning with TOC in capitals. TOCHeading shares the
    // prefix but is a title, so it ends the run of entries.
    if (st.size() < 3 || !st.starts_with("TOC") || st == "TOCHeading") break;
    ++k;
  }
  if (k == 0) return std::nullopt;
  return std::make_pair(*s, *s + k);
}

// Writes a story's blocks in order and, in the body, wraps a found table of contents in a content
// control. The field's start is held back from block s and written in block s + 1, and its end
// goes in block e. These steps pass through the members toc_capture, toc_field, toc_begin_here and
// toc_end_here, since the paragraph code takes no argument for them.
void Writer::blocks(xml::W& w, const Blocks& list, PartRels& rels, bool body, std::size_t depth) {
  if (depth >= kMaxStoryDepth) {
    w.raw("<w:p/>");
    return;
  }
  const auto found = body ? toc_span(list) : std::nullopt;
  const bool has_span = found.has_value();
  const std::size_t s = has_span ? found->first : 0, e = has_span ? found->second : 0;
  bool captured = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (has_span) {
      if (i == s) {
        w.raw("<w:sdt><w:sdtPr><w:docPartObj><w:docPartGallery w:val=\"Table of Contents\"/><w:docPartUnique/>"
              "</w:docPartObj></w:sdtPr><w:sdtContent>");
        // While this is set, object() stores a table-of-contents field in toc_field in place of
        // writing it.
        toc_capture = true;
      }
      // Both flags depend on the capture having succeeded, so a field end is not written without
      // its start. With a single entry s + 1 equals e, and that paragraph receives both. They are
      // set again for every block, so a flag left unused does not reach a later one.
      toc_begin_here = captured && i == s + 1;
      toc_end_here = captured && i == e;
    }
    if (list[i]) {
      if (const auto* p = std::get_if<Paragraph>(list[i].get())) para(w, *p, rels, body, depth);
      else table(w, std::get<Table>(*list[i]), rels, depth);
    }
    if (has_span) {
      if (i == s) {
        // Cleared here as well as in object(), because the field's character may not lie in a
        // valid run and then object() is not called for it. toc_field then tells whether the
        // capture took place.
        toc_capture = false;
        captured = toc_field.has_value();
      }
      if (i == e) w.raw("</w:sdtContent></w:sdt>");
    }
  }
  // A cell must end with a paragraph, so one is added after a closing table, after an empty last
  // reference and to an empty list.
  if (list.empty() || !list.back() || std::holds_alternative<Table>(*list.back())) w.raw("<w:p/>");
}

// Rows without cells are dropped, and a table left with no rows writes nothing at all. Cell
// contents go back through blocks with body false, so sections and the contents control are not
// written inside cells.
void Writer::table(xml::W& w, const Table& t, PartRels& rels, std::size_t depth) {
  std::vector<const Row*> rows;
  for (const Row& r : t.rows)
    if (!r.cells.empty()) rows.push_back(&r);
  if (rows.empty()) return;
  w.open("w:tbl");
  if (t.props.change) {
    const xml::AttrList a = change_attrs(t.props.change->revision);
    props::tblpr(w, t.props, &a);
  } else {
    props::tblpr(w, t.props, nullptr);
  }
  // The grid has between 1 and 63 columns. Columns beyond the stored widths get 1440: with three
  // columns and two widths, the third takes it.
  std::size_t n = t.cols();
  if (n == 0) n = 1;
  if (n > 63) n = 63;
  w.open("w:tblGrid");
  for (std::size_t j = 0; j < n; ++j)
    w.empty("w:gridCol", {{"w:w", props::num(j < t.grid.size() ? props::twips(t.grid[j], 0, 14400) : 1440)}});
  w.close("w:tblGrid");
  for (const Row* r : rows) {
    w.open("w:tr");
    const RowProps& rp = r->props;
    if (rp.height || rp.tbl_header || rp.cant_split || rp.change) {
      w.open("w:trPr");
      props::trpr_inner(w, rp);
      // The change element comes last inside the properties it belongs to and wraps a complete
      // older copy of them. Cells below follow the same pattern.
      if (rp.change) {
        props::open_change(w, "w:trPrChange", change_attrs(rp.change->revision));
        w.open("w:trPr");
        props::trpr_inner(w, rp.change->props);
        w.close("w:trPr");
        w.close("w:trPrChange");
      }
      w.close("w:trPr");
    }
    for (const Cell& c : r->cells) {
      w.open("w:tc");
      w.open("w:tcPr");
      props::tcpr_inner(w, c.props);
      if (c.props.change) {
        props::open_change(w, "w:tcPrChange", change_attrs(c.props.change->revision));
        w.open("w:tcPr");
        props::tcpr_inner(w, c.props.change->props);
        w.close("w:tcPr");
        w.close("w:tcPrChange");
      }
      w.close("w:tcPr");
      blocks(w, c.blocks, rels, false, depth + 1);
      w.close("w:tc");
    }
    w.close("w:tr");
  }
  w.close("w:tbl");
}

// A drop cap becomes two paragraphs: "Hello" is written as "H" carrying the drop cap and "ello"
// without it. The split is skipped when the first character is a tab, a break or an object, or
// when no text follows it; the paragraph is then written whole and without the drop cap.
void Writer::para(xml::W& w, const Paragraph& p, PartRels& rels, bool body, std::size_t depth) {
  const bool drop = p.props.drop_cap && *p.props.drop_cap != 0 && !p.text.empty();
  if (drop) {
    const auto first = utf8::decode(p.text, 0);
    const char32_t c = first.cp;
    if (c != 0x09 && c != 0x0A && c != 0x0C && c != 0x0E && c != 0xFFFC && first.len < p.text.size()) {
      Paragraph head = p;
      auto tail = head.split_off(first.len);
      // If the split fails or leaves no tail, the untouched original is written, so no text is
      // lost.
      if (!tail.ok() || tail.value().text.empty()) {
        para_inner(w, p, rels, body, depth, false);
        return;
      }
      // The section must end after the whole text, so it is taken off the first part and put on
      // the rest. Leaving it on both would end a section between the letter and its word.
      head.section = {};
      para_inner(w, head, rels, false, depth, true);
      Paragraph& rest = tail.value();
      rest.props.drop_cap.reset();
      rest.section = p.section;
      para_inner(w, rest, rels, body, depth, false);
      return;
    }
  }
  para_inner(w, p, rels, body, depth, false);
}

namespace {

// The paragraph mark's own revisions and formatting, inside the paragraph's properties.
void mark_props(Writer& wr, xml::W& w, const Paragraph& p, bool mark_ins, bool mark_del) {
  w.open("w:rPr");
  auto mark_el = [&](std::string_view name, std::uint32_t r) {
    auto [id, author, date] = wr.rev_attrs(r);
    if (date.empty()) w.empty(name, {{"w:id", id}, {"w:author", author}});
    else w.empty(name, {{"w:id", id}, {"w:author", author}, {"w:date", date}});
  };
  if (mark_ins) mark_el("w:ins", *p.mark.ins);
  if (mark_del) mark_el("w:del", *p.mark.del);
  props::rpr_inner(w, p.mark);
  if (p.mark.change) wr.rpr_change(w, *p.mark.change);
  w.close("w:rPr");
}

// <w:pPr>: the properties (a drop cap only on the drop cap's own paragraph), the mark, the
// section a body paragraph ends and the tracked change of the properties.
void para_props(Writer& wr, xml::W& w, const Paragraph& p, PartRels& rels, bool body, bool drop_cap) {
  ParaProps pp = p.props;
  if (!drop_cap) pp.drop_cap.reset();
  // Mark revisions that point outside the revisions are not written (a run's are, as "Unknown").
  auto mark_rev = [&](const std::optional<std::uint32_t>& r) {
    return r && *r < wr.doc.revisions.size() && wr.doc.revisions[*r].kind != 2;
  };
  const bool mark_ins = mark_rev(p.mark.ins), mark_del = mark_rev(p.mark.del);
  const bool mark_needed = !p.mark.formatting().is_empty() || mark_ins || mark_del || p.mark.change;
  const bool sect = body && p.section;
  // With nothing to say, the element is left out altogether.
  if (pp.is_empty() && !mark_needed && !sect) return;
  w.open("w:pPr");
  if (pp.num_change) {
    // A numbering change is passed down to ppr_inner as attributes, because it belongs inside the
    // numbering properties and not at the end like pPrChange.
    xml::AttrList a = wr.change_attrs(pp.num_change->revision);
    a.emplace_back("w:original", pp.num_change->original);
    props::ppr_inner(w, pp, drop_cap, &a);
  } else {
    props::ppr_inner(w, pp, drop_cap, nullptr);
  }
  if (mark_needed) mark_props(wr, w, p, mark_ins, mark_del);
  if (sect) wr.sectpr(w, *p.section, rels);
  if (pp.change) {
    props::open_change(w, "w:pPrChange", wr.change_attrs(pp.change->revision));
    w.open("w:pPr");
    props::ppr_inner(w, pp.change->props, false, nullptr);
    w.close("w:pPr");
    w.close("w:pPrChange");
  }
  w.close("w:pPr");
}

// The reference mark a note's story opens with, unless the paragraph holds the reference to
// its own note.
void own_note_mark(Writer& wr, xml::W& w, const Paragraph& p) {
  if (!wr.own_mark) return;
  bool holds_own_ref = false;
  for (const InlineObject& o : p.objects)
    if (const auto* n = std::get_if<NoteRef>(&o))
      if (n->id == wr.note_id && ((n->endnote && wr.note_story == 0) || (!n->endnote && wr.note_story == 1))) holds_own_ref = true;
  if (holds_own_ref) return;
  const std::string mark = std::move(*wr.own_mark);
  // Moving the string out leaves the optional engaged, so the reset is what prevents a second
  // mark.
  wr.own_mark.reset();
  w.raw("<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr>");
  w.empty(mark);
  w.raw("</w:r>");
}

// The start of the table of contents' field, where it begins at this paragraph.
void toc_begin(Writer& wr, xml::W& w) {
  // The flag is taken down on reading, so the field starts once even if further paragraphs are
  // written before blocks sets it again.
  const bool begin_here = std::exchange(wr.toc_begin_here, false);
  if (!begin_here || !wr.toc_field) return;
  const TocField f = std::move(*wr.toc_field);
  wr.toc_field.reset();
  // The field keeps the character properties and revisions it had at its original place, as
  // object() saved them.
  wr.rev_open(w, f.props);
  wr.field_start(w, f.instr, f.lock, f.props);
  wr.rev_close(w, f.props);
}

// The piece a character that is an element of its own makes, if it is one; an object
// replacement character takes the paragraph's next object.
std::optional<Piece> special_piece(char32_t cp, const Paragraph& p, std::size_t& next_obj, const CharProps* run_props) {
  Piece pc{Piece::Kind::Text, {}, {}, nullptr, run_props};
  switch (cp) {
    case 0x09: pc.kind = Piece::Kind::Tab; break;
    case 0x0A: pc.kind = Piece::Kind::Break; break;
    case 0x0C: pc.kind = Piece::Kind::Break; pc.br = "page"; break;
    case 0x0E: pc.kind = Piece::Kind::Break; pc.br = "column"; break;
    case 0xAD: pc.kind = Piece::Kind::SoftHyphen; break;
    case 0x2011: pc.kind = Piece::Kind::NoBreakHyphen; break;
    case 0xFFFC:
      // With no object left, the piece stays an empty Text, which writes nothing; the replacement
      // character itself does not reach the output.
      if (next_obj < p.objects.size()) {
        pc.kind = Piece::Kind::Object;
        pc.obj = &p.objects[next_obj++];
      }
      break;
    default: return std::nullopt;
  }
  return pc;
}

// The pieces of one run's bytes [start, end) of the paragraph's text.
void run_pieces(const Paragraph& p, const vuzudizuv_doc::Run& run, std::size_t start, std::size_t end,
                std::size_t& next_obj, std::vector<Piece>& pieces) {
  const std::string_view text = p.text;
  std::string buf;
  auto flush = [&] {
    if (!buf.empty()) pieces.push_back(Piece{Piece::Kind::Text, std::move(buf), {}, nullptr, &run.props});
    buf.clear();
  };
  for (std::size_t i = start; i < end;) {
    const auto d = utf8::decode(text, i);
    if (auto pc = special_piece(d.cp, p, next_obj, &run.props)) {
      // The text gathered so far has to go in before the special piece, or the order of the
      // paragraph would change.
      flush();
      pieces.push_back(std::move(*pc));
    } else {
      buf.append(text.substr(i, d.len));
    }
    i += d.len;
  }
  flush();
}

// The text of each valid run, cut at the characters that are elements of their own.
std::vector<Piece> pieces_of(const Paragraph& p) {
  std::vector<Piece> pieces;
  std::size_t next_obj = 0, pos = 0;
  const std::string_view text = p.text;
  for (const vuzudizuv_doc::Run& run : p.runs) {
    const std::size_t start = pos;
    // Written as a subtraction after the length check so that start plus length cannot overflow.
    // With 10 bytes of text, a run of 3 starting at 8 fails because 8 is greater than 7.
    const bool valid = run.len <= text.size() && start <= text.size() - run.len;
    if (!valid) break;  // every later run starts beyond the text as well
    const std::size_t end = start + static_cast<std::size_t>(run.len);
    pos = end;
    // A run that cuts through a UTF-8 sequence is skipped, but pos has already moved on, so later
    // runs keep their places.
    if (!utf8::is_boundary(text, start) || !utf8::is_boundary(text, end)) continue;
    run_pieces(p, run, start, end, next_obj, pieces);
  }
  return pieces;
}

// Closes the open hyperlink where the piece's link differs and opens the piece's.
void switch_link(xml::W& w, std::optional<std::string>& open_link, const std::optional<std::string>& link,
                 PartRels& rels) {
  const bool has_link = link && !link->empty();
  if (open_link && (!has_link || *open_link != *link)) {
    w.close("w:hyperlink");
    open_link.reset();
  }
  if (!has_link || open_link) return;
  if (link->starts_with("#")) {
    w.open("w:hyperlink", {{"w:anchor", std::string_view(*link).substr(1)}, {"w:history", "1"}});
  } else {
    const std::string id = rels.add(consts::kRelHyperlink, *link, true);
    w.open("w:hyperlink", {{"r:id", id}, {"w:history", "1"}});
  }
  open_link = *link;
}

// The pieces as runs, one run for each stretch of pieces with the same properties, and objects,
// inside their hyperlinks.
void write_pieces(Writer& wr, xml::W& w, const std::vector<Piece>& pieces, PartRels& rels, std::size_t depth) {
  std::optional<std::string> open_link;
  for (std::size_t j = 0; j < pieces.size();) {
    const Piece& pc = pieces[j];
    switch_link(w, open_link, pc.props->hyperlink, rels);
    if (pc.kind == Piece::Kind::Object) {
      wr.object(w, *pc.obj, *pc.props, rels, depth);
      ++j;
      continue;
    }
    std::size_t k = j + 1;
    while (k < pieces.size() && pieces[k].kind != Piece::Kind::Object &&
           (pieces[k].props == pc.props || *pieces[k].props == *pc.props))
      ++k;
    // The same test decides in rev_open whether w:del is opened, so w:delText and its wrapper go
    // together.
    const bool deleted = pc.props->del && wr.wraps(*pc.props->del);
    wr.rev_open(w, *pc.props);
    w.open("w:r");
    wr.rpr(w, *pc.props);
    for (std::size_t m = j; m < k; ++m) write_piece(w, pieces[m], deleted);
    w.close("w:r");
    wr.rev_close(w, *pc.props);
    j = k;
  }
  // An element left open here would cross the end of the paragraph and break the nesting.
  if (open_link) w.close("w:hyperlink");
}

}  // namespace

// The properties must be the first child of w:p. The note's own mark and the start of the contents
// field then precede the text, and the field's end follows it.
void Writer::para_inner(xml::W& w, const Paragraph& p, PartRels& rels, bool body, std::size_t depth, bool drop_cap) {
  // Ids are looked up by the paragraph's address, so the copies that para makes for a drop cap do
  // not repeat the original's id.
  if (auto it = para_ids.find(&p); it != para_ids.end())
    w.open("w:p", {{"w14:paraId", it->second}, {"w14:textId", "77777777"}});
  else
    w.open("w:p");
  para_props(*this, w, p, rels, body, drop_cap);
  own_note_mark(*this, w, p);
  toc_begin(*this, w);
  // Read and cleared before the pieces are written, so that the flag is already down for anything
  // an object writes from within this paragraph.
  const bool end_here = std::exchange(toc_end_here, false);
  write_pieces(*this, w, pieces_of(p), rels, depth);
  if (end_here) w.raw("<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>");
  w.close("w:p");
}

// A tracked change has to sit inside w:rPr after the other properties, so in that case the element
// is opened here rather than by props::rpr.
void Writer::rpr(xml::W& w, const CharProps& p) {
  if (p.change) {
    w.open("w:rPr");
    props::rpr_inner(w, p);
    rpr_change(w, *p.change);
    w.close("w:rPr");
  } else {
    props::rpr(w, p);
  }
}

void Writer::rpr_change(xml::W& w, const PropChange<CharProps>& change) {
  props::open_change(w, "w:rPrChange", change_attrs(change.revision));
  w.open("w:rPr");
  props::rpr_inner(w, change.props);
  w.close("w:rPr");
  w.close("w:rPrChange");
}

// Each call uses up a new id, so one revision mentioned in two places gets two ids: with
// revision_id at 4, the calls return "5" and "6". An index beyond the revisions or an empty author
// gives "Unknown", and an empty date tells the caller to leave the attribute out.
std::tuple<std::string, std::string, std::string> Writer::rev_attrs(std::uint32_t r) {
  std::string id = fmt::format("{}", ++revision_id);
  if (r < doc.revisions.size()) {
    const Revision& rev = doc.revisions[r];
    return {std::move(id), rev.author.empty() ? "Unknown" : rev.author, rev.date};
  }
  return {std::move(id), "Unknown", ""};
}

xml::AttrList Writer::change_attrs(std::uint32_t r) {
  auto [id, author, date] = rev_attrs(r);
  xml::AttrList a{{"w:id", std::move(id)}, {"w:author", std::move(author)}};
  if (!date.empty()) a.emplace_back("w:date", std::move(date));
  return a;
}

// An index beyond the revisions still counts: with 3 revisions, index 7 is wrapped and rev_attrs
// names its author "Unknown". Paragraph marks use the stricter test in para_props.
bool Writer::wraps(std::uint32_t r) const { return r >= doc.revisions.size() || doc.revisions[r].kind != 2; }

// Text both inserted and deleted is nested as w:del inside w:ins. rev_close must be given the same
// properties, as it repeats the tests in reverse order.
void Writer::rev_open(xml::W& w, const CharProps& p) {
  if (p.ins && wraps(*p.ins)) w.open("w:ins", change_attrs(*p.ins));
  if (p.del && wraps(*p.del)) w.open("w:del", change_attrs(*p.del));
}

void Writer::rev_close(xml::W& w, const CharProps& p) {
  if (p.del && wraps(*p.del)) w.close("w:del");
  if (p.ins && wraps(*p.ins)) w.close("w:ins");
}

// Writes the three runs that start a complex field: begin, instruction and separate. The caller
// supplies the revision wrappers and must see that an end follows, or the field stays open. The
// instruction is trimmed and given one space on each side, so "PAGE" becomes " PAGE ".
void Writer::field_start(xml::W& w, std::string_view instr, bool lock, const CharProps& p) {
  const bool deleted = p.del && wraps(*p.del);
  w.open("w:r");
  props::rpr(w, p);
  if (lock) w.empty("w:fldChar", {{"w:fldCharType", "begin"}, {"w:fldLock", "1"}});
  else w.empty("w:fldChar", {{"w:fldCharType", "begin"}});
  w.close("w:r");
  w.open("w:r");
  props::rpr(w, p);
  std::string body = " ";
  body += utf8::trim_space(instr);
  body += ' ';
  w.leaf(deleted ? "w:delInstrText" : "w:instrText", {{"xml:space", "preserve"}}, body);
  w.close("w:r");
  w.open("w:r");
  props::rpr(w, p);
  w.empty("w:fldChar", {{"w:fldCharType", "separate"}});
  w.close("w:r");
}

// Writes whole runs or marks between runs, so no w:r may be open when it is called.
void Writer::object(xml::W& w, const InlineObject& obj, const CharProps& props, PartRels& rels, std::size_t depth) {
  if (std::holds_alternative<Picture>(obj) || std::holds_alternative<GraphicFrame>(obj) ||
      std::holds_alternative<Shape>(obj) || std::holds_alternative<Group>(obj)) {
    drawing_run(w, obj, props, rels, depth);
    return;
  }
  if (const auto* f = std::get_if<FieldWithResult>(&obj)) {
    if (toc_capture && is_toc_instr(f->instr)) {
      // Only the first contents field of the block is held back; a second one in the same
      // paragraph is written in place.
      toc_capture = false;
      toc_field = TocField{f->instr, f->lock, props};
      return;
    }
    const bool deleted = props.del && wraps(*props.del);
    rev_open(w, props);
    field_start(w, f->instr, f->lock, props);
    if (!f->result.empty()) {
      w.open("w:r");
      props::rpr(w, props);
      std::string buf;
      auto flush = [&] {
        if (!buf.empty()) w.leaf(deleted ? "w:delText" : "w:t", {{"xml:space", "preserve"}}, buf);
        buf.clear();
      };
      const std::string_view r = f->result;
      // Tabs and line ends become elements, which splits the text around them. Other control
      // characters below 0x20 and object replacement characters are dropped.
      for (std::size_t i = 0; i < r.size();) {
        const auto d = utf8::decode(r, i);
        if (d.cp == 0x09) {
          flush();
          w.empty("w:tab");
        } else if (d.cp == 0x0A || d.cp == 0x0D) {
          flush();
          w.empty("w:br");
        } else if (d.cp >= 0x20 && d.cp != 0xFFFC) {
          buf.append(r.substr(i, d.len));
        }
        i += d.len;
      }
      flush();
      w.close("w:r");
    }
    w.open("w:r");
    props::rpr(w, props);
    w.empty("w:fldChar", {{"w:fldCharType", "end"}});
    w.close("w:r");
    rev_close(w, props);
  } else if (const auto* b = std::get_if<FieldBegin>(&obj)) {
    rev_open(w, props);
    field_start(w, b->instr, b->lock, props);
    rev_close(w, props);
  } else if (std::holds_alternative<FieldEnd>(obj)) {
    rev_open(w, props);
    w.open("w:r");
    props::rpr(w, props);
    w.empty("w:fldChar", {{"w:fldCharType", "end"}});
    w.close("w:r");
    rev_close(w, props);
  } else if (const auto* n = std::get_if<NoteRef>(&obj)) {
    CharProps look = props;
    // The superscript is a fallback for references with neither a character style nor a vertical
    // alignment of their own.
    if (!look.style && !look.vert_align) look.vert_align = VertAlign::Superscript;
    const bool own = note_story == (n->endnote ? 0 : 1) && note_id == n->id;
    if (own) {
      // An empty own_mark means the mark has been written already, by own_note_mark or an earlier
      // reference, so this one adds nothing.
      if (!own_mark) return;
      const std::string mark = std::move(*own_mark);
      own_mark.reset();
      rev_open(w, props);
      w.open("w:r");
      rpr(w, look);
      w.empty(mark);
      w.close("w:r");
      rev_close(w, props);
      return;
    }
    auto& list = n->endnote ? endnote_refs : footnote_refs;
    // Notes are numbered from 1 by first reference, footnotes and endnotes apart: ids 7, 3, 7
    // become 1, 2, 1. The lists keep that mapping in the writer.
    auto it = std::find(list.begin(), list.end(), n->id);
    if (it == list.end()) it = list.insert(list.end(), n->id);
    const std::string number = fmt::format("{}", it - list.begin() + 1);
    const std::string_view el = n->endnote ? "w:endnoteReference" : "w:footnoteReference";
    rev_open(w, props);
    w.open("w:r");
    rpr(w, look);
    // A custom mark is text in the same run directly after the reference, which customMarkFollows
    // announces.
    if (!n->mark.empty()) {
      w.empty(el, {{"w:customMarkFollows", "1"}, {"w:id", number}});
      w.leaf("w:t", {{"xml:space", "preserve"}}, n->mark);
    } else {
      w.empty(el, {{"w:id", number}});
    }
    w.close("w:r");
    rev_close(w, props);
  } else if (const auto* bs = std::get_if<BookmarkStart>(&obj)) {
    // The start and the end ask bookmark_id for the same name, as the format pairs them by id.
    w.empty("w:bookmarkStart", {{"w:id", bookmark_id(bs->name)}, {"w:name", bs->name}});
  } else if (const auto* be = std::get_if<BookmarkEnd>(&obj)) {
    w.empty("w:bookmarkEnd", {{"w:id", bookmark_id(be->name)}});
  } else if (const auto* cs = std::get_if<CommentStart>(&obj)) {
    // Marks for a comment that doc.comments lacks are dropped, so no id is written that leads to
    // no comment.
    if (doc.comments.contains(cs->id)) w.empty("w:commentRangeStart", {{"w:id", props::num(cs->id)}});
  } else if (const auto* ce = std::get_if<CommentEnd>(&obj)) {
    if (doc.comments.contains(ce->id)) {
      const std::string id = props::num(ce->id);
      w.empty("w:commentRangeEnd", {{"w:id", id}});
      w.raw("<w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr>");
      w.empty("w:commentReference", {{"w:id", id}});
      w.raw("</w:r>");
    }
  } else if (const auto* fo = std::get_if<Foreign>(&obj)) {
    // Markup is copied only when it is one whole element that cannot break or rewrite the part
    // around it; anything else falls back to its text.
    static const std::vector<std::string_view> declared = xml::body_prefixes();
    if (fo->format == "docx" && xml::is_whole_element(fo->xml, declared)) {
      w.raw(fo->xml);
    } else if (!fo->text.empty()) {
      rev_open(w, props);
      w.open("w:r");
      rpr(w, props);
      w.leaf("w:t", {{"xml:space", "preserve"}}, fo->text);
      w.close("w:r");
      rev_close(w, props);
    }
  }
  if (const auto* eq = std::get_if<Equation>(&obj)) {
    // When resolve_numbers returns nothing, the equation is written from its stored math
    // unchanged.
    const auto renumbered = math::resolve_numbers(eq->math, eq->display, equation_counter);
    math::write_equation(w, eq->text, eq->display, renumbered ? *renumbered : eq->math);
  }
}

}  // namespace vuzudizuv_docx::write
