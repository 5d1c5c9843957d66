// The child program of the process runner's tests. The first argument picks what it does:
//   args ...            writes its whole argument vector to ./args.out, each ended by NUL,
//                       and what it reads on standard input to ./stdin.out
//   report              writes ./report.out: session leader, controlling terminal,
//                       bytes on standard input, current directory
//   cat                 copies standard input to standard output
//   print ...           writes each further argument and a line feed to standard output
//   exit N              ends with exit code N
//   both OUT ERR N      writes OUT and a line feed to standard output, ERR and a line feed
//                       to standard error, and ends with exit code N
//   signal N            ends by signal N
//   sleep S             sleeps S seconds
//   family S FILE       starts a grandchild that writes its pid to FILE and sleeps S
//                       seconds; then sleeps S seconds itself (0: ends at once)
//   write N             writes N bytes to ./written.bin in 64 KiB blocks, a little
//                       slowly, then ends with 0
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      _exit(90);
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void WriteFile(const char* name, const std::string& bytes) {
  std::string temporary = std::string(name) + ".part";
  int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) _exit(91);
  WriteAll(fd, bytes.data(), bytes.size());
  close(fd);
  if (rename(temporary.c_str(), name) != 0) _exit(92);
}

void Sleep(int seconds) {
  for (int i = 0; i < seconds * 10; ++i) usleep(100000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  std::string mode = argv[1];
  if (mode == "args") {
    std::string bytes;
    for (int i = 0; i < argc; ++i) bytes.append(argv[i], strlen(argv[i]) + 1);
    WriteFile("args.out", bytes);
    std::string input;
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) input.append(buffer, static_cast<size_t>(n));
    WriteFile("stdin.out", input);
    return 0;
  }
  if (mode == "report") {
    long stdinBytes = 0;
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) stdinBytes += n;
    int tty = open("/dev/tty", O_RDWR | O_NOCTTY);
    char cwd[4096] = "";
    if (getcwd(cwd, sizeof cwd) == nullptr) cwd[0] = '\0';
    std::string text = "session-leader=" + std::string(getsid(0) == getpid() ? "yes" : "no") +
                       "\ngroup-leader=" + std::string(getpgrp() == getpid() ? "yes" : "no") +
                       "\nterminal=" + std::string(tty >= 0 ? "yes" : "no") +
                       "\nstdin-bytes=" + std::to_string(stdinBytes) + "\ncwd=" + cwd + "\n";
    WriteFile("report.out", text);
    return 0;
  }
  if (mode == "cat") {
    char buffer[4096];
    ssize_t n;
    while ((n = read(0, buffer, sizeof buffer)) > 0) WriteAll(1, buffer, static_cast<size_t>(n));
    return 0;
  }
  if (mode == "print") {
    for (int i = 2; i < argc; ++i) {
      WriteAll(1, argv[i], strlen(argv[i]));
      WriteAll(1, "\n", 1);
    }
    return 0;
  }
  if (mode == "exit" && argc >= 3) return atoi(argv[2]);
  if (mode == "both" && argc >= 5) {
    WriteAll(1, argv[2], strlen(argv[2]));
    WriteAll(1, "\n", 1);
    WriteAll(2, argv[3], strlen(argv[3]));
    WriteAll(2, "\n", 1);
    return atoi(argv[4]);
  }
  if (mode == "signal" && argc >= 3) {
    int sig = atoi(argv[2]);
    signal(sig, SIG_DFL);
    raise(sig);
    pause();
    return 98;
  }
  if (mode == "sleep" && argc >= 3) {
    Sleep(atoi(argv[2]));
    return 0;
  }
  if (mode == "family" && argc >= 4) {
    int seconds = atoi(argv[2]);
    pid_t pid = fork();
    if (pid < 0) return 97;
    if (pid == 0) {
      WriteFile(argv[3], std::to_string(getpid()));
      Sleep(seconds > 0 ? seconds : 30);
      _exit(0);
    }
    // Wait until the grandchild has told its pid, so the test knows whom to look for.
    struct stat st;
    for (int i = 0; i < 5000 && stat(argv[3], &st) != 0; ++i) usleep(1000);
    Sleep(seconds);
    return 0;
  }
  if (mode == "spill" && argc >= 3) {
    // N bytes on standard output, then a line on standard error.
    long long total = atoll(argv[2]);
    static char block[64 * 1024];
    memset(block, 'y', sizeof block);
    for (long long done = 0; done < total;) {
      const long long n = std::min<long long>(total - done, static_cast<long long>(sizeof block));
      WriteAll(1, block, static_cast<size_t>(n));
      done += n;
    }
    WriteAll(2, "tail\n", 5);
    return 0;
  }
  if (mode == "escape" && argc >= 4) {
    // A grandchild in a session of its own keeps the standard streams open for N seconds
    // after this child has ended; its pid goes to the file named.
    pid_t pid = fork();
    if (pid < 0) return 97;
    if (pid == 0) {
      setsid();
      WriteFile(argv[3], std::to_string(getpid()));
      Sleep(atoi(argv[2]));
      _exit(0);
    }
    struct stat st;
    for (int i = 0; i < 5000 && stat(argv[3], &st) != 0; ++i) usleep(1000);
    WriteAll(1, "left\n", 5);
    return 0;
  }
  if (mode == "write" && argc >= 3) {
    long long total = atoll(argv[2]);
    int fd = open("written.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return 96;
    static char block[64 * 1024];
    memset(block, 'x', sizeof block);
    for (long long done = 0; done < total; done += static_cast<long long>(sizeof block)) {
      WriteAll(fd, block, sizeof block);
      usleep(1000);
    }
    close(fd);
    return 0;
  }
  return 99;
}
