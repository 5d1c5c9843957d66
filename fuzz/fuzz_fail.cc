// The libFuzzer side of FUZZ_CHECK: a broken property is a crash, which libFuzzer saves.
#include <cstdio>
#include <cstdlib>

#include "fuzz/fuzz_target.h"

namespace fuzz {

void Fail(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, condition);
  std::abort();
}

std::vector<Target>& Targets() {
  static std::vector<Target> targets;
  return targets;
}

}  // namespace fuzz
