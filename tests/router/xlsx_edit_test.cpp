// The spreadsheet edit routes through the router, in-process, on real workbooks: an edit sequence
// (typed values, formulas across sheets, formats, a merge, row and column moves, a new sheet)
// downloaded and read back by openpyxl, checked by xmllint, and recalculated by Gnumeric and
// LibreOffice; the routes' argument errors as one table; hostile arguments that change nothing;
// texts kept exactly as stored and as typed, in a JSON body and in the query string.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "httpd/router.hpp"
#include "router_app.hpp"
#include "zaza/zip/zip.hpp"
#include "command.hpp"

namespace router_xlsx_edit_test {

using zaza_test::run;

namespace h = zaza_vezuzo::httpd;
namespace fs = std::filesystem;
using h::Bytes;
using nlohmann::json;
using router_app::App;

namespace {

using router_app::workbook_fixture;

fs::path temp_dir() {
  fs::path d = fs::temp_directory_path() / ("zaza-xlsx-edit-" + std::to_string(::getpid()));
  fs::create_directories(d);
  return d;
}

void write(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

json post(App& app, const std::string& path, const json& body, int want = 200) {
  h::Resp r = app.call("POST", path, "", body.dump());
  EXPECT_EQ(r.status, want) << path << " " << body.dump() << " → " << r.body_text();
  return json::parse(r.body_text(), nullptr, false);
}

// The sequence every workbook goes through; the new sheet's index.
std::uint64_t edit_sequence(App& app) {
  json add = post(app, "/xlsx-sheetop", {{"op", "add"}, {"name", "Sổ"}});
  const std::uint64_t s = add["index"].get<std::uint64_t>();
  const std::pair<const char*, const char*> cells[] = {
      {"A1", "1234.5"}, {"A2", "15/01/2024"}, {"A3", "12%"},           {"A4", "00123"},
      {"A5", "=A1*2"},  {"A6", "=SUM(A1:A3)"}, {"A7", "=Sheet1!A1+1"}, {"A8", "'=not a formula"},
  };
  for (auto [ref, value] : cells) {
    post(app, "/setcell", {{"sheet", s}, {"c", 1}, {"r", ref[1] - '0'}, {"value", value}});
  }
  post(app, "/xlsx-setfmt", {{"sheet", s}, {"c", 1}, {"r", 1}, {"fmt", "bold:1|color:#C00000"}});
  post(app, "/xlsx-setfmt", {{"sheet", s}, {"c", 1}, {"r", 2}, {"fmt", "fill:#FFE699"}});
  post(app, "/xlsx-setfmt", {{"sheet", s}, {"c", 1}, {"r", 3}, {"fmt", "numfmt:0.00%"}});
  post(app, "/xlsx-setfmt", {{"sheet", s}, {"c", 1}, {"r", 4}, {"align", "center"}});
  post(app, "/xlsx-setfmt", {{"sheet", s}, {"c", 1}, {"r", 6}, {"bold", true}});
  post(app, "/xlsx-merge", {{"sheet", s}, {"r0", 2}, {"c0", 4}, {"r1", 1}, {"c1", 3}});
  // Rows and columns move: everything ends one column to the right, rows as they were.
  post(app, "/xlsx-rowcol", {{"sheet", s}, {"op", "insrow"}, {"i", 1}, {"n", 2}});
  post(app, "/xlsx-rowcol", {{"sheet", s}, {"op", "inscol"}, {"i", 1}});
  post(app, "/xlsx-rowcol", {{"sheet", s}, {"op", "delrow"}, {"i", 1}, {"n", 2}});
  // A change of a precedent reaches its dependents.
  post(app, "/setcell", {{"sheet", s}, {"c", 2}, {"r", 1}, {"value", 10}});
  return s;
}

}  // namespace

TEST(XlsxEdit, SequenceDownloadedAndReadByPeers) {
  const fs::path dir = temp_dir();
  // A workbook written by a Python writer, one by LibreOffice and one by Gnumeric; each gets a
  // first sheet named Sheet1 for the cross-sheet formula.
  std::vector<fs::path> files;
  for (const char* name : {"formats.xlsx", "lo.xlsx", "gnumeric.xlsx"}) {
    App app;
    ASSERT_EQ(app.upload(name, workbook_fixture(name)).status, 200);
    // The first sheet is called "Formats"; the formula names it through a new sheet "Sheet1".
    json add = post(app, "/xlsx-sheetop", {{"op", "add"}, {"name", "Sheet1"}});
    post(app, "/setcell", {{"sheet", add["index"]}, {"c", 1}, {"r", 1}, {"value", "41"}});
    const std::uint64_t s = edit_sequence(app);
    h::Resp snap = app.call("GET", "/xlsx-snapshot", "sheet=" + std::to_string(s));
    json values = json::parse(snap.body_text())["values"];
    std::map<std::string, std::string> shown;
    for (const json& v : values) shown[std::to_string(v[0].get<int>()) + "," + std::to_string(v[1].get<int>())] = v[2];
    EXPECT_EQ(shown["2,1"], "10");
    EXPECT_EQ(shown["2,5"], "20");
    EXPECT_EQ(shown["2,7"], "42");
    EXPECT_EQ(shown["2,4"], "00123");
    h::Resp dl = app.call("GET", "/download");
    ASSERT_EQ(dl.status, 200);
    const fs::path out = dir / (std::string("edited-") + name);
    write(out, dl.body);
    files.push_back(out);
    // Every XML part is well-formed; no calculation chain is left.
    auto a = zaza::zip::Archive::open(dl.body);
    ASSERT_TRUE(a);
    for (const auto& e : a->entries()) {
      EXPECT_NE(e.name, "xl/calcChain.xml");
      if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
      auto b = a->read(e);
      ASSERT_TRUE(b);
      write(dir / "part.xml", *b);
      EXPECT_EQ(std::system(("xmllint --noout '" + (dir / "part.xml").string() + "' 2>/dev/null").c_str()), 0) << name << " " << e.name;
    }
  }
  // openpyxl reads every value, formula, style and merge.
  const std::string script = R"PY(
import sys, openpyxl
for path in sys.argv[1:]:
    wb = openpyxl.load_workbook(path)
    ws = wb["Sổ"]
    f = lambda r: ws[r].value
    print(path.split("/")[-1], f("B1"), ws["B2"].value.date(), f("B3"), repr(f("B4")), f("B5"), f("B6"), f("B7"), f("B8"),
          ws["B1"].font.b, ws["B1"].font.color.rgb, ws["B2"].fill.fgColor.rgb, ws["B3"].number_format, ws["B4"].alignment.horizontal,
          ws["B6"].font.b, ws["B2"].number_format, [str(m) for m in ws.merged_cells.ranges], wb.sheetnames[-2:])
)PY";
  std::ofstream(dir / "read.py") << script;
  std::string cmd = "/usr/bin/python3 '" + (dir / "read.py").string() + "'";
  // (openpyxl cannot read Gnumeric's comments part, edited or not: that file is left to the peers.)
  for (std::size_t i = 0; i < 2; ++i) cmd += " '" + files[i].string() + "'";
  const std::string got = run(cmd + " 2>&1");
  for (const char* name : {"formats.xlsx", "lo.xlsx"}) {
    EXPECT_NE(got.find(std::string("edited-") + name + " 10 2024-01-15 0.12 '00123' =B1*2 =SUM(B1:B3) =Sheet1!A1+1 =not a formula "
                       "True FFC00000 FFFFE699 0.00% center True dd/mm/yyyy ['D1:E2'] ['Sheet1', 'Sổ']"),
              std::string::npos)
        << got;
  }
  // Gnumeric recalculates the last sheet to our values.
  const std::vector<std::string> want = {"10", "2024/01/15", "0.12", "00123", "20", "45316.12", "42", "\"=not a formula\""};
  for (const auto& f : files) {
    const fs::path csv = dir / (f.stem().string() + ".csv");
    run("ssconvert --recalc -S -T Gnumeric_stf:stf_csv '" + f.string() + "' '" + csv.string() + ".%n' 2>/dev/null");
    std::ifstream in(csv.string() + ".5");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), want.size()) << f;
    for (std::size_t i = 0; i < want.size(); ++i) {
      char* end = nullptr;
      const double x = std::strtod(lines[i].c_str(), &end);
      if (end && *end == 0 && !lines[i].empty() && i != 3) EXPECT_NEAR(x, std::stod(want[i]), 1e-9) << f << " line " << i;
      else EXPECT_EQ(lines[i], want[i]) << f << " line " << i;
    }
  }
  // LibreOffice trusts cached values, so it gets copies without them and must recalculate: one
  // call for every file, values written unformatted.
  std::vector<fs::path> bare;
  for (const auto& f : files) {
    const Bytes src = router_app::read_file(f.string());
    auto a = zaza::zip::Archive::open(src);
    ASSERT_TRUE(a);
    zaza::zip::Writer w;
    for (const auto& e : a->entries()) {
      if (!e.name.starts_with("xl/worksheets/sheet")) {
        ASSERT_TRUE(w.copy_raw(*a, e));
        continue;
      }
      auto b = a->read(e);
      std::string xml(b->begin(), b->end());
      for (std::size_t at = 0; (at = xml.find("</f><v>", at)) != std::string::npos;) {
        const std::size_t end = xml.find("</v>", at);
        xml.erase(at + 4, end + 4 - (at + 4));
      }
      ASSERT_TRUE(w.add(e.name, std::string_view(xml), zaza::zip::Method::Deflated));
    }
    bare.push_back(dir / ("bare-" + f.filename().string()));
    write(bare.back(), *w.finish());
  }
  std::string lo = "cd '" + dir.string() + "' && soffice --headless --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1' --outdir '" +
                   (dir / "lo").string() + "'";
  for (const auto& f : bare) lo += " '" + f.string() + "'";
  run(lo + " >/dev/null 2>&1");
  for (const auto& f : bare) {
    std::ifstream in(dir / "lo" / (f.stem().string() + "-Sổ.csv"));
    std::stringstream ss;
    ss << in.rdbuf();
    // (LibreOffice gives a formula over a percentage the percent form: 4531612% is 45316.12.)
    EXPECT_EQ(ss.str(), ",10\n,01/15/2024\n,12%\n,00123\n,20\n,4531612%\n,42\n,=not a formula\n") << f;
  }
  if (!::testing::Test::HasFailure() && !std::getenv("ZAZA_KEEP")) fs::remove_all(dir);
}

TEST(XlsxEdit, ArgumentErrorsAndHostileInput) {
  App app;
  // Without a workbook every POST answers 409.
  for (const char* path : {"/setcell", "/xlsx-setfmt", "/xlsx-nothing"}) {
    h::Resp r = app.call("POST", path, "", "{}");
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.body_text(), "{\"error\":\"no xlsx loaded\"}");
  }
  ASSERT_EQ(app.upload("f.xlsx", workbook_fixture("formats.xlsx")).status, 200);
  const Bytes before = app.call("GET", "/download").body;
  const std::string big(10 << 20, '7');
  struct Row {
    const char* path;
    json body;
    const char* error;
  };
  const std::string need_cell = "need {c,r,value}", need_fmt = "need {c,r,fmt}", need_merge = "need {r0,c0,r1,c1}";
  const Row rows[] = {
      {"/setcell", json::object(), "need {c,r,value}"},
      {"/setcell", {{"c", "1"}, {"r", 1}}, "need {c,r,value}"},
      {"/setcell", {{"c", 1.5}, {"r", 1}}, "need {c,r,value}"},
      {"/setcell", {{"c", -1}, {"r", 1}, {"value", "x"}}, "need {c,r,value}"},
      {"/setcell", {{"c", 1}, {"r", 0}, {"value", "x"}}, "need {c,r,value}"},
      {"/setcell", {{"c", 16385}, {"r", 1}, {"value", "x"}}, "need {c,r,value}"},
      {"/setcell", {{"c", 1}, {"r", 1048577}, {"value", "x"}}, "need {c,r,value}"},
      {"/setcell", {{"c", 1}, {"r", 1}, {"value", big}}, "need {c,r,value}"},
      {"/setcell", {{"c", 1}, {"r", std::uint64_t{1} << 63}, {"value", "x"}}, "need {c,r,value}"},
      {"/xlsx-setcells", {{"cells", "x"}}, "need {cells}"},
      {"/xlsx-customfn", json::object(), "need {cells}"},
      {"/xlsx-setfmt", {{"c", 1}}, "need {c,r,fmt}"},
      {"/xlsx-setfmt", {{"c", 1}, {"r", -5}, {"fmt", "bold:1"}}, "need {c,r,fmt}"},
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"fmt", "bold:1|"}}, "bad fmt"},
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"fmt", "size:12"}}, "bad fmt"},
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"fmt", "numfmt:" + big}}, "bad fmt"},
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"fmt", "numfmt:0\x01"}}, "bad fmt"},
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"align", "middle"}}, "need fmt|align|bold"},
      {"/xlsx-setfmt", {{"c", 1}, {"r", 1}, {"bold", 1}}, "need fmt|align|bold"},
      {"/xlsx-merge", {{"r0", 1}, {"c0", 1}, {"r1", 2}}, "need {r0,c0,r1,c1}"},
      {"/xlsx-merge", {{"r0", 1}, {"c0", 1}, {"r1", 2}, {"c1", 99999}}, "need {r0,c0,r1,c1}"},
      {"/xlsx-rowcol", {{"op", "insrow"}}, "need {op,i}"},
      {"/xlsx-rowcol", {{"op", "swap"}, {"i", 1}}, "need {op,i}"},
      {"/xlsx-rowcol", {{"op", "delrow"}, {"i", -3}}, "need {op,i}"},
      {"/xlsx-rowcol", {{"op", "inscol"}, {"i", 20000}}, "need {op,i}"},
      {"/xlsx-sheetop", {{"op", "del"}}, "need op=add"},
  };
  for (const Row& r : rows) {
    json got = post(app, r.path, r.body, 400);
    EXPECT_EQ(got["error"], r.error) << r.path << " " << r.body.dump().substr(0, 200);
  }
  // A body that is not JSON counts as no arguments.
  EXPECT_EQ(app.call("POST", "/setcell", "", "{not json").status, 400);
  EXPECT_EQ(app.call("GET", "/download").body, before);
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["v"], 1);
  // Names the model refuses, and absurd counts that are limited, not obeyed.
  EXPECT_EQ(post(app, "/xlsx-sheetop", {{"op", "add"}, {"name", "Formats"}}, 409)["error"], "đã có trang tính tên này");
  for (const std::string& name : {std::string("a/b"), std::string(32, 'x'), std::string("x\x01"), std::string("'x")}) {
    EXPECT_NE(post(app, "/xlsx-sheetop", {{"op", "add"}, {"name", name}}, 400)["error"].get<std::string>().find("31 ký tự"),
              std::string::npos);
  }
  post(app, "/xlsx-rowcol", {{"op", "insrow"}, {"i", 1048576}, {"n", 1000000000}});
  post(app, "/xlsx-rowcol", {{"op", "delcol"}, {"i", 3}, {"n", std::int64_t{1} << 40}});
  // List routes skip entries they cannot use; a list longer than 20000 is refused whole, so no
  // write is half done while the page says it is saved.
  json many = json::array();
  for (int i = 0; i < 20001; ++i) many.push_back({{"c", 1}, {"r", i + 1}, {"v", std::to_string(i)}});
  EXPECT_EQ(post(app, "/xlsx-setcells", {{"sheet", 2}, {"cells", many}}, 413)["error"], "quá nhiều ô trong một lần ghi");
  h::Resp cell = app.call("GET", "/xlsx-cell", "sheet=2&r=1&c=1");
  EXPECT_EQ(json::parse(cell.body_text())["value"], "");
  many.erase(many.end() - 2, many.end());
  many.push_back({{"c", -1}, {"r", 1}, {"v", "x"}});
  post(app, "/xlsx-setcells", {{"sheet", 2}, {"cells", many}});
  cell = app.call("GET", "/xlsx-cell", "sheet=2&r=19999&c=1");
  EXPECT_EQ(json::parse(cell.body_text())["value"], "19998");
  cell = app.call("GET", "/xlsx-cell", "sheet=2&r=20000&c=1");
  EXPECT_EQ(json::parse(cell.body_text())["value"], "");
  // User-defined functions: the client's value is kept by recalculation.
  post(app, "/xlsx-customfn", {{"sheet", 2}, {"cells", {{{"c", 2}, {"r", 1}, {"f", "=MYFN(A1)"}, {"v", "7"}}}}});
  cell = app.call("GET", "/xlsx-cell", "sheet=2&r=1&c=2");
  EXPECT_EQ(json::parse(cell.body_text())["value"], "=MYFN(A1)");
  json snap = json::parse(app.call("GET", "/xlsx-snapshot", "sheet=2").body_text());
  bool seven = false;
  for (const json& v : snap["values"]) seven = seven || (v[0] == 2 && v[1] == 1 && v[2] == "7");
  EXPECT_TRUE(seven);
  // A number in its shortest round-trip form stays that number, whatever its digit count; a code
  // the sheet has no error for stays a text.
  post(app, "/xlsx-customfn", {{"sheet", 2}, {"cells", {{{"c", 2}, {"r", 1}, {"f", "=MYFN(A1)"}, {"v", "123.45678000000001"}},
                                                          {{"c", 3}, {"r", 1}, {"f", "=MYFN(A1)"}, {"v", "#TIMEOUT"}}}}});
  snap = json::parse(app.call("GET", "/xlsx-snapshot", "sheet=2&r0=1&c0=2&r1=1&c1=3").body_text());
  EXPECT_EQ(snap["numbers"], json::parse("[[2,1,123.45678000000001]]"));
  EXPECT_EQ(snap["values"][1], json::parse(R"([3,1,"#TIMEOUT"])"));
  // Query-string arguments, as the desktop client sends them.
  EXPECT_EQ(app.call("POST", "/setcell", "c=2&r=3&value=42").status, 200);
  EXPECT_EQ(json::parse(app.call("GET", "/xlsx-cell", "r=3&c=2").body_text())["value"], "42");
  // Sheet names follow the count.
  EXPECT_EQ(post(app, "/xlsx-sheetop", {{"op", "add"}})["index"], 4);
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["extent"]["sheets"].back(), "Trang tính5");
}

// Formulas see a cell's text as it is stored and shown, white space inside and around it
// included: a text of an openpyxl-made workbook (a shared string kept with its spaces), one typed
// in a JSON body as the browser sends it, and one typed through the query string as the window
// sends it; the window's cell holds exactly what the browser's does, also where the query's text
// would read as a number or a list. The downloaded workbook keeps every text exact.
TEST(XlsxEdit, TextsAsStoredAndTyped) {
  const fs::path dir = temp_dir() / "texts";
  fs::create_directories(dir);
  const std::string name = "  Nguy\xE1\xBB\x85n   V\xC4\x83n  An  ";  // 20 characters
  std::ofstream(dir / "make.py") << "import sys, openpyxl\n"
                                    "wb = openpyxl.Workbook()\n"
                                    "ws = wb.active\n"
                                    "ws['A2'] = sys.argv[2]\n"
                                    "ws['B2'] = '=LEN(A2)'\n"
                                    "ws['C2'] = '=LEN(CLEAN(A2&CHAR(7)))'\n"
                                    "wb.save(sys.argv[1])\n";
  const fs::path book = dir / "names.xlsx";
  run("/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + book.string() + "' '" + name + "' 2>&1");
  App app;
  ASSERT_EQ(app.upload("names.xlsx", router_app::read_file(book.string())).status, 200);
  auto shown = [&](int c, int r) {
    const std::string rc = std::to_string(r), cc = std::to_string(c);
    const json snap = json::parse(app.call("GET", "/xlsx-snapshot", "r0=" + rc + "&c0=" + cc + "&r1=" + rc + "&c1=" + cc).body_text());
    return snap["values"].empty() ? std::string() : snap["values"][0][2].get<std::string>();
  };
  auto input = [&](int c, int r) {
    return json::parse(app.call("GET", "/xlsx-cell", "r=" + std::to_string(r) + "&c=" + std::to_string(c)).body_text())["value"];
  };
  EXPECT_EQ(shown(1, 2), name);
  EXPECT_EQ(shown(2, 2), "20");
  EXPECT_EQ(shown(3, 2), "20");
  // The query form as the window's request shim writes it: every byte but letters and digits
  // percent-encoded.
  auto query_cell = [&](int c, int r, const std::string& value) {
    std::string q = "c=" + std::to_string(c) + "&r=" + std::to_string(r) + "&value=";
    for (unsigned char ch : value) {
      if (std::isalnum(ch)) q += static_cast<char>(ch);
      else q += fmt::format("%{:02X}", ch);
    }
    h::Resp resp = app.call("POST", "/setcell", q);
    EXPECT_EQ(resp.status, 200) << q << " → " << resp.body_text();
  };
  const std::string typed[] = {name, "007", "[1]", "{\"a\":1}", "12345678901234567890", "1.50", "42", "=LEN(A2)"};
  int row = 3;
  for (const std::string& value : typed) {
    post(app, "/setcell", {{"c", 1}, {"r", row}, {"value", value}});
    query_cell(4, row, value);
    EXPECT_EQ(input(4, row), input(1, row)) << value;
    EXPECT_EQ(shown(4, row), shown(1, row)) << value;
    ++row;
  }
  EXPECT_EQ(input(4, 3), name);
  EXPECT_EQ(input(4, 4), "007");
  EXPECT_EQ(input(4, 5), "[1]");
  EXPECT_EQ(input(4, 9), "42");
  for (auto [c, formula] : {std::pair{2, "=LEN(A3)"}, {3, "=LEN(CLEAN(D3&CHAR(7)))"}, {5, "=EXACT(A2,D3)"}}) {
    post(app, "/setcell", {{"c", c}, {"r", 3}, {"value", formula}});
  }
  EXPECT_EQ(shown(2, 3), "20");
  EXPECT_EQ(shown(3, 3), "20");
  EXPECT_EQ(shown(5, 3), "TRUE");
  const fs::path out = dir / "out.xlsx";
  write(out, app.call("GET", "/download").body);
  std::ofstream(dir / "read.py") << "import sys, json, openpyxl\n"
                                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                    "print(json.dumps([ws['A2'].value, ws['A3'].value, ws['D3'].value, ws['D4'].value]))\n";
  const json back = json::parse(run("/usr/bin/python3 '" + (dir / "read.py").string() + "' '" + out.string() + "' 2>&1"), nullptr, false);
  EXPECT_EQ(back, json::array({name, name, name, "007"}));
  if (!::testing::Test::HasFailure() && !std::getenv("ZAZA_KEEP")) fs::remove_all(dir);
}

// An array formula of a file over a range is computed as an array: an edit of what it reads
// recalculates every cell of its range (none is left empty), a range longer than the result gets
// #N/A past its end, a result longer than the range is cut to it, and the downloaded workbook
// still holds each as an array formula over its range, with the new values. A formula typed over
// one is a plain formula.
TEST(XlsxEdit, ArrayFormulasOverTheirRange) {
  const fs::path dir = temp_dir() / "arrays";
  fs::create_directories(dir);
  std::ofstream(dir / "make.py") << "import sys, openpyxl\n"
                                    "wb = openpyxl.Workbook()\n"
                                    "ws = wb.active\n"
                                    "for r, v in enumerate([1, 2, 3], 1): ws.cell(r, 1, v)\n"
                                    "def array(ref, text, cached):\n"
                                    "    first = ref.split(':')[0]\n"
                                    "    ws[first] = text\n"
                                    "    ws.formula_attributes[first] = {'t': 'array', 'ref': ref}\n"
                                    "    col = first[0]\n"
                                    "    for r, v in enumerate(cached[1:], 2): ws[col + str(r)] = v\n"
                                    "array('C1:C3', '=A1:A3*2', [2, 4, 6])\n"
                                    "array('E1:E4', '=A1:A3+1', [2, 3, 4, '#N/A'])\n"
                                    "array('G1:G2', '=SORT(A1:A3)', [1, 2])\n"
                                    "array('K1', '=SUM(A1:A3)', [6])\n"
                                    "array('M1:M3', '=A1:A3', [1, 2, 3])\n"
                                    "wb.save(sys.argv[1])\n";
  const fs::path book = dir / "arrays.xlsx";
  run("/usr/bin/python3 '" + (dir / "make.py").string() + "' '" + book.string() + "' 2>&1");
  App app;
  ASSERT_EQ(app.upload("arrays.xlsx", router_app::read_file(book.string())).status, 200);
  post(app, "/setcell", {{"c", 1}, {"r", 1}, {"value", "10"}});
  post(app, "/setcell", {{"c", 13}, {"r", 1}, {"value", "=A1"}});
  std::map<std::string, std::string> shown;
  const json snap = json::parse(app.call("GET", "/xlsx-snapshot", "r0=1&c0=1&r1=5&c1=13").body_text());
  for (const json& v : snap["values"]) {
    shown[std::string(1, static_cast<char>('A' + v[0].get<int>() - 1)) + std::to_string(v[1].get<int>())] = v[2];
  }
  const std::pair<const char*, const char*> want[] = {
      {"C1", "20"}, {"C2", "4"},  {"C3", "6"},  {"E1", "11"}, {"E2", "3"},  {"E3", "4"}, {"E4", "#N/A"},
      {"G1", "2"},  {"G2", "3"},  {"G3", ""},   {"K1", "15"}, {"M1", "10"}, {"M2", ""}, {"M3", ""},
  };
  for (auto [ref, value] : want) EXPECT_EQ(shown[ref], value) << ref;
  const fs::path out = dir / "out.xlsx";
  write(out, app.call("GET", "/download").body);
  std::ofstream(dir / "read.py") << "import sys, json, openpyxl\n"
                                    "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                    "cached = openpyxl.load_workbook(sys.argv[1], data_only=True).active\n"
                                    "out = {}\n"
                                    "for ref in ['C1', 'E1', 'G1', 'K1', 'M1']:\n"
                                    "    a = ws.formula_attributes.get(ref, {})\n"
                                    "    out[ref] = [a.get('ref') if a.get('t') == 'array' else None, ws[ref].value]\n"
                                    "out['values'] = [[cached[c + str(r)].value for r in range(1, 5)] for c in 'CEG']\n"
                                    "print(json.dumps(out))\n";
  const json back = json::parse(run("/usr/bin/python3 '" + (dir / "read.py").string() + "' '" + out.string() + "' 2>&1"), nullptr, false);
  EXPECT_EQ(back["C1"], json::array({"C1:C3", "=A1:A3*2"}));
  EXPECT_EQ(back["E1"], json::array({"E1:E4", "=A1:A3+1"}));
  EXPECT_EQ(back["G1"], json::array({"G1:G2", "=SORT(A1:A3)"}));
  EXPECT_EQ(back["K1"], json::array({"K1", "=SUM(A1:A3)"}));
  EXPECT_EQ(back["M1"], json::array({nullptr, "=A1"}));
  EXPECT_EQ(back["values"], json::parse(R"([[20, 4, 6, null], [11, 3, 4, "#N/A"], [2, 3, null, null]])"));
  if (!::testing::Test::HasFailure() && !std::getenv("ZAZA_KEEP")) fs::remove_all(dir);
}

}  // namespace router_xlsx_edit_test
