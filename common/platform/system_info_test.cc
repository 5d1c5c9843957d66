/*
 * Checks the environment, program path and memory functions against the real system. The path
 * tests share a fixture that builds a small tree with a program, a link to it and a link to a
 * directory, then change the current directory or PATH and compare what ProgramPath gives. The
 * memory test puts a forked child under an address-space limit and reads the verdict from its exit
 * status.
 */
#include "common/platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ScopedCurrentDirectory;
using test_support::ScopedEnvironment;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;
namespace fs = std::filesystem;

TEST(Environment, UnsetGivesEmpty) {
  ScopedEnvironment set("QUARVEL_TEST_VALUE", "C:\\GT");
  EXPECT_EQ(GetEnvironment("QUARVEL_TEST_VALUE"), "C:\\GT");
  ScopedEnvironment unset("QUARVEL_TEST_VALUE");
  EXPECT_EQ(GetEnvironment("QUARVEL_TEST_VALUE"), "");
}

class ProgramPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(temp_ / "opt/bin/quarvel", "#!\n");
    // The PATH search takes only regular files that may be executed.
    fs::permissions(temp_ / "opt/bin/quarvel", fs::perms::owner_all);
    fs::create_directories(temp_ / "bbs");
    fs::create_symlink(temp_ / "opt/bin/quarvel", temp_ / "bbs/QUARVEL");
    fs::create_directory_symlink(temp_ / "bbs", temp_ / "bbslink");
  }
  ScopedTempDir temp_;
};

TEST_F(ProgramPathTest, TheLastLinkNamesTheProgramDirectory) {
  ScopedCurrentDirectory here(temp_.path());
  // Read back from the system, so links above the temporary directory are already resolved, as
  // they are in the result of ProgramPath.
  std::string root = fs::current_path().string();
  struct Row {
    std::string argv0;
    std::string path;
  };
  const Row rows[] = {
      {temp_ / "bbs/QUARVEL", root + "/bbs/QUARVEL"},  // a link in the BBS folder: not followed
      {"bbs/QUARVEL", root + "/bbs/QUARVEL"},          // relative to the start directory
      {"./bbs/../bbs/QUARVEL", root + "/bbs/QUARVEL"},
      {"bbslink/QUARVEL", root + "/bbs/QUARVEL"},      // links in the directories are resolved
      {"opt/bin/quarvel", root + "/opt/bin/quarvel"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.argv0);
    EXPECT_EQ(ProgramPath(row.argv0), row.path);
  }
}

TEST_F(ProgramPathTest, ANameWithoutDirectoryIsSearchedOnPath) {
  // The first entry does not exist and the empty one means the current directory. QUARVEL is then
  // found in bbs, while quarvel, differing in case, is passed over there and found in opt/bin.
  ScopedEnvironment path("PATH", "/nonexistent::" + (temp_ / "bbs") + ":" + (temp_ / "opt/bin"));
  std::string bbs = fs::canonical(temp_ / "bbs").string();
  EXPECT_EQ(ProgramPath("QUARVEL"), bbs + "/QUARVEL");
  EXPECT_EQ(ProgramPath("quarvel"), fs::canonical(temp_ / "opt/bin").string() + "/quarvel");
  // Not on PATH at all: the running executable.
  EXPECT_EQ(ProgramPath("no-such-program"), fs::read_symlink("/proc/self/exe").string());
}

TEST(MemoryFigures, FollowTheAddressSpaceLimit) {
  EXPECT_GT(MemoryAvailable(), 0u);
  EXPECT_GE(HeapFree(), 65521u);  // the scan's read buffer must fit
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer's shadow memory does not fit under a limit";
#endif
  // A child under a limit reports the limit, and heap room within it.
  pid_t child = fork();
  if (child == 0) {
    // 3 << 30 is 3221225472 bytes, 3 GiB. The hard limit drops too, and an unprivileged process
    // cannot raise it again, so this must stay in the child.
    struct rlimit limit = {3ull << 30, 3ull << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    bool ok = MemoryAvailable() == (3ull << 30) && HeapFree() <= (3ull << 30) && HeapFree() >= 65521;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace common
