// The cryptographic primitives of password-protected packages: SHA digests, HMAC, AES in CBC and
// ECB mode without padding, and the operating system's random source. Thin wrappers over
// OpenSSL's libcrypto; nothing here is written by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "zaza/base/result.hpp"

namespace zaza::crypto {

using base::Result;
using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;

enum class Hash : std::uint8_t { Sha1, Sha256, Sha384, Sha512 };

// Digest length in bytes: 20, 32, 48 or 64.
std::size_t digest_size(Hash h);

// The digest of the concatenation of the pieces.
Bytes digest(Hash h, std::initializer_list<View> pieces);

// One reusable digest context, for loops that hash many short inputs (key derivation runs
// 100,000 rounds; a fresh context per round would cost more than the hashing).
class Hasher {
 public:
  explicit Hasher(Hash h);
  ~Hasher();
  Hasher(Hasher&&) noexcept;
  Hasher& operator=(Hasher&&) noexcept;
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  std::size_t size() const { return size_; }
  // Starts a new digest; update; then final writes size() bytes to out and the context may be
  // started again.
  void start();
  void update(View data);
  void final(std::uint8_t* out);

 private:
  struct Ctx;
  std::unique_ptr<Ctx> ctx_;
  std::size_t size_ = 0;
};

// HMAC (RFC 2104) of data under key.
Bytes hmac(Hash h, View key, View data);

// AES in CBC mode, no padding: the data must be a whole number of 16-byte blocks and the key 16,
// 24 or 32 bytes; the IV must be at least 16 bytes (its first 16 are used). Errors name the
// offending length.
Result<Bytes> aes_cbc_encrypt(View key, View iv, View data);
Result<Bytes> aes_cbc_decrypt(View key, View iv, View data);
// AES in ECB mode, no padding, same key and length rules.
Result<Bytes> aes_ecb_decrypt(View key, View data);

// `n` bytes from the operating system's random source (OpenSSL's generator, seeded by it).
Result<Bytes> random_bytes(std::size_t n);

}  // namespace zaza::crypto
