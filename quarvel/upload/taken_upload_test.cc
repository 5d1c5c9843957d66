#include "quarvel/upload/taken_upload.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "common/platform/dos_path.h"
#include "common/test_support/scoped_temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

TEST(TakenNameOf, KeepsTheNameAndItsExtensionAndFitsAFolderEntry) {
  struct Row {
    std::string name, taken;
  } rows[] = {
      {"GAME.ZIP", ".quarvel-taken.GAME.ZIP"},
      {"my game [1].zip", ".quarvel-taken.my game [1].zip"},
      {std::string(240, 'a'), ".quarvel-taken." + std::string(240, 'a')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TakenNameOf(row.name), row.taken);
    EXPECT_EQ(OwnNameOfTaken(row.taken, {}), row.name);
  }
  // Too long for the prefix: a hash, the extension kept, and found again through the names
  // the ledger knows.
  const std::string longName = std::string(241, 'b') + ".ZIP", otherLong = std::string(250, 'c') + ".tar.gz";
  const std::string taken = TakenNameOf(longName);
  EXPECT_LE(taken.size(), 255u);
  EXPECT_TRUE(taken.starts_with(".quarvel-taken~") && taken.ends_with(".ZIP")) << taken;
  EXPECT_NE(taken, TakenNameOf(std::string(241, 'b') + ".ZIQ"));
  EXPECT_TRUE(TakenNameOf(otherLong).ends_with(".gz"));
  EXPECT_EQ(OwnNameOfTaken(taken, {"GAME.ZIP", longName}), longName);
  EXPECT_EQ(OwnNameOfTaken(taken, {"GAME.ZIP"}), "");
  EXPECT_EQ(OwnNameOfTaken(".GAME.ZIP.quarvel-keep", {"GAME.ZIP"}), "");
}

class TakenUploadTest : public ::testing::Test {
 protected:
  std::string Own() const { return temp_ / "GAME.ZIP"; }
  std::string Private() const { return temp_ / ".quarvel-taken.GAME.ZIP"; }
  ScopedTempDir temp_;
};

TEST_F(TakenUploadTest, LiesUnderItsPrivateNameAndGoesBackWhenItStays) {
  WriteFileBytes(Own(), "checked bytes");
  std::string why;
  {
    TakenUpload taken = TakenUpload::Take(Own(), why);
    EXPECT_EQ(why, "");
    ASSERT_TRUE(taken.taken());
    EXPECT_EQ(common::FileNamePart(taken.path()), ".quarvel-taken.GAME.ZIP");
    EXPECT_FALSE(fs::exists(Own()));
    EXPECT_EQ(taken.size(), 13u);
    EXPECT_EQ(taken.Changed(), "");
    // Another node brings a file of the same name meanwhile: a new file, the taken one untouched.
    WriteFileBytes(Own(), "a new upload");
    EXPECT_EQ(taken.Changed(), "");
    EXPECT_FALSE(taken.PutBack(why));
    EXPECT_NE(why.find(".quarvel-taken.GAME.ZIP"), std::string::npos) << why;
  }
  EXPECT_EQ(ReadFileBytes(Own()), "a new upload");
  EXPECT_EQ(ReadFileBytes(Private()), "checked bytes") << "it waits for the next run to put it back";

  fs::remove(Own());
  {
    TakenUpload taken = TakenUpload::Take(Own(), why);
    EXPECT_EQ(why, "gone");
    EXPECT_FALSE(taken.taken());
  }
  fs::rename(Private(), Own());
  { TakenUpload taken = TakenUpload::Take(Own(), why); }  // goes back when it goes
  EXPECT_EQ(ReadFileBytes(Own()), "checked bytes");
  EXPECT_FALSE(fs::exists(Private()));
}

TEST_F(TakenUploadTest, NoticesEveryChangeOfTheFileTaken) {
  struct Row {
    const char* note;
    std::function<void(const std::string& path)> change;
    bool lies;  // a file lies under the private name after the change: it gets the own name back
  };
  const Row rows[] = {
      {"another file renamed over it",
       [&](const std::string& path) {
         WriteFileBytes(temp_ / "OTHER", "EICAR, say");
         fs::rename(temp_ / "OTHER", path);
       },
       true},
      {"written in place, the size kept", [](const std::string& path) { WriteFileBytes(path, "CHECKED BYTES"); }, true},
      {"given a second name", [&](const std::string& path) { fs::create_hard_link(path, temp_ / "SECOND"); }, true},
      {"removed", [](const std::string& path) { fs::remove(path); }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    fs::remove(temp_ / "SECOND");
    WriteFileBytes(Own(), "checked bytes");
    std::string why;
    TakenUpload taken = TakenUpload::Take(Own(), why);
    ASSERT_TRUE(taken.taken()) << why;
    usleep(2000);  // a change time of its own for the change
    row.change(taken.path());
    EXPECT_NE(taken.Changed(), "");
    // What lies under the private name goes back under the own name, whichever file it is.
    EXPECT_TRUE(taken.PutBack(why));
    EXPECT_EQ(fs::exists(Own()), row.lies);
    fs::remove(Own());
    fs::remove(Private());
  }
}

// A run cut off left an upload of the name under its private name, and a new upload of the
// name came: the new one is taken under the next private name, and both are put back to
// what they stand for.
TEST_F(TakenUploadTest, AnotherPrivateNameWhenTheFirstIsTaken) {
  WriteFileBytes(Private(), "left by a run cut off");
  WriteFileBytes(Own(), "a new upload");
  std::string why;
  TakenUpload taken = TakenUpload::Take(Own(), why);
  ASSERT_TRUE(taken.taken()) << why;
  EXPECT_EQ(common::FileNamePart(taken.path()), ".quarvel-taken1.GAME.ZIP");
  EXPECT_EQ(OwnNameOfTaken(".quarvel-taken1.GAME.ZIP", {}), "GAME.ZIP");
  EXPECT_EQ(OwnNameOfTaken(TakenNameOf(std::string(250, 'x') + ".ZIP", 3), {"A", std::string(250, 'x') + ".ZIP"}),
            std::string(250, 'x') + ".ZIP");
  EXPECT_TRUE(taken.PutBack(why));
  EXPECT_EQ(ReadFileBytes(Own()), "a new upload");
}

TEST_F(TakenUploadTest, AnUploadWithASecondNameIsNeverTaken) {
  WriteFileBytes(temp_ / "USER.CTL", "the host's users");
  fs::create_hard_link(temp_ / "USER.CTL", Own());
  std::string why;
  TakenUpload taken = TakenUpload::Take(Own(), why);
  EXPECT_FALSE(taken.taken());
  EXPECT_NE(why.find("2 names (a hard link)"), std::string::npos) << why;
  EXPECT_TRUE(fs::exists(Own()));
  EXPECT_FALSE(fs::exists(Private()));
}

}  // namespace
}  // namespace quarvel
