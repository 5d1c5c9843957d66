#include "common/platform/dos_path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/text/text.h"
#include "common/test_support/scoped_environment.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

using test_support::ScopedCurrentDirectory;
using test_support::ScopedEnvironment;
using test_support::ScopedTempDir;
using test_support::WriteFileBytes;
using test_support::ReadFileBytes;
namespace fs = std::filesystem;

TEST(DosPathLexical, SeparatorsFollowTheTextsOwnStyle) {
  struct Row {
    const char* path;
    bool ends;
    char separator;
    const char* withTrailing;
  };
  // A text without any separator gets '/', even one with a drive letter: "C:" becomes "C:/".
  const Row rows[] = {
      {"C:\\GT\\UPLOAD", false, '\\', "C:\\GT\\UPLOAD\\"},
      {"C:\\GT\\UPLOAD\\", true, '\\', "C:\\GT\\UPLOAD\\"},
      {"/srv/gt/upload", false, '/', "/srv/gt/upload/"},
      {"/srv/gt/", true, '/', "/srv/gt/"},
      {"C:\\GT/upload", false, '/', "C:\\GT/upload/"},  // the last separator decides
      {"/srv/gt\\S.zup", false, '\\', "/srv/gt\\S.zup\\"},
      {"UPLOAD", false, '/', "UPLOAD/"},
      {"C:", false, '/', "C:/"},
      {"", false, '/', "\\"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(EndsWithSeparator(row.path), row.ends);
    EXPECT_EQ(SeparatorOf(row.path), row.separator);
    EXPECT_EQ(EnsureTrailingSeparator(row.path), row.withTrailing);
  }
  // An empty text has no style of its own, so the second argument picks the separator: the default
  // gives "\\" (the last row), false gives "/".
  EXPECT_EQ(EnsureTrailingSeparator("", false), "/");
}

TEST(DosPathLexical, NamePartsOfPaths) {
  struct Row {
    const char* path;
    const char* name;
    const char* directory;
    const char* extension;
    const char* base;
  };
  // Directory and name together give back the whole path, since the directory keeps its last
  // separator or the drive's colon: "C:" + "GAME.ARJ". The extension starts after the name's last
  // dot, so "game.tar.gz" splits into "game.tar" and "gz", and the final dot of "NAME." belongs to
  // neither part.
  const Row rows[] = {
      {"C:\\GT\\UPLOAD\\GAME.ZIP", "GAME.ZIP", "C:\\GT\\UPLOAD\\", "ZIP", "GAME"},
      {"/srv/gt/upload/game.tar.gz", "game.tar.gz", "/srv/gt/upload/", "gz", "game.tar"},
      {"C:GAME.ARJ", "GAME.ARJ", "C:", "ARJ", "GAME"},
      {"README", "README", "", "", "README"},
      {"C:\\GT.DIR\\README", "README", "C:\\GT.DIR\\", "", "README"},  // a dot in the directory is no extension
      {"NAME.", "NAME.", "", "", "NAME"},
      {"C:\\FILES\\", "", "C:\\FILES\\", "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    EXPECT_EQ(FileNamePart(row.path), row.name);
    EXPECT_EQ(DirectoryPart(row.path), row.directory);
    EXPECT_EQ(ExtensionOf(row.path), row.extension);
    EXPECT_EQ(BaseNameOf(row.path), row.base);
  }
}

TEST(DosPathLexical, UnsafeNames) {
  struct Row {
    std::string name;
    bool unsafe;
  };
  // Separators, a colon and control characters make a name unsafe; a space or a byte above 127
  // does not. "\x81" stands apart from "BER" because the hex escape would take in the B and the E.
  // The length 5 keeps the bytes from the NUL on, without which the text would be plain "NUL".
  const Row rows[] = {
      {"GAME.ZIP", false},      {"game zip.zip", false}, {"\x81" "BER.ZIP", false},
      {"SUB\\INNER.EXE", true}, {"C:X", true},           {"A/B", true},
      {"BAD\tNAME", true},      {"ESC\x1b[2J", true},    {std::string("NUL\0X", 5), true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsUnsafeName(row.name), row.unsafe);
  }
}

class HostPathTest : public ::testing::Test {
 protected:
  ScopedTempDir temp_;
};

TEST_F(HostPathTest, CaseInsensitiveLookupPrefersExactThenByteOrder) {
  WriteFileBytes(temp_ / "Upload/game.zip", "a");
  WriteFileBytes(temp_ / "Upload/Game.zip", "b");
  WriteFileBytes(temp_ / "Upload/GAME.ZIP", "c");
  WriteFileBytes(temp_ / "Upload/readme", "d");
  const std::string joined = JoinHost(temp_ / "Upload", "readme");
  struct Row {
    std::string text;
    std::string host;
    bool exists;
  };
  const Row rows[] = {
      {temp_ / "Upload/GAME.ZIP", temp_ / "Upload/GAME.ZIP", true},  // exact wins
      {temp_ / "Upload/game.zip", temp_ / "Upload/game.zip", true},
      {temp_ / "UPLOAD/gAmE.ZiP", temp_ / "Upload/GAME.ZIP", true},  // "GAME.ZIP" < "Game.zip" < "game.zip"
      {temp_ / "Upload/gAmE.ZiP", temp_ / "Upload/GAME.ZIP", true},  // only the last name in another case
      {temp_ / "UPLOAD\\README", temp_ / "Upload/readme", true},
      {temp_ / "UPLOAD/NEW.TXT", temp_ / "Upload/NEW.TXT", false},   // new names stay as written
      {temp_ / "NEWDIR/Sub/File", temp_ / "NEWDIR/Sub/File", false},
      {temp_ / "upload/./readme", temp_ / "Upload/readme", true},
      {temp_ / "upload//readme", temp_ / "Upload/readme", true},
      {joined, joined, true},
      {JoinHost(temp_ / "Upload", "README"), JoinHost(temp_ / "Upload", "README"), false},  // never in another case
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ToHostPath(row.text), row.host);
    // Starts as the opposite of what the row expects, so a call that leaves it unset fails the
    // row.
    bool exists = !row.exists;
    EXPECT_EQ(ToHostPath(row.text, exists), row.host);
    EXPECT_EQ(exists, row.exists);
  }
}

TEST_F(HostPathTest, UpperCasedTextsReachTheNameTheyCameFrom) {
  // A directory setting is upper-cased with the code page 437 table, whatever bytes it
  // holds; the lookup folds with that very table, so the text reaches its own folder (in
  // code page 437, in UTF-8, or in bytes valid in neither) and not a look-alike beside it.
  struct Row {
    std::string real;
    std::vector<std::string> decoys;
    const char* note;
  };
  // In the first row both folders fold to the same text, because byte A4 upper-cases to A5 in code
  // page 437. Neither matches the upper-cased text exactly, so byte order decides, and A4 comes
  // before A5.
  const Row rows[] = {
      {"g\xC3\xA4ste", {"g\xC3\xA5ste"}, "UTF-8 \"gaeste\": upper-cased it reads \"GaSTE\" with a ring"},
      {"m\x81ll", {"m\xC3\xBCll", "M\xC3\xBCLL"}, "code page 437 \"muell\", UTF-8 decoys"},
      {"\x84rger", {"\xC3\xA4rger"}, "code page 437 \"aerger\""},
      {"\xC3\xA1rbol", {"\xC3\x81rbol", "arbol"}, "UTF-8 whose upper-cased text is no UTF-8"},
      {"caf\xE9", {"cafe", "CAF\xC3\xA9"}, "a Latin-1 name, valid in neither"},
  };
  int n = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const std::string parent = temp_ / ("row" + std::to_string(++n));
    WriteFileBytes(parent + "/" + row.real + "/MARK", "real");
    for (const std::string& decoy : row.decoys) WriteFileBytes(parent + "/" + decoy + "/MARK", "decoy");
    bool exists = false;
    EXPECT_EQ(ToHostPath(parent + "/" + row.real, exists), parent + "/" + row.real);  // exactly as it is
    EXPECT_TRUE(exists);
    const std::string upper = parent + "/" + UpperCase(row.real);
    EXPECT_EQ(ToHostPath(upper + "\\", exists), parent + "/" + row.real);
    EXPECT_TRUE(exists);
    // The content tells the real folder from a decoy, and the lower-case "mark" shows that the
    // lookup goes on below the folder found.
    EXPECT_EQ(ReadFileBytes(ToHostPath(upper + "/mark")), "real");
  }
}

TEST_F(HostPathTest, TextsBelowAVanishedCurrentDirectoryNameNothing) {
  // When the current directory was removed (another run cleaned it away), a relative text
  // must fail where it is used, never fall back to "/".
  WriteFileBytes(temp_ / "gt/GT.CNF", "TP=\r\n");
  fs::create_directories(temp_ / "gone");
  ScopedCurrentDirectory here(temp_ / "gone");
  // Removed only after it became the current directory, since a process cannot change into a
  // missing one. It is empty, as fs::remove requires of a directory.
  fs::remove(temp_ / "gone");
  // A relative mapping puts "C:\\GT" below the vanished directory too, so the drive text must fail
  // like the others.
  ScopedEnvironment drive("DOSDRIVE_C", "relative/drive");
  for (const char* text : {"", ".", "GT.CNF", "bin\\..\\..\\..", "C:\\GT"}) {
    SCOPED_TRACE(text);
    bool exists = true;
    EXPECT_EQ(ToHostPath(text, exists), "");
    EXPECT_FALSE(exists);
    EXPECT_EQ(JoinHost(text, "GT.CNF"), "");
  }
  EXPECT_FALSE(FileExists("GT.CNF"));
  EXPECT_FALSE(DirectoryExists(""));
  std::vector<DirEntry> entries;
  EXPECT_FALSE(SearchDirectory("", "*.*", entries).ok());
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(ToHostPath(temp_ / "GT/gt.cnf"), temp_ / "gt/GT.CNF");  // absolute texts still map
}

TEST_F(HostPathTest, DriveLettersUseDosDriveVariables) {
  WriteFileBytes(temp_ / "gt/Upload/GAME.ZIP", "x");
  {
    ScopedEnvironment drive("DOSDRIVE_C", temp_.path());
    EXPECT_EQ(ToHostPath("C:\\GT\\UPLOAD\\game.zip"), temp_ / "gt/Upload/GAME.ZIP");
    EXPECT_EQ(ToHostPath("c:\\GT\\UPLOAD\\"), temp_ / "gt/Upload");
    EXPECT_EQ(ToHostPath("C:"), temp_.path());
  }
  {
    // The slash ending the value must not be doubled in the result.
    ScopedEnvironment drive("DOSDRIVE_C", temp_.path() + "/");
    EXPECT_EQ(ToHostPath("C:\\gt"), temp_ / "gt");
  }
  {
    ScopedEnvironment unset("DOSDRIVE_D");
    // A drive without a variable stands for "/", so "D:" followed by an absolute host path reaches
    // that very path, with its names still matched in any case.
    EXPECT_EQ(ToHostPath("D:\\"), "/");
    EXPECT_EQ(ToHostPath("D:" + temp_.path() + "\\GT"), temp_ / "gt");
  }
}

TEST_F(HostPathTest, OnlyADriveMappedToTheRootMakesTheRootADrive) {
  fs::create_directory(temp_ / "c");
  // A link to "/" has a different text but names the same folder, so comparing the value's text
  // alone would miss it.
  ASSERT_EQ(symlink("/", (temp_ / "root").c_str()), 0);
  struct Row {
    const char* variable;
    std::string value;
    bool root;
  };
  // An empty or relative value does not count as the root. Neither does an unset variable,
  // although ToHostPath takes such a drive to "/": in the first row the other letters are unset
  // and the answer is still false.
  const Row rows[] = {
      {"DOSDRIVE_C", temp_ / "c", false},
      {"DOSDRIVE_C", "", false},
      {"DOSDRIVE_C", "relative", false},
      {"DOSDRIVE_C", "/", true},
      {"DOSDRIVE_Z", "//", true},
      {"DOSDRIVE_D", temp_ / "root", true},  // the same folder by another name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.variable) + "=" + row.value);
    std::vector<std::unique_ptr<ScopedEnvironment>> unset;
    // Clears the variables of all 26 letters first, as one inherited from the caller's environment
    // and set to "/" would turn the false rows true. The row's own variable is set after that, and
    // its object is destroyed before these.
    for (char letter = 'A'; letter <= 'Z'; ++letter)
      unset.push_back(std::make_unique<ScopedEnvironment>(std::string("DOSDRIVE_") + letter));
    ScopedEnvironment drive(row.variable, row.value);
    EXPECT_EQ(DriveMapsTheSystemRoot(), row.root);
  }
}

TEST_F(HostPathTest, RelativeTextsAreTakenAgainstTheCurrentDirectory) {
  WriteFileBytes(temp_ / "Work/A.TXT", "x");
  ScopedCurrentDirectory here(temp_.path());
  // Asked of the system instead of taken from temp_, because the two texts differ when the
  // temporary directory is reached through a link.
  std::string current = std::filesystem::current_path().string();
  EXPECT_EQ(ToHostPath("work\\a.txt"), current + "/Work/A.TXT");
  EXPECT_EQ(ToHostPath(""), current);
}

TEST_F(HostPathTest, JoinedSearchNamesAreNeverSplitOrLookedUpAgain) {
  // An unpacker wrote a name that looks like a DOS path; a file of the same name in
  // another case and a real subdirectory must not be reached through it.
  WriteFileBytes(temp_ / "work/SUB\\INNER.EXE", "hidden");
  WriteFileBytes(temp_ / "work/SUB/INNER.EXE", "decoy");
  WriteFileBytes(temp_ / "work/C:X", "colon");
  WriteFileBytes(temp_ / "work/GAME.ZIP", "upper");

  // "WORK" is matched to the folder "work", but the backslash in the name stays part of it;
  // splitting there would read "decoy" from the real SUB folder.
  std::string joined = JoinHost(temp_ / "WORK", "SUB\\INNER.EXE");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(joined, bytes).ok());
  EXPECT_EQ(bytes, "hidden");
  ASSERT_TRUE(ReadWholeFile(JoinHost(temp_ / "work/", "C:X"), bytes).ok());
  EXPECT_EQ(bytes, "colon");

  // Once the listed name is gone, its joined path must not fall back to another case.
  std::string lower = JoinHost(temp_ / "work", "game.zip");
  EXPECT_FALSE(FileExists(lower));
  // Missing shows that nothing was deleted, and the next check that GAME.ZIP was not taken in its
  // place.
  EXPECT_EQ(DeleteFile(lower).status, FileResult::Status::Missing);
  EXPECT_TRUE(FileExists(temp_ / "work/GAME.ZIP"));

  // A joined path is itself a directory one can join to, and ToHostPath keeps it.
  EXPECT_EQ(ToHostPath(joined), joined);
  EXPECT_TRUE(FileExists(JoinHost(JoinHost(temp_.path(), "work"), "SUB\\INNER.EXE")));
}

// How the BBS names a folder of ours: DOS form on a mapped drive (the deepest map wins),
// the host path elsewhere; and which DOS path's drive has no map.
TEST(DriveMaps, AFolderIsNamedAsTheBbsSeesItAndAnUnmappedDriveIsTold) {
  ScopedEnvironment c("DOSDRIVE_C", "/home/bbs/c/");
  ScopedEnvironment d("DOSDRIVE_D", "/home/bbs/c/files");
  ScopedEnvironment e("DOSDRIVE_E");
  const struct {
    std::string folder, named;
  } folders[] = {
      {"/home/bbs/c/QUARVEL", "C:\\QUARVEL"},
      {"/home/bbs/c", "C:\\"},
      {"/home/bbs/c/files/NEW", "D:\\NEW"},
      {"/home/bbs/cx/QUARVEL", "/home/bbs/cx/QUARVEL"},
      {"/srv/bbs/quarvel", "/srv/bbs/quarvel"},
  };
  for (const auto& row : folders) {
    SCOPED_TRACE(row.folder);
    EXPECT_EQ(FolderAsTheHostNamesIt(row.folder), row.named);
  }
  const struct {
    std::string text;
    char drive;
  } texts[] = {{"C:\\GT", 0}, {"c:\\gt", 0}, {"E:\\FILES\\", 'E'}, {"e:", 'E'}, {"/srv/gt", 0}, {"1:\\X", 0}, {"E", 0}};
  for (const auto& row : texts) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(DriveWithoutMap(row.text), row.drive);
  }
}

}  // namespace
}  // namespace common
