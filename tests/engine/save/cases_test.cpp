// Saving on small packages that show one rule each: the order of table ops, joins and splits,
// relationship ids, the numbering part, notes and comments without references, escaping, and
// the faults the writer must not make (control characters in text, a cell without a paragraph,
// a duplicated section end, a second pPr matched inside a change record).
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "docx/body.hpp"
#include "docx/comments.hpp"
#include "docx/loader.hpp"
#include "docx/package.hpp"
#include "edit/texts.hpp"
#include "edit/serialize.hpp"
#include "edit/tableops.hpp"
#include "save_util.hpp"

using namespace save_test;
using namespace dadedi_zod;
using namespace dadedi_zod::docx;

namespace {

// Saves small packages with a list of edit ops and compares the XML parts that come out. Each test
// builds its input with docx_with_body(), runs it through save_ops() and reads single parts back
// with part() or body_of(). Ops name a paragraph or table by index and are applied in sequence, so
// an earlier op can change what a later index means. Most checks look for exact fragments of XML,
// which makes attribute order, element order and the generated ids part of what is tested.
std::string p(const std::string& text) { return "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"; }
const std::string kThree = p("Một") + p("Hai") + p("Ba");
// One row with two cells, of which only the second has a vAlign, so that the place of a new
// element in front of it can be checked. The paragraphs in the cells are numbered like any others:
// in a body of this table and kThree, a is paragraph 0, b is 1 and Một is 2.
const std::string kTable = "<w:tbl><w:tblPr/><w:tblGrid><w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>"
                           "<w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr>" + p("a") + "</w:tc>"
                           "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/><w:vAlign w:val=\"top\"/></w:tcPr>" + p("b") +
                           "</w:tc></w:tr></w:tbl>";

// Offsets in the ops count UTF-8 bytes. The text takes bytes 0 to 3, because its middle letter
// needs two, and the note reference counts as one more at offset 4. Deleting one byte at 4
// therefore removes the reference, and an insertion at 5 lands after it.
const std::string kNoteRef =
    "<w:p><w:r><w:t>Câu</w:t></w:r><w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r></w:p>";

std::string doc_xml(const Bytes& b) { return part(b, "word/document.xml"); }
std::string body_of(const Bytes& b) {
  const std::string x = doc_xml(b);
  const std::size_t s = x.find("<w:body>"), e = x.find("</w:body>");
  // The 8 is the length of the opening body tag. If either tag is missing the whole document is
  // returned, so that a failed check still prints something useful.
  return s == std::string::npos || e == std::string::npos ? x : x.substr(s + 8, e - s - 8);
}

// One row of the table test: a document body, the ops to save with, and either the fragments to
// look for or the error to expect. When error is set the fragments are not looked at.
struct Case {
  const char* name;
  std::string body;
  // A JSON array of ops, each holding a name, two numbers and a text argument. For text ops the
  // numbers are paragraph and byte offset; for table ops they are the table and a row or column,
  // and cellfmt takes its column from c= in the argument.
  std::string ops;
  // Each text must be in the saved body (or, starting with "!", must not be).
  std::vector<std::string> body_has;
  const char* error = nullptr;  // the save fails with this text
};

}  // namespace

// Every case starts from a fresh package, so the order of the rows does not matter. The rows fall
// into groups: refused op sequences, table edits, joins and splits, paragraph properties, and
// content the editor does not edit itself, such as drawings, references and page breaks, which
// must survive an edit of the paragraph around it.
TEST(SaveCases, Table) {
  // Some rows rest on counting. Splitting Một at byte 4 cuts after its second letter, which takes
  // three bytes. Splitting abcdef at 2 and then paragraph 1 at 2 gives ab, cd and ef, and the
  // middle part must still be centred. In the page break row A is paragraph 0 and B is 1, so the
  // mark goes after B. When delcol has removed cell b, Một has moved from paragraph 2 to 1, which
  // shows why table ops have to come before text ops.
  const std::vector<Case> cases = {
      {"table op after a text op", kTable + kThree, R"([["ins",2,0,"x"],["insrow",0,0,"0"]])", {},
       "table ops must precede text ops in the save sequence"},
      {"cmtdef before a table op counts as a text op", kTable + kThree, R"([["cmtdef",0,0,"1|a|b|c|d"],["delrow",0,0,"0"]])", {},
       "table ops must precede text ops in the save sequence"},
      {"table op on a missing table", kThree, R"([["insrow",3,0,"0"]])", {}, "table op insrow addresses table 3 but the file has 0"},
      {"insrow beyond the last row appends an empty copy", kTable + kThree, R"([["insrow",0,9,"0"]])",
       {"</w:tr><w:tr><w:tc><w:tcPr><w:tcW w:w=\"2000\" w:type=\"dxa\"/></w:tcPr><w:p></w:p></w:tc>"}},
      {"cellfmt puts the shading before vAlign", kTable + kThree, R"([["cellfmt",0,0,"c=1;shd=FF0000"]])",
       {"<w:tcW w:w=\"3000\" w:type=\"dxa\"/><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"FF0000\"/><w:vAlign"}},
      {"tblfmt sets a column width in grid and cells", kTable + kThree, R"([["tblfmt",0,1,"w=4000"]])",
       {"<w:gridCol w:w=\"2000\"/><w:gridCol w:w=\"4000\"/>", "<w:tcW w:w=\"4000\" w:type=\"dxa\"/>",
        "<w:tblLayout w:type=\"fixed\"/>"}},
      {"tblfmt header row and alignment", kTable + kThree, R"([["tblfmt",0,0,"hdr=1;jc=center"]])",
       {"<w:trPr><w:tblHeader/></w:trPr>", "<w:jc w:val=\"center\"/>"}},
      {"blank lines between table and text ops", kTable + kThree, "[[\"delcol\",0,1,\"0\"],[\"\",0,0,\"\"],[\"ins\",1,0,\"x\"]]",
       {"!<w:gridCol w:w=\"3000\"/>", "x"}},
      {"join removes the whole second paragraph", kThree, R"([["joinp",0,0,"0"]])",
       {"Một</w:t></w:r><w:r><w:t>Hai</w:t></w:r></w:p><w:p><w:r><w:t>Ba", "!<w:p><w:r><w:t>Hai"}},
      {"split then join leaves one paragraph", kThree, R"([["splitp",0,4,"0"],["joinp",0,0,"0"]])",
       {"<w:p><w:r><w:t xml:space=\"preserve\">Mộ</w:t></w:r><w:r><w:t xml:space=\"preserve\">t</w:t></w:r></w:p>" + p("Hai") + p("Ba")}},
      {"two splits keep the source pPr", "<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t>abcdef</w:t></w:r></w:p>",
       R"([["splitp",0,2,"0"],["splitp",1,2,"0"]])",
       {"<w:p><w:pPr><w:jc w:val=\"center\"/></w:pPr><w:r><w:t xml:space=\"preserve\">cd</w:t></w:r></w:p>"}},
      {"a join that empties a cell leaves it one paragraph", kTable, R"([["joinp",0,0,"0"]])",
       {"<w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/><w:vAlign w:val=\"top\"/></w:tcPr><w:p/></w:tc>"}},
      {"a section end is not copied to both halves of a split",
       "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr></w:pPr><w:r><w:t>abcd</w:t></w:r></w:p>" + p("x"),
       R"([["splitp",0,2,"0"]])", {"<w:p><w:pPr></w:pPr><w:r><w:t xml:space=\"preserve\">ab</w:t>"}},
      {"a hard page break goes back between the parts of its paragraph",
       "<w:p><w:r><w:t>A</w:t><w:br w:type=\"page\"/><w:t>B</w:t></w:r></w:p>" + p("C"), R"([["ins",1,1,"!"]])",
       {"<w:t xml:space=\"preserve\">A</w:t></w:r><w:r><w:br w:type=\"page\"/></w:r></w:p><w:p>", "B!", p("C")}},
      {"page marks become fields, other controls are dropped", kThree, "[[\"ins\",0,0,\"\\u0001a\\u0007b\\u000bc\"]]",
       {"<w:instrText xml:space=\"preserve\"> PAGE </w:instrText>", "<w:t xml:space=\"preserve\">abcMột</w:t>"}},
      {"no rFonts without the document's own family", kThree, R"([["fmt",0,0,"3,b,1"]])", {"<w:r><w:rPr><w:b/>"}},
      {"alignment rewrites only the direct jc, not the one of a change record",
       "<w:p><w:pPr><w:pPrChange w:id=\"1\" w:author=\"a\"><w:pPr><w:jc w:val=\"right\"/></w:pPr></w:pPrChange>"
       "<w:jc w:val=\"left\"/></w:pPr><w:r><w:t>x</w:t></w:r></w:p>",
       R"([["jc",0,0,"center"]])", {"<w:jc w:val=\"center\"/><w:pPrChange", "<w:pPr><w:jc w:val=\"right\"/></w:pPr></w:pPrChange>"}},
      {"a pPr written with an end tag keeps its children",
       "<w:p><w:pPr><w:keepNext></w:keepNext></w:pPr><w:r><w:t>x</w:t></w:r></w:p>", R"([["jc",0,0,"right"]])",
       {"<w:pPr><w:keepNext></w:keepNext><w:jc w:val=\"right\"/></w:pPr>"}},
      {"a pPr inside a run is not the paragraph's",
       "<w:p><w:r><w:rPr><w:b/></w:rPr><w:t>x</w:t></w:r></w:p>", R"([["ins",0,1,"y"]])", {"!<w:pPr>"}},
      {"a kept comment reference sits in a run",
       "<w:p><w:commentRangeStart w:id=\"3\"/><w:commentRangeEnd w:id=\"3\"/>"
       "<w:r><w:commentReference w:id=\"3\"/></w:r><w:r><w:t>x</w:t></w:r></w:p>",
       R"([["ins",0,1,"y"]])", {"<w:r><w:commentReference w:id=\"3\"/></w:r>", "xy</w:t>"}},
      {"attribute values are escaped", kThree,
       R"([["fmt",0,0,"3,bm,tên_1"],["fmt",1,0,"3,rev,i|Ann \"<&>\"|2024"],["pstyle",2,0,"a\"b"]])",
       {"w:name=\"tên_1\"", "w:author=\"Ann &quot;&lt;&amp;&gt;&quot;\"", "<w:pStyle w:val=\"a&quot;b\"/>"}},
      {"a note reference read from the file is written again", kNoteRef, R"([["ins",0,0,"x"]])",
       {"xCâu</w:t>", "<w:r><w:rPr><w:rStyle w:val=\"FootnoteReference\"/></w:rPr><w:footnoteReference w:id=\"1\"/></w:r>"}},
      {"text typed after a note reference is kept", kNoteRef, R"([["ins",0,5,"sau"]])",
       {"<w:footnoteReference w:id=\"1\"/></w:r><w:r><w:t xml:space=\"preserve\">sau</w:t></w:r>"}},
      {"a deleted note reference stays deleted", kNoteRef, R"([["del",0,4,"1"]])", {"!footnoteReference", "Câu"}},
      {"a drawing kept as read is written back at its place",
       "<w:p><w:r><w:t>ab</w:t></w:r><w:r><w:drawing><wp:inline/></w:drawing></w:r><w:r><w:t>cd</w:t></w:r></w:p>",
       R"([["ins",0,0,"x"]])", {"xab</w:t></w:r><w:r><w:drawing><wp:inline/></w:drawing></w:r><w:r><w:t>cd"}},
      {"ops beyond the last paragraph change nothing", kThree, R"([["ins",9,0,"x"]])", {p("Một"), p("Hai"), p("Ba")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = save_ops(docx_with_body(c.body), c.ops);
    // A refused save has no package to look into, so the case ends after the message is compared.
    // The message is compared in full, so changing its wording in the writer means changing it
    // here.
    if (c.error) {
      ASSERT_FALSE(out.ok());
      EXPECT_EQ(out.error(), c.error);
      continue;
    }
    ASSERT_TRUE(out.ok()) << out.error();
    const std::string body = body_of(*out);
    for (const std::string& want : c.body_has) {
      // The leading mark is cut off before the search; the rest is the fragment that must be
      // absent. One case can mix both kinds.
      if (want[0] == '!') EXPECT_EQ(body.find(want.substr(1)), std::string::npos) << want << "\n" << body;
      else EXPECT_NE(body.find(want), std::string::npos) << want << "\n" << body;
    }
  }
}

// Tracked changes and comments of the opened file: an edited paragraph is written with them again,
// and the ops that accept, reject or remove them clear exactly those.
TEST(SaveCases, ReviewMarksOfTheFile) {
  // Deleted text takes up offsets just like visible text. In the first paragraph A is byte 0, the
  // deleted word fills bytes 1 to 4 and the inserted one bytes 5 to 9, since each of the two words
  // has one letter of two bytes. The ops below address the changes by these positions.
  const std::string body =
      "<w:p><w:r><w:t>A</w:t></w:r><w:del w:id=\"1\" w:author=\"Lan\" w:date=\"2024-01-02T00:00:00Z\"><w:r>"
      "<w:delText>xoá</w:delText></w:r></w:del><w:ins w:id=\"2\" w:author=\"Minh\" w:date=\"2024-01-03T00:00:00Z\">"
      "<w:r><w:t>chèn</w:t></w:r></w:ins></w:p>"
      "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>ab</w:t></w:r><w:commentRangeEnd w:id=\"0\"/><w:r><w:rPr>"
      "<w:rStyle w:val=\"CommentReference\"/></w:rPr><w:commentReference w:id=\"0\"/></w:r><w:r><w:t>c</w:t></w:r></w:p>";
  const Bytes pkg = docx_with_body(body);
  auto count = [](const std::string& s, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  // A change that is written again gets a new id counted from 970000, while author and date are
  // kept. The fragment for the insertion leaves its id out, because that number depends on whether
  // a deletion was written before it.
  const std::string del = "<w:del w:id=\"970000\" w:author=\"Lan\" w:date=\"2024-01-02T00:00:00Z\"><w:r><w:delText>xoá</w:delText></w:r></w:del>";
  // Runs no edit touched are written as the file has them.
  const std::string ins = "w:author=\"Minh\" w:date=\"2024-01-03T00:00:00Z\"><w:r><w:t>chèn</w:t></w:r></w:ins>";
  // The lists has and lacks are checked on the same saved body, so a case can require that one
  // mark is gone and that its neighbour is untouched.
  struct Want {
    const char* name;
    const char* ops;
    std::vector<std::string> has, lacks;
  };
  // The argument of fmt starts with the length in bytes, followed by the attribute and its value.
  // Accepting a deletion is a plain del over its text, and rejecting it clears the rev mark so
  // that the text becomes ordinary. For an insertion, clearing rev is what accepts it.
  const std::vector<Want> cases = {
      {"edited: both changes written again", R"([["ins",0,0,"Z"]])", {"ZA</w:t>", del, ins}, {}},
      {"the deletion accepted: its text goes", R"([["del",0,1,"4"]])", {ins}, {"xoá", "<w:del "}},
      {"the deletion rejected: its text stays, unmarked", R"([["fmt",0,1,"4,rev,none"]])",
       {"xoá</w:t>", ins}, {"<w:del ", "delText"}},
      {"the insertion accepted", R"([["fmt",0,5,"5,rev,none"]])", {del, "chèn</w:t>"}, {"<w:ins "}},
      {"the commented paragraph edited: comment 0 around its text", R"([["ins",1,1,"x"]])",
       {"<w:commentRangeStart w:id=\"0\"/><w:r><w:t xml:space=\"preserve\">axb</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
        "<w:r><w:rPr><w:rStyle w:val=\"CommentReference\"/></w:rPr><w:commentReference w:id=\"0\"/></w:r>"},
       {}},
      {"the comment removed", R"([["fmt",1,0,"2,cmt,0"]])", {"ab</w:t>"}, {"commentRangeStart", "commentReference"}},
  };
  for (const Want& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = save_ops(pkg, c.ops);
    ASSERT_TRUE(out.ok()) << out.error();
    const std::string b = body_of(*out);
    for (const std::string& w : c.has) EXPECT_NE(b.find(w), std::string::npos) << w << "\n" << b;
    for (const std::string& w : c.lacks) EXPECT_EQ(b.find(w), std::string::npos) << w << "\n" << b;
    EXPECT_LE(count(b, "<w:commentRangeStart"), 1u) << b;
    // A range start without its reference, or the reverse, would leave half a comment behind, so
    // the two counts must agree in every case, including the one where the comment is removed.
    EXPECT_EQ(count(b, "<w:commentRangeStart"), count(b, "<w:commentReference")) << b;
  }
}

// Comment ranges that nest or overlap, and inserted text that another author deleted: an edited
// paragraph writes every range around its own text, the deletion inside the insertion, and
// resolving one of them changes only it.
TEST(SaveCases, OverlappingCommentsAndDeletedInsertion) {
  // These three build a text run, a range start, and a range end followed by the run that holds
  // the comment reference. The reference belongs to the end so that the bodies below can be
  // written as a plain sequence of marks and letters.
  auto t = [](const std::string& x) { return "<w:r><w:t>" + x + "</w:t></w:r>"; };
  auto s = [](int id) { return "<w:commentRangeStart w:id=\"" + std::to_string(id) + "\"/>"; };
  auto e = [](int id) {
    return "<w:commentRangeEnd w:id=\"" + std::to_string(id) + "\"/><w:r><w:commentReference w:id=\"" + std::to_string(id) + "\"/></w:r>";
  };
  // Comment 2 lies inside comment 1, while 3 and 4 overlap: 3 covers d and e, 4 covers e and f.
  // The second paragraph inserts g and h, and h is then deleted by a different author inside that
  // insertion. The letters are one byte each, so the offsets in the ops are simply their
  // positions.
  const std::string body = "<w:p>" + s(1) + t("a") + s(2) + t("b") + e(2) + e(1) + s(3) + t("d") + s(4) + t("e") + e(3) +
                           t("f") + e(4) + "</w:p>"
                           "<w:p><w:ins w:id=\"5\" w:author=\"An\" w:date=\"2024-02-01T00:00:00Z\">" + t("g") +
                           "<w:del w:id=\"6\" w:author=\"Bình\"><w:r><w:delText>h</w:delText></w:r></w:del></w:ins></w:p>";
  const Bytes pkg = docx_with_body(body);
  // The body as a list of range starts (S), ends (E), texts and deleted texts (~).
  auto tokens = [](const std::string& b) {
    // Reduces the body to its order of marks and texts. The first paragraph of the input reads S1
    // a S2 b E2 E1 S3 d S4 e E3 f E4, so a range that moved or a lost end shows up as a different
    // string.
    std::string out;
    // Static, so that the expression is compiled once and not again for every case. Comment
    // references and change marks are not part of the list; the has and lacks fragments cover the
    // change marks.
    static const std::regex re(R"re(<w:commentRange(Start|End) w:id="(\d+)"/>|<w:(t|delText)[^>]*>([^<]*)</w:(?:t|delText)>)re");
    for (auto it = std::sregex_iterator(b.begin(), b.end(), re); it != std::sregex_iterator(); ++it) {
      if (!out.empty()) out += " ";
      const std::smatch& m = *it;
      // The first group is set only for a range mark; otherwise the match is a text, and the third
      // group tells deleted text from ordinary text.
      if (m[1].matched) out += (m[1] == "Start" ? "S" : "E") + m[2].str();
      else out += (m[3] == "delText" ? "~" : "") + m[4].str();
    }
    return out;
  };
  // "g" takes the first id, the insertion of "h" the next, its deletion the one after.
  const std::string ins = "<w:ins w:id=\"970001\" w:author=\"An\" w:date=\"2024-02-01T00:00:00Z\">";
  // When the insertion around h is accepted, the number 970001 falls to the deletion instead,
  // which is why that case below expects it on the other element.
  const std::string del_in_ins = ins + "<w:del w:id=\"970002\" w:author=\"Bình\"><w:r><w:delText>h"
                                       "</w:delText></w:r></w:del></w:ins>";
  struct Want {
    const char* name;
    const char* ops;
    std::string tokens;
    std::vector<std::string> has, lacks;
  };
  // Nested marks use two attributes each. Clearing cmtx takes away the inner comment and clearing
  // cmt the outer one; at offset 2 a length of 2 covers d and e, which is exactly comment 3. For
  // h, rev holds the deletion and revi the insertion beneath it. Rejecting the deletion therefore
  // takes two ops: rev is set to the insertion and revi is cleared. Clearing revi alone accepts
  // the insertion and leaves the deletion.
  const std::vector<Want> cases = {
      {"edited: every range around its own text", R"([["ins",0,0,"Z"]])", "S1 Za S2 b E2 E1 S3 d S4 e E3 f E4 g ~h", {}, {}},
      {"the inner comment removed", R"([["fmt",0,1,"1,cmtx,0"]])", "S1 a b E1 S3 d S4 e E3 f E4 g ~h", {}, {}},
      {"the outer comment removed", R"([["fmt",0,0,"2,cmt,0"]])", "a S2 b E2 S3 d S4 e E3 f E4 g ~h", {}, {}},
      {"one of two overlapping removed", R"([["fmt",0,2,"2,cmt,0"]])",
       "S1 a S2 b E2 E1 d S4 e f E4 g ~h", {}, {}},
      {"edited: the deletion inside the insertion", R"([["ins",1,0,"Z"]])", "S1 a S2 b E2 E1 S3 d S4 e E3 f E4 Zg ~h",
       {del_in_ins}, {}},
      {"the deletion rejected: the insertion stays", R"([["fmt",1,1,"1,rev,i|An|2024-02-01T00:00:00Z"],["fmt",1,1,"1,revi,none"]])",
       "S1 a S2 b E2 E1 S3 d S4 e E3 f E4 g h", {ins + "<w:r><w:t xml:space=\"preserve\">h</w:t></w:r></w:ins>"}, {"<w:del "}},
      {"the insertion accepted: the deletion stays", R"([["fmt",1,1,"1,revi,none"]])", "S1 a S2 b E2 E1 S3 d S4 e E3 f E4 g ~h",
       {"<w:del w:id=\"970001\" w:author=\"Bình\"><w:r><w:delText"}, {"<w:ins w:id=\"970001\""}},
      {"the deletion accepted", R"([["del",1,1,"1"]])", "S1 a S2 b E2 E1 S3 d S4 e E3 f E4 g", {}, {"<w:del ", "Bình"}},
  };
  for (const Want& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = save_ops(pkg, c.ops);
    ASSERT_TRUE(out.ok()) << out.error();
    const std::string b = body_of(*out);
    // The whole list is compared, both paragraphs included, so a case also fails when a mark it
    // did not address has changed.
    EXPECT_EQ(tokens(b), c.tokens) << b;
    for (const std::string& w : c.has) EXPECT_NE(b.find(w), std::string::npos) << w << "\n" << b;
    for (const std::string& w : c.lacks) EXPECT_EQ(b.find(w), std::string::npos) << w << "\n" << b;
  }
}

// What the editor is told of them: ranges in UTF-16 units (a letter outside the BMP counts two),
// touching runs of one mark merged, each comment's definition with its answer folded in, a comment
// no text carries left out.
TEST(SaveCases, ReviewMarksForTheEditor) {
  // The emoji takes two UTF-16 units, so the inserted text starts at 3, not 2. The letters b and c
  // sit in separate runs, one of them bold, but carry the same insertion and must come out as one
  // mark of length 2. Two comments cover the single letter after them, at 5.
  const std::string body =
      "<w:p><w:r><w:t>😀a</w:t></w:r><w:ins w:id=\"1\" w:author=\"A|B\" w:date=\"d1\"><w:r><w:t>b</w:t></w:r>"
      "<w:r><w:rPr><w:b/></w:rPr><w:t>c</w:t></w:r></w:ins><w:commentRangeStart w:id=\"4\"/><w:commentRangeStart w:id=\"5\"/>"
      "<w:r><w:t>đ</w:t></w:r><w:commentRangeEnd w:id=\"5\"/><w:commentRangeEnd w:id=\"4\"/></w:p>"
      "<w:p><w:commentRangeStart w:id=\"6\"/><w:commentRangeEnd w:id=\"6\"/><w:r><w:t>e</w:t></w:r></w:p>";
  // Comment 4 has two paragraphs and comment 5 one. Comment 6 exists here, but its range in the
  // body encloses no text, so the result must not list it.
  const std::string comments =
      "<w:comments xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
      "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">"
      "<w:comment w:id=\"4\" w:author=\"Lan\" w:initials=\"L\" w:date=\"2024-01-01T00:00:00Z\"><w:p w14:paraId=\"0A\">"
      "<w:r><w:t>Một</w:t></w:r></w:p><w:p w14:paraId=\"0B\"><w:r><w:t xml:space=\"preserve\">hai &amp; ba</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"5\" w:author=\"Minh\" w:initials=\"M\"><w:p w14:paraId=\"0C\"><w:r><w:t>Đồng ý</w:t></w:r></w:p></w:comment>"
      "<w:comment w:id=\"6\" w:author=\"X\"><w:p><w:r><w:t>trống</w:t></w:r></w:p></w:comment></w:comments>";
  // An entry refers to a comment by the id of its last paragraph: 0B is the second paragraph of
  // comment 4, and 0C belongs to comment 5. The parent link makes 5 an answer to 4.
  const std::string extended =
      "<w15:commentsEx xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">"
      "<w15:commentEx w15:paraId=\"0B\" w15:done=\"1\"/><w15:commentEx w15:paraId=\"0C\" w15:paraIdParent=\"0B\"/>"
      "</w15:commentsEx>";
  const Bytes pkg = docx_with_body(body, {{"word/comments.xml", comments}, {"word/commentsExtended.xml", extended}});
  const LoadedDoc doc = load_doc(pkg, kModeBody);
  // A vertical bar separates author and date in a mark, so the one in the author's name is turned
  // into a slash. Comment 5 is still named on the letter it covers, but it has no definition of
  // its own: its text appears as the last line of comment 4.
  EXPECT_EQ(review_marks_json(doc.body, read_comments(pkg)),
            "{\"marks\":[[0,3,2,\"i|A/B|d1\",null],[0,5,1,null,\"4\",null,\"5\"]],\"comments\":{\"4\":{\"author\":\"Lan\","
            "\"initials\":\"L\",\"date\":\"2024-01-01T00:00:00Z\",\"text\":\"Một\\nhai & ba\\n↳ Minh: Đồng ý\",\"done\":true}}}");
  // No comments part, no marks: nothing to tell.
  EXPECT_TRUE(read_comments(docx_with_body(kThree)).empty());
  EXPECT_EQ(review_marks_json(load_doc(docx_with_body(kThree), kModeBody).body, {}), "{\"marks\":[],\"comments\":{}}");
}

// Comments of the opened file resolved, answered or deleted in the editor: only the comment the
// editor changed is written again, in place; an answer keeps the formatted paragraphs it follows
// and the paragraph id its own answers link to; a deleted comment takes its answers with it.
TEST(SaveCases, CommentsOfTheFileChanged) {
  // Comment 0 covers only the first two letters of its paragraph. Comments 3 and 4 cover the same
  // text, which lets the deletion case check that the answer's range and reference leave the body
  // together with those of the comment it answers.
  const std::string body =
      "<w:p><w:commentRangeStart w:id=\"0\"/><w:r><w:t>ab</w:t></w:r><w:commentRangeEnd w:id=\"0\"/>"
      "<w:r><w:commentReference w:id=\"0\"/></w:r><w:r><w:t>c</w:t></w:r></w:p>"
      "<w:p><w:commentRangeStart w:id=\"3\"/><w:commentRangeStart w:id=\"4\"/><w:r><w:t>de</w:t></w:r>"
      "<w:commentRangeEnd w:id=\"4\"/><w:commentRangeEnd w:id=\"3\"/><w:r><w:commentReference w:id=\"3\"/></w:r>"
      "<w:r><w:commentReference w:id=\"4\"/></w:r></w:p>" + p("f");
  // Its paragraph has no id, so resolving it needs one to be added before the extended part can
  // refer to it.
  const std::string c0 =
      "<w:comment w:id=\"0\" w:author=\"Hà\" w:initials=\"H\" w:date=\"2024-05-02T08:00:00Z\"><w:p><w:r><w:t>Cần số liệu</w:t>"
      "</w:r></w:p></w:comment>";
  // Comment 3 is put together from pieces so that the expected results can reuse the ones that
  // must come back byte for byte. Its last paragraph carries the id 3A, which both entries of the
  // extended part refer to.
  const std::string c3_head = "<w:comment w:id=\"3\" w:author=\"Minh\" w:initials=\"M\">";
  const std::string c3_first = "<w:p w14:paraId=\"2A\"><w:r><w:rPr><w:b/></w:rPr><w:t>Đậm</w:t></w:r><w:r><w:t xml:space=\"preserve\"> và thường</w:t></w:r></w:p>";
  const std::string c3_last = "<w:r><w:rPr><w:i/></w:rPr><w:t>nghiêng</w:t></w:r></w:p>";
  const std::string c3 = c3_head + c3_first + "<w:p w14:paraId=\"3A\" w14:textId=\"77\">" + c3_last + "</w:comment>";
  const std::string c4 = "<w:comment w:id=\"4\" w:author=\"Lan\" w:initials=\"L\"><w:p w14:paraId=\"4A\"><w:r><w:t>Đồng ý</w:t></w:r></w:p></w:comment>";
  const std::string comments = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:comments "
                               "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                               "xmlns:w14=\"http://schemas.microsoft.com/office/word/2010/wordml\">" + c0 + c3 + c4 + "</w:comments>";
  const std::string e3 = "<w15:commentEx w15:paraId=\"3A\" w15:done=\"0\"/>";
  const std::string e4 = "<w15:commentEx w15:paraId=\"4A\" w15:paraIdParent=\"3A\" w15:done=\"0\"/>";
  const std::string extended = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w15:commentsEx "
                               "xmlns:w15=\"http://schemas.microsoft.com/office/word/2012/wordml\">" + e3 + e4 + "</w15:commentsEx>";
  const Bytes pkg = docx_with_body(body, {{"word/comments.xml", comments}, {"word/commentsExtended.xml", extended}});
  // As the editor shows comment 3: its answer folded in.
  const std::string shown3 = "Đậm và thường\\nnghiêng\\n↳ Lan: Đồng ý";
  // Fragments for the comments part, the extended part and the body, each checked for presence or
  // absence after one save.
  struct Want {
    const char* name;
    std::string ops;
    std::vector<std::string> comments_has, comments_lacks, extended_has, extended_lacks, body_lacks;
    // True unless a case says otherwise: changing, answering or resolving a comment must leave the
    // document body exactly as it was.
    bool body_kept = true;
  };
  // The argument of cmtdef is id, author, initials, date and text, separated by bars. Since the
  // value 0 in a cmt op means no comment, the comment with id 0 is addressed as 2147483647. Its
  // new paragraph id is 10000000 in hex plus the comment id, here 0. An answer becomes the last
  // paragraph and so takes over 3A from the one before it; otherwise the link from comment 4 would
  // point into the middle of the comment. The author X in the fourth case is ignored because the
  // start tag stays.
  const std::vector<Want> cases = {
      {"comment 0 resolved: its paragraph gets the id the extended part names",
       R"([["cmtdef",0,0,"2147483647|Hà|H|2024-05-02T08:00:00Z|Cần số liệu"],["cmtdone",0,0,"2147483647"]])",
       {"<w:comment w:id=\"0\" w:author=\"Hà\" w:initials=\"H\" w:date=\"2024-05-02T08:00:00Z\"><w:p w14:paraId=\"10000000\"><w:r>"
        "<w:t>Cần số liệu</w:t></w:r></w:p></w:comment>", c3, c4},
       {}, {"<w15:commentEx w15:paraId=\"10000000\" w15:done=\"1\"/>", e3, e4}, {}, {}},
      {"comment 3 answered: a paragraph added after its formatted ones",
       R"([["cmtdef",0,0,"3|Minh|M||)" + shown3 + R"(\n↳ Hà: xong"]])",
       {c0, c4, c3_head + c3_first + "<w:p w14:textId=\"77\">" + c3_last +
                    "<w:p w14:paraId=\"3A\"><w:r><w:t xml:space=\"preserve\">↳ Hà: xong</w:t></w:r></w:p></w:comment>"},
       {}, {e3, e4}, {}, {}},
      {"comment 3 resolved: its entry updated, not repeated",
       R"([["cmtdef",0,0,"3|Minh|M||)" + shown3 + R"("],["cmtdone",0,0,"3"]])",
       {c0, c3, c4}, {}, {"<w15:commentEx w15:paraId=\"3A\" w15:done=\"1\"/>", e4}, {e3}, {}},
      {"a text the editor did not show replaces the paragraphs, the start tag and the id stay",
       R"([["cmtdef",0,0,"3|X|X||Khác"]])",
       {c0, c4, c3_head + "<w:p w14:paraId=\"3A\"><w:r><w:t xml:space=\"preserve\">Khác</w:t></w:r></w:p></w:comment>"},
       {"Đậm"}, {e3, e4}, {}, {}},
      {"comment 3 deleted, and its answer with it", R"([["fmt",1,0,"2,cmt,0"]])",
       {c0}, {"w:id=\"3\"", "w:id=\"4\""}, {}, {"3A", "4A"}, {"w:id=\"3\"", "w:id=\"4\""}, false},
  };
  TempDir tmp;
  for (const Want& c : cases) {
    SCOPED_TRACE(c.name);
    auto out = save_ops(pkg, c.ops);
    ASSERT_TRUE(out.ok()) << out.error();
    const std::string cm = part(*out, "word/comments.xml"), ex = part(*out, "word/commentsExtended.xml"), b = body_of(*out);
    for (const std::string& w : c.comments_has) EXPECT_NE(cm.find(w), std::string::npos) << w << "\n" << cm;
    for (const std::string& w : c.comments_lacks) EXPECT_EQ(cm.find(w), std::string::npos) << w << "\n" << cm;
    for (const std::string& w : c.extended_has) EXPECT_NE(ex.find(w), std::string::npos) << w << "\n" << ex;
    for (const std::string& w : c.extended_lacks) EXPECT_EQ(ex.find(w), std::string::npos) << w << "\n" << ex;
    for (const std::string& w : c.body_lacks) EXPECT_EQ(b.find(w), std::string::npos) << w << "\n" << b;
    // Compared with the body of the input, not with a fragment, so that even a rewritten but
    // equivalent paragraph is noticed.
    if (c.body_kept) {
      EXPECT_EQ(b, body_of(pkg));
    }
    for (const char* id : {"w:id=\"0\"", "w:id=\"3\"", "w:id=\"4\""}) EXPECT_LE(cm.find(id), cm.rfind(id)) << id;
    // Equal positions mean that the entry occurs at most once; they are also equal when it is
    // gone. The parent attribute has a longer name and does not match.
    EXPECT_EQ(ex.find("w15:paraId=\"3A\""), ex.rfind("w15:paraId=\"3A\"")) << ex;
    // The fragment checks would not notice a broken tag elsewhere in a part, so the extracted XML
    // is also run through xmllint, which must report nothing.
    EXPECT_EQ(xmllint(extract_xml(*out, tmp.path, "c")), "");
  }

  // Reopened in a later session: the entry says so.
  auto resolved = save_ops(pkg, R"([["cmtdef",0,0,"3|Minh|M||)" + shown3 + R"("],["cmtdone",0,0,"3"]])");
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  // There is no cmtdone op this time. A definition sent without one means the comment is open, so
  // the entry goes back to done 0.
  auto reopened = save_ops(*resolved, R"([["cmtdef",0,0,"3|Minh|M||)" + shown3 + R"("]])");
  ASSERT_TRUE(reopened.ok()) << reopened.error();
  EXPECT_NE(part(*reopened, "word/commentsExtended.xml").find(e3), std::string::npos) << part(*reopened, "word/commentsExtended.xml");
  // The text sent equals what the editor was shown, so both saves leave the comments part byte for
  // byte as it began.
  EXPECT_EQ(part(*reopened, "word/comments.xml"), comments);
}

TEST(SaveCases, RelationshipIds) {
  // rId980 and rId981 are taken, and so are rId950 to rId985: a comment and two links get ids
  // that are free and distinct.
  std::string rels = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Relationships "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  // Fills a block of 36 ids that reaches past 980 and 981, so that stepping over just those two
  // would still hit a taken one.
  for (int n = 950; n <= 985; ++n) {
    rels += "<Relationship Id=\"rId" + std::to_string(n) + "\" Type=\"x\" Target=\"t" + std::to_string(n) + "\"/>";
  }
  rels += "</Relationships>";
  const Bytes pkg = docx_with_body(kThree, {{"word/_rels/document.xml.rels", rels}});
  // Paragraphs 0 and 1 link to the same address, and paragraph 2 has a different link together
  // with a comment. The second address contains quotation marks, which have to be escaped in the
  // Target attribute.
  auto out = save_ops(pkg, R"([["fmt",0,0,"3,href,https://a.example/x"],["fmt",1,0,"3,href,https://a.example/x"],)"
                           R"(["fmt",2,0,"2,href,https://b.example/?q=\"1\""],["fmt",2,0,"2,cmt,4"],["cmtdef",0,0,"4|An|A||Chú"]])");
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string r = part(*out, "word/_rels/document.xml.rels");
  std::map<std::string, int> ids;
  for (std::size_t at = r.find("Id=\""); at != std::string::npos; at = r.find("Id=\"", at + 1)) {
    // Counts every id value: the 4 skips the attribute name and its opening quote, and the value
    // runs to the next quote.
    ++ids[r.substr(at + 4, r.find('"', at + 4) - at - 4)];
  }
  for (const auto& [id, n] : ids) EXPECT_EQ(n, 1) << id;
  // The first number after the taken block goes to the first link.
  EXPECT_NE(r.find("Id=\"rId986\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
                   "Target=\"https://a.example/x\""),
            std::string::npos)
      << r;
  EXPECT_NE(r.find("Target=\"https://b.example/?q=&quot;1&quot;\""), std::string::npos);
  // Both runs of the first address share one relationship.
  const std::string body = body_of(*out);
  // Different first and last positions prove that the id is used at least twice in the body; the
  // equal positions on the next line prove that the address is stored once.
  EXPECT_NE(body.find("r:id=\"rId986\""), body.rfind("r:id=\"rId986\""));
  EXPECT_EQ(r.find("Target=\"https://a.example/x\""), r.rfind("Target=\"https://a.example/x\""));
  EXPECT_NE(part(*out, "[Content_Types].xml").find("/word/comments.xml"), std::string::npos);
}

TEST(SaveCases, NumberingPartCreated) {
  const Bytes pkg = docx_with_body(kThree);
  // The argument is the list id and the level, counted from 0. Two paragraphs use the same list at
  // different levels, so the definition must be written once and serve both.
  auto out = save_ops(pkg, R"([["numpr",0,0,"set:8001:2"],["numpr",1,0,"set:8001:0"]])");
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string num = part(*out, "word/numbering.xml");
  EXPECT_NE(num.find("<w:abstractNum w:abstractNumId=\"8001\">"), std::string::npos);
  // The indent is in twentieths of a point, so 2160 is one and a half inches.
  EXPECT_NE(num.find("<w:ind w:left=\"2160\" w:hanging=\"360\"/>"), std::string::npos);
  EXPECT_EQ(num.find("<w:abstractNum w:abstractNumId=\"8001\">"), num.rfind("<w:abstractNum w:abstractNumId=\"8001\">"));
  EXPECT_NE(part(*out, "[Content_Types].xml").find("<Override PartName=\"/word/numbering.xml\""), std::string::npos);
  EXPECT_NE(part(*out, "word/_rels/document.xml.rels").find("Id=\"rId900\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\""),
            std::string::npos);
  // The level in the paragraph is the one from the op, and the list id is used unchanged.
  EXPECT_NE(body_of(*out).find("<w:numPr><w:ilvl w:val=\"2\"/><w:numId w:val=\"8001\"/></w:numPr>"), std::string::npos);

  // An existing part keeps its definitions first: new abstract definitions go before its w:num.
  const Bytes with = docx_with_body(kThree, {{"word/numbering.xml",
                                              "<w:numbering xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\">"
                                              "<w:abstractNum w:abstractNumId=\"1\"/><w:num w:numId=\"1\"><w:abstractNumId w:val=\"1\"/></w:num>"
                                              "</w:numbering>"}});
  auto out2 = save_ops(with, R"([["numpr",0,0,"set:8002:0"]])");
  ASSERT_TRUE(out2.ok()) << out2.error();
  const std::string n2 = part(*out2, "word/numbering.xml");
  // The schema wants all abstract definitions in front of the first w:num, so simply appending the
  // new pair at the end of the part would give an invalid file.
  EXPECT_LT(n2.find("w:abstractNumId=\"8002\""), n2.find("<w:num w:numId=\"1\">"));
  EXPECT_GT(n2.find("<w:num w:numId=\"8002\">"), n2.find("<w:num w:numId=\"1\">"));
}

TEST(SaveCases, NotesAndComments) {
  const Bytes pkg = docx_with_body(kThree);
  // Definitions that no run refers to are not written; repeated ones once.
  auto none = save_ops(pkg, R"([["ins",0,0,"x"],["notedef",0,0,"3|không ai dùng"],["cmtdef",0,0,"9|a|b|c|không ai dùng"]])");
  ASSERT_TRUE(none.ok()) << none.error();
  for (const char* name : {"word/footnotes.xml", "word/comments.xml"}) EXPECT_EQ(part(*none, name), "") << name;

  // The inserted private-use character takes three bytes, which is the length the note mark
  // covers. A negative id stands for an endnote: -2 becomes endnote 2. The note is defined twice
  // with different texts and the later one must win.
  auto out = save_ops(pkg, R"([["ins",0,0,"\ue000"],["fmt",0,0,"3,note,-2"],["notedef",0,0,"-2|đầu"],["notedef",0,0,"-2|cuối"],)"
                           R"(["fmt",1,0,"3,cmt,5"],["cmtdef",0,0,"5|An|A|2024-01-01|một\n"],["cmtdef",0,0,"5|An|A|2024-01-01|một\n"],)"
                           R"(["cmtdone",0,0,"5"]])");
  ASSERT_TRUE(out.ok()) << out.error();
  const std::string en = part(*out, "word/endnotes.xml");
  EXPECT_NE(en.find("<w:endnote w:type=\"separator\" w:id=\"-1\">"), std::string::npos);
  EXPECT_EQ(en.find("<w:endnote w:id=\"2\">"), en.rfind("<w:endnote w:id=\"2\">"));
  EXPECT_NE(en.find(" cuối</w:t>"), std::string::npos);
  const std::string cm = part(*out, "word/comments.xml");
  EXPECT_EQ(cm.find("<w:comment w:id=\"5\""), cm.rfind("<w:comment w:id=\"5\""));
  // The comment text ends in a line feed, which makes an empty last paragraph. The id goes on that
  // paragraph, because the extended part refers to the last one; it is 10000000 in hex plus the
  // comment id 5.
  EXPECT_NE(cm.find("<w:p w14:paraId=\"10000005\"><w:r><w:t xml:space=\"preserve\"></w:t>"), std::string::npos) << cm;
  EXPECT_NE(part(*out, "word/commentsExtended.xml").find("w15:paraId=\"10000005\" w15:done=\"1\""), std::string::npos);
  EXPECT_NE(body_of(*out).find("<w:endnoteReference w:id=\"2\"/>"), std::string::npos);

  // A second save onto the result appends and never repeats an id already there.
  auto again = save_ops(*out, R"([["fmt",2,0,"2,cmt,5"],["cmtdef",0,0,"5|B|B||lần hai"],["fmt",2,0,"2,cmt,6"],["cmtdef",0,0,"6|B|B||sáu"]])");
  ASSERT_TRUE(again.ok()) << again.error();
  // The input already has a comment 5 and the relationship for its part. Comment 6 must be added
  // to the same part, with neither the old comment nor the relationship doubled.
  const std::string cm2 = part(*again, "word/comments.xml");
  EXPECT_EQ(cm2.find("<w:comment w:id=\"5\""), cm2.rfind("<w:comment w:id=\"5\""));
  EXPECT_NE(cm2.find("<w:comment w:id=\"6\""), std::string::npos);
  const std::string rels = part(*again, "word/_rels/document.xml.rels");
  EXPECT_EQ(rels.find("relationships/comments\""), rels.rfind("relationships/comments\""));
}

TEST(SaveCases, EmptyStreamAndCounts) {
  const std::pair<std::string, std::string> styles{"word/styles.xml",
                                                   "<w:styles xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"/>"};
  // Counts agree: the same document XML, written last.
  const Bytes pkg = docx_with_body(kThree, {styles});
  auto out = save_ops(pkg, "[]");
  ASSERT_TRUE(out.ok());
  // An empty op list still rewrites the package here, so the document text must be unchanged even
  // though its entry has moved to the end.
  EXPECT_EQ(part(*out, "word/document.xml"), part(pkg, "word/document.xml"));
  EXPECT_EQ(entry_names(*out).back(), "word/document.xml");
  // A page break inside a paragraph makes two paragraphs of one span: the counts differ and the
  // input comes back as it was.
  const Bytes brk = docx_with_body("<w:p><w:r><w:t>A</w:t><w:br w:type=\"page\"/><w:t>B</w:t></w:r></w:p>" + p("c"), {styles});
  auto same = save_ops(brk, "[]");
  ASSERT_TRUE(same.ok());
  // The whole package is compared, not just the document part, because in this case nothing is
  // rewritten at all.
  EXPECT_EQ(*same, brk);
  // Editing a paragraph after it goes through the loader's span map.
  auto edited = save_ops(brk, R"([["ins",2,1,"d"]])");
  ASSERT_TRUE(edited.ok()) << edited.error();
  // A and B count as paragraphs 0 and 1, so c is paragraph 2 although it is the second one in the
  // file. An insertion at byte 1 follows the letter.
  EXPECT_NE(body_of(*edited).find("cd"), std::string::npos) << body_of(*edited);
  // The paragraph with the break was not edited, so its run must not be split into pieces.
  EXPECT_NE(body_of(*edited).find("<w:t>A</w:t><w:br w:type=\"page\"/><w:t>B</w:t>"), std::string::npos);
  // With a table op the span map cannot be followed through the table XML: refused, not guessed.
  auto refused = save_ops(docx_with_body("<w:p><w:r><w:t>A</w:t><w:br w:type=\"page\"/><w:t>B</w:t></w:r></w:p>" + kTable),
                          R"([["insrow",0,0,"0"]])");
  ASSERT_FALSE(refused.ok());
  // The file has three paragraph elements, the one with the break and one in each of the two
  // cells. The walk counts the first as two and arrives at four.
  EXPECT_EQ(refused.error(), "span scanner found 3 paragraphs but the walk has 4 — refusing to save (would corrupt)");
}
