// The demo as a sysop runs it (demo/run-demo, the script scripts/demo calls): its list
// held entries of one line each, so the line after an entry, which a call carries with it
// (the host writes every entry with one), was a neighbour's entry, and the demo left
// NODOCS.ZIP's entry in FILES, NOTES.TXT's in VIRUS, TOOL.EXE's in NOTPD and SUNSET.GIF's
// in BADFI. Now every entry of the demo lands in the list beside its file, with its line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

std::string Read(const fs::path& path) { return common::test_support::ReadFileBytes(path.string()); }

TEST(Demo, EveryEntryOfTheDemoSitsInTheListBesideItsFile) {
  ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
  common::test_support::ScopedTempDir temp;
  const fs::path demo = fs::path(temp.path()) / "demo";
  LaunchOptions launch;
  launch.env["QUARVEL_BIN_DIR"] = BinDir();
  launch.timeLimitSeconds = 120;
  const ProgramRun run = RunProgram({SourceDir() + "/demo/run-demo", demo.string()}, launch);
  ASSERT_EQ(run.exitCode, 0) << run.Both();

  const Lines uploaded = DosLines(Read(demo / "GT/UPLOAD/Files.bbs"));
  EXPECT_TRUE(uploaded.empty() || uploaded == Lines{""}) << "every upload was handled, its entry with it";

  // Every list of the folders uploads went to: each entry names a file beside it, and each
  // file beside it has its entry, the line after it in place.
  std::size_t files = 0;
  for (const char* folder : {"FILES", "FILES/BADFI", "FILES/IDIOT", "FILES/NODOC", "FILES/NOTPD", "VIRUS"}) {
    SCOPED_TRACE(folder);
    const Lines list = DosLines(Read(demo / folder / "Files.bbs"));
    Lines named;
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (list[i].empty() || list[i][0] == ' ') continue;
      const std::string name = list[i].substr(0, list[i].find(' '));
      named.push_back(name);
      EXPECT_TRUE(fs::is_regular_file(demo / folder / name)) << name << " has its entry in " << folder
                                                             << " but lies elsewhere:\n" << run.out;
      ASSERT_LT(i + 1, list.size()) << name;
      EXPECT_EQ(list[i + 1], "             uploaded by JOHN SMITH") << name << ": the line after its entry";
    }
    for (const auto& entry : fs::directory_iterator(demo / folder)) {
      if (!entry.is_regular_file() || entry.path().filename() == "Files.bbs") continue;
      ++files;
      const std::string name = entry.path().filename().string();
      EXPECT_NE(std::find(named.begin(), named.end(), name), named.end()) << name << " has no entry beside it";
    }
  }
  EXPECT_EQ(files, 8u) << "each of the demo's eight uploads is somewhere:\n" << run.out;
}

}  // namespace
}  // namespace e2e
