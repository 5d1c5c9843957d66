/*
 * Reads, deletes and writes files by their exact names in a folder that other programs change too.
 * Reading opens the file first and checks the descriptor afterwards, so the file that was checked
 * is the file that is read, even if the name is replaced meanwhile. A HeldFile keeps one
 * descriptor with a write lock on it: CreateNew or OpenAndLock has to succeed before Write or
 * Replace, and closing the descriptor gives the lock up. FileIsHeld asks after the same kind of
 * lock through a descriptor of its own.
 */
#include "common/platform/shared_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/platform/internal/descriptor.h"
#include "common/text/text.h"

namespace common {

namespace {

// An open-file lock on all of `fd`: of `type` F_WRLCK or F_UNLCK, set (F_OFD_SETLK) or
// asked after (F_OFD_GETLK, which gives back F_UNLCK when nobody else holds one).
int OfdLock(int fd, int command, short type) {
  // Start and length 0 cover the whole file however far it grows, and the F_OFD commands require
  // l_pid to be 0.
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return fcntl(fd, command, &lock) == 0 ? (command == F_OFD_GETLK ? lock.l_type : 0) : -1;
}

}  // namespace

UntrustedFile ReadUntrustedFile(std::string_view path, std::size_t limit) {
  UntrustedFile file;
  const std::string p(path);
  // O_NOFOLLOW makes a link in the last part of the path fail with ELOOP, and O_NONBLOCK lets the
  // open of a fifo return although nobody writes to it.
  const Descriptor fd(open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ENOENT) {
      file.status = UntrustedFile::Status::Missing;
      file.reason = "not there";
    } else if (error == ELOOP) {
      file.status = UntrustedFile::Status::Link;
      file.reason = "a symbolic link";
    } else {
      file.status = UntrustedFile::Status::Failed;
      file.reason = std::strerror(error);
    }
    return file;
  }
  struct stat st;
  if (fstat(fd.get(), &st) != 0) {
    file.status = UntrustedFile::Status::Failed;
    file.reason = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    file.status = UntrustedFile::Status::NotRegular;
    file.reason = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
  } else if (st.st_nlink != 1) {
    file.status = UntrustedFile::Status::HardLink;
    file.reason = "a file of " + Decimal(static_cast<long long>(st.st_nlink)) + " names (a hard link)";
  } else if (static_cast<uint64_t>(st.st_size) > limit) {
    file.status = UntrustedFile::Status::TooLarge;
    file.reason = "larger than " + Decimal(static_cast<long long>(limit)) + " bytes (" +
                  Decimal(static_cast<long long>(st.st_size)) + ")";
  }
  file.modifiedSeconds = static_cast<int64_t>(st.st_mtim.tv_sec);
  if (file.status == UntrustedFile::Status::Ok) {
    char buffer[4096];
    for (;;) {
      const ssize_t got = read(fd.get(), buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        file.status = UntrustedFile::Status::Failed;
        file.reason = std::strerror(errno);
        break;
      }
      if (got == 0) break;
      file.bytes.append(buffer, static_cast<std::size_t>(got));
      // The file may grow after fstat, so the limit is checked again on what was really read. With
      // a limit of 512 and a file grown to 5000 bytes, a first read of 4096 already ends the loop.
      if (file.bytes.size() > limit) {
        file.status = UntrustedFile::Status::TooLarge;
        file.reason = "larger than " + Decimal(static_cast<long long>(limit)) + " bytes";
        break;
      }
    }
    // A part of a file is never handed out: after a failed or oversized read the caller gets no
    // bytes.
    if (file.status != UntrustedFile::Status::Ok) file.bytes.clear();
  }
  return file;
}

FileResult RemoveExactly(std::string_view path) {
  const std::string p(path);
  if (unlink(p.c_str()) != 0) return FileFailure("unlink", p, errno);
  return {};
}

FileResult HeldFile::CreateNew(std::string_view path) {
  Close();
  const std::string p(path);
  // O_EXCL refuses a name that exists in any form, a link that leads nowhere included.
  Descriptor fd(open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.valid()) return FileFailure("open", p, errno);
  if (OfdLock(fd.get(), F_OFD_SETLK, F_WRLCK) != 0) {
    // Kept before the clean-up, since closing and unlinking may change errno. The name was made by
    // this call, so it is removed again.
    const int error = errno;
    fd.Reset();
    unlink(p.c_str());
    return FileFailure("fcntl F_OFD_SETLK", p, error);
  }
  // The members are set only once the lock is held, so IsOpen also means locked.
  fd_ = std::move(fd);
  path_ = p;
  return {};
}

FileResult HeldFile::OpenAndLock(std::string_view path, bool& taken) {
  Close();
  taken = false;
  const std::string p(path);
  // No O_TRUNC here: until the lock is taken, the content may belong to another holder. Replace
  // empties the file later.
  Descriptor fd(open(p.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0644));
  if (!fd.valid()) return FileFailure("open", p, errno);
  struct stat st;
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return {FileResult::Status::Failed, EINVAL, "open " + p + ": not a regular file"};
  }
  if (OfdLock(fd.get(), F_OFD_SETLK, F_WRLCK) != 0) {
    const int error = errno;
    // Either code may report a lock held elsewhere. Returning closes the local descriptor and
    // leaves `taken` false.
    if (error == EAGAIN || error == EACCES) return {};
    return FileFailure("fcntl F_OFD_SETLK", p, error);
  }
  fd_ = std::move(fd);
  path_ = p;
  taken = true;
  return {};
}

FileResult HeldFile::Write(std::string_view bytes) {
  if (!fd_.valid()) return {FileResult::Status::Failed, EBADF, "write: no file"};
  while (!bytes.empty()) {
    const ssize_t put = write(fd_.get(), bytes.data(), bytes.size());
    if (put < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a full disk, otherwise the loop would not end. Bytes
    // put by earlier turns stay in the file.
    if (put <= 0) return FileFailure("write", path_, put < 0 ? errno : ENOSPC);
    // A write may take only part: of 10 bytes with 4 put, the next turn offers the other 6.
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

FileResult HeldFile::Replace(std::string_view bytes) {
  if (!fd_.valid()) return {FileResult::Status::Failed, EBADF, "write: no file"};
  // ftruncate leaves the file offset where it was. Without the lseek, a Replace after 100 written
  // bytes would begin at offset 100, behind a gap of zeros.
  if (ftruncate(fd_.get(), 0) != 0 || lseek(fd_.get(), 0, SEEK_SET) != 0) {
    return FileFailure("ftruncate", path_, errno);
  }
  return Write(bytes);
}

void HeldFile::Close() {
  fd_.Reset();
  path_.clear();
}

bool FileIsHeld(std::string_view path) {
  const std::string p(path);
  const Descriptor fd(open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return false;
  // Asking after a write lock works on a descriptor opened for reading.
  const int type = OfdLock(fd.get(), F_OFD_GETLK, F_WRLCK);
  // A failed query gives -1 and so counts as not held. A read lock counts as held, because it too
  // conflicts with the write lock asked after.
  return type == F_WRLCK || type == F_RDLCK;
}

}  // namespace common
