// Legacy .doc files written by LibreOffice from python3-docx documents (Western text, Vietnamese in
// TCVN3, VNI and Unicode, fields, a table), as it writes them (one 16-bit piece) and rewritten with
// 8-bit text (to8bit.py). Our text equals what LibreOffice, catdoc and antiword read; legacy
// Vietnamese comes out as glibc's iconv decodes it; the DOCX we make reads back in xmllint,
// python3-docx and LibreOffice; the reader's binary structures find the same text and formats.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "command.hpp"
#include "lo_docs.hpp"
#include "scoped_env.hpp"
#include "doc/doc.hpp"
#include "vuzudizuv/docbin/bins.hpp"
#include "vuzudizuv/docbin/fib.hpp"
#include "vuzudizuv/docbin/pieces.hpp"
#include "vuzudizuv/docbin/stream.hpp"
#include "zaza/base/utf8.hpp"

namespace doc_peer_test {

namespace {

namespace fs = std::filesystem;
using Env = zaza_test::ScopedEnv;
namespace db = vuzudizuv_docbin;
using Bytes = std::vector<std::uint8_t>;
using dadedi_zod::doc::extract_doc_text_opts;

const std::vector<std::string> kSources = {"western", "tcvn3", "vni", "unicode", "fields", "table"};
// The sources whose text Windows-1252 holds: they also get an 8-bit copy, named with an "8".
const std::vector<std::string> kEightBit = {"western", "tcvn3", "vni", "fields", "table"};

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

// The files and every reading of them, made once for the suite: one LibreOffice call writes the
// .doc files, one more reads them (and our DOCX packages) as text.
struct Files {
  fs::path dir;
  std::map<std::string, Bytes> docs;     // by name: "western", "western8", …
  std::map<std::string, std::string> ours;   // our text (default switches)
  std::map<std::string, std::string> plain;  // our text without re-decoding, field instructions kept
  std::map<std::string, std::string> lo, catdoc, antiword;
  std::map<std::string, std::string> lo_of_ours;  // LibreOffice's reading of our DOCX
  std::string error;
};

std::string text_of(const std::optional<std::string>& t) { return t ? *t : "(none)"; }

Files make_files() {
  Files f;
  char tmpl[] = "/tmp/zaza-docpeer-XXXXXX";
  f.dir = mkdtemp(tmpl);
  fs::create_directories(f.dir / "ours");
  const fs::path peers = doc_lo::docs("docpeer", {"make_docs.py"}, kSources, kEightBit, f.error);
  if (!f.error.empty()) return f;

  std::string ours_key;
  for (const auto& entry : fs::directory_iterator(peers / "doc")) {
    const std::string name = entry.path().stem().string();
    f.docs[name] = read_file(entry.path());
    f.catdoc[name] = zaza_test::run("catdoc -w -d utf-8 " + quote(entry.path()) + " 2>/dev/null");
    f.antiword[name] = zaza_test::run("antiword -w 0 -m UTF-8.txt " + quote(entry.path()) + " 2>/dev/null");
    const Bytes lo = read_file(peers / "txt" / (name + ".txt"));
    f.lo[name] = std::string(lo.begin(), lo.end());
    {
      Env a("VN_ENCODING", nullptr), b("ZAZA_DOC_TEXTONLY", nullptr);
      f.ours[name] = text_of(extract_doc_text_opts(f.docs[name], true));
      // The text-only package (the formatted one has a suite of its own).
      Env text_only("ZAZA_DOC_TEXTONLY", "nofields");
      auto docx = dadedi_zod::doc::doc_to_docx_mode(f.docs[name]);
      if (docx) {
        std::ofstream(f.dir / "ours" / ("ours-" + name + ".docx"), std::ios::binary)
            .write(reinterpret_cast<const char*>(docx->first.data()), static_cast<std::streamsize>(docx->first.size()));
        ours_key += name + ":" + std::string(docx->first.begin(), docx->first.end());
      }
    }
    Env a("VN_ENCODING", "none");
    f.plain[name] = text_of(extract_doc_text_opts(f.docs[name], false));
  }
  // LibreOffice's reading of our packages: made again only when a package changes.
  const fs::path read_back = doc_lo::read_back("docpeer-ours", f.dir / "ours", ours_key, f.error);
  for (const auto& [name, bytes] : f.docs) {
    const Bytes of_ours = read_file(read_back / "txt" / ("ours-" + name + ".txt"));
    f.lo_of_ours[name] = std::string(of_ours.begin(), of_ours.end());
  }
  return f;
}

const Files& files() {
  static const Files f = make_files();
  return f;
}

class DocPeers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(files().error, "");
    for (const auto& s : kSources) ASSERT_TRUE(files().docs.count(s)) << "LibreOffice wrote no " << s << ".doc";
    for (const auto& s : kEightBit) ASSERT_TRUE(files().docs.count(s + "8")) << s;
  }
  static void TearDownTestSuite() {
    if (!testing::UnitTest::GetInstance()->failed_test_count() && !std::getenv("ZAZA_KEEP")) fs::remove_all(files().dir);
  }
};

// The lines of a reading with their ends trimmed, without empty lines and without soft hyphens
// (which catdoc and antiword drop): the peers differ in how they end lines and space paragraphs.
std::string lines(std::string_view text) {
  std::string t(text);
  if (t.starts_with("\xEF\xBB\xBF")) t.erase(0, 3);
  std::string out, line;
  std::istringstream in(t);
  while (std::getline(in, line)) {
    for (std::size_t at; (at = line.find("\xC2\xAD")) != std::string::npos;) line.erase(at, 2);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    out += line;
    out += '\n';
  }
  return out;
}

// The words alone: LibreOffice writes every table cell on a line of its own, catdoc a row per line
// with tabs between cells, and catdoc turns field marks into spaces.
std::string words(std::string_view text) {
  std::istringstream in(lines(text));
  std::string w, out;
  while (in >> w) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST_F(DocPeers, EightBitCopiesReadAsTheOriginals) {
  const Files& f = files();
  for (const auto& s : kEightBit) {
    EXPECT_EQ(f.catdoc.at(s + "8"), f.catdoc.at(s)) << s;
    EXPECT_EQ(f.lo.at(s + "8"), f.lo.at(s)) << s;
    EXPECT_EQ(f.antiword.at(s + "8"), f.antiword.at(s)) << s;
    EXPECT_EQ(f.plain.at(s + "8"), f.plain.at(s)) << s;
  }
}

TEST_F(DocPeers, TextEqualsThePeers) {
  const Files& f = files();
  for (const auto& [name, bytes] : f.docs) {
    const bool laid_out = name.starts_with("table") || name.starts_with("fields");
    // LibreOffice shows field results only, as we do by default; catdoc keeps the instructions.
    std::string ours_results;
    {
      Env e("VN_ENCODING", "none");
      ours_results = text_of(extract_doc_text_opts(bytes, true));
    }
    if (laid_out) {
      EXPECT_EQ(words(ours_results), words(f.lo.at(name))) << name;
      // catdoc writes the field marks as spaces: the characters alone are compared.
      auto chars = [](std::string_view t) {
        std::string w = words(t);
        std::erase(w, ' ');
        return w;
      };
      EXPECT_EQ(chars(f.plain.at(name)), chars(f.catdoc.at(name))) << name;
    } else {
      EXPECT_EQ(lines(ours_results), lines(f.lo.at(name))) << name;
      EXPECT_EQ(lines(f.plain.at(name)), lines(f.catdoc.at(name))) << name;
      EXPECT_EQ(lines(f.plain.at(name)), lines(f.antiword.at(name))) << name;
    }
  }
}

// Western 8-bit text is left as Windows-1252 reads it; text in legacy Vietnamese fonts is decoded
// (TCVN3 as iconv decodes the same bytes); 16-bit text is never touched.
TEST_F(DocPeers, LegacyVietnamese) {
  const Files& f = files();
  const std::string viet = lines(f.ours.at("unicode"));
  ASSERT_NE(viet.find("Cộng hoà xã hội chủ nghĩa Việt Nam\nĐộc lập - Tự do - Hạnh phúc\n"), std::string::npos) << viet;
  for (const char* name : {"western8", "fields8", "table8"}) EXPECT_EQ(f.ours.at(name), text_of([&] {
    Env e("VN_ENCODING", "none");
    return extract_doc_text_opts(f.docs.at(name), true);
  }())) << name;
  EXPECT_EQ(lines(f.ours.at("tcvn38")), viet);
  EXPECT_EQ(lines(f.ours.at("vni8")), viet);
  // iconv's reading of the bytes that Windows-1252 showed.
  const fs::path shown = f.dir / "tcvn3-shown.txt";
  std::ofstream(shown) << f.plain.at("tcvn38");
  EXPECT_EQ(lines(f.ours.at("tcvn38")),
            lines(zaza_test::run("iconv -f UTF-8 -t CP1252 " + quote(shown) + " | iconv -f TCVN5712-1 -t UTF-8")));
  // As LibreOffice writes them, 16-bit: as every peer shows them.
  EXPECT_EQ(lines(f.ours.at("tcvn3")), lines(f.lo.at("tcvn3")));
  EXPECT_NE(f.ours.at("tcvn3").find("Céng hoµ"), std::string::npos);
}

TEST_F(DocPeers, DocxReadsBack) {
  const Files& f = files();
  for (const auto& [name, text] : f.ours) {
    const fs::path docx = f.dir / "ours" / ("ours-" + name + ".docx");
    ASSERT_TRUE(fs::exists(docx)) << name;
    EXPECT_EQ(zaza_test::run("unzip -p " + quote(docx) + " word/document.xml | xmllint --noout - 2>&1 && echo ok"), "ok\n")
        << name;
    // One paragraph per line, empty ones included.
    std::string paras = zaza_test::run("/usr/bin/python3 -c \"import docx,sys; "
                                       "print('\\n'.join(p.text for p in docx.Document(sys.argv[1]).paragraphs))\" " +
                                       quote(docx) + " 2>&1");
    EXPECT_EQ(paras, text + "\n") << name;
    if (name.starts_with("table")) {
      EXPECT_EQ(words(f.lo_of_ours.at(name)), words(text)) << name;
    } else {
      EXPECT_EQ(lines(f.lo_of_ours.at(name)), lines(text)) << name;
    }
  }
}

// The reader's structures on the real files: the FIB, the piece table walked character by
// character, and the formats the bin tables give (a bold run, a heading's style) in both the
// 16-bit file and its 8-bit copy.
TEST_F(DocPeers, BinaryStructures) {
  const Files& f = files();
  for (const char* name : {"western", "western8"}) {
    SCOPED_TRACE(name);
    auto cfb = zaza::cfb::File::open(f.docs.at(name));
    ASSERT_TRUE(cfb);
    auto word = db::stream(*cfb, "WordDocument");
    ASSERT_TRUE(word);
    auto fib = db::Fib::parse(*word);
    ASSERT_TRUE(fib);
    EXPECT_FALSE(fib->encrypted);
    auto table = db::stream(*cfb, fib->which_table ? "1Table" : "0Table");
    ASSERT_TRUE(table);
    auto clx = fib->pair(db::FcLcbPair::Clx, table->size());
    ASSERT_TRUE(clx);
    auto pieces = db::PieceTable::parse(*table, clx->fc, clx->lcb);
    ASSERT_TRUE(pieces);
    EXPECT_EQ(pieces->pieces.size(), 1u);
    EXPECT_EQ(pieces->pieces[0].compressed, std::string_view(name) == "western8");

    std::string text;
    std::vector<std::uint32_t> cp_of_byte;  // the CP of each byte of `text`
    for (std::uint32_t cp = 0; cp < fib->ccp_text;) {
      const db::CharAt c = pieces->char_at(*word, cp);
      if (!c.ch) {
        if (!c.next) break;
        cp = *c.next;
        continue;
      }
      zaza::base::utf8::append(text, *c.ch == '\r' ? '\n' : *c.ch);
      cp_of_byte.resize(text.size(), cp);
      cp += c.step;
    }
    EXPECT_EQ(lines(text), lines(f.ours.at("western")));

    auto chpx = fib->pair(db::FcLcbPair::PlcfBteChpx, table->size());
    auto papx = fib->pair(db::FcLcbPair::PlcfBtePapx, table->size());
    ASSERT_TRUE(chpx && papx);
    auto chp = db::Bins::parse(*table, chpx->fc, chpx->lcb);
    auto pap = db::Bins::parse(*table, papx->fc, papx->lcb);
    ASSERT_TRUE(chp && pap);
    auto cp_of = [&](std::string_view s) { return cp_of_byte.at(text.find(s)); };
    auto bold = [&](std::string_view s) {
      const auto g = chp->chpx(*word, pieces->fc_at(cp_of(s)));
      const Bytes sprm{0x35, 0x08, 0x01};  // sprmCFBold on
      return std::search(g.begin(), g.end(), sprm.begin(), sprm.end()) != g.end();
    };
    EXPECT_TRUE(bold("très gras"));
    EXPECT_FALSE(bold("Texte normal"));
    EXPECT_FALSE(bold(" et la fin"));
    const auto heading = pap->papx(*word, pieces->fc_at(cp_of("Résumé")));
    const auto body = pap->papx(*word, pieces->fc_at(cp_of("Texte normal")));
    EXPECT_NE(heading.first, body.first);
    EXPECT_EQ(heading.first, 1);  // Heading 1
  }
}

}  // namespace

}  // namespace doc_peer_test
