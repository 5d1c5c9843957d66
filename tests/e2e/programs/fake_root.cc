// Runs a program with a folder of the test's as its system root, so that a run that would
// touch "/" touches only that folder:
//
//   e2e_fake_root ROOT [--bind PATH]... -- PROGRAM [ARG]...
//
// In a mount namespace of its own (and, for a user who is not root, a user namespace in
// which it is), the program's libraries and tools (/usr, /etc, /dev, /proc and the merged
// /bin, /lib, ... links) and every --bind PATH are made visible inside ROOT at their own
// paths, ROOT becomes the root (chroot) and the current directory, and PROGRAM runs there.
// Nothing of it is seen outside: the mounts go with the namespace when the program ends.
// Exit code 77 (and a line on standard error) when such a sandbox cannot be made here;
// otherwise the program's own.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kCannot = 77;

[[noreturn]] void Cannot(const std::string& what) {
  std::fprintf(stderr, "e2e_fake_root: %s: %s\n", what.c_str(), std::strerror(errno));
  _exit(kCannot);
}

bool WriteFile(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

// Makes the folders of `path` (absolute) inside `root`, as far as they are missing.
void MakeFolders(const std::string& root, const std::string& path) {
  for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = root + path.substr(0, slash);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) Cannot("mkdir " + part);
    if (slash == std::string::npos) return;
  }
}

// Shows `path` of the real system at the same place inside `root`: a link as the same link,
// a folder by a bind mount.
void Show(const std::string& root, const std::string& path, bool required) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) {
    if (required) Cannot("lstat " + path);
    return;
  }
  const std::string inside = root + path;
  if (S_ISLNK(st.st_mode)) {
    std::vector<char> target(4096);
    ssize_t n = readlink(path.c_str(), target.data(), target.size() - 1);
    if (n < 0) Cannot("readlink " + path);
    if (symlink(std::string(target.data(), static_cast<std::size_t>(n)).c_str(), inside.c_str()) != 0 &&
        errno != EEXIST)
      Cannot("symlink " + inside);
    return;
  }
  MakeFolders(root, path);
  if (mount(path.c_str(), inside.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    if (required) Cannot("mount --bind " + path);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> binds;
  int i = 2;
  for (; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    if (std::strcmp(argv[i], "--bind") == 0 && i + 1 < argc) binds.push_back(argv[++i]);
  }
  if (argc < 2 || i + 1 >= argc) {
    std::fprintf(stderr, "usage: e2e_fake_root ROOT [--bind PATH]... -- PROGRAM [ARG]...\n");
    return 2;
  }
  const std::string root = argv[1];
  char** program = argv + i + 1;

  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (uid == 0) {
    if (unshare(CLONE_NEWNS) != 0) Cannot("unshare (mount namespace)");
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) Cannot("unshare (user and mount namespace)");
    WriteFile("/proc/self/setgroups", "deny");
    if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n")) Cannot("uid_map");
    if (!WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")) Cannot("gid_map");
  }
  // Nothing mounted here reaches the namespace the test runs in.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Cannot("mount --make-rprivate /");

  for (const char* path : {"/usr", "/etc", "/dev"}) Show(root, path, true);
  for (const char* path : {"/bin", "/sbin", "/lib", "/lib32", "/lib64", "/libx32", "/proc"}) Show(root, path, false);
  for (const std::string& path : binds) Show(root, path, true);

  if (chroot(root.c_str()) != 0) Cannot("chroot " + root);
  if (chdir("/") != 0) Cannot("chdir /");
  execv(program[0], program);
  Cannot(std::string("exec ") + program[0]);
}
