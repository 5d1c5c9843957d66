/*
 * Checks the clamd.conf parser on texts, the candidate list on small files in a temporary folder,
 * and the search itself against a test clamd and a peer that gives no reply. The search test
 * shortens the time limit so that the unanswered wait stays brief.
 */
#include "quarvel/state/clamd_socket.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/test_support/scoped_temp_dir.h"
#include "common/test_support/test_clamd.h"

namespace quarvel {
namespace {

TEST(LocalSocketOf, TakesTheLocalSocketLineOnly) {
  struct Row {
    std::string conf;
    std::string socket;
    const char* note;
  };
  // Each row isolates one parsing rule; the note is traced so that a failure names its row.
  const std::vector<Row> rows = {
      {"LocalSocket /var/run/clamav/clamd.ctl\nFixStaleSocket true\n", "/var/run/clamav/clamd.ctl", "Debian's file"},
      {"LocalSocketGroup clamav\nLocalSocketMode 666\n", "", "keys that begin like it are others"},
      {"#LocalSocket /tmp/clamd.sock\n", "", "a comment"},
      {"LocalSocket /a.sock\r\nLocalSocket\t/b.sock  \r\n", "/b.sock", "the last one counts; CR LF and tabs"},
      {"LocalSocket\n", "", "no value"},
      {"TCPSocket 3310\n", "", "a TCP clamd has no local socket"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(LocalSocketOf(row.conf), row.socket);
  }
}

TEST(ClamdSocketCandidates, TheConfiguredSocketFirstThenDebiansEachOnce) {
  common::test_support::ScopedTempDir tmp;
  // An unreadable configuration file is no error: the default is still offered, alone.
  EXPECT_EQ(ClamdSocketCandidates(tmp / "missing.conf"), std::vector<std::string>{std::string(kDebianClamdSocket)});
  common::test_support::WriteFileBytes(tmp / "own.conf", "LocalSocket /srv/clamd.sock\n");
  EXPECT_EQ(ClamdSocketCandidates(tmp / "own.conf"),
            (std::vector<std::string>{"/srv/clamd.sock", std::string(kDebianClamdSocket)}));
  // Here the file names the default itself, so the second add must be dropped and one entry
  // remains.
  common::test_support::WriteFileBytes(tmp / "debian.conf", "LocalSocket " + std::string(kDebianClamdSocket) + "\n");
  EXPECT_EQ(ClamdSocketCandidates(tmp / "debian.conf").size(), 1u);
}

TEST(LookForClamd, FindsTheFirstSocketAnsweredByPongAndSaysWhyOthersWereNot) {
  common::test_support::ScopedTempDir tmp;
  common::test_support::TestClamd clamd;
  clamd.AddDatabase("test.ndb", common::test_support::NdbLine("Test.Eicar", common::test_support::EicarTestFile()));
  std::string why;
  ASSERT_TRUE(clamd.Start("", &why)) << why;
  common::test_support::SocketPeer silent(common::test_support::SocketPeer::Mode::Silent);

  // The working socket comes last, so both failures must be passed over before it is found. The
  // 300 ms limit is what appears as "0.3 s" in the second reason.
  const ClamdLookout lookout =
      LookForClamd({tmp / "none.sock", silent.Socket(), clamd.Socket()}, std::chrono::milliseconds(300));
  EXPECT_EQ(lookout.socket, clamd.Socket());
  // rfind with position 0 can match just at the start, which makes it a prefix test.
  EXPECT_EQ(lookout.version.rfind("ClamAV ", 0), 0u) << lookout.version;
  ASSERT_EQ(lookout.silent.size(), 2u);
  EXPECT_EQ(lookout.silent[0].rfind(tmp / "none.sock: connect", 0), 0u) << lookout.silent[0];
  EXPECT_NE(lookout.silent[1].find("no reply from clamd within 0.3 s"), std::string::npos) << lookout.silent[1];

  clamd.Stop();
  // Once clamd has stopped, its former path must no longer count as an answer.
  EXPECT_EQ(LookForClamd({clamd.Socket()}).socket, "");
}

}  // namespace
}  // namespace quarvel
