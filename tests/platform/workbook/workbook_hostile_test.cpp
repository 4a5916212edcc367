// Hostile packages: truncated and bit-flipped workbooks, and crafted ones that ask for huge
// grids, huge string tables or tables that point past their end. Each gives a clear error or a
// bounded read, never a crash.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "pack.hpp"
#include "zaza/workbook/workbook.hpp"

namespace wb = zaza::workbook;

namespace {

// Feeds damaged or extreme packages to the workbook reader and checks that it refuses them or
// stays within bounds. Real files are loaded from the fixture directory and then cut or
// bit-flipped, while pack::build supplies the crafted ones. read_all drives a package through
// reading, sheet loading, formatting and style lookup, so bad indexes are followed as well as
// parsed.
std::vector<std::uint8_t> hostile_fixture(const std::string& name) {
  std::ifstream in(std::string(ZAZA_FIXTURES) + "/workbook/" + name, std::ios::binary);
  // The empty braces are the end-of-stream iterator. A file that cannot be opened gives an empty
  // vector, which the caller asserts against.
  return {std::istreambuf_iterator<char>(in), {}};
}

// Reads everything a renderer would read; false when the package was refused.
bool read_all(std::span<const std::uint8_t> bytes) {
  auto book = wb::Workbook::read(bytes);
  if (!book) return false;
  for (std::size_t i = 0; i < book->sheet_count(); ++i) {
    // A sheet that fails to load is skipped and the package still counts as read; false comes only
    // from Workbook::read.
    if (!book->load_sheet(i)) continue;
    const wb::Sheet& sh = book->sheet(i);
    for (const wb::Cell& c : sh.cells) {
      (void)book->formatted(sh, c);
      (void)book->section_color(c);
      wb::Style s = book->style(c.style);
      // Both the font pointer and its colour may be unset, so each is tested before use.
      if (s.font && s.font->color) (void)book->argb(*s.font->color);
    }
  }
  return true;
}

}  // namespace

TEST(WorkbookHostile, TruncatedAndFlippedPackages) {
  for (const char* name : {"formats.xlsx", "styles.xlsx", "lo.xlsx"}) {
    const auto bytes = hostile_fixture(name);
    // With an empty vector the subtractions below would wrap around and the modulo would divide by
    // zero.
    ASSERT_FALSE(bytes.empty());
    // A zip's directory is found from the record at its end, 22 bytes long when it has no comment.
    // Cutting exactly 22 bytes removes that record, and cutting one byte leaves it incomplete.
    for (std::size_t cut : {std::size_t{0}, std::size_t{30}, bytes.size() / 2, bytes.size() - 22, bytes.size() - 1}) {
      EXPECT_FALSE(read_all(std::span(bytes.data(), cut))) << name << " cut at " << cut;
    }
    // Flipped bytes land in compressed data (a CRC error), headers or XML; any outcome but a
    // crash is fine.
    std::uint32_t seed = 12345;
    // The seed is fixed and restarts for each fixture, so a failing round can be reproduced. Every
    // round damages a fresh copy.
    for (int round = 0; round < 200; ++round) {
      auto copy = bytes;
      for (int k = 0; k < 4; ++k) {
        seed = seed * 1103515245u + 12345u;
        // The whole seed picks the byte and its bits from 16 up pick the bit, since % binds
        // tighter than <<. Two of the four flips may hit the same bit and cancel out.
        copy[seed % copy.size()] ^= static_cast<std::uint8_t>(1u << (seed >> 16) % 8);
      }
      (void)read_all(copy);
    }
  }
}

TEST(WorkbookHostile, FarCellsAndHugeDimension) {
  // The declared dimension spans 16384 by 1048576, about 17 billion cells, though only four are
  // written. XFE is one column and 1048577 one row past the grid.
  auto bytes = pack::build({{"<dimension ref=\"A1:XFD1048576\"/><sheetData>"
                             "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                             "<row r=\"1048576\"><c r=\"XFD1048576\"><v>2</v></c><c r=\"XFE1048576\"><v>3</v></c></row>"
                             "<row r=\"1048577\"><c r=\"A1048577\"><v>4</v></c></row>"
                             "</sheetData>"}, "", ""});
  auto book = wb::Workbook::read(bytes);
  ASSERT_TRUE(book) << book.error();
  ASSERT_TRUE(book->load_sheet(0));
  const wb::Sheet& sh = book->sheet(0);
  EXPECT_EQ(sh.cells.size(), 2u);  // the cells beyond the grid are dropped
  // Columns count from one: XFD is 24*676 + 6*26 + 4 = 16384.
  EXPECT_EQ(sh.max_col, 16384u);
  EXPECT_EQ(sh.max_row, 1048576u);
}

TEST(WorkbookHostile, MillionSharedStrings) {
  std::string sst;
  sst.reserve(14'000'000);
  for (int i = 0; i < 1'000'000; ++i) sst += "<si><t>s</t></si>";
  // String indexes start at zero, so 999999 is the last entry, 1000000 is one past it and -1 lies
  // before the table.
  auto bytes = pack::build({{"<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>999999</v></c>"
                             "<c r=\"B1\" t=\"s\"><v>1000000</v></c><c r=\"C1\" t=\"s\"><v>-1</v></c></row></sheetData>"},
                            "",
                            sst});
  auto book = wb::Workbook::read(bytes);
  ASSERT_TRUE(book) << book.error();
  ASSERT_TRUE(book->load_sheet(0));
  const wb::Sheet& sh = book->sheet(0);
  EXPECT_EQ(book->formatted(sh, *sh.cell(1, 1)), "s");
  EXPECT_EQ(book->formatted(sh, *sh.cell(2, 1)), "");  // an index past the table is an empty cell
  EXPECT_EQ(book->formatted(sh, *sh.cell(3, 1)), "");

  // The same bytes that were read under the default limits are now refused as a whole, with the
  // limit named in the error.
  wb::Limits small;
  small.max_shared_strings = 1000;
  auto refused = wb::Workbook::read(bytes, small);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "more than 1000 shared strings");
}

TEST(WorkbookHostile, StyleIndexesPastTheEnd) {
  // The first cell's style index is far past the two cellXfs entries and also exceeds a signed
  // 32-bit integer. The second cell's entry exists, but its font, fill, border and number format
  // ids point to nothing.
  auto bytes = pack::build({{"<sheetData><row r=\"1\"><c r=\"A1\" s=\"4000000000\"><v>0.5</v></c>"
                             "<c r=\"B1\" s=\"1\"><v>0.5</v></c></row></sheetData>"},
                            "<fonts count=\"1\"><font><sz val=\"11\"/></font></fonts>"
                            "<cellXfs count=\"2\"><xf numFmtId=\"9\" fontId=\"0\"/><xf numFmtId=\"4000\" fontId=\"77\" fillId=\"5\" borderId=\"9\"/></cellXfs>", ""});
  auto book = wb::Workbook::read(bytes);
  ASSERT_TRUE(book);
  ASSERT_TRUE(book->load_sheet(0));
  const wb::Sheet& sh = book->sheet(0);
  // Format 9 is the built-in 0%, so 0.5 shows as 50%.
  EXPECT_EQ(book->formatted(sh, *sh.cell(1, 1)), "50%");  // falls back to the first format
  wb::Style s = book->style(sh.cell(2, 1)->style);
  // Missing style records come back as null pointers, so callers have to test them.
  EXPECT_EQ(s.font, nullptr);
  EXPECT_EQ(s.fill, nullptr);
  // An undefined number format id shows the value as General would.
  EXPECT_EQ(book->formatted(sh, *sh.cell(2, 1)), "0.5");
}

TEST(WorkbookHostile, HugeMergeAndDeepFormulaAreKeptAsText) {
  // The formula is 20001 characters long, and its nesting would exhaust the stack of a parser that
  // recursed once per parenthesis.
  std::string deep(10000, '(');
  deep += "1";
  deep += std::string(10000, ')');
  auto bytes = pack::build({{"<sheetData><row r=\"1\"><c r=\"A1\"><f>" + deep + "</f><v>1</v></c></row></sheetData>"
                             "<mergeCells><mergeCell ref=\"A1:XFD1048576\"/><mergeCell ref=\"D4:B2\"/></mergeCells>"}, "", ""});
  auto book = wb::Workbook::read(bytes);
  ASSERT_TRUE(book);
  ASSERT_TRUE(book->load_sheet(0));
  const wb::Sheet& sh = book->sheet(0);
  // Each mergeCell counts once, both the one covering the whole grid and the one with its corners
  // reversed.
  EXPECT_EQ(sh.merges.size(), 2u);
  // Longer than any spreadsheet formula: dropped, the cached value stays.
  EXPECT_FALSE(sh.formula_of(*sh.cell(1, 1)));
  EXPECT_EQ(book->formatted(sh, *sh.cell(1, 1)), "1");
}

TEST(WorkbookHostile, NotAWorkbook) {
  // Starts with the zip local header signature, so checking the first four bytes is not enough to
  // refuse it.
  const std::string junk = "PK\x03\x04 not really";
  auto r = wb::Workbook::read(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()));
  ASSERT_FALSE(r);
  auto empty_zip = pack::build({});
  zaza::zip::Writer w;
  (void)w.add("hello.txt", std::string_view("hi"), zaza::zip::Method::Stored);
  // A well-formed zip without workbook parts must fail with its own message, not as a broken
  // archive.
  auto other = w.finish();
  auto r2 = wb::Workbook::read(*other);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error(), "no workbook part");
}
