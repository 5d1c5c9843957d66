// The clamd client on POSIX: a non-blocking UNIX domain stream socket, every wait a poll
// under the time limit, descriptors passed as SCM_RIGHTS, sends without SIGPIPE.
#include "common/platform/clamd.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <thread>
#include <vector>

#include "common/platform/dos_path.h"
#include "common/platform/internal/descriptor.h"

namespace common {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kStreamChunk = 64 * 1024;
constexpr std::string_view kCommandsMark = "| COMMANDS:";
// The byte that carries a passed descriptor.
constexpr std::string_view kCarrier{"\0", 1};

// The end of a wait that starts now; the far future when there is no limit.
Clock::time_point DeadlineAfter(std::chrono::milliseconds limit) {
  if (limit.count() <= 0) return Clock::time_point::max();
  return Clock::now() + limit;
}

// Milliseconds left until `deadline` for poll: -1 without a limit, 0 once it has passed.
int PollMilliseconds(Clock::time_point deadline) {
  if (deadline == Clock::time_point::max()) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

std::string SecondsText(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  std::string text = std::to_string(ms / 1000);
  if (ms % 1000 != 0) {
    std::string part = std::to_string(1000 + ms % 1000).substr(1);
    while (part.back() == '0') part.pop_back();
    text += "." + part;
  }
  return text + " s";
}

ClamdStatus Failure(ClamdFailure failure, std::string reason) {
  ClamdStatus status;
  status.failure = failure;
  status.reason = std::move(reason);
  return status;
}

ClamdStatus NoReplyWithin(std::chrono::milliseconds limit) {
  return Failure(ClamdFailure::TimedOut, "no reply from clamd within " + SecondsText(limit));
}

ClamdStatus SystemFailure(const char* call, const std::string& what, int error) {
  std::string reason = std::string(call) + " ";
  if (!what.empty()) reason += what + ": ";
  return Failure(ClamdFailure::Unreachable, reason + std::strerror(error));
}

ClamdVerdict VerdictOf(const ClamdStatus& status) {
  ClamdVerdict verdict;
  verdict.failure = status.failure;
  verdict.reason = status.reason;
  return verdict;
}

// Waits for `events` on `fd` until `deadline`: the events that came, 0 on time-out, -1 with
// errno on a failed poll.
int WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, PollMilliseconds(deadline));
    if (ready > 0) return entry.revents;
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
  }
}

// A connected non-blocking socket, or none and the failure in `status`.
Descriptor ConnectTo(const std::string& host, std::chrono::milliseconds limit, ClamdStatus& status) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (host.empty() || host.size() >= sizeof(address.sun_path)) {
    status = Failure(ClamdFailure::Unreachable, "socket path " + ShownClamdText(host) +
                                                    (host.empty() ? ": empty" : ": too long"));
    return Descriptor();
  }
  std::memcpy(address.sun_path, host.data(), host.size());
  Descriptor fd(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!fd.valid()) {
    status = SystemFailure("socket", "", errno);
    return fd;
  }
  const Clock::time_point deadline = DeadlineAfter(limit);
  for (;;) {
    if (connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) return fd;
    const int error = errno;
    if (error == EINTR) continue;
    if (error == EAGAIN) {  // clamd's queue of connections is full: try again shortly
      if (PollMilliseconds(deadline) == 0) {
        status = NoReplyWithin(limit);
        return Descriptor();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    if (error == EINPROGRESS) {
      const int events = WaitFor(fd.get(), POLLOUT, deadline);
      int pending = 0;
      socklen_t length = sizeof(pending);
      if (events > 0 && getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0) {
        return fd;
      }
      status = events == 0 ? NoReplyWithin(limit) : SystemFailure("connect", ShownClamdText(host), pending);
      return Descriptor();
    }
    status = SystemFailure("connect", ShownClamdText(host), error);
    return Descriptor();
  }
}

// Sends all of `bytes` before `deadline`, the first byte carrying the descriptor `passFd`
// when it is not -1. 0, or the errno of the failed send (ETIMEDOUT when the time ran out).
int SendBytes(int fd, std::string_view bytes, int passFd, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const int events = WaitFor(fd, POLLOUT, deadline);
    if (events == 0) return ETIMEDOUT;
    if (events < 0) return errno;
    ssize_t sent;
    if (passFd >= 0) {
      iovec data{const_cast<char*>(bytes.data()), 1};
      alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
      msghdr message{};
      message.msg_iov = &data;
      message.msg_iovlen = 1;
      message.msg_control = control;
      message.msg_controllen = sizeof(control);
      cmsghdr* header = CMSG_FIRSTHDR(&message);
      header->cmsg_level = SOL_SOCKET;
      header->cmsg_type = SCM_RIGHTS;
      header->cmsg_len = CMSG_LEN(sizeof(int));
      std::memcpy(CMSG_DATA(header), &passFd, sizeof(int));
      sent = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    } else {
      sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
    if (sent > 0) passFd = -1;
  }
  return 0;
}

// One command on a connection of its own: connects, sends `command` (and the descriptor
// `passFd` after it when not -1) and reads the one reply, up to its NUL (or the end).
ClamdStatus OneCommand(const std::string& host, std::chrono::milliseconds limit, std::string_view command,
                       int passFd, std::string& reply) {
  reply.clear();
  ClamdStatus status;
  const Descriptor connection = ConnectTo(host, limit, status);
  if (!connection.valid()) return status;
  const int fd = connection.get();
  Clock::time_point deadline = DeadlineAfter(limit);
  int error = SendBytes(fd, command, -1, deadline);
  if (error == 0 && passFd >= 0) error = SendBytes(fd, kCarrier, passFd, deadline);
  if (error == ETIMEDOUT) status = NoReplyWithin(limit);
  else if (error != 0 && error != EPIPE && error != ECONNRESET) status = SystemFailure("send", "", error);
  // After EPIPE, clamd may still have said why it stopped reading.
  deadline = DeadlineAfter(limit);
  while (status.ok()) {
    const int events = WaitFor(fd, POLLIN, deadline);
    if (events == 0) {
      status = NoReplyWithin(limit);
      break;
    }
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0 && errno != ECONNRESET) {
      status = SystemFailure("recv", "", errno);
      break;
    }
    if (got <= 0) {
      if (reply.empty()) status = Failure(ClamdFailure::Unreachable, "clamd closed the connection without a reply");
      break;
    }
    reply.append(buffer, static_cast<std::size_t>(got));
    const std::size_t end = reply.find('\0');
    if (end != std::string::npos) reply.resize(end);
    // Too long however its bytes came: in one piece with its NUL, or still without it.
    if (reply.size() > kClamdLongestReply) {
      status = Failure(ClamdFailure::ErrorReply, "clamd's reply is too long");
      break;
    }
    if (end != std::string::npos) break;
  }
  return status;
}

// An empty file of its own, already unlinked: none when none can be made.
Descriptor EmptyUnlinkedFile() {
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/quarvel-clamd-XXXXXX";
  Descriptor fd(mkostemp(pattern.data(), O_CLOEXEC));
  if (fd.valid()) unlink(pattern.c_str());
  return fd;
}

bool Offers(std::string_view commands, std::string_view command) {
  while (!commands.empty()) {
    const std::size_t blank = commands.find(' ');
    if (commands.substr(0, blank) == command) return true;
    if (blank == std::string_view::npos) break;
    commands.remove_prefix(blank + 1);
  }
  return false;
}

}  // namespace

ClamdStatus PingClamd(const ClamdOptions& options) {
  std::string reply;
  ClamdStatus status = OneCommand(ToHostPath(options.socket), options.timeLimit, std::string_view("zPING\0", 6), -1,
                                  reply);
  if (status.ok() && reply != "PONG") {
    status = Failure(ClamdFailure::ErrorReply, "clamd answered: " + ShownClamdText(reply));
  }
  return status;
}

ClamdSession::ClamdSession(ClamdOptions options)
    : options_(std::move(options)), host_(ToHostPath(options_.socket)) {}

ClamdSession::~ClamdSession() { Close(); }

ClamdStatus ClamdSession::Version(std::string& text) {
  ClamdStatus status = Learn();
  text = status.ok() ? version_ : std::string();
  return status;
}

ClamdStatus ClamdSession::Learn() {
  if (learnt_) return {};
  std::string reply;
  ClamdStatus status =
      OneCommand(host_, options_.timeLimit, std::string_view("zVERSIONCOMMANDS\0", 17), -1, reply);
  if (!status.ok()) return status;
  const std::size_t mark = reply.find(kCommandsMark);
  const std::string_view commands =
      mark == std::string::npos ? std::string_view() : std::string_view(reply).substr(mark + kCommandsMark.size());
  if (!Offers(commands, "IDSESSION") || (!Offers(commands, "FILDES") && !Offers(commands, "INSTREAM"))) {
    return Failure(ClamdFailure::ErrorReply, "clamd offers neither sessions nor a way to take a file (answered " +
                                                 ShownClamdText(reply) + ")");
  }
  bool descriptors = false;
  if (options_.passDescriptors && Offers(commands, "FILDES")) {
    // A descriptor that does not arrive (a socket relayed by another program) gives an
    // ERROR reply; an empty file that does arrive is clean.
    Descriptor probe = EmptyUnlinkedFile();
    if (probe.valid()) {
      std::string answer;
      status = OneCommand(host_, options_.timeLimit, std::string_view("zFILDES\0", 8), probe.get(), answer);
      probe.Reset();
      if (!status.ok()) return status;
      descriptors = ReadClamdVerdict(answer).kind == ClamdVerdict::Kind::Clean;
    } else {
      descriptors = true;
    }
  }
  if (!descriptors && !Offers(commands, "INSTREAM")) {
    return Failure(ClamdFailure::ErrorReply, "descriptors do not reach clamd, and it offers no INSTREAM");
  }
  descriptors_ = descriptors;
  version_ = ShownClamdText(std::string_view(reply).substr(0, mark));
  learnt_ = true;
  return {};
}

ClamdStatus ClamdSession::Connect() {
  ClamdStatus status;
  fd_ = ConnectTo(host_, options_.timeLimit, status);
  if (!fd_.valid()) return status;
  nextId_ = 1;
  inbox_.clear();
  const int error = SendBytes(fd_.get(), std::string_view("zIDSESSION\0", 11), -1, Deadline());
  if (error != 0) {
    Drop();
    return error == ETIMEDOUT ? NoReplyWithin(options_.timeLimit) : SystemFailure("send", "", error);
  }
  return {};
}

ClamdSession::Ticket ClamdSession::Submit(const File& file) {
  const Ticket ticket = nextTicket_++;
  // clamd answers OK for a descriptor it cannot read from: only a file open for reading is
  // handed over.
  const int flags = file.IsOpen() ? fcntl(file.fd_.get(), F_GETFL) : -1;
  if (flags < 0 || (flags & O_ACCMODE) == O_WRONLY) {
    done_[ticket] = VerdictOf(Failure(ClamdFailure::ReadError, file.IsOpen() ? "the file is not open for reading"
                                                                               : "the file is not open"));
    return ticket;
  }
  ClamdStatus status = Learn();
  // clamd closes the connection after some ERROR replies (a stream over its limit): the
  // files still open on it are answered first, and the next file goes on a new one.
  if (closing_) {
    while (fd_.valid() && !open_.empty()) ReadReplies(true);
    Drop();
  }
  // A connection with nothing open that has something to read, or has ended, was closed
  // by clamd (or is about to be): a new one serves the next file.
  if (status.ok() && fd_.valid() && open_.empty() && WaitFor(fd_.get(), POLLIN, Clock::now()) != 0) Drop();
  if (status.ok() && !fd_.valid()) status = Connect();
  if (!status.ok()) {
    done_[ticket] = VerdictOf(status);
    return ticket;
  }
  const unsigned id = nextId_++;
  open_[id] = Open{ticket, {}};
  if (descriptors_) {
    if (SendAll(std::string_view("zFILDES\0", 8), -1)) SendAll(kCarrier, file.fd_.get());
  } else if (SendAll(std::string_view("zINSTREAM\0", 10), -1)) {
    std::vector<char> chunk(4 + kStreamChunk);
    for (uint64_t offset = 0;;) {
      std::size_t got = 0;
      const FileResult read = file.ReadAt(chunk.data() + 4, kStreamChunk, offset, got);
      if (!read.ok()) {
        // The stream ends here; what clamd says of the part sent does not count.
        if (auto it = open_.find(id); it != open_.end()) it->second.local = Failure(ClamdFailure::ReadError, read.message);
        got = 0;
      }
      const uint32_t length = static_cast<uint32_t>(got);
      for (int i = 0; i < 4; ++i) chunk[i] = static_cast<char>(length >> (24 - 8 * i));
      if (!SendAll(std::string_view(chunk.data(), 4 + got), -1) || got == 0) break;
      offset += got;
    }
  }
  return ticket;
}

ClamdVerdict ClamdSession::Collect(Ticket ticket) {
  for (;;) {
    if (auto it = done_.find(ticket); it != done_.end()) {
      ClamdVerdict verdict = std::move(it->second);
      done_.erase(it);
      return verdict;
    }
    const bool waiting = std::any_of(open_.begin(), open_.end(), [&](const auto& o) { return o.second.ticket == ticket; });
    if (!waiting) return VerdictOf(Failure(ClamdFailure::ErrorReply, "no such request"));
    ReadReplies(true);
  }
}

ClamdVerdict ClamdSession::Scan(const File& file) { return Collect(Submit(file)); }

void ClamdSession::Close() {
  if (!fd_.valid()) return;
  SendBytes(fd_.get(), std::string_view("zEND\0", 5), -1, Clock::now());
  FailAll(ClamdFailure::Unreachable, "session closed");
}

std::chrono::steady_clock::time_point ClamdSession::Deadline() const { return DeadlineAfter(options_.timeLimit); }

bool ClamdSession::SendAll(std::string_view bytes, int passFd) {
  const Clock::time_point deadline = Deadline();
  while (!bytes.empty()) {
    const int events = WaitFor(fd_.get(), POLLOUT | POLLIN, deadline);
    if (events == 0) {
      const ClamdStatus late = NoReplyWithin(options_.timeLimit);
      FailAll(late.failure, late.reason);
      return false;
    }
    // Replies are read as they come, so that clamd never waits to send one.
    if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 && !ReadReplies(false)) return false;
    if ((events & POLLOUT) == 0) continue;
    const std::string_view part = bytes.substr(0, passFd >= 0 ? 1 : bytes.size());
    const int error = SendBytes(fd_.get(), part, passFd, Clock::now());
    if (error == ETIMEDOUT) continue;  // no room after all
    if (error != 0) {
      // Whatever clamd said before it closed is read first.
      if (error == EPIPE || error == ECONNRESET) ReadReplies(false);
      if (fd_.valid()) {
        FailAll(ClamdFailure::Unreachable,
                error == EPIPE || error == ECONNRESET ? "clamd closed the connection" : "send: " + std::string(std::strerror(error)));
      }
      return false;
    }
    bytes.remove_prefix(part.size());
    passFd = -1;
  }
  return true;
}

bool ClamdSession::ReadReplies(bool waitForOne) {
  const Clock::time_point deadline = waitForOne ? Deadline() : Clock::now();
  bool dispatched = false;
  while (fd_.valid()) {
    const int events = WaitFor(fd_.get(), POLLIN, dispatched || !waitForOne ? Clock::now() : deadline);
    if (events == 0) {
      if (waitForOne && !dispatched) {
        const ClamdStatus late = NoReplyWithin(options_.timeLimit);
        FailAll(late.failure, late.reason);
        return false;
      }
      return true;
    }
    char buffer[4096];
    const ssize_t got = events < 0 ? -1 : recv(fd_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) {
      const int error = got < 0 ? errno : 0;
      FailAll(ClamdFailure::Unreachable, got == 0 || error == ECONNRESET ? "clamd closed the connection"
                                                                         : "recv: " + std::string(std::strerror(error)));
      return false;
    }
    inbox_.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; fd_.valid() && (end = inbox_.find('\0')) != std::string::npos;) {
      if (end > kClamdLongestReply) break;  // too long, even though its NUL came with it
      const std::string reply = inbox_.substr(0, end);
      inbox_.erase(0, end + 1);
      Dispatch(reply);
      dispatched = true;
    }
    if (fd_.valid() && inbox_.size() > kClamdLongestReply) {
      FailAll(ClamdFailure::ErrorReply, "clamd's reply is too long");
      return false;
    }
  }
  return false;
}

void ClamdSession::Dispatch(std::string_view reply) {
  // "<n>: <reply>", n the number of the request in the session.
  unsigned id = 0;
  std::size_t digits = 0;
  while (digits < reply.size() && digits < 9 && reply[digits] >= '0' && reply[digits] <= '9') {
    id = id * 10 + static_cast<unsigned>(reply[digits] - '0');
    ++digits;
  }
  const auto it = open_.find(id);
  if (digits == 0 || reply.substr(digits, 2) != ": " || it == open_.end()) {
    FailAll(ClamdFailure::ErrorReply, "clamd answered: " + ShownClamdText(reply));
    return;
  }
  const ClamdVerdict answer = ReadClamdVerdict(reply.substr(digits + 2));
  if (answer.kind == ClamdVerdict::Kind::Failed) closing_ = true;
  ClamdVerdict verdict = it->second.local.ok() ? answer : VerdictOf(it->second.local);
  done_[it->second.ticket] = std::move(verdict);
  open_.erase(it);
}

void ClamdSession::FailAll(ClamdFailure failure, const std::string& reason) {
  for (const auto& [id, open] : open_) {
    done_[open.ticket] = VerdictOf(open.local.ok() ? Failure(failure, reason) : open.local);
  }
  open_.clear();
  Drop();
}

void ClamdSession::Drop() {
  fd_.Reset();
  inbox_.clear();
  nextId_ = 1;
  closing_ = false;
}

}  // namespace common
