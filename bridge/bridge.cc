#include "bridge/bridge.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "common/platform/dir_search.h"
#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/platform/event_wait.h"
#include "common/platform/folder_watch.h"
#include "common/platform/process.h"
#include "common/platform/shared_folder.h"
#include "common/platform/streamed_child.h"
#include "common/platform/system_info.h"
#include "common/text/bridge_protocol.h"
#include "common/text/cp437.h"
#include "common/text/program_info.h"
#include "common/text/text.h"

namespace bridge {

namespace {

using Clock = std::chrono::steady_clock;

// How long a call may go without a record before the bridge writes one that says it still
// serves it; the DOS side gives up after its wait limit (1 s at the least) without one.
constexpr auto kAliveEvery = std::chrono::milliseconds(1000);
// How long runs may take to end after the bridge was told to stop, before they are killed.
constexpr auto kStopGrace = std::chrono::seconds(5);
// How long an answer may wait for its DOS program beyond the request's wait limit before
// the bridge removes it (the DOS program was ended, or its emulator).
constexpr auto kCollectSlack = std::chrono::seconds(5);
// A request made before the bridge started is still waited for this long past its limit.
constexpr long long kStartupSlackSeconds = 2;
// Programs run at once; further requests wait for their turn, told that the bridge is there.
constexpr std::size_t kMaxRuns = 8;
// Requests served or waiting at once; more are refused.
constexpr std::size_t kMaxRequests = 64;

constexpr std::string_view kUsage =
    "usage: quarvel-bridge [--once] FOLDER\n"
    "       quarvel-bridge --help | --version\n"
    "\n"
    "Serves the installation folder FOLDER for a BBS that runs in a DOS emulator: the\n"
    "batch file's QUARVEL and GTUSERNUM (QUARVEL.COM and GTUSERNU.COM, which\n"
    "quarvel-setup writes into FOLDER) hand their calls to it through files in FOLDER,\n"
    "and it runs FOLDER/quarvel or FOLDER/gtusernum for them, with their command line\n"
    "as DOS gave it and this program's environment (GTPATH, DOSDRIVE_C, ...), and\n"
    "sends back the output and the exit code. Start it before the emulator; it runs\n"
    "until SIGTERM or Ctrl-C and logs each call to standard error.\n"
    "\n"
    "  --once      serve one request, then end\n"
    "\n"
    "Exit code 0 when stopped (or after the one request), 1 when FOLDER cannot be\n"
    "served, 2 usage. See quarvel-bridge(1).\n";

// One request taken from the folder: its answer, and its run once it has one.
struct Job {
  std::string id;
  common::BridgeRequest request;
  std::vector<std::string> parameters;
  std::string programName;  // "quarvel" or "gtusernum"
  common::HeldFile answer;
  common::DosScreenOutput screen;
  std::unique_ptr<common::StreamedChild> child;
  Clock::time_point lastRecord;
  bool interrupted = false;  // Ctrl-C came from the DOS side
  bool stopped = false;      // the bridge is stopping
  bool done = false;
};

// The programs write the characters of code page 437 in the locale's character set: the
// child gets UTF-8 for its character type (and every other category of the locale as the
// bridge has it), which the answer turns back into code page 437 without loss.
common::StreamedChild::EnvironmentChanges CharacterTypeUtf8() {
  common::StreamedChild::EnvironmentChanges changes{{"LC_CTYPE", "C.UTF-8"}};
  if (const std::string all = common::GetEnvironment("LC_ALL"); !all.empty()) {
    changes.push_back({"LC_ALL", std::nullopt});
    for (const char* category : {"LC_COLLATE", "LC_MONETARY", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES"})
      changes.push_back({category, all});
  }
  return changes;
}

class Server {
 public:
  Server(std::string folder, bool once, const common::OutputStreams& streams)
      : folder_(std::move(folder)), once_(once), streams_(streams) {}

  int Serve() {
    if (!common::DirectoryExists(folder_)) {
      Log(folder_ + " is not a folder");
      return 1;
    }
    bool taken = false;
    common::FileResult locked = lock_.OpenAndLock(PathOf(common::kBridgeLockFile), taken);
    if (!locked.ok()) {
      Log("cannot serve " + folder_ + ": " + locked.message);
      return 1;
    }
    if (!taken) {
      Log("another quarvel-bridge serves " + folder_ + " already");
      return 1;
    }
    lock_.Replace("quarvel-bridge serves this folder\r\n");
    if (signals_.Descriptor() < 0) Log("cannot take SIGTERM and SIGINT in turn; they end the bridge at once");
    if (common::FileResult watched = watch_.Open(folder_); !watched.ok()) {
      Log("cannot watch " + folder_ + ": " + watched.message);
      return 1;
    }
    for (std::string_view program : {"quarvel", "gtusernum"}) {
      if (common::FindProgram(PathOf(program), "/").empty())
        Log(PathOf(program) + " is not there: its calls end with 255 (quarvel-setup makes the installation)");
    }
    Log("serving " + folder_);
    LookAtFolder(true);
    return Loop();
  }

 private:
  void Log(const std::string& line) { streams_.err("quarvel-bridge: " + line + "\n"); }
  std::string PathOf(std::string_view name) const { return folder_ + "/" + std::string(name); }
  std::string PathOf(const std::string& id, std::string_view extension) const {
    return PathOf(id + std::string(extension));
  }

  int Loop() {
    for (;;) {
      if (stopping_ && jobs_.empty()) return exitCode_;
      if (once_ && taken_ > 0 && jobs_.empty()) return 0;
      StartWaitingJobs();
      std::vector<int> fds{signals_.Descriptor(), watch_.Descriptor()};
      std::vector<std::pair<Job*, bool>> watched;  // the job, and whether its end (else its output)
      for (const auto& job : jobs_) {
        if (!job->child) continue;
        fds.push_back(job->child->OutputDescriptor());
        watched.push_back({job.get(), false});
        fds.push_back(job->child->EndDescriptor());
        watched.push_back({job.get(), true});
      }
      std::vector<bool> ready;
      if (!common::WaitForReadable(fds, TimeoutMs(), ready)) {
        Log("cannot wait for the folder's notes");
        return 1;
      }
      if (ready[0]) {
        if (const int signal = signals_.Take(); signal != 0) Stop("stopped by " + common::SignalName(signal), 0);
      }
      if (ready[1]) {
        for (const common::FolderNote& note : watch_.Take()) Note(note);
      }
      for (std::size_t i = 0; i < watched.size(); ++i) {
        Job& job = *watched[i].first;
        if (!ready[i + 2] || job.done || !job.child) continue;
        if (watched[i].second) Finish(job);
        else Forward(job);
      }
      KeepAlive();
      Deadlines();
      std::erase_if(jobs_, [](const std::unique_ptr<Job>& job) { return job->done; });
    }
  }

  // Milliseconds to the next thing to do without a note: a record that says the bridge
  // still serves a call, an answer nobody collected, the end of the grace of a stop.
  int TimeoutMs() const {
    std::optional<Clock::time_point> next;
    auto consider = [&](Clock::time_point t) {
      if (!next || t < *next) next = t;
    };
    for (const auto& job : jobs_) consider(job->lastRecord + kAliveEvery);
    for (const auto& [id, deadline] : uncollected_) consider(deadline);
    if (stopping_) consider(stopDeadline_);
    if (!next) return -1;
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(*next - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait + 1, 0, 60'000));
  }

  // Every entry of the folder that is the bridge's, as if it had just been made: at the
  // start (the requests in the order they were made), and after notes were lost.
  void LookAtFolder(bool startup) {
    std::vector<common::DirEntry> entries;
    if (common::FileResult r = common::SearchDirectory(folder_, "*.*", entries); !r.ok()) {
      Log("cannot read " + folder_ + ": " + r.message);
      return;
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const common::DirEntry& a, const common::DirEntry& b) { return a.dosTime < b.dosTime; });
    for (const common::DirEntry& entry : entries) {
      std::string id;
      switch (common::BridgeFileKindOf(entry.name, id)) {
        case common::BridgeFileKind::Request: Take(entry.name, id, false, startup); break;
        case common::BridgeFileKind::Stop:
          if (startup) common::RemoveExactly(PathOf(entry.name));
          else Break(id);
          break;
        case common::BridgeFileKind::Answer:
          // Left by a bridge that ended: its DOS program, if one still waits, reads what is
          // there, else the answer goes after the longest a DOS program waits for one.
          if (startup && !common::FileIsHeld(PathOf(entry.name)))
            uncollected_[id] = Clock::now() + std::chrono::seconds(common::kBridgeWaitDefault) + kCollectSlack;
          break;
        case common::BridgeFileKind::Foreign: Foreign(entry.name); break;
        case common::BridgeFileKind::None: break;
      }
    }
  }

  void Note(const common::FolderNote& note) {
    using Kind = common::FolderNote::Kind;
    if (note.kind == Kind::Overflow) {
      LookAtFolder(false);
      return;
    }
    if (note.kind == Kind::FolderGone) {
      if (!stopping_) Stop(folder_ + " was removed or moved", 1);
      return;
    }
    std::string id;
    switch (common::BridgeFileKindOf(note.name, id)) {
      case common::BridgeFileKind::Request:
        if (note.kind != Kind::Removed) Take(note.name, id, note.kind == Kind::Made, false);
        break;
      case common::BridgeFileKind::Stop:
        if (note.kind != Kind::Removed) Break(id);
        break;
      case common::BridgeFileKind::Answer:
        if (note.kind == Kind::Removed) uncollected_.erase(id);
        break;
      case common::BridgeFileKind::Foreign:
        if (note.kind != Kind::Removed) Foreign(note.name);
        break;
      case common::BridgeFileKind::None: break;
    }
  }

  void Foreign(const std::string& name) {
    if (foreignLogged_.insert(name).second)
      Log("refused " + ShownText(name) + ": not a request name (8 of 0-9 and A-Z, then .REQ); left as it is");
  }

  // A request file: read, taken (deleted, so that its DOS program knows), checked, and
  // answered or queued. `made`: only made so far (a plain file is still being written, and
  // its note of the end of writing follows).
  void Take(const std::string& name, const std::string& id, bool made, bool startup) {
    if (stopping_ || (once_ && taken_ > 0)) return;
    const std::string path = PathOf(name);
    const common::UntrustedFile file = common::ReadUntrustedFile(path, common::kBridgeRequestLimit);
    using Status = common::UntrustedFile::Status;
    if (file.status == Status::Missing) return;
    if (made && (file.status == Status::Ok || file.status == Status::TooLarge)) return;
    if (file.status == Status::NotRegular && file.reason == "a folder") {
      if (foreignLogged_.insert(name).second) Log("refused " + name + ": a folder; left as it is");
      return;
    }
    if (std::any_of(jobs_.begin(), jobs_.end(), [&](const auto& job) { return job->id == id; }) ||
        uncollected_.count(id) != 0) {
      if (common::RemoveExactly(path).ok())
        Log("refused " + name + ": its name belongs to a call still being answered; nothing run");
      return;
    }
    common::BridgeRequest request;
    std::string why = file.status == Status::Ok ? common::ParseBridgeRequest(file.bytes, request) : file.reason;
    if (why.empty() && startup) {
      const long long age = SecondsSince1970() - file.modifiedSeconds;
      if (age > static_cast<long long>(request.waitSeconds) + kStartupSlackSeconds) {
        if (common::RemoveExactly(path).ok())
          Log("removed " + name + ": made " + common::Decimal(age) + " s ago, and its DOS program waits " +
              common::Decimal(request.waitSeconds) + " s; nothing run");
        return;
      }
    }
    // Taken: from here on its DOS program waits for this answer.
    if (common::FileResult removed = common::RemoveExactly(path); !removed.ok()) {
      if (removed.status != common::FileResult::Status::Missing) Log("cannot take " + name + ": " + removed.message);
      return;
    }
    ++taken_;
    if (!why.empty()) {
      Log("refused " + name + ": " + why + "; nothing run");
      Refuse(id, "quarvel-bridge refused the request: " + why + ".", common::kBridgeWaitDefault);
      return;
    }
    std::vector<std::string> parameters = common::DosParameters(request.tail);
    const std::string shown = request.program + (request.tail.empty() ? "" : " ") + ShownText(common::TrimBlanks(request.tail));
    if (request.program == "QUARVEL" && !parameters.empty() && common::UpperCase(parameters[0]) == "/INSTALL") {
      Log("refused " + name + ": " + shown + ": the installation mode runs on Linux only; nothing run");
      Refuse(id,
             "quarvel-bridge: QUARVEL /INSTALL is not run from DOS: the installation mode needs a Linux terminal. "
             "Run it there: GTPATH=... " + PathOf("quarvel") + " /INSTALL",
             request.waitSeconds);
      return;
    }
    if (!parameters.empty() && parameters[0][0] == '-') {
      Log("refused " + name + ": " + shown + ": an option of the Linux command line; nothing run");
      Refuse(id,
             "quarvel-bridge: options that begin with \"-\" are for the Linux command line; run " +
                 PathOf(request.program == "QUARVEL" ? "quarvel" : "gtusernum") + " there.",
             request.waitSeconds);
      return;
    }
    if (jobs_.size() >= kMaxRequests) {
      Log("refused " + name + ": " + common::Decimal(kMaxRequests) + " calls are served or waiting already");
      Refuse(id, "quarvel-bridge refused the call: too many calls at once.", request.waitSeconds);
      return;
    }
    auto job = std::make_unique<Job>();
    job->id = id;
    job->request = std::move(request);
    job->parameters = std::move(parameters);
    job->programName = job->request.program == "QUARVEL" ? "quarvel" : "gtusernum";
    if (!OpenAnswer(*job)) return;
    Log(name + ": " + shown + " (in " + ShownText(job->request.currentDirectory) + ")");
    jobs_.push_back(std::move(job));
  }

  // The answer file of a job, new and held; an entry left under its name goes first.
  bool OpenAnswer(Job& job) {
    const std::string path = PathOf(job.id, ".OUT");
    common::FileResult made = job.answer.CreateNew(path);
    if (!made.ok() && made.error == EEXIST && common::RemoveExactly(path).ok()) made = job.answer.CreateNew(path);
    if (!made.ok()) {
      Log("cannot answer " + job.id + ".REQ: " + made.message);
      return false;
    }
    job.lastRecord = Clock::now();
    return true;
  }

  // Answers a taken request that is not run: the line on the DOS screen, exit code 255.
  void Refuse(const std::string& id, const std::string& line, unsigned waitSeconds) {
    Job job;
    job.id = id;
    job.request.waitSeconds = waitSeconds;
    if (!OpenAnswer(job)) return;
    End(job, line, 255);
  }

  void Write(Job& job, const std::string& records) {
    if (common::FileResult r = job.answer.Write(records); !r.ok() && !job.done) Log(job.id + ".OUT: " + r.message);
    job.lastRecord = Clock::now();
  }

  // The last records of an answer: a line of the bridge (when not empty) and the exit code.
  void End(Job& job, const std::string& line, unsigned char exitCode) {
    std::string records;
    if (!line.empty()) records = common::AnswerRecords(common::kAnswerMessage, line + "\r\n");
    Write(job, records + common::EndRecord(exitCode));
    job.answer.Close();
    job.done = true;
    uncollected_[job.id] = Clock::now() + std::chrono::seconds(job.request.waitSeconds) + kCollectSlack;
  }

  void StartWaitingJobs() {
    if (stopping_) return;
    std::size_t running = 0;
    for (const auto& job : jobs_) running += job->child != nullptr;
    for (const auto& job : jobs_) {
      if (running >= kMaxRuns) return;
      if (job->child || job->done) continue;
      Start(*job);
      ++running;
    }
  }

  void Start(Job& job) {
    const std::string program = PathOf(job.programName);
    std::string directory = common::ToHostPath(job.request.currentDirectory);
    if (directory.empty() || !common::DirectoryExists(directory)) {
      Log(job.id + ": " + ShownText(job.request.currentDirectory) + " is no folder here (DOSDRIVE_" +
          job.request.currentDirectory.substr(0, 1) + "?); " + job.programName + " runs in " + folder_);
      directory = folder_;
    }
    auto child = std::make_unique<common::StreamedChild>();
    if (const int error = child->Start(program, job.parameters, directory, CharacterTypeUtf8()); error != 0) {
      Log(job.id + ": cannot start " + program + ": " + std::strerror(error));
      End(job, "quarvel-bridge cannot start " + program + ": " + std::strerror(error) + ".", 255);
      return;
    }
    job.child = std::move(child);
  }

  void Forward(Job& job, std::string bytes = {}) {
    if (job.child) job.child->ReadOutput(bytes);
    if (!bytes.empty()) Write(job, common::AnswerRecords(common::kAnswerOutput, job.screen.Convert(bytes)));
  }

  void Finish(Job& job) {
    std::string bytes;
    int signal = 0;
    const int code = job.child->Reap(bytes, signal);
    job.child.reset();
    Forward(job, std::move(bytes));
    if (signal == 0) {
      Log(job.id + ": " + job.programName + " ended with exit code " + common::Decimal(code));
      End(job, "", static_cast<unsigned char>(code));
      return;
    }
    std::string why;
    if (job.stopped) why = "quarvel-bridge was stopped during the run, and " + job.programName + " with it";
    else if (job.interrupted && signal == SIGINT) why = job.programName + " was stopped by Ctrl-C";
    else why = job.programName + " was ended by " + common::SignalName(signal);
    Log(job.id + ": " + why + "; exit code 255");
    End(job, "quarvel-bridge: " + why + ".", 255);
  }

  // Ctrl-C or Ctrl-Break on the DOS side of a call: as Ctrl-C at a terminal, SIGINT to the
  // program's process group.
  void Break(const std::string& id) {
    // The note of its making and that of its closing both come: the first one acts.
    if (!common::RemoveExactly(PathOf(id, ".BRK")).ok()) return;
    for (const auto& job : jobs_) {
      if (job->id != id || job->done) continue;
      if (job->child) {
        Log(id + ": Ctrl-C from DOS; interrupting " + job->programName);
        job->interrupted = true;
        job->child->Signal(SIGINT);
      } else {
        Log(id + ": Ctrl-C from DOS before the run; nothing run");
        End(*job, "quarvel-bridge: stopped by Ctrl-C before the run.", 255);
      }
    }
  }

  void KeepAlive() {
    const auto now = Clock::now();
    for (const auto& job : jobs_) {
      if (!job->done && now - job->lastRecord >= kAliveEvery) Write(*job, common::AliveRecord());
    }
  }

  void Deadlines() {
    const auto now = Clock::now();
    for (auto it = uncollected_.begin(); it != uncollected_.end();) {
      if (it->second > now) {
        ++it;
        continue;
      }
      if (common::RemoveExactly(PathOf(it->first, ".OUT")).ok())
        Log("removed " + it->first + ".OUT: no DOS program collected the answer");
      it = uncollected_.erase(it);
    }
    if (stopping_ && now >= stopDeadline_ && !killed_) {
      killed_ = true;
      for (const auto& job : jobs_) {
        if (job->child) job->child->Signal(SIGKILL);
      }
    }
  }

  // Takes no more requests; runs get SIGTERM, and SIGKILL after the grace.
  void Stop(const std::string& why, int exitCode) {
    if (stopping_) return;
    stopping_ = true;
    exitCode_ = exitCode;
    stopDeadline_ = Clock::now() + kStopGrace;
    std::size_t running = 0;
    for (const auto& job : jobs_) {
      if (job->done) continue;
      if (job->child) {
        ++running;
        job->stopped = true;
        job->child->Signal(SIGTERM);
      } else {
        End(*job, "quarvel-bridge was stopped before the run.", 255);
      }
    }
    Log(why + (running == 0 ? "" : "; stopping " + common::Decimal(running) + " running"));
  }

  static long long SecondsSince1970() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

  const std::string folder_;
  const bool once_;
  const common::OutputStreams& streams_;
  common::HeldFile lock_;
  common::StopSignals signals_;
  common::FolderWatch watch_;
  std::vector<std::unique_ptr<Job>> jobs_;
  std::map<std::string, Clock::time_point> uncollected_;
  std::set<std::string> foreignLogged_;
  std::size_t taken_ = 0;
  bool stopping_ = false;
  bool killed_ = false;
  int exitCode_ = 0;
  Clock::time_point stopDeadline_;
};

}  // namespace

std::string ShownText(std::string_view bytes) {
  std::string shown;
  for (unsigned char c : bytes) {
    if (c < 32 || c == 127) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      shown += "\\x";
      shown += kHex[c >> 4];
      shown += kHex[c & 15];
    } else if (c < 128) {
      shown += static_cast<char>(c);
    } else {
      shown += common::Cp437ToUtf8(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
  return shown;
}

int RunBridge(const std::vector<std::string>& args, const common::OutputStreams& streams) {
  for (const std::string& arg : args) {
    if (const std::string answer = common::InfoAnswer(arg, kUsage, "quarvel-bridge"); !answer.empty()) {
      streams.out(answer);
      return 0;
    }
  }
  bool once = false;
  std::string folder;
  for (const std::string& arg : args) {
    if (arg == "--once") {
      once = true;
    } else if (!arg.empty() && arg[0] == '-') {
      streams.err("quarvel-bridge: unknown option " + arg + "\n" + std::string(kUsage));
      return 2;
    } else if (!folder.empty() || arg.empty()) {
      streams.err("quarvel-bridge: give one folder\n" + std::string(kUsage));
      return 2;
    } else {
      folder = arg;
    }
  }
  if (folder.empty()) {
    streams.err("quarvel-bridge: no folder given\n" + std::string(kUsage));
    return 2;
  }
  return Server(common::ToHostPath(folder), once, streams).Serve();
}

}  // namespace bridge
