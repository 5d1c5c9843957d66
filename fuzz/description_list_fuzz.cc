// Description lists: the rewrite of any list for any upload name never loses a line. Carried,
// every line of the upload directory's list and of the destination's ends up in one of the
// two; taken out, only the entry and its continuation lines go; rewritten in place without a
// file name to write, the list stays as it was. No temporary list is left behind.
#include <algorithm>

#include "common/test_support/fake_console.h"
#include "common/text/dos_lines.h"
#include "common/text/text.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_target.h"
#include "quarvel/upload/lists.h"

namespace {

using quarvel::ListCase;

std::vector<std::string> LinesOf(const std::string& path) { return common::SplitDosLines(fuzz::ReadFile(path)); }

bool NamesUpload(const std::string& line, const std::string& name) {
  return common::UpperCase(line).find(name) != std::string::npos;
}

// The lines of `lines` that neither name the upload nor continue an entry: no rewrite may
// drop one of them.
std::vector<std::string> PlainLines(const std::vector<std::string>& lines, const std::string& name) {
  std::vector<std::string> plain;
  for (const std::string& line : lines) {
    if (!NamesUpload(line, name) && !quarvel::IsContinuationLine(line)) plain.push_back(line);
  }
  return plain;
}

void CheckPureRewrite(const std::vector<std::string>& lines, const std::string& name, ListCase listCase,
                      const std::optional<std::string>& fileName) {
  quarvel::ListRewrite rewrite = quarvel::RewriteDescriptionLines(lines, name, listCase, fileName);
  for (const std::string& line : rewrite.kept) FUZZ_CHECK(line.size() <= common::kMaxLine);
  // A carried entry takes the line after it along, whatever it is; otherwise plain lines stay.
  std::vector<std::string> both = rewrite.kept;
  both.insert(both.end(), rewrite.carried.begin(), rewrite.carried.end());
  FUZZ_CHECK(fuzz::ContainsAllLines(listCase == ListCase::Carry ? both : rewrite.kept, PlainLines(lines, name)));
  switch (listCase) {
    case ListCase::Carry: {
      if (!fileName) FUZZ_CHECK(fuzz::ContainsAllLines(both, lines));
      FUZZ_CHECK(both.size() >= lines.size());
      break;
    }
    case ListCase::Remove:
      FUZZ_CHECK(rewrite.carried.empty());
      break;
    case ListCase::InPlace:
      FUZZ_CHECK(rewrite.carried.empty());
      if (!fileName) {
        std::vector<std::string> expected = lines;
        if (!expected.empty() && expected.back().empty()) expected.pop_back();  // a last empty line goes
        FUZZ_CHECK(rewrite.kept == expected);
      }
      break;
  }
}

}  // namespace

QUARVEL_FUZZ_TARGET(description_list) {
  fuzz::Input input(data, size);
  const uint8_t mode = input.Byte();
  std::string uploadName = input.Piece(40);
  // Only names the walk hands on: no "/", "\\", ":" or control character.
  std::erase_if(uploadName, [](char c) { return c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 32; });
  if (uploadName.empty() || uploadName == "." || uploadName == "..") uploadName = "GAME.ARJ";
  const std::string fileNameText = input.Piece(12);
  const std::string destinationList = input.Piece(255);
  const std::string uploadList = input.Rest();
  const std::string name = common::UpperCase(uploadName);
  const ListCase listCase = static_cast<ListCase>(mode % 3);

  CheckPureRewrite(common::SplitDosLines(uploadList), name, listCase,
                   (mode & 4) != 0 ? std::optional<std::string>(fileNameText) : std::nullopt);

  // The same rewrite on the disk, as a run makes it.
  const std::string root = fuzz::FreshScratchDirectory();
  const std::string up = root + "/UP/", dest = root + "/DEST/";
  fuzz::WriteFile(up + "Files.bbs", uploadList);
  fuzz::WriteFile(up + "Files.zup", "left over by a run that was cut off\r\n");
  if ((mode & 8) != 0) fuzz::WriteFile(dest + "Files.bbs", destinationList);
  else fuzz::WriteFile(dest + "KEEP", "");
  const std::vector<std::string> upBefore = LinesOf(up + "Files.bbs");
  const std::vector<std::string> destBefore = LinesOf(dest + "Files.bbs");

  common::test_support::FakeConsole console(false);
  quarvel::RunState state;
  state.console = &console;
  state.StartDirectory = root;
  state.UploadDirectory = common::UpperCase(up);
  state.ActivityLogFile = root + "/quarvel.LOG";
  state.CallerLogFile = root + "/quarvel.TMP";
  state.SysopLogFile = root + "/quarvel.sop";
  state.CurrentUpload = common::UpperCase(up + uploadName);
  state.UploadName = uploadName;
  const std::string destination = listCase == ListCase::Carry ? dest : listCase == ListCase::InPlace ? up : "";
  // No file name to write: every line must come through unchanged.
  quarvel::UpdateDescriptionLists(state, destination, std::nullopt);

  const std::vector<std::string> upAfter = LinesOf(up + "Files.bbs");
  const std::vector<std::string> destAfter = LinesOf(dest + "Files.bbs");
  FUZZ_CHECK(fuzz::NamesIn(up) == std::vector<std::string>{"Files.bbs"});
  for (const std::string& left : fuzz::NamesIn(dest)) FUZZ_CHECK(left == "Files.bbs" || left == "KEEP");
  if (listCase == ListCase::Carry) {
    std::vector<std::string> before = upBefore, after = upAfter;
    before.insert(before.end(), destBefore.begin(), destBefore.end());
    after.insert(after.end(), destAfter.begin(), destAfter.end());
    FUZZ_CHECK(fuzz::ContainsAllLines(after, before));
  } else {
    FUZZ_CHECK(fuzz::ContainsAllLines(upAfter, PlainLines(upBefore, name)));
    FUZZ_CHECK(destAfter == destBefore);
  }
  return 0;
}
