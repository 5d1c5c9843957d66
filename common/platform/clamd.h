// A client of ClamAV's scanning daemon, clamd, over its local (UNIX domain) socket. It speaks
// clamd's protocol itself: no child program, no shell. Commands carry the "z" prefix and end
// with a NUL byte, and so do clamd's replies.
//
// A file is handed over as the descriptor this program opened (FILDES, the descriptor
// travelling as SCM_RIGHTS ancillary data), so clamd reads the very file that was opened
// here and never a path it could resolve differently. Where descriptors cannot pass (a
// clamd that does not offer FILDES, or a socket on which the descriptor does not arrive,
// found out once with an empty file), the file's bytes are streamed (INSTREAM) from the same
// descriptor instead.
//
// A session, step by step:
//  1. on first use, one connection asks VERSIONCOMMANDS (the version text and the commands
//     clamd offers) and, when FILDES is offered, one more passes an empty file to learn
//     whether descriptors arrive; both are learnt once per ClamdSession object;
//  2. one connection is opened and turned into an IDSESSION: every file of the session goes
//     over it, one request after another, each reply tagged with its request's number;
//  3. Submit hands a file over and returns at once (the descriptor is clamd's own copy as
//     soon as it is sent, so the file may be closed); Collect waits for one file's verdict,
//     keeping replies for other files that come first (clamd answers in the order it
//     finishes);
//  4. Close ends the session (END) and closes the connection; the next Submit opens a new
//     one. A connection clamd closed while no request was open (clamd restarted) is
//     noticed before the next request and opened again, and so is one after an ERROR reply
//     (after some, clamd closes the connection).
// Any failure of the connection (refused, closed by clamd, no reply within the time limit, a
// reply that makes no sense) fails every request still open on it and closes it. The time
// limit is the longest wait for any step: the connection, sending, and each reply.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "common/platform/disk.h"
#include "common/platform/internal/descriptor.h"

namespace common {

/// Why clamd gave no verdict.
enum class ClamdFailure {
  None,
  Unreachable,  ///< no clamd at the socket, or the connection broke before the reply
  ErrorReply,   ///< clamd answered "... ERROR" (or something that is no answer)
  SizeLimit,    ///< the file is over one of clamd's limits (StreamMaxLength, or MaxFileSize
                ///< and its kin when clamd's AlertExceedsMax reports them)
  TimedOut,     ///< no reply within the time limit
  ReadError,    ///< the file could not be read here to be streamed to clamd
};

/// The outcome of a command that gives no verdict (PING, VERSION).
struct ClamdStatus {
  ClamdFailure failure = ClamdFailure::None;
  /// Failed: what went wrong, in lower case, for the sysop: "connect /run/clamav/clamd.ctl:
  /// No such file or directory", "clamd answered: Not a regular file ERROR", "no reply
  /// within 600 s".
  std::string reason;
  bool ok() const { return failure == ClamdFailure::None; }
};

/// What clamd said of one file.
struct ClamdVerdict {
  enum class Kind { Clean, Found, Failed };
  Kind kind = Kind::Failed;
  /// Found: clamd's name of what it found ("Win.Test.EICAR_HDB-1"); control characters
  /// are shown as "?".
  std::string signature;
  /// Failed: why (None otherwise).
  ClamdFailure failure = ClamdFailure::None;
  /// Failed: as ClamdStatus::reason.
  std::string reason;
};

/// Where clamd is and how long to wait for it.
struct ClamdOptions {
  /// Path text of clamd's local socket (mapped with ToHostPath), such as
  /// "/run/clamav/clamd.ctl".
  std::string socket;
  /// The longest wait for clamd at any step; 0 = no limit.
  std::chrono::milliseconds timeLimit{std::chrono::seconds(600)};
  /// False: files are always streamed (INSTREAM), never passed as descriptors.
  bool passDescriptors = true;
};

/// The longest reply of clamd's that is read (its NUL not counted): a longer one is no
/// answer (ErrorReply, "clamd's reply is too long").
inline constexpr std::size_t kClamdLongestReply = 64 * 1024;

/// Reads one reply of clamd to a scan (its NUL and the "<n>: " of an IDSESSION reply already
/// dropped) as a verdict: "<object>: OK" is Clean; "<object>: <name> FOUND" is Found, except a
/// name beginning "Heuristics.Limits.Exceeded" (clamd's report of a file over its limits),
/// which is SizeLimit; "INSTREAM size limit exceeded. ERROR" is SizeLimit; any other
/// "... ERROR" and anything else are ErrorReply.
ClamdVerdict ReadClamdVerdict(std::string_view reply);

/// A text of clamd's as it may be shown and logged: at most its first 200 characters,
/// control characters as "?".
std::string ShownClamdText(std::string_view text);

/// Asks the clamd at options.socket for PING on a connection of its own: ok when it answers
/// PONG within the time limit.
ClamdStatus PingClamd(const ClamdOptions& options);

/// Requests to one clamd over one connection at a time (see the steps above). Used by one
/// thread at a time.
class ClamdSession {
 public:
  /// A ticket names one submitted file.
  using Ticket = uint64_t;

  explicit ClamdSession(ClamdOptions options);
  /// Closes the session.
  ~ClamdSession();
  ClamdSession(const ClamdSession&) = delete;
  ClamdSession& operator=(const ClamdSession&) = delete;

  /// The version text clamd gives ("ClamAV 1.4.6/27490/Tue Dec 24 09:36:01 2024"), asked
  /// once per session object. Failed when clamd cannot be asked.
  ClamdStatus Version(std::string& text);
  /// Hands the open file to clamd, opening the session when none is open. Returns at once
  /// after sending a descriptor; a streamed file is sent in full first. The file may be
  /// closed when this returns. A failure is kept as the ticket's verdict; a file that is not
  /// open for reading fails with ReadError (clamd answers OK for a descriptor it cannot read).
  Ticket Submit(const File& file);
  /// Waits for the verdict of a submitted file (each ticket is collected once; an unknown
  /// ticket is Failed with ErrorReply).
  ClamdVerdict Collect(Ticket ticket);
  /// Submit and Collect.
  ClamdVerdict Scan(const File& file);
  /// Ends the session and closes its connection; the verdicts of files still open are
  /// Unreachable ("session closed"). Nothing when none is open.
  void Close();
  /// True when files go as descriptors (known after the first Version or Submit).
  bool PassesDescriptors() const { return descriptors_; }

 private:
  struct Open {
    Ticket ticket;
    ClamdStatus local;  // a failure on this side (a read error while streaming)
  };
  ClamdStatus Learn();
  ClamdStatus Connect();
  bool SendAll(std::string_view bytes, int passFd);
  bool ReadReplies(bool waitForOne);
  void Dispatch(std::string_view reply);
  void FailAll(ClamdFailure failure, const std::string& reason);
  void Drop();
  std::chrono::steady_clock::time_point Deadline() const;

  ClamdOptions options_;
  std::string host_;  // the socket's host path
  bool learnt_ = false;
  bool descriptors_ = false;
  std::string version_;
  Descriptor fd_;
  bool closing_ = false;           // clamd gave an ERROR reply: no new request on fd_
  unsigned nextId_ = 1;            // number of the next request on the connection
  std::string inbox_;              // bytes of a reply not complete yet
  std::map<unsigned, Open> open_;  // requests sent, by number, waiting for their reply
  std::map<Ticket, ClamdVerdict> done_;
  Ticket nextTicket_ = 1;
};

}  // namespace common
