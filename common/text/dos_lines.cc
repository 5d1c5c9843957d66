/*
 * Turns a stream of bytes into lines, taking blocks of up to 4096 bytes from the source and
 * looking at one byte at a time. Eof and ReadLine share the buffer, the position in it and the
 * flag for an LF that belongs to the last CR, so a line end may straddle two blocks. Once end_ is
 * set, by the source, an error or character 26, it stays set and the source is not read again.
 */
#include "common/text/dos_lines.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace common {

namespace {

constexpr std::size_t kBlock = 4096;
constexpr char kEndOfFile = 26;

}  // namespace

long MemoryByteSource::Read(char* buf, std::size_t n) {
  std::size_t count = std::min(n, bytes_.size() - pos_);
  // An empty view may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (count > 0) std::memcpy(buf, bytes_.data() + pos_, count);
  pos_ += count;
  return static_cast<long>(count);
}

DosLineReader::DosLineReader(ByteSource& source, std::size_t maxLine)
    : source_(source), maxLine_(maxLine) {}

// Replaces the whole buffer, so call it only when pos_ has reached the end of it; otherwise unread
// bytes are lost.
bool DosLineReader::Fill() {
  if (end_) return false;
  buffer_.resize(kBlock);
  long got = source_.Read(buffer_.data(), kBlock);
  if (got <= 0) {
    if (got < 0) {
      error_ = source_.LastError();
      // Keeps Error() from reading as "no error" when the source failed without giving a number.
      if (error_ == 0) error_ = EIO;
    }
    buffer_.clear();
    pos_ = 0;
    end_ = true;
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(got));
  pos_ = 0;
  return true;
}

// Not a pure query: it may read a block and use up the LF after a CR. It loops because that LF can
// be the last byte of the buffer, and only the next block tells whether more follows.
bool DosLineReader::Eof() {
  for (;;) {
    if (pos_ < buffer_.size()) {
      if (skipLf_) {
        skipLf_ = false;
        if (buffer_[pos_] == '\n') {
          ++pos_;
          continue;
        }
      }
      if (buffer_[pos_] == kEndOfFile) {
        end_ = true;
        buffer_.clear();
        pos_ = 0;
        return true;
      }
      return false;
    }
    if (!Fill()) return true;
  }
}

std::string DosLineReader::ReadLine() {
  std::string line;
  // This call also drops the LF left from the last CR; without it "ab\r\ncd" would give an empty
  // line between the two.
  if (Eof()) return line;
  for (;;) {
    if (pos_ >= buffer_.size() && !Fill()) return line;
    char c = buffer_[pos_];
    if (c == kEndOfFile) {
      end_ = true;
      buffer_.clear();
      pos_ = 0;
      return line;
    }
    ++pos_;
    if (c == '\r') {
      skipLf_ = true;
      return line;
    }
    if (c == '\n') return line;
    // Characters past the limit are dropped but still read, so the next call starts after the line
    // end and not in the middle of this line.
    if (line.size() < maxLine_) line.push_back(c);
  }
}

std::vector<std::string> SplitDosLines(std::string_view bytes, std::size_t maxLine) {
  MemoryByteSource source(bytes);
  DosLineReader reader(source, maxLine);
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

std::string JoinDosLines(const std::vector<std::string>& lines) {
  std::size_t size = 0;
  for (const std::string& line : lines) size += line.size() + 2;
  std::string bytes;
  bytes.reserve(size);
  for (const std::string& line : lines) {
    bytes += line;
    bytes += "\r\n";
  }
  return bytes;
}

}  // namespace common
