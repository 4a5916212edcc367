// The primitives of crypto.hpp over OpenSSL's EVP interface (the low-level SHA and AES calls are
// deprecated in OpenSSL 3).
#include "zaza/crypto/crypto.hpp"

#include <climits>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace zaza::crypto {
namespace {

// Builds digests, HMAC, unpadded AES and random bytes on libcrypto contexts held by owning
// pointers. The public AES functions all go through aes, which checks lengths before it creates a
// context and reports failures through Result. The one-shot digest runs on a Hasher, and hmac
// calls digest only for keys longer than INT_MAX. A Hasher keeps its context and algorithm between
// digests, so after final it needs start before the next update.
template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
// The free function is a template argument, so the deleter stores nothing and is never called on a
// null pointer.
template <class T, void (*F)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, F>>;
using MdCtx = Owned<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherCtx = Owned<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

const EVP_MD* md_of(Hash h) {
  switch (h) {
    case Hash::Sha1: return EVP_sha1();
    case Hash::Sha256: return EVP_sha256();
    case Hash::Sha384: return EVP_sha384();
    case Hash::Sha512: return EVP_sha512();
  }
  return EVP_sha1();
}

// The last OpenSSL error as text, for the rare failure of a call that cannot fail on valid input.
std::string ssl_error() {
  unsigned long e = ERR_get_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

enum class Mode { Cbc, Ecb };

// Key length is in bytes, so 32 selects AES-256; null for other lengths, which aes turns into an
// error.
const EVP_CIPHER* cipher_of(Mode mode, std::size_t key_len) {
  switch (key_len) {
    case 16: return mode == Mode::Cbc ? EVP_aes_128_cbc() : EVP_aes_128_ecb();
    case 24: return mode == Mode::Cbc ? EVP_aes_192_cbc() : EVP_aes_192_ecb();
    case 32: return mode == Mode::Cbc ? EVP_aes_256_cbc() : EVP_aes_256_ecb();
    default: return nullptr;
  }
}

Result<Bytes> aes(Mode mode, bool encrypt, View key, View iv, View data) {
  const EVP_CIPHER* cipher = cipher_of(mode, key.size());
  if (!cipher) return base::errf("unsupported AES key length {}", key.size());
  if (mode == Mode::Cbc && iv.size() < 16) return base::errf("AES IV of {} bytes is too short", iv.size());
  if (data.size() % 16 != 0) return base::errf("AES data of {} bytes is not whole blocks", data.size());
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return base::err("AES: " + ssl_error());
  // OpenSSL pads by default: left on, encryption would append a block and decryption would check
  // and strip one.
  if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), mode == Mode::Cbc ? iv.data() : nullptr,
                        encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1) {
    return base::err("AES: " + ssl_error());
  }
  // One spare block, because EVP_CipherUpdate may in general write up to a block more than its
  // input; the final resize trims it.
  Bytes out(data.size() + 16);
  std::size_t done = 0;
  // EVP takes int lengths: feed large inputs in slices.
  constexpr std::size_t kSlice = 1u << 30;
  // A slice is 2^30 bytes, which fits an int and is a multiple of 16; 2.5 GiB goes in as 1, 1 and
  // 0.5 GiB. The context carries the CBC chaining from slice to slice.
  for (std::size_t at = 0; at < data.size(); at += kSlice) {
    const std::size_t n = std::min(kSlice, data.size() - at);
    int len = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data() + done, &len, data.data() + at, static_cast<int>(n)) != 1) {
      return base::err("AES: " + ssl_error());
    }
    done += static_cast<std::size_t>(len);
  }
  int len = 0;
  // With padding off this adds no bytes and fails on a partial block, which the length check has
  // already excluded.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + done, &len) != 1) return base::err("AES: " + ssl_error());
  done += static_cast<std::size_t>(len);
  out.resize(done);
  return out;
}

}  // namespace

std::size_t digest_size(Hash h) { return static_cast<std::size_t>(EVP_MD_get_size(md_of(h))); }

struct Hasher::Ctx {
  MdCtx md;
  const EVP_MD* type;
};

// Starts the first digest at once, so a new Hasher can take update directly, as digest does.
Hasher::Hasher(Hash h) : ctx_(new Ctx{MdCtx(EVP_MD_CTX_new()), md_of(h)}), size_(digest_size(h)) {
  start();
}
// Defaulted here because unique_ptr needs the complete Ctx to delete it.
Hasher::~Hasher() = default;
// A moved-from Hasher has a null ctx_: it may only be destroyed or assigned to.
Hasher::Hasher(Hasher&&) noexcept = default;
Hasher& Hasher::operator=(Hasher&&) noexcept = default;

void Hasher::start() { EVP_DigestInit_ex(ctx_->md.get(), ctx_->type, nullptr); }
void Hasher::update(View data) { EVP_DigestUpdate(ctx_->md.get(), data.data(), data.size()); }
void Hasher::final(std::uint8_t* out) {
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx_->md.get(), out, &n);
}

Bytes digest(Hash h, std::initializer_list<View> pieces) {
  Hasher hasher(h);
  for (View p : pieces) hasher.update(p);
  Bytes out(hasher.size());
  hasher.final(out.data());
  return out;
}

Bytes hmac(Hash h, View key, View data) {
  // Sized for the largest digest, then cut to the length HMAC reports, such as 32 for Sha256.
  Bytes out(EVP_MAX_MD_SIZE);
  unsigned int n = 0;
  // OpenSSL takes the key length as int; longer keys are hashed first anyway, so hash them here.
  Bytes long_key;
  if (key.size() > INT_MAX) {
    long_key = digest(h, {key});
    // The view now points into long_key, which must therefore outlive the HMAC call.
    key = long_key;
  }
  HMAC(md_of(h), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &n);
  out.resize(n);
  return out;
}

Result<Bytes> aes_cbc_encrypt(View key, View iv, View data) { return aes(Mode::Cbc, true, key, iv, data); }
Result<Bytes> aes_cbc_decrypt(View key, View iv, View data) { return aes(Mode::Cbc, false, key, iv, data); }
Result<Bytes> aes_ecb_decrypt(View key, View data) { return aes(Mode::Ecb, false, key, {}, data); }

Result<Bytes> random_bytes(std::size_t n) {
  Bytes out(n);
  // RAND_bytes takes an int count, hence pieces of at most 2^30 bytes; zero n skips the loop and
  // returns an empty result.
  for (std::size_t at = 0; at < n;) {
    const std::size_t k = std::min<std::size_t>(n - at, 1u << 30);
    if (RAND_bytes(out.data() + at, static_cast<int>(k)) != 1) return base::err(ssl_error());
    at += k;
  }
  return out;
}

}  // namespace zaza::crypto
