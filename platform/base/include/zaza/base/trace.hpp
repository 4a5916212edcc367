// Debug traces: single lines on standard error, written only while their switch (a DBG_ or
// ZAZA_ variable) is set. Compiled out of the WebAssembly build.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "zaza/base/env.hpp"

namespace zaza::base {

#ifdef __EMSCRIPTEN__
inline bool trace_on(const char*) { return false; }
inline void trace_line(std::string_view) {}
#else
inline bool trace_on(const char* name) { return env_set(name); }
// Writes the text and a line feed to standard error in one call, so lines of parallel
// threads do not interleave.
void trace_line(std::string_view text);
#endif

// A text as a trace literal: quoted, with quotes, backslashes and control characters escaped
// (\n, \r, \t, other controls and DEL as \u{hex}); other characters as they are.
std::string trace_quote(std::string_view text);

template <class... A>
void trace(const char* name, fmt::format_string<A...> f, A&&... args) {
#ifndef __EMSCRIPTEN__
  if (trace_on(name)) trace_line(fmt::format(f, std::forward<A>(args)...));
#else
  (void)name;
  (void)f;
  ((void)args, ...);
#endif
}

}  // namespace zaza::base
