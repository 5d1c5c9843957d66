#include "common/platform/watched_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/platform/dos_path.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ScopedTempDir;
using test_support::WriteFileBytes;
namespace fs = std::filesystem;

// Every answer must be the one ToHostPath gives at that moment, whatever was asked and
// answered before: the names asked after, in the cases a BBS host may have them.
const std::vector<std::string> kAsked = {"Files.bbs", "Files.cbs", "FILES.BBS"};

// Asks both ways, with `folder` ending in "/" as LookUp needs for a watched answer. With only
// FILES.BBS present, "Files.bbs" gives the path of FILES.BBS, while "Files.cbs" gives back the
// joined text with exists false.
void ExpectSameAnswers(WatchedFolders& watched, const std::string& folder) {
  for (const std::string& name : kAsked) {
    SCOPED_TRACE(name);
    bool exists = false, expected = false;
    const std::string answer = watched.LookUp(folder, name, exists);
    EXPECT_EQ(answer, ToHostPath(folder + name, expected));
    EXPECT_EQ(exists, expected);
    EXPECT_EQ(watched.NameIn(folder, name), NameInDirectory(folder, name));
  }
}

// `change` labels a failure and `apply` makes the change. Each step starts from what the steps
// before it left behind, so their order matters.
struct Step {
  const char* change;
  std::function<void(const ScopedTempDir&)> apply;
};

TEST(WatchedFoldersTest, AnswersFollowEveryChangeOfTheNamesAskedAfter) {
  ScopedTempDir dir;
  const std::string folder = dir.path() + "/";
  WatchedFolders watched;
  // Watching is false until a first question has been asked, so this must come before the check
  // below.
  ExpectSameAnswers(watched, folder);  // nothing there yet; the watch starts
  if (!watched.Watching(dir.path())) GTEST_SKIP() << "the temporary folder's file system is not watched";

  // The inner lambdas keep only the pointer, which stays valid because the names passed in are
  // string literals.
  auto write = [](const char* name) { return [name](const ScopedTempDir& d) { WriteFileBytes(d / name, "x"); }; };
  auto remove = [](const char* name) { return [name](const ScopedTempDir& d) { fs::remove(d / name); }; };
  auto rename = [](const char* from, const char* to) {
    return [from, to](const ScopedTempDir& d) { fs::rename(d / from, d / to); };
  };
  const std::vector<Step> steps = {
      {"other files come and go", [](const ScopedTempDir& d) {
         for (int i = 0; i < 50; ++i) WriteFileBytes(d / ("UP" + std::to_string(i) + ".ZIP"), "PK");
         for (int i = 0; i < 50; i += 2) fs::remove(d / ("UP" + std::to_string(i) + ".ZIP"));
       }},
      {"a list in upper case appears", write("FILES.BBS")},
      {"the exact name appears beside it", write("Files.bbs")},
      {"the exact name goes", remove("Files.bbs")},
      {"the upper-case list is renamed to lower case", rename("FILES.BBS", "files.bbs")},
      {"two cases of the other list, the later in byte order first", [](const ScopedTempDir& d) {
         // Neither spelling is exactly "Files.cbs", so the smallest in byte order wins:
         // "FILES.cbs", as 'F' sorts before 'f', although it was written second. The next step
         // removes it and "files.CBS" must take its place.
         WriteFileBytes(d / "files.CBS", "x");
         WriteFileBytes(d / "FILES.cbs", "x");
       }},
      {"the first in byte order goes", remove("FILES.cbs")},
      {"a list is renamed in from another name", [](const ScopedTempDir& d) {
         fs::remove(d / "files.bbs");
         WriteFileBytes(d / "NEW.TMP", "x");
         fs::rename(d / "NEW.TMP", d / "FILES.BBS");
       }},
      {"a list is renamed out to another name", rename("FILES.BBS", "OLD.BBS")},
      {"a folder under the list's name", [](const ScopedTempDir& d) { fs::create_directory(d / "Files.bbs"); }},
      {"a link under the list's name, to nothing", [](const ScopedTempDir& d) {
         // A link to nothing is still an entry of the folder, and the watched names go by entries
         // without following them.
         fs::remove(d / "Files.bbs");
         fs::create_symlink(d / "missing", d / "fILES.BBS");
       }},
      {"the lists replaced over and over, as a rewrite does", [](const ScopedTempDir& d) {
         // Each rename lands on a name already held. Add skips a name it has, so twenty
         // replacements still leave one entry.
         for (int i = 0; i < 20; ++i) {
           WriteFileBytes(d / ".Files.bbs.tmp", "x");
           fs::rename(d / ".Files.bbs.tmp", d / "fILES.BBS");
         }
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply(dir);
    ExpectSameAnswers(watched, folder);
    // Changes inside the folder must not end the watch; without this check, falling back to a full
    // read each time would go unnoticed.
    EXPECT_TRUE(watched.Watching(dir.path()));
  }
}

TEST(WatchedFoldersTest, AFolderMovedRemovedOrReplacedIsLookedAtAgain) {
  ScopedTempDir dir;
  const std::string upload = dir / "UPLOAD", folder = upload + "/";
  fs::create_directory(upload);
  WriteFileBytes(upload + "/FILES.BBS", "x");
  WatchedFolders watched;
  ExpectSameAnswers(watched, folder);

  const std::vector<Step> steps = {
      {"its parent replaced, with a folder of the same name in the new one", [&](const ScopedTempDir& d) {
         // Renaming the parent sends no note to the watch on UPLOAD itself. Watched notices only
         // because the path no longer leads to the device and inode it remembered.
         fs::rename(d.path(), d.path() + ".old");
         fs::create_directory(d.path());
         WriteFileBytes(upload + "/FILES.CBS", "x");
       }},
      {"the old parent put back", [&](const ScopedTempDir& d) {
         fs::remove_all(d.path());
         fs::rename(d.path() + ".old", d.path());
       }},
      {"replaced by a folder without lists", [&](const ScopedTempDir& d) {
         // Here the watched folder itself is renamed, which does send a note; ReadChanges then
         // drops the watch and the names.
         fs::rename(d / "UPLOAD", d / "OLD");
         fs::create_directory(d / "UPLOAD");
       }},
      {"a list in the new folder", [&](const ScopedTempDir&) { WriteFileBytes(upload + "/files.cbs", "x"); }},
      {"the old folder, with its list, put back", [&](const ScopedTempDir& d) {
         // The names read from the folder removed here must not linger: files.cbs is gone and
         // FILES.BBS is back.
         fs::remove_all(d / "UPLOAD");
         fs::rename(d / "OLD", d / "UPLOAD");
       }},
      {"removed", [&](const ScopedTempDir& d) { fs::remove_all(d / "UPLOAD"); }},
      {"made again with a list", [&](const ScopedTempDir&) { WriteFileBytes(upload + "/Files.cbs", "x"); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    step.apply(dir);
    ExpectSameAnswers(watched, folder);
  }
}

// A file area as a walk fills it: each upload's name asked after before it is moved in,
// some under another case, some replaced or taken out again; notes lost when more come at
// once than the kernel keeps.
TEST(WatchedFoldersTest, AFileAreaIsAnsweredAsItFills) {
  ScopedTempDir dir;
  const std::string area = dir.path() + "/";
  WatchedFolders watched;
  auto expectSame = [&](const std::string& name) {
    SCOPED_TRACE(name);
    EXPECT_EQ(watched.NameIn(area, name), NameInDirectory(area, name));
  };
  expectSame("UP0.ZIP");
  if (!watched.Watching(dir.path())) GTEST_SKIP() << "the temporary folder's file system is not watched";
  for (int i = 0; i < 300; ++i) {
    const std::string name = "UP" + std::to_string(i) + ".ZIP";
    expectSame(name);
    // Every third upload is written in lower case: for 3 the file is up3.zip while UP3.ZIP is
    // asked after.
    const std::string written = i % 3 == 0 ? "up" + std::to_string(i) + ".zip" : name;
    WriteFileBytes(dir / written, "PK");
    expectSame(name);
    if (i % 7 == 0) fs::rename(dir / written, dir / ("Up" + std::to_string(i) + ".Zip"));
    // Removes an earlier upload by its exact upper-case name: at 11 that is UP5.ZIP. Where the
    // file has another case, as at 66 with up33.zip, nothing is removed and no error is raised.
    if (i % 11 == 0) fs::remove(dir / ("UP" + std::to_string(i / 2) + ".ZIP"));
    expectSame(name);
    expectSame("UP" + std::to_string(i / 2) + ".ZIP");
  }
  // More changes at once than the kernel keeps notes of (16384 by default): read again.
  for (int i = 0; i < 17000; ++i) WriteFileBytes(dir / ("N" + std::to_string(i)), "");
  // No question was asked during the loop, so its notes piled up unread past the limit. This
  // removal comes after the overflow, and only a fresh read can show that N16999 is gone.
  fs::remove(dir / "N16999");
  for (const char* name : {"N0", "n16998", "N16999", "UP299.ZIP"}) expectSame(name);
  // An overflow discards the names but keeps the watch, so one new read is enough to be watching
  // again.
  EXPECT_TRUE(watched.Watching(dir.path()));
}

// The virus folder set to a link to a problem folder: one folder under two paths, a file
// moved in through either. The kernel watches the folder once; both paths must see every
// name, or a second file of one name (ignoring case) would be written beside the first.
TEST(WatchedFoldersTest, OneFolderUnderTwoPathsSeesEveryChangeThroughEither) {
  ScopedTempDir dir;
  fs::create_directories(dir / "FILES/BADFI");
  fs::create_directory_symlink(dir / "FILES/BADFI", dir / "VIRUS");
  const std::string direct = dir / "FILES/BADFI/", linked = dir / "VIRUS/", dotted = dir / "FILES/../VIRUS/";
  WatchedFolders watched;
  EXPECT_EQ(watched.NameIn(direct, "B.ZIP"), "");
  EXPECT_EQ(watched.NameIn(linked, "B.ZIP"), "");
  if (!watched.Watching(dir / "FILES/BADFI")) GTEST_SKIP() << "the temporary folder's file system is not watched";
  WriteFileBytes(dir / "FILES/BADFI/B.ZIP", "PK");
  EXPECT_EQ(watched.NameIn(linked, "b.zip"), "B.ZIP");
  EXPECT_EQ(watched.NameIn(direct, "b.zip"), "B.ZIP");
  WriteFileBytes(dir / "VIRUS/c.arj", "x");
  for (const std::string& folder : {direct, linked, dotted}) {
    SCOPED_TRACE(folder);
    EXPECT_EQ(watched.NameIn(folder, "C.ARJ"), "c.arj");
    EXPECT_EQ(watched.NameIn(folder, "B.ZIP"), "B.ZIP");
    bool exists = false;
    EXPECT_EQ(watched.LookUp(folder, "C.ARJ", exists), ToHostPath(folder + "C.ARJ"));
    EXPECT_TRUE(exists);
  }
  fs::remove(dir / "FILES/BADFI/B.ZIP");
  EXPECT_EQ(watched.NameIn(linked, "B.ZIP"), "");
  EXPECT_TRUE(watched.Watching(dir / "VIRUS"));
}

TEST(WatchedFoldersTest, AnotherFolderOrANameWithSeparatorsIsAnsweredAsToHostPathDoes) {
  ScopedTempDir dir;
  fs::create_directory(dir / "A");
  fs::create_directory(dir / "B");
  fs::create_directory(dir / "A/SUB");
  WriteFileBytes(dir / "A/SUB/FILES.BBS", "x");
  WriteFileBytes(dir / "B/FILES.BBS", "x");
  WatchedFolders watched;
  struct Row {
    std::string folder, name;
  };
  const std::vector<Row> rows = {
      {dir / "A/", "sub/files.bbs"},  // a name that is a path: looked up through the subfolder
      {dir / "A/", "sub\\files.bbs"},
      {dir / "A/", ".."},
      {dir / "B/", "Files.bbs"},  // a second folder takes the watch over
      {dir / "A/", "Files.bbs"},
      {dir / "A/SUB", "Files.bbs"},  // no separator at the end: the text as it stands
      {dir / "B//", "Files.bbs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder + " " + row.name);
    bool exists = false, expected = false;
    // LookUp joins the two texts as they are, so "A/SUB" and "Files.bbs" ask after
    // "A/SUBFiles.bbs", while NameIn takes "A/SUB" as the folder.
    EXPECT_EQ(watched.LookUp(row.folder, row.name, exists), ToHostPath(row.folder + row.name, expected));
    EXPECT_EQ(exists, expected);
    EXPECT_EQ(watched.NameIn(row.folder, row.name), NameInDirectory(row.folder, row.name));
  }
  // More folders than are watched at once: the others are read every time.
  for (int i = 0; i < 12; ++i) {
    // A and B already hold two of the eight places, so at most six of these twelve folders can be
    // watched.
    const std::string folder = dir / ("F" + std::to_string(i));
    fs::create_directory(folder);
    WriteFileBytes(folder + "/files.bbs", "x");
  }
  // The second round returns to folders renamed in since their last answer, watched or not.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 12; ++i) {
      const std::string folder = dir / ("F" + std::to_string(i)) + "/";
      SCOPED_TRACE(folder);
      bool exists = false;
      EXPECT_EQ(watched.LookUp(folder, "FILES.BBS", exists), folder + "files.bbs");
      EXPECT_TRUE(exists);
      // Renamed between the two questions, so NameIn must give the new spelling, not the one
      // LookUp just found.
      fs::rename(folder + "files.bbs", folder + "Files.BBS");
      EXPECT_EQ(watched.NameIn(folder, "FILES.BBS"), "Files.BBS");
      fs::rename(folder + "Files.BBS", folder + "files.bbs");
    }
  }
}

}  // namespace
}  // namespace common
