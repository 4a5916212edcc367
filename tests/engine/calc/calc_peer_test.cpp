// The engine against a peer and through its command-line harness: scalar arithmetic and
// comparisons recalculated by Gnumeric's ssconvert from one workbook, and zaza-calc on a CSV grid.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "calc/calc_fns.hpp"
#include "sheet.hpp"
#include "command.hpp"

using zaza_test::run;

using namespace calc_test;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The field `col` (0-based) of each CSV line; Gnumeric quotes fields holding commas or quotes.
std::vector<std::string> csv_column(const std::string& csv, std::size_t col) {
  std::vector<std::string> out;
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      char c = line[i];
      if (quoted) {
        if (c != '"') fields.back().push_back(c);
        else if (i + 1 < line.size() && line[i + 1] == '"') fields.back().push_back('"'), ++i;
        else quoted = false;
      } else if (c == '"') {
        quoted = true;
      } else if (c == ',') {
        fields.emplace_back();
      } else {
        fields.back().push_back(c);
      }
    }
    out.push_back(col < fields.size() ? fields[col] : std::string());
  }
  return out;
}

struct TempDir {
  fs::path path;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "calc-peer-XXXXXX").string();
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

bool have_gnumeric() {
  return access("/usr/bin/ssconvert", X_OK) == 0 && access("/usr/bin/python3", X_OK) == 0 &&
         run("/usr/bin/python3 -c 'import openpyxl; print(1)' 2>/dev/null") == "1\n";
}

// Gnumeric's values of `formulas` (column Z, one per row) in a workbook whose other cells are
// set by the Python statements `data` (on the worksheet `ws`); empty when it could not run.
std::vector<std::string> gnumeric_values(const std::vector<std::string>& formulas,
                                         const std::string& data) {
  TempDir dir;
  if (dir.path.empty()) return {};
  {
    std::ofstream f(dir.path / "formulas.txt", std::ios::binary);
    for (const auto& x : formulas) f << "=" << x << "\n";
    std::ofstream py(dir.path / "make.py");
    py << "import openpyxl, sys\n"
          "wb = openpyxl.Workbook(); ws = wb.active\n"
          "for i, line in enumerate(open(sys.argv[1], encoding='utf-8').read().splitlines()):\n"
          "    ws.cell(row=i + 1, column=26, value=line)\n"
       << data
       << "\n"
          // Gnumeric's CSV starts at the first used column: a mark below the formulas keeps A.
          "ws.cell(row=i + 2, column=1, value='end')\n"
          "wb.save(sys.argv[2])\n";
  }
  std::string d = dir.path.string();
  run("/usr/bin/python3 '" + d + "/make.py' '" + d + "/formulas.txt' '" + d + "/in.xlsx' 2>&1");
  run("ssconvert --recalc '" + d + "/in.xlsx' '" + d + "/out.csv' 2>/dev/null");
  auto out = csv_column(read_file(dir.path / "out.csv"), 25);
  if (out.size() > formulas.size()) out.resize(formulas.size());
  return out;
}

// Our value of each formula against the peer's text: numbers within a relative tolerance,
// everything else by display text.
void expect_same(const std::vector<std::string>& formulas, const std::vector<std::string>& peer,
                 const Sheet& s, double rel_tol) {
  ASSERT_EQ(peer.size(), formulas.size());
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    Value v = dadedi_zod::calc::eval(formulas[i], s);
    if (v.is_num()) {
      auto theirs = dadedi_zod::calc::read_number(peer[i]);
      ASSERT_TRUE(theirs.has_value()) << formulas[i] << ": peer gave " << peer[i];
      double tol = rel_tol * std::max(1.0, std::fabs(v.number()));
      EXPECT_NEAR(v.number(), *theirs, tol) << formulas[i];
    } else {
      EXPECT_EQ(v.display(), peer[i]) << formulas[i];
    }
  }
}

}  // namespace

// Where the engine and common spreadsheets agree. Known divergences, deliberately not compared
// here: 2^3^2 (Gnumeric's ^ is right-associative: 512), 0^0 and (-2)^0.5 (Gnumeric #NUM!, the
// engine 1 and NaN), 2^1024 (Gnumeric computes in long double), "inf"+0 (the engine reads inf as
// a number), an empty cell = "" or = FALSE (Gnumeric TRUE, the engine FALSE), "["<"a" (the engine
// folds texts to upper case), and numbers joined as text (the engine writes at most ten decimals).
TEST(CalcPeer, ScalarArithmeticMatchesGnumeric) {
  if (!have_gnumeric()) GTEST_FAIL() << "ssconvert, python3 or python3-openpyxl missing";

  const std::vector<std::string> formulas = {
      "1+2*3",       "(1+2)*3",     "-2^2",        "--3",        "1-2-3",       "10%",
      "50%%",        "-5%",         "2^50%",       "(1+2)%",     ".5%",         "1/3",
      "7/2",         "2^10",        "2^0.5",       "1e3+1",      ".5+1",        "0.1+0.2",
      "1/3*3",       "1/0",         "1/-0",        "\"abc\"+1",  "\"\"+1",      "\"1,5\"+1",
      "TRUE+1",      "\" 2 \"+1",   "\"1e3\"+1",   "1&2",        "\"a\"&\"b\"", "TRUE&\"\"",
      "\"a\"&TRUE",  "\"abc\"=\"ABC\"", "\"a\"<\"B\"", "\"b\">\"AB\"", "1<\"a\"", "\"a\"<TRUE",
      "FALSE<TRUE",  "TRUE=1",      "\"5\"=5",     "1<>\"1\"",   "1=1",         "2>1",
      "1<>1",        "2>=2",        "1<=0",        "1=1=TRUE",   "B1*2",        "-B1^2",
      "B1+B3",       "B3+1",        "B3=0",        "B2=\"ABC\"", "B2+1",        "B1&\"x\"",
      "(B1+1)/(B1-5)", "1e15+0.5",  "123456789*987654321",
  };
  auto peer = gnumeric_values(formulas, "ws['B1'] = 5; ws['B2'] = 'abc'");
  Sheet s;
  s.set("B1", num(5)).set("B2", txt("abc"));
  expect_same(formulas, peer, s, 1e-9);
}

// The function library against Gnumeric on one workbook: mathematics, statistics, dates and
// finance. Divergences the engine keeps on purpose, not compared here: SUBTOTAL(109, …) (Gnumeric
// knows only 1 … 11), FACT of a fraction (Gnumeric takes the gamma function, the engine truncates
// like other spreadsheets), QUARTILE with a fractional quart (Gnumeric truncates it, the engine
// interpolates), NETWORKDAYS with the end before the start (Gnumeric counts positively, the engine
// negates), and DATEDIF's unit (Gnumeric knows only lower case). Dates go through N() because
// Gnumeric's CSV shows date-formatted results as dates.
TEST(CalcPeer, FunctionLibraryMatchesGnumeric) {
  if (!have_gnumeric()) GTEST_FAIL() << "ssconvert, python3 or python3-openpyxl missing";
  const std::vector<std::string> formulas = {
      // mathematics
      "ROUND(-2.5,0)", "ROUND(1234,-2)", "ROUNDUP(-1.1,0)", "ROUNDDOWN(-1.99,1)", "TRUNC(-1.9)",
      "MOD(-1,3)", "MOD(1,-3)", "QUOTIENT(-7,2)", "ODD(0)", "ODD(-2.5)", "EVEN(-3)", "FACT(10)",
      "COMBIN(10,3)", "GCD(12,18,8)", "LCM(4,6,10)", "MROUND(5,2)", "FLOOR(7,2)", "CEILING(7,2)",
      "ATAN2(1,2)", "ATANH(0.5)", "ACOSH(2)", "ASINH(2)", "COT(1)", "SQRTPI(2)", "LOG(8,2)",
      "LOG(100)", "DEGREES(1)", "RADIANS(90)", "SIGN(-3)", "INT(-1.5)", "POWER(2,0.5)",
      // statistics
      "SUBTOTAL(9,B1:B3)", "SUBTOTAL(1,C1:C5)", "SUBTOTAL(7,C1:C5)", "SUBTOTAL(11,C1:C5)",
      "QUARTILE(C1:C5,1)", "QUARTILE(C1:C5,3)", "PERCENTILE(C1:C5,0.3)", "RANK(3,B1:B4)",
      "RANK(3,B1:B4,1)", "MODE(2,1,1,2)", "MEDIAN(C1:C5)", "MEDIAN(B1:B4)", "LARGE(C1:C5,2)",
      "SMALL(C1:C5,2)", "VAR(C1:C5)", "VARP(C1:C5)", "STDEV(C1:C5)", "STDEVP(C1:C5)",
      "AVEDEV(C1:C5)", "DEVSQ(C1:C5)", "GEOMEAN(C1:C5)", "HARMEAN(C1:C5)", "SLOPE(C1:C5,B1:B5)",
      "INTERCEPT(C1:C5,B1:B5)", "CORREL(C1:C5,B1:B5)", "PEARSON(B1:B5,C1:C5)",
      "SUMPRODUCT(B1:B5,C1:C5)", "SUMX2MY2(B1:B5,C1:C5)", "SUMX2PY2(B1:B5,C1:C5)",
      "SUMXMY2(B1:B5,C1:C5)", "SUMSQ(C1:C5)", "AVERAGE(C1:C5)", "PRODUCT(B1:B5)",
      "AVERAGEIF(C1:C5,\">3\")", "SUMIFS(C1:C5,B1:B5,\">1\",C1:C5,\"<5\")",
      "COUNTIFS(B1:B5,\">1\",C1:C5,\"<5\")", "AVERAGEIFS(C1:C5,B1:B5,\"<>3\")",
      "MAXIFS(C1:C5,B1:B5,\"<4\")", "MINIFS(C1:C5,B1:B5,\">1\")",
      // lookup
      "VLOOKUP(3.5,B1:C5,2)", "HLOOKUP(1,B1:C5,3,FALSE)", "LOOKUP(4.5,B1:B5,C1:C5)",
      "MATCH(3.3,B1:B5)", "MATCH(3,B1:B5,0)", "INDEX(B1:C5,4,2)", "OFFSET(B1,2,1)",
      "ADDRESS(5,2,2)", "ADDRESS(1,27,4)", "ADDRESS(3,3,3)",
      // dates and times
      "N(DATE(1900,3,1))", "N(DATE(2023,13,1))", "N(DATE(2024,3,0))", "N(DATE(2024,-3,15))",
      "N(DATE(2024,1,-5))", "YEAR(45292.99)", "MONTH(45351)", "DAY(45351)", "YEAR(61)",
      "WEEKDAY(45292)", "WEEKDAY(45292,2)", "WEEKDAY(45292,3)", "WEEKDAY(45298,2)",
      "N(EOMONTH(45322,1))", "N(EDATE(45322,1))", "N(EDATE(45322,-13))", "N(EOMONTH(45322,-1))",
      "DATEDIF(45306,45361,\"md\")", "DATEDIF(43971,45431,\"y\")",
      "DATEDIF(43971,45431,\"m\")", "DATEDIF(43971,45431,\"ym\")", "DATEDIF(43971,45431,\"d\")",
      "DAYS360(45322,45382)", "DAYS360(45321,45382)", "DAYS360(45292,45351)",
      "NETWORKDAYS(45292,45298)", "NETWORKDAYS(45292,45322,F1:F3)", "N(WORKDAY(45296,1))",
      "N(WORKDAY(45296,-1))", "N(WORKDAY(45296,10,F1:F3))", "N(WORKDAY(45310,-7,F1:F3))",
      "TIME(25,0,0)", "TIME(12,30,15)", "HOUR(0.75)", "MINUTE(0.7534)", "SECOND(0.7534)",
      // finance
      "PMT(0,10,100)", "PV(0,10,-10)", "NPV(0.1,110)", "IRR(D1:D2)", "IRR(E1:E4)",
      "IRR(E1:E4,0.5)", "MIRR(E1:E4,0.1,0.12)", "PMT(0.05/12,360,200000)",
      "PMT(0.05/12,360,200000,0,1)", "FV(0.05/12,120,-100)", "FV(0.05/12,120,-100,-1000,1)",
      "PV(0.05/12,120,-100)", "PV(0.05/12,120,-100,1000,1)", "NPER(0.01,-100,1000)",
      "NPER(0.01,-100,1000,0,1)", "RATE(10,-100,800)", "RATE(36,-300,8000,0,1)",
      "NPV(0.08,E1:E4)", "NPV(0.08,E1,E2:E4)",
      // formats
      "TEXT(1234.567,\"#,##0.00\")", "TEXT(0.256,\"0.0%\")", "DOLLAR(-1234.5)",
      "DOLLAR(1234.5,0)", "DOLLAR(1250,-2)", "ROMAN(1999)", "ROMAN(3999)", "ARABIC(\"MCMXCIX\")",
  };
  auto peer = gnumeric_values(formulas,
                              "for i, v in enumerate([1, 2, 3, 4, 5]): ws.cell(row=i + 1, column=2, value=v)\n"
                              "for i, v in enumerate([2.5, 3.7, 1.2, 9.9, 4.4]): ws.cell(row=i + 1, column=3, value=v)\n"
                              "ws['D1'] = -100; ws['D2'] = 110\n"
                              "for i, v in enumerate([-1000, 300, 400, 500]): ws.cell(row=i + 1, column=5, value=v)\n"
                              "for i, v in enumerate([45299, 45307, 45313]): ws.cell(row=i + 1, column=6, value=v)");
  Sheet s;
  s.column("B1", {num(1), num(2), num(3), num(4), num(5)});
  s.column("C1", {num(2.5), num(3.7), num(1.2), num(9.9), num(4.4)});
  s.column("D1", {num(-100), num(110)});
  s.column("E1", {num(-1000), num(300), num(400), num(500)});
  s.column("F1", {num(45299), num(45307), num(45313)});
  expect_same(formulas, peer, s, 1e-7);
}

// Results where the engine follows common spreadsheets rather than its first rules: FIND and
// SEARCH from a start position, ISERR of #N/A, criteria that match only cells of their kind,
// INDEX with a column argument, MINA and MAXA over texts, paired statistics and cash flows that
// leave blanks and texts out, texts that look like numbers in summed references, small DATE years
// and DATEDIF "yd". Truth values in references are not compared: Gnumeric leaves them out,
// LibreOffice (which has no truth type) counts them, and the engine keeps counting them.
TEST(CalcPeer, CommonResultsMatchGnumeric) {
  if (!have_gnumeric()) GTEST_FAIL() << "ssconvert, python3 or python3-openpyxl missing";
  const std::vector<std::string> formulas = {
      "FIND(\"a\",\"banana\",3)", "SEARCH(\"A\",\"banana\",3)", "SEARCH(\"n\",\"banana\",4.9)",
      "FIND(\"a\",\"banana\",0)", "FIND(\"a\",\"banana\",7)", "FIND(\"\",\"abc\",2)",
      "FIND(\"\",\"abc\",4)", "ISERR(NA())", "ISERR(1/0)", "N(DATE(99,1,1))", "N(DATE(0,1,1))",
      "N(DATE(5,1,1))", "N(DATE(108,3,1))", "YEAR(DATE(99,12,31))",
      "DATEDIF(DATE(2020,5,20),DATE(2024,5,19),\"yd\")",
      "DATEDIF(DATE(2020,2,29),DATE(2021,2,28),\"yd\")",
      "DATEDIF(DATE(2023,12,25),DATE(2024,1,5),\"yd\")",
      "DATEDIF(DATE(2024,1,5),DATE(2024,12,25),\"yd\")",
      "DATEDIF(DATE(2020,3,1),DATE(2021,2,28),\"yd\")", "COUNTIF(A1:A8,0)", "COUNTIF(A1:A8,\"=0\")",
      "COUNTIF(A1:A8,\">5\")", "COUNTIF(A1:A8,\"<=7\")", "COUNTIF(A1:A8,\"<>0\")",
      "COUNTIF(A1:A8,\"<b\")", "COUNTIF(A1:A8,\">a\")", "SUMIF(A1:A8,\">5\")",
      "SUMIF(A1:A8,0,C1:C8)", "AVERAGEIF(A1:A8,\">5\")", "COUNTIFS(A1:A8,0)",
      "SUMIFS(C1:C8,A1:A8,\">5\")", "AVERAGEIFS(C1:C8,A1:A8,\">5\")",
      "MAXIFS(C1:C8,A1:A8,\"<b\")", "INDEX(D10:G10,1,2)", "INDEX(D10:G10,1,4)",
      "INDEX(D10:G10,1,5)", "INDEX(D10:G10,2,1)", "INDEX(B1:B6,3,2)", "INDEX(B1:B6,4)",
      "MINA(A1:A8)", "MAXA(A6:A7)", "MINA(B1:B6)", "MAXA(-1,\"x\")", "MINA(\"x\",5)",
      "SLOPE(B1:B7,C1:C7)", "INTERCEPT(B1:B7,C1:C7)", "CORREL(B1:B7,C1:C7)",
      "PEARSON(C1:C7,B1:B7)", "SLOPE(C1:C7,B1:B7)", "SUMX2PY2(B1:B6,C1:C6)",
      "SUMX2MY2(B1:B6,C1:C6)", "NPV(0.1,E1:E5)", "NPV(0.1,E1:E5,100)", "IRR(E1:E5)",
      "MIRR(E1:E5,0.1,0.12)", "SUMPRODUCT(G1:G4,A1:A4)", "SUMIF(G1:G4,\">1\",A1:A4)",
      "MINIFS(C1:C8,A1:A8,\">0\")",
  };
  auto peer = gnumeric_values(
      formulas,
      "cells = {'A1': 0, 'A3': 7, 'A4': '9', 'A5': 10, 'A6': 'abc', 'A7': 'b', 'B1': 1, 'B2': 'x',\n"
      "  'B3': 3, 'B4': 5, 'B5': 6, 'B6': 9, 'C1': 2, 'C2': 4, 'C3': 7, 'C5': 11, 'C6': 14,\n"
      "  'C7': 16, 'E1': -1000, 'E2': 't', 'E4': 400, 'E5': 500, 'D10': 'a', 'E10': 'b',\n"
      "  'F10': 'c', 'G10': 'd', 'G1': 1, 'G2': 2, 'G3': 3, 'G4': 4}\n"
      "for k, v in cells.items(): ws[k] = v");
  Sheet s;
  s.column("A1", {num(0), Value::empty(), num(7), txt("9"), num(10), txt("abc"), txt("b")});
  s.column("B1", {num(1), txt("x"), num(3), num(5), num(6), num(9)});
  s.column("C1", {num(2), num(4), num(7), Value::empty(), num(11), num(14), num(16)});
  s.column("E1", {num(-1000), txt("t"), Value::empty(), num(400), num(500)});
  s.row("D10", {txt("a"), txt("b"), txt("c"), txt("d")});
  s.column("G1", {num(1), num(2), num(3), num(4)});
  expect_same(formulas, peer, s, 1e-9);
}

TEST(CalcPeer, HarnessEvaluatesAGrid) {
  fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "zaza-calc";
  if (!fs::exists(exe)) GTEST_FAIL() << "zaza-calc not built";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  {
    std::ofstream f(dir.path / "in.txt", std::ios::binary);
    f << "B5\n=C5\r\nQUERY(A1:C4, \"select A, B where B > 26 order by A desc\")\nSORT(B2:B4)\n"
         "C6\nB6&\"|\"\n\nUNIQUE(C2:C4)\nFILTER(A2:A4, B2:B4 > 99)\nFILTER(A2:A4, B2:B4, )\n";
  }
  std::string out = run("'" + exe.string() + "' '" ZAZA_FIXTURES "/calc/people.csv' < '" +
                        (dir.path / "in.txt").string() + "'");
  EXPECT_EQ(out,
            "85\n"
            "2\n"
            "Name\tAge\n"
            "cat\t30\n"
            "ann\t30\n"
            "25\n30\n30\n"
            "#DIV/0!\n"
            "spaced , text|\n"
            "\n"
            "Hue\nHanoi\n"
            "#CALC!\n"  // B2:B4 > 99 outside a cell is #VALUE!, which keeps no row
            "#VALUE!\n");
  EXPECT_NE(run("'" + exe.string() + "' /nonexistent.csv < /dev/null 2>&1"), "");
}

// Grid fields are typed as a user typing them into cells gets them.
TEST(CalcPeer, HarnessTypesFieldsAsCellInput) {
  fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "zaza-calc";
  if (!fs::exists(exe)) GTEST_FAIL() << "zaza-calc not built";
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::ofstream(dir.path / "grid.csv", std::ios::binary) << "true,#N/A,'TRUE, 5 ,#div/0!,'=1+1\n";
  std::ofstream(dir.path / "in.txt", std::ios::binary)
      << "ISLOGICAL(A1)\nISNA(B1)\nISTEXT(C1)\nA1+D1\nISERROR(E1)\nF1\n";
  std::string out = run("'" + exe.string() + "' '" + (dir.path / "grid.csv").string() + "' < '" +
                        (dir.path / "in.txt").string() + "'");
  EXPECT_EQ(out, "TRUE\nTRUE\nTRUE\n6\nTRUE\n=1+1\n");
}
