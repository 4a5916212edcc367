// The formatted conversion of a legacy Word document: read with its formatting, text typed in
// legacy Vietnamese fonts decoded again run by run, written as a DOCX package, and checked word by
// word against the document's own text so that nothing the reader or the writer dropped goes
// unnoticed.
#include <algorithm>
#include <fstream>
#include <unordered_set>

#include <unicode/uchar.h>

#include "doc/doc.hpp"
#include "vnencode/vnencode.hpp"
#include "vuzudizuv/doc/resolve.hpp"
#include "vuzudizuv/docbin/read.hpp"
#include "vuzudizuv/docx/write.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/text/casemap.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::doc {
namespace {

namespace u8 = zaza::base::utf8;
namespace vn = dadedi_zod::vnencode;
namespace model = vuzudizuv_doc;

using Words = std::unordered_set<std::string>;

// Words of fields that the text reading keeps and a package need not show.
constexpr std::string_view kFieldWords[] = {"page", "arabic", "numpages", "charformat", "mergeformat", "sectionpages"};

// The byte Windows-1252 writes a character as; none for a character it cannot hold.
std::optional<std::uint8_t> cp1252_byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) return static_cast<std::uint8_t>(c);
  static constexpr std::pair<char32_t, std::uint8_t> kHigh[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
  };
  for (const auto& [ch, b] : kHigh) {
    if (ch == c) return b;
  }
  return std::nullopt;
}

std::vector<char32_t> chars_of(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = u8::decode(s, i);
    out.push_back(d.cp);
    i += d.len;
  }
  return out;
}

struct RunEncoding {
  std::optional<vn::VnEncoding> encoding;
  bool capitals = false;
};

RunEncoding vn_font_encoding(std::string_view font) {
  const auto e = vn::encoding_for_font(font);
  if (!e) return {};
  if (*e != vn::VnEncoding::Tcvn3) return {e, false};
  const std::string_view t = u8::trim_space(font);
  return {e, !t.empty() && (t.back() == 'h' || t.back() == 'H')};
}

// A Unicode face of the legacy font's family: the legacy face itself, where installed, would
// draw the decoded letters with the glyphs of other ones.
std::string unicode_face(std::string_view legacy) {
  std::string l(legacy);
  for (char& c : l) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (l.find("arial") != std::string::npos || l.find("helv") != std::string::npos) return "Arial";
  if (l.find("cour") != std::string::npos) return "Courier New";
  return "Times New Roman";
}

std::string redecode(std::string_view text, const RunEncoding& enc) {
  std::string out;
  std::vector<std::uint8_t> pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::string decoded = vn::decode(*enc.encoding, pending);
    out += enc.capitals ? zaza::text::to_upper(decoded) : decoded;
    pending.clear();
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto d = u8::decode(text, i);
    const std::size_t next = i + d.len;
    if (const auto b = cp1252_byte(d.cp)) {
      pending.push_back(*b);
    } else {
      flush();
      out.append(text, i, next - i);
    }
    i = next;
  }
  flush();
  return out;
}

// A run that already holds letters Windows-1252 cannot is Unicode whatever its font says.
bool holds_unicode(std::string_view text) {
  for (char32_t c : chars_of(text)) {
    if (c == 0xFFFC || c == 0x2011) continue;
    if (!cp1252_byte(c)) return true;
  }
  return false;
}

// Runs decoded again, over the whole document.
struct Redecoded {
  std::uint64_t runs = 0;
};

void redecode_blocks(model::Blocks& blocks, const model::StyleSheet& sheet, Redecoded& count);

void redecode_paragraph(model::Paragraph& p, const model::StyleSheet& sheet, Redecoded& count) {
  std::vector<RunEncoding> encs;
  bool any = false;
  std::optional<std::string_view> style;
  if (p.props.style) style = *p.props.style;
  for (const auto& r : p.runs) {
    const auto resolved = model::resolve::resolve_char(sheet, style, r.props);
    encs.push_back(vn_font_encoding(resolved.font));
    any = any || encs.back().encoding.has_value();
  }
  if (!any) return;
  std::uint64_t total = 0;
  for (const auto& r : p.runs) total += r.len;
  if (total > p.text.size()) return;
  std::string text;
  std::size_t at = 0, k = 0;
  for (std::size_t i = 0; i < p.runs.size(); ++i) {
    model::Run& r = p.runs[i];
    const std::string_view old = std::string_view(p.text).substr(at, r.len);
    at += r.len;
    const std::size_t anchors = [&] {
      std::size_t n = 0;
      for (std::size_t f = old.find(model::kObjectAnchor); f != std::string_view::npos; f = old.find(model::kObjectAnchor, f + 3)) ++n;
      return n;
    }();
    if (!encs[i].encoding || holds_unicode(old)) {
      text += old;
      k += anchors;
      continue;
    }
    for (std::size_t a = 0; a < anchors; ++a, ++k) {
      if (k < p.objects.size()) {
        if (auto* f = std::get_if<model::FieldWithResult>(&p.objects[k])) f->result = redecode(f->result, encs[i]);
      }
    }
    const std::string fresh = redecode(old, encs[i]);
    ++count.runs;
    const auto resolved = model::resolve::resolve_char(sheet, style, r.props);
    r.props.font = unicode_face(resolved.font);
    r.len = fresh.size();
    text += fresh;
  }
  text.append(p.text, at);
  p.text = std::move(text);
  p.normalize();
}

void redecode_blocks(model::Blocks& blocks, const model::StyleSheet& sheet, Redecoded& count) {
  for (auto& ref : blocks) {
    if (const auto* p = std::get_if<model::Paragraph>(ref.get())) {
      // Only paragraphs with a legacy font are copied.
      bool legacy = false;
      std::optional<std::string_view> style;
      if (p->props.style) style = *p->props.style;
      for (const auto& r : p->runs) {
        if (vn::encoding_for_font(model::resolve::resolve_char(sheet, style, r.props).font)) {
          legacy = true;
          break;
        }
      }
      if (!legacy) continue;
      redecode_paragraph(std::get<model::Paragraph>(model::make_mut(ref)), sheet, count);
      continue;
    }
    auto& table = std::get<model::Table>(model::make_mut(ref));
    for (auto& row : table.rows) {
      for (auto& cell : row.cells) redecode_blocks(cell.blocks, sheet, count);
    }
  }
}

bool alnum(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0;
}

// The distinct words of a text of more than three characters, lower-cased, without the field
// words.
void add_words(std::string_view text, Words& out, bool keep_short = false) {
  std::unordered_set<std::string> raw;
  std::size_t start = std::string_view::npos, chars = 0;
  auto end_word = [&](std::size_t end) {
    if (start != std::string_view::npos && (chars > 3 || keep_short)) raw.emplace(text.substr(start, end - start));
    start = std::string_view::npos;
    chars = 0;
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto d = u8::decode(text, i);
    const std::size_t next = i + d.len;
    if (alnum(d.cp)) {
      if (start == std::string_view::npos) start = i;
      ++chars;
    } else {
      end_word(i);
    }
    i = next;
  }
  end_word(text.size());
  for (const auto& w : raw) {
    std::string l = zaza::text::to_lower(w);
    if (std::find(std::begin(kFieldWords), std::end(kFieldWords), l) != std::end(kFieldWords)) continue;
    out.insert(std::move(l));
  }
}

void model_text(const model::Blocks& blocks, std::string& out) {
  for (const auto& b : blocks) {
    if (const auto* p = std::get_if<model::Paragraph>(b.get())) {
      out += p->plain_text();
      out += '\n';
      continue;
    }
    for (const auto& row : std::get<model::Table>(*b).rows) {
      for (const auto& cell : row.cells) model_text(cell.blocks, out);
    }
  }
}

std::uint64_t count_pictures(const model::Blocks& blocks) {
  std::uint64_t n = 0;
  for (const auto& b : blocks) {
    if (const auto* p = std::get_if<model::Paragraph>(b.get())) {
      for (const auto& o : p->objects) n += std::holds_alternative<model::Picture>(o) ? 1 : 0;
      continue;
    }
    for (const auto& row : std::get<model::Table>(*b).rows) {
      for (const auto& cell : row.cells) n += count_pictures(cell.blocks);
    }
  }
  return n;
}

std::string document_text(const model::Document& doc) {
  std::string out;
  model_text(doc.body, out);
  for (const auto& [id, part] : doc.parts) model_text(part.blocks, out);
  return out;
}

// The text of the package's story parts: run texts joined as they stand (a word the writer split
// over runs is whole again), with a space for every tab, break, hyphen element and paragraph end.
// `pictures` counts the pictures the parts draw.
std::string package_text(std::span<const std::uint8_t> docx, std::uint64_t& pictures) {
  std::string out;
  auto archive = zaza::zip::Archive::open(docx);
  if (!archive) return out;
  for (const auto& e : archive->entries()) {
    if (!e.name.starts_with("word/") || !e.name.ends_with(".xml")) continue;
    auto bytes = archive->read(e);
    if (!bytes) continue;
    const std::string_view xml(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    if (!u8::valid(xml)) continue;
    for (std::size_t at = xml.find("<pic:pic"); at != std::string_view::npos; at = xml.find("<pic:pic", at + 1)) {
      ++pictures;
    }
    for (std::size_t at = xml.find('<'); at != std::string_view::npos; at = xml.find('<', at)) {
      const std::string_view tag = xml.substr(at + 1);
      const std::size_t close = xml.find('>', at);
      if (close == std::string_view::npos) break;
      std::string_view end_tag;
      if (tag.starts_with("w:t>") || tag.starts_with("w:t ")) {
        end_tag = "</w:t>";
      } else if (tag.starts_with("w:delText>") || tag.starts_with("w:delText ")) {
        end_tag = "</w:delText>";
      } else {
        for (std::string_view sep : {"w:tab", "w:br", "w:cr", "w:softHyphen", "w:noBreakHyphen", "/w:p>", "w:p>", "w:p "}) {
          if (tag.starts_with(sep)) {
            out += ' ';
            break;
          }
        }
        at = close + 1;
        continue;
      }
      if (xml[close - 1] == '/') {
        at = close + 1;
        continue;
      }
      const std::size_t stop = xml.find(end_tag, close + 1);
      if (stop == std::string_view::npos) break;
      std::string_view content = xml.substr(close + 1, stop - close - 1);
      for (std::size_t i = 0; i < content.size();) {
        if (content[i] != '&') {
          const std::size_t amp = content.find('&', i);
          out.append(content.substr(i, amp == std::string_view::npos ? std::string_view::npos : amp - i));
          if (amp == std::string_view::npos) break;
          i = amp;
          continue;
        }
        static constexpr std::pair<std::string_view, char> kEntities[] = {
            {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
        bool done = false;
        for (const auto& [name, ch] : kEntities) {
          if (content.substr(i).starts_with(name)) {
            out += ch;
            i += name.size();
            done = true;
            break;
          }
        }
        if (!done) out += content[i++];
      }
      at = stop + end_tag.size();
    }
  }
  return out;
}

// The first word of `wanted` missing from `have`; none when every one is there.
std::optional<std::string> missing_word(const Words& wanted, const Words& have) {
  for (const auto& w : wanted) {
    if (!have.count(w)) return w;
  }
  return std::nullopt;
}

void report_loss(std::string_view where, std::string_view word) {
  if (!zaza::base::env_set("VN_DEBUG")) return;
  zaza::base::trace_line("doc_to_docx: formatted path lost text \u2192 text-only fallback");
  zaza::base::trace_line(std::string("doc_to_docx: ") + std::string(where) + " lost \"" + std::string(word) + "\"");
}

}  // namespace

std::optional<Bytes> doc_to_docx_formatted(std::span<const std::uint8_t> bytes, LeftOut* left_out) {
  auto read = vuzudizuv_docbin::read(bytes);
  if (!read) return std::nullopt;
  model::Document& doc = read->doc;

  // The reader against the document's own text, both as stored (no decoding of legacy fonts yet).
  Words source, read_words;
  add_words(read->source_text, source);
  add_words(document_text(doc), read_words);
  if (auto lost = missing_word(source, read_words)) {
    report_loss("reader", *lost);
    return std::nullopt;
  }

  const model::StyleSheet sheet = doc.styles;
  Redecoded count;
  redecode_blocks(doc.body, sheet, count);
  for (auto& [id, part] : doc.parts) redecode_blocks(part.blocks, sheet, count);
  // Legacy text with no legacy font on its runs: the text reading decodes it by the document's
  // font table and letters, where the formatted one would show it undecoded.
  if (count.runs == 0 && text_reading_redecodes(bytes)) {
    report_loss("runs", "legacy text in no legacy font");
    return std::nullopt;
  }

  auto written_package = vuzudizuv_docx::write::write(doc);
  if (!written_package) return std::nullopt;
  std::vector<std::uint8_t>* docx = &written_package.value();
  if (auto dump = zaza::base::env_text("ZAZA_DOC_DUMP"); dump && !dump->empty()) {
    std::ofstream(*dump, std::ios::binary)
        .write(reinterpret_cast<const char*>(docx->data()), static_cast<std::streamsize>(docx->size()));
  }

  // The writer against the decoded document.
  Words decoded, written;
  std::uint64_t drawn = 0;
  add_words(document_text(doc), decoded);
  add_words(package_text(*docx, drawn), written);
  if (auto lost = missing_word(decoded, written)) {
    report_loss("writer", *lost);
    return std::nullopt;
  }
  if (left_out) {
    // Pictures read but not drawn by the package count as left out too.
    std::uint64_t pictures = count_pictures(doc.body);
    for (const auto& [id, part] : doc.parts) pictures += count_pictures(part.blocks);
    left_out->pictures = read->left_out.pictures + (pictures > drawn ? pictures - drawn : 0);
    left_out->text_boxes = read->left_out.text_boxes;
    left_out->comments = read->left_out.comments;
    left_out->cut = read->cut;
  }
  return std::move(*docx);
}

}  // namespace dadedi_zod::doc
