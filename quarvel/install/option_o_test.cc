/*
 * Checks what the three functions return, print and write, with a fake console, scripted input and
 * temporary directories. The directory question is answered here from input that is no terminal,
 * so each case must end after one answer instead of asking again. The configuration tests look at
 * the file afterwards, once as a loaded record and once as raw bytes.
 */
#include "quarvel/install/option_o.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/fake_console.h"
#include "common/test_support/scoped_temp_dir.h"
#include "quarvel/state/configuration.h"

namespace quarvel::install {
namespace {

using common::test_support::FakeConsole;
using common::test_support::ReadFileBytes;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;

// The last three cases sit on the limit of 127. A slash and 125 letters make 126 characters, 127
// with the separator, and are taken. With 126 letters it comes to 128: as an answer this gives ""
// although /kept/ is there, and as a kept directory it is dropped.
TEST(AskUploadDirectory, TakesTheAnswerOrTheKeptDirectoryAndNothingWhenNeitherIsThere) {
  ScopedTempDir temp;
  std::filesystem::create_directory(temp / "up");
  const std::string up = temp / "up";
  struct Case {
    const char* note;
    std::string kept;
    std::string input;
    std::string chosen;
  };
  const Case cases[] = {
      {"an answer", "", up + "\n", up + "/"},
      {"an answer with blanks around it", "/kept/", "  " + up + "/  \n", up + "/"},
      {"an answer over the kept one", "/kept/", up + "\n", up + "/"},
      {"Enter takes the kept one", "/kept/", "\n", "/kept/"},
      {"no input takes the kept one", "/kept/", "", "/kept/"},
      {"a kept one without its separator", "C:\\GT\\UP", "", "C:\\GT\\UP\\"},
      {"a DOS-style answer keeps its style", "", "C:\\GT\\UPLOAD\n", "C:\\GT\\UPLOAD\\"},
      {"a missing directory is used from a pipe", "", up + "/none\n", up + "/none/"},
      {"no input, nothing kept", "", "", ""},
      {"an empty line, nothing kept", "", "\n", ""},
      {"Ctrl-C takes nothing, not even the kept one", "/kept/", "/x\x03\n", ""},
      {"126 characters and the separator fit", "", "/" + std::string(125, 'u') + "\n", "/" + std::string(125, 'u') + "/"},
      {"a longer answer is refused, not cut", "/kept/", "/" + std::string(126, 'u') + "\n", ""},
      {"a kept one too long for its separator is not offered", "/" + std::string(126, 'k'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    FakeConsole console(false);
    auto in = common::MakeScriptedInput(c.input);
    EXPECT_EQ(AskUploadDirectory(c.kept, *in, console), c.chosen) << console.Output();
    EXPECT_TRUE(console.OutputContains("Upload directory")) << console.Output();
  }
}

// The returned directory is ignored, as the console's text is what counts here: the missing
// directory is named with the separator added to the answer.
TEST(AskUploadDirectory, OffersTheKeptDirectoryInThePromptAndSaysWhenOneIsMissing) {
  FakeConsole console(false);
  auto in = common::MakeScriptedInput("/surely/not/here\n");
  AskUploadDirectory("/srv/gt/upload/", *in, console);
  EXPECT_TRUE(console.OutputContains("Upload directory [/srv/gt/upload/]: ")) << console.Output();
  EXPECT_TRUE(console.OutputContains("/surely/not/here/ does not exist")) << console.Output();
}

TEST(UploadDirectoryText, IsTreatedLikeTheTpLineOfGtCnf) {
  struct Case {
    std::string chosen;
    std::string text;
  };
  // The third directory holds no separator whose style could be followed; a slash is added, which
  // makes 127 characters.
  const Case cases[] = {
      {"/srv/gt/upload/", "/SRV/GT/UPLOAD/"},
      {"c:\\upload\\", "C:\\UPLOAD\\"},
      {std::string(126, 'a'), std::string(126, 'A') + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    EXPECT_EQ(UploadDirectoryText(c.chosen), c.text);
  }
}

// The other three fields must come back as they were written: the whole record is saved, so one of
// them lost in loading would show here.
TEST(KeepUploadDirectory, ChangesOnlyThatFieldOfTheFile) {
  ScopedTempDir temp;
  const std::string path = temp / "quarvel.CFG";
  WriteFileBytes(path, "FirstRun = false\nSysopName = \"Jane Sysop\"\nVerboseLog = false\n");
  std::string message;
  ASSERT_TRUE(KeepUploadDirectory(path, "/srv/gt/upload/", message)) << message;
  Configuration c;
  ASSERT_EQ(LoadConfiguration(path, c).status, ConfigurationLoad::Status::Loaded);
  EXPECT_EQ(c.LastUploadDirectory, "/srv/gt/upload/");
  EXPECT_EQ(c.SysopName, "Jane Sysop");
  EXPECT_FALSE(c.VerboseLog);
  EXPECT_FALSE(c.FirstRun);
}

// Comparing the bytes shows that the failed load returns before the save and that the file is not
// rewritten with defaults.
TEST(KeepUploadDirectory, LeavesAFileItCannotReadAlone) {
  ScopedTempDir temp;
  const std::string path = temp / "quarvel.CFG";
  const std::string bad = "FirstRun = maybe\n";
  WriteFileBytes(path, bad);
  std::string message;
  EXPECT_FALSE(KeepUploadDirectory(path, "/srv/gt/upload/", message));
  EXPECT_FALSE(message.empty());
  EXPECT_EQ(ReadFileBytes(path), bad);
}

}  // namespace
}  // namespace quarvel::install
