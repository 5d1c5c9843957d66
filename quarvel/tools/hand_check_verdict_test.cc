#include "quarvel/tools/hand_check_verdict.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/test_support/scoped_temp_dir.h"

namespace quarvel {
namespace {

using common::test_support::WriteFileBytes;
namespace fs = std::filesystem;

// Where the walk left a file in the private host, and what --test then says a call does
// with it. The file is followed by what it is before its name: a move keeps it under a
// name of the file area's choosing, and the repack command writes a new file of another
// extension. (A new file is written before the upload goes, as the walk does it: one made
// after could get the erased file's inode and pass for it.)
TEST(WhereACallPutsIt, TheVerdictFollowsTheFileBeforeItsName) {
  struct Case {
    const char* note;
    bool moveUploads;
    std::function<void(const PrivateHost&)> walk;  // what the walk did with GT/UPLOAD/game.zip
    std::string verdict;
  };
  const Case cases[] = {
      {"left where it was", true, [](const PrivateHost&) {}, "leaves it in the upload directory"},
      {"left, MoveUploads off", false, [](const PrivateHost&) {},
       "leaves it in the upload directory (MoveUploads is off)"},
      {"moved under another name", true,
       [](const PrivateHost& h) { fs::rename(h.Folder("GT/UPLOAD") + "game.zip", h.Folder("FILES") + "GAME.ZIP"); },
       "moves it into the file area /srv/files/ as GAME.ZIP"},
      {"moved into the virus directory", true,
       [](const PrivateHost& h) { fs::rename(h.Folder("GT/UPLOAD") + "game.zip", h.Folder("VIRUS") + "game.zip"); },
       "moves it into the virus directory /srv/virus/"},
      {"moved into a problem folder", true,
       [](const PrivateHost& h) {
         fs::create_directory(h.Folder("FILES") + "NODOC");
         fs::rename(h.Folder("GT/UPLOAD") + "game.zip", h.Folder("FILES") + "NODOC/game.zip");
       },
       "moves it into /srv/files/NODOC/"},
      {"repacked", true,
       [](const PrivateHost& h) {
         WriteFileBytes(h.Folder("FILES") + "GAME.ARJ", "repacked");
         fs::remove(h.Folder("GT/UPLOAD") + "game.zip");
       },
       "repacks it into the file area /srv/files/ as GAME.ARJ"},
      {"written anew under its name", true,
       [](const PrivateHost& h) {
         WriteFileBytes(h.Folder("FILES") + "Game.Zip", "new");
         fs::remove(h.Folder("GT/UPLOAD") + "game.zip");
       },
       "moves it into the file area /srv/files/ as Game.Zip"},
      {"erased", true, [](const PrivateHost& h) { fs::remove(h.Folder("GT/UPLOAD") + "game.zip"); }, "erases it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    PrivateHost host;
    ASSERT_TRUE(host.ok());
    Telling telling;
    telling.Add(host.Folder("FILES"), "/srv/files/");
    telling.Add(host.Folder("VIRUS"), "/srv/virus/");
    WriteFileBytes(host.Folder("GT/UPLOAD") + "game.zip", "the upload");
    common::FileIdentity copy;
    ASSERT_TRUE(common::IdentityOf(host.Folder("GT/UPLOAD") + "game.zip", copy).ok());
    c.walk(host);
    EXPECT_EQ(WhereACallPutsIt(host, telling, c.moveUploads, "ARJ", "game.zip", copy), c.verdict);
  }
}

// "game.zip" and "GAME.ZIP" are two uploads: one clean, moved into the file area, one
// infected, moved into the virus directory. By their names ignoring case each would find
// the other's folder first; each finds its own file.
TEST(WhereACallPutsIt, TwoNamesThatDifferInCaseEachFindTheirOwnFile) {
  PrivateHost host;
  ASSERT_TRUE(host.ok());
  Telling telling;
  telling.Add(host.Folder("FILES"), "/srv/files/");
  telling.Add(host.Folder("VIRUS"), "/srv/virus/");
  common::FileIdentity clean, infected;
  WriteFileBytes(host.Folder("GT/UPLOAD") + "game.zip", "one");
  WriteFileBytes(host.Folder("GT/UPLOAD") + "GAME.ZIP", "two");
  ASSERT_TRUE(common::IdentityOf(host.Folder("GT/UPLOAD") + "game.zip", clean).ok());
  ASSERT_TRUE(common::IdentityOf(host.Folder("GT/UPLOAD") + "GAME.ZIP", infected).ok());
  fs::rename(host.Folder("GT/UPLOAD") + "game.zip", host.Folder("FILES") + "game.zip");
  fs::rename(host.Folder("GT/UPLOAD") + "GAME.ZIP", host.Folder("VIRUS") + "GAME.ZIP");
  EXPECT_EQ(WhereACallPutsIt(host, telling, true, "ZIP", "game.zip", clean),
            "moves it into the file area /srv/files/ as game.zip");
  EXPECT_EQ(WhereACallPutsIt(host, telling, true, "ZIP", "GAME.ZIP", infected),
            "moves it into the virus directory /srv/virus/");
}

// The private host goes with everything in it.
TEST(PrivateHost, ItsFoldersAreThereAndGoWithIt) {
  std::string root;
  {
    PrivateHost host;
    ASSERT_TRUE(host.ok());
    root = host.Root();
    for (const char* folder : {"GT", "GT/UPLOAD", "FILES", "VIRUS", "PROG"})
      EXPECT_TRUE(fs::is_directory(host.Folder(folder))) << folder;
    WriteFileBytes(host.Folder("FILES") + "NODOC/left.zip", "x");
  }
  EXPECT_FALSE(fs::exists(root));
}

}  // namespace
}  // namespace quarvel
