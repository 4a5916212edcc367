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

using namespace calc_test;
namespace fs = std::filesystem;

namespace {

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first field of each CSV line (Gnumeric quotes fields holding commas or quotes).
std::vector<std::string> first_fields(const std::string& csv) {
  std::vector<std::string> out;
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    std::string f;
    if (!line.empty() && line[0] == '"') {
      for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i] != '"') f.push_back(line[i]);
        else if (i + 1 < line.size() && line[i + 1] == '"') f.push_back('"'), ++i;
        else break;
      }
    } else {
      f = line.substr(0, line.find(','));
    }
    out.push_back(f);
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

}  // namespace

// Where the engine and common spreadsheets agree. Known divergences, deliberately not compared
// here: 2^3^2 (Gnumeric's ^ is right-associative: 512), 0^0 and (-2)^0.5 (Gnumeric #NUM!, the
// engine 1 and NaN), 2^1024 (Gnumeric computes in long double), "inf"+0 (the engine reads inf as
// a number), an empty cell = "" or = FALSE (Gnumeric TRUE, the engine FALSE), "["<"a" (the engine
// folds texts to upper case), and numbers joined as text (the engine writes at most ten decimals).
TEST(CalcPeer, ScalarArithmeticMatchesGnumeric) {
  if (access("/usr/bin/ssconvert", X_OK) != 0 || access("/usr/bin/python3", X_OK) != 0)
    GTEST_SKIP() << "ssconvert or python3 missing";
  if (run("/usr/bin/python3 -c 'import openpyxl; print(1)' 2>/dev/null") != "1\n")
    GTEST_SKIP() << "python3-openpyxl missing";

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
  TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  {
    std::ofstream f(dir.path / "formulas.txt", std::ios::binary);
    for (const auto& x : formulas) f << "=" << x << "\n";
    std::ofstream py(dir.path / "make.py");
    py << "import openpyxl, sys\n"
          "wb = openpyxl.Workbook(); ws = wb.active\n"
          "for i, line in enumerate(open(sys.argv[1], encoding='utf-8').read().splitlines()):\n"
          "    ws.cell(row=i + 1, column=1, value=line)\n"
          "ws['B1'] = 5; ws['B2'] = 'abc'\n"
          "wb.save(sys.argv[2])\n";
  }
  std::string d = dir.path.string();
  run("/usr/bin/python3 '" + d + "/make.py' '" + d + "/formulas.txt' '" + d + "/in.xlsx' 2>&1");
  run("ssconvert --recalc '" + d + "/in.xlsx' '" + d + "/out.csv' 2>/dev/null");
  auto peer = first_fields(read_file(dir.path / "out.csv"));
  ASSERT_EQ(peer.size(), formulas.size());

  Sheet s;
  s.set("B1", num(5)).set("B2", txt("abc"));
  for (std::size_t i = 0; i < formulas.size(); ++i) {
    Value v = dadedi_zod::calc::eval(formulas[i], s);
    if (v.is_num()) {
      auto theirs = dadedi_zod::calc::read_number(peer[i]);
      ASSERT_TRUE(theirs.has_value()) << formulas[i] << ": peer gave " << peer[i];
      double tol = 1e-9 * std::max(1.0, std::fabs(v.number()));
      EXPECT_NEAR(v.number(), *theirs, tol) << formulas[i];
    } else {
      EXPECT_EQ(v.display(), peer[i]) << formulas[i];
    }
  }
}

TEST(CalcPeer, HarnessEvaluatesAGrid) {
  fs::path exe = fs::read_symlink("/proc/self/exe").parent_path() / "zaza-calc";
  if (!fs::exists(exe)) GTEST_SKIP() << "zaza-calc not built";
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
