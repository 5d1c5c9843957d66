#include "quarvel/tools/telling.h"

#include <gtest/gtest.h>

namespace quarvel {
namespace {

// The private host's folders lie inside one another (GT/UPLOAD/ in GT/), appear with and
// without their last "/", and in upper case in the lines of the upper-cased upload path;
// each must be told as the installation's own, and nothing else changed.
TEST(Telling, EachPrivateFolderIsToldAsTheInstallationsOwn) {
  Telling telling;
  telling.Add("/tmp/q-1/GT/", "(work root)/");
  telling.Add("/tmp/q-1/GT/UPLOAD/", "");
  telling.Add("/tmp/q-1/FILES/", "/srv/files/");
  struct Case {
    const char* note;
    std::string text, told;
  };
  const Case cases[] = {
      {"a folder inside another", "moved /tmp/q-1/GT/UPLOAD/GAME.ZIP", "moved GAME.ZIP"},
      {"the outer folder", "work folder /tmp/q-1/GT/W1", "work folder (work root)/W1"},
      {"without its last separator", "moved GAME.ZIP to /tmp/q-1/FILES", "moved GAME.ZIP to /srv/files"},
      {"in upper case", "unpacked /TMP/Q-1/GT/UPLOAD/GAME.ZIP", "unpacked GAME.ZIP"},
      {"twice in a line", "/tmp/q-1/FILES/A and /tmp/q-1/FILES/B", "/srv/files/A and /srv/files/B"},
      {"nothing to tell", "tested GAME.ZIP 12 Kb", "tested GAME.ZIP 12 Kb"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(telling.Tell(c.text), c.told);
  }
}

}  // namespace
}  // namespace quarvel
