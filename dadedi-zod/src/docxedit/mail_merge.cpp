// Mail merge; see mail_merge.hpp. Every record is replayed on a copy of the loaded body and saved
// as the save route saves; the merged package is the first copy's with the record bodies joined in
// its word/document.xml.
#include "docxedit/mail_merge.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "docx/body.hpp"
#include "docx/loader.hpp"
#include "docxedit/partedit.hpp"
#include "edit/ops.hpp"
#include "edit/replay.hpp"
#include "edit/save.hpp"
#include "edit/texts.hpp"
#include "layout/limits.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/xml/escape.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {
namespace {

// Children of w:sectPr that come after w:type.
constexpr std::string_view kTypeNext[] = {"pgSz", "pgMar", "paperSrc", "pgBorders", "lnNumType", "pgNumType", "cols", "formProt", "vAlign",
                                          "noEndnote", "titlePg", "textDirection", "bidi", "rtlGutter", "docGrid", "printerSettings",
                                          "sectPrChange"};

// The body text of a saved copy: between "<w:body>" and the last "</w:body>".
struct BodyText {
  std::size_t open_end = 0;     // just past "<w:body>"
  std::size_t close_start = 0;  // the '<' of the last "</w:body>"
  std::size_t section = npos;   // start of the closing section in the document text, if any
};

Result<BodyText> body_text(std::string_view doc) {
  const std::size_t open = doc.find("<w:body>");
  if (open == npos) return zaza::base::err("no <w:body>");
  const std::size_t close = doc.rfind("</w:body>");
  if (close == npos || close < open + 8) return zaza::base::err("no </w:body>");
  BodyText b{open + 8, close, npos};
  const std::string_view inner = doc.substr(b.open_end, close - b.open_end);
  if (const auto s = body_section(inner)) {
    std::string_view tail = inner.substr(s->start);
    while (!tail.empty() && (tail.back() == ' ' || tail.back() == '\t' || tail.back() == '\r' || tail.back() == '\n')) tail.remove_suffix(1);
    if (tail.ends_with("</w:sectPr>") || tail.ends_with("/>")) b.section = b.open_end + s->start;
  }
  return b;
}

// The paragraph between two copies: a copy of the closing section as a next-page section break,
// or a page break.
std::string separator(std::string_view section) {
  if (section.empty()) return "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
  std::string sect(section);
  while (!sect.empty() && (sect.back() == ' ' || sect.back() == '\t' || sect.back() == '\r' || sect.back() == '\n')) sect.pop_back();
  if (sect.find("</w:sectPr>") == npos && sect.ends_with("/>")) {
    sect.resize(sect.size() - 2);
    while (!sect.empty() && (sect.back() == ' ' || sect.back() == '\t' || sect.back() == '\r' || sect.back() == '\n')) sect.pop_back();
    sect += "></w:sectPr>";
  }
  // In its schema place: after the header and footer references and note settings.
  if (sect.find("<w:type ") == npos) insert_before_successors(sect, kTypeNext, "<w:type w:val=\"nextPage\"/>");
  return "<w:p><w:pPr>" + sect + "</w:pPr></w:p>";
}

// Every entry but the main part, as the archive lists it: what a record's save may not change.
using Fingerprint = std::vector<std::tuple<std::string, std::uint32_t, std::uint64_t>>;
Fingerprint fingerprint(const Bytes& package) {
  Fingerprint out;
  auto archive = zaza::zip::Archive::open(package);
  if (!archive) return out;
  for (const zaza::zip::Entry& e : archive->entries()) {
    if (e.name != "word/document.xml") out.emplace_back(e.name, e.crc32, e.size);
  }
  return out;
}

// Drawing ids stay unique across the copies: a file with one id twice is refused as damaged.
std::uint64_t max_drawing_id(std::string_view doc) {
  std::uint64_t best = 0;
  for (std::size_t at = find_start_tag(doc, "wp:docPr"); at != npos; at = find_start_tag(doc, "wp:docPr", at + 1)) {
    if (const auto id = attr_in_tag(doc, at, "id")) best = std::max(best, zaza::base::parse_u64(*id).value_or(0));
  }
  return best;
}

void renumber_drawings(std::string& body, std::uint64_t& next) {
  for (std::size_t at = find_start_tag(body, "wp:docPr"); at != npos; at = find_start_tag(body, "wp:docPr", at + 1)) {
    const auto id = attr_in_tag(body, at, "id");
    if (!id) continue;
    const std::size_t from = static_cast<std::size_t>(id->data() - body.data());
    body.replace(from, id->size(), std::to_string(next++));
  }
}

// The least a paragraph takes, a separator between copies included.
constexpr std::string_view kEmptyParagraph = "<w:p></w:p>";

// The bytes of a text that its copy surely writes as they stand: printable ASCII, and characters
// past ASCII that XML holds (escaped, a character is never shorter). A control character may be
// dropped or written as an element, a private-use one stands for a note mark written as a
// reference, and a malformed byte becomes U+FFFD: none of them is counted.
std::uint64_t written_bytes(std::string_view text) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = zaza::base::utf8::decode(text, i);
    i += d.len;
    if (d.cp >= 0x20 && d.cp < 0x7F) ++n;
    else if (d.cp >= 0x80 && d.len > 1 && zaza::xml::is_xml_char(d.cp) && !(d.cp >= 0xE000 && d.cp <= 0xF8FF)) n += d.len;
  }
  return n;
}

// What a template paragraph surely keeps when a record edits it.
struct ParaFloor {
  std::uint64_t span = 0;   // its XML in the template, written again when a record touches it
  std::uint64_t text = 0;   // written_bytes of the text the save writes (after the list label)
  std::uint64_t len = 0;    // its text's bytes, the list label's included (op offsets count them)
  std::uint64_t label = 0;  // the list label's bytes, which the save leaves out
  bool plain = true;        // no run whose text the save leaves out or writes as other markup
};

std::vector<ParaFloor> para_floors(const LoadedDoc& doc) {
  const std::vector<Span> spans = scan_para_spans(doc.doc_xml);
  const std::vector<const Para*> paras = body_paragraphs(doc.body);
  std::vector<ParaFloor> out(doc.para_spans.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint32_t s = doc.para_spans[i];
    out[i].span = s < spans.size() ? spans[s].end - spans[s].start : 0;
    if (i >= paras.size()) {
      out[i].plain = false;
      continue;
    }
    std::uint64_t skip = out[i].label = paras[i]->label_len;
    for (const StyledRun& r : paras[i]->runs) {
      out[i].len += r.text.size();
      std::string_view t = r.text;
      const std::size_t cut = static_cast<std::size_t>(std::min<std::uint64_t>(skip, t.size()));
      skip -= cut;
      t.remove_prefix(cut);
      if (r.fmt.raw_xml || r.fmt.no_save || r.fmt.note) {
        out[i].plain = false;
        continue;
      }
      out[i].text += written_bytes(t);
    }
  }
  return out;
}

// The least bytes a record's copy of the body can take: the template's body with the paragraphs
// the record touches written again, each holding at least the text it surely keeps. A deletion
// takes its bytes (and a character cut in two) off the paragraph; an insertion adds what it surely
// writes when it surely lands in the paragraph's written text (past the list label, within the
// text however short the deletions left it). Any other op, or an edit inside the list label,
// leaves the paragraph's text uncertain: it counts no text. A record that splits or joins
// paragraphs or changes tables may shrink the body anywhere: it counts as nothing.
// `slot` has an entry for each paragraph, UINT32_MAX, and is left so.
std::uint64_t least_body(std::string_view record, std::uint64_t body_bytes, const std::vector<ParaFloor>& floors,
                         std::vector<std::uint32_t>& slot) {
  struct Touched {
    std::uint64_t para = 0;
    std::uint64_t span = 0;
    std::uint64_t kept = 0;  // written bytes surely left
    std::uint64_t len = 0;   // the least the text's length can be
    bool sure = true;
  };
  std::vector<Touched> touched;
  for (const OpLine& op : read_op_lines(record)) {
    if (op.kind == "notedef" || op.kind == "cmtdef" || op.kind == "cmtdone") continue;
    if (op.kind == "splitp" || op.kind == "joinp" || op.kind == "cellfmt" || op.kind == "insrow" ||
        op.kind == "delrow" || op.kind == "inscol" || op.kind == "delcol" || op.kind == "tblfmt") {
      for (const Touched& t : touched) slot[t.para] = UINT32_MAX;
      return 0;
    }
    if (op.para >= floors.size()) continue;
    const ParaFloor& f = floors[op.para];
    if (slot[op.para] == UINT32_MAX) {
      slot[op.para] = static_cast<std::uint32_t>(touched.size());
      touched.push_back({op.para, f.span, f.text, f.len, true});
    }
    Touched& t = touched[slot[op.para]];
    if (!t.sure) continue;
    if ((op.kind != "ins" && op.kind != "del") || op.at < f.label) {
      t.sure = false;
    } else if (op.kind == "del") {
      const std::uint64_t n = op.payload.empty() ? 1 : parse_udec(op.payload).value_or(1);
      const std::uint64_t cut = n > UINT64_MAX - 3 ? UINT64_MAX : n + 3;
      t.kept -= std::min(t.kept, cut);
      t.len -= std::min(t.len, cut);
    } else if (f.plain && op.at <= t.len) {
      t.kept += written_bytes(op.payload);
      t.len += op.payload.size();
    }
  }
  std::uint64_t gone = 0, written = 0;
  for (const Touched& t : touched) {
    slot[t.para] = UINT32_MAX;
    gone += t.span;
    written += kEmptyParagraph.size() + (t.sure ? t.kept : 0);
  }
  return (gone >= body_bytes ? 0 : body_bytes - gone) + written;
}

// least[i]: the least bytes of the copies from the ith on, with the separators before them (at
// most one past the cap: beyond it the sum is not needed).
std::vector<std::uint64_t> least_from(const LoadedDoc& doc, const std::vector<std::string>& records) {
  std::vector<std::uint64_t> least(records.size() + 1, 0);
  const auto b = body_text(doc.doc_xml);
  if (!b) return least;
  const std::uint64_t body_bytes = (b->section == npos ? b->close_start : b->section) - b->open_end;
  const std::vector<ParaFloor> floors = para_floors(doc);
  std::vector<std::uint32_t> slot(floors.size(), UINT32_MAX);
  for (std::size_t i = records.size(); i-- > 0;) {
    const std::uint64_t sep = i > 0 ? kEmptyParagraph.size() : 0;
    least[i] = std::min(least[i + 1] + sep + least_body(records[i], body_bytes, floors, slot), limits::kMaxPartBytes + 1);
  }
  return least;
}

}  // namespace

std::uint64_t merge_least_bytes(ByteView package, const std::vector<std::string>& records) {
  return least_from(load_doc(package, kModeBody), records)[0];
}

Result<Bytes> mail_merge_docx(ByteView package, const std::vector<std::string>& records) {
  if (records.empty()) return zaza::base::err("no records");
  if (records.size() > kMaxMergeRecords) return zaza::base::err("too many records (max 2000)");
  const LoadedDoc doc = load_doc(package, kModeBody);
  const std::uint64_t base = para_texts(doc.body).size();

  // A merge whose copies are certain to pass the cap is refused before any of them is built, and
  // as soon as the copies built and the least of those to come pass it.
  const auto too_large = [] {
    return zaza::base::errf(zaza::base::ErrorKind::limit, "merged document would be larger than {} MB",
                            limits::kMaxPartBytes >> 20);
  };
  const std::vector<std::uint64_t> least = least_from(doc, records);
  if (least[0] > limits::kMaxPartBytes) return too_large();

  Bytes first;
  std::string first_doc;
  BodyText first_body;
  Fingerprint first_parts;
  std::string sep;
  std::string bodies;
  std::uint64_t next_drawing = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::vector<Block> blocks = doc.body;
    if (!records[i].empty()) apply_ops_tsv(blocks, records[i]);
    auto saved = save_docx(package, doc.doc_xml, records[i], blocks, base, &doc.para_spans);
    if (!saved) return saved.take_error();
    auto xml = zip_entry(*saved, "word/document.xml");
    if (!xml) return zaza::base::err("merged copy has no document.xml");
    auto b = body_text(*xml);
    if (!b) return b.take_error();
    std::string body = xml->substr(b->open_end, (b->section == npos ? b->close_start : b->section) - b->open_end);
    if (i == 0) {
      // Room for every copy at once, as large as the first: the text is not moved at each growth.
      bodies.reserve(std::min<std::uint64_t>(body.size() * records.size(), limits::kMaxPartBytes) + 64);
      first_parts = fingerprint(*saved);
      sep = separator(b->section == npos ? std::string_view() : std::string_view(*xml).substr(b->section, b->close_start - b->section));
      next_drawing = max_drawing_id(*xml) + 1;
      first = std::move(*saved);
      first_doc = std::move(*xml);
      first_body = *b;
    } else {
      // The merged package keeps the first copy's parts: a record that needs parts of its own
      // (notes, comments, lists, links) would point at nothing.
      if (fingerprint(*saved) != first_parts) {
        return zaza::base::errf("record {} adds notes, comments, lists or links that the merged document cannot carry", i + 1);
      }
      renumber_drawings(body, next_drawing);
      bodies += sep;
    }
    bodies += body;
    if (bodies.size() + least[i + 1] > limits::kMaxPartBytes) return too_large();
  }

  std::string out;
  out.reserve(first_body.open_end + bodies.size() + (first_doc.size() - first_body.close_start) + 64);
  out.append(first_doc, 0, first_body.open_end);
  out += bodies;
  if (first_body.section != npos) out.append(first_doc, first_body.section, first_body.close_start - first_body.section);
  out.append(first_doc, first_body.close_start);
  const std::vector<std::pair<std::string, std::string>> parts{{"word/document.xml", std::move(out)}};
  return replace_text_parts(first, parts);
}

}  // namespace dadedi_zod::docx
