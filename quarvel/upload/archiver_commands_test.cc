/*
 * Pins down how a repack template becomes command pieces and how a start error and an exit status
 * become four digits, using literal input alone, with no files or programs.
 */
#include "quarvel/upload/archiver_commands.h"

#include <gtest/gtest.h>

#include <utility>

namespace quarvel {
namespace {

// A command line as text: outside pieces in brackets.
std::string Shown(const common::CommandLine& command) {
  // The brackets put the outside flag into the compared text, so a piece with the right characters
  // but the wrong flag fails its row.
  std::string text;
  for (const common::CommandPiece& piece : command) text += piece.outside ? "[" + piece.text + "]" : piece.text;
  return text;
}

TEST(ExpandRepackTemplate, PutsTheTokensInAsTheyAre) {
  const common::CommandLine name = {{"C:\\FILES\\", false}, {"GAME", true}, {" ", false}};
  const common::CommandLine files = {{"C:\\GT\\S.zup\\", false}, {"GAME.ARJ", true}, {"\\*.* ", false}};
  // In "100%% sure" the first "%" takes the second as its letter, so the name goes in; its
  // trailing blank and the template's make two.
  const std::pair<const char*, const char*> rows[] = {
      {"Pkzip.exe -ex %n %f -z <c:\\g\\ZIPHEAD.TXT",
       "Pkzip.exe -ex C:\\FILES\\[GAME]  C:\\GT\\S.zup\\[GAME.ARJ]\\*.*  -z <c:\\g\\ZIPHEAD.TXT"},
      {"pack %F", "pack C:\\GT\\S.zup\\[GAME.ARJ]\\*.* "},
      {"pack %x%f", "pack C:\\FILES\\[GAME] C:\\GT\\S.zup\\[GAME.ARJ]\\*.* "},  // any other letter: the name
      {"100%% sure", "100C:\\FILES\\[GAME]  sure"},
      {"ends in %", "ends in %"},
      {"%", "%"},
      {"", ""},
  };
  for (const auto& [repackTemplate, command] : rows) {
    SCOPED_TRACE(repackTemplate);
    EXPECT_EQ(Shown(ExpandRepackTemplate(repackTemplate, name, files)), command);
  }
}

TEST(PackingErrorCode, StartErrorThenExitStatus) {
  EXPECT_EQ(PackingErrorCode(0, 11), "000B");
  EXPECT_EQ(PackingErrorCode(2, 0), "0200");
  EXPECT_EQ(PackingErrorCode(0, 255), "00FF");
  // Higher bits are dropped: 0x12C leaves 2C and 0x1AB leaves AB.
  EXPECT_EQ(PackingErrorCode(0x12C, 0x1AB), "2CAB");
}

}  // namespace
}  // namespace quarvel
