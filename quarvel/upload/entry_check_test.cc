/*
 * Feeds the entry checks fixed banners, fixed listings and real temporary folders, and compares
 * what comes back as plain strings. The tables hold lister output as literals, so no test here
 * starts an archiver itself; only the LookAtWorkDirectory tests make files. ParseListing's entries
 * are compared through Shown, findings through Lines, which runs them through FindingLine, so a
 * change to the log line's wording breaks the tests of the other functions too. One test takes the
 * whole path of a listing: text to entries, entries to findings, findings to lines.
 */
#include "quarvel/upload/entry_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/test_support/scoped_temp_dir.h"

namespace quarvel {
namespace {

namespace fs = std::filesystem;
using common::test_support::ScopedTempDir;
using common::test_support::WriteFileBytes;
using Reason = EntryFinding::Reason;

// Entries as "kind:name" words, for comparing listings at a glance.
std::vector<std::string> Shown(const std::vector<ListedEntry>& entries) {
  std::vector<std::string> shown;
  for (const ListedEntry& entry : entries) {
    // The word starts as "file", so a kind added to EntryKind without a case below would be shown
    // as a file.
    const char* kind = "file";
    switch (entry.kind) {
      case EntryKind::File:
        break;
      case EntryKind::Folder:
        kind = "folder";
        break;
      case EntryKind::Link:
        kind = "link";
        break;
      case EntryKind::HardLink:
        kind = "hardlink";
        break;
      case EntryKind::Device:
        kind = "device";
        break;
    }
    // The entry's size is left out, so a size read wrongly does not show here; the
    // folder-with-data test is the one that depends on sizes.
    shown.push_back(std::string(kind) + ":" + entry.name);
  }
  return shown;
}

// Turns findings into log lines under the one upload name UP.ZIP, which is why every expected line
// in the tables carries it. The order is kept, so comparing the result checks the order of the
// findings as well.
std::vector<std::string> Lines(const std::vector<EntryFinding>& findings) {
  std::vector<std::string> lines;
  for (const EntryFinding& finding : findings) lines.push_back(FindingLine(finding, "UP.ZIP"));
  return lines;
}

// An unpacker is what it answers when started alone, whatever it is called: the banners of
// Debian's archivers as they print them, and answers of programs that list but do not
// unpack, or are no archivers at all.
TEST(UnpackerKindOfAnswer, KnowsEachUnpackerByItsBanner) {
  // Two traps sit in these rows. The 7-Zip and ARJ banners differ in how they start: 7-Zip's
  // begins with an empty line, which must not hide the first words. The "stubborn" row has "UnZip
  // 6.00" on its second line and must stay Unknown, so searching the whole answer for a known name
  // would be wrong.
  struct Row {
    const char* answer;
    UnpackerKind kind;
  } rows[] = {
      {"UnZip 6.00 of 20 April 2009, by Debian. Original by Info-ZIP.\n\nUsage: unzip [-Z] ...", UnpackerKind::Unzip},
      {"\n7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-06-25\n", UnpackerKind::SevenZip},
      {"\n7-Zip [64] 16.02 : Copyright (c) 1999-2016 Igor Pavlov : 2016-05-21\n", UnpackerKind::SevenZip},
      {"ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\nArchive name argument missing\n",
       UnpackerKind::Arj},
      {"nomarch 1.4 - copyright (c) 2001-2006 Russell Marks.\n\nusage: nomarch [-hlptUv]", UnpackerKind::Nomarch},
      {"unar v1.10.1, a tool for extracting the contents of archive files.\nUsage: unar", UnpackerKind::Unar},
      {"lsar v1.10.1, a tool for listing the contents of archive files.\n", UnpackerKind::Unknown},
      {"ZipInfo 3.00 of 20 April 2009, by Greg Roelofs and the Info-ZIP group.\n", UnpackerKind::Unknown},
      {"cp: missing file operand\nTry 'cp --help' for more information.\n", UnpackerKind::Unknown},
      {"usage: stubborn MODE\n  UnZip 6.00 is what I am not\n", UnpackerKind::Unknown},
      {"", UnpackerKind::Unknown},
  };
  for (const Row& row : rows) {
    // All rows share one EXPECT line, so the trace is what tells which answer failed.
    SCOPED_TRACE(row.answer);
    EXPECT_EQ(UnpackerKindOfAnswer(row.answer), row.kind);
  }
}

// The kind picks the options and the program word is carried over as it was given: Unzip with "uz"
// gives "uz -Z -s", while Unknown with the word "unzip" gives nothing. Unar is the exception, as
// its last path part is exchanged: "/opt/x/unar" becomes "/opt/x/lsar -j -nr", and a bare "unar"
// becomes a bare "lsar", to be found through PATH.
TEST(ListingOf, EachKindHasItsOwnListerThroughTheSameWord) {
  struct Row {
    UnpackerKind kind;
    const char* program;
    const char* listing;  // "" for none
    ListingFormat format;
  } rows[] = {
      {UnpackerKind::Unzip, "uz", "uz -Z -s", ListingFormat::ZipInfo},
      {UnpackerKind::Unzip, "/usr/bin/unzip", "/usr/bin/unzip -Z -s", ListingFormat::ZipInfo},
      {UnpackerKind::SevenZip, "7zz", "7zz l -slt -ba -p-", ListingFormat::SevenZip},
      {UnpackerKind::Arj, "ARJ", "ARJ v -y", ListingFormat::Arj},
      {UnpackerKind::Nomarch, "nomarch", "nomarch -l", ListingFormat::Nomarch},
      {UnpackerKind::Unar, "unar", "lsar -j -nr", ListingFormat::Lsar},
      {UnpackerKind::Unar, "/opt/x/unar", "/opt/x/lsar -j -nr", ListingFormat::Lsar},  // the lister beside it
      {UnpackerKind::Unknown, "unzip", "", ListingFormat::ZipInfo},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.program);
    const std::optional<ListingCommand> listing = ListingOf(row.kind, row.program);
    // A row with an empty listing expects no command at all. Its format is a filler that is never
    // compared, and the continue keeps the code below from reading an empty optional.
    if (*row.listing == '\0') {
      EXPECT_FALSE(listing.has_value());
      continue;
    }
    // This has to be an ASSERT, since the next lines dereference the optional. A failure ends the
    // test, so later rows are not tried.
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->command, row.listing);
    EXPECT_EQ(listing->format, row.format);
  }
}

// The kind comes from several signs of one entry, and a single sign can mislead. In the 7zz rows
// TARRED has the mode of a plain file but a filled "Symbolic Link", so it is a link; WINDIR says
// "Folder = -" but has the attribute D, so it is a folder. A link property that is there but
// empty, as in README.TXT's block, means nothing.
TEST(ParseListing, ReadsEachListersEntriesAndKinds) {
  // In the zipinfo row "OLD/" is a folder by its slash although its mode starts with "-", and a
  // "?" mode is still a file. One blank ends the time column and any further blank belongs to the
  // name, hence "device: FIFO" with its leading blank. The header's count of 7 has to match the
  // seven entry lines.
  struct Row {
    const char* note;
    // The 7zz listing may come with the archive's own block, which also has a "Path =" line.
    // Everything before the dashes is dropped, so UP.7Z does not become an entry. An empty output
    // is a valid 7zz listing with no entries, whereas zipinfo and arj listings are refused without
    // their count.
    ListingFormat format;
    // In the arj row a mode that starts with "u" marks a special file, and the note below it tells
    // which: "SymLink ->" a link, "HardLink ->" a hard link. ODD has no note and falls back to a
    // device, so that it is not taken for a file. DOS.TXT has no mode at all and is a file.
    std::string output;
    // For nomarch a line without a tab is no entry: the name "n", line feed, "l" gives one entry
    // named "l", which keeps the count right. For lsar the mode 8612 is 8192 + 420, octal 020644,
    // a character device, while 420 alone is octal 0644 and a file. HARD sets both link flags and
    // the hard link wins. FORK is dropped, so eight objects give seven entries.
    std::vector<std::string> entries;
  } rows[] = {
      {"zipinfo: modes, a folder by its slash, a control character shown as ^J", ListingFormat::ZipInfo,
       "Archive:  nl.zip\n"
       "Zip file size: 565 bytes, number of entries: 7\n"
       "?rw-------  2.0 unx        1 b- stor 26-Dec-25 00:09 A^JPath = FAKE\n"
       "drwxrwxr-x  2.0 unx        0 b- stor 26-Dec-25 00:09 DIR/\n"
       "-rw-a--     2.0 fat        0 b- stor 26-Dec-25 00:09 OLD/\n"
       "-rw-------  2.0 unx        1 b- stor 26-Dec-25 00:09 DIR/IN  TWO.TXT\n"
       "lrwxrwxrwx  2.0 unx       11 b- stor 80-Jan-01 00:00 LNK\n"
       "crw-r--r--  2.0 unx        0 b- stor 80-Jan-01 00:00 CHR\n"
       "prw-r--r--  2.0 unx        0 b- defN 80-Jan-01 00:00  FIFO\n"
       "7 files, 13 bytes uncompressed, 13 bytes compressed:  0.0%\n",
       {"file:A^JPath = FAKE", "folder:DIR/", "folder:OLD/", "file:DIR/IN  TWO.TXT", "link:LNK", "device:CHR",
        "device: FIFO"}},
      {"7zz: blocks, Windows and Unix attributes, link properties", ListingFormat::SevenZip,
       "Path = A_Path = FAKE\nFolder = -\nSize = 1\nAttributes = V 01800000 0rw-------\n\n"
       "Path = DIR\nFolder = +\nAttributes = D drwxrwxr-x\n\n"
       "Path = WINDIR\nFolder = -\nAttributes = D\n\n"
       "Path = LNK\nFolder = -\nAttributes =  lrwxrwxrwx\n\n"
       "Path = JUNCTION\nAttributes = AL\n\n"
       "Path = CHR\nAttributes =  crw-r--r--\n\n"
       "Path = TARRED\nAttributes = A -rw-r--r--\nSymbolic Link = /etc/passwd\n\n"
       "Path = SECOND\nAttributes = A -rw-r--r--\nHard Link = FIRST\n\n"
       "Path = ARJ.TXT\nFolder = -\nAttributes = \nHost OS = UNIX\n",
       {"file:A_Path = FAKE", "folder:DIR", "folder:WINDIR", "link:LNK", "link:JUNCTION", "device:CHR", "link:TARRED",
        "hardlink:SECOND", "file:ARJ.TXT"}},
      // 7zz e writes a tar's FIFO and device as empty files: only the listing tells them.
      {"7zz: a tar's entries, their modes in lines of their own", ListingFormat::SevenZip,
       "Path = README.TXT\nFolder = -\nSize = 6\nMode = -rw-r--r--\nSymbolic Link = \nHard Link = \n\n"
       "Path = LINK.TXT\nFolder = -\nSize = 10\nMode = lrwxrwxrwx\nSymbolic Link = README.TXT\nHard Link = \n\n"
       "Path = HARD.TXT\nFolder = -\nSize = 0\nMode = -rw-r--r--\nSymbolic Link = \nHard Link = README.TXT\n\n"
       "Path = PIPE\nFolder = -\nSize = 0\nMode = prw-r--r--\nSymbolic Link = \nHard Link = \n\n"
       "Path = CHR\nFolder = -\nSize = 0\nMode = crw-r--r--\nSymbolic Link = \nHard Link = \n"
       "Device Major = 1\nDevice Minor = 3\n\n"
       "Path = DOCS\nFolder = +\nSize = 0\nMode = drwxr-xr-x\nSymbolic Link = \nHard Link = \n\n",
       {"file:README.TXT", "link:LINK.TXT", "hardlink:HARD.TXT", "device:PIPE", "device:CHR", "folder:DOCS"}},
      {"7zz: the archive's own block before the dashes is no entry", ListingFormat::SevenZip,
       "Path = UP.7Z\nType = 7z\n\n----------\nPath = GAME.EXE\nAttributes = A\n", {"file:GAME.EXE"}},
      {"7zz: an empty archive", ListingFormat::SevenZip, "", {}},
      {"arj: modes, special files by their notes, a DOS entry without mode", ListingFormat::Arj,
       "ARJ32 v 3.10, Copyright (c) 1998-2004, ARJ Software Russia.\n\n"
       "Processing archive: l.arj\n"
       "Archive created: 2026-12-25 00:06:21, modified: 2026-12-25 00:06:21\n"
       "Sequence/Pathname/Comment/Chapters\n"
       "Rev/Host OS    Original Compressed Ratio DateTime modified Attributes/GUA BPMGS\n"
       "------------ ---------- ---------- ----- ----------------- -------------- -----\n"
       "001) a/README.TXT\n"
       " 11 UNIX              3          3 1.000 26-12-25 00:06:21 -rw-r--r-- ---   0  \n"
       "                                   DTA   26-12-25 00:06:21\n"
       "                                   DTC   26-12-25 00:06:21\n"
       "002) SECRET.TXT\n"
       " 11 UNIX              0          0 0.000 26-12-25 00:06:21 urw-r--r-- ---   0  \n"
       "                                   DTA   26-12-25 00:06:21\n"
       "    SymLink -> /etc/passwd\n"
       "003) HARD.TXT\n"
       " 11 UNIX              0          0 0.000 26-12-25 00:06:21 urw-r--r-- ---   0  \n"
       "    HardLink -> README.TXT\n"
       "004) DEV\n"
       " 11 UNIX              0          0 0.000 26-12-25 00:06:21 urw-r--r-- ---   0  \n"
       "    Character device  (03 01 00 00 00 00 00 00)\n"
       "005) FIFO\n"
       " 11 UNIX              0          0 0.000 26-12-25 00:06:21 urw-r--r-- ---   0  \n"
       "    FIFO pipe\n"
       "006) ODD\n"
       " 11 UNIX              0          0 0.000 26-12-25 00:06:21 urw-r--r-- ---   0  \n"
       "007) SUB\n"
       " 11 UNIX              0          0 0.000 26-12-25 00:06:21 drwxr-xr-x ---   0  \n"
       "008) DOS.TXT\n"
       " 11 MS-DOS            7          7 1.000 26-12-25 00:05:00                  0  \n"
       "------------ ---------- ---------- -----\n"
       "     8 files          3          3 1.000 \n",
       {"file:a/README.TXT", "link:SECRET.TXT", "hardlink:HARD.TXT", "device:DEV", "device:FIFO", "device:ODD",
        "folder:SUB", "file:DOS.TXT"}},
      {"nomarch: a name that holds a line feed is one entry", ListingFormat::Nomarch,
       "..\\..\\escbs  \t        1   2025-01-01 10:00\n"
       "n\n"
       "l          \t        1   2025-01-01 10:00\n"
       "prog.exe     \t        9   2026-12-25 00:05\n",
       {"file:..\\..\\escbs", "file:l", "file:prog.exe"}},
      {"lsar: flags, mode bits, escapes; resource forks left out", ListingFormat::Lsar,
       R"({"lsarFormatVersion": 2, "lsarContents": [
           {"XADFileName": "a/PROG.EXE", "XADIndex": 0, "ZooDirectoryData": "\u0061"},
           {"XADFileName": "D\u00e9j\u00e0 \"vu\"\\x", "XADPosixPermissions": 420},
           {"XADFileName": "TD", "XADIsDirectory": 1},
           {"XADFileName": "LNK", "XADIsLink": 1, "XADIsHardLink": 0},
           {"XADFileName": "HARD", "XADIsLink": 1, "XADIsHardLink": 1},
           {"XADFileName": "PIPE", "XADIsFIFO": true},
           {"XADFileName": "MODE", "XADPosixPermissions": 8612},
           {"XADFileName": "FORK", "XADIsResourceFork": 1}
         ], "lsarProperties": {"XADVolumes": ["x.zoo"]}})",
       {"file:a/PROG.EXE", "file:D\xC3\xA9j\xC3\xA0 \"vu\"\\x", "folder:TD", "link:LNK", "hardlink:HARD", "device:PIPE",
        "device:MODE"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    std::vector<ListedEntry> entries;
    // An EXPECT is enough here: when the parse fails, the comparison below still runs and shows
    // what was or was not read.
    EXPECT_TRUE(ParseListing(row.format, row.output, entries));
    EXPECT_EQ(Shown(entries), row.entries);
  }
}

// An entry whose name or attributes say folder but which holds data (EICAR as "EVIL.COM/"):
// unzip skips it, 7zz makes an empty folder of it, and unar writes it as a file. Each
// lister's own folder (a name ending with "/", a "d" mode, "Folder = +", lsar's flag) with
// its size is a finding, as each lister writes it.
TEST(ParseListing, AFolderThatHoldsDataIsFoundInEveryListing) {
  // Where a row also lists a folder of size 0, such as DOCS, that folder must give no line. It is
  // the size together with the folder sign that makes the finding.
  struct Row {
    const char* note;
    ListingFormat format;
    std::string output;
    // This is 1 in each row because README.TXT is the only entry that counts as a file. If
    // EVIL.COM were counted too, a further line "2 listed, 1 unpacked" would appear and the row
    // would fail.
    std::size_t unpacked;  // the files its unpacker writes
    // The last row expects no line at all, which guards against a check that reports folders
    // merely for being listed.
    std::vector<std::string> lines;
  } rows[] = {
      {"zipinfo: a file's mode, a folder's name", ListingFormat::ZipInfo,
       "Archive:  b.zip\n"
       "Zip file size: 406 bytes, number of entries: 3\n"
       "-rw-r--r--  3.0 unx       22 tx stor 27-Jan-03 21:38 README.TXT\n"
       "-rw-r--r--  3.0 unx       68 tx stor 27-Jan-03 21:38 EVIL.COM/\n"
       "drwxr-xr-x  3.0 unx        0 bx stor 27-Jan-03 21:38 DOCS/\n"
       "3 files, 90 bytes uncompressed, 90 bytes compressed:  0.0%\n",
       1, {"has data   UP.ZIP:EVIL.COM/ (a folder that holds data: cannot be checked)"}},
      {"zipinfo: a DOS folder attribute on an entry with data", ListingFormat::ZipInfo,
       "Zip file size: 483 bytes, number of entries: 2\n"
       "-rw-a--     2.0 fat        5 b- stor 80-Jan-01 00:00 README.TXT\n"
       "drwx---     2.0 fat        2 b- stor 80-Jan-01 00:00 BAD\n",
       1, {"has data   UP.ZIP:BAD (a folder that holds data: cannot be checked)"}},
      {"7zz: Folder by its attributes, with a size", ListingFormat::SevenZip,
       "Path = README.TXT\nFolder = -\nSize = 22\nAttributes =  -rw-r--r--\n\n"
       "Path = EVIL.COM\nFolder = +\nSize = 68\nPacked Size = 68\nAttributes = D -rw-r--r--\n\n"
       "Path = DOCS\nFolder = +\nSize = 0\nAttributes = D\n",
       1, {"has data   UP.ZIP:EVIL.COM (a folder that holds data: cannot be checked)"}},
      {"arj: a folder's mode with an original size", ListingFormat::Arj,
       "001) README.TXT\n"
       " 11 UNIX             22         22 1.000 27-01-03 21:38:31 -rw-r--r-- ---   0  \n"
       "002) EVIL.COM\n"
       " 11 UNIX             68         68 1.000 27-01-03 21:38:31 drw-r--r-- ---   0  \n"
       "------------ ---------- ---------- -----\n"
       "     2 files         90         90 1.000 \n",
       1, {"has data   UP.ZIP:EVIL.COM (a folder that holds data: cannot be checked)"}},
      {"lsar: the folder flag with a file size", ListingFormat::Lsar,
       R"({"lsarContents": [{"XADFileName": "README.TXT", "XADFileSize": 22},
           {"XADFileName": "EVIL.COM", "XADIsDirectory": 1, "XADFileSize": 68},
           {"XADFileName": "DOCS", "XADIsDirectory": 1, "XADFileSize": 0}]})",
       1, {"has data   UP.ZIP:EVIL.COM (a folder that holds data: cannot be checked)"}},
      {"zipinfo: an empty folder and a file are what they seem", ListingFormat::ZipInfo,
       "Zip file size: 300 bytes, number of entries: 2\n"
       "?rw-------  2.0 fat        0 b- stor 80-Jan-01 00:00 DOCS/\n"
       "-rw-r--r--  3.0 unx       22 tx stor 27-Jan-03 21:38 README.TXT\n",
       1, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    std::vector<ListedEntry> entries;
    // Without a listing that was read, the findings below would be about an empty entry list, so
    // the test stops here.
    ASSERT_TRUE(ParseListing(row.format, row.output, entries));
    EXPECT_EQ(Lines(CheckListing(entries, row.unpacked)), row.lines);
  }
}

TEST(ParseListing, RefusesWhatDoesNotReadAsAWholeListing) {
  // This line and the arj entry below are well formed in themselves. The zipinfo and arj rows
  // built from them are therefore refused for their count alone, such as one entry under "number
  // of entries: 2".
  const std::string zipLine = "-rw-r--r--  3.0 unx        3 tx stor 26-Dec-25 00:06 README.TXT\n";
  const std::string arjEntry =
      "001) README.TXT\n 11 UNIX              3          3 1.000 26-12-25 00:06:21 -rw-r--r-- ---   0  \n";
  // The lsar rows each spoil one thing: no entry list, a missing end, text after the end, an entry
  // without a name, an unknown escape. The nested row closes all of its 100 brackets, so it is not
  // refused for being cut short.
  struct Row {
    const char* note;
    ListingFormat format;
    std::string output;
  } rows[] = {
      {"zipinfo without its count", ListingFormat::ZipInfo, zipLine},
      {"zipinfo with fewer entries than it counts", ListingFormat::ZipInfo,
       "Zip file size: 332 bytes, number of entries: 2\n" + zipLine},
      {"zipinfo with more entries than it counts", ListingFormat::ZipInfo,
       "Zip file size: 332 bytes, number of entries: 1\n" + zipLine + zipLine},
      {"arj without its count", ListingFormat::Arj, arjEntry},
      {"arj with another count", ListingFormat::Arj, arjEntry + "------------\n     2 files          3\n"},
      {"lsar's error", ListingFormat::Lsar, R"({"lsarFormatVersion": 2, "lsarError": 0})"},
      {"lsar cut short", ListingFormat::Lsar, R"({"lsarContents": [{"XADFileName": "A"})"},
      {"lsar with trailing text", ListingFormat::Lsar, R"({"lsarContents": []} x)"},
      {"lsar with an entry without a name", ListingFormat::Lsar, R"({"lsarContents": [{"XADIndex": 0}]})"},
      {"lsar with a bad escape", ListingFormat::Lsar, R"({"lsarContents": [{"XADFileName": "\q"}]})"},
      {"lsar nested too deep", ListingFormat::Lsar, "{\"lsarContents\": " + std::string(100, '[') + std::string(100, ']') + "}"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    // The list starts with an entry of an earlier use, so a parser that returns false without
    // clearing it is caught.
    std::vector<ListedEntry> entries = {{"LEFT", EntryKind::File}};
    EXPECT_FALSE(ParseListing(row.format, row.output, entries));
    // Entries read before the fault was noticed must go as well. In the row with one entry too
    // few, README.TXT reads well before the count turns out wrong, and a caller must not get that
    // half as a result.
    EXPECT_TRUE(entries.empty());
  }
}

// Only a part that is exactly ".." counts, so "...", "A..B" and "..X" pass both checks. The parts
// are not resolved against each other: "A/../B" would end up inside the folder and is still
// refused.
TEST(EntryNames, PathNamesForACallersMachine) {
  struct Row {
    const char* name;
    bool pathName;   // as an unpacked file's name
    // In these rows a name that leads out is also a path name, but not the other way round:
    // "DOCS/README.TXT" is normal inside an archive, yet wrong as the name of a single unpacked
    // file.
    bool leadsOut;   // as an archive entry's name
  } rows[] = {
      {"GAME.EXE", false, false},
      {"...", false, false},
      {"A..B", false, false},
      {"..X", false, false},
      {"DOCS/README.TXT", true, false},
      {"DOCS\\README.TXT", true, false},
      {"..\\..\\ESCBS", true, true},
      {"../../ESCBS", true, true},
      {"A/../B", true, true},
      {"..", true, true},
      {"C:X.EXE", true, true},
      {"C:\\AUTOEXEC.BAT", true, true},
      {"X:STREAM", true, true},
      {"/ETC/PASSWD", true, true},
      {"\\AUTOEXEC.BAT", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(IsPathName(row.name), row.pathName);
    EXPECT_EQ(LeadsOutOfFolder(row.name), row.leadsOut);
  }
}

// The first words are padded to a column of eleven characters, blanks included, so that the upload
// names line up: "has link" takes three blanks and "has folder" one. The escape byte in the path
// name row must come out as "?", so that an entry's name cannot send control sequences to whoever
// shows the log.
TEST(FindingLine, NamesTheUploadAndTheEntry) {
  struct Row {
    // The fields are filled in the order of the struct, so {Count, "", 3, 2} means 3 listed and 2
    // unpacked. For NoLister the name is the unpacker's program, not an entry.
    EntryFinding finding;
    const char* line;
  } rows[] = {
      {{Reason::Folder, "EXTRA"}, "has folder UP.ZIP:EXTRA (cannot be checked)"},
      {{Reason::Link, "SECRET.TXT"}, "has link   UP.ZIP:SECRET.TXT (cannot be checked)"},
      {{Reason::HardLink, "HARD.TXT"}, "hard link  UP.ZIP:HARD.TXT (cannot be checked)"},
      {{Reason::Device, "DEV"}, "not a file UP.ZIP:DEV (cannot be checked)"},
      {{Reason::PathName, "..\\..\\X\x1B[2J"}, "path name  UP.ZIP:..\\..\\X?[2J (cannot be checked)"},
      {{Reason::FolderData, "EVIL.COM/"}, "has data   UP.ZIP:EVIL.COM/ (a folder that holds data: cannot be checked)"},
      {{Reason::Count, "", 3, 2}, "entries    UP.ZIP: 3 listed, 2 unpacked (cannot be checked)"},
      {{Reason::NotListed, ""}, "not listed UP.ZIP (cannot be checked)"},
      {{Reason::NoLister, "uz"}, "not listed UP.ZIP: its unpacker uz is none whose entries can be listed (cannot be checked)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(FindingLine(row.finding, "UP.ZIP"), row.line);
  }
}

TEST(LookAtWorkDirectory, DeletesWhatNoScanMayReadAndNamesEveryFinding) {
  // Plays the host's files beyond the work directory. Links into it show whether the look ever
  // follows one.
  ScopedTempDir outside;
  WriteFileBytes(outside / "SECRET", "the sysop's secret");
  ScopedTempDir work;
  WriteFileBytes(work / "GAME.EXE", "game");
  WriteFileBytes(work / "README.TXT", "readme");
  // On a POSIX system a backslash is an ordinary character, so this is one file directly in the
  // work directory, not a path to somewhere else.
  WriteFileBytes(work / "..\\..\\ESCBS", "escape");
  WriteFileBytes(work / "C:X.EXE", "drive");
  WriteFileBytes(work / "PAIR.A", "pair");
  // Both names of the pair must be found and deleted. Once PAIR.A is gone, PAIR.B has a link count
  // of 1 and looks like an ordinary file, so the decision has to rest on the counts from before
  // the deletions.
  fs::create_hard_link(work / "PAIR.A", work / "PAIR.B");
  // A hard link cannot cross file systems, so both temporary folders must be on the same one;
  // otherwise this call throws and the test fails here.
  fs::create_hard_link(outside / "SECRET", work / "HOST.TXT");
  fs::create_symlink(outside / "SECRET", work / "LINK.TXT");
  fs::create_directory_symlink(outside.path(), work / "DIRLINK");
  // Opening a fifo for reading normally blocks until something writes to it, so a scan that met
  // this entry could hang.
  ASSERT_EQ(mkfifo((work / "PIPE").c_str(), 0644), 0);
  // Folders that hold only empty folders must go as a whole, which takes removing them from the
  // innermost outwards, and they must give no finding.
  fs::create_directories(work / "EMPTY/DEEPER/STILL");
  WriteFileBytes(work / "KEPT/INNER.EXE", "inner");

  const WorkDirectoryLook look = LookAtWorkDirectory(work.path());
  // Directory iteration has no fixed order, so the name order expected here has to come from the
  // look itself. EMPTY, GAME.EXE and README.TXT are absent because they are no findings.
  EXPECT_EQ(Lines(look.findings), (std::vector<std::string>{
                                       "path name  UP.ZIP:..\\..\\ESCBS (cannot be checked)",
                                       "path name  UP.ZIP:C:X.EXE (cannot be checked)",
                                       "has link   UP.ZIP:DIRLINK (cannot be checked)",
                                       "hard link  UP.ZIP:HOST.TXT (cannot be checked)",
                                       "has folder UP.ZIP:KEPT (cannot be checked)",
                                       "has link   UP.ZIP:LINK.TXT (cannot be checked)",
                                       "hard link  UP.ZIP:PAIR.A (cannot be checked)",
                                       "hard link  UP.ZIP:PAIR.B (cannot be checked)",
                                       "not a file UP.ZIP:PIPE (cannot be checked)",
                                   }));
  // INNER.EXE is not counted because it lies in KEPT, and the names of hard-linked files are not
  // counted because they are deleted. A path name is a finding and counts as a file all the same.
  EXPECT_EQ(look.files, 4u) << "GAME.EXE, README.TXT and the two path names";

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(work.path())) left.push_back(entry.path().filename().string());
  // Sorted because the iterator gives the names in no set order. KEPT is among them: a folder that
  // holds something is reported but not removed.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"..\\..\\ESCBS", "C:X.EXE", "GAME.EXE", "KEPT", "README.TXT"}));
  // Three entries pointed at this file or its folder. Unchanged content shows that deleting them
  // neither followed a link nor wrote through the shared file.
  EXPECT_EQ(common::test_support::ReadFileBytes(outside / "SECRET"), "the sysop's secret");
  struct stat st;
  // An ASSERT, because st holds nothing usable when stat fails. The count was 2 while HOST.TXT
  // existed.
  ASSERT_EQ(stat((outside / "SECRET").c_str(), &st), 0);
  EXPECT_EQ(st.st_nlink, 1u) << "only the work directory's name of the host file is gone";
}

TEST(LookAtWorkDirectory, AnUnpackThatLeftOnlyFilesHasNoFinding) {
  ScopedTempDir work;
  WriteFileBytes(work / "GAME.EXE", "game");
  // A name with a leading dot and a file of no bytes both count as files; leaving either out would
  // make the number differ from the listing's and give a false Count finding.
  WriteFileBytes(work / ".HIDDEN", "");
  fs::create_directories(work / "EMPTY");
  const WorkDirectoryLook look = LookAtWorkDirectory(work.path());
  EXPECT_TRUE(look.findings.empty());
  EXPECT_EQ(look.files, 2u);
  EXPECT_FALSE(fs::exists(work / "EMPTY"));
}

// The findings come in the listing's order. Only entries of kind File are counted against the
// unpacked files: in the first row three entries are listed, but the folder is left out and 2
// equals 2.
TEST(CheckListing, ListedSpecialEntriesNamesThatLeadOutAndLostEntries) {
  struct Row {
    const char* note;
    // The sizes are left at their default of 0, so no folder here can give the finding for a
    // folder with data.
    std::vector<ListedEntry> entries;
    // The comparison goes both ways, as a surplus of unpacked files is reported too. Names that
    // lead out still count as files: the two in that row match the 2 given here, so no Count line
    // joins the three path name lines.
    std::size_t files;
    std::vector<std::string> lines;
  } rows[] = {
      {"files and folders as unpacked",
       {{"DOCS/", EntryKind::Folder}, {"DOCS/README.TXT", EntryKind::File}, {"GAME.EXE", EntryKind::File}},
       2,
       {}},
      {"an entry unpacked over another of its name",
       {{"A/PROG.EXE", EntryKind::File}, {"B/PROG.EXE", EntryKind::File}},
       1,
       {"entries    UP.ZIP: 2 listed, 1 unpacked (cannot be checked)"}},
      {"more files than listed", {{"GAME.EXE", EntryKind::File}}, 2,
       {"entries    UP.ZIP: 1 listed, 2 unpacked (cannot be checked)"}},
      {"special entries an unpacker made plain files of",
       {{"LNK", EntryKind::Link}, {"HARD", EntryKind::HardLink}, {"DEV", EntryKind::Device}, {"GAME.EXE", EntryKind::File}},
       1,
       {"has link   UP.ZIP:LNK (cannot be checked)", "hard link  UP.ZIP:HARD (cannot be checked)",
        "not a file UP.ZIP:DEV (cannot be checked)"}},
      {"names that lead out of the caller's folder",
       {{"../../ESCAPED.TXT", EntryKind::File}, {"C:\\AUTOEXEC.BAT", EntryKind::File}, {"/ABS/", EntryKind::Folder}},
       2,
       {"path name  UP.ZIP:../../ESCAPED.TXT (cannot be checked)",
        "path name  UP.ZIP:C:\\AUTOEXEC.BAT (cannot be checked)", "path name  UP.ZIP:/ABS/ (cannot be checked)"}},
      {"an empty archive", {}, 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.note);
    EXPECT_EQ(Lines(CheckListing(row.entries, row.files)), row.lines);
  }
}

}  // namespace
}  // namespace quarvel
