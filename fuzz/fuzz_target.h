// The fuzz targets of this folder, one per reader of outside data. Each is written once:
//
//   QUARVEL_FUZZ_TARGET(name) { ... data, size ... return 0; }
//
// and built two ways:
//   - with -DQUARVEL_FUZZ=ON (clang): one libFuzzer program per target, fuzz_<name>;
//   - otherwise: every target is compiled into the replay test (fuzz_replay_test), which
//     runs each saved input of fuzz/corpus/<name>/ and fuzz/regressions/<name>/ through it,
//     so that an input that once crashed stays a regression test in every build.
// FUZZ_CHECK states a property the code must keep for every input; a broken one is a crash
// for libFuzzer (saved as an artifact) and a failure for the replay test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

/// Reports a broken property: libFuzzer programs abort, the replay test fails.
void Fail(const char* condition, const char* file, int line);

/// A target of the replay test, registered by QUARVEL_FUZZ_TARGET.
struct Target {
  std::string name;
  TargetFunction function;
};
/// Every target compiled into this program.
std::vector<Target>& Targets();
struct Registration {
  Registration(const char* name, TargetFunction function) { Targets().push_back({name, function}); }
};

}  // namespace fuzz

#define FUZZ_CHECK(condition)                                          \
  do {                                                                 \
    if (!(condition)) ::fuzz::Fail(#condition, __FILE__, __LINE__);    \
  } while (0)

#ifdef QUARVEL_FUZZ_REPLAY
#define QUARVEL_FUZZ_TARGET(name)                                                      \
  static int FuzzOne_##name(const uint8_t* data, size_t size);                         \
  static const ::fuzz::Registration kFuzzRegistration_##name(#name, FuzzOne_##name);   \
  static int FuzzOne_##name(const uint8_t* data, size_t size)
#else
#define QUARVEL_FUZZ_TARGET(name) extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
#endif
