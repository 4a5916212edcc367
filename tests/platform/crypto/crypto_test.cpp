// The OpenSSL wrappers against published test vectors (FIPS 180, RFC 4231, FIPS 197,
// SP 800-38A), and their refusals of bad lengths.
#include <gtest/gtest.h>

#include <string>

#include "zaza/crypto/crypto.hpp"

namespace c = zaza::crypto;

namespace {

// Reads two digits per byte, so "a999" becomes a9 99. The bound i + 1 < size drops an odd last
// digit, and std::stoi throws on a pair that does not start with a number.
c::Bytes hex(std::string_view h) {
  c::Bytes out;
  for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}
// The view's length leaves out a literal's terminating zero, so "abc" gives exactly three bytes to
// hash.
c::Bytes text(std::string_view s) { return c::Bytes(s.begin(), s.end()); }

TEST(Crypto, DigestsOfAbc) {
  struct Case {
    c::Hash h;
    std::string_view expected;
  };
  // SHA-1 has to stay first: the reuse check after the loop takes its expected digest from
  // cases[0].
  const Case cases[] = {
      {c::Hash::Sha1, "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {c::Hash::Sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {c::Hash::Sha384, "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {c::Hash::Sha512, "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                        "454d4423643ce80e2a9ac94fa54ca49f"},
  };
  for (const auto& cs : cases) {
    // Pieces are concatenated: "a" + "bc" is "abc".
    EXPECT_EQ(c::digest(cs.h, {text("a"), text("bc")}), hex(cs.expected));
    // Two hex digits stand for one byte: the 40 digits of SHA-1 mean a digest of 20 bytes.
    EXPECT_EQ(c::digest_size(cs.h), cs.expected.size() / 2);
  }
  // A reused context starts afresh.
  c::Hasher h(c::Hash::Sha1);
  // Never finalised, so start() has to discard it; otherwise the result would be the digest of
  // "junkabc".
  h.update(text("junk"));
  h.start();
  h.update(text("abc"));
  // Sized before final(), which gets only a bare pointer and cannot grow the buffer.
  c::Bytes out(h.size());
  h.final(out.data());
  EXPECT_EQ(out, hex(cases[0].expected));
}

// The two keys lie on either side of SHA-512's 128-byte block: the 4 bytes of "Jefe" are padded
// with zeros, while the longer key is replaced by its 64-byte digest.
TEST(Crypto, HmacSha512Rfc4231) {
  EXPECT_EQ(c::hmac(c::Hash::Sha512, text("Jefe"), text("what do ya want for nothing?")),
            hex("164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fd"
                "caeab1a34d4a6b4b636e070a38bce737"));
  // Case 6: a 131-byte key is hashed first.
  EXPECT_EQ(c::hmac(c::Hash::Sha512, c::Bytes(131, 0xaa), text("Test Using Larger Than Block-Size Key - Hash Key First")),
            hex("80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e52"
                "95e64f73f63f0aec8b915a985d786598"));
}

TEST(Crypto, AesVectors) {
  // One plaintext block serves all three ciphertexts; only the key length (16, 24 or 32 bytes)
  // selects the AES variant.
  const c::Bytes pt = hex("00112233445566778899aabbccddeeff");
  auto e128 = c::aes_ecb_decrypt(hex("000102030405060708090a0b0c0d0e0f"), hex("69c4e0d86a7b0430d8cdb78070b4c55a"));
  // ASSERT ends the test here on failure, so the result is dereferenced only when it holds a
  // value.
  ASSERT_TRUE(e128) << e128.error();
  EXPECT_EQ(*e128, pt);
  auto e192 = c::aes_ecb_decrypt(hex("000102030405060708090a0b0c0d0e0f1011121314151617"), hex("dda97ca4864cdfe06eaf70a0ec0d7191"));
  ASSERT_TRUE(e192);
  EXPECT_EQ(*e192, pt);
  auto e256 = c::aes_ecb_decrypt(hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
                                 hex("8ea2b7ca516745bfeafc49904b496089"));
  ASSERT_TRUE(e256);
  EXPECT_EQ(*e256, pt);

  // SP 800-38A F.2.1 and F.2.5: CBC, two blocks.
  const c::Bytes iv = hex("000102030405060708090a0b0c0d0e0f");
  // The second block is what tests the chaining, as it is mixed with the first block's ciphertext
  // and not with the IV.
  const c::Bytes plain = hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51");
  struct Case {
    std::string_view key, cipher;
  };
  const Case cbc[] = {
      {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
       "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const auto& cs : cbc) {
    auto enc = c::aes_cbc_encrypt(hex(cs.key), iv, plain);
    ASSERT_TRUE(enc) << enc.error();
    // 32 bytes in and 32 bytes out: the comparison also fails if a padding block is appended.
    EXPECT_EQ(*enc, hex(cs.cipher));
    auto dec = c::aes_cbc_decrypt(hex(cs.key), iv, *enc);
    ASSERT_TRUE(dec);
    EXPECT_EQ(*dec, plain);
  }
}

TEST(Crypto, RefusesBadLengths) {
  const c::Bytes iv(16, 0);
  // Each of these three calls has a single wrong length and valid others, so the message shows
  // which check refused it.
  EXPECT_EQ(c::aes_cbc_decrypt(c::Bytes(20, 0), iv, c::Bytes(16, 0)).error(), "unsupported AES key length 20");
  EXPECT_EQ(c::aes_cbc_decrypt(c::Bytes(16, 0), iv, c::Bytes(15, 0)).error(), "AES data of 15 bytes is not whole blocks");
  EXPECT_EQ(c::aes_cbc_encrypt(c::Bytes(32, 0), c::Bytes(8, 0), c::Bytes(16, 0)).error(), "AES IV of 8 bytes is too short");
  EXPECT_FALSE(c::aes_ecb_decrypt(c::Bytes(0), c::Bytes(16, 0)));
  // Empty data is a whole number of blocks.
  auto empty = c::aes_cbc_encrypt(c::Bytes(32, 1), iv, {});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST(Crypto, RandomBytesDiffer) {
  auto a = c::random_bytes(32), b = c::random_bytes(32);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  // Two honest 32-byte draws coincide with a chance of 1 in 2^256, so equality means a repeating
  // or unfilled buffer.
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(c::random_bytes(0)->empty());
}

}  // namespace
