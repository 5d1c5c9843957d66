// An archiver's listing of an upload (the entry check's readers of unzip -Z, 7zz l, arj v,
// nomarch -l and lsar -j), which a hostile archive shapes: the first byte picks the lister,
// the rest is its output. Any bytes give a listing or none (and then no entries), and the
// check of a listing finds every folder that holds data, every special entry, and the count
// of files exactly when it differs.
#include <algorithm>

#include "fuzz/fuzz_target.h"
#include "quarvel/upload/entry_check.h"

QUARVEL_FUZZ_TARGET(archive_listing) {
  if (size == 0) return 0;
  constexpr quarvel::ListingFormat kFormats[] = {quarvel::ListingFormat::ZipInfo, quarvel::ListingFormat::SevenZip,
                                                 quarvel::ListingFormat::Arj, quarvel::ListingFormat::Nomarch,
                                                 quarvel::ListingFormat::Lsar};
  const quarvel::ListingFormat format = kFormats[data[0] % 5];
  const std::string output(reinterpret_cast<const char*>(data) + 1, size - 1);
  quarvel::UnpackerKindOfAnswer(output);
  std::vector<quarvel::ListedEntry> entries = {{"LEFT OVER", quarvel::EntryKind::File, 1}};
  if (!quarvel::ParseListing(format, output, entries)) {
    FUZZ_CHECK(entries.empty());
    return 0;
  }
  using Reason = quarvel::EntryFinding::Reason;
  std::size_t files = 0, folderData = 0, special = 0;
  for (const quarvel::ListedEntry& entry : entries) {
    if (entry.kind == quarvel::EntryKind::File) ++files;
    if (entry.kind == quarvel::EntryKind::Folder && entry.size > 0) ++folderData;
    if (entry.kind != quarvel::EntryKind::File && entry.kind != quarvel::EntryKind::Folder) ++special;
  }
  for (const std::size_t unpacked : {files, files + 1}) {
    const std::vector<quarvel::EntryFinding> findings = quarvel::CheckListing(entries, unpacked);
    auto count = [&](Reason reason) {
      return static_cast<std::size_t>(std::count_if(findings.begin(), findings.end(),
                                                    [&](const quarvel::EntryFinding& f) { return f.reason == reason; }));
    };
    FUZZ_CHECK(count(Reason::FolderData) == folderData);
    FUZZ_CHECK(count(Reason::Link) + count(Reason::HardLink) + count(Reason::Device) == special);
    FUZZ_CHECK(count(Reason::Count) == (unpacked == files ? 0u : 1u));
    for (const quarvel::EntryFinding& finding : findings) {
      const std::string line = quarvel::FindingLine(finding, "UP.ZIP");
      FUZZ_CHECK(line.find_first_of("\r\n") == std::string::npos);
    }
  }
  return 0;
}
