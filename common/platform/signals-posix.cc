// The handlers of the signals that end the program, and the list of clean-ups they run.
#include "common/platform/signals.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <thread>

namespace common {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr std::size_t kEndingSignalCount = std::size(kEndingSignals);

// What a handler reads: lock-free atomics only. A slot's context is stored before its action
// and cleared after it, so a handler that sees an action sees that action's context.
struct Slot {
  std::atomic<SignalCleanUp::Action> action{nullptr};
  std::atomic<void*> context{nullptr};
};
static_assert(std::atomic<SignalCleanUp::Action>::is_always_lock_free);
static_assert(std::atomic<void*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<bool>::is_always_lock_free);

Slot gSlots[kMaxSignalCleanUps];
std::atomic<bool> gStarted{false};  // the clean-ups have been started (by a signal or exit)
std::atomic<bool> gDone{false};     // ... and have all run
std::atomic<int> gRunning{0};       // handlers or exits between the start and the end of the run

// What only registration touches, under gMutex.
std::mutex gMutex;
bool gTaken[kMaxSignalCleanUps] = {};
std::size_t gRegistered = 0;
bool gExitRunSet = false;
struct sigaction gBefore[kEndingSignalCount];
bool gHandled[kEndingSignalCount] = {};  // the handler is in place for the signal

// Runs every registered clean-up, once in the life of the program: a second signal, on
// another thread, waits until the first one's clean-ups have run.
void RunCleanUpsOnce() {
  gRunning.fetch_add(1);
  if (!gStarted.exchange(true)) {
    for (Slot& slot : gSlots) {
      if (SignalCleanUp::Action action = slot.action.load()) action(slot.context.load());
    }
    gDone.store(true);
  } else {
    while (!gDone.load()) {
    }
  }
  gRunning.fetch_sub(1);
}

extern "C" void OnEndingSignal(int signalNumber) {
  const int savedErrno = errno;
  RunCleanUpsOnce();
  // Then the disposition from before the handler takes the signal: it stays pending until
  // this handler returns, since a handler runs with its signal blocked.
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    if (kEndingSignals[i] == signalNumber) sigaction(signalNumber, &gBefore[i], nullptr);
  }
  raise(signalNumber);
  errno = savedErrno;
}

// At exit() the clean-ups run with the ending signals held back on this thread, so that a
// signal coming meanwhile waits for them instead of waiting inside them.
extern "C" void RunCleanUpsAtExit() {
  sigset_t ending, before;
  sigemptyset(&ending);
  for (int signalNumber : kEndingSignals) sigaddset(&ending, signalNumber);
  pthread_sigmask(SIG_BLOCK, &ending, &before);
  RunCleanUpsOnce();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

bool IsIgnored(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == SIG_IGN;
}

// Puts the handler in place for every ending signal the program does not ignore. The
// disposition is read before the handler replaces it, so that a handler running at once
// finds it.
void InstallHandlers() {
  struct sigaction action {};
  action.sa_handler = OnEndingSignal;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kEndingSignals) sigaddset(&action.sa_mask, signalNumber);
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    if (sigaction(kEndingSignals[i], nullptr, &gBefore[i]) != 0 || IsIgnored(gBefore[i])) continue;
    gHandled[i] = sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void RestoreHandlers() {
  for (std::size_t i = 0; i < kEndingSignalCount; ++i) {
    if (gHandled[i]) sigaction(kEndingSignals[i], &gBefore[i], nullptr);
    gHandled[i] = false;
  }
}

}  // namespace

SignalCleanUp::SignalCleanUp(Action action, void* context) {
  std::lock_guard<std::mutex> lock(gMutex);
  std::size_t slot = 0;
  while (slot < kMaxSignalCleanUps && gTaken[slot]) ++slot;
  if (slot == kMaxSignalCleanUps) return;
  gTaken[slot] = true;
  gSlots[slot].context.store(context);
  gSlots[slot].action.store(action);
  if (gRegistered++ == 0) InstallHandlers();
  if (!gExitRunSet) gExitRunSet = std::atexit(RunCleanUpsAtExit) == 0;
  slot_ = static_cast<int>(slot);
}

void SignalCleanUp::Remove() {
  if (slot_ < 0) return;
  std::lock_guard<std::mutex> lock(gMutex);
  Slot& slot = gSlots[slot_];
  slot.action.store(nullptr);
  // A run of the clean-ups that started before may still be using the context. (A handler
  // that interrupted this very thread has ended before this thread goes on.)
  while (gRunning.load() > 0) std::this_thread::yield();
  slot.context.store(nullptr);
  gTaken[slot_] = false;
  if (--gRegistered == 0) RestoreHandlers();
  slot_ = -1;
}

}  // namespace common
