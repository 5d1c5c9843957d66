// File operations of the system on host paths (see dos_path.h for ToHostPath). Every call
// takes a path text, maps it with ToHostPath, and returns a FileResult; "missing" is kept
// apart from "failed". No exceptions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/platform/internal/descriptor.h"

namespace common {

/// The outcome of a file operation.
struct FileResult {
  enum class Status { Ok, Missing, Failed };
  Status status = Status::Ok;
  int error = 0;         ///< errno of the failed call, 0 when Ok
  std::string message;   ///< "<call> <path>: <reason>" when not Ok
  bool ok() const { return status == Status::Ok; }
  /// The DOS error number of `error` (2, 3, 5, 8, 11 or errno's low 8 bits), 0 when Ok.
  int DosError() const;
};

/// The result of a failed `call` on `path` with errno `error`: Missing for ENOENT and ENOTDIR,
/// else Failed; the message "<call> <path>: <reason>", the reason the system's text for
/// `error` unless `reason` is given.
FileResult FileFailure(std::string_view call, std::string_view path, int error, const char* reason = nullptr);

/// The DOS number of an errno: ENOENT 2, ENOTDIR 3, EACCES/EPERM 5, ENOMEM/E2BIG 8,
/// ENOEXEC 11, else the low 8 bits.
int DosErrorOf(int error);

/// Attribute bits as DOS has them.
inline constexpr uint8_t kReadOnly = 1, kHidden = 2, kSystem = 4, kVolume = 8,
                         kDirectory = 16, kArchive = 32;

/// True when the path names an existing entry of any kind (links not followed).
bool FileExists(std::string_view path);
/// True when the path names an existing directory.
bool DirectoryExists(std::string_view path);
/// True when this program may write the entry the path names (into a directory: make and
/// delete its entries), by the rights of its effective user.
bool MayWrite(std::string_view path);
/// Renames; never replaces an existing target (Failed with EEXIST then).
FileResult RenameFile(std::string_view from, std::string_view to);
/// Deletes a file (not a directory).
FileResult DeleteFile(std::string_view path);
/// Clears the attributes (makes it writable by its owner) and deletes the file.
FileResult RemoveFile(std::string_view path);
/// The DOS attribute bits of an entry (directory, system, hidden, read-only).
FileResult GetAttributes(std::string_view path, uint8_t& attributes);
/// Sets the attributes: only read-only has an effect (the owner's write bit).
FileResult SetAttributes(std::string_view path, uint8_t attributes);
/// Sets modification and access time from a packed DOS date-time read as local time.
FileResult SetFileTime(std::string_view path, uint32_t dosTime);
/// The size in bytes of a file.
FileResult FileSize(std::string_view path, uint64_t& size);
/// A text that tells one state of the entry at `path` from any later one: it changes when the
/// file is written, replaced, renamed over or has its attributes changed (device, inode,
/// size, and the modification and change times to the nanosecond).
FileResult FileStamp(std::string_view path, std::string& stamp);

/// What tells one file in one state from any other: the entry (device and inode), its
/// size, its modification and change times to the nanosecond, and how many names it has.
/// The change time moves with every write, rename, link and change of its attributes, and
/// no program can set it back.
struct FileIdentity {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  uint64_t links = 0;
  bool regular = false;  ///< a regular file (not a folder, link or device)
  bool known() const { return inode != 0; }
  /// The same entry (device and inode), whatever happened to it: a rename within one file
  /// system keeps it. == asks the same.
  bool SameEntry(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool operator==(const FileIdentity& other) const { return SameEntry(other); }
  /// The same entry with the same bytes as far as anything can tell: size and both times.
  bool SameState(const FileIdentity& other) const {
    return SameEntry(other) && size == other.size && modifiedNs == other.modifiedNs && changedNs == other.changedNs;
  }
};

/// The identity of the entry the path names: a link itself, not followed, unless
/// `followLink` (the folder a link to a folder names).
FileResult IdentityOf(std::string_view path, FileIdentity& identity, bool followLink = false);

/// The permission bits (07777) of the folder at `path` when it is a folder (a link is not
/// followed) of this process's user; -1 for anything else, or when it cannot be looked at.
int OwnFolderMode(std::string_view path);
/// Makes one directory (mode 0777 less umask); Failed with EEXIST when it exists.
FileResult MakeDirectory(std::string_view path);
/// Removes an empty directory.
FileResult RemoveDirectory(std::string_view path);
/// Makes a new folder of this program's own among the temporary files ($TMPDIR, else /tmp),
/// named `prefix` + six random characters, readable by its owner only. Its host path, ""
/// when it cannot be made.
std::string MakeTemporaryFolder(std::string_view prefix);
/// Deletes what the folder at `path` holds: files and links go (a link itself, never what it
/// points to), folders are made writable, emptied and removed. The folder itself stays.
/// Errors are ignored: what cannot go stays, and so does what lies deeper than 64 folders.
void EmptyFolder(std::string_view path);
/// Makes a symbolic link at `linkPath` that names `target` (stored as written, not mapped);
/// never replaces an existing entry (Failed with EEXIST then).
FileResult MakeSymbolicLink(std::string_view target, std::string_view linkPath);
/// Changes the current directory.
FileResult ChangeDirectory(std::string_view path);
/// The current directory as a host path ("" when it cannot be read).
std::string CurrentDirectory();
/// Copies a file by blocks to a new target (never replacing one), size checked, flushed to
/// disk unless `flushToDisk` is false (a copy that only has to outlive the program, not the
/// machine: the caller drops it again moments later); a partial target is removed on failure.
FileResult CopyFile(std::string_view from, std::string_view to, bool flushToDisk = true);
/// Puts the data of the files at the host paths `paths` and the names in their directories
/// on the disk: the writing of all is started first, then each is waited for, so that many
/// small files cost little more than one. `flushed[i]` tells whether path i made it.
void FlushFilesToDisk(const std::vector<std::string>& paths, std::vector<bool>& flushed);
/// Moves a file without ever losing it: rename on one file system, else copy + flush +
/// size check + delete of the source. The copy is made under a temporary name in the
/// target's folder (".quarvel-copy." + pid + "-" + n + ".tmp", which RemoveStaleTemporaries
/// takes) and renamed to the target only when whole, so that no cut copy ever lies under
/// the target's name. On failure the source stays, a partial copy goes.
///
/// With `expected`, only that very file is moved, unchanged (FileIdentity::SameState): a
/// renamed file that turns out to be another (swapped under the name before the rename) is
/// renamed back, and a copy is made only from that file, unchanged from before the copy to
/// after it; else Failed with ESTALE and "changed since it was checked". The source name is
/// deleted after a copy only while it still names that file.
FileResult MoveFile(std::string_view from, std::string_view to, const FileIdentity* expected = nullptr);
/// True when both paths resolve to the same existing entry (device and inode).
bool SameEntry(std::string_view a, std::string_view b);
/// Writes `bytes` as the whole new content of `path`: under a temporary name in the same
/// directory, flushed, then renamed over the old file. The old file stays on failure.
FileResult WriteFileAtomically(std::string_view path, std::string_view bytes);
/// Deletes what WriteFileAtomically left in the directory `directory` when its writer was
/// killed in the middle: its temporary files ("." + name + "." + pid + "-" + n + ".tmp") of
/// processes that no longer run. A file of a process that still runs stays. With `ofFiles`,
/// only the temporaries of the files of those names (ignoring ASCII case) go: a folder that
/// holds hidden files of other kinds under names of that shape keeps them. The number of
/// files deleted.
int RemoveStaleTemporaries(std::string_view directory, const std::vector<std::string>& ofFiles = {});
/// Makes a new folder of this process's own in the folder `directory`: `prefix` + "." +
/// pid + "-" + n, its host path in `folder` ("" when none can be made: the result says why).
FileResult MakeOwnFolder(std::string_view directory, std::string_view prefix, std::string& folder);
/// Removes, with all they hold, the folders MakeOwnFolder made in `directory` with `prefix`
/// for processes that no longer run (a program killed while it used one). The number removed.
int RemoveStaleOwnFolders(std::string_view directory, std::string_view prefix);

/// Reads a whole regular file into `bytes` (anything else fails, as for File::Open).
FileResult ReadWholeFile(std::string_view path, std::string& bytes);
/// Free bytes for an unprivileged user on the file system holding `path`.
FileResult FreeSpace(std::string_view path, uint64_t& bytes);

class SignalCleanUp;

/// A rename made only if a signal ends the program (SIGINT, SIGTERM, SIGHUP, SIGQUIT; see
/// signals.h) while the object lives: the file at the host path `from` gets the name `to`,
/// never replacing anything there. For a file under a name of the program's own that must
/// get its name back however the program ends (a kill that cannot be caught leaves it for
/// the next run).
class RenameIfEnded {
 public:
  RenameIfEnded(std::string from, std::string to);
  ~RenameIfEnded();
  RenameIfEnded(const RenameIfEnded&) = delete;
  RenameIfEnded& operator=(const RenameIfEnded&) = delete;

 private:
  struct Paths {
    std::string from, to;
  };
  static void Rename(void* paths);  // the clean-up, inside the signal handler
  std::unique_ptr<Paths> paths_;
  std::unique_ptr<SignalCleanUp> cleanUp_;
};

/// An open file; closed by the destructor.
class File {
 public:
  enum class Mode { Read, ReadWrite, CreateTruncate, Append };
  File() = default;
  File(File&& other) noexcept = default;
  File& operator=(File&& other) noexcept = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  /// Opens the path text in `mode` (CreateTruncate and Append create a missing file). Read
  /// and ReadWrite open regular files only: a folder (EISDIR) or anything else that is not
  /// a regular file (EINVAL, "not a regular file") fails, as a missing file does.
  FileResult Open(std::string_view path, Mode mode);
  bool IsOpen() const { return fd_.valid(); }
  /// Reads up to `n` bytes: the count in `got` (0 at the end).
  FileResult Read(char* buf, std::size_t n, std::size_t& got);
  /// Reads up to `n` bytes at byte `offset` without moving the file position: the count in
  /// `got` (0 at or past the end). Several threads may read one file so at once.
  FileResult ReadAt(char* buf, std::size_t n, uint64_t offset, std::size_t& got) const;
  /// Writes all `n` bytes (Failed, with ENOSPC/EFBIG..., when not all could be written).
  FileResult Write(const char* buf, std::size_t n);
  /// Moves to byte `offset` from the start.
  FileResult Seek(uint64_t offset);
  /// Flushes the file's data to the disk.
  FileResult Sync();
  /// Closes; the result of close.
  FileResult Close();

 private:
  friend class ClamdSession;  // hands the descriptor itself to clamd
  Descriptor fd_;
  std::string path_;
};

}  // namespace common
