// The binary encoding under the version-1 update format (see lib0.hpp).
#include "ydoc/lib0.hpp"

#include <cmath>
#include <cstring>

namespace dadedi_zod::ydoc {

namespace {

// Value tags of the script-value encoding, counted down from 127.
enum : std::uint8_t {
  // These values are part of the encoded data. Encoder::any writes them and Decoder::any switches
  // on them, so changing one would make existing updates unreadable.
  kUndefined = 127,
  kNull = 126,
  kInteger = 125,
  kFloat32 = 124,
  kFloat64 = 123,
  kBigInt = 122,
  kFalse = 121,
  kTrue = 120,
  kString = 119,
  kObject = 118,
  kArray = 117,
  kBytes = 116,
};

template <class To, class From>
To bits_of(From v) {
  // memcpy reads the bit pattern without breaking aliasing rules, and the assertion stops a size
  // mismatch at compile time.
  static_assert(sizeof(To) == sizeof(From));
  To out;
  std::memcpy(&out, &v, sizeof out);
  return out;
}

// Tests whether the value survives a round trip through float: 0.5 does, 0.1 does not. NaN never
// equals itself, so it is let in separately and takes the four-byte form.
bool is_float32(double v) { return static_cast<double>(static_cast<float>(v)) == v || std::isnan(v); }

void put_be(std::vector<std::uint8_t>& out, std::uint64_t bits, int bytes) {
  // Shifting the value, rather than copying its memory, gives big-endian output whatever the byte
  // order of the machine.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

}  // namespace

void Encoder::var_uint(std::uint64_t v) {
  // Seven bits per byte, lowest first, with the top bit set on all but the last: 300 becomes AC
  // 02. Zero still takes one byte.
  while (v > 0x7F) {
    buf_.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    v >>= 7;
  }
  buf_.push_back(static_cast<std::uint8_t>(v));
}

void Encoder::var_int(double v) {
  // The argument is a double so that -0 can keep its sign, which only signbit() reveals. Callers
  // pass whole numbers, as the cast below drops a fraction.
  bool negative = v < 0 || (v == 0 && std::signbit(v));
  std::uint64_t n = static_cast<std::uint64_t>(negative ? -v : v);
  // The first byte holds the continuation bit, the sign bit and six bits of magnitude; later bytes
  // hold seven. For -100 that gives E4, then 01.
  buf_.push_back(static_cast<std::uint8_t>((n > 0x3F ? 0x80 : 0) | (negative ? 0x40 : 0) | (n & 0x3F)));
  n >>= 6;
  while (n > 0) {
    buf_.push_back(static_cast<std::uint8_t>((n > 0x7F ? 0x80 : 0) | (n & 0x7F)));
    n >>= 7;
  }
}

void Encoder::var_string(std::string_view utf8) {
  var_uint(utf8.size());
  buf_.insert(buf_.end(), utf8.begin(), utf8.end());
}

void Encoder::var_string16(std::u16string_view s) {
  std::size_t n = utf8_length(s);
  var_uint(n);
  // Remembers an offset rather than a pointer, because resize() may move the buffer. The text is
  // then encoded in place without a temporary string.
  std::size_t at = buf_.size();
  buf_.resize(at + n);
  write_utf8(s, reinterpret_cast<char*>(buf_.data() + at));
}

void Encoder::var_bytes(std::span<const std::uint8_t> b) {
  var_uint(b.size());
  bytes(b);
}

void Encoder::any(const Any& a) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Undefined>) {
          u8(kUndefined);
        } else if constexpr (std::is_same_v<T, Null>) {
          u8(kNull);
        } else if constexpr (std::is_same_v<T, bool>) {
          u8(x ? kTrue : kFalse);
        } else if constexpr (std::is_same_v<T, double>) {
          // The shortest fitting form is chosen. 2147483647 goes out as an integer, while
          // 2147483648 is past the limit but exact as a float and takes that form. -0 passes this
          // test and keeps its sign through var_int().
          if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= 2147483647.0) {
            u8(kInteger);
            var_int(x);
          } else if (is_float32(x)) {
            u8(kFloat32);
            put_be(buf_, bits_of<std::uint32_t>(static_cast<float>(x)), 4);
          } else {
            u8(kFloat64);
            put_be(buf_, bits_of<std::uint64_t>(x), 8);
          }
        } else if constexpr (std::is_same_v<T, BigInt>) {
          u8(kBigInt);
          put_be(buf_, static_cast<std::uint64_t>(x.v), 8);
        } else if constexpr (std::is_same_v<T, std::u16string>) {
          u8(kString);
          var_string16(x);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<AnyArray>>) {
          u8(kArray);
          var_uint(x->size());
          for (const Any& e : *x) any(e);
        } else if constexpr (std::is_same_v<T, std::shared_ptr<AnyObject>>) {
          u8(kObject);
          var_uint(x->entries.size());
          // Properties go out in stored order, and undefined and BigInt values are kept, unlike in
          // append_json().
          for (const auto& [k, e] : x->entries) {
            var_string16(k);
            any(e);
          }
        } else {
          u8(kBytes);
          var_bytes(*x);
        }
      },
      a.v);
}

std::span<const std::uint8_t> Decoder::take(std::size_t n) {
  // The reads below all come down to this check, which throws before the cursor moves. The result
  // is a view into the input, not a copy.
  if (n > remaining()) throw DecodeError("unexpected end of update");
  auto s = in_.subspan(at_, n);
  at_ += n;
  return s;
}

std::uint8_t Decoder::u8() { return take(1)[0]; }

std::uint64_t Decoder::var_uint() {
  std::uint64_t num = 0;
  // At most eight bytes are read, with shifts from 0 to 49, so the shift stays within 64 bits. A
  // number still unfinished after that is refused.
  for (int shift = 0; shift < 56; shift += 7) {
    std::uint8_t r = u8();
    num |= static_cast<std::uint64_t>(r & 0x7F) << shift;
    if (r < 0x80) {
      if (num > kMaxSafeInteger) throw DecodeError("integer out of range");
      return num;
    }
  }
  throw DecodeError("integer out of range");
}

double Decoder::var_int() {
  std::uint8_t r = u8();
  std::uint64_t num = r & 0x3F;
  bool negative = (r & 0x40) != 0;
  // The first byte gave six bits, so shifts run 6, 13 and on to 48. E4 01 gives 0x24 | 1 << 6 =
  // 100, negated to -100.
  for (int shift = 6; r & 0x80; shift += 7) {
    if (shift >= 55) throw DecodeError("integer out of range");
    r = u8();
    num |= static_cast<std::uint64_t>(r & 0x7F) << shift;
  }
  if (num > kMaxSafeInteger) throw DecodeError("integer out of range");
  double d = static_cast<double>(num);
  // Negating the double rather than the integer lets a lone 40 byte come back as -0.
  return negative ? -d : d;
}

// Going through UTF-16 replaces ill-formed bytes with U+FFFD, so the result is well-formed even
// when the input is not.
std::string Decoder::var_string() { return utf16_to_utf8(var_string16()); }

std::u16string Decoder::var_string16() {
  std::uint64_t n = var_uint();
  // Compared while still 64 bits wide, so the narrowing cast below cannot turn a huge length into
  // a small one.
  if (n > remaining()) throw DecodeError("unexpected end of update");
  auto s = take(static_cast<std::size_t>(n));
  return utf8_to_utf16(std::string_view(reinterpret_cast<const char*>(s.data()), s.size()));
}

std::span<const std::uint8_t> Decoder::var_bytes() {
  std::uint64_t n = var_uint();
  if (n > remaining()) throw DecodeError("unexpected end of update");
  return take(static_cast<std::size_t>(n));
}

Any Decoder::any(int depth) {
  std::uint8_t tag = u8();
  switch (tag) {
    case kUndefined: return Any{};
    case kNull: return Any::null();
    case kInteger: return Any::number(var_int());
    case kFloat32: {
      auto b = take(4);
      std::uint32_t bits = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
                           static_cast<std::uint32_t>(b[2]) << 8 | b[3];
      return Any::number(static_cast<double>(bits_of<float>(bits)));
    }
    case kFloat64: {
      auto b = take(8);
      std::uint64_t bits = 0;
      for (std::uint8_t x : b) bits = bits << 8 | x;
      return Any::number(bits_of<double>(bits));
    }
    case kBigInt: {
      auto b = take(8);
      std::uint64_t bits = 0;
      for (std::uint8_t x : b) bits = bits << 8 | x;
      return Any{BigInt{static_cast<std::int64_t>(bits)}};
    }
    case kFalse: return Any::boolean(false);
    case kTrue: return Any::boolean(true);
    case kString: return Any::string(var_string16());
    case kObject: {
      // Only containers are tested, since they alone recurse; the limit keeps nested input from
      // exhausting the stack.
      if (depth >= kMaxAnyDepth) throw DecodeError("values nested too deep");
      std::uint64_t n = var_uint();
      // Every property takes at least two bytes (an empty key and a tag).
      if (n > remaining() / 2) throw DecodeError("unexpected end of update");
      std::vector<std::pair<std::u16string, Any>> properties;
      properties.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) {
        // Key and value are read in separate statements because the key comes first in the input,
        // and the arguments of a single call have no fixed evaluation order.
        std::u16string key = var_string16();
        Any v = any(depth + 1);
        properties.emplace_back(std::move(key), std::move(v));
      }
      return Any::object(AnyObject::from_properties(std::move(properties)));
    }
    case kArray: {
      if (depth >= kMaxAnyDepth) throw DecodeError("values nested too deep");
      std::uint64_t n = var_uint();
      // Each element takes at least its tag byte, so a larger count cannot be met; checking first
      // also bounds the reserve() by the input's size.
      if (n > remaining()) throw DecodeError("unexpected end of update");
      AnyArray a;
      a.reserve(static_cast<std::size_t>(n));
      for (std::uint64_t i = 0; i < n; ++i) a.push_back(any(depth + 1));
      return Any::array(std::move(a));
    }
    case kBytes: {
      auto b = var_bytes();
      // var_bytes() returns a view, so the bytes are copied to let the value outlive the input.
      return Any::bytes(std::vector<std::uint8_t>(b.begin(), b.end()));
    }
    default: throw DecodeError("unknown value tag");
  }
}

}  // namespace dadedi_zod::ydoc
