// The session state of the one open document and its lock. The shell creates it empty; only the
// router's routes take the lock.
#pragma once

#include <mutex>

namespace zaza_vezuzo {

// The state of the one open document. Its fields come with the document session routes; the
// spine only needs it to exist and to be locked.
struct AppState {};

// AppState behind one mutex. A route that throws while holding the lock leaves the state possibly
// half-changed ("poisoned"); the next lock starts again from an empty session instead of ending
// the process, so one bad request costs the open document, not the window.
class Session {
 public:
  class Lock {
   public:
    AppState& operator*() const { return *state_; }
    AppState* operator->() const { return state_; }
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    friend class Session;
    Lock(Session& s);
    Session* session_;
    std::unique_lock<std::mutex> guard_;
    AppState* state_;
    int exceptions_at_entry_;
  };

  Lock lock() { return Lock(*this); }
  // True once a poisoned session was reset (for tests and traces).
  bool was_reset() const { return resets_ > 0; }

 private:
  std::mutex mu_;
  AppState state_;
  bool poisoned_ = false;
  int resets_ = 0;
};

}  // namespace zaza_vezuzo
