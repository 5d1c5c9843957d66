#include "quarvel/upload/pipeline.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/upload/upload_test_support.h"
#include "quarvel/upload/walk.h"

namespace quarvel {
namespace {

using test_support::Dos;
using test_support::kInfectedBytes;
using test_support::kPdDocument;
using test_support::UploadTest;
using Lines = std::vector<std::string>;

constexpr uint32_t kUploadTime = 0x179553C0u;  // 21 December 1991, 10:30:00

class PipelineTest : public UploadTest {
 protected:
  // Puts an upload in place and sets what the walk sets for it.
  void Upload(const std::string& name, const std::string& bytes) {
    Write(UploadDir() + name, bytes, kUploadTime);
    state.UploadTime = kUploadTime;
    state.UploadSizeKb = static_cast<int32_t>(bytes.size() / 1024);
    state.UploadSizeText = SizeTextOfKb(state.UploadSizeKb);
  }
  void UploadZip(const std::string& name, const std::map<std::string, std::string>& files,
                 const std::map<std::string, std::string>& links = {}) {
    MakeZip(Root() + "/made.zip", files, links);
    Upload(name, Read(Root() + "/made.zip"));
    std::filesystem::remove(Root() + "/made.zip");
  }
  void Archive(const std::string& name) { EXPECT_FALSE(pipeline.ProcessArchiveUpload(UploadPath(name))); }
  uint32_t TimeOf(const std::string& path) {
    std::vector<common::DirEntry> entries;
    common::SearchDirectory(common::DirectoryPart(path), common::FileNamePart(path), entries);
    return entries.empty() ? 0 : entries[0].dosTime;
  }
  // What unzip shows of a ZIP archive with `option`: "-Z1" its names, "-z" its comment.
  std::string Unzip(const std::string& option, const std::string& path) {
    common::RunOptions options;
    options.workingDirectory = Root();
    Write(Root() + "/unzip.txt", "");
    common::RunInterpreted({{"unzip " + option + " ", false}, {path, true}, {" >" + Root() + "/unzip.txt", false}},
                           options);
    return Read(Root() + "/unzip.txt");
  }
  std::string ZipListing(const std::string& path) { return Unzip("-Z1", path); }
  std::string ZipComment(const std::string& path) { return Unzip("-z", path); }
  const std::map<std::string, std::string> goodFiles = {{"README.TXT", std::string(kPdDocument)},
                                                        {"PROG.EXE", test_support::Noise(1500)}};
  Pipeline pipeline{state};
};

TEST_F(PipelineTest, AFileThatIsNoArchiveOfAnEnabledTypeIsLeftAlone) {
  Upload("GAME.TXT", "plain text");
  Upload("GAME.ARC", "an arc upload");
  state.config.UnpackCommands[2] = kSlotNotUsed;
  state.FileOutcome = 7;
  Archive("GAME.TXT");
  Archive("GAME.ARC");
  EXPECT_TRUE(Activity().empty());
  EXPECT_TRUE(Names(WorkRoot()).empty());
  EXPECT_EQ(state.FileOutcome, 7);
  EXPECT_EQ(Names(UploadDir()), (Lines{"GAME.ARC", "GAME.TXT"}));
}

TEST_F(PipelineTest, APassedZipIsMovedWithItsTimeAndGetsTheComment) {
  UploadZip("GAME.ZIP", goodFiles);
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  A good game", " by someone", "OTHER.ARJ  other"}));
  Archive("GAME.ZIP");

  EXPECT_EQ(state.FileOutcome, kPassedValue);
  EXPECT_FALSE(Exists(UploadDir() + "GAME.ZIP"));
  EXPECT_EQ(TimeOf(FilesDir() + "GAME.ZIP"), kUploadTime);
  EXPECT_NE(ZipComment(FilesDir() + "GAME.ZIP").find("Checked upload"), std::string::npos);
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"GAME.ZIP  A good game", " by someone"}));
  EXPECT_TRUE(Logged("unpacked   GAME.ZIP"));
  EXPECT_TRUE(Logged("processed  GAME.ZIP 1 Kb"));
  EXPECT_TRUE(WorkLeft().empty());
  EXPECT_EQ(state.RejectedCount, 0);
}

// Until the run has flushed the file area, the upload as it came lies beside its commented
// form: a run cut off before leaves it, and the next run puts it back.
TEST_F(PipelineTest, TheUploadAsItCameStaysHiddenUntilTheFileAreaIsFlushed) {
  const std::string hidden = FilesDir() + ".GAME.ZIP.quarvel-keep";
  for (bool flushed : {false, true}) {
    SCOPED_TRACE(flushed ? "the run flushed the file area" : "the run was cut off");
    UploadZip("GAME.ZIP", goodFiles);
    const std::string uploaded = Read(UploadDir() + "GAME.ZIP");
    Archive("GAME.ZIP");
    EXPECT_EQ(Read(hidden), uploaded);
    if (flushed) pipeline.DropKeptCopies();
    EXPECT_EQ(Exists(hidden), !flushed);

    RestoreKeptUploads(state);  // the next run
    EXPECT_FALSE(Exists(hidden));
    EXPECT_EQ(ZipListing(FilesDir() + "GAME.ZIP"), "PROG.EXE\nREADME.TXT\n");
    EXPECT_EQ(ZipComment(FilesDir() + "GAME.ZIP").find("Checked upload") != std::string::npos, flushed);
    EXPECT_EQ(LoggedWith("restored   " + FilesDir() + "GAME.ZIP").size(), 1u);  // the cut-off run's
    std::filesystem::remove(FilesDir() + "GAME.ZIP");
  }
}

// A later upload of the same base name, whose archive would have the processed upload's
// name: nothing is added to that archive (zip would add to it) and nothing replaces it. The
// later upload is held, naming the file in the way; the earlier one stays whole.
TEST_F(PipelineTest, AnUploadRepackedToANameTakenInTheFileAreaIsHeld) {
  UploadZip("game.zip", goodFiles);
  Archive("game.zip");
  ASSERT_TRUE(Exists(FilesDir() + ".game.zip.quarvel-keep"));
  state.config.UnpackCommands[1] = "unzip -j -B -qq";  // this ARJ upload is a ZIP inside
  UploadZip("game.arj", {{"README.TXT", std::string(kPdDocument)}, {"EXTRA.EXE", test_support::Noise(900)}});
  Archive("game.arj");
  EXPECT_FALSE(Logged("Repacked   GAME.ARJ to GAME.ZIP"));
  EXPECT_TRUE(Logged("held       " + common::UpperCase(UploadPath("game.arj")) +
                     " (its name is taken in the file area by " + FilesDir() + "game.zip)"));
  EXPECT_TRUE(Exists(UploadDir() + "game.arj"));
  pipeline.DropKeptCopies();
  EXPECT_EQ(ZipListing(FilesDir() + "game.zip"), "PROG.EXE\nREADME.TXT\n");
  EXPECT_EQ(Names(FilesDir()), (std::vector<std::string>{"game.zip"}));
}

// An upload gone since the walk found it (an earlier one's handling took it away) is left
// alone: no line, no hold.
TEST_F(PipelineTest, AnUploadGoneSinceTheWalkFoundItIsLeftAlone) {
  Archive("GONE.ZIP");
  EXPECT_FALSE(pipeline.ProcessPlainUpload(UploadPath("GONE.TXT")));
  EXPECT_TRUE(Activity().empty());
  EXPECT_TRUE(state.LeftBehind.held.empty());
}

TEST_F(PipelineTest, APassedArchiveOfAnotherTypeIsRepacked) {
  state.config.UnpackCommands[1] = "unzip -j -B -qq";  // this ARJ upload is a ZIP inside
  UploadZip("game.arj", goodFiles);
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ARJ  A good game", "OTHER.ZIP  other"}));
  Archive("game.arj");

  EXPECT_FALSE(Exists(UploadDir() + "game.arj"));
  EXPECT_EQ(ZipListing(FilesDir() + "game.zip"), "PROG.EXE\nREADME.TXT\n");
  EXPECT_EQ(TimeOf(FilesDir() + "game.zip"), kUploadTime);
  EXPECT_TRUE(Logged("Repacked   GAME.ARJ to GAME.ZIP"));
  // The entry names the new archive as it lies.
  EXPECT_EQ(Read(FilesDir() + "Files.bbs"), Dos({"game.zip  A good game", "OTHER.ZIP  other"}));
}

TEST_F(PipelineTest, TheHigherRowOfTwoForOneTypeUnpacks) {
  state.config.ArchiverExtensions[6] = "ZIP";
  state.config.UnpackCommands[6] = "no-such-unzip -j";
  UploadZip("GAME.ZIP", goodFiles);
  Archive("GAME.ZIP");
  EXPECT_EQ(state.ArchiverSlot, 6);
  EXPECT_EQ(LoggedWith("held       ").size(), 1u);
  EXPECT_TRUE(Logged("held       " + common::UpperCase(UploadDir()) +
                     "GAME.ZIP (the unpacker no-such-unzip cannot be started: it is not found on PATH)"))
      << ::testing::PrintToString(Activity());
}

// An unpacker or packer that cannot be started is the installation's fault, not the
// upload's: the upload stays with its entry, held for a later call, its caller is not
// billed (no outcome bit), and the reason names the program.
TEST_F(PipelineTest, AnArchiverThatCannotBeStartedHoldsTheUploadAndNamesIt) {
  Write(Root() + "/bin/not-a-program", "just text");
  struct Row {
    int slot;
    std::string unpack, repack, reason;
  };
  const Row rows[] = {
      {0, "arjj e -y", "zip -q %n %f", "the unpacker arjj cannot be started: it is not found on PATH"},
      {0, Root() + "/bin/not-a-program", "zip -q %n %f",
       "the unpacker " + (Root() + "/bin/not-a-program") + " cannot be started: it cannot be run (not an executable program)"},
      {0, "unzip -j -B -qq", "zipp -q %n %f", "the packer zipp cannot be started: it is not found on PATH"},
  };
  state.SignaturesLoaded = true;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.reason);
    state.config.UnpackCommands[1] = row.unpack;  // ARJ
    state.config.RepackCommand = row.repack;
    state.RunOutcome = 0;
    UploadZip("GAME.ARJ", goodFiles);
    Archive("GAME.ARJ");
    EXPECT_TRUE(Logged("held       " + common::UpperCase(UploadDir()) + "GAME.ARJ (" + row.reason + ")"))
        << ::testing::PrintToString(Activity());
    EXPECT_TRUE(IsHeldUpload(state, "GAME.ARJ"));
    EXPECT_TRUE(Exists(UploadDir() + "GAME.ARJ"));
    // Not billed: no problem bit for the letter and the exit code, nothing rejected.
    EXPECT_EQ(state.RunOutcome & ~(1 << Passed), 0);
    EXPECT_EQ(state.RejectedKb, 0);
    EXPECT_EQ(state.RejectedCount, 0);
    EXPECT_TRUE(LoggedWith("Un-packing").empty());
    EXPECT_TRUE(Names(FilesDir()).empty()) << ::testing::PrintToString(Names(FilesDir()));
  }
}

TEST_F(PipelineTest, AnArchiveThatFailsToUnpackGoesToBadfiUnlessTheSysopSentIt) {
  Upload("GAME.ZIP", "not a zip at all, only text");
  Archive("GAME.ZIP");
  EXPECT_TRUE(Logged("Un-packing error (0009) GAME.ZIP 0 Kb"));
  EXPECT_EQ(state.RunOutcome, 1 << UnpackFailed);
  EXPECT_TRUE(Exists(FilesDir() + "BADFI/GAME.ZIP"));

  state.CallerFullName = kSysopCaller;
  Upload("MINE.ZIP", "not a zip either");
  Archive("MINE.ZIP");
  EXPECT_TRUE(Exists(UploadDir() + "MINE.ZIP"));
  EXPECT_FALSE(IsHeldUpload(state, "MINE.ZIP"));  // the remaining-files walk moves it on
}

TEST_F(PipelineTest, NoUnpackerRunsWhenTheWorkDirectoryCannotBeMade) {
  std::filesystem::remove_all(WorkRoot());
  Write(WorkRoot(), "a file where the work root should be");
  UploadZip("GAME.ZIP", goodFiles);
  Archive("GAME.ZIP");
  EXPECT_TRUE(Logged("Un-packing error (0300) GAME.ZIP 1 Kb"));
  EXPECT_FALSE(Exists(Root() + "/README.TXT"));
  EXPECT_FALSE(Exists(Root() + "/PROG.EXE"));
  EXPECT_TRUE(Exists(FilesDir() + "BADFI/GAME.ZIP"));
}

// A link is content that no scan reads: it is deleted before the scan, the files are
// scanned, and the upload is kept whole as one that cannot be checked.
TEST_F(PipelineTest, ALinkAnUnpackerMadeIsDeletedAndTheUploadCannotBeChecked) {
  state.config.UnpackCommands[1] = "unzip -j -B -qq";
  state.config.EraseRejected = true;
  UploadZip("GAME.ARJ", {{"README.TXT", std::string(kPdDocument)}, {"SMALL.EXE", std::string(kInfectedBytes)}},
            {{"SECRET.TXT", "/etc/passwd"}});
  UploadZip("CLEAN.ARJ", goodFiles, {{"SECRET.TXT", "/etc/passwd"}});
  const std::string clean = Read(UploadDir() + "CLEAN.ARJ");
  Archive("GAME.ARJ");
  EXPECT_TRUE(Logged("has link   GAME.ARJ:SECRET.TXT (cannot be checked)"));
  EXPECT_TRUE(HasOutcome(state.FileOutcome, VirusFound)) << "the files are scanned all the same";
  EXPECT_FALSE(Exists(UploadDir() + "GAME.ARJ")) << "erased as infected";
  Archive("CLEAN.ARJ");
  EXPECT_TRUE(Logged("has link   CLEAN.ARJ:SECRET.TXT (cannot be checked)"));
  EXPECT_EQ(state.FileOutcome, 1 << UnpackFailed);
  EXPECT_TRUE(Logged("Un-packing error (00FF) CLEAN.ARJ 1 Kb"));
  EXPECT_EQ(Read(FilesDir() + "BADFI/CLEAN.ARJ"), clean) << "kept whole, also when rejects are erased";
  EXPECT_FALSE(Exists(FilesDir() + "CLEAN.ZIP"));
  EXPECT_TRUE(LoggedWith("THANKS").empty());
  EXPECT_TRUE(WorkLeft().empty());
}

// An unpacker that writes one entry over another of the same name leaves fewer files than
// the archive lists: the upload cannot be checked. The listing is the unpacker's own.
TEST_F(PipelineTest, AnEntryThatAnotherOfItsNameHidOrALostEntryFailsTheUpload) {
  state.config.UnpackCommands[0] = "unzip -j -o -qq";  // overwrites: one PROG.EXE of two
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"A/PROG.EXE", std::string(kInfectedBytes)},
                         {"B/PROG.EXE", "clean"}});
  const std::string uploaded = Read(UploadDir() + "GAME.ZIP");
  Archive("GAME.ZIP");
  EXPECT_TRUE(Logged("entries    GAME.ZIP: 3 listed, 2 unpacked (cannot be checked)"));
  EXPECT_EQ(state.FileOutcome, 1 << UnpackFailed);
  EXPECT_EQ(Read(FilesDir() + "BADFI/GAME.ZIP"), uploaded);
  EXPECT_FALSE(Exists(FilesDir() + "GAME.ZIP"));
}

// An unpacked file whose name is a path on a caller's machine is scanned, and then the
// upload cannot be checked: it is neither repacked nor handed out under that name.
TEST_F(PipelineTest, AnUnpackedNameThatIsAPathIsScannedAndThenFailsTheUpload) {
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"C:X.EXE", "clean"}});
  UploadZip("SICK.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"C:X.EXE", std::string(kInfectedBytes)}});
  Archive("GAME.ZIP");
  EXPECT_TRUE(Logged("path name  GAME.ZIP:C:X.EXE (cannot be checked)"));
  EXPECT_EQ(state.FileOutcome, 1 << UnpackFailed);
  EXPECT_TRUE(Exists(FilesDir() + "BADFI/GAME.ZIP"));
  Archive("SICK.ZIP");
  EXPECT_TRUE(Logged("path name  SICK.ZIP:C:X.EXE (cannot be checked)"));
  EXPECT_TRUE(HasOutcome(state.FileOutcome, VirusFound));
  EXPECT_EQ(LoggedWith("VIRUS     (SICK.ZIP) C:X.EXE").size(), 1u) << ::testing::PrintToString(Activity());
}

// The check sees only the files directly in the work directory. An unpack command that
// keeps folders (unzip without -j here, unar for ZOO archives) may leave files where
// neither the scan nor the packer looks: such an upload cannot be checked and is kept
// whole, also when rejects are erased.
TEST_F(PipelineTest, AnUploadThatLeavesAFolderWithSomethingInItCannotBeChecked) {
  state.config.UnpackCommands[0] = "unzip -B -qq";
  state.config.EraseRejected = true;
  const std::string doc(kPdDocument);
  struct Case {
    const char* note;
    std::map<std::string, std::string> files, links;
    const char* folderLine;  // nullptr: the upload passes
  };
  const Case cases[] = {
      {"an infected file in a folder", {{"README.TXT", doc}, {"SUB/SMALL.EXE", std::string(kInfectedBytes)}}, {},
       "has folder GAME.ZIP:SUB (cannot be checked)"},
      {"folders in folders, the first one named", {{"README.TXT", doc}, {"B/C/D.EXE", "d"}, {"A/X.EXE", "x"}}, {},
       "has folder GAME.ZIP:A (cannot be checked)"},
      {"a hidden folder", {{"README.TXT", doc}, {".X/Y.EXE", "y"}}, {}, "has folder GAME.ZIP:.X (cannot be checked)"},
      {"a folder holding only a link", {{"README.TXT", doc}, {"L/", ""}}, {{"L/LINK.TXT", "/etc/passwd"}},
       "has folder GAME.ZIP:L (cannot be checked)"},
      {"empty folders hide nothing", {{"README.TXT", doc}, {"EMPTY/", ""}, {"E/F/", ""}}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    std::filesystem::remove_all(FilesDir());
    std::filesystem::create_directories(FilesDir());
    std::filesystem::remove(state.ActivityLogFile);
    state.RunOutcome = 0;
    UploadZip("GAME.ZIP", c.files, c.links);
    const std::string uploaded = Read(UploadDir() + "GAME.ZIP");
    Archive("GAME.ZIP");
    if (c.folderLine == nullptr) {
      EXPECT_EQ(state.FileOutcome, kPassedValue);
      EXPECT_TRUE(Exists(FilesDir() + "GAME.ZIP"));
    } else {
      EXPECT_TRUE(Logged(c.folderLine)) << ::testing::PrintToString(Activity());
      EXPECT_EQ(LoggedWith("Un-packing error (00FF) GAME.ZIP").size(), 1u);
      EXPECT_EQ(state.FileOutcome, 1 << UnpackFailed);
      EXPECT_EQ(state.RunOutcome, 1 << UnpackFailed);
      EXPECT_EQ(Read(FilesDir() + "BADFI/GAME.ZIP"), uploaded);
      EXPECT_TRUE(LoggedWith("KILLED").empty());
    }
    EXPECT_FALSE(Exists(UploadDir() + "GAME.ZIP"));
    EXPECT_TRUE(WorkLeft().empty()) << "the unpacked folders go with the work directory";
  }
}

TEST_F(PipelineTest, FoldersAnEarlierRunLeftDoNotFailTheUpload) {
  Write(WorkRoot() + "/GAME.ZIP/OLD/LEFT.EXE", "left by a run that ended early");
  Write(WorkRoot() + "/GAME.ZIP/LEFT.TXT", "left too");
  UploadZip("GAME.ZIP", goodFiles);
  Archive("GAME.ZIP");
  EXPECT_EQ(state.FileOutcome, kPassedValue);
  EXPECT_EQ(ZipListing(FilesDir() + "GAME.ZIP"), "PROG.EXE\nREADME.TXT\n");
  EXPECT_TRUE(WorkLeft().empty());
}

TEST_F(PipelineTest, AnInfectedArchiveIsErasedWithItsEntryWhenRejectsAreErased) {
  state.config.EraseRejected = true;
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"SMALL.EXE", std::string(kInfectedBytes)}});
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  infected", "OTHER.ZIP  other"}));
  Archive("GAME.ZIP");

  EXPECT_EQ(Names(UploadDir()), (Lines{"Files.bbs"}));
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"OTHER.ZIP  other"}));
  const Lines wanted = {"KILLED  UL GAME.ZIP 0 Kb", "erased     " + state.CurrentUpload.str() + " 0 Kb",
                        "KILLED  UL GAME.ZIP 0 Kb"};
  Lines got;
  for (const std::string& m : Activity()) {
    if (m.starts_with("KILLED") || m.starts_with("erased")) got.push_back(m);
  }
  EXPECT_EQ(got, wanted);
  EXPECT_EQ(state.RejectedCount, 0);  // erased, not moved
  EXPECT_EQ(LoggedWith("contains").size(), 2u);
}

TEST_F(PipelineTest, AnInfectedArchiveWithoutAVirusDirectoryStaysAndIsHeldBack) {
  UploadZip("GAME.ZIP", {{"README.TXT", std::string(kPdDocument)}, {"SMALL.EXE", std::string(kInfectedBytes)}});
  Archive("GAME.ZIP");
  EXPECT_TRUE(Logged("virus !!!! GAME.ZIP"));
  EXPECT_TRUE(Exists(UploadDir() + "GAME.ZIP"));
  EXPECT_TRUE(IsHeldUpload(state, "GAME.ZIP"));
  EXPECT_FALSE(pipeline.ProcessPlainUpload(UploadPath("GAME.ZIP")));
  EXPECT_TRUE(Exists(UploadDir() + "GAME.ZIP"));
  EXPECT_TRUE(Names(FilesDir()).empty());
}

TEST_F(PipelineTest, AnArchiveWithoutDocumentationGoesToNodocAlsoWhenRejectsAreErased) {
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    state.config.EraseRejected = erase;
    std::filesystem::remove_all(FilesDir() + "NODOC");
    UploadZip("GAME.ZIP", {{"PROG.EXE", "no documentation"}});
    Archive("GAME.ZIP");
    EXPECT_EQ(state.FileOutcome, (1 << NoDocs) | (1 << NotPd));
    EXPECT_TRUE(Exists(FilesDir() + "NODOC/GAME.ZIP"));
    EXPECT_FALSE(Exists(UploadDir() + "GAME.ZIP"));
    EXPECT_EQ(LoggedWith("KILLED  UL GAME.ZIP").size(), erase ? 1u : 0u);
  }
}

TEST_F(PipelineTest, InListModeAnArchiveWithProblemsIsRepackedInPlace) {
  state.config.MoveUploads = false;
  state.config.DestinationDirectory = state.UploadDirectory.str();
  state.config.UnpackCommands[1] = "unzip -j -B -qq";
  UploadZip("GAME.ARJ", {{"PROG.EXE", "no documentation"}});
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ARJ  a game", "OTHER.ZIP"}));
  Archive("GAME.ARJ");
  EXPECT_EQ(Names(UploadDir()), (Lines{"Files.bbs", "GAME.ZIP"}));
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  a game", "OTHER.ZIP"}));
}

TEST_F(PipelineTest, AFailedRepackLeavesTheUpload) {
  const std::pair<const char*, const char*> rows[] = {
      {"", "re-packing error (0200) GAME 1 Kb"},
      {"zip -q -Z nosuchmethod %n %f", "re-packing error (0010) GAME 1 Kb"},
  };
  state.config.UnpackCommands[1] = "unzip -j -B -qq";
  state.SignaturesLoaded = true;  // the templates stay as they are
  for (const auto& [repack, line] : rows) {
    SCOPED_TRACE(repack);
    state.config.RepackCommand = repack;
    UploadZip("GAME.ARJ", goodFiles);
    Archive("GAME.ARJ");
    EXPECT_EQ(LoggedWith("re-packing").back(), line);
    EXPECT_TRUE(Exists(UploadDir() + "GAME.ARJ"));
    EXPECT_FALSE(Exists(FilesDir() + "GAME.zip"));
  }
}

TEST_F(PipelineTest, WithoutADestinationNothingIsPackedOrMoved) {
  state.config.DestinationDirectory = "";
  state.config.UnpackCommands[1] = "unzip -j -B -qq";
  UploadZip("GAME.ZIP", goodFiles);
  UploadZip("GAME.ARJ", goodFiles);
  Write(UploadDir() + "Files.bbs", Dos({"GAME.ZIP  a game", "GAME.ARJ  a game"}));
  Archive("GAME.ZIP");
  Archive("GAME.ARJ");
  EXPECT_EQ(Names(UploadDir()), (Lines{"Files.bbs", "GAME.ARJ", "GAME.ZIP"}));
  EXPECT_EQ(Read(UploadDir() + "Files.bbs"), Dos({"GAME.ZIP  a game", "GAME.ARJ  a game"}));
  EXPECT_EQ(LoggedWith("not moved").size(), 1u);
  EXPECT_EQ(LoggedWith("not packed").size(), 1u);
  EXPECT_TRUE(WorkLeft().empty());
}

// A stop in the middle of a check (the signature file is gone) leaves nothing once the
// pipeline goes: neither the stopped upload's unpacked files, nor the next upload's,
// unpacked early meanwhile, nor its unpacker. The uploads stay as they came.
TEST_F(PipelineTest, AStopInTheMiddleOfACheckLeavesAnEmptyWorkRoot) {
  std::filesystem::remove(scan.ProgramDir() + "QUARVEL.SIG");
  UploadZip("A.ZIP", goodFiles);
  UploadZip("B.ZIP", goodFiles);
  {
    Pipeline stopped(state);
    state.NextUpload = UploadPath("B.ZIP");
    const Stop stop = stopped.ProcessArchiveUpload(UploadPath("A.ZIP"));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop.ExitCode(), kFatalExitCode);
    EXPECT_EQ(WorkLeft(), (Lines{"B.ZIP"})) << "A.ZIP's work directory went with its check";
    EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::current_path(), Root()));
  }
  EXPECT_TRUE(Names(WorkRoot()).empty());
  EXPECT_EQ(Names(UploadDir()), (Lines{"A.ZIP", "B.ZIP"}));
}

TEST_F(PipelineTest, APlainUploadIsScannedAndMovedButNeverErased) {
  state.config.EraseRejected = true;
  state.config.VirusDirectory = Root() + "/VIRUS/";
  Upload("GAME.TXT", "a plain text");
  EXPECT_FALSE(pipeline.ProcessPlainUpload(UploadPath("GAME.TXT")));
  EXPECT_TRUE(Logged("THANKS for GAME.TXT 0 Kb"));
  EXPECT_TRUE(Exists(FilesDir() + "GAME.TXT"));

  Upload("PIC.GIF", "a picture");
  EXPECT_FALSE(pipeline.ProcessPlainUpload(UploadPath("PIC.GIF")));
  EXPECT_TRUE(Exists(FilesDir() + "IDIOT/PIC.GIF"));

  Upload("BAD.COM", std::string(kInfectedBytes));
  EXPECT_FALSE(pipeline.ProcessPlainUpload(UploadPath("BAD.COM")));
  EXPECT_TRUE(Exists(Root() + "/VIRUS/BAD.COM"));
  EXPECT_EQ(LoggedWith("KILLED  UL").size(), 2u);
  EXPECT_EQ(state.RunOutcome, (1 << UnwantedFile) | (1 << VirusFound));
}

}  // namespace
}  // namespace quarvel
