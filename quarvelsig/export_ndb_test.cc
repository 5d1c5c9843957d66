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
    std::string line;  // "" when left out
    const char* note;
  } rows[] = {
      {"4D5A????5045", "VTwo Step", "Two_Step:0:*:4d5a????5045", "wildcards map directly, blank in the name"},
      {"DEADBEEF", "TBeef", "Beef:0:*:deadbeef", "plain bytes, lower case"},
      {"deadbe", "Vx:y", "x_y:0:*:deadbe", "lower-case pattern, a colon in the name"},
      {"4D5", "VOdd", "Odd:0:*:4d05", "an odd last digit is one byte"},
      {"4DZZ5A", "VJunk", "Junk:0:*:4d5a", "without wildcards an invalid pair gives nothing"},
      {"??4D5A", "VLead", "", "quarvel never matches a leading wildcard"},
      {"4D5A??", "VTail", "", "ends with a wildcard"},
      {"4D?A??50", "VHalf", "", "a group holding a single ?"},
      {"4DZZ??50", "VJunkWild", "", "an invalid pair beside a wildcard"},
      {"", "VEmpty", "", "empty pattern"},
      {"41", "V", "unnamed:0:*:41", "no name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.note);
    quarvel::SignatureRecord record;
    record.PatternText = row.pattern;
    record.NameField = row.name;
    const NdbExport exported = ExportNdb({record});
    if (row.line.empty()) {
      EXPECT_EQ(exported.text, "");
      ASSERT_EQ(exported.leftOut.size(), 1u);
      EXPECT_FALSE(exported.leftOut[0].reason.empty());
    } else {
      EXPECT_EQ(exported.text, row.line + "\n");
      EXPECT_TRUE(exported.leftOut.empty());
    }
  }
}

}  // namespace
}  // namespace quarvelsig
