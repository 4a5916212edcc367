/*
 * Keeps one process-wide hook behind a mutex and runs it with that lock held, so calls never
 * overlap and a hook must not call log or set_log_hook.
 */
#include "zaza/base/log.hpp"

#include <mutex>
#include <utility>

namespace zaza::base {

namespace {
std::mutex& hook_mutex() {
  static std::mutex m;
  return m;
}
LogHook& hook() {
  static LogHook h;
  return h;
}
}  // namespace

LogHook set_log_hook(LogHook h) {
  std::lock_guard lock(hook_mutex());
  return std::exchange(hook(), std::move(h));
}

void log(LogLevel level, std::string_view target, std::string_view message) {
  std::lock_guard lock(hook_mutex());
  if (hook()) hook()(level, target, message);
}

}  // namespace zaza::base
