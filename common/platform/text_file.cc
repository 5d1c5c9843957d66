/*
 * Reads and writes text files line by line on top of File. For reading, a small byte source wraps
 * the open file and feeds a DosLineReader, which does the splitting; a failed read becomes -1,
 * with the error number kept for LastError. A reader with nothing open behaves like an empty file
 * at its end. Writing goes straight to the file, with CR LF after each line.
 */
#include "common/platform/text_file.h"

namespace common {

// The bytes of an open File for the line reader.
class TextFileReader::Source : public ByteSource {
 public:
  File file;
  long Read(char* buf, std::size_t n) override {
    std::size_t got = 0;
    FileResult result = file.Read(buf, n, got);
    if (!result.ok()) {
      error_ = result.error;
      return -1;
    }
    return static_cast<long>(got);
  }
  int LastError() const override { return error_; }

 private:
  int error_ = 0;
};

// Defaulted here, where Source is a complete type, since destroying it needs its definition.
TextFileReader::TextFileReader() = default;
TextFileReader::~TextFileReader() = default;
TextFileReader::TextFileReader(TextFileReader&&) noexcept = default;
TextFileReader& TextFileReader::operator=(TextFileReader&&) noexcept = default;

FileResult TextFileReader::Open(std::string_view path, std::size_t maxLine) {
  Close();
  auto source = std::make_unique<Source>();
  FileResult result = source->file.Open(path, File::Mode::Read);
  // After the Close above, a failure leaves the reader closed, even if another file was open
  // before.
  if (!result.ok()) return result;
  source_ = std::move(source);
  reader_ = std::make_unique<DosLineReader>(*source_, maxLine);
  return result;
}

bool TextFileReader::IsOpen() const { return reader_ != nullptr; }

bool TextFileReader::Eof() { return reader_ == nullptr || reader_->Eof(); }

std::string TextFileReader::ReadLine() { return reader_ == nullptr ? std::string() : reader_->ReadLine(); }

int TextFileReader::Error() const { return reader_ == nullptr ? 0 : reader_->Error(); }

void TextFileReader::Close() {
  // The line reader goes first because it works on the source.
  reader_.reset();
  source_.reset();
}

FileResult TextFileWriter::Open(std::string_view path, Mode mode) {
  return file_.Open(path, mode == Mode::Append ? File::Mode::Append : File::Mode::CreateTruncate);
}

FileResult TextFileWriter::WriteLine(std::string_view line) {
  std::string bytes(line);
  bytes += "\r\n";
  return file_.Write(bytes.data(), bytes.size());
}

FileResult TextFileWriter::Write(std::string_view text) { return file_.Write(text.data(), text.size()); }

FileResult TextFileWriter::Close() { return file_.Close(); }

FileResult AppendLine(std::string_view path, std::string_view line) {
  TextFileWriter writer;
  FileResult result = writer.Open(path, TextFileWriter::Mode::Append);
  if (!result.ok()) return result;
  result = writer.WriteLine(line);
  // Closes even after a failed write; the write's error takes precedence, and a close error is
  // returned only when the write succeeded.
  FileResult closed = writer.Close();
  return result.ok() ? closed : result;
}

}  // namespace common
