// Legacy .doc files written by LibreOffice from python3-docx documents (sections, a table of
// contents, lists, tables, pictures, notes, headers, tracked changes, a text box, legacy fonts,
// shading, tab leaders and a character style)
// converted with their formatting: python3-docx and xmllint read the packages, LibreOffice reads the
// same text from our package as from the .doc, and the reader's model holds what the writer does
// not write yet (pictures) and counts what it leaves out (text boxes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "command.hpp"
#include "lo_docs.hpp"
#include "doc/doc.hpp"
#include "scoped_env.hpp"
#include "vuzudizuv/docbin/read.hpp"

namespace doc_formatted_test {

namespace {

namespace fs = std::filesystem;
using Env = zaza_test::ScopedEnv;
using Bytes = std::vector<std::uint8_t>;
namespace model = vuzudizuv_doc;

const std::vector<std::string> kFormatted = {"muc", "dau-trang", "chan-le", "muc-luc", "danh-sach", "bang",
                                             "hinh", "sua", "hop-chu", "mau"};
// From the text suite's sources: legacy fonts and fields, also rewritten as 8-bit text.
const std::vector<std::string> kLegacy = {"tcvn3", "vni", "fields"};

std::string quote(const fs::path& p) { return "'" + p.string() + "'"; }

Bytes read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), {});
}

struct Files {
  fs::path dir;
  std::map<std::string, Bytes> docs;
  std::map<std::string, dadedi_zod::doc::Converted> ours;
  std::map<std::string, std::string> lo, lo_of_ours;
  std::string facts;    // read_formatted.py over every package
  std::string xmllint;  // its complaints
  std::string error;
};

Files make_files() {
  Files f;
  char tmpl[] = "/tmp/zaza-docfmt-XXXXXX";
  f.dir = mkdtemp(tmpl);
  for (const char* sub : {"ours", "parts"}) fs::create_directories(f.dir / sub);
  std::vector<std::string> sources = kFormatted;
  sources.insert(sources.end(), kLegacy.begin(), kLegacy.end());
  const fs::path peers = doc_lo::docs("docfmt", {"make_formatted.py", "make_docs.py"}, sources, kLegacy, f.error);
  if (!f.error.empty()) return f;

  std::string packages, unzip, ours_key;
  for (const auto& entry : fs::directory_iterator(peers / "doc")) {
    const std::string name = entry.path().stem().string();
    f.docs[name] = read_file(entry.path());
    const Bytes lo = read_file(peers / "txt" / (name + ".txt"));
    f.lo[name] = std::string(lo.begin(), lo.end());
    Env a("VN_ENCODING", nullptr), b("ZAZA_DOC_TEXTONLY", nullptr);
    auto c = dadedi_zod::doc::doc_to_docx_converted(f.docs[name]);
    if (!c) continue;
    const fs::path out = f.dir / "ours" / ("ours-" + name + ".docx");
    std::ofstream(out, std::ios::binary)
        .write(reinterpret_cast<const char*>(c->docx.data()), static_cast<std::streamsize>(c->docx.size()));
    ours_key += name + ":" + std::string(c->docx.begin(), c->docx.end());
    f.ours[name] = std::move(*c);
    packages += " " + quote(out);
    unzip += "unzip -q -o " + quote(out) + " -d " + quote(f.dir / "parts" / name) + " && ";
  }
  // LibreOffice's reading of our packages: made again only when a package changes.
  const fs::path read_back = doc_lo::read_back("docfmt-ours", f.dir / "ours", ours_key, f.error);
  for (const auto& [name, bytes] : f.docs) {
    const Bytes of_ours = read_file(read_back / "txt" / ("ours-" + name + ".txt"));
    f.lo_of_ours[name] = std::string(of_ours.begin(), of_ours.end());
  }
  f.facts = zaza_test::run("/usr/bin/python3 " + doc_lo::kHere + "read_formatted.py" + packages + " 2>&1");
  f.xmllint = zaza_test::run(unzip + "find " + quote(f.dir / "parts") +
                             " -name '*.xml' -o -name '*.rels' | xargs xmllint --noout 2>&1");
  return f;
}

const Files& files() {
  static const Files f = make_files();
  return f;
}

class DocFormatted : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(files().error, "");
    for (const auto& s : kFormatted) ASSERT_TRUE(files().docs.count(s)) << "LibreOffice wrote no " << s << ".doc";
  }
  static void TearDownTestSuite() {
    if (!testing::UnitTest::GetInstance()->failed_test_count() && !std::getenv("ZAZA_KEEP")) fs::remove_all(files().dir);
  }
};

// Lines without the empty ones, ends trimmed, byte order mark dropped.
std::string lines(std::string_view text) {
  std::string t(text);
  if (t.starts_with("\xEF\xBB\xBF")) t.erase(0, 3);
  std::string out, line;
  std::istringstream in(t);
  while (std::getline(in, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (!line.empty()) out += line + "\n";
  }
  return out;
}

TEST_F(DocFormatted, EveryFileKeepsItsFormatting) {
  // A formatted conversion falls back to the text only when a word of the file would be lost;
  // none of these loses one.
  for (const auto& [name, bytes] : files().docs) {
    ASSERT_TRUE(files().ours.count(name)) << name;
    EXPECT_EQ(files().ours.at(name).formatted, 1) << name;
  }
  EXPECT_EQ(files().xmllint, "");
}

TEST_F(DocFormatted, Python3DocxReadsTheStructure) {
  const std::vector<std::string> expected = {
      "muc section 595x842 portrait",
      "muc section 842x595 landscape",
      "muc heading 'Chương một: Quy định chung' outline 0",
      "muc heading 'Mục nhỏ của chương' outline 1",
      "muc footnotes 2",
      "muc endnotes 1",
      "dau-trang header 'Đầu trang thường'",
      // The mark that closes a header story is no paragraph of it.
      "dau-trang header paragraphs 1",
      "chan-le header 'Đầu trang lẻ'",
      // The table of contents keeps one paragraph per entry, its field open over all of them;
      // the nested links and page references show only their results.
      "muc-luc field 'Giới thiệu chung\\t1' begin 1 end 0 'TOC \\\\z \\\\o \"1-3\" \\\\u \\\\h'",
      "muc-luc bookmark _Toc2 'Phạm vi áp dụng'",
      "muc-luc bookmark trong 'trong'",
      "muc-luc bookmark Ngoai 'Ngoài trong tiếp'",
      "danh-sach numbered 'Người lao động được nghỉ phép năm' num 7",
      "danh-sach level num 7 text 'Khoản %1.'",
      "bang table 3 rows grid 3",
      "bang row 0 ['Ô gộp ngang/span2/lines', 'Ô 1.3/lines']",
      "bang row 1 ['Ô 2.1/lines', 'Ô 2.2/lines', 'Ô gộp dọc/vrestart/lines']",
      "bang row 2 ['Ô 3.1/lines', 'Ô 3.2/lines', '/vcontinue/lines']",
      // What the page shows: the lead-in in its character style, the tab stops with their
      // leaders, the shaded header row, the nested table's text inside its cell, and no list
      // label before a typed heading number.
      "mau run style Strong 'Người soạn:'",
      "mau tabs 'Ký hiệu:\\t1C24TBT' ['right dot 9638']",
      "mau tabs '\\tNGƯỜI MUA HÀNG\\tNGƯỜI BÁN HÀNG' ['center none 2400', 'center none 7200']",
      "mau table 2 rows grid 2",
      "mau row 0 ['Mục/fill 4472C4/lines', 'Nội dung/fill 4472C4/lines']",
      "mau row 1 ['Hàng một/lines', 'Trước bảng trong.|Trong một|Trong hai|Sau bảng trong./lines']",
      "mau numbered '1. Bảng có ô gộp' num 0",
      "sua deleted 'Câu đã xoá bỏ. ' by Nguyễn Văn An",
      "sua inserted 'Câu được thêm vào.' by Trần Thị Bình",
      "fields field 'Page 1' begin 1 end 1 'PAGE'",
      "fields hyperlink 'le site'",
      // Legacy fonts: decoded, the capitals font in capitals, drawn in a Unicode face.
      "tcvn3 font Times New Roman 'CỘNG HOÀ XÃ '",
      "tcvn38 font Times New Roman 'Độc lập - Tự'",
      "vni8 font Times New Roman 'Cộng hoà xã '",
  };
  for (const auto& line : expected) {
    EXPECT_NE(files().facts.find(line + "\n"), std::string::npos) << line << "\n" << files().facts;
  }
  for (std::string_view hidden : {"HYPERLINK", "PAGEREF", "_Toc1 \\h"}) {
    for (const auto& [name, c] : files().ours) {
      const auto text = zaza_test::run("unzip -p " + quote(files().dir / "ours" / ("ours-" + name + ".docx")) +
                                       " word/document.xml | grep -o '<w:t[ >][^<]*' | grep -c '" +
                                       std::string(hidden) + "' || true");
      EXPECT_EQ(text, "0\n") << name << " shows " << hidden;
    }
  }
}

TEST_F(DocFormatted, LibreOfficeReadsTheSameText) {
  for (const auto& [name, lo] : files().lo) {
    // LibreOffice shows legacy-font text undecoded; the page field it computes afresh; the text it
    // gives of a .doc whose table holds another table runs the outer cells together.
    if (name.starts_with("tcvn3") || name.starts_with("vni") || name.starts_with("fields") || name == "mau") continue;
    ASSERT_FALSE(lines(lo).empty()) << name;
    EXPECT_EQ(lines(files().lo_of_ours.at(name)), lines(lo)) << name;
  }
}

TEST_F(DocFormatted, TheModelHoldsPicturesAndCountsWhatIsLeftOut) {
  auto read = vuzudizuv_docbin::read(files().docs.at("hinh"));
  ASSERT_TRUE(read.ok());
  std::vector<std::string> media;
  for (const auto& [name, bytes] : read->doc.media) media.push_back(name);
  EXPECT_EQ(media, (std::vector<std::string>{"image1.png", "image2.jpeg"}));
  std::vector<const model::Picture*> pictures;
  for (const auto& b : read->doc.body) {
    if (const auto* p = std::get_if<model::Paragraph>(b.get())) {
      for (const auto& o : p->objects) {
        if (const auto* pic = std::get_if<model::Picture>(&o)) pictures.push_back(pic);
      }
    }
  }
  ASSERT_EQ(pictures.size(), 2u);
  // 4 cm wide, half as high.
  EXPECT_NEAR(pictures[0]->width, 113.4, 1.0);
  EXPECT_NEAR(pictures[0]->height, 56.7, 1.0);
  EXPECT_EQ(read->left_out.pictures, 0u);
  const auto& png = *read->doc.media.at("image1.png");
  EXPECT_EQ(Bytes(png.begin(), png.begin() + 4), (Bytes{0x89, 'P', 'N', 'G'}));

  // Pictures the package does not draw are told to the user.
  const std::size_t at = files().facts.find("hinh media ");
  ASSERT_NE(at, std::string::npos);
  const std::uint64_t drawn = std::stoull(files().facts.substr(at + 11));
  EXPECT_EQ(files().ours.at("hinh").left_out.pictures + drawn, 2u);
  EXPECT_EQ(files().ours.at("hop-chu").left_out.text_boxes, 1u);
  EXPECT_EQ(files().ours.at("muc").left_out.text_boxes, 0u);
}

}  // namespace

}  // namespace doc_formatted_test
