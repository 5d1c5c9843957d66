// gtusernum on temporary BBS hosts: the last caller's record number into GT_USER.REC.
#include <gtest/gtest.h>

#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

// Runs the gtusernum program as a process of its own and compares what it leaves: its output, its
// exit code and the bytes of GT_USER.REC. Tests write the caller file and USER.CTL into the
// fixture's host, call Run and then look at the results. The output has to begin with this banner
// even when the lookup aborts or finds nobody. The record number is expected as two bytes, low
// byte first, and the exit code is 1 where that number is also the last record's, otherwise 0.
const char kBanner[] = "GT User number to File Ver. 1.01\nA QUARVEL support program\n\n";

// callerAt counts from 0. Its default SIZE_MAX is not reached by the loop, so without it no record
// is the caller's.
std::vector<UserCtlRecord> Users(std::size_t count, std::size_t callerAt = SIZE_MAX,
                                 const std::string& caller = "John Smith") {
  std::vector<UserCtlRecord> users;
  for (std::size_t i = 0; i < count; ++i) {
    UserCtlRecord r;
    r.name = i == callerAt ? caller : "USER NUMBER " + std::to_string(i);
    // The two leading blanks matter: the expected lines have a single blank between name and city,
    // so the program has to drop these.
    r.text71 = i == callerAt ? "  SPRINGFIELD, OR" : "ELSEWHERE";
    r.text102 = i == callerAt ? "503-555-121" : "000-000-000";
    r.fill = 0x20;
    users.push_back(r);
  }
  return users;
}

class GtUserNumTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set"; }

  ProgramRun Run(std::optional<std::string> gtpath = std::nullopt, std::map<std::string, std::optional<std::string>> env = {}) {
    LaunchOptions launch;
    launch.env = std::move(env);
    // Set after env is moved in, so it replaces a GTPATH given there. nullopt means the fixture's
    // own host, not an unset variable.
    launch.env["GTPATH"] = gtpath ? *gtpath : host_.HostDir();
    launch.workingDirectory = host_.Root();
    return RunProgram({BinDir() + "/gtusernum"}, launch);
  }
  std::string RecordNumberFile() const { return host_.Read(host_.HostFile("GT_USER.REC")); }

  BbsHost host_;
};

TEST_F(GtUserNumTest, OutcomesOfTheLookup) {
  const std::string record = " John Smith SPRINGFIELD, OR 503-555-121\n";
  struct Row {
    std::vector<UserCtlRecord> users; std::string output; std::string recFile; int exitCode; const char* note;
  };
  // Records count from 0, so 700 of them end with 699. 662 is 2 * 256 + 150, hence the bytes 96
  // 02. A caller who is not found gives 0; in a file of one record that is also the last number,
  // so the exit code is 1 there but 0 with five records or none.
  const Row rows[] = {
      {Users(3, 2), "User  2 of 2" + record, std::string("\x02\x00", 2), 1, "caller in the last record"},
      {Users(3, 1), "User  1 of 2" + record, std::string("\x01\x00", 2), 0, "caller in another record"},
      {Users(700, 662), "User  662 of 699" + record, std::string("\x96\x02", 2), 0,
       "700 records, caller in the last, short block"},
      {Users(700, 699), "User  699 of 699" + record, std::string("\xbb\x02", 2), 1, "700 records, caller last"},
      {Users(1, 0), "User  0 of 0" + record, std::string("\x00\x00", 2), 1, "one record, the caller's"},
      {Users(1), "", std::string("\x00\x00", 2), 1, "one record, not the caller's"},
      {Users(5), "", std::string("\x00\x00", 2), 0, "caller not found"},
      {{}, "", std::string("\x00\x00", 2), 0, "empty user file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    host_.WriteCaller("JOHN SMITH");
    host_.WriteUserCtl(row.users);
    host_.WriteGtUserRec(0x4242);  // stale, from an earlier call
    ProgramRun run = Run();
    EXPECT_EQ(run.exitCode, row.exitCode) << run.Both();
    EXPECT_EQ(run.out, kBanner + row.output);
    EXPECT_EQ(run.out.find('\a'), std::string::npos) << "no bell when redirected";
    EXPECT_EQ(RecordNumberFile(), row.recFile);
  }
}

TEST_F(GtUserNumTest, FirstOfTwoMatchingRecordsAndTrailingPartialRecord) {
  std::vector<UserCtlRecord> users = Users(6, 2);
  // Record 4 now matches as well as record 2, and the lower number has to win. The caller line is
  // in lower case to show that case does not count.
  users[4].name = "JOHN SMITH";
  host_.WriteCaller("john smith");
  host_.WriteUserCtl(users);
  // A record cut short at the end of the file does not count: the last record is 5.
  host_.WriteFile(host_.HostFile("USER.CTL"), host_.Read(host_.HostFile("USER.CTL")) + std::string(100, 'J'));
  ProgramRun run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + "User  2 of 5 John Smith SPRINGFIELD, OR 503-555-121\n");
  EXPECT_EQ(RecordNumberFile(), std::string("\x02\x00", 2));
}

TEST_F(GtUserNumTest, MissingFilesAbortAndLeaveTheRecordNumberFile) {
  host_.WriteGtUserRec(7);
  ProgramRun run = Run();
  EXPECT_EQ(run.exitCode, 0);
  // With both files missing the message names GTUSER.BBS, so the caller file is looked for before
  // USER.CTL.
  EXPECT_EQ(run.out, kBanner + host_.HostFile("GTUSER.BBS") + " not found, aborted\n");

  host_.WriteCaller("JOHN SMITH");
  run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, kBanner + host_.HostFile("USER.CTL") + " not found, aborted\n");
  EXPECT_EQ(RecordNumberFile(), std::string("\x07\x00", 2));
}

TEST_F(GtUserNumTest, HostDirectoryForms) {
  host_.WriteCaller("JOHN SMITH");
  host_.WriteUserCtl(Users(4, 1));
  struct Row { std::string gtpath; const char* note; };
  const Row rows[] = {
      {"C:\\GT", "DOS form without a backslash"},
      {"C:\\GT\\", "DOS form with a backslash"},
      {"c:\\gt", "DOS form in lower case"},
      {host_.Root() + "/GT", "native form without a slash"},
      {host_.Root() + "/GT/", "native form with a slash"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    host_.WriteGtUserRec(9);
    // DOSDRIVE_C maps C: to the host's root, so C:\GT and Root()/GT are one folder and every row
    // has to find the same record.
    ProgramRun run = Run(row.gtpath, {{"DOSDRIVE_C", host_.Root()}});
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_EQ(run.out, std::string(kBanner) + "User  1 of 3 John Smith SPRINGFIELD, OR 503-555-121\n");
    EXPECT_EQ(RecordNumberFile(), std::string("\x01\x00", 2));
  }
  // The messages keep the style of the GTPATH text.
  ProgramRun run = Run("C:\\NOWHERE", {{"DOSDRIVE_C", host_.Root()}});
  EXPECT_EQ(run.out, std::string(kBanner) + "C:\\NOWHERE\\GTUSER.BBS not found, aborted\n");
  EXPECT_EQ(run.exitCode, 0);
}

TEST_F(GtUserNumTest, AwkwardCallerFilesNameNobody) {
  // Record 0 has an empty name and record 1 a name field without a 0 byte: neither may be
  // taken for a caller whose line gives no usable name.
  std::vector<UserCtlRecord> users = Users(3);
  users[0].name = "";
  host_.WriteUserCtl(users);
  std::string ctl = host_.Read(host_.HostFile("USER.CTL"));
  // A record is 176 bytes long, so 176 + 1 is byte 1 of record 1, where its name starts. Putting
  // 31 bytes in place of 31 keeps record 2 where it was.
  ctl.replace(176 + 1, 31, std::string(31, 'Q'));
  host_.WriteFile(host_.HostFile("USER.CTL"), ctl);
  // The name starts at the third character, as in CallerLineWithoutLineEnd, so "xx" leaves an
  // empty name that could match record 0. The long run of Q's could match the unended field of
  // record 1.
  const std::string lines[] = {"", "\x1a", "xx", std::string("\0\0\0\0\0\0\0\0", 8),
                               "\xfe\xff\x01\x02\x03\x04\x05\x06\x07\x08", std::string(40000, 'Q')};
  for (const std::string& bytes : lines) {
    SCOPED_TRACE(bytes.size());
    host_.WriteFile(host_.HostFile("GTUSER.BBS"), bytes);
    host_.WriteGtUserRec(9);
    ProgramRun run = Run();
    EXPECT_EQ(run.exitCode, 0) << run.Both();
    EXPECT_EQ(run.out, kBanner);
    EXPECT_EQ(RecordNumberFile(), std::string("\x00\x00", 2));
  }
}

TEST_F(GtUserNumTest, CallerLineWithoutLineEnd) {
  host_.WriteFile(host_.HostFile("GTUSER.BBS"), "xxAL SMITH JONES");
  std::vector<UserCtlRecord> users = Users(3);
  users[2].name = "Al Smith Jones";
  host_.WriteUserCtl(users);
  ProgramRun run = Run();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, std::string(kBanner) + "User  2 of 2 Al Smith Jones ELSEWHERE 000-000-000\n");
}

TEST_F(GtUserNumTest, UnwritableRecordNumberFileIsNotReported) {
  host_.WriteCaller("JOHN SMITH");
  host_.WriteUserCtl(Users(3, 1));
  // A directory in the way: the file cannot be created.
  host_.WriteFile(host_.HostFile("GT_USER.REC/x"), "");
  ProgramRun run = Run();
  EXPECT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_EQ(run.out, std::string(kBanner) + "User  1 of 2 John Smith SPRINGFIELD, OR 503-555-121\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(GtUserNumTest, TensOfThousandsOfRecords) {
  host_.WriteCaller("JOHN SMITH");
  host_.WriteUserCtl(Users(40000, 39990));
  ProgramRun run = Run();
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, std::string(kBanner) + "User  39990 of 39999 John Smith SPRINGFIELD, OR 503-555-121\n");
  // 39990 is 156 * 256 + 54, hence the bytes 36 9C. The number is above 32767, so a signed 16-bit
  // integer would turn it negative.
  EXPECT_EQ(RecordNumberFile(), std::string("\x36\x9c", 2));
}

}  // namespace
}  // namespace e2e
