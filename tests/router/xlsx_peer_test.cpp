// Workbooks of formulas made now by openpyxl (no stored results) and xlsxwriter (stored zeros),
// both asking to be recalculated on load, opened through the routes: every shown cell of every sheet
// equals LibreOffice's "as shown" CSV of the same file, numbers at the digits both show. Then an
// edit is saved and openpyxl reads the new values back beside the formulas.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "httpd/router.hpp"
#include "router_app.hpp"
#include "command.hpp"

namespace router_xlsx_peer_test {

namespace h = zaza_vezuzo::httpd;
namespace fs = std::filesystem;
using h::Bytes;
using nlohmann::json;
using router_app::App;
using zaza_test::run;

namespace {

using Cells = std::map<std::pair<int, int>, std::string>;  // (row, column), both from 1 → text

// A CSV as LibreOffice writes it: fields quoted when they hold a comma, a quote or a line break.
Cells read_csv(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  const std::string s = ss.str();
  Cells out;
  int row = 1, col = 1;
  std::string field;
  bool quoted = false;
  auto put = [&] {
    if (!field.empty()) out[{row, col}] = field;
    field.clear();
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (quoted) {
      if (c == '"' && i + 1 < s.size() && s[i + 1] == '"') field += '"', ++i;
      else if (c == '"') quoted = false;
      else field += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      put();
      ++col;
    } else if (c == '\n') {
      put();
      ++row;
      col = 1;
    } else if (c != '\r') {
      field += c;
    }
  }
  put();
  return out;
}

// A plain decimal ("-1234.5"): its value and the digits after the point.
std::optional<std::pair<double, int>> decimal(const std::string& t) {
  std::size_t i = t[0] == '-' ? 1 : 0;
  if (i >= t.size()) return std::nullopt;
  int decimals = -1;
  for (std::size_t j = i; j < t.size(); ++j) {
    if (t[j] == '.' && decimals < 0) decimals = 0;
    else if (t[j] >= '0' && t[j] <= '9') decimals += decimals >= 0;
    else return std::nullopt;
  }
  return std::pair{std::stod(t), std::max(decimals, 0)};
}

// Equal as shown: the same text, or two plain decimals that agree to the digits the shorter one
// shows (a column of general format shows fewer digits here than LibreOffice writes).
bool same_shown(const std::string& ours, const std::string& theirs) {
  if (ours == theirs) return true;
  auto a = decimal(ours), b = decimal(theirs);
  if (!a || !b) return false;
  const int digits = std::min(a->second, b->second);
  return std::abs(a->first - b->first) <= 0.5 * std::pow(10.0, -digits) * (1 + 1e-9);
}

}  // namespace

TEST(XlsxPeer, FormulasShowWhatLibreOfficeShows) {
  const fs::path dir = fs::temp_directory_path() / ("zaza-xlsx-peer-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "lo");
  const std::string script = std::string(ZAZA_SOURCE_DIR) + "/tests/router/xlsx_peer_books.py";
  run("/usr/bin/python3 '" + script + "' '" + dir.string() + "' 2>&1");
  const std::vector<std::string> books = {"openpyxl", "xlsxwriter"};
  for (const auto& b : books) ASSERT_TRUE(fs::exists(dir / (b + ".xlsx"))) << b;
  // LibreOffice trusts stored results unless told to recalculate every file it loads: a profile
  // of its own says so. One call converts every sheet of both files.
  fs::create_directories(dir / "profile" / "user");
  std::ofstream(dir / "profile" / "user" / "registrymodifications.xcu")
      << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
         "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
         "<item oor:path=\"/org.openoffice.Office.Calc/Formula/Load\"><prop oor:name=\"OOXMLRecalcMode\" oor:op=\"fuse\">"
         "<value>0</value></prop></item></oor:items>";
  run("cd '" + dir.string() + "' && soffice -env:UserInstallation=file://" + (dir / "profile").string() +
      " --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true,false,false,-1' --outdir lo "
      "openpyxl.xlsx xlsxwriter.xlsx >/dev/null 2>&1");

  std::size_t compared = 0, formulas = 0;
  for (const auto& b : books) {
    App app;
    h::Resp opened = app.upload(b + ".xlsx", router_app::read_file((dir / (b + ".xlsx")).string()));
    ASSERT_EQ(opened.status, 200) << opened.body_text();
    const json sheets = json::parse(opened.body_text())["extent"]["sheets"];
    ASSERT_EQ(sheets.size(), 8u);
    for (std::size_t k = 0; k < sheets.size(); ++k) {
      const std::string name = sheets[k];
      json sw = json::parse(app.call("GET", "/xlsx-sheet", "sheet=" + std::to_string(k)).body_text());
      // Every formula of these books is one this engine computes: nothing is left to announce.
      EXPECT_FALSE(sw.contains("notice")) << b << " " << name << ": " << sw.value("notice", "");
      json snap = json::parse(app.call("GET", "/xlsx-snapshot", "sheet=" + std::to_string(k)).body_text());
      formulas += snap["formulas"].size();
      Cells ours;
      for (const json& v : snap["values"]) ours[{v[1].get<int>(), v[0].get<int>()}] = v[2];
      const fs::path csv = dir / "lo" / (b + "-" + name + ".csv");
      ASSERT_TRUE(fs::exists(csv)) << csv;
      Cells theirs = read_csv(csv);
      std::map<std::pair<int, int>, bool> keys;
      for (const auto& [k2, v] : ours) keys[k2] = true;
      for (const auto& [k2, v] : theirs) keys[k2] = true;
      for (const auto& [key, unused] : keys) {
        const std::string a = ours.count(key) ? ours[key] : "", t = theirs.count(key) ? theirs[key] : "";
        ++compared;
        EXPECT_TRUE(same_shown(a, t)) << b << " " << name << " row " << key.first << " column " << key.second << ": ours \"" << a
                                      << "\", LibreOffice \"" << t << "\"";
      }
    }
    // An edit saves the workbook: the formulas stay, their values are the computed ones, and the
    // package's request to recalculate on load is kept as the file had it.
    ASSERT_EQ(app.call("POST", "/setcell", "", R"({"sheet":0,"c":8,"r":1,"value":"ghi chú"})").status, 200);
    h::Resp dl = app.call("GET", "/download");
    ASSERT_EQ(dl.status, 200);
    const fs::path saved = dir / ("saved-" + b + ".xlsx");
    std::ofstream(saved, std::ios::binary).write(reinterpret_cast<const char*>(dl.body.data()), static_cast<std::streamsize>(dl.body.size()));
    const std::string got = run("/usr/bin/python3 -c \"import openpyxl, sys\n"
                                "v = openpyxl.load_workbook(sys.argv[1], data_only=True)\n"
                                "f = openpyxl.load_workbook(sys.argv[1])\n"
                                "t = v['Tài chính']\n"
                                "print(round(t['B5'].value), t['F74'].value, f['Tài chính']['B5'].value, v['Toán']['D39'].value, "
                                "v['Văn bản']['D23'].value, repr(v['Văn bản']['D24'].value), f['Toán']['H1'].value)\" '" +
                                saved.string() + "' 2>&1");
    EXPECT_EQ(got, "10379178 -1 =PMT(LaiSuat/12,B3,-B1) True 00123 5 ghi chú\n") << b;
    const std::string calc_pr = run("unzip -p '" + saved.string() + "' xl/workbook.xml | grep -c 'fullCalcOnLoad=\"1\"'");
    EXPECT_EQ(calc_pr, "1\n") << b;  // both writers ask for it
  }
  EXPECT_GT(compared, 1500u);
  EXPECT_GT(formulas, 700u);
  if (!::testing::Test::HasFailure() && !std::getenv("ZAZA_KEEP")) fs::remove_all(dir);
}

}  // namespace router_xlsx_peer_test
