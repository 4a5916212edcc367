// Interoperability of the package encryption with other programs, both ways:
// - msoffcrypto-tool decrypts what we encrypt to the exact bytes, and refuses wrong passwords;
// - LibreOffice opens what we encrypt when given the password;
// - LibreOffice 7.4 writes the standard form (AES-128, version 3.2): we decrypt its files to the
//   package msoffcrypto-tool gives;
// - it writes no agile form, so an independent agile encryptor (agile_encrypt.py, written from
//   the public description with python3-cryptography, checked against msoffcrypto-tool first)
//   covers the agile variants (hashes, key sizes, element prefixes).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "offcrypto/offcrypto.hpp"
#include "zaza/zip/zip.hpp"

namespace oc = dadedi_zod::offcrypto;
using oc::Bytes;

namespace {

const std::string kPy = "/usr/bin/python3";
const std::string kHere = std::string(ZAZA_SOURCE_DIR) + "/tests/engine/offcrypto/";

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void write_file(const std::string& path, const Bytes& b) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
int run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()); }
std::string q(const std::string& s) { return "'" + s + "'"; }

bool have_msoffcrypto() { return run(kPy + " -c 'import msoffcrypto'") == 0; }

// python3-docx's default document with a Vietnamese paragraph: a real package.
Bytes sample_docx() {
  const Bytes base = read_file("/usr/lib/python3/dist-packages/docx/templates/default.docx");
  if (base.empty()) return {};
  auto in = zaza::zip::Archive::open(base);
  if (!in) return {};
  zaza::zip::Writer w;
  for (const auto& e : in->entries()) {
    if (e.name == "word/document.xml") {
      const std::string xml =
          R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
          R"(<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)"
          R"(<w:p><w:r><w:t>Xin chào thế giới được bảo vệ</w:t></w:r></w:p></w:body></w:document>)";
      EXPECT_TRUE(w.add(e.name, std::string_view(xml), zaza::zip::Method::Deflated));
    } else {
      EXPECT_TRUE(w.copy_raw(*in, e));
    }
  }
  auto out = w.finish();
  return out ? *out : Bytes{};
}

#define REQUIRE_PEERS()                                                                      \
  if (!have_msoffcrypto()) GTEST_FAIL() << "python3-msoffcrypto-tool is not installed (scripts/setup)"; \
  const Bytes plain = sample_docx();                                                         \
  if (plain.empty()) GTEST_FAIL() << "python3-docx is not installed (scripts/setup)"

TEST(OffcryptoPeer, MsoffcryptoDecryptsOurPackages) {
  REQUIRE_PEERS();
  const std::string dir = ::testing::TempDir();
  struct Case {
    std::string password;
    Bytes package;
  };
  std::string long_vn;
  for (int i = 0; i < 100; ++i) long_vn += "ữ";
  // msoffcrypto-tool checks that what it decrypts is a ZIP archive: the small cases are the
  // empty archive and one of more than one segment.
  zaza::zip::Writer empty, two_segments;
  ASSERT_TRUE(two_segments.add("a.txt", Bytes(4097, 'z'), zaza::zip::Method::Stored));
  const Case cases[] = {{"mật khẩu", plain}, {"x", *empty.finish()}, {long_vn, *two_segments.finish()}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(n);
    auto enc = oc::encrypt(c.package, c.password);
    ASSERT_TRUE(enc) << enc.error();
    const std::string in = dir + "ours_" + std::to_string(n) + ".docx", out = in + ".plain";
    ++n;
    write_file(in, *enc);
    ASSERT_EQ(run("msoffcrypto-tool -p " + q(c.password) + " " + in + " " + out), 0);
    EXPECT_EQ(read_file(out), c.package);
    EXPECT_NE(run("msoffcrypto-tool -p " + q(c.password + "x") + " " + in + " " + out + ".wrong"), 0);
    // Its integrity check (the HMAC over the encrypted stream) passes too.
    EXPECT_EQ(run(kPy + " -c \"import msoffcrypto,sys\nf=msoffcrypto.OfficeFile(open(sys.argv[1],'rb'))\n"
                        "f.load_key(password=sys.argv[2])\nimport io\nf.decrypt(io.BytesIO(), verify_integrity=True)\" " +
                  in + " " + q(c.password)),
              0);
  }
}

TEST(OffcryptoPeer, IndependentAgileEncryptor) {
  REQUIRE_PEERS();
  const std::string dir = ::testing::TempDir();
  const std::string plain_path = dir + "agile_plain.docx";
  write_file(plain_path, plain);
  struct Case {
    std::string hash, bits, spin, prefix;
    bool peer_checks;  // msoffcrypto-tool 5.0 reads it too (it needs the p: prefix, and it
                       // handles neither 192-bit keys nor keys longer than the digest)
  };
  const Case cases[] = {
      {"SHA512", "256", "100000", "p:", true}, {"SHA1", "128", "1000", "p:", true}, {"SHA384", "256", "5", "p:", true},
      {"SHA256", "192", "10", "p:", false},    {"SHA1", "256", "7", "p:", false},   {"SHA512", "256", "3", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hash + " " + c.bits + " prefix '" + c.prefix + "'");
    const std::string enc = dir + "agile_" + c.hash + c.bits + c.spin + c.prefix.substr(0, 1) + ".docx";
    ASSERT_EQ(run(kPy + " " + kHere + "agile_encrypt.py " + plain_path + " " + enc + " " + q("Mật khẩu") + " " + c.hash +
                  " " + c.bits + " " + c.spin + " " + q(c.prefix)),
              0);
    if (c.peer_checks) {
      // The encryptor itself is checked by msoffcrypto-tool.
      ASSERT_EQ(run("msoffcrypto-tool -p " + q("Mật khẩu") + " " + enc + " " + enc + ".check"), 0);
      ASSERT_EQ(read_file(enc + ".check"), plain);
    }
    auto ours = oc::decrypt(read_file(enc), "Mật khẩu");
    ASSERT_TRUE(ours) << ours.error();
    EXPECT_EQ(*ours, plain);
    EXPECT_EQ(oc::decrypt(read_file(enc), "mật khẩu").error(), oc::kWrongPassword);
  }
}

// One LibreOffice session: save a document with a password (standard form), and open the
// document we encrypted with its password, saving its text.
TEST(OffcryptoPeer, LibreOfficeBothWays) {
  REQUIRE_PEERS();
  if (run(kPy + " -c 'import uno'") != 0) GTEST_FAIL() << "python3-uno is not installed (scripts/setup)";
  if (run("command -v soffice") != 0) GTEST_FAIL() << "LibreOffice is not installed (scripts/setup)";
  const std::string dir = ::testing::TempDir();
  const std::string plain_path = dir + "lo_plain.docx", lo_enc = dir + "lo_standard.docx";
  const std::string ours = dir + "lo_ours.docx", ours_txt = dir + "lo_ours.txt";
  write_file(plain_path, plain);
  auto enc = oc::encrypt(plain, "Mật khẩu LO");
  ASSERT_TRUE(enc);
  write_file(ours, *enc);
  std::remove(lo_enc.c_str());
  std::remove(ours_txt.c_str());
  ASSERT_EQ(run(kPy + " " + kHere + "lo_password.py " + plain_path + " " + lo_enc + " - " + q("MS Word 2007 XML") + " " +
                q("Mật khẩu LO") + " " + ours + " " + ours_txt + " " + q("Mật khẩu LO") + " Text -"),
            0);

  // Ours, opened by LibreOffice with the password.
  const Bytes txt = read_file(ours_txt);
  EXPECT_NE(std::string(txt.begin(), txt.end()).find("Xin chào thế giới được bảo vệ"), std::string::npos);

  // Its standard form, decrypted by us and by msoffcrypto-tool to the same package.
  const Bytes file = read_file(lo_enc);
  ASSERT_TRUE(oc::is_cfb(file));
  ASSERT_EQ(run("msoffcrypto-tool -p " + q("Mật khẩu LO") + " " + lo_enc + " " + lo_enc + ".plain"), 0);
  const Bytes theirs = read_file(lo_enc + ".plain");
  oc::Failure why = oc::Failure::Damaged;
  EXPECT_TRUE(oc::check_openable(file));
  auto mine = oc::decrypt(file, "Mật khẩu LO", &why);
  ASSERT_TRUE(mine) << mine.error();
  EXPECT_EQ(*mine, theirs);
  EXPECT_EQ(oc::decrypt(file, "mật khẩu lo", &why).error(), oc::kWrongPassword);
  EXPECT_EQ(why, oc::Failure::WrongPassword);
}

}  // namespace
