// An upload directory that is one of the folders uploads are moved to, or that holds one of
// the sysop's own folders at any depth: a call re-checked the file area's files and billed
// the caller for them, or with EraseRejected erased what the virus folder holds, and
// "quarvel --check" said all was in order. Each such TP= line now stops the run with 255
// and one line naming the TP= line, the folder and why, before anything is touched, and
// --check says PROBLEM with the fix.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/checked_host.h"

namespace e2e {
namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

class RefusedUploadDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(BinDir().empty()) << "QUARVEL_BIN_DIR is not set";
    checked_.Configure("EraseRejected = true\n");
    for (const char* sub : {"BADFI", "IDIOT", "NODOC", "NOTPD"}) fs::create_directories(checked_.FilesDir() + sub);
    // What the sysop's folders hold, which a call must never take for uploads.
    host_.WriteFile(checked_.FilesDir() + "OLDGAME.ZIP", ZipOf(GoodFiles()));
    host_.WriteFile(checked_.FilesDir() + "NODOC/NODOCS.ZIP", ZipOf({{"GAME.EXE", Incompressible(2000, 3)}}));
    host_.WriteFile(checked_.VirusDir() + "EICAR.COM", EicarBytes());
    checked_.Upload("GAME.ZIP", ZipOf(GoodFiles()));
  }
  // Everything under the host's root but the lock files a run takes before it looks.
  std::map<std::string, std::string> Tree() const {
    std::map<std::string, std::string> tree = TreeSnapshot(host_.Root());
    std::erase_if(tree, [](const auto& entry) { return entry.first.ends_with(".LCK"); });
    return tree;
  }

  CheckedHost checked_;
  BbsHost& host_ = checked_.host;
};

TEST_F(RefusedUploadDirectory, TheFileAreaAProblemFolderTheVirusFolderOrAFolderAboveThemIsRefused) {
  const std::string files = checked_.FilesDir(), virus = checked_.VirusDir();
  fs::create_symlink(checked_.FilesDir(), host_.Root() + "/filelink");
  fs::create_directories(host_.Root() + "/AREA/FILES");
  fs::create_directories(host_.Root() + "/VAULT/OLD/VIRUS");
  struct Row {
    std::string note;
    std::string tp;          // GT.CNF's TP= line
    std::string toml;        // settings of the row ("" the fixture's)
    std::string why;         // after ", which "
  };
  const Row rows[] = {
      {"the file area", files, "", "is the file area (DestinationDirectory) " + files},
      {"the file area by a link", host_.Root() + "/filelink/", "", "is the file area (DestinationDirectory) " + files},
      {"a problem folder", files + "NODOC/", "", "is the problem folder " + files + "NODOC"},
      {"a problem folder in another case", files + "idiot", "", "is the problem folder " + files + "IDIOT"},
      {"the virus folder", virus, "", "is the virus folder (VirusDirectory) " + virus},
      {"the virus folder by a .. path", files + "../VIRUS", "", "is the virus folder (VirusDirectory) " + virus},
      {"a folder above the host directory", host_.Root() + "/", "", "holds the host directory " + host_.HostDir()},
      {"a folder above the file area", host_.Root() + "/AREA/",
       "DestinationDirectory = \"" + host_.Root() + "/AREA/FILES/\"\n",
       "holds the file area (DestinationDirectory) " + host_.Root() + "/AREA/FILES/"},
      {"a folder two above the virus folder", host_.Root() + "/VAULT/",
       "VirusDirectory = \"" + host_.Root() + "/VAULT/OLD/VIRUS/\"\n",
       "holds the virus folder (VirusDirectory) " + host_.Root() + "/VAULT/OLD/VIRUS/"},
      {"a file area not made yet inside the upload directory", host_.UploadDir(),
       "DestinationDirectory = \"" + host_.UploadDir() + "AREA/\"\n",
       "holds the file area (DestinationDirectory) " + host_.UploadDir() + "AREA/"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    checked_.Configure("EraseRejected = true\n" + row.toml);
    host_.WriteGtCnfFor(row.tp);
    const std::string upload = AsciiUpper(row.tp) + (row.tp.back() == '/' ? "" : "/");
    const std::string line = "the TP= line of " + host_.HostDir() + "GT.CNF names the upload directory " + upload +
                             ", which " + row.why + "; the run stops and touches nothing";
    const auto before = Tree();
    const ProgramRun run = checked_.Check();
    EXPECT_EQ(run.exitCode, 255) << run.Both();
    EXPECT_TRUE(Has(run.out, "\n" + line + "\n")) << line << "\n" << run.out;
    EXPECT_EQ(Tree(), before) << "the run touched something";

    const ProgramRun check = host_.Run({"--check"});
    EXPECT_EQ(check.exitCode, 1) << check.Both();
    EXPECT_TRUE(Has(check.out, "\nPROBLEM  upload directory: " + line +
                                   "; make the TP= line of GT.CNF name the folder where the host puts the uploads, "
                                   "and nothing else\n"))
        << check.out;
    EXPECT_TRUE(Has(check.out, "\nskipped  description lists: not checked: the upload directory is refused\n"))
        << check.out;
    EXPECT_EQ(Tree(), before) << "--check touched something";
  }
}

// The program directory at any depth below the upload directory (an installation kept in
// a folder of the host's uploads' parent), also refused.
TEST_F(RefusedUploadDirectory, AFolderAboveTheProgramDirectoryIsRefused) {
  fs::create_directories(host_.Root() + "/NODE");
  fs::rename(host_.ProgramDir(), host_.Root() + "/NODE/QUARVEL");
  host_.WriteGtCnfFor(host_.Root() + "/NODE");
  LaunchOptions launch;
  launch.env["GTPATH"] = host_.HostDir();
  launch.workingDirectory = host_.Root();
  const auto before = Tree();
  const ProgramRun run = RunProgram({host_.Root() + "/NODE/QUARVEL/quarvel"}, launch);
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, "names the upload directory " + AsciiUpper(host_.Root()) +
                               "/NODE/, which holds the program directory " + host_.Root() +
                               "/NODE/QUARVEL/; the run stops and touches nothing\n"))
      << run.out;
  EXPECT_EQ(Tree(), before);
}

// List mode (MoveUploads off) checks a folder in place and moves only infected uploads:
// the file area may be its upload directory, as ever; the virus folder may not.
TEST_F(RefusedUploadDirectory, ListModeMayCheckTheFileAreaInPlaceButNotTheVirusFolder) {
  checked_.Configure("MoveUploads = false\nEraseRejected = true\n", checked_.FilesDir());
  host_.WriteGtCnfFor(checked_.FilesDir());
  ProgramRun run = checked_.Check();
  EXPECT_EQ(run.exitCode, 32) << run.Both();
  EXPECT_TRUE(checked_.Logged("THANKS for OLDGAME.ZIP")) << checked_.Log();

  host_.WriteGtCnfFor(checked_.VirusDir());
  const auto before = Tree();
  run = checked_.Check();
  EXPECT_EQ(run.exitCode, 255) << run.Both();
  EXPECT_TRUE(Has(run.out, ", which is the virus folder (VirusDirectory) " + checked_.VirusDir() +
                               "; the run stops and touches nothing\n"))
      << run.out;
  EXPECT_EQ(Tree(), before);
}

}  // namespace
}  // namespace e2e
