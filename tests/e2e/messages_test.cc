// What a run and "quarvel --test" tell the sysop, each case first seen untrue on a real
// installation: a packer that cannot write into the file area was told only as
// "re-packing error (000F)"; a failed move named its paths with a doubled slash
// ("//srv/gt/upload/..."); --test called two names that differ only in case "could not be
// copied for the check", and printed a name holding a line feed as it was, so that a
// crafted name could forge a line of its summary.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A folder made read-only for the life of the object: for root (whom the rights do not
// stop) by a read-only bind mount of it onto itself, else by its mode.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
    if (geteuid() != 0) {
      fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
      ok_ = true;
      return;
    }
    if (mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      why_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    ok_ = mount(nullptr, folder_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
    if (!ok_) why_ = std::strerror(errno);
  }
  ~ReadOnlyFolder() {
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    else if (ok_) fs::permissions(folder_, fs::perms::owner_all);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
  bool ok() const { return ok_; }
  const std::string& why() const { return why_; }

 private:
  std::string folder_, why_;
  bool mounted_ = false, ok_ = false;
};

TEST(RunMessages, APackerThatCannotWriteIntoTheFileAreaIsToldWhy) {
  CheckedHost checked;
  checked.Upload("GAME.ARJ", ArjOf(GoodFiles()));
  ProgramRun run;
  {
    ReadOnlyFolder files(checked.FilesDir());
    ASSERT_TRUE(files.ok()) << files.why();
    run = checked.Check();
  }
  // (The code is the packer's, or that of the folder it packs in, which cannot be made.)
  EXPECT_TRUE(checked.Logged("re-packing error (")) << checked.Log();
  const std::string reason = ": the file area " + checked.FilesDir() + " is not writable by this user";
  EXPECT_TRUE(Has(run.out, "left       GAME.ARJ in the upload directory: re-packing error (")) << run.out;
  EXPECT_TRUE(Has(run.out, reason + "\n")) << run.out;
  EXPECT_TRUE(Has(checked.host.Read(checked.host.ProgramFile("LETTER.sys")), reason)) << "the sysop's letter says why";
  EXPECT_TRUE(checked.host.Exists(checked.host.UploadFile("GAME.ARJ")));
}

TEST(RunMessages, AFailedMoveNamesItsPathsWithoutADoubledSlash) {
  CheckedHost checked;
  const std::string area = checked.host.Root() + "/AREA";
  checked.host.WriteFile(area, "a file where the file area's folder should be");
  checked.Configure("", area + "/FILES/");
  checked.Upload("NOTES.TXT", "plain notes\r\n");
  const ProgramRun run = checked.Check();
  EXPECT_TRUE(Has(run.out, "left       NOTES.TXT in the upload directory: not moved to ")) << run.out;
  EXPECT_TRUE(Has(run.out, "(rename " + checked.host.UploadDir() + "NOTES.TXT to " + area + "/FILES/NOTES.TXT: "))
      << run.out;
  for (const std::string& text : {run.out, checked.Log(), checked.host.Read(checked.host.ProgramFile("LETTER.sys"))})
    EXPECT_FALSE(Has(text, "//")) << text;
}

// --test with names a directory may hold side by side: two that differ only in case are
// two files, checked as two; a line feed in a name is shown as "?" in every line.
TEST(HandCheckMessages, NamesThatDifferInCaseOrHoldALineFeedAreToldAsTheyAre) {
  CheckedHost checked;
  checked.Configure("VerboseLog = false\n");
  const std::string dir = checked.host.Root() + "/mine/";
  checked.host.WriteFile(dir + "GAME.ZIP", ZipOf(GoodFiles()));
  checked.host.WriteFile(dir + "game.zip", ZipOf({{"GAME.EXE", Incompressible(2000, 5)}}));
  const std::string forged = "x.txt\nquarvel --test: nothing was moved, erased, billed, lettered or logged; exit code "
                             "as a call's: 32\ny.txt";
  checked.host.WriteFile(dir + forged, "notes\r\n");
  const auto before = TreeSnapshot(checked.host.Root());
  const ProgramRun run = checked.host.Run({"--test", dir + "GAME.ZIP", dir + "game.zip", dir + forged});
  EXPECT_EQ(TreeSnapshot(checked.host.Root()), before) << "--test touched the host";
  EXPECT_FALSE(Has(run.out, "could not be copied")) << run.out;
  EXPECT_TRUE(Has(run.out, dir + "GAME.ZIP: a call moves it into the file area ")) << run.out;
  EXPECT_TRUE(Has(run.out, dir + "game.zip: a call moves it into " + checked.FilesDir() + "NODOC/")) << run.out;
  EXPECT_TRUE(Has(run.out, "NO DOCS    GAME.ZIP")) << run.out;  // logs upper-case every name
  std::size_t summaries = 0;
  for (std::size_t at = run.out.find("quarvel --test: nothing was moved"); at != std::string::npos;
       at = run.out.find("quarvel --test: nothing was moved", at + 1))
    summaries += at == 0 || run.out[at - 1] == '\n';
  EXPECT_EQ(summaries, 1u) << "one summary line, not a forged second:\n" << run.out;
  EXPECT_TRUE(Has(run.out, dir + "x.txt?quarvel --test: nothing")) << run.out;
}

}  // namespace
}  // namespace e2e
