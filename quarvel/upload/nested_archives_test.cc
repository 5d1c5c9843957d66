#include "quarvel/upload/nested_archives.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/process.h"
#include "common/text/text.h"
#include "quarvel/upload/pipeline.h"
#include "quarvel/upload/upload_test_support.h"
#include "quarvel/upload/walk.h"

namespace quarvel {
namespace {

using test_support::kInfectedBytes;
using test_support::kPdDocument;
using test_support::Noise;
using test_support::UploadTest;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

constexpr uint32_t kUploadTime = 0x179553C0u;  // 21 December 1991, 10:30:00

class NestedTest : public UploadTest {
 protected:
  NestedTest() { state.config.NestedArchiveDepth = 3; }

  // The bytes of a ZIP archive of `files` made by zip.
  std::string Zip(const Files& files, const Files& links = {}) {
    const std::string path = Root() + "/made.zip";
    MakeZip(path, files, links);
    std::string bytes = Read(path);
    std::filesystem::remove(path);
    return bytes;
  }
  // The bytes of a 7z archive of `files` made by 7zz.
  std::string SevenZip(const Files& files) {
    const std::string stage = Root() + "/STAGE7";
    std::filesystem::create_directories(stage);
    common::CommandLine command = {{"7zz a -bd -bso0 -t7z ", false}, {Root() + "/made.7z", true}};
    for (const auto& [name, bytes] : files) {
      Write(stage + "/" + name, bytes);
      command.push_back({" ", false});
      command.push_back({name, true});
    }
    common::RunOptions options;
    options.workingDirectory = stage;
    EXPECT_EQ(common::RunDirect(command, options).exitStatus, 0);
    std::filesystem::remove_all(stage);
    std::string bytes = Read(Root() + "/made.7z");
    std::filesystem::remove(Root() + "/made.7z");
    return bytes;
  }
  // Puts an upload in place, sets what the walk sets for it, and checks it.
  void Check(const std::string& name, const std::string& bytes) {
    Write(UploadDir() + name, bytes, kUploadTime);
    state.UploadTime = kUploadTime;
    state.UploadSizeKb = static_cast<int32_t>(bytes.size() / 1024);
    state.UploadSizeText = SizeTextOfKb(state.UploadSizeKb);
    EXPECT_FALSE(pipeline.ProcessArchiveUpload(UploadPath(name)));
  }
  // The activity log in one text, for failure messages.
  std::string Log() const {
    std::string text;
    for (const std::string& line : Activity()) text += line + "\n";
    return text;
  }
  std::string Readme() const { return std::string(kPdDocument); }
  // An infected file that zip compresses (a small one it would store as it is, where the
  // scan of the archive as a file would see the bytes).
  static std::string Infected() { return std::string(kInfectedBytes) + std::string(400, 'x'); }

  Pipeline pipeline{state};
};

// The same upload, two archives deep (GAME.ZIP > INNER.ZIP > DEEP.ZIP > BAD.EXE), at each
// depth: the virus is found only when both inner levels are unpacked; an archive one level
// deeper than the setting is scanned as a file and logged, and none is unpacked with 0.
TEST_F(NestedTest, InnerArchivesAreUnpackedAsDeepAsTheSettingSays) {
  const std::string inner = Zip({{"DEEP.ZIP", Zip({{"BAD.EXE", Infected()}})}, {"TOOL.EXE", Noise(300)}});
  const std::string upload = Zip({{"README.TXT", Readme()}, {"INNER.ZIP", inner}});
  struct Row {
    uint32_t depth;
    bool infected;
    const char* tooDeep;  // the line about DEEP.ZIP, or nullptr
  } rows[] = {
      {0, false, nullptr},
      {1, false, "(level 2, NestedArchiveDepth 1: scanned as a file)"},
      {2, true, nullptr},
      {3, true, nullptr},
      {kNestedArchiveDepthMost + 4, true, nullptr},
  };
  for (const Row& row : rows) {
    const std::string name = "GAME" + common::Decimal(row.depth) + ".ZIP";
    SCOPED_TRACE(name);
    state.config.NestedArchiveDepth = row.depth;
    Check(name, upload);
    EXPECT_EQ(HasOutcome(state.FileOutcome, VirusFound), row.infected) << Log();
    EXPECT_EQ(Logged("VIRUS     (" + name + ") INNER.ZIP\\DEEP.ZIP\\BAD.EXE has TestVirus Virus"), row.infected)
        << Log();
    EXPECT_EQ(Logged("THANKS for " + name + " 0 Kb"), !row.infected) << Log();
    const std::string tooDeep = "too deep   " + name + ":INNER.ZIP\\DEEP.ZIP ";
    EXPECT_EQ(Logged(tooDeep + (row.tooDeep ? row.tooDeep : "")), row.tooDeep != nullptr) << Log();
    EXPECT_EQ(Logged("unpacked   " + name + ":INNER.ZIP"), row.depth > 0) << Log();
    EXPECT_EQ(Logged("unpacked   " + name + ":INNER.ZIP\\DEEP.ZIP"), row.infected) << Log();
    EXPECT_TRUE(LoggedWith("inner fail").empty()) << Log();
    EXPECT_EQ(WorkLeft(), Lines{});
  }
}

// An accepted upload of another type is repacked from its own files: the inner archive goes
// into the new archive as it came, and nothing of its folder does.
TEST_F(NestedTest, TheRepackHoldsTheInnerArchiveByteForByte) {
  const std::string inner = Zip({{"TOOL.EXE", Noise(2000)}, {"HELP.TXT", "help"}});
  Check("GAME.7Z", SevenZip({{"README.TXT", Readme()}, {"INNER.ZIP", inner}}));
  ASSERT_TRUE(HasOutcome(state.FileOutcome, Passed)) << Log();
  ASSERT_TRUE(Exists(FilesDir() + "GAME.ZIP")) << Log();
  const std::string stage = Root() + "/OUT";
  std::filesystem::create_directories(stage);
  common::RunOptions options;
  options.workingDirectory = stage;
  ASSERT_EQ(common::RunDirect({{"unzip -qq ", false}, {FilesDir() + "GAME.ZIP", true}}, options).exitStatus, 0);
  EXPECT_EQ(Names(stage), (Lines{"INNER.ZIP", "README.TXT"}));
  EXPECT_EQ(Read(stage + "/INNER.ZIP"), inner);
  EXPECT_EQ(WorkLeft(), Lines{});
}

// Which files are no inner archives: an empty one (nothing hides in it), one of a type whose
// row is switched off, one of no archive type. None is unpacked, and the upload passes.
TEST_F(NestedTest, OnlyFilesOfEnabledTypesWithBytesAreUnpacked) {
  state.config.UnpackCommands[2] = kSlotNotUsed;  // ARC
  Check("GAME.ZIP", Zip({{"README.TXT", Readme()}, {"EMPTY.ZIP", ""}, {"OFF.ARC", "no archive at all"},
                         {"NOTES.ZIQ", "no archive either"}}));
  EXPECT_TRUE(HasOutcome(state.FileOutcome, Passed)) << Log();
  EXPECT_TRUE(LoggedWith("inner fail").empty()) << Log();
  EXPECT_TRUE(LoggedWith("unpacked   GAME.ZIP:").empty()) << Log();
}

// An inner archive the check cannot see whole fails the upload as one that cannot be
// checked (BADFI, whatever EraseRejected says), with the reason in the activity log.
TEST_F(NestedTest, AnInnerArchiveThatCannotBeCheckedFailsTheUpload) {
  struct Row {
    const char* note;
    std::string inner;
    const char* line;  // the start of the line that names the reason
  } rows[] = {
      {"damaged", "PK\x03\x04 this is no archive", "inner fail GAME.ZIP:INNER.ZIP: un-packing error (00"},
      {"an entry that is a path on a caller's machine", Zip({{"C:X.EXE", Noise(100)}}),
       "path name  GAME.ZIP:INNER.ZIP:C:X.EXE (cannot be checked)"},
      {"a symbolic link", Zip({{"TOOL.EXE", Noise(100)}}, {{"LINK.TXT", "/etc/passwd"}}),
       "has link   GAME.ZIP:INNER.ZIP:LINK.TXT (cannot be checked)"},
  };
  state.config.EraseRejected = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    Check("GAME.ZIP", Zip({{"README.TXT", Readme()}, {"INNER.ZIP", row.inner}}));
    EXPECT_TRUE(HasOutcome(state.FileOutcome, UnpackFailed)) << Log();
    EXPECT_FALSE(LoggedWith(row.line).empty()) << Log();
    EXPECT_TRUE(Logged("Un-packing error (00FF) GAME.ZIP 0 Kb")) << Log();
    EXPECT_TRUE(LoggedWith("THANKS for GAME.ZIP").empty()) << Log();
    EXPECT_TRUE(Exists(FilesDir() + "BADFI/GAME.ZIP")) << Log();
    std::filesystem::remove(FilesDir() + "BADFI/GAME.ZIP");
    EXPECT_EQ(WorkLeft(), Lines{});
  }
}

// What could be unpacked is scanned all the same: a virus in one inner archive is found
// while another is damaged, and the upload is handled as infected.
TEST_F(NestedTest, AVirusBesideADamagedInnerArchiveIsStillFound) {
  Check("GAME.ZIP", Zip({{"README.TXT", Readme()},
                         {"BROKEN.ZIP", "PK\x03\x04 this is no archive"},
                         {"INNER.ZIP", Zip({{"BAD.EXE", Infected()}})}}));
  EXPECT_FALSE(LoggedWith("inner fail GAME.ZIP:BROKEN.ZIP: un-packing error").empty()) << Log();
  EXPECT_TRUE(Logged("VIRUS     (GAME.ZIP) INNER.ZIP\\BAD.EXE has TestVirus Virus")) << Log();
  EXPECT_TRUE(HasOutcome(state.FileOutcome, VirusFound)) << Log();
  EXPECT_TRUE(Logged("KILLED  UL GAME.ZIP 0 Kb")) << Log();
}

// UnpackSizeLimit and UnpackFileLimit count the files of every level: the upload's own files
// and an inner archive's, each within the limit, are over it together; an inner archive
// whose upload has reached a limit already is not unpacked at all.
TEST_F(NestedTest, LimitsCountEverythingUnpackedOfTheUpload) {
  struct Row {
    const char* note;
    uint32_t sizeLimitKb, fileLimit;
    const char* line;
  } rows[] = {
      {"size over, together", 50, 0, "inner fail GAME.ZIP:INNER.ZIP: its unpacker was stopped by the limits"},
      {"files over, together", 0, 6, "inner fail GAME.ZIP:INNER.ZIP: its unpacker was stopped by the limits"},
      {"files reached by the upload itself", 0, 4,
       "inner fail GAME.ZIP:INNER.ZIP: UnpackFileLimit (4 files for everything unpacked of the upload) is reached "
       "(cannot be checked)"},
  };
  // 30 Kb and 4 files in the upload (INNER.ZIP holding 30 Kb itself), 30 Kb and 4 files in INNER.ZIP.
  const std::string inner = Zip({{"ONE.EXE", Noise(30000)}, {"A.TXT", "a"}, {"B.TXT", "b"}, {"C.TXT", "c"}});
  const std::string upload = Zip({{"README.TXT", Readme()}, {"INNER.ZIP", inner}, {"D.TXT", "d"}, {"E.TXT", "e"}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    state.config.UnpackSizeLimit = row.sizeLimitKb;
    state.config.UnpackFileLimit = row.fileLimit;
    Check("GAME.ZIP", upload);
    EXPECT_TRUE(HasOutcome(state.FileOutcome, UnpackFailed)) << Log();
    EXPECT_FALSE(LoggedWith(row.line).empty()) << Log();
    EXPECT_TRUE(Exists(FilesDir() + "BADFI/GAME.ZIP")) << Log();
    std::filesystem::remove(FilesDir() + "BADFI/GAME.ZIP");
    EXPECT_EQ(WorkLeft(), Lines{});
  }
}

// ProgramTimeLimit counts every unpacker of the upload, its own included: one that used up
// the limit leaves no time for an inner archive, which is then not unpacked.
TEST_F(NestedTest, TheTimeLimitCountsTheUploadsOwnUnpacker) {
  const std::string work = Root() + "/WORK";
  Write(work + "/INNER.ZIP", Zip({{"TOOL.EXE", Noise(100)}}));
  std::vector<common::DirEntry> entries;
  common::SearchDirectory(work, "*.*", entries);
  state.CurrentUpload = UploadPath("GAME.ZIP");
  state.config.ProgramTimeLimit = 30;
  for (const int64_t used : {29500, 0}) {
    SCOPED_TRACE(used);
    NestedArchives nested(state, std::chrono::milliseconds(used));
    EXPECT_TRUE(nested.Unpack(work, entries));
    EXPECT_EQ(nested.uncheckable(), used > 0) << Log();
    EXPECT_EQ(nested.files().size(), used > 0 ? 0u : 1u);
    nested.Remove();
    EXPECT_EQ(Names(work), Lines{"INNER.ZIP"});
  }
  EXPECT_TRUE(Logged("inner fail GAME.ZIP:INNER.ZIP: ProgramTimeLimit (30 s for every unpacker of the upload) is "
                     "used up (cannot be checked)"))
      << Log();
}

// An inner archive whose unpacker cannot be started holds the upload where it is, as its own
// unpacker would: nothing is scanned or logged for the caller, no one is billed.
TEST_F(NestedTest, AnInnerUnpackerThatCannotBeStartedHoldsTheUpload) {
  state.config.ArchiverExtensions[7] = "ZZZ";
  state.config.UnpackCommands[7] = "quarvel-no-such-unpacker x";
  Check("GAME.ZIP", Zip({{"README.TXT", Readme()}, {"X.ZZZ", "an archive of a missing unpacker"}}));
  EXPECT_TRUE(Exists(UploadDir() + "GAME.ZIP"));
  EXPECT_TRUE(LoggedWith("THANKS for").empty()) << Log();
  EXPECT_TRUE(LoggedWith("Un-packing error").empty()) << Log();
  EXPECT_TRUE(IsHeldUpload(state, "GAME.ZIP"));
  EXPECT_EQ(WorkLeft(), Lines{});
}

// What is repacked is what was scanned: an inner unpacker that writes beside its own folder
// into the upload's files makes the upload one that cannot be checked, and what it wrote
// never reaches the file area.
TEST_F(NestedTest, AnInnerUnpackerThatWritesIntoTheUploadsFilesFailsIt) {
  Write(Root() + "/spill", "#!/bin/sh\necho spilled > ../SPILLED.EXE\necho inside > INSIDE.EXE\n");
  std::filesystem::permissions(Root() + "/spill", std::filesystem::perms::owner_all);
  state.config.ArchiverExtensions[7] = "ZZZ";
  state.config.UnpackCommands[7] = Root() + "/spill";
  Check("GAME.ZIP", Zip({{"README.TXT", Readme()}, {"X.ZZZ", "spills"}}));
  EXPECT_TRUE(Logged("inner fail GAME.ZIP: an inner archive's unpacker wrote into the upload's files (cannot be "
                     "checked)"))
      << Log();
  EXPECT_TRUE(HasOutcome(state.FileOutcome, UnpackFailed)) << Log();
  EXPECT_TRUE(Exists(FilesDir() + "BADFI/GAME.ZIP")) << Log();
  EXPECT_FALSE(Exists(FilesDir() + "GAME.ZIP"));
}

// An inner archive whose name an unpacker would read as a pattern ("[A].ZIP" is A.ZIP to
// unzip) is unpacked from a copy under a plain name: its own files are scanned, not those of
// the archive its name would match, and the copy goes.
TEST_F(NestedTest, AnInnerArchiveNamedLikeAPatternIsUnpackedItself) {
  Check("GAME.ZIP", Zip({{"README.TXT", Readme()},
                         {"A.ZIP", Zip({{"CLEAN.EXE", Noise(100)}})},
                         {"[A].ZIP", Zip({{"BAD.EXE", Infected()}})}}));
  EXPECT_TRUE(Logged("VIRUS     (GAME.ZIP) [A].ZIP\\BAD.EXE has TestVirus Virus")) << Log();
  EXPECT_EQ(WorkLeft(), Lines{});
}

TEST(NestedArchiveDepthTextTest, SaysHowDeepArchivesInsideUploadsAreChecked) {
  struct Row {
    uint32_t depth;
    const char* text;
  } rows[] = {
      {0, "0: not unpacked, each is scanned as a file"},
      {1, "1 level: unpacked and scanned too"},
      {3, "3 levels: unpacked and scanned too"},
      {99, "99: 16 levels (the most) unpacked and scanned too"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.depth);
    Configuration config;
    config.NestedArchiveDepth = row.depth;
    EXPECT_EQ(NestedArchiveDepthText(config), row.text);
  }
}

}  // namespace
}  // namespace quarvel
