// Legacy Word documents to DOCX; see doc.hpp.
//
// The text-only reader reads only what it needs of the File Information Block (where the Clx is)
// and of the Clx (the piece table), and gives up on anything inconsistent. Every piece is read at
// most up to the end of the WordDocument stream, and all pieces together at most as many bytes as
// that stream holds and the formatted reader's character cap: a piece table written to claim
// billions of characters, or a million pieces over the same bytes, is read cut short there, so it
// costs no more than the file and the cap allow.
#include "doc/doc.hpp"

#include <algorithm>

#include "docx/ooxml.hpp"
#include "vnencode/vnencode.hpp"
#include "vuzudizuv/doc/encoding.hpp"
#include "vuzudizuv/docbin/read.hpp"
#include "zaza/base/env.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/trace.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/zip/zip.hpp"

namespace dadedi_zod::doc {
namespace {

using Span = std::span<const std::uint8_t>;
using zaza::base::le16;
using zaza::base::le32;
namespace u8 = zaza::base::utf8;
namespace vn = dadedi_zod::vnencode;

constexpr std::uint32_t kCompressed = 0x40000000;  // FcCompressed: an 8-bit piece
constexpr std::uint32_t kFcMask = 0x3FFFFFFF;

std::optional<Bytes> read_stream(const zaza::cfb::File& file, std::string_view name) {
  auto r = file.read(name);
  if (!r) return std::nullopt;
  return std::move(*r);
}

// The WordDocument stream and the table stream it names.
struct Streams {
  Bytes word;
  Bytes table;
};

bool encrypted_fib(Span word) { return word.size() >= 12 && (word[11] & 0x01) != 0; }

bool word97(Span word) { return word.size() >= 12 && le16(word, 0) == 0xA5EC; }

std::optional<Streams> open_streams(Span bytes) {
  auto file = zaza::cfb::File::open(bytes);
  if (!file) return std::nullopt;
  auto word = read_stream(*file, "WordDocument");
  // An encrypted document's text would read as gibberish.
  if (!word || !word97(*word) || encrypted_fib(*word)) return std::nullopt;
  auto table = read_stream(*file, ((*word)[11] & 0x02) != 0 ? "1Table" : "0Table");
  if (!table) table = read_stream(*file, "0Table");
  if (!table) return std::nullopt;
  return Streams{std::move(*word), std::move(*table)};
}

// Where the Clx lies in the table stream: the 34th fc/lcb pair of the FIB, found by walking the
// variable-length parts before it.
std::optional<std::pair<std::uint32_t, std::uint32_t>> clx_location(Span word, Span table) {
  if (word.size() < 34) return std::nullopt;
  const std::uint64_t csw = le16(word, 32);
  if (36 + 2 * csw > word.size()) return std::nullopt;
  const std::uint64_t cslw = le16(word, 34 + 2 * csw);
  const std::uint64_t p = 36 + 2 * csw + 4 * cslw;  // cbRgFcLcb
  if (p + 274 > word.size()) return std::nullopt;
  const std::uint32_t fc = le32(word, p + 266), lcb = le32(word, p + 270);
  if (lcb == 0 || std::uint64_t{fc} + lcb > table.size()) return std::nullopt;
  return std::pair{fc, lcb};
}

// The PlcPcd inside the Clx: past the Prcs (property lists), the one Pcdt.
std::optional<Span> plc_pcd(Span clx) {
  std::uint64_t i = 0;
  while (i < clx.size()) {
    if (clx[i] == 1) {
      if (i + 3 > clx.size()) return std::nullopt;
      i += 3 + std::uint64_t{le16(clx, i + 1)};
      if (i >= clx.size()) return std::nullopt;
    } else if (clx[i] == 2) {
      if (i + 5 > clx.size()) return std::nullopt;
      const std::uint64_t lcb = le32(clx, i + 1);
      if (i + 5 + lcb > clx.size() || lcb < 16) return std::nullopt;
      return clx.subspan(i + 5, lcb);
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// What the walk over the pieces gathers.
struct Walk {
  std::string text;
  Bytes raw;  // the bytes of the 8-bit pieces, as stored
  bool all_8bit = true;
  std::uint32_t cut = 0;  // the caps that cut the text short (vuzudizuv_docbin::Cut)
};

// Where a piece's text lies in the WordDocument stream: `n` characters from `start`, cut at the
// end of the stream.
struct PieceText {
  std::uint64_t start = 0;
  std::uint64_t n = 0;
  bool eight_bit = false;
  bool empty = true;  // the piece claims no character at all
};

PieceText piece_text(Span word, Span plc, std::uint64_t pieces, std::uint64_t k) {
  const std::uint32_t cp0 = le32(plc, 4 * k), cp1 = le32(plc, 4 * k + 4);
  PieceText t;
  if (cp1 <= cp0) return t;
  t.empty = false;
  const std::uint32_t fc = le32(plc, 4 * (pieces + 1) + 8 * k + 2);
  t.eight_bit = (fc & kCompressed) != 0;
  t.start = t.eight_bit ? (fc & kFcMask) / 2 : fc & kFcMask;
  const std::uint64_t room = t.start < word.size() ? word.size() - t.start : 0;
  t.n = std::min<std::uint64_t>(cp1 - cp0, t.eight_bit ? room : room / 2);
  return t;
}

// An 8-bit piece: one Windows-1252 byte per character.
void read_8bit(Span word, const PieceText& t, Walk& w) {
  const Span bytes = word.subspan(t.start, t.n);
  w.raw.insert(w.raw.end(), bytes.begin(), bytes.end());
  for (std::uint8_t b : bytes) u8::append(w.text, vuzudizuv_doc::encoding::cp1252(b));
}

// A 16-bit piece: UTF-16LE units. A surrogate pair inside the piece is one character; a lone half
// is U+FFFD.
void read_16bit(Span word, const PieceText& t, Walk& w) {
  w.all_8bit = false;
  for (std::uint64_t k = 0; k < t.n; ++k) {
    const char32_t u = le16(word, t.start + 2 * k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < t.n) {
      const char32_t lo = le16(word, t.start + 2 * k + 2);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        u8::append(w.text, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++k;
        continue;
      }
    }
    u8::append(w.text, u >= 0xD800 && u <= 0xDFFF ? u8::kReplacement : u);
  }
}

// The pieces' text in order, cut short where the pieces have read as many bytes as the stream
// holds (pieces that read the same bytes again) or as many characters as the cap allows. Their
// sizes are added up first, so that nothing grows while it is read.
std::vector<PieceText> cut_pieces(Span word, Span plc, std::uint32_t& cut) {
  namespace caps = vuzudizuv_docbin::caps;
  const std::uint64_t pieces = (plc.size() - 4) / 12;
  std::vector<PieceText> out;
  std::uint64_t chars = 0, bytes = 0;
  for (std::uint64_t k = 0; k < pieces && cut == 0; ++k) {
    PieceText t = piece_text(word, plc, pieces, k);
    if (t.empty) continue;
    const std::uint64_t width = t.eight_bit ? 1 : 2;
    if (bytes + t.n * width > word.size()) {
      t.n = (word.size() - bytes) / width;
      cut |= vuzudizuv_docbin::kCutReread;
    }
    if (chars + t.n > caps::kMaxChars) {
      t.n = caps::kMaxChars - chars;
      cut |= vuzudizuv_docbin::kCutChars;
    }
    chars += t.n;
    bytes += t.n * width;
    out.push_back(t);
  }
  return out;
}

Walk walk_pieces(Span word, Span plc) {
  Walk w;
  const std::vector<PieceText> pieces = cut_pieces(word, plc, w.cut);
  std::uint64_t chars = 0, bytes8 = 0;
  for (const PieceText& t : pieces) {
    chars += t.n;
    if (t.eight_bit) bytes8 += t.n;
  }
  w.raw.reserve(bytes8);
  w.text.reserve(chars + chars / 2);
  for (const PieceText& t : pieces) {
    if (t.eight_bit) {
      read_8bit(word, t, w);
    } else {
      read_16bit(word, t, w);
    }
  }
  return w;
}

// The legacy font families the font table names. Fonts are stored as UTF-16 names, so the table
// stream is searched for them as such.
struct LegacyFonts {
  bool vni = false;
  bool tcvn3 = false;
};

LegacyFonts legacy_fonts(Span table) {
  LegacyFonts f;
  f.vni = table_has_utf16(table, "VNI-");
  f.tcvn3 = table_has_utf16(table, ".Vn") || table_has_utf16(table, "VnTime") || table_has_utf16(table, "VnArial");
  return f;
}

std::string high_count(Span raw) {
  return std::to_string(std::count_if(raw.begin(), raw.end(), [](std::uint8_t b) { return b >= 0x80; }));
}

// Text typed in a legacy Vietnamese font comes as 8-bit text that Windows-1252 reads as
// gibberish. It is decoded again when the font table names such a font: by that font's encoding,
// or, when it names fonts of both families, by the letter statistics. Western text in a document
// without those fonts is left alone: the statistics alone would turn "président" into
// "prộsident".
void redecode(Walk& w, Span table) {
  if (!w.all_8bit || w.raw.empty()) return;
  auto asked = zaza::base::env_text("VN_ENCODING");
  if (asked && !u8::valid(*asked)) asked.reset();
  if (asked && (*asked == "none" || *asked == "off")) return;
  if (asked && !asked->empty() && *asked != "auto") {
    if (auto text = vn::decode_named(*asked, w.raw)) w.text = std::move(*text);
    return;
  }
  const LegacyFonts fonts = legacy_fonts(table);
  if (!fonts.vni && !fonts.tcvn3) return;
  std::optional<std::string_view> hint;
  if (fonts.vni != fonts.tcvn3) hint = fonts.vni ? "VNI-Times" : ".VnTime";
  const auto encoding = vn::detect(w.raw, hint);
  if (!encoding) return;
  if (auto debug = zaza::base::env_text("VN_DEBUG"); debug && u8::valid(*debug)) {
    zaza::base::trace_line(fmt::format("VN_DECODE fired: encoding={} hint={} raw8={} high={}",
                                       vn::debug_name(*encoding),
                                       hint ? fmt::format("Some(\"{}\")", *hint) : std::string("None"),
                                       w.raw.size(), high_count(w.raw)));
  }
  w.text = vn::decode(*encoding, w.raw);
}

// The line as element text. Multi-byte characters pass through as bytes: only ASCII needs an
// entity or is dropped, and the two noncharacters below.
void append_escaped(std::string& out, std::string_view line) {
  std::size_t copied = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    std::string_view put;
    std::size_t drop = 1;
    if (b == '&') {
      put = "&amp;";
    } else if (b == '<') {
      put = "&lt;";
    } else if (b == '>') {
      put = "&gt;";
    } else if (b < 0x20 && b != '\t') {
      // XML 1.0 holds no control character but the tab.
    } else if (b == 0xEF && line.substr(i + 1, 1) == "\xBF" && i + 2 < line.size() &&
               (line[i + 2] == '\xBE' || line[i + 2] == '\xBF')) {
      drop = 3;  // U+FFFE or U+FFFF, which a 16-bit piece may carry and XML 1.0 cannot
    } else {
      continue;
    }
    out.append(line, copied, i - copied);
    out += put;
    i += drop - 1;
    copied = i + 1;
  }
  out.append(line, copied);
}

constexpr std::string_view kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

std::string content_types() {
  std::string s(kDecl);
  s += R"(<Types xmlns=")";
  s += ooxml::kContentTypesNs;
  s += R"("><Default Extension="rels" ContentType=")";
  s += ooxml::kRelsType;
  s += R"("/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType=")";
  s += docx::wml::kCtDocumentMain;
  s += R"("/><Override PartName="/word/styles.xml" ContentType=")";
  s += docx::wml::kCtStyles;
  s += R"("/></Types>)";
  return s;
}

std::string relationships(std::string_view type, std::string_view target) {
  std::string s(kDecl);
  s += R"(<Relationships xmlns=")";
  s += docx::wml::kNsPackageRels;
  s += R"("><Relationship Id="rId1" Type=")";
  s += type;
  s += R"(" Target=")";
  s += target;
  s += R"("/></Relationships>)";
  return s;
}

std::string document_xml(std::string_view text) {
  std::string s(kDecl);
  // Each line adds its paragraph's markup, and a few characters their entities.
  s.reserve(text.size() + text.size() / 8 + 64 * (std::count(text.begin(), text.end(), '\n') + 1) + 512);
  s += R"(<w:document xmlns:w=")";
  s += docx::wml::kNsMain;
  s += R"("><w:body>)";
  std::size_t from = 0;
  while (true) {
    const std::size_t lf = text.find('\n', from);
    const std::string_view line = text.substr(from, lf == std::string_view::npos ? std::string_view::npos : lf - from);
    s += "<w:p>";
    if (!line.empty()) {
      s += R"(<w:r><w:t xml:space="preserve">)";
      append_escaped(s, line);
      s += "</w:t></w:r>";
    }
    s += "</w:p>";
    if (lf == std::string_view::npos) break;
    from = lf + 1;
  }
  // A4, margins of 2 cm top and bottom, 1.5 cm right and 3 cm left: the administrative page.
  s += R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="850" w:bottom="1134" )"
       R"(w:left="1701" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr></w:body></w:document>)";
  return s;
}

std::string styles_xml() {
  std::string s(kDecl);
  s += R"(<w:styles xmlns:w=")";
  s += docx::wml::kNsMain;
  s += R"("><w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii="Times New Roman" w:hAnsi="Times New Roman" )"
       R"(w:cs="Times New Roman"/><w:sz w:val="26"/><w:szCs w:val="26"/></w:rPr></w:rPrDefault><w:pPrDefault>)"
       R"(<w:pPr><w:spacing w:after="0" w:line="240" w:lineRule="auto"/></w:pPr></w:pPrDefault></w:docDefaults>)"
       R"(<w:style w:type="paragraph" w:default="1" w:styleId="Normal"><w:name w:val="Normal"/></w:style></w:styles>)";
  return s;
}

}  // namespace

bool table_has_utf16(std::span<const std::uint8_t> table, std::string_view name) {
  if (name.empty()) return false;
  Bytes needle;
  for (char16_t u : u8::to_utf16(name)) {
    needle.push_back(static_cast<std::uint8_t>(u));
    needle.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  const std::string_view hay(reinterpret_cast<const char*>(table.data()), table.size());
  return hay.find(std::string_view(reinterpret_cast<const char*>(needle.data()), needle.size())) !=
         std::string_view::npos;
}

bool is_encrypted_doc(std::span<const std::uint8_t> bytes) {
  auto file = zaza::cfb::File::open(bytes);
  if (!file) return false;
  auto word = read_stream(*file, "WordDocument");
  return word && word97(*word) && encrypted_fib(*word);
}

std::string finish_text(std::string_view text, bool nofields) {
  std::string out;
  out.reserve(text.size());
  // One entry per open field: true while it is in its instruction part.
  std::vector<bool> fields;
  std::size_t in_instruction = 0;
  // Every mark is an ASCII control: the bytes of other characters are copied as they are.
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == 0x13) {
      fields.push_back(true);
      ++in_instruction;
    } else if (c == 0x14 && !fields.empty()) {
      if (fields.back()) --in_instruction;
      fields.back() = false;
    } else if (c == 0x15 && !fields.empty()) {
      if (fields.back()) --in_instruction;
      fields.pop_back();
    }
    if (nofields && in_instruction > 0) continue;
    switch (c) {
      case 0x0B:  // line break
      case 0x0C:  // page or section break
      case 0x0D:  // paragraph end
        out += '\n';
        break;
      case 0x07:  // cell or row end: the cells of a row stay on one line
        out += '\t';
        break;
      default:
        if (c >= 0x20 || c == '\t' || c == '\n') out += ch;
    }
  }
  return out;
}

zaza::base::Result<Bytes> text_to_docx(std::string_view text) {
  namespace zip = zaza::zip;
  zip::Writer w;
  const std::pair<std::string_view, std::string> parts[] = {
      {"[Content_Types].xml", content_types()},
      {"_rels/.rels", relationships(ooxml::kRelOfficeDocument, "word/document.xml")},
      {"word/_rels/document.xml.rels", relationships(ooxml::kRelStyles, "styles.xml")},
      {"word/document.xml", document_xml(text)},
      {"word/styles.xml", styles_xml()},
  };
  for (const auto& [name, content] : parts) {
    if (auto st = w.add(name, content, zip::Method::Deflated); !st) return st.take_error();
  }
  return w.finish();
}

std::optional<std::string> extract_doc_text_opts(std::span<const std::uint8_t> bytes, bool nofields, std::uint32_t* cut) {
  auto streams = open_streams(bytes);
  if (!streams) return std::nullopt;
  const auto clx = clx_location(streams->word, streams->table);
  if (!clx) return std::nullopt;
  const auto plc = plc_pcd(Span(streams->table).subspan(clx->first, clx->second));
  if (!plc) return std::nullopt;
  Walk walk = walk_pieces(streams->word, *plc);
  redecode(walk, streams->table);
  std::string text = finish_text(walk.text, nofields);
  if (u8::trim_space(text).empty()) return std::nullopt;
  if (cut) *cut = walk.cut;
  return text;
}

bool text_reading_redecodes(std::span<const std::uint8_t> bytes) {
  auto streams = open_streams(bytes);
  if (!streams) return false;
  const auto clx = clx_location(streams->word, streams->table);
  if (!clx) return false;
  const auto plc = plc_pcd(Span(streams->table).subspan(clx->first, clx->second));
  if (!plc) return false;
  const Walk walk = walk_pieces(streams->word, *plc);
  if (!walk.all_8bit || walk.raw.empty()) return false;
  auto asked = zaza::base::env_text("VN_ENCODING");
  if (asked && !u8::valid(*asked)) asked.reset();
  if (asked && (*asked == "none" || *asked == "off")) return false;
  if (asked && !asked->empty() && *asked != "auto") return vn::decode_named(*asked, {}).has_value();
  const LegacyFonts fonts = legacy_fonts(streams->table);
  if (!fonts.vni && !fonts.tcvn3) return false;
  std::optional<std::string_view> hint;
  if (fonts.vni != fonts.tcvn3) hint = fonts.vni ? "VNI-Times" : ".VnTime";
  return vn::detect(walk.raw, hint).has_value();
}

std::optional<Converted> doc_to_docx_converted(std::span<const std::uint8_t> bytes) {
  const auto mode = zaza::base::env_text("ZAZA_DOC_TEXTONLY");
  if (!zaza::base::env_set("ZAZA_DOC_TEXTONLY")) {
    LeftOut left_out;
    if (auto docx = doc_to_docx_formatted(bytes, &left_out)) return Converted{std::move(*docx), 1, left_out};
  }
  // Field instructions ("TOC \o "1-3" \h", "PAGEREF _Toc… \h") are no text the user typed: they
  // stay only when ZAZA_DOC_TEXTONLY asks for them with a value other than "nofields".
  const bool nofields = !mode || *mode == "nofields";
  LeftOut cut;
  auto text = extract_doc_text_opts(bytes, nofields, &cut.cut);
  if (!text) return std::nullopt;
  auto docx = text_to_docx(*text);
  if (!docx) return std::nullopt;
  return Converted{std::move(*docx), 0, cut};
}

std::optional<std::pair<Bytes, std::uint8_t>> doc_to_docx_mode(std::span<const std::uint8_t> bytes) {
  auto c = doc_to_docx_converted(bytes);
  if (!c) return std::nullopt;
  return std::pair{std::move(c->docx), c->formatted};
}

}  // namespace dadedi_zod::doc
