/*
 * Passes file operations on to the real disk unless an error was set for the path's place, and
 * logs each request before deciding. Both failure maps are keyed by the resolved place, so
 * different spellings of one path meet in one entry.
 */
#include "common/test_support/fake_disk.h"

#include <filesystem>
#include <system_error>

#include "common/platform/dos_path.h"

namespace common::test_support {

std::string FakeDisk::Place(std::string_view path) {
  std::error_code ignored;
  // The file need not exist yet: the existing part is resolved and the rest only normalised.
  return std::filesystem::weakly_canonical(ToHostPath(path), ignored).string();
}

void FakeDisk::FailReading(std::string_view path, int error) { readFailures_[Place(path)] = error; }

void FakeDisk::FailWriting(std::string_view path, int error) { writeFailures_[Place(path)] = error; }

int FakeDisk::ErrorFor(const std::map<std::string, int>& failures, std::string_view path) {
  const auto found = failures.find(Place(path));
  // Zero stands for no failure, so setting error 0 for a path cancels an earlier one.
  return found == failures.end() ? 0 : found->second;
}

FileResult FakeDisk::OpenFile(File& file, std::string_view path, File::Mode mode) {
  calls_.push_back("open " + std::string(path));
  const bool reads = mode == File::Mode::Read || mode == File::Mode::ReadWrite;
  const bool writes = mode != File::Mode::Read;
  int error = reads ? ErrorFor(readFailures_, path) : 0;
  // For ReadWrite the read error wins: with EACCES set for reading and ENOSPC for writing, the
  // caller gets EACCES.
  if (error == 0 && writes) error = ErrorFor(writeFailures_, path);
  if (error == 0) return real_.OpenFile(file, path, mode);
  file.Close();
  return FileFailure("open", ToHostPath(path), error);
}

FileResult FakeDisk::ReadWholeFile(std::string_view path, std::string& bytes) {
  calls_.push_back("read " + std::string(path));
  bytes.clear();
  if (const int error = ErrorFor(readFailures_, path)) return FileFailure("open", ToHostPath(path), error);
  return real_.ReadWholeFile(path, bytes);
}

FileResult FakeDisk::WriteFileAtomically(std::string_view path, std::string_view bytes) {
  calls_.push_back("write " + std::string(path));
  if (const int error = ErrorFor(writeFailures_, path)) return FileFailure("open", ToHostPath(path), error);
  return real_.WriteFileAtomically(path, bytes);
}

}  // namespace common::test_support
