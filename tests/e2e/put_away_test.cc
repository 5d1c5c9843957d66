// Every upload and every description entry exactly once, under its own name, whatever fails:
// the cases that once doubled, renamed or lost them, run as they happened, now holding. (A
// kill at any moment is the crash suite's.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/checked_host.h"
#include "tests/e2e/upload_files.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

constexpr int64_t kUploadTime = 694000000;  // the time CheckedHost::Upload gives, in 1991

int64_t ModifiedTime(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_mtime) : -1;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The lines of `text` (a DOS text file) that hold `part`.
Lines LinesWith(const std::string& text, const std::string& part) {
  Lines found;
  for (const std::string& line : DosLines(text)) {
    if (line.find(part) != std::string::npos) found.push_back(line);
  }
  return found;
}

// The repack command gets the whole name of the archive: the packer writes exactly the file
// that the log line, the entry, the date, the check that something was made and the flush
// name. A name taken in the file area (across calls: an earlier call's game.zip) is never
// replaced or added to: an upload that would come under it, moved (GAME.ZIP) or repacked
// (GAME.ARJ), is held with its entry and a reason that names the file in the way, on the
// console, in the log, in the sysop letter and in the ledger, so that the sysop decides.
TEST(NamesTakenInTheFileArea, AreNeverReplacedOrMergedAcrossCalls) {
  CheckedHost checked;
  const std::string older = ZipOf({{"OLDER.TXT", "the first version, public domain"}});
  checked.Upload("GOOD2.ARJ", ArjOf(GoodFiles()));
  checked.Upload("GAME.ARJ", ArjOf({GoodFiles()[0], {"LEVEL2.DAT", Incompressible(3000, 4)}}));
  checked.Upload("GAME.ZIP", ZipOf({GoodFiles()[0], {"LEVEL3.DAT", Incompressible(3000, 5)}}));
  checked.host.WriteFile(checked.FilesDir() + "game.zip", older);
  checked.host.WriteFile(checked.FilesDir() + "Files.bbs", DosText({"game.zip  the first version"}));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"),
                         DosText({"GOOD2.ARJ  a good one", "  by a caller", "GAME.ARJ  the second version", "  by him",
                                  "GAME.ZIP  the third version", "  by her"}));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode & ~32, 0) << run.Both() << checked.Log();

  EXPECT_EQ(checked.Names(checked.FilesDir()), (Lines{"Files.bbs", "GOOD2.ZIP", "game.zip"}));
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "game.zip"), older);
  EXPECT_TRUE(checked.Logged("Repacked   GOOD2.ARJ to GOOD2.ZIP")) << checked.Log();
  EXPECT_EQ(ModifiedTime(checked.FilesDir() + "GOOD2.ZIP") / 2, kUploadTime / 2);
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "Files.bbs"),
            DosText({"game.zip  the first version", "GOOD2.ZIP  a good one", "  by a caller"}));
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs", "GAME.ARJ", "GAME.ZIP"}));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")),
            DosText({"GAME.ARJ  the second version", "  by him", "GAME.ZIP  the third version", "  by her"}));
  const std::string why = "its name is taken in the file area by " + checked.FilesDir() + "game.zip";
  const std::string letter = checked.host.Read(checked.host.ProgramFile("LETTER.sys"));
  const std::string ledger = checked.host.Read(checked.host.HostFile("HELD-UL.zup"));
  for (const std::string upload : {"GAME.ARJ", "GAME.ZIP"}) {
    SCOPED_TRACE(upload);
    EXPECT_NE(run.out.find("left       " + upload + " in the upload directory: " + why), std::string::npos) << run.out;
    EXPECT_EQ(LinesWith(checked.Log(), upload + " (" + why + ")").size(), 1u) << checked.Log();
    EXPECT_EQ(LinesWith(letter, "  " + upload + ": " + why).size(), 1u) << letter;
    EXPECT_EQ(LinesWith(ledger, "\t" + upload + "\t" + why).size(), 1u) << ledger;
  }
}

// Uploads of one call whose names meet in the file area (the call that once ended as one
// WITHDIRS.ZIP with three entries): the first takes the name, the others are held, each
// with its entry and the name in the way; nothing is merged.
TEST(NamesTakenInTheFileArea, UploadsOfOneCallNeverEndAsOneArchive) {
  CheckedHost checked;
  checked.Upload("WITHDIRS.ARJ", ArjOf({GoodFiles()[0], {"DIR1/ONE.EXE", Incompressible(2000, 7)}}));
  checked.Upload("withdirs.7z", SevenZipOf({GoodFiles()[0], {"DIR2/TWO.EXE", Incompressible(2000, 8)}}));
  checked.Upload("withdirs.zip", ZipOf({GoodFiles()[0], {"DIR3/THREE.EXE", Incompressible(2000, 9)}}));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"),
                         DosText({"WITHDIRS.ARJ  one", "  1", "withdirs.7z  two", "  2", "withdirs.zip  three", "  3"}));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode & ~32, 0) << run.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.FilesDir()), (Lines{"Files.bbs", "WITHDIRS.ZIP"}));
  const std::string listing = checked.ZipListing(checked.FilesDir() + "WITHDIRS.ZIP");
  EXPECT_NE(listing.find("ONE.EXE"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("TWO.EXE"), std::string::npos) << listing;
  EXPECT_EQ(listing.find("THREE.EXE"), std::string::npos) << listing;
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "Files.bbs"), DosText({"WITHDIRS.ZIP  one", "  1"}));
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs", "withdirs.7z", "withdirs.zip"}));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")),
            DosText({"withdirs.7z  two", "  2", "withdirs.zip  three", "  3"}));
  const std::string why = "its name is taken in the file area by " + checked.FilesDir() + "WITHDIRS.ZIP";
  EXPECT_EQ(LinesWith(checked.Log(), "WITHDIRS.7Z (" + why + ")").size(), 1u) << checked.Log();
  EXPECT_EQ(LinesWith(checked.Log(), "WITHDIRS.ZIP (" + why + ")").size(), 1u) << checked.Log();
}

// In a problem folder nothing is published and an upload must not wait in the upload
// directory: a file of its name there (in another case) stays, and the upload goes beside
// it under the first free name of its shape, its entry naming it.
TEST(NamesTakenInAProblemFolder, LeaveTheEarlierFileAndTheUploadGoesBeside) {
  CheckedHost checked;
  const std::string nodocs = ZipOf({{"GAME.EXE", Incompressible(3000, 5)}});
  checked.Upload("nodocs.zip", nodocs);
  checked.host.WriteFile(checked.FilesDir() + "NODOC/NODOCS.ZIP", "an older reject");
  checked.host.WriteFile(checked.FilesDir() + "NODOC/Files.bbs", DosText({"NODOCS.ZIP  the older one", "  x"}));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({"nodocs.zip  no docs", "  second line"}));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 3) << run.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.FilesDir() + "NODOC/"), (Lines{"Files.bbs", "NODOCS.ZIP", "nodocs1.zip"}));
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "NODOC/NODOCS.ZIP"), "an older reject");
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "NODOC/nodocs1.zip"), nodocs);
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "NODOC/Files.bbs"),
            DosText({"NODOCS.ZIP  the older one", "  x", "nodocs1.zip  no docs", "  second line"}));
  EXPECT_TRUE(checked.Logged("moved      " + AsciiUpper(checked.host.UploadDir()) + "NODOCS.ZIP to " + checked.FilesDir() +
                             "NODOC as nodocs1.zip"))
      << checked.Log();
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs"}));
}

// The virus folder set to a link to a problem folder: one folder under two paths. What
// lies there through one path is seen through the other: an upload of a name taken there
// in another case goes beside it, never as a second file of that name.
TEST(NamesTakenInAProblemFolder, TheVirusFolderAsALinkToAProblemFolderSeesItsNames) {
  CheckedHost checked;
  fs::create_directories(checked.FilesDir() + "BADFI");
  const std::string link = checked.host.Root() + "/VIRUSLINK";
  fs::create_directory_symlink(checked.FilesDir() + "BADFI", link);
  checked.Configure("VirusDirectory = \"" + link + "/\"\n");
  const std::string damaged = Incompressible(3000, 11), infected = ZipOf({GoodFiles()[0], {"EICAR.COM", EicarBytes()}});
  checked.Upload("B.ZIP", damaged);
  checked.Upload("b.zip", infected);
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({"B.ZIP  damaged", "  1", "b.zip  infected", "  2"}));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 12) << run.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.FilesDir() + "BADFI/"), (Lines{"B.ZIP", "Files.bbs", "b1.zip"})) << checked.Log();
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "BADFI/B.ZIP"), damaged);
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "BADFI/b1.zip"), infected);
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "BADFI/Files.bbs"),
            DosText({"B.ZIP  damaged", "  1", "b1.zip  infected", "  2"}));
}

// Entries name the files as they lie, byte for byte: a processed upload keeps its name, a
// repacked one takes RepackType in the case of its own extension.
TEST(EntryNames, AreTheFilesNamesByteForByte) {
  CheckedHost checked;
  checked.Upload("tools.zip", ZipOf(GoodFiles()));
  checked.Upload("util.arj", ArjOf(GoodFiles()));
  checked.Upload("Mixed.Arj", ArjOf(GoodFiles()));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"),
                         DosText({"TOOLS.ZIP  tools", "  one", "util.arj   utilities", "  two", "MIXED.ARJ  mixed",
                                  "  three"}));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.FilesDir()), (Lines{"Files.bbs", "Mixed.ZIP", "tools.zip", "util.zip"}));
  EXPECT_EQ(checked.host.Read(checked.FilesDir() + "Files.bbs"),
            DosText({"Mixed.ZIP  mixed", "  three", "tools.zip  tools", "  one", "util.zip   utilities", "  two"}));
}

// A failed step never destroys: an upload whose move fails stays where it was with its
// entry, also when rejects are erased; the console and the sysop letter say why; the caller
// is never thanked for the good one that stayed (its "THANKS for", written before its move
// failed, is the sysop's to read). The next call, by another caller, checks those uploads again without
// billing that caller or naming them in that caller's letter: they are for the sysop.
TEST(FailedMoves, KeepTheUploadsAndNeverBillTheNextCaller) {
  CheckedHost checked;
  const std::string area = checked.host.Root() + "/AREA";
  checked.host.WriteFile(area, "a file where the file area's folder should be");
  checked.Configure("EraseRejected = true\n", area + "/FILES/");
  checked.host.WriteCaller("MARY JONES");
  checked.host.WriteGtUserRec(2);
  const std::string nodocs = ZipOf({{"GAME.EXE", Incompressible(3000, 5)}});
  checked.Upload("GOOD.ZIP", ZipOf(GoodFiles()));
  checked.Upload("NODOCS.ZIP", nodocs);
  checked.Upload("SUNSET.GIF", Incompressible(2000, 7));
  const Lines entries = {"GOOD.ZIP  good", "NODOCS.ZIP  no docs", "SUNSET.GIF  a picture"};
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText(entries));

  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 1 | 2 | 16) << run.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs", "GOOD.ZIP", "NODOCS.ZIP", "SUNSET.GIF"}));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("NODOCS.ZIP")), nodocs);
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")), DosText(entries));
  EXPECT_FALSE(checked.Logged("KILLED  UL NODOCS.ZIP")) << checked.Log();
  EXPECT_FALSE(checked.Logged("processed  GOOD.ZIP")) << checked.Log();
  for (const char* name : {"GOOD.ZIP", "NODOCS.ZIP", "SUNSET.GIF"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(run.out.find(std::string("left       ") + name + " in the upload directory: not moved to "),
              std::string::npos)
        << run.out;
  }
  const std::string maryLetter = checked.host.Read(checked.host.ProgramFile("LETTER.zup"));
  EXPECT_EQ(Count(maryLetter, "THANKS for GOOD.ZIP"), 0u) << maryLetter;
  EXPECT_EQ(Count(maryLetter, "GOOD.ZIP"), 0u) << maryLetter;
  const std::string sysop = checked.host.Read(checked.host.ProgramFile("LETTER.sys"));
  EXPECT_EQ(Count(sysop, "THANKS for GOOD.ZIP"), 1u) << sysop;
  EXPECT_NE(sysop.find("left in the upload directory, checked again at the next call:"), std::string::npos) << sysop;
  EXPECT_NE(sysop.find("  NODOCS.ZIP: not moved to " + area + "/FILES/NODOC ("), std::string::npos) << sysop;
  EXPECT_NE(sysop.find("  GOOD.ZIP: not moved to " + area + "/FILES ("), std::string::npos) << sysop;
  EXPECT_TRUE(checked.host.Exists(checked.host.HostFile("HELD-UL.zup")));

  // The next call, by John, who uploads one good file; the file area works again.
  fs::remove(area);
  fs::create_directories(area + "/FILES");
  checked.host.WriteCaller("JOHN SMITH");
  checked.host.WriteGtUserRec(1);
  checked.Upload("JOHN.ZIP", ZipOf(GoodFiles()));
  const std::string userCtl = checked.host.Read(checked.host.HostFile("USER.CTL"));
  ProgramRun next = checked.Check();
  // John's upload passed; the problems of Mary's, checked again, reach the exit code (no
  // 32 then), though not John's letter or figures.
  EXPECT_EQ(next.exitCode, 1 | 2 | 16) << next.Both() << checked.Log();
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs"}));
  EXPECT_TRUE(checked.host.Exists(area + "/FILES/GOOD.ZIP"));
  EXPECT_TRUE(checked.host.Exists(area + "/FILES/JOHN.ZIP"));
  EXPECT_EQ(checked.host.Read(area + "/FILES/NODOC/NODOCS.ZIP"), nodocs);
  EXPECT_TRUE(checked.host.Exists(area + "/FILES/IDIOT/SUNSET.GIF"));
  EXPECT_EQ(checked.host.Read(checked.host.HostFile("USER.CTL")), userCtl) << "John is billed for nothing";
  const std::string johnLetter = checked.host.Read(checked.host.ProgramFile("LETTER.zup"));
  for (const char* earlier : {"SUNSET.GIF", "NODOCS.ZIP", "GOOD.ZIP"}) {
    EXPECT_EQ(johnLetter.find(earlier), std::string::npos) << johnLetter;
    EXPECT_EQ(checked.host.Read(checked.host.CallerLog()).find(earlier), std::string::npos);
  }
  const std::string sysopNext = checked.host.Read(checked.host.ProgramFile("LETTER.sys"));
  EXPECT_NE(sysopNext.find("again      SUNSET.GIF, left on "), std::string::npos) << sysopNext;
  EXPECT_NE(sysopNext.find("by MARY JONES"), std::string::npos) << sysopNext;
  EXPECT_NE(sysopNext.find("KILLED  UL SUNSET.GIF"), std::string::npos) << sysopNext;
  EXPECT_FALSE(checked.host.Exists(checked.host.HostFile("HELD-UL.zup")));
}

// With no DestinationDirectory nothing can be put away: no line claims it was, no upload
// is thanked (each is held before its "THANKS for" line), every upload stays with its entry,
// and the call, whose uploads all stay, ends as one that put nothing away: 0, no letter to
// the caller (it ended with 32 and thanked him once it counted the holds as passes).
TEST(EmptyDestination, ClaimsNothingAndThanksForNothing) {
  CheckedHost checked;
  checked.Configure("DestinationDirectory = \"\"\n");
  checked.Upload("GOOD.ZIP", ZipOf(GoodFiles()));
  checked.Upload("GOOD2.ARJ", ArjOf(GoodFiles()));
  checked.Upload("NOTES.TXT", "plain notes, PUBLIC DOMAIN\r\n");
  const Lines entries = {"GOOD.ZIP  one", "GOOD2.ARJ  two", "NOTES.TXT  notes"};
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText(entries));
  ProgramRun run = checked.Check();
  EXPECT_EQ(run.exitCode, 0) << run.Both() << checked.Log();
  EXPECT_FALSE(checked.Logged("processed")) << checked.Log();
  EXPECT_FALSE(checked.Logged("Repacked")) << checked.Log();
  const std::string log = checked.Log();
  EXPECT_EQ(Count(log, "THANKS for"), 0u) << log;
  EXPECT_FALSE(checked.host.Exists(checked.host.ProgramFile("LETTER.zup")));
  EXPECT_TRUE(checked.Logged("not moved  " + AsciiUpper(checked.host.UploadDir()) + "GOOD.ZIP (no destination directory)"))
      << log;
  EXPECT_EQ(checked.Names(checked.host.UploadDir()), (Lines{"Files.bbs", "GOOD.ZIP", "GOOD2.ARJ", "NOTES.TXT"}));
  EXPECT_EQ(checked.host.Read(checked.host.UploadFile("Files.bbs")), DosText(entries));
  const std::string sysop = checked.host.Read(checked.host.ProgramFile("LETTER.sys"));
  EXPECT_NE(sysop.find("  GOOD2.ARJ: not packed (no destination directory)"), std::string::npos) << sysop;
}

// An unpack that makes more files than UnpackFileLimit is stopped like one that writes too
// much: the upload goes whole to BADFI and nothing of it to the file area, and the logs stay
// short. One within the limit is repacked whole, whatever the system's argument limit (the
// run here has the smallest one, 128 KB, through a small stack limit).
TEST(ManyFiles, AreBoundedAndRepackedWhole) {
  CheckedHost checked;
  std::vector<std::pair<std::string, std::string>> many = {GoodFiles()[0]};
  for (int i = 0; i < 60000; ++i) many.push_back({"F" + std::to_string(i), ""});
  checked.Upload("MANY.7Z", PackWith({"7zz", "a", "-t7z", "-bso0", "-bsp0"}, "OUT.7z", many));
  std::vector<std::pair<std::string, std::string>> within = {GoodFiles()[0]};
  for (int i = 0; i < 6000; ++i) within.push_back({"FILE" + std::to_string(i) + ".DAT", std::to_string(i)});
  checked.Upload("WITHIN.7Z", PackWith({"7zz", "a", "-t7z", "-bso0", "-bsp0"}, "OUT.7z", within));
  checked.host.WriteFile(checked.host.UploadFile("Files.bbs"), DosText({"MANY.7Z  many", "WITHIN.7Z  within"}));

  LaunchOptions launch;
  launch.env["GTPATH"] = checked.host.HostDir();
  launch.workingDirectory = checked.host.Root();
  ProgramRun run = RunProgram({"prlimit", "--stack=262144", checked.host.ProgramFile("quarvel")}, launch);
  EXPECT_EQ(run.exitCode, 4) << run.Both() << checked.Log().substr(0, 20000);
  EXPECT_TRUE(checked.Logged("stopped    7zz: more than 10000 files")) << checked.Log().substr(0, 20000);
  EXPECT_TRUE(checked.Logged("Un-packing error (00FF) MANY.7Z")) << checked.Log().substr(0, 20000);
  EXPECT_TRUE(checked.host.Exists(checked.FilesDir() + "BADFI/MANY.7Z"));
  EXPECT_FALSE(checked.host.Exists(checked.FilesDir() + "MANY.ZIP"));
  EXPECT_TRUE(checked.Logged("Repacked   WITHIN.7Z to WITHIN.ZIP")) << checked.Log().substr(0, 20000);
  const std::string listing = checked.ZipListing(checked.FilesDir() + "WITHIN.ZIP");
  EXPECT_EQ(Count(listing, "\n"), within.size());
  EXPECT_FALSE(checked.host.Exists(checked.host.UploadFile("WITHIN.7Z")));
  // VerboseLog lists the first files of an upload and counts the rest.
  EXPECT_NE(checked.Log().find("contains   and 5901 more files"), std::string::npos);
  EXPECT_LT(checked.Log().size(), 200000u);
  EXPECT_LT(checked.host.Read(checked.host.ProgramFile("LETTER.sys")).size(), 200000u);
}

}  // namespace
}  // namespace e2e
