// The line rules of DOS text files, over any source of bytes; no input or output here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace common {

/// Longest line a reader returns; the rest of a longer line is skipped.
inline constexpr std::size_t kMaxLine = 255;

/// Where a DosLineReader gets its bytes (a file of the platform layer, or memory).
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// Reads up to `n` bytes into `buf`: the count read, 0 at the end, -1 on an error.
  virtual long Read(char* buf, std::size_t n) = 0;
  /// The error number of the last failed Read (errno), 0 if none.
  virtual int LastError() const = 0;
};

/// A ByteSource over bytes in memory.
class MemoryByteSource : public ByteSource {
 public:
  explicit MemoryByteSource(std::string_view bytes) : bytes_(bytes) {}
  long Read(char* buf, std::size_t n) override;
  int LastError() const override { return 0; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
};

/// Reads DOS text lines: CR ends a line and an LF right after it is skipped, a lone LF
/// also ends a line, character 26 ends the file, a line is cut to `maxLine` characters
/// and the rest of it skipped. A read error ends the file and is kept in Error().
class DosLineReader {
 public:
  explicit DosLineReader(ByteSource& source, std::size_t maxLine = kMaxLine);
  /// True at the end of the bytes, at character 26, or after a read error.
  bool Eof();
  /// The next line; at the end of the file, an empty line.
  std::string ReadLine();
  /// The error number of a failed read of the source, 0 if none happened.
  int Error() const { return error_; }

 private:
  bool Fill();
  ByteSource& source_;
  std::size_t maxLine_;
  std::string buffer_;
  std::size_t pos_ = 0;
  bool end_ = false;
  bool skipLf_ = false;  // a CR ended the last line: an LF next belongs to it
  int error_ = 0;
};

/// Every line of `bytes` by the rules of DosLineReader (no lines for empty bytes).
std::vector<std::string> SplitDosLines(std::string_view bytes, std::size_t maxLine = kMaxLine);

/// The bytes of a DOS text file of `lines`: every line followed by CR LF ("" for none).
std::string JoinDosLines(const std::vector<std::string>& lines);

}  // namespace common
