/*
 * Checks the bridge's text formats from both ends: requests written and read back, requests
 * refused, tails split into words, file names sorted into kinds, answers framed as records and
 * output converted for a DOS screen. Most tests walk a table of rows, and SCOPED_TRACE names the
 * row in a failure. The expected bytes are spelled out by hand, so a change of format on both the
 * writing and the reading side still fails here.
 */
#include "common/text/bridge_protocol.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// Takes the wait limit as text and joins the lines itself, since BridgeRequest holds a number and
// could not express a wait such as "1e3".
std::string Request(std::string_view program, std::string_view directory, std::string_view wait,
                    std::string_view tail) {
  return "QUARVEL-BRIDGE 1\r\n" + std::string(program) + "\r\n" + std::string(directory) + "\r\n" +
         std::string(wait) + "\r\n" + std::string(tail) + "\r\n";
}

TEST(BridgeRequest, WhatTheDosProgramsWriteReadsBackExactly) {
  // The leading blank, the byte above 127 and the quotes in the tail must all survive, because the
  // tail is kept as raw bytes.
  const BridgeRequest written{"QUARVEL", "C:\\GT", 10, " /U C:\\GT\\X.BBS \x81 \"a b\""};
  BridgeRequest read;
  ASSERT_EQ(ParseBridgeRequest(BridgeRequestBytes(written), read), "");
  EXPECT_EQ(read.program, written.program);
  EXPECT_EQ(read.currentDirectory, written.currentDirectory);
  EXPECT_EQ(read.waitSeconds, 10u);
  EXPECT_EQ(read.tail, written.tail);
  // `read` still holds the first request, so this also shows that an empty tail replaces an older
  // one. The root folder and 3600 are the limits still accepted.
  ASSERT_EQ(ParseBridgeRequest(Request("GTUSERNUM", "D:\\", "3600", ""), read), "");
  EXPECT_EQ(read.tail, "");
}

TEST(BridgeRequest, RefusesWhatNoDosProgramOfOursWrites) {
  struct Row {
    const char* note;
    // A std::string rather than a char pointer, as one row carries a NUL.
    std::string bytes;
    const char* why;
  };
  // The parser reports the first rule broken, so a row should be valid up to the rule it is about.
  // The long folder has 3 + 65 = 68 characters, one past the limit of 67; the long tail has 128,
  // one past 127. The oversized row also has text after its fifth line, but the size is checked
  // first.
  const Row rows[] = {
      {"another program", Request("COMMAND", "C:\\", "10", ""), "neither QUARVEL nor GTUSERNUM"},
      {"a path to a program", Request("C:\\QUARVEL\\QUARVEL.EXE", "C:\\", "10", ""), "neither QUARVEL nor GTUSERNUM"},
      {"a lower-case name", Request("quarvel", "C:\\", "10", ""), "neither QUARVEL nor GTUSERNUM"},
      {"a shell line as program", Request("QUARVEL;sh", "C:\\", "10", ""), "neither QUARVEL nor GTUSERNUM"},
      {"another magic", "QUARVEL-BRIDGE 2\r\nQUARVEL\r\nC:\\\r\n10\r\n\r\n", "the first line"},
      {"lines ended by LF", "QUARVEL-BRIDGE 1\nQUARVEL\nC:\\\n10\n\n", "the first line"},
      {"four lines", "QUARVEL-BRIDGE 1\r\nQUARVEL\r\nC:\\\r\n10\r\n", "fewer than five"},
      {"a sixth line", Request("QUARVEL", "C:\\", "10", "") + "rm -rf /\r\n", "more than five"},
      {"no drive", Request("QUARVEL", "\\GT", "10", ""), "drive letter"},
      {"a Linux folder", Request("QUARVEL", "/etc", "10", ""), "drive letter"},
      {"a .. part", Request("QUARVEL", "C:\\GT\\..\\..", "10", ""), "\"..\" part"},
      {"a slash", Request("QUARVEL", "C:\\GT/../x", "10", ""), "\":\" or \"/\""},
      {"a long folder", Request("QUARVEL", "C:\\" + std::string(65, 'A'), "10", ""), "longer than DOS"},
      {"a wait of 0", Request("QUARVEL", "C:\\", "0", ""), "1 to 3600"},
      {"a wait past the limit", Request("QUARVEL", "C:\\", "3601", ""), "1 to 3600"},
      {"a wait that is no number", Request("QUARVEL", "C:\\", "1e3", ""), "1 to 4 digits"},
      {"a long tail", Request("QUARVEL", "C:\\", "10", std::string(128, 'x')), "longer than DOS"},
      {"a NUL in the tail", Request("QUARVEL", "C:\\", "10", std::string("/O\0x", 4)), "NUL, CR or LF"},
      {"a lone LF in the tail", Request("QUARVEL", "C:\\", "10", "/O\nx"), "NUL, CR or LF"},
      {"oversized", Request("QUARVEL", "C:\\", "10", "") + std::string(600, ' '), "larger than 512"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    BridgeRequest request;
    const std::string why = ParseBridgeRequest(row.bytes, request);
    // Only a part of the message is compared. An accepted request gives "", in which no expected
    // text is found, so it fails here as well.
    EXPECT_NE(why.find(row.why), std::string::npos) << why;
    EXPECT_EQ(request.program, "") << "nothing taken from a refused request";
  }
}

TEST(BridgeRequest, TheParametersAreTheWordsDosProgramsRead) {
  struct Row {
    const char* tail;
    std::vector<std::string> words;
  };
  // Quotes do not group: "a b" in quotes comes out as two words, each with its own quote. Shell
  // characters are plain text.
  const Row rows[] = {
      {"", {}},
      {"   ", {}},
      {" /O", {"/O"}},
      {" /U C:\\GT\\USERS.BBS", {"/U", "C:\\GT\\USERS.BBS"}},
      {"\t/UC:\\X.BBS\tmore ", {"/UC:\\X.BBS", "more"}},
      {" \"a b\" ; rm -rf / $(x)", {"\"a", "b\"", ";", "rm", "-rf", "/", "$(x)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(DosParameters(row.tail), row.words);
  }
}

TEST(BridgeFiles, OnlyExactUpperCaseRequestNamesAreTheBridges) {
  struct Row {
    const char* name;
    BridgeFileKind kind;
  };
  // Case matters differently by extension: a lower-case ".req" is Foreign, but a lower-case ".out"
  // is None, since only names ending like a request are singled out. "AB_2CD34.REQ" has the right
  // length and fails on its underscore alone.
  const Row rows[] = {
      {"AB12CD34.REQ", BridgeFileKind::Request}, {"AB12CD34.OUT", BridgeFileKind::Answer},
      {"AB12CD34.BRK", BridgeFileKind::Stop},    {"ab12cd34.req", BridgeFileKind::Foreign},
      {"AB12CD3.REQ", BridgeFileKind::Foreign},  {"AB12CD345.REQ", BridgeFileKind::Foreign},
      {"AB_2CD34.REQ", BridgeFileKind::Foreign}, {"../../X.REQ", BridgeFileKind::Foreign},
      {"AB12CD34.out", BridgeFileKind::None},    {"quarvel.LOG", BridgeFileKind::None},
      {"QBRIDGE.LCK", BridgeFileKind::None},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string id;
    EXPECT_EQ(BridgeFileKindOf(row.name, id), row.kind);
    if (row.kind == BridgeFileKind::Request) {
      EXPECT_EQ(id, "AB12CD34");
    }
  }
}

TEST(BridgeAnswer, RecordsCarryAnyLengthInPiecesOf255) {
  EXPECT_EQ(AnswerRecords(kAnswerOutput, ""), "");
  const std::string records = AnswerRecords(kAnswerOutput, std::string(300, 'x'));
  // 300 bytes make two records, each with a type and a length byte: 255 bytes in the first and 45
  // in the second.
  ASSERT_EQ(records.size(), 2u + 255 + 2 + 45);
  EXPECT_EQ(records.substr(0, 2), std::string("O\xFF"));
  // The second header follows the first record's 2 + 255 bytes, hence offset 257; hex 2D is 45.
  EXPECT_EQ(records.substr(257, 2), std::string("O\x2D"));
  EXPECT_EQ(EndRecord(255), std::string("E\x01\xFF"));
  // The explicit length keeps the NUL, at which the literal alone would end.
  EXPECT_EQ(AliveRecord(), std::string("H\0", 2));
}

TEST(BridgeAnswer, OutputComesBackInCodePage437WithDosLineEnds) {
  struct Row {
    const char* note;
    std::vector<std::string> pieces;
    std::string shown;
  };
  const Row rows[] = {
      {"line feeds get their carriage return", {"a\nb\r\nc\n"}, "a\r\nb\r\nc\r\n"},
      {"CR and LF in two pieces", {"a\r", "\nb\n"}, "a\r\nb\r\n"},
      {"code page 437 letters", {"M\xC3\x9CNCHEN \xE2\x95\x90"}, "M\x9A" "NCHEN \xCD"},
      {"a letter cut between pieces", {"\xC3", "\x9C!"}, "\x9A!"},
      {"a box character cut twice", {"\xE2", "\x95", "\x90"}, "\xCD"},
      {"no UTF-8", {"\xFF\xC3(\x80"}, "?" "?(?"},
      {"no code page 437 form", {"\xE2\x82\xAC"}, "?"},
      {"control codes", {"\x1b[2J\x07"}, "?[2J?"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // A new object for each row, so no held-back byte or remembered CR leaks into the next, yet
    // one object for all pieces of a row, which the cut characters depend on.
    DosScreenOutput screen;
    std::string shown;
    for (const std::string& piece : row.pieces) shown += screen.Convert(piece);
    EXPECT_EQ(shown, row.shown);
  }
}

}  // namespace
}  // namespace common
