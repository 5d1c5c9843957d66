// An upload that passed its checks and is held all the same (left in the upload directory
// with its entry, in the ledger HELD-UL.zup, for a later call) went nowhere, and the call
// says so: it adds no 32 to the exit code, its caller is neither thanked nor billed for it,
// and a call whose only upload it was writes no caller's letter, only the sysop's, with
// QUARVEL.T2M set to send that one alone. Every way of being held after the checks, run as
// a sysop would meet it, with the real archivers: where the hold can be seen before the
// "THANKS for" line no such line is written; where the put-away itself fails after it, the
// line is the sysop's alone. A later call checks the upload again as an earlier call's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/platform/run_guard.h"
#include "tests/e2e/checked_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// `name` with its ASCII letters in the other case.
std::string OtherCase(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::size_t Count(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// A call as the host's batch file makes it, on a host with a two-letter QUARVEL.T2M and the
// caller's record named in GT_USER.REC, so that a bill would show in USER.CTL.
class HeldCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    WriteTwoLetterControl(Host());
    Caller("JOHN SMITH", 1);
  }
  BbsHost& Host() { return checked_.host; }
  void Caller(const std::string& name, uint16_t record) {
    Host().WriteCaller(name);
    Host().WriteGtUserRec(record);
  }
  std::string Read(std::string_view name) { return Host().Read(Host().ProgramFile(name)); }
  std::string UserCtl() { return Host().Read(Host().HostFile("USER.CTL")); }
  std::string Ledger() { return Host().Read(Host().HostFile("HELD-UL.zup")); }
  Lines SentLetters() { return e2e::SentLetters(Host()); }
  // A run of quarvel under strace, in which the system calls `syscalls` on `path` fail
  // with `error`.
  ProgramRun CheckWithCallsFailing(const std::string& syscalls, const std::string& path, const std::string& error) {
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "trace=" + syscalls,
                                     "-e", "inject=" + syscalls + ":error=" + error};
    for (const std::string& form : {path, "/" + path}) argv.insert(argv.end(), {"-P", form});
    argv.push_back(Host().ProgramFile("quarvel"));
    LaunchOptions launch;
    launch.env["GTPATH"] = Host().HostDir();
    launch.workingDirectory = Host().Root();
    // The leak checker of a sanitizer build cannot work under ptrace, and would fail the run.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.env["ASAN_OPTIONS"] = std::string(asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "") +
                                 "detect_leaks=0";
    return RunProgram(argv, launch);
  }

  CheckedHost checked_;
};

// How an upload that passed its checks comes to be held.
enum class Way {
  NameTaken,           // a file of its name (or its repacked archive's) lies in the file area
  NoDestination,       // DestinationDirectory is empty
  PackerCannotStart,   // the repack command names a program that is not there
  ChangedWhileChecked, // another file is renamed over it while an inner archive is unpacked
  PackerFails,         // the packer ends with exit code 1
  PackerMakesNothing,  // the packer ends with 0 and writes nothing
  MoveFails,           // the file area's folder cannot be made (a file lies where it should be)
  ListsLocked,         // another run holds the file area's lists past RunWaitLimit
  ChangedWhilePacked,  // another file is renamed over it while the packer runs
  RemovalFails,        // it cannot be removed once its repacked archive is in place
  CheckedButUnclear,   // (not after the checks) it cannot be checked, and clamd cannot answer
};

struct HeldRow {
  const char* note;
  const char* upload;  // ZIP is processed, ARJ repacked (7Z too), TXT a plain upload
  Way way;
  bool beforeThanks;  // the hold is seen before the "THANKS for" line is written
  const char* reason;  // a part of the hold's reason (console, sysop letter, ledger)
  bool nested = false;  // the upload holds an inner archive, unpacked with it
};

void PrintTo(const HeldRow& row, std::ostream* out) { *out << row.note; }

class HeldAfterItsChecks : public HeldCall, public ::testing::WithParamInterface<HeldRow> {};

// The ways an upload is held after its checks found nothing, each as the only upload of
// John's call: it ended with 32, John's letter was the THANKS letter ("It has been repacked
// and moved into the new-files area"), QUARVEL.T2M was set to send it, and the caller log
// held "THANKS for" the upload that stayed.
TEST_P(HeldAfterItsChecks, AddsNoPassAndThanksNoOne) {
  const HeldRow& row = GetParam();
  const bool traced = row.way == Way::RemovalFails;
  if (traced && !StraceWorks()) GTEST_SKIP() << "strace cannot trace here";
  const std::string name = row.upload, extension = fs::path(name).extension().string().substr(1);
  const std::string repacked = fs::path(name).stem().string() + ".ZIP";
  FileList files = GoodFiles();
  if (row.nested) files.push_back({"INNER.ARJ", ArjOf({{"INNER.EXE", "MZ" + Incompressible(2000, 41)}})});
  const std::string bytes = extension == "TXT"   ? std::string("Notes, PUBLIC DOMAIN.\r\n")
                            : extension == "ZIP" ? ZipOf(files)
                            : extension == "7Z"  ? PackWith({"7zz", "a", "-bd", "-snl"}, "OUT.7z", files,
                                                            {{"LINK", Host().HostFile("USER.CTL")}})
                                                 : ArjOf(files);
  checked_.Upload(name, bytes);
  const Lines entry = {name + "  the upload", "  by JOHN SMITH"};
  Host().WriteFile(Host().UploadFile("Files.bbs"), DosText(entry));
  const std::string header = Host().ProgramFile("ZIPHEAD.TXT");
  const std::string taken = Host().UploadFile(".quarvel-taken." + name);
  const std::string replacement = Host().Root() + "/REPLACEMENT";
  std::string toml = row.nested ? "NestedArchiveDepth = 3\n" : "";
  LaunchOptions launch;
  // The test archiver as `program`, renaming the replacement over the taken upload at `at`.
  auto swapOverTheUpload = [&](const std::string& program, const std::string& at) {
    Host().WriteFile(replacement, "another file, renamed over the upload");
    launch.env["SWAP_PROGRAM"] = program;
    launch.env["SWAP_AT"] = at;
    launch.env["SWAP_FROM"] = replacement;
    launch.env["SWAP_TO"] = taken;
  };
  std::optional<common::FolderLock> otherRun;
  fs::create_directories(checked_.FilesDir());
  switch (row.way) {
    case Way::NameTaken:
      // Its name there, in the other case: one name is one file.
      Host().WriteFile(checked_.FilesDir() + OtherCase(extension == "ARJ" ? repacked : name), "an earlier file");
      break;
    case Way::NoDestination:
      toml += "DestinationDirectory = \"\"\n";
      break;
    case Way::PackerCannotStart:
      toml += "RepackCommand = " + TomlText("zipp -q -j -X -z %n %f <" + header) + "\n";
      break;
    case Way::PackerFails:
      toml += "RepackCommand = " + TomlText("false %n %f <" + header) + "\n";
      break;
    case Way::PackerMakesNothing:
      toml += "RepackCommand = " + TomlText("true %n %f <" + header) + "\n";
      break;
    case Way::MoveFails:
      fs::remove_all(checked_.FilesDir());
      Host().WriteFile(Host().Root() + "/FILES", "a file where the file area's folder should be");
      break;
    case Way::ListsLocked: {
      toml += "RunWaitLimit = 1\n";
      bool held = false;
      otherRun.emplace();
      ASSERT_TRUE(otherRun->TryLock(checked_.FilesDir(), held).ok() && held);
      break;
    }
    case Way::ChangedWhileChecked:
      // The inner archive's unpacker renames another file over the upload.
      checked_.ConfigureUnpacker("ARJ", std::string(QUARVEL_SWAPPING_ARCHIVER) + " e -y -jo1");
      swapOverTheUpload("arj", "unpack");
      break;
    case Way::ChangedWhilePacked:
      toml += "RepackCommand = " + TomlText(std::string(QUARVEL_SWAPPING_ARCHIVER) + " -j -q -X -nw -z %n %f <" + header) +
              "\n";
      swapOverTheUpload("zip", "pack");
      break;
    case Way::CheckedButUnclear:
      toml += "ClamdSocket = \"" + Host().Root() + "/nobody.sock\"\n";
      break;
    case Way::RemovalFails:
      break;
  }
  // The configuration after the unpacker's (ConfigureUnpacker keeps its own).
  checked_.Configure(toml);
  const std::string userCtl = UserCtl();
  const auto inFiles = checked_.Names(checked_.FilesDir());

  const ProgramRun run = traced ? CheckWithCallsFailing("unlink,unlinkat", taken, "EACCES") : checked_.Check(launch);
  otherRun.reset();
  const std::string log = checked_.Log();
  EXPECT_EQ(run.exitCode, 0) << run.Both() << log;
  EXPECT_TRUE(Has(run.out, "left       " + AsciiUpper(name) + " in the upload directory: ")) << run.out;
  EXPECT_TRUE(Has(run.out, row.reason)) << run.out;

  // It stays where it was, with its entry; nothing of it is in the file area.
  const bool swapped = row.way == Way::ChangedWhileChecked || row.way == Way::ChangedWhilePacked;
  EXPECT_EQ(Host().Read(Host().UploadFile(name)), swapped ? "another file, renamed over the upload" : bytes);
  EXPECT_EQ(Host().Read(Host().UploadFile("Files.bbs")), DosText(entry));
  EXPECT_EQ(checked_.Names(checked_.FilesDir()), inFiles) << log;
  EXPECT_FALSE(Host().Exists(taken));

  // Thanked by no line, or, when the put-away failed after the line, by the sysop's alone.
  EXPECT_EQ(Count(log, "THANKS for " + AsciiUpper(name)), row.beforeThanks ? 0u : 1u) << log;
  EXPECT_FALSE(Has(Host().Read(Host().CallerLog()), AsciiUpper(name))) << Host().Read(Host().CallerLog());
  EXPECT_FALSE(Host().Exists(Host().ProgramFile("LETTER.zup"))) << "nothing of John's call went anywhere";
  EXPECT_FALSE(Has(log, "letter to  JOHN SMITH")) << log;
  const std::string sysop = Read("LETTER.sys");
  const bool passed = row.way != Way::CheckedButUnclear;
  EXPECT_TRUE(Has(sysop, passed ? "JOHN SMITH's upload passed checks, but was left in the upload directory (below)."
                                : "JOHN SMITH uploaded nothing that was checked."))
      << sysop;
  EXPECT_FALSE(Has(sysop, "JOHN SMITH's upload passed checks.")) << sysop;
  EXPECT_TRUE(Has(sysop, "left in the upload directory, checked again at the next call:")) << sysop;
  EXPECT_TRUE(Has(sysop, "  " + name + ": ")) << sysop;
  EXPECT_TRUE(Has(sysop, row.reason)) << sysop;
  EXPECT_EQ(Count(sysop, "THANKS for " + AsciiUpper(name)), row.beforeThanks ? 0u : 1u) << sysop;
  EXPECT_TRUE(Has(sysop, passed ? "Sent no letter to JOHN: nothing of this call was put away or rejected."
                                : "Sent no letter to JOHN: nothing of this call was checked."))
      << sysop;
  EXPECT_EQ(SentLetters(), Lines{Host().ProgramFile("LETTER.sys") + "|"});
  EXPECT_EQ(UserCtl(), userCtl) << "John is billed for nothing";
  EXPECT_TRUE(Has(Ledger(), "H\t")) << Ledger();
  EXPECT_TRUE(Has(Ledger(), "\tJOHN SMITH\t" + name + "\t")) << Ledger();
  EXPECT_TRUE(Has(Ledger(), row.reason)) << Ledger();
}

INSTANTIATE_TEST_SUITE_P(
    EveryWay, HeldAfterItsChecks,
    ::testing::Values(
        HeldRow{"ZIP whose name is taken in the file area", "GAME.ZIP", Way::NameTaken, true,
                "its name is taken in the file area by "},
        HeldRow{"ARJ whose repacked name is taken in the file area", "GAME.ARJ", Way::NameTaken, true,
                "its name is taken in the file area by "},
        HeldRow{"plain upload whose name is taken in the file area", "notes.txt", Way::NameTaken, true,
                "its name is taken in the file area by "},
        HeldRow{"ZIP with an inner archive whose name is taken", "GAME.ZIP", Way::NameTaken, true,
                "its name is taken in the file area by ", true},
        HeldRow{"ZIP without a destination directory", "GAME.ZIP", Way::NoDestination, true,
                "not moved (no destination directory)"},
        HeldRow{"ARJ without a destination directory", "GAME.ARJ", Way::NoDestination, true,
                "not packed (no destination directory)"},
        HeldRow{"plain upload without a destination directory", "NOTES.TXT", Way::NoDestination, true,
                "not moved (no destination directory)"},
        HeldRow{"ZIP whose packer cannot be started", "GAME.ZIP", Way::PackerCannotStart, true,
                "the packer zipp cannot be started"},
        HeldRow{"ARJ whose packer cannot be started", "GAME.ARJ", Way::PackerCannotStart, true,
                "the packer zipp cannot be started"},
        HeldRow{"ZIP changed while its inner archive is unpacked", "GAME.ZIP", Way::ChangedWhileChecked, true,
                "it changed while it was checked", true},
        HeldRow{"ARJ whose packer fails", "GAME.ARJ", Way::PackerFails, false, "re-packing error (0001)"},
        HeldRow{"ARJ whose packer makes nothing", "GAME.ARJ", Way::PackerMakesNothing, false, "the packer made nothing"},
        HeldRow{"ZIP whose move fails", "GAME.ZIP", Way::MoveFails, false, "not moved to "},
        HeldRow{"ARJ whose file area cannot be made", "GAME.ARJ", Way::MoveFails, false, "is not a folder"},
        HeldRow{"plain upload whose move fails", "NOTES.TXT", Way::MoveFails, false, "not moved to "},
        HeldRow{"ZIP while another run holds the lists", "GAME.ZIP", Way::ListsLocked, false, "the lists of "},
        HeldRow{"ARJ while another run holds the lists", "GAME.ARJ", Way::ListsLocked, false, "the lists of "},
        HeldRow{"plain upload while another run holds the lists", "NOTES.TXT", Way::ListsLocked, false,
                "the lists of "},
        HeldRow{"ARJ changed while it is repacked", "GAME.ARJ", Way::ChangedWhilePacked, false,
                "changed since it was checked"},
        HeldRow{"ARJ that cannot be removed once repacked", "GAME.ARJ", Way::RemovalFails, false, "not repacked ("},
        HeldRow{"7Z that cannot be checked, held for clamd", "GAME.7Z", Way::CheckedButUnclear, true,
                "clamd at "}),
    [](const ::testing::TestParamInfo<HeldRow>& info) {
      std::string name;
      for (const char c : std::string(info.param.note)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// A call of three uploads: one put away, one rejected, one held after its "THANKS for" was
// written (its packer failed). The call's outcome is what the other two found (3), John's
// letter is the problem letter of the rejected one, its file log quotes nothing of the held
// upload, and he is billed for the rejected one alone. At Mary's call, once the packer works
// again, the held upload is an earlier call's: put away, it thanks and bills no one, Mary
// gets no letter, and the sysop hears that it passed.
TEST_F(HeldCall, OnlyWhatWasPutAwayOrRejectedCountsAndTheNextCallChecksTheRestAgain) {
  const std::string header = Host().ProgramFile("ZIPHEAD.TXT");
  // The processed ZIP's command is run whatever it ends with; the ARJ's repack fails.
  checked_.Configure("RepackCommand = " + TomlText("false %n %f <" + header) + "\n");
  const std::string nodocs = ZipOf({{"GAME.EXE", Incompressible(3000, 43)}});
  checked_.Upload("GOOD.ZIP", ZipOf(GoodFiles()));
  checked_.Upload("NODOCS.ZIP", nodocs);
  checked_.Upload("TOOLS.ARJ", ArjOf(GoodFiles()));
  Host().WriteFile(Host().UploadFile("Files.bbs"), DosText({"GOOD.ZIP  good", "  1", "NODOCS.ZIP  no documentation",
                                                            "  2", "TOOLS.ARJ  tools", "  3"}));
  const std::string before = UserCtl();

  const ProgramRun john = checked_.Check();
  EXPECT_EQ(john.exitCode, 1 | 2) << john.Both() << checked_.Log();
  EXPECT_TRUE(Host().Exists(checked_.FilesDir() + "GOOD.ZIP"));
  EXPECT_EQ(Host().Read(checked_.FilesDir() + "NODOC/NODOCS.ZIP"), nodocs);
  EXPECT_TRUE(Has(john.out, "left       TOOLS.ARJ in the upload directory: re-packing error (0001)")) << john.out;
  EXPECT_EQ(checked_.Names(Host().UploadDir()), (Lines{"Files.bbs", "TOOLS.ARJ"}));
  const std::string letter = Read("LETTER.zup");
  EXPECT_TRUE(Has(letter, "Here is your file log JOHN:")) << letter;
  EXPECT_TRUE(Has(letter, "THANKS for GOOD.ZIP")) << letter;
  EXPECT_TRUE(Has(letter, "NO DOCS    NODOCS.ZIP")) << letter;
  EXPECT_FALSE(Has(letter, "TOOLS")) << letter;
  EXPECT_TRUE(Has(checked_.Log(), "letter to  JOHN SMITH (NODOC,NOTPD)")) << checked_.Log();
  const std::string sysop = Read("LETTER.sys");
  EXPECT_TRUE(Has(sysop, "JOHN SMITH's upload had a problem:")) << sysop;
  EXPECT_EQ(Count(sysop, "THANKS for TOOLS.ARJ"), 1u) << sysop;
  EXPECT_TRUE(Has(sysop, "  TOOLS.ARJ: re-packing error (0001)")) << sysop;
  EXPECT_EQ(SentLetters(), (Lines{Host().ProgramFile("LETTER.zup") + "|", Host().ProgramFile("LETTER.sys") + "|"}));
  // Billed for NODOCS.ZIP (its Kb and one file), not for the held one.
  const UserCtlRecord was = ParseUserCtl(before, 176), is = ParseUserCtl(UserCtl(), 176);
  EXPECT_EQ(is.uploadCount, std::max(0, was.uploadCount - 1));
  EXPECT_EQ(is.uploadKb, std::max<int>(0, was.uploadKb - static_cast<int>(nodocs.size() / 1024)));
  EXPECT_TRUE(Has(Ledger(), "\tJOHN SMITH\tTOOLS.ARJ\tre-packing error (0001)")) << Ledger();

  // Mary's call: the packer works again; she uploaded nothing.
  checked_.Configure();
  Caller("MARY JONES", 2);
  const std::string afterJohn = UserCtl();
  const ProgramRun mary = checked_.Check();
  EXPECT_EQ(mary.exitCode, 0) << mary.Both() << checked_.Log();
  EXPECT_TRUE(Has(checked_.Log(), "Repacked   TOOLS.ARJ to TOOLS.ZIP")) << checked_.Log();
  EXPECT_TRUE(Host().Exists(checked_.FilesDir() + "TOOLS.ZIP"));
  EXPECT_EQ(checked_.Names(Host().UploadDir()), (Lines{"Files.bbs"}));
  EXPECT_EQ(UserCtl(), afterJohn) << "neither Mary nor John is billed for it";
  EXPECT_FALSE(Host().Exists(Host().ProgramFile("LETTER.zup"))) << "Mary uploaded nothing: no letter, no THANKS";
  EXPECT_FALSE(Has(Host().Read(Host().CallerLog()), "TOOLS")) << Host().Read(Host().CallerLog());
  const std::string sysopNext = Read("LETTER.sys");
  EXPECT_TRUE(Has(sysopNext, "MARY JONES uploaded nothing that was checked.")) << sysopNext;
  EXPECT_TRUE(Has(sysopNext, "Uploads of earlier calls checked again: they passed checks.")) << sysopNext;
  EXPECT_TRUE(Has(sysopNext, "again      TOOLS.ARJ, left on ")) << sysopNext;
  EXPECT_EQ(SentLetters(), Lines{Host().ProgramFile("LETTER.sys") + "|"});
  EXPECT_FALSE(Host().Exists(Host().HostFile("HELD-UL.zup")));
}

// Beside an upload that went into the file area, one held after its checks changes nothing
// of the pass: 32, the THANKS letter for the one that went, nothing of the other in it.
TEST_F(HeldCall, AHeldUploadBesideOneThatWentLeavesThePassAsItIs) {
  checked_.Upload("GAME.ARJ", ArjOf(GoodFiles()));
  checked_.Upload("GAME.ZIP", ZipOf({GoodFiles()[0], {"LEVEL2.DAT", Incompressible(2000, 44)}}));
  const ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked_.Log();
  EXPECT_TRUE(Has(run.out, "left       GAME.ZIP in the upload directory: its name is taken in the file area by ")) << run.out;
  EXPECT_EQ(Count(checked_.Log(), "THANKS for GAME.ARJ"), 1u) << checked_.Log();
  EXPECT_EQ(Count(checked_.Log(), "THANKS for GAME.ZIP"), 0u) << checked_.Log();
  EXPECT_TRUE(Has(Read("LETTER.zup"), "Hello JOHN,")) << Read("LETTER.zup");
  EXPECT_TRUE(Has(Read("LETTER.sys"), "JOHN SMITH's upload passed checks.")) << Read("LETTER.sys");
  EXPECT_TRUE(Has(Read("LETTER.sys"), "  GAME.ZIP: its name is taken in the file area by ")) << Read("LETTER.sys");
  // The caller's lines name GAME.ZIP once: as what GAME.ARJ was repacked to.
  EXPECT_EQ(Count(Host().Read(Host().CallerLog()), "GAME.ZIP"), 1u) << Host().Read(Host().CallerLog());
}

}  // namespace
}  // namespace e2e
