// The edit-op stream's two forms: payload escaping, line reading, the JSON conversion, the
// cell-format payload, and replay of hostile lines.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <string>
#include <vector>

#include "edit/cellfmt.hpp"
#include "edit/ops.hpp"
#include "edit/replay.hpp"
#include "edit/texts.hpp"
#include "zaza/base/utf8.hpp"

namespace edit_ops_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

// The literals double each backslash, so "a\\tb" is the four characters a, backslash, t, b.
// Unescaping must be one pass from left to right: an escaped backslash followed by n has to give
// backslash and n, where separate replacements could produce a line feed.
TEST(Payload, UnescapeTable) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"a\\tb", "a\tb"},
      {"a\\nb", "a\nb"},
      {"a\\\\b", "a\\b"},
      {"\\q", "\\q"},            // unknown escape kept as written
      {"end\\", "end\\"},        // trailing backslash kept
      {"\\\\n", "\\n"},          // escaped backslash, then a plain n
      {"x\r", "x\r"},            // carriage returns are not escapes
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(unescape_payload(c.in), c.out) << c.in;
}

// Backslashes must be escaped too, or a text that already contains backslash and t would come back
// as a TAB.
TEST(Payload, RoundTripsThroughEscape) {
  for (std::string s : {"tab\there", "lf\nthere", "back\\slash", "\\t literal", "all\t\n\\\\n", "trail\\", "Tiếng\tViệt"}) {
    EXPECT_EQ(unescape_payload(escape_payload(s)), s) << s;
    // A raw TAB or LF would split the payload into further fields or lines, so neither may be left
    // after escaping.
    EXPECT_EQ(escape_payload(s).find_first_of("\t\n"), std::string::npos) << s;
  }
}

// A line needs three TABs; everything after the third is payload, even when empty. Indexes are
// decimal digits with at most one leading plus. The largest 64-bit value passes, and one more is
// rejected instead of wrapping round to 0.
TEST(OpLines, FieldsAndSkips) {
  struct Case {
    std::string line;
    bool ok;
    std::uint64_t para, at;
    std::string kind, payload;
  } cases[] = {
      {"ins\t3\t7\thello", true, 3, 7, "ins", "hello"},
      {"ins\t+3\t+0\tx", true, 3, 0, "ins", "x"},
      {"ins\t0\t0\ta\tb\tc", true, 0, 0, "ins", "a\tb\tc"},  // the payload keeps further TABs
      {"ins\t0\t0\t", true, 0, 0, "ins", ""},
      {"\t0\t0\tx", true, 0, 0, "", "x"},
      {"ins\t18446744073709551615\t0\tx", true, 18446744073709551615ull, 0, "ins", "x"},
      {"ins\t0\t0", false, 0, 0, "", ""},          // three fields
      {"ins\t-1\t0\tx", false, 0, 0, "", ""},      // negative
      {"ins\t1.5\t0\tx", false, 0, 0, "", ""},
      {"ins\t 1\t0\tx", false, 0, 0, "", ""},      // blank
      {"ins\t\t0\tx", false, 0, 0, "", ""},        // no digit
      {"ins\t+\t0\tx", false, 0, 0, "", ""},
      {"ins\t++1\t0\tx", false, 0, 0, "", ""},
      {"ins\t18446744073709551616\t0\tx", false, 0, 0, "", ""},  // beyond 64 bits
      {"ins\t0\t0x10\tx", false, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    auto op = parse_op_line(c.line);
    // This has to be an assertion that stops the test, because op is dereferenced below whenever
    // the line was read.
    ASSERT_EQ(op.has_value(), c.ok) << c.line;
    if (!op) continue;
    EXPECT_EQ(op->kind, c.kind);
    EXPECT_EQ(op->para, c.para);
    EXPECT_EQ(op->at, c.at);
    EXPECT_EQ(op->payload, c.payload);
  }
}

TEST(OpLines, SplitsAtLineFeedsAndDropsCr) {
  auto ops = read_op_lines("ins\t0\t0\ta\r\nbad line\njc\t1\t0\tcenter\r\ndel\t2\t5\t3");
  // The unreadable second line is dropped without ending the read, so the jc op moves up to index
  // 1.
  ASSERT_EQ(ops.size(), 3u);
  EXPECT_EQ(ops[0].payload, "a");
  EXPECT_EQ(ops[1].kind, "jc");
  EXPECT_EQ(ops[1].payload, "center");
  EXPECT_EQ(ops[2].kind, "del");  // last line without LF
  EXPECT_EQ(ops[2].payload, "3");
  EXPECT_TRUE(read_op_lines("").empty());
  EXPECT_TRUE(read_op_lines("\n\n\r\n").empty());
}

// Only integers within the signed 64-bit range are kept as indexes; everything else there becomes
// 0. A payload that is not a string is written as its JSON text, and a missing one is empty. A
// kind that is not a string becomes empty.
TEST(OpsJson, ConvertsElementByElement) {
  struct Case {
    std::string json, tsv;
  } cases[] = {
      {R"([["ins",0,0,"Xin "]])", "ins\t0\t0\tXin \n"},
      {R"([["ins",-1,2,"x"]])", "ins\t-1\t2\tx\n"},
      {R"([["ins",1.5,2,"x"]])", "ins\t0\t2\tx\n"},  // a fraction becomes 0
      {R"([["ins",1.0,1e2,"x"]])", "ins\t0\t0\tx\n"},  // 1.0 and 1e2 are floats for the reader
      {R"([["ins",9223372036854775807,0,"x"]])", "ins\t9223372036854775807\t0\tx\n"},
      {R"([["ins",9223372036854775808,0,"x"]])", "ins\t0\t0\tx\n"},  // above the signed range
      {R"([["ins",-9223372036854775808,0,"x"]])", "ins\t-9223372036854775808\t0\tx\n"},
      {R"([["ins","3",true,"x"]])", "ins\t0\t0\tx\n"},
      {R"([["jc",0,0,null]])", "jc\t0\t0\tnull\n"},
      {R"([["jc",0,0,5]])", "jc\t0\t0\t5\n"},
      {R"([["jc",0,0,{"a":[1,"b"]}]])", "jc\t0\t0\t{\"a\":[1,\"b\"]}\n"},
      {R"([["jc",0,0]])", "jc\t0\t0\t\n"},
      {R"([[]])", "\t0\t0\t\n"},
      {R"([[7,1,2,"x"]])", "\t1\t2\tx\n"},
      {R"([["ins",0,0,"a\tb\nc\\d\re"]])", "ins\t0\t0\ta\\tb\\nc\\\\d\re\n"},
      {R"([1,"x",null,["del",0,0,""]])", "del\t0\t0\t\n"},  // non-arrays are passed over
      {R"([["x\ndel\t0\t0",1,2,"y"]])", "x\\ndel\\t0\\t0\t1\t2\ty\n"},  // a kind cannot add a line
      {R"([])", ""},
      {R"({"ops":[]})", ""},
      {R"("ins")", ""},
      {R"(null)", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ops_json_to_tsv(nlohmann::json::parse(c.json)), c.tsv) << c.json;
    EXPECT_EQ(ops_json_text_to_tsv(c.json), c.tsv) << c.json;
  }
  // Text that cannot be parsed gives no lines, the same result as valid JSON that is not an array.
  EXPECT_EQ(ops_json_text_to_tsv("[[\"ins\",0,0,"), "");
  EXPECT_EQ(ops_json_text_to_tsv(""), "");
}

TEST(OpsJson, PayloadSurvivesJsonToLinesToUnescape) {
  const std::string payload = "tab\there\nnew line \\ back\\nslash\\";
  // json::array is spelled out because with bare braces the library chooses between array and
  // object from the contents.
  nlohmann::json ops = nlohmann::json::array({nlohmann::json::array({"ins", 4, 2, payload})});
  // Lines are split before payloads are unescaped, so the line feed inside this payload comes back
  // without having cut the op in two.
  const auto lines = read_op_lines(ops_json_to_tsv(ops));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].payload, payload);
  EXPECT_EQ(lines[0].para, 4u);
  EXPECT_EQ(lines[0].at, 2u);

  // A payload ending in CR loses it: the line reader drops a CR before the LF.
  ops = nlohmann::json::array({nlohmann::json::array({"ins", 0, 0, "x\r"})});
  EXPECT_EQ(read_op_lines(ops_json_to_tsv(ops))[0].payload, "x");

  // Negative indexes become unreadable lines.
  ops = nlohmann::json::array({nlohmann::json::array({"ins", -1, 0, "x"})});
  // The conversion keeps the minus sign, and the line reader then rejects the index, so the op
  // disappears instead of landing on paragraph 0.
  EXPECT_TRUE(read_op_lines(ops_json_to_tsv(ops)).empty());
}

TEST(CellFmt, Grammar) {
  using A = std::array<bool, 4>;
  auto f = parse_cellfmt("c=1;shd=FF0000");
  EXPECT_EQ(f.cell, 1u);
  EXPECT_EQ(f.shd, CellFmt::Shd::Color);
  EXPECT_EQ(f.shd_color, (Rgb{255, 0, 0}));
  EXPECT_FALSE(f.bdr);
  EXPECT_FALSE(f.valign_given);
  EXPECT_FALSE(f.dir_given);

  f = parse_cellfmt("shd=red;c=x;bogus;k=v");
  // A cell number that cannot be read counts as 0, and unknown items are passed over.
  EXPECT_EQ(f.cell, 0u);
  // A shading value that is no hex colour removes the shading.
  EXPECT_EQ(f.shd, CellFmt::Shd::Remove);

  struct B {
    std::string v;
    A sides;
  } bdrs[] = {{"all", {1, 1, 1, 1}}, {"box", {1, 1, 1, 1}}, {"outside", {1, 1, 1, 1}}, {"top", {1, 0, 0, 0}},
              {"left", {0, 1, 0, 0}}, {"bottom", {0, 0, 1, 0}}, {"right", {0, 0, 0, 1}}, {"none", {0, 0, 0, 0}}};
  for (const B& b : bdrs) {
    auto g = parse_cellfmt("bdr=" + b.v);
    // bdr is optional: "none" gives a present value with all four sides off, which differs from an
    // absent item. The sides run top, left, bottom, right.
    ASSERT_TRUE(g.bdr) << b.v;
    EXPECT_EQ(*g.bdr, b.sides) << b.v;
  }

  f = parse_cellfmt("dir=tbRl;valign=bottom;dir=btLr;valign=middle");  // later items win
  EXPECT_TRUE(f.dir_given);
  EXPECT_EQ(f.dir, -1);
  EXPECT_TRUE(f.valign_given);
  // An unknown value such as "middle" still counts as given and resets valign to 0, so the earlier
  // "bottom" is lost.
  EXPECT_EQ(f.valign, 0);
  EXPECT_EQ(parse_cellfmt("dir=x").dir, 0);
  EXPECT_EQ(parse_cellfmt("valign=center").valign, 1);
  EXPECT_EQ(parse_cellfmt("c=+2").cell, 2u);
}

namespace {

// Returns a new document on each call, because replay changes the blocks in place. Paragraphs
// inside table cells are counted too, so index 0 is the first paragraph and 1 to 4 are the cells.
std::vector<Block> hostile_doc() {
  std::vector<Block> blocks;
  Para p;
  StyledRun r;
  // The accented letters take several bytes each, so a cut in the middle of one would leave
  // invalid UTF-8.
  r.text = "Tiếng Việt";
  p.runs.push_back(r);
  p.objects.emplace_back(3, "<w:bookmarkStart/>");
  p.images.push_back(ParaImg{});
  p.images.back().anchor = 4;
  p.label_len = 2;
  blocks.push_back(Block(p));
  Table t;
  Cell c;
  c.blocks.push_back(Block(p));
  t.rows = {{c, c}, {c, c}};
  t.col_widths = {100, 100};
  t.tag = {1};
  t.header_rows = 5;  // more than the rows: a hostile loader result
  blocks.push_back(Block(t));
  blocks.push_back(Block(TextBox{}));
  blocks.push_back(Block(p));
  return blocks;
}

}  // namespace

// Lines with bad indexes, absurd offsets and unknown kinds change nothing and read nothing past
// a buffer; a random mix of valid kinds never breaks the model.
TEST(HostileOps, BadLinesAreSkipped) {
  const std::string base = texts_json(para_texts(hostile_doc()));
  const char* noops[] = {
      "ins\t99\t0\tx",       "ins\t0\t18446744073709551615\tx", "del\t0\t9999\t1",
      "del\t99\t0\t1",       "fmt\t0\t100\t3,b,1",              "fmt\t0\t0\tbogus",
      "fmt\t0\t0\tx,b,1",    "fmt\t0\t0\t0,b,1",                "splitp\t99\t0\t0",
      "joinp\t18446744073709551615\t0\t0", "joinp\t5\t0\t0",    "insrow\t99\t0\t0",
      "cellfmt\t0\t9\tc=0;shd=FF0000", "cellfmt\t0\t0\tc=99;shd=FF0000",
      "frobnicate\t0\t0\tx", "imgfmt\t0\t0\tw=10",              "tblfmt\t0\t0\tw=300",
      "ins\t-1\t0\tx",       "ins\t0\t0",                       "",
      "\t\t\t",              "delcol\t0\t18446744073709551615\t0", "delrow\t0\t99\t0",
  };
  for (const char* line : noops) {
    // Each line gets its own document, so an effect of one cannot hide or cause a failure in the
    // next.
    auto blocks = hostile_doc();
    apply_ops_tsv(blocks, line);
    EXPECT_EQ(texts_json(para_texts(blocks)), base) << line;
  }

  // The fixed seed makes the generator give the same numbers on every run.
  std::mt19937 rng(7);
  const char* kinds[] = {"ins", "del", "splitp", "joinp", "fmt", "jc", "pp", "tab", "numpr", "pstyle",
                         "insrow", "delrow", "inscol", "delcol", "cellfmt", "ind", "spc"};
  const char* payloads[] = {"é", "3", "", "0", "2,b,1", "1,sz,0", "9,font,Arial", "a=b;before=-1;bdr=x,zz",
                            "add:1e400:right:dot", "set:5:99999", "Heading99", "c=1;bdr=all", "nan", "-inf"};
  for (int round = 0; round < 300; ++round) {
    auto blocks = hostile_doc();
    std::string ops;
    for (int i = 0; i < 20; ++i) {
      ops += kinds[rng() % std::size(kinds)];
      // The ranges deliberately go beyond the document: the text has 10 characters while offsets
      // reach 19, so valid and bad positions are mixed.
      ops += "\t" + std::to_string(rng() % 8) + "\t" + std::to_string(rng() % 20) + "\t";
      ops += payloads[rng() % std::size(payloads)];
      ops += "\n";
    }
    apply_ops_tsv(blocks, ops);
    // After random edits the exact text is not predictable, so the check is that it is still valid
    // UTF-8. The whole op list is printed on failure, which is enough to replay that round.
    for (const std::string& t : para_texts(blocks)) EXPECT_TRUE(zaza::base::utf8::valid(t)) << ops;
  }
}

}  // namespace edit_ops_test
