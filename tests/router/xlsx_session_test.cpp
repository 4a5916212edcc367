// The spreadsheet session through the router, in-process: opening real workbooks, the payload,
// the read routes with their edge cases as one table, "/download", "/xlsx-to-csv" and the
// workbook PDF.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "../platform/workbook/pack.hpp"
#include "httpd/router.hpp"
#include "httpd/xlsx_session.hpp"
#include "router_app.hpp"
#include "sheet/sheet.hpp"
#include "zaza/raster/codec.hpp"

namespace router_xlsx_session_test {

namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using nlohmann::json;
using router_app::App;

namespace {

Bytes fixture(const std::string& name) { return router_app::read_file(std::string(ZAZA_FIXTURES) + "/workbook/" + name); }

}  // namespace

TEST(XlsxSession, OpenGivesThePayloadOfTheFirstSheet) {
  App app;
  h::Resp r = app.upload("Bảng lương.xlsx", fixture("formats.xlsx"));
  ASSERT_EQ(r.status, 200) << r.body_text();
  json p = json::parse(r.body_text());
  EXPECT_EQ(p["format"], "xlsx");
  EXPECT_EQ(p["name"], "Bảng lương.xlsx");
  EXPECT_EQ(p["viewOnly"], true);
  EXPECT_EQ(p["virtual"], true);
  EXPECT_EQ(p["tool"], "sheet (dadedi-zod, native)");
  EXPECT_EQ(p["v"], 1);
  EXPECT_EQ(p["extent"]["sheets"], json::array({"Formats", "Styles", "Empty", "Data"}));
  EXPECT_EQ(p["extent"]["sheet"], 0);
  const std::string order[] = {"format", "name", "viewOnly", "editable", "virtual", "tool", "pageCount", "dims",
                               "v", "geom", "baseText", "curText", "ops", "replayMatch", "extent"};
  std::size_t at = 0;
  for (const auto& m : order) {
    at = r.body_text().find("\"" + m + "\":", at);
    ASSERT_NE(at, std::string_view::npos) << m;
  }
  EXPECT_FALSE(p.contains("notice"));
  // "/state" answers the same payload; "/download" the bytes.
  h::Resp st = app.call("GET", "/state");
  EXPECT_EQ(st.body_text(), r.body_text());
  h::Resp dl = app.call("GET", "/download");
  EXPECT_EQ(dl.body, fixture("formats.xlsx"));
}

TEST(XlsxSession, RouteEdgeCases) {
  App app;
  // Without a workbook every GET under "/xlsx-" answers 409, known route or not.
  for (const char* path : {"/xlsx-tile", "/xlsx-cell", "/xlsx-nothing"}) {
    h::Resp r = app.call("GET", path, "r=1&c=1");
    EXPECT_EQ(r.status, 409) << path;
    EXPECT_EQ(r.body_text(), "{\"error\":\"no xlsx\"}") << path;
  }
  ASSERT_EQ(app.upload("f.xlsx", fixture("formats.xlsx")).status, 200);
  struct Row {
    const char* path;
    const char* query;
    int status;
    const char* body;  // exact body, or "" to skip
  };
  const Row rows[] = {
      {"/xlsx-tile", "r0=0&c0=1&r1=3&c1=3", 400, "bad range"},
      {"/xlsx-tile", "r0=1&c0=1&r1=3", 400, "bad range"},
      {"/xlsx-tile", "r0=5&c0=1&r1=3&c1=3", 400, "bad range"},
      {"/xlsx-tile", "r0=1&c0=1&r1=900000&c1=3", 400, "bad range"},
      {"/xlsx-tile", "r0=1&c0=1&r1=3&c1=99999", 400, "bad range"},
      {"/xlsx-tile", "r0=1&c0=1&r1=3&c1=3&s=9", 400, "bad scale"},
      {"/xlsx-tile", "r0=1&c0=1&r1=3&c1=3&s=4001", 400, "bad scale"},
      {"/xlsx-tile", "r0=1&c0=1&r1=300&c1=3&s=4000", 400, "bad range"},  // drawable at 300 dpi, too large at 4x
      {"/xlsx-tile-vals", "r0=0&c0=1&r1=3&c1=3", 200, "{\"rendered\":false,\"vals\":[]}"},
      {"/xlsx-tile-vals", "r0=1&c0=1&r1=3", 200, "{\"vals\":[]}"},
      {"/xlsx-cell", "r=0&c=1", 400, "{\"error\":\"bad r/c\"}"},
      {"/xlsx-cell", "r=1", 400, "{\"error\":\"bad r/c\"}"},
      {"/xlsx-cell", "r=1&c=1", 200, "{\"ok\":true,\"value\":\"1234.5\"}"},  // shown as 1,234.50
      {"/xlsx-cell", "r=59&c=1", 200, "{\"ok\":true,\"value\":\"=A1*2\"}"},
      {"/xlsx-cell", "r=500&c=9", 200, "{\"ok\":true,\"value\":\"\"}"},
      {"/xlsx-cell", "r=1&c=1&sheet=99", 200, "{\"ok\":true,\"value\":\"0\"}"},   // the last sheet
      {"/xlsx-cell", "r=1&c=1&sheet=-1", 200, "{\"ok\":true,\"value\":\"0\"}"},
      {"/xlsx-cellfmt", "r=1&c=1", 200, "{\"ok\":true,\"code\":\"#,##0.00\"}"},
      {"/xlsx-cellfmt", "r=900&c=1", 200, "{\"ok\":true,\"code\":\"\"}"},
      {"/xlsx-cellstyle", "r=900&c=900", 200,
       "{\"ok\":true,\"size\":11,\"bold\":false,\"italic\":false,\"color\":null,\"fill\":null,\"halign\":\"left\",\"valign\":\"bottom\"}"},
      {"/xlsx-cellstyle", "r=1&c=1", 200, ""},
      {"/xlsx-cellstyle", "r=5&c=1&sheet=1", 200,
       "{\"ok\":true,\"size\":11,\"bold\":true,\"italic\":false,\"color\":\"#C00000\",\"fill\":null,\"halign\":\"left\",\"valign\":\"bottom\"}"},
      {"/xlsx-cellstyle", "r=2&c=2&sheet=1", 200,
       "{\"ok\":true,\"size\":11,\"bold\":false,\"italic\":false,\"color\":\"#000000\",\"fill\":\"#FFE699\",\"halign\":\"center\",\"valign\":\"center\"}"},
      {"/xlsx-sheet", "sheet=99", 400, "{\"error\":\"bad sheet index\"}"},
      {"/xlsx-sheet", "sheet=-1", 400, "{\"error\":\"bad sheet index\"}"},
      {"/xlsx-sheet", "", 400, "{\"error\":\"bad sheet index\"}"},
      {"/xlsx-snapshot", "sheet=2", 200, "{\"ok\":true,\"formulas\":[],\"values\":[]}"},
      {"/xlsx-nothing", "", 404, "not found"},
  };
  for (const Row& row : rows) {
    h::Resp r = app.call("GET", row.path, row.query);
    EXPECT_EQ(r.status, row.status) << row.path << "?" << row.query << " " << r.body_text();
    if (*row.body) {
      EXPECT_EQ(r.body_text(), row.body) << row.path << "?" << row.query;
    }
  }
  json style = json::parse(app.call("GET", "/xlsx-cellstyle", "r=1&c=1").body_text());
  EXPECT_EQ(style["halign"], "right");  // general alignment of a number shown as 1,234.50
}

// What "/xlsx-cell" answers, typed back through "/setcell", gives the same cell: for every cell of
// every sheet of workbooks from three writers, the shown text, the stored number, the formula and
// the number format stay as they were.
TEST(XlsxSession, InputTextsRoundTrip) {
  for (const char* name : {"formats.xlsx", "lo.xlsx", "gnumeric.xlsx", "styles.xlsx"}) {
    App app;
    ASSERT_EQ(app.upload(name, fixture(name)).status, 200) << name;
    const json sheets = json::parse(app.call("GET", "/state").body_text())["extent"]["sheets"];
    for (std::size_t s = 0; s < sheets.size(); ++s) {
      const std::string q = "sheet=" + std::to_string(s) + "&r0=1&c0=1&r1=2000&c1=200";
      const json before = json::parse(app.call("GET", "/xlsx-snapshot", q).body_text());
      ASSERT_TRUE(before["ok"].get<bool>()) << name;
      std::vector<std::string> codes;
      for (const json& in : before["inputs"]) {
        const std::string cell = "sheet=" + std::to_string(s) + "&r=" + std::to_string(in[1].get<int>()) + "&c=" + std::to_string(in[0].get<int>());
        const json one = json::parse(app.call("GET", "/xlsx-cell", cell).body_text());
        EXPECT_EQ(one["value"], in[2]) << name << " " << cell;
        codes.emplace_back(app.call("GET", "/xlsx-cellfmt", cell).body_text());
        h::Resp w = app.call("POST", "/setcell", "",
                             json{{"sheet", s}, {"c", in[0]}, {"r", in[1]}, {"value", in[2]}}.dump());
        ASSERT_EQ(w.status, 200) << name << " " << cell << " " << w.body_text();
      }
      const json after = json::parse(app.call("GET", "/xlsx-snapshot", q).body_text());
      EXPECT_EQ(after["values"], before["values"]) << name << " sheet " << s;
      // Numbers keep their value to the 15 significant digits that typed input holds.
      ASSERT_EQ(after["numbers"].size(), before["numbers"].size()) << name << " sheet " << s;
      for (std::size_t k = 0; k < before["numbers"].size(); ++k) {
        const json &a = after["numbers"][k], &b = before["numbers"][k];
        EXPECT_EQ(a[0], b[0]);
        EXPECT_EQ(a[1], b[1]);
        const double x = a[2].get<double>(), y = b[2].get<double>();
        EXPECT_LE(std::abs(x - y), std::abs(y) * 1e-15) << name << " " << b.dump();
      }
      EXPECT_EQ(after["formulas"], before["formulas"]) << name << " sheet " << s;
      EXPECT_EQ(after["inputs"], before["inputs"]) << name << " sheet " << s;
      EXPECT_EQ(after["values"].size(), before["values"].size());
      std::size_t i = 0;
      for (const json& in : before["inputs"]) {
        const std::string cell = "sheet=" + std::to_string(s) + "&r=" + std::to_string(in[1].get<int>()) + "&c=" + std::to_string(in[0].get<int>());
        EXPECT_EQ(app.call("GET", "/xlsx-cellfmt", cell).body_text(), codes[i++]) << name << " " << cell;
      }
    }
  }
}

// Kept display texts of painted tiles are forgotten at every change: a recalculated dependent or a
// moved row never answers an old text. A ranged snapshot answers the range only, with input texts
// and stored numbers.
TEST(XlsxSession, TileTextsForgottenAtEveryChange) {
  App app;
  ASSERT_EQ(app.upload("f.xlsx", fixture("formats.xlsx")).status, 200);
  const char* tile = "sheet=0&r0=1&c0=1&r1=40&c1=12";
  auto rendered = [&] { return json::parse(app.call("GET", "/xlsx-tile-vals", tile).body_text())["rendered"].get<bool>(); };
  const std::pair<const char*, json> changes[] = {
      {"/setcell", {{"sheet", 0}, {"c", 9}, {"r", 70}, {"value", "x"}}},
      {"/xlsx-setcells", {{"sheet", 0}, {"cells", {{{"c", 9}, {"r", 71}, {"v", "y"}}}}}},
      {"/xlsx-setfmt", {{"sheet", 0}, {"c", 9}, {"r", 70}, {"fmt", "bold:1"}}},
      {"/xlsx-merge", {{"sheet", 0}, {"r0", 80}, {"c0", 9}, {"r1", 80}, {"c1", 10}}},
      {"/xlsx-rowcol", {{"sheet", 0}, {"op", "insrow"}, {"i", 90}}},
  };
  for (const auto& [path, body] : changes) {
    ASSERT_EQ(app.call("GET", "/xlsx-tile", tile).status, 200);
    ASSERT_TRUE(rendered());
    ASSERT_EQ(app.call("POST", path, "", body.dump()).status, 200) << path;
    EXPECT_FALSE(rendered()) << path;
  }
  const json snap = json::parse(app.call("GET", "/xlsx-snapshot", "sheet=0&r0=1&c0=1&r1=1&c1=1").body_text());
  EXPECT_EQ(snap["values"], json::parse(R"([[1,1,"1,234.50"]])"));
  EXPECT_EQ(snap["inputs"], json::parse(R"([[1,1,"1234.5"]])"));
  EXPECT_EQ(snap["numbers"], json::parse(R"([[1,1,1234.5]])"));
}

// One format request covers a range and rewrites the package once; a text that reads as a number
// comes back behind an apostrophe.
TEST(XlsxSession, RangeFormatAndGuardedTexts) {
  App app;
  ASSERT_EQ(app.upload("f.xlsx", fixture("formats.xlsx")).status, 200);
  h::Resp r = app.call("POST", "/xlsx-setfmt", "", json{{"sheet", 0}, {"c", 2}, {"r", 100}, {"c1", 4}, {"r1", 300}, {"fmt", "bold:1"}}.dump());
  ASSERT_EQ(r.status, 200) << r.body_text();
  for (const char* cell : {"r=100&c=2", "r=300&c=4", "r=200&c=3"}) {
    EXPECT_EQ(json::parse(app.call("GET", "/xlsx-cellstyle", cell).body_text())["bold"], true) << cell;
  }
  EXPECT_EQ(json::parse(app.call("GET", "/xlsx-cellstyle", "r=301&c=4").body_text())["bold"], false);
  EXPECT_EQ(app.call("POST", "/xlsx-setfmt", "", json{{"c", 4}, {"r", 10}, {"c1", 2}, {"r1", 20}, {"fmt", "bold:1"}}.dump()).status, 400);
  // Typed → answered: the apostrophe stays where the text would read as something else.
  const std::pair<const char*, const char*> texts[] = {
      {"'007", "007"}, {"'TRUE", "'TRUE"}, {"'=A1", "'=A1"}, {"''x", "''x"}, {"'#N/A", "'#N/A"},
      {"'12%", "'12%"}, {"'01/02/2024", "'01/02/2024"}, {"'1e5", "'1e5"}, {"1e20", "1e+20"},
      {"0.1", "0.1"}, {"12%", "0.12"}, {"=1/3", "=1/3"},
  };
  for (auto [typed, answered] : texts) {
    ASSERT_EQ(app.call("POST", "/setcell", "", json{{"c", 9}, {"r", 1}, {"value", typed}}.dump()).status, 200);
    EXPECT_EQ(json::parse(app.call("GET", "/xlsx-cell", "r=1&c=9").body_text())["value"], answered) << typed;
  }
  ASSERT_EQ(app.call("POST", "/setcell", "", json{{"c", 9}, {"r", 1}, {"value", "Việt 12"}}.dump()).status, 200);
  EXPECT_EQ(json::parse(app.call("GET", "/xlsx-cell", "r=1&c=9").body_text())["value"], "Việt 12");
}

TEST(XlsxSession, TileThenItsValues) {
  App app;
  ASSERT_EQ(app.upload("f.xlsx", fixture("formats.xlsx")).status, 200);
  h::Resp png = app.call("GET", "/xlsx-tile", "sheet=0&r0=1&c0=1&r1=40&c1=12&v=3");
  ASSERT_EQ(png.status, 200) << png.body_text();
  EXPECT_EQ(png.content_type, "image/png");
  auto img = zaza::raster::decode(png.body);
  ASSERT_TRUE(img);
  EXPECT_GT(img->width, 100u);
  h::Resp vals = app.call("GET", "/xlsx-tile-vals", "sheet=0&r0=1&c0=1&r1=40&c1=12");
  ASSERT_EQ(vals.status, 200);
  json v = json::parse(vals.body_text());
  EXPECT_EQ(v["rendered"], true);
  EXPECT_EQ(v["r0"], 1);
  EXPECT_EQ(v["vals"][0]["t"], "1,234.50");
  EXPECT_TRUE(vals.body_text().starts_with("{\"rendered\":true,\"r0\":1,"));
  // At the size the grid shows it: the 300-dpi tile's sides at that share, drawn, not blank, and
  // the same values.
  for (int scale : {320, 640}) {
    h::Resp small = app.call("GET", "/xlsx-tile", "sheet=0&r0=1&c0=1&r1=40&c1=12&s=" + std::to_string(scale));
    ASSERT_EQ(small.status, 200) << small.body_text();
    auto shown = zaza::raster::decode(small.body);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width, static_cast<std::uint32_t>(std::lround(img->width * scale / 1000.0))) << scale;
    EXPECT_NEAR(shown->height, img->height * scale / 1000.0, 1.0) << scale;
    std::size_t ink = 0;
    for (std::size_t i = 0; i + 3 < shown->rgba.size(); i += 4) ink += shown->rgba[i] < 128;
    EXPECT_GT(ink, shown->width) << scale;  // the texts and lines are there
    EXPECT_LT(small.body.size(), png.body.size()) << scale;
    EXPECT_EQ(json::parse(app.call("GET", "/xlsx-tile-vals", "sheet=0&r0=1&c0=1&r1=40&c1=12").body_text())["vals"][0]["t"], "1,234.50");
  }
  // Another sheet index, also one past the end, never finds an entry of sheet 0.
  EXPECT_EQ(json::parse(app.call("GET", "/xlsx-tile-vals", "sheet=1&r0=1&c0=1&r1=40&c1=12").body_text())["rendered"], false);
  // Switching sheets raises the version and answers that sheet's extent.
  h::Resp sw = app.call("GET", "/xlsx-sheet", "sheet=3");
  json s = json::parse(sw.body_text());
  EXPECT_EQ(s["sheet"], 3);
  EXPECT_EQ(s["v"], 2);
  EXPECT_EQ(s["extent"]["maxCol"], 7);
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["extent"]["sheet"], 3);
  json snap = json::parse(app.call("GET", "/xlsx-snapshot").body_text());
  EXPECT_EQ(snap["formulas"], json::array({json::array({7, 1, "=SUM(A1:F1)"})}));
  EXPECT_EQ(snap["values"].size(), 121u);
}

TEST(XlsxSession, UnreadableWorkbooksLeaveTheSessionAlone) {
  App app;
  ASSERT_EQ(app.upload("f.xlsx", fixture("styles.xlsx")).status, 200);
  const std::string junk = "not a workbook at all";
  h::Resp bad = app.upload("broken.xlsx", Bytes(junk.begin(), junk.end()));
  EXPECT_EQ(bad.status, 500);
  EXPECT_TRUE(json::parse(bad.body_text())["error"].get<std::string>().starts_with("đọc xlsx: ")) << bad.body_text();
  EXPECT_EQ(app.call("GET", "/download").body, fixture("styles.xlsx"));
}

TEST(XlsxSession, CsvOfAnUpload) {
  App app;
  const Bytes book = fixture("formats.xlsx");
  h::Resp r = app.call("POST", "/xlsx-to-csv", "", std::string_view(reinterpret_cast<const char*>(book.data()), book.size()));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.content_type, "text/csv; charset=utf-8");
  EXPECT_TRUE(r.body_text().starts_with("\"1,234.50\",\"#,##0.00\"\n\"-1,234.50\",\"#,##0.00\"\n26%,0%\n")) << r.body_text().substr(0, 80);
  EXPECT_EQ(app.call("POST", "/xlsx-to-csv", "", "").status, 400);
  h::Resp junk = app.call("POST", "/xlsx-to-csv", "", "PK\x03\x04junk");
  EXPECT_EQ(junk.status, 422);
  EXPECT_EQ(junk.body_text(), "{\"error\":\"không đọc được bảng tính\"}");
}

// The PDF of an uploaded workbook shows its first sheet, as text a PDF reader finds.
TEST(XlsxSession, WorkbookPdfOfTheFirstSheet) {
  h::Resp r = zaza_vezuzo::httpd::xlsx::pdf(fixture("formats.xlsx"));
  ASSERT_EQ(r.status, 200) << r.body_text();
  EXPECT_EQ(r.content_type, "application/pdf");
  const auto dir = std::filesystem::temp_directory_path() / ("zaza-xlsx-pdf-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "book.pdf";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(r.body.data()), static_cast<std::streamsize>(r.body.size()));
  const std::string text = router_app::run("pdftotext -layout '" + file.string() + "' - 2>/dev/null");
  const int check = std::system(("qpdf --check '" + file.string() + "' >/dev/null 2>&1").c_str());
  std::filesystem::remove_all(dir);
  EXPECT_EQ(check, 0);
  EXPECT_NE(text.find("1,234.50"), std::string::npos) << text.substr(0, 300);
  EXPECT_NE(text.find("Monday, January 15, 2024"), std::string::npos);
  EXPECT_EQ(text.find("merged"), std::string::npos);  // the second sheet is not in it
  const std::string junk = "not a workbook";
  EXPECT_EQ(zaza_vezuzo::httpd::xlsx::pdf(Bytes(junk.begin(), junk.end())).status, 500);
}

// Formulas that a writer stored without values show them computed on opening; what still cannot
// be computed is named in the payload and in the answer of "/xlsx-sheet", never dropped silently.
TEST(XlsxSession, FormulasAreComputedOnOpeningAndTheRestIsNamed) {
  App app;
  h::Resp r = app.upload("s.xlsx", fixture("styles.xlsx"));
  ASSERT_EQ(r.status, 200);
  EXPECT_FALSE(json::parse(r.body_text()).contains("notice")) << r.body_text();
  EXPECT_EQ(app.call("GET", "/xlsx-cell", "r=1&c=6").body_text(), "{\"ok\":true,\"value\":\"=SUM(1,2)\"}");
  EXPECT_NE(app.call("GET", "/xlsx-snapshot").body_text().find("[6,1,\"3\"]"), std::string::npos);
  // Where the grid draws a value of general alignment: by its kind (a date, a boolean, a text).
  for (auto [cell, halign] : {std::pair{"r=1&c=2", "right"}, {"r=1&c=5", "center"}, {"r=2&c=3", "left"}}) {
    EXPECT_EQ(json::parse(app.call("GET", "/xlsx-cellstyle", cell).body_text())["halign"], halign) << cell;
  }

  const std::string first = "<sheetData><row r=\"1\"><c r=\"A1\"><f>NOSUCHFN(1)</f><v>7</v></c><c r=\"B1\"><f>A1+1</f><v>0</v></c>"
                            "<c r=\"C1\"><f>S2!C1</f><v>0</v></c></row></sheetData>";
  const std::string second = "<sheetData><row r=\"1\"><c r=\"A1\"><f>B1+1</f><v>0</v></c><c r=\"B1\"><f>A1+1</f><v>0</v></c>"
                             "<c r=\"C1\"><f>2+3</f><v>0</v></c></row></sheetData>";
  auto bytes = pack::build({{first, second}, "", ""}, "<calcPr fullCalcOnLoad=\"1\"/>");
  h::Resp o = app.upload("calc.xlsx", Bytes(bytes.begin(), bytes.end()));
  ASSERT_EQ(o.status, 200);
  json p = json::parse(o.body_text());
  EXPECT_EQ(p["notice"], "Trang tính này có 1 ô công thức mà bản này chưa tính được (dùng hàm hoặc tên chưa hỗ trợ), nên ô giữ "
                         "giá trị lưu trong tệp.");
  EXPECT_EQ(app.call("GET", "/xlsx-cell", "r=1&c=2").body_text(), "{\"ok\":true,\"value\":\"=A1+1\"}");
  const std::string snap(app.call("GET", "/xlsx-snapshot").body_text());
  EXPECT_NE(snap.find("[2,1,\"8\"]"), std::string::npos) << snap;
  EXPECT_NE(snap.find("[3,1,\"5\"]"), std::string::npos) << snap;
  // The second sheet was read for C1, and recalculated with it: its circle stopped at the bound
  // of passes (two more than the six formulas).
  json s2 = json::parse(app.call("GET", "/xlsx-sheet", "sheet=1").body_text());
  EXPECT_EQ(s2["notice"], "Trang tính này có 2 ô phụ thuộc vào tham chiếu vòng: đã dừng tính sau 8 lượt.");
  EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["notice"], s2["notice"]);
}

// Every sheet of a workbook is read as it opens, so that its first edit does not read the others
// (a summary on the second sheet of numbers on the first): the edit answers with the second
// sheet's sums recomputed from the change.
TEST(XlsxSession, OtherSheetsAreReadAsTheWorkbookOpens) {
  App app;
  std::string data = "<sheetData>";
  for (int r = 1; r <= 6; ++r) {
    data += fmt::format("<row r=\"{0}\"><c r=\"A{0}\" t=\"inlineStr\"><is><t>k{1}</t></is></c><c r=\"B{0}\"><v>{0}</v></c>"
                        "<c r=\"C{0}\"><f>B{0}*2</f></c></row>",
                        r, r % 2);
  }
  data += "</sheetData>";
  const std::string summary = "<sheetData><row r=\"1\"><c r=\"A1\"><f>SUMIF(S1!$A$1:$A$6,\"k1\",S1!$C$1:$C$6)</f></c>"
                              "<c r=\"B1\"><f>S1!C6+1</f></c></row></sheetData>";
  auto bytes = pack::build({{data, summary}, "", ""});
  ASSERT_EQ(app.upload("two.xlsx", Bytes(bytes.begin(), bytes.end())).status, 200);
  {
    auto s = app.session.lock();
    ASSERT_TRUE(s->xlsx && s->xlsx->book);
    EXPECT_TRUE(s->xlsx->book->is_loaded(1));
  }
  auto summary_values = [&] {
    return json::parse(app.call("GET", "/xlsx-snapshot", "sheet=1&r0=1&c0=1&r1=1&c1=2").body_text())["numbers"].dump();
  };
  // k1 on rows 1, 3 and 5: (1 + 3 + 5) * 2; C6 + 1 = 13.
  EXPECT_EQ(summary_values(), "[[1,1,18],[2,1,13]]");
  for (auto [cell, value, want] : {std::tuple{"r=1", "10", "[[1,1,36],[2,1,13]]"}, {"r=6", "-1", "[[1,1,36],[2,1,-1]]"}}) {
    h::Resp r = app.call("POST", "/setcell", std::string("sheet=0&c=2&") + cell + "&value=" + value);
    ASSERT_EQ(r.status, 200) << r.body_text();
    EXPECT_EQ(summary_values(), want) << cell;
  }
}

// Memory a large workbook gave back when another one replaced it is not given back again at
// every later request: the heap's free bytes stay counted after a trim, and counting them made
// every tile trim, then fault its pages in one by one. The same tile drawn twice takes few new
// pages the second time.
TEST(XlsxSession, RequestsAfterALargeWorkbookKeepTheirMemory) {
  App app;
  std::string big = "<sheetData>";
  for (int r = 1; r <= 100000; ++r) {
    big += fmt::format("<row r=\"{0}\"><c r=\"A{0}\"><v>{1}</v></c><c r=\"B{0}\"><f>{2}A{0}</f></c></row>", r, r % 97,
                       r > 1 ? fmt::format("B{}+", r - 1) : std::string());
  }
  big += "</sheetData>";
  auto large = pack::build({{big}, "", ""});
  ASSERT_EQ(app.upload("large.xlsx", Bytes(large.begin(), large.end())).status, 200);
  std::string small = "<sheetData>";
  for (int r = 1; r <= 40; ++r) {
    small += fmt::format("<row r=\"{}\">", r);
    for (char c = 'A'; c <= 'T'; ++c) small += fmt::format("<c r=\"{}{}\"><v>{}.25</v></c>", c, r, r * 20 + (c - 'A'));
    small += "</row>";
  }
  small += "</sheetData>";
  auto book = pack::build({{small}, "", ""});
  ASSERT_EQ(app.upload("small.xlsx", Bytes(book.begin(), book.end())).status, 200);
  auto faults = [] {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
  };
  std::vector<long> taken;
  for (int i = 0; i < 3; ++i) {
    const long before = faults();
    ASSERT_EQ(app.call("GET", "/xlsx-tile", "sheet=0&r0=1&c0=1&r1=40&c1=30&s=320").status, 200);
    taken.push_back(faults() - before);
  }
  // A tile of this size paints a few megabytes of fills and raster. Under the address sanitizer
  // the heap is the sanitizer's (freed memory held in quarantine, not the C library's heap that is
  // trimmed): there the tiles are drawn and only their answers count.
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(taken[2], 200) << taken[0] << " " << taken[1] << " " << taken[2];
#endif
}

}  // namespace router_xlsx_session_test
