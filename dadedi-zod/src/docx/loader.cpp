// The document loader: parts found and settings read by plain text search, stories read by the
// body reader, notes appended after a separator, header and footer variants, page geometry.
#include "docx/loader.hpp"

#include <algorithm>

#include "docx/body.hpp"
#include "docx/geometry.hpp"
#include "docx/notes.hpp"
#include "docx/part_text.hpp"
#include "docx/read_util.hpp"
#include "layout/limits.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {
namespace {

// Marks every paragraph of a note block, those inside the note's tables too, so the flat
// paragraph index of the body never reaches into the notes.
void mark_note(Block& b, std::int64_t id) {
  if (Para* para = b.get<Para>()) {
    para->note_id = id;
    para->in_notes = true;
  } else if (Table* t = b.get<Table>()) {
    for (auto& row : t->rows) {
      for (Cell& c : row) {
        for (Block& inner : c.blocks) mark_note(inner, id);
      }
    }
  }
}

using util::element_at;
using util::value_in;

namespace utf8 = zaza::base::utf8;
using util::num_f32;

// An empty paragraph whose top border is the line; it is read by the body reader like other
// content.
constexpr std::string_view kNoteSeparator =
    "<w:p><w:pPr><w:pBdr><w:top w:val=\"single\" w:sz=\"4\" w:space=\"6\" w:color=\"808080\"/></w:pBdr></w:pPr></w:p>";
// Notes are taken with ids of 1 and above, so this id cannot be confused with one of them.
constexpr std::int64_t kSeparatorNoteId = -99;

// The text of a part: nothing when missing, too large, unreadable or in no encoding we read
// (the last three are recorded for the notice).
std::optional<std::string> read_part(ByteView package, std::string_view name) { return read_xml_part(package, name); }

void read_settings(std::string_view s, DocDefaults& d) {
  if (auto v = num_f32(attr_after(s, "<w:defaultTabStop", "w:val=\""))) {
    // A tab interval of zero or less would never move the pen: keep the default then.
    if (*v > 0.0f) d.tab_interval_px = util::twips_px(*v);
  }
  // The name is found inside an attribute, so the search goes back to the element's '<' and on to
  // its '>' before w:val is read, wherever that attribute stands.
  if (std::size_t at = s.find("compatibilityMode"); at != std::string_view::npos) {
    std::size_t lt = s.rfind('<', at);
    const std::size_t from = lt == std::string_view::npos ? 0 : lt;
    std::size_t gt = s.find('>', at);
    const std::string_view element = s.substr(from, gt == std::string_view::npos ? std::string_view::npos : gt - from);
    if (auto v = value_in(element, "w:val=\"")) {
      // Mode 15 is modern, 14 is not. A number beyond 32 bits is ignored and the earlier value
      // stays.
      auto n = zaza::base::parse_u64(*v);
      if (n && *n <= 0xFFFFFFFFull) d.modern_compat = *n > 14;
    }
  }
  if (std::size_t at = s.find("<w:noLeading"); at != std::string_view::npos) {
    const std::string_view element = element_at(s, at);
    // The element alone switches the setting on; just "0" or "false" switches it off.
    d.no_leading = element.find("w:val=\"0\"") == std::string_view::npos &&
                   element.find("w:val=\"false\"") == std::string_view::npos;
  }
}

// Note paragraphs of one notes part, with their reference marks, in part order.
void notes_body_blocks(ByteView package, std::string_view part, std::string_view tag, std::int64_t sign,
                       const DocDefaults& defaults, const Styles& styles, const Theme& theme, std::uint32_t mode,
                       const PartCtx& ctx, std::vector<Block>& notes) {
  // Each note is cut out of the part as text, gets its mark inserted as a run, and is then parsed
  // as a small document of its own.
  auto text_opt = read_part(package, part);
  if (!text_opt) return;
  const std::string_view text = *text_opt;
  const std::string open = "<" + std::string(tag);
  const std::string close = "</" + std::string(tag) + ">";
  std::size_t at = 0;
  while ((at = text.find(open, at)) != std::string_view::npos) {
    const std::size_t after = at + open.size();
    if (after >= text.size()) break;
    const char c = text[after];
    // The character after the name must end it: a search for "<w:footnote" also hits
    // "<w:footnotes" and "<w:footnoteRef", which are stepped over here.
    if (c != '\t' && c != '\n' && c != '\r' && c != ' ' && c != '/' && c != '>') {
      at = after;
      continue;
    }
    const std::size_t gt = text.find('>', at);
    if (gt == std::string_view::npos) break;
    const std::size_t end = text.find(close, gt);
    if (end == std::string_view::npos) break;
    const std::string_view start_tag = text.substr(at, gt - at);
    const std::string_view content = text.substr(gt + 1, end - gt - 1);
    // Moved on before the checks below, so that their continue goes to the next note and not to
    // this one again.
    at = end + close.size();

    auto type = value_in(start_tag, "w:type=\"");
    // The package's own separators are skipped, since load_doc puts kNoteSeparator before the
    // notes.
    if (type && (*type == "separator" || *type == "continuationSeparator")) continue;
    auto id_text = value_in(start_tag, "w:id=\"");
    auto id = id_text ? zaza::base::parse_i64(*id_text) : std::nullopt;
    if (!id || *id < 1) continue;

    // Endnotes ask with a negative id, because both kinds share one set of labels: footnote 3 is
    // 3, endnote 3 is -3. The labels must have been installed before this runs. Without an entry
    // the id itself is the label; an empty label gives no mark.
    const std::string label = note_label(*id * sign).value_or(std::to_string(*id));
    const bool has_ref_mark = content.find("<w:footnoteRef") != std::string_view::npos ||
                              content.find("<w:endnoteRef") != std::string_view::npos;
    std::string mark;
    if (!label.empty()) {
      // The label becomes part of XML text, so it has to be escaped. A note without a reference
      // mark of its own gets a space between label and text.
      mark = "<w:r><w:rPr><w:vertAlign w:val=\"superscript\"/></w:rPr><w:t xml:space=\"preserve\">" + xml_escape(label) +
             (has_ref_mark ? "" : " ") + "</w:t></w:r>";
    }
    std::string note_xml;
    const std::size_t p = content.find("<w:p");
    const std::size_t p_gt = p == std::string_view::npos ? std::string_view::npos : content.find('>', p);
    if (p_gt != std::string_view::npos) {
      // The run goes in right after the start tag of the first paragraph, so the mark leads the
      // note's first line. Content without any paragraph is wrapped in one instead.
      note_xml.append(content.substr(0, p_gt + 1)).append(mark).append(content.substr(p_gt + 1));
    } else {
      note_xml.append("<w:p>").append(mark).append(content).append("</w:p>");
    }
    for (Block& b : parse_blocks_mode(note_xml, defaults, styles, theme, mode, ctx)) {
      mark_note(b, *id);
      notes.push_back(std::move(b));
    }
  }
}

// The relationships part of a part named by a relationship target under "word/".
std::string rels_part_of(std::string_view target) {
  // "header1.xml" gives "word/_rels/header1.xml.rels", and "sub/header1.xml" gives
  // "word/sub/_rels/header1.xml.rels".
  const std::size_t i = target.rfind('/');
  if (i != std::string_view::npos && i > 0) {
    return "word/" + std::string(target.substr(0, i)) + "/_rels/" + std::string(target.substr(i + 1)) + ".rels";
  }
  // A target whose sole slash is the leading one loses it and is treated as a plain name.
  const std::string_view name = i == 0 ? target.substr(1) : target;
  return "word/_rels/" + std::string(name) + ".rels";
}

std::optional<std::vector<Block>> header_footer(ByteView package, const RelMap& rels, const std::optional<std::string>& id,
                                                const DocDefaults& defaults, const Styles& styles, const Theme& theme,
                                                Numbering& numbering, const PageGeom& page) {
  // Nothing at any step that fails: no reference, an unknown relationship or an unreadable part.
  // The caller decides what that means.
  if (!id) return std::nullopt;
  auto target = rels.find(*id);
  if (target == rels.end()) return std::nullopt;
  auto text = read_part(package, "word/" + target->second);
  if (!text) return std::nullopt;
  // Relationship ids are valid within one part, so the header or footer is read with its own map
  // and not with that of the main document.
  const RelMap part_rels = parse_rels_part(package, rels_part_of(target->second));
  return parse_blocks_mode(*text, defaults, styles, theme, 0, PartCtx{&part_rels, package, &numbering, true, &page});
}

std::optional<std::vector<Block>> even_variant(ByteView package, const RelMap& rels, std::string_view doc,
                                              std::string_view kind, const DocDefaults& defaults, const Styles& styles,
                                              const Theme& theme) {
  // Ends in nothing when the reference, its target or the part is missing, and load_doc stores
  // that as it is.
  auto id = sect_ref_typed(doc, kind, "even");
  if (!id) return std::nullopt;
  auto target = rels.find(*id);
  if (target == rels.end()) return std::nullopt;
  auto text = read_part(package, "word/" + target->second);
  if (!text) return std::nullopt;
  return parse_blocks_mode(*text, defaults, styles, theme, 0, std::nullopt);
}

// The last section's columns, when it has more than one.
std::optional<Columns> last_section_columns(std::string_view doc) {
  std::size_t at = doc.rfind("<w:sectPr");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view sect = doc.substr(at);
  if (std::size_t end = sect.find("</w:sectPr>"); end != std::string_view::npos) sect = sect.substr(0, end);
  // A tracked change holds the section's earlier properties, which may include another w:cols; it
  // is cut off so that the current one counts.
  if (std::size_t change = sect.find("<w:sectPrChange"); change != std::string_view::npos) sect = sect.substr(0, change);
  std::size_t c = sect.find("<w:cols");
  if (c == std::string_view::npos) return std::nullopt;
  std::string_view cols = sect.substr(c);
  // A w:cols with children ends at its end tag, a self-closing one at its '>'. The cut keeps the
  // loop below from reaching past the element.
  if (std::size_t end = cols.find("</w:cols>"); end != std::string_view::npos) {
    cols = cols.substr(0, end);
  } else if (std::size_t gt = cols.find('>'); gt != std::string_view::npos) {
    cols = cols.substr(0, gt + 1);
  }
  auto num = util::num_u32(attr_after(cols, "<w:cols", "w:num=\""));
  // The count must fit in eight bits, and a single column needs no block.
  if (!num || *num > 255 || *num <= 1) return std::nullopt;
  Columns out;
  out.count = static_cast<std::uint8_t>(*num);
  auto space = num_f32(attr_after(cols, "<w:cols", "w:space=\""));
  out.gap = space ? util::twips_px(*space) : 150.0f;
  const auto sep = attr_after(cols, "<w:cols", "w:sep=\"");
  out.separator = sep && util::on_off(sep);
  // The trailing space keeps the search from matching "<w:cols" itself.
  constexpr std::string_view kCol = "<w:col ";
  for (std::size_t p = cols.find(kCol); p != std::string_view::npos; p = cols.find(kCol, p + kCol.size())) {
    std::string_view extent = cols.substr(p);
    if (std::size_t e = extent.find("/>"); e != std::string_view::npos) extent = extent.substr(0, e);
    if (auto w = value_in(extent, "w:w=\"")) {
      if (auto v = num_f32(std::string(*w))) out.widths.push_back(util::twips_px(*v));
    }
    if (auto s = value_in(extent, "w:space=\"")) {
      // There is one gap for the whole section, so the last readable w:space of a column replaces
      // the earlier value.
      if (auto v = num_f32(std::string(*s))) out.gap = util::twips_px(*v);
    }
  }
  // Widths are kept when there is one for each column; three columns with two widths end up with
  // none.
  if (out.widths.size() != out.count) out.widths.clear();
  return out;
}

void collect_paragraphs(const std::vector<Block>& blocks, std::vector<const Para*>& out) {
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      // Notes stand in the same list as the body but must not shift the index of its paragraphs.
      // Those in table cells do count, row by row and cell by cell.
      if (!p->in_notes) out.push_back(p);
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& cell : row) collect_paragraphs(cell.blocks, out);
      }
    }
  }
}

// A body without a single paragraph (Word always writes one, other writers may not) gets an empty
// one at its start: the text typed into the empty document goes there, and is saved there.
void ensure_paragraph(std::string& xml) {
  // The two plain searches settle the usual document cheaply; the full scan is for the other ways
  // a paragraph can be written.
  if (xml.find("<w:p>") != std::string::npos || xml.find("<w:p ") != std::string::npos ||
      !scan_para_spans(xml).empty()) {
    return;
  }
  for (std::size_t at = xml.find("<w:body"); at != std::string::npos; at = xml.find("<w:body", at + 1)) {
    const std::size_t gt = xml.find('>', at);
    if (gt == std::string::npos) return;
    // "<w:body" is seven characters long, and the '>' found above lies at or after this position,
    // so the index is valid. A longer element name is passed over.
    const char after = xml[at + 7];
    if (after != '>' && after != '/' && after != ' ' && after != '\t' && after != '\n' && after != '\r') continue;
    if (xml[gt - 1] == '/') {
      // Opens up a self-closing body: "<w:body/>" becomes "<w:body><w:p/></w:body>".
      xml.replace(gt - 1, 2, "><w:p/></w:body>");
    } else {
      xml.insert(gt + 1, "<w:p/>");
    }
    return;
  }
}

}  // namespace

std::uint64_t count_chars(const std::vector<Block>& blocks) {
  std::uint64_t n = 0;
  for (const Block& b : blocks) {
    if (const Para* p = b.get<Para>()) {
      for (const StyledRun& r : p->runs) {
        // Counts characters, not bytes: each step moves on by the length of one decoded character.
        for (std::size_t i = 0; i < r.text.size(); ++n) i += utf8::decode(r.text, i).len;
      }
    } else if (const Table* t = b.get<Table>()) {
      for (const auto& row : t->rows) {
        for (const Cell& cell : row) n += count_chars(cell.blocks);
      }
    }
  }
  return n;
}

// The pointers lead into the given list and are valid as long as it is neither changed nor
// destroyed.
std::vector<const Para*> body_paragraphs(const std::vector<Block>& body) {
  std::vector<const Para*> out;
  collect_paragraphs(body, out);
  return out;
}

LoadedDoc load_doc(ByteView package, std::uint32_t mode) {
  LoadedDoc doc;
  limits::ReadBudget budget;
  // In force before the first part is read, so that what is cut or left out on the way is recorded
  // in budget; the totals are copied at the very end.
  const limits::BudgetScope scope(budget);
  doc.doc_xml = read_part(package, "word/document.xml").value_or(std::string());
  // Must come before the view below is taken, because an insertion can move the text. The
  // paragraph offsets used later also refer to this completed text.
  ensure_paragraph(doc.doc_xml);
  const std::string_view xml = doc.doc_xml;
  const std::string styles_xml = read_part(package, "word/styles.xml").value_or(std::string());
  const Theme theme = parse_theme(package);
  doc.defaults = doc_defaults(styles_xml, theme);
  // These three start from fixed values whatever doc_defaults gave, and are changed just by the
  // settings part.
  doc.defaults.tab_interval_px = 150.0f;
  doc.defaults.modern_compat = false;
  doc.defaults.no_leading = false;

  const std::optional<std::string> settings = read_part(package, "word/settings.xml");
  // Installed before the stories are parsed, since notes_body_blocks looks its labels up through
  // note_label.
  install_note_labels(note_labels(xml, settings ? std::optional<std::string_view>(*settings) : std::nullopt));
  if (settings) read_settings(*settings, doc.defaults);

  const Styles styles = parse_styles(styles_xml, theme);
  const RelMap rels = parse_rels_part(package, "word/_rels/document.xml.rels");
  doc.numbering = parse_numbering(package);
  const PageGeometry pg = page_geometry(xml);
  // Holds pointers to rels, numbering and the geometry, which therefore have to outlive the
  // parsing below.
  const PartCtx body_ctx{&rels, package, &doc.numbering, false, &pg.geom};

  std::vector<std::uint64_t> sources;
  doc.body = parse_blocks_with_sources(xml, doc.defaults, styles, theme, mode, body_ctx, sources);
  // Taken before the notes, headers and footers are read, because they record their cuts in the
  // same budget.
  doc.main_damaged = (budget.cuts & limits::kCutDamaged) != 0;

  // A table pushed off the page by its indent is drawn from the margin instead.
  for (Block& b : doc.body) {
    Table* t = b.get<Table>();
    if (!t || !(t->indent > 0.0f)) continue;
    float width = -0.0f;
    for (float w : t->col_widths) width += w;
    // With a page of 2550 px, a left margin of 300, columns of 2000 and an indent of 300, the
    // right edge is at 2600 and the indent is dropped. An indent of 200 ends at 2500 and stays.
    // Tables inside cells are not looked at.
    if (width + (pg.geom.margin_left + t->indent) > static_cast<float>(pg.geom.page_w)) t->indent = 0.0f;
  }

  std::vector<Block> notes;
  notes_body_blocks(package, "word/footnotes.xml", "w:footnote", 1, doc.defaults, styles, theme, mode, body_ctx, notes);
  notes_body_blocks(package, "word/endnotes.xml", "w:endnote", -1, doc.defaults, styles, theme, mode, body_ctx, notes);
  // One separator stands before the whole set of notes, footnotes first and then endnotes; without
  // notes there is none.
  if (!notes.empty()) {
    for (Block& b : parse_blocks_mode(kNoteSeparator, doc.defaults, styles, theme, mode, body_ctx)) {
      if (Para* p = b.get<Para>()) {
        p->in_notes = true;
        p->note_id = kSeparatorNoteId;
      }
      doc.body.push_back(std::move(b));
    }
    std::move(notes.begin(), notes.end(), std::back_inserter(doc.body));
  }

  // Counted once the notes are in the list, so their text is included, while headers and footers
  // are not.
  doc.chars = count_chars(doc.body);
  // Counts the tables at the top level of the list; a table within a cell is not counted.
  doc.tables = static_cast<std::uint64_t>(
      std::count_if(doc.body.begin(), doc.body.end(), [](const Block& b) { return b.get<Table>() != nullptr; }));

  // Added after the notes and the counts, so the columns block is the last one in the body.
  if ((mode & kModeBody) != 0) {
    if (auto cols = last_section_columns(xml)) doc.body.push_back(Block(std::move(*cols)));
  }

  // A missing default header or footer becomes an empty list.
  doc.header = header_footer(package, rels, sect_ref(xml, "headerReference"), doc.defaults, styles, theme, doc.numbering, pg.geom)
                   .value_or(std::vector<Block>{});
  doc.footer = header_footer(package, rels, sect_ref(xml, "footerReference"), doc.defaults, styles, theme, doc.numbering, pg.geom)
                   .value_or(std::vector<Block>{});
  // A different first page shows its own header and footer, and none where the section gives
  // it none (an empty list, not the default one); switched off, it has no first-page variants.
  if (std::size_t at = xml.find("<w:titlePg"); at != std::string_view::npos) {
    const std::string_view el = element_at(xml, at);
    if (el.find("w:val=\"0\"") == std::string_view::npos && el.find("w:val=\"false\"") == std::string_view::npos) {
      doc.first_header = header_footer(package, rels, sect_ref_typed(xml, "headerReference", "first"), doc.defaults,
                                       styles, theme, doc.numbering, pg.geom)
                             .value_or(std::vector<Block>{});
      doc.first_footer = header_footer(package, rels, sect_ref_typed(xml, "footerReference", "first"), doc.defaults,
                                       styles, theme, doc.numbering, pg.geom)
                             .value_or(std::vector<Block>{});
    }
  }
  // Even pages have variants only when the settings ask for them. Unlike the first page, an even
  // page without a reference of its own stays unset rather than empty.
  if (settings) {
    if (std::size_t at = settings->find("<w:evenAndOddHeaders"); at != std::string::npos) {
      const std::string_view el = element_at(*settings, at);
      if (el.find("w:val=\"0\"") == std::string_view::npos && el.find("w:val=\"false\"") == std::string_view::npos) {
        doc.even_header = even_variant(package, rels, xml, "headerReference", doc.defaults, styles, theme);
        doc.even_footer = even_variant(package, rels, xml, "footerReference", doc.defaults, styles, theme);
      }
    }
  }

  doc.geom = pg.geom;
  doc.header_dist = pg.header_dist;
  doc.footer_dist = pg.footer_dist;
  doc.geom.watermark = detect_watermark(package);

  // Which span of the main document each body paragraph was read from (see LoadedDoc).
  const std::vector<Span> spans = scan_para_spans(xml);
  doc.span_count = spans.size();
  doc.para_spans.reserve(sources.size());
  for (std::uint64_t start : sources) {
    // A binary search, which needs the spans in order of their start, followed by a test for an
    // exact match. With spans at 10, 50 and 90, the start 50 gives index 1, while 60 lands on 90,
    // does not match and gives kNoSpan. Indices are given out only while the span count is below
    // kNoSpan, so none can equal that mark.
    auto it = std::lower_bound(spans.begin(), spans.end(), start, [](const Span& s, std::uint64_t v) { return s.start < v; });
    const bool found = it != spans.end() && it->start == start && spans.size() < kNoSpan;
    doc.para_spans.push_back(found ? static_cast<std::uint32_t>(it - spans.begin()) : kNoSpan);
  }
  // Copied last, when the parts read above have all added to the budget.
  doc.cuts = budget.cuts;
  doc.omitted = budget.omitted;
  return doc;
}

// Lends pointers into doc, which must stay alive and in place while they are used. For the first
// and even variants null means "no such variant", which differs from a pointer to an empty list:
// that one is a variant showing nothing.
DocParts doc_parts(const LoadedDoc& doc) {
  DocParts p;
  p.body = &doc.body;
  p.header = &doc.header;
  p.footer = &doc.footer;
  p.first_header = doc.first_header ? &*doc.first_header : nullptr;
  p.first_footer = doc.first_footer ? &*doc.first_footer : nullptr;
  p.even_header = doc.even_header ? &*doc.even_header : nullptr;
  p.even_footer = doc.even_footer ? &*doc.even_footer : nullptr;
  p.header_dist = doc.header_dist;
  p.footer_dist = doc.footer_dist;
  return p;
}

}  // namespace dadedi_zod::docx
