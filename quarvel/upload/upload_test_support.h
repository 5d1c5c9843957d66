// Test support of the walk, the pipeline, the moves and the lists: a run state over a
// temporary host with an upload directory, a file area, a signature file that knows one
// test pattern, and the Linux archivers of the presets.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarvel/upload/signature_test_support.h"

namespace quarvel::test_support {

/// Bytes the test signature file knows as "TestVirus Virus".
inline constexpr std::string_view kInfectedBytes = "<<QUARVEL-TEST-INFECTION>>";
/// A documentation text that names the upload public domain by the phrase list's entry.
inline constexpr std::string_view kPdDocument = "This program is PUBLIC DOMAIN.\r\n";

/// `size` bytes that no packer can make smaller (the same every time).
std::string Noise(std::size_t size);

/// The bytes of a DOS text file of these lines (CR LF after each).
std::string Dos(const std::vector<std::string>& lines);

/// A run state for the upload steps. Layout under the temporary folder:
///   PROG/   program directory: QUARVEL.SIG, ZIPHEAD.TXT, PD-LIST.zup ("PUBLIC DOMAIN"), logs
///   GT/     host directory, with the work root GT/S.zup made
///   GT/UPLOAD/   the upload directory (UploadDirectory holds its text in upper case)
///   FILES/  the file area (DestinationDirectory)
/// StartDirectory is the temporary folder, and the test runs there; the current directory
/// of the test process is put back at the end.
class UploadTest : public ::testing::Test {
 protected:
  UploadTest();
  ~UploadTest() override;

  std::string Root() const { return scan.temp.path(); }
  std::string UploadDir() const { return Root() + "/GT/UPLOAD/"; }
  std::string FilesDir() const { return Root() + "/FILES/"; }
  std::string WorkRoot() const { return Root() + "/GT/S.zup"; }

  /// Writes a file (directories made on the way); `dosTime` sets its modification time.
  void Write(const std::string& path, std::string_view bytes, std::optional<uint32_t> dosTime = std::nullopt) const;
  std::string Read(const std::string& path) const;
  bool Exists(const std::string& path) const;
  /// The names in a directory, sorted ("" for a missing directory gives none).
  std::vector<std::string> Names(const std::string& directory) const;
  /// Makes a ZIP archive at `path` of these files (name, bytes) with Info-ZIP zip; a name
  /// may hold a folder ("SUB/X.TXT"), and one ending in "/" is stored as an empty folder.
  /// `links` adds symbolic links (name, target) stored as links.
  void MakeZip(const std::string& path, const std::map<std::string, std::string>& files,
               const std::map<std::string, std::string>& links = {}) const;
  /// The work root's entries but the spare work directory, which must be empty (a test
  /// failure when not): what the checks left.
  std::vector<std::string> WorkLeft() const;
  /// The path text the walk hands a handler for an upload named `name`.
  std::string UploadPath(std::string_view name) const { return state.UploadDirectory.str() + std::string(name); }

  std::vector<std::string> Activity() const { return scan.ActivityMessages(); }
  bool Logged(std::string_view message) const { return scan.Logged(message); }
  std::vector<std::string> LoggedWith(std::string_view prefix) const { return scan.LoggedWith(prefix); }

  ScanState scan;
  RunState& state = scan.state;

 private:
  std::string savedDirectory_;
};

}  // namespace quarvel::test_support
