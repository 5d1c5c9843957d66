// What the system takes from its process and machine: environment, the program's own
// path, memory figures, the processors it may use.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

/// The value of an environment variable ("" when unset).
std::string GetEnvironment(std::string_view name);
/// The absolute path of the program: argv[0] made absolute against the start directory
/// (the last link not followed), searched on PATH when it has no directory.
std::string ProgramPath(std::string_view argv0);
/// Bytes the program may use: its address-space limit, or physical memory when unlimited.
uint64_t MemoryAvailable();
/// Free bytes of the heap now (an estimate from the allocator).
uint64_t HeapFree();
/// The processors this process may run on (at least 1).
unsigned UsableProcessors();
/// Sleeps `milliseconds`.
void Delay(unsigned milliseconds);

}  // namespace common
