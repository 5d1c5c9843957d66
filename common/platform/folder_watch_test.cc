/*
 * Runs real file operations in a temporary folder and compares the notes, flattened to text, with
 * the expected sequence.
 */
#include "common/platform/folder_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/platform/event_wait.h"
#include "common/test_support/scoped_temp_dir.h"

namespace common {
namespace {

namespace fs = std::filesystem;

// Gives "made:A.REQ " for a named note and "gone: " for one without a name.
std::string Kinds(const std::vector<FolderNote>& notes) {
  std::string text;
  for (const FolderNote& note : notes) {
    switch (note.kind) {
      case FolderNote::Kind::Written: text += "written:"; break;
      case FolderNote::Kind::Made: text += "made:"; break;
      case FolderNote::Kind::Removed: text += "removed:"; break;
      case FolderNote::Kind::Overflow: text += "overflow:"; break;
      case FolderNote::Kind::FolderGone: text += "gone:"; break;
    }
    text += note.name + " ";
  }
  return text;
}

TEST(FolderWatch, NotesWhatHappensToTheNamesOfTheFolder) {
  test_support::ScopedTempDir dir;
  fs::create_directory(dir / "F");
  FolderWatch watch;
  ASSERT_TRUE(watch.Open(dir / "F").ok());
  EXPECT_TRUE(watch.Take().empty()) << "nothing waits";
  { std::ofstream(dir / "F/A.REQ") << "x"; }
  // Making a link opens nothing for writing, so it yields a made note and no written one.
  fs::create_symlink("/etc/passwd", dir / "F/L.REQ");
  { std::ofstream(dir / "B.TMP") << "y"; }
  // B.TMP was written outside the watched folder, so this move is the first event it causes there.
  fs::rename(dir / "B.TMP", dir / "F/B.REQ");
  fs::remove(dir / "F/A.REQ");
  std::vector<bool> ready;
  ASSERT_TRUE(WaitForReadable({watch.Descriptor()}, 5000, ready));
  EXPECT_TRUE(ready[0]);
  EXPECT_EQ(Kinds(watch.Take()), "made:A.REQ written:A.REQ made:L.REQ written:B.REQ removed:A.REQ ");
  fs::remove_all(dir / "F");
  // Searched for rather than compared whole, since the entries removed with the folder add notes
  // of their own.
  EXPECT_NE(Kinds(watch.Take()).find("gone:"), std::string::npos);
  EXPECT_EQ(FolderWatch().Open(dir / "none").status, FileResult::Status::Missing);
}

}  // namespace
}  // namespace common
