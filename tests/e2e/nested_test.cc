// Archives inside uploads (NestedArchiveDepth) in whole runs, unpacked by the real archivers
// of the presets: the EICAR test file two and three archives deep, found by the signature
// table with the setting at 3 and passed as ever with it at 0; inner bombs stopped by the
// limits the whole upload shares; inner archives the check cannot see whole (links, path
// names, damage); an archive deeper than the setting; the repacked upload holding the inner
// archive byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"
#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

using Lines = std::vector<std::string>;

constexpr int kPassed = 32, kUnpackFailed = 1 << 2, kVirusFound = 1 << 3;

// The EICAR test file with blanks after it, so that every packer compresses it: 68 bytes
// alone are stored as they are, and the scan of the archive as a file would see them.
std::string Eicar() { return EicarBytes() + std::string(3000, ' '); }

FileList WithReadme(FileList files) {
  files.insert(files.begin(), GoodFiles()[0]);
  return files;
}

std::string LzhOf(const FileList& files) { return StoredLzh(files); }

class NestedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    ProgramRun built = PrepareInstallation(checked.host);
    ASSERT_EQ(built.exitCode, 0) << built.Both();
    Depth(3);
  }
  void Depth(int depth, std::string_view extraToml = "") {
    checked.UsePresetUnpackers("NestedArchiveDepth = " + std::to_string(depth) + "\n" + std::string(extraToml));
  }
  // The bytes of the file `name` in the ZIP archive at `path` (unzip -p).
  std::string FromZip(const std::string& path, const std::string& name) const {
    return RunProgram({"unzip", "-p", path, name}).out;
  }

  CheckedHost checked;
};

// One upload for each way an archive can hold the test file one or two archives deep.
struct DeepRow {
  const char* note;
  const char* upload;
  std::string (*bytes)();
  const char* found;  // the path inside the upload that the hit names
};

const DeepRow kDeepRows[] = {
    {"ZIP in ZIP", "ZINZ.ZIP", [] { return ZipOf(WithReadme({{"INNER.ZIP", ZipOf({{"EICAR.COM", Eicar()}})}})); },
     "INNER.ZIP\\EICAR.COM"},
    {"ARJ in ZIP", "AINZ.ZIP", [] { return ZipOf(WithReadme({{"INNER.ARJ", ArjOf({{"EICAR.COM", Eicar()}})}})); },
     "INNER.ARJ\\EICAR.COM"},
    {"7Z in ZIP", "SINZ.ZIP", [] { return ZipOf(WithReadme({{"INNER.7Z", SevenZipOf({{"EICAR.COM", Eicar()}})}})); },
     "INNER.7Z\\EICAR.COM"},
    {"ZIP in LZH", "ZINL.LZH", [] { return LzhOf(WithReadme({{"INNER.ZIP", ZipOf({{"EICAR.COM", Eicar()}})}})); },
     "INNER.ZIP\\EICAR.COM"},
    {"ZIP in 7Z in ZIP", "ZSZ.ZIP",
     [] { return ZipOf(WithReadme({{"MIDDLE.7Z", SevenZipOf({{"INNER.ZIP", ZipOf({{"EICAR.COM", Eicar()}})}})}})); },
     "MIDDLE.7Z\\INNER.ZIP\\EICAR.COM"},
};

// With the setting at 3 every one is infected, its hit naming the path inside; at 0 every
// one passes as before: the inner archive is scanned as the compressed bytes it is.
TEST_F(NestedRun, TheTestFileTwoAndThreeLevelsDeepIsFoundAtThreeAndPassedAtZero) {
  for (const int depth : {3, 0}) {
    SCOPED_TRACE(depth);
    Depth(depth);
    std::filesystem::remove(checked.host.ActivityLog());
    for (const DeepRow& row : kDeepRows) checked.Upload(row.upload, row.bytes());
    const ProgramRun run = checked.Check();
    EXPECT_EQ(run.exitCode, depth > 0 ? kVirusFound : kPassed) << run.Both() << checked.Log();
    for (const DeepRow& row : kDeepRows) {
      SCOPED_TRACE(row.note);
      const std::string hit = std::string("VIRUS     (") + row.upload + ") " + row.found + " has EICAR-Test-File Virus";
      EXPECT_EQ(checked.Logged(hit), depth > 0) << checked.Log();
      const std::string base = std::string(row.upload).substr(0, std::string(row.upload).find('.'));
      if (depth > 0) {
        EXPECT_TRUE(checked.host.Exists(checked.VirusDir() + row.upload)) << checked.Log();
      } else {
        EXPECT_TRUE(checked.Logged(std::string("THANKS for ") + row.upload)) << checked.Log();
        EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + base + ".ZIP")) << checked.Log();
      }
    }
    EXPECT_TRUE(checked.Names(checked.host.UploadDir()).empty());
    EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot()));
    // The files the letters quote: the hit goes to the caller's log.
    const std::string callerLog = checked.host.Read(checked.host.CallerLog());
    EXPECT_EQ(callerLog.find("INNER.ZIP\\EICAR.COM has") != std::string::npos, depth > 0) << callerLog;
    for (const std::string& name : checked.Names(checked.FilesDir())) {
      if (name.ends_with(".ZIP")) std::filesystem::remove(checked.FilesDir() + name);
    }
    std::filesystem::remove(checked.FilesDir() + "Files.bbs");
  }
}

// An archive one level deeper than the setting is scanned as a file (its test file hidden in
// its compressed bytes): the upload passes, and the activity log says what was not unpacked.
TEST_F(NestedRun, AnArchiveDeeperThanTheSettingIsScannedAsAFileAndLogged) {
  Depth(1);
  checked.Upload("ZSZ.ZIP", kDeepRows[4].bytes());
  const ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, kPassed) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.Logged("too deep   ZSZ.ZIP:MIDDLE.7Z\\INNER.ZIP (level 2, NestedArchiveDepth 1: scanned as a file)"))
      << checked.Log();
  EXPECT_TRUE(checked.Logged("unpacked   ZSZ.ZIP:MIDDLE.7Z")) << checked.Log();
  EXPECT_FALSE(checked.Logged("EICAR-Test-File")) << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "ZSZ.ZIP"));
  // Activity log only: the caller's letter does not mention it.
  EXPECT_EQ(checked.host.Read(checked.host.CallerLog()).find("too deep"), std::string::npos);
}

// A bomb inside an upload: small as a file, it unpacks to far more than UnpackSizeLimit,
// which counts everything unpacked of the upload. Its unpacker is stopped, and the upload
// fails as one that cannot be checked (BADFI, whatever EraseRejected says).
TEST_F(NestedRun, AnInnerBombIsStoppedByTheSizeLimit) {
  Depth(3, "UnpackSizeLimit = 2048\nEraseRejected = true\n");
  const std::string zeros(64 << 20, '\0');
  struct Row {
    const char* upload;
    const char* inner;
    std::string bytes;
  } rows[] = {
      {"BOMBZIP.ZIP", "BOMB.ZIP", ZipOf(WithReadme({{"BOMB.ZIP", ZipOf({{"ZEROS.DAT", zeros}})}}))},
      {"BOMB7Z.ZIP", "BOMB.7Z", ZipOf(WithReadme({{"BOMB.7Z", SevenZipOf({{"ZEROS.DAT", zeros}})}}))},
  };
  for (const Row& row : rows) {
    ASSERT_LT(row.bytes.size(), 1u << 20) << row.upload;
    checked.Upload(row.upload, row.bytes);
  }
  const ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, kUnpackFailed) << run.Both() << checked.Log();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.upload);
    const std::string failed = std::string("inner fail ") + row.upload + ":" + row.inner +
                               ": its unpacker was stopped by the limits for everything unpacked of the upload "
                               "(UnpackSizeLimit 2048 Kb";
    EXPECT_TRUE(checked.Logged(failed)) << checked.Log();
    EXPECT_TRUE(checked.Logged(std::string("Un-packing error (00FF) ") + row.upload)) << checked.Log();
    EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/" + row.upload)) << checked.Log();
  }
  std::size_t stopped = 0;
  for (const std::string& line : DosLines(checked.Log())) stopped += line.find(" stopped    ") != std::string::npos;
  EXPECT_EQ(stopped, 2u) << checked.Log();
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot()));
}

// An inner archive the entry check cannot see whole makes the upload one that cannot be
// checked, the finding naming the entry inside: a symbolic link (zip, 7z), a name that leads
// out of the caller's folder (an LZH written byte by byte), a name that is a path on a
// caller's machine; and a damaged inner archive (cut short, or no archive at all).
TEST_F(NestedRun, AnInnerArchiveThatCannotBeCheckedFailsTheUpload) {
  std::string cut = ZipOf({{"TOOL.EXE", Incompressible(4000)}});
  cut.resize(cut.size() / 2);
  struct Row {
    const char* upload;
    std::string bytes;
    const char* line;
  } rows[] = {
      {"LINKZ.ZIP",
       ZipOf(WithReadme({{"INNER.ZIP", PackWith({"zip", "-q", "-X", "-y"}, "IN.ZIP", {{"TOOL.EXE", Incompressible(500)}},
                                                {{"PASSWD.TXT", "/etc/passwd"}})}})),
       "has link   LINKZ.ZIP:INNER.ZIP:PASSWD.TXT (cannot be checked)"},
      {"LINK7.ZIP",
       ZipOf(WithReadme({{"INNER.7Z", PackWith({"7zz", "a", "-bd", "-snl", "-t7z"}, "IN.7z",
                                               {{"TOOL.EXE", Incompressible(500)}}, {{"PASSWD.TXT", "/etc/passwd"}})}})),
       "PASSWD.TXT (cannot be checked)"},
      {"ESCAPE.ZIP", ZipOf(WithReadme({{"INNER.LZH", StoredLzh({{"..\\..\\ESCAPE.EXE", Eicar()}})}})),
       "path name  ESCAPE.ZIP:INNER.LZH:"},
      {"DRIVE.ZIP", ZipOf(WithReadme({{"INNER.ZIP", ZipOf({{"C:TOOL.EXE", Incompressible(500)}})}})),
       "path name  DRIVE.ZIP:INNER.ZIP:C:TOOL.EXE (cannot be checked)"},
      {"CUT.ZIP", ZipOf(WithReadme({{"INNER.ZIP", cut}})), "inner fail CUT.ZIP:INNER.ZIP: un-packing error (00"},
      {"NOARJ.ZIP", ZipOf(WithReadme({{"INNER.ARJ", "this is no archive at all\r\n"}})),
       "inner fail NOARJ.ZIP:INNER.ARJ: un-packing error (00"},
  };
  for (const Row& row : rows) checked.Upload(row.upload, row.bytes);
  const ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode & ~kVirusFound, kUnpackFailed) << run.Both() << checked.Log();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.upload);
    EXPECT_TRUE(checked.Logged(row.line)) << checked.Log();
    // Scanned all the same: the test file behind a path name is still found.
    const bool infected = std::string(row.upload) == "ESCAPE.ZIP";
    EXPECT_EQ(checked.Logged(std::string("VIRUS     (") + row.upload + ")"), infected) << checked.Log();
    EXPECT_TRUE(checked.host.Exists((infected ? checked.VirusDir() : checked.FilesDir() + "BADFI/") + row.upload))
        << checked.Log();
  }
  EXPECT_TRUE(checked.Names(checked.host.UploadDir()).empty());
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot()));
}

// What is repacked is the upload's own files: the inner archive reaches the file area byte
// for byte, repacked (an ARJ upload) or processed (a ZIP upload), and no folder of the check
// goes with it.
TEST_F(NestedRun, TheRepackedUploadHoldsTheInnerArchiveByteForByte) {
  const std::string inner = ZipOf({{"TOOL.EXE", Incompressible(5000)}, {"HELP.TXT", "Help.\r\n"}});
  const std::string deeper = SevenZipOf({{"DEEP.ZIP", inner}});
  checked.Upload("GAME.ARJ", ArjOf(WithReadme({{"INNER.ZIP", inner}, {"DEEPER.7Z", deeper}})));
  checked.Upload("TOOL.ZIP", ZipOf(WithReadme({{"INNER.ZIP", inner}})));
  const ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, kPassed) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.Logged("unpacked   GAME.ARJ:DEEPER.7Z\\DEEP.ZIP")) << checked.Log();
  EXPECT_EQ(checked.ZipListing(checked.FilesDir() + "GAME.ZIP"), "DEEPER.7Z\nINNER.ZIP\nREADME.TXT\n");
  EXPECT_EQ(FromZip(checked.FilesDir() + "GAME.ZIP", "INNER.ZIP"), inner);
  EXPECT_EQ(FromZip(checked.FilesDir() + "GAME.ZIP", "DEEPER.7Z"), deeper);
  EXPECT_EQ(checked.ZipListing(checked.FilesDir() + "TOOL.ZIP"), "README.TXT\nINNER.ZIP\n");
  EXPECT_EQ(FromZip(checked.FilesDir() + "TOOL.ZIP", "INNER.ZIP"), inner);
  EXPECT_FALSE(checked.host.Exists(checked.host.WorkRoot()));
}

// clamd cannot answer: the table's finding in an inner archive beats it as one in the
// upload's own files would (handled as infected at once); an upload the table passes,
// inner archive and all, waits for clamd in the upload directory.
TEST_F(NestedRun, ATableHitInAnInnerArchiveBeatsAClamdThatCannotAnswer) {
  Depth(3, "ClamdSocket = \"" + checked.host.Root() + "/nobody.sock\"\n");
  checked.Upload("ZINZ.ZIP", kDeepRows[0].bytes());
  checked.Upload("GOOD.ZIP", ZipOf(WithReadme({{"INNER.ZIP", ZipOf({{"TOOL.EXE", Incompressible(500)}})}})));
  const ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, kVirusFound) << run.Both() << checked.Log();
  EXPECT_TRUE(checked.Logged("VIRUS     (ZINZ.ZIP) INNER.ZIP\\EICAR.COM has EICAR-Test-File Virus")) << checked.Log();
  EXPECT_TRUE(checked.host.Exists(checked.VirusDir() + "ZINZ.ZIP"));
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), Lines{"GOOD.ZIP"});
  EXPECT_NE(run.out.find("left       GOOD.ZIP in the upload directory: clamd at "), std::string::npos) << run.out;
}

// A new installation checks archives inside uploads three levels deep, and "quarvel --check"
// says so; the built-in default (no NestedArchiveDepth in the file) scans them as files.
TEST_F(NestedRun, ANewInstallationChecksThreeLevelsAndTheCheckSaysHowDeep) {
  common::test_support::ScopedTempDir temp;
  const ProgramRun made = RunProgram({BinDir() + "/quarvel-setup", "--no-clamd", temp / "NEW"});
  ASSERT_EQ(made.exitCode, 0) << made.Both();
  EXPECT_NE(checked.host.Read(temp / "NEW/quarvel.CFG").find("\nNestedArchiveDepth = 3\n"), std::string::npos);
  const std::string line = "ok       archives in uploads (NestedArchiveDepth): ";
  const ProgramRun three = checked.host.Run({"--check"});
  EXPECT_NE(three.out.find(line + "3 levels: unpacked and scanned too\n"), std::string::npos) << three.out;
  checked.UsePresetUnpackers();
  const ProgramRun none = checked.host.Run({"--check"});
  EXPECT_NE(none.out.find(line + "0: not unpacked, each is scanned as a file\n"), std::string::npos) << none.out;
}

}  // namespace
}  // namespace e2e
