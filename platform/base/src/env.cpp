// Environment switches, read at each use.
#include "zaza/base/env.hpp"

#include <cstdlib>

#include "zaza/base/ascii.hpp"
#include "zaza/base/num.hpp"

namespace zaza::base {
namespace {

// Looks a switch up in the process environment at each call and turns its text into the type asked
// for. Every reader goes through one lookup, which gives null for an unset name, and tests for
// null before using the text.
const char* raw(const char* name) {
#ifdef __EMSCRIPTEN__
  (void)name;
  return nullptr;
#else
  return std::getenv(name);
#endif
}

}  // namespace

bool env_set(const char* name) { return raw(name) != nullptr; }

std::optional<std::string> env_text(const char* name) {
  const char* v = raw(name);
  if (!v) return std::nullopt;
  // Copied, because a later change to the environment may invalidate getenv's pointer.
  return std::string(v);
}

double env_f64(const char* name, double fallback) {
  const char* v = raw(name);
  if (!v) return fallback;
  return parse_f64(v).value_or(fallback);
}

float env_f32(const char* name, float fallback) {
  const char* v = raw(name);
  if (!v) return fallback;
  return parse_f32(v).value_or(fallback);
}

std::int64_t env_i64(const char* name, std::int64_t fallback) {
  const char* v = raw(name);
  if (!v) return fallback;
  return parse_i64(v).value_or(fallback);
}

bool env_flag(const char* name, bool fallback) {
  const char* v = raw(name);
  if (!v) return fallback;
  // The whole value must match: an empty one counts as set for env_set, yet gives the fallback
  // here.
  const std::string s = ascii_lower(v);
  if (s == "1" || s == "true" || s == "yes" || s == "on") return true;
  if (s == "0" || s == "false" || s == "no" || s == "off") return false;
  return fallback;
}

}  // namespace zaza::base
