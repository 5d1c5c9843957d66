#include "quarvel/tools/kept_console.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

// The walk writes a line in pieces (a name, then its outcome), clears a progress row and
// shows what an archiver wrote; the lines kept are what a console that is no terminal
// would show: a progress count as it ends, no escape character of an entry's name.
TEST(KeptConsole, KeepsTheLinesAsARedirectedConsoleShowsThem) {
  KeptConsole console;
  console.Write("unpacking GAME.ZIP");
  console.WriteLine(" done");
  console.ClearRow();  // nothing pending: no line
  console.Write("42%");
  console.ClearRow();  // ends the pending text
  console.WriteProgramText("Extracting A.TXT   10%\rExtracting A.TXT  100%\n  inflating: \x1b]0;B.TXT\n");
  console.Write("the end");
  const std::vector<std::string> expected = {"unpacking GAME.ZIP done", "42%", "Extracting A.TXT  100%",
                                             "  inflating: ]0;B.TXT", "the end"};
  EXPECT_EQ(console.Lines(), expected);
  EXPECT_FALSE(console.IsTerminal());
}

}  // namespace
}  // namespace quarvel
