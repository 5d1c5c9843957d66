/*
 * Splits a fuzz input into pieces and gives targets files to work on and a way to compare their
 * lines. Byte, Piece and Rest advance one shared position, so the order of calls decides which
 * bytes each receives. A target takes its scratch folder before writing, since taking it again
 * empties it.
 */
#include "fuzz/fuzz_support.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "common/test_support/scoped_temp_dir.h"

namespace fuzz {

namespace fs = std::filesystem;

uint8_t Input::Byte() { return pos_ < bytes_.size() ? static_cast<uint8_t>(bytes_[pos_++]) : 0; }

std::string Input::Piece(size_t max) {
  // Modulo max + 1 lets max itself occur: with max 40, a byte of 200 gives 200 % 41 = 36.
  const size_t wanted = Byte() % (max + 1);
  const size_t n = std::min<size_t>(wanted, bytes_.size() - pos_);
  std::string piece(bytes_.substr(pos_, n));
  pos_ += n;
  return piece;
}

std::string Input::Rest() {
  std::string rest(bytes_.substr(pos_));
  pos_ = bytes_.size();
  return rest;
}

const std::string& FreshScratchDirectory() {
  static common::test_support::ScopedTempDir scratch;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(scratch.path(), ignored)) {
    // Without owner rights a directory's contents could not be listed or removed.
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(entry.path(), ignored);
  }
  return scratch.path();
}

void WriteFile(const std::string& path, std::string_view bytes) { common::test_support::WriteFileBytes(path, bytes); }

std::string ReadFile(const std::string& path) { return common::test_support::ReadFileBytes(path); }

std::vector<std::string> NamesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(directory, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool ContainsAllLines(const std::vector<std::string>& whole, const std::vector<std::string>& part) {
  std::map<std::string, size_t> counts;
  for (const std::string& line : whole) ++counts[line];
  for (const std::string& line : part) {
    auto it = counts.find(line);
    if (it == counts.end() || it->second == 0) return false;
    // Each match uses up one occurrence, so a line twice in `part` must be twice in `whole`.
    --it->second;
  }
  return true;
}

}  // namespace fuzz
