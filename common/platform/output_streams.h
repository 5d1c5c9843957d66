// Where a command-line tool writes: its standard output and standard error in the program,
// strings in a test.
#pragma once

#include <functional>
#include <string_view>

namespace common {

struct OutputStreams {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
};

}  // namespace common
