#include "common/platform/clamd.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"

namespace common {
namespace {

using Kind = ClamdVerdict::Kind;
using test_support::EicarTestFile;
using test_support::ReadFileBytes;
using test_support::WriteFileBytes;

// The name clamd gives a signature of a database that is not its maker's own.
const std::string kEicarName = "Test.Eicar.UNOFFICIAL";

TEST(ReadClamdVerdict, KeepsCleanFoundAndEachFailureApart) {
  struct Row {
    std::string reply;
    Kind kind;
    ClamdFailure failure;
    std::string signature;
    const char* note;
  };
  const std::vector<Row> rows = {
      {"fd[11]: OK", Kind::Clean, ClamdFailure::None, "", "a descriptor scanned"},
      {"stream: OK", Kind::Clean, ClamdFailure::None, "", "a stream scanned"},
      {"fd[11]: Win.Test.EICAR_HDB-1 FOUND", Kind::Found, ClamdFailure::None, "Win.Test.EICAR_HDB-1", "a finding"},
      {"stream: Bad\x01Name FOUND", Kind::Found, ClamdFailure::None, "Bad?Name", "a control character is not logged"},
      {"fd[11]: Heuristics.Limits.Exceeded.MaxFileSize FOUND", Kind::Failed, ClamdFailure::SizeLimit, "",
       "AlertExceedsMax: the file was not scanned in full, which is no virus"},
      {"INSTREAM size limit exceeded. ERROR", Kind::Failed, ClamdFailure::SizeLimit, "", "over StreamMaxLength"},
      {"fd[11]: Not a regular file ERROR", Kind::Failed, ClamdFailure::ErrorReply, "", "clamd could not scan"},
      {"fd[11]: OK ERROR", Kind::Failed, ClamdFailure::ErrorReply, "", "an error that mentions OK is an error"},
      {"No file descriptor received. ERROR", Kind::Failed, ClamdFailure::ErrorReply, "", "the descriptor was lost"},
      {"UNKNOWN COMMAND", Kind::Failed, ClamdFailure::ErrorReply, "", "no verdict at all"},
      {"OK", Kind::Failed, ClamdFailure::ErrorReply, "", "no object named"},
      {"fd[11]:  FOUND", Kind::Failed, ClamdFailure::ErrorReply, "", "a finding without a name"},
      {"", Kind::Failed, ClamdFailure::ErrorReply, "", "an empty reply"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    const ClamdVerdict verdict = ReadClamdVerdict(row.reply);
    EXPECT_EQ(verdict.kind, row.kind);
    EXPECT_EQ(verdict.failure, row.failure);
    EXPECT_EQ(verdict.signature, row.signature);
    if (row.kind == Kind::Failed) {
      EXPECT_FALSE(verdict.reason.empty());
    }
  }
}

// A reply is too long by its length alone, however its bytes come: a reply just over the
// longest that is read once gave a verdict when its NUL came in the same piece as the bytes
// that made it too long (and failed when it came later).
TEST(ClamdReplies, AReplyOverTheLongestIsNoAnswerHoweverItComes) {
  const std::string commands = "ClamAV 1.4.6| COMMANDS: PING VERSIONCOMMANDS END FILDES IDSESSION INSTREAM";
  // "1: stream" + blanks + ": OK" of `length` bytes, and its NUL.
  auto scanReply = [](std::size_t length) {
    std::string reply = "1: stream: OK";
    reply.insert(9, length - reply.size(), ' ');
    return reply + std::string(1, '\0');
  };
  struct Row {
    const char* note;
    std::string version, verdict;
    bool versionRead;
    Kind kind;  // of the verdict, once the version is read
  } rows[] = {
      {"a verdict as long as the longest", commands + '\0', scanReply(kClamdLongestReply), true, Kind::Clean},
      {"a verdict one byte longer", commands + '\0', scanReply(kClamdLongestReply + 1), true, Kind::Failed},
      {"a verdict a little longer", commands + '\0', scanReply(kClamdLongestReply + 100), true, Kind::Failed},
      {"a version one byte longer", commands + std::string(kClamdLongestReply + 1 - commands.size(), ' ') + '\0',
       scanReply(20), false, Kind::Failed},
  };
  test_support::ScopedTempDir tmp;
  WriteFileBytes(tmp / "FILE", "text");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    test_support::ScriptedPeer peer({{row.version}, {row.verdict}});
    ClamdOptions options;
    options.socket = peer.Socket();
    options.timeLimit = std::chrono::seconds(10);
    options.passDescriptors = false;
    ClamdSession session(options);
    std::string version;
    const ClamdStatus status = session.Version(version);
    EXPECT_EQ(status.ok(), row.versionRead) << status.reason;
    if (!row.versionRead) {
      EXPECT_EQ(status.failure, ClamdFailure::ErrorReply);
      EXPECT_NE(status.reason.find("too long"), std::string::npos) << status.reason;
      continue;
    }
    File file;
    ASSERT_TRUE(file.Open(tmp / "FILE", File::Mode::Read).ok());
    const ClamdVerdict verdict = session.Scan(file);
    EXPECT_EQ(verdict.kind, row.kind) << verdict.reason;
    if (row.kind == Kind::Failed) {
      EXPECT_EQ(verdict.failure, ClamdFailure::ErrorReply);
      EXPECT_NE(verdict.reason.find("too long"), std::string::npos) << verdict.reason;
    }
  }
}

// A real clamd with a database that finds the EICAR test file, started for each test.
class ClamdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(test_support::TestClamd::Program().empty()) << "clamav-daemon is not installed (scripts/setup-deps)";
    clamd_.AddDatabase("test.ndb", test_support::NdbLine("Test.Eicar", EicarTestFile()));
  }
  void StartClamd(std::string_view config = "") {
    std::string why;
    ASSERT_TRUE(clamd_.Start(config, &why)) << why;
  }
  ClamdOptions Options(bool descriptors = true) const {
    ClamdOptions options;
    options.socket = clamd_.Socket();
    options.timeLimit = std::chrono::seconds(30);
    options.passDescriptors = descriptors;
    return options;
  }
  File OpenFile(const std::string& name, const std::string& bytes) {
    WriteFileBytes(tmp_ / name, bytes);
    File file;
    EXPECT_TRUE(file.Open(tmp_ / name, File::Mode::Read).ok());
    return file;
  }

  test_support::TestClamd clamd_;
  test_support::ScopedTempDir tmp_;
};

TEST_F(ClamdTest, PingIsAnsweredOnlyByARunningClamd) {
  StartClamd();
  EXPECT_TRUE(PingClamd(Options()).ok());

  ClamdOptions missing = Options();
  missing.socket = tmp_ / "no-such.sock";
  const ClamdStatus nobody = PingClamd(missing);
  EXPECT_EQ(nobody.failure, ClamdFailure::Unreachable);
  EXPECT_NE(nobody.reason.find("no-such.sock"), std::string::npos) << nobody.reason;

  clamd_.Kill();  // the socket file stays, with no one listening
  EXPECT_EQ(PingClamd(Options()).failure, ClamdFailure::Unreachable);
}

TEST_F(ClamdTest, VersionNamesClamAV) {
  StartClamd();
  ClamdSession session(Options());
  std::string version;
  ASSERT_TRUE(session.Version(version).ok());
  EXPECT_EQ(version.rfind("ClamAV ", 0), 0u) << version;
  EXPECT_EQ(version.find("COMMANDS"), std::string::npos) << version;
  EXPECT_TRUE(session.PassesDescriptors());
}

// Each file as a descriptor and as a stream: a stream of several chunks, an empty file, and
// a file whose end is read from the descriptor's start whatever its position.
TEST_F(ClamdTest, FindsTheTestFileAsDescriptorAndAsStream) {
  StartClamd();
  struct Row {
    std::string bytes;
    Kind kind;
    const char* note;
  };
  const std::vector<Row> rows = {
      {EicarTestFile(), Kind::Found, "the test file alone"},
      {std::string(200000, 'x') + EicarTestFile() + std::string(5000, 'y'), Kind::Found, "deep in a file of four chunks"},
      {"nothing to see here\r\n", Kind::Clean, "a clean file"},
      {"", Kind::Clean, "an empty file"},
  };
  for (bool descriptors : {true, false}) {
    ClamdSession session(Options(descriptors));
    int n = 0;
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.note) + (descriptors ? ", descriptor" : ", stream"));
      File file = OpenFile("file" + std::to_string(n++), row.bytes);
      char skip[16];
      std::size_t got = 0;
      ASSERT_TRUE(file.Read(skip, sizeof(skip), got).ok());  // the position moves; the scan still starts at 0
      const ClamdVerdict verdict = session.Scan(file);
      EXPECT_EQ(verdict.kind, row.kind) << verdict.reason;
      EXPECT_EQ(verdict.signature, row.kind == Kind::Found ? kEicarName : "");
    }
    EXPECT_EQ(session.PassesDescriptors(), descriptors);
  }
}

// What clamd scans is the file that was opened here, not whatever lies under its name
// later: an upload replaced behind the scan's back must not pass.
TEST_F(ClamdTest, ScansTheOpenedFileNotItsName) {
  StartClamd();
  for (bool descriptors : {true, false}) {
    SCOPED_TRACE(descriptors ? "descriptor" : "stream");
    File file = OpenFile("SETUP.BAS", EicarTestFile());
    ASSERT_EQ(std::rename((tmp_ / "SETUP.BAS").c_str(), (tmp_ / "hidden").c_str()), 0);
    WriteFileBytes(tmp_ / "SETUP.BAS", "10 PRINT \"HELLO\"\r\n");
    ClamdSession session(Options(descriptors));
    EXPECT_EQ(session.Scan(file).kind, Kind::Found);
  }
}

// Several files handed over before any verdict is asked: each verdict belongs to its own
// file, whichever clamd finishes first and in whichever order they are collected.
TEST_F(ClamdTest, VerdictsOfFilesInFlightStayWithTheirFiles) {
  StartClamd();
  for (bool descriptors : {true, false}) {
    SCOPED_TRACE(descriptors ? "descriptor" : "stream");
    ClamdSession session(Options(descriptors));
    std::vector<ClamdSession::Ticket> tickets;
    std::vector<Kind> expected;
    for (int i = 0; i < 12; ++i) {
      const bool infected = i % 3 == 1;
      // Big clean files first, so that later small ones can finish before them.
      const std::string bytes = infected ? EicarTestFile() : std::string(i < 4 ? 3000000 : 10, 'z');
      File file = OpenFile("f" + std::to_string(i), bytes);
      tickets.push_back(session.Submit(file));
      expected.push_back(infected ? Kind::Found : Kind::Clean);
    }
    for (int i = 11; i >= 0; --i) {
      SCOPED_TRACE(i);
      const ClamdVerdict verdict = session.Collect(tickets[i]);
      EXPECT_EQ(verdict.kind, expected[i]) << verdict.reason;
    }
    EXPECT_EQ(session.Collect(tickets[0]).failure, ClamdFailure::ErrorReply);  // collected once only
  }
}

// clamd's limits: the file is not known to be clean, and it is no virus either.
TEST_F(ClamdTest, AFileOverClamdsLimitsIsASizeLimitFailure) {
  StartClamd("StreamMaxLength 1K\nMaxFileSize 1K\nMaxScanSize 1K\nAlertExceedsMax yes\n");
  const std::string big = std::string(5000, 'b') + EicarTestFile();
  for (bool descriptors : {true, false}) {
    SCOPED_TRACE(descriptors ? "descriptor (MaxFileSize)" : "stream (StreamMaxLength)");
    ClamdSession session(Options(descriptors));
    File file = OpenFile("big", big);
    const ClamdVerdict verdict = session.Scan(file);
    EXPECT_EQ(verdict.kind, Kind::Failed);
    EXPECT_EQ(verdict.failure, ClamdFailure::SizeLimit) << verdict.reason;
    // The session goes on with the next file (on a new connection where clamd closed it).
    File small = OpenFile("small", EicarTestFile());
    EXPECT_EQ(session.Scan(small).kind, Kind::Found);
  }
}

// A file open for writing only: clamd cannot read the descriptor and answers OK, so it is
// never handed over; neither it nor a file that is not open is a clean file, and the
// session goes on.
TEST_F(ClamdTest, AFileThatCannotBeReadIsNoCleanFile) {
  StartClamd();
  for (bool descriptors : {true, false}) {
    SCOPED_TRACE(descriptors ? "descriptor" : "stream");
    ClamdSession session(Options(descriptors));
    WriteFileBytes(tmp_ / "INSTALL.PRG", EicarTestFile());
    File writeOnly;
    ASSERT_TRUE(writeOnly.Open(tmp_ / "INSTALL.PRG", File::Mode::Append).ok());
    const ClamdVerdict verdict = session.Scan(writeOnly);
    EXPECT_EQ(verdict.failure, ClamdFailure::ReadError) << verdict.reason;
    File closed;
    EXPECT_EQ(session.Scan(closed).failure, ClamdFailure::ReadError);
    File next = OpenFile("next", EicarTestFile());
    EXPECT_EQ(session.Scan(next).kind, Kind::Found);
  }
}

// A socket that passes bytes but not descriptors (a relay in between): the descriptor
// does not arrive, and files are streamed instead.
TEST_F(ClamdTest, FilesAreStreamedWhereDescriptorsDoNotArrive) {
  StartClamd();
  test_support::SocketPeer relay(test_support::SocketPeer::Mode::Relay, clamd_.Socket());
  ClamdOptions options = Options();
  options.socket = relay.Socket();
  ClamdSession session(options);
  File file = OpenFile("RUNME", EicarTestFile());
  EXPECT_EQ(session.Scan(file).kind, Kind::Found);
  EXPECT_FALSE(session.PassesDescriptors());
}

// A clamd that takes the connection and never answers: every wait ends at the time limit.
TEST_F(ClamdTest, ASilentPeerTimesOut) {
  test_support::SocketPeer silent(test_support::SocketPeer::Mode::Silent);
  ClamdOptions options;
  options.socket = silent.Socket();
  options.timeLimit = std::chrono::milliseconds(300);
  const ClamdStatus ping = PingClamd(options);
  EXPECT_EQ(ping.failure, ClamdFailure::TimedOut);
  EXPECT_NE(ping.reason.find("0.3 s"), std::string::npos) << ping.reason;
  ClamdSession session(options);
  File file = OpenFile("README", "text");
  EXPECT_EQ(session.Scan(file).failure, ClamdFailure::TimedOut);
}

// clamd gone between two files of a session: the next file fails, and once clamd is back
// the same session reaches it on a new connection.
TEST_F(ClamdTest, AStoppedClamdFailsTheNextFileAndABackOneServesAgain) {
  StartClamd();
  ClamdSession session(Options());
  File first = OpenFile("first", EicarTestFile());
  EXPECT_EQ(session.Scan(first).kind, Kind::Found);
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "stopped");
    if (kill) {
      clamd_.Kill();
    } else {
      clamd_.Stop();
    }
    File next = OpenFile("next", "clean");
    const ClamdVerdict verdict = session.Scan(next);
    EXPECT_EQ(verdict.failure, ClamdFailure::Unreachable) << verdict.reason;
    StartClamd();
    File again = OpenFile("again", EicarTestFile());
    EXPECT_EQ(session.Scan(again).kind, Kind::Found);
  }
}

// clamd restarted between two files of a session (its service restarted after an update):
// the connection it closed is noticed before the next file, which goes to the new clamd
// instead of failing.
TEST_F(ClamdTest, AClamdRestartedBetweenTwoFilesServesTheNext) {
  StartClamd();
  for (bool descriptors : {true, false}) {
    SCOPED_TRACE(descriptors ? "descriptor" : "stream");
    ClamdSession session(Options(descriptors));
    File first = OpenFile("first", "clean");
    EXPECT_EQ(session.Scan(first).kind, Kind::Clean);
    clamd_.Stop();
    StartClamd();
    File second = OpenFile("second", EicarTestFile());
    const ClamdVerdict verdict = session.Scan(second);
    EXPECT_EQ(verdict.kind, Kind::Found) << verdict.reason;
  }
}

}  // namespace
}  // namespace common
