// Minimal Word 97-2003 documents built in memory: a File Information Block, the text of 8-bit and
// 16-bit pieces, a piece table with property lists (Prcs) and a font table, in a compound file.
// The .doc suites, the bench and make-doc-files build their documents here.
#pragma once

#include <cstdint>
#include <functional>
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

}  // namespace doc_files
