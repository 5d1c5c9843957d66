// The lines of "quarvel --check" (check.h): one line a check, and the lines a check
// gathers, each handed on to be shown as soon as it is known.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quarvel {

/// One line of the check.
struct CheckLine {
  enum class Kind { Ok, Problem, Warning, Skipped };
  Kind kind = Kind::Ok;
  std::string what;    ///< what was checked: "configuration file", "unpacker ARJ (slot 1)"
  std::string found;   ///< Ok: what was found; Problem, Warning: what is wrong; Skipped: why
  std::string fix;     ///< Problem, Warning: how to put it right ("" when the problem says it)
};

/// The line as shown: "ok       " + what + ": " + found; "PROBLEM  " or "WARNING  " + what +
/// ": " + found + "; " + fix; "skipped  " + what + ": " + found.
std::string CheckLineText(const CheckLine& line);

/// The lines of one check, in order; each line is handed to `show` as it is added.
class CheckLines {
 public:
  explicit CheckLines(std::function<void(const CheckLine&)> show) : show_(std::move(show)) {}

  void Add(CheckLine line);
  void Ok(std::string what, std::string found);
  /// Adds a PROBLEM line. Always false, so that a check that ends on it can return it.
  bool Problem(std::string what, std::string found, std::string fix);
  void Warning(std::string what, std::string found, std::string fix);
  /// Adds a "skipped" line whose text is "not checked: " + `why`.
  void Skipped(std::string what, std::string why);

  /// The lines added so far.
  const std::vector<CheckLine>& Lines() const { return lines_; }

 private:
  std::function<void(const CheckLine&)> show_;
  std::vector<CheckLine> lines_;
};

/// The lines of the DOS text file at the path text `path`; false when it cannot be opened.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

}  // namespace quarvel
