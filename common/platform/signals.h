// The one owner of the handlers of the signals that end the program: SIGINT (Ctrl-C),
// SIGTERM, SIGHUP (the terminal went away) and SIGQUIT. Parts of the platform that leave
// something behind them when the program ends in the middle (a hidden cursor, a terminal in
// raw mode, running child process groups) register a clean-up for as long as they do; when
// one of these signals comes, or the program ends with exit(), every registered clean-up
// runs once, and a signal then ends the program as it would have without the handler (the
// same signal, so the same exit status; a signal ignored at the start stays ignored).
//
// The handlers are in place while at least one clean-up is registered; the dispositions from
// before come back when the last one goes. Clean-ups may be registered and removed from any
// thread, in any order.
#pragma once

#include <cstddef>

namespace common {

/// The most clean-ups registered at one time.
inline constexpr std::size_t kMaxSignalCleanUps = 32;

/// A clean-up registered for the lifetime of the object. `action(context)` runs inside a
/// signal handler or at exit(), on whatever thread the signal reached: it may only make
/// async-signal-safe calls (write, tcsetattr, kill...) and read plain values, and must not
/// take a lock. It runs at most once however many signals come; clean-ups run in no
/// particular order, so each must stand on its own. While the action may run, `context`
/// must stay valid: removing the clean-up (Remove or the destructor) waits for an action
/// that is running on another thread.
class SignalCleanUp {
 public:
  using Action = void (*)(void* context);

  /// Registers the clean-up. Not registered (Registered() false) when kMaxSignalCleanUps
  /// are registered already.
  SignalCleanUp(Action action, void* context);
  ~SignalCleanUp() { Remove(); }
  SignalCleanUp(const SignalCleanUp&) = delete;
  SignalCleanUp& operator=(const SignalCleanUp&) = delete;

  bool Registered() const { return slot_ >= 0; }
  /// Takes the clean-up off the list before the object goes (nothing when not registered).
  void Remove();

 private:
  int slot_ = -1;
};

}  // namespace common
