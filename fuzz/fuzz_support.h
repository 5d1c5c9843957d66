// What the fuzz targets share: reading an input piece by piece, and a scratch folder for the
// readers that take a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

/// A fuzz input taken apart from its start; past its end every piece is empty or 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : bytes_(reinterpret_cast<const char*>(data), size) {}
  uint8_t Byte();
  bool Bool() { return (Byte() & 1) != 0; }
  /// A piece of at most `max` bytes whose length is given by the next byte.
  std::string Piece(size_t max = 255);
  /// Everything not taken yet.
  std::string Rest();

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

/// A folder of this process for the files a target writes and reads, emptied by each call.
/// Its path has no trailing "/".
const std::string& FreshScratchDirectory();

void WriteFile(const std::string& path, std::string_view bytes);
/// The bytes of a file ("" when missing).
std::string ReadFile(const std::string& path);
/// The names in a directory, sorted.
std::vector<std::string> NamesIn(const std::string& directory);

/// True when every line of `part` occurs in `whole` at least as often.
bool ContainsAllLines(const std::vector<std::string>& whole, const std::vector<std::string>& part);

}  // namespace fuzz
