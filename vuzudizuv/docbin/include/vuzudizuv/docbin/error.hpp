// The error of the Word 97–2003 reader and the result type of its steps. The kinds tell what went
// wrong (the container, the format, encryption, a size over the limits, a damaged table); the
// caller only tests for success, the text is for tests and traces.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace vuzudizuv_docbin {

struct ReadError {
  enum class Kind : std::uint8_t {
    Container,  // the compound file does not open; the text is the container reader's
    Format,     // no WordDocument stream, or a File Information Block that is not Word 97-2003
    Encrypted,  // the document needs a password (no text)
    TooLarge,   // a stream, count or table over the reader's limits
    Corrupt,    // a structure of the table stream absent, cut short or outside the stream
  };
  Kind kind;
  std::string text;
};

// A value or a ReadError.
template <class T>
class [[nodiscard]] ReadResult {
 public:
  ReadResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  ReadResult(ReadError e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() & { assert(ok()); return std::get<0>(v_); }
  const T& operator*() const& { assert(ok()); return std::get<0>(v_); }
  T* operator->() { return &**this; }
  const T* operator->() const { return &**this; }
  // Meaningful only when the result holds no value.
  const ReadError& error() const { assert(!ok()); return std::get<1>(v_); }

 private:
  std::variant<T, ReadError> v_;
};

}  // namespace vuzudizuv_docbin
