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

void ExpectSameAnswers(WatchedFolder& watched, const std::string& folder) {
  for (const std::string& name : kAsked) {
    SCOPED_TRACE(name);
    bool exists = false, expected = false;
    const std::string answer = watched.LookUp(folder, name, exists);
    EXPECT_EQ(answer, ToHostPath(folder + name, expected));
    EXPECT_EQ(exists, expected);
  }
}

struct Step {
  const char* change;
  std::function<void(const ScopedTempDir&)> apply;
};

TEST(WatchedFolderTest, AnswersFollowEveryChangeOfTheNamesAskedAfter) {
  ScopedTempDir dir;
  const std::string folder = dir.path() + "/";
  WatchedFolder watched;
  ExpectSameAnswers(watched, folder);  // nothing there yet; the watch starts
  if (!watched.Watching()) GTEST_SKIP() << "the temporary folder's file system is not watched";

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
         fs::remove(d / "Files.bbs");
         fs::create_symlink(d / "missing", d / "fILES.BBS");
       }},
      {"the lists replaced over and over, as a rewrite does", [](const ScopedTempDir& d) {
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
    EXPECT_TRUE(watched.Watching());
  }
}

TEST(WatchedFolderTest, AFolderMovedRemovedOrReplacedIsLookedAtAgain) {
  ScopedTempDir dir;
  const std::string upload = dir / "UPLOAD", folder = upload + "/";
  fs::create_directory(upload);
  WriteFileBytes(upload + "/FILES.BBS", "x");
  WatchedFolder watched;
  ExpectSameAnswers(watched, folder);

  const std::vector<Step> steps = {
      {"its parent replaced, with a folder of the same name in the new one", [&](const ScopedTempDir& d) {
         fs::rename(d.path(), d.path() + ".old");
         fs::create_directory(d.path());
         WriteFileBytes(upload + "/FILES.CBS", "x");
       }},
      {"the old parent put back", [&](const ScopedTempDir& d) {
         fs::remove_all(d.path());
         fs::rename(d.path() + ".old", d.path());
       }},
      {"replaced by a folder without lists", [&](const ScopedTempDir& d) {
         fs::rename(d / "UPLOAD", d / "OLD");
         fs::create_directory(d / "UPLOAD");
       }},
      {"a list in the new folder", [&](const ScopedTempDir&) { WriteFileBytes(upload + "/files.cbs", "x"); }},
      {"the old folder, with its list, put back", [&](const ScopedTempDir& d) {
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

TEST(WatchedFolderTest, AnotherFolderOrANameWithSeparatorsIsAnsweredAsToHostPathDoes) {
  ScopedTempDir dir;
  fs::create_directory(dir / "A");
  fs::create_directory(dir / "B");
  fs::create_directory(dir / "A/SUB");
  WriteFileBytes(dir / "A/SUB/FILES.BBS", "x");
  WriteFileBytes(dir / "B/FILES.BBS", "x");
  WatchedFolder watched;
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
    EXPECT_EQ(watched.LookUp(row.folder, row.name, exists), ToHostPath(row.folder + row.name, expected));
    EXPECT_EQ(exists, expected);
  }
}

}  // namespace
}  // namespace common
