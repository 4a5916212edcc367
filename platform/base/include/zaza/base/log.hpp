// A log facade: engine code reports what it left out under a target ("module::area") and a level.
// No logger is installed, so nothing reaches any output; a test (or a future diagnostic switch)
// installs a hook to see the records.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace zaza::base {

enum class LogLevel : std::uint8_t { Error, Warn, Info, Debug, Trace };

using LogHook = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

// Installs the hook (an empty one removes it) and returns the previous one. Process-wide.
LogHook set_log_hook(LogHook hook);
void log(LogLevel level, std::string_view target, std::string_view message);
inline void log_warn(std::string_view target, std::string_view message) { log(LogLevel::Warn, target, message); }

}  // namespace zaza::base
