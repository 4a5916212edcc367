// "/save" and "/pdf" through the router, in-process: the saved package carries the edit and the
// session stays as it was; refusals answer with their message; PDF files pass qpdf and have the
// page count of the render.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "docx/package.hpp"
#include "httpd/router.hpp"
#include "router_app.hpp"
#include "command.hpp"

namespace router_save_routes_test {

using zaza_test::run;

namespace h = zaza_vezuzo::httpd;
namespace fs = std::filesystem;
using h::Bytes;
using nlohmann::json;
using router_app::multipart;
using router_app::read_file;

namespace {

struct App {
  zaza_vezuzo::Session session;
  const h::Router& router = h::app_router();
  h::Resp call(std::string_view path, std::string_view body, std::string_view content_type = "application/json") {
    h::Request req{"POST", path, "", content_type, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    return router.handle(req, session);
  }
  h::Resp upload(std::string_view path, const std::string& name, const Bytes& file) {
    return call(path, multipart(name, file), "multipart/form-data; boundary=XyZ");
  }
  std::string state() {
    h::Request req{"GET", "/state", "", "", {}};
    return std::string(router.handle(req, session).body_text());
  }
};

// qpdf's verdict, pdfinfo's page count and pdftotext's text of a PDF body.
struct PdfCheck {
  std::string qpdf;
  int pages = -1;
  std::string text;
};
PdfCheck check_pdf(const Bytes& pdf) {
  const fs::path p = fs::temp_directory_path() / ("zaza-save-" + std::to_string(getpid()) + ".pdf");
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  PdfCheck out;
  out.qpdf = run("qpdf --check '" + p.string() + "' >/dev/null 2>&1 && echo ok");
  const std::string info = run("pdfinfo '" + p.string() + "' 2>/dev/null");
  out.text = run("pdftotext -enc UTF-8 '" + p.string() + "' - 2>/dev/null");
  fs::remove(p);
  if (std::size_t at = info.find("Pages:"); at != std::string::npos) out.pages = std::atoi(info.c_str() + at + 6);
  return out;
}

const Bytes kDoc = read_file(fs::path(ZAZA_FIXTURES) / "docx" / "lo_page_and_section_breaks.docx");

}  // namespace

TEST(SaveRoutes, SaveGivesTheEditedPackageAndLeavesTheSession) {
  App app;
  ASSERT_FALSE(kDoc.empty());
  ASSERT_EQ(app.upload("/render", "a.docx", kDoc).status, 200);
  const std::string before = app.state();
  h::Resp r = app.call("/save", R"({"ops":[["ins",0,0,"Zaza "]]})");
  ASSERT_EQ(r.status, 200) << r.body_text();
  EXPECT_EQ(r.content_type, "application/vnd.openxmlformats-officedocument.wordprocessingml.document");
  const std::string xml = dadedi_zod::docx::zip_entry(r.body, "word/document.xml").value_or("");
  EXPECT_NE(xml.find("Zaza "), std::string::npos);
  EXPECT_EQ(app.state(), before);

  h::Resp t = app.call("/save", R"({"ops":[],"template":true})");
  ASSERT_EQ(t.status, 200);
  EXPECT_NE(dadedi_zod::docx::zip_entry(t.body, "[Content_Types].xml")->find("wordprocessingml.template.main+xml"), std::string::npos);
}

TEST(SaveRoutes, Refusals) {
  App app;
  EXPECT_EQ(app.call("/save", R"({"ops":[]})").status, 409);
  ASSERT_EQ(app.upload("/render", "a.docx", kDoc).status, 200);
  const std::string before = app.state();
  EXPECT_EQ(app.call("/save", R"({"x":1})").body_text(), R"({"error":"no ops"})");
  h::Resp order = app.call("/save", R"({"ops":[["ins",0,0,"x"],["insrow",0,0,"0"]]})");
  EXPECT_EQ(order.status, 500);
  EXPECT_EQ(order.body_text(), R"({"error":"SAVE REFUSED: table ops must precede text ops in the save sequence"})");
  // No unencrypted package for a request that asked for a password: over 255 characters
  // (UTF-16 units) it is refused (encrypted saves are in protected_test.cpp).
  h::Resp long_pw = app.call("/save", "{\"ops\":[],\"password\":\"" + std::string(256, 'a') + "\"}");
  EXPECT_EQ(long_pw.status, 400);
  EXPECT_EQ(long_pw.body_text(), R"({"error":"mật khẩu dài quá 255 ký tự — tệp chưa được lưu"})");
  EXPECT_EQ(app.state(), before);
}

TEST(SaveRoutes, Pdf) {
  App app;
  h::Resp up = app.upload("/pdf", "Tài liệu.DOCX", kDoc);
  ASSERT_EQ(up.status, 200) << up.body_text();
  EXPECT_EQ(up.content_type, "application/pdf");
  ASSERT_EQ(app.upload("/render", "a.docx", kDoc).status, 200);
  const json state = json::parse(app.state());
  const PdfCheck uploaded = check_pdf(up.body);
  EXPECT_EQ(uploaded.qpdf, "ok\n");
  EXPECT_EQ(uploaded.pages, state["pageCount"].get<int>());
  // Its text is text: a reader finds the words.
  for (const char* words : {"Chương một", "Đoạn đầu tiên trước ngắt trang."}) {
    EXPECT_NE(uploaded.text.find(words), std::string::npos) << uploaded.text;
  }

  // The session's document with ops: the page count of the render with the same ops.
  const std::string ops = R"([["pp",1,0,"pgbb=1"],["ins",0,0,"Zaza "]])";
  h::Resp edit = app.call("/edit", "{\"ops\":" + ops + "}");
  ASSERT_EQ(edit.status, 200);
  h::Resp js = app.call("/pdf", "{\"ops\":" + ops + "}");
  ASSERT_EQ(js.status, 200) << js.body_text();
  const PdfCheck edited = check_pdf(js.body);
  EXPECT_EQ(edited.qpdf, "ok\n");
  EXPECT_EQ(edited.pages, json::parse(edit.body_text())["pageCount"].get<int>());
  EXPECT_NE(edited.text.find("Zaza Chương một"), std::string::npos) << edited.text;

  EXPECT_EQ(app.call("/pdf", R"({"x":1})").status, 400);
  // A workbook upload goes to the spreadsheet PDF export, which cannot read these bytes.
  EXPECT_EQ(app.upload("/pdf", "bảng.xlsx", Bytes{1, 2}).status, 500);
  EXPECT_EQ(app.upload("/pdf", "note.txt", Bytes{1, 2}).status, 415);
  EXPECT_EQ(app.call("/pdf", "--XyZ--\r\n", "multipart/form-data; boundary=XyZ").body_text(), R"({"error":"no file"})");
}

}  // namespace router_save_routes_test
