// The session lock with its poisoning rule; see session.hpp.
#include "session.hpp"

#include <exception>

#include "zaza/base/trace.hpp"

namespace zaza_vezuzo {

Session::Lock::Lock(Session& s)
    : session_(&s), guard_(s.mu_), state_(&s.state_),
      exceptions_at_entry_(std::uncaught_exceptions()) {
  // The guard is already held here, so the flag and state are read and reset under the mutex.
  if (s.poisoned_) {
    s.state_ = AppState{};
    s.poisoned_ = false;
    ++s.resets_;
    zaza::base::trace_line("zaza-office: a request failed while changing the session; the session was reset");
  }
}

Session::Lock::~Lock() {
  // Counts are compared so that a lock taken during unwinding (1 at entry, 1 at exit) does not
  // poison; the guard unlocks only after this body.
  if (std::uncaught_exceptions() > exceptions_at_entry_) session_->poisoned_ = true;
}

}  // namespace zaza_vezuzo
