#include "quarvel/tools/check_archivers.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/test_support/scoped_environment.h"
#include "quarvel/tools/check_test_support.h"

namespace quarvel {
namespace {

using common::test_support::ScopedEnvironment;
using namespace quarvel::test_support;

// The ways an archiver command's program is not there, each with what to do: a misspelt or
// missing program on PATH (with the Debian package of one the presets know), a program
// named by its path that is missing or cannot be run, an empty command.
TEST(CheckArchiverProgram, EachWayAProgramIsNotThereSaysWhatToDo) {
  ScopedTempDir temp;
  namespace fs = std::filesystem;
  WriteFileBytes(temp / "bin/mytool", "#!/bin/sh\n");
  fs::permissions(temp / "bin/mytool", fs::perms::owner_all);
  WriteFileBytes(temp / "tools/plain", "not a program");
  ScopedEnvironment path("PATH", temp / "bin");
  struct Case {
    const char* note;
    std::string command;
    std::string line;
  };
  const Case cases[] = {
      {"found on PATH", "mytool x -y", "ok       unpacker: " + temp / "bin/mytool"},
      {"a program of the presets not installed", "arj e -y",
       "PROBLEM  unpacker: arj is not found on PATH; install it (Debian package arj), or fix it"},
      {"a misspelt program", "arjj e -y", "PROBLEM  unpacker: arjj is not found on PATH; fix it"},
      {"named by a path that is missing", temp / "tools/none" + " e",
       "PROBLEM  unpacker: " + temp / "tools/none" + " does not exist; fix it"},
      {"named by a path, not executable", temp / "tools/plain" + " e",
       "PROBLEM  unpacker: " + temp / "tools/plain" +
           " cannot be run (not an executable file); make it executable (chmod +x), or fix it"},
      {"an empty command", "", "PROBLEM  unpacker: the command is empty; fix it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RunState state;
    state.StartDirectory = temp.path() + "/";
    CheckLines check = QuietLines();
    CheckArchiverProgram(state, check, "unpacker", c.command, "fix it");
    EXPECT_EQ(TextsOf(check), std::vector<std::string>{c.line});
  }
}

}  // namespace
}  // namespace quarvel
