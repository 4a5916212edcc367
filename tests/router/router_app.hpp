// The router called in-process as the application calls it, for the session suites: embedded
// fonts only, no dictionaries, multipart uploads, and one session per App.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "httpd/router.hpp"
#include "../support/command.hpp"

namespace router_app {

namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using zaza_test::run;

// Page images depend on fonts: the embedded faces only, and no dictionaries to mark words.
inline const bool kEnv = [] {
  setenv("ZAZA_NO_SYSTEM_FONTS", "1", 1);
  setenv("ZAZA_FONTS_DIR", "/nonexistent-zaza-fonts", 1);
  setenv("ZAZA_DICTS", "", 1);
  return true;
}();

// qpdf's verdict ("ok" and a line feed when it passes) and pdftotext's text of a PDF body, read
// from a private folder.
inline std::pair<std::string, std::string> read_pdf(const Bytes& pdf) {
  char tmpl[] = "/tmp/zaza-router-pdf-XXXXXX";
  if (!mkdtemp(tmpl)) return {};
  const std::filesystem::path p = std::filesystem::path(tmpl) / "out.pdf";
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(pdf.data()), static_cast<std::streamsize>(pdf.size()));
  std::pair<std::string, std::string> out = {run("qpdf --check '" + p.string() + "' >/dev/null 2>&1 && echo ok"),
                                             run("pdftotext '" + p.string() + "' - 2>/dev/null")};
  std::filesystem::remove_all(tmpl);
  return out;
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

#ifdef ZAZA_FIXTURES
// A workbook of tests/fixtures/workbook.
inline Bytes workbook_fixture(const std::string& name) { return read_file(std::string(ZAZA_FIXTURES) + "/workbook/" + name); }
#endif

inline std::string multipart(const std::string& file_name, const Bytes& file, const std::string& password = "",
                             bool with_file = true) {
  std::string b = "--XyZ\r\n";
  if (!password.empty()) b += "Content-Disposition: form-data; name=\"password\"\r\n\r\n" + password + "\r\n--XyZ\r\n";
  if (with_file) {
    b += "Content-Disposition: form-data; name=\"file\"; filename=\"" + file_name +
         "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
    b.append(file.begin(), file.end());
    b += "\r\n--XyZ--\r\n";
  } else {
    b += "Content-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n--XyZ--\r\n";
  }
  return b;
}

struct App {
  zaza_vezuzo::Session session;
  const h::Router& router = h::app_router();
  h::Resp call(std::string_view method, std::string_view path, std::string_view query = "",
               std::string_view body = "", std::string_view content_type = "") {
    h::Request req{method, path, query, content_type,
                   {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    return router.handle(req, session);
  }
  h::Resp upload(const std::string& name, const Bytes& file, const std::string& password = "") {
    return call("POST", "/render", "", multipart(name, file, password), "multipart/form-data; boundary=XyZ");
  }
  h::Resp edit(const std::string& ops_json) { return call("POST", "/edit", "", "{\"ops\":" + ops_json + "}"); }
};

}  // namespace router_app
