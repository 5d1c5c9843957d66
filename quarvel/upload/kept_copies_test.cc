#include "quarvel/upload/kept_copies.h"

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/platform/flush_ahead.h"
#include "common/test_support/scoped_temp_dir.h"

namespace quarvel {
namespace {

// More new forms than the flusher takes in one group, a few dropped by base name on the way:
// once all are dropped, every hidden copy whose new form reached the disk is gone, and only
// the copy of a new form that could not be flushed (it vanished) stays for the next run.
TEST(KeptCopiesTest, DroppingDeletesTheHiddenCopiesOfNewFormsOnTheDisk) {
  common::test_support::ScopedTempDir tmp;
  const std::size_t count = 2 * common::FlushAhead::kGroup + 5;
  std::vector<std::string> uploads, kept;
  {
    KeptCopies copies;
    for (std::size_t i = 0; i < count; ++i) {
      const std::string name = "UP" + std::to_string(i) + ".ZIP";
      uploads.push_back(tmp / name);
      kept.push_back(tmp / KeptName(name));
      common::test_support::WriteFileBytes(uploads.back(), "new form " + std::to_string(i));
      common::test_support::WriteFileBytes(kept.back(), "as it came " + std::to_string(i));
      copies.Add(uploads.back(), kept.back());
      if (i == 7) std::filesystem::remove(uploads[7]);  // its flush fails
      if (i == 40) copies.DropOf("up3");  // an upload of the base name UP3 comes next
    }
    copies.DropOf("UP40");
    EXPECT_FALSE(std::filesystem::exists(kept[40]));
    EXPECT_TRUE(std::filesystem::exists(kept[41]));
  }  // the end of the walk: DropAll
  for (std::size_t i = 0; i < count; ++i) {
    SCOPED_TRACE(kept[i]);
    EXPECT_EQ(std::filesystem::exists(kept[i]), i == 7);
  }
}

}  // namespace
}  // namespace quarvel
