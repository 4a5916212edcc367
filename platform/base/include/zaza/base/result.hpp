// Result<T>: a value or a short error text with its kind. Engine functions return failures as
// values so that no exception crosses a module boundary; the kind lets a caller (a route, above
// all) tell bad input from a limit or a missing feature without reading the text.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

namespace zaza::base {

// What went wrong, as a caller acts on it.
enum class ErrorKind : std::uint8_t {
  malformed,    // the input is damaged or does not follow its format
  unsupported,  // well-formed, but uses something this program does not do
  limit,        // over one of the caps that bound time and memory
  not_found,    // the thing asked for (a part, a page, a sheet) does not exist
  internal,     // a fault of this program, not of the input
};

// The error side of a Result: a short, lower-case text that says what failed on what input.
// Most failures are of input, hence the default kind.
struct Error {
  std::string text;
  ErrorKind kind = ErrorKind::malformed;
};

inline Error err(std::string text) { return Error{std::move(text)}; }
inline Error err(ErrorKind kind, std::string text) { return Error{std::move(text), kind}; }

// The same failure told as a step of a larger one: `prefix` (what was being done) before its
// text, its kind unchanged. `return with_context("sheet part: ", r.take_error());`
inline Error with_context(std::string_view prefix, Error e) {
  e.text.insert(0, prefix);
  return e;
}

template <class... A>
Error errf(fmt::format_string<A...> f, A&&... args) {
  return Error{fmt::format(f, std::forward<A>(args)...)};
}
template <class... A>
Error errf(ErrorKind kind, fmt::format_string<A...> f, A&&... args) {
  return Error{fmt::format(f, std::forward<A>(args)...), kind};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}
  template <class U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, T> &&
             !std::is_same_v<std::decay_t<U>, Error> && !std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : v_(std::in_place_index<0>, T(std::forward<U>(value))) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Reading the value of an error is a fault of the caller: debug builds stop at the assertion;
  // release builds throw, and the router answers that request with a 500.
  T& value() & { assert(ok()); return std::get<0>(v_); }
  const T& value() const& { assert(ok()); return std::get<0>(v_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }

  template <class U>
  T value_or(U&& fallback) const& {
    return ok() ? value() : T(std::forward<U>(fallback));
  }

  // The error text; empty when the result holds a value.
  const std::string& error() const {
    static const std::string none;
    return ok() ? none : std::get<1>(v_).text;
  }
  // The kind of the error; meaningless when the result holds a value.
  ErrorKind error_kind() const { return ok() ? ErrorKind::internal : std::get<1>(v_).kind; }
  // The error itself, to pass a failure up unchanged: `if (!r) return r.take_error();`
  Error take_error() { return ok() ? Error{} : std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Success or an error text, for steps that produce nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : error_(std::move(e.text)), kind_(e.kind), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_; }
  ErrorKind error_kind() const { return kind_; }
  Error take_error() { return Error{std::move(error_), kind_}; }

 private:
  std::string error_;
  ErrorKind kind_ = ErrorKind::internal;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace zaza::base
