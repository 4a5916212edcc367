// Decryption (agile and standard) and agile encryption of Office Open XML packages.
#include "offcrypto/offcrypto.hpp"

#include <algorithm>
#include <array>

#include "zaza/base/base64.hpp"
#include "zaza/base/le.hpp"
#include "zaza/base/num.hpp"
#include "zaza/base/utf8.hpp"
#include "zaza/base/ascii.hpp"
#include "zaza/cfb/cfb.hpp"

namespace dadedi_zod::offcrypto {
namespace {

namespace crypto = zaza::crypto;
namespace utf8 = zaza::base::utf8;
using zaza::base::err;
using zaza::base::errf;
using zaza::base::Error;

// The descriptor's namespaces, as the encryption format publishes them.
constexpr std::string_view kNsEncryption = "http://schemas.microsoft.com/office/2006/encryption";
// The tails of this URI and the next, "keyEncryptor/password" and "keyEncryptor/certificate", are
// what read_agile searches for to tell the two kinds of encryptor apart.
constexpr std::string_view kNsPassword = "http://schemas.microsoft.com/office/2006/keyEncryptor/password";
constexpr std::string_view kNsCertificate = "http://schemas.microsoft.com/office/2006/keyEncryptor/certificate";

// Plain bytes per separately encrypted segment, used by both directions. It is a multiple of the
// 16-byte AES block, so only the last segment can need padding.
constexpr std::size_t kSegment = 4096;
// Fixed here because read_standard finds no round count in the stream; the agile form carries its
// own in spinCount.
constexpr std::uint32_t kStandardSpin = 50000;

using zaza::base::le16;
using zaza::base::le32;
using zaza::base::le64;
using zaza::base::put_le32;

// Little-endian whatever the host's byte order, since these bytes are hashed: 258 gives 02 01 00
// 00.
std::array<std::uint8_t, 4> le32_bytes(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v >> 16),
          static_cast<std::uint8_t>(v >> 24)};
}

// A failure of a kind: the text, with the kind passed to the caller's slot.
Error fail(Failure* why, Failure kind, std::string text) {
  // Callers that do not care about the kind pass null, so the slot is written only when there is
  // one.
  if (why) *why = kind;
  return Error{std::move(text)};
}

// Brings a digest to the length a key or IV needs: a longer one is cut, a shorter one filled with
// 0x36. A 64-byte SHA-512 digest loses its last 32 bytes for a 32-byte key; a 20-byte SHA-1 digest
// gains 12 filler bytes.
Bytes fit(Bytes h, std::size_t len) {
  h.resize(len, 0x36);
  return h;
}

// CBC decryption of data padded with zeros to whole blocks.
Result<Bytes> cbc_decrypt_padded(View key, View iv, View data) {
  if (data.size() % 16 == 0) return crypto::aes_cbc_decrypt(key, iv, data);
  Bytes padded(data.begin(), data.end());
  // Rounds up to the next block: 20 bytes become 32. The result keeps that rounded length, so
  // callers cut it to the length they expect.
  padded.resize((data.size() + 15) / 16 * 16, 0);
  return crypto::aes_cbc_decrypt(key, iv, padded);
}
// The encrypting twin: the zeros are encrypted with the data, and a reader removes them using the
// plain length stored in front of the package.
Result<Bytes> cbc_encrypt_padded(View key, View iv, View data) {
  if (data.size() % 16 == 0) return crypto::aes_cbc_encrypt(key, iv, data);
  Bytes padded(data.begin(), data.end());
  padded.resize((data.size() + 15) / 16 * 16, 0);
  return crypto::aes_cbc_encrypt(key, iv, padded);
}

// The descriptor as text: UTF-8 with invalid sequences replaced.
std::string sanitized_utf8(View bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (utf8::valid(s)) return std::string(s);
  std::string out;
  // Invalid input does not stop the scan: what the decoder returns for it is appended, and the
  // index moves on by the length it reports.
  for (std::size_t i = 0; i < s.size();) {
    const auto d = utf8::decode(s, i);
    utf8::append(out, d.cp);
    i += d.len;
  }
  return out;
}

// Decimal with an optional "+"; nothing when it does not parse.
std::optional<std::uint64_t> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return zaza::base::parse_u64(*text, true);
}

// Owns the stream contents. The views that read_standard returns point into `info`, so this object
// has to outlive them.
struct Streams {
  zaza::cfb::File file;
  Bytes info;
  Bytes package;
};

// Why a compound file without EncryptionInfo cannot be opened: rights management is a known
// form we do not handle; anything else is not an encrypted package.
Error no_info(const zaza::cfb::File& f, Failure* why) {
  // The literals are split after the escape because "D" is a hex digit and would otherwise be read
  // as part of it. This test comes first, so a rights-managed file that also has one of the
  // streams tested below is reported as unsupported, not damaged.
  if (f.find("\x09" "DRMContent") || f.find("\x06" "DataSpaces/TransformInfo/DRMTransform")) {
    return fail(why, Failure::Unsupported, "rights-managed (IRM) document: not supported");
  }
  if (f.find("WordDocument") || f.find("Workbook") || f.find("PowerPoint Document")) {
    return fail(why, Failure::Damaged, "not an encrypted package but an Office 97-2003 file");
  }
  return fail(why, Failure::Damaged, "no EncryptionInfo stream (not an encrypted OOXML package)");
}

Result<Streams> open_streams(View bytes, Failure* why) {
  auto f = zaza::cfb::File::open(bytes);
  if (!f) return fail(why, Failure::Damaged, "not a CFB container: " + f.error());
  auto info = f->read("EncryptionInfo");
  if (!info) return no_info(*f, why);
  auto package = f->read("EncryptedPackage");
  if (!package) return fail(why, Failure::Damaged, "no EncryptedPackage stream");
  // Eight bytes cover the two version numbers that the callers read at offsets 0 and 2, and the
  // prefix that read_agile skips before the XML.
  if (info->size() < 8) return fail(why, Failure::Damaged, "EncryptionInfo too short");
  return Streams{std::move(*f), std::move(*info), std::move(*package)};
}

// The fields of an agile descriptor, read and checked without the password.
struct Agile {
  // The data_ fields come from keyData and govern the package; the key_ fields come from
  // encryptedKey and govern the keys derived from the password.
  Bytes data_salt;
  std::size_t data_key_len = 32;
  Hash data_hash = Hash::Sha512;
  std::size_t data_block = 16;
  Bytes key_salt;
  std::uint32_t spin = 100000;
  std::size_t key_len = 32;
  Hash key_hash = Hash::Sha512;
  // Still encrypted. read_agile makes sure that verifier_value holds at least one digest and
  // key_value at least data_key_len bytes, which decrypt_agile relies on.
  Bytes verifier_input, verifier_value, key_value;
};

// Needs at least 8 bytes in `info`, which open_streams ensures. Fields are checked in turn and the
// first failure is returned, with its kind in `why`.
Result<Agile> read_agile(View info, Failure* why) {
  const std::string text = sanitized_utf8(info.subspan(8));
  // A certificate encryptor is a reason to refuse only when there is no password encryptor beside
  // it.
  const bool password_encryptor = text.find("keyEncryptor/password") != std::string::npos;
  if (!password_encryptor && text.find("keyEncryptor/certificate") != std::string::npos) {
    return fail(why, Failure::Unsupported, "encrypted for a certificate, not a password: not supported");
  }
  Agile a;
  // An absent attribute and one that is not base64 are both damage, but carry different texts.
  auto base64_field = [&](std::string_view element, std::string_view attr, std::string_view missing,
                          Bytes& out) -> Status {
    auto v = xml_attr(text, element, attr);
    if (!v) return fail(why, Failure::Damaged, std::string(missing));
    auto bytes = b64(*v);
    if (!bytes) return fail(why, Failure::Damaged, bytes.error());
    out = std::move(*bytes);
    return {};
  };
  // A missing or unparsable keyBits counts as 256. The result is in bytes, so 192 bits give 24.
  auto key_bits = [&](std::string_view element, std::size_t& out) -> Status {
    const auto bits = number(xml_attr(text, element, "keyBits")).value_or(256);
    if (bits != 128 && bits != 192 && bits != 256) {
      return fail(why, Failure::Unsupported, fmt::format("AES key of {} bits: not supported", bits));
    }
    out = static_cast<std::size_t>(bits / 8);
    return {};
  };
  // A missing name means SHA512; a name that hash_named does not know is refused rather than
  // replaced by the default.
  auto hash_of = [&](std::string_view element, Hash& out) -> Status {
    const auto name = xml_attr(text, element, "hashAlgorithm").value_or("SHA512");
    const auto h = hash_named(name);
    if (!h) return fail(why, Failure::Unsupported, "hash algorithm " + name + ": not supported");
    out = *h;
    return {};
  };
  // Absent attributes are accepted as AES in CBC mode; only a different value that is actually
  // present is refused.
  auto cipher_of = [&](std::string_view element) -> Status {
    if (auto c = xml_attr(text, element, "cipherAlgorithm"); c && *c != "AES") {
      return fail(why, Failure::Unsupported, "cipher " + *c + ": not supported (only AES)");
    }
    if (auto c = xml_attr(text, element, "cipherChaining"); c && *c != "ChainingModeCBC") {
      return fail(why, Failure::Unsupported, "cipher chaining " + *c + ": not supported");
    }
    return {};
  };

  if (auto st = base64_field("keyData", "saltValue", "no keyData salt", a.data_salt); !st) return st.take_error();
  if (auto st = key_bits("keyData", a.data_key_len); !st) return st.take_error();
  if (auto st = hash_of("keyData", a.data_hash); !st) return st.take_error();
  // Only the 16-byte block of AES passes, so data_block can keep its default.
  const auto block = number(xml_attr(text, "keyData", "blockSize")).value_or(16);
  if (block != 16) return fail(why, Failure::Unsupported, fmt::format("block size {}: not supported", block));
  if (auto st = cipher_of("keyData"); !st) return st.take_error();
  if (auto st = base64_field("encryptedKey", "saltValue", "no encryptedKey salt", a.key_salt); !st) {
    return st.take_error();
  }
  const auto spin = number(xml_attr(text, "encryptedKey", "spinCount"));
  // A value that does not parse as an unsigned 32-bit number takes the default, like any other.
  const std::uint64_t spin_count = spin && *spin <= 0xFFFFFFFFu ? *spin : 100000;
  // The round count sets the cost of each key derivation, and decrypt_agile makes up to three.
  // 20,000,000 is refused here, while 4,294,967,296 does not fit 32 bits and has already become
  // 100,000.
  if (spin_count > kMaxSpinCount) {
    return fail(why, Failure::Unsupported,
                fmt::format("spin count {} is above the limit of {}", spin_count, kMaxSpinCount));
  }
  a.spin = static_cast<std::uint32_t>(spin_count);
  if (auto st = key_bits("encryptedKey", a.key_len); !st) return st.take_error();
  if (auto st = hash_of("encryptedKey", a.key_hash); !st) return st.take_error();
  if (auto st = cipher_of("encryptedKey"); !st) return st.take_error();
  if (auto st = base64_field("encryptedKey", "encryptedVerifierHashInput", "no verifier input", a.verifier_input); !st) {
    return st.take_error();
  }
  if (auto st = base64_field("encryptedKey", "encryptedVerifierHashValue", "no verifier value", a.verifier_value); !st) {
    return st.take_error();
  }
  if (auto st = base64_field("encryptedKey", "encryptedKeyValue", "no key value", a.key_value); !st) {
    return st.take_error();
  }
  // Salts double as IVs: shorter than a block they cannot be used.
  if (a.data_salt.size() < 16 || a.key_salt.size() < 16) {
    return fail(why, Failure::Damaged, "salt shorter than 16 bytes");
  }
  // decrypt_agile compares a whole digest against the decrypted value, and decryption there never
  // makes it shorter, so this check keeps that comparison within the buffer.
  if (a.verifier_value.size() < crypto::digest_size(a.key_hash)) {
    return fail(why, Failure::Damaged, "verifier hash shorter than its digest");
  }
  // Without this, cutting the decrypted key to data_key_len could keep bytes that came from
  // padding or, for a very short value, extend it with zeros.
  if (a.key_value.size() < a.data_key_len) return fail(why, Failure::Damaged, "encrypted key too short");
  return a;
}

// The password never decrypts the package directly. Keys derived from it open the verifier pair,
// which proves the password, and then the stored data key, which opens the package. `a` must have
// passed read_agile's checks.
Result<Bytes> decrypt_agile(const Agile& a, View package, std::string_view password, Failure* why) {
  const Bytes pw = password_bytes(password);
  // The block constant makes the three derived keys differ although password and salt are the
  // same. Each call repeats all the rounds, so the default count costs 300,000 hashes for a
  // correct password.
  auto key_for = [&](const std::uint8_t (&block)[8]) {
    return agile_key(a.key_hash, a.key_salt, pw, a.spin, block, a.key_len);
  };
  auto input = cbc_decrypt_padded(key_for(kBlockVerifierInput), a.key_salt, a.verifier_input);
  if (!input) return fail(why, Failure::Damaged, input.error());
  // The hash was taken over as many bytes as the salt has, so padding beyond that must go before
  // hashing: with a 16-byte salt, 32 decrypted bytes are cut to 16. The minimum keeps resize from
  // adding bytes.
  input->resize(std::min(input->size(), a.key_salt.size()));
  auto expected = cbc_decrypt_padded(key_for(kBlockVerifierValue), a.key_salt, a.verifier_value);
  if (!expected) return fail(why, Failure::Damaged, expected.error());
  const Bytes actual = crypto::digest(a.key_hash, {*input});
  // The whole digest must match, never just a prefix a crafted file chose the length of.
  if (!std::equal(actual.begin(), actual.end(), expected->begin())) {
    return fail(why, Failure::WrongPassword, std::string(kWrongPassword));
  }
  // Done only after the password is proved, so a wrong password costs two derivations and is not
  // reported as a damaged key.
  auto key = cbc_decrypt_padded(key_for(kBlockKeyValue), a.key_salt, a.key_value);
  if (!key) return fail(why, Failure::Damaged, key.error());
  // Drops block padding: a 24-byte key is stored in 32 encrypted bytes.
  key->resize(a.data_key_len);

  if (package.size() < 8) return fail(why, Failure::Damaged, "EncryptedPackage too short");
  // The stream starts with the plain size, unencrypted and little-endian; the encrypted segments
  // follow it.
  const std::uint64_t size = le64(package, 0);
  const View data = package.subspan(8);
  Bytes out;
  out.reserve(data.size());  // never the declared size: a damaged file can declare anything
  // Each segment is a CBC run of its own, with an IV made from the data salt and the segment
  // number, counted from 0. 10,000 encrypted bytes are handled as 4096, 4096 and 1808.
  for (std::size_t at = 0, i = 0; at < data.size(); at += kSegment, ++i) {
    const auto index = le32_bytes(static_cast<std::uint32_t>(i));
    const Bytes iv = iv_for(a.data_hash, a.data_salt, index, a.data_block);
    auto plain = cbc_decrypt_padded(*key, iv, data.subspan(at, std::min(kSegment, data.size() - at)));
    if (!plain) return fail(why, Failure::Damaged, plain.error());
    out.insert(out.end(), plain->begin(), plain->end());
  }
  // Removes the padding of the last block: for a declared 5000, the 5008 decrypted bytes are cut
  // to 5000. A declared size above what was decrypted leaves the output as it is.
  if (out.size() > size) out.resize(static_cast<std::size_t>(size));
  return out;
}

// The checks of the standard form that need no password; the key length on success.
struct Standard {
  std::uint32_t header_size = 0;
  std::size_t key_len = 16;
  Bytes salt;
  // Views into the `info` given to read_standard, not copies; they are valid only as long as that
  // buffer.
  View verifier, verifier_hash;
};

// Reads a stream made of a 12-byte prefix, a header of the declared size, then the salt, the
// verifier and its hash. Every offset is checked before use because the sizes come from the file.
Result<Standard> read_standard(View info, Failure* why) {
  // At least 12 bytes are needed for the size field at offset 8, and so that the subtraction of 12
  // below cannot wrap around.
  if (info.size() <= 11) return fail(why, Failure::Damaged, "standard EncryptionInfo too short");
  Standard s;
  s.header_size = le32(info, 8);
  // The smaller of the bytes present and the bytes declared must reach 32, so the fixed header
  // fields read below lie inside the header by both measures.
  if (std::min<std::uint64_t>(info.size() - 12, s.header_size) < 32) {
    return fail(why, Failure::Damaged, "standard header too short");
  }
  const std::uint32_t flags = le32(info, 12);
  const std::uint32_t alg = le32(info, 20);
  // Zero is let through here because the flags decide that case below.
  if (alg != 0x660E && alg != 0x660F && alg != 0x6610 && alg != 0) {
    return fail(why, Failure::Unsupported,
                fmt::format("unsupported cipher algId {:#x} (only AES; RC4/CryptoAPI not supported)", alg));
  }
  // An external provider (extensible encryption) decides the cipher itself.
  if (flags & 0x10) return fail(why, Failure::Unsupported, "extensible encryption: not supported");
  // No algorithm named: the flags say which, and without the AES flag it is RC4.
  if (alg == 0 && !(flags & 0x20)) {
    return fail(why, Failure::Unsupported, "RC4 encryption (CryptoAPI): not supported (only AES)");
  }
  const std::uint32_t key_size = le32(info, 28);
  // The size is in bits, with 0 standing for 128: 256 gives 32 bytes, and 0 gives 16.
  s.key_len = key_size == 0 ? 16 : key_size / 8;
  if (s.key_len != 16 && s.key_len != 24 && s.key_len != 32) {
    return fail(why, Failure::Unsupported, fmt::format("unexpected AES key length {}", s.key_len));
  }
  // Added in 64 bits: in 32 bits a declared size of 0xFFFFFFFF plus 12 would wrap to 11 and pass.
  if (info.size() < static_cast<std::uint64_t>(s.header_size) + 12) return fail(why, Failure::Damaged, "bad header size");
  const View v = info.subspan(12 + static_cast<std::size_t>(s.header_size));
  if (v.size() <= 39) return fail(why, Failure::Damaged, "standard verifier too short");
  const std::uint32_t salt_size = le32(v, 0);
  // Also widened to 64 bits. Passing it means that the salt, the 16-byte verifier and the hash
  // size after them can be read.
  if (salt_size == 0 || v.size() < static_cast<std::uint64_t>(salt_size) + 40) {
    return fail(why, Failure::Damaged, "standard verifier salt out of range");
  }
  if (salt_size < 16) return fail(why, Failure::Damaged, "salt shorter than 16 bytes");
  s.salt.assign(v.begin() + 4, v.begin() + 4 + salt_size);
  s.verifier = v.subspan(4 + salt_size, 16);
  // Four bytes of salt size, the salt and the 16-byte verifier come first, so with a 16-byte salt
  // this field is at 36 and the encrypted hash starts at 40.
  const std::uint32_t hash_size = le32(v, 20 + salt_size);
  // Takes everything to the end of the stream; decrypt_standard later rounds it down to whole
  // blocks.
  s.verifier_hash = v.subspan(24 + salt_size);
  // A SHA-1 digest, encrypted in two AES blocks.
  if (hash_size != 20 || s.verifier_hash.size() < 32) {
    return fail(why, Failure::Damaged, "standard verifier hash is not an encrypted SHA-1 digest");
  }
  return s;
}

// The password hashed with its salt, then `spin` times with the round number: the first part
// of both key derivations.
Bytes iterated_hash(crypto::Hasher& hasher, View salt, View password, std::uint32_t spin) {
  // Sized to the digest, since the hasher writes its result straight into this buffer.
  Bytes h(hasher.size());
  hasher.start();
  hasher.update(salt);
  hasher.update(password);
  hasher.final(h.data());
  // The round number goes in before the previous digest; swapping the two gives a different key.
  // `h` is the input of a round and then receives its output, so nothing is allocated per round.
  for (std::uint32_t i = 0; i < spin; ++i) {
    const auto index = le32_bytes(i);
    hasher.start();
    hasher.update(index);
    hasher.update(h);
    hasher.final(h.data());
  }
  return h;
}

// Writes a byte count, the text in UTF-16LE and zeros up to a multiple of 4. The count leaves the
// zeros out: 25 characters give a count of 50, then 2 zeros. Alignment is measured from the start
// of `out`, so a buffer built apart must later be placed at an aligned offset.
void append_lpp4(Bytes& out, std::u16string_view text) {
  put_le32(out, static_cast<std::uint32_t>(text.size() * 2));
  for (char16_t c : text) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  while (out.size() % 4) out.push_back(0);
}

}  // namespace

// Tells only the container kind: Office 97-2003 files have the same signature, and open_streams is
// what separates them.
bool is_cfb(View bytes) { return zaza::cfb::has_signature(bytes); }

// Both key derivations hash these bytes, so any change here would lock out existing files. "a"
// becomes 61 00, and a character outside the basic plane takes 4 bytes, as a surrogate pair.
Bytes password_bytes(std::string_view password) {
  const std::u16string units = utf8::to_utf16(password);
  Bytes out;
  out.reserve(units.size() * 2);
  for (char16_t c : units) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return out;
}

std::optional<Hash> hash_named(std::string_view name) {
  std::string n;
  for (char c : name) {
    if (c == '-') continue;
    n.push_back(zaza::base::ascii_upper(c));
  }
  if (n == "SHA1") return Hash::Sha1;
  if (n == "SHA256") return Hash::Sha256;
  if (n == "SHA384") return Hash::Sha384;
  if (n == "SHA512") return Hash::Sha512;
  return std::nullopt;
}

// The password and salt go through the slow rounds first, then one last hash mixes in the block
// key, and fit brings the digest to `key_len`.
Bytes agile_key(Hash h, View salt, View password, std::uint32_t spin_count, View block_key, std::size_t key_len) {
  crypto::Hasher hasher(h);
  Bytes d = iterated_hash(hasher, salt, password, spin_count);
  hasher.start();
  hasher.update(d);
  hasher.update(block_key);
  hasher.final(d.data());
  return fit(std::move(d), key_len);
}

// The salt is hashed before the block key, which is either a segment number in 4 bytes or one of
// the two HMAC constants. SHA-512's 64 bytes are cut to 16 for AES.
Bytes iv_for(Hash h, View salt, View block_key, std::size_t block_size) {
  return fit(crypto::digest(h, {salt, block_key}), block_size);
}

Bytes standard_key(View salt, View pw, std::size_t key_len) {
  crypto::Hasher sha(Hash::Sha1);
  Bytes h = iterated_hash(sha, salt, pw, kStandardSpin);
  static constexpr std::uint8_t kZero[4] = {0, 0, 0, 0};
  // One last hash with a block number of zero, the counterpart of the block key in agile_key.
  h = crypto::digest(Hash::Sha1, {h, kZero});
  // The 20 digest bytes are XORed into the front of two 64-byte blocks and the rest keeps its
  // filler. Hashing both gives 40 bytes, enough for the longest key.
  Bytes x1(64, 0x36), x2(64, 0x5C);
  for (std::size_t i = 0; i < h.size(); ++i) {
    x1[i] ^= h[i];
    x2[i] ^= h[i];
  }
  Bytes key = crypto::digest(Hash::Sha1, {x1});
  const Bytes second = crypto::digest(Hash::Sha1, {x2});
  key.insert(key.end(), second.begin(), second.end());
  // A 16-byte key lies wholly in the first digest; 24 bytes take 4 from the second, and 32 bytes
  // take 12.
  key.resize(key_len);
  return key;
}

// A text scan, not an XML parser: it returns the value from the first matching tag that has the
// attribute, exactly as written, without resolving entities.
std::optional<std::string> xml_attr(std::string_view text, std::string_view element, std::string_view attribute) {
  // An empty name would match at every position.
  if (element.empty()) return std::nullopt;
  const std::string needle = std::string(attribute) + "=\"";
  for (std::size_t at = text.find(element); at != std::string_view::npos; at = text.find(element, at + 1)) {
    // A namespace prefix is allowed, so "encryptedKey" finds "<p:encryptedKey". The test of the
    // character after the name keeps it from matching inside "encryptedKeyValue".
    const bool starts = at == 0 || text[at - 1] == '<' || text[at - 1] == ':';
    const std::size_t end = at + element.size();
    const bool ends = end == text.size() || text[end] == ' ' || text[end] == '\t' || text[end] == '\n' ||
                      text[end] == '/' || text[end] == '>';
    if (!starts || !ends) continue;
    const std::size_t open = text.rfind('<', at);
    if (open == std::string_view::npos) continue;
    // A tag that is never closed runs to the end of the text.
    const std::size_t close = text.find('>', open);
    const std::string_view tag = text.substr(open, close == std::string_view::npos ? std::string_view::npos : close - open);
    // The attribute name must stand alone ("saltValue", not "keySaltValue").
    for (std::size_t a = tag.find(needle); a != std::string_view::npos; a = tag.find(needle, a + 1)) {
      if (a > 0 && tag[a - 1] != ' ' && tag[a - 1] != '\t' && tag[a - 1] != '\n' && tag[a - 1] != '\r') continue;
      const std::size_t from = a + needle.size();
      const std::size_t quote = tag.find('"', from);
      // A value without its closing quote ends the search in this tag, but later tags are still
      // tried.
      if (quote == std::string_view::npos) break;
      return std::string(tag.substr(from, quote - from));
    }
  }
  return std::nullopt;
}

// Accepts wrapped or unpadded text by removing whitespace and every "=" and then padding afresh:
// "QUI" becomes "QUI=", which decodes to "AB". Any other character outside the alphabet is an
// error, and empty text goes to the decoder as it is.
Result<Bytes> b64(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '\v' || c == '=') continue;
    const bool alpha = zaza::base::is_ascii_alnum(c) || c == '+' || c == '/';
    if (!alpha) return err("bad base64");
    clean.push_back(c);
  }
  // Left-over bits that make no whole byte are dropped.
  if (clean.size() % 4 == 1) clean.pop_back();
  while (clean.size() % 4) clean.push_back('=');
  auto out = zaza::base::base64_decode(clean);
  if (!out) return err("bad base64");
  return std::move(*out);
}

// Follows the same choice of form as `decrypt` and runs the same readers, so the two must be
// changed together. It derives no key and therefore costs no hashing rounds.
Status check_openable(View file, Failure* why) {
  auto s = open_streams(file, why);
  if (!s) return s.take_error();
  const std::uint16_t major = le16(s->info, 0), minor = le16(s->info, 2);
  // Tested before the wider condition below, which would otherwise take 4.4 for the standard form.
  if (major == 4 && minor == 4) {
    auto a = read_agile(s->info, why);
    if (!a) return a.take_error();
    return {};
  }
  if (major == 3 || major == 4) {
    auto st = read_standard(s->info, why);
    if (!st) return st.take_error();
    return {};
  }
  return fail(why, Failure::Unsupported, fmt::format("unsupported EncryptionInfo version {}.{}", major, minor));
}

Result<Bytes> decrypt(View file, std::string_view password, Failure* why) {
  auto s = open_streams(file, why);
  if (!s) return s.take_error();
  const std::uint16_t major = le16(s->info, 0), minor = le16(s->info, 2);
  if (major == 4 && minor == 4) {
    auto a = read_agile(s->info, why);
    if (!a) return a.take_error();
    // Passes views into `s`, which stays alive until the call returns.
    return decrypt_agile(*a, s->package, password, why);
  }
  if (major == 3 || major == 4) return decrypt_standard(s->info, s->package, password, why);
  return fail(why, Failure::Unsupported, fmt::format("unsupported EncryptionInfo version {}.{}", major, minor));
}

Result<Bytes> decrypt_standard(View info, View package, std::string_view password, Failure* why) {
  auto s = read_standard(info, why);
  if (!s) return s.take_error();
  // In this form the password's key decrypts both the verifier and the package; there is no
  // separate data key.
  const Bytes key = standard_key(s->salt, password_bytes(password), s->key_len);
  auto verifier = crypto::aes_ecb_decrypt(key, s->verifier);
  // ECB takes whole blocks only, so a trailing partial block is left out. read_standard has
  // ensured at least 32 bytes, so two blocks remain.
  const View hash_data = s->verifier_hash.first(s->verifier_hash.size() / 16 * 16);
  auto verifier_hash = crypto::aes_ecb_decrypt(key, hash_data);
  if (!verifier || !verifier_hash) return fail(why, Failure::Damaged, "ECB block misalignment");
  const Bytes actual = crypto::digest(Hash::Sha1, {*verifier});
  // Compares the 20 bytes of the SHA-1 digest; the 12 after them in the two blocks are padding.
  if (!std::equal(actual.begin(), actual.end(), verifier_hash->begin())) {
    return fail(why, Failure::WrongPassword, std::string(kWrongPassword));
  }
  if (package.size() < 8) return fail(why, Failure::Damaged, "EncryptedPackage too short");
  const std::uint64_t size = le64(package, 0);
  // The plain size takes the first 8 bytes, and a partial block at the end is ignored: 8 + 5010
  // bytes leave 5008 to decrypt.
  const View data = package.subspan(8, (package.size() - 8) / 16 * 16);
  auto out = crypto::aes_ecb_decrypt(key, data);
  if (!out) return fail(why, Failure::Damaged, out.error());
  if (out->size() > size) out->resize(static_cast<std::size_t>(size));
  return out;
}

// Stores both streams unchanged and adds the data-space streams, which refer to each other by
// name: the map names StrongEncryptionDataSpace, and that stream names StrongEncryptionTransform.
// These texts must match the paths used below.
Result<Bytes> write_container(View encryption_info, View encrypted_package) {
  Bytes version, map, space, primary;
  append_lpp4(version, u"Microsoft.Container.DataSpaces");
  put_le32(version, 1);
  put_le32(version, 1);
  put_le32(version, 1);

  put_le32(map, 8);
  put_le32(map, 1);
  // Built apart because its length has to be written before it.
  Bytes entry;
  put_le32(entry, 1);
  put_le32(entry, 0);
  append_lpp4(entry, u"EncryptedPackage");
  append_lpp4(entry, u"StrongEncryptionDataSpace");
  // The length counts its own 4 bytes: the entry is 100 bytes long, so 104 is written.
  put_le32(map, static_cast<std::uint32_t>(entry.size() + 4));
  map.insert(map.end(), entry.begin(), entry.end());

  put_le32(space, 8);
  put_le32(space, 1);
  append_lpp4(space, u"StrongEncryptionTransform");

  const std::u16string_view id = u"{FF9A3F03-56EF-4613-BDD5-5A41C1D07246}";
  // Covers this field, the next number and the id with its own length prefix: 38 characters give 8
  // + 4 + 76 = 88, the offset where the next string begins.
  put_le32(primary, static_cast<std::uint32_t>(8 + 4 + id.size() * 2));
  put_le32(primary, 1);
  append_lpp4(primary, id);
  append_lpp4(primary, u"Microsoft.Container.EncryptionTransform");
  for (std::uint32_t v : {1u, 1u, 1u, 0u, 0u, 0u, 4u}) put_le32(primary, v);

  // 512-byte sectors (version 3): LibreOffice 7.4 does not open these files in 4096-byte
  // sectors, and every reader of encrypted packages reads version 3.
  zaza::cfb::Writer w(3);
  const std::string ds = "\x06" "DataSpaces";
  // Parents are listed before their children.
  for (const std::string& storage : {ds, ds + "/DataSpaceInfo", ds + "/TransformInfo",
                                     ds + "/TransformInfo/StrongEncryptionTransform"}) {
    if (auto st = w.add_storage(storage); !st) return st.take_error();
  }
  const std::pair<std::string, View> streams[] = {
      {ds + "/Version", version},
      {ds + "/DataSpaceMap", map},
      {ds + "/DataSpaceInfo/StrongEncryptionDataSpace", space},
      {ds + "/TransformInfo/StrongEncryptionTransform/\x06Primary", primary},
      {"EncryptionInfo", encryption_info},
      {"EncryptedPackage", encrypted_package},
  };
  for (const auto& [path, content] : streams) {
    if (auto st = w.add_stream(path, content); !st) return st.take_error();
  }
  return w.finish();
}

Result<Bytes> encrypt(View package, std::string_view password) {
  if (password.empty()) return err(std::string(kEmptyPassword));
  // Counted in UTF-16 units, so a letter that takes three bytes in UTF-8 still counts as one.
  if (utf8::utf16_length(password) > kMaxPasswordUnits) {
    return errf("mật khẩu dài quá {} ký tự", kMaxPasswordUnits);
  }
  const Bytes pw = password_bytes(password);
  auto draw = [](std::size_t n) -> Result<Bytes> {
    auto r = crypto::random_bytes(n);
    if (!r) return err("no OS randomness: " + r.error());
    return r;
  };
  // This salt serves both to derive the password keys and as the IV when sealing; the other one
  // feeds the IVs of the package and of the integrity values.
  auto key_salt = draw(16);
  if (!key_salt) return key_salt.take_error();
  auto data_salt = draw(16);
  if (!data_salt) return data_salt.take_error();
  // The package is encrypted with this random key, and the password only seals the key itself.
  auto key = draw(32);
  if (!key) return key.take_error();
  auto verifier_input = draw(16);
  if (!verifier_input) return verifier_input.take_error();

  constexpr std::uint32_t kSpin = 100000;
  // Uses unpadded CBC, which works because what it seals is in whole blocks: 16 bytes of verifier
  // input, a 64-byte digest and a 32-byte key.
  auto seal = [&](const std::uint8_t (&block)[8], View data) {
    return crypto::aes_cbc_encrypt(agile_key(Hash::Sha512, *key_salt, pw, kSpin, block, 32), *key_salt, data);
  };
  auto enc_input = seal(kBlockVerifierInput, *verifier_input);
  auto enc_value = seal(kBlockVerifierValue, crypto::digest(Hash::Sha512, {*verifier_input}));
  auto enc_key = seal(kBlockKeyValue, *key);
  if (!enc_input || !enc_value || !enc_key) return err("key encryption failed");

  Bytes stream;
  // The 8-byte size, the data and room for the padding, which is at most 15 bytes.
  stream.reserve(8 + package.size() + 16);
  const std::uint64_t n = package.size();
  for (int i = 0; i < 8; ++i) stream.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
  // Mirrors the loop in decrypt_agile, with the same segment size and numbering. A 5000-byte
  // package becomes 4096 + 912 encrypted bytes, a stream of 5016 with its size; an empty package
  // leaves just the 8 size bytes.
  for (std::size_t at = 0, i = 0; at < package.size(); at += kSegment, ++i) {
    const auto index = le32_bytes(static_cast<std::uint32_t>(i));
    auto c = cbc_encrypt_padded(*key, iv_for(Hash::Sha512, *data_salt, index, 16),
                                package.subspan(at, std::min(kSegment, package.size() - at)));
    if (!c) return c.take_error();
    stream.insert(stream.end(), c->begin(), c->end());
  }

  auto hmac_key = draw(64);
  if (!hmac_key) return hmac_key.take_error();
  // Computed over the finished stream, the size prefix included, so it has to come after the loop
  // and nothing may be appended to the stream later.
  const Bytes hmac_value = crypto::hmac(Hash::Sha512, *hmac_key, stream);
  // The HMAC key and value are encrypted with the data key, not a password key, each under an IV
  // from its own block constant. Both are 64 bytes, so neither needs padding.
  auto enc_hmac_key = crypto::aes_cbc_encrypt(*key, iv_for(Hash::Sha512, *data_salt, kBlockHmacKey, 16), *hmac_key);
  auto enc_hmac_value = crypto::aes_cbc_encrypt(*key, iv_for(Hash::Sha512, *data_salt, kBlockHmacValue, 16), hmac_value);
  if (!enc_hmac_key || !enc_hmac_value) return err("integrity encryption failed");

  using zaza::base::base64_encode;
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
  xml += fmt::format("<encryption xmlns=\"{}\" xmlns:p=\"{}\" xmlns:c=\"{}\">", kNsEncryption, kNsPassword,
                     kNsCertificate);
  // The cipher parameters, the same for the data and for the password key.
  constexpr std::string_view kParams =
      "saltSize=\"16\" blockSize=\"16\" keyBits=\"256\" hashSize=\"64\" cipherAlgorithm=\"AES\" "
      "cipherChaining=\"ChainingModeCBC\" hashAlgorithm=\"SHA512\" saltValue=\"";
  xml += "<keyData ";
  // kParams ends inside an open saltValue quote, so the salt must come next and the literal after
  // it must close the quote. The same holds for its second use below.
  xml += kParams;
  xml += base64_encode(*data_salt);
  xml += "\"/><dataIntegrity encryptedHmacKey=\"";
  xml += base64_encode(*enc_hmac_key);
  xml += "\" encryptedHmacValue=\"";
  xml += base64_encode(*enc_hmac_value);
  xml += fmt::format("\"/><keyEncryptors><keyEncryptor uri=\"{}\"><p:encryptedKey spinCount=\"", kNsPassword);
  xml += fmt::format("{}", kSpin);
  xml += "\" ";
  xml += kParams;
  xml += base64_encode(*key_salt);
  xml += "\" encryptedVerifierHashInput=\"";
  xml += base64_encode(*enc_input);
  xml += "\" encryptedVerifierHashValue=\"";
  xml += base64_encode(*enc_value);
  xml += "\" encryptedKeyValue=\"";
  xml += base64_encode(*enc_key);
  xml += "\"/></keyEncryptor></keyEncryptors></encryption>";

  // The first four bytes are the version, 4 and 4 in little-endian, which sends `decrypt` to the
  // agile branch. The XML has to start at offset 8, where read_agile begins reading.
  Bytes info = {0x04, 0x00, 0x04, 0x00, 0x40, 0x00, 0x00, 0x00};
  info.insert(info.end(), xml.begin(), xml.end());
  return write_container(info, stream);
}

}  // namespace dadedi_zod::offcrypto
