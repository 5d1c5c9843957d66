// Test support for the clamd client and the runs that use it: a real clamd (Debian's
// clamav-daemon) run in the foreground on a private socket with a database the test writes,
// and socket peers of our own that misbehave as a clamd or its surroundings can (one that
// never answers, a relay that drops passed descriptors). Nothing here touches the network.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/test_support/scoped_temp_dir.h"

namespace common::test_support {

/// The EICAR anti-virus test file, put together at run time so that no file of the project
/// holds it whole.
std::string EicarTestFile();

/// One line of a ClamAV body-signature database (.ndb) that finds `bytes` anywhere in any
/// file: "<name>:0:*:<hex of bytes>".
std::string NdbLine(std::string_view name, std::string_view bytes);

/// A clamd of its own: a private folder with clamd.conf, the socket, the database folder
/// and clamd's log. Stopped by the destructor.
class TestClamd {
 public:
  TestClamd();
  ~TestClamd();
  TestClamd(const TestClamd&) = delete;
  TestClamd& operator=(const TestClamd&) = delete;

  /// The clamd program's path, "" when clamav-daemon is not installed.
  static std::string Program();

  /// Writes a database file (such as "test.ndb") for the next Start.
  void AddDatabase(std::string_view name, std::string_view content);
  /// Starts clamd with the database written so far and `extraConfig` (clamd.conf lines,
  /// such as "StreamMaxLength 1K\n") and waits until it answers PING. False, with what
  /// clamd wrote in `why`, when it did not come up within a minute.
  bool Start(std::string_view extraConfig = "", std::string* why = nullptr);
  /// Stops clamd the way its service does (SIGTERM) and waits for it; it removes its
  /// socket on the way out.
  void Stop();
  /// Kills clamd (SIGKILL): its socket file stays behind, with no one listening.
  void Kill();
  bool Running() const { return pid_ > 0; }
  /// clamd's process id (-1 when it does not run).
  pid_t Pid() const { return pid_; }
  /// The socket's path.
  std::string Socket() const { return dir_ / "clamd.sock"; }
  /// What clamd wrote to its log and its output so far.
  std::string Output() const;

 private:
  void Wait(int signal);
  ScopedTempDir dir_;
  pid_t pid_ = -1;
};

/// A peer on a UNIX domain socket of its own, served by a thread until destruction.
class SocketPeer {
 public:
  enum class Mode {
    Silent,  ///< takes every connection and everything sent on it, answers nothing
    Relay,   ///< passes bytes both ways to `target` as a plain relay does, which loses passed
             ///< descriptors
  };
  explicit SocketPeer(Mode mode, std::string target = "");
  ~SocketPeer();
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;
  /// The socket's path.
  std::string Socket() const { return dir_ / "peer.sock"; }

 private:
  struct Loop;
  ScopedTempDir dir_;
  std::unique_ptr<Loop> loop_;
};

/// A clamd of our own making that answers what a test scripts, for the readers of clamd's
/// replies. On each connection it reads the requests as clamd does (a command up to its NUL;
/// FILDES with the byte that carries the descriptor, which it drops; INSTREAM with its chunks
/// up to the empty one) and answers every request but IDSESSION and END with the next answer
/// of the script, from the first connection on, as bytes: a script may cut a reply short,
/// send several at once, or more than clamd ever would. A connection that did not begin with
/// IDSESSION is closed after its answer, as clamd closes it; one is also closed when an
/// answer says so, when no answer is left for a request, when the client closes it, and when
/// no byte comes for `idle` (the client waits for an answer that the script did not give).
/// Connections are served one after another.
class ScriptedPeer {
 public:
  struct Answer {
    std::string bytes;
    bool close = false;  ///< the connection is closed once the answer is sent
  };
  /// What came on one connection, and what went.
  struct Connection {
    std::vector<std::string> commands;  ///< every command, "zIDSESSION" first in a session
    std::size_t scans = 0;              ///< FILDES and INSTREAM requests received whole
    std::string sent;                   ///< the answers' bytes, in order
  };
  explicit ScriptedPeer(std::vector<Answer> answers, std::chrono::milliseconds idle = std::chrono::milliseconds(20));
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;
  /// The socket's path.
  std::string Socket() const { return dir_ / "clamd.sock"; }
  /// Stops serving (a connection open now is closed) and gives what every connection saw.
  std::vector<Connection> Finish();

 private:
  struct Loop;
  ScopedTempDir dir_;
  std::unique_ptr<Loop> loop_;
};

}  // namespace common::test_support
