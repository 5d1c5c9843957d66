#include "common/platform/system_info.h"

#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "common/platform/disk.h"

namespace common {

namespace {

bool IsExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The directories are resolved (links in them followed); the last component is kept, so
// that a link to the program names the program by the link's own directory and name.
std::string AbsoluteKeepingLastLink(const std::string& path) {
  // Without a current directory (it was removed) a relative path stays as it is: made
  // absolute against "/" it would name another file.
  const std::string current = path.starts_with('/') ? std::string() : CurrentDirectory();
  std::string absolute = current.empty() ? path : current + "/" + path;
  std::size_t slash = absolute.find_last_of('/');
  std::string directory = slash == 0 ? "/" : absolute.substr(0, slash);
  std::string name = absolute.substr(slash + 1);
  if (char* resolved = realpath(directory.c_str(), nullptr)) {
    directory = resolved;
    std::free(resolved);
  }
  return directory == "/" ? "/" + name : directory + "/" + name;
}

// The bytes of the process's virtual memory now, 0 when unknown.
uint64_t VirtualMemoryInUse() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  unsigned long pages = 0;
  int got = std::fscanf(f, "%lu", &pages);
  std::fclose(f);
  if (got != 1) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
}

uint64_t PhysicalMemory(int pagesName) {
  long pages = sysconf(pagesName), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

}  // namespace

std::string GetEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value == nullptr ? "" : value;
}

std::string ProgramPath(std::string_view argv0) {
  std::string name(argv0);
  if (name.find('/') != std::string::npos) return AbsoluteKeepingLastLink(name);
  if (!name.empty()) {
    // Started through PATH, as a shell finds it: an empty entry is the current directory.
    std::string path = GetEnvironment("PATH");
    std::size_t pos = 0;
    while (pos <= path.size()) {
      std::size_t end = path.find(':', pos);
      if (end == std::string::npos) end = path.size();
      std::string directory = path.substr(pos, end - pos);
      pos = end + 1;
      std::string candidate = (directory.empty() ? std::string(".") : directory) + "/" + name;
      if (IsExecutableFile(candidate)) return AbsoluteKeepingLastLink(candidate);
    }
  }
  // Not found the way it was started: the running executable itself.
  std::vector<char> buf(PATH_MAX + 1);
  ssize_t got = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (got > 0) return std::string(buf.data(), static_cast<std::size_t>(got));
  return AbsoluteKeepingLastLink(name.empty() ? std::string("program") : name);
}

uint64_t MemoryAvailable() {
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) return static_cast<uint64_t>(limit.rlim_cur);
  return PhysicalMemory(_SC_PHYS_PAGES);
}

uint64_t HeapFree() {
  // What the heap can still hand out: its free blocks plus what it can still grow by, which
  // is the machine's free memory, within what the address-space limit leaves.
  struct mallinfo2 info = mallinfo2();
  uint64_t growth = PhysicalMemory(_SC_AVPHYS_PAGES);
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    uint64_t used = VirtualMemoryInUse();
    uint64_t room = used < limit.rlim_cur ? static_cast<uint64_t>(limit.rlim_cur) - used : 0;
    if (room < growth) growth = room;
  }
  return static_cast<uint64_t>(info.fordblks) + growth;
}

void Delay(unsigned milliseconds) {
  struct timespec wait;
  wait.tv_sec = static_cast<time_t>(milliseconds / 1000);
  wait.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

unsigned UsableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace common
