// DOS text files on the disk: streaming line reading (rules of dos_lines.h) and CR LF writing.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "common/platform/disk.h"
#include "common/text/dos_lines.h"

namespace common {

/// Reads a DOS text file line by line.
class TextFileReader {
 public:
  TextFileReader();
  ~TextFileReader();
  TextFileReader(TextFileReader&&) noexcept;
  TextFileReader& operator=(TextFileReader&&) noexcept;
  /// Opens the path text; the result says whether it could be opened.
  FileResult Open(std::string_view path, std::size_t maxLine = kMaxLine);
  bool IsOpen() const;
  /// True at the end of the file, at character 26, or after a read error.
  bool Eof();
  /// The next line (empty at the end).
  std::string ReadLine();
  /// errno of a read error that ended the file, 0 if none.
  int Error() const;
  void Close();

 private:
  class Source;
  std::unique_ptr<Source> source_;
  std::unique_ptr<DosLineReader> reader_;
};

/// Writes a DOS text file: every line ends with CR LF.
class TextFileWriter {
 public:
  enum class Mode { CreateTruncate, Append };
  FileResult Open(std::string_view path, Mode mode);
  bool IsOpen() const { return file_.IsOpen(); }
  /// Writes `line` + CR LF.
  FileResult WriteLine(std::string_view line);
  /// Writes `text` as it stands.
  FileResult Write(std::string_view text);
  FileResult Close();

 private:
  File file_;
};

/// Appends one line (CR LF) to a text file, creating it when missing.
FileResult AppendLine(std::string_view path, std::string_view line);

}  // namespace common
