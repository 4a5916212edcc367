// Environment switches, read where they are used (never cached), so a test can change them
// between calls. "Set" means present, even with an empty value; an unparsable number means the
// default. The WebAssembly build has no environment: every switch reads as unset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zaza::base {

bool env_set(const char* name);
std::optional<std::string> env_text(const char* name);

// A number switch: the default when unset or unparsable (see parse_f64 / parse_i64 for the grammar).
double env_f64(const char* name, double fallback);
float env_f32(const char* name, float fallback);
std::int64_t env_i64(const char* name, std::int64_t fallback);

// A boolean switch in the common spellings: "1", "true", "yes", "on" (any case) are true,
// "0", "false", "no", "off" false; anything else, or unset, gives the default.
bool env_flag(const char* name, bool fallback);

}  // namespace zaza::base
