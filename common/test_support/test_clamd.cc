/*
 * Gives tests a real clamd process and two socket peers that run inside the test itself. TestClamd
 * writes its configuration and databases into a directory of its own, spawns the program and sends
 * PING until it answers, ends or runs out of time. Each peer listens before its thread starts, and
 * the thread then owns the connections until a byte in the stop pipe ends it. One peer relays
 * bytes or just reads them away; the other answers requests from a list and records what it saw.
 */
#include "common/test_support/test_clamd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "common/platform/clamd.h"

extern char** environ;

namespace common::test_support {

std::string EicarTestFile() {
  // The pieces are joined only at run time, so this source does not hold the whole test string,
  // which virus scanners report.
  return std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$") + "EICAR-STANDARD-ANTIVIRUS-" + "TEST-FILE!$H+H*";
}

std::string NdbLine(std::string_view name, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string line = std::string(name) + ":0:*:";
  // The unsigned type matters: a byte such as 0xff in a signed char would give a negative index.
  // For the name "A" and the byte 0x1f the line is "A:0:*:1f".
  for (unsigned char c : bytes) {
    line += kHex[c >> 4];
    line += kHex[c & 15];
  }
  return line + "\n";
}

TestClamd::TestClamd() = default;

TestClamd::~TestClamd() { Stop(); }

std::string TestClamd::Program() {
  const char* path = std::getenv("PATH");
  // The system directories come last, since an ordinary user's PATH often lacks them.
  std::string dirs = std::string(path != nullptr ? path : "") + ":/usr/sbin:/sbin";
  for (std::size_t start = 0; start <= dirs.size();) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    start = end + 1;
    // An empty or relative entry would depend on the current directory, so only absolute ones are
    // tried.
    if (dir.empty() || dir[0] != '/') continue;
    const std::string candidate = dir + "/clamd";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

void TestClamd::AddDatabase(std::string_view name, std::string_view content) {
  WriteFileBytes(dir_ / ("db/" + std::string(name)), content);
}

bool TestClamd::Start(std::string_view extraConfig, std::string* why) {
  // Ends a clamd from an earlier Start, whose process id would otherwise be overwritten below.
  Stop();
  const std::string program = Program();
  if (program.empty()) {
    if (why != nullptr) *why = "clamd is not installed";
    return false;
  }
  // Writing this empty file creates the tmp directory that the configuration names.
  WriteFileBytes(dir_ / "tmp/.keep", "");
  WriteFileBytes(dir_ / "clamd.conf", "LocalSocket " + Socket() + "\n" +
                                          "DatabaseDirectory " + (dir_ / "db") + "\n" +
                                          "TemporaryDirectory " + (dir_ / "tmp") + "\n" +
                                          "LogFile " + (dir_ / "clamd.log") + "\n" +
                                          "LogTime yes\nForeground yes\n" + std::string(extraConfig));
  const std::string config = "--config-file=" + (dir_ / "clamd.conf");
  const std::string out = dir_ / "clamd.out";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  // This must follow the opening of descriptor 1, so that errors land in the same file as the
  // output. O_APPEND there keeps what an earlier start wrote.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--foreground"),
                             const_cast<char*>(config.c_str()), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself and does not report through errno.
  if (spawned != 0) {
    if (why != nullptr) *why = "posix_spawn " + program + ": " + std::strerror(spawned);
    return false;
  }
  pid_ = pid;
  ClamdOptions options;
  options.socket = Socket();
  options.timeLimit = std::chrono::seconds(5);
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    // Notices a clamd that ended early, for example over its configuration, without waiting out
    // the minute. The process is reaped here, so pid_ is cleared and the Kill below does nothing.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      break;
    }
    if (PingClamd(options).ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (why != nullptr) *why = "clamd did not answer PING:\n" + Output();
  Kill();
  return false;
}

// Sends the signal and polls until the child is reaped. After about 20 seconds it sends SIGKILL,
// which a process cannot catch or ignore, and then waits without a limit.
void TestClamd::Wait(int signal) {
  if (pid_ <= 0) return;
  kill(pid_, signal);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, WNOHANG);
    // An interrupted call is tried again; another error, such as ECHILD, means there is no child
    // left to wait for.
    if (ended == pid_ || (ended < 0 && errno != EINTR)) break;
    if (std::chrono::steady_clock::now() > until) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void TestClamd::Stop() { Wait(SIGTERM); }

void TestClamd::Kill() { Wait(SIGKILL); }

std::string TestClamd::Output() const {
  return ReadFileBytes(dir_ / "clamd.log") + ReadFileBytes(dir_ / "clamd.out");
}

namespace {

// A socket listening at `path` and the pipe that stops a peer's thread; an exception that
// names `peer` when there are none.
void Listen(const char* peer, const std::string& path, int& listener, int (&stop)[2]) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address starts zeroed and one byte less than its size is copied, so the path stays
  // terminated.
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0 || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(listener, 16) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
    throw std::runtime_error(std::string(peer) + ": cannot listen on " + path);
  }
}

}  // namespace

// The peer's thread: a poll loop over the listening socket, a pipe that stops it, and the
// connections (with, for a relay, each one's partner towards the target).
struct SocketPeer::Loop {
  Mode mode;
  std::string target;
  int listener = -1;
  int stop[2] = {-1, -1};
  std::map<int, int> partner;  // every open connection; -1 when it has none
  std::thread thread;

  static int Connect(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  void Drop(int fd) {
    const auto it = partner.find(fd);
    if (it == partner.end()) return;
    const int other = it->second;
    // The entry goes before the partner is dropped, which ends the recursion. With 7 and 9 paired,
    // Drop(7) closes 7 and calls Drop(9), whose own call of Drop(7) finds nothing.
    partner.erase(it);
    close(fd);
    if (other >= 0) Drop(other);
  }

  void Run() {
    for (;;) {
      // Rebuilt each round because connections come and go. The stop pipe and the listener hold
      // places 0 and 1, so connections start at 2.
      std::vector<pollfd> fds = {{stop[0], POLLIN, 0}, {listener, POLLIN, 0}};
      for (const auto& [fd, other] : partner) fds.push_back({fd, POLLIN, 0});
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[0].revents != 0) return;
      if ((fds[1].revents & POLLIN) != 0) {
        const int client = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) {
          const int upstream = mode == Mode::Relay ? Connect(target) : -1;
          // When the target cannot be reached, the client sees its connection closed.
          if (mode == Mode::Relay && upstream < 0) {
            close(client);
          } else {
            partner[client] = upstream;
            if (upstream >= 0) partner[upstream] = client;
          }
        }
      }
      for (std::size_t i = 2; i < fds.size(); ++i) {
        // An earlier Drop in this round may have closed this one as its partner. Accepting happens
        // before this loop, so no new connection can take over a number freed in it.
        if (fds[i].revents == 0 || partner.count(fds[i].fd) == 0) continue;
        char buffer[65536];
        const ssize_t got = recv(fds[i].fd, buffer, sizeof(buffer), 0);  // passed descriptors are dropped here
        // The end of either side closes both at once; a half-closed connection is not kept for
        // late answers.
        if (got <= 0) {
          Drop(fds[i].fd);
          continue;
        }
        const int other = partner[fds[i].fd];
        // MSG_NOSIGNAL makes a vanished partner an error here, where SIGPIPE could end the test
        // binary. A short send also drops the pair, since the rest of the bytes would be lost.
        if (other >= 0 && send(other, buffer, static_cast<std::size_t>(got), MSG_NOSIGNAL) != got) Drop(fds[i].fd);
      }
    }
  }
};

SocketPeer::SocketPeer(Mode mode, std::string target) : loop_(std::make_unique<Loop>()) {
  loop_->mode = mode;
  loop_->target = std::move(target);
  Listen("SocketPeer", Socket(), loop_->listener, loop_->stop);
  // Started last, because Run reads the mode, target and descriptors without a lock.
  loop_->thread = std::thread([loop = loop_.get()] { loop->Run(); });
}

SocketPeer::~SocketPeer() {
  const char byte = 0;
  // Without this byte the join below could wait forever, so a failed write aborts.
  if (write(loop_->stop[1], &byte, 1) != 1) std::abort();
  loop_->thread.join();
  while (!loop_->partner.empty()) loop_->Drop(loop_->partner.begin()->first);
  close(loop_->listener);
  close(loop_->stop[0]);
  close(loop_->stop[1]);
}

// The scripted peer's thread: connections one after another, each read request by request.
struct ScriptedPeer::Loop {
  std::vector<Answer> answers;
  std::size_t next = 0;  // the answer for the next request
  int idleMs = 20;
  int listener = -1;
  int stop[2] = {-1, -1};
  std::vector<Connection> seen;
  std::thread thread;
  bool finished = false;

  enum class Ready { Yes, Idle, Stop };
  Ready WaitFor(int fd, int limitMs) {
    for (;;) {
      pollfd fds[2] = {{stop[0], POLLIN, 0}, {fd, POLLIN, 0}};
      const int ready = poll(fds, 2, limitMs);
      if (ready < 0 && errno == EINTR) continue;
      // Stop wins even when `fd` has data too. A limit of -1 waits without end, so Idle cannot
      // come back then.
      if (ready < 0 || fds[0].revents != 0) return Ready::Stop;
      return ready == 0 ? Ready::Idle : Ready::Yes;
    }
  }

  // Serves the connection `fd` until it ends; false when the peer is to stop.
  bool Serve(int fd) {
    // The reference stays valid because `seen` grows only here, and connections are served one at
    // a time.
    Connection& connection = seen.emplace_back();
    std::string in;
    bool stopped = false;
    // Reads until `in` holds `count` bytes; false when the connection ends, goes idle or the
    // peer stops first.
    auto need = [&](std::size_t count) {
      while (in.size() < count) {
        const Ready ready = WaitFor(fd, idleMs);
        stopped = ready == Ready::Stop;
        if (ready != Ready::Yes) return false;
        char buffer[65536];
        const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);  // a passed descriptor is dropped here
        if (got <= 0) return false;
        // More than `count` bytes may arrive; the surplus stays in `in` for the next request.
        in.append(buffer, static_cast<std::size_t>(got));
      }
      return true;
    };
    bool session = false;
    for (;;) {
      std::size_t end;
      while ((end = in.find('\0')) == std::string::npos) {
        // Asks for at least one byte more than is there, then looks for the terminator again.
        if (!need(in.size() + 1)) return !stopped;
      }
      const std::string command = in.substr(0, end);
      in.erase(0, end + 1);
      connection.commands.push_back(command);
      // Opens a session only as the first command, and uses up no answer.
      if (command == "zIDSESSION" && connection.commands.size() == 1) {
        session = true;
        continue;
      }
      if (command == "zEND") return true;
      if (command == "zFILDES") {
        // One ordinary byte travels with the passed descriptor and must be removed, or it would be
        // read as the start of the next command.
        if (!need(1)) return !stopped;
        in.erase(0, 1);
        ++connection.scans;
      } else if (command == "zINSTREAM") {
        for (;;) {
          if (!need(4)) return !stopped;
          uint32_t length = 0;
          // The length comes with its high byte first: 0, 0, 1, 0 gives 256. The chunk is then
          // removed together with its four length bytes, and a length of zero ends the stream.
          for (int i = 0; i < 4; ++i) length = length << 8 | static_cast<unsigned char>(in[static_cast<std::size_t>(i)]);
          if (!need(4 + static_cast<std::size_t>(length))) return !stopped;
          in.erase(0, 4 + static_cast<std::size_t>(length));
          if (length == 0) break;
        }
        ++connection.scans;
      }
      // With the answers used up, the connection closes unanswered, though the request is already
      // recorded.
      if (next >= answers.size()) return true;
      const Answer& answer = answers[next++];
      // A send may take only part of the answer, so `sent` records just the bytes the socket
      // accepted.
      for (std::size_t sent = 0; sent < answer.bytes.size();) {
        const ssize_t n = send(fd, answer.bytes.data() + sent, answer.bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return true;
        connection.sent.append(answer.bytes, sent, static_cast<std::size_t>(n));
        sent += static_cast<std::size_t>(n);
      }
      // Outside a session a connection carries one request.
      if (answer.close || !session) return true;
    }
  }

  void Run() {
    for (;;) {
      if (WaitFor(listener, -1) != Ready::Yes) return;
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      const bool go = Serve(fd);
      close(fd);
      if (!go) return;
    }
  }
};

ScriptedPeer::ScriptedPeer(std::vector<Answer> answers, std::chrono::milliseconds idle)
    : loop_(std::make_unique<Loop>()) {
  loop_->answers = std::move(answers);
  loop_->idleMs = static_cast<int>(idle.count());
  Listen("ScriptedPeer", Socket(), loop_->listener, loop_->stop);
  loop_->thread = std::thread([loop = loop_.get()] { loop->Run(); });
}

std::vector<ScriptedPeer::Connection> ScriptedPeer::Finish() {
  // The flag lets the destructor call this again without joining twice. `seen` is read only after
  // the join, when the thread can no longer change it.
  if (!loop_->finished) {
    const char byte = 0;
    if (write(loop_->stop[1], &byte, 1) != 1) std::abort();
    loop_->thread.join();
    loop_->finished = true;
  }
  return loop_->seen;
}

ScriptedPeer::~ScriptedPeer() {
  // The thread must have ended before these descriptors close, as it polls them until then.
  Finish();
  close(loop_->listener);
  close(loop_->stop[0]);
  close(loop_->stop[1]);
}

}  // namespace common::test_support
