// Random op streams on real documents: a save never crashes, and what it writes is a package
// that unzip and xmllint accept; a refused save says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "docxedit/docximg.hpp"
#include "docxedit/docxstyles.hpp"
#include "docxedit/docxtblfmt.hpp"
#include "edit/tableops.hpp"
#include "save_util.hpp"
#include "zaza/zip/zip.hpp"

using namespace save_test;

namespace {

std::string fmt_u(unsigned char c) {
  static const char* hex = "0123456789abcdef";
  return std::string("\\u00") + hex[c >> 4] + hex[c & 15];
}

const char* const kKinds[] = {"ins", "del",    "splitp", "joinp",  "fmt",     "jc",     "pp",      "ind",  "spc",
                              "tab", "numpr",  "pstyle", "imgfmt", "notedef", "cmtdef", "cmtdone", "bogus"};
const char* const kTableKinds[] = {"insrow", "delrow", "inscol", "delcol", "cellfmt", "tblfmt"};
const char* const kFmtKeys[] = {"b",  "i",  "u",     "strike", "dstrike", "caps",   "smallcaps", "outline", "hidden", "math",
                                "sz", "cs", "pos",   "vert",   "color",   "shd",    "hl",        "cbdr",    "font",   "rstyle",
                                "ustyle", "lang", "bm", "href", "fld", "cmt", "note", "rev", "nope"};
// Texts that strain a writer: control characters and U+FFFE (the three escaped bytes), which XML
// 1.0 cannot hold, markup and "]]>", the separators the payloads below are built with, an empty
// string, and a number too large for 64 bits.
const char* const kTexts[] = {"a",  "Tiếng Việt", "\t", "\n", "\u0001", "\u0002", "\u0007", "\ue000", "<&>\"'", "]]>",
                              "\\", "\xEF\xBF\xBE", "|", ";", "=", "", "999999999999999999999", "-1", "ffffff", "x|y|z"};

// The distribution includes both its ends, hence the -1; an empty list would wrap that bound round
// to a huge index. Taking the list by reference keeps its array type, which std::size needs.
std::string pick(std::mt19937& rng, const auto& list) {
  return list[std::uniform_int_distribution<std::size_t>(0, std::size(list) - 1)(rng)];
}

// Quotes and escapes a text so that whatever pick returns stays one JSON string. The loop reads
// unsigned bytes: the bytes of UTF-8 letters are 0x80 and up, and as signed chars they would be
// negative, fall under 0x20 and be escaped one by one.
std::string json_str(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += static_cast<char>(c);
    else if (c < 0x20) out += fmt_u(c);
    else out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

TEST(SaveHostile, RandomOpStreams) {
  TempDir tmp;
  std::vector<Bytes> docs;
  for (const char* dir : {"docx", "edit"}) {
    for (const auto& e : fs::directory_iterator(fs::path(ZAZA_FIXTURES) / dir)) {
      if (e.path().extension() == ".docx") docs.push_back(read_file(e.path()));
    }
  }
  // Without a document the loops below would check nothing.
  ASSERT_FALSE(docs.empty());
  // A fixed seed, so a rerun of the same build draws the same numbers. Which document meets which
  // stream still depends on the order directory_iterator gives, so the failure messages print the
  // ops themselves.
  std::mt19937 rng(20261212);
  std::size_t saved = 0, refused = 0;
  std::vector<fs::path> xml_files;
  for (std::size_t d = 0; d < docs.size(); ++d) {
    for (int round = 0; round < 30; ++round) {
      std::string ops = "[";
      // Table ops first, as the client sends them, and now and then one out of order.
      const int tables = std::uniform_int_distribution<int>(0, 3)(rng);
      // From 1 to 28 ops, never an empty stream.
      const int n = tables + std::uniform_int_distribution<int>(1, 25)(rng);
      const bool late_table = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
      for (int i = 0; i < n; ++i) {
        // The whole || expression is the condition of the ?:. With tables = 2, n = 5 and
        // late_table set, ops 0, 1 and 4 are table ops and ops 2 and 3 come from kKinds.
        const std::string kind = i < tables || (late_table && i == n - 1) ? pick(rng, kTableKinds) : pick(rng, kKinds);
        const bool table = std::find(std::begin(kTableKinds), std::end(kTableKinds), kind) != std::end(kTableKinds);
        // The range starts at -1 so that an index before the first one is tried too; table ops
        // stay at 1 or below.
        const int para = std::uniform_int_distribution<int>(-1, table ? 1 : 12)(rng);
        // Also feeds the numbers in the payloads below, so it has to be drawn before them.
        const int at = std::uniform_int_distribution<int>(0, 20)(rng);
        // Kinds without a line of their own below keep this bare text as payload, whether or not
        // it means anything to them.
        std::string payload = pick(rng, kTexts);
        if (kind == "fmt") payload = std::to_string(std::uniform_int_distribution<int>(0, 30)(rng)) + "," + pick(rng, kFmtKeys) + "," + pick(rng, kTexts);
        if (kind == "pp") payload = "bdr=top,zz;before=" + pick(rng, kTexts) + ";shd=" + pick(rng, kTexts);
        if (kind == "numpr") payload = "set:" + std::to_string(8000 + at) + ":" + pick(rng, kTexts);
        // With at from 0 to 20 the ids run from -5 to 15, so negative ids and zero come up as
        // well.
        if (kind == "notedef" || kind == "cmtdef") payload = std::to_string(at - 5) + "|" + pick(rng, kTexts) + "|" + pick(rng, kTexts);
        if (kind == "imgfmt") payload = "wrap=square;crop=100,0,10,0;w=" + pick(rng, kTexts) + ";alt=" + pick(rng, kTexts);
        if (kind == "tblfmt") payload = "w=2000;hdr=1;dist=cols;mar=1,2,3";
        if (kind == "cellfmt") payload = "c=" + std::to_string(at % 3) + ";shd=" + pick(rng, kTexts) + ";bdr=top;valign=center";
        if (i) ops += ",";
        // Kind and payload go through json_str, so the stream is well-formed JSON whatever the
        // texts hold, and the odd values get past the JSON syntax to the ops.
        ops += "[" + json_str(kind) + "," + std::to_string(para) + "," + std::to_string(at) + "," + json_str(payload) + "]";
      }
      ops += "]";
      auto out = save_ops(docs[d], ops);
      if (!out.ok()) {
        // Refusing is a valid outcome here, but only with a message; a refused round has no
        // package to check.
        EXPECT_FALSE(out.error().empty());
        ++refused;
        continue;
      }
      ++saved;
      auto archive = zaza::zip::Archive::open(*out);
      ASSERT_TRUE(archive.ok()) << archive.error() << "\n" << ops;
      // Reads every entry, not just the directory, so a broken entry shows up with the ops that
      // made it.
      for (const auto& e : archive->entries()) ASSERT_TRUE(archive->read(e).ok()) << e.name << "\n" << ops;
      // Document and round number, such as "3-12-", keep the files of all rounds apart in the one
      // temporary directory.
      const std::string prefix = std::to_string(d) + "-" + std::to_string(round) + "-";
      for (const fs::path& p : extract_xml(*out, tmp.path, prefix)) xml_files.push_back(p);
      // Starts unzip for rounds 0, 10 and 20 only, as each check costs a file and a process; the
      // archive checks above run on each saved round.
      if (round % 10 == 0) {
        const fs::path file = tmp.path / (prefix + "out.docx");
        write_file(file, *out);
        EXPECT_NE(run("unzip -tq '" + file.string() + "' 2>&1").find("No errors"), std::string::npos) << ops;
      }
    }
  }
  // Guards the test itself: if most streams were refused, the checks on saved packages would
  // hardly run.
  EXPECT_GT(saved, refused);
  // One pass over the files of all rounds, while tmp still exists. xmllint prints nothing for
  // well-formed files, so any output fails the test.
  EXPECT_EQ(xmllint(xml_files), "");
}

// Every cut of a drawing and of a table, and a self-closing element where an end tag was
// expected: the text editors stay inside the text and never fail.
TEST(SaveHostile, TruncatedPartXml) {
  const std::string drawing =
      "<w:r><w:drawing><wp:anchor behindDoc=\"0\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"column\">"
      "<wp:posOffset>0</wp:posOffset></wp:positionH><wp:extent cx=\"100\" cy=\"200\"/><wp:effectExtent l=\"0\"/>"
      "<wp:wrapSquare wrapText=\"bothSides\"/><wp:docPr id=\"1\"/><a:graphic><pic:pic><pic:blipFill><a:blip r:embed=\"r\">"
      "<a:lum bright=\"1\"/><a:extLst/></a:blip><a:srcRect l=\"5\"/><a:stretch/></pic:blipFill><pic:spPr><a:xfrm/>"
      "<a:ln w=\"1\"/></pic:spPr></pic:pic></a:graphic></wp:anchor></w:drawing></w:r>";
  // The grid span does not fit in 64 bits, the second grid column has no width and the second row
  // has no properties, so missing and overflowing values are met even in the uncut table.
  const std::string table =
      "<w:tbl><w:tblPr><w:jc w:val=\"left\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"10\"/><w:gridCol/></w:tblGrid><w:tr><w:trPr/>"
      "<w:tc><w:tcPr><w:gridSpan w:val=\"99999999999999999999\"/></w:tcPr><w:p/></w:tc></w:tr><w:tr><w:tc><w:p/></w:tc></w:tr></w:tbl>";
  const char* formats[] = {"wrap=inline", "wrap=tight;posx=5", "crop=1,2,3,4;w=1", "reset=1;bdr=00ff00", "gray=1;alt=x\"<",
                           "fliph=1;flipv=0;transp=50"};
  const char* tfmts[] = {"w=2000", "dist=cols", "hdr=1;h=5", "fit=auto;mar=1,2,3;jc=right;ind=-1"};
  // The bound is inclusive: cut 0 gives an empty string and the last cut the whole drawing. The
  // results are dropped, since the test asks only that no call crashes or throws.
  for (std::size_t cut = 0; cut <= drawing.size(); ++cut) {
    const std::string d = drawing.substr(0, cut);
    for (const char* f : formats) (void)dadedi_zod::docximg::apply_xml(d, dadedi_zod::docximg::parse(f));
    (void)dadedi_zod::docximg::to_anchor(d);
    std::string c = d;
    dadedi_zod::docxstyles::set_child(c, "x", "<w:x/>", dadedi_zod::docxstyles::R_PR_ORDER);
  }
  for (std::size_t cut = 0; cut <= table.size(); ++cut) {
    const std::string t = table.substr(0, cut);
    // Small values and the largest 64-bit one, where adding even 1 wraps round to 0.
    for (std::uint64_t at : {0ull, 1ull, 5ull, ~0ull}) {
      for (const char* f : tfmts) (void)dadedi_zod::docxtblfmt::apply_xml(t, at, dadedi_zod::docxtblfmt::parse(f));
    }
    (void)dadedi_zod::docx::empty_cell_xml(t);
    (void)dadedi_zod::docx::apply_table_ops_xml("<w:body>" + t, {{"insrow", 0, 1, ""}, {"inscol", 0, 0, ""}, {"cellfmt", 0, 0, "c=0;shd=FF0000;bdr=top"}});
  }
}
