// Minimal Word 97-2003 documents built in memory: a File Information Block, the text of 8-bit and
// 16-bit pieces, a piece table with property lists (Prcs) and a font table, in a compound file.
// The .doc suites, the bench and make-doc-files build their documents here.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "zaza/base/le.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/cfb/cfb.hpp"

namespace doc_files {

using Bytes = std::vector<std::uint8_t>;

inline constexpr auto& put16 = zaza::base::put_le16;
inline constexpr auto& put32 = zaza::base::put_le32;
inline void set32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}
inline Bytes raw(std::string_view s) { return Bytes(s.begin(), s.end()); }

// One piece of text: its bytes as stored and whether they are 8-bit (one byte a character).
struct Piece {
  Bytes bytes;
  bool eight_bit = true;
  std::uint32_t chars() const { return static_cast<std::uint32_t>(eight_bit ? bytes.size() : bytes.size() / 2); }
};
// An 8-bit piece of these bytes, as stored (Windows-1252, or a legacy Vietnamese encoding).
inline Piece bytes8(std::string_view bytes) { return {raw(bytes), true}; }
// A 16-bit piece of this text.
inline Piece text16(std::string_view utf8) {
  Piece p{{}, false};
  for (char16_t u : zaza::base::utf8::to_utf16(utf8)) put16(p.bytes, u);
  return p;
}
inline Piece units16(const std::vector<std::uint16_t>& units) {
  Piece p{{}, false};
  for (auto u : units) put16(p.bytes, u);
  return p;
}

// A Clx item: a Prc holding a grpprl, and the Pcdt of boundaries and FcCompressed values.
inline Bytes prc(const Bytes& grpprl) {
  Bytes b{0x01};
  put16(b, static_cast<std::uint32_t>(grpprl.size()));
  b.insert(b.end(), grpprl.begin(), grpprl.end());
  return b;
}
inline Bytes pcdt(const std::vector<std::uint32_t>& cps, const std::vector<std::uint32_t>& fcs) {
  Bytes plc;
  for (auto cp : cps) put32(plc, cp);
  for (auto fc : fcs) {
    put16(plc, 0);
    put32(plc, fc);
    put16(plc, 0);
  }
  Bytes b{0x02};
  put32(b, static_cast<std::uint32_t>(plc.size()));
  b.insert(b.end(), plc.begin(), plc.end());
  return b;
}

// FcCompressed of text at a byte offset of the WordDocument stream.
constexpr std::uint32_t fc8(std::uint32_t offset) { return offset * 2 | 0x40000000; }
constexpr std::uint32_t fc16(std::uint32_t offset) { return offset; }

// Where the text starts in the WordDocument stream: past the FIB of nFib 0x00C1.
constexpr std::uint32_t kTextAt = 0x400;
constexpr std::uint32_t kPairs = 0x5D;  // cbRgFcLcb of Word 97

struct Spec {
  std::vector<Piece> pieces = {};
  std::vector<std::string> fonts = {"Times New Roman"};
  std::vector<Bytes> prcs = {};
  bool encrypted = false;
  bool table1 = true;  // the table stream is "1Table" (else "0Table")
  // The Clx as given, instead of the one the pieces make (the text is still stored).
  std::optional<Bytes> clx = std::nullopt;
};

// A font table (SttbfFfn): FFNs with zero metrics and the name.
inline Bytes font_table(const std::vector<std::string>& fonts) {
  Bytes b;
  put16(b, static_cast<std::uint32_t>(fonts.size()));
  put16(b, 0);
  for (const auto& f : fonts) {
    const std::u16string name = zaza::base::utf8::to_utf16(f);
    Bytes ffn{0x26};  // TrueType, variable pitch, roman family
    put16(ffn, 400);
    ffn.push_back(0);           // chs
    ffn.push_back(0);           // ixchSzAlt
    ffn.resize(ffn.size() + 34);  // panose and font signature
    for (char16_t u : name) put16(ffn, u);
    put16(ffn, 0);
    b.push_back(static_cast<std::uint8_t>(ffn.size()));
    b.insert(b.end(), ffn.begin(), ffn.end());
  }
  return b;
}

// The two streams of a document.
struct Streams {
  Bytes word;
  Bytes table;
};

inline Streams streams(const Spec& s) {
  Bytes text;
  std::vector<std::uint32_t> cps{0}, fcs;
  for (const Piece& p : s.pieces) {
    const auto at = static_cast<std::uint32_t>(kTextAt + text.size());
    fcs.push_back(p.eight_bit ? fc8(at) : fc16(at));
    cps.push_back(cps.back() + p.chars());
    text.insert(text.end(), p.bytes.begin(), p.bytes.end());
  }
  Streams out;
  Bytes& t = out.table;
  const Bytes fonts = font_table(s.fonts);
  const auto fonts_at = static_cast<std::uint32_t>(t.size());
  t.insert(t.end(), fonts.begin(), fonts.end());
  Bytes clx;
  if (s.clx) {
    clx = *s.clx;
  } else {
    for (const Bytes& g : s.prcs) {
      const Bytes item = prc(g);
      clx.insert(clx.end(), item.begin(), item.end());
    }
    const Bytes item = pcdt(cps, fcs);
    clx.insert(clx.end(), item.begin(), item.end());
  }
  const auto clx_at = static_cast<std::uint32_t>(t.size());
  t.insert(t.end(), clx.begin(), clx.end());

  Bytes& w = out.word;
  w.assign(kTextAt, 0);
  set32(w, 0, 0x00C1A5EC);  // wIdent, nFib
  w[11] = static_cast<std::uint8_t>((s.table1 ? 0x02 : 0) | (s.encrypted ? 0x01 : 0));
  set32(w, 24, kTextAt);                                              // fcMin
  set32(w, 28, kTextAt + static_cast<std::uint32_t>(text.size()));  // fcMac
  w[32] = 0x0E;  // csw
  w[62] = 0x16;  // cslw
  set32(w, 76, cps.back());  // ccpText
  w[152] = kPairs;
  auto pair = [&w](std::uint32_t k, std::uint32_t fc, std::uint32_t lcb) {
    set32(w, 154 + 8 * k, fc);
    set32(w, 158 + 8 * k, lcb);
  };
  pair(15, fonts_at, static_cast<std::uint32_t>(fonts.size()));
  pair(33, clx_at, static_cast<std::uint32_t>(clx.size()));
  w.insert(w.end(), text.begin(), text.end());
  return out;
}

inline Bytes compound(const Streams& s, bool table1 = true) {
  zaza::cfb::Writer w(3);
  (void)w.add_stream("WordDocument", s.word);
  (void)w.add_stream(table1 ? "1Table" : "0Table", s.table);
  return *w.finish();
}

inline Bytes doc(const Spec& s) { return compound(streams(s), s.table1); }

// ---- Crafted and large documents: the .doc bounds suite, the bench and the fuzz run ---------

inline void set_pair(Bytes& word, std::uint32_t k, std::uint32_t fc, std::uint32_t lcb) {
  set32(word, 154 + 8 * k, fc);
  set32(word, 158 + 8 * k, lcb);
}

// Appends bytes to the table stream; their offset.
inline std::uint32_t put_table(Streams& s, const Bytes& b) {
  const auto at = static_cast<std::uint32_t>(s.table.size());
  s.table.insert(s.table.end(), b.begin(), b.end());
  return at;
}

// A PAPX page of one run from FC 0 on: every paragraph it covers has `grpprl` (and style 0).
inline Bytes papx_page(const Bytes& grpprl) {
  Bytes p(512, 0);
  set32(p, 0, 0);
  set32(p, 4, 0xFFFFFFFF);
  p[8] = 128;  // the run's PAPX, in words: byte 256
  const std::size_t len = 2 + grpprl.size();  // istd and the grpprl
  p[256] = static_cast<std::uint8_t>((len + 2) / 2);
  std::copy(grpprl.begin(), grpprl.end(), p.begin() + 259);
  p[511] = 1;
  return p;
}

// Paragraph properties by FC: `pages` are PAPX pages, and paragraph marks from bounds[i] up to
// bounds[i + 1] take page page_of[i]. Written after the text, with their bin table.
inline void set_papx(Streams& s, const std::vector<Bytes>& pages, const std::vector<std::uint32_t>& bounds,
                     const std::vector<std::uint32_t>& page_of) {
  s.word.resize((s.word.size() + 511) / 512 * 512);
  const auto first = static_cast<std::uint32_t>(s.word.size() / 512);
  for (const Bytes& grpprl : pages) {
    const Bytes page = papx_page(grpprl);
    s.word.insert(s.word.end(), page.begin(), page.end());
  }
  Bytes plc;
  for (auto fc : bounds) put32(plc, fc);
  for (auto p : page_of) put32(plc, first + p);
  set_pair(s.word, 13, put_table(s, plc), static_cast<std::uint32_t>(plc.size()));
}

inline constexpr std::uint8_t kInTable[] = {0x16, 0x24, 0x01};  // sprmPFInTable
inline constexpr std::uint8_t kRowEnd[] = {0x17, 0x24, 0x01};   // sprmPFTtp

inline std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// `chars` characters of prose in 8-bit text, a paragraph mark about every 300.
inline std::string prose8(std::size_t chars) {
  static constexpr std::string_view kWords[] = {"Xin", "chao", "the", "gioi", "van", "ban", "office", "page", "trang", "moi"};
  std::string out;
  out.reserve(chars + 16);
  for (std::size_t i = 0; out.size() < chars; ++i) {
    out += kWords[(i * 7) % std::size(kWords)];
    out += (i % 50 == 49) ? '\r' : ' ';
  }
  out.resize(chars);
  return out;
}

// `cells` cells of one letter and no row end: a single row as the file stands.
inline Bytes cells_in_one_row(std::size_t cells) { return doc({.pieces = {bytes8(repeat("a\x07", cells))}}); }

// A table of `rows` rows of `cols` cells of two letters (at most 50,000 rows: two bin-table
// entries a row).
inline Bytes table_rows(std::size_t rows, std::size_t cols) {
  const std::string row = repeat("ab\x07", cols) + "\x07";
  Streams s = streams({.pieces = {bytes8(repeat(row, rows) + "end\r")}});
  std::vector<std::uint32_t> bounds, page_of;
  for (std::size_t r = 0; r < rows; ++r) {
    const auto mark = static_cast<std::uint32_t>(kTextAt + r * row.size() + row.size() - 1);
    bounds.push_back(static_cast<std::uint32_t>(kTextAt + r * row.size()));
    page_of.push_back(0);
    bounds.push_back(mark);
    page_of.push_back(1);
  }
  bounds.push_back(static_cast<std::uint32_t>(kTextAt + rows * row.size()));
  set_papx(s, {Bytes(std::begin(kInTable), std::end(kInTable)),
               Bytes{0x16, 0x24, 0x01, 0x17, 0x24, 0x01}}, bounds, page_of);
  return compound(s);
}

// A piece table that reads the same block of `bytes` of prose `times` times over.
inline Bytes reread_block(std::size_t bytes, std::size_t times) {
  std::vector<std::uint32_t> cps{0}, fcs;
  for (std::size_t k = 0; k < times; ++k) {
    cps.push_back(cps.back() + static_cast<std::uint32_t>(bytes));
    fcs.push_back(fc8(kTextAt));
  }
  Streams s = streams({.pieces = {bytes8(prose8(bytes))}, .clx = pcdt(cps, fcs)});
  set32(s.word, 76, cps.back());  // ccpText: the whole of what the pieces claim
  return compound(s);
}

// `chars` characters of prose in one 8-bit piece.
inline Bytes long_text(std::size_t chars) { return doc({.pieces = {bytes8(prose8(chars))}}); }

// A main text of `marks` paragraph marks only.
inline Bytes paragraph_marks(std::size_t marks) { return doc({.pieces = {bytes8(std::string(marks, '\r'))}}); }

// A table whose paragraphs claim a nesting depth of `itap` (sprmPItap).
inline Bytes deep_table(std::int32_t itap, std::size_t rows = 100) {
  Streams s = streams({.pieces = {bytes8(repeat("ab\x07", rows) + "end\r")}});
  Bytes g(std::begin(kInTable), std::end(kInTable));
  g.insert(g.end(), {0x49, 0x66});
  put32(g, static_cast<std::uint32_t>(itap));
  set_papx(s, {g}, {kTextAt, static_cast<std::uint32_t>(kTextAt + rows * 3)}, {0});
  return compound(s);
}

// `notes` footnotes of a few words, each referred to from its own paragraph of the main text.
inline Bytes many_notes(std::size_t notes) {
  std::string main, foot;
  std::vector<std::uint32_t> refs, txt;
  for (std::size_t i = 0; i < notes; ++i) {
    main += "Noi dung ";
    refs.push_back(static_cast<std::uint32_t>(main.size()));
    main += "\x02\r";
    txt.push_back(static_cast<std::uint32_t>(foot.size()));
    foot += "\x02 Ghi chu so " + std::to_string(i + 1) + "\r";
  }
  refs.push_back(static_cast<std::uint32_t>(main.size()));
  txt.push_back(static_cast<std::uint32_t>(foot.size()));
  txt.push_back(static_cast<std::uint32_t>(foot.size() + 1));
  Streams s = streams({.pieces = {bytes8(main + foot + "\r")}});
  set32(s.word, 76, static_cast<std::uint32_t>(main.size()));
  set32(s.word, 80, static_cast<std::uint32_t>(foot.size() + 1));
  Bytes ref_plc, txt_plc;
  for (auto cp : refs) put32(ref_plc, cp);
  for (std::size_t i = 0; i + 1 < refs.size(); ++i) put16(ref_plc, static_cast<std::uint32_t>(i + 1));
  for (auto cp : txt) put32(txt_plc, cp);
  set_pair(s.word, 2, put_table(s, ref_plc), static_cast<std::uint32_t>(ref_plc.size()));
  set_pair(s.word, 3, put_table(s, txt_plc), static_cast<std::uint32_t>(txt_plc.size()));
  return compound(s);
}

// Vietnamese administrative text in the legacy encodings, and the Unicode it stands for.
inline constexpr std::string_view kVietnamese =
    "Cộng hoà xã hội chủ nghĩa Việt Nam\rĐộc lập - Tự do - Hạnh phúc\rBáo cáo tổng kết năm học của trường\r";
// TCVN3 (ABC fonts): capitals with a tone are the base letter followed by the small toned letter.
inline constexpr std::string_view kTcvn3 =
    "C\xe9ng ho\xb5 x\xb7 h\xe9i ch\xf1 ngh\xdc"
    "a Vi\xd6t Nam\r\xa7\xe9"
    "c l\xcbp - T\xf9 do - H\xb9nh ph\xf3"
    "c\rB\xb8o c\xb8o t\xe6ng k\xd5t n\xa8m h\xe4"
    "c c\xf1"
    "a tr\xad\xeang\r";
// VNI: a base letter followed by its mark.
inline constexpr std::string_view kVni =
    "Co\xe4ng hoa\xf8 xa\xf5 ho\xe4i chu\xfb ngh\xf3"
    "a Vie\xe4t Nam\r\xd1o\xe4"
    "c la\xe4p - T\xf6\xef do - Ha\xefnh phu\xf9"
    "c\rBa\xf9o ca\xf9o to\xe5ng ke\xe1t na\xeam ho\xef"
    "c cu\xfb"
    "a tr\xf6\xf4\xf8ng\r";

// The documents make-doc-files writes, by name.
inline std::vector<std::pair<std::string, std::function<Bytes()>>> samples() {
  return {
      {"tcvn3", [] { return doc({.pieces = {bytes8(kTcvn3)}, .fonts = {"Times New Roman", ".VnTime", ".VnTimeH"}}); }},
      {"vni", [] { return doc({.pieces = {bytes8(kVni)}, .fonts = {"Times New Roman", "VNI-Times"}}); }},
      {"unicode", [] { return doc({.pieces = {text16(kVietnamese)}}); }},
      // About 300 pages of TCVN3 text in one 8-bit piece, for the bench.
      {"long-tcvn3", [] {
         std::string text;
         for (int k = 0; k < 10'000; ++k) text += kTcvn3;
         return doc({.pieces = {bytes8(text)}, .fonts = {"Times New Roman", ".VnTime"}});
       }},
      {"encrypted", [] { return doc({.pieces = {bytes8("m\xe3 h\xf3" "a")}, .encrypted = true}); }},
  };
}

// The crafted and large documents at full size, by name (make-doc-files --hostile, the bench).
inline std::vector<std::pair<std::string, std::function<Bytes()>>> hostile() {
  return {
      {"cells_150000_one_row", [] { return cells_in_one_row(150'000); }},
      {"cells_50000_one_row", [] { return cells_in_one_row(50'000); }},
      {"table_25000_rows", [] { return table_rows(25'000, 4); }},
      {"table_50000_rows_1_cell", [] { return table_rows(50'000, 1); }},
      {"reread_1MiB_twice", [] { return reread_block(1u << 20, 2); }},
      {"reread_100kB_40_times", [] { return reread_block(100'000, 40); }},
      {"text_1M_chars", [] { return long_text(1'000'000); }},
      {"text_4M_chars", [] { return long_text(4'000'000); }},
      {"marks_1M", [] { return paragraph_marks(1'000'000); }},
      {"marks_63M", [] { return paragraph_marks(63'000'000); }},
      {"deep_table_itap_2G", [] { return deep_table(0x7FFFFFFF); }},
      {"notes_10000", [] { return many_notes(10'000); }},
  };
}

}  // namespace doc_files
