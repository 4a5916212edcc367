// The text-only reading of .doc files built in memory: 8- and 16-bit pieces, the re-decoding of
// legacy Vietnamese text and the switches that steer it, field and control marks, and the DOCX
// package the text goes into (read back by xmllint and python3-docx).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "command.hpp"
#include "scoped_env.hpp"
#include "doc/doc.hpp"
#include "doc_files.hpp"
#include "zaza/zip/zip.hpp"

namespace doc_text_test {

namespace {

namespace fs = std::filesystem;
using Env = zaza_test::ScopedEnv;
using namespace doc_files;
using dadedi_zod::doc::extract_doc_text_opts;

const std::string kVietLines = "Cộng hoà xã hội chủ nghĩa Việt Nam\nĐộc lập - Tự do - Hạnh phúc\nBáo cáo tổng kết năm học của trường\n";
// Western text in Windows-1252, and as it reads.
const std::string kFrench = "Le pr\xe9sident a ouvert la s\xe9" "ance \xab tr\xe8s t\xf4t \xbb \xe0 Paris.\r";
const std::string kFrenchText = "Le président a ouvert la séance « très tôt » à Paris.\n";
const std::string kGerman = "Der B\xe4" "cker \xf6" "ffnet um sieben Uhr, sagt M\xfcller gr\xfc\xdf" "end.\r";
const std::string kGermanText = "Der Bäcker öffnet um sieben Uhr, sagt Müller grüßend.\n";

TEST(DocText, PiecesAndLegacyFonts) {
  struct Case {
    std::string name;
    Spec spec;
    const char* vn_encoding;  // nullptr: unset
    std::optional<std::string> text;
  };
  const std::vector<std::string> both = {"Times New Roman", "VNI-Times", ".VnTime"};
  const std::vector<Case> cases = {
      {"TCVN3 under .VnTime", {.pieces = {bytes8(kTcvn3)}, .fonts = {"Arial", ".VnTime"}}, nullptr, kVietLines},
      {"TCVN3 under the capitals font only", {.pieces = {bytes8(kTcvn3)}, .fonts = {".VnTimeH"}}, nullptr, kVietLines},
      {"VNI under VNI-Times", {.pieces = {bytes8(kVni)}, .fonts = {"VNI-Times"}}, nullptr, kVietLines},
      // A font table naming both families lets the letters choose, in either direction.
      {"TCVN3, both families named", {.pieces = {bytes8(kTcvn3)}, .fonts = both}, nullptr, kVietLines},
      {"VNI, both families named", {.pieces = {bytes8(kVni)}, .fonts = both}, nullptr, kVietLines},
      // Without a legacy font nothing is re-decoded: Western text stays as Windows-1252 reads it.
      {"French", {.pieces = {bytes8(kFrench)}}, nullptr, kFrenchText},
      {"German", {.pieces = {bytes8(kGerman)}}, "auto", kGermanText},
      {"TCVN3 bytes without the font", {.pieces = {bytes8(kTcvn3)}}, nullptr,
       "Céng hoµ x· héi chñ nghÜa ViÖt Nam\n§éc lËp - Tù do - H¹nh phóc\nB¸o c¸o tæng kÕt n¨m häc cña tr\u00ADêng\n"},
      // VN_ENCODING names the encoding whatever the fonts; other values keep Windows-1252.
      {"VN_ENCODING=tcvn3", {.pieces = {bytes8(kTcvn3)}}, "tcvn3", kVietLines},
      {"VN_ENCODING=viscii", {.pieces = {bytes8("ch\xa1" "c r\xf5")}}, "viscii", "chắc rõ"},
      {"VN_ENCODING=none", {.pieces = {bytes8(kFrench)}, .fonts = {".VnTime"}}, "none", kFrenchText},
      {"VN_ENCODING=off", {.pieces = {bytes8(kFrench)}, .fonts = {".VnTime"}}, "off", kFrenchText},
      {"VN_ENCODING in capitals", {.pieces = {bytes8(kFrench)}, .fonts = {".VnTime"}}, "TCVN3", kFrenchText},
      // Any 16-bit text switches the re-decoding off for the whole document.
      {"one 16-bit piece among 8-bit ones", {.pieces = {bytes8("Vi\xd6t "), text16("Nam")}, .fonts = {".VnTime"}}, "tcvn3",
       "Vi\xc3\x96t Nam"},
      {"16-bit text only", {.pieces = {text16("Việt Nam – ☃ 😀")}, .fonts = {".VnTime"}}, nullptr, "Việt Nam – ☃ 😀"},
      // A surrogate pair split over two pieces is no character.
      {"lone surrogates", {.pieces = {units16({'a', 0xD83D}), units16({0xDE00, 'b', 0xDC00})}}, nullptr,
       "a\uFFFD\uFFFDb\uFFFD"},
      {"Prcs before the piece table", {.pieces = {bytes8("abc")}, .prcs = {{0x35, 0x08, 0x01}, {}, Bytes(300, 7)}}, nullptr,
       "abc"},
      {"0Table", {.pieces = {bytes8("in 0Table")}, .table1 = false}, nullptr, "in 0Table"},
      {"white space only", {.pieces = {bytes8(" \r\t\x0c\xa0")}}, nullptr, std::nullopt},
      {"no pieces", {.pieces = {}}, nullptr, std::nullopt},
      // The text of an encrypted document is not the text.
      {"encrypted", {.pieces = {bytes8("secret")}, .encrypted = true}, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    Env env("VN_ENCODING", c.vn_encoding);
    EXPECT_EQ(extract_doc_text_opts(doc(c.spec), false), c.text) << c.name;
  }
}

TEST(DocText, PieceBoundaries) {
  // Pieces at given boundaries over the text of two stored pieces ("0123456789" 8-bit at
  // kTextAt, "ab" 16-bit after it).
  auto with = [](std::vector<std::uint32_t> cps, std::vector<std::uint32_t> fcs) {
    return doc({.pieces = {bytes8("0123456789"), text16("ab")}, .clx = pcdt(cps, fcs)});
  };
  const std::uint32_t t8 = fc8(kTextAt), t16 = fc16(kTextAt + 10);
  struct Case {
    std::string name;
    Bytes file;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"in order", with({0, 10, 12}, {t8, t16}), "0123456789ab"},
      {"an empty piece is skipped", with({0, 4, 4, 6}, {t8, t16, t16}), "0123ab"},
      {"decreasing boundaries skip the piece", with({0, 4, 2, 4}, {t8, t16, fc8(kTextAt + 5)}), "012356"},
      {"the same bytes twice", with({0, 3, 6}, {t8, t8}), "012012"},
      {"a piece is cut at the end of the stream", with({0, 0xFFFFFFFF}, {fc8(kTextAt + 8)}), "89ab"},
      {"a 16-bit piece likewise", with({0, 0x7FFFFFFF}, {t16}), "ab"},
      {"a piece wholly past the stream", with({0, 5, 8}, {fc8(0x3FFFFFF), t8}), "012"},
      {"a lcb remainder is ignored", [&] {
         Bytes clx = pcdt({0, 3}, {t8});
         clx.insert(clx.end(), {0, 0, 0});
         set32(clx, 1, 12 + 4 + 3);
         return doc({.pieces = {bytes8("0123456789")}, .clx = clx});
       }(), "012"},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_doc_text_opts(c.file, false), c.text) << c.name;
}

TEST(DocText, FieldsAndMarks) {
  // A page-number field, a hyperlink field nested in a TOC field, cells and breaks.
  const std::string text = "Trang \x13 PAGE \x14" "3\x15.\r\x13TOC \\o \"1-3\" \\h\x14\x13 HYPERLINK \\l \"_Toc1\" \x14"
                           "Mục 1\x15\x15\rA\x07" "B\x07\x07\vC\x0c" "D\x01\x1f<&>";
  const Spec spec{.pieces = {text16(text)}};
  EXPECT_EQ(extract_doc_text_opts(doc(spec), true), "Trang 3.\nMục 1\nA\tB\t\t\nC\nD<&>");
  EXPECT_EQ(extract_doc_text_opts(doc(spec), false),
            "Trang  PAGE 3.\nTOC \\o \"1-3\" \\h HYPERLINK \\l \"_Toc1\" Mục 1\nA\tB\t\t\nC\nD<&>");

  using dadedi_zod::doc::finish_text;
  // Unmatched separators and ends change nothing; a field left open hides the rest of its
  // instruction only.
  EXPECT_EQ(finish_text("a\x14" "b\x15" "c", true), "abc");
  EXPECT_EQ(finish_text("a\x13 open", true), "a");
  EXPECT_EQ(finish_text("a\x13 PAGE \x14" "1", true), "a1");
  EXPECT_EQ(finish_text("", false), "");
}

TEST(DocText, DocToDocxSwitch) {
  const Bytes file = doc({.pieces = {text16("x \x13 PAGE \x14" "7\x15")}});
  auto document_xml = [](const std::optional<std::pair<Bytes, std::uint8_t>>& r, std::uint8_t flag) {
    EXPECT_TRUE(r);
    if (!r) return std::string();
    EXPECT_EQ(r->second, flag);
    auto zip = zaza::zip::Archive::open(r->first);
    auto part = zip->read("word/document.xml");
    return std::string(part->begin(), part->end());
  };
  // Set to "nofields", field instructions go; set to anything else (even empty) they stay.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"nofields", "x 7"}, {"", "x  PAGE 7"}, {"1", "x  PAGE 7"}};
  for (const auto& [mode, text] : cases) {
    Env env("ZAZA_DOC_TEXTONLY", mode);
    EXPECT_NE(document_xml(dadedi_zod::doc::doc_to_docx_mode(file), 0).find(">" + text + "</w:t>"), std::string::npos)
        << mode;
  }
  {
    // Unset, the formatted conversion answers: the field keeps its instruction apart from its result.
    Env env("ZAZA_DOC_TEXTONLY", nullptr);
    const std::string xml = document_xml(dadedi_zod::doc::doc_to_docx_mode(file), 1);
    EXPECT_NE(xml.find("<w:instrText xml:space=\"preserve\"> PAGE </w:instrText>"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">7</w:t>"), std::string::npos) << xml;
    // A document of white space only is an empty document.
    EXPECT_EQ(dadedi_zod::doc::doc_to_docx_mode(doc({.pieces = {bytes8("  ")}}))->second, 1);
  }
  Env env("ZAZA_DOC_TEXTONLY", "");
  EXPECT_EQ(dadedi_zod::doc::doc_to_docx_mode(doc({.pieces = {bytes8("  ")}})), std::nullopt);
  EXPECT_EQ(dadedi_zod::doc::doc_to_docx_mode(Bytes{'P', 'K', 3, 4}), std::nullopt);
}

TEST(DocText, DebugTrace) {
  auto trace = [](const Spec& spec, const char* encoding) {
    Env debug("VN_DEBUG", "");
    Env env("VN_ENCODING", encoding);
    testing::internal::CaptureStderr();
    (void)extract_doc_text_opts(doc(spec), true);
    return testing::internal::GetCapturedStderr();
  };
  const auto raw = std::to_string(kTcvn3.size());
  EXPECT_EQ(trace({.pieces = {bytes8(kTcvn3)}, .fonts = {".VnTime"}}, nullptr),
            "VN_DECODE fired: encoding=Tcvn3 hint=Some(\".VnTime\") raw8=" + raw + " high=22\n");
  EXPECT_EQ(trace({.pieces = {bytes8(kTcvn3)}, .fonts = {"VNI-Times", ".VnTime"}}, "auto"),
            "VN_DECODE fired: encoding=Tcvn3 hint=None raw8=" + raw + " high=22\n");
  EXPECT_EQ(trace({.pieces = {bytes8(kVni)}, .fonts = {"VNI-Times"}}, nullptr),
            "VN_DECODE fired: encoding=Vni hint=Some(\"VNI-Times\") raw8=" + std::to_string(kVni.size()) + " high=24\n");
  // A named encoding and a document left alone print nothing.
  EXPECT_EQ(trace({.pieces = {bytes8(kTcvn3)}, .fonts = {".VnTime"}}, "tcvn3"), "");
  EXPECT_EQ(trace({.pieces = {bytes8(kFrench)}}, nullptr), "");
}

TEST(DocText, FontTableSearch) {
  using dadedi_zod::doc::table_has_utf16;
  const Bytes t = font_table({"Arial", "VNI-Times"});
  EXPECT_TRUE(table_has_utf16(t, "VNI-"));
  EXPECT_FALSE(table_has_utf16(t, "vni-"));
  EXPECT_FALSE(table_has_utf16(t, ""));
  // At an odd offset too.
  Bytes odd{0};
  odd.insert(odd.end(), t.begin(), t.end());
  EXPECT_TRUE(table_has_utf16(odd, "Times"));
  EXPECT_FALSE(table_has_utf16(Bytes{'V', 0}, "VN"));
}

// The package of a text: its parts byte for byte, read back by xmllint and python3-docx.
TEST(DocText, TextToDocx) {
  const std::string text = "Dòng một\t<&>\"'\r\x01\n\nchữ \xEF\xBF\xBE\xEF\xBF\xBF\n";
  auto docx = dadedi_zod::doc::text_to_docx(text);
  ASSERT_TRUE(docx) << docx.error();
  auto zip = zaza::zip::Archive::open(*docx);
  ASSERT_TRUE(zip);
  std::vector<std::string> names;
  for (const auto& e : zip->entries()) {
    names.push_back(e.name);
    EXPECT_EQ(e.modified, zaza::zip::DosTime{}) << e.name;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"[Content_Types].xml", "_rels/.rels", "word/_rels/document.xml.rels",
                                             "word/document.xml", "word/styles.xml"}));
  auto part = [&](const char* name) {
    auto b = zip->read(name);
    return std::string(b->begin(), b->end());
  };
  const std::string w = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";
  EXPECT_EQ(part("word/document.xml"),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document xmlns:w=")" + w +
                R"("><w:body><w:p><w:r><w:t xml:space="preserve">Dòng một	&lt;&amp;&gt;"'</w:t></w:r></w:p>)"
                R"(<w:p></w:p><w:p><w:r><w:t xml:space="preserve">chữ </w:t></w:r></w:p><w:p></w:p>)"
                R"(<w:sectPr><w:pgSz w:w="11906" w:h="16838"/><w:pgMar w:top="1134" w:right="850" w:bottom="1134" )"
                R"(w:left="1701" w:header="720" w:footer="720" w:gutter="0"/></w:sectPr></w:body></w:document>)");
  EXPECT_EQ(part("_rels/.rels"),
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
            R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>)");
  EXPECT_NE(part("word/styles.xml").find(R"(<w:sz w:val="26"/>)"), std::string::npos);
  {
    auto empty = dadedi_zod::doc::text_to_docx("");
    auto body = zaza::zip::Archive::open(*empty)->read("word/document.xml");
    EXPECT_NE(std::string(body->begin(), body->end()).find("<w:body><w:p></w:p><w:sectPr>"), std::string::npos);
  }

  char tmpl[] = "/tmp/zaza-doc-XXXXXX";
  const fs::path dir = mkdtemp(tmpl);
  const fs::path file = dir / "t.docx";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(docx->data()), static_cast<std::streamsize>(docx->size()));
  for (const auto& e : zip->entries()) {
    std::ofstream(dir / "part.xml") << part(e.name.c_str());
    EXPECT_EQ(zaza_test::run("xmllint --noout '" + (dir / "part.xml").string() + "' 2>&1 && echo ok"), "ok\n") << e.name;
  }
  EXPECT_EQ(zaza_test::run("/usr/bin/python3 -c \"import docx,sys; d=docx.Document(sys.argv[1]); "
                           "print(repr([p.text for p in d.paragraphs]))\" '" + file.string() + "' 2>&1"),
            "['Dòng một\\t<&>\"\\'', '', 'chữ ', '']\n");
  fs::remove_all(dir);
}

}  // namespace

}  // namespace doc_text_test
