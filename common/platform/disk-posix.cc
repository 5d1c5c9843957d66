// File operations on POSIX. Every public call maps its path text with ToHostPath first.
#include "common/platform/disk.h"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/platform/dir_search.h"
#include "common/platform/dos_path.h"
#include "common/platform/internal/descriptor.h"
#include "common/platform/signals.h"
#include "common/text/text.h"

namespace common {

namespace {

// Block size for the read loops of CopyHostFile and ReadWholeFile; each call allocates one buffer
// of this size on the heap.
constexpr std::size_t kCopyBlock = 64 * 1024;

FileResult Success() { return FileResult{}; }

// A host path as a message shows it: the leading "//" of a JoinHost path (which only tells
// ToHostPath to take it as it stands) as the one "/" the system reads there.
std::string Shown(const std::string& path) { return path.starts_with("//") ? path.substr(1) : path; }

// The result of a failed `call` on `path` with errno `error` (FileFailure), the path as
// Shown.
FileResult Failure(const char* call, const std::string& path, int error, const char* reason = nullptr) {
  return FileFailure(call, Shown(path), error, reason);
}

// The directory part of a host path ("." when it has none, "/" for a file in the root).
std::string ParentOf(const std::string& hostPath) {
  // "/a/b" gives "/a" and "b" gives ".". A JoinHost path directly below the root, "//x", has its
  // last slash at index 1 and so still gives "/".
  std::size_t slash = hostPath.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return hostPath.substr(0, slash);
}

// A path that ends in a slash gives an empty name.
std::string LastComponentOf(const std::string& hostPath) {
  std::size_t slash = hostPath.find_last_of('/');
  return slash == std::string::npos ? hostPath : hostPath.substr(slash + 1);
}

// Flushes a directory so that a rename or a new name in it is on the disk (best effort:
// some file systems do not allow it).
void SyncDirectory(const std::string& directory) {
  // O_DIRECTORY makes the open fail on anything but a folder. Neither a failed open nor a failed
  // fsync reaches the caller.
  Descriptor fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.valid()) fsync(fd.get());
}

// Writes all of `n` bytes; 0 or the errno of the failure.
int WriteAll(int fd, const char* buf, std::size_t n) {
  while (n > 0) {
    ssize_t done = write(fd, buf, n);
    if (done < 0) {
      // An interrupted write has transferred nothing, so the same bytes are tried again.
      if (errno == EINTR) continue;
      return errno;
    }
    // A write that takes no bytes would repeat this loop forever, so it is reported as a full
    // disk.
    if (done == 0) return ENOSPC;
    buf += done;
    n -= static_cast<std::size_t>(done);
  }
  return 0;
}

// Reads up to `n` bytes, retrying on EINTR: the count, or -1 with errno set.
ssize_t ReadSome(int fd, char* buf, std::size_t n) {
  for (;;) {
    ssize_t got = read(fd, buf, n);
    // A count of 0 is the end of the file, and a count below `n` is no error; callers loop until
    // they see 0.
    if (got >= 0 || errno != EINTR) return got;
  }
}

// Opens the host path `host` for reading (`flags` O_RDONLY or O_RDWR) when it is a regular
// file: a folder, a device, a fifo or a socket is never read as a file (a fifo would not
// even let the open return). The descriptor, or none with `failure` set.
Descriptor OpenRegularFile(const std::string& host, int flags, FileResult& failure) {
  // O_NONBLOCK lets the open of a fifo return at once. The type is then tested with fstat on the
  // descriptor, so the test concerns the very object opened, whatever happens to the name
  // meanwhile.
  Descriptor fd(open(host.c_str(), flags | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) {
    failure = Failure("open", host, errno);
    return fd;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    failure = Failure("fstat", host, errno);
    return Descriptor();
  }
  // A folder can be opened with O_RDONLY without an error, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) {
    failure = Failure("open", host, EISDIR);
    return Descriptor();
  }
  if (!S_ISREG(st.st_mode)) {
    failure = Failure("open", host, EINVAL, "not a regular file");
    return Descriptor();
  }
  // The flag was needed for the open only; the caller gets a descriptor with ordinary blocking
  // behaviour.
  const int status = fcntl(fd.get(), F_GETFL);
  if (status != -1) fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

// Joins seconds and nanoseconds into one number: 2 s and 5 ns become 2000000005. The widening to
// 64 bits comes before the multiplication so that the product cannot overflow a narrower time_t.
FileIdentity IdentityOfStat(const struct stat& st) {
  FileIdentity identity;
  identity.device = static_cast<uint64_t>(st.st_dev);
  identity.inode = static_cast<uint64_t>(st.st_ino);
  identity.size = static_cast<uint64_t>(st.st_size);
  identity.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  identity.changedNs = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  identity.links = static_cast<uint64_t>(st.st_nlink);
  identity.regular = S_ISREG(st.st_mode);
  return identity;
}

// Renames without replacing an existing target.
int RenameNoReplace(const std::string& from, const std::string& to) {
  // With RENAME_NOREPLACE the kernel tests and renames in one step and reports an occupied target
  // as EEXIST. Returns 0 or an errno, which MoveFile compares with EXDEV.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // These three errors mean that the call or its flag is not supported; any other one is the real
  // outcome, EEXIST and EXDEV included.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  // The file system cannot rename without replacing: check first, then rename.
  struct stat st;
  // lstat rather than stat, so that a link whose target is gone also counts as an occupied name.
  if (lstat(to.c_str(), &st) == 0) return EEXIST;
  if (rename(from.c_str(), to.c_str()) != 0) return errno;
  return 0;
}

// Copies the regular file `from` to the new file `to` by blocks, keeping its mode bits
// and times; size checked and, when `flush`, flushed to the disk with its directory entry.
// A partial target is removed on failure.
FileResult CopyHostFile(const std::string& from, const std::string& to, bool flush, FileIdentity* copiedFrom = nullptr) {
  // O_NOFOLLOW makes a symbolic link at `from` an error instead of copying what it points to.
  // O_NONBLOCK keeps a fifo from holding up the open until the type test below turns it away.
  Descriptor in(open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!in.valid()) return Failure("open", from, errno);
  struct stat source;
  if (fstat(in.get(), &source) != 0) return Failure("fstat", from, errno);
  if (!S_ISREG(source.st_mode)) return Failure("copy", from, EINVAL, "not a regular file");

  // O_EXCL refuses an existing target, so from here on `to` is a file this call created and
  // failAndRemove may delete it. The umask still applies to the mode, and set-id and sticky bits
  // are not carried over.
  Descriptor out(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, source.st_mode & 0777));
  if (!out.valid()) return Failure("open", to, errno);

  // `error` is taken by value: callers pass errno, which is read before Close and unlink can
  // change it.
  auto failAndRemove = [&](const char* call, const std::string& path, int error, const char* reason = nullptr) {
    out.Close();
    unlink(to.c_str());
    return Failure(call, path, error, reason);
  };

  std::vector<char> buffer(kCopyBlock);
  uint64_t copied = 0;
  for (;;) {
    ssize_t got = ReadSome(in.get(), buffer.data(), buffer.size());
    if (got < 0) return failAndRemove("read", from, errno);
    if (got == 0) break;
    if (int error = WriteAll(out.get(), buffer.data(), static_cast<std::size_t>(got)); error != 0) {
      return failAndRemove("write", to, error);
    }
    copied += static_cast<uint64_t>(got);
  }
  if (flush && fsync(out.get()) != 0) return failAndRemove("fsync", to, errno);
  struct stat target;
  if (fstat(out.get(), &target) != 0) return failAndRemove("fstat", to, errno);
  // Catches a source that grew or shrank during the copy. If fstat said 100000 bytes and the file
  // was then cut to 70000, `copied` is 70000 and the copy is dropped with EIO.
  if (copied != static_cast<uint64_t>(source.st_size) || target.st_size != source.st_size) {
    return failAndRemove("copy", to, EIO, "size differs from the source");
  }
  // The file copied, as it was from before the copy to after it: written meanwhile (its
  // change time moved), it is not the file it was.
  if (copiedFrom != nullptr) {
    struct stat after;
    *copiedFrom = fstat(in.get(), &after) == 0 && IdentityOfStat(after).SameState(IdentityOfStat(source))
                  ? IdentityOfStat(source)
                  : FileIdentity();
  }
  // The times are set after the last write, since each write would move the modification time
  // again. A failure here is ignored: the contents are what counts.
  struct timespec times[2] = {source.st_atim, source.st_mtim};
  futimens(out.get(), times);
  // Close can report a write error that came late, so its result matters. failAndRemove closes
  // once more without harm, because Descriptor::Close has already set its descriptor to -1.
  if (int error = out.Close(); error != 0) return failAndRemove("close", to, error);
  if (flush) SyncDirectory(ParentOf(to));
  return Success();
}

}  // namespace

// ENOENT and ENOTDIR become Missing, so a caller can tell an absent path from a real failure. The
// message has the form "open /tmp/a: No such file or directory"; `reason`, when given, takes the
// place of the system's text.
FileResult FileFailure(std::string_view call, std::string_view path, int error, const char* reason) {
  FileResult result;
  result.status = (error == ENOENT || error == ENOTDIR) ? FileResult::Status::Missing : FileResult::Status::Failed;
  result.error = error;
  result.message.append(call).append(" ").append(path).append(": ");
  result.message.append(reason != nullptr ? reason : std::strerror(error));
  return result;
}

// Maps the errno values that have a close DOS counterpart: 2 file not found, 3 path not found, 5
// access denied, 8 not enough memory, 11 bad format. Others keep their low byte, so the result
// stays within 0 to 255; EEXIST, 17 on Linux, stays 17.
int DosErrorOf(int error) {
  switch (error) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM: return 5;
    case ENOMEM:
    case E2BIG: return 8;
    case ENOEXEC: return 11;
    default: return error & 0xFF;
  }
}

int FileResult::DosError() const { return ok() ? 0 : DosErrorOf(error); }

bool FileExists(std::string_view path) {
  bool exists = false;
  ToHostPath(path, exists);
  return exists;
}

// stat follows links, so a link to a folder counts as a folder here, unlike in GetAttributes,
// which uses lstat.
bool DirectoryExists(std::string_view path) {
  struct stat st;
  return stat(ToHostPath(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string MakeTemporaryFolder(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  // A relative TMPDIR is ignored, because the returned path would change its meaning after a
  // ChangeDirectory.
  std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp");
  if (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
  pattern += "/" + std::string(prefix) + "XXXXXX";
  // mkdtemp replaces the six X in the string's own buffer and creates the folder with access for
  // its owner only, so `pattern` holds the final name afterwards. An empty result means failure.
  return mkdtemp(pattern.data()) != nullptr ? pattern : "";
}

// A folder needs search permission besides write permission before names can be made in it.
// AT_EACCESS tests with the effective user and group, the ones later file operations use. A
// missing path gives false.
bool MayWrite(std::string_view path) {
  const std::string host = ToHostPath(path);
  return faccessat(AT_FDCWD, host.c_str(), W_OK | (DirectoryExists(path) ? X_OK : 0), AT_EACCESS) == 0;
}

// An existing target is never replaced; the call then fails with EEXIST.
FileResult RenameFile(std::string_view from, std::string_view to) {
  std::string hostFrom = ToHostPath(from), hostTo = ToHostPath(to);
  if (int error = RenameNoReplace(hostFrom, hostTo); error != 0) {
    return Failure("rename", Shown(hostFrom) + " to " + Shown(hostTo), error);
  }
  return Success();
}

// lstat and unlink both work on the name itself, so a symbolic link is removed and its target
// stays. The mode of the file is left alone, in contrast to RemoveFile.
FileResult DeleteFile(std::string_view path) {
  std::string host = ToHostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Failure("unlink", host, errno);
  if (S_ISDIR(st.st_mode)) return Failure("unlink", host, EISDIR);
  if (unlink(host.c_str()) != 0) return Failure("unlink", host, errno);
  return Success();
}

FileResult RemoveFile(std::string_view path) {
  std::string host = ToHostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Failure("unlink", host, errno);
  if (S_ISDIR(st.st_mode)) return Failure("unlink", host, EISDIR);
  // Links are never followed: only a regular file gets its write bit back.
  if (S_ISREG(st.st_mode) && (st.st_mode & S_IWUSR) == 0) chmod(host.c_str(), (st.st_mode & 07777) | S_IWUSR);
  if (unlink(host.c_str()) != 0) return Failure("unlink", host, errno);
  return Success();
}

// Gives -1 for a missing path, for a link even when it points to a folder, and for a folder of
// another user. Otherwise the result is the permission bits with set-id and sticky, such as 0700.
int OwnFolderMode(std::string_view path) {
  struct stat st;
  if (lstat(ToHostPath(path).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

// Builds the attributes from the type, the name and the mode. A link, device, fifo or socket
// counts as kSystem, and a name with a leading dot as kHidden.
FileResult GetAttributes(std::string_view path, uint8_t& attributes) {
  attributes = 0;
  std::string host = ToHostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Failure("lstat", host, errno);
  if (S_ISDIR(st.st_mode)) {
    attributes |= kDirectory;
  } else if (!S_ISREG(st.st_mode)) {
    attributes |= kSystem;
  }
  if (LastComponentOf(host).starts_with('.')) attributes |= kHidden;
  // Looks at the owner's write bit alone, not at whether this process may write: mode 0444 is
  // read-only, 0644 is not. Links are left out because their mode bits mean nothing.
  if (!S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0) attributes |= kReadOnly;
  return Success();
}

// Only kReadOnly has an effect; the other attribute bits are accepted and ignored.
FileResult SetAttributes(std::string_view path, uint8_t attributes) {
  std::string host = ToHostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Failure("lstat", host, errno);
  if (S_ISLNK(st.st_mode)) return Success();  // a link has no mode of its own; never follow it
  mode_t mode = st.st_mode & 07777;
  // Only the owner's write bit changes: 0644 becomes 0444 with kReadOnly, and 0444 becomes 0644
  // without it.
  mode_t wanted = (attributes & kReadOnly) != 0 ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  // Skipping a chmod that changes nothing lets the call succeed on a file of another user that
  // already has the wanted mode.
  if (wanted != mode && chmod(host.c_str(), wanted) != 0) return Failure("chmod", host, errno);
  return Success();
}

// Sets access and modification time to the same whole second. AT_SYMLINK_NOFOLLOW gives the time
// to a link itself, not to its target.
FileResult SetFileTime(std::string_view path, uint32_t dosTime) {
  std::string host = ToHostPath(path);
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(UnpackDosTime(dosTime));
  times[0].tv_nsec = times[1].tv_nsec = 0;
  if (utimensat(AT_FDCWD, host.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return Failure("utimensat", host, errno);
  return Success();
}

// For a symbolic link this is the length of its target text, since lstat does not follow it.
FileResult FileSize(std::string_view path, uint64_t& size) {
  size = 0;
  std::string host = ToHostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Failure("lstat", host, errno);
  size = static_cast<uint64_t>(st.st_size);
  return Success();
}

// Two equal stamps mean the same inode with the same size and times. The change time is included
// because setting the modification time back, as SetFileTime can, moves it forward. The
// nanoseconds are not padded with zeros, so a stamp is for comparing, not for reading as a decimal
// time.
FileResult FileStamp(std::string_view path, std::string& stamp) {
  stamp.clear();
  std::string host = ToHostPath(path);
  struct stat st;
  if (lstat(host.c_str(), &st) != 0) return Failure("lstat", host, errno);
  stamp = std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
          std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
          std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
  return Success();
}

// The identity is reset first, so a failed call never leaves an earlier file's values in it.
FileResult IdentityOf(std::string_view path, FileIdentity& identity, bool followLink) {
  identity = FileIdentity();
  std::string host = ToHostPath(path);
  struct stat st;
  if ((followLink ? stat(host.c_str(), &st) : lstat(host.c_str(), &st)) != 0) {
    return Failure(followLink ? "stat" : "lstat", host, errno);
  }
  identity = IdentityOfStat(st);
  return Success();
}

FileResult MakeDirectory(std::string_view path) {
  std::string host = ToHostPath(path);
  if (mkdir(host.c_str(), 0777) != 0) return Failure("mkdir", host, errno);
  return Success();
}

FileResult RemoveDirectory(std::string_view path) {
  std::string host = ToHostPath(path);
  if (rmdir(host.c_str()) != 0) return Failure("rmdir", host, errno);
  return Success();
}

// `target` is stored in the link as given, without ToHostPath, and need not exist; only the place
// of the link is mapped.
FileResult MakeSymbolicLink(std::string_view target, std::string_view linkPath) {
  std::string host = ToHostPath(linkPath);
  if (symlink(std::string(target).c_str(), host.c_str()) != 0) return Failure("symlink", host, errno);
  return Success();
}

// The working directory belongs to the whole process, so relative paths in every thread change
// with it.
FileResult ChangeDirectory(std::string_view path) {
  std::string host = ToHostPath(path);
  if (chdir(host.c_str()) != 0) return Failure("chdir", host, errno);
  return Success();
}

std::string CurrentDirectory() {
  std::vector<char> buf(4096);
  // ERANGE means the path does not fit, so the buffer doubles from 4096 to 8192 and onwards. Any
  // other error, such as a working directory that has been deleted, gives an empty string.
  while (getcwd(buf.data(), buf.size()) == nullptr) {
    if (errno != ERANGE) return "";
    buf.resize(buf.size() * 2);
  }
  return buf.data();
}

// The target must not exist yet, and a symbolic link as source is refused; both follow from the
// open flags in CopyHostFile.
FileResult CopyFile(std::string_view from, std::string_view to, bool flushToDisk) {
  return CopyHostFile(ToHostPath(from), ToHostPath(to), flushToDisk);
}

namespace {

// Deletes depth first and ignores single failures: whatever cannot be removed stays, and the
// folders above it then stay too because rmdir refuses a folder that is not empty.
void EmptyFolderAt(const std::string& folder, int depth) {
  std::vector<DirEntry> entries;
  if (!SearchDirectory(folder, "*.*", entries).ok()) return;
  for (const DirEntry& entry : entries) {
    const std::string path = JoinHost(folder, entry.name);
    // A link to a folder does not carry kDirectory, so it is removed as a name and the walk never
    // leaves the tree.
    if ((entry.attributes & kDirectory) == 0) {
      RemoveFile(path);
    } else if (depth < 64) {
      // Gives the folder its owner's write bit back; without it the entries inside could not be
      // deleted. Folders below the depth limit are left in place.
      SetAttributes(path, 0);
      EmptyFolderAt(path, depth + 1);
      RemoveDirectory(path);
    }
  }
}

}  // namespace

// The folder itself stays, and its own mode is not changed.
void EmptyFolder(std::string_view path) { EmptyFolderAt(std::string(path), 0); }

// flushed[i] belongs to paths[i]. The paths go to open as they stand, without ToHostPath.
void FlushFilesToDisk(const std::vector<std::string>& paths, std::vector<bool>& flushed) {
  flushed.assign(paths.size(), false);
  // In groups, so that a long list never holds more than a few descriptors open.
  constexpr std::size_t kGroup = 64;
  std::vector<std::string> directories;
  for (std::size_t first = 0; first < paths.size(); first += kGroup) {
    // 150 paths make the groups 0 to 63, 64 to 127 and 128 to 149.
    const std::size_t end = std::min(paths.size(), first + kGroup);
    std::vector<Descriptor> opened(end - first);
    for (std::size_t i = first; i < end; ++i) {
      Descriptor& fd = opened[i - first];
      fd.Reset(open(paths[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
      // Only starts the writing: the waits below then overlap.
      if (fd.valid()) sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    }
    for (std::size_t i = first; i < end; ++i) {
      const Descriptor& fd = opened[i - first];
      // fsync is still needed after sync_file_range, which neither waits here nor writes the
      // file's metadata. A file that could not be opened, a link included, stays false.
      flushed[i] = fd.valid() && fsync(fd.get()) == 0;
      const std::string directory = ParentOf(paths[i]);
      if (std::find(directories.begin(), directories.end(), directory) == directories.end()) {
        directories.push_back(directory);
      }
    }
  }
  // Each folder is flushed once, after all the files. A failure here does not show in `flushed`.
  for (const std::string& directory : directories) SyncDirectory(directory);
}

namespace {

// FileFailure makes this Failed, not Missing, so a changed file is not mistaken for an absent one.
constexpr int kChangedSinceChecked = ESTALE;

FileResult ChangedSinceChecked(const std::string& host) {
  return Failure("move", host, kChangedSinceChecked, "changed since it was checked");
}

// A name for a copy on its way into `directory`, free when it was made ("" for none).
std::string CopyTemporaryIn(const std::string& directory) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The copy lies in the target's own folder, so the final rename stays within one file system.
    // The name has the form that RemoveStaleTemporaries takes apart: for
    // ".quarvel-copy.1234-0.tmp" it finds the file name "quarvel-copy" and the process 1234.
    const std::string temp =
        directory + "/.quarvel-copy." + std::to_string(getpid()) + "-" + std::to_string(attempt) + ".tmp";
    struct stat st;
    // Only ENOENT proves the name free. Should it be taken before the copy starts, the O_EXCL in
    // CopyHostFile refuses it.
    if (lstat(temp.c_str(), &st) != 0 && errno == ENOENT) return temp;
  }
  return "";
}

}  // namespace

// Tries a plain rename first and copies only across file systems. With `expected` the file must
// still be the one the caller examined, and this is tested both before the move and on what was
// really moved. An existing target is never replaced.
FileResult MoveFile(std::string_view from, std::string_view to, const FileIdentity* expected) {
  std::string hostFrom = ToHostPath(from), hostTo = ToHostPath(to);
  struct stat st;
  if (lstat(hostFrom.c_str(), &st) != 0) return Failure("rename", hostFrom, errno);
  if (expected != nullptr && !IdentityOfStat(st).SameState(*expected)) return ChangedSinceChecked(hostFrom);
  // On one file system the rename itself keeps the file whole in one place or the other,
  // whatever happens, with no flush.
  int error = RenameNoReplace(hostFrom, hostTo);
  if (error == 0) {
    // The rename took whatever the name held at that moment: it must be the file expected
    // (its change time is the rename's now).
    if (expected != nullptr) {
      struct stat moved;
      const bool same = lstat(hostTo.c_str(), &moved) == 0 && IdentityOfStat(moved).SameEntry(*expected) &&
                        static_cast<uint64_t>(moved.st_size) == expected->size &&
                        IdentityOfStat(moved).modifiedNs == expected->modifiedNs;
      if (!same) {
        // Puts the wrong file back under its old name. This does not replace either, so if that
        // name has been taken again the file stays at `hostTo`.
        RenameNoReplace(hostTo, hostFrom);
        return ChangedSinceChecked(hostFrom);
      }
    }
    return Success();
  }
  // Only EXDEV leads to the copy below; an occupied target, for one, ends the move here.
  if (error != EXDEV) return Failure("rename", Shown(hostFrom) + " to " + Shown(hostTo), error);
  // Another file system: the source goes only once a whole, flushed copy is in place.
  const std::string temp = CopyTemporaryIn(ParentOf(hostTo));
  if (temp.empty()) return Failure("copy", hostTo, EEXIST, "no free name for the copy beside it");
  FileIdentity copiedFrom;
  // CopyHostFile removes its own partial file when it fails. Once it has succeeded, each failure
  // up to the rename has to unlink `temp` here.
  if (FileResult copied = CopyHostFile(hostFrom, temp, true, &copiedFrom); !copied.ok()) return copied;
  if (!copiedFrom.known()) {
    unlink(temp.c_str());
    return Failure("copy", hostFrom, kChangedSinceChecked, "changed while it was copied");
  }
  // Compares what was actually read, not the lstat from the start, so a file swapped in before the
  // copy opened it is noticed.
  if (expected != nullptr && !copiedFrom.SameState(*expected)) {
    unlink(temp.c_str());
    return ChangedSinceChecked(hostFrom);
  }
  // The target name appears only now, with the complete contents behind it.
  if (int renamed = RenameNoReplace(temp, hostTo); renamed != 0) {
    unlink(temp.c_str());
    return Failure("rename", Shown(temp) + " to " + Shown(hostTo), renamed);
  }
  // The new name has to be on the disk before the source is deleted; otherwise a power failure
  // could leave neither.
  SyncDirectory(ParentOf(hostTo));
  // The source name goes only while it names the file copied.
  struct stat source;
  // Another file has taken the source name since the copy, so it is left alone and the move still
  // counts as done.
  if (lstat(hostFrom.c_str(), &source) == 0 && !IdentityOfStat(source).SameEntry(copiedFrom)) return Success();
  if (unlink(hostFrom.c_str()) != 0) {
    // The errno is saved because removing the copy may overwrite it. With the source still there,
    // the copy goes so that the file does not end up in both places.
    int unlinkError = errno;
    unlink(hostTo.c_str());
    return Failure("unlink", hostFrom, unlinkError);
  }
  SyncDirectory(ParentOf(hostFrom));
  return Success();
}

// stat follows links, so a link and its target count as the same entry, and so do two hard links.
// If either path cannot be examined the answer is false.
bool SameEntry(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  if (stat(ToHostPath(a).c_str(), &sa) != 0 || stat(ToHostPath(b).c_str(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Writes a temporary file beside the target, flushes it and renames it over the target, so a
// reader sees either the old contents or all of the new ones. If any step up to the rename fails,
// the old file is untouched.
FileResult WriteFileAtomically(std::string_view path, std::string_view bytes) {
  std::string host = ToHostPath(path);
  std::string directory = ParentOf(host);
  std::string temp;
  Descriptor fd;
  for (int attempt = 0; attempt < 100 && !fd.valid(); ++attempt) {
    // For "/etc/a.cfg" in process 1234 the first name is "/etc/.a.cfg.1234-0.tmp". O_EXCL ensures
    // that the file is newly made, and an occupied name only leads to the next attempt.
    // RemoveStaleTemporaries parses this form, so the two must change together.
    temp = directory + "/." + LastComponentOf(host) + "." + std::to_string(getpid()) + "-" + std::to_string(attempt) +
           ".tmp";
    fd.Reset(open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid() && errno != EEXIST) return Failure("open", temp, errno);
  }
  if (!fd.valid()) return Failure("open", temp, EEXIST);

  auto failAndRemove = [&](const char* call, const std::string& what, int error) {
    fd.Close();
    unlink(temp.c_str());
    return Failure(call, what, error);
  };
  if (int error = WriteAll(fd.get(), bytes.data(), bytes.size()); error != 0) return failAndRemove("write", temp, error);
  struct stat old;
  // The old file's mode is taken over before the rename, so the new contents never stand under the
  // target name with other permissions. A new file keeps 0666 less the umask.
  if (lstat(host.c_str(), &old) == 0 && S_ISREG(old.st_mode)) fchmod(fd.get(), old.st_mode & 07777);
  // The flush comes before the rename; otherwise a crash could leave the target name on a file
  // whose data never reached the disk.
  if (fsync(fd.get()) != 0) return failAndRemove("fsync", temp, errno);
  if (int error = fd.Close(); error != 0) return failAndRemove("close", temp, error);
  // Here a plain rename is wanted, because replacing the existing file is the purpose.
  if (rename(temp.c_str(), host.c_str()) != 0) return failAndRemove("rename", temp + " to " + host, errno);
  SyncDirectory(directory);
  return Success();
}

namespace {

// True when process `pid` exists and has not ended (a zombie that no one has reaped yet
// has ended: it writes nothing any more).
bool ProcessRuns(pid_t pid) {
  // Signal 0 sends nothing and only tests for the process. EPERM means that it exists but belongs
  // to another user.
  if (kill(pid, 0) != 0 && errno != EPERM) return false;
  Descriptor fd(open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC));
  // In doubt the process counts as running, so the callers keep its files.
  if (!fd.valid()) return true;
  char buffer[512];
  const ssize_t got = ReadSome(fd.get(), buffer, sizeof buffer - 1);
  if (got <= 0) return true;
  const std::string stat(buffer, static_cast<std::size_t>(got));
  // The line looks like "1234 (name) S ...". The name may itself contain parentheses, so the last
  // one is searched for; the state letter stands two characters after it.
  const std::size_t paren = stat.rfind(')');
  return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] != 'Z';
}

}  // namespace

// Returns how many files were removed. An empty `ofFiles` accepts the temporaries of any file.
int RemoveStaleTemporaries(std::string_view directory, const std::vector<std::string>& ofFiles) {
  const std::string host = ToHostPath(directory);
  std::vector<DirEntry> entries;
  if (!SearchDirectory(host, "*.*", entries).ok()) return 0;
  int removed = 0;
  for (const DirEntry& entry : entries) {
    // "." + name + "." + pid + "-" + attempt + ".tmp", as WriteFileAtomically makes them.
    const std::string& name = entry.name;
    if ((entry.attributes & (kDirectory | kSystem)) != 0 || name.size() < 8 || name[0] != '.' ||
        !name.ends_with(".tmp")) {
      continue;
    }
    // ".a.cfg.1234-0.tmp" has the stem ".a.cfg.1234-0" with the last dot at 6 and the dash at 11.
    // That gives the process "1234", the attempt "0" and the file "a.cfg".
    const std::string stem = name.substr(0, name.size() - 4);
    const std::size_t dot = stem.rfind('.');
    const std::size_t dash = stem.rfind('-');
    // Requires a file name before the last dot, at least one character between dot and dash, and
    // at least one after the dash.
    if (dot == 0 || dot == std::string::npos || dash == std::string::npos || dash < dot + 2 || dash + 1 >= stem.size()) {
      continue;
    }
    const std::string pidText = stem.substr(dot + 1, dash - dot - 1), attempt = stem.substr(dash + 1);
    // At most nine digits, so the number fits a 32-bit pid_t and stol cannot throw.
    if (pidText.find_first_not_of("0123456789") != std::string::npos ||
        attempt.find_first_not_of("0123456789") != std::string::npos || pidText.size() > 9) {
      continue;
    }
    const std::string file = stem.substr(1, dot - 1);
    if (!ofFiles.empty() && std::none_of(ofFiles.begin(), ofFiles.end(), [&](const std::string& of) {
          return EqualsIgnoringAsciiCase(of, file);
        })) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    // Temporaries under this process's own number are removed as well, so no WriteFileAtomically
    // may be under way in this folder during the call. A number that now belongs to another
    // running process keeps its file.
    if (pid != getpid() && ProcessRuns(pid)) continue;
    if (unlink((host + "/" + name).c_str()) == 0) ++removed;
  }
  return removed;
}

FileResult MakeOwnFolder(std::string_view directory, std::string_view prefix, std::string& folder) {
  folder.clear();
  const std::string host = ToHostPath(directory);
  std::string made;
  for (int attempt = 0; attempt < 100; ++attempt) {
    made = host + "/" + std::string(prefix) + "." + std::to_string(getpid()) + "-" + std::to_string(attempt);
    // mkdir fails on any existing name, so success proves that the folder is new and this
    // process's own. Mode 0700 keeps other users out.
    if (mkdir(made.c_str(), 0700) == 0) {
      folder = made;
      return Success();
    }
    if (errno != EEXIST) return Failure("mkdir", made, errno);
  }
  return Failure("mkdir", made, EEXIST);
}

int RemoveStaleOwnFolders(std::string_view directory, std::string_view prefix) {
  const std::string host = ToHostPath(directory);
  std::vector<DirEntry> entries;
  if (!SearchDirectory(host, "*.*", entries).ok()) return 0;
  int removed = 0;
  const std::string start = std::string(prefix) + ".";
  for (const DirEntry& entry : entries) {
    // Tests the type as lstat gives it, so a link with a matching name is passed over.
    if (entry.type != EntryType::Directory || !entry.name.starts_with(start)) continue;
    const std::string rest = entry.name.substr(start.size());
    const std::size_t dash = rest.find('-');
    // After the prefix, "1234-0" gives "1234". Without a dash this takes the whole rest, and the
    // test below rejects it.
    const std::string pidText = rest.substr(0, dash);
    if (dash == std::string::npos || pidText.empty() || pidText.size() > 9 ||
        pidText.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(pidText));
    // This process's own folders are kept, since MakeOwnFolder may have made them for work still
    // going on.
    if (pid == getpid() || ProcessRuns(pid)) continue;
    const std::string folder = host + "/" + entry.name;
    EmptyFolder(folder);
    // Succeeds only if EmptyFolder removed everything, so a folder that is partly left is not
    // counted.
    if (rmdir(folder.c_str()) == 0) ++removed;
  }
  return removed;
}

// Inside a signal handler: renameat2 without replacing, else a second name and the first
// removed (link fails on an existing name); system calls only.
void RenameIfEnded::Rename(void* context) {
  const auto* paths = static_cast<const Paths*>(context);
  const char* from = paths->from.c_str();
  const char* to = paths->to.c_str();
  // The handler may interrupt code that is about to read errno, so the value is restored at the
  // end.
  const int saved = errno;
  // The fallback gives the file its second name before the first one goes, so it has a name at
  // every moment.
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) != 0 &&
      (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) && link(from, to) == 0) {
    unlink(from);
  }
  errno = saved;
}

// The texts are built here, outside the handler, which may not allocate memory. They live on the
// heap so that the address given to SignalCleanUp stays the same, and `paths_` must be set up
// before `cleanUp_`, which takes its pointer.
RenameIfEnded::RenameIfEnded(std::string from, std::string to)
    : paths_(std::make_unique<Paths>(Paths{std::move(from), std::move(to)})),
      cleanUp_(std::make_unique<SignalCleanUp>(&RenameIfEnded::Rename, paths_.get())) {}

RenameIfEnded::~RenameIfEnded() = default;

FileResult ReadWholeFile(std::string_view path, std::string& bytes) {
  bytes.clear();
  std::string host = ToHostPath(path);
  FileResult failure;
  const Descriptor fd = OpenRegularFile(host, O_RDONLY, failure);
  if (!fd.valid()) return failure;
  std::vector<char> buffer(kCopyBlock);
  // Reads to the end instead of relying on a size asked for beforehand, so a file that grows
  // meanwhile is still read. After a read error `bytes` holds what came before it.
  for (;;) {
    ssize_t got = ReadSome(fd.get(), buffer.data(), buffer.size());
    if (got < 0) return Failure("read", host, errno);
    if (got == 0) break;
    bytes.append(buffer.data(), static_cast<std::size_t>(got));
  }
  return Success();
}

FileResult FreeSpace(std::string_view path, uint64_t& bytes) {
  bytes = 0;
  std::string host = ToHostPath(path);
  struct statvfs vfs;
  if (statvfs(host.c_str(), &vfs) != 0) return Failure("statvfs", host, errno);
  // f_bavail counts the blocks an ordinary user may still take, without those reserved for root,
  // in units of f_frsize: 1000 blocks of 4096 bytes give 4096000.
  bytes = static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
  return Success();
}

// --- File ---

FileResult File::Open(std::string_view path, Mode mode) {
  // A File can be opened again; what it held is closed first, and the result of that close is
  // dropped.
  Close();
  path_ = ToHostPath(path);
  if (mode == Mode::Read || mode == Mode::ReadWrite) {
    FileResult failure;
    fd_ = OpenRegularFile(path_, mode == Mode::Read ? O_RDONLY : O_RDWR, failure);
    return fd_.valid() ? Success() : failure;
  }
  // With O_APPEND each write goes to the end of the file, whatever Seek has set before. Both
  // creating modes are write-only, so Read fails on them.
  const int flags = O_CLOEXEC | O_WRONLY | O_CREAT | (mode == Mode::CreateTruncate ? O_TRUNC : O_APPEND);
  fd_.Reset(open(path_.c_str(), flags, 0666));
  if (!fd_.valid()) return Failure("open", path_, errno);
  return Success();
}

// Success with `got` at 0 means the end of the file; fewer than `n` bytes may arrive before that.
FileResult File::Read(char* buf, std::size_t n, std::size_t& got) {
  got = 0;
  if (!fd_.valid()) return Failure("read", path_, EBADF);
  ssize_t count = ReadSome(fd_.get(), buf, n);
  if (count < 0) return Failure("read", path_, errno);
  got = static_cast<std::size_t>(count);
  return Success();
}

// pread leaves the file position alone, so this can be mixed with Read and Seek and can be const.
FileResult File::ReadAt(char* buf, std::size_t n, uint64_t offset, std::size_t& got) const {
  got = 0;
  if (!fd_.valid()) return Failure("pread", path_, EBADF);
  for (;;) {
    const ssize_t count = pread(fd_.get(), buf, n, static_cast<off_t>(offset));
    if (count >= 0) {
      got = static_cast<std::size_t>(count);
      return Success();
    }
    if (errno != EINTR) return Failure("pread", path_, errno);
  }
}

// On failure part of the bytes may already be in the file.
FileResult File::Write(const char* buf, std::size_t n) {
  if (!fd_.valid()) return Failure("write", path_, EBADF);
  if (int error = WriteAll(fd_.get(), buf, n); error != 0) return Failure("write", path_, error);
  return Success();
}

FileResult File::Seek(uint64_t offset) {
  if (!fd_.valid()) return Failure("lseek", path_, EBADF);
  if (lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) return Failure("lseek", path_, errno);
  return Success();
}

// Flushes the file only; the directory entry of a newly created file is not covered.
FileResult File::Sync() {
  if (!fd_.valid()) return Failure("fsync", path_, EBADF);
  if (fsync(fd_.get()) != 0) return Failure("fsync", path_, errno);
  return Success();
}

// Closing a File that is not open succeeds, since Descriptor::Close returns 0 for -1. `path_`
// stays, so later failures can still name the file.
FileResult File::Close() {
  if (int error = fd_.Close(); error != 0) return Failure("close", path_, error);
  return Success();
}

}  // namespace common
