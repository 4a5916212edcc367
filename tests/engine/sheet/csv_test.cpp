// CSV export: the displayed texts of the first sheet that holds a cell.
#include <gtest/gtest.h>

#include "fixture.hpp"

using namespace dadedi_zod::sheet;
using namespace sheet_fixture;

namespace {
// A failed export is reported with its error and yields "<failed>", so the caller's text
// comparison fails too instead of reading an empty result.
std::string csv_of(std::vector<std::string> sheets, std::string styles = "") {
  auto r = xlsx_to_csv(pack::build({std::move(sheets), std::move(styles), ""}));
  EXPECT_TRUE(r) << r.error();
  return r ? *r : std::string("<failed>");
}
}  // namespace

TEST(Csv, FieldsAreQuotedOnlyWhenNeeded) {
  // Quoting is decided on the displayed text: style 1 shows 1234.5 as 1,234.50, whose comma forces
  // quotes, while style 2 shows 45292 as 1/1/2024 and stays bare.
  const std::string styles = "<cellXfs count=\"3\"><xf/><xf numFmtId=\"4\"/><xf numFmtId=\"14\"/></cellXfs>";
  EXPECT_EQ(csv_of({"<sheetData><row r=\"1\">"
                    "<c r=\"A1\" t=\"inlineStr\"><is><t>a, \"b\"</t></is></c>"
                    "<c r=\"B1\" s=\"1\"><v>1234.5</v></c>"
                    "<c r=\"C1\" s=\"2\"><v>45292</v></c>"
                    "<c r=\"D1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"> two\nlines </t></is></c>"
                    "<c r=\"E1\" t=\"b\"><v>1</v></c></row></sheetData>"},
                   styles),
            "\"a, \"\"b\"\"\",\"1,234.50\",1/1/2024,\" two\nlines \",TRUE\n");
}

TEST(Csv, ShapeOfTheGrid) {
  // The grid starts at A1 wherever the data starts, and each row is padded to the last used
  // column, so C2 alone gives an empty three-field row first.
  EXPECT_EQ(csv_of({"<sheetData><row r=\"2\"><c r=\"C2\"><v>7</v></c></row></sheetData>"}), ",,\n,,7\n");
  EXPECT_EQ(csv_of({"<sheetData/>", "<sheetData><row r=\"1\"><c r=\"A1\"><v>2</v></c></row></sheetData>"}), "2\n");
  EXPECT_EQ(csv_of({"<sheetData/>", "<sheetData/>"}), "");
  const std::string wide = csv_of({"<sheetData><row r=\"1\"><c r=\"WB1\"><v>1</v></c></row></sheetData>"});
  EXPECT_EQ(std::count(wide.begin(), wide.end(), ','), 499);  // column 600 gives 500 fields
  // Output stops after 100,000 rows, so the value in row 150000 is cut off.
  const std::string tall = csv_of({"<sheetData><row r=\"150000\"><c r=\"A150000\"><v>1</v></c></row></sheetData>"});
  EXPECT_EQ(std::count(tall.begin(), tall.end(), '\n'), 100000);
}

TEST(Csv, NotAWorkbookFails) {
  const std::string junk = "not a zip";
  EXPECT_FALSE(xlsx_to_csv(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size())));
}
