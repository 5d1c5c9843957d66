// Waiting for several things at once, for a program that serves requests until it is told
// to stop: descriptors that become readable, and the signals that ask it to end (SIGINT,
// SIGTERM, SIGHUP) taken as a readable descriptor too, so that the program ends in its own
// time, after its clean-up, and no handler runs in the middle of its work.
#pragma once

#include <vector>

#include "common/platform/internal/descriptor.h"

namespace common {

/// While it lives, SIGINT, SIGTERM and SIGHUP do not end the program: they wait to be
/// taken from Descriptor(). (Blocked in every thread started after it; child programs
/// started by the platform get them back.) Make one, in the main thread, before any thread.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  /// Readable while a stop signal waits; -1 when none could be made (the signals then end
  /// the program as before).
  int Descriptor() const { return fd_.get(); }
  /// The number of a signal that came (SIGINT, SIGTERM or SIGHUP), 0 when none waits.
  int Take();

 private:
  common::Descriptor fd_;
};

/// Waits until one of `fds` (entries below 0 are left out) can be read, or `timeoutMs`
/// passed (-1: no limit). `ready[i]` tells which; false only when the wait failed.
bool WaitForReadable(const std::vector<int>& fds, int timeoutMs, std::vector<bool>& ready);

}  // namespace common
