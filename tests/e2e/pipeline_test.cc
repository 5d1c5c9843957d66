// Whole runs of quarvel over real uploads, unpacked and repacked by the real archivers of
// the Linux presets: good, damaged, infected and rejected archives, plain files, list
// mode, the description lists, and uploads with hostile names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"
#include "tests/e2e/bbs_host.h"
#include "tests/e2e/checked_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

using common::test_support::EicarTestFile;

std::string LzhArchive(const Files& files) { return StoredLzh({files.begin(), files.end()}); }
std::string ZooArchive(const Files& files) { return StoredZoo({files.begin(), files.end()}); }
std::string ArcArchive(const Files& files) { return StoredArc({files.begin(), files.end()}); }

// The modification time of a file, as seconds since 1970.
int64_t ModifiedTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

constexpr int64_t kUploadTime = 694000000;  // in 1991, an even number of seconds

class PipelineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    ProgramRun built = PrepareInstallation(host);
    ASSERT_EQ(built.exitCode, 0) << built.Both();
    fs::create_directories(FilesDir());
    Configure();
  }

  std::string FilesDir() const { return host.Root() + "/FILES/"; }
  std::string VirusDir() const { return host.Root() + "/VIRUS/"; }

  // The configuration: the Linux presets, the file area `destination`, and `extra` TOML
  // lines (EraseRejected keeps its default, true, unless they set it).
  // `zipUnpack` and `repack`, when set, take the place of the ZIP unpacker and the repack
  // command.
  void Configure(std::string_view extra = "", std::optional<std::string> destination = std::nullopt,
                 std::string_view zipUnpack = "", std::string_view repack = "") {
    std::string toml = "SysopName = \"SYSOP\"\nVerboseLog = true\nProgramTimeLimit = 60\n";
    toml += PresetArchiverToml(zipUnpack.empty() ? "" : "ZIP", zipUnpack);
    toml += "RepackType = " + TomlText(PresetsOfSetup().repackType) + "\n";
    const std::string repackCommand =
        repack.empty() ? PresetsOfSetup().repackTemplate + host.ProgramFile("ZIPHEAD.TXT") : std::string(repack);
    toml += "RepackCommand = " + TomlText(repackCommand) + "\n";
    toml += "DestinationDirectory = " + TomlText(destination.value_or(FilesDir())) + "\n";
    toml += std::string(extra);
    host.WriteConfig(toml);
  }

  // An archive made by a real packer from `files` (names may hold folders), its bytes.
  static std::string Packed(const Lines& packer, const std::string& archive, const Files& files) {
    return PackWith(packer, archive, {files.begin(), files.end()});
  }
  std::string Zip(const Files& files) { return Packed({"zip", "-q", "-X"}, "OUT.zip", files); }
  std::string Arj(const Files& files) { return Packed({"arj", "a", "-y"}, "OUT.ARJ", files); }
  std::string Arc(const Files& files) { return Packed({"arc", "a"}, "OUT.ARC", files); }
  std::string SevenZip(const Files& files) { return Packed({"7zz", "a", "-bd", "-t7z"}, "OUT.7z", files); }

  void Upload(const std::string& name, const std::string& bytes) { host.AddUpload(name, bytes, kUploadTime); }

  ProgramRun Check(LaunchOptions launch = {}) {
    ProgramRun run = host.Run({}, launch);
    EXPECT_FALSE(run.timedOut) << run.Both();
    return run;
  }

  // The messages of the activity log: its lines without the date or blanks and the time.
  Lines Activity() const {
    Lines messages;
    for (const std::string& line : DosLines(host.Read(host.ActivityLog()))) {
      if (line.size() >= 9 && line[4] == ':' && line[7] == ' ') messages.push_back(line.substr(8));
      if (line.size() >= 17 && line[13] == ':' && line[16] == ' ') messages.push_back(line.substr(17));
    }
    return messages;
  }
  bool Logged(std::string_view message) const {
    for (const std::string& m : Activity()) {
      if (m == message) return true;
    }
    return false;
  }
  Lines LoggedWith(std::string_view prefix) const {
    Lines found;
    for (const std::string& m : Activity()) {
      if (m.starts_with(prefix)) found.push_back(m);
    }
    return found;
  }
  std::string Log() const { return host.Read(host.ActivityLog()); }

  Lines Names(const std::string& directory) const {
    Lines names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // The names inside a ZIP archive and its comment, by unzip.
  std::string ZipListing(const std::string& path) { return RunProgram({"unzip", "-Z1", path}).out; }
  std::string ZipComment(const std::string& path) { return RunProgram({"unzip", "-z", path}).out; }

  const Files goodFiles = {{"README.TXT", "A fine game.\r\nThis program is PUBLIC DOMAIN.\r\n"},
                           {"GAME.EXE", Incompressible(3000)}};
  BbsHost host;
};

TEST_F(PipelineRun, AGoodZipIsMovedWithItsTimeAndTheComment) {
  Upload("GAME.ZIP", Zip(goodFiles));
  host.WriteFile(host.UploadFile("FILES.BBS"), DosText({"GAME.ZIP  A fine game", " by a caller", "OTHER.ARJ  other"}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both();

  EXPECT_FALSE(host.Exists(host.UploadFile("GAME.ZIP")));
  EXPECT_EQ(ModifiedTime(FilesDir() + "GAME.ZIP"), kUploadTime);
  EXPECT_TRUE(Has(ZipComment(FilesDir() + "GAME.ZIP"), "Checked by QUARVEL on the test BBS"));
  EXPECT_EQ(ZipListing(FilesDir() + "GAME.ZIP"), "GAME.EXE\nREADME.TXT\n");
  EXPECT_EQ(host.Read(FilesDir() + "Files.bbs"), DosText({"GAME.ZIP  A fine game", " by a caller"}));
  EXPECT_EQ(host.Read(host.UploadFile("FILES.BBS")), DosText({"OTHER.ARJ  other"}));
  EXPECT_TRUE(Logged("processed  GAME.ZIP 3 Kb")) << Log();
  EXPECT_TRUE(Logged("THANKS for GAME.ZIP 3 Kb")) << Log();
  EXPECT_FALSE(host.Exists(host.WorkRoot()));
}

TEST_F(PipelineRun, ArjLzhArcZooAnd7zUploadsAreRepackedIntoZipWithTheirEntriesRenamed) {
  Upload("GAME.ARJ", Arj(goodFiles));
  Upload("TOOL.LZH", LzhArchive({{"TOOL.DOC", "FREEWARE tool\r\n"}, {"TOOL.COM", Incompressible(2000, 7)}}));
  Upload("OLD.ARC", Arc(goodFiles));
  Upload("NEW.7Z", SevenZip(goodFiles));
  Upload("ZOO.ZOO", ZooArchive(goodFiles));
  host.WriteFile(host.UploadFile("Files.bbs"),
                 DosText({"GAME.ARJ  A game", "  by a caller", "NEW.7Z   A new one", "  by a caller", "OLD.ARC  An old one",
                      "  by a caller", "TOOL.LZH  A tool", "  by a caller", "STAYS.ZIP  not uploaded now",
                      "  by someone else"}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << Log();

  // Each archive is named exactly as the log and its entry name it.
  EXPECT_EQ(Names(FilesDir()), (Lines{"Files.bbs", "GAME.ZIP", "NEW.ZIP", "OLD.ZIP", "TOOL.ZIP", "ZOO.ZIP"})) << Log();
  EXPECT_EQ(Names(host.UploadDir()), (Lines{"Files.bbs"}));
  EXPECT_EQ(ZipListing(FilesDir() + "NEW.ZIP"), "GAME.EXE\nREADME.TXT\n");
  EXPECT_EQ(ZipListing(FilesDir() + "GAME.ZIP"), "GAME.EXE\nREADME.TXT\n");
  EXPECT_EQ(ZipListing(FilesDir() + "TOOL.ZIP"), "TOOL.COM\nTOOL.DOC\n");
  EXPECT_EQ(ZipListing(FilesDir() + "OLD.ZIP"), "GAME.EXE\nREADME.TXT\n");
  EXPECT_EQ(ZipListing(FilesDir() + "ZOO.ZIP"), "GAME.EXE\nREADME.TXT\n");
  EXPECT_EQ(ModifiedTime(FilesDir() + "TOOL.ZIP"), kUploadTime);
  EXPECT_TRUE(Has(ZipComment(FilesDir() + "GAME.ZIP"), "Checked by QUARVEL on the test BBS"));
  EXPECT_TRUE(Logged("Repacked   GAME.ARJ to GAME.ZIP")) << Log();
  EXPECT_TRUE(Logged("Repacked   TOOL.LZH to TOOL.ZIP")) << Log();
  EXPECT_EQ(host.Read(FilesDir() + "Files.bbs"),
            DosText({"GAME.ZIP  A game", "  by a caller", "NEW.ZIP   A new one", "  by a caller", "OLD.ZIP  An old one",
                 "  by a caller", "TOOL.ZIP  A tool", "  by a caller"}));
  EXPECT_EQ(host.Read(host.UploadFile("Files.bbs")), DosText({"STAYS.ZIP  not uploaded now", "  by someone else"}));
}

TEST_F(PipelineRun, AnArchiveWithoutDocumentationGoesToNodocAndIsCounted) {
  Configure("EraseRejected = false\n");
  host.WriteGtUserRec(1);
  Upload("NODOCS.ZIP", Zip({{"GAME.EXE", Incompressible(5000)}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 3) << run.Both();
  EXPECT_TRUE(host.Exists(FilesDir() + "NODOC/NODOCS.ZIP"));
  EXPECT_TRUE(Logged("NO DOCS    NODOCS.ZIP")) << Log();
  EXPECT_TRUE(Logged("moved      " + AsciiUpper(host.UploadDir()) + "NODOCS.ZIP to " + FilesDir() + "NODOC")) << Log();
  EXPECT_TRUE(LoggedWith("KILLED").empty());
  // USER.CTL: JOHN SMITH's upload figures lose the rejected upload.
  UserCtlRecord john = ParseUserCtl(host.Read(host.HostFile("USER.CTL")), 176);
  EXPECT_EQ(john.uploadCount, 2);
  EXPECT_EQ(john.uploadKb, 100 - 4);
}

TEST_F(PipelineRun, WithRejectsErasedANodocArchiveIsMovedAllTheSameAndLoggedAsKilled) {
  Configure("EraseRejected = true\n");
  Upload("NODOCS.ZIP", Zip({{"GAME.EXE", Incompressible(5000)}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 3) << run.Both();
  EXPECT_TRUE(host.Exists(FilesDir() + "NODOC/NODOCS.ZIP"));
  EXPECT_EQ(LoggedWith("KILLED  UL"), (Lines{"KILLED  UL NODOCS.ZIP 4 Kb"})) << Log();
}

TEST_F(PipelineRun, AnInfectedArchiveIsErasedOrMovedToTheVirusDirectory) {
  for (bool erase : {true, false}) {
    SCOPED_TRACE(erase);
    Configure(std::string(erase ? "EraseRejected = true\n" : "EraseRejected = false\n") +
              "VirusDirectory = " + TomlText(VirusDir()) + "\n");
    Upload("INFECTED.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"EICAR.COM", EicarTestFile()}}));
    host.WriteFile(host.UploadFile("FILES.BBS"), DosText({"INFECTED.ZIP  looks harmless"}));
    ProgramRun run = Check();
    EXPECT_EQ(run.exitCode, 8) << run.Both();
    EXPECT_TRUE(Logged("VIRUS     (INFECTED.ZIP) EICAR.COM has EICAR-Test-File Virus")) << Log();
    EXPECT_FALSE(host.Exists(host.UploadFile("INFECTED.ZIP")));
    EXPECT_EQ(host.Exists(VirusDir() + "INFECTED.ZIP"), !erase);
    EXPECT_FALSE(host.Exists(FilesDir() + "INFECTED.ZIP"));
    // Taken out, or carried with the (empty) line read past the end; one empty line stays.
    EXPECT_EQ(host.Read(host.UploadFile("FILES.BBS")), erase ? "" : DosText({""}));
    if (!erase) {
      EXPECT_EQ(host.Read(VirusDir() + "Files.bbs"), DosText({"INFECTED.ZIP  looks harmless", ""}));
    }
  }
  // The work directory's files are listed when a virus was found.
  EXPECT_FALSE(LoggedWith("contains       EICAR.COM").empty()) << Log();
}

TEST_F(PipelineRun, WithoutAVirusDirectoryAnInfectedArchiveStaysInTheUploadDirectory) {
  Configure("EraseRejected = false\n");
  Upload("INFECTED.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"EICAR.COM", EicarTestFile()}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 8) << run.Both();
  EXPECT_EQ(Names(host.UploadDir()), (Lines{"INFECTED.ZIP"}));
  EXPECT_TRUE(Names(FilesDir()).empty()) << "the remaining-files walk does not pass it on";
  EXPECT_TRUE(Logged("not moved  " + AsciiUpper(host.UploadDir()) + "INFECTED.ZIP (no virus directory)")) << Log();
}

TEST_F(PipelineRun, APictureAmongTheContentsGoesToIdiot) {
  Upload("PICS.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"GIRL.GIF", Incompressible(1500)}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 16) << run.Both();
  EXPECT_TRUE(host.Exists(FilesDir() + "IDIOT/PICS.ZIP"));
  EXPECT_TRUE(Logged("NOT WANTED PICS.ZIP (offending file = GIRL.GIF)")) << Log();
}

TEST_F(PipelineRun, DamagedArchivesGoToBadfiWithThePackingErrorCode) {
  std::string truncated = Zip(goodFiles);
  truncated.resize(truncated.size() / 2);
  std::string damaged = Arj(goodFiles);
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 16; ++i) damaged[i] = '\xFF';
  Upload("CUT.ZIP", truncated);
  Upload("BROKEN.ARJ", damaged);
  Upload("EMPTY.LZH", "");
  Upload("TEXT.ARC", "this is no archive at all\r\n");
  std::string cutZoo = ZooArchive(goodFiles);
  cutZoo.resize(cutZoo.size() / 2);
  Upload("CUT.ZOO", cutZoo);
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both();
  EXPECT_EQ(Names(FilesDir() + "BADFI"), (Lines{"BROKEN.ARJ", "CUT.ZIP", "CUT.ZOO", "EMPTY.LZH", "TEXT.ARC"})) << Log();
  EXPECT_TRUE(Logged("Un-packing error (0009) CUT.ZIP 1 Kb")) << Log();
  EXPECT_EQ(LoggedWith("Un-packing error").size(), 5u) << Log();
  EXPECT_TRUE(Names(host.UploadDir()).empty());
}

// unar keeps the folders of a ZOO archive, and the check sees only the files directly in
// the work directory: what lies in a folder could be neither scanned nor repacked.
TEST_F(PipelineRun, AZooArchiveWithAFolderCannotBeCheckedAndGoesToBadfiWhole) {
  Configure("EraseRejected = true\n");
  const std::string folded = ZooArchive({{"README.TXT", goodFiles.at("README.TXT")},
                                         {"GAME.EXE", Incompressible(1500)},
                                         {"EXTRA/EICAR.COM", EicarTestFile()},
                                         {"EXTRA/MORE/NOTES.TXT", "notes\r\n"}});
  Upload("FOLDED.ZOO", folded);
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both() << Log();
  EXPECT_TRUE(Logged("has folder FOLDED.ZOO:EXTRA (cannot be checked)")) << Log();
  EXPECT_TRUE(Logged("Un-packing error (00FF) FOLDED.ZOO 1 Kb")) << Log();
  EXPECT_EQ(host.Read(FilesDir() + "BADFI/FOLDED.ZOO"), folded) << "moved whole, never repacked without the folder";
  EXPECT_EQ(Names(FilesDir()), (Lines{"BADFI"}));
  EXPECT_TRUE(LoggedWith("KILLED").empty()) << Log();
  EXPECT_FALSE(host.Exists(host.WorkRoot())) << "the unpacked folders are gone with the work directory";
}

TEST_F(PipelineRun, PlainUploadsPassOrAreMovedButNeverErased) {
  Configure("EraseRejected = true\nVirusDirectory = " + TomlText(VirusDir()) + "\n");
  Upload("NOTES.TXT", "Some notes.\r\n");
  Upload("SCAN.PCX", Incompressible(2048));
  Upload("EICAR.COM", EicarTestFile());
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 8 | 16) << run.Both();
  EXPECT_TRUE(host.Exists(FilesDir() + "NOTES.TXT"));
  EXPECT_TRUE(host.Exists(FilesDir() + "IDIOT/SCAN.PCX"));
  EXPECT_TRUE(host.Exists(VirusDir() + "EICAR.COM"));
  EXPECT_TRUE(Logged("THANKS for NOTES.TXT 0 Kb")) << Log();
  EXPECT_EQ(LoggedWith("KILLED  UL"), (Lines{"KILLED  UL EICAR.COM 0 Kb", "KILLED  UL SCAN.PCX 2 Kb"})) << Log();
}

TEST_F(PipelineRun, TheExitCodeIsTheUnionOfTheProblemsOfAllUploads) {
  Upload("GOOD.ZIP", Zip(goodFiles));
  Upload("NODOCS.ZIP", Zip({{"GAME.EXE", Incompressible(500)}}));
  Upload("PICS.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"GIRL.GIF", Incompressible(100)}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 1 | 2 | 16) << run.Both();
  EXPECT_TRUE(host.Exists(FilesDir() + "GOOD.ZIP"));
}

TEST_F(PipelineRun, ListModeChecksInPlaceThroughTheListFile) {
  Configure("MoveUploads = false\n", host.UploadDir());
  Upload("GAME.ARJ", Arj({{"GAME.EXE", Incompressible(500)}}));  // no documentation: repacked in place all the same
  Upload("NOTES.TXT", "not an archive");
  host.WriteFile(host.UploadFile("FILES.BBS"), DosText({"GAME.ARJ  A game", "NOTES.TXT  notes"}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 3) << run.Both();
  EXPECT_EQ(Names(host.UploadDir()), (Lines{"FILES.BBS", "GAME.ZIP", "NOTES.TXT"})) << Log();
  EXPECT_EQ(host.Read(host.UploadFile("FILES.BBS")), DosText({"GAME.ZIP  A game", "NOTES.TXT  notes"}));
  EXPECT_FALSE(host.Exists(host.ProgramFile("CheckLIS.t")));
  EXPECT_TRUE(Names(FilesDir()).empty());
  EXPECT_EQ(LoggedWith("Repacked").size(), 1u) << Log();  // GAME.ZIP is not checked again
}

TEST_F(PipelineRun, HostileUploadNamesAreOnlyNames) {
  const Lines names = {"-rf.ZIP", "*.ZIP", ">OUT.ZIP", "MY GAME.ZIP", "A;B $X.ZIP", "-x y*.ARJ"};
  for (const std::string& name : names) {
    Upload(name, name.ends_with("ARJ") ? Arj(goodFiles) : Zip(goodFiles));
  }
  Upload("KEEP.TXT", "must survive");
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << Log();
  EXPECT_EQ(Names(FilesDir()),
            (Lines{"*.ZIP", "-rf.ZIP", "-x y*.ZIP", ">OUT.ZIP", "A;B $X.ZIP", "KEEP.TXT", "MY GAME.ZIP"}))
      << Log();
  EXPECT_EQ(ZipListing(FilesDir() + "-x y*.ZIP"), "GAME.EXE\nREADME.TXT\n");
  EXPECT_EQ(Names(host.UploadDir()), Lines{});
  EXPECT_FALSE(host.Exists(host.Root() + "/OUT.ZIP"));
}

TEST_F(PipelineRun, APatternInAnUploadNameCannotHideItsContents) {
  Configure("EraseRejected = false\nVirusDirectory = " + TomlText(VirusDir()) + "\n");
  // unzip would read "[X].ZIP" as a pattern that matches X.ZIP only.
  Upload("[X].ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"EICAR.COM", EicarTestFile()}}));
  Upload("X.ZIP", Zip(goodFiles));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 8) << run.Both() << Log();
  EXPECT_TRUE(host.Exists(VirusDir() + "[X].ZIP")) << Log();
  EXPECT_TRUE(host.Exists(FilesDir() + "X.ZIP"));
  EXPECT_FALSE(host.Exists(host.WorkRoot())) << "the plain-named copy is gone with the work root";
}

TEST_F(PipelineRun, AFileNamedLikeAnArchiverInsideAnUploadNeverRuns) {
  const std::string marker = host.Root() + "/MARKER";
  const std::string script = "#!/bin/sh\necho ran >" + marker + "\n";
  Files files = goodFiles;
  files["zip"] = script;
  files["unzip"] = script;
  const std::string zipBytes = Zip(files), arjBytes = Arj(files);
  Upload("TOOLS.ZIP", zipBytes);
  Upload("TOOLS.ARJ", arjBytes);
  // Even with the current directory first on PATH.
  LaunchOptions launch;
  launch.env["PATH"] = ".::" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  ProgramRun run = Check(launch);
  EXPECT_EQ(run.exitCode, 32) << run.Both() << Log();
  EXPECT_FALSE(host.Exists(marker));
  EXPECT_EQ(ZipListing(FilesDir() + "TOOLS.ZIP"), "GAME.EXE\nREADME.TXT\nunzip\nzip\n");
}

TEST_F(PipelineRun, LinksAndFoldersInsideAnUploadCannotReachOutside) {
  const std::string secret = host.Root() + "/SECRET.TXT";
  host.WriteFile(secret, "the sysop's secret");
  common::test_support::ScopedTempDir stage;
  common::test_support::WriteFileBytes(stage / "README.TXT", goodFiles.at("README.TXT"));
  common::test_support::WriteFileBytes(stage / "SUB/DEEP/INNER.EXE", Incompressible(100));
  fs::create_symlink(secret, stage / "LINK.TXT");
  LaunchOptions launch;
  launch.workingDirectory = stage.path();
  ASSERT_EQ(RunProgram({"7zz", "a", "-bd", "-snl", stage / "OUT.7z", "README.TXT", "SUB", "LINK.TXT"}, launch).exitCode, 0);
  Upload("MIXED.7Z", common::test_support::ReadFileBytes(stage / "OUT.7z"));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both() << Log();
  EXPECT_TRUE(Logged("has link   MIXED.7Z:LINK.TXT (cannot be checked)")) << Log();
  EXPECT_TRUE(host.Exists(FilesDir() + "BADFI/MIXED.7Z"));
  EXPECT_FALSE(host.Exists(FilesDir() + "MIXED.ZIP"));
  EXPECT_EQ(host.Read(secret), "the sysop's secret");
  EXPECT_FALSE(host.Exists(host.WorkRoot())) << "empty folders do not keep the work directory";
}

TEST_F(PipelineRun, AnUnpackerThatWritesTooMuchIsStopped) {
  Configure("UnpackSizeLimit = 512\n");
  Upload("BOMB.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"ZEROS.DAT", std::string(4 << 20, '\0')}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both();
  EXPECT_TRUE(Logged("Un-packing error (00FF) BOMB.ZIP 4 Kb")) << Log();
  EXPECT_EQ(LoggedWith("stopped    unzip").size(), 1u) << Log();
  EXPECT_TRUE(host.Exists(FilesDir() + "BADFI/BOMB.ZIP"));
  EXPECT_FALSE(host.Exists(host.WorkRoot()));
}

// Two uploads whose names differ only in case are each checked under their own name; in the
// file area they are one name, as on DOS: the first takes it, and the other is held with
// its reason, never replacing it.
TEST_F(PipelineRun, UploadsWhoseNamesDifferOnlyInCaseAreCheckedApartAndAreOneFileInTheFileArea) {
  Upload("game.zip", Zip(goodFiles));
  Upload("GAME.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"OTHER.EXE", Incompressible(100)}}));
  host.WriteFile(host.UploadFile("Files.bbs"), DosText({"GAME.ZIP  the upper one", "game.zip  the lower one"}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << Log();
  EXPECT_EQ(Names(FilesDir()), (Lines{"Files.bbs", "GAME.ZIP"}));
  EXPECT_EQ(ZipListing(FilesDir() + "GAME.ZIP"), "OTHER.EXE\nREADME.TXT\n");  // GAME.ZIP, checked first
  EXPECT_EQ(Names(host.UploadDir()), (Lines{"Files.bbs", "game.zip"}));
  EXPECT_TRUE(Has(Log(), "GAME.ZIP (its name is taken in the file area by " + FilesDir() + "GAME.ZIP)")) << Log();
  // The first upload's entry takes both lines (each names the other too, ignoring case).
  EXPECT_EQ(host.Read(FilesDir() + "Files.bbs"), DosText({"GAME.ZIP  the upper one", "GAME.ZIP  the lower one"}));
}

// nomarch writes "/" as "_", so nothing lands outside the work directory; the names lead
// out of a caller's folder all the same, and the upload cannot be checked.
TEST_F(PipelineRun, NamesInsideAnArchiveThatPointOutsideStayInsideAndFailTheUpload) {
  Upload("ESCAPE.ARC", ArcArchive({{"README.TXT", goodFiles.at("README.TXT")},
                                   {"../EVIL.TXT", "up one"},
                                   {"/tmp/ABS.TX", "absolute"}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both() << Log();
  EXPECT_FALSE(host.Exists(host.HostDir() + "EVIL.TXT"));
  EXPECT_FALSE(host.Exists(host.WorkRoot() + "/EVIL.TXT"));
  EXPECT_TRUE(Logged("path name  ESCAPE.ARC:../evil.txt (cannot be checked)")) << Log();
  EXPECT_TRUE(Logged("path name  ESCAPE.ARC:/tmp/abs.tx (cannot be checked)")) << Log();
  EXPECT_TRUE(host.Exists(FilesDir() + "BADFI/ESCAPE.ARC"));
}

// A name with "\" is one name to the scan, and a path to a DOS caller: the file is
// scanned, and the upload is never repacked or handed out with that name in it.
TEST_F(PipelineRun, AFileInsideWithABackslashInItsNameIsScannedAndThenCannotBeChecked) {
  Configure("EraseRejected = false\nVirusDirectory = " + TomlText(VirusDir()) + "\n");
  Upload("SLASHED.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"SUB\\INNER.EXE", EicarTestFile()}}));
  Upload("CLEAN.ARC", ArcArchive({{"README.TXT", goodFiles.at("README.TXT")}, {"S\\INNER.EXE", Incompressible(300)}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 8 | 4) << run.Both() << Log();
  EXPECT_TRUE(host.Exists(VirusDir() + "SLASHED.ZIP")) << Log();
  EXPECT_TRUE(Logged("VIRUS     (SLASHED.ZIP) SUB\\INNER.EXE has EICAR-Test-File Virus")) << Log();
  EXPECT_TRUE(Logged("path name  CLEAN.ARC:S\\INNER.EXE (cannot be checked)")) << Log();
  EXPECT_TRUE(host.Exists(FilesDir() + "BADFI/CLEAN.ARC")) << Log();
  EXPECT_FALSE(host.Exists(FilesDir() + "CLEAN.ZIP")) << Log();
}

TEST_F(PipelineRun, ADosStyleHostWorksThroughItsDriveLetter) {
  host.WriteGtCnfFor("C:\\GT\\UPLOAD");
  Configure("EraseRejected = false\n", "C:\\FILES\\");
  Upload("GAME.ARJ", Arj(goodFiles));
  Upload("NODOCS.ZIP", Zip({{"GAME.EXE", Incompressible(500)}}));
  host.WriteFile(host.UploadFile("FILES.BBS"), DosText({"GAME.ARJ  A game", " more", "NODOCS.ZIP  no docs", " more"}));
  LaunchOptions launch;
  launch.env["DOSDRIVE_C"] = host.Root();
  launch.env["GTPATH"] = "C:\\GT";
  ProgramRun run = Check(launch);
  EXPECT_EQ(run.exitCode, 3) << run.Both() << Log();
  EXPECT_TRUE(host.Exists(FilesDir() + "GAME.ZIP"));
  EXPECT_TRUE(host.Exists(FilesDir() + "NODOC/NODOCS.ZIP"));
  EXPECT_TRUE(Logged("moved      C:\\GT\\UPLOAD\\NODOCS.ZIP to C:\\FILES\\NODOC")) << Log();
  EXPECT_EQ(host.Read(FilesDir() + "Files.bbs"), DosText({"GAME.ZIP  A game", " more"}));
  EXPECT_EQ(host.Read(FilesDir() + "NODOC/Files.bbs"), DosText({"NODOCS.ZIP  no docs", " more"}));
  EXPECT_FALSE(host.Exists(host.HostDir() + "S.zup"));
}

TEST_F(PipelineRun, AnUploadNameThatCannotTravelIsLeftWhereItIs) {
  Upload("BAD\\NAME.ZIP", Zip(goodFiles));
  Upload("GOOD.ZIP", Zip(goodFiles));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_TRUE(host.Exists(host.UploadFile("BAD\\NAME.ZIP")));
  EXPECT_EQ(LoggedWith("skipped"), (Lines{"skipped     BAD\\NAME.ZIP"})) << Log();
  EXPECT_TRUE(host.Exists(FilesDir() + "GOOD.ZIP"));
}

// ---- the next upload unpacked while this one is finished ----

// The positions of `parts` found one after the other in `text`; npos from the first missing.
std::vector<std::size_t> InOrder(const std::string& text, const Lines& parts) {
  std::vector<std::size_t> found;
  std::size_t from = 0;
  for (const std::string& part : parts) {
    from = from == std::string::npos ? from : text.find(part, from);
    found.push_back(from);
    if (from != std::string::npos) from += part.size();
  }
  return found;
}

// Each upload is unpacked while the one before it is finished, and still shows and logs in
// its own turn: the unpacker's lines on the console after the work directory of the upload
// before is erased, a stopped unpacker's line among its own upload's lines.
TEST_F(PipelineRun, AnUploadUnpackedEarlyShowsAndLogsInItsOwnTurn) {
  Configure("UnpackSizeLimit = 8192\n", std::nullopt, "unzip -j -B");
  std::string cut = Zip(goodFiles);
  cut.resize(cut.size() / 2);
  // A takes a while to be scanned and repacked: B's unpacker is under way long before.
  Upload("A.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"BIG.DAT", Incompressible(6 << 20)}}));
  Upload("B.ZIP", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"ZEROS.DAT", std::string(16 << 20, '\0')}}));
  Upload("C.ZIP", Zip(goodFiles));
  Upload("D.ZIP", cut);
  Upload("E.ZIP", Zip(goodFiles));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 4) << run.Both();
  EXPECT_EQ(Names(FilesDir()), (Lines{"A.ZIP", "BADFI", "C.ZIP", "E.ZIP"})) << Log();
  EXPECT_EQ(Names(FilesDir() + "BADFI"), (Lines{"B.ZIP", "D.ZIP"})) << Log();
  EXPECT_FALSE(host.Exists(host.WorkRoot()));

  Lines shown;
  for (const std::string name : {"A", "B", "C", "D", "E"}) {
    // unzip names the archive it reads: the upload under the name it was taken to.
    shown.push_back("Archive:  " + host.UploadDir() + ".quarvel-taken." + name + ".ZIP");
    shown.push_back("Erasing Work Directory and files:");
  }
  for (std::size_t at : InOrder(run.out, shown)) EXPECT_NE(at, std::string::npos) << run.Both();
  for (std::size_t i = 0; i < shown.size(); i += 2) {
    EXPECT_EQ(InOrder(run.out, {shown[i], shown[i]})[1], std::string::npos) << shown[i];  // shown once
  }

  // Every line that names an upload comes after those of the uploads before it.
  const Lines activity = Activity();
  std::size_t last = 0;
  for (const std::string name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP", "E.ZIP"}) {
    for (std::size_t i = 0; i < activity.size(); ++i) {
      if (Has(activity[i], name) || (name == "B.ZIP" && activity[i].starts_with("stopped    unzip"))) {
        EXPECT_GE(i, last) << name << " in " << Log();
        last = i;
      }
    }
  }
  const Lines stopped = LoggedWith("stopped    unzip");
  EXPECT_EQ(stopped, (Lines{"stopped    unzip: more than 8192 Kb"})) << Log();
  const auto stop = std::find(activity.begin(), activity.end(), stopped.empty() ? "" : stopped[0]);
  ASSERT_NE(stop, activity.end());
  EXPECT_TRUE(Has(*(stop + 1), "Un-packing error (00FF) B.ZIP")) << Log();
}

// The upload after the first one goes while the first is put away (here its repack command
// deletes it where it lies taken for its check): the unpack started early for it is
// dropped, with its work directory, and the walk goes on.
TEST_F(PipelineRun, AnEarlyUnpackOfAnUploadThatWentIsDropped) {
  Configure("", std::nullopt, "", "rm -f " + host.UploadFile(".quarvel-taken.B.ZIP"));
  Upload("A.ZIP", Zip(goodFiles));
  Upload("B.ZIP", Zip(goodFiles));
  Upload("C.ZIP", Zip(goodFiles));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_EQ(Names(FilesDir()), (Lines{"A.ZIP", "C.ZIP"})) << Log();
  EXPECT_TRUE(Names(host.UploadDir()).empty());
  EXPECT_FALSE(Has(Log(), "B.ZIP")) << Log();
  EXPECT_TRUE(Logged("THANKS for C.ZIP 3 Kb")) << Log();
  EXPECT_FALSE(host.Exists(host.WorkRoot()));
}

// An upload of the same base name is never unpacked early: the upload before it may write
// a file of its name. Here GAME.arj, checked in place, would be repacked into GAME.zip,
// which is an upload too: the name is taken, so nothing is added to it and GAME.arj is
// held, naming the file in the way; GAME.zip is checked as it came.
TEST_F(PipelineRun, AnUploadOfTheSameBaseNameIsUnpackedOnlyInItsTurn) {
  Configure("MoveUploads = false\n", host.UploadDir());
  Upload("GAME.arj", Arj({{"README.TXT", goodFiles.at("README.TXT")}, {"FIRST.EXE", Incompressible(500, 7)}}));
  Upload("GAME.zip", Zip({{"README.TXT", goodFiles.at("README.TXT")}, {"SECOND.EXE", Incompressible(500, 9)}}));
  ProgramRun run = Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_EQ(Names(host.UploadDir()), (Lines{"GAME.arj", "GAME.zip"})) << Log();
  EXPECT_TRUE(Has(Log(), "GAME.ARJ (its name is taken in the file area by " + host.UploadDir() + "GAME.zip)"))
      << Log();
  Lines contained;
  for (const std::string& line : LoggedWith("contains ")) contained.push_back(line.substr(0, 24));
  EXPECT_EQ(contained, (Lines{"contains       FIRST.EXE", "contains      README.TXT", "contains      README.TXT",
                              "contains      SECOND.EXE"}))
      << Log();
}

}  // namespace
}  // namespace e2e
