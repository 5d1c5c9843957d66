/*
 * Checks reading, deleting and locking on real links, fifos and folders in a temporary folder.
 * Several HeldFile objects in one process play the part of several programs, which works because
 * an open-file lock belongs to the open file and not to the process. Some rows expect a name in
 * the other case to be missing, so the temporary folder must be on a file system that tells the
 * cases apart.
 */
#include "common/platform/shared_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary, closed at the end of the statement, so the bytes are in the file
// before the next step.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(SharedFolder, ReadsOnlyAPlainFileOfOneNameWithinItsLimit) {
  test_support::ScopedTempDir dir;
  const std::string plain = dir / "PLAIN.REQ";
  Write(plain, "hello");
  fs::create_symlink(plain, dir / "LINK.REQ");
  // Both names now have a link count of 2, so PLAIN.REQ would be refused as well until HARD.REQ is
  // removed.
  fs::create_hard_link(plain, dir / "HARD.REQ");
  // One byte more than the limit of 512 used below.
  Write(dir / "BIG.REQ", std::string(513, 'x'));
  // Nobody ever opens this fifo for writing, so an open that waited for a writer would hang the
  // test.
  ASSERT_EQ(mkfifo((dir / "FIFO.REQ").c_str(), 0600), 0);
  fs::create_directory(dir / "DIR.REQ");
  struct Row {
    const char* name;
    UntrustedFile::Status status;
  };
  const Row rows[] = {
      {"LINK.REQ", UntrustedFile::Status::Link},        {"HARD.REQ", UntrustedFile::Status::HardLink},
      {"BIG.REQ", UntrustedFile::Status::TooLarge},     {"FIFO.REQ", UntrustedFile::Status::NotRegular},
      {"DIR.REQ", UntrustedFile::Status::NotRegular},   {"NONE.REQ", UntrustedFile::Status::Missing},
      {"plain.req", UntrustedFile::Status::Missing},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const UntrustedFile file = ReadUntrustedFile(dir / row.name, 512);
    EXPECT_EQ(file.status, row.status) << file.reason;
    EXPECT_EQ(file.bytes, "");
  }
  // Once the hard link is gone the file has one name again.
  fs::remove(dir / "HARD.REQ");
  const UntrustedFile file = ReadUntrustedFile(plain, 512);
  EXPECT_EQ(file.status, UntrustedFile::Status::Ok) << file.reason;
  EXPECT_EQ(file.bytes, "hello");
}

TEST(SharedFolder, RemovesTheExactNameOnlyAndOnlyOnce) {
  test_support::ScopedTempDir dir;
  Write(dir / "ABC.REQ", "x");
  EXPECT_EQ(RemoveExactly(dir / "abc.req").status, FileResult::Status::Missing) << "no look-up ignoring case";
  fs::create_symlink(dir / "ABC.REQ", dir / "LINK.REQ");
  EXPECT_TRUE(RemoveExactly(dir / "LINK.REQ").ok());
  EXPECT_TRUE(fs::exists(dir / "ABC.REQ")) << "a link goes, never what it names";
  EXPECT_TRUE(RemoveExactly(dir / "ABC.REQ").ok());
  EXPECT_EQ(RemoveExactly(dir / "ABC.REQ").status, FileResult::Status::Missing);
}

TEST(SharedFolder, AHeldFileIsKnownAsHeldUntilItIsClosed) {
  test_support::ScopedTempDir dir;
  const std::string path = dir / "A.OUT";
  // The question must not make the file, or CreateNew below would fail with EEXIST.
  EXPECT_FALSE(FileIsHeld(path));
  {
    HeldFile answer;
    ASSERT_TRUE(answer.CreateNew(path).ok());
    EXPECT_TRUE(FileIsHeld(path));
    ASSERT_TRUE(answer.Write("ab").ok());
    ASSERT_TRUE(answer.Write("c").ok());
    HeldFile again;
    EXPECT_EQ(again.CreateNew(path).error, EEXIST) << "never an existing file";
  }
  // The end of the block destroyed `answer`, which closed the file and dropped its lock.
  EXPECT_FALSE(FileIsHeld(path));
  std::ifstream in(path);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abc");
  // The link's target does not exist, so an open that followed the link would create ELSEWHERE.
  fs::create_symlink(dir / "ELSEWHERE", dir / "B.OUT");
  HeldFile linked;
  EXPECT_FALSE(linked.CreateNew(dir / "B.OUT").ok());
  EXPECT_FALSE(fs::exists(dir / "ELSEWHERE")) << "never written through a link";
}

TEST(SharedFolder, OneLockOneHolder) {
  test_support::ScopedTempDir dir;
  const std::string path = dir / "QBRIDGE.LCK";
  HeldFile first, second;
  bool taken = false;
  ASSERT_TRUE(first.OpenAndLock(path, taken).ok());
  EXPECT_TRUE(taken);
  // The lock file exists by now and opens without trouble; it is the lock that is refused, which
  // is Ok with `taken` false.
  ASSERT_TRUE(second.OpenAndLock(path, taken).ok());
  EXPECT_FALSE(taken);
  EXPECT_TRUE(FileIsHeld(path));
  // Close leaves the file in place, so `second` locks the same file and not a new one.
  first.Close();
  ASSERT_TRUE(second.OpenAndLock(path, taken).ok());
  EXPECT_TRUE(taken);
}

}  // namespace
}  // namespace common
