#include "tests/e2e/upload_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {

std::string EicarBytes() { return common::test_support::EicarTestFile(); }

std::string ZipArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  return PackWith({"zip", "-q", "-X"}, "OUT.ZIP", files);
}

std::string PackWith(const std::vector<std::string>& packer, const std::string& archiveName,
                     const std::vector<std::pair<std::string, std::string>>& files,
                     const std::vector<std::pair<std::string, std::string>>& links) {
  common::test_support::ScopedTempDir stage;
  std::vector<std::string> argv = packer;
  argv.push_back(stage / archiveName);
  for (const auto& [name, bytes] : files) {
    common::test_support::WriteFileBytes(stage / name, bytes);
    argv.push_back(name);
  }
  for (const auto& [name, target] : links) {
    std::error_code error;
    std::filesystem::create_symlink(target, stage / name, error);
    EXPECT_FALSE(error) << name << ": " << error.message();
    argv.push_back(name);
  }
  LaunchOptions launch;
  launch.workingDirectory = stage.path();
  ProgramRun run = RunProgram(argv, launch);
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  return common::test_support::ReadFileBytes(stage / archiveName);
}

}  // namespace e2e
