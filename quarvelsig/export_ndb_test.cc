/*
 * Feeds ExportNdb one record at a time from a table and checks both outcomes. A row either becomes
 * exactly one line of text with nothing left out, or no text and one left-out record whose reason
 * holds a given phrase. The rows sit on both sides of the length limits, so a change to
 * kMinPlainBytes or kMinFixedRun shows up here.
 */
#include "quarvelsig/export_ndb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvelsig {
namespace {

TEST(ExportNdb, PatternsAndNamesAsTheFormatWritesThem) {
  const struct {
    std::string pattern;
    std::string name;
    // An empty line also selects which checks run below, so a row that expects output must fill it
    // in.
    std::string line;    // "" when left out
    std::string reason;  // a part of the reason of a record left out
    const char* note;
  } rows[] = {
      {"4D5A????5045", "VTwo Step", "Two_Step:0:*:4d5a????5045", "", "wildcards map directly, blank in the name"},
      {"DEADBEEF", "TBeef", "Beef:0:*:deadbeef", "", "plain bytes, lower case"},
      {"deadbe", "Vx:y", "x_y:0:*:deadbe", "", "lower-case pattern, a colon in the name"},
      {"4D5A5", "VOddThree", "OddThree:0:*:4d5a05", "", "an odd last digit is one byte"},
      {"414243", "V", "unnamed:0:*:414243", "", "no name"},
      {"41??4243", "VPairLast", "PairLast:0:*:41??4243", "", "two fixed bytes at the end"},
      {"4142??43", "VPairFirst", "PairFirst:0:*:4142??43", "", "two fixed bytes at the start"},
      // left out: quarvel would read them otherwise, or never match them
      {"??4D5A", "VLead", "", "never matches", "a leading wildcard"},
      {"4D5A??", "VTail", "", "ends with a wildcard", "a trailing wildcard"},
      {"4D?A??50", "VHalf", "", "\"?A\" is neither", "a group holding a single ?"},
      {"4DZZ??50", "VJunkWild", "", "\"ZZ\" is neither", "an invalid pair beside a wildcard"},
      {"4DZZ5A", "VJunk", "", "\"ZZ\" is neither", "an invalid pair without wildcards"},
      {"ZZcdef", "VJunkFirst", "", "\"ZZ\" is neither", "an invalid first pair"},
      {"4D5AZ", "VOddJunk", "", "\"Z\" is no hex digit", "an odd last character that is no digit"},
      {"41??4", "VOddWild", "", "odd length", "an odd length with a wildcard"},
      {"", "VEmpty", "", "never matches", "empty pattern"},
      // left out: ClamAV refuses the whole database for one of these
      {"41", "VOne", "", "1 byte: ClamAV", "one byte"},
      {"4142", "VTwo", "", "2 bytes: ClamAV", "two bytes"},
      {"4D5", "VOdd", "", "2 bytes: ClamAV", "two bytes with the odd digit"},
      {"41??42", "VSingles", "", "no 2 bytes in a row", "wildcards between single bytes"},
      {"41??42??43", "VSingles3", "", "no 2 bytes in a row", "three single bytes"},
  };
  for (const auto& row : rows) {
    // Added to the message of a failing check, since the rows share the same check lines.
    SCOPED_TRACE(std::string(row.note) + ": " + row.pattern);
    quarvel::SignatureRecord record;
    record.PatternText = row.pattern;
    record.NameField = row.name;
    // With one record per export, no row can influence the count or text of another.
    const NdbExport exported = ExportNdb({record});
    if (row.line.empty()) {
      EXPECT_EQ(exported.text, "");
      EXPECT_EQ(exported.written, 0u);
      // ASSERT, because the next line indexes leftOut[0]; a failure here ends the test and later
      // rows are not tried.
      ASSERT_EQ(exported.leftOut.size(), 1u);
      // Only a fragment is compared, so the wording around it is free to change; the full reason
      // is printed on failure.
      EXPECT_NE(exported.leftOut[0].reason.find(row.reason), std::string::npos) << exported.leftOut[0].reason;
    } else {
      EXPECT_EQ(exported.text, row.line + "\n");
      EXPECT_EQ(exported.written, 1u);
      EXPECT_TRUE(exported.leftOut.empty());
    }
  }
}

}  // namespace
}  // namespace quarvelsig
