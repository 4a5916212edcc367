// Models no reader should produce but the writer must survive: every part still well-formed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "util.hpp"

namespace vuzudizuv_docx_hostile_test {

namespace {

using namespace docx_test;

// Builds models with extreme or contradictory content and checks that writing them still gives
// sound XML. Each test fills a Document, passes it through write_ok and hands the package to
// expect_wellformed, which parses the entries ending in .xml or .rels, skips the rest and reports
// a failing entry by name. An empty package fails at once, so the loop can't pass by having
// nothing to check. Three tests also read word/document.xml, to pin a limit or to rule out bad
// numbers.
void expect_wellformed(const Pkg& pkg) {
  const auto all = entries(pkg);
  ASSERT_FALSE(all.empty());
  for (const auto& [name, text] : all) {
    if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
    EXPECT_EQ(wellformed(text), "") << name;
  }
}

TEST(DocxHostile, HundredThousandUnmatchedFieldMarks) {
  Document doc;
  Paragraph p;
  for (int i = 0; i < 50'000; ++i) {
    // One begin and two ends go in per pass, so at least one end in each pass has nothing to
    // close: 150,000 marks, of which 50,000 or more are surplus.
    p.objects.insert(p.objects.end(), {FieldBegin{"PAGE", false}, FieldEnd{}, FieldEnd{}});
    // The text needs one anchor per object, so three anchors match the three marks just inserted.
    for (int k = 0; k < 3; ++k) p.text += kObjectAnchor;
  }
  // The single run must span the finished text, so its length is taken after the loop and before
  // the paragraph is moved into the block.
  p.runs = {vuzudizuv_doc::Run{CharProps{}, p.text.size()}};
  doc.body = {para_block(std::move(p))};
  expect_wellformed(write_ok(doc));
}

TEST(DocxHostile, TablesNestedFortyDeep) {
  Document doc;
  BlockRef inner = text_para("deep");
  for (int i = 0; i < 40; ++i) {
    Table t;
    Row r;
    r.cells = {Cell{{inner}, CellProps{}}};
    t.rows = {r};
    // The table just built becomes the content of the next one, so after the loop inner is the
    // outermost of 40 tables and the text sits at the bottom.
    inner = std::make_shared<const Block>(t);
  }
  doc.body = {inner};
  doc.add_part(PartKind::Header, {inner});
  // The literal 1 is the id of the header added just above, which relies on that being the
  // document's first add_part call.
  doc.section.headers[0] = 1;
  // A comment keeps its content as a part of kind Footnote and refers to it by id, so the same
  // nested block is also written through the comment path.
  const auto c = doc.add_part(PartKind::Footnote, {inner});
  doc.comments[1] = Comment{"", "", "", std::nullopt, c, false};
  expect_wellformed(write_ok(doc));
}

TEST(DocxHostile, TenThousandTabStops) {
  Document doc;
  ParaBuilder p;
  p.text("x");
  p.para().props.tabs = std::vector<TabStop>(10'000, TabStop{36, TabKind::Decimal, TabLeader::MiddleDot});
  doc.body = {p.block()};
  doc.styles.para_defaults.tabs = p.para().props.tabs;
  const auto pkg = write_ok(doc);
  expect_wellformed(pkg);
  const std::string body = parts(pkg).at("word/document.xml");
  std::size_t n = 0;
  // The trailing space in the pattern matters: it matches a stop with attributes but not the
  // enclosing w:tabs element.
  for (auto pos = body.find("<w:tab "); pos != std::string::npos; pos = body.find("<w:tab ", pos + 1)) ++n;
  // The 10,000 stops are identical, so 64 shows that the list is cut by count and that equal stops
  // are not merged. The copy in the style defaults is not part of this count.
  EXPECT_EQ(n, 64u);
}

TEST(DocxHostile, NotANumberAndInfinityInEveryLength) {
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()}) {
    Document doc;
    CharProps c;
    c.size = c.size_cs = c.spacing = c.scale = c.position = c.kern = bad;
    Border b;
    b.width = b.space = bad;
    b.style = BorderStyle::Single;
    c.border = b;
    Borders bs;
    bs.top = bs.left = bs.bottom = bs.right = bs.inside_h = bs.inside_v = b;
    ParaBuilder p;
    p.text("x", c);
    ParaProps& pp = p.para().props;
    pp.ind_left = pp.ind_right = pp.ind_first_line = pp.spacing_before = pp.spacing_after = bad;
    pp.line = LineSpacing{LineRule::Auto, bad};
    pp.tabs = std::vector<TabStop>{TabStop{bad, TabKind::Left, TabLeader::None}};
    pp.borders = bs;
    SectionProps s;
    s.page_width = s.page_height = s.margin_top = s.margin_bottom = s.margin_left = s.margin_right = bad;
    s.header_distance = s.footer_distance = s.gutter = s.cols_space = bad;
    s.columns = {{bad, bad}};
    s.line_numbering = LineNumbering{1, 1, bad, 0};
    s.borders = bs;
    // The same section goes on the paragraph here and on the document below, so both places that
    // hold a section get the bad lengths.
    p.para().section = s;
    Table t;
    t.grid = {bad, bad};
    t.props.width = t.props.width_pct = t.props.ind = bad;
    t.props.cell_margins = std::array<float, 4>{bad, bad, bad, bad};
    t.props.borders = bs;
    TableFloat f;
    f.x = f.y = bad;
    f.dist = {bad, bad, bad, bad};
    t.props.float_ = f;
    Row r;
    r.props.height = bad;
    Cell cell{{text_para("c")}, CellProps{}};
    cell.props.width = cell.props.width_pct = bad;
    cell.props.margins = std::array<float, 4>{bad, bad, bad, bad};
    r.cells = {cell, cell};
    t.rows = {r};
    doc.body = {p.block(), std::make_shared<const Block>(t)};
    doc.section = s;
    doc.settings.default_tab_stop = doc.settings.grid_h = doc.settings.grid_v = bad;
    AbstractNum an;
    Level l;
    l.indent = l.hanging = bad;
    l.tab = bad;
    an.levels = {{0, l}};
    doc.numbering.abstracts = {an};
    const auto pkg = write_ok(doc);
    expect_wellformed(pkg);
    const std::string body = parts(pkg).at("word/document.xml");
    // The search covers the whole part, text included, so no string in this model may contain
    // these letters; a word such as "info" would fail it. The other parts get only the
    // well-formedness check.
    EXPECT_EQ(body.find("nan"), std::string::npos);
    EXPECT_EQ(body.find("inf"), std::string::npos);
  }
}

TEST(DocxHostile, EquationsAtTheReadersLimits) {
  // Equations given only as linear text, each at or past the 20,000-character cap: a matrix whose
  // first row is 10,000 cells wide over 10,000 one-cell rows, deep groups, stray group marks.
  std::string wide = "■(" + std::string(9998, '&') + std::string(9998, '@') + ")";
  std::string pairs;
  // Two characters per pass give exactly 20,000 characters, though the string is longer in UTF-8
  // bytes.
  for (int i = 0; i < 10000; ++i) pairs += "├)";
  Document doc;
  ParaBuilder b;
  for (const std::string& text : {wide, std::string(30000, '('), pairs, std::string(20000, '|')})
    b.obj(Equation{text, {}, true});
  doc.body = {b.block()};
  // The size bound below is 20 MiB. Padding to 10,000 x 10,000 cells at six bytes for each empty
  // m:e would take about 600 MB.
  const Pkg pkg = write_ok(doc);
  expect_wellformed(pkg);
  // The padding of the wide matrix is not written out to 10,000 x 10,000 cells.
  EXPECT_LT(parts(pkg).at("word/document.xml").size(), 20u << 20);
}

}  // namespace

}  // namespace vuzudizuv_docx_hostile_test
