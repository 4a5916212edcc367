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
#include "edit/replay.hpp"
#include "edit/save.hpp"
#include "edit/texts.hpp"
#include "layout/limits.hpp"
#include "zaza/base/num.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::docx {
namespace {

constexpr std::size_t npos = std::string_view::npos;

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

// The characters of an inserted text (op-text form, "\t", "\n" and "\\" escaped) that its copy
// surely writes as they are: printable ASCII (a control character may be dropped or written as
// an element, other characters as they stand or as an entity, never shorter).
std::uint64_t printable_bytes(std::string_view payload) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < payload.size(); ++i) {
    char c = payload[i];
    if (c == '\\' && i + 1 < payload.size()) c = payload[++i] == '\\' ? '\\' : '\0';
    if (c >= 0x20 && c < 0x7F) ++n;
  }
  return n;
}

// The text an inserted payload adds, in bytes (escapes read).
std::uint64_t payload_bytes(std::string_view payload) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < payload.size(); ++i, ++n) {
    if (payload[i] == '\\' && i + 1 < payload.size()) ++i;
  }
  return n;
}

// The least a record's copy of the body can be: the template's body without the paragraphs the
// record's ops touch (those are written again), and the printable text it inserts where the
// paragraph surely has that place, less every byte it deletes. A record that splits or joins
// paragraphs or changes tables may shrink the body anywhere: it counts as nothing.
std::uint64_t least_body(std::string_view record, std::uint64_t body_bytes, const std::vector<std::uint64_t>& para_bytes,
                         std::vector<std::uint64_t> text_len) {
  std::vector<bool> touched(para_bytes.size(), false);
  std::uint64_t gone = 0, added = 0, deleted = 0;
  for (std::size_t from = 0; from < record.size();) {
    std::size_t end = record.find('\n', from);
    if (end == npos) end = record.size();
    const std::string_view line = record.substr(from, end - from);
    from = end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == npos) continue;
    const std::string_view kind = line.substr(0, tab);
    if (kind == "notedef" || kind == "cmtdef" || kind == "cmtdone") continue;
    if (kind == "splitp" || kind == "joinp" || kind == "cellfmt" || kind == "insrow" || kind == "delrow" ||
        kind == "inscol" || kind == "delcol" || kind == "tblfmt") {
      return 0;
    }
    std::string_view rest = line.substr(tab + 1);
    const std::size_t tab2 = rest.find('\t');
    const auto p = zaza::base::parse_u64(rest.substr(0, tab2), true);
    if (!p || *p >= para_bytes.size()) continue;
    if (kind == "ins" || kind == "del") {
      rest = tab2 == npos ? std::string_view() : rest.substr(tab2 + 1);
      const std::size_t tab3 = rest.find('\t');
      const auto at = zaza::base::parse_u64(rest.substr(0, tab3), true);
      const std::string_view payload = tab3 == npos ? std::string_view() : rest.substr(tab3 + 1);
      std::uint64_t& len = text_len[*p];
      if (kind == "del") {
        const std::uint64_t n = payload.empty() ? 1 : zaza::base::parse_u64(payload, true).value_or(1);
        deleted = n > UINT64_MAX - deleted ? UINT64_MAX : deleted + n;
        len -= std::min(len, n);
      } else if (at && *at <= len) {
        added += printable_bytes(payload);
        len += payload_bytes(payload);
      }
    }
    if (touched[*p]) continue;
    touched[*p] = true;
    gone += para_bytes[*p];
  }
  const std::uint64_t kept = gone >= body_bytes ? 0 : body_bytes - gone;
  return kept + (added > deleted ? added - deleted : 0);
}

}  // namespace

Result<Bytes> mail_merge_docx(ByteView package, const std::vector<std::string>& records) {
  if (records.empty()) return zaza::base::err("no records");
  if (records.size() > kMaxMergeRecords) return zaza::base::err("too many records (max 2000)");
  const LoadedDoc doc = load_doc(package, kModeBody);
  const std::uint64_t base = para_texts(doc.body).size();

  // A merge whose copies are certain to pass the cap is refused before any of them is built.
  if (auto b = body_text(doc.doc_xml)) {
    const std::uint64_t body_bytes = (b->section == npos ? b->close_start : b->section) - b->open_end;
    const std::vector<Span> spans = scan_para_spans(doc.doc_xml);
    std::vector<std::uint64_t> para_bytes;
    para_bytes.reserve(doc.para_spans.size());
    for (std::uint32_t s : doc.para_spans) para_bytes.push_back(s < spans.size() ? spans[s].end - spans[s].start : 0);
    std::vector<std::uint64_t> text_len;
    for (const std::string& t : para_texts(doc.body)) text_len.push_back(t.size());
    std::uint64_t least = 0;
    for (const std::string& r : records) least += least_body(r, body_bytes, para_bytes, text_len);
    if (least > limits::kMaxPartBytes) {
      return zaza::base::errf(zaza::base::ErrorKind::limit, "merged document would be larger than {} MB",
                              limits::kMaxPartBytes >> 20);
    }
  }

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
    if (bodies.size() > limits::kMaxPartBytes) {
      return zaza::base::errf(zaza::base::ErrorKind::limit, "merged document would be larger than {} MB",
                              limits::kMaxPartBytes >> 20);
    }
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
