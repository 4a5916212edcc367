// Password-protected uploads through "/render" (no password, a wrong one, the right one, and the
// files no password opens: unsupported encryptions and damaged containers), and "/vba".
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "docx/package.hpp"
#include "httpd/doc_session.hpp"
#include "httpd/router.hpp"
#include "router_app.hpp"
#include "offcrypto/offcrypto.hpp"
#include "zaza/cfb/cfb.hpp"
#include "zaza/zip/zip.hpp"

namespace router_protected_test {

namespace h = zaza_vezuzo::httpd;
using h::Bytes;
using nlohmann::json;

using router_app::multipart;
using router_app::read_file;

namespace {

// python3-docx's default package with one paragraph, plus extra parts.
Bytes docx_with(const std::string& text, std::vector<std::pair<std::string, Bytes>> extra = {}) {
  // Read once and shared by later calls. An empty result means that the template is not installed;
  // it is passed on as empty bytes for REQUIRE_TEMPLATE to report.
  static const Bytes base = read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  if (base.empty()) return {};
  // The text goes into the XML unescaped, so it must not contain "&" or "<".
  const std::string xml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
                          R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
                          R"(<w:p><w:r><w:t>)" + text + "</w:t></w:r></w:p></w:body></w:document>";
  // Appended to the caller's parts so that one call swaps the document and adds the others, such
  // as "word/vbaProject.bin".
  extra.emplace_back("word/document.xml", Bytes(xml.begin(), xml.end()));
  auto out = dadedi_zod::docx::replace_zip_entries(base, extra);
  // A failed replacement gives empty bytes as well, which the same check catches.
  return out ? std::move(*out) : Bytes{};
}

// A macro because GTEST_FAIL returns from the function it stands in: it has to expand inside the
// test body to end the test.
#define REQUIRE_TEMPLATE(bytes) \
  if ((bytes).empty()) GTEST_FAIL() << "python3-docx template not installed"

// A session of its own behind the shared router. What is open lives in `session`, so two App
// objects do not see each other's documents; the tests use this to start afresh.
struct App {
  zaza_vezuzo::Session session;
  const h::Router& router = h::app_router();
  h::Resp call(std::string_view method, std::string_view path, std::string_view body = "",
               std::string_view content_type = "") {
    // The request holds views, not copies: the strings passed in have to live until handle
    // returns. The temporary that upload makes does, since it lasts to the end of the full
    // expression.
    h::Request req{method, path, "", content_type, {reinterpret_cast<const std::uint8_t*>(body.data()), body.size()}};
    return router.handle(req, session);
  }
  h::Resp upload(const std::string& name, const Bytes& file, const std::string& password = "") {
    return call("POST", "/render", multipart(name, file, password), "multipart/form-data; boundary=XyZ");
  }
  // An empty string means that no document is open.
  std::string format() { return json::parse(call("GET", "/state").body_text())["format"].get<std::string>(); }
};

// Asking for a password is an ordinary 200 answer, not an error, and nothing is opened until the
// right one arrives.
TEST(Protected, AskWrongThenOpen) {
  const Bytes docx = docx_with("Văn bản mật");
  REQUIRE_TEMPLATE(docx);
  const std::string password = "Mật khẩu của tôi";
  auto enc = dadedi_zod::offcrypto::encrypt(docx, password);
  ASSERT_TRUE(enc) << enc.error();
  App app;
  h::Resp ask = app.upload("bí mật.docx", *enc);
  EXPECT_EQ(ask.status, 200);
  EXPECT_EQ(ask.body_text(), R"({"needPassword":true,"name":"bí mật.docx"})");
  EXPECT_EQ(app.format(), "");
  // The first differs from the password in the case of one letter, and the last is longer than the
  // 255 characters that "/save" accepts; both are simply wrong.
  for (const std::string& wrong : std::vector<std::string>{"mật khẩu của tôi", "x", std::string(300, 'a')}) {
    h::Resp r = app.upload("bí mật.docx", *enc, wrong);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body_text(), R"({"needPassword":true,"wrong":true})");
  }
  EXPECT_EQ(app.format(), "");
  h::Resp ok = app.upload("bí mật.docx", *enc, password);
  ASSERT_EQ(ok.status, 200) << ok.body_text();
  const json p = json::parse(ok.body_text());
  EXPECT_EQ(p["format"], "docx");
  EXPECT_EQ(p["name"], "bí mật.docx");
  EXPECT_EQ(p["baseText"], json::array({"Văn bản mật"}));
  // "/doc-bytes" holds the decrypted package.
  h::Resp bytes = app.call("GET", "/doc-bytes");
  // Equal to the package before encryption, to the byte: no padding is left at the end.
  EXPECT_EQ(bytes.body, docx);
}

// The name in the upload is a hint; what decides is the package found after decryption.
TEST(Protected, DecryptedKindDecides) {
  zaza::zip::Writer w;
  // A single workbook part is enough to mark the package as a spreadsheet.
  ASSERT_TRUE(w.add("xl/workbook.xml", std::string_view("<workbook/>"), zaza::zip::Method::Deflated));
  auto enc = dadedi_zod::offcrypto::encrypt(*w.finish(), "k");
  ASSERT_TRUE(enc);
  App app;
  // Named .docx, but the package inside is a workbook: it goes to the spreadsheet session,
  // never to the word-processing one.
  h::Resp r = app.upload("sổ.docx", *enc, "k");
  EXPECT_EQ(r.body_text().find("needPassword"), std::string::npos) << r.body_text();
  // Says just what must not happen, since so small a workbook need not open as a full spreadsheet.
  EXPECT_NE(app.format(), "docx");
}

// Standard-form EncryptionInfo headers with zero verifiers: enough to reach each refusal.
Bytes standard_file(std::uint32_t alg, std::uint32_t flags, std::uint16_t major, std::uint16_t minor) {
  // Both version numbers are 16-bit little-endian with the high byte fixed at 0, so they must stay
  // below 256.
  Bytes b = {static_cast<std::uint8_t>(major), 0, static_cast<std::uint8_t>(minor), 0};
  auto put = [&](std::uint32_t v) {
    // Appends 32 bits, lowest byte first: 0x6801 becomes 01 68 00 00.
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  put(flags);
  // The length in bytes of the first nine values written next, 9 x 4 = 36; adding or removing one
  // of them means changing this number.
  put(36);
  // `flags` is written a second time here, as the header's own copy. The last value, 16, is
  // already past the 36 bytes.
  for (std::uint32_t v : {flags, 0u, alg, 0x8004u, 128u, 0x18u, 0u, 0u, 0u, 16u}) put(v);
  b.resize(b.size() + 32, 0);
  put(20);
  b.resize(b.size() + 32, 0);
  return *dadedi_zod::offcrypto::write_container(b, Bytes(24, 0));
}

TEST(Protected, RefusedWithoutAskingForAPassword) {
  zaza::cfb::Writer legacy(3);
  ASSERT_TRUE(legacy.add_stream("WordDocument", Bytes(600, 1)));
  const Bytes doc = *legacy.finish();
  zaza::cfb::Writer drm(3);
  // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
  // the "D" would become part of the number.
  ASSERT_TRUE(drm.add_stream("\x09" "DRMContent", Bytes(600, 1)));
  const Bytes irm = *drm.finish();
  struct Case {
    const char* what;
    Bytes file;
    int status;
    std::string_view detail;
  };
  // The first three rows change one thing at a time from the accepted form, or nearly so: the
  // cipher with its flags, the minor version with its flags, the major version. The fourth and
  // fifth are compound files with no encryption header.
  const Case cases[] = {
      {"RC4 CryptoAPI", standard_file(0x6801, 0x04, 4, 2), 415, "unsupported cipher algId 0x6801"},
      {"extensible", standard_file(0x660E, 0x34, 4, 3), 415, "extensible encryption: not supported"},
      {"old version", standard_file(0x660E, 0x24, 2, 2), 415, "unsupported EncryptionInfo version 2.2"},
      {"rights management", irm, 415, "rights-managed (IRM) document: not supported"},
      {"a Word 97-2003 file named .docx", doc, 422, "not an encrypted package but an Office 97-2003 file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // With or without a password the answer has to be the same: asking for one would send the user
    // after something that cannot open the file.
    for (const std::string& password : {std::string(), std::string("any")}) {
      App app;
      h::Resp r = app.upload("tệp.docx", c.file, password);
      EXPECT_EQ(r.status, c.status);
      const std::string body(r.body_text());
      EXPECT_NE(body.find(c.detail), std::string::npos) << body;
      EXPECT_EQ(body.find("needPassword"), std::string::npos) << body;
      // The last case, 422, is a readable kind of file under the wrong name, so it does not carry
      // the "not supported" wording.
      if (c.status == 415) {
        EXPECT_NE(body.find("chưa được hỗ trợ (not supported)"), std::string::npos) << body;
      }
      EXPECT_EQ(app.format(), "");
    }
  }
}

TEST(Protected, SaveWithAPassword) {
  const Bytes docx = docx_with("Lưu có mật khẩu");
  REQUIRE_TEMPLATE(docx);
  App app;
  ASSERT_EQ(app.upload("a.docx", docx).status, 200);
  auto save = [&](const std::string& password) {
    // The password goes through json().dump(), which adds the quotes and escapes what JSON needs;
    // the rest of the body is literal.
    return app.call("POST", "/save", R"({"ops":[["ins",0,0,"Đã sửa: "]],"password":)" + json(password).dump() + "}");
  };
  // 100 Vietnamese characters are 300 bytes of UTF-8: within the 255-character limit.
  std::string vn;
  for (int i = 0; i < 100; ++i) vn += "ữ";
  // The last password is exactly at the limit of 255 characters.
  for (const std::string& password : {std::string("bí mật"), vn, std::string(255, 'k')}) {
    h::Resp r = save(password);
    ASSERT_EQ(r.status, 200) << r.body_text();
    // The saved file is a compound container and no longer a plain zip.
    ASSERT_TRUE(dadedi_zod::offcrypto::is_cfb(r.body));
    auto plain = dadedi_zod::offcrypto::decrypt(r.body, password);
    ASSERT_TRUE(plain) << plain.error();
    // Finding the phrase in one piece shows that the edit was applied before encryption and that
    // the inserted words joined the paragraph's own text.
    EXPECT_NE(dadedi_zod::docx::zip_entry(*plain, "word/document.xml")->find("Đã sửa: Lưu có mật khẩu"), std::string::npos);
    // The saved file opens again through "/render" with its password.
    App again;
    // A new session, so the document comes from the saved bytes alone.
    EXPECT_EQ(again.upload("lưu.docx", r.body, password).status, 200);
    EXPECT_EQ(again.format(), "docx");
  }
  // Over the limit: refused, never saved in the clear.
  std::string too_long;
  // One character over the limit, and 768 bytes.
  for (int i = 0; i < 256; ++i) too_long += "ữ";
  h::Resp refused = save(too_long);
  EXPECT_EQ(refused.status, 400);
  EXPECT_FALSE(dadedi_zod::offcrypto::is_cfb(refused.body));
  EXPECT_EQ(refused.body_text(), R"({"error":"mật khẩu dài quá 255 ký tự — tệp chưa được lưu"})");
}

// A VBA project of our own making: uncompressed chunks in a compressed container.
Bytes vba_project() {
  // Puts three bytes before the text: one that opens the container and a two-byte header, 0x3FFF
  // with the low byte first, that marks the chunk as raw. The source then follows as it is.
  auto module = [](const std::string& name, const std::string& body) {
    const std::string text = "Attribute VB_Name = \"" + name + "\"\r\n" + body;
    Bytes c(text.size() + 3);
    c[0] = 0x01;
    c[1] = 0xFF;
    c[2] = 0x3F;
    std::copy(text.begin(), text.end(), c.begin() + 3);
    return c;
  };
  zaza::cfb::Writer w(3);
  // EXPECT and not ASSERT: an ASSERT returns without a value, which a function returning Bytes
  // does not allow.
  EXPECT_TRUE(w.add_storage("VBA"));
  EXPECT_TRUE(w.add_stream("VBA/Module1", module("Module1", "Sub Chào()\r\nEnd Sub\r\n")));
  EXPECT_TRUE(w.add_stream("VBA/ThisDocument", module("ThisDocument", "")));
  // These three bytes are no real directory stream; the modules are still expected in the listing,
  // and "dir" itself is not.
  EXPECT_TRUE(w.add_stream("VBA/dir", Bytes{1, 2, 3}));
  return *w.finish();
}

TEST(Vba, ListsTheOpenDocumentsModules) {
  // With nothing open the list is empty and the status 200, the same answer as for a document
  // without macros.
  App empty;
  h::Resp none = empty.call("GET", "/vba");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body_text(), R"({"modules":[]})");

  const Bytes docm = docx_with("macro", {{"word/vbaProject.bin", vba_project()}});
  REQUIRE_TEMPLATE(docm);
  App app;
  ASSERT_EQ(app.upload("m.docm", docm).status, 200);
  h::Resp r = app.call("GET", "/vba");
  EXPECT_EQ(r.status, 200);
  // The raw strings hold the backslashes themselves: the reply carries the line ends as JSON
  // escapes. ThisDocument has no code of its own and is still listed, with its attribute line.
  EXPECT_EQ(r.body_text(),
            R"({"modules":[{"name":"Module1","source":"Attribute VB_Name = \"Module1\"\r\nSub Chào()\r\nEnd Sub\r\n"},)"
            R"({"name":"ThisDocument","source":"Attribute VB_Name = \"ThisDocument\"\r\n"}]})");
  // A document without a project lists nothing.
  ASSERT_EQ(app.upload("plain.docx", docx_with("x")).status, 200);
  EXPECT_EQ(app.call("GET", "/vba").body_text(), R"({"modules":[]})");
}

}  // namespace

}  // namespace router_protected_test
