// Password-protected Office Open XML packages: recognising them, decrypting the agile (4.4) and
// standard (AES) forms with a password, and encrypting a package in the agile form (AES-256,
// SHA-512, 100,000 rounds) inside a compound file with the data-space storages.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zaza/base/result.hpp"
#include "zaza/crypto/crypto.hpp"

namespace dadedi_zod::offcrypto {

using Bytes = std::vector<std::uint8_t>;
using View = std::span<const std::uint8_t>;
using zaza::base::Result;
using zaza::base::Status;
using zaza::crypto::Hash;

// What kind of failure a decryption met, so callers can answer each differently.
enum class Failure : std::uint8_t {
  WrongPassword,  // the password does not open the file
  Unsupported,    // a valid encryption this module does not handle (RC4, rights management, ...)
  Damaged,        // not an encrypted package, or one whose structure is broken
};

// The texts of the two failures users see.
inline constexpr std::string_view kWrongPassword = "sai mật khẩu (wrong password)";
inline constexpr std::string_view kEmptyPassword = "mật khẩu trống";

// Limits that keep a crafted file from hanging the process, and the password length the Office
// applications accept (counted in UTF-16 units, not bytes).
inline constexpr std::uint32_t kMaxSpinCount = 10'000'000;
inline constexpr std::size_t kMaxPasswordUnits = 255;

// Block keys of the password key encryptor and of the data-integrity check.
inline constexpr std::uint8_t kBlockVerifierInput[8] = {0xfe, 0xa7, 0xd2, 0x76, 0x3b, 0x4b, 0x9e, 0x79};
inline constexpr std::uint8_t kBlockVerifierValue[8] = {0xd7, 0xaa, 0x0f, 0x6d, 0x30, 0x61, 0x34, 0x4e};
inline constexpr std::uint8_t kBlockKeyValue[8] = {0x14, 0x6e, 0x0b, 0xe7, 0xab, 0xac, 0xd0, 0xd6};
inline constexpr std::uint8_t kBlockHmacKey[8] = {0x5f, 0xb2, 0xad, 0x01, 0x0c, 0xb9, 0xe1, 0xf6};
inline constexpr std::uint8_t kBlockHmacValue[8] = {0xa0, 0x67, 0x7f, 0x02, 0xb2, 0x2c, 0x84, 0x33};

// True when there are at least 8 bytes and they are the compound-file signature.
bool is_cfb(View bytes);

// The plain package of an encrypted file. `why`, when given, receives the kind of failure.
Result<Bytes> decrypt(View file, std::string_view password, Failure* why = nullptr);
// Without a password: whether `decrypt` could open the file given the right one (an encrypted
// package in a form this module handles). Lets a caller refuse an unsupported or damaged file
// before asking the user for a password.
Status check_openable(View file, Failure* why = nullptr);
// The standard (AES, SHA-1) branch, from the two streams.
Result<Bytes> decrypt_standard(View info, View package, std::string_view password, Failure* why = nullptr);

// The package encrypted with the password, as a compound file. The password must be 1 to 255
// UTF-16 units long.
Result<Bytes> encrypt(View package, std::string_view password);
// The compound file (version 3) around the two streams, with the data-space storages.
Result<Bytes> write_container(View encryption_info, View encrypted_package);

// Pieces shared by both directions (exposed for tests).
std::optional<std::string> xml_attr(std::string_view text, std::string_view element, std::string_view attribute);
Result<Bytes> b64(std::string_view text);
// The hash a descriptor names: "SHA1"/"SHA-1", "SHA256", "SHA384", "SHA512" (case-insensitive,
// hyphen optional); nothing for any other.
std::optional<Hash> hash_named(std::string_view name);
Bytes agile_key(Hash h, View salt, View password, std::uint32_t spin_count, View block_key, std::size_t key_len);
Bytes iv_for(Hash h, View salt, View block_key, std::size_t block_size);
// The key of the standard form: SHA-1, 50,000 rounds, `key_len` bytes (16, 24 or 32).
Bytes standard_key(View salt, View password, std::size_t key_len);
// The password as the key derivation takes it: UTF-16LE without a terminator.
Bytes password_bytes(std::string_view password);

}  // namespace dadedi_zod::offcrypto
