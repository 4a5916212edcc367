// Replay of ops on hand-built blocks: text edits at run and character boundaries, split and
// join, run formatting, paragraph properties, and table structure.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edit/replay.hpp"
#include "edit/texts.hpp"

namespace edit_replay_test {

using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

// Sets the bold flag and its mark in `fmt` together, as a fresh run must agree with itself:
// `fmt.b` is 1 for on and 2 for off, the values the tests below compare with.
StyledRun run(std::string text, bool bold = false) {
  StyledRun r;
  r.text = std::move(text);
  r.bold = bold;
  r.fmt.b = bold ? 1 : 2;
  r.size = 50;
  return r;
}

// The mark size, 46, differs on purpose from the 50 that `run` gives, so a run made by an insert
// shows whether it took its size from the paragraph mark. The family is set for the same check.
Para para(std::vector<StyledRun> runs) {
  Para p;
  p.runs = std::move(runs);
  p.family = intern("Liberation Serif");
  p.mark_size = 46;
  return p;
}

// One entry per run, so run boundaries and emptied runs stay visible; the joined text of
// `para_texts` would hide both.
std::vector<std::string> run_texts(const Para& p) {
  std::vector<std::string> out;
  for (const StyledRun& r : p.runs) out.push_back(r.text);
  return out;
}

// Takes an index among the top-level blocks, not the flat paragraph index the ops use. Block `i`
// must hold a paragraph, since the pointer is followed unchecked. A reference taken before a split
// or join may be stale after it, so take it again.
Para& para_at(std::vector<Block>& blocks, std::size_t i) { return *blocks[i].get<Para>(); }

std::vector<Block> one(Para p) {
  std::vector<Block> b;
  b.push_back(Block(std::move(p)));
  return b;
}

using Texts = std::vector<std::string>;

}  // namespace

// Offsets count bytes over the texts of all runs joined. With "ab" and "cd", offset 3 lies one
// byte into the second run and gives "cXd"; 4 is the end and still takes text, while 5 leaves the
// paragraph as it was.
TEST(Ins, RunBoundariesAndCharacters) {
  struct Case {
    std::uint64_t at;
    std::string text;
    Texts runs;
  } cases[] = {
      {0, "X", {"Xab", "cd"}},
      {2, "X", {"abX", "cd"}},  // the earlier run takes text at a boundary
      {3, "X", {"ab", "cXd"}},
      {4, "X", {"ab", "cdX"}},
      {5, "X", {"ab", "cd"}},  // past the end
      {1, "", {"ab", "cd"}},
  };
  for (const Case& c : cases) {
    auto b = one(para({run("ab", true), run("cd")}));
    apply_op(para_at(b, 0), "ins", c.at, c.text);
    EXPECT_EQ(run_texts(para_at(b, 0)), c.runs) << c.at;
  }
  // Inside a two-byte character the text goes after it.
  auto b = one(para({run("aéb")}));
  // The bytes are a at 0, é at 1 and 2, b at 3. Offset 2 is the second byte of é, so the text goes
  // in at 3 and the character stays whole.
  apply_op(para_at(b, 0), "ins", 2, "X");
  EXPECT_EQ(run_texts(para_at(b, 0)), Texts{"aéXb"});
}

TEST(Ins, EmptyParagraphGetsDefaultRun) {
  auto b = one(para({}));
  // An op line is kind, index, offset and payload with tabs between them. The last line needs no
  // newline, and the payload may hold spaces.
  apply_ops_tsv(b, "ins\t0\t0\tXin chào");
  const Para& p = para_at(b, 0);
  ASSERT_EQ(p.runs.size(), 1u);
  EXPECT_EQ(p.runs[0].text, "Xin chào");
  EXPECT_EQ(p.runs[0].family, "Liberation Serif");
  // 46 is the paragraph's `mark_size`; there is no run to copy a size from.
  EXPECT_EQ(p.runs[0].size, 46);
  EXPECT_EQ(p.runs[0].color, (Rgb{20, 22, 28}));
  EXPECT_EQ(p.runs[0].fmt.b, 2);
  // Typing is not formatting, so the new run is not marked as directly formatted.
  EXPECT_FALSE(p.runs[0].fmt.direct);
}

TEST(Ins, AnchorsAndPicturesMove) {
  Para p = para({run("abcd")});
  p.objects = {{1, "a"}, {2, "b"}, {3, "c"}};
  // The pictures' anchors are out of order (2, then 1), so each one must be compared with the
  // insertion point by itself. Three bytes put in at 2 move anchor 2 to 5 and leave 1 alone.
  p.images.resize(2);
  p.images[0].anchor = 2;
  p.images[1].anchor = 1;
  auto b = one(std::move(p));
  apply_ops_tsv(b, "ins\t0\t2\tXYZ");
  const Para& q = para_at(b, 0);
  EXPECT_EQ(q.objects[0].first, 1u);
  EXPECT_EQ(q.objects[1].first, 5u);  // at the insertion point: moves after the text
  EXPECT_EQ(q.objects[2].first, 6u);
  EXPECT_EQ(q.images[0].anchor, 5u);
  EXPECT_EQ(q.images[1].anchor, 1u);
}

// The payload is the number of bytes to remove, given as text. A count reaching past the end stops
// there: from 3, "99" takes only the "d". The largest 64-bit number from 0 empties both runs and
// keeps them.
TEST(Del, RangesAndBoundaries) {
  struct Case {
    std::uint64_t at;
    std::string n;
    Texts runs;
  } cases[] = {
      {1, "2", {"a", "d"}},       // across the run boundary; emptied parts stay
      {0, "2", {"", "cd"}},       // an emptied run stays
      {1, "", {"a", "cd"}},       // empty payload: one byte
      {1, "x", {"a", "cd"}},      // not a number: one byte
      {1, "0", {"ab", "cd"}},
      {3, "99", {"ab", "c"}},
      {4, "1", {"ab", "cd"}},     // at the end: nothing to remove
      {5, "1", {"ab", "cd"}},
      {0, "18446744073709551615", {"", ""}},
  };
  for (const Case& c : cases) {
    auto b = one(para({run("ab"), run("cd")}));
    apply_op(para_at(b, 0), "del", c.at, c.n);
    EXPECT_EQ(run_texts(para_at(b, 0)), c.runs) << c.at << "," << c.n;
  }
  // Starting inside a character keeps it; ending inside one removes it.
  auto b = one(para({run("aébéc")}));  // a é(1..3) b é(4..6) c
  // The range is bytes 2 to 5, and both ends move forward to a character boundary: 2 becomes 3 and
  // 5 becomes 6. That removes "bé" and leaves "aéc".
  apply_op(para_at(b, 0), "del", 2, "3");  // from inside the first é to inside the second
  EXPECT_EQ(run_texts(para_at(b, 0)), Texts{"aéc"});
}

// The removed range is bytes 1 to 4. Anchors within it fall back to its start, 1; the one at its
// end, 4, lands there too, and the one after it moves back by the length, from 6 to 3.
TEST(Del, AnchorsMoveBackOrToTheStart) {
  Para p = para({run("abcdef")});
  p.objects = {{1, "a"}, {2, "b"}, {3, "c"}, {4, "d"}, {6, "e"}};
  auto b = one(std::move(p));
  apply_ops_tsv(b, "del\t0\t1\t3");
  std::vector<std::uint64_t> offs;
  for (auto& o : para_at(b, 0).objects) offs.push_back(o.first);
  EXPECT_EQ(offs, (std::vector<std::uint64_t>{1, 1, 1, 1, 3}));
}

TEST(SplitJoin, SplitMovesTextAnchorsAndIndexes) {
  Para p = para({run("Hello ", true), run("world")});
  p.objects = {{2, "a"}, {8, "b"}};
  p.label_len = 3;
  p.lead_xml = {"<w:bookmarkStart/>"};
  p.edited = kEditAlign;
  std::vector<Block> b;
  b.push_back(Block(p));
  b.push_back(Block(para({run("next")})));
  // "Hello " takes six bytes, so offset 8 cuts two bytes into "world". Each op counts paragraphs
  // in the body the ops before it left: "next" was paragraph 1 and is 2 by the time the insert
  // runs.
  apply_ops_tsv(b, "splitp\t0\t8\t0\nins\t2\t0\t>");
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(run_texts(para_at(b, 0)), (Texts{"Hello ", "wo"}));
  EXPECT_EQ(run_texts(para_at(b, 1)), (Texts{"rld"}));
  EXPECT_EQ(run_texts(para_at(b, 2)), (Texts{">next"}));  // later indexes moved by one
  EXPECT_EQ(para_at(b, 0).objects.size(), 1u);
  ASSERT_EQ(para_at(b, 1).objects.size(), 1u);
  // An anchor right at the cut goes with the tail and is counted from the tail's start: 8 - 8 = 0.
  // The one at 2 stays behind.
  EXPECT_EQ(para_at(b, 1).objects[0].first, 0u);
  // The list label and the leading XML belong to the start of the paragraph, so the first half
  // keeps them. The edit mask goes to the tail as well, since the tail has the same changed
  // alignment.
  EXPECT_EQ(para_at(b, 1).label_len, 0u);
  EXPECT_TRUE(para_at(b, 1).lead_xml.empty());
  EXPECT_EQ(para_at(b, 1).edited, kEditAlign);
  EXPECT_EQ(para_at(b, 0).label_len, 3u);

  // At 0 the first paragraph keeps one empty run; past the end the new one has no runs.
  auto c = one(para({run("ab"), run("cd")}));
  apply_ops_tsv(c, "splitp\t0\t0\t0");
  EXPECT_EQ(run_texts(para_at(c, 0)), Texts{""});
  EXPECT_EQ(run_texts(para_at(c, 1)), (Texts{"ab", "cd"}));
  // 99 is past the four bytes, so the whole text stays and an empty paragraph 2 follows it, which
  // the insert then fills.
  apply_ops_tsv(c, "splitp\t1\t99\t0\nins\t2\t0\tz");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(run_texts(para_at(c, 2)), Texts{"z"});
  // This is the colour an insert gives the run it makes in a paragraph without runs.
  EXPECT_EQ(para_at(c, 2).runs[0].color, (Rgb{20, 22, 28}));
}

TEST(SplitJoin, JoinAppendsAndOutOfCells) {
  Para a = para({run("ab")});
  Para n = para({run("cd", true)});
  n.objects = {{1, "x"}};
  n.edited = kEditStyle;
  std::vector<Block> b;
  b.push_back(Block(a));
  b.push_back(Block(n));
  apply_ops_tsv(b, "joinp\t0\t0\t0");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(run_texts(para_at(b, 0)), (Texts{"ab", "cd"}));
  // The anchor moves on by the length of the text it is joined to: 1 + 2 = 3.
  EXPECT_EQ(para_at(b, 0).objects[0].first, 3u);
  // The joined paragraph keeps the first one's properties, so the edit mask of the second is
  // dropped with it.
  EXPECT_EQ(para_at(b, 0).edited, 0);
  apply_ops_tsv(b, "joinp\t0\t0\t0");  // the last paragraph: nothing
  EXPECT_EQ(b.size(), 1u);

  // The first paragraph of a cell joins onto the paragraph before the table.
  Table t;
  Cell cell;
  cell.blocks.push_back(Block(para({run("in cell")})));
  t.rows = {{cell}};
  t.col_widths = {100};
  std::vector<Block> d;
  d.push_back(Block(para({run("before ")})));
  d.push_back(Block(t));
  // In the flat list "before " is 0 and the cell's paragraph is 1, so joining 0 with the next one
  // reaches into the table.
  apply_ops_tsv(d, "joinp\t0\t0\t0");
  EXPECT_EQ(para_texts(d), (Texts{"before in cell"}));
  // The table and its cell stay, but the cell now holds no blocks. Code that looks for a first
  // paragraph in a cell has to cope with that.
  EXPECT_TRUE(d[1].get<Table>()->rows[0][0].blocks.empty());
  // A row insert on the cell that lost its paragraph still gives the new cell one paragraph.
  apply_ops_tsv(d, "insrow\t0\t1\t0\nins\t1\t0\tnew");
  // The emptied cell adds nothing to the flat list, so the paragraph of the new row is number 1
  // and takes the insert.
  EXPECT_EQ(para_texts(d), (Texts{"before in cell", "new"}));
}

TEST(Fmt, SplitsRunsNeverMerges) {
  auto b = one(para({run("abcdef")}));
  // The payload is length, key and value. Bytes 2 to 4 are cut out as a run of their own, and only
  // that run is marked as directly formatted.
  apply_ops_tsv(b, "fmt\t0\t2\t2,b,1");
  const Para& p = para_at(b, 0);
  ASSERT_EQ(run_texts(p), (Texts{"ab", "cd", "ef"}));
  EXPECT_TRUE(p.runs[1].bold);
  EXPECT_EQ(p.runs[1].fmt.b, 1);
  EXPECT_TRUE(p.runs[1].fmt.direct);
  EXPECT_FALSE(p.runs[0].bold);
  EXPECT_FALSE(p.runs[0].fmt.direct);
  apply_ops_tsv(b, "fmt\t0\t0\t6,b,1");  // bold everywhere: still three runs
  EXPECT_EQ(para_at(b, 0).runs.size(), 3u);

  // Character boundaries; verbatim, synthetic and label runs are left alone.
  Para q = para({run("1.\t"), run("éé"), run("raw"), run("syn")});
  // Offsets count the label's three bytes too, so "éé" covers bytes 3 to 7.
  q.label_len = 3;
  q.runs[0].fmt.list_label = true;  // as the reader marks it
  q.runs[2].fmt.raw_xml = "<w:r/>";
  q.runs[3].fmt.no_save = true;
  auto c = one(std::move(q));
  // The first range runs past the end, and of the runs it covers only "éé" takes the italics. The
  // second is bytes 4 to 6: the start moves to 5 and the end to 7, so just the second é is
  // underlined.
  apply_ops_tsv(c, "fmt\t0\t0\t100,i,1\nfmt\t0\t4\t2,u,1");
  const Para& r = para_at(c, 0);
  EXPECT_EQ(run_texts(r), (Texts{"1.\t", "é", "é", "raw", "syn"}));
  EXPECT_FALSE(r.runs[0].italic);
  EXPECT_TRUE(r.runs[1].italic);
  EXPECT_FALSE(r.runs[1].underline);
  EXPECT_TRUE(r.runs[2].underline);  // a range starting inside é covers the next character
  EXPECT_FALSE(r.runs[3].italic);
  EXPECT_FALSE(r.runs[4].italic);

  // Payloads that do not parse and empty ranges change nothing.
  for (const char* op : {"fmt\t0\t0\tb,1", "fmt\t0\t0\tx,b,1", "fmt\t0\t0\t0,b,1", "fmt\t0\t6\t1,b,1"}) {
    // A payload without a length, one whose length is not a number, a length of zero and a start
    // at the end of the text must neither cut the run nor mark it.
    auto d = one(para({run("abcdef")}));
    apply_ops_tsv(d, op);
    EXPECT_EQ(para_at(d, 0).runs.size(), 1u) << op;
    EXPECT_FALSE(para_at(d, 0).runs[0].fmt.direct) << op;
  }
}

TEST(Fmt, Keys) {
  // Calls `apply_fmt` directly on a one-byte run, so the range 0 to 1 covers it whole and run 0 is
  // the result. `base` lets a key be applied on top of what another key left.
  auto fmt = [](const char* key, const char* value, StyledRun base = run("x")) {
    Para p = para({base});
    apply_fmt(p, 0, 1, key, value);
    return p.runs[0];
  };
  // Values out of range are brought to the limit rather than refused, and the pixel spacing is
  // worked out from the limited value, not from the one given.
  EXPECT_EQ(fmt("cs", "-2000").fmt.spacing_tw, -1584);
  EXPECT_FLOAT_EQ(fmt("cs", "-2000").spacing, -1584 * kPxPerTwip);
  // Zero is the normal spacing, so it is held as no value at all.
  EXPECT_FALSE(fmt("cs", "0").fmt.spacing_tw);
  EXPECT_EQ(fmt("cs", "0").spacing, 0.0f);
  EXPECT_EQ(fmt("pos", "4000").fmt.position_hp, 3168);
  EXPECT_EQ(fmt("sz", "24").fmt.size_hp, 24u);
  EXPECT_FLOAT_EQ(fmt("sz", "24").size, 50.0f);
  EXPECT_EQ(fmt("sz", "0").size, 50.0f);  // below 1: no change
  EXPECT_TRUE(fmt("sz", "0").fmt.direct);  // the key still marks the run edited
  EXPECT_EQ(fmt("vert", "5").vert, 1);
  EXPECT_EQ(fmt("vert", "-1").fmt.vert, -1);
  EXPECT_FALSE(fmt("vert", "300").fmt.has_vert);  // beyond 8 bits: none
  EXPECT_EQ(fmt("color", "FF8000").color, (Rgb{255, 128, 0}));
  EXPECT_EQ(fmt("color", "red").color, (Rgb{}));
  EXPECT_EQ(fmt("hl", "yellow").background, (Rgb{255, 255, 0}));
  EXPECT_EQ(fmt("hl", "yellow").fmt.highlight, "yellow");
  EXPECT_FALSE(fmt("hl", "Yellow").fmt.highlight);  // unknown: no change
  StyledRun shaded = fmt("shd", "00FF00");
  EXPECT_EQ(shaded.background, (Rgb{0, 255, 0}));
  shaded.fmt.highlight = "red";
  // Taking the highlight off brings back the shading below it: the background is the green that
  // `shd` set, not empty.
  EXPECT_EQ(fmt("hl", "none", shaded).background, (Rgb{0, 255, 0}));
  EXPECT_FALSE(fmt("cbdr", "none").fmt.char_border);
  EXPECT_TRUE(fmt("dstrike", "1").fmt.dstrike == 1 && !fmt("dstrike", "1").strike);
  EXPECT_EQ(fmt("shadow", "1").fmt.effects, kFxShadow);
  // Effects turned off have a mask of their own, so an effect switched off explicitly can be told
  // from one never set.
  EXPECT_EQ(fmt("shadow", "0").fmt.effects_off, kFxShadow);
  EXPECT_EQ(fmt("font", "Times New Roman").fmt.font, "Times New Roman");
  EXPECT_FALSE(fmt("font", "").fmt.font);
  EXPECT_EQ(fmt("rstyle", "Strong1").fmt.rstyle, "Strong1");
  EXPECT_FALSE(fmt("rstyle", "Strong-1").fmt.rstyle);
  EXPECT_FALSE(fmt("rstyle", "Strong1").fmt.direct);  // reference keys do not mark the run
  EXPECT_EQ(fmt("ustyle", "double").fmt.underline_style, "double");
  EXPECT_TRUE(fmt("ustyle", "wave").underline);
  EXPECT_FALSE(fmt("ustyle", "wave").fmt.underline_style);
  // The value is kept as ready attribute text with its leading space. A value with a space in it
  // is refused.
  EXPECT_EQ(fmt("lang", "vi-VN").fmt.lang, " w:val=\"vi-VN\"");
  EXPECT_FALSE(fmt("lang", "vi VN").fmt.lang);
  EXPECT_EQ(fmt("bm", "Mục_1").fmt.bookmark, "Mục_1");
  EXPECT_FALSE(fmt("bm", "a b").fmt.bookmark);
  // The limit is forty characters, not bytes: "Điều_khoản" letters take two bytes each.
  for (const auto& [name, kept] : std::vector<std::pair<std::string, bool>>{
           {std::string(40, 'a'), true}, {std::string(41, 'a'), false},
           {"Đ" + std::string(39, 'a'), true}, {"Điều_khoản_" + std::string(29, 'a'), true},
           {"Điều_khoản_" + std::string(30, 'a'), false}, {"", false}}) {
    // "Điều_khoản_" has 11 characters, so 29 more make 40 and the name is kept, while 30 make 41
    // and it is refused. An empty name is refused too.
    EXPECT_EQ(fmt("bm", name.c_str()).fmt.bookmark.has_value(), kept) << name;
  }
  EXPECT_EQ(fmt("href", "https://a.b").fmt.href, "url:https://a.b");
  EXPECT_EQ(fmt("cmt", "7").fmt.comment, 7);
  EXPECT_FALSE(fmt("cmt", "0").fmt.comment);
  EXPECT_EQ(fmt("note", "-3").fmt.note, -3);
  const auto rev = fmt("rev", "d|An|2024-01-01T00:00:00Z|extra").fmt.revision;
  ASSERT_TRUE(rev);
  EXPECT_EQ(rev->kind, 'd');
  EXPECT_EQ(rev->author, "An");
  // Only the first two bars separate fields; whatever follows the second is the date, further bars
  // included.
  EXPECT_EQ(rev->date, "2024-01-01T00:00:00Z|extra");
  // A revision needs an author after its kind, and the kind must be a known letter; otherwise none
  // is set. An author that is too long is cut to 120, not refused.
  EXPECT_FALSE(fmt("rev", "i").fmt.revision);
  EXPECT_FALSE(fmt("rev", "x|An").fmt.revision);
  EXPECT_EQ(fmt("rev", ("i|" + std::string(200, 'a')).c_str()).fmt.revision->author.size(), 120u);
  StyledRun unknown = fmt("zzz", "1");
  // Even a key that is not known marks the run as directly formatted; only the reference keys
  // leave that mark alone.
  EXPECT_TRUE(unknown.fmt.direct);
  EXPECT_FALSE(unknown.bold);
}

TEST(ParaProps, OpsAndMaskBits) {
  auto b = one(para({run("x")}));
  apply_ops_tsv(b,
                "jc\t0\t0\tdistribute\n"
                "pp\t0\t0\tbefore=-5; after = 3000;bdr=bottom;junk;first=-20;indr=abc;widow=0\n"
                "tab\t0\t0\tadd:300.5:left:none\n"
                "tab\t0\t0\tadd:300:right:dot\n"
                "tab\t0\t0\tadd:301.5:center\n"
                "spc\t0\t0\t1.5\n"
                "ind\t0\t0\t-3\n");
  // The reference is used across the op lists below, which works because none of them adds or
  // removes a block.
  const Para& p = para_at(b, 0);
  EXPECT_EQ(p.align, 3);
  EXPECT_TRUE(p.distribute);
  // Spacing is held between limits: -5 becomes 0 and 3000 becomes 2000. Spaces around a key or its
  // value do not matter, and an item without "=" is passed over without stopping those after it.
  EXPECT_EQ(p.space_before, 0.0f);
  EXPECT_EQ(p.space_after, 2000.0f);
  ASSERT_TRUE(p.border_bottom);
  EXPECT_EQ(p.border_bottom->color, (Rgb{0, 0, 0}));
  EXPECT_EQ(p.border_bottom->width, 3.125f);
  EXPECT_FALSE(p.border_top);
  EXPECT_EQ(p.indent_first, -20.0f);
  EXPECT_EQ(p.indent_right, 0.0f);  // not a number: passed over
  EXPECT_FALSE(p.widow_control);
  // Three adds leave two stops. The one at 300 replaces the one at 300.5, half a unit away, and
  // brings its own alignment and leader; 301.5 is far enough from 300 to stand by itself.
  ASSERT_EQ(p.tabs.size(), 2u);
  EXPECT_EQ(p.tabs[0].pos, 300.0f);
  EXPECT_EQ(p.tabs[0].align, 2);
  EXPECT_EQ(p.tabs[0].leader, 1);
  EXPECT_EQ(p.tabs[1].pos, 301.5f);
  EXPECT_EQ(p.tabs[1].align, 1);
  EXPECT_EQ(p.line_mult, 1.5f);
  EXPECT_FALSE(p.line_height);
  EXPECT_EQ(p.indent_left, 0.0f);
  // Compared as a whole, so a bit set without its property having been touched would fail here as
  // well.
  EXPECT_EQ(p.edited, kEditAlign | kEditSpacing | kEditBorders | kEditIndents | kEditFlags | kEditTabs |
                          kEditLineSpacing | kEditIndent);

  // Bits are never cleared, and skipped values set none.
  apply_ops_tsv(b, "jc\t0\t0\tleft\npp\t0\t0\tbdr=none\nspc\t0\t0\t0\nind\t0\t0\tnan\ntab\t0\t0\tclear");
  EXPECT_EQ(p.align, 0);
  EXPECT_FALSE(p.border_bottom);
  // A line spacing of 0 is skipped and the 1.5 from before stays; it does not reset the paragraph.
  EXPECT_EQ(p.line_mult, 1.5f);
  EXPECT_TRUE(p.tabs.empty());
  EXPECT_FALSE(p.edited & kEditShading);

  apply_ops_tsv(b, "pp\t0\t0\tbdr=sides,00FF00;shd=abcdef;bidi=1;keep=1;pgbb=1");
  EXPECT_EQ(p.border_left->color, (Rgb{0, 255, 0}));
  EXPECT_EQ(p.border_top->color, (Rgb{0, 255, 0}));
  EXPECT_EQ(p.shading, (Rgb{0xab, 0xcd, 0xef}));
  EXPECT_TRUE(p.rtl && p.keep_next && p.page_break_before);
  EXPECT_TRUE(p.edited & kEditRtl);
}

TEST(ParaProps, StylesAndLists) {
  struct Case {
    std::string id;
    std::uint8_t level;
  } cases[] = {{"Title", 1}, {"Heading9", 6}, {"Heading0", 1}, {"Heading+3", 3}, {"heading1", 0},
               {"Heading", 0}, {"Heading 1", 0}, {"Heading256", 0}, {"Normal", 0}};
  // The level is read from the number after "Heading" and held between 1 and 6, so 9 gives 6 and 0
  // gives 1. The match is exact in case and spacing, and 256, which does not fit eight bits, gives
  // no level. The id is stored as it came in each case.
  for (const Case& c : cases) {
    auto b = one(para({run("x")}));
    apply_ops_tsv(b, "pstyle\t0\t0\t" + c.id);
    EXPECT_EQ(para_at(b, 0).heading_level, c.level) << c.id;
    EXPECT_EQ(para_at(b, 0).style_override, c.id);
    EXPECT_EQ(para_at(b, 0).edited, kEditStyle);
  }
  auto b = one(para({run("x")}));
  apply_ops_tsv(b, "pstyle\t0\t0\t\npstyle\t0\t0\t" + std::string(45, 'a'));
  // An id that is too long is cut to 40 characters, unlike a bookmark name, which is refused.
  EXPECT_EQ(para_at(b, 0).style_override->size(), 40u);
  apply_ops_tsv(b, "pstyle\t0\t0\tĐề mục Đề mục Đề mục Đề mục Đề mục Đề mục Đề mục");
  EXPECT_EQ(*para_at(b, 0).style_override, "Đề mục Đề mục Đề mục Đề mục Đề mục Đề mụ");  // 40 characters

  // The payload is "set", the list id and the level. The id is kept as text; a level that is not a
  // number becomes 0.
  apply_ops_tsv(b, "numpr\t0\t0\tset:8003:2");
  ASSERT_TRUE(para_at(b, 0).num);
  EXPECT_EQ(para_at(b, 0).num->id, "8003");
  EXPECT_EQ(para_at(b, 0).num->level, 2);
  EXPECT_TRUE(para_at(b, 0).num_set);
  apply_ops_tsv(b, "numpr\t0\t0\tset:12:x");
  EXPECT_EQ(para_at(b, 0).num->level, 0);
  apply_ops_tsv(b, "numpr\t0\t0\tunset");
  EXPECT_FALSE(para_at(b, 0).num);
  EXPECT_FALSE(para_at(b, 0).num_set);
  // Taking the paragraph out of the list is an edit too, so the numbering bit stays set with `num`
  // empty.
  EXPECT_EQ(para_at(b, 0).edited, kEditStyle | kEditNumbering);
}

namespace {

// A rows × cols table whose cells hold one paragraph "r,c" each.
Table grid(int rows, int cols) {
  Table t;
  for (int r = 0; r < rows; ++r) {
    std::vector<Cell> row;
    for (int c = 0; c < cols; ++c) {
      Cell cell;
      Para p = para({run(std::to_string(r) + "," + std::to_string(c))});
      // The cells start out in a list, so that a cell made by an insert can be seen to have left
      // it.
      p.num = NumRef{"5", 0};
      p.label_len = 0;
      cell.blocks.push_back(Block(std::move(p)));
      // The last colour byte is the column and the row heights differ, so a copied cell or row
      // shows where it was copied from.
      cell.shading = Rgb{1, 2, static_cast<std::uint8_t>(c)};
      row.push_back(std::move(cell));
    }
    t.rows.push_back(std::move(row));
    t.row_heights.push_back(10.0f * (r + 1));
  }
  t.col_widths.assign(cols, 100.0f);
  return t;
}

// The table is block 1. In the flat list "before" is 0, the cells follow row by row from 1, and
// "after" comes last.
std::vector<Block> doc_with(Table t) {
  std::vector<Block> b;
  b.push_back(Block(para({run("before")})));
  b.push_back(Block(std::move(t)));
  b.push_back(Block(para({run("after")})));
  return b;
}

}  // namespace

TEST(Tables, InsertAndDeleteRows) {
  auto b = doc_with(grid(2, 2));
  apply_ops_tsv(b, "insrow\t0\t1\t3:2");
  EXPECT_EQ(para_texts(b), (Texts{"before", "0,0", "0,1", "", "", "1,0", "1,1", "after"}));
  const Table& t = *b[1].get<Table>();
  // The new row has the height of the row it pushed down, 20, and not the 10 of the row above.
  EXPECT_EQ(t.row_heights, (std::vector<float>{10, 20, 20}));
  const Cell& fresh = t.rows[1][1];
  // Each new cell takes its shading from the cell in its own column.
  EXPECT_EQ(fresh.shading, (Rgb{1, 2, 1}));
  const Para& fp = *fresh.blocks[0].get<Para>();
  EXPECT_TRUE(fp.runs.empty());
  EXPECT_FALSE(fp.num);  // the new cell is not in the list

  auto c = doc_with(grid(3, 1));
  Table& ct = *c[1].get<Table>();
  ct.header_rows = 1;
  ct.tag = {1, 0};
  // Inserting at 99 adds the row at the end, but deleting row 99 does nothing, so three rows
  // become five. The row put in at 0 lands among the header rows: their count goes to 2 and the
  // flag of the first row is doubled.
  apply_ops_tsv(c, "insrow\t0\t99\t0\ninsrow\t0\t0\t0\ndelrow\t0\t99\t0");
  EXPECT_EQ(ct.rows.size(), 5u);
  EXPECT_EQ(ct.header_rows, 2u);
  EXPECT_EQ(ct.tag, (std::vector<std::uint8_t>{1, 1, 0}));  // 99 is beyond the flags: none added
  EXPECT_EQ(para_texts(c), (Texts{"before", "", "0,0", "1,0", "2,0", "", "after"}));
  // Five deletes meet five rows and the last one is refused. The header count falls as header rows
  // go, and ends at 0.
  apply_ops_tsv(c, "delrow\t0\t0\t0\ndelrow\t0\t0\t0\ndelrow\t0\t0\t0\ndelrow\t0\t0\t0\ndelrow\t0\t0\t0");
  EXPECT_EQ(ct.rows.size(), 1u);  // a table keeps one row
  EXPECT_EQ(ct.header_rows, 0u);
}

TEST(Tables, ColumnsAndMergedCells) {
  auto b = doc_with(grid(2, 2));
  apply_ops_tsv(b, "inscol\t0\t1\t0\ninscol\t0\t9\t0");
  EXPECT_EQ(para_texts(b), (Texts{"before", "0,0", "", "0,1", "", "1,0", "", "1,1", "", "after"}));
  EXPECT_EQ(b[1].get<Table>()->col_widths.size(), 4u);
  // The first delete leaves three columns, so column 4 is past the end and the second changes
  // nothing.
  apply_ops_tsv(b, "delcol\t0\t1\t0\ndelcol\t0\t4\t0");
  EXPECT_EQ(para_texts(b), (Texts{"before", "0,0", "0,1", "", "1,0", "1,1", "", "after"}));

  for (int kind = 0; kind < 2; ++kind) {
    Table t = grid(2, 2);
    // Two ways of merging: one cell spanning both columns, with its neighbour taken out of the
    // row, or a cell that starts a vertical merge (1) and the one below that continues it (2).
    if (kind == 0) t.rows[0][0].span = 2, t.rows[0].pop_back();
    else t.rows[0][1].vmerge = 1, t.rows[1][1].vmerge = 2;
    auto m = doc_with(t);
    const std::string before = texts_json(para_texts(m));
    apply_ops_tsv(m, "inscol\t0\t0\t0\ndelcol\t0\t0\t0");
    EXPECT_EQ(texts_json(para_texts(m)), before);
    EXPECT_EQ(m[1].get<Table>()->col_widths.size(), 2u);
  }
}

TEST(Tables, CellFormatAndNestedIndex) {
  Table outer = grid(1, 2);
  outer.rows[0][1].blocks.push_back(Block(grid(1, 1)));
  std::vector<Block> b;
  b.push_back(Block(std::move(outer)));
  b.push_back(Block(grid(1, 1)));
  // Tables are numbered in document order with nested ones counted where they stand: the outer
  // table is 0, the one in its second cell 1, and the next top-level table 2.
  apply_ops_tsv(b, "cellfmt\t1\t0\tshd=00FF00;valign=center;dir=btLr;bdr=top\ncellfmt\t2\t0\tc=0;shd=none");
  // Block 0 of that cell is the paragraph `grid` put there; the nested table was added after it.
  const Table& nested = *b[0].get<Table>()->rows[0][1].blocks[1].get<Table>();
  EXPECT_EQ(nested.rows[0][0].shading, (Rgb{0, 255, 0}));
  EXPECT_EQ(nested.rows[0][0].valign, 1);
  EXPECT_EQ(nested.rows[0][0].text_dir, -1);
  EXPECT_TRUE(nested.rows[0][0].border_top);
  EXPECT_FALSE(nested.rows[0][0].border_left);
  EXPECT_FALSE(b[1].get<Table>()->rows[0][0].shading);  // the table after the outer one is 2
  // Formatting the nested table leaves the cells of the table around it as they were.
  EXPECT_EQ(b[0].get<Table>()->rows[0][0].shading, (Rgb{1, 2, 0}));
}

}  // namespace edit_replay_test
