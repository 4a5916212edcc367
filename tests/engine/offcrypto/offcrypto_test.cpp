// Decryption and encryption of password-protected packages in-process: known answers of the key
// derivation, round trips, the written container, the failure kinds, and hostile descriptors and
// containers (missing and absurd values, huge spin counts, truncations).
#include <gtest/gtest.h>

#include <string>

#include "offcrypto/offcrypto.hpp"
#include "zaza/base/base64.hpp"
#include "zaza/cfb/cfb.hpp"

namespace oc = dadedi_zod::offcrypto;
using oc::Bytes;
using oc::Failure;

namespace {

// Turns hex digits into bytes two at a time, so "340f" gives 0x34, 0x0f. The bound i + 1 <
// h.size() leaves out an unpaired last digit, and std::stoi throws if a pair does not start with a
// hex digit.
Bytes hex_bytes(std::string_view h) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}
Bytes text_bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
// The salt is the bytes 0 to 15. The expected keys below were derived with exactly this salt, so
// changing it means computing them again.
Bytes salt16() {
  Bytes s(16);
  for (int i = 0; i < 16; ++i) s[i] = static_cast<std::uint8_t>(i);
  return s;
}
// Works on its own copy, so the caller's buffer stays whole. It is meant for n up to b.size(); a
// larger n would append zeros instead of cutting.
Bytes cut(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}
// i * 31 alone repeats after 256 bytes, so the 4096-byte segments would look alike. Adding i >> 8
// shifts each run of 256 bytes: byte 0 is 0 while byte 4096 is 16. Segments decrypted in the wrong
// order or with another segment's IV therefore show up as a mismatch.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + (i >> 8));
  return b;
}

// Expected values computed with msoffcrypto-tool's key derivation (salt 00..0f).
TEST(OffcryptoKat, AgileKeyDerivation) {
  struct Case {
    std::string_view password;
    oc::Hash hash;
    std::uint32_t spin;
    std::size_t bits;
    // Only the address is kept here; the call below supplies the length of 8 bytes.
    const std::uint8_t* block;
    std::string_view key;
  };
  // Rows that share password, hash and spin count differ only in the block constant, which shows
  // that the constant alone gives each purpose its own key. The 192-bit rows cover the opposite of
  // filling: 24 of the 32 SHA-256 bytes are kept. In the last row SHA-1 gives 20 bytes for a
  // 32-byte key, so twelve bytes of 0x36 follow.
  const Case cases[] = {
      {"Password1234_", oc::Hash::Sha512, 100000, 256, oc::kBlockVerifierInput,
       "d79de5a4d066c1caf7856f110a72bce166d7928eff2d8a794da75748182b5f0d"},
      {"Password1234_", oc::Hash::Sha512, 100000, 256, oc::kBlockVerifierValue,
       "21af2be0cc198daca452e12b8cb71a911a91b213475efd3796fc5cca828639c3"},
      {"Password1234_", oc::Hash::Sha512, 100000, 256, oc::kBlockKeyValue,
       "7a8b2091cd76dd40577bbc7b165de0985a9de0e0aded58ce94fc4b35294c0d0e"},
      {"x", oc::Hash::Sha1, 1000, 128, oc::kBlockVerifierInput, "ed949a54d470bdc42e3f25ec1273ab85"},
      {"x", oc::Hash::Sha1, 1000, 128, oc::kBlockVerifierValue, "9d0f0dca2fd49bd0732992f1ab781d9c"},
      {"x", oc::Hash::Sha1, 1000, 128, oc::kBlockKeyValue, "adc7bd287a2a52a1302f49b9827ada1c"},
      {"mật khẩu", oc::Hash::Sha256, 10, 192, oc::kBlockVerifierInput, "fe1e04245ac1b00380908a72edcf78603a9d1fec08e3fa68"},
      {"mật khẩu", oc::Hash::Sha256, 10, 192, oc::kBlockKeyValue, "70f6f18370038d6e5d442e54c88fede6a910976293f4325a"},
      // A key longer than the digest is filled with 0x36.
      {"x", oc::Hash::Sha1, 1, 256, oc::kBlockKeyValue,
       "662b115e24a67f37514f109c98ec93d6ff7050d2363636363636363636363636"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password);
    // The password goes in as the UTF-16 bytes from password_bytes, not as UTF-8, and the key
    // length is given in bytes: 192 bits become 24.
    const Bytes key = oc::agile_key(c.hash, salt16(), oc::password_bytes(c.password), c.spin,
                                    std::span<const std::uint8_t>(c.block, 8), c.bits / 8);
    EXPECT_EQ(key, hex_bytes(c.key));
  }
  // The segment IV: hash of salt and block index, cut to the block size.
  EXPECT_EQ(oc::iv_for(oc::Hash::Sha1, salt16(), Bytes{1, 0, 0, 0}, 16).size(), 16u);
  // With an empty salt and an empty block the input is empty, so the result is the well-known
  // SHA-1 of nothing, 20 bytes, followed by four bytes of 0x36 to reach 24.
  EXPECT_EQ(oc::iv_for(oc::Hash::Sha1, Bytes{}, Bytes{}, 24), hex_bytes("da39a3ee5e6b4b0d3255bfef95601890afd8070936363636"));
  // Passwords become little-endian UTF-16 with no byte order mark or terminator: the euro sign
  // U+20AC is stored as 0xac, 0x20.
  EXPECT_EQ(oc::password_bytes("aÿ€"), (Bytes{'a', 0, 0xff, 0, 0xac, 0x20}));
}

TEST(OffcryptoKat, StandardKeyDerivation) {
  const Bytes pw = oc::password_bytes("Password1234_");
  // The 16-byte key is the first half of the 32-byte key on the next line: asking for a longer key
  // extends the result and leaves its start unchanged. Unlike agile_key, this call takes no hash
  // or spin count.
  EXPECT_EQ(oc::standard_key(salt16(), pw, 16), hex_bytes("340fc93a8e2154db8304d055df81cebc"));
  EXPECT_EQ(oc::standard_key(salt16(), pw, 32), hex_bytes("340fc93a8e2154db8304d055df81cebcef5e89fb8e5eb520efdca76f3330e032"));
}

TEST(OffcryptoKat, HashNames) {
  struct Case {
    std::string_view name;
    std::optional<oc::Hash> hash;
  };
  // Names match with or without the hyphen, and lower case is accepted. An unknown or empty name
  // gives no value rather than a default hash, which lets the caller report it as unsupported.
  const Case cases[] = {{"SHA512", oc::Hash::Sha512}, {"sha512", oc::Hash::Sha512}, {"SHA-512", oc::Hash::Sha512},
                        {"SHA1", oc::Hash::Sha1},     {"SHA-1", oc::Hash::Sha1},     {"SHA256", oc::Hash::Sha256},
                        {"SHA384", oc::Hash::Sha384}, {"MD5", std::nullopt},          {"", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(oc::hash_named(c.name), c.hash) << c.name;
}

TEST(OffcryptoParse, XmlAttrAndBase64) {
  // The elements share the attribute name saltValue but hold different values, so a lookup that
  // strays into a neighbouring element returns a visibly wrong string.
  const std::string xml =
      R"(<encryption><keyData saltValue="AAEC" keyBits="+128"/>)"
      R"(<p:encryptedKey spinCount="7" saltValue="AQID"/><encryptedKeyX saltValue="no"/></encryption>)";
  EXPECT_EQ(oc::xml_attr(xml, "keyData", "saltValue"), "AAEC");
  EXPECT_EQ(oc::xml_attr(xml, "keyData", "keyBits"), "+128");
  EXPECT_EQ(oc::xml_attr(xml, "encryptedKey", "saltValue"), "AQID");  // with a prefix
  EXPECT_EQ(oc::xml_attr(xml, "encryptedKey", "hashAlgorithm"), std::nullopt);
  EXPECT_EQ(oc::xml_attr(xml, "Data", "saltValue"), std::nullopt);  // a name must stand whole
  // keySaltValue comes first and ends like the wanted name apart from a capital letter. A search
  // that ignored case and did not check where the name starts would return x.
  EXPECT_EQ(oc::xml_attr("<a keySaltValue=\"x\" saltValue=\"y\"/>", "a", "saltValue"), "y");

  struct Case {
    std::string_view in;
    std::optional<Bytes> out;
  };
  // The decoder skips white space and "=" wherever they stand, and drops bits that do not fill a
  // byte: "AQ" carries 12 bits and gives one byte, "AQIDB" carries 30 and gives three. Other
  // characters are errors, including "-" and "_" of the URL alphabet.
  const Case cases[] = {
      {"AQID", Bytes{1, 2, 3}},       {" AQ\nID ", Bytes{1, 2, 3}}, {"AQI=", Bytes{1, 2}},
      {"A=QI", Bytes{1, 2}},          {"AQ", Bytes{1}},            {"AQIDB", Bytes{1, 2, 3}},
      {"", Bytes{}},                  {"AQ*D", std::nullopt},      {"AQ-_", std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = oc::b64(c.in);
    if (c.out) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, *c.out) << c.in;
    } else {
      EXPECT_EQ(r.error(), "bad base64") << c.in;
    }
  }
}

struct Streams {
  Bytes info, package;
};
// A stream that is absent comes back as empty bytes, so callers see it as a size of zero.
// EXPECT_TRUE is used because the ASSERT_ macros return without a value and cannot stand in a
// function that returns one; the explicit return takes their place.
Streams streams_of(const Bytes& file) {
  auto f = zaza::cfb::File::open(file);
  EXPECT_TRUE(f) << f.error();
  if (!f) return {};
  return {f->read("EncryptionInfo").value_or(Bytes{}), f->read("EncryptedPackage").value_or(Bytes{})};
}

TEST(Offcrypto, RoundTripAndWrongPasswords) {
  const Bytes pkg = pattern(10000);
  auto file = oc::encrypt(pkg, "Mật khẩu 1");
  ASSERT_TRUE(file) << file.error();
  EXPECT_TRUE(oc::is_cfb(*file));
  EXPECT_TRUE(oc::check_openable(*file));
  auto plain = oc::decrypt(*file, "Mật khẩu 1");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(*plain, pkg);
  // The wrong passwords are near misses: another case, a trailing space, a missing end. The empty
  // one is reported as a wrong password here, whereas encrypt refuses it with its own error.
  for (std::string_view wrong : {"", "mật khẩu 1", "Mật khẩu 1 ", "Mật khẩu"}) {
    // Reset for each password to a kind that is not expected, so the check below passes only if
    // decrypt really set it.
    Failure why = Failure::Damaged;
    EXPECT_EQ(oc::decrypt(*file, wrong, &why).error(), oc::kWrongPassword) << wrong;
    EXPECT_EQ(why, Failure::WrongPassword);
  }
  // Fresh salts and keys every time.
  auto again = oc::encrypt(pkg, "Mật khẩu 1");
  ASSERT_TRUE(again);
  // Same package and password, different bytes: tests must not compare encrypted files with a
  // stored copy.
  EXPECT_NE(*again, *file);
}

TEST(Offcrypto, SegmentsAndSizes) {
  struct Case {
    std::size_t size;
    std::size_t stream;  // EncryptedPackage length
  };
  // The stream is an 8-byte length followed by the ciphertext, whose last segment is rounded up to
  // 16 bytes. For 12345 bytes that is three full segments of 4096 and 57 bytes left over, which
  // take 64: 8 + 12288 + 64 = 12360.
  const Case cases[] = {{0, 8}, {1, 8 + 16}, {4096, 8 + 4096}, {4097, 8 + 4096 + 16}, {12345, 8 + 3 * 4096 + 64}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const Bytes pkg = pattern(c.size);
    auto file = oc::encrypt(pkg, "k");
    ASSERT_TRUE(file) << file.error();
    const Streams s = streams_of(*file);
    ASSERT_EQ(s.package.size(), c.stream);
    // Checks the two lowest bytes of the little-endian length, which must be the plain size and
    // not the padded one: 12345 is 0x3039, stored as 0x39, 0x30.
    EXPECT_EQ(s.package[0] | (s.package[1] << 8), static_cast<int>(c.size & 0xFFFF));
    auto plain = oc::decrypt(*file, "k");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, pkg);
    // This holds for the empty package too: the password is checked against the verifier in
    // EncryptionInfo, so no encrypted data is needed to tell that it is wrong.
    EXPECT_EQ(oc::decrypt(*file, "K").error(), oc::kWrongPassword);
  }
}

TEST(Offcrypto, PasswordLengthsCountUtf16Units) {
  const Bytes pkg = pattern(100);
  // 100 Vietnamese characters are 300 bytes of UTF-8 but 100 UTF-16 units: allowed.
  std::string vn;
  for (int i = 0; i < 100; ++i) vn += "ệ";
  auto file = oc::encrypt(pkg, vn);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(*oc::decrypt(*file, vn), pkg);
  EXPECT_TRUE(oc::encrypt(pkg, std::string(255, 'a')));
  EXPECT_EQ(oc::encrypt(pkg, std::string(256, 'a')).error(), "mật khẩu dài quá 255 ký tự");
  EXPECT_EQ(oc::encrypt(pkg, "").error(), oc::kEmptyPassword);
  // A character outside the BMP takes two units.
  std::string astral;
  // 128 characters of two units each make 256, one above the limit of 255. A count of code points
  // would have let this password through.
  for (int i = 0; i < 128; ++i) astral += "😀";
  EXPECT_FALSE(oc::encrypt(pkg, astral));
}

TEST(Offcrypto, WrittenContainer) {
  auto file = oc::encrypt(pattern(5000), "p");
  ASSERT_TRUE(file);
  auto f = zaza::cfb::File::open(*file);
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->major_version(), 3);
  struct Stream {
    std::string path;
    std::size_t size;
  };
  // The literal is split because a hex escape takes as many hex digits as follow: in one piece,
  // the D and a of DataSpaces would be read as part of \x06. The P of Primary below is not a hex
  // digit, so that name needs no split.
  const std::string ds = "\x06" "DataSpaces";
  // Slashes lead through the nested storages to the stream. The sizes are exact, so a change in
  // how a string is padded or counted shows here even if our own reader would accept it.
  const Stream expected[] = {
      {ds + "/Version", 76},
      {ds + "/DataSpaceMap", 112},
      {ds + "/DataSpaceInfo/StrongEncryptionDataSpace", 64},
      {ds + "/TransformInfo/StrongEncryptionTransform/\x06Primary", 200},
  };
  for (const auto& e : expected) {
    auto data = f->read(e.path);
    ASSERT_TRUE(data) << e.path;
    EXPECT_EQ(data->size(), e.size) << e.path;
  }
  const Bytes version = *f->read(ds + "/Version");
  // The length in front counts bytes, not characters: 60 bytes are 30 UTF-16 units, the first
  // being M. With its 4-byte prefix the string takes 64 of the 76 bytes.
  EXPECT_EQ(Bytes(version.begin(), version.begin() + 6), (Bytes{60, 0, 0, 0, 'M', 0}));
  const Bytes primary = *f->read(ds + "/TransformInfo/StrongEncryptionTransform/\x06Primary");
  EXPECT_EQ(Bytes(primary.begin(), primary.begin() + 12), (Bytes{88, 0, 0, 0, 1, 0, 0, 0, 76, 0, 0, 0}));
  const Bytes info = *f->read("EncryptionInfo");
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<encryption ";
  // Must come before the range checks below, which build iterators up to 8 + head.size() and would
  // run past the end of a shorter stream.
  ASSERT_GT(info.size(), 8 + head.size());
  // Version 4.4 as two 16-bit numbers, then the 32-bit value 0x40, all little-endian. The XML
  // starts right after them, at offset 8.
  EXPECT_EQ(Bytes(info.begin(), info.begin() + 8), (Bytes{4, 0, 4, 0, 0x40, 0, 0, 0}));
  EXPECT_EQ(std::string(info.begin() + 8, info.begin() + 8 + static_cast<std::ptrdiff_t>(head.size())), head);
  const std::string xml(info.begin() + 8, info.end());
  EXPECT_EQ(oc::xml_attr(xml, "encryptedKey", "spinCount"), "100000");
  // 64 bytes are a SHA-512 digest and also four whole AES blocks, so encrypting adds no padding.
  // The 32 bytes of the key value below are likewise a 256-bit key in two blocks.
  EXPECT_EQ(oc::b64(*oc::xml_attr(xml, "dataIntegrity", "encryptedHmacKey"))->size(), 64u);
  EXPECT_EQ(oc::b64(*oc::xml_attr(xml, "dataIntegrity", "encryptedHmacValue"))->size(), 64u);
  EXPECT_EQ(oc::b64(*oc::xml_attr(xml, "encryptedKey", "encryptedKeyValue"))->size(), 32u);
}

// An agile file with its descriptor replaced, built around a real encryption.
Bytes with_descriptor(const Bytes& file, const std::function<std::string(std::string)>& edit) {
  const Streams s = streams_of(file);
  std::string xml(s.info.begin() + 8, s.info.end());
  xml = edit(xml);
  // The 8 bytes before the XML are kept, so the file is still taken for an agile one, and the
  // package stream is passed on unchanged. A failure can then come only from the edited XML.
  Bytes info(s.info.begin(), s.info.begin() + 8);
  info.insert(info.end(), xml.begin(), xml.end());
  return *oc::write_container(info, s.package);
}

// Finds the element, then the first such attribute after it. The element name must include its
// prefix and the attribute must exist in that element, as the second search does not stop at the
// element's end. If nothing is found the XML comes back unchanged.
std::string replace_attr(std::string xml, std::string_view element, std::string_view attr, std::string_view value) {
  const std::size_t el = xml.find(std::string(element) + " ");
  const std::size_t at = xml.find(std::string(" ") + std::string(attr) + "=\"", el);
  if (at == std::string::npos) return xml;
  // The 3 stands for the leading space, the equals sign and the opening quote. For blockSize="16"
  // the name has 9 letters, so the value starts 12 characters after the space.
  const std::size_t from = at + attr.size() + 3;
  const std::size_t to = xml.find('"', from);
  // Dropping removes the leading space through the closing quote, so the remaining XML is still
  // well formed.
  if (value == "<drop>") return xml.erase(at, to + 1 - at);
  return xml.replace(from, to - from, value);
}

TEST(OffcryptoHostile, DescriptorValues) {
  auto base = oc::encrypt(pattern(300), "pw");
  ASSERT_TRUE(base);
  struct Case {
    const char* element;
    const char* attr;
    const char* value;
    Failure kind;
    std::string_view error;
  };
  // The values sit at the edges: 10000001 is one above the spin limit, 18446744073709551615 is the
  // largest 64-bit number and must appear unwrapped in the message, and the number after it no
  // longer fits. "AAEC" is 3 bytes of salt. The pair Damaged and kWrongPassword is only a marker
  // for the row that must still decrypt.
  const Case cases[] = {
      {"keyData", "saltValue", "<drop>", Failure::Damaged, "no keyData salt"},
      {"p:encryptedKey", "saltValue", "<drop>", Failure::Damaged, "no encryptedKey salt"},
      {"p:encryptedKey", "encryptedVerifierHashInput", "<drop>", Failure::Damaged, "no verifier input"},
      {"p:encryptedKey", "encryptedVerifierHashValue", "<drop>", Failure::Damaged, "no verifier value"},
      {"p:encryptedKey", "encryptedKeyValue", "<drop>", Failure::Damaged, "no key value"},
      {"keyData", "saltValue", "AA*A", Failure::Damaged, "bad base64"},
      {"keyData", "saltValue", "AAEC", Failure::Damaged, "salt shorter than 16 bytes"},
      {"p:encryptedKey", "encryptedVerifierHashValue", "AAECAwQFBgcICQoLDA0ODw==", Failure::Damaged,
       "verifier hash shorter than its digest"},
      {"p:encryptedKey", "spinCount", "4294967295", Failure::Unsupported,
       "spin count 4294967295 is above the limit of 10000000"},
      {"p:encryptedKey", "spinCount", "10000001", Failure::Unsupported, "spin count 10000001 is above the limit of 10000000"},
      {"p:encryptedKey", "keyBits", "18446744073709551615", Failure::Unsupported, "AES key of 18446744073709551615 bits: not supported"},
      {"p:encryptedKey", "keyBits", "64", Failure::Unsupported, "AES key of 64 bits: not supported"},
      {"keyData", "keyBits", "0", Failure::Unsupported, "AES key of 0 bits: not supported"},
      {"keyData", "blockSize", "8", Failure::Unsupported, "block size 8: not supported"},
      {"keyData", "blockSize", "18446744073709551616", Failure::Damaged, oc::kWrongPassword},  // unparsable: default 16
      {"keyData", "cipherAlgorithm", "RC2", Failure::Unsupported, "cipher RC2: not supported (only AES)"},
      {"p:encryptedKey", "cipherChaining", "ChainingModeCFB", Failure::Unsupported, "cipher chaining ChainingModeCFB: not supported"},
      {"p:encryptedKey", "hashAlgorithm", "MD5", Failure::Unsupported, "hash algorithm MD5: not supported"},
      // Another hash derives other keys: the password no longer matches.
      {"p:encryptedKey", "hashAlgorithm", "SHA1", Failure::WrongPassword, oc::kWrongPassword},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.element) + " " + c.attr + "=" + c.value);
    const Bytes file = with_descriptor(*base, [&](std::string xml) { return replace_attr(xml, c.element, c.attr, c.value); });
    Failure why = Failure::Damaged;
    auto r = oc::decrypt(file, "pw", &why);
    if (c.error == oc::kWrongPassword && c.kind == Failure::Damaged) {
      // An unparsable value takes its default and the file still opens.
      ASSERT_TRUE(r) << r.error();
      continue;
    }
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(why, c.kind);
    // check_openable gets no password, so it cannot foresee a wrong one. Any other failure in the
    // table must be found by it beforehand, with the same kind as decrypt gives.
    if (c.kind != Failure::WrongPassword) {
      // Starts as WrongPassword, which no row reaching this point expects, so the comparison
      // proves that the call set it.
      Failure pre = Failure::WrongPassword;
      EXPECT_FALSE(oc::check_openable(file, &pre));
      EXPECT_EQ(pre, c.kind);
    }
  }
  // A certificate-only descriptor is a valid form we do not handle.
  const Bytes cert = with_descriptor(*base, [](std::string xml) {
    // 21 is the length of "keyEncryptor/password". The loop replaces each occurrence and ends
    // because the new text does not contain the text searched for.
    for (std::size_t at; (at = xml.find("keyEncryptor/password")) != std::string::npos;) xml.replace(at, 21, "keyEncryptor/certificate");
    return xml;
  });
  Failure why = Failure::Damaged;
  EXPECT_EQ(oc::decrypt(cert, "pw", &why).error(), "encrypted for a certificate, not a password: not supported");
  EXPECT_EQ(why, Failure::Unsupported);
}

// A standard (version 3.2, AES) EncryptionInfo with the given algorithm and flags; the verifier
// fields are zeros, enough for every check before the password.
Bytes standard_info(std::uint32_t alg, std::uint32_t flags, std::uint32_t key_bits, std::uint16_t major = 3,
                    std::uint16_t minor = 2) {
  Bytes b;
  // Appends a 32-bit number with its lowest byte first: 36 becomes 36, 0, 0, 0.
  auto put = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  // Only the low byte of each version number is written, which is enough for the small versions
  // used here.
  b = {static_cast<std::uint8_t>(major), 0, static_cast<std::uint8_t>(minor), 0};
  put(flags);
  // Must equal the bytes written up to the salt size: nine calls of put, 4 bytes each. A reader
  // finds the verifier by this number, so adding a field means raising it.
  put(36);  // header size: 8 fields and an empty CSP name (two bytes, padded)
  put(flags);
  put(0);
  put(alg);
  put(0x8004);
  put(key_bits);
  put(0x18);
  put(0);
  put(0);
  put(0);
  put(16);                              // salt size
  b.resize(b.size() + 16 + 16, 0);      // salt, verifier
  put(20);                              // verifier hash size
  b.resize(b.size() + 32, 0);           // encrypted verifier hash
  return b;
}

TEST(OffcryptoHostile, VersionsAndStandardHeaders) {
  struct Case {
    Bytes info;
    Failure kind;
    std::string_view error;
  };
  // Rows expecting kWrongPassword have passed the format checks and fail only on the zero
  // verifier. Bit 0x20 of the flags tells AES from RC4 when the algorithm is 0. A key of 100 bits
  // is reported as 12 bytes by integer division. The cut at 60 leaves 12 bytes after the 12-byte
  // start and the 36-byte header, too few for a verifier. The last row declares a header of
  // 0xFFFFFFFF bytes with 4 present.
  const Case cases[] = {
      {Bytes{2, 0, 2, 0, 0, 0, 0, 0}, Failure::Unsupported, "unsupported EncryptionInfo version 2.2"},
      {Bytes{4, 0, 4}, Failure::Damaged, "EncryptionInfo too short"},
      {standard_info(0x6801, 0x04, 128), Failure::Unsupported,
       "unsupported cipher algId 0x6801 (only AES; RC4/CryptoAPI not supported)"},
      {standard_info(0x6801, 0x04, 128, 4, 2), Failure::Unsupported,
       "unsupported cipher algId 0x6801 (only AES; RC4/CryptoAPI not supported)"},
      {standard_info(0x660E, 0x34, 128, 4, 3), Failure::Unsupported, "extensible encryption: not supported"},
      {standard_info(0x660E, 0x24, 100), Failure::Unsupported, "unexpected AES key length 12"},
      {standard_info(0, 0x04, 128), Failure::Unsupported, "RC4 encryption (CryptoAPI): not supported (only AES)"},
      {standard_info(0, 0x24, 0), Failure::WrongPassword, oc::kWrongPassword},  // AES-128 by its flag
      {standard_info(0x660E, 0x24, 128), Failure::WrongPassword, oc::kWrongPassword},
      {standard_info(0x6610, 0x24, 256, 4, 2), Failure::WrongPassword, oc::kWrongPassword},
      {cut(standard_info(0x660E, 0x24, 128), 60), Failure::Damaged, "standard verifier too short"},
      {Bytes{3, 0, 2, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, Failure::Damaged, "standard header too short"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // 24 bytes are an 8-byte length and one AES block, so the package stream is long enough and
    // the error must come from EncryptionInfo.
    auto file = oc::write_container(c.info, Bytes(24, 0));
    ASSERT_TRUE(file);
    Failure why = Failure::Damaged;
    EXPECT_EQ(oc::decrypt(*file, "pw", &why).error(), c.error);
    EXPECT_EQ(why, c.kind);
  }
}

TEST(OffcryptoHostile, Containers) {
  auto good = oc::encrypt(pattern(9000), "pw");
  ASSERT_TRUE(good);
  // Not a compound file, a compound file without the streams, an Office 97-2003 file.
  Failure why = Failure::WrongPassword;
  // rfind with position 0 tests whether the message starts with this text; the reason that follows
  // comes from the container reader and is left open.
  EXPECT_EQ(oc::decrypt(text_bytes("PK\3\4 not this"), "pw", &why).error().rfind("not a CFB container: ", 0), 0u);
  EXPECT_EQ(why, Failure::Damaged);
  zaza::cfb::Writer w(3);
  ASSERT_TRUE(w.add_stream("WordDocument", Bytes(100, 1)));
  auto doc = w.finish();
  EXPECT_EQ(oc::decrypt(*doc, "pw", &why).error(), "not an encrypted package but an Office 97-2003 file");
  EXPECT_EQ(why, Failure::Damaged);
  zaza::cfb::Writer drm(4);
  // Split for the same reason as the DataSpaces name: D is a hex digit and would be taken into the
  // escape.
  ASSERT_TRUE(drm.add_stream("\x09" "DRMContent", Bytes(100, 1)));
  EXPECT_EQ(oc::decrypt(*drm.finish(), "pw", &why).error(), "rights-managed (IRM) document: not supported");
  EXPECT_EQ(why, Failure::Unsupported);

  // Truncated EncryptedPackage: what is there is returned (the ZIP reader then refuses it);
  // a declared size beyond the data never makes the output larger than the data.
  const Streams s = streams_of(*good);
  // Keeps the length field, which still says 9000, and the first full segment. The descriptor
  // still holds the HMAC of the whole stream, and the plain bytes are expected all the same.
  Bytes shorter(s.package.begin(), s.package.begin() + 8 + 4096);
  auto part = oc::decrypt(*oc::write_container(s.info, shorter), "pw");
  ASSERT_TRUE(part) << part.error();
  EXPECT_EQ(*part, cut(pattern(9000), 4096));
  Bytes huge = s.package;
  for (int i = 0; i < 8; ++i) huge[i] = 0xFF;
  auto all = oc::decrypt(*oc::write_container(s.info, huge), "pw");
  ASSERT_TRUE(all);
  // The output is bounded by the ciphertext: 9000 bytes are two segments of 4096 and a rest of 808
  // padded to 816, so 9008 bytes come back, including 8 of padding.
  EXPECT_EQ(all->size(), s.package.size() - 8);
  EXPECT_EQ(oc::decrypt(*oc::write_container(s.info, Bytes{1, 2, 3}), "pw").error(), "EncryptedPackage too short");

  // Truncations of the whole file and bit flips: errors, never a crash.
  for (std::size_t cut = 0; cut < good->size(); cut += 509) {
    (void)oc::decrypt(std::span(*good).first(cut), "pw");
  }
  // A fixed seed and a simple generator give the same flips on each run, so a failing round can be
  // repeated. The multiplication wraps at 32 bits, which is well defined for unsigned numbers.
  std::uint32_t x = 7;
  for (int round = 0; round < 20; ++round) {
    Bytes b = *good;
    for (int k = 0; k < 4; ++k) {
      x = x * 1103515245u + 12345u;
      // The position uses the bits from 8 up, since the lowest bits of such a generator repeat
      // after a few steps; the low three bits only choose which bit to flip.
      b[(x >> 8) % b.size()] ^= static_cast<std::uint8_t>(1u << (x % 8));
    }
    auto r = oc::decrypt(b, "pw");
    // A flip can land where decryption does not notice it, so success is allowed. The result must
    // then still be no larger than the file it came from.
    if (r) {
      EXPECT_LE(r->size(), b.size());
    }
  }
}

}  // namespace
