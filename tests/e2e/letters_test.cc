// Whole calls (gtusernum, then quarvel) on temporary hosts with real archives, checked by
// their letters, the message control file and the caller's record in USER.CTL.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

// Runs the built gtusernum and quarvel as separate programs on a temporary BBS folder and compares
// the files they leave behind with expected text. The fixture first writes the configuration,
// letter templates, an old message control file and a compiled signature file; a test then adds
// ZIP uploads made by the real zip. gtusernum has to run before quarvel because it leaves the
// caller's record number in GT_USER.REC, and USER.CTL is read between the two so that later
// differences are quarvel's own. Expected letters are put together from the templates, the caller
// log and the program's identification, the last two read back from the run itself.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The size test must come first: with a shorter text the unsigned subtraction would wrap and
// substr would throw. The tests use this for log lines whose front part they leave unchecked.
bool EndsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Bytes that do not compress, so that a stored archive has the size of its contents.
std::string Noise(std::size_t size, uint32_t seed) {
  std::string bytes(size, '\0');
  for (char& c : bytes) {
    // A linear congruential step that wraps modulo 2^32. The top byte is taken because the low
    // bits of such a generator repeat after a short period. The same seed gives the same bytes, so
    // archive sizes stay the same from run to run.
    seed = seed * 1103515245u + 12345u;
    c = static_cast<char>(seed >> 24);
  }
  return bytes;
}

// A previous control file as the sysop set it up once: 15 lines, of which 4, 5 and 11 to
// 13 are this run's.
const std::vector<std::string> kPreviousControl = {
    "AREA 1", "PRIVATE", "LOCAL", "OLD CALLER|", "Thanks|", "L6", "L7", "L8", "L9", "L10",
    "OLD CALLER|", "OLD SYSOP|", "QUARVEL 1.21 report|", "LETTER.zup", "LETTER.sys"};

// Gives each test its own host, ready for a call but without uploads. A test adds archives, calls
// RunGtUserNum, then runs quarvel through host_.Run() and reads the results with the helpers here.
class LettersCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    host_.Make();
    const std::string prog = host_.ProgramDir();
    fs::create_directories(host_.Root() + "/FILES");
    // The extension and command tables are matched by position: only the first of the eight slots
    // is filled, ZIP with unzip. zip -z reads the archive comment from standard input, which is
    // why the repack command redirects ZIPHEAD.TXT into it. EraseRejected is off, so rejected
    // uploads are not meant to be deleted here.
    host_.WriteConfig("SysopName = \"MARY JONES\"\n"
                      "DestinationDirectory = \"" + host_.Root() + "/FILES/\"\n"
                      "VirusDirectory = \"" + host_.Root() + "/VIRUS/\"\n"
                      "EraseRejected = false\n"
                      "RepackType = \"ZIP\"\n"
                      "RepackCommand = \"zip -q -j -X -z %n %f <" + prog + "ZIPHEAD.TXT\"\n"
                      "ArchiverExtensions = [\"ZIP\", \"   \", \"   \", \"   \", \"   \", \"   \", \"   \", \"   \"]\n"
                      "UnpackCommands = [\"unzip -j -B -qq\", \"\", \"\", \"\", \"\", \"\", \"\", \"\"]\n");
    host_.WriteFile(prog + "ZIPHEAD.TXT", DosText({"Checked on the test BBS"}));
    host_.WriteFile(prog + "PD-LIST.zup", DosText({"PUBLIC DOMAIN", "FREEWARE"}));
    host_.WriteFile(prog + "QUARVEL.T2M", DosText(kPreviousControl));
    // The first line of a template holds its own name, so a letter shows which templates went into
    // it and in what order.
    for (const char* name : {"THANKS", "INTRO", "NODOC", "NOTPD", "BADFI", "ALERT", "IDIOT", "ADDON"}) {
      host_.WriteFile(prog + name + ".zup", DosText({std::string("Template ") + name + " line 1", "line 2"}));
    }
    // This helper ends with a fatal assertion of its own. gtest does not start the test body once
    // SetUp has recorded such a failure.
    WriteSignatures();
  }

  /// The signature file, written by quarvelsig from a source of one signature that no test
  /// file holds.
  void WriteSignatures() {
    const std::string source = host_.Root() + "/signatures.txt";
    host_.WriteFile(source, "title: Test signatures\nTEST VIRUS:V:E8 00 00 5D 81 ED 99 77 66\n");
    ProgramRun build = RunProgram({BinDir() + "/quarvelsig", "build", source, host_.ProgramFile("quarvel.SIG")});
    ASSERT_EQ(build.exitCode, 0) << build.Both();
  }

  /// A ZIP upload of these files (name, bytes), stored without compression by zip itself.
  void AddZip(const std::string& zipName, const std::vector<std::pair<std::string, std::string>>& files) {
    // The archive name is part of the folder name, so two archives of one test never mix their
    // files.
    const std::string staging = host_.Root() + "/staging-" + zipName;
    fs::create_directories(staging);
    std::vector<std::string> argv = {"zip", "-q", "-X", "-0", host_.UploadFile(zipName)};
    for (const auto& [name, bytes] : files) {
      host_.WriteFile(staging + "/" + name, bytes);
      argv.push_back(name);
    }
    LaunchOptions launch;
    // zip runs inside the staging folder and gets bare file names, so the entries carry no
    // directory part.
    launch.workingDirectory = staging;
    ProgramRun zip = RunProgram(argv, launch);
    ASSERT_EQ(zip.exitCode, 0) << zip.Both();
    fs::remove_all(staging);
  }
  void AddGoodUpload() {
    // The README holds PUBLIC DOMAIN, one of the two phrases SetUp writes to PD-LIST.zup. That
    // gives the archive both documentation and a mark that it is free.
    AddZip("GAME.ZIP", {{"README.TXT", DosText({"GAME - a small game.", "Released to the PUBLIC DOMAIN."})},
                        {"GAME.EXE", "MZ" + Noise(2000, 1)}});
  }
  /// Two problem uploads: one without documentation (NoDocs, NotPd), one with a picture
  /// (UnwantedFile). Returns their sizes in Kb, as the deduction counts them.
  int AddProblemUploads() {
    AddZip("NODOCS.ZIP", {{"TOOL.EXE", "MZ" + Noise(5000, 2)}});
    // The README carries the other listed phrase, FREEWARE, which leaves the picture as the only
    // thing to object to in this archive.
    AddZip("PICTURE.ZIP", {{"README.TXT", DosText({"Free picture, released as FREEWARE."})},
                           {"PICTURE.GIF", "GIF89a" + Noise(3000, 3)}});
    // Each size is cut down to whole Kb before the sum. Archives of about 5100 and 3260 bytes
    // count as 4 + 3 = 7, while dividing their total of about 8360 would give 8 and the expected
    // figures would be off by one.
    return static_cast<int>(fs::file_size(host_.UploadFile("NODOCS.ZIP")) / 1024 +
                            fs::file_size(host_.UploadFile("PICTURE.ZIP")) / 1024);
  }

  /// gtusernum on the host, as the batch file runs it before quarvel.
  void RunGtUserNum() {
    LaunchOptions launch;
    launch.env["GTPATH"] = host_.HostDir();
    ProgramRun lookup = RunProgram({BinDir() + "/gtusernum"}, launch);
    // The exit code is not a plain success flag: for a caller found in record 1 it is 1. So any
    // value that is not negative counts as a finished run.
    ASSERT_GE(lookup.exitCode, 0) << lookup.Both();
  }

  /// "produced by "/"Cheers, " and the rest of the closing line: the program's identification
  /// as the activity log's header box shows it.
  std::string Identification() {
    std::vector<std::string> log = DosLines(host_.Read(host_.ActivityLog()));
    // A missing or short header gives a text that no letter contains, so the comparison fails and
    // shows the cause instead of reading past the end.
    if (log.size() < 3 || log[2].size() < 2) return "(no activity log header)";
    std::string text = log[2].substr(1, log[2].size() - 2);  // inside the two box characters
    // Trims blanks on both sides. A text of blanks only becomes empty here, and the next line then
    // erases from npos + 1, which is 0, without harm.
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  }

  std::vector<std::string> Lines(const std::string& path) { return DosLines(host_.Read(path)); }
  std::vector<std::string> ActivityMessagesStartingWith(std::string_view start) {
    std::vector<std::string> found;
    for (const std::string& line : Lines(host_.ActivityLog())) {
      // Only the first occurrence in a line is looked at. It counts when at least seven characters
      // stand before it and the last of them is a blank, so a match at the very start of a line or
      // inside a word is passed over. The front part is cut off from the result.
      const std::size_t at = line.find(start);
      if (at != std::string::npos && at >= 7 && line[at - 1] == ' ') found.push_back(line.substr(at));
    }
    return found;
  }

  BbsHost host_;
};

TEST_F(LettersCall, AllPassedCallThanksTheCallerAndLeavesTheRecordAlone) {
  AddGoodUpload();
  RunGtUserNum();
  // Taken after gtusernum and before quarvel, so the comparison at the end judges quarvel alone.
  const std::string userCtl = host_.Read(host_.HostFile("USER.CTL"));

  ProgramRun run = host_.Run();

  ASSERT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_NE(run.out.find("\nQUARVEL 1.21 writing letter to JOHN SMITH\n"), std::string::npos) << run.out;
  // The letter is checked against what the log header says, so both must identify the program in
  // the same words.
  const std::string ident = Identification();
  EXPECT_EQ(host_.Read(host_.ProgramFile("LETTER.zup")),
            DosText({"Hello JOHN,", "", "Template THANKS line 1", "line 2", "", "", "", "produced by " + ident, ""}));
  EXPECT_EQ(host_.Read(host_.ProgramFile("QUARVEL.T2M")),
            DosText({"AREA 1", "PRIVATE", "LOCAL", "JOHN SMITH|", "Thanks|", "L6", "L7", "L8", "L9", "L10", "JOHN SMITH|",
                 "MARY JONES|", "QUARVEL 1.21 report|", "LETTER.zup", "LETTER.sys"}));
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("QUARVEL.T2O")));

  // The sysop letter quotes the caller log (which stays) and the sysop log (which goes),
  // whose last lines are the caller's figures, unchanged.
  const std::vector<std::string> callerLog = Lines(host_.CallerLog());
  // With an empty caller log the comparison of the quoted part would pass without proving
  // anything.
  ASSERT_FALSE(callerLog.empty());
  const std::vector<std::string> sysop = Lines(host_.ProgramFile("LETTER.sys"));
  const std::vector<std::string> head = {"Hi MARY,", "", "(This is really QUARVEL 1.21 using JOHN's name)", "", "",
                                         "JOHN SMITH's upload passed checks.", ""};
  // Guards the iterator arithmetic below: 7 head lines, the caller log, 3 lines of introduction
  // and 5 closing lines, with at least one line of the sysop log between the last two.
  ASSERT_GT(sysop.size(), head.size() + callerLog.size() + 3 + 5);
  EXPECT_EQ(std::vector<std::string>(sysop.begin(), sysop.begin() + head.size()), head);
  EXPECT_EQ(std::vector<std::string>(sysop.begin() + head.size(), sysop.begin() + head.size() + callerLog.size()),
            callerLog);
  const auto info = sysop.begin() + head.size() + callerLog.size();
  EXPECT_EQ(std::vector<std::string>(info, info + 3), (std::vector<std::string>{"", "here's the information MARY,", ""}));
  // Counted from the end because the length of the sysop log is not fixed: five closing lines
  // follow the two lines of figures, which puts those at places 7 and 6 from the end.
  EXPECT_TRUE(EndsWith(sysop[sysop.size() - 7], " stats Up        3 u/l  100 Kb")) << sysop[sysop.size() - 7];
  EXPECT_TRUE(EndsWith(sysop[sysop.size() - 6], " stats Dn        7 d/l  250 Kb")) << sysop[sysop.size() - 6];
  EXPECT_EQ(std::vector<std::string>(sysop.end() - 5, sysop.end()),
            (std::vector<std::string>{"", "Sent letter to JOHN.", "", "Cheers, " + ident, ""}));
  EXPECT_FALSE(host_.Exists(host_.SysopLog()));

  EXPECT_EQ(host_.Read(host_.HostFile("USER.CTL")), userCtl);
  EXPECT_EQ(ActivityMessagesStartingWith("letter to"), std::vector<std::string>{"letter to  JOHN SMITH (THANKS)"});
}

TEST_F(LettersCall, CallWithProblemsDeductsTheRejectedUploadsAndQuotesTheCallerLog) {
  const int rejectedKb = AddProblemUploads();
  // The stored contents make this 4 + 3 = 7 Kb. A smaller value would mean that an archive did not
  // come out as planned, and the deduction checks would rest on wrong figures.
  ASSERT_GT(rejectedKb, 6);
  RunGtUserNum();
  const std::string userCtl = host_.Read(host_.HostFile("USER.CTL"));

  ProgramRun run = host_.Run();

  // The sum 19 goes with the three findings named at AddProblemUploads, which come from two
  // archives.
  ASSERT_EQ(run.exitCode, 1 + 2 + 16) << run.Both();
  const std::string ident = Identification();
  const std::vector<std::string> callerLog = Lines(host_.CallerLog());
  std::vector<std::string> templates;
  // The order is part of the check. THANKS, BADFI and ALERT lie in the same folder and must stay
  // out of this letter. An empty line follows each template.
  for (const char* name : {"INTRO", "NODOC", "NOTPD", "IDIOT", "ADDON"}) {
    templates.push_back(std::string("Template ") + name + " line 1");
    templates.push_back("line 2");
    templates.push_back("");
  }
  EXPECT_EQ(host_.Read(host_.ProgramFile("LETTER.zup")),
            DosText(Concat({{"Hello JOHN,", ""}, templates, {"", "Here is your file log JOHN:", ""}, callerLog,
                        {"", "produced by " + ident, ""}})));
  // The caller log ends with the two deductions, the last lines before the letters.
  ASSERT_GE(callerLog.size(), 2u);
  EXPECT_TRUE(EndsWith(callerLog[callerLog.size() - 2], " Deducted   " + std::to_string(rejectedKb) + " Kb uploads"))
      << callerLog[callerLog.size() - 2];
  EXPECT_TRUE(EndsWith(callerLog.back(), " Deducted   2 File upload ")) << callerLog.back();

  EXPECT_EQ(host_.Read(host_.ProgramFile("QUARVEL.T2M")),
            DosText({"AREA 1", "PRIVATE", "LOCAL", "JOHN SMITH|", "Upload Problem|", "L6", "L7", "L8", "L9", "L10",
                 "JOHN SMITH|", "MARY JONES|", "QUARVEL 1.21 's complaint|", "LETTER.zup", "LETTER.sys"}));
  const std::vector<std::string> sysop = Lines(host_.ProgramFile("LETTER.sys"));
  EXPECT_NE(std::find(sysop.begin(), sysop.end(), "JOHN SMITH's upload had a problem:"), sysop.end());
  ASSERT_GE(sysop.size(), 9u);
  // With 7 Kb rejected the record goes from 100 to 93 Kb, and from 3 uploads to 1. The figures in
  // the letter are those after the deduction.
  EXPECT_TRUE(EndsWith(sysop[sysop.size() - 7], " stats Up        1 u/l  " + std::to_string(100 - rejectedKb) + " Kb"))
      << sysop[sysop.size() - 7];

  // Record 1 (JOHN SMITH) loses the rejected Kb and files; every other byte stays.
  std::string expected = userCtl;
  // Records are 176 bytes long, so record 1 starts at 1 * 176. The replacement has to be a whole
  // record of the same length, or the bytes after it would shift and the comparison would fail.
  expected.replace(176, 176,
                   UserCtlBytes({.name = "JOHN SMITH", .uploadKb = static_cast<int16_t>(100 - rejectedKb), .uploadCount = 1,
                                 .downloadKb = 250, .downloadCount = 7, .text71 = "SPRINGFIELD, IL", .text102 = "555-0100"}));
  EXPECT_EQ(host_.Read(host_.HostFile("USER.CTL")), expected);
  EXPECT_EQ(ActivityMessagesStartingWith("letter to"),
            std::vector<std::string>{"letter to  JOHN SMITH (INTRO,NODOC,NOTPD,IDIOT,ADDON)"});
}

TEST_F(LettersCall, StaleRecordNumberOfAnEarlierCallerLeavesEveryRecordAlone) {
  // MARY JONES called before; her gtusernum run left her record number behind, and this
  // call's batch file did not run gtusernum again.
  host_.WriteCaller("MARY JONES");
  RunGtUserNum();
  // The record number is stored as two bytes, low byte first. The explicit length keeps the zero
  // byte, at which a plain literal would end.
  ASSERT_EQ(host_.Read(host_.HostFile("GT_USER.REC")), std::string("\x02\x00", 2));
  // The caller changes only after the lookup. Running gtusernum again at this point would replace
  // the stale number and the conflict would be gone.
  host_.WriteCaller("JOHN SMITH");
  AddProblemUploads();
  const std::string userCtl = host_.Read(host_.HostFile("USER.CTL"));

  ProgramRun run = host_.Run();

  // The conflict does not alter the verdict on the uploads: the exit code is the same as in the
  // call where the deduction is made.
  ASSERT_EQ(run.exitCode, 1 + 2 + 16) << run.Both();
  // Record 2 belongs to MARY JONES and the caller is JOHN SMITH. On such a mismatch neither of the
  // two may lose anything.
  EXPECT_EQ(host_.Read(host_.HostFile("USER.CTL")), userCtl);
  const std::vector<std::string> sysop = Lines(host_.ProgramFile("LETTER.sys"));
  ASSERT_GE(sysop.size(), 6u);
  EXPECT_TRUE(EndsWith(sysop[sysop.size() - 6], " user CONFLICT found MARY JONES, record NOT updated"))
      << sysop[sysop.size() - 6];
  for (const std::string& line : Lines(host_.CallerLog())) {
    EXPECT_EQ(line.find("Deducted"), std::string::npos) << line;
  }
  EXPECT_EQ(host_.Read(host_.HostFile("GT_USER.REC")), std::string("\x02\x00", 2));
}

TEST_F(LettersCall, CallWithoutUploadsWritesNoLettersAndLeavesTheControlFile) {
  // A leftover from an earlier call, which has to be gone afterwards even though this call has
  // nothing to check.
  host_.WriteFile(host_.ProgramFile("Ad"), "old comment");
  RunGtUserNum();
  const std::string userCtl = host_.Read(host_.HostFile("USER.CTL"));

  ProgramRun run = host_.Run();

  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_EQ(run.out.find("writing letter to"), std::string::npos) << run.out;
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("LETTER.zup")));
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("LETTER.sys")));
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("Ad")));
  // The old caller's name is still in it: without a letter the control file must stay as it was,
  // byte for byte.
  EXPECT_EQ(host_.Read(host_.ProgramFile("QUARVEL.T2M")), DosText(kPreviousControl));
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("QUARVEL.T2O")));
  EXPECT_EQ(host_.Read(host_.HostFile("USER.CTL")), userCtl);
  EXPECT_TRUE(ActivityMessagesStartingWith("letter to").empty());
}

}  // namespace
}  // namespace e2e
