// The binary encoding under the version-1 update format: variable-length unsigned and signed
// integers, length-prefixed UTF-8 strings and byte arrays, big-endian floats and the tagged
// encoding of script values. The reader refuses anything malformed or out of range by throwing
// DecodeError; the update reader turns that into an error value at its boundary.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ydoc/any.hpp"

namespace dadedi_zod::ydoc {

// Integers above this do not survive a trip through a script number.
inline constexpr std::uint64_t kMaxSafeInteger = (1ull << 53) - 1;

struct DecodeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Encoder {
 public:
  void u8(std::uint8_t b) { buf_.push_back(b); }
  void var_uint(std::uint64_t v);
  // The signed form: a sign bit in the first byte, so -0 has its own encoding.
  void var_int(double v);
  void var_string(std::string_view utf8);
  void var_string16(std::u16string_view s);
  void bytes(std::span<const std::uint8_t> b) { buf_.insert(buf_.end(), b.begin(), b.end()); }
  void var_bytes(std::span<const std::uint8_t> b);
  void any(const Any& a);

  std::vector<std::uint8_t>& buf() { return buf_; }
  std::vector<std::uint8_t> take() { return std::move(buf_); }
  std::size_t size() const { return buf_.size(); }

 private:
  std::vector<std::uint8_t> buf_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> in) : in_(in) {}
  std::uint8_t u8();
  std::uint64_t var_uint();
  double var_int();
  std::string var_string();  // UTF-8 with ill-formed bytes replaced
  std::u16string var_string16();
  std::span<const std::uint8_t> var_bytes();
  // Script values nested at most this deep.
  Any any(int depth = 0);
  std::size_t remaining() const { return in_.size() - at_; }
  bool done() const { return at_ == in_.size(); }

 private:
  std::span<const std::uint8_t> take(std::size_t n);
  std::span<const std::uint8_t> in_;
  std::size_t at_ = 0;
};

// Nesting bound of script values read from updates (arrays and objects within each other).
inline constexpr int kMaxAnyDepth = 64;

}  // namespace dadedi_zod::ydoc
