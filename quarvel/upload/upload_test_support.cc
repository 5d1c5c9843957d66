/*
 * Builds the surroundings in which upload tests run: a program directory with signature, header
 * and list files, upload, file and work directories, and a run state pointing at them. The
 * constructor also makes the test root the current directory, and the destructor goes back to the
 * saved one. The helpers write, read and list files there and pack real archives with the zip
 * program.
 */
#include "quarvel/upload/upload_test_support.h"

#include <filesystem>

#include "common/platform/disk.h"
#include "common/platform/process.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "quarvel/signatures/signature_file.h"
#include "quarvel/signatures/signature_test_support.h"
#include "quarvel/state/archiver_presets.h"
#include "quarvel/upload/work_directory.h"

namespace quarvel::test_support {

std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  // The seed is fixed, so every call gives the same bytes for a size, and a shorter result is the
  // start of a longer one. It must not be zero: the shifts and XORs would then yield zeros
  // forever.
  uint32_t x = 2463534242u;
  for (char& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  return bytes;
}

std::string Dos(const std::vector<std::string>& lines) { return common::JoinDosLines(lines); }

UploadTest::UploadTest() : savedDirectory_(std::filesystem::current_path().string()) {
  std::vector<std::string> tokens;
  // The one signature is made from the first 12 bytes of the infected sample, so a file holding
  // those bytes matches it as TestVirus.
  const std::string hex = Hex(kInfectedBytes.substr(0, 12));
  for (std::size_t i = 0; i < hex.size(); i += 2) tokens.push_back(hex.substr(i, 2));
  Write(scan.ProgramDir() + "QUARVEL.SIG", SignatureFileBytes({RecordTextOf(tokens, 'V', "TestVirus")}));
  Write(scan.ProgramDir() + "ZIPHEAD.TXT", Dos({"Checked upload"}));
  Write(scan.ProgramDir() + "PD-LIST.zup", Dos({"PUBLIC DOMAIN"}));
  std::filesystem::create_directories(UploadDir());
  std::filesystem::create_directories(FilesDir());

  state.HostDirectory = Root() + "/GT/";
  state.WorkRootDirectory = WorkRoot();
  std::filesystem::create_directories(WorkRoot());
  // Upper-cased although the folder on disk keeps its own spelling, so the code under test has to
  // find it ignoring case.
  state.UploadDirectory = common::UpperCase(UploadDir());
  state.StartDirectory = Root();
  state.CallerFullName = "JOHN SMITH";
  state.PdList = {BoundedText<80>("PUBLIC DOMAIN")};
  state.PdCount = 1;
  // The presets come before the single settings below, so that those have the last word.
  ApplyLinuxArchivers(state.config, scan.ProgramDir() + "ZIPHEAD.TXT");
  state.config.DestinationDirectory = FilesDir();
  state.config.VerboseLog = true;
  state.config.EraseRejected = false;
  state.config.MoveUploads = true;
  state.config.ProgramTimeLimit = 30;
  std::filesystem::current_path(Root());
}

UploadTest::~UploadTest() {
  std::error_code ignored;
  std::filesystem::current_path(savedDirectory_, ignored);
}

void UploadTest::Write(const std::string& path, std::string_view bytes, std::optional<uint32_t> dosTime) const {
  common::test_support::WriteFileBytes(path, bytes);
  // Set after the write, which would otherwise replace it with the current time.
  if (dosTime) common::SetFileTime(path, *dosTime);
}

std::string UploadTest::Read(const std::string& path) const { return common::test_support::ReadFileBytes(path); }

bool UploadTest::Exists(const std::string& path) const {
  std::error_code ignored;
  // Looks at the entry itself without following it, so a link whose target is gone still counts as
  // there.
  return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::vector<std::string> UploadTest::Names(const std::string& directory) const {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> UploadTest::WorkLeft() const {
  std::vector<std::string> left;
  for (const std::string& name : Names(WorkRoot())) {
    if (name != kSpareWorkName) left.push_back(name);
    else EXPECT_TRUE(Names(WorkRoot() + "/" + name).empty()) << "the spare holds nothing";
  }
  return left;
}

// The ASSERT checks leave only this function, so a caller goes on after a failed zip unless it
// checks for fatal failures itself.
void UploadTest::MakeZip(const std::string& path, const std::map<std::string, std::string>& files,
                         const std::map<std::string, std::string>& links) const {
  static int made = 0;
  const std::string stage = Root() + "/STAGE" + common::Decimal(++made);
  std::filesystem::create_directories(stage);
  // The -y option stores symbolic links as links; without it zip would follow them and pack their
  // targets.
  common::CommandLine command = {{"zip -q -X -y ", false}, {path, true}};
  for (const auto& [name, bytes] : files) {
    // A name ending in "/" makes a folder and its bytes are ignored. The map is sorted, so "SUB/"
    // comes before "SUB/A.TXT" and the folder exists when the file is written.
    if (name.ends_with('/')) std::filesystem::create_directories(stage + "/" + name);
    else common::test_support::WriteFileBytes(stage + "/" + name, bytes);
    command.push_back({" ", false});
    command.push_back({name, true});
  }
  for (const auto& [name, target] : links) {
    std::filesystem::create_symlink(target, stage + "/" + name);
    command.push_back({" ", false});
    command.push_back({name, true});
  }
  common::RunOptions options;
  // Entry names are relative to the stage, so the archive holds them without its path. A relative
  // archive path would also be resolved there and be deleted with the stage.
  options.workingDirectory = stage;
  common::RunResult result = common::RunDirect(command, options);
  ASSERT_EQ(result.startError, 0);
  ASSERT_EQ(result.exitStatus, 0);
  std::filesystem::remove_all(stage);
}

}  // namespace quarvel::test_support
