// Replays every saved input of the fuzz targets (fuzz/corpus/<name>/ and the crashes kept
// as regressions in fuzz/regressions/<name>/) through the targets, in every build of the
// tests: an input that once broke a reader keeps being checked, under the sanitizers too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

namespace fuzz {

void Fail(const char* condition, const char* file, int line) {
  ADD_FAILURE_AT(file, line) << "property broken: " << condition;
}

std::vector<Target>& Targets() {
  static std::vector<Target> targets;
  return targets;
}

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> SavedInputs(const std::string& name) {
  std::vector<fs::path> inputs;
  for (const char* folder : {"corpus", "regressions"}) {
    fs::path directory = fs::path(QUARVEL_FUZZ_DIR) / folder / name;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory, ignored)) {
      if (entry.is_regular_file()) inputs.push_back(entry.path());
    }
  }
  std::sort(inputs.begin(), inputs.end());
  return inputs;
}

class SavedInputsReplay : public ::testing::TestWithParam<std::string> {};

TEST_P(SavedInputsReplay, EveryInputKeepsEveryProperty) {
  const std::string name = GetParam();
  auto target = std::find_if(Targets().begin(), Targets().end(), [&](const Target& t) { return t.name == name; });
  ASSERT_NE(target, Targets().end());
  const std::vector<fs::path> inputs = SavedInputs(name);
  EXPECT_FALSE(inputs.empty()) << "no saved inputs for " << name;
  for (const fs::path& path : inputs) {
    SCOPED_TRACE(path.string());
    const std::string bytes = ReadFile(path.string());
    target->function(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
}

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const Target& target : Targets()) names.push_back(target.name);
  std::sort(names.begin(), names.end());
  return names;
}

INSTANTIATE_TEST_SUITE_P(Targets, SavedInputsReplay, ::testing::ValuesIn(TargetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace fuzz
