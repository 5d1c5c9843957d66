// Whole calls (gtusernum, then quarvel) on temporary hosts, checked by their letters, the
// message control file and the caller's record in USER.CTL.
#include <gtest/gtest.h>

#include "tests/e2e/bbs_host.h"

namespace e2e {
namespace {

class LettersCall : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    host_.Make();
    host_.WriteConfig("SysopName = \"MARY JONES\"\n");
    host_.WriteFile(host_.ProgramFile("QUARVEL.T2M"), kControlFile);
  }

  /// gtusernum on the host, as the batch file runs it before quarvel.
  void RunGtUserNum() {
    RunSpec spec;
    spec.env["GTPATH"] = host_.HostDir();
    ProgramRun lookup = RunProgram({BinDir() + "/gtusernum"}, spec);
    ASSERT_GE(lookup.exitCode, 0) << lookup.Both();
  }

  static constexpr std::string_view kControlFile =
      "AREA 1\r\nPRIVATE\r\nLOCAL\r\nOLD CALLER|\r\nThanks|\r\nL6\r\nL7\r\nL8\r\nL9\r\nL10\r\n"
      "OLD CALLER|\r\nOLD SYSOP|\r\nQUARVEL 1.21 report|\r\nLETTER.zup\r\nLETTER.sys\r\n";

  BbsHost host_;
};

TEST_F(LettersCall, CallWithoutUploadsWritesNoLettersAndLeavesTheControlFile) {
  host_.WriteFile(host_.ProgramFile("Ad"), "old comment");
  RunGtUserNum();
  const std::string userCtl = host_.Read(host_.HostFile("USER.CTL"));

  ProgramRun run = host_.Run();

  ASSERT_EQ(run.exitCode, 0) << run.Both();
  EXPECT_EQ(run.out.find("writing letter to"), std::string::npos) << run.out;
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("LETTER.zup")));
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("LETTER.sys")));
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("Ad")));
  EXPECT_EQ(host_.Read(host_.ProgramFile("QUARVEL.T2M")), kControlFile);
  EXPECT_FALSE(host_.Exists(host_.ProgramFile("QUARVEL.T2O")));
  EXPECT_EQ(host_.Read(host_.HostFile("USER.CTL")), userCtl);
  EXPECT_EQ(host_.Read(host_.ActivityLog()).find("letter to"), std::string::npos);
}

}  // namespace
}  // namespace e2e
