// An unpacker that misbehaves, for the hostile and crash suites. The first argument picks how:
//   hang     never ends: ignores SIGTERM, SIGINT and SIGHUP, and starts a grandchild that
//            sleeps as long (a tool caught in a loop, with a helper of its own)
//   prompt   asks "Overwrite README.TXT? [y/n]" on standard output and waits for the answer
//            on standard input; at its end it asks again, for ever (a tool that cannot be
//            told to go on)
//   tty      asks for a password on the controlling terminal /dev/tty; exits 3 when there
//            is none
//   slow     extracts README.TXT and GAME.EXE into the current directory a little at a time
//            (about half a second in all), then ends with 0 (a long unpack to be cut off)
//   vanish   extracts README.TXT into the current directory, then deletes it and the
//            current directory itself, and ends with 0 (the work directory cleaned away
//            under a run, as another run's start-up clean-up once did)
//   stop PIDFILE PATH PROGRAM ARGS...
//            sends SIGTERM to the process whose pid PIDFILE holds, waits (up to 20 s) until
//            the file PATH is gone (a service removes its socket on the way out), then
//            becomes PROGRAM with ARGS (the real unpacker): a service stopped while an
//            upload is unpacked
// When the environment names STUBBORN_PID_FILE, the program (and the grandchild of "hang")
// appends its pid and a line feed to that file first.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void NotePid() {
  const char* file = std::getenv("STUBBORN_PID_FILE");
  if (file == nullptr) return;
  int fd = open(file, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::string line = std::to_string(getpid()) + "\n";
  WriteAll(fd, line.data(), line.size());
  close(fd);
}

[[noreturn]] void Hang() {
  signal(SIGTERM, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
  if (fork() == 0) NotePid();
  for (;;) pause();
}

[[noreturn]] void Prompt() {
  for (;;) {
    static const char question[] = "Overwrite README.TXT? [y/n] ";
    WriteAll(1, question, sizeof question - 1);
    char answer = 0;
    if (read(0, &answer, 1) == 1 && (answer == 'y' || answer == 'n')) _exit(0);
    usleep(20000);
  }
}

int Tty() {
  int fd = open("/dev/tty", O_RDWR | O_NOCTTY);
  if (fd < 0) return 3;
  static const char question[] = "Password: ";
  WriteAll(fd, question, sizeof question - 1);
  char answer[64];
  ssize_t got = read(fd, answer, sizeof answer);
  close(fd);
  return got > 0 ? 0 : 4;
}

int Slow() {
  static const char readme[] = "A slow game.\r\nThis program is PUBLIC DOMAIN.\r\n";
  int fd = open("README.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 2;
  WriteAll(fd, readme, sizeof readme - 1);
  close(fd);
  fd = open("GAME.EXE", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 2;
  char block[4096];
  for (size_t i = 0; i < sizeof block; ++i) block[i] = static_cast<char>((i * 131 + 7) & 0xFF);
  for (int i = 0; i < 25; ++i) {
    WriteAll(fd, block, sizeof block);
    usleep(20000);
  }
  close(fd);
  return 0;
}

int Vanish() {
  static const char readme[] = "This program is PUBLIC DOMAIN.\r\n";
  int fd = open("README.TXT", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return 2;
  WriteAll(fd, readme, sizeof readme - 1);
  close(fd);
  char here[4096];
  if (getcwd(here, sizeof here) == nullptr) return 2;
  if (unlink("README.TXT") != 0 || rmdir(here) != 0) return 2;
  return 0;
}

int Stop(int argc, char** argv) {
  if (argc < 5) return 64;
  char text[32] = {};
  const int fd = open(argv[2], O_RDONLY);
  if (fd < 0 || read(fd, text, sizeof text - 1) <= 0) return 65;
  close(fd);
  const pid_t pid = static_cast<pid_t>(std::atol(text));
  if (pid <= 0 || kill(pid, SIGTERM) != 0) return 66;
  for (int i = 0; i < 2000 && access(argv[3], F_OK) == 0; ++i) usleep(10000);
  execvp(argv[4], argv + 4);
  return 67;
}

}  // namespace

int main(int argc, char** argv) {
  NotePid();
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "hang") Hang();
  if (mode == "prompt") Prompt();
  if (mode == "tty") return Tty();
  if (mode == "slow") return Slow();
  if (mode == "vanish") return Vanish();
  if (mode == "stop") return Stop(argc, argv);
  return 64;
}
