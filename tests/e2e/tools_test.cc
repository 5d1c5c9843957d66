// The sysop's tools as a sysop new to the system meets them: --help and --version on every
// program, a check of the installation, a check of files by hand, and the texts a run
// shows and stores, each case first seen going wrong on a real installation.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/bbs_host.h"
#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// Names what differs between two snapshots of one tree.
::testing::AssertionResult SameTree(const std::map<std::string, std::string>& before,
                                    const std::map<std::string, std::string>& after) {
  std::string differences;
  for (const auto& [path, entry] : before) {
    auto it = after.find(path);
    if (it == after.end()) differences += "  gone: " + path + "\n";
    else if (it->second != entry) differences += "  changed: " + path + "\n";
  }
  for (const auto& [path, entry] : after)
    if (!before.contains(path)) differences += "  new: " + path + "\n";
  if (differences.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the tree changed:\n" << differences;
}

class SysopTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    checked_.Configure();
    checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
    // The figures a real run would cut, and a record number from gtusernum's last run.
    checked_.host.WriteUserCtl({{.name = "SYSOP"}, {.name = "JOHN SMITH", .uploadKb = 70, .uploadCount = 3}});
    checked_.host.WriteGtUserRec(1);
  }
  BbsHost& Host() { return checked_.host; }

  CheckedHost checked_;
};

// Case 1: --help, -h and --version did a whole run (quarvel moved the uploads, wrote the
// letters and cut the caller's figures; gtusernum wrote GT_USER.REC), and two programs
// had no --version.
TEST_F(SysopTools, HelpAndVersionPrintAndTouchNothing) {
  Host().LinkProgram("gtusernum", "gtusernum");
  Host().LinkProgram("quarvelsig", "quarvelsig");
  const std::string newFolder = Host().Root() + "/NEW";
  struct Row {
    std::string program;  // a link in the program directory, or a built program
    std::vector<std::string> args;
    std::string shows;
  };
  const Row rows[] = {
      {"quarvel", {"--help"}, "usage: quarvel"},
      {"quarvel", {"-h"}, "usage: quarvel"},
      {"quarvel", {"--version"}, "quarvel 1.21\n"},
      {"quarvel", {"--version", "/INSTALL"}, "quarvel 1.21\n"},
      {"gtusernum", {"--help"}, "usage: gtusernum"},
      {"gtusernum", {"-h"}, "usage: gtusernum"},
      {"gtusernum", {"--version"}, "gtusernum 1.01\n"},
      {"quarvelsig", {"--help"}, "usage: quarvelsig"},
      {"quarvelsig", {"--version"}, "quarvelsig 1.21\n"},
      {"quarvel-setup", {"--help"}, "usage: quarvel-setup"},
      {"quarvel-setup", {"--version", newFolder}, "quarvel-setup 1.21\n"},
      {"quarvel-setup", {newFolder, "-h"}, "usage: quarvel-setup"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program + " " + row.args[0]);
    const auto before = TreeSnapshot(Host().Root());
    ProgramRun run;
    if (row.program == "quarvel-setup") {
      LaunchOptions launch;
      launch.workingDirectory = Host().Root();
      std::vector<std::string> argv = {BinDir() + "/quarvel-setup"};
      argv.insert(argv.end(), row.args.begin(), row.args.end());
      run = RunProgram(argv, launch);
    } else {
      run = Host().Run(row.args, {}, row.program);
    }
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_TRUE(run.out.starts_with(row.shows)) << run.out;
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(SameTree(before, TreeSnapshot(Host().Root())));
  }
  // Every other first parameter is a run's, as the batch file has always given them.
  ProgramRun run = Host().Run({"--Version"});
  EXPECT_TRUE(Has(run.out, "finished, errorlevel 32")) << run.Both();
}

}  // namespace
}  // namespace e2e
