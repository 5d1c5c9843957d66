// DOS text lines, as every text file of the host and of the program is read: the same lines
// whatever blocks the bytes arrive in, from memory or from a file; no line longer than the
// limit or holding a line end or an end-of-file mark; lines written back with CR LF read
// as the same lines (what the lists, letters and the control file rely on when they copy).
#include <algorithm>

#include "common/platform/text_file.h"
#include "common/text/dos_lines.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"

namespace {

// Hands the bytes out in blocks of the sizes a seed gives, as a slow or short read would.
class ChunkedSource : public common::ByteSource {
 public:
  ChunkedSource(std::string_view bytes, uint8_t seed) : bytes_(bytes), seed_(seed | 1u) {}
  long Read(char* buf, std::size_t n) override {
    seed_ = static_cast<uint8_t>(seed_ * 37u + 11u);
    std::size_t want = std::min<std::size_t>({n, bytes_.size() - pos_, static_cast<std::size_t>(seed_ % 7 + 1)});
    std::copy_n(bytes_.data() + pos_, want, buf);
    pos_ += want;
    return static_cast<long>(want);
  }
  int LastError() const override { return 0; }

 private:
  std::string_view bytes_;
  std::size_t pos_ = 0;
  uint8_t seed_;
};

std::vector<std::string> ReadAll(common::DosLineReader& reader) {
  std::vector<std::string> lines;
  while (!reader.Eof()) lines.push_back(reader.ReadLine());
  return lines;
}

}  // namespace

QUARVEL_FUZZ_TARGET(dos_lines) {
  fuzz::Input input(data, size);
  const std::size_t maxLine = 1 + input.Byte();  // 1 .. 256
  const uint8_t seed = input.Byte();
  const std::string bytes = input.Rest();

  const std::vector<std::string> lines = common::SplitDosLines(bytes, maxLine);
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.size() <= maxLine);
    FUZZ_CHECK(line.find_first_of(std::string("\r\n\x1A", 3)) == std::string::npos);
  }

  ChunkedSource chunks(bytes, seed);
  common::DosLineReader chunked(chunks, maxLine);
  FUZZ_CHECK(ReadAll(chunked) == lines);
  FUZZ_CHECK(chunked.ReadLine().empty());  // a read at the end gives an empty line

  // What the system writes of the lines reads back as the same lines.
  FUZZ_CHECK(common::SplitDosLines(common::JoinDosLines(lines), maxLine) == lines);

  const std::string path = fuzz::FreshScratchDirectory() + "/TEXT.TXT";
  fuzz::WriteFile(path, bytes);
  common::TextFileReader file;
  FUZZ_CHECK(file.Open(path, maxLine).ok());
  std::vector<std::string> fromFile;
  while (!file.Eof()) fromFile.push_back(file.ReadLine());
  FUZZ_CHECK(file.Error() == 0);
  FUZZ_CHECK(fromFile == lines);
  return 0;
}
