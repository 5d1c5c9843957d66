/*
 * Exercises the file operations against a real file system and checks both the FileResult and what
 * then lies on the disk. Apart from the plain table of error numbers, the tests build their files
 * under the fixture's own temporary folder, act through the functions under test, and look at the
 * outcome with helpers that go round them. Conditions that would harm the test process, such as a
 * limit on file size or a deadly signal, are set up in a forked child, whose exit status carries
 * the verdict back. A second fixture adds a folder on another file system, so that a move has to
 * copy.
 */
#include "common/platform/disk.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ReadFileBytes;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;
namespace fs = std::filesystem;

// Uses lstat, so a link gives its own mode and not its target's. The mask drops the file type and
// keeps the permission bits; a missing entry gives 0, the same as a file with no permissions.
mode_t ModeOf(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// Whole seconds only, which is enough to compare a file's date before and after a move; -1 marks
// an entry that cannot be looked at.
int64_t ModificationTime(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  // Names with a leading dot are listed too, so a temporary file left behind shows up in the
  // comparisons. The iterator gives no fixed order, hence the sort.
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs `body` in a child that may write files of at most `maxBytes` (a full disk, as far as
// the writer can tell); the child's exit code (255 when it did not end normally).
int RunWithFileSizeLimit(uint64_t maxBytes, const std::function<bool()>& body) {
  // The limit is set in a child because it holds for a whole process, and a hard limit once
  // lowered cannot be raised again without privilege. What the child writes stays on the disk for
  // the parent to check, but changes to variables captured by `body` are lost.
  pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG
    struct rlimit limit = {maxBytes, maxBytes};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    // _exit keeps the child from running on into the rest of the parent's test and from running
    // its exit handlers. The codes are 0 when `body` held, 1 when it did not, and 2 when the limit
    // could not be set.
    _exit(body() ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

// The test framework builds a new fixture object for each test, so names such as GAME.ZIP can be
// used again without one test seeing another's files.
class DiskTest : public ::testing::Test {
 protected:
  ScopedTempDir temp_;
};

TEST(DosErrors, ErrnoMapsToDosNumbers) {
  // EEXIST stands for the errors without a number of their own, which keep their low 8 bits; 0 has
  // to stay 0, or success would read as an error.
  const std::pair<int, int> rows[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {ENOMEM, 8},
                                      {E2BIG, 8},  {ENOEXEC, 11}, {EEXIST, EEXIST & 0xFF}, {0, 0}};
  for (auto [error, dos] : rows) {
    SCOPED_TRACE(error);
    EXPECT_EQ(DosErrorOf(error), dos);
  }
  FileResult missing;
  missing.status = FileResult::Status::Missing;
  missing.error = ENOENT;
  EXPECT_EQ(missing.DosError(), 2);
  EXPECT_EQ(FileResult{}.DosError(), 0);
}

TEST_F(DiskTest, MissingIsKeptApartFromFailed) {
  WriteFileBytes(temp_ / "FILE", "x");
  FileResult gone = DeleteFile(temp_ / "NOPE");
  EXPECT_EQ(gone.status, FileResult::Status::Missing);
  EXPECT_NE(gone.message.find("NOPE"), std::string::npos) << gone.message;
  EXPECT_EQ(DeleteFile(temp_ / "FILE/UNDER").status, FileResult::Status::Missing);  // ENOTDIR

  // The name is taken by a file, not a folder, and the answer is still EEXIST: something is there,
  // so it counts as Failed and not as Missing.
  FileResult exists = MakeDirectory(temp_ / "FILE");
  EXPECT_EQ(exists.status, FileResult::Status::Failed);
  EXPECT_EQ(exists.error, EEXIST);
  EXPECT_EQ(DeleteFile(temp_.path()).status, FileResult::Status::Failed);  // a directory is no file
  EXPECT_TRUE(DirectoryExists(temp_.path()));
}

TEST_F(DiskTest, OnlyRegularFilesOpenForReading) {
  // Where a host file belongs, a folder, a fifo or a link to a folder is no file: opening
  // it for reading fails at once (a fifo must not wait for a writer) as a missing file does.
  fs::create_directory(temp_ / "FOLDER");
  ASSERT_EQ(mkfifo((temp_ / "FIFO").c_str(), 0600), 0);
  ASSERT_EQ(symlink((temp_ / "FOLDER").c_str(), (temp_ / "LINK").c_str()), 0);
  WriteFileBytes(temp_ / "FILE", "bytes");
  struct Row { const char* name; int error; };
  // LINK gives the error of the folder it leads to, since opening follows links. The last row
  // names FOLDER in another case and must reach the same entry, giving EISDIR and not a missing
  // file.
  const Row rows[] = {{"FOLDER", EISDIR}, {"FIFO", EINVAL}, {"LINK", EISDIR}, {"folder", EISDIR}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (File::Mode mode : {File::Mode::Read, File::Mode::ReadWrite}) {
      File file;
      FileResult opened = file.Open(temp_ / row.name, mode);
      EXPECT_EQ(opened.status, FileResult::Status::Failed);
      EXPECT_EQ(opened.error, row.error);
      EXPECT_FALSE(file.IsOpen());
    }
    // Starts with old content to show that a failed read empties the string, so a caller cannot
    // take leftovers for the file's bytes.
    std::string bytes = "old";
    EXPECT_FALSE(ReadWholeFile(temp_ / row.name, bytes).ok());
    EXPECT_EQ(bytes, "");
  }
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(temp_ / "file", bytes).ok());  // a file in another case still opens
  EXPECT_EQ(bytes, "bytes");
  File file;
  ASSERT_TRUE(file.Open(temp_ / "FILE", File::Mode::ReadWrite).ok());
  // ReadWrite neither truncates nor starts at the end: one byte written at position 0 turns
  // "bytes" into "Bytes".
  EXPECT_TRUE(file.Write("B", 1).ok());
  EXPECT_TRUE(file.Close().ok());
  EXPECT_EQ(ReadFileBytes(temp_ / "FILE"), "Bytes");
}

TEST_F(DiskTest, RenameNeverReplacesAnExistingFile) {
  WriteFileBytes(temp_ / "A.ZIP", "first");
  WriteFileBytes(temp_ / "B.ZIP", "second");
  FileResult result = RenameFile(temp_ / "A.ZIP", temp_ / "B.ZIP");
  EXPECT_EQ(result.status, FileResult::Status::Failed);
  EXPECT_EQ(result.error, EEXIST);
  EXPECT_EQ(ReadFileBytes(temp_ / "A.ZIP"), "first");
  EXPECT_EQ(ReadFileBytes(temp_ / "B.ZIP"), "second");

  // The target text in another case names the existing file: still not replaced.
  EXPECT_FALSE(RenameFile(temp_ / "A.ZIP", temp_ / "b.zip").ok());
  EXPECT_EQ(ReadFileBytes(temp_ / "B.ZIP"), "second");

  // The source is named in another case as well, and the new name is free, so this rename
  // succeeds. A.ZIP is then gone, which makes the next attempt Missing and not Failed.
  ASSERT_TRUE(RenameFile(temp_ / "a.zip", temp_ / "C.ZIP").ok());
  EXPECT_EQ(ReadFileBytes(temp_ / "C.ZIP"), "first");
  EXPECT_EQ(RenameFile(temp_ / "A.ZIP", temp_ / "D.ZIP").status, FileResult::Status::Missing);
}

// The answer for each path belongs to that path, across the groups the flush works in; a
// missing file or a link (never followed) is not flushed.
TEST_F(DiskTest, FlushingManyFilesTellsWhichWereFlushed) {
  std::vector<std::string> paths;
  std::vector<bool> expected;
  for (int i = 0; i < 150; ++i) {
    // The remainder of i by 7 picks the kind: F3, F10 and so on are never made, F5, F12 and so on
    // are links, and the rest are files. The pattern does not line up with round group sizes, so
    // an answer stored at the wrong index would show.
    const std::string path = temp_ / ("F" + std::to_string(i));
    const int kind = i % 7;
    if (kind == 3) {
      // missing
    } else if (kind == 5) {
      // F0 is a regular file that was written in the first round, so the link would flush well if
      // it were followed; only the refusal to follow it gives false.
      fs::create_symlink(temp_ / "F0", path);
    } else {
      WriteFileBytes(path, "data " + std::to_string(i));
    }
    paths.push_back(path);
    expected.push_back(kind != 3 && kind != 5);
  }
  std::vector<bool> flushed;
  FlushFilesToDisk(paths, flushed);
  EXPECT_EQ(flushed, expected);
  // `flushed` still holds 150 answers here; an empty list of paths has to clear them.
  FlushFilesToDisk({}, flushed);
  EXPECT_TRUE(flushed.empty());
}

// What an unpacker leaves: files, a read-only folder with a file in it, nested folders and
// links, one to a file outside and one to a folder outside. All of it goes, the folder
// stays, and nothing a link points to is touched.
TEST_F(DiskTest, EmptyingAFolderDeletesLinksNotWhatTheyPointTo) {
  const std::string work = temp_ / "work";
  WriteFileBytes(temp_ / "outside/KEEP.TXT", "host file");
  WriteFileBytes(work + "/A.EXE", "a");
  WriteFileBytes(work + "/RO/B.EXE", "b");
  WriteFileBytes(work + "/DEEP/ER/C.EXE", "c");
  fs::create_symlink(temp_ / "outside/KEEP.TXT", work + "/LINK.TXT");
  fs::create_symlink(temp_ / "outside", work + "/DIRLINK");
  // Without the write bit on the folder, an ordinary user cannot delete B.EXE from it, so
  // EmptyFolder has to change the mode before it goes in.
  fs::permissions(work + "/RO", fs::perms::owner_read | fs::perms::owner_exec);
  EmptyFolder(work);
  EXPECT_TRUE(fs::is_directory(work));
  EXPECT_TRUE(fs::is_empty(work));
  EXPECT_EQ(ReadFileBytes(temp_ / "outside/KEEP.TXT"), "host file");
}

TEST_F(DiskTest, MoveWithinOneFileSystemKeepsTheFile) {
  WriteFileBytes(temp_ / "upload/GAME.ZIP", "archive bytes");
  fs::create_directories(temp_ / "files");
  // Both texts differ from the disk in case and use a backslash, so they have to be mapped before
  // the rename; the file lands in the existing folder "files", not in a new "FILES".
  ASSERT_TRUE(MoveFile(temp_ / "UPLOAD\\game.zip", temp_ / "FILES\\GAME.ZIP").ok());
  EXPECT_FALSE(FileExists(temp_ / "upload/GAME.ZIP"));
  EXPECT_EQ(ReadFileBytes(temp_ / "files/GAME.ZIP"), "archive bytes");
}

TEST_F(DiskTest, FailedMovesLeaveTheSourceInPlace) {
  WriteFileBytes(temp_ / "upload/GAME.ZIP", "new");
  WriteFileBytes(temp_ / "files/GAME.ZIP", "old");
  EXPECT_EQ(MoveFile(temp_ / "upload/GAME.ZIP", temp_ / "files/GAME.ZIP").error, EEXIST);
  // Here the target's folder is missing, while the move before met a taken name. The source must
  // outlive both kinds of failure.
  EXPECT_FALSE(MoveFile(temp_ / "upload/GAME.ZIP", temp_ / "nodir/GAME.ZIP").ok());
  EXPECT_EQ(ReadFileBytes(temp_ / "upload/GAME.ZIP"), "new");
  EXPECT_EQ(ReadFileBytes(temp_ / "files/GAME.ZIP"), "old");
}

// A failed move of names a directory search gave (JoinHost paths, which begin with "//")
// was told with a doubled slash: "rename //srv/gt/upload/GAME.ZIP to //srv/...".
TEST_F(DiskTest, AFailureNamesJoinedPathsWithOneLeadingSlash) {
  WriteFileBytes(temp_ / "upload/GAME.ZIP", "new");
  const std::string from = JoinHost(temp_ / "upload", "GAME.ZIP"), to = JoinHost(temp_ / "nodir", "GAME.ZIP");
  ASSERT_TRUE(from.starts_with("//"));
  const FileResult moved = MoveFile(from, to);
  ASSERT_FALSE(moved.ok());
  // Only the first of the two slashes is cut, so the expected text has the path as it would be
  // written by hand. Both paths of a rename are named in the message, and each needs the same
  // treatment.
  EXPECT_EQ(moved.message, "rename " + from.substr(1) + " to " + to.substr(1) + ": No such file or directory");
  const FileResult opened = File().Open(JoinHost(temp_ / "upload", "NONE.ZIP"), File::Mode::Read);
  EXPECT_EQ(opened.message, "open " + (temp_ / "upload/NONE.ZIP") + ": No such file or directory");
}

// A move of the file that was checked: another file renamed over its name, or the file
// written in place, is never moved in its stead; the one that is there stays where it is.
TEST_F(DiskTest, AMoveOfACheckedFileMovesThatFileOnly) {
  fs::create_directories(temp_ / "files");
  struct Row {
    const char* note;
    std::function<void()> change;  // after the identity is taken
    bool moves;
  };
  const std::string upload = temp_ / "upload/GAME.ZIP", target = temp_ / "files/GAME.ZIP";
  // Each change is seen by a different part of the identity. The replacement is another inode;
  // "CHECKED" has the same inode and the same 7 bytes of length as "checked", so only the times
  // differ; renaming away and back leaves inode, size and modification time alone and moves just
  // the change time.
  const Row rows[] = {
      {"unchanged", [] {}, true},
      {"another file renamed over it",
       [&] {
         WriteFileBytes(temp_ / "upload/OTHER", "replacement");
         fs::rename(temp_ / "upload/OTHER", upload);
       },
       false},
      {"written in place, its size kept", [&] { WriteFileBytes(upload, "CHECKED"); }, false},
      {"renamed away and back", [&] {
         fs::rename(upload, temp_ / "upload/AWAY");
         fs::rename(temp_ / "upload/AWAY", upload);
       }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // A row that moved the file leaves it under the target name, where it would make the next row
    // fail with EEXIST and not with ESTALE.
    fs::remove(target);
    WriteFileBytes(upload, "checked");
    FileIdentity checked;
    ASSERT_TRUE(IdentityOf(upload, checked).ok());
    EXPECT_TRUE(checked.regular);
    EXPECT_EQ(checked.links, 1u);
    usleep(2000);  // a change time of its own for a change
    row.change();
    const FileResult moved = MoveFile(upload, target, &checked);
    EXPECT_EQ(moved.ok(), row.moves) << moved.message;
    if (row.moves) {
      EXPECT_EQ(ReadFileBytes(target), "checked");
      continue;
    }
    EXPECT_EQ(moved.error, ESTALE);
    // Wherever the check was made, before the rename or after it, the end must look the same: a
    // file under the upload name and nothing under the target.
    EXPECT_TRUE(FileExists(upload));
    EXPECT_FALSE(FileExists(target));
  }
}

// A file under a name of the program's own gets its name back when a signal ends the
// program, but never over a file that came under that name meanwhile.
TEST_F(DiskTest, ARenameIfEndedIsMadeOnlyWhenASignalEndsTheProgram) {
  struct Row {
    const char* note;
    bool signalled, nameTaken;
  } rows[] = {{"SIGTERM", true, false}, {"SIGTERM, the name taken meanwhile", true, true}, {"a normal end", false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    fs::remove(temp_ / "GAME.ZIP");
    WriteFileBytes(temp_ / ".quarvel-taken.GAME.ZIP", "taken");
    if (row.nameTaken) WriteFileBytes(temp_ / "GAME.ZIP", "another");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      {
        // The inner block matters: in the row without a signal the destructor runs at its closing
        // brace, before _exit, which would skip it. That withdraws the rename, so the file keeps
        // its taken name.
        RenameIfEnded back(JoinHost(temp_.path(), ".quarvel-taken.GAME.ZIP"), temp_ / "GAME.ZIP");
        if (row.signalled) raise(SIGTERM);
      }
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child has to die of SIGTERM itself and not merely exit, so that whoever waits for the
    // program still sees how it ended after the clean-up ran.
    EXPECT_EQ(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM, row.signalled);
    // The taken name is free again only if the rename was made, which needs a signal and an unused
    // target. With the name taken meanwhile, both files remain, each with its own bytes.
    EXPECT_EQ(fs::exists(temp_ / ".quarvel-taken.GAME.ZIP"), !row.signalled || row.nameTaken);
    // The empty text is for the normal end, where GAME.ZIP was never made and reading it gives no
    // bytes.
    EXPECT_EQ(ReadFileBytes(temp_ / "GAME.ZIP"), row.nameTaken ? "another" : row.signalled ? "taken" : "");
    fs::remove(temp_ / ".quarvel-taken.GAME.ZIP");
  }
}

// Runs the move where rename cannot work, because source and target lie on different devices,
// which forces the copy and delete. It shares temp_ with its base and adds a second folder,
// other_, on /dev/shm.
class CrossDeviceMoveTest : public DiskTest {
 protected:
  void SetUp() override {
    struct stat shm, tmp;
    // With equal device numbers a plain rename would succeed and the copying would go untested, so
    // the test is skipped rather than passed for the wrong reason.
    if (stat("/dev/shm", &shm) != 0 || stat(temp_.path().c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
        access("/dev/shm", W_OK) != 0) {
      GTEST_SKIP() << "/dev/shm is not another writable file system here";
    }
    char pattern[] = "/dev/shm/quarvel-move-XXXXXX";
    // mkdtemp writes the chosen characters over the X's in place, so the pattern must be a
    // writable array; afterwards it holds the path of the new folder.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    other_ = pattern;
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failure in SetUp, when no folder was made and other_ is
    // still empty.
    if (!other_.empty()) fs::remove_all(other_);
  }
  std::string other_;
};

TEST_F(CrossDeviceMoveTest, CopiesThenDeletesTheSource) {
  std::string bytes(200000, '\0');
  // As 7 is odd, i * 7 runs through all 256 byte values before it repeats, so zero bytes and line
  // ends are among the copied data.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  WriteFileBytes(temp_ / "GAME.ZIP", bytes);
  // Gives the source a date well in the past; otherwise a copy that simply got the current time
  // could pass the comparison below. The time is read back afterwards and not assumed, since
  // packing goes through DOS date fields.
  ASSERT_TRUE(SetFileTime(temp_ / "GAME.ZIP", PackDosTime(1000000000)).ok());
  int64_t mtime = ModificationTime(temp_ / "GAME.ZIP");

  FileResult result = MoveFile(temp_ / "game.zip", other_ + "/GAME.ZIP");
  ASSERT_TRUE(result.ok()) << result.message;
  EXPECT_FALSE(FileExists(temp_ / "GAME.ZIP"));
  EXPECT_EQ(ReadFileBytes(other_ + "/GAME.ZIP"), bytes);
  EXPECT_EQ(ModificationTime(other_ + "/GAME.ZIP"), mtime);  // the file keeps its date
}

TEST_F(CrossDeviceMoveTest, NeverReplacesAndKeepsTheSourceOnFailure) {
  WriteFileBytes(temp_ / "GAME.ZIP", "new");
  WriteFileBytes(other_ + "/GAME.ZIP", "old");
  EXPECT_FALSE(MoveFile(temp_ / "GAME.ZIP", other_ + "/GAME.ZIP").ok());
  EXPECT_EQ(ReadFileBytes(other_ + "/GAME.ZIP"), "old");
  EXPECT_FALSE(MoveFile(temp_ / "GAME.ZIP", other_ + "/missing/GAME.ZIP").ok());
  EXPECT_EQ(ReadFileBytes(temp_ / "GAME.ZIP"), "new");
  // The exact list also rules out a leftover temporary copy, which would lie in the target's
  // folder under a name beginning with a dot.
  EXPECT_EQ(NamesIn(other_), std::vector<std::string>{"GAME.ZIP"});

  // Only a regular file is copied: a link to it is not followed onto the other disk.
  fs::create_symlink(temp_ / "GAME.ZIP", temp_ / "LINK.ZIP");
  EXPECT_FALSE(MoveFile(temp_ / "LINK.ZIP", other_ + "/LINK.ZIP").ok());
  EXPECT_TRUE(fs::is_symlink(temp_ / "LINK.ZIP"));
  EXPECT_FALSE(FileExists(other_ + "/LINK.ZIP"));
}

TEST_F(CrossDeviceMoveTest, ACopyOfACheckedFileIsMadeFromThatFileOnly) {
  WriteFileBytes(temp_ / "GAME.ZIP", "checked");
  FileIdentity checked;
  ASSERT_TRUE(IdentityOf(temp_ / "GAME.ZIP", checked).ok());
  usleep(2000);
  WriteFileBytes(temp_ / "OTHER", "replacement");
  // The name now leads to another inode, so the copy must be refused even though the path text is
  // unchanged.
  fs::rename(temp_ / "OTHER", temp_ / "GAME.ZIP");
  const FileResult moved = MoveFile(temp_ / "GAME.ZIP", other_ + "/GAME.ZIP", &checked);
  EXPECT_EQ(moved.error, ESTALE) << moved.message;
  EXPECT_EQ(ReadFileBytes(temp_ / "GAME.ZIP"), "replacement");
  EXPECT_TRUE(NamesIn(other_).empty()) << "no copy, whole or cut, is left on the other disk";

  // The same call succeeds once the identity is taken afresh, which shows that the change caused
  // the refusal and not the mere use of `expected` across devices.
  ASSERT_TRUE(IdentityOf(temp_ / "GAME.ZIP", checked).ok());
  ASSERT_TRUE(MoveFile(temp_ / "GAME.ZIP", other_ + "/GAME.ZIP", &checked).ok());
  EXPECT_EQ(ReadFileBytes(other_ + "/GAME.ZIP"), "replacement");
  EXPECT_FALSE(FileExists(temp_ / "GAME.ZIP"));
}

TEST_F(CrossDeviceMoveTest, AFullDiskLeavesTheSourceAndNoPartialTarget) {
  const std::string bytes(300000, 'u');
  WriteFileBytes(temp_ / "GAME.ZIP", bytes);
  std::string target = other_ + "/GAME.ZIP";
  // The limit lies at a third of the file's size, so the copy breaks off part way. It holds for
  // writing only: the source can be larger and still be read.
  int code = RunWithFileSizeLimit(100000, [&] {
    FileResult result = MoveFile(temp_ / "GAME.ZIP", target);
    return !result.ok() && result.error == EFBIG;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(temp_ / "GAME.ZIP"), bytes);
  EXPECT_TRUE(NamesIn(other_).empty());
}

TEST_F(DiskTest, CopyNeverReplacesAndKeepsBytes) {
  // The length is given because the text holds a zero byte, where a plain literal would end after
  // "a"; the 5 bytes are a, NUL, b, CR and LF.
  WriteFileBytes(temp_ / "A", std::string("a\0b\r\n", 5));
  ASSERT_TRUE(CopyFile(temp_ / "A", temp_ / "B").ok());
  EXPECT_EQ(ReadFileBytes(temp_ / "B"), std::string("a\0b\r\n", 5));
  WriteFileBytes(temp_ / "C", "keep");
  EXPECT_EQ(CopyFile(temp_ / "A", temp_ / "C").error, EEXIST);
  EXPECT_EQ(ReadFileBytes(temp_ / "C"), "keep");
  EXPECT_EQ(CopyFile(temp_ / "NOPE", temp_ / "D").status, FileResult::Status::Missing);
  // A missing source must be noticed without leaving an empty target behind.
  EXPECT_FALSE(FileExists(temp_ / "D"));
}

TEST_F(DiskTest, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  WriteFileBytes(temp_ / "dir/Files.bbs", "old list\r\n");
  // A mode that a newly made file would hardly get by default, so finding it afterwards shows that
  // it was carried over from the old file to its replacement.
  chmod((temp_ / "dir/Files.bbs").c_str(), 0640);
  // The text is in capitals, yet the file keeps its spelling "Files.bbs": the path is mapped to
  // the existing entry first. Otherwise the folder would end up with two files whose names differ
  // only in case.
  ASSERT_TRUE(WriteFileAtomically(temp_ / "DIR/FILES.BBS", "new list\r\n").ok());
  EXPECT_EQ(ReadFileBytes(temp_ / "dir/Files.bbs"), "new list\r\n");
  EXPECT_EQ(ModeOf(temp_ / "dir/Files.bbs"), 0640u);
  EXPECT_EQ(NamesIn(temp_ / "dir"), std::vector<std::string>{"Files.bbs"});

  ASSERT_TRUE(WriteFileAtomically(temp_ / "dir/NEW.CTL", "").ok());
  EXPECT_TRUE(FileExists(temp_ / "dir/NEW.CTL"));

  // A target that cannot be replaced: the old entry stays and nothing is left behind.
  fs::create_directories(temp_ / "dir/BUSY/inner");
  // A file cannot be renamed over a folder, so this fails at the last step, after the new content
  // was written; the temporary file has to be removed on that path too.
  EXPECT_FALSE(WriteFileAtomically(temp_ / "dir/BUSY", "x").ok());
  EXPECT_TRUE(DirectoryExists(temp_ / "dir/BUSY/inner"));
  EXPECT_EQ(NamesIn(temp_ / "dir"), (std::vector<std::string>{"BUSY", "Files.bbs", "NEW.CTL"}));
  EXPECT_EQ(WriteFileAtomically(temp_ / "nodir/X", "x").status, FileResult::Status::Missing);
}

TEST_F(DiskTest, AFullDiskKeepsOldFilesWholeAndLeavesNoPartialFiles) {
  const std::string old = "old list\r\n";
  WriteFileBytes(temp_ / "dir/Files.bbs", old);
  WriteFileBytes(temp_ / "BIG", std::string(5000, 'b'));
  // Three steps under a limit of 1000 bytes: the 5000 byte rewrite and the 5000 byte copy both
  // fail, then the list of 10 bytes is copied without trouble, so the old file is still whole and
  // small writes still work.
  int code = RunWithFileSizeLimit(1000, [&] {
    return WriteFileAtomically(temp_ / "dir/Files.bbs", std::string(5000, 'n')).error == EFBIG &&
           CopyFile(temp_ / "BIG", temp_ / "dir/BIGCOPY").error == EFBIG &&
           CopyFile(temp_ / "dir/Files.bbs", temp_ / "dir/COPY").ok();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(temp_ / "dir/Files.bbs"), old);
  EXPECT_EQ(NamesIn(temp_ / "dir"), (std::vector<std::string>{"COPY", "Files.bbs"}));
}

// A run killed in the middle of a rewrite leaves its temporary file; the next run deletes it,
// but never the temporary file of a writer that still runs, nor anything else.
TEST_F(DiskTest, StaleTemporariesOfKilledWritersAreDeleted) {
  // A writer that has ended: a child left unreaped (a zombie), so that no other process can
  // take its pid while the test runs.
  pid_t child = fork();
  if (child == 0) _exit(0);
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  // The parent process serves as the living writer: it runs, and its pid is not that of this test.
  const std::string gone = std::to_string(child), alive = std::to_string(getppid());
  // Only the first two fit the shape and belong to an ended process. The others stay, in order:
  // the writer still runs, the leading dot is missing, there is no "-n" after the pid, "x" is no
  // pid, and the last is an ordinary file.
  const std::vector<std::string> names = {".Files.bbs." + gone + "-0.tmp", ".LETTER.sys." + gone + "-3.tmp",
                                          ".Files.bbs." + alive + "-0.tmp", "Files.bbs." + gone + "-0.tmp",
                                          ".Files.bbs." + gone + ".tmp", ".Files.bbs.x-0.tmp", "Files.bbs"};
  for (const std::string& name : names) {
    WriteFileBytes(temp_ / ("dir/" + name), "x");
  }
  EXPECT_EQ(RemoveStaleTemporaries(temp_ / "dir"), 2);
  std::vector<std::string> left = {".Files.bbs." + alive + "-0.tmp", ".Files.bbs." + gone + ".tmp",
                                   ".Files.bbs.x-0.tmp", "Files.bbs", "Files.bbs." + gone + "-0.tmp"};
  // Which of the two pids sorts first is not known beforehand, so the expected names are sorted
  // like those of NamesIn.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(NamesIn(temp_ / "dir"), left);
  EXPECT_EQ(RemoveStaleTemporaries(temp_ / "no such dir"), 0);

  // Only the temporaries of the files named: an upload held under a hidden name of that
  // shape in the upload directory is no temporary of its lists.
  for (const std::string& name : {".Files.bbs." + gone + "-1.tmp", ".files.BBS." + gone + "-2.tmp",
                                  ".quarvel-taken.X." + gone + "-0.tmp", ".HELD-UL.zup." + gone + "-0.tmp"}) {
    WriteFileBytes(temp_ / ("dir/" + name), "x");
  }
  // Two go, as ".files.BBS." matches "Files.bbs" without regard to case. The other two have the
  // same shape and the same ended pid, but belong to names not asked for.
  EXPECT_EQ(RemoveStaleTemporaries(temp_ / "dir", {"Files.bbs", "Files.cbs"}), 2);
  EXPECT_TRUE(fs::exists(temp_ / ("dir/.quarvel-taken.X." + gone + "-0.tmp")));
  // Now the held upload's name is given, so its one temporary goes, while the taken file still
  // stays.
  EXPECT_EQ(RemoveStaleTemporaries(temp_ / "dir", {"HELD-UL.zup", "PUTAWAY.zup"}), 1);
  EXPECT_TRUE(fs::exists(temp_ / ("dir/.quarvel-taken.X." + gone + "-0.tmp")));
  int status = 0;
  // Reaps the child at last; until here its pid had to stay occupied.
  waitpid(child, &status, 0);
}

TEST_F(DiskTest, AttributesFollowTheOwnersWriteBitAndTheEntryKind) {
  WriteFileBytes(temp_ / "PLAIN.TXT", "x");
  WriteFileBytes(temp_ / ".hidden", "x");
  fs::create_directories(temp_ / "SUB");
  fs::create_symlink(temp_ / "PLAIN.TXT", temp_ / "LINK");
  struct Row {
    std::string name;
    uint8_t attributes;
  };
  const Row rows[] = {{"PLAIN.TXT", 0}, {".hidden", kHidden}, {"SUB", kDirectory}, {"LINK", kSystem}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts with all bits set, so bits that the call failed to write would show up in the
    // comparison.
    uint8_t attributes = 0xFF;
    ASSERT_TRUE(GetAttributes(temp_ / row.name, attributes).ok());
    EXPECT_EQ(attributes, row.attributes);
  }

  // Hidden and system are asked for as well, but the host file has nowhere to keep them, so only
  // read-only comes back.
  ASSERT_TRUE(SetAttributes(temp_ / "plain.txt", kReadOnly | kHidden | kSystem).ok());
  uint8_t attributes = 0;
  ASSERT_TRUE(GetAttributes(temp_ / "PLAIN.TXT", attributes).ok());
  EXPECT_EQ(attributes, kReadOnly);
  EXPECT_EQ(ModeOf(temp_ / "PLAIN.TXT") & S_IWUSR, 0u);

  // Setting attributes through a link never changes the file it points to.
  ASSERT_TRUE(SetAttributes(temp_ / "LINK", 0).ok());
  EXPECT_EQ(ModeOf(temp_ / "PLAIN.TXT") & S_IWUSR, 0u);

  ASSERT_TRUE(SetAttributes(temp_ / "PLAIN.TXT", 0).ok());
  EXPECT_NE(ModeOf(temp_ / "PLAIN.TXT") & S_IWUSR, 0u);
  EXPECT_EQ(GetAttributes(temp_ / "NOPE", attributes).status, FileResult::Status::Missing);
}

TEST_F(DiskTest, RemoveFileDeletesReadOnlyFilesButNotThroughLinks) {
  WriteFileBytes(temp_ / "SIG", "x");
  chmod((temp_ / "SIG").c_str(), 0444);
  ASSERT_TRUE(RemoveFile(temp_ / "sig").ok());
  EXPECT_FALSE(FileExists(temp_ / "SIG"));

  WriteFileBytes(temp_ / "TARGET", "x");
  chmod((temp_ / "TARGET").c_str(), 0444);
  fs::create_symlink(temp_ / "TARGET", temp_ / "LINK");
  ASSERT_TRUE(RemoveFile(temp_ / "LINK").ok());
  EXPECT_FALSE(fs::is_symlink(temp_ / "LINK"));
  // Clearing the attributes of the link must not reach its target: following it would have added
  // the owner's write bit to 0444.
  EXPECT_EQ(ModeOf(temp_ / "TARGET"), 0444u);
  EXPECT_EQ(RemoveFile(temp_ / "LINK").status, FileResult::Status::Missing);
}

TEST_F(DiskTest, FileTimeIsSetFromAPackedDateTime) {
  WriteFileBytes(temp_ / "F", "x");
  // Packs 14 July 1994, 13:45:30. The date half is 14 << 9 | 7 << 5 | 14 = 0x1CEE and the time
  // half 13 << 11 | 45 << 5 | 15 = 0x6DAF; seconds are kept in steps of two, so an odd second
  // could not come back unchanged.
  const uint32_t packed = (uint32_t{(1994 - 1980) << 9 | 7 << 5 | 14} << 16) | (13 << 11 | 45 << 5 | 30 / 2);
  ASSERT_TRUE(SetFileTime(temp_ / "f", packed).ok());
  std::vector<DirEntry> entries;
  ASSERT_TRUE(SearchDirectory(temp_.path(), "F", entries).ok());
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].dosTime, packed);
}

TEST_F(DiskTest, SameEntryIsDecidedByIdentityNotText) {
  fs::create_directories(temp_ / "Upload");
  fs::create_directory_symlink(temp_ / "Upload", temp_ / "alias");
  EXPECT_TRUE(SameEntry(temp_ / "UPLOAD\\", temp_ / "Upload"));
  EXPECT_TRUE(SameEntry(temp_ / "alias", temp_ / "Upload/."));
  fs::create_directories(temp_ / "Other");
  EXPECT_FALSE(SameEntry(temp_ / "Other", temp_ / "Upload"));
  // Equal texts are not enough: a missing entry has no device and inode to compare, so it is not
  // even the same as itself.
  EXPECT_FALSE(SameEntry(temp_ / "Missing", temp_ / "Missing"));
}

TEST_F(DiskTest, OpenFileReadsWritesSeeksAndAppends) {
  File file;
  ASSERT_TRUE(file.Open(temp_ / "DATA", File::Mode::CreateTruncate).ok());
  ASSERT_TRUE(file.Write("abcdef", 6).ok());
  ASSERT_TRUE(file.Close().ok());
  EXPECT_FALSE(file.IsOpen());

  ASSERT_TRUE(file.Open(temp_ / "data", File::Mode::ReadWrite).ok());
  ASSERT_TRUE(file.Seek(2).ok());
  // Overwrites in place, so "abcdef" becomes "abXYef"; reading from byte 1 then gives the 5 bytes
  // "bXYef", fewer than the buffer holds, and the next read finds the end.
  ASSERT_TRUE(file.Write("XY", 2).ok());
  ASSERT_TRUE(file.Seek(1).ok());
  char buf[16];
  std::size_t got = 0;
  ASSERT_TRUE(file.Read(buf, sizeof buf, got).ok());
  EXPECT_EQ(std::string(buf, got), "bXYef");
  ASSERT_TRUE(file.Read(buf, sizeof buf, got).ok());
  EXPECT_EQ(got, 0u);

  File moved = std::move(file);
  EXPECT_TRUE(moved.IsOpen());
  // The descriptor has gone over to `moved`, so only one object will close it. The emptied object
  // can be opened again, as the append below does.
  EXPECT_FALSE(file.IsOpen());  // NOLINT(bugprone-use-after-move)
  ASSERT_TRUE(moved.Close().ok());

  ASSERT_TRUE(file.Open(temp_ / "DATA", File::Mode::Append).ok());
  ASSERT_TRUE(file.Write("!", 1).ok());
  file.Close();
  EXPECT_EQ(ReadFileBytes(temp_ / "DATA"), "abXYef!");
  // Only CreateTruncate and Append may create a file; ReadWrite on a missing name must leave
  // nothing behind.
  EXPECT_EQ(file.Open(temp_ / "NONE", File::Mode::ReadWrite).status, FileResult::Status::Missing);
  EXPECT_FALSE(FileExists(temp_ / "NONE"));

  uint64_t size = 0;
  ASSERT_TRUE(FileSize(temp_ / "data", size).ok());
  EXPECT_EQ(size, 7u);
}

TEST_F(DiskTest, DirectoriesAreMadeChangedIntoAndRemoved) {
  ASSERT_TRUE(MakeDirectory(temp_ / "S.zup").ok());
  EXPECT_TRUE(DirectoryExists(temp_ / "S.ZUP"));
  EXPECT_EQ(MakeDirectory(temp_ / "x/y").status, FileResult::Status::Missing);
  // The current directory belongs to the whole process, so it is kept and restored; otherwise the
  // folder removed below would still be the current one, and relative paths in later tests would
  // break.
  std::string before = CurrentDirectory();
  ASSERT_TRUE(ChangeDirectory(temp_ / "S.ZUP").ok());
  // Changing by "S.ZUP" ends in the folder as it is spelled on the disk.
  EXPECT_EQ(CurrentDirectory(), temp_ / "S.zup");
  ASSERT_TRUE(ChangeDirectory(before).ok());
  WriteFileBytes(temp_ / "S.zup/F", "x");
  EXPECT_FALSE(RemoveDirectory(temp_ / "S.zup").ok());
  ASSERT_TRUE(RemoveFile(temp_ / "S.zup/F").ok());
  ASSERT_TRUE(RemoveDirectory(temp_ / "s.zup").ok());
  EXPECT_FALSE(FileExists(temp_ / "S.zup"));

  uint64_t free = 0;
  ASSERT_TRUE(FreeSpace(temp_.path(), free).ok());
  EXPECT_GT(free, 0u);
}

TEST_F(DiskTest, SymbolicLinksNameTheirTargetAndNeverReplaceAnEntry) {
  WriteFileBytes(temp_ / "program", "x");
  ASSERT_TRUE(MakeSymbolicLink(temp_ / "program", temp_ / "quarvel").ok());
  EXPECT_EQ(std::filesystem::read_symlink(temp_ / "quarvel").string(), temp_ / "program");
  // The new target does not exist, and that plays no part: the refusal comes from the link's own
  // name being taken, and the old link keeps its target.
  FileResult again = MakeSymbolicLink(temp_ / "other", temp_ / "quarvel");
  EXPECT_EQ(again.status, FileResult::Status::Failed);
  EXPECT_EQ(again.error, EEXIST);
  EXPECT_EQ(std::filesystem::read_symlink(temp_ / "quarvel").string(), temp_ / "program");
  EXPECT_EQ(MakeSymbolicLink(temp_ / "program", temp_ / "no/such/link").status, FileResult::Status::Missing);
}

}  // namespace
}  // namespace common
