#include "quarvel/tools/check_control_file.h"

#include <string_view>

#include "common/platform/disk.h"
#include "common/platform/dos_path.h"
#include "common/text/text.h"
#include "quarvel/report/message_control.h"
#include "quarvel/state/host_paths.h"
#include "quarvel/tools/check_folders.h"

namespace quarvel {

namespace {

constexpr std::string_view kControlFileName = "QUARVEL.T2M";

// Line `number` of the control file at `path` must name the letter the run writes:
// ProgramDirectory + LetterFileName + `extension`, as the host sees it. False after a
// problem line when it does not.
bool CheckLetterLine(const RunState& state, CheckLines& check, const std::string& path,
                     const std::vector<std::string>& text, std::size_t number, std::string_view extension,
                     std::string_view letter) {
  const std::string name = state.config.LetterFileName.str() + std::string(extension);
  // Trailing separators are dropped before the folder is converted and compared; the size test
  // keeps a root of "/" from becoming empty.
  std::string folder = FullPathText(state, state.ProgramDirectory.str());
  while (folder.size() > 1 && common::EndsWithSeparator(folder)) folder.pop_back();
  std::string expected = common::FolderAsTheHostNamesIt(common::ToHostPath(folder));
  // Puts back the separator removed above, so that folder and name join correctly: ".../QUARVEL"
  // and "LETTER.zup" give ".../QUARVEL/LETTER.zup".
  expected = common::EnsureTrailingSeparator(expected) + name;
  // Line numbers start at 1 and the vector at 0. A line past the end counts as empty instead of
  // being read.
  std::string named = number <= text.size() ? common::Trim(text[number - 1]) : "";
  // One closing bar goes, after the blanks around the field: "  /x/letter.SYS|  " becomes
  // "/x/letter.SYS". A lone "|" becomes empty and is reported as naming no file.
  if (!named.empty() && named.back() == '|') named.pop_back();
  const std::string where = path + " line " + common::Decimal(static_cast<long long>(number));
  const std::string fix = "make it read " + expected + "|";
  if (named.empty())
    return check.Problem("message control file",
                         where + " names no file: " + std::string(letter) + " is " + expected + " and is never sent",
                         fix);
  const std::string host = common::ToHostPath(named);
  // The folder is compared as a directory entry and the name without regard to ASCII case, so
  // letter.SYS passes for LETTER.sys.
  if (!host.empty() && common::SameEntry(common::DirectoryPart(host), folder) &&
      common::EqualsIgnoringAsciiCase(common::FileNamePart(host), name))
    return true;
  // Asked only once the match has failed, to give the more exact reason: with an unmapped drive
  // the advice is to map it or to change the line.
  if (const char drive = common::DriveWithoutMap(named); drive != 0)
    return check.Problem("message control file",
                         where + " names " + named + ", on drive " + std::string(1, drive) + ": that no DOSDRIVE_" +
                             drive + " maps",
                         SetDriveFix(drive) + ", or " + fix);
  return check.Problem("message control file",
                       where + " names " + named + ", not " + std::string(letter) + ", which the run writes as " +
                           expected,
                       fix);
}

}  // namespace

bool HoldsHostLines(const std::vector<std::string>& text) {
  bool hostLines = false;
  for (std::size_t i : {0u, 1u, 2u, 5u, 6u, 7u, 8u, 9u})
    hostLines = hostLines || (i < text.size() && !common::Trim(text[i]).empty() && text[i] != "|");
  return hostLines;
}

void CheckControlFile(const RunState& state, CheckLines& check) {
  std::string path;
  bool kept = false;
  // The call also fills path and kept; a path that is still empty means that there is no control
  // file.
  const std::vector<std::string> text = TwoLetterControlLines(*state.disk, state.ProgramDirectory.str(), path, kept);
  if (path.empty()) {
    check.Problem("message control file",
                  state.ProgramDirectory.str() + std::string(kControlFileName) +
                      " does not exist: the host has nothing to send the letters by",
                  "write it once (quarvel-setup writes one; the README tells its lines)");
    return;
  }
  if (text.size() < 13 || !HoldsHostLines(text)) {
    check.Problem("message control file",
                  path + " holds " + common::Decimal(text.size()) +
                      " lines and none of the host's own (1 to 3, 6 to 10): the host cannot send the letters",
                  "fill in the host's lines (the README tells what each holds)");
    return;
  }
  bool named = CheckLetterLine(state, check, path, text, 1, ".zup", "the caller's letter");
  named = CheckLetterLine(state, check, path, text, 9, ".sys", "the sysop's letter") && named;
  if (named)
    check.Ok("message control file",
             path + ", " + common::Decimal(text.size()) + " lines" +
                 (kept ? " (the two-letter form, kept while " + std::string(kControlFileName) +
                             " sends the sysop's letter alone)"
                       : ""));
}

}  // namespace quarvel
