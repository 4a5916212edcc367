// Each kind of engine failure reaches the web client with its own status, through real routes and
// real bad input: damaged input 422, something this program does not read 415, over a limit 413,
// a missing part 404. The failure leaves the open session as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "docx/package.hpp"
#include "router_app.hpp"
#include "zaza/zip/zip.hpp"

namespace router_error_kinds_test {

namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using nlohmann::json;
using router_app::App;

namespace {

constexpr std::string_view kSecondSheet = "xl/worksheets/sheet2.xml";

// python3-docx's default package with one paragraph and the given page size (twips).
Bytes docx_with_page(const std::string& size) {
  static const Bytes base = router_app::read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  if (base.empty()) return {};
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
                          R"(<w:p><w:r><w:t>x</w:t></w:r></w:p><w:sectPr><w:pgSz )" +
                          size + "/></w:sectPr></w:body></w:document>";
  std::vector<std::pair<std::string, Bytes>> parts{{"word/document.xml", Bytes(xml.begin(), xml.end())}};
  auto out = dadedi_zod::docx::replace_zip_entries(base, parts);
  return out ? std::move(*out) : Bytes{};
}

// A two-sheet workbook whose second sheet is changed by `change`, which gets the package and the
// sheet's entry; the first sheet opens as usual.
Bytes workbook_with(const std::function<void(Bytes&, const zaza::zip::Entry&)>& change) {
  Bytes bytes = router_app::workbook_fixture("styles.xlsx");
  auto archive = zaza::zip::Archive::open(bytes);
  if (!archive || !archive->find(kSecondSheet)) return {};
  const zaza::zip::Entry entry = *archive->find(kSecondSheet);
  change(bytes, entry);
  return bytes;
}

// The same workbook rebuilt with the second sheet's part replaced (or left out when `sheet` is
// empty).
Bytes workbook_with_sheet(const std::string& sheet) {
  const Bytes bytes = router_app::workbook_fixture("styles.xlsx");
  auto archive = zaza::zip::Archive::open(bytes);
  if (!archive) return {};
  zaza::zip::Writer writer;
  for (const zaza::zip::Entry& e : archive->entries()) {
    if (e.name != kSecondSheet) (void)writer.copy_raw(*archive, e);
  }
  if (!sheet.empty()) (void)writer.add(kSecondSheet, sheet, zaza::zip::Method::Deflated);
  auto out = writer.finish();
  return out ? std::move(*out) : Bytes{};
}

void put_u16(Bytes& b, std::uint64_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

TEST(ErrorKinds, DocumentRoutes) {
  const Bytes huge_page = docx_with_page(R"(w:w="9999999" w:h="9999999")");
  ASSERT_FALSE(huge_page.empty()) << "python3-docx template not installed";
  const std::string pdf = "%PDF-1.7\n1 0 obj <<>> endobj\n%%EOF\n";
  struct Case {
    const char* what;
    std::function<h::Resp(App&)> request;
    int status;
  };
  const Case cases[] = {
      {"a damaged package", [](App& a) { return a.upload("broken.docx", Bytes{'P', 'K', 3, 4, 9}); }, 422},
      {"a file of a kind no route opens", [&](App& a) { return a.upload("report.pdf", Bytes(pdf.begin(), pdf.end())); },
       415},
      {"a PDF export of an unsupported kind",
       [](App& a) {
         return a.call("POST", "/pdf", "", router_app::multipart("note.txt", Bytes{'h', 'i'}),
                       "multipart/form-data; boundary=XyZ");
       },
       415},
      {"a page larger than any canvas", [&](App& a) { return a.upload("huge.docx", huge_page); }, 413},
      {"a page past the end", [](App& a) { return a.call("GET", "/page/99"); }, 404},
  };
  for (const Case& c : cases) {
    App app;
    ASSERT_EQ(app.upload("ok.docx", docx_with_page(R"(w:w="12240" w:h="15840")")).status, 200);
    const std::string before(app.call("GET", "/state").body_text());
    const h::Resp r = c.request(app);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body_text();
    EXPECT_EQ(app.call("GET", "/state").body_text(), before) << c.what;
  }
}

// A sheet of the open workbook is read when it is first shown: what is wrong with it decides the
// status of the route that asked, and the sheet shown before stays active.
TEST(ErrorKinds, SheetRoutes) {
  std::string merges;
  for (int i = 0; i <= 200'000; ++i) merges += "<mergeCell ref=\"A" + std::to_string(i + 1) + ":B" + std::to_string(i + 1) + "\"/>";
  struct Case {
    const char* what;
    Bytes book;
    int status;
    const char* reason;
  };
  const Case cases[] = {
      {"a sheet part whose checksum fails",
       workbook_with([](Bytes& b, const zaza::zip::Entry& e) { b[e.central_offset + 16] ^= 0xFF; }), 422, "crc mismatch"},
      {"a sheet part compressed with a method this program does not read",
       workbook_with([](Bytes& b, const zaza::zip::Entry& e) { put_u16(b, e.central_offset + 10, 12); }), 415,
       "unsupported compression method 12"},
      {"a sheet over the cap of merged ranges",
       workbook_with_sheet("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData/>"
                           "<mergeCells>" + merges + "</mergeCells></worksheet>"),
       413, "more than 200000 merged ranges"},
      {"a sheet whose part is missing", workbook_with_sheet(""), 404, "no sheet part xl/worksheets/sheet2.xml"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.book.empty()) << c.what;
    App app;
    ASSERT_EQ(app.upload("book.xlsx", c.book).status, 200) << c.what;
    for (auto [method, path, query, body] :
         {std::tuple{"GET", "/xlsx-sheet", "sheet=1", ""}, {"GET", "/xlsx-cell", "sheet=1&r=1&c=1", ""},
          {"POST", "/setcell", "", R"({"sheet":1,"c":1,"r":1,"value":"x"})"}}) {
      const h::Resp r = app.call(method, path, query, body);
      EXPECT_EQ(r.status, c.status) << c.what << " " << path << ": " << r.body_text();
      const std::string error = json::parse(r.body_text(), nullptr, false).value("error", "");
      EXPECT_TRUE(error.starts_with("đọc xlsx: ")) << error;
      EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_EQ(json::parse(app.call("GET", "/state").body_text())["extent"]["sheet"], 0) << c.what;
  }
}

}  // namespace router_error_kinds_test
