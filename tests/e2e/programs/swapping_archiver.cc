// An archiver that another process disturbs while it runs, for the suite of uploads swapped
// while they are checked. It stands for the archiver named by SWAP_PROGRAM (found on PATH):
// run with no arguments it is that archiver asked what it is (its banner), and with any
// arguments it becomes that archiver with those arguments. Just before, when the run is the
// one SWAP_AT names and the file SWAP_FROM exists, it renames SWAP_FROM over the file named
// by SWAP_TO, or by its last argument (the archive it was given): another writer of the
// upload directory renaming a file over the upload while it is read.
//   SWAP_AT=unpack  the unpack (a run without the lister's "-Z", "l" or "v" first)
//   SWAP_AT=list    the lister's run (unzip -Z, 7zz l, arj v)
//   SWAP_AT=pack    a packer's run (with SWAP_TO: the upload, after its last read)
// When SWAP_DONE names a file, a line is appended to it after the swap.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  const char* program = std::getenv("SWAP_PROGRAM");
  if (program == nullptr || *program == '\0') return 64;
  if (argc > 1) {
    const std::string first = argv[1];
    const bool listing = first == "-Z" || first == "l" || first == "v";
    const char* at = std::getenv("SWAP_AT");
    const char* from = std::getenv("SWAP_FROM");
    const std::string when = at == nullptr ? "" : at;
    const bool now = when == "pack" || (when == "list") == listing;
    const char* to = std::getenv("SWAP_TO");
    const std::string target = to != nullptr && *to != '\0' ? to : argv[argc - 1];
    if (!when.empty() && now && from != nullptr && access(from, F_OK) == 0) {
      if (std::rename(from, target.c_str()) == 0) {
        if (const char* done = std::getenv("SWAP_DONE")) {
          const int fd = open(done, O_WRONLY | O_CREAT | O_APPEND, 0644);
          if (fd >= 0) {
            const std::string line = target + "\n";
            (void)!write(fd, line.data(), line.size());
            close(fd);
          }
        }
      }
    }
  }
  std::vector<char*> args;
  args.push_back(const_cast<char*>(program));
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  execvp(program, args.data());
  std::perror(program);
  return 127;
}
