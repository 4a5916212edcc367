// Conditional formats and differential formats read from the XML the workbook model keeps.
#include <gtest/gtest.h>

#include "pack.hpp"
#include "zaza/workbook/workbook.hpp"

namespace wb = zaza::workbook;

// Builds a one-sheet package in memory and reads its conditional formatting back through the
// workbook model. The sheet and styles XML go through pack::build and Workbook::read, load_sheet
// makes the sheet's content available, and cond_rules turns its one stored format into rule
// structures. A rule names its look by dxf_id, a zero-based index into the dxfs list that dxf_of
// reads from the book.
TEST(WorkbookCf, RulesWithTheirThresholdsAndFormats) {
  // The six rules differ in the optional parts they carry. Boolean attributes appear both as 1 and
  // as true, and the data bar rule has an extLst with nested elements after its bar, which must
  // not hide the icon set rule that follows.
  const std::string sheet =
      "<sheetData/><conditionalFormatting sqref=\"A1:A9 C1\">"
      "<cfRule type=\"cellIs\" dxfId=\"1\" priority=\"2\" operator=\"between\"><formula>1</formula><formula>2</formula></cfRule>"
      "<cfRule type=\"containsText\" dxfId=\"0\" operator=\"containsText\" text=\"a&amp;b\"><formula>NOT(ISERROR(SEARCH(\"a&amp;b\",A1)))</formula></cfRule>"
      "<cfRule type=\"top10\" rank=\"5\" percent=\"1\" bottom=\"true\"/>"
      "<cfRule type=\"colorScale\"><colorScale><cfvo type=\"min\"/><cfvo type=\"num\" val=\"5\"/><color theme=\"4\" tint=\"0.5\"/><color indexed=\"10\"/></colorScale></cfRule>"
      "<cfRule type=\"dataBar\"><dataBar><cfvo type=\"min\"/><cfvo type=\"max\"/><color rgb=\"FF638EC6\"/></dataBar>"
      "<extLst><ext><x14:id>{1}</x14:id></ext></extLst></cfRule>"
      "<cfRule type=\"iconSet\"><iconSet iconSet=\"3Arrows\" reverse=\"1\"><cfvo type=\"percent\" val=\"0\"/><cfvo type=\"percent\" val=\"33\"/></iconSet></cfRule>"
      "</conditionalFormatting>";
  const std::string styles =
      "<dxfs count=\"2\"><dxf><font><b/><color rgb=\"FF9C0006\"/></font><fill><patternFill><bgColor rgb=\"FFFFC7CE\"/></patternFill></fill></dxf>"
      "<dxf><fill><patternFill patternType=\"solid\"><fgColor theme=\"5\"/><bgColor indexed=\"64\"/></patternFill></fill></dxf></dxfs>";
  auto bytes = pack::build({{sheet}, styles, ""});
  auto book = wb::Workbook::read(bytes);
  ASSERT_TRUE(book);
  ASSERT_TRUE(book->load_sheet(0));
  const wb::Sheet& sh = book->sheet(0);
  ASSERT_EQ(sh.cond_formats.size(), 1u);
  EXPECT_EQ(sh.cond_formats[0].sqref, "A1:A9 C1");
  auto rules = wb::cond_rules(sh.cond_formats[0]);
  // Stops here on a wrong count, since the checks below index up to rules[5].
  ASSERT_EQ(rules.size(), 6u);
  EXPECT_EQ(rules[0].op, "between");
  EXPECT_EQ(rules[0].formula, "1");  // the first formula
  EXPECT_EQ(rules[0].dxf_id, 1u);
  EXPECT_EQ(rules[0].priority, 2u);
  // The first rule has no text attribute, so the member stays unset.
  EXPECT_FALSE(rules[0].text);
  EXPECT_EQ(rules[1].text, "a&b");
  EXPECT_EQ(rules[1].formula, "NOT(ISERROR(SEARCH(\"a&b\",A1)))");
  EXPECT_EQ(rules[2].rank, 5u);
  EXPECT_TRUE(rules[2].percent);
  EXPECT_TRUE(rules[2].bottom);
  ASSERT_TRUE(rules[3].color_scale);
  ASSERT_EQ(rules[3].color_scale->thresholds.size(), 2u);
  EXPECT_EQ(rules[3].color_scale->thresholds[1].val, "5");
  ASSERT_EQ(rules[3].color_scale->colors.size(), 2u);
  EXPECT_EQ(rules[3].color_scale->colors[0].kind, wb::Color::Kind::Theme);
  EXPECT_EQ(rules[3].color_scale->colors[0].tint, 0.5);
  ASSERT_TRUE(rules[4].data_bar);
  EXPECT_EQ(rules[4].data_bar->color->rgb, "FF638EC6");
  ASSERT_TRUE(rules[5].icon_set);
  EXPECT_EQ(rules[5].icon_set->name, "3Arrows");
  EXPECT_TRUE(rules[5].icon_set->reverse);
  // The count follows the two cfvo elements, not the digit in the set's name.
  EXPECT_EQ(rules[5].icon_set->thresholds.size(), 2u);

  // Differential formats: the font, and the fill with both its colours as written.
  auto d0 = wb::dxf_of(*book, 0);
  ASSERT_TRUE(d0 && d0->font && d0->fill);
  EXPECT_TRUE(d0->font->bold);
  EXPECT_EQ(d0->font->color->rgb, "FF9C0006");
  // This fill has a bgColor alone; it stays in bg and is not moved to fg.
  EXPECT_FALSE(d0->fill->fg);
  EXPECT_EQ(d0->fill->bg->rgb, "FFFFC7CE");
  auto d1 = wb::dxf_of(*book, 1);
  ASSERT_TRUE(d1 && d1->fill);
  EXPECT_EQ(d1->fill->type, "solid");
  EXPECT_EQ(d1->fill->fg->kind, wb::Color::Kind::Theme);
  EXPECT_FALSE(d1->font);
  // The list holds formats 0 and 1, so index 2 is one past the end and yields nothing.
  EXPECT_FALSE(wb::dxf_of(*book, 2));
  EXPECT_EQ(wb::default_indexed_argb(10), "FFFF0000");
  // Index 64 stands for the system foreground colour, which has no fixed ARGB value.
  EXPECT_FALSE(wb::default_indexed_argb(64));
}
