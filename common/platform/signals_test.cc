// The signal handlers' owner with real signals: each case runs in a child made by fork,
// whose clean-ups write their letter into a pipe that the test reads.
#include "common/platform/signals.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace common {
namespace {

int gPipe = -1;  // the write end of the child's pipe

// A clean-up: writes its letter (the context) into the pipe.
void WriteLetter(void* letter) {
  ssize_t ignored = write(gPipe, letter, 1);
  (void)ignored;
}

char kLetters[] = "ABCDEFGH";
void* Letter(int i) { return &kLetters[i]; }

struct ChildEnd {
  int status = 0;
  std::string written;  // what the clean-ups wrote, sorted
};

// Runs `body` in a child (no core files) and gives how it ended and what it wrote.
ChildEnd RunInChild(const std::function<void()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    gPipe = fds[1];
    struct rlimit noCore {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    body();
    _exit(0);
  }
  close(fds[1]);
  ChildEnd end;
  char buffer[64];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    end.written.append(buffer, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  waitpid(child, &end.status, 0);
  std::sort(end.written.begin(), end.written.end());
  return end;
}

bool EndedBy(int status, int signalNumber) { return WIFSIGNALED(status) && WTERMSIG(status) == signalNumber; }

// The handler address of `signalNumber` now.
void* HandlerOf(int signalNumber) {
  struct sigaction now {};
  sigaction(signalNumber, nullptr, &now);
  return reinterpret_cast<void*>(now.sa_handler);
}

TEST(SignalCleanUp, EverySignalThatEndsTheProgramRunsTheCleanUpsOnceAndStillEndsIt) {
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(signalNumber);
    ChildEnd end = RunInChild([signalNumber] {
      SignalCleanUp a(WriteLetter, Letter(0)), b(WriteLetter, Letter(1));
      raise(signalNumber);
    });
    EXPECT_TRUE(EndedBy(end.status, signalNumber)) << end.status;
    EXPECT_EQ(end.written, "AB");
  }
}

// Registered and removed in every order: the ones still registered run, each once.
TEST(SignalCleanUp, TheCleanUpsLeftRunWhateverTheOrderOfRegisteringAndRemoving) {
  struct Case {
    const char* note;
    std::vector<int> removed;  // which of A, B, C go, in this order, before the signal
    std::string ran;
  };
  const Case cases[] = {
      {"none removed", {}, "ABC"},
      {"the last registered goes first", {2, 1}, "A"},
      {"the first registered goes first", {0, 1}, "C"},
      {"the middle one", {1}, "AC"},
      {"all, out of order", {1, 0, 2}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ChildEnd end = RunInChild([&c] {
      std::unique_ptr<SignalCleanUp> hooks[3];
      for (int i = 0; i < 3; ++i) hooks[i] = std::make_unique<SignalCleanUp>(WriteLetter, Letter(i));
      for (int i : c.removed) hooks[i].reset();
      // One more after the removals takes a freed place and runs as well.
      SignalCleanUp late(WriteLetter, Letter(7));
      kill(getpid(), SIGTERM);
    });
    EXPECT_TRUE(EndedBy(end.status, SIGTERM)) << end.status;
    EXPECT_EQ(end.written, std::string(c.ran) + "H");
  }
}

TEST(SignalCleanUp, ASecondSignalDuringTheCleanUpsRunsNoneTwice) {
  ChildEnd end = RunInChild([] {
    SignalCleanUp first(WriteLetter, Letter(0));
    // Raises SIGINT from inside the SIGTERM clean-ups: held back until they are done.
    SignalCleanUp raising([](void*) { raise(SIGINT); }, nullptr);
    SignalCleanUp last(WriteLetter, Letter(1));
    raise(SIGTERM);
  });
  EXPECT_TRUE(WIFSIGNALED(end.status)) << end.status;
  EXPECT_EQ(end.written, "AB");
}

TEST(SignalCleanUp, ExitRunsTheCleanUpsOnceAndKeepsItsStatus) {
  ChildEnd end = RunInChild([] {
    static SignalCleanUp* kept = new SignalCleanUp(WriteLetter, Letter(0));  // never destroyed
    (void)kept;
    SignalCleanUp removed(WriteLetter, Letter(1));
    removed.Remove();
    std::exit(3);
  });
  ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
  EXPECT_EQ(WEXITSTATUS(end.status), 3);
  EXPECT_EQ(end.written, "A");
}

TEST(SignalCleanUp, TheDispositionFromBeforeComesBackWithTheLastCleanUp) {
  ChildEnd end = RunInChild([] {
    void* before = HandlerOf(SIGTERM);
    {
      SignalCleanUp a(WriteLetter, Letter(0));
      {
        SignalCleanUp b(WriteLetter, Letter(1));
        if (HandlerOf(SIGTERM) == before) _exit(10);
      }
      a.Remove();
      if (HandlerOf(SIGTERM) != before) _exit(11);
    }
    if (HandlerOf(SIGTERM) != before) _exit(12);
    raise(SIGTERM);  // the default again: nothing written
  });
  EXPECT_TRUE(EndedBy(end.status, SIGTERM)) << end.status;
  EXPECT_EQ(end.written, "");
}

// A handler the program had before: it gets the signal after the clean-ups.
void HandlerOfTheProgram(int) {
  ssize_t ignored = write(gPipe, "Z", 1);
  (void)ignored;
  _exit(7);
}

TEST(SignalCleanUp, AnIgnoredSignalStaysIgnoredAndAHandlerFromBeforeGetsTheSignalAfterTheCleanUps) {
  ChildEnd end = RunInChild([] {
    signal(SIGHUP, SIG_IGN);
    signal(SIGTERM, HandlerOfTheProgram);
    SignalCleanUp a(WriteLetter, Letter(0));
    raise(SIGHUP);  // nothing happens
    if (HandlerOf(SIGHUP) != reinterpret_cast<void*>(SIG_IGN)) _exit(10);
    raise(SIGTERM);
    _exit(11);
  });
  ASSERT_TRUE(WIFEXITED(end.status)) << end.status;
  EXPECT_EQ(WEXITSTATUS(end.status), 7);
  EXPECT_EQ(end.written, "AZ");
}

TEST(SignalCleanUp, AFullListRegistersNoMore) {
  std::vector<std::unique_ptr<SignalCleanUp>> hooks;
  for (std::size_t i = 0; i < kMaxSignalCleanUps; ++i) {
    hooks.push_back(std::make_unique<SignalCleanUp>(WriteLetter, Letter(0)));
    EXPECT_TRUE(hooks.back()->Registered());
  }
  SignalCleanUp extra(WriteLetter, Letter(1));
  EXPECT_FALSE(extra.Registered());
  extra.Remove();  // nothing to remove
  hooks.pop_back();
  SignalCleanUp again(WriteLetter, Letter(1));
  EXPECT_TRUE(again.Registered());
}

// Threads register and remove clean-ups at once, in no order, while a signal comes: the
// program ends by it, and every clean-up registered at that moment ran once.
TEST(SignalCleanUp, ThreadsRegisteringAndRemovingAtOnceLeaveAConsistentList) {
  ChildEnd end = RunInChild([] {
    SignalCleanUp steady(WriteLetter, Letter(0));
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&stop] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);  // the signal goes to the main thread
        while (!stop.load()) {
          SignalCleanUp a([](void*) {}, nullptr);
          SignalCleanUp b([](void*) {}, nullptr);
          a.Remove();
        }
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop.store(true);
    for (std::thread& thread : threads) thread.join();
    void* handler = HandlerOf(SIGINT);
    SignalCleanUp last(WriteLetter, Letter(1));
    if (HandlerOf(SIGINT) != handler) _exit(10);  // still the one set
    raise(SIGINT);
  });
  EXPECT_TRUE(EndedBy(end.status, SIGINT)) << end.status;
  EXPECT_EQ(end.written, "AB");
}

}  // namespace
}  // namespace common
